// The object ray, sphere and slide casts and the commands that read their results. A missing
// object is not reported: the cast finds nothing. Every cast empties all result slots first, so
// the getters only ever describe the last cast.
#include "commands/command_handlers.h"
#include "scene3d/collision_results.h"
#include "scene3d/object3d.h"
#include "scene3d/object_table.h"

#include <cmath>
#include <cstdint>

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

// One object by ID, or every object with ID 0: true when any added a hit.
template <class Cast>
bool CastObjects(std::uint32_t id, Cast cast) {
    if (id != 0) {
        cObject3D* object = GetObjectPtr(id);
        return object && cast(*object);
    }
    bool hit = false;
    IdTable<cObject3D>& table = ObjectTable();
    for (cObject3D* object = table.First(); object; object = table.Next()) hit |= cast(*object);
    return hit;
}

bool CastAgainstObjects(std::uint32_t id, const Vec3& start, const Vec3& delta, float radius) {
    Vec3 dir = delta;
    dir.Normalize();
    return CastObjects(id, [&](cObject3D& object) {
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
    if (!CastObjects(id, [&](cObject3D& object) { return object.RayCast(start, delta, dir, results); }))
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
