// The object ray, sphere and slide casts and the commands that read their results. A missing
// object is not reported: the cast finds nothing. Every cast empties all result slots first, so
// the getters only ever describe the last cast.
#include "commands/command_handlers.h"
#include "scene3d/collision_results.h"
#include "scene3d/collision_tree.h"
#include "scene3d/object3d.h"
#include "scene3d/object_table.h"
#include "scene3d/skeleton3d.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace QEL {
namespace {

bool Finite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

Vec3 Minus(const Vec3& a, const Vec3& b) {
    return Vec3(a.x - b.x, a.y - b.y, a.z - b.z);
}

Vec3 Plus(const Vec3& a, const Vec3& b) {
    return Vec3(a.x + b.x, a.y + b.y, a.z + b.z);
}

// Empties every slot and resets the store; false when the cast's numbers cannot give a finite hit.
bool BeginCast(const Vec3& start, const Vec3& end, float radius) {
    CollisionResults& results = ObjectCastResults();
    results.ClearEntries();
    results.Reset(1e9f);
    return Finite(start) && Finite(end) && std::isfinite(radius);
}

// The objects a cast with ID 0 can touch, without visiting the rest: a box tree over every
// object's bounding sphere (its position and tree radius times its largest scale), pruned with a
// margin far above rounding, then the objects' own pre-test. Objects whose cast returns false
// before touching the store (no tree, an uncastable scale, a missed bounding sphere) are exactly
// the ones left out; the rest are cast in table order, so the store ends as the full walk leaves
// it. Built on the second cast at one scene state, so scenes that change between casts keep the
// plain walk.
class ObjectCastIndex {
public:
    // The objects to cast, in table order; false when the caller must walk the table.
    bool Find(const Vec3& start, const Vec3& delta, const Vec3& dir, float extra,
              std::vector<cObject3D*>& out);

private:
    struct Record {
        Vec3 centre;
        float reach; // the tree radius times the largest scale, as the object's pre-test forms it
        cObject3D* object;
    };
    struct Node {
        float lo[3], hi[3];
        std::uint32_t first, count; // leaf: order_[first, first + count); else children at first, first + 1
    };
    static constexpr float kLimit = 1e15f; // squares stay finite in float
    static constexpr std::uint32_t kLeaf = 4;

    void Build();
    void Split(std::uint32_t node, std::uint32_t first, std::uint32_t count);

    std::uint64_t builtAt_ = ~std::uint64_t(0);
    std::uint64_t seenAt_ = ~std::uint64_t(0);
    std::uint32_t tableCount_ = 0;
    std::vector<Record> records_;       // table order
    std::vector<std::uint32_t> always_; // records cast whatever the segment (skeletons, odd values)
    std::vector<std::uint32_t> order_;  // record indices by leaf
    std::vector<Node> nodes_;
    std::vector<std::uint32_t> found_;
    float size_ = 0.0f; // the largest coordinate or reach of any box
};

bool Finite(float v) {
    return std::isfinite(v);
}

void ObjectCastIndex::Build() {
    records_.clear();
    always_.clear();
    order_.clear();
    nodes_.clear();
    size_ = 0.0f;
    IdTable<cObject3D>& table = ObjectTable();
    for (cObject3D* object = table.First(); object; object = table.Next()) {
        const std::uint32_t index = std::uint32_t(records_.size());
        Record record{Vec3(), 0.0f, object};
        if (object->skeleton) {
            always_.push_back(index);
        } else if (const CollisionTree* tree = object->GetCollisionTree()) {
            const Vec3 scale = object->GetWorldScale();
            bool castable = true;
            for (float c : {scale.x, scale.y, scale.z}) castable = castable && Finite(c) && c != 0.0f;
            if (castable) {
                record.centre = object->GetWorldPosition();
                record.reach = tree->radius * std::fmax(std::fabs(scale.x),
                                                        std::fmax(std::fabs(scale.y), std::fabs(scale.z)));
                const Vec3& c = record.centre;
                const float largest =
                    std::fmax(std::fabs(record.reach),
                              std::fmax(std::fabs(c.x), std::fmax(std::fabs(c.y), std::fabs(c.z))));
                if (!(largest <= kLimit)) {
                    always_.push_back(index);
                } else {
                    size_ = std::max(size_, largest);
                    order_.push_back(index);
                }
            }
        }
        records_.push_back(record);
    }
    tableCount_ = table.GetCount();
    if (!order_.empty()) {
        nodes_.push_back({});
        Split(0, 0, std::uint32_t(order_.size()));
    }
    found_.reserve(records_.size());
}

void ObjectCastIndex::Split(std::uint32_t node, std::uint32_t first, std::uint32_t count) {
    Node bounds{{kLimit * 4, kLimit * 4, kLimit * 4}, {-kLimit * 4, -kLimit * 4, -kLimit * 4}, first, count};
    float centreLo[3] = {kLimit * 4, kLimit * 4, kLimit * 4},
          centreHi[3] = {-kLimit * 4, -kLimit * 4, -kLimit * 4};
    for (std::uint32_t i = first; i < first + count; ++i) {
        const Record& r = records_[order_[i]];
        const float c[3] = {r.centre.x, r.centre.y, r.centre.z};
        for (int a = 0; a < 3; ++a) {
            bounds.lo[a] = std::min(bounds.lo[a], c[a] - std::fabs(r.reach));
            bounds.hi[a] = std::max(bounds.hi[a], c[a] + std::fabs(r.reach));
            centreLo[a] = std::min(centreLo[a], c[a]);
            centreHi[a] = std::max(centreHi[a], c[a]);
        }
    }
    if (count > kLeaf) {
        int axis = 0;
        for (int a = 1; a < 3; ++a) {
            if (centreHi[a] - centreLo[a] > centreHi[axis] - centreLo[axis]) axis = a;
        }
        const std::uint32_t half = count / 2;
        auto at = [&](std::uint32_t i) {
            const Vec3& c = records_[i].centre;
            return axis == 0 ? c.x : (axis == 1 ? c.y : c.z);
        };
        std::nth_element(order_.begin() + first, order_.begin() + first + half,
                         order_.begin() + first + count,
                         [&](std::uint32_t a, std::uint32_t b) { return at(a) < at(b); });
        const std::uint32_t children = std::uint32_t(nodes_.size());
        nodes_.push_back({});
        nodes_.push_back({});
        bounds.first = children;
        bounds.count = 0;
        Split(children, first, half);
        Split(children + 1, first + half, count - half);
    }
    nodes_[node] = bounds;
}

bool ObjectCastIndex::Find(const Vec3& start, const Vec3& delta, const Vec3& dir, float extra,
                           std::vector<cObject3D*>& out) {
    const std::uint64_t now = SceneChangeCount();
    if (builtAt_ != now || tableCount_ != ObjectTable().GetCount()) {
        if (seenAt_ != now) {
            seenAt_ = now;
            return false;
        }
        Build();
        builtAt_ = now;
    }
    // The margin must cover the rounding of the pre-test and the direction's length error.
    const float length = std::sqrt(dir.Dot(dir));
    const float reach = std::fmax(std::fmax(std::fabs(start.x), std::fabs(start.y)),
                                  std::fmax(std::fabs(start.z), std::fabs(extra)));
    const float span = std::fmax(std::fabs(delta.x), std::fmax(std::fabs(delta.y), std::fabs(delta.z)));
    if (!(std::fabs(length - 1.0f) <= 1e-5f) || !(reach <= kLimit) || !(span <= kLimit) || extra < 0.0f)
        return false;
    const double margin = 1e-4 * (double(size_) + double(reach) + 3.0 * double(span)) + double(extra) + 1e-30;
    const double s[3] = {start.x, start.y, start.z}, v[3] = {delta.x, delta.y, delta.z};
    const double inverse[3] = {v[0] != 0.0 ? 1.0 / v[0] : 0.0, v[1] != 0.0 ? 1.0 / v[1] : 0.0,
                               v[2] != 0.0 ? 1.0 / v[2] : 0.0};

    found_.clear();
    if (!nodes_.empty()) {
        std::uint32_t stack[64];
        std::uint32_t depth = 0;
        stack[depth++] = 0;
        while (depth) {
            const Node& node = nodes_[stack[--depth]];
            // The segment against the box widened by the margin; a flat axis only by its range.
            double t0 = 0.0, t1 = 1.0;
            bool outside = false;
            for (int a = 0; a < 3; ++a) {
                const double lo = double(node.lo[a]) - margin, hi = double(node.hi[a]) + margin;
                if (v[a] == 0.0) {
                    outside |= s[a] < lo || s[a] > hi;
                    continue;
                }
                const double e0 = (lo - s[a]) * inverse[a], e1 = (hi - s[a]) * inverse[a];
                t0 = std::max(t0, std::min(e0, e1));
                t1 = std::min(t1, std::max(e0, e1));
            }
            if (outside || t0 > t1) continue;
            if (node.count == 0) {
                stack[depth++] = node.first;
                stack[depth++] = node.first + 1;
                continue;
            }
            for (std::uint32_t i = node.first; i < node.first + node.count; ++i) {
                const Record& r = records_[order_[i]];
                const Vec3 q(start.x - r.centre.x, start.y - r.centre.y, start.z - r.centre.z);
                if (!SegmentMissesSphere(q, delta, dir, extra > 0.0f ? r.reach + extra : r.reach))
                    found_.push_back(order_[i]);
            }
        }
    }
    found_.insert(found_.end(), always_.begin(), always_.end());
    std::sort(found_.begin(), found_.end());
    out.clear();
    for (std::uint32_t i : found_) out.push_back(records_[i].object);
    return true;
}

ObjectCastIndex& CastIndex() {
    static ObjectCastIndex index;
    return index;
}

// One object by ID, or every object with ID 0: true when any added a hit. extra is the swept
// sphere's radius (0 for rays).
template <class Cast>
bool CastObjects(std::uint32_t id, const Vec3& start, const Vec3& delta, const Vec3& dir, float extra,
                 Cast cast) {
    if (id != 0) {
        cObject3D* object = GetObjectPtr(id);
        return object && cast(*object);
    }
    bool hit = false;
    static std::vector<cObject3D*> found;
    if (CastIndex().Find(start, delta, dir, extra, found)) {
        for (cObject3D* object : found) hit |= cast(*object);
        return hit;
    }
    IdTable<cObject3D>& table = ObjectTable();
    for (cObject3D* object = table.First(); object; object = table.Next()) hit |= cast(*object);
    return hit;
}

bool CastAgainstObjects(std::uint32_t id, const Vec3& start, const Vec3& delta, float radius) {
    Vec3 dir = delta;
    dir.Normalize();
    return CastObjects(id, start, delta, dir, radius, [&](cObject3D& object) {
        return object.SphereCast(start, delta, dir, radius, ObjectCastResults());
    });
}

int Result(std::uint32_t id) {
    return id != 0 ? 1 : static_cast<int>(ObjectCastResults().GetEntry(0).objectId);
}

// The slide's bookkeeping after a further cast that hit: its contact goes to slot, and the
// movement left is what the store's slide gives beyond the contact.
void TakeContact(const Vec3& end, const Vec3& delta, int slot, Vec3& centre, Vec3& normal, Vec3& left) {
    CollisionResults& results = ObjectCastResults();
    results.Finish(end, delta, true);
    const CollisionResults::Entry& hit = results.GetEntry(0);
    centre = hit.point;
    normal = hit.normal;
    left = Minus(hit.slide, centre);
    results.CopyEntry(0, slot);
}

// The final centre into the last contact's slot, which becomes slot 0.
void EndSlide(int slot, const Vec3& centre, const Vec3& left) {
    CollisionResults& results = ObjectCastResults();
    results.GetEntry(slot).slide = Plus(centre, left);
    results.CopyEntry(slot, 0);
    results.SetCount(slot);
}

void PushOff(Vec3& m, const Vec3& n) {
    m = Vec3(m.x + std::fabs(m.x) * 1e-5f * n.x, m.y + std::fabs(m.y) * 1e-5f * n.y,
             m.z + std::fabs(m.z) * 1e-5f * n.z);
}

template <class Field>
float Read(int index, Field field) {
    const CollisionResults::Entry* entry = ObjectCastResults().Find(index);
    return entry ? field(*entry) : 0.0f;
}

} // namespace

int OBJECTRAYCAST_L_L_F_F_F_F_F_F(int objectId, float x1, float y1, float z1, float x2, float y2, float z2) {
    const Vec3 start(x1, y1, z1), end(x2, y2, z2);
    if (!BeginCast(start, end, 0.0f)) return 0;
    const Vec3 delta = Minus(end, start);
    Vec3 dir = delta;
    dir.Normalize();
    const auto id = static_cast<std::uint32_t>(objectId);
    CollisionResults& results = ObjectCastResults();
    if (!CastObjects(id, start, delta, dir, 0.0f,
                     [&](cObject3D& object) { return object.RayCast(start, delta, dir, results); }))
        return 0;
    results.Finish(end, delta, true);
    return Result(id);
}

int OBJECTSPHERECAST_L_L_F_F_F_F_F_F_F(int objectId, float x1, float y1, float z1, float x2, float y2,
                                       float z2, float radius) {
    const Vec3 start(x1, y1, z1), end(x2, y2, z2);
    if (!BeginCast(start, end, radius)) return 0;
    const Vec3 delta = Minus(end, start);
    const auto id = static_cast<std::uint32_t>(objectId);
    if (!CastAgainstObjects(id, start, delta, radius)) return 0;
    ObjectCastResults().Finish(end, delta, true);
    return Result(id);
}

int OBJECTSPHERESLIDE_L_L_F_F_F_F_F_F_F(int objectId, float x1, float y1, float z1, float x2, float y2,
                                        float z2, float radius) {
    CollisionResults& results = ObjectCastResults();
    if (results.GetCapacity() < 4) results.Resize(4);
    const Vec3 start(x1, y1, z1), end(x2, y2, z2);
    if (!BeginCast(start, end, radius)) return 0;
    const Vec3 delta = Minus(end, start);
    const auto id = static_cast<std::uint32_t>(objectId);
    if (!CastAgainstObjects(id, start, delta, radius)) return 0;
    const int result = Result(id);

    Vec3 m, a, l;
    TakeContact(end, delta, 1, m, a, l);
    results.Reset(1e9f);
    if (!CastAgainstObjects(id, m, l, radius)) {
        EndSlide(1, m, l);
        return result;
    }

    Vec3 b;
    TakeContact(end, delta, 2, m, b, l);
    if (l.Dot(a) < 1e-5f) {
        // Back into the first surface: slide along the crease and leave the first surface.
        l.ProjectOntoNormal(a, b);
        PushOff(m, a);
    }
    results.Reset(1e9f);
    if (!CastAgainstObjects(id, m, l, radius)) {
        EndSlide(2, m, l);
        return result;
    }

    Vec3 c;
    TakeContact(end, delta, 3, m, c, l);
    const float intoA = l.Dot(a);
    const float intoB = l.Dot(b);
    if (intoA < 1e-5f && intoB < 1e-5f) {
        l = Vec3(); // wedged in a corner
    } else if (intoA < 1e-5f) {
        l.ProjectOntoNormal(a, c);
        if (l.Dot(b) < 1e-5f) l = Vec3();
    } else if (intoB < 1e-5f) {
        l.ProjectOntoNormal(b, c);
        if (l.Dot(a) < 1e-5f) l = Vec3();
    }
    EndSlide(3, m, l);
    return result;
}

int GETOBJECTRAYCASTNUMHITS_L_0() {
    return ObjectCastResults().GetCount();
}

using Entry = CollisionResults::Entry;

float GETOBJECTRAYCASTX_F_L(int index) {
    return Read(index, [](const Entry& e) { return e.point.x; });
}
float GETOBJECTRAYCASTY_F_L(int index) {
    return Read(index, [](const Entry& e) { return e.point.y; });
}
float GETOBJECTRAYCASTZ_F_L(int index) {
    return Read(index, [](const Entry& e) { return e.point.z; });
}
float GETOBJECTRAYCASTNORMALX_F_L(int index) {
    return Read(index, [](const Entry& e) { return e.normal.x; });
}
float GETOBJECTRAYCASTNORMALY_F_L(int index) {
    return Read(index, [](const Entry& e) { return e.normal.y; });
}
float GETOBJECTRAYCASTNORMALZ_F_L(int index) {
    return Read(index, [](const Entry& e) { return e.normal.z; });
}
float GETOBJECTRAYCASTBOUNCEX_F_L(int index) {
    return Read(index, [](const Entry& e) { return e.bounce.x; });
}
float GETOBJECTRAYCASTBOUNCEY_F_L(int index) {
    return Read(index, [](const Entry& e) { return e.bounce.y; });
}
float GETOBJECTRAYCASTBOUNCEZ_F_L(int index) {
    return Read(index, [](const Entry& e) { return e.bounce.z; });
}
float GETOBJECTRAYCASTSLIDEX_F_L(int index) {
    return Read(index, [](const Entry& e) { return e.slide.x; });
}
float GETOBJECTRAYCASTSLIDEY_F_L(int index) {
    return Read(index, [](const Entry& e) { return e.slide.y; });
}
float GETOBJECTRAYCASTSLIDEZ_F_L(int index) {
    return Read(index, [](const Entry& e) { return e.slide.z; });
}
float GETOBJECTRAYCASTDISTANCE_F_L(int index) {
    return Read(index, [](const Entry& e) { return e.distance; });
}
int GETOBJECTRAYCASTHITID_L_L(int index) {
    const Entry* entry = ObjectCastResults().Find(index);
    return entry ? static_cast<int>(entry->objectId) : 0;
}

} // namespace QEL
