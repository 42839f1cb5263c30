// Ragdolls over a small skeleton: weights shared out, hinge limits from the bones' angle, the
// static switch, bones driven after every step (and left alone while asleep), deletion handing
// the pose back, the bone bodies kept from the body commands, and the messages.
#include "physics3d/joints3d.h"
#include "physics3d/ragdolls3d.h"
#include "physics3d_test_support.h"
#include "scene3d/skeleton3d.h"
#include "script_lines.h"

#include <algorithm>
#include <cmath>

using namespace QEL;
using namespace QELTest;

namespace {

// The given position is relative to the parent. The rest position is set to the same values, and
// parent and child are linked both ways.
Bone3D* NewBone(const char* name, Bone3D* parent, float x, float y, float z) {
    auto* bone = new Bone3D;
    bone->name = name;
    bone->SetPosition(x, y, z);
    bone->restPosition = Vec3(x, y, z);
    if (parent) {
        bone->parentBone = parent;
        parent->AddChild(bone);
    }
    return bone;
}

// Object 1 with bones (script indexes) 1 "top" at y 80, 2 "hip" at 60, 3 "foot" at 0 and 4 "arm"
// 40 to the side of the hip; world scale 40.
class RagDolls : public Physics3DTest {
protected:
    // The base SetUp runs first to install the clock and object lookup. The object and skeleton
    // are then made, and the world last, so every test begins with an existing world.
    void SetUp() override {
        Physics3DTest::SetUp();
        cObject3D* object = MakeObject(1);
        Bone3D* top = NewBone("top", nullptr, 0, 80, 0);
        // Hip at -20 from top (y 80) is y 60. The foot at -60 from the hip is y 0, and the arm at
        // +40 x from the hip is at y 60.
        Bone3D* hip = NewBone("hip", top, 0, -20, 0);
        Bone3D* foot = NewBone("foot", hip, 0, -60, 0);
        Bone3D* arm = NewBone("arm", hip, 40, 0, 0);
        auto skeleton = std::make_unique<Skeleton3D>();
        // The order in this list sets the script indexes 1 to 4.
        skeleton->SetBones({top, hip, foot, arm});
        object->SetSkeleton(std::move(skeleton));
        CREATE3DPHYSICSWORLD_0_0();
    }
    static Bone3D& SkeletonBone(int scriptIndex) {
        // Script bone indexes start at 1 and skeleton indexes at 0, so index 3 is the foot.
        return *Lookup(1)->skeleton->GetBone(static_cast<std::uint32_t>(scriptIndex - 1));
    }
    // The body of ragdoll bone i.
    static btRigidBody* BoneBody(int i) { return Body(RagDollTable().Find(1)->GetBone(i)->capsuleObject); }
    // For a static bone the inverse mass is 0 and this gives infinity.
    static float Mass(int i) { return 1.0f / BoneBody(i)->getInvMass(); }
};

TEST_F(RagDolls, WeightsAreSharedOutByDiameterSquaredTimesLength) {
    // A ragdoll for object 1 with total weight 16.
    CREATE3DPHYSICSRAGDOLL_0_L_F(1, 16);
    // Diameter 40 (1 physics unit), lengths 20 and 60 in object units.
    EXPECT_EQ(ADD3DPHYSICSRAGDOLLBONE_L_L_L_F_L_L(1, 2, 40, 1, -1), 0);
    EXPECT_EQ(ADD3DPHYSICSRAGDOLLBONE_L_L_L_F_L_L(2, 3, 40, 1, -1), 1);
    // Before finalizing, each bone body has mass 1.
    EXPECT_EQ(Mass(0), 1.0f);
    FINALIZE3DPHYSICSRAGDOLL_0_0();
    // With both diameters equal, the weight is shared by length: 16 × 20/80 = 4 and 16 × 60/80 =
    // 12.
    EXPECT_FLOAT_EQ(Mass(0), 4.0f);
    EXPECT_FLOAT_EQ(Mass(1), 12.0f);
    // The short bone is no longer than its diameter: a capsule of height 0.
    const auto* shape = static_cast<const btCapsuleShapeZ*>(BoneBody(0)->getCollisionShape());
    // Length 20 minus diameter 40 would be negative, so the half height is 0. The radius is
    // 40/2/40 = 0.5.
    EXPECT_EQ(shape->getHalfHeight(), 0.0f);
    EXPECT_FLOAT_EQ(shape->getRadius(), 0.5f);
    // Laid along the bone: the capsule's Z axis is vertical, its centre midway.
    EXPECT_NEAR(std::fabs(BoneBody(1)->getWorldTransform().getBasis().getColumn(2).y()), 1.0f, 1e-5f);
    // The hip (y 60) to foot (y 0) bone has its centre at y 30, which is 0.75 physics units.
    EXPECT_FLOAT_EQ(BoneBody(1)->getWorldTransform().getOrigin().y(), 30.0f / 40);

    SET3DPHYSICSRAGDOLLSTATIC_0_L_L(1, 1);
    EXPECT_EQ(IS3DPHYSICSRAGDOLLSTATIC_L_L(1), 1);
    // Static sets the inverse mass of each bone body to 0.
    EXPECT_EQ(BoneBody(0)->getInvMass(), 0.0f);
    SET3DPHYSICSRAGDOLLSTATIC_0_L_L(1, 0);
    // Turning static off restores the shared masses, not the pre-finalize mass of 1.
    EXPECT_FLOAT_EQ(Mass(0), 4.0f);
    EXPECT_FLOAT_EQ(Mass(1), 12.0f);
    EXPECT_TRUE(reports.Errors().empty()) << reports.LastError();
}

TEST_F(RagDolls, HingeLimitsCountFromTheAngleBetweenTheBones) {
    // Bones 0 (top–hip), 1 (hip–foot) and 2 (hip–arm) all meet at script bone 2, the hip.
    CREATE3DPHYSICSRAGDOLL_0_L_F(1, 10);
    ADD3DPHYSICSRAGDOLLBONE_L_L_L_F_L_L(1, 2, 8, 1, -1);
    ADD3DPHYSICSRAGDOLLBONE_L_L_L_F_L_L(2, 3, 8, 1, -1);
    ADD3DPHYSICSRAGDOLLBONE_L_L_L_F_L_L(2, 4, 8, 1, -1);
    const int turn = CREATEVECTOR3_L_F_F_F(0, 0, 0);
    const std::uint32_t before = JointTable3D().GetCount();
    // Bones 0 and 1 lie in one line, so the limits -10 and 30 pass through unchanged.
    ADD3DPHYSICSRAGDOLLHINGEJOINT_0_L_L_L_L_F_F(0, 1, 2, turn, -10, 30);
    // The arm is at 90° to the top–hip bone, so both limits shift by -90: -10 becomes -100 and 30
    // becomes -60.
    ADD3DPHYSICSRAGDOLLHINGEJOINT_0_L_L_L_L_F_F(0, 2, 2, turn, -10, 30);
    const int limits = CREATEVECTOR3_L_F_F_F(10, 20, 30);
    // The limits vector (10, 20, 30) gives twist span from x, swing span 2 from y and swing span 1
    // from z.
    ADD3DPHYSICSRAGDOLLTWISTJOINT_0_L_L_L_L_L(1, 2, 2, turn, limits);
    ASSERT_EQ(JointTable3D().GetCount(), before + 3);
    std::vector<const Joint*> joints;
    // The table is iterated and then sorted by ID. The indexes below assume IDs rise in creation
    // order.
    for (Joint* joint = JointTable3D().First(); joint; joint = JointTable3D().Next()) joints.push_back(joint);
    std::sort(joints.begin(), joints.end(),
              [](const Joint* a, const Joint* b) { return a->GetID() < b->GetID(); });
    const float radians = 0.017453292f;
    const auto* straight = static_cast<const btHingeConstraint*>(joints[0]->GetConstraint());
    EXPECT_NEAR(straight->getLowerLimit(), -10 * radians, 1e-5f);
    EXPECT_NEAR(straight->getUpperLimit(), 30 * radians, 1e-5f);
    const auto* bent = static_cast<const btHingeConstraint*>(joints[1]->GetConstraint());
    EXPECT_NEAR(bent->getLowerLimit(), -100 * radians, 1e-5f);
    EXPECT_NEAR(bent->getUpperLimit(), -60 * radians, 1e-5f);
    const auto* twist = static_cast<btConeTwistConstraint*>(joints[2]->GetConstraint());
    EXPECT_NEAR(twist->getSwingSpan1(), 30 * radians, 1e-5f);
    EXPECT_NEAR(twist->getSwingSpan2(), 20 * radians, 1e-5f);
    EXPECT_NEAR(twist->getTwistSpan(), 10 * radians, 1e-5f);
    // The ragdoll's joints go with it.
    DELETE3DPHYSICSRAGDOLL_0_L(1);
    EXPECT_EQ(JointTable3D().GetCount(), before);
    EXPECT_EQ(GET3DPHYSICSTOTALJOINTS_L_0(), 0);
    EXPECT_EQ(GET3DPHYSICSTOTALOBJECTS_L_0(), 0);
    EXPECT_TRUE(reports.Errors().empty()) << reports.LastError();
}

TEST_F(RagDolls, AssignedBonesFollowTheirBodyUntilTheRagdollIsDeleted) {
    CREATE3DPHYSICSRAGDOLL_0_L_F(1, 10);
    // One bone from hip to foot, bone 0 of the ragdoll.
    ADD3DPHYSICSRAGDOLLBONE_L_L_L_F_L_L(2, 3, 8, 1, -1);
    // Ties ragdoll bone 0 to skeleton script bone 3, the foot, so the foot is driven by that body.
    ASSIGNTO3DPHYSICSRAGDOLLBONEOBJECTBONE_0_L_L(0, 3);
    FINALIZE3DPHYSICSRAGDOLL_0_0();
    // Spin so the body's rotation changes, which the rotation check below relies on.
    BoneBody(0)->setAngularVelocity(btVector3(1, 2, 3));
    const btTransform start = BoneBody(0)->getWorldTransform();
    const Vec3 foot = SkeletonBone(3).GetWorldPosition();
    const Quat footTurn = SkeletonBone(3).GetWorldRotation();
    // 20 steps of 17 ms: gravity pulls the body, and the foot with it, well down.
    for (int i = 0; i < 20; ++i) Step(17);

    // Position: the body's place times the bone's offset in the body, scaled; rotation: the
    // body's turn since creation applied to the bone's rotation.
    const btTransform now = BoneBody(0)->getWorldTransform();
    // The foot's offset in the body's frame at creation, with object units divided by 40 into
    // physics units.
    const btVector3 offset =
        start.getBasis().transpose() * (btVector3(foot.x, foot.y, foot.z) / 40 - start.getOrigin());
    // The same offset carried by the body's current transform, then scaled back by 40 into object
    // units.
    const btVector3 expected = (now.getOrigin() + now.getBasis() * offset) * 40;
    const Vec3 moved = SkeletonBone(3).GetWorldPosition();
    EXPECT_NEAR(moved.x, expected.x(), 1e-3f);
    EXPECT_NEAR(moved.y, expected.y(), 1e-3f);
    EXPECT_NEAR(moved.z, expected.z(), 1e-3f);
    EXPECT_LT(moved.y, foot.y - 10);
    btQuaternion turn;
    (now.getBasis() * start.getBasis().inverse() *
     btMatrix3x3(btQuaternion(footTurn.x, footTurn.y, footTurn.z, footTurn.w)))
        .getRotation(turn);
    const Quat& q = SkeletonBone(3).GetWorldRotation();
    // The absolute dot product is used because q and -q are the same rotation.
    EXPECT_NEAR(std::fabs(q.w * turn.w() + q.x * turn.x() + q.y * turn.y() + q.z * turn.z()), 1.0f, 1e-4f);

    // Asleep: the bone is left alone, though the body is moved.
    BoneBody(0)->forceActivationState(ISLAND_SLEEPING);
    btTransform away = now;
    away.setOrigin(now.getOrigin() + btVector3(10, 0, 0));
    // 10 physics units is 400 object units along x.
    BoneBody(0)->setWorldTransform(away);
    Step(17);
    EXPECT_NEAR(SkeletonBone(3).GetWorldPosition().x, moved.x, 1e-4f);
    BoneBody(0)->activate(true);
    Step(17);
    // Once woken and stepped, the bone catches up with the 400-unit move; the margin of 300 allows
    // for gravity and solver drift.
    EXPECT_GT(SkeletonBone(3).GetWorldPosition().x, moved.x + 300);

    // Deleted: the pose stays, as local transforms the bone follows again.
    const Vec3 last = SkeletonBone(3).GetWorldPosition();
    // Deleting the ragdoll turns the world pose into local transforms, so nothing jumps.
    DELETE3DPHYSICSRAGDOLL_0_L(1);
    EXPECT_NEAR(SkeletonBone(3).GetWorldPosition().x, last.x, 1e-3f);
    EXPECT_NEAR(SkeletonBone(3).GetWorldPosition().y, last.y, 1e-3f);
    const Vec3 local = SkeletonBone(3).GetLocalPosition();
    // Moving the local position by 5 moves the world position by 5, which shows the bone follows
    // its hierarchy again.
    SkeletonBone(3).SetPosition(local.x + 5, local.y, local.z);
    EXPECT_NEAR(SkeletonBone(3).GetWorldPosition().x, last.x + 5, 1e-3f);
    Step(17);
    EXPECT_TRUE(reports.Errors().empty()) << reports.LastError();
}

TEST_F(RagDolls, BoneBodiesBelongToTheRagdollAndTeardownSkipsDeletedObjects) {
    CREATE3DPHYSICSRAGDOLL_0_L_F(1, 10);
    ADD3DPHYSICSRAGDOLLBONE_L_L_L_F_L_L(2, 3, 8, 1, -1);
    const int capsule = RagDollTable().Find(1)->GetBone(0)->capsuleObject;
    // Bone capsule objects start hidden.
    EXPECT_EQ(GetObjectPtr(static_cast<std::uint32_t>(capsule))->objectFlags & kObjectVisible, 0u);
    SET3DPHYSICSRAGDOLLBONESVISIBLE_0_L_L(1, 1);
    EXPECT_NE(GetObjectPtr(static_cast<std::uint32_t>(capsule))->objectFlags & kObjectVisible, 0u);
    // A capsule object leads back to the ragdoll of object 1.
    EXPECT_EQ(GET3DPHYSICSRAGDOLLFROMBONEOBJECT_L_L(capsule), 1);
    DELETE3DPHYSICSBODY_0_L(capsule);
    EXPECT_EQ(reports.LastError(), "Delete3DPhysicsBody: Object is a ragdoll bone ");
    CREATE3DPHYSICSDYNAMICBODY_0_L(capsule);
    EXPECT_EQ(reports.LastError(), "Create3DPhysicsDynamicBody: Object is a ragdoll bone ");
    EXPECT_NE(BoneBody(0), nullptr);
    // The object and the capsule go before the physics, as a master reset does.
    DeleteObject(1);
    Step(17);
    // The capsule's object is deleted through the object command before the ragdoll.
    DELETEOBJECT_0_L(capsule);
    Step(17);
    // The reset must clear the ragdoll and leave no objects.
    RESET3DPHYSICSWORLD_0_0();
    EXPECT_EQ(RagDollTable().GetCount(), 0u);
    EXPECT_EQ(ObjectTable().GetCount(), 0u);
}

TEST_F(RagDolls, MessagesOfAnAssembledProgram) {
    ScriptRun run;
    // Commands before create fail, object 9 does not exist, a second create on 1 fails, bone 5 is
    // out of range and ragdoll bone 3 does not exist. The two hinge lines show that the vector is
    // checked before the create order. The twist line reports only its bad limits vector 9.
    ASSERT_TRUE(RunLines(run, R"(
CREATEVECTOR3_L_F_F_F 0.0 0.0 0.0 -> v
ADD3DPHYSICSRAGDOLLBONE_L_L_L_F_L_L 1 2 8.0 1 -1 -> none
ASSIGNTO3DPHYSICSRAGDOLLBONEOBJECTBONE_0_L_L 0 1
FINALIZE3DPHYSICSRAGDOLL_0_0
ADD3DPHYSICSRAGDOLLHINGEJOINT_0_L_L_L_L_F_F 0 1 2 9 0.0 1.0
ADD3DPHYSICSRAGDOLLHINGEJOINT_0_L_L_L_L_F_F 0 1 2 100001 0.0 1.0
ADD3DPHYSICSRAGDOLLTWISTJOINT_0_L_L_L_L_L 0 1 2 100001 9
CREATE3DPHYSICSRAGDOLL_0_L_F 9 1.0
CREATE3DPHYSICSRAGDOLL_0_L_F 1 1.0
CREATE3DPHYSICSRAGDOLL_0_L_F 1 1.0
ADD3DPHYSICSRAGDOLLBONE_L_L_L_F_L_L 1 5 8.0 1 -1 -> bad
ADD3DPHYSICSRAGDOLLBONE_L_L_L_F_L_L 1 2 8.0 1 -1 -> first
ASSIGNTO3DPHYSICSRAGDOLLBONEOBJECTBONE_0_L_L 3 1
FINALIZE3DPHYSICSRAGDOLL_0_0
SET3DPHYSICSRAGDOLLDAMPING_0_F_F 1.0 1.0
SET3DPHYSICSRAGDOLLSTATIC_0_L_L 9 1
IS3DPHYSICSRAGDOLLSTATIC_L_L 9 -> s
GET3DPHYSICSRAGDOLLEXIST_L_L 1 -> exists
)"));
    const std::vector<std::string> expected = {
        "You Must Call Create3DPhysicsRagDoll before Add3DPhysicsRagDollBone",
        "You Must Call Create3DPhysicsRagDoll before AssignTo3DPhysicsRagollBoneObjectBone",
        "Can not call Finalize3DPhysicsRagDoll before Create3DPhysicsRagDoll",
        "Add3DPhysicsRagDollHingeJoint: jointRotationVec3 ID not valid",
        "Can not call Add3DPhysicsRagDollHingeJoint before Create3DPhysicsRagDoll",
        "Add3DPhysicsRagDollTwistJoint: limitsVec3 ID not valid",
        "Create3DPhysicsRagDoll: Object ID Is Not Valid",
        "Create3DPhysicsRagDoll: Ragdoll already exists ",
        "Failed to get bone name for object 1 bone 5 - bone index is out of bounds",
        "AssignTo3DPhysicsRagollBoneObjectBone: Ragdoll bone index 3 is not valid ",
        "Set3DPhysicsRagdollDamping: Ragdoll does not exist ",
        "Set3DphysicsRagdollStatic: Object ID Is Not Valid",
        "Is3dPhysicsRagdollStatic: Object ID Is Not Valid",
    };
    EXPECT_EQ(run.Errors(), expected);
    // A bone added with no ragdoll returns -1, as does the out-of-range bone.
    EXPECT_EQ(run.Int("none"), -1);
    EXPECT_EQ(run.Int("bad"), -1);
    // The first valid bone has index 0.
    EXPECT_EQ(run.Int("first"), 0);
    // The ragdoll still exists after finalizing, even though the damping call reports none.
    EXPECT_EQ(run.Int("exists"), 1);
}

} // namespace
