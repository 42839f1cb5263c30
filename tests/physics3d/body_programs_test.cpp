// Rigid bodies and their properties in assembled programs: masses, the scaled velocities and
// thresholds, groups cut to 16 bits, sleeping, replacement, deletion and the messages.
#include "physics3d_test_support.h"
#include "script_lines.h"

#include <cmath>

using namespace QEL;
using namespace QELTest;

namespace {

using Bodies = Physics3DTest;

// The default world is used here, and the getters below report threshold values multiplied by its
// scale of 40. The last creation call repeats body 1 to show that it replaces the body.
TEST_F(Bodies, MassesOfTheThreeKindsAndTheirFlags) {
    MakeBox(1, 1, 1, 1);
    MakeBox(2, 1, 1, 1);
    MakeBox(3, 4, 1, 4);
    ScriptRun run;
    ASSERT_TRUE(RunLines(run, R"(
CREATE3DPHYSICSWORLD_0_0
CREATE3DPHYSICSDYNAMICBODY_0_L 1
CREATE3DPHYSICSKINEMATICBODY_0_L 2
CREATE3DPHYSICSSTATICBODY_0_L 3
GETOBJECT3DPHYSICSMASS_F_L 1 -> dynamic
GETOBJECT3DPHYSICSMASS_F_L 2 -> kinematic
GETOBJECT3DPHYSICSMASS_F_L 3 -> static
GETOBJECT3DPHYSICSMAXLINEARVELOCITY_F_L 1 -> maxVelocity
GETOBJECT3DPHYSICSFRICTION_F_L 1 -> friction
GETOBJECT3DPHYSICSLINEARSLEEPINGTHRESHOLD_F_L 1 -> linearSleep
CREATE3DPHYSICSDYNAMICBODY_0_L 1
GET3DPHYSICSTOTALOBJECTS_L_0 -> total
)"));
    // Only the dynamic body reports a finite mass; the kinematic and static bodies are expected to
    // report positive infinity.
    EXPECT_EQ(run.Float("dynamic"), 5.0f);
    EXPECT_TRUE(std::isinf(run.Float("kinematic")) && run.Float("kinematic") > 0);
    EXPECT_TRUE(std::isinf(run.Float("static")) && run.Float("static") > 0);
    EXPECT_EQ(run.Float("maxVelocity"), 30.0f);
    EXPECT_EQ(run.Float("friction"), 0.5f);
    // The library's default linear threshold of 0.8 comes back multiplied by the scale: 0.8 * 40 =
    // 32.
    EXPECT_FLOAT_EQ(run.Float("linearSleep"), 0.8f * 40.0f);
    // Creating a body again replaces it.
    EXPECT_EQ(run.Int("total"), 3);

    // A kinematic body carries the static and kinematic flags together, and it is never put to
    // sleep.
    const int kinematic = btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT;
    EXPECT_EQ(Body(2)->getCollisionFlags(), kinematic);
    EXPECT_EQ(Body(2)->getActivationState(), DISABLE_DEACTIVATION);
    // A static body also asks for the custom material callback. Its shape is cast to a BVH
    // triangle mesh, whose triangle info map must be present.
    EXPECT_EQ(Body(3)->getCollisionFlags(),
              btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    EXPECT_NE(static_cast<btBvhTriangleMeshShape*>(Body(3)->getCollisionShape())->getTriangleInfoMap(),
              nullptr);
    // The unit box's CCD radius: its half extent less the margin, which the library cuts to a
    // tenth of so small a box.
    EXPECT_FLOAT_EQ(Body(1)->getCcdSweptSphereRadius(), 0.0125f * 0.9f);
    // The motion threshold is half the swept radius: 0.01125 * 0.5 = 0.005625.
    EXPECT_FLOAT_EQ(Body(1)->getCcdMotionThreshold(), 0.0125f * 0.9f * 0.5f);
    // A kinematic body gets no continuous collision detection.
    EXPECT_EQ(Body(2)->getCcdSweptSphereRadius(), 0.0f);
}

// The body's origin is the object's position divided by the world scale of 40. For example, (40,
// 80, -120) becomes (1, 2, -3).
TEST_F(Bodies, ANewBodyStartsAtItsObjectsPlaceInPhysicsUnits) {
    cObject3D* object = MakeBox(1, 1, 1, 1);
    object->SetPosition(40, 80, -120);
    object->SetRotation(Quat::FromEuler(0, 90, 0));
    CREATE3DPHYSICSWORLD_0_0();
    CREATE3DPHYSICSDYNAMICBODY_0_L(1);
    const btTransform& t = Body(1)->getWorldTransform();
    EXPECT_FLOAT_EQ(t.getOrigin().x(), 1);
    EXPECT_FLOAT_EQ(t.getOrigin().y(), 2);
    EXPECT_FLOAT_EQ(t.getOrigin().z(), -3);
    const btQuaternion q = t.getRotation();
    // A 90 degree turn about y gives a quaternion y of sin 45° = sqrt(0.5). The absolute value is
    // taken because q and -q are the same rotation.
    EXPECT_NEAR(std::fabs(q.y()), std::sqrt(0.5f), 1e-5f);
}

// The world scale is 40. Each velocity setter takes a direction, which is normalised, and then a
// speed.
TEST_F(Bodies, ScaledSettersAndTheirGetters) {
    MakeBox(1, 1, 1, 1);
    ScriptRun run;
    ASSERT_TRUE(RunLines(run, R"(
CREATE3DPHYSICSWORLD_0_F 40.0
CREATE3DPHYSICSDYNAMICBODY_0_L 1
SETOBJECT3DPHYSICSLINEARVELOCITY_0_L_F_F_F_F 1 0.0 2.0 0.0 10.0
GETOBJECT3DPHYSICSLINEARVELOCITYY_F_L 1 -> vy
SETOBJECT3DPHYSICSANGULARVELOCITY_0_L_F_F_F_F 1 3.0 0.0 4.0 20.0
GETOBJECT3DPHYSICSANGULARVELOCITYX_F_L 1 -> wx
GETOBJECT3DPHYSICSANGULARVELOCITYZ_F_L 1 -> wz
SETOBJECT3DPHYSICSSLEEPINGTHRESHOLD_0_L_F_F 1 1.5 40.0
GETOBJECT3DPHYSICSANGULARSLEEPINGTHRESHOLD_F_L 1 -> angularSleep
GETOBJECT3DPHYSICSLINEARSLEEPINGTHRESHOLD_F_L 1 -> linearSleep
SETOBJECT3DPHYSICSGROUPANDMASK_0_L_L_L 1 65537 -1
GETOBJECT3DPHYSICSGROUP_L_L 1 -> group
GETOBJECT3DPHYSICSMASK_L_L 1 -> mask
SETOBJECT3DPHYSICSDAMPING_0_L_F_F 1 2.0 0.25
GETOBJECT3DPHYSICSLINEARDAMP_F_L 1 -> linearDamp
GETOBJECT3DPHYSICSANGULARDAMP_F_L 1 -> angularDamp
SETOBJECT3DPHYSICSFRICTION_0_L_F 1 0.7
SETOBJECT3DPHYSICSROLLINGFRICTION_0_L_F 1 0.1
SETOBJECT3DPHYSICSRESTITUTION_0_L_F 1 0.3
GETOBJECT3DPHYSICSFRICTION_F_L 1 -> friction
GETOBJECT3DPHYSICSROLLINGFRICTION_F_L 1 -> rolling
GETOBJECT3DPHYSICSRESTITUTION_F_L 1 -> restitution
SETOBJECT3DPHYSICSMAXLINEARVELOCITY_0_L_F 1 2.0
GETOBJECT3DPHYSICSMAXLINEARVELOCITY_F_L 1 -> maxVelocity
SETOBJECT3DPHYSICSMASS_0_L_F 1 2.0
GETOBJECT3DPHYSICSMASS_F_L 1 -> mass
)"));
    // Direction (0, 2, 0) normalises to (0, 1, 0). With speed 10 and scale 40 the body gets 10 /
    // 40 = 0.25, and the getter turns that back into 10.
    EXPECT_EQ(Body(1)->getLinearVelocity(), btVector3(0, 0.25f, 0));
    EXPECT_FLOAT_EQ(run.Float("vy"), 10.0f);
    // Direction (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8). Times 20 that is (12, 0, 16);
    // these values are not scaled.
    EXPECT_FLOAT_EQ(run.Float("wx"), 12.0f);
    EXPECT_FLOAT_EQ(run.Float("wz"), 16.0f);
    // The setter's first value, 1.5, is stored unscaled as the angular threshold. The second
    // value, 40, becomes the linear threshold 40 / 40 = 1, and its getter gives 40 back.
    EXPECT_FLOAT_EQ(Body(1)->getAngularSleepingThreshold(), 1.5f);
    EXPECT_FLOAT_EQ(Body(1)->getLinearSleepingThreshold(), 1.0f);
    EXPECT_FLOAT_EQ(run.Float("angularSleep"), 1.5f);
    EXPECT_FLOAT_EQ(run.Float("linearSleep"), 40.0f);
    // 65537 is 0x10001, so cut to 16 bits it leaves group 1 in the broadphase. The group getter
    // still returns the full 65537, and a mask of -1 passes through unchanged.
    EXPECT_EQ(Body(1)->getBroadphaseHandle()->m_collisionFilterGroup, 1);
    EXPECT_EQ(Body(1)->getBroadphaseHandle()->m_collisionFilterMask, -1);
    EXPECT_EQ(run.Int("group"), 65537);
    EXPECT_EQ(run.Int("mask"), -1);
    EXPECT_EQ(run.Float("linearDamp"), 1.0f); // the library clamps
    EXPECT_EQ(run.Float("angularDamp"), 0.25f);
    EXPECT_FLOAT_EQ(run.Float("friction"), 0.7f);
    EXPECT_FLOAT_EQ(run.Float("rolling"), 0.1f);
    EXPECT_FLOAT_EQ(run.Float("restitution"), 0.3f);
    // The maximum linear velocity comes back exactly as it was set.
    EXPECT_EQ(run.Float("maxVelocity"), 2.0f);
    EXPECT_FLOAT_EQ(run.Float("mass"), 2.0f);
    // The many setter calls never added a second body.
    EXPECT_EQ(GET3DPHYSICSTOTALOBJECTS_L_0(), 1);
}

TEST_F(Bodies, VelocitySettersRefuseWhatWouldNotBeFinite) {
    MakeBox(1, 1, 1, 1);
    CREATE3DPHYSICSWORLD_0_0();
    CREATE3DPHYSICSDYNAMICBODY_0_L(1);
    // A nonzero velocity is set first, so the reset to zero by the next call can be seen.
    SETOBJECT3DPHYSICSLINEARVELOCITY_0_L_F_F_F_F(1, 0, 2, 0, 10);
    // A zero direction gives no velocity instead of a division by zero.
    SETOBJECT3DPHYSICSLINEARVELOCITY_0_L_F_F_F_F(1, 0, 0, 0, 10);
    EXPECT_EQ(Body(1)->getLinearVelocity(), btVector3(0, 0, 0));
    // A NaN speed is refused with a message, and the angular velocity stays at zero.
    SETOBJECT3DPHYSICSANGULARVELOCITY_0_L_F_F_F_F(1, 1, 0, 0, std::nanf(""));
    EXPECT_EQ(Body(1)->getAngularVelocity(), btVector3(0, 0, 0));
    EXPECT_EQ(reports.LastError(), "SetObject3DPhysicsAngularVelocity: The velocity is not a finite number ");
}

TEST_F(Bodies, CanSleepOnlyForDynamicBodies) {
    MakeBox(1, 1, 1, 1);
    MakeBox(2, 1, 1, 1);
    CREATE3DPHYSICSWORLD_0_0();
    CREATE3DPHYSICSDYNAMICBODY_0_L(1);
    CREATE3DPHYSICSKINEMATICBODY_0_L(2);
    // Passing 0 turns deactivation off, and passing 1 sets the body back to active so it can
    // sleep.
    SETOBJECT3DPHYSICSCANSLEEP_0_L_L(1, 0);
    EXPECT_EQ(Body(1)->getActivationState(), DISABLE_DEACTIVATION);
    SETOBJECT3DPHYSICSCANSLEEP_0_L_L(1, 1);
    EXPECT_EQ(Body(1)->getActivationState(), ACTIVE_TAG);
    // The kinematic body is refused and keeps the never-deactivate state it got at creation.
    SETOBJECT3DPHYSICSCANSLEEP_0_L_L(2, 1);
    EXPECT_EQ(Body(2)->getActivationState(), DISABLE_DEACTIVATION);
    EXPECT_EQ(reports.LastError(), "SetObject3DPhysicsCanSleep: Object is not a dynamic body");
}

// Each bad line adds one message, in order. Deleting object 2, which has no body, adds no message.
TEST_F(Bodies, MessagesInTheirOrder) {
    MakeBox(1, 1, 1, 1);
    MakeBox(2, 1, 1, 1);
    ScriptRun run;
    ASSERT_TRUE(RunLines(run, R"(
CREATE3DPHYSICSDYNAMICBODY_0_L 1
CREATE3DPHYSICSWORLD_0_0
CREATE3DPHYSICSDYNAMICBODY_0_L 9
GETOBJECT3DPHYSICSMASS_F_L 9 -> a
GETOBJECT3DPHYSICSMASS_F_L 2 -> b
SETOBJECT3DPHYSICSLINEARVELOCITY_0_L_L_F 9 7 1.0
CREATE3DPHYSICSDYNAMICBODY_0_L 1
SETOBJECT3DPHYSICSANISOTROPICFRICTION_0_L_L 1 3
SETOBJECT3DPHYSICSANISOTROPICFRICTION_0_L_L 1 -1
SETOBJECT3DPHYSICSANISOTROPICFRICTION_0_L_L 1 1
DELETE3DPHYSICSBODY_0_L 2
DELETE3DPHYSICSBODY_0_L 1
GETOBJECT3DPHYSICSGROUP_L_L 1 -> c
)"));
    // Anisotropic friction types 3 and -1 are refused and type 1 is accepted. The group query
    // fails because body 1 was deleted.
    const std::vector<std::string> expected = {
        "The physics world does not exist ",
        "Create3DPhysicsDynamicBody: Object ID Is Not Valid",
        "GetObject3DPhysicsMass: Object ID Is Not Valid",
        "GetObject3DPhysicsMass: Object does not have a Physics body",
        "SetObject3DPhysicsLinearVelocity: vector ID is not valid",
        "SetObject3DPhysicsAnisotropicFriction: In valid parameter. Type = 0,1,2 ",
        "SetObject3DPhysicsAnisotropicFriction: In valid parameter. Type = 0,1,2 ",
        "GetObject3DPhysicsGroup: Object does not have a Physics body",
    };
    EXPECT_EQ(run.Errors(), expected);
    // Both bodies are gone, so the world holds no objects.
    EXPECT_EQ(GET3DPHYSICSTOTALOBJECTS_L_0(), 0);
}

// The box starts 100 units up so that it is still falling when its object is deleted. The body
// stays in the world, and later steps raise no errors.
TEST_F(Bodies, DeletingTheObjectLeavesTheBodyAndStopsMovingAnything) {
    MakeBox(1, 1, 1, 1)->SetPosition(0, 100, 0);
    CREATE3DPHYSICSWORLD_0_0();
    CREATE3DPHYSICSDYNAMICBODY_0_L(1);
    Step(100);
    DeleteObject(1);
    Step(100);
    EXPECT_EQ(GET3DPHYSICSTOTALOBJECTS_L_0(), 1);
    EXPECT_TRUE(reports.Errors().empty()) << reports.LastError();
}

} // namespace
