// Joints: frames from rotation handles, collisions between joined bodies, pick joints, limits,
// motors, breaking, the getters, body deletion and the messages of assembled programs.
#include "physics3d/joints3d.h"
#include "physics3d_test_support.h"
#include "script_lines.h"

#include <cmath>

using namespace QEL;
using namespace QELTest;

namespace {

// Fixture for the joint tests. TwoBodies must run before any joint command because it makes the
// world and both bodies. at_ then holds the handle of a zero vector, which the tests pass as the
// joint position.
class Joints : public Physics3DTest {
protected:
    // Two unit-box bodies side by side in a world of scale 40.
    void TwoBodies() {
        // Each box is 40 object units across, so it is one physics unit at scale 40. The centres
        // at x -40 and 40 become -1 and +1 in physics units. The objects are made before the body
        // commands, which find them through the fixture's lookup.
        MakeBox(1, 40, 40, 40)->SetPosition(-40, 0, 0);
        MakeBox(2, 40, 40, 40)->SetPosition(40, 0, 0);
        CREATE3DPHYSICSWORLD_0_0();
        CREATE3DPHYSICSDYNAMICBODY_0_L(1);
        CREATE3DPHYSICSDYNAMICBODY_0_L(2);
        // Zero vector used as the anchor. It is the midpoint between the two box centres.
        at_ = CREATEVECTOR3_L_F_F_F(0, 0, 0);
    }
    // The joint must exist, because the result of Find is dereferenced without a check.
    static btTypedConstraint* Constraint(int jointId) {
        return JointTable3D().Find(static_cast<std::uint32_t>(jointId))->GetConstraint();
    }
    // The world axis the joint's frame in A gives its reference axis.
    static btVector3 WorldAxis(int jointId, int column) {
        // Adds body A's world transform to the frame stored in A. The chosen basis column is then
        // the world direction of that frame axis: column 2 is Bullet's hinge axis and column 0 is
        // the slider axis.
        auto* c = Constraint(jointId);
        btTransform frame;
        // Only hinge and slider joints are handled. Any other type would be cast as a slider, so
        // callers pass only those two.
        if (c->getConstraintType() == HINGE_CONSTRAINT_TYPE) {
            frame = c->getRigidBodyA().getWorldTransform() * static_cast<btHingeConstraint*>(c)->getAFrame();
        } else {
            frame = c->getRigidBodyA().getWorldTransform() *
                    static_cast<btSliderConstraint*>(c)->getFrameOffsetA();
        }
        return frame.getBasis().getColumn(column);
    }
    int at_ = 0;
};

// Compares each component within 1e-6, so signs and exact unit values must match.
void ExpectAxis(const btVector3& axis, float x, float y, float z) {
    EXPECT_NEAR(axis.x(), x, 1e-6f);
    EXPECT_NEAR(axis.y(), y, 1e-6f);
    EXPECT_NEAR(axis.z(), z, 1e-6f);
}

// A direction handle turns the joint's reference axis onto that direction with its Y component
// negated. Up (0,1,0) therefore gives (0,-1,0), while forward (0,0,1) has Y zero and stays
// (0,0,1).
TEST_F(Joints, RotationHandlesGiveTheAxisWithYNegated) {
    TwoBodies();
    const int up = CREATEVECTOR3_L_F_F_F(0, 1, 0);
    const int forward = CREATEVECTOR3_L_F_F_F(0, 0, 1);
    const int back = CREATEVECTOR3_L_F_F_F(-1, 0, 0);
    const int none = CREATEVECTOR3_L_F_F_F(0, 0, 0);
    ExpectAxis(WorldAxis(CREATE3DPHYSICSHINGEJOINT_L_L_L_L_L_L(1, 2, at_, up, 1), 2), 0, -1, 0);
    ExpectAxis(WorldAxis(CREATE3DPHYSICSHINGEJOINT_L_L_L_L_L_L(1, 2, at_, forward, 1), 2), 0, 0, 1);
    // Straight against the reference axis: the half turn about Y.
    const int slider = CREATE3DPHYSICSSLIDERJOINT_L_L_L_L_L(1, 2, at_, back);
    // The slider axis (column 0) ends up along back, (-1,0,0), which is opposite the slider's
    // reference X axis.
    ExpectAxis(WorldAxis(slider, 0), -1, 0, 0);
    btQuaternion q;
    // The rotation quaternion of the frame in A is read out to see which half turn was chosen.
    static_cast<btSliderConstraint*>(Constraint(slider))->getFrameOffsetA().getBasis().getRotation(q);
    // A half turn about Y has |y| = 1. The absolute value is used because q and -q give the same
    // rotation.
    EXPECT_NEAR(std::fabs(q.y()), 1.0f, 1e-6f);
    // No direction keeps the reference axis.
    ExpectAxis(WorldAxis(CREATE3DPHYSICSHINGEJOINT_L_L_L_L_L_L(1, 2, at_, none, 1), 2), 0, 0, 1);
    // Three hinges and one slider have been made and none deleted, so the count is 4.
    EXPECT_EQ(GET3DPHYSICSTOTALJOINTS_L_0(), 4);
    // A zero direction is accepted without an error; it keeps the reference axis.
    EXPECT_TRUE(reports.Errors().empty()) << reports.LastError();
}

TEST_F(Joints, SixDofRotationArgumentIsTruncatedToAHandle) {
    TwoBodies();
    // Puts a vector under handle 7 directly in the table, bypassing the vector command, so the
    // handle number is known.
    Vector3Table().Insert(new Vector(7, Vec3(0, 0, 1)), 7);
    // The float 7.9 is truncated to the handle 7 rather than rounded to 8.
    const int joint = CREATE3DPHYSICS6DOFJOINT_L_L_L_L_F(1, 2, at_, 7.9f);
    ASSERT_GT(joint, 0) << reports.LastError();
    const btTransform frame = Body(1)->getWorldTransform() *
                              static_cast<btGeneric6DofConstraint*>(Constraint(joint))->getFrameOffsetA();
    // For the 6-DOF frame, column 0 is turned onto the handle's direction (0,0,1).
    ExpectAxis(frame.getBasis().getColumn(0), 0, 0, 1);
    EXPECT_TRUE(reports.Errors().empty()) << reports.LastError();
    // A float beyond the integers names no handle.
    for (float handle : {std::nanf(""), 4294967303.0f, -1e30f}) {
        EXPECT_EQ(CREATE3DPHYSICS6DOFJOINT_L_L_L_L_F(1, 2, at_, handle), 0);
        EXPECT_EQ(reports.LastError(), "Create3DPhysics6DOFJoint: rotationVec3 ID not valid");
    }
}

// For the hinge, the last argument turns off collisions between the joined bodies only when it is
// above zero. The other joint types always turn them off.
TEST_F(Joints, DisableCollisionsOnlyWhenAboveZero) {
    TwoBodies();
    const int axis = CREATEVECTOR3_L_F_F_F(0, 0, 1);
    for (int flag : {0, -1, 1}) {
        const int joint = CREATE3DPHYSICSHINGEJOINT_L_L_L_L_L_L(1, 2, at_, axis, flag);
        // checkCollideWith is false once a joint ignores collisions between the pair. It should
        // stay true for flags 0 and -1 and become false for 1.
        EXPECT_EQ(Body(1)->checkCollideWith(Body(2)), flag <= 0) << flag;
        // Each joint is deleted before the next one is made. Otherwise an earlier joint's ignore
        // would still hold for the next flag.
        DELETE3DPHYSICSJOINT_0_L(joint);
    }
    // Slider, fixed and 6-DOF joints take no flag. Each must disable the pair's collisions on its
    // own.
    for (int joint :
         {CREATE3DPHYSICSSLIDERJOINT_L_L_L_L_L(1, 2, at_, axis), CREATE3DPHYSICSFIXEDJOINT_L_L_L_L(1, 2, at_),
          CREATE3DPHYSICS6DOFJOINT_L_L_L_L_F(1, 2, at_, static_cast<float>(axis))}) {
        EXPECT_FALSE(Body(1)->checkCollideWith(Body(2)));
        DELETE3DPHYSICSJOINT_0_L(joint);
    }
}

TEST_F(Joints, PickJointDragsADynamicBodyAndRefusesAStaticOne) {
    TwoBodies();
    // Mass 0 makes body 2 static.
    SETOBJECT3DPHYSICSMASS_0_L_F(2, 0);
    // A pick joint on a static body returns -1 and reports nothing.
    EXPECT_EQ(CREATE3DPHYSICSPICKJOINT_L_L_L(2, at_), -1);
    EXPECT_TRUE(reports.Errors().empty()) << reports.LastError();

    // Grab point at body 1's centre, so the drag adds no turning offset.
    const int grab = CREATEVECTOR3_L_F_F_F(-40, 0, 0);
    const int pick = CREATE3DPHYSICSPICKJOINT_L_L_L(1, grab);
    ASSERT_GT(pick, 0);
    // While picked, the body is kept from sleeping; otherwise it could fall asleep and stop
    // following the target.
    EXPECT_EQ(Body(1)->getActivationState(), DISABLE_DEACTIVATION);
    const int target = CREATEVECTOR3_L_F_F_F(-40, 80, 0);
    // Moves the pick target 80 units straight up.
    UPDATE3DPHYSICSPICKJOINT_0_L_L(pick, target);
    // 240 steps of 16 ms give 3840 ms of simulated time for the body to settle within 4 units of
    // the target.
    for (int i = 0; i < 240; ++i) Step(16);
    EXPECT_NEAR(Lookup(1)->GetLocalPosition().y, 80.0f, 4.0f);
    EXPECT_NEAR(Lookup(1)->GetLocalPosition().x, -40.0f, 4.0f);

    // Deleting the pick joint gives the body back the ordinary active state. The count drops to 0,
    // so pick joints are included in the total.
    DELETE3DPHYSICSPICKJOINT_0_L(pick);
    EXPECT_EQ(Body(1)->getActivationState(), ACTIVE_TAG);
    EXPECT_EQ(GET3DPHYSICSTOTALJOINTS_L_0(), 0);

    // Only a 6-DOF joint has the anchor the update moves.
    const int hinge = CREATE3DPHYSICSHINGEJOINT_L_L_L_L_L_L(1, 2, at_, target, 1);
    // Passing a hinge id to the pick update is refused with a message.
    UPDATE3DPHYSICSPICKJOINT_0_L_L(hinge, target);
    EXPECT_EQ(reports.LastError(), "Update3DPhysicsPickJoint: Joint is not a pick joint");
}

// Angles are converted from degrees at 0.017453292 rad per degree. Impulses, forces, lengths and
// speeds are divided by the world scale 40. For example, impulse 80 becomes 2, 4 becomes 0.1,
// force 400 becomes 10, velocity 20 becomes 0.5, and limits -80 and 40 become -2 and 1.
TEST_F(Joints, LimitsAndMotorsReachTheConstraintInPhysicsUnits) {
    TwoBodies();
    const int axis = CREATEVECTOR3_L_F_F_F(1, 0, 0);
    const int hinge = CREATE3DPHYSICSHINGEJOINT_L_L_L_L_L_L(1, 2, at_, axis, 1);
    const int cone = CREATE3DPHYSICSCONETWISTJOINT_L_L_L_L_L_L(1, 2, at_, axis, 1);
    const int slider = CREATE3DPHYSICSSLIDERJOINT_L_L_L_L_L(1, 2, at_, axis);
    SET3DPHYSICSJOINTHINGELIMITS_0_L_F_F(hinge, -45, 90);
    SET3DPHYSICSHINGEJOINTMAXMOTORIMPULSE_0_L_F(hinge, 80);
    SET3DPHYSICSHINGEJOINTMOTORISENABLED_0_L_L(hinge, 1);
    auto* h = static_cast<btHingeConstraint*>(Constraint(hinge));
    EXPECT_FLOAT_EQ(h->getLowerLimit(), -45 * 0.017453292f);
    EXPECT_FLOAT_EQ(h->getUpperLimit(), 90 * 0.017453292f);
    EXPECT_FLOAT_EQ(h->getMaxMotorImpulse(), 2.0f);
    EXPECT_TRUE(h->getEnableAngularMotor());

    // The arguments 30, 20 and 10 map to swing span 1, swing span 2 and twist span, in that order.
    SET3DPHYSICSJOINTCONETWISTLIMITS_0_L_F_F_F(cone, 30, 20, 10);
    SET3DPHYSICSTWISTJOINTMAXMOTORIMPULSE_0_L_F(cone, 4);
    SET3DPHYSICSTWISTJOINTMOTORISENABLED_0_L_L(cone, 1);
    auto* c = static_cast<btConeTwistConstraint*>(Constraint(cone));
    EXPECT_FLOAT_EQ(c->getSwingSpan1(), 30 * 0.017453292f);
    EXPECT_FLOAT_EQ(c->getSwingSpan2(), 20 * 0.017453292f);
    EXPECT_FLOAT_EQ(c->getTwistSpan(), 10 * 0.017453292f);
    EXPECT_FLOAT_EQ(c->getMaxMotorImpulse(), 0.1f);
    EXPECT_TRUE(c->isMotorEnabled());
    // The rotation target's handle holds radians.
    const int target = CREATEVECTOR3_L_F_F_F(0.1f, 0.2f, 0.3f);
    SET3DPHYSICSTWISTJOINTMOTORROTATIONTARGET_0_L_L(cone, target);
    btQuaternion expected;
    // setEulerZYX takes the Z, Y, X angles, so the vector's x, y, z are turns about X, Y and Z.
    // They are taken as radians, with no degree conversion.
    expected.setEulerZYX(0.3f, 0.2f, 0.1f);
    // A dot product near 1 means the motor target equals the expected rotation.
    EXPECT_NEAR(c->getMotorTarget().dot(expected), 1.0f, 1e-5f);

    // Linear limits -80 and 40 become -2 and 1 physics units; the angular limits are converted
    // from degrees.
    SET3DPHYSICSJOINTSLIDERLINEARLIMITS_0_L_F_F(slider, -80, 40);
    SET3DPHYSICSJOINTSLIDERANGULARLIMITS_0_L_F_F(slider, -10, 10);
    SET3DPHYSICSSLIDERJOINTMAXLINEARMOTORFORCE_0_L_F(slider, 400);
    SET3DPHYSICSSLIDERJOINTTARGETLINEARMOTORVELOCITY_0_L_F(slider, 20);
    SET3DPHYSICSSLIDERJOINTPOWEREDLINEARMOTORISENABLED_0_L_L(slider, 1);
    auto* s = static_cast<btSliderConstraint*>(Constraint(slider));
    EXPECT_FLOAT_EQ(s->getLowerLinLimit(), -2);
    EXPECT_FLOAT_EQ(s->getUpperLinLimit(), 1);
    EXPECT_FLOAT_EQ(s->getLowerAngLimit(), -10 * 0.017453292f);
    EXPECT_FLOAT_EQ(s->getUpperAngLimit(), 10 * 0.017453292f);
    EXPECT_FLOAT_EQ(s->getMaxLinMotorForce(), 10);
    EXPECT_FLOAT_EQ(s->getTargetLinMotorVelocity(), 0.5f);
    EXPECT_TRUE(s->getPoweredLinMotor());
    EXPECT_TRUE(reports.Errors().empty()) << reports.LastError();
}

TEST_F(Joints, MotorVelocityRestartsTheWorldClock) {
    TwoBodies();
    const int axis = CREATEVECTOR3_L_F_F_F(0, 0, 1);
    const int hinge = CREATE3DPHYSICSHINGEJOINT_L_L_L_L_L_L(1, 2, at_, axis, 1);
    // Advances the step clock 250 ms past the world's last time mark without stepping the world.
    Now() += 250;
    // The target 40 divided by scale 40 gives the 1.0 in the expected value below.
    SET3DPHYSICSHINGEJOINTMOTORVELOCITY_0_L_F(hinge, 40);
    // The motor command measures the time since the last mark (250 ms), stores it as the step
    // time, and restarts the clock.
    EXPECT_EQ(CurrentPhysicsWorld3D()->GetStepTime(), 250.0f);
    auto* h = static_cast<btHingeConstraint*>(Constraint(hinge));
    // (target - current angle) / time, the time in milliseconds as the engine passes it.
    EXPECT_NEAR(h->getMotorTargetVelocity(), (1.0f - h->getHingeAngle()) / 250.0f, 1e-6f);
    // Stepping also records its own interval (10 ms) and restarts the clock.
    Step(10);
    EXPECT_EQ(CurrentPhysicsWorld3D()->GetStepTime(), 10.0f);
    // No time measured: the motor stays as it was rather than dividing by zero.
    const float before = h->getMotorTargetVelocity();
    // The clock has not moved since the step, so the measured time is 0.
    SET3DPHYSICSHINGEJOINTMOTORVELOCITY_0_L_F(hinge, 400);
    EXPECT_EQ(h->getMotorTargetVelocity(), before);
}

// The threshold set on a joint is multiplied by a factor from its bodies. A joint with a static
// body keeps the constraint's default threshold.
TEST_F(Joints, BreakingThresholdScalesWithTotalMassAndSkipsStaticBodies) {
    TwoBodies();
    // Body 3 is static and sits 200 units below the others.
    MakeBox(3, 40, 40, 40)->SetPosition(0, -200, 0);
    CREATE3DPHYSICSSTATICBODY_0_L(3);
    const int axis = CREATEVECTOR3_L_F_F_F(0, 0, 1);
    const int fixed = CREATE3DPHYSICSFIXEDJOINT_L_L_L_L(1, 3, at_);
    // Records the default threshold so the ignored set can be checked against it.
    const float infinite = Constraint(fixed)->getBreakingImpulseThreshold();
    SET3DPHYSICSJOINTBREAKINGTHRESHOLD_0_L_F(fixed, 0.001f);
    EXPECT_EQ(Constraint(fixed)->getBreakingImpulseThreshold(), infinite);
    DELETE3DPHYSICSJOINT_0_L(fixed);

    // A hinge between the two dynamic bodies.
    const int hinge = CREATE3DPHYSICSHINGEJOINT_L_L_L_L_L_L(1, 2, at_, axis, 1);
    SET3DPHYSICSJOINTBREAKINGTHRESHOLD_0_L_F(hinge, 0.001f);
    // Here the 0.001 given becomes 10 × 0.001 = 0.01.
    EXPECT_FLOAT_EQ(Constraint(hinge)->getBreakingImpulseThreshold(), 10.0f * 0.001f);
    // One body is pinned: gravity pulls the other hard enough to break the joint.
    const int pin = CREATE3DPHYSICSPICKJOINT_L_L_L(1, CREATEVECTOR3_L_F_F_F(-40, 0, 0));
    ASSERT_GT(pin, 0);
    EXPECT_EQ(GET3DPHYSICSJOINTENABLED_L_L(hinge), 1);
    // At most 10 steps of 16 ms, stopping as soon as the joint reports disabled.
    for (int i = 0; i < 10 && GET3DPHYSICSJOINTENABLED_L_L(hinge); ++i) Step(16);
    // Breaking shows up as a disabled joint, not as a deleted one.
    EXPECT_EQ(GET3DPHYSICSJOINTENABLED_L_L(hinge), 0);
    // A broken joint can be enabled again through the same handle.
    SET3DPHYSICSJOINTENABLED_0_L_L(hinge, 1);
    EXPECT_EQ(GET3DPHYSICSJOINTENABLED_L_L(hinge), 1);
}

TEST_F(Joints, PositionAndRotationGetters) {
    TwoBodies();
    // Anchor 20 units above the origin, between the two bodies.
    const int p = CREATEVECTOR3_L_F_F_F(0, 20, 0);
    const int up = CREATEVECTOR3_L_F_F_F(0, 1, 0);
    const int hinge = CREATE3DPHYSICSHINGEJOINT_L_L_L_L_L_L(1, 2, p, up, 1);
    // Each getter creates a new vector handle holding its result.
    const int position = GET3DPHYSICSJOINTPOSITIONVECTOR_L_L(hinge);
    const int rotation = GET3DPHYSICSJOINTROTATIONVECTOR_L_L(hinge);
    ASSERT_GT(position, 0);
    ASSERT_GT(rotation, 0);
    const Vec3& where = *Vector3Table().Find(static_cast<std::uint32_t>(position))->GetValue();
    // The position comes back in object units: (0, 20), not 20/40.
    EXPECT_NEAR(where.x, 0, 1e-4f);
    EXPECT_NEAR(where.y, 20, 1e-4f);
    // Z onto -Y: a quarter turn about +X, given as the quaternion's x, y, z in "degrees".
    const Vec3& turn = *Vector3Table().Find(static_cast<std::uint32_t>(rotation))->GetValue();
    // A quarter turn about +X has quaternion x = sin 45° = √0.5 ≈ 0.7071. Multiplied by 57.295776
    // this gives about 40.51.
    EXPECT_NEAR(turn.x, std::sqrt(0.5f) * 57.295776f, 1e-3f);
    EXPECT_NEAR(turn.y, 0, 1e-4f);
    EXPECT_NEAR(turn.z, 0, 1e-4f);

    const int fixed = CREATE3DPHYSICSFIXEDJOINT_L_L_L_L(1, 2, p);
    // Counts the vector handles so the check below can confirm the failing getters create none.
    const std::uint32_t handles = Vector3Table().GetCount();
    // A fixed joint is refused by both getters, which return 0.
    EXPECT_EQ(GET3DPHYSICSJOINTPOSITIONVECTOR_L_L(fixed), 0);
    EXPECT_EQ(reports.LastError(), "Get3DPhysicsJointPositionVector: Fixed Joint Position does not change");
    EXPECT_EQ(GET3DPHYSICSJOINTROTATIONVECTOR_L_L(fixed), 0);
    EXPECT_EQ(reports.LastError(), "Get3DPhysicsJointRotationVector: Fixed Joint Position does not change");
    EXPECT_EQ(Vector3Table().GetCount(), handles);
}

TEST_F(Joints, NoJointOutlivesItsBodyOrTheWorld) {
    TwoBodies();
    const int axis = CREATEVECTOR3_L_F_F_F(0, 0, 1);
    const int hinge = CREATE3DPHYSICSHINGEJOINT_L_L_L_L_L_L(1, 2, at_, axis, 1);
    // Pick joint on body 2, which is not deleted with body 1.
    const int pick = CREATE3DPHYSICSPICKJOINT_L_L_L(2, at_);
    // Deleting body 1 also deletes the hinge attached to it. Only the pick joint on body 2 stays,
    // so the total is 1.
    DELETE3DPHYSICSBODY_0_L(1);
    EXPECT_EQ(GET3DPHYSICSTOTALJOINTS_L_0(), 1);
    // The hinge handle no longer resolves.
    GET3DPHYSICSJOINTENABLED_L_L(hinge);
    EXPECT_EQ(reports.LastError(), "Get3DPhysicsJointEnabled: Joint Id is not valid");
    // Replacing a body deletes its joints too.
    CREATE3DPHYSICSDYNAMICBODY_0_L(2);
    EXPECT_EQ(GET3DPHYSICSTOTALJOINTS_L_0(), 0);
    EXPECT_EQ(JointTable3D().GetCount(), 0u);
    // Stepping after this must not reach any removed joint.
    Step(16);

    CREATE3DPHYSICSDYNAMICBODY_0_L(1);
    const int again = CREATE3DPHYSICSHINGEJOINT_L_L_L_L_L_L(1, 2, at_, axis, 1);
    // Resetting the world deletes its joints, so the old handle is invalid afterwards.
    RESET3DPHYSICSWORLD_0_0();
    DELETE3DPHYSICSJOINT_0_L(again);
    EXPECT_EQ(reports.LastError(), "Delete3DPhysicsJoint: Joint Id is not valid");
    (void)pick;
}

TEST_F(Joints, MessagesOfAnAssembledProgram) {
    // Objects 1 and 2 get box meshes. Object 3 has no mesh and never gets a body, so joints naming
    // it fail.
    MakeBox(1, 1, 1, 1);
    MakeBox(2, 1, 1, 1);
    MakeObject(3);
    ScriptRun run;
    // Handle numbering starts at 100001 in each table. The first vector ("at") is 100001, the
    // first joint made ("slider") is 100001 and "hinge" is 100002. So hinge setters on 100001 hit
    // a slider, twist and slider setters on 100002 hit a hinge, and 9, 5 and 7 name nothing.
    ASSERT_TRUE(RunLines(run, R"(
CREATE3DPHYSICSHINGEJOINT_L_L_L_L_L_L 1 2 100001 100001 1 -> none
CREATE3DPHYSICSWORLD_0_0
CREATE3DPHYSICSDYNAMICBODY_0_L 1
CREATE3DPHYSICSDYNAMICBODY_0_L 2
CREATEVECTOR3_L_F_F_F 0.0 0.0 0.0 -> at
CREATE3DPHYSICSHINGEJOINT_L_L_L_L_L_L 9 2 100001 100001 1 -> a
CREATE3DPHYSICSHINGEJOINT_L_L_L_L_L_L 3 2 100001 100001 1 -> b
CREATE3DPHYSICSCONETWISTJOINT_L_L_L_L_L_L 1 9 100001 100001 1 -> c
CREATE3DPHYSICSSLIDERJOINT_L_L_L_L_L 1 3 100001 100001 -> d
CREATE3DPHYSICSFIXEDJOINT_L_L_L_L 1 2 5 -> e
CREATE3DPHYSICS6DOFJOINT_L_L_L_L_F 1 2 100001 5.0 -> f
CREATE3DPHYSICSPICKJOINT_L_L_L 3 100001 -> g
CREATE3DPHYSICSSLIDERJOINT_L_L_L_L_L 1 2 100001 100001 -> slider
CREATE3DPHYSICSHINGEJOINT_L_L_L_L_L_L 1 2 100001 100001 1 -> hinge
SET3DPHYSICSJOINTHINGELIMITS_0_L_F_F 100001 0.0 1.0
SET3DPHYSICSJOINTCONETWISTLIMITS_0_L_F_F_F 100002 0.0 1.0 1.0
SET3DPHYSICSJOINTSLIDERANGULARLIMITS_0_L_F_F 100002 0.0 1.0
SET3DPHYSICSJOINTSLIDERLINEARLIMITS_0_L_F_F 100002 0.0 1.0
SET3DPHYSICSHINGEJOINTMAXMOTORIMPULSE_0_L_F 100001 1.0
SET3DPHYSICSTWISTJOINTMOTORISENABLED_0_L_L 100002 1
SET3DPHYSICSTWISTJOINTMAXMOTORIMPULSE_0_L_F 100002 1.0
SET3DPHYSICSTWISTJOINTMOTORROTATIONTARGET_0_L_L 100002 9
SET3DPHYSICSTWISTJOINTMOTORROTATIONTARGET_0_L_L 100002 100001
SET3DPHYSICSSLIDERJOINTMAXLINEARMOTORFORCE_0_L_F 100002 1.0
DELETE3DPHYSICSPICKJOINT_0_L 7
GET3DPHYSICSJOINTENABLED_L_L 7 -> h
)"));
    // Messages are listed in the order the lines run, with the commands' own spaces and capitals.
    // The rotation target with vector 9 reports the vector before the joint type; only the valid
    // vector 100001 reaches the twist-joint check.
    const std::vector<std::string> expected = {
        "The physics world does not exist ",
        "Create3DPhysicsHingeJoint: Object A ID Is Not Valid",
        "Create3DPhysicsHingeJoint: Object A does not have a Physics body",
        "Create3DPhysicsConeTwistJoint: Object B ID Is Not Valid",
        "Create3DPhysicsSliderJoint: Object B does not have a Physics body",
        "Create3DPhysicsFixedJoint: positionVec3 ID not valid",
        "Create3DPhysics6DOFJoint: rotationVec3 ID not valid",
        "Create3DPhysicsPickJoint: Object does not have a Physics body",
        " Set3DPhysicsJointHingeLimits: JointID is not a hinge joint",
        " Set3DPhysicsJointConeTwistLimits: JointID is not a cone twist joint",
        " Set3DPhysicsSliderJointAngularLimits: JointID is not a slider joint",
        " Set3DPhysicsSliderJointLinearLimits: JointID is not a slider joint",
        "Set3DPhysicsHingeJointMaxMotorImpulse: Joint is not a hinge joint",
        "Set3DPhysicsTwistJointMotorIsEnabled: Joint is not a Twist joint",
        "Set3DPhysicsTwistJointMaxMotorImpulse: Joint is not a twist joint",
        "Set3DPhysicsTwistJointMotorRotationTarget: Vector ID not valid",
        "Set3DPhysicsTwistJointMotorRotationTarget: Joint is not a twist joint",
        "Set3DPhysicsSliderJointMaxLinearMotorForce: Joint is not a slider joint",
        "Delete3DPhysicsPickJoint: Joint Id is not valid",
        "Get3DPhysicsJointEnabled: Joint Id is not valid",
    };
    EXPECT_EQ(run.Errors(), expected);
    // The hinge made before the world existed returns 0.
    EXPECT_EQ(run.Int("none"), 0);
    // A pick joint on an object without a body returns -1 while also reporting a message, unlike
    // the static body case.
    EXPECT_EQ(run.Int("g"), -1);
    EXPECT_EQ(run.Int("slider"), 100001);
    EXPECT_EQ(run.Int("hinge"), 100002);
}

} // namespace
