#pragma once
// Joints: library constraints between the bodies of two objects, or between one body and a point
// in space (the pick joint), kept under free IDs. The frame and constraint builders also serve the
// ragdolls, whose joints live in the same table.

#include "physics3d/physics_world3d.h"

#include <LinearMath/btTransform.h>

class btRigidBody;
class btTypedConstraint;

namespace QEL {

// The kinds by the numbers scripts and messages know; the library's own type numbers differ for
// the fixed joint, so the joint keeps its kind.
enum class JointKind { kPointToPoint = 3, kHinge = 4, kConeTwist = 5, kSixDof = 6, kSlider = 7, kFixed = 11 };

class Joint : public BaseItem {
public:
    Joint(int id, btTypedConstraint* constraint, JointKind kind)
        : BaseItem(id), constraint_(constraint), kind_(kind) {}
    // Takes the constraint out of the current world and deletes it.
    ~Joint() override;
    btTypedConstraint* GetConstraint() const { return constraint_; }
    JointKind GetKind() const { return kind_; }

private:
    btTypedConstraint* constraint_;
    JointKind kind_;
};

IdTable<Joint>& JointTable3D();

struct JointFrames3D {
    btTransform inA;
    btTransform inB;
};
// The world frame expressed in each body's current frame.
JointFrames3D ComputeJointFrames(const btRigidBody& a, const btRigidBody& b, const btTransform& frame);
// The rotation turning the reference axis onto the direction (x, -y, z); a zero direction keeps
// the reference axis.
btQuaternion JointRotationFromDirection3D(const btVector3& axis, const btVector3& direction);

btTypedConstraint* CreateHingeConstraint3D(btRigidBody& a, btRigidBody& b, const JointFrames3D& frames,
                                           bool disableCollisions);
btTypedConstraint* CreateConeTwistConstraint3D(btRigidBody& a, btRigidBody& b, const JointFrames3D& frames,
                                               bool disableCollisions);
// Under a free ID; 0 when every ID is taken (the constraint is then deleted).
int AddJoint3D(btTypedConstraint* constraint, JointKind kind);

bool CheckJointID3D(int jointId, const char* message);
// Deletes every joint holding the body, so no constraint outlives it.
void DeleteJointsOfBody3D(const btRigidBody* body);

} // namespace QEL
