/*
 * Handles skeleton bones and skinning. Copying, ordering and name lookup of a skeleton's bones,
 * and per-bone bounds gathered from skinned mesh vertices weighted above 0.3 in each bone's bind
 * space. Pivot and scale changes adjust the offset and rest transforms. An object owning a
 * skeleton gets two shader constant arrays. On each Update, it walks the bones parent-first,
 * composing world transforms, and writes one dual quaternion per bone (rotation into the first
 * array, translation part into the second) for the skinning shaders.
 */
#include "scene3d/skeleton3d.h"

#include "foundation/app_errors.h"
#include "renderer/shader.h"
#include "scene3d/mesh.h"
#include "scene3d/object3d.h"

#include <algorithm>
#include <cstring>

namespace QEL {

namespace {

// Component c of vertex v as a float, whatever the attribute's storage.
float AttributeValue(const cVertexAttrib& attribute, std::uint32_t v, std::uint32_t c) {
    // Type 0 holds floats read through Floats(). Other types are read as one byte per component
    // and divided by 255 when normalised, e.g. 128 gives about 0.502.
    const std::size_t at = std::size_t(v) * attribute.components + c;
    if (attribute.type == 0) return attribute.Floats()[at];
    const float value = attribute.data[at];
    return attribute.normalise ? value / 255.0f : value;
}

// Calls each(position, bone index) for every influence of a skinned mesh's vertices that
// weighs more than 0.3; nothing when the mesh lacks the attributes or they are short.
template <class Each>
void ForEachBoundVertex(const cMesh& mesh, Each each) {
    if (!(mesh.flags & kMeshSkinned)) return;
    const cVertexAttrib* position = mesh.GetVectorAttribute(kMeshPosition);
    const cVertexAttrib* boneIndices = mesh.GetAttribute(kMeshBoneIndices);
    const cVertexAttrib* weights = mesh.GetAttribute(kMeshBoneWeights);
    if (!position || !boneIndices || !weights) return;
    const std::uint32_t influences = std::min(boneIndices->components, weights->components);
    // An instanced mesh takes its vertex count from its source.
    const std::uint32_t count = mesh.instanceSource ? mesh.instanceSource->vertexCount : mesh.vertexCount;
    auto holds = [count](const cVertexAttrib& a) {
        // Float storage needs 4 bytes per component. For example, 100 vertices with 4 float
        // components need 1600 bytes.
        return a.data.size() >= std::uint64_t(count) * a.components * (a.type == 0 ? 4u : 1u);
    };
    if (!holds(*boneIndices) || !holds(*weights)) return;
    for (std::uint32_t v = 0; v < count; ++v) {
        const float* p = position->Floats() + std::size_t(v) * position->components;
        for (std::uint32_t k = 0; k < influences; ++k) {
            // The negated test also skips NaN weights.
            if (!(AttributeValue(*weights, v, k) > 0.3f)) continue;
            const float b = AttributeValue(*boneIndices, v, k);
            // Only whole indices in [0, 65536) pass, so a value such as 2.5 or -1 is dropped.
            if (b >= 0.0f && b < 65536.0f && b == float(std::uint32_t(b))) each(p, std::uint32_t(b));
        }
    }
}

// Grows lo and hi by the point p carried into the bone's space.
void GrowInBone(const Bone3D& bone, const float* p, float* lo, float* hi) {
    // Rotation first, then translation: the offset transform takes the point into the bone's bind
    // space.
    const Vec3 local = Vec3::RotatedByQuat(bone.offsetRotation, Vec3(p[0], p[1], p[2]));
    const float at[3] = {local.x + bone.offsetPosition.x, local.y + bone.offsetPosition.y,
                         local.z + bone.offsetPosition.z};
    for (int axis = 0; axis < 3; ++axis) {
        lo[axis] = std::min(lo[axis], at[axis]);
        hi[axis] = std::max(hi[axis], at[axis]);
    }
}

struct BoneWorld {
    Vec3 position;
    Quat rotation;
    Vec3 scale;
};

// Inline forms of the maths the skinning pass runs for every bone.
inline Quat Hamilton(const Quat& p, const Quat& q) {
    // The Hamilton product p·q, so q is applied first and p after.
    return Quat(p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z, p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y,
                p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x, p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w);
}
inline Vec3 Rotate(const Quat& q, const Vec3& v) {
    // Rotates v by unit q: t = 2·(q.xyz × v), then v + w·t + q.xyz × t.
    const Vec3 t(2.0f * (q.y * v.z - q.z * v.y), 2.0f * (q.z * v.x - q.x * v.z),
                 2.0f * (q.x * v.y - q.y * v.x));
    return Vec3(v.x + q.w * t.x + (q.y * t.z - q.z * t.y), v.y + q.w * t.y + (q.z * t.x - q.x * t.z),
                v.z + q.w * t.z + (q.x * t.y - q.y * t.x));
}
// A child's world transform from its parent's, as the node update composes it.
inline BoneWorld Compose(const BoneWorld& parent, const cNode& node) {
    // The local position is scaled by the parent's scale before rotating. For example, parent
    // scale 2 and local (1,0,0) with no rotation give an offset of (2,0,0).
    const Vec3& p = node.GetLocalPosition();
    const Vec3& s = node.GetLocalScale();
    const Vec3 offset =
        Rotate(parent.rotation, Vec3(p.x * parent.scale.x, p.y * parent.scale.y, p.z * parent.scale.z));
    return {Vec3(parent.position.x + offset.x, parent.position.y + offset.y, parent.position.z + offset.z),
            Hamilton(parent.rotation, node.GetLocalRotation()),
            Vec3(parent.scale.x * s.x, parent.scale.y * s.y, parent.scale.z * s.z)};
}

} // namespace

// Copies the bone's data and, through the setters, its local transform. Parent and children are
// not taken over, and Skeleton3D's copy relinks them.
Bone3D::Bone3D(const Bone3D& source)
    : index(source.index), name(source.name), restPosition(source.restPosition),
      restRotation(source.restRotation), restScale(source.restScale), offsetPosition(source.offsetPosition),
      offsetRotation(source.offsetRotation), flags(source.flags), skinRotation(source.skinRotation),
      bounds(source.bounds) {
    const Vec3& p = source.GetLocalPosition();
    SetPosition(p.x, p.y, p.z);
    SetRotation(source.GetLocalRotation());
    const Vec3& s = source.GetLocalScale();
    SetScale(s.x, s.y, s.z);
}

void Bone3D::ReleaseChildren() {
    // The skeleton's own bones stay in place; everything else hung here is let go.
    for (std::uint32_t i = GetChildCount(); i-- > 0;) {
        cNode* child = GetChild(i);
        if (!dynamic_cast<Bone3D*>(child)) RemoveChild(child);
    }
}

Skeleton3D::Skeleton3D(const Skeleton3D& source) {
    // Matched by the decrement in the destructor.
    ++liveCount_;
    bones_.reserve(source.bones_.size());
    for (const Bone3D* from : source.bones_) {
        auto* bone = new Bone3D(*from);
        // Parents come before their children, so the parent's copy exists already.
        if (from->parentBone) {
            bone->parentBone = bones_[from->parentBone->index];
            bone->parentBone->AddChild(bone);
        }
        bones_.push_back(bone);
    }
    nameIndex_.reserve(source.nameIndex_.size());
    for (const NameEntry& entry : source.nameIndex_)
        nameIndex_.push_back({bones_[entry.index]->name.c_str(), entry.index});
    playFlags = source.playFlags & ~3u;
    speed = source.speed;
}

Skeleton3D::~Skeleton3D() {
    --liveCount_;
    DeleteBones();
}

void Skeleton3D::DeleteBones() {
    // Children first, so no bone is left pointing at a deleted parent bone.
    for (auto it = bones_.rbegin(); it != bones_.rend(); ++it) delete *it;
    bones_.clear();
    nameIndex_.clear();
}

// Takes ownership of every bone in the list. Bones past kMaxBones are deleted from the end.
// Indices are renumbered to list positions, and the name index is sorted by strcmp for
// GetBoneIndex's binary search.
void Skeleton3D::SetBones(std::vector<Bone3D*> list) {
    DeleteBones();
    if (list.size() > kMaxBones) {
        ReportWarningF("QEL has a limit of %d bones per object, extra bones will be ignored", int(kMaxBones));
        for (std::size_t i = list.size(); i-- > kMaxBones;) delete list[i];
        list.resize(kMaxBones);
    }
    bones_ = std::move(list);
    nameIndex_.reserve(bones_.size());
    for (std::uint32_t i = 0; i < bones_.size(); ++i) {
        bones_[i]->index = i;
        nameIndex_.push_back({bones_[i]->name.c_str(), i});
    }
    std::sort(nameIndex_.begin(), nameIndex_.end(),
              [](const NameEntry& a, const NameEntry& b) { return std::strcmp(a.name, b.name) < 0; });
}

void Skeleton3D::AttachRootBones(cNode* node) {
    if (!node) return;
    for (Bone3D* bone : bones_) {
        // Only bones without a parent bone are hung on the node; the others already hang under
        // their parent bone.
        if (!bone->parentBone) node->AddChild(bone);
    }
}

// Binary search over the sorted name index. A null name, an empty index or a missing name gives
// -1, and with duplicate names any one of them may match.
std::int32_t Skeleton3D::GetBoneIndex(const char* name) const {
    if (!name) return -1;
    std::int32_t low = 0;
    std::int32_t high = std::int32_t(nameIndex_.size()) - 1;
    while (high >= low) {
        const std::int32_t middle = (low + high) / 2;
        const int order = std::strcmp(nameIndex_[middle].name, name);
        if (order > 0)
            high = middle - 1;
        else if (order < 0)
            low = middle + 1;
        else
            return std::int32_t(nameIndex_[middle].index);
    }
    return -1;
}

Bone3D* Skeleton3D::FindBone(const char* name) const {
    const std::int32_t index = GetBoneIndex(name);
    return index < 0 ? nullptr : bones_[std::uint32_t(index)];
}

void Skeleton3D::ResetBoneBounds() {
    for (Bone3D* bone : bones_) bone->bounds.SetEmpty();
}

void Skeleton3D::GrowBoneBounds(const cMesh& mesh) {
    // One walk over the vertices for every bone at once; the same boxes as asking the mesh
    // bone by bone.
    std::vector<float> boxes(bones_.size() * 6);
    for (std::size_t i = 0; i < bones_.size(); ++i) {
        const AABox& b = bones_[i]->bounds;
        const float values[6] = {b.minX, b.minY, b.minZ, b.maxX, b.maxY, b.maxZ};
        std::copy(values, values + 6, &boxes[i * 6]);
    }
    ForEachBoundVertex(mesh, [&](const float* p, std::uint32_t b) {
        // Bone indices beyond this skeleton are dropped.
        if (b < bones_.size()) GrowInBone(*bones_[b], p, &boxes[b * 6], &boxes[b * 6 + 3]);
    });
    for (std::size_t i = 0; i < bones_.size(); ++i) {
        const float* box = &boxes[i * 6];
        // A box still inverted was never grown or set, so the bone's bounds are left as they were.
        if (box[0] <= box[3]) bones_[i]->bounds.Set(box[0], box[1], box[2], box[3], box[4], box[5]);
    }
}

void Skeleton3D::RebuildBoneBounds(const std::vector<cMesh*>& meshes) {
    ResetBoneBounds();
    for (const cMesh* mesh : meshes) {
        if (mesh->flags & kMeshSkinned) GrowBoneBounds(*mesh);
    }
    for (Bone3D* bone : bones_) {
        // A bone that no skinned mesh vertex follows ends with a zero box at its own origin.
        if (bone->bounds.minX > bone->bounds.maxX) bone->bounds.Set(0, 0, 0, 0, 0, 0);
    }
}

// Each offset becomes the old offset applied after undoing the pivot, i.e. x maps to offset(r⁻¹(x
// − p)). Root bones' rest transforms get the pivot applied after them, and children keep their
// parent-relative rests.
void Skeleton3D::ApplyPivot(const Vec3& p, const Quat& r) {
    const Quat inverse = Quat::Conjugate(r);
    const Vec3 back = Vec3::RotatedByQuat(inverse, Vec3(-p.x, -p.y, -p.z));
    for (Bone3D* bone : bones_) {
        const Vec3 moved = Vec3::RotatedByQuat(bone->offsetRotation, back);
        bone->offsetPosition = Vec3(moved.x + bone->offsetPosition.x, moved.y + bone->offsetPosition.y,
                                    moved.z + bone->offsetPosition.z);
        bone->offsetRotation = Quat::Product(bone->offsetRotation, inverse);
        if (bone->parentBone) continue;
        const Vec3 rest = Vec3::RotatedByQuat(r, bone->restPosition);
        bone->restPosition = Vec3(rest.x + p.x, rest.y + p.y, rest.z + p.z);
        bone->restRotation = Quat::Product(r, bone->restRotation);
    }
}

// Only positions are scaled; rotations and bone scales are left as they are.
void Skeleton3D::ScalePositions(float sx, float sy, float sz) {
    auto scaled = [&](const Vec3& v) { return Vec3(v.x * sx, v.y * sy, v.z * sz); };
    for (Bone3D* bone : bones_) {
        const Vec3 local = scaled(bone->GetLocalPosition());
        bone->SetPosition(local.x, local.y, local.z);
        bone->offsetPosition = scaled(bone->offsetPosition);
        bone->restPosition = scaled(bone->restPosition);
    }
}

void cMesh::GetBoneBounds(std::uint32_t boneIndex, const Bone3D& bone, AABox& box) const {
    // Seeded from the box passed in, so results from earlier meshes are kept and grown.
    float lo[3] = {box.minX, box.minY, box.minZ};
    float hi[3] = {box.maxX, box.maxY, box.maxZ};
    ForEachBoundVertex(*this, [&](const float* p, std::uint32_t b) {
        if (b == boneIndex) GrowInBone(bone, p, lo, hi);
    });
    // A bone no vertex of this mesh follows keeps what earlier meshes gave it.
    if (lo[0] > hi[0]) return;
    box.Set(lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
}

// ---- the object's skeleton and skinning ----

void cObject3D::SetSkeleton(std::unique_ptr<Skeleton3D> newSkeleton) {
    // Assigning the new skeleton destroys the old one, and with it the old skeleton's bones.
    NoteSceneChange();
    skeleton = std::move(newSkeleton);
    if (skeleton) {
        skeleton->AttachRootBones(this);
        // The arrays are created once. The dirty flags are raised whenever the arrays appear or
        // disappear.
        if (!boneQuats1) {
            boneQuats1 = std::make_unique<QELShaderConstantArray>();
            boneQuats1->SetSlot(kSlotBoneQuats1);
            boneQuats2 = std::make_unique<QELShaderConstantArray>();
            boneQuats2->SetSlot(kSlotBoneQuats2);
            objectFlags |= kObjectConstantListDirty | kObjectShadowListDirty;
        }
        // At least one element, so an empty skeleton still has sized arrays of four floats each.
        const std::uint32_t count = std::max(skeleton->GetBoneCount(), 1u);
        boneQuats1->SetType(4, count);
        boneQuats2->SetType(4, count);
    } else if (boneQuats1) {
        boneQuats1.reset();
        boneQuats2.reset();
        objectFlags |= kObjectConstantListDirty | kObjectShadowListDirty;
    }
}

void cObject3D::CopySkeletonOf(const cObject3D& source) {
    if (!source.skeleton) return;
    // A deep copy. Each array is cloned, or left null when the source had none.
    skeleton = std::make_unique<Skeleton3D>(*source.skeleton);
    skeleton->AttachRootBones(this);
    auto copy = [](const std::unique_ptr<QELShaderConstantArray>& from) {
        return std::unique_ptr<QELShaderConstantArray>(
            from ? static_cast<QELShaderConstantArray*>(from->Clone()) : nullptr);
    };
    boneQuats1 = copy(source.boneQuats1);
    boneQuats2 = copy(source.boneQuats2);
}

void cObject3D::ReleaseBoneChildren() {
    if (!skeleton) return;
    // Lets go of every non-bone child hung on this skeleton's bones.
    for (std::uint32_t i = 0; i < skeleton->GetBoneCount(); ++i) skeleton->GetBone(i)->ReleaseChildren();
}

void cObject3D::Update(float step) {
    if (!skeleton) return;
    // The animation advances before the transforms are read, so the arrays reflect this step.
    skeleton->UpdateAnimation(step);
    const std::uint32_t count = skeleton->GetBoneCount();
    if (count == 0 || !boneQuats1 || !boneQuats2) return;
    // The stack arrays rely on the bone count staying at or below kMaxBones, as SetBones enforces.
    float real[Skeleton3D::kMaxBones * 4];
    float dual[Skeleton3D::kMaxBones * 4];
    // World transforms in one parent-first pass, as the lazy node update computes them; a bone
    // with a forced world transform, or hung elsewhere, asks its node.
    BoneWorld worlds[Skeleton3D::kMaxBones];
    const BoneWorld object{GetWorldPosition(), GetWorldRotation(), GetWorldScale()};
    constexpr std::uint32_t kOverrides =
        kWorldPositionOverridden | kWorldRotationOverridden | kWorldScaleOverridden;
    for (std::uint32_t i = 0; i < count; ++i) {
        Bone3D* bone = skeleton->GetBone(i);
        const Bone3D* parentBone = bone->parentBone;
        const cNode* expected = parentBone ? static_cast<const cNode*>(parentBone) : this;
        // Kept in registers for the skinning below; the array only serves the children.
        const BoneWorld world =
            (bone->GetNodeFlags() & kOverrides) || bone->GetParent() != expected ||
                    (parentBone && parentBone->index >= i)
                ? BoneWorld{bone->GetWorldPosition(), bone->GetWorldRotation(), bone->GetWorldScale()}
                : Compose(parentBone ? worlds[parentBone->index] : object, *bone);
        worlds[i] = world;
        const Quat& rotation = world.rotation;
        const Vec3& scale = world.scale;
        // The skinning transform is the world transform applied after the bone's offset. Scale
        // enters only through the offset translation, since a dual quaternion carries rotation and
        // translation only.
        Quat q = Hamilton(rotation, bone->offsetRotation);
        const Vec3 turned =
            Rotate(rotation, Vec3(bone->offsetPosition.x * scale.x, bone->offsetPosition.y * scale.y,
                                  bone->offsetPosition.z * scale.z));
        const Vec3& position = world.position;
        const Vec3 t(position.x + turned.x, position.y + turned.y, position.z + turned.z);
        // Neighbours in one hemisphere, so the shader's weighted sum of quaternions cannot cancel.
        if (parentBone) {
            // The parent's skinRotation is from this frame when the parent has the lower index.
            const Quat& p = parentBone->skinRotation;
            if (q.w * p.w + q.x * p.x + q.y * p.y + q.z * p.z < 0.0f) q = Quat(-q.w, -q.x, -q.y, -q.z);
        }
        bone->skinRotation = q;
        float* r = real + i * 4;
        r[0] = q.x;
        r[1] = q.y;
        r[2] = q.z;
        r[3] = q.w;
        float* d = dual + i * 4;
        // The dual part is ½·(0,t)·q. For example, no rotation and t = (2,0,0) give (1,0,0,0).
        d[0] = 0.5f * (t.x * q.w + t.y * q.z - t.z * q.y);
        d[1] = 0.5f * (t.y * q.w - t.x * q.z + t.z * q.x);
        d[2] = 0.5f * (t.x * q.y - t.y * q.x + t.z * q.w);
        d[3] = -0.5f * (t.x * q.x + t.y * q.y + t.z * q.z);
    }
    // Uploads count elements of four floats to each array.
    boneQuats1->SetElements(4, count, real);
    boneQuats2->SetElements(4, count, dual);
}

} // namespace QEL
