/*
 * Implements the node hierarchy, the lazy world transform and a process-wide scene-change counter.
 * Every mutation ends in Changed, which bumps the counter, runs the OnTransformChanged hook and
 * marks the node and its subtree stale. A world getter then reaches RefreshWorldTransform, which
 * first brings the stale ancestors up to date, parent before child, and then combines the parent's
 * world values with the local ones. World overrides pin parts of the world transform, so that both
 * the setters and the refresh skip them. ReleaseWorldOverride turns the pinned values back into
 * local values relative to the parent.
 */
#include "scene3d/node.h"

#include <algorithm>

namespace QEL {

// RemoveChild already clears parent_. Each child becomes a root and is marked changed, so its
// world transform is recomputed from its local values alone.
cNode::~cNode() {
    if (parent_) {
        parent_->RemoveChild(this);
        parent_ = nullptr;
    }
    for (cNode* child : children_) {
        child->parent_ = nullptr;
        child->Changed();
    }
    children_.FreeStorage();
}

namespace {

// Never reset: a reader keeps the value it last saw and compares it with SceneChangeCount.
std::uint64_t gSceneChanges = 0;

} // namespace

std::uint64_t SceneChangeCount() {
    return gSceneChanges;
}

void NoteSceneChange() {
    ++gSceneChanges;
}

// The counter and the hook run on every call, even when the node is already stale. Only the
// descent stops at a stale node: its children were marked when it was marked, so the subtree is
// not walked twice. Each node reached through MarkWorldDirty bumps the counter once more.
void cNode::Changed() {
    ++gSceneChanges;
    OnTransformChanged();
    if (nodeFlags_ & kWorldDirty) return;
    nodeFlags_ |= kWorldDirty;
    for (cNode* child : children_) child->MarkWorldDirty();
}

void cNode::MarkWorldDirty() {
    Changed();
}

// The walk starts at node's parent, so a node is never its own ancestor. A null node gives false.
bool cNode::IsAncestorOf(const cNode* node) const {
    for (const cNode* p = node ? node->parent_ : nullptr; p; p = p->parent_) {
        if (p == this) return true;
    }
    return false;
}

bool cNode::AddChild(cNode* child) {
    // A node under itself would make every world update and dirty mark loop forever.
    if (!child || child == this || child->IsAncestorOf(this)) return false;
    // Detaching first keeps the child in only one array. Re-adding an existing child moves it to
    // the end of the array.
    if (child->parent_) child->RemoveFromParent();
    children_.PushBack(child);
    child->parent_ = this;
    // Marks the child's subtree stale so that its world transform is rebuilt under the new parent.
    child->Changed();
    return true;
}

void cNode::RemoveChild(cNode* child) {
    const std::uint32_t count = children_.GetCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (children_[i] != child) continue;
        // A swap-remove, so order is not kept. Removing B from [A,B,C,D] gives [A,D,C].
        children_.Set(i, children_.Back());
        children_.RemoveAt(count - 1);
        child->parent_ = nullptr;
        child->Changed();
        return;
    }
}

void cNode::RemoveFromParent() {
    if (!parent_) return;
    parent_->RemoveChild(this);
    parent_ = nullptr;
    Changed();
}

// The old parent's array still lists this node. Only the back link and the stale mark change.
void cNode::ClearParentLink() {
    parent_ = nullptr;
    Changed();
}

// ---- local transform ----

void cNode::SetPosition(float x, float y, float z) {
    // An overridden part ignores the setter. An equal value returns before Changed, so the counter
    // is not bumped and nothing is marked stale. The comparison is exact float equality.
    if (nodeFlags_ & kWorldPositionOverridden) return;
    if (localPosition_.x == x && localPosition_.y == y && localPosition_.z == z) return;
    localPosition_ = Vec3(x, y, z);
    Changed();
}

void cNode::SetRotation(float w, float x, float y, float z) {
    if (nodeFlags_ & kWorldRotationOverridden) return;
    const Quat& q = localRotation_;
    if (q.w == w && q.x == x && q.y == y && q.z == z) return;
    localRotation_ = Quat(w, x, y, z);
    Changed();
}

void cNode::SetScale(float x, float y, float z) {
    if (nodeFlags_ & kWorldScaleOverridden) return;
    if (localScale_.x == x && localScale_.y == y && localScale_.z == z) return;
    localScale_ = Vec3(x, y, z);
    Changed();
}

// The step is taken along the node's own X axis as rotated by its local rotation, so the move is
// expressed in the parent's space.
void cNode::MoveLocalX(float amount) {
    Vec3 step(amount, 0.0f, 0.0f);
    step.RotateXAxisByQuat(localRotation_);
    SetPosition(localPosition_.x + step.x, localPosition_.y + step.y, localPosition_.z + step.z);
}

void cNode::MoveLocalY(float amount) {
    Vec3 step(0.0f, amount, 0.0f);
    step.RotateYAxisByQuat(localRotation_);
    SetPosition(localPosition_.x + step.x, localPosition_.y + step.y, localPosition_.z + step.z);
}

void cNode::MoveLocalZ(float amount) {
    Vec3 step(0.0f, 0.0f, amount);
    step.RotateZAxisByQuat(localRotation_);
    SetPosition(localPosition_.x + step.x, localPosition_.y + step.y, localPosition_.z + step.z);
}

void cNode::RotateGlobal(int axis, float angle) {
    Quat q = localRotation_;
    q.RotateGlobalAxis(axis, angle);
    SetRotation(q);
}

void cNode::RotateLocal(int axis, float angle) {
    Quat q = localRotation_;
    q.RotateLocalAxis(axis, angle);
    SetRotation(q);
}

// The direction is measured from the world position. With a parent, the world rotation is made
// relative to the parent by multiplying it with the conjugate of the parent's world rotation.
void cNode::LookAt(float x, float y, float z, float roll) {
    const Vec3& from = GetWorldPosition();
    Quat q = Quat::LookRotation(x - from.x, y - from.y, z - from.z, roll);
    if (parent_) q = Quat::Product(Quat::Conjugate(parent_->GetWorldRotation()), q);
    SetRotation(q);
}

// ---- world transform ----

void cNode::RefreshWorldTransform() {
    // The flag is cleared before anything else. When all three parts are overridden, the world
    // fields already hold the forced values.
    nodeFlags_ &= ~kWorldDirty;
    const std::uint32_t overrides =
        kWorldPositionOverridden | kWorldRotationOverridden | kWorldScaleOverridden;
    if ((nodeFlags_ & overrides) == overrides) return;
    if (parent_) {
        // Recursive: each stale ancestor is refreshed before its child reads the ancestor's world
        // fields.
        parent_->UpdateWorldTransform();
        if (!(nodeFlags_ & kWorldPositionOverridden)) {
            Vec3 offset;
            // The world position is parentPos + parentRot·(localPos ⊙ parentScale). For a parent
            // at (10,0,0) with scale 2 and no rotation, a local (1,0,0) becomes (12,0,0).
            offset.MultiplyComponents(localPosition_, parent_->worldScale_);
            offset.RotateByQuat(parent_->worldRotation_);
            worldPosition_.Add(parent_->worldPosition_, offset);
        }
        if (!(nodeFlags_ & kWorldRotationOverridden)) {
            worldRotation_ = Quat::Product(parent_->worldRotation_, localRotation_);
        }
        if (!(nodeFlags_ & kWorldScaleOverridden)) {
            // Scale multiplies component by component and ignores rotation, so a rotated parent
            // with non-uniform scale gives no shear.
            worldScale_.MultiplyComponents(parent_->worldScale_, localScale_);
        }
    } else {
        if (!(nodeFlags_ & kWorldPositionOverridden)) worldPosition_ = localPosition_;
        if (!(nodeFlags_ & kWorldRotationOverridden)) worldRotation_ = localRotation_;
        if (!(nodeFlags_ & kWorldScaleOverridden)) worldScale_ = localScale_;
    }
}

float cNode::GetMaxWorldScale() {
    const Vec3& s = GetWorldScale();
    return std::max(s.x, std::max(s.y, s.z));
}

void cNode::OverrideWorldPosition(float x, float y, float z) {
    // The local field is set too, because a root's world getters return the local fields.
    localPosition_ = worldPosition_ = Vec3(x, y, z);
    nodeFlags_ |= kWorldPositionOverridden;
    Changed();
}

void cNode::OverrideWorldRotation(float w, float x, float y, float z) {
    localRotation_ = worldRotation_ = Quat(w, x, y, z);
    nodeFlags_ |= kWorldRotationOverridden;
    Changed();
}

// Inverts the refresh formulas. The rotation becomes conj(parentRot)·worldRot, and the position
// becomes conj(parentRot)·(world − parentPos) divided by parentScale per component. With the
// parent from the example above, (12,0,0) becomes (1,0,0) again. A zero parent scale component
// gives an infinite or NaN local value.
void cNode::ReleaseWorldOverride() {
    if (parent_) {
        parent_->UpdateWorldTransform();
        const Quat c = Quat::Conjugate(parent_->worldRotation_);
        localRotation_ = Quat::Product(c, worldRotation_);
        Vec3 offset;
        offset.Subtract(worldPosition_, parent_->worldPosition_);
        offset.RotateByQuat(c);
        localPosition_.DivideComponents(offset, parent_->worldScale_);
        localScale_.DivideComponents(worldScale_, parent_->worldScale_);
    } else {
        localPosition_ = worldPosition_;
        localRotation_ = worldRotation_;
        localScale_ = worldScale_;
    }
    nodeFlags_ &= ~(kWorldPositionOverridden | kWorldRotationOverridden | kWorldScaleOverridden);
    Changed();
}

// Uses the refresh formulas, but with this node's local transform in place of a parent world
// transform. Once this node is reset to identity, as FixPivot does, each child keeps the same
// place relative to the grandparent.
void cNode::ApplyTransformToChildren() {
    for (cNode* child : children_) {
        Vec3 p;
        p.MultiplyComponents(child->localPosition_, localScale_);
        p.RotateByQuat(localRotation_);
        child->localPosition_.Add(p, localPosition_);
        child->localRotation_ = Quat::Product(localRotation_, child->localRotation_);
        child->localScale_.MultiplyComponents(localScale_, child->localScale_);
        child->Changed();
    }
}

} // namespace QEL
