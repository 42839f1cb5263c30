// Character controllers: the library values at creation, walking in object units per second,
// turning, crouching on the ground and in the air, standing up once a ceiling is gone, the
// ghost's filter and the messages of assembled programs.
#include "physics3d/character_controller3d.h"
#include "physics3d_test_support.h"
#include "scene3d/object_table.h"
#include "script_lines.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>

#include <cmath>
#include <limits>

using namespace QEL;
using namespace QELTest;

namespace {

// A 40 x 80 x 40 character over a wide static floor whose top is at y = 10, world scale 40.
class Controllers : public Physics3DTest {
protected:
    void SetUp() override {
        Physics3DTest::SetUp();
        MakeBox(1, 40, 80, 40)->SetPosition(0, 100, 0);
        MakeBox(2, 2000, 20, 2000);
        CREATE3DPHYSICSWORLD_0_0();
        CREATE3DPHYSICSSTATICBODY_0_L(2);
        const int offset = CREATEVECTOR3_L_F_F_F(0, 0, 0);
        const int facing = CREATEVECTOR3_L_F_F_F(0, 0, 1);
        CREATE3DPHYSICSCHARACTERCONTROLLER_0_L_L_L_L_F(1, 1, offset, facing, 0.5f);
    }
    void TearDown() override {
        Physics3DTest::TearDown();
        // The hidden capsule objects went with the controller.
        EXPECT_EQ(ObjectTable().GetCount(), 0u);
    }
    static CharacterController& Controller() { return *CharacterControllerTable().Find(1); }
    static btVector3 Ghost() { return Controller().getGhostObject()->getWorldTransform().getOrigin(); }
    // Steps until the controller stands on the floor: its centre one half height (1) above it.
    // (Before its first step the library counts it as on the ground.)
    void Settle() {
        Step(34);
        for (int i = 0; i < 300 && !Controller().onGround(); ++i) Step(16);
        ASSERT_TRUE(Controller().onGround());
        ASSERT_NEAR(Ghost().y(), 1.25f, 1e-3f);
    }
};

TEST_F(Controllers, LibraryValuesAndTheGhostAtCreation) {
    EXPECT_EQ(ObjectTable().GetCount(), 2u); // the standing and crouching capsules
    EXPECT_EQ(GET3DPHYSICSCHARACTERCONTROLLEREXISTS_L_L(1), 1);
    EXPECT_FLOAT_EQ(GET3DPHYSICSCHARACTERCONTROLLERGRAVITY_F_L(1), 29.4f);
    EXPECT_NEAR(GET3DPHYSICSCHARACTERCONTROLLERMAXSLOPE_F_L(1), 45.0f, 1e-4f);
    EXPECT_FLOAT_EQ(Controller().getStepHeight(), 2.0f / 40);
    const btPairCachingGhostObject* ghost = Controller().getGhostObject();
    EXPECT_EQ(ghost->getCollisionFlags(), 16);
    EXPECT_EQ(ghost->getBroadphaseHandle()->m_collisionFilterGroup, 38);
    EXPECT_EQ(ghost->getBroadphaseHandle()->m_collisionFilterMask, -1);
    EXPECT_FLOAT_EQ(Ghost().y(), 100.0f / 40);
    EXPECT_EQ(Controller().getGhostObject()->getWorldTransform().getBasis(), btMatrix3x3::getIdentity());
    // A ray through the ghost names no object.
    const int ray = CREATE3DPHYSICSRAY_L_0();
    RAYCAST3DPHYSICS_0_L_L_L_L(ray, CREATEVECTOR3_L_F_F_F(0, 300, 0), CREATEVECTOR3_L_F_F_F(0, 50, 0), 0);
    EXPECT_EQ(GET3DPHYSICSRAYCASTNUMHITS_L_L(ray), 1);
    EXPECT_EQ(GET3DPHYSICSRAYCASTCLOSESTOBJECTHIT_L_L(ray), -1);

    // Gravity is unscaled and keeps its sign for the getter; a negative one never turns "up" over.
    SET3DPHYSICSCHARACTERCONTROLLERGRAVITY_0_L_F(1, -9.8f);
    EXPECT_FLOAT_EQ(GET3DPHYSICSCHARACTERCONTROLLERGRAVITY_F_L(1), -9.8f);
    EXPECT_FLOAT_EQ(Controller().getUp().y(), 1.0f);
    SET3DPHYSICSCHARACTERCONTROLLERSTEPHEIGHT_0_L_F(1, 20);
    EXPECT_FLOAT_EQ(Controller().getStepHeight(), 0.5f);
    SET3DPHYSICSCHARACTERCONTROLLERPOSITION_0_L_F_F_F(1, 40, 200, -80);
    EXPECT_FLOAT_EQ(Ghost().y(), 5.0f);
    EXPECT_FLOAT_EQ(Ghost().z(), -2.0f);
    EXPECT_TRUE(reports.Errors().empty()) << reports.LastError();
}

TEST_F(Controllers, WalksInObjectUnitsPerSecondTurnedByTheInverseTurn) {
    Settle();
    MOVE3DPHYSICSCHARACTERCONTROLLER_0_L_L_F(1, 1, 5);
    EXPECT_NEAR(Controller().GetWalkDirection().z(), 0.125f, 1e-7f);
    MOVE3DPHYSICSCHARACTERCONTROLLER_0_L_F_F_F(1, 3, 4, 40);
    EXPECT_NEAR(Controller().GetWalkDirection().x(), 0.6f, 1e-6f);
    EXPECT_NEAR(Controller().GetWalkDirection().z(), 0.8f, 1e-6f);
    // Directions outside 0-4 change nothing.
    MOVE3DPHYSICSCHARACTERCONTROLLER_0_L_L_F(1, 5, 1000);
    EXPECT_NEAR(Controller().GetWalkDirection().x(), 0.6f, 1e-6f);

    // The turn is absolute: twice 90 is 90.
    ROTATE3DPHYSICSCHARACTERCONTROLLER_0_L_F(1, 90);
    ROTATE3DPHYSICSCHARACTERCONTROLLER_0_L_F(1, 90);
    MOVE3DPHYSICSCHARACTERCONTROLLER_0_L_L_F(1, 1, 5);
    EXPECT_NEAR(Controller().GetWalkDirection().x(), -0.125f, 1e-6f);
    EXPECT_NEAR(Controller().GetWalkDirection().z(), 0.0f, 1e-6f);

    // The first step still moves by the walk direction per sub-step; from then on the direction
    // is a velocity per second.
    Step(17);
    const float start = Lookup(1)->GetLocalPosition().x;
    for (int i = 0; i < 60; ++i) Step(i % 3 == 0 ? 17 : 16);
    EXPECT_NEAR(start - Lookup(1)->GetLocalPosition().x, 5.0f, 0.5f);
    EXPECT_TRUE(reports.Errors().empty()) << reports.LastError();
}

TEST_F(Controllers, CrouchKeepsTheBaseOnTheGroundAndOnlyTheShapeInTheAir) {
    // In the air only the shape changes.
    Step(34);
    ASSERT_FALSE(Controller().onGround());
    const btVector3 high = Ghost();
    CROUCH3DPHYSICSCHARACTERCONTROLLER_0_L(1);
    EXPECT_EQ(Ghost().y(), high.y());
    EXPECT_TRUE(Controller().IsCrouching());
    STAND3DPHYSICSCHARACTERCONTROLLER_0_L(1);
    EXPECT_FALSE(Controller().IsCrouching());

    Settle();
    const float standing = Ghost().y();
    CROUCH3DPHYSICSCHARACTERCONTROLLER_0_L(1);
    // Half height 1, crouch scale 0.5: the centre drops by 0.5 and the base stays.
    EXPECT_FLOAT_EQ(Ghost().y(), standing - 0.5f);
    Step(16);
    // The library lifts the ball-shaped capsule a little off the floor.
    const float crouched = Ghost().y();
    EXPECT_NEAR(crouched, standing - 0.5f, 0.15f);
    // The object follows the ghost, less nothing (the offset is zero).
    EXPECT_NEAR(Lookup(1)->GetLocalPosition().y, crouched * 40, 1e-3f);
    STAND3DPHYSICSCHARACTERCONTROLLER_0_L(1);
    EXPECT_FLOAT_EQ(Ghost().y(), crouched + 0.5f);
}

TEST_F(Controllers, StaysCrouchedUnderACeilingAndStandsOnceItIsGone) {
    Settle();
    CROUCH3DPHYSICSCHARACTERCONTROLLER_0_L(1);
    Step(16);
    // By default the head-room sweep is the ghost's own, which sees only what overlaps the
    // ghost's bounds; the world's sweep sees a ceiling 16 units above the head.
    Controller().setUseGhostSweepTest(false);
    const float head = Ghost().y() * 40 + 20;
    MakeBox(3, 400, 20, 400)->SetPosition(0, head + 16 + 10, 0);
    CREATE3DPHYSICSSTATICBODY_0_L(3);
    Step(16);
    STAND3DPHYSICSCHARACTERCONTROLLER_0_L(1);
    EXPECT_TRUE(Controller().IsCrouching());
    Step(16);
    EXPECT_TRUE(Controller().IsCrouching());
    DELETE3DPHYSICSBODY_0_L(3);
    Step(16);
    EXPECT_FALSE(Controller().IsCrouching());
}

TEST_F(Controllers, ASecondControllerReplacesTheFirst) {
    const int v = CREATEVECTOR3_L_F_F_F(0, 0, 0);
    const int before = GET3DPHYSICSTOTALOBJECTS_L_0();
    CREATE3DPHYSICSCHARACTERCONTROLLER_0_L_L_L_L_F(1, 7, v, v, 0.5f);
    EXPECT_EQ(GET3DPHYSICSTOTALOBJECTS_L_0(), before);
    EXPECT_EQ(CharacterControllerTable().GetCount(), 1u);
    // Axis 7 acts as Z.
    EXPECT_EQ(Controller().getGhostObject()->getCollisionShape()->getShapeType(), CAPSULE_SHAPE_PROXYTYPE);
    EXPECT_EQ(
        static_cast<const btCapsuleShape*>(Controller().getGhostObject()->getCollisionShape())->getUpAxis(),
        2);
    DELETE3DPHYSICSCHARACTERCONTROLLER_0_L(1);
    EXPECT_EQ(GET3DPHYSICSCHARACTERCONTROLLEREXISTS_L_L(1), 0);
    EXPECT_EQ(GET3DPHYSICSTOTALOBJECTS_L_0(), before - 1);
    Step(16);
    EXPECT_TRUE(reports.Errors().empty()) << reports.LastError();
}

TEST_F(Controllers, ValuesThatAreNotFiniteAreRefused) {
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        void (*apply)(float);
        const char* message;
    } cases[] = {
        {[](float v) { SET3DPHYSICSCHARACTERCONTROLLERPOSITION_0_L_F_F_F(1, 0, v, 0); },
         "Set3DPhysicsCharacterControllerPosition: Position is not a finite number "},
        {[](float v) { MOVE3DPHYSICSCHARACTERCONTROLLER_0_L_L_F(1, 1, v); },
         "Move3DPhysicsCharacterController: The velocity is not a finite number "},
        {[](float v) { MOVE3DPHYSICSCHARACTERCONTROLLER_0_L_F_F_F(1, v, 1, 1); },
         "Move3DPhysicsCharacterController: The velocity is not a finite number "},
        {[](float v) { MOVE3DPHYSICSCHARACTERCONTROLLER_0_L_F_F_F(1, 1, 1, v); },
         "Move3DPhysicsCharacterController: The velocity is not a finite number "},
        {[](float v) { ROTATE3DPHYSICSCHARACTERCONTROLLER_0_L_F(1, v); },
         "Rotate3DPhysicsCharacterController: The value is not a finite number "},
        {[](float v) { SET3DPHYSICSCHARACTERCONTROLLERGRAVITY_0_L_F(1, v); },
         "Set3DPhysicsCharacterControllerGravity: The value is not a finite number "},
        {[](float v) { SET3DPHYSICSCHARACTERCONTROLLERSTEPHEIGHT_0_L_F(1, v); },
         "Set3DPhysicsCharacterControllerStepHeight: The value is not a finite number "},
        {[](float v) { SET3DPHYSICSCHARACTERCONTROLLERJUMPSPEED_0_L_F(1, v); },
         "Set3DPhysicsCharacterControllerJumpSpeed: The value is not a finite number "},
        {[](float v) { SET3DPHYSICSCHARACTERCONTROLLERFALLSPEED_0_L_F(1, v); },
         "Set3DPhysicsCharacterControllerFallSpeed: The value is not a finite number "},
        {[](float v) { SET3DPHYSICSCHARACTERCONTROLLERMAXSLOPE_0_L_F(1, v); },
         "Set3DPhysicsCharacterControllerMaxSlope: The value is not a finite number "},
        {[](float v) {
             const int offset = CREATEVECTOR3_L_F_F_F(0, v, 0);
             CREATE3DPHYSICSCHARACTERCONTROLLER_0_L_L_L_L_F(1, 1, offset, offset, 0.5f);
         },
         "Create3DPhysicsCharacterController: The value is not a finite number "},
        {[](float v) {
             const int zero = CREATEVECTOR3_L_F_F_F(0, 0, 0);
             CREATE3DPHYSICSCHARACTERCONTROLLER_0_L_L_L_L_F(1, 1, zero, zero, v);
             CROUCH3DPHYSICSCHARACTERCONTROLLER_0_L(1);
         },
         "Create3DPhysicsCharacterController: The value is not a finite number "},
    };
    // Each case on a fresh controller walking on the floor; the value is refused, and a jump and
    // half a second of steps leave the object's place and turn numbers.
    const int zero = CREATEVECTOR3_L_F_F_F(0, 0, 0);
    for (const Case& c : cases) {
        for (float value : {nan, inf, -inf}) {
            SCOPED_TRACE(testing::Message() << c.message << value);
            Lookup(1)->SetPosition(0, 100, 0);
            Lookup(1)->SetRotation(1, 0, 0, 0);
            CREATE3DPHYSICSCHARACTERCONTROLLER_0_L_L_L_L_F(1, 1, zero, zero, 0.5f);
            Settle();
            MOVE3DPHYSICSCHARACTERCONTROLLER_0_L_L_F(1, 1, 5);
            reports.TakeErrors();
            c.apply(value);
            EXPECT_EQ(reports.LastError(), c.message);
            JUMP3DPHYSICSCHARACTERCONTROLLER_0_L(1);
            for (int i = 0; i < 30; ++i) Step(17);
            const Vec3& p = Lookup(1)->GetLocalPosition();
            const Quat& q = Lookup(1)->GetLocalRotation();
            for (float f : {p.x, p.y, p.z, q.w, q.x, q.y, q.z}) ASSERT_TRUE(std::isfinite(f));
        }
    }
}

TEST_F(Controllers, MessagesOfAnAssembledProgram) {
    MakeObject(5);
    ScriptRun run;
    ASSERT_TRUE(RunLines(run, R"(
CREATE3DPHYSICSCHARACTERCONTROLLER_0_L_L_L_L_F 9 1 100001 100001 0.5
CREATE3DPHYSICSCHARACTERCONTROLLER_0_L_L_L_L_F 5 1 100001 9 0.5
GET3DPHYSICSCHARACTERCONTROLLEREXISTS_L_L 9 -> a
GET3DPHYSICSCHARACTERCONTROLLEREXISTS_L_L 5 -> b
DELETE3DPHYSICSCHARACTERCONTROLLER_0_L 9
DELETE3DPHYSICSCHARACTERCONTROLLER_0_L 5
CROUCH3DPHYSICSCHARACTERCONTROLLER_0_L 5
STAND3DPHYSICSCHARACTERCONTROLLER_0_L 9
MOVE3DPHYSICSCHARACTERCONTROLLER_0_L_L_F 5 1 1.0
MOVE3DPHYSICSCHARACTERCONTROLLER_0_L_F_F_F 9 1.0 1.0 1.0
GET3DPHYSICSCHARACTERCONTROLLERGRAVITY_F_L 5 -> g
GET3DPHYSICSCHARACTERCONTROLLERMAXSLOPE_F_L 5 -> s
JUMP3DPHYSICSCHARACTERCONTROLLER_0_L 5
)"));
    const std::vector<std::string> expected = {
        "Create3DPhysicsCharacterController: Object ID Is Not Valid",
        "Create3DPhysicsCharacterController: Vector ID not valid",
        "Get3DPhysicsCharacterControllerExists: Object ID Is Not Valid",
        "Delete3DPhysicsCharacterController: Object ID Is Not Valid",
        "Crouch3DPhysicsCharacterController: object does not have a controller. ",
        "Stand3DPhysicsCharacterController: Object ID Is Not Valid",
        "Move3DPhysicsCharacterController: Object does not have a controller. ",
        "Move3DPhysicsCharacterController: Object ID Is Not Valid",
        "Get3DPhysicsCharacterControllerGravity: object does not have a controller. ",
        "Get3DPhysicsCharacterControllerMaxSlope: object does not have a controller. ",
        "Jump3DPhysicsCharacterController: object does not have a controller. ",
    };
    EXPECT_EQ(run.Errors(), expected);
    EXPECT_EQ(run.Int("b"), 0);
    EXPECT_EQ(run.Float("g"), -1.0f);
}

} // namespace
