#pragma once
// The scene node under every 3D object, camera and bone: a local transform relative to an
// optional parent, a world transform cached on demand, and the children. A node owns neither its
// parent nor its children; deleting one only unlinks it. Angles are degrees. Main thread only.
//
// World transforms are lazy: a change marks the node and its subtree stale (stopping at nodes
// already stale), and a getter updates only the stale ancestors of the node it is asked about.
// A setter given the values the node already has returns at once.

#include "foundation/maths.h"
#include "foundation/ptr_array.h"

#include <cstdint>

namespace QEL {

class cNode {
public:
    // nodeFlags bits.
    static constexpr std::uint32_t kWorldDirty = 0x2;
    static constexpr std::uint32_t kWorldPositionOverridden = 0x4;
    static constexpr std::uint32_t kWorldRotationOverridden = 0x8;
    static constexpr std::uint32_t kWorldScaleOverridden = 0x10;

    cNode() = default;
    cNode(const cNode&) = delete;
    cNode& operator=(const cNode&) = delete;
    // Leaves its parent and turns its children into roots (they are not deleted).
    virtual ~cNode();

    // Called whenever the node's transform may have changed, also on nodes already stale.
    virtual void OnTransformChanged() {}
    virtual int GetNodeKind() const { return 0; }

    // ---- hierarchy ----
    // Appends child (taking it from any earlier parent). False, and nothing changes, when child is
    // this node or one of its ancestors: that would make a cycle.
    bool AddChild(cNode* child);
    // Nothing when child is not one of this node's children. The last child takes its slot.
    void RemoveChild(cNode* child);
    void RemoveFromParent();
    // Forgets the parent without touching the parent's child array: only for a caller that is
    // about to drop that whole array.
    void ClearParentLink();
    void MarkWorldDirty();
    bool IsAncestorOf(const cNode* node) const;

    cNode* GetParent() const { return parent_; }
    std::uint32_t GetChildCount() const { return children_.GetCount(); }
    cNode* GetChild(std::uint32_t index) const { return children_[index]; }

    // ---- local transform ----
    void SetPosition(float x, float y, float z);
    void SetRotation(float w, float x, float y, float z); // stored as given, not normalised
    void SetRotation(const Quat& q) { SetRotation(q.w, q.x, q.y, q.z); }
    void SetScale(float x, float y, float z);
    void MoveLocalX(float amount);
    void MoveLocalY(float amount);
    void MoveLocalZ(float amount);
    void RotateGlobalX(float angle) { RotateGlobal(0, angle); }
    void RotateGlobalY(float angle) { RotateGlobal(1, angle); }
    void RotateGlobalZ(float angle) { RotateGlobal(2, angle); }
    void RotateLocalX(float angle) { RotateLocal(0, angle); }
    void RotateLocalY(float angle) { RotateLocal(1, angle); }
    void RotateLocalZ(float angle) { RotateLocal(2, angle); }
    // Turns the node so that its world rotation faces the world point, with the roll about it.
    void LookAt(float x, float y, float z, float roll);

    const Vec3& GetLocalPosition() const { return localPosition_; }
    const Quat& GetLocalRotation() const { return localRotation_; }
    const Vec3& GetLocalScale() const { return localScale_; }

    // ---- world transform ----
    void UpdateWorldTransform() {
        if (nodeFlags_ & kWorldDirty) RefreshWorldTransform();
    }
    // Without a parent the local fields; otherwise the cached ones, brought up to date.
    const Vec3& GetWorldPosition() {
        if (!parent_) return localPosition_;
        UpdateWorldTransform();
        return worldPosition_;
    }
    const Quat& GetWorldRotation() {
        if (!parent_) return localRotation_;
        UpdateWorldTransform();
        return worldRotation_;
    }
    const Vec3& GetWorldScale() {
        if (!parent_) return localScale_;
        UpdateWorldTransform();
        return worldScale_;
    }
    float GetMaxWorldScale();
    // Forces the world position (or rotation): the setters of that part are ignored from now on.
    void OverrideWorldPosition(float x, float y, float z);
    void OverrideWorldRotation(float w, float x, float y, float z);
    // Re-expresses the forced world transform relative to the parent and lifts every override.
    void ReleaseWorldOverride();
    // Folds this node's local transform into each child's (this node's own is left as it is).
    void ApplyTransformToChildren();

    std::uint32_t GetNodeFlags() const { return nodeFlags_; }

private:
    // The world update of a stale node.
    void RefreshWorldTransform();
    void RotateGlobal(int axis, float angle);
    void RotateLocal(int axis, float angle);
    // The hook, then the stale mark of this node and its subtree unless it is stale already.
    void Changed();

    Vec3 localPosition_;
    Quat localRotation_;
    Vec3 localScale_{1.0f, 1.0f, 1.0f};
    Vec3 worldPosition_;
    Quat worldRotation_;
    Vec3 worldScale_{1.0f, 1.0f, 1.0f};
    std::uint32_t nodeFlags_ = 0;
    PtrArray<cNode> children_;
    cNode* parent_ = nullptr;
};

// Counts every change that can move a node or alter what object casts test against (transforms,
// the object table, collision trees, skeletons, instancing), so that a cache of world-space
// bounds can tell whether it is current.
std::uint64_t SceneChangeCount();
void NoteSceneChange();

// The single values the transform getters return: axis 0 X, 1 Y, 2 Z; part 0 W, 1 X, 2 Y, 3 Z.
inline float AxisValue(const Vec3& v, int axis) {
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}
inline float EulerAngle(const Quat& q, int axis) {
    return axis == 0 ? q.GetEulerX() : (axis == 1 ? q.GetEulerY() : q.GetEulerZ());
}
inline float QuatPart(const Quat& q, int part) {
    return part == 0 ? q.w : (part == 1 ? q.x : (part == 2 ? q.y : q.z));
}

} // namespace QEL
