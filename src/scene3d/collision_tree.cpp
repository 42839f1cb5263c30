/*
 * Builds a bounding-box tree over a linked list of faces and runs ray and swept-sphere casts
 * through it into CollisionResults. Build relinks the faces into halves by their centroids and
 * gives each leaf its list, so the leaves own the faces that DeleteContents frees. The casts
 * descend both children of each inner node whose box they reach. Rays also skip boxes that begin
 * beyond the closest hit kept so far.
 */
#include "scene3d/collision_tree.h"

#include "scene3d/collision_results.h"
#include "scene3d/face.h"

#include <cmath>

namespace QEL {
namespace {

float Axis(const Vec3& v, int axis) {
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

// The axes by extent, longest first; ties keep the order the split has always used.
void OrderAxes(const float e[3], int order[3]) {
    // Example: extents (3,3,1) give 1,0,2, and all equal extents give 1,2,0.
    const float ex = e[0], ey = e[1], ez = e[2];
    if (ex > ey) {
        if (ez > ex) {
            order[0] = 2, order[1] = 0, order[2] = 1;
        } else if (ey > ez) {
            order[0] = 0, order[1] = 1, order[2] = 2;
        } else {
            order[0] = 0, order[1] = 2, order[2] = 1;
        }
    } else if (ez > ey) {
        order[0] = 2, order[1] = 1, order[2] = 0;
    } else if (ex > ez) {
        order[0] = 1, order[1] = 0, order[2] = 2;
    } else {
        order[0] = 1, order[1] = 2, order[2] = 0;
    }
}

// Two face lists built by relinking: building allocates nothing but nodes.
struct Halves {
    Face* above = nullptr;
    Face* below = nullptr;
    int aboveCount = 0;
    int belowCount = 0;
    float centroidSum = 0.0f;

    void Push(Face* face, bool toAbove) {
        Face*& head = toAbove ? above : below;
        face->next = head;
        head = face;
        ++(toAbove ? aboveCount : belowCount);
    }
    void Split(Face* list, int axis, float at) {
        *this = Halves();
        for (Face* face = list; face;) {
            Face* next = face->next;
            // Pushing at the head reverses the order; a centroid equal to at, or NaN, goes above.
            const float c = (Axis(face->p2, axis) + Axis(face->p1, axis) + Axis(face->p3, axis)) / 3.0f;
            centroidSum += c;
            Push(face, !(c < at));
            face = next;
        }
    }
    // Above first, then below.
    Face* Join() const {
        if (!above) return below;
        Face* tail = above;
        while (tail->next) tail = tail->next;
        tail->next = below;
        return above;
    }
    bool Unbalanced(int n, double share) const {
        // With n 10 and share 0.8, only a 10 to 0 split exceeds 8; with n 100, a 91 to 9 split
        // does.
        return std::fabs(double(aboveCount) - double(belowCount)) > double(n) * share;
    }
};

void Build(CollisionNode* node, Face* faces, int limit) {
    for (;;) {
        // node becomes each right child in turn, so its links are reset on every pass.
        node->first = node->second = nullptr;
        node->faces = nullptr;
        if (!faces) {
            // An empty list gives a zero box and an empty leaf.
            node->box.Set(0, 0, 0, 0, 0, 0);
            return;
        }
        int n = 0;
        float lo[3] = {1e9f, 1e9f, 1e9f};
        float hi[3] = {-1e9f, -1e9f, -1e9f};
        for (const Face* face = faces; face; face = face->next) {
            ++n;
            for (const Vec3* p : {&face->p1, &face->p2, &face->p3}) {
                const float c[3] = {p->x, p->y, p->z};
                for (int axis = 0; axis < 3; ++axis) {
                    lo[axis] = c[axis] < lo[axis] ? c[axis] : lo[axis];
                    hi[axis] = c[axis] > hi[axis] ? c[axis] : hi[axis];
                }
            }
        }
        node->box.Set(lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
        node->box.Pad();
        if (n <= limit) {
            node->faces = faces;
            return;
        }
        const float extent[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
        int order[3];
        OrderAxes(extent, order);
        auto middle = [&](int axis) { return lo[axis] + extent[axis] * 0.5f; };
        Halves halves;
        halves.Split(faces, order[0], middle(order[0]));
        // Taken from the first split, along the longest axis, and used for the last axis-aligned
        // try.
        const float mean = halves.centroidSum / float(n);
        if (halves.Unbalanced(n, 0.8)) halves.Split(halves.Join(), order[1], middle(order[1]));
        if (halves.Unbalanced(n, 0.8)) halves.Split(halves.Join(), order[2], middle(order[2]));
        if (halves.Unbalanced(n, 0.8)) halves.Split(halves.Join(), order[0], mean);
        if (halves.Unbalanced(n, 0.9)) {
            // Coincident centroids: an alternate deal still halves the list, so building ends.
            Face* list = halves.Join();
            halves = Halves();
            bool toAbove = true;
            for (Face* face = list; face;) {
                Face* next = face->next;
                halves.Push(face, toAbove);
                toAbove = !toAbove;
                face = next;
            }
        }
        node->first = new CollisionNode();
        node->second = new CollisionNode();
        node->first->box.SetPadded(1e9f, 1e9f, 1e9f, -1e9f, -1e9f, -1e9f);
        node->second->box.SetPadded(1e9f, 1e9f, 1e9f, -1e9f, -1e9f, -1e9f);
        // The first child recurses, while the second is handled by looping, so recursion grows
        // only down first children.
        Build(node->first, halves.above, limit);
        node = node->second;
        faces = halves.below;
    }
}

// v2 is |v|^2.
bool RayNode(const CollisionNode* node, const Vec3& s, const Vec3& v, float v2, const Vec3& d, const Vec3& r,
             CollisionResults& results) {
    float t = 0.0f;
    if (!node->box.RayEntry(s, r, t)) return false;
    // The box starts beyond the closest hit so far.
    if (t > 0.0f && !results.IsCloserSquared(t * t * v2)) return false;
    if (!node->IsLeaf()) {
        // Both children are evaluated before combining, so a hit in the first still lets the
        // second offer a closer face.
        const bool a = RayNode(node->first, s, v, v2, d, r, results);
        const bool b = RayNode(node->second, s, v, v2, d, r, results);
        return a || b;
    }
    bool hit = false;
    // |= evaluates every face, so each can replace the closest hit.
    for (const Face* face = node->faces; face; face = face->next) hit |= face->RayCast(s, v, d, results);
    return hit;
}

bool SphereNode(const CollisionNode* node, const Vec3& s, const Vec3& v, const Vec3& d, const Vec3& r,
                float radius, const Vec3* scale, CollisionResults& results) {
    float t = 0.0f;
    // Spheres get no closest-hit pruning here, and the entry t is not used.
    if (!node->box.SweptSphereOverlap(s, r, radius, scale, t)) return false;
    if (!node->IsLeaf()) {
        const bool a = SphereNode(node->first, s, v, d, r, radius, scale, results);
        const bool b = SphereNode(node->second, s, v, d, r, radius, scale, results);
        return a || b;
    }
    bool hit = false;
    for (const Face* face = node->faces; face; face = face->next)
        hit |= face->SphereCast(s, v, d, radius, scale, results);
    return hit;
}

} // namespace

void CollisionNode::DeleteContents() {
    // Only inner nodes set second, so it tells them from leaves, which own their face lists.
    if (second) {
        delete first;
        delete second;
    } else {
        for (Face* face = faces; face;) {
            Face* next = face->next;
            delete face;
            face = next;
        }
    }
    first = second = nullptr;
    faces = nullptr;
}

CollisionTree::~CollisionTree() {
    delete root_;
}

void CollisionTree::MakeFromFaces(Face* faces) {
    delete root_;
    float r2 = 0.0f;
    for (const Face* face = faces; face; face = face->next) {
        // radius is the farthest vertex from the local origin, or 0 for an empty list.
        for (const Vec3* p : {&face->p1, &face->p2, &face->p3}) r2 = std::fmax(r2, p->Dot(*p));
    }
    radius = std::sqrt(r2);
    if (facesPerLeaf < 2) facesPerLeaf = 2;
    root_ = new CollisionNode();
    root_->box.SetPadded(1e9f, 1e9f, 1e9f, -1e9f, -1e9f, -1e9f);
    Build(root_, faces, facesPerLeaf);
}

bool CollisionTree::RayCast(const Vec3& s, const Vec3& v, const Vec3& d, const Vec3& reciprocal,
                            CollisionResults& results) const {
    // A tree never built has no root and misses every cast.
    return root_ && RayNode(root_, s, v, v.Dot(v), d, reciprocal, results);
}

bool CollisionTree::SphereCast(const Vec3& s, const Vec3& v, const Vec3& d, const Vec3& reciprocal, float r,
                               const Vec3* scale, CollisionResults& results) const {
    return root_ && SphereNode(root_, s, v, d, reciprocal, r, scale, results);
}

bool CollisionTree::SegmentMissesBounds(const Vec3& q, const Vec3& v, const Vec3& d, float k) const {
    // k scales the tree's radius; the sphere variant widens it by the cast radius r.
    return SegmentMissesSphere(q, v, d, radius * k);
}

bool CollisionTree::SphereMissesBounds(const Vec3& q, const Vec3& v, const Vec3& d, float r, float k) const {
    return SegmentMissesSphere(q, v, d, radius * k + r);
}

} // namespace QEL
