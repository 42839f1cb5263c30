#pragma once
// Ragdolls: capsule bodies laid between the bones of an object's skeleton, joined by hinge and
// cone-twist joints, that drive the skeleton bones assigned to them after every world step.

#include "physics3d/physics_world3d.h"

#include <LinearMath/btMatrix3x3.h>
#include <LinearMath/btVector3.h>

#include <memory>
#include <vector>

namespace QEL {

class Bone3D;

// One body of a ragdoll. The body itself is the capsule object's item in the body table; the
// bone finds it, and its object's skeleton, by ID whenever it needs them.
struct RagDollBone {
    BT_DECLARE_ALIGNED_ALLOCATOR();
    ~RagDollBone();

    btMatrix3x3 initialBasis;
    std::vector<int> drivenBones; // script bone indexes, from 1
    std::vector<btVector3> drivenOffsets;
    std::vector<btMatrix3x3> drivenRotations;
    float weight = 0;
    btVector3 direction{0, 0, 0};
    float diameter = 0;
    int objectId = 0;
    int startBone = 0;
    int endBone = 0;
    int capsuleObject = 0;
    int group = 1;
    int mask = -1;
};

class RagDoll : public BaseItem {
public:
    RagDoll(int objectId, float totalWeight) : BaseItem(objectId), totalWeight_(totalWeight) {}
    // Deletes its joints, bodies and capsule objects and hands the skeleton's bones back to
    // their local transforms.
    ~RagDoll() override;

    int AddBone(int startBone, int endBone, float diameter, int group, int mask);
    void AddJoint(int jointId) { jointIds_.push_back(jointId); }
    void Finalize();
    void SetStatic(bool isStatic);
    bool IsStatic() const { return static_; }
    void SetDeactivation(bool never);
    void SetBonesVisible(bool visible);
    bool IsAsleep() const;
    void Update();

    RagDollBone* GetBone(int index) const {
        return index >= 0 && index < static_cast<int>(bones_.size()) ? bones_[index].get() : nullptr;
    }
    bool OwnsCapsule(int objectId) const;

    float linearDamping = 0.08f;
    float angularDamping = 0.95f;
    float linearSleepingThreshold = 1.8f;
    float angularSleepingThreshold = 2.8f;
    float deactivationTime = 0.8f;

private:
    float BodyMass(const RagDollBone& bone) const;

    std::vector<int> jointIds_;
    std::vector<std::unique_ptr<RagDollBone>> bones_;
    float totalWeight_;
    float weightSum_ = 0;
    float weightScale_ = 1;
    bool finalized_ = false;
    bool static_ = false;
};

IdTable<RagDoll>& RagDollTable();
bool CheckRagDoll3D(int objectId, const char* message, bool mustExist);
// True when the object is the capsule of some ragdoll's bone: the body commands leave its body
// to the ragdoll.
bool IsRagDollBoneObject3D(int objectId);
void UpdateRagDolls3D();
void DestroyRagDolls3D();

} // namespace QEL
