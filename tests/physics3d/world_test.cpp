// The world: creation and its scale, several worlds, reset, deletion, the step clock and its
// sub-steps, the active count and the broadphase's capacity.
#include "physics3d/character_controller3d.h"
#include "physics3d_test_support.h"

#include <cmath>
#include <limits>

using namespace QEL;
using namespace QELTest;

namespace {

using World = Physics3DTest;

// Six commands run without a world, and each reports the same message. The ones that return a
// value return 0, and no world is created as a side effect.
TEST_F(World, CommandsWithoutAWorldReportAndReturnZero) {
    DEBUG3DPHYSICSWORLD_0_0();
    EXPECT_EQ(GET3DPHYSICSTOTALOBJECTS_L_0(), 0);
    STEP3DPHYSICSWORLD_0_0();
    MakeBox(1, 1, 1, 1);
    CREATE3DPHYSICSDYNAMICBODY_0_L(1);
    EXPECT_EQ(GETOBJECT3DPHYSICSMASS_F_L(1), 0.0f);
    EXPECT_EQ(CREATE3DPHYSICSSTATICPLANE_L_F_F_F_F(0, 1, 0, 0), 0);
    ASSERT_EQ(reports.Errors().size(), 6u);
    for (const std::string& e : reports.Errors()) EXPECT_EQ(e, "The physics world does not exist ");
    EXPECT_TRUE(PhysicsWorlds3D().empty());
}

// Zero, negative, NaN and infinite scales each fall back to 40 with a message. The world is
// deleted each time so the next pass creates a fresh one. A valid scale such as 1.5 is kept as
// given.
TEST_F(World, ScaleThatIsNotPositiveAndFiniteBecomes40) {
    for (float scale :
         {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        CREATE3DPHYSICSWORLD_0_F(scale);
        EXPECT_EQ(WorldScale3D(), 40.0f);
        EXPECT_EQ(reports.LastError(), "Create3DPhysicsWorld: The world scale must be above 0, 40 is used ");
        DELETE3DPHYSICSWORLD_0_0();
    }
    CREATE3DPHYSICSWORLD_0_F(1.5f);
    EXPECT_EQ(WorldScale3D(), 1.5f);
}

// A second world is added to the list, but the first stays current (scale 10) and receives the new
// body. Deleting removes both worlds and clears the body table.
TEST_F(World, ASecondWorldLeavesTheFirstCurrentAndDeleteEndsBoth) {
    CREATE3DPHYSICSWORLD_0_F(10);
    CREATE3DPHYSICSWORLD_0_F(20);
    ASSERT_EQ(PhysicsWorlds3D().size(), 2u);
    EXPECT_EQ(WorldScale3D(), 10.0f);
    MakeBox(1, 1, 1, 1);
    CREATE3DPHYSICSDYNAMICBODY_0_L(1);
    EXPECT_EQ(PhysicsWorlds3D()[0]->GetDynamicsWorld()->getNumCollisionObjects(), 1);
    EXPECT_EQ(PhysicsWorlds3D()[1]->GetDynamicsWorld()->getNumCollisionObjects(), 0);
    DELETE3DPHYSICSWORLD_0_0();
    EXPECT_TRUE(PhysicsWorlds3D().empty());
    EXPECT_EQ(RigidBodyTable().GetCount(), 0u);
}

// Reset removes bodies and planes, restores the default gravity of (0,−10,0) and restarts plane
// IDs. Vector handles outlive both the reset and deleting the world.
TEST_F(World, ResetEmptiesTheWorldRestoresGravityAndKeepsHandles) {
    CREATE3DPHYSICSWORLD_0_0();
    const int v = CREATEVECTOR3_L_F_F_F(1, 2, 3);
    MakeBox(1, 1, 1, 1);
    CREATE3DPHYSICSDYNAMICBODY_0_L(1);
    CREATE3DPHYSICSSTATICPLANE_L_F_F_F_F(0, 1, 0, 0);
    SET3DPHYSICSGRAVITY_0_F_F_F(0, -20, 0);
    EXPECT_EQ(CurrentDynamicsWorld3D()->getGravity(), btVector3(0, -20, 0));
    RESET3DPHYSICSWORLD_0_0();
    EXPECT_EQ(CurrentDynamicsWorld3D()->getGravity(), btVector3(0, -10, 0));
    EXPECT_EQ(GET3DPHYSICSTOTALOBJECTS_L_0(), 0);
    EXPECT_EQ(RigidBodyTable().GetCount() + StaticPlaneTable().GetCount(), 0u);
    // Plane IDs start again.
    EXPECT_EQ(CREATE3DPHYSICSSTATICPLANE_L_F_F_F_F(0, 1, 0, 0), 100001);

    DELETE3DPHYSICSWORLD_0_0();
    CREATE3DPHYSICSWORLD_0_0();
    EXPECT_EQ(GETVECTOR3Z_F_L(v), 3.0f);
    SET3DPHYSICSGRAVITY_0_L(v);
    EXPECT_EQ(CurrentDynamicsWorld3D()->getGravity(), btVector3(1, 2, 3));
    EXPECT_TRUE(reports.Errors().empty()) << reports.LastError();
}

// The vector handle is checked before the world's existence, so the first call reports a bad ID
// rather than a missing world. Infinite gravity is refused and the gravity stays at its default.
TEST_F(World, GravityChecksItsVectorBeforeTheWorldAndRefusesNonFiniteValues) {
    SET3DPHYSICSGRAVITY_0_L(5);
    EXPECT_EQ(reports.TakeErrors(), std::vector<std::string>{"Set3DPhysicsGravity: vector ID is not valid"});
    CREATE3DPHYSICSWORLD_0_0();
    SET3DPHYSICSGRAVITY_0_F_F_F(0, std::numeric_limits<float>::infinity(), 0);
    EXPECT_EQ(CurrentDynamicsWorld3D()->getGravity(), btVector3(0, -10, 0));
    EXPECT_EQ(reports.LastError(), "Set3DPhysicsGravity: gravity is not a finite vector ");
}

// Stepping is driven by the elapsed clock. With no time passed there is no motion. A 5 s gap is
// capped at 20 sub-steps of 1/60 s, so the velocity is −10 × 20 / 60 ≈ −3.33 rather than −50.
TEST_F(World, StepsAdvanceByTheClockInSixtiethsUpToTwenty) {
    CREATE3DPHYSICSWORLD_0_0();
    MakeBox(1, 1, 1, 1)->SetPosition(0, 400, 0);
    CREATE3DPHYSICSDYNAMICBODY_0_L(1);
    // Two steps in one millisecond: no time, no motion.
    STEP3DPHYSICSWORLD_0_0();
    STEP3DPHYSICSWORLD_0_0();
    EXPECT_EQ(GETOBJECT3DPHYSICSLINEARVELOCITYY_F_L(1), 0.0f);
    EXPECT_EQ(Lookup(1)->GetLocalPosition().y, 400.0f);
    EXPECT_EQ(CurrentPhysicsWorld3D()->GetStepTime(), 0.0f);

    // A pause of 5 s: 20 sub-steps of gravity, 10 / 60 each.
    Step(5000);
    EXPECT_EQ(CurrentPhysicsWorld3D()->GetStepTime(), 5000.0f);
    EXPECT_NEAR(Body(1)->getLinearVelocity().y(), -20.0f * 10.0f / 60.0f, 1e-4f);
    EXPECT_LT(Lookup(1)->GetLocalPosition().y, 400.0f);
}

// Static bodies and planes count toward the total but not the active objects. Kinematic and
// dynamic bodies count toward both: 2 active out of 4.
TEST_F(World, StaticBodiesAndPlanesAreNotActive) {
    CREATE3DPHYSICSWORLD_0_0();
    MakeBox(1, 10, 1, 10);
    MakeBox(2, 1, 1, 1);
    MakeBox(3, 1, 1, 1);
    CREATE3DPHYSICSSTATICBODY_0_L(1);
    CREATE3DPHYSICSSTATICPLANE_L_F_F_F_F(0, 1, 0, 0);
    EXPECT_EQ(GET3DPHYSICSACTIVEOBJECTS_L_0(), 0);
    CREATE3DPHYSICSKINEMATICBODY_0_L(2);
    CREATE3DPHYSICSDYNAMICBODY_0_L(3);
    EXPECT_EQ(GET3DPHYSICSACTIVEOBJECTS_L_0(), 2);
    EXPECT_EQ(GET3DPHYSICSTOTALOBJECTS_L_0(), 4);
    EXPECT_EQ(GET3DPHYSICSTOTALJOINTS_L_0(), 0);
}

// Fills the world to kMaxCollisionObjects3D with planes at different constants. After that a
// plane, a body and a character controller are each refused with a capacity message.
TEST_F(World, TheBroadphaseFullRefusesTheNextObject) {
    CREATE3DPHYSICSWORLD_0_0();
    for (int i = 0; i < kMaxCollisionObjects3D; ++i)
        ASSERT_NE(CREATE3DPHYSICSSTATICPLANE_L_F_F_F_F(0, 1, 0, float(i)), 0);
    EXPECT_EQ(CREATE3DPHYSICSSTATICPLANE_L_F_F_F_F(0, 1, 0, 0), 0);
    EXPECT_EQ(reports.LastError(),
              "Create3DPhysicsStaticPlane: The physics world cannot hold more than 1048 objects ");
    MakeBox(1, 1, 1, 1);
    CREATE3DPHYSICSDYNAMICBODY_0_L(1);
    EXPECT_EQ(Body(1), nullptr);
    EXPECT_EQ(reports.LastError(),
              "Create3DPhysicsDynamicBody: The physics world cannot hold more than 1048 objects ");
    // A character controller's ghost counts too: refused with nothing made, and the world steps on.
    const int v = CREATEVECTOR3_L_F_F_F(0, 0, 0);
    CREATE3DPHYSICSCHARACTERCONTROLLER_0_L_L_L_L_F(1, 1, v, v, 0.5f);
    EXPECT_EQ(reports.LastError(),
              "Create3DPhysicsCharacterController: The physics world cannot hold more than 1048 objects ");
    {
        // The refusals leave nothing behind when a throwing report ends the run (LeakSanitizer checks).
        CapturedReports throwing(2);
        EXPECT_ANY_THROW(CREATE3DPHYSICSDYNAMICBODY_0_L(1));
        EXPECT_ANY_THROW(CREATE3DPHYSICSCHARACTERCONTROLLER_0_L_L_L_L_F(1, 1, v, v, 0.5f));
    }
    EXPECT_EQ(GET3DPHYSICSCHARACTERCONTROLLEREXISTS_L_L(1), 0);
    EXPECT_EQ(ObjectTable().GetCount(), 0u); // no capsule objects
    for (int i = 0; i < 5; ++i) Step(17);
    EXPECT_EQ(GET3DPHYSICSTOTALOBJECTS_L_0(), kMaxCollisionObjects3D);

    // Deleting one plane frees exactly one slot, so the body fits and the total is back at the
    // maximum.
    DELETE3DPHYSICSSTATICPLANE_0_L(100001);
    CREATE3DPHYSICSDYNAMICBODY_0_L(1);
    EXPECT_NE(Body(1), nullptr);
    EXPECT_EQ(GET3DPHYSICSTOTALOBJECTS_L_0(), kMaxCollisionObjects3D);
    // Replacing a controller needs no room of its own.
    DELETE3DPHYSICSSTATICPLANE_0_L(100002);
    // The first call fills the slot freed by the second plane. The second call replaces that
    // controller in place, so the total stays at the maximum.
    CREATE3DPHYSICSCHARACTERCONTROLLER_0_L_L_L_L_F(1, 1, v, v, 0.5f);
    CREATE3DPHYSICSCHARACTERCONTROLLER_0_L_L_L_L_F(1, 1, v, v, 0.5f);
    EXPECT_EQ(GET3DPHYSICSCHARACTERCONTROLLEREXISTS_L_L(1), 1);
    EXPECT_EQ(GET3DPHYSICSTOTALOBJECTS_L_0(), kMaxCollisionObjects3D);
    Step(17);
}

// A kinematic body follows its object each step, divided by the world scale: 80 gives 2 and 120
// gives 3. When the position becomes NaN or the object is deleted, the body stays at 3 and no
// error is reported.
TEST_F(World, AKinematicBodyKeepsItsPlaceWhenItsObjectIsGoneOrNotFinite) {
    CREATE3DPHYSICSWORLD_0_0();
    MakeBox(1, 1, 1, 1)->SetPosition(80, 0, 0);
    CREATE3DPHYSICSKINEMATICBODY_0_L(1);
    Step(17);
    EXPECT_FLOAT_EQ(Body(1)->getWorldTransform().getOrigin().x(), 2.0f);
    Lookup(1)->SetPosition(120, 0, 0);
    Step(17);
    EXPECT_FLOAT_EQ(Body(1)->getWorldTransform().getOrigin().x(), 3.0f);
    Lookup(1)->SetPosition(std::nanf(""), 0, 0);
    Step(17);
    EXPECT_FLOAT_EQ(Body(1)->getWorldTransform().getOrigin().x(), 3.0f);
    DeleteObject(1);
    Step(17);
    EXPECT_FLOAT_EQ(Body(1)->getWorldTransform().getOrigin().x(), 3.0f);
    EXPECT_TRUE(reports.Errors().empty()) << reports.LastError();
    // A body is not made at a place that is not finite.
    MakeBox(2, 1, 1, 1)->SetPosition(0, std::numeric_limits<float>::infinity(), 0);
    CREATE3DPHYSICSDYNAMICBODY_0_L(2);
    EXPECT_EQ(Body(2), nullptr);
    EXPECT_EQ(reports.LastError(),
              "Create3DPhysicsDynamicBody: Object position or rotation is not a finite number ");
}

} // namespace
