#pragma once
// An object's collision geometry: a binary tree of padded boxes over the object's collision
// faces in mesh space, with leaves of a few faces. Queries run in the object's own space and
// offer their hits to a CollisionResults store; the tree holds no query state.

#include "foundation/maths.h"
#include "scene3d/aabox.h"

#include <cstdint>

namespace QEL {

class CollisionResults;
class Face;

// The base of an object's collision shape.
class CollisionObject {
public:
    virtual ~CollisionObject() = default;
    // Takes ownership of the chained faces.
    virtual void MakeFromFaces(Face* faces) = 0;
    virtual bool RayCast(const Vec3& s, const Vec3& v, const Vec3& d, const Vec3& reciprocal,
                         CollisionResults& results) const = 0;
    virtual bool SphereCast(const Vec3& s, const Vec3& v, const Vec3& d, const Vec3& reciprocal, float radius,
                            const Vec3* scale, CollisionResults& results) const = 0;
};

struct CollisionNode {
    CollisionNode() = default;
    CollisionNode(const CollisionNode&) = delete;
    CollisionNode& operator=(const CollisionNode&) = delete;
    ~CollisionNode() { DeleteContents(); }
    // Both children of an interior node, or every face of a leaf.
    void DeleteContents();
    bool IsLeaf() const { return !second; }

    AABox box;
    CollisionNode* first = nullptr;  // interior: the first child
    CollisionNode* second = nullptr; // interior: the second child; null in a leaf
    Face* faces = nullptr;           // leaf: its face list
};

// The bounding-sphere pre-test: q is the start minus the sphere's centre, v the segment, d its
// unit direction; true when no point of the segment lies within reach of the centre.
inline bool SegmentMissesSphere(const Vec3& q, const Vec3& v, const Vec3& d, float reach) {
    const float r2 = reach * reach;
    const float h = -d.Dot(q);
    if (h <= 0.0f) return r2 < q.Dot(q);
    if (h * h >= v.Dot(v)) {
        const Vec3 e(q.x + v.x, q.y + v.y, q.z + v.z);
        return r2 < e.Dot(e);
    }
    const Vec3 c(q.x + h * d.x, q.y + h * d.y, q.z + h * d.z);
    return r2 < c.Dot(c);
}

class CollisionTree final : public CollisionObject {
public:
    CollisionTree() = default;
    CollisionTree(const CollisionTree&) = delete;
    CollisionTree& operator=(const CollisionTree&) = delete;
    ~CollisionTree() override;

    void MakeFromFaces(Face* faces) override;
    bool RayCast(const Vec3& s, const Vec3& v, const Vec3& d, const Vec3& reciprocal,
                 CollisionResults& results) const override;
    bool SphereCast(const Vec3& s, const Vec3& v, const Vec3& d, const Vec3& reciprocal, float radius,
                    const Vec3* scale, CollisionResults& results) const override;

    // q is the start minus the object's world position (world orientation), k the object's
    // largest scale: true when the segment (or the swept sphere) cannot reach the bounding sphere.
    bool SegmentMissesBounds(const Vec3& q, const Vec3& v, const Vec3& d, float k) const;
    bool SphereMissesBounds(const Vec3& q, const Vec3& v, const Vec3& d, float r, float k) const;

    float radius = 0.0f;
    std::int32_t facesPerLeaf = 8;
    const CollisionNode* GetRoot() const { return root_; }

private:
    CollisionNode* root_ = nullptr;
};

} // namespace QEL
