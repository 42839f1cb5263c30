// The object side of the ray and sphere casts: the collision tree over the meshes' faces, and
// each cast moved into the object's own space and its hit moved back into world space.
#include "scene3d/collision_results.h"
#include "scene3d/collision_tree.h"
#include "scene3d/face.h"
#include "scene3d/object3d.h"
#include "scene3d/skeleton3d.h"

#include <cmath>

namespace QEL {
namespace {

Vec3 Reciprocal(const Vec3& v) {
    return Vec3(1.0f / v.x, 1.0f / v.y, 1.0f / v.z);
}

Vec3 Minus(const Vec3& a, const Vec3& b) {
    return Vec3(a.x - b.x, a.y - b.y, a.z - b.z);
}

// The world scale as far as casts go: a zero or non-finite component would divide the query
// into non-finite values, so such an object is not cast against.
bool CastableScale(const Vec3& s) {
    for (float c : {s.x, s.y, s.z}) {
        if (!std::isfinite(c) || c == 0.0f) return false;
    }
    return true;
}

bool IsScaled(const Vec3& s) {
    return std::fabs(s.x - 1.0f) > 0.0001f || std::fabs(s.y - 1.0f) > 0.0001f ||
           std::fabs(s.z - 1.0f) > 0.0001f;
}

// The bounding-sphere pre-test's scale: a mirrored axis reaches as far as its magnitude.
float LargestScale(const Vec3& s) {
    return std::fmax(std::fabs(s.x), std::fmax(std::fabs(s.y), std::fabs(s.z)));
}

// The outward normal of a box side as RayEntry numbers them.
Vec3 SideNormal(int side) {
    const float sign = (side & 1) ? -1.0f : 1.0f;
    const int axis = (side - 1) / 2;
    return Vec3(axis == 0 ? sign : 0.0f, axis == 1 ? sign : 0.0f, axis == 2 ? sign : 0.0f);
}

} // namespace

void cObject3D::RebuildCollisionTree() {
    NoteSceneChange();
    collisionTree.reset();
    if (!(objectFlags & kObjectCollision) || instanceSource) return;
    // The last mesh's faces come first.
    Face* head = nullptr;
    for (const cMesh* mesh : meshes) {
        if ((mesh->flags & kMeshSkinned) || !(mesh->flags & kMeshCollision)) continue;
        Face* last = nullptr;
        Face* list = mesh->BuildCollisionFaces(&last);
        if (!list) continue;
        last->next = head;
        head = list;
    }
    if (!head) return;
    collisionTree = std::make_unique<CollisionTree>();
    collisionTree->facesPerLeaf = heightSamples.empty() ? 8 : 50;
    collisionTree->MakeFromFaces(head);
}

const CollisionTree* cObject3D::GetCollisionTree() const {
    return instanceSource ? instanceSource->collisionTree.get() : collisionTree.get();
}

bool cObject3D::RayCast(const Vec3& start, const Vec3& delta, const Vec3& dir, CollisionResults& results) {
    if (!(objectFlags & kObjectCollision)) return false;
    const Vec3 scale = GetWorldScale();
    if (!CastableScale(scale)) return false;
    bool hit = false;
    const std::uint32_t boneCount = skeleton ? skeleton->GetBoneCount() : 0;
    for (std::uint32_t i = 0; i < boneCount; ++i) {
        Bone3D* bone = skeleton->GetBone(i);
        const Quat& rotation = bone->GetWorldRotation();
        const Vec3& position = bone->GetWorldPosition();
        const Quat back = Quat::Conjugate(rotation);
        const Vec3 p = Vec3::RotatedByQuat(back, Minus(start, position));
        const Vec3 d = Vec3::RotatedByQuat(back, delta);
        AABox box;
        const AABox& b = bone->bounds;
        box.Set(b.minX * 0.9f, b.minY * 0.9f, b.minZ * 0.9f, b.maxX * 0.9f, b.maxY * 0.9f, b.maxZ * 0.9f);
        results.BeginQuery();
        float t = 0.0f;
        const int side = box.RayEntry(p, Reciprocal(d), t);
        // A segment starting inside the box has a negative entry and never hits the bone.
        if (side == 0 || !(t >= 0.0f)) continue;
        results.AddHit(Vec3(p.x + d.x * t, p.y + d.y * t, p.z + d.z * t), SideNormal(side), t * d.Length(),
                       0);
        hit |= results.TransformNewHit(rotation, objectId, position);
    }
    const CollisionTree* tree = GetCollisionTree();
    if (!tree) return hit;
    const Vec3& position = GetWorldPosition();
    const Vec3 q = Minus(start, position);
    if (tree->SegmentMissesBounds(q, delta, dir, LargestScale(scale))) return hit;
    const Quat& rotation = GetWorldRotation();
    const Quat back = Quat::Conjugate(rotation);
    Vec3 p = Vec3::RotatedByQuat(back, q);
    Vec3 d = Vec3::RotatedByQuat(back, delta);
    Vec3 direction;
    results.BeginQuery();
    if (IsScaled(scale)) {
        // The faces are unscaled: query in local space divided by the scale, and let the store
        // measure and orient the hit in scaled space.
        p.DivideComponents(p, scale);
        d.DivideComponents(d, scale);
        results.SetScale(scale, p);
        direction = d;
        direction.Normalize();
    } else {
        direction = Vec3::RotatedByQuat(back, dir);
    }
    tree->RayCast(p, d, direction, Reciprocal(d), results);
    return results.TransformNewHit(rotation, objectId, position) || hit;
}

bool cObject3D::SphereCast(const Vec3& start, const Vec3& delta, const Vec3& dir, float radius,
                           CollisionResults& results) {
    if (!(objectFlags & kObjectCollision)) return false;
    const CollisionTree* tree = GetCollisionTree();
    if (!tree) return false;
    const Vec3 scale = GetWorldScale();
    if (!CastableScale(scale)) return false;
    const Vec3& position = GetWorldPosition();
    const Vec3 q = Minus(start, position);
    if (tree->SphereMissesBounds(q, delta, dir, radius, LargestScale(scale))) return false;
    const Quat& rotation = GetWorldRotation();
    const Quat back = Quat::Conjugate(rotation);
    const Vec3 p = Vec3::RotatedByQuat(back, q);
    const Vec3 d = Vec3::RotatedByQuat(back, delta);
    const Vec3 direction = Vec3::RotatedByQuat(back, dir);
    results.BeginQuery();
    tree->SphereCast(p, d, direction, Reciprocal(d), radius, IsScaled(scale) ? &scale : nullptr, results);
    return results.TransformNewHit(rotation, objectId, position);
}

} // namespace QEL
