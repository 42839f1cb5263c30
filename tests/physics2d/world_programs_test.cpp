// The world settings, the walls and the step in assembled programs run by the real interpreter.
#include "commands/command_handlers.h"
#include "core/frame_timing.h"
#include "interpreter/run_program_support.h"
#include "physics_test_support.h"

#include <limits>

using namespace QEL;
using namespace QELTest;

namespace {

using World = PhysicsTest;

// The half extents are read from vertex 2, which for a box made by SetAsBox is the (+hx, +hy)
// corner. Every wall is also expected to have friction 0.2.
void ExpectWall(const b2Body* wall, float x, float y, float hx, float hy) {
    ASSERT_NE(wall, nullptr);
    EXPECT_NEAR(wall->GetPosition().x, x, 1e-5f);
    EXPECT_NEAR(wall->GetPosition().y, y, 1e-5f);
    const auto* box = static_cast<const b2PolygonShape*>(wall->GetFixtureList()->GetShape());
    EXPECT_NEAR(box->m_vertices[2].x, hx, 1e-5f);
    EXPECT_NEAR(box->m_vertices[2].y, hy, 1e-5f);
    EXPECT_FLOAT_EQ(wall->GetFixtureList()->GetFriction(), 0.2f);
}

// At scale 0.2, the bottom wall's centre is at 101.1 units with a half height of 1 unit, so its
// top edge is at 100.1. In metres, its centre is at y = 20.22 and its half height is 0.2.
TEST_F(World, WallsAtStartUpAfterAResetAndAfterTheScaleChanges) {
    const float s = 0.2f;
    const PhysicsGlobals& p = Physics();
    ExpectWall(p.wallBottom, 50 * s, 101.1f * s, 50 * s, s);
    ExpectWall(p.wallRight, 101.1f * s, 50 * s, s, 50 * s);
    ExpectWall(p.wallLeft, -1.1f * s, 50 * s, s, 50 * s);
    ExpectWall(p.wallTop, 50 * s, -1.1f * s, 50 * s, s);

    ScriptRun run;
    // Switching the left wall off a second time must not fail the run. A scale of 0 is raised to
    // 0.0001. A maximum of 1 polygon point is raised to 2.
    ASSERT_TRUE(run.Load(R"(
PUSHINT 0
SETPHYSICSWALLLEFT_0_L
PUSHINT 0
SETPHYSICSWALLLEFT_0_L
PUSHFLOAT 0.0
SETPHYSICSSCALE_0_F
PUSHINT 1
SETPHYSICSMAXPOLYGONPOINTS_0_L
END
)"));
    ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
    EXPECT_EQ(p.wallLeft, nullptr);
    EXPECT_EQ(p.scale, 0.0001f);
    EXPECT_EQ(p.maxPolygonPoints, 2);
    // Walls rebuilt after the scale change are expected at 101, not 101.1.
    ExpectWall(p.wallBottom, 50 * 0.0001f, 101 * 0.0001f, 50 * 0.0001f, 0.0001f);

    // A request for 20 points is lowered to 12.
    SETPHYSICSMAXPOLYGONPOINTS_0_L(20);
    EXPECT_EQ(p.maxPolygonPoints, 12);
    SETPHYSICSWALLLEFT_0_L(1);
    ExpectWall(p.wallLeft, -1.1f * 0.0001f, 50 * 0.0001f, 0.0001f, 50 * 0.0001f);

    // The reset restores scale 0.2 and 8 polygon points, and rebuilds the bottom and right walls
    // at 101 while the top wall stays at −1.1.
    ResetPhysicsWorld2D();
    EXPECT_EQ(p.scale, s);
    EXPECT_EQ(p.maxPolygonPoints, 8);
    ExpectWall(p.wallBottom, 50 * s, 101 * s, 50 * s, s);
    ExpectWall(p.wallRight, 101 * s, 50 * s, s, 50 * s);
    ExpectWall(p.wallTop, 50 * s, -1.1f * s, 50 * s, s);
    EXPECT_EQ(p.world->GetBodyCount(), 5); // ground and four walls
}

// The sleeper is made directly in the engine, with no sprite. Gravity of 50 units/s² times the
// scale 0.2 gives 10 m/s², and setting it must wake the sleeper. A NaN is refused with one error,
// and the gravity keeps its old value.
TEST_F(World, GravityWakesSleepersAndRefusesNonFiniteValues) {
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.awake = false;
    b2Body* sleeper = Physics().world->CreateBody(&def);
    SETPHYSICSGRAVITY_0_F_F(0.0f, 50.0f);
    EXPECT_EQ(Physics().world->GetGravity().y, 10.0f);
    EXPECT_TRUE(sleeper->IsAwake());
    SETPHYSICSGRAVITY_0_F_F(0.0f, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(Physics().world->GetGravity().y, 10.0f);
    EXPECT_EQ(reports_.Errors().size(), 1u);
}

// The script's step sets physicsStepped. The next UPDATE2D then skips its own step and clears the
// flag, so only the second UPDATE2D steps the world again.
TEST_F(World, TheScriptsStepReplacesTheFramesStepOnce) {
    SETPHYSICSGRAVITY_0_F_F(0.0f, 50.0f);
    const int id = CREATESPRITE_L_L(0);
    SETSPRITEPHYSICSON_0_L_L(id, 2);
    b2Body* body = SpriteTable().Find(static_cast<std::uint32_t>(id))->body;
    STEPPHYSICS_0_F(1.0f / 60.0f);
    EXPECT_TRUE(GetFrameTiming().physicsStepped);
    const float once = body->GetLinearVelocity().y;
    EXPECT_GT(once, 0.0f);
    UPDATE2D_0_F(1.0f / 60.0f);
    EXPECT_EQ(body->GetLinearVelocity().y, once);
    EXPECT_FALSE(GetFrameTiming().physicsStepped);
    UPDATE2D_0_F(1.0f / 60.0f);
    EXPECT_GT(body->GetLinearVelocity().y, once);
}

// With no active renderer, the step leaves the body still. The renderer is put back before the
// check.
TEST_F(World, NothingMovesWithoutARenderer) {
    const int id = CREATESPRITE_L_L(0);
    SETSPRITEPHYSICSON_0_L_L(id, 2);
    SetActiveRenderer(nullptr);
    STEPPHYSICS_0_F(1.0f / 60.0f);
    SetActiveRenderer(&renderer_);
    EXPECT_EQ(SpriteTable().Find(static_cast<std::uint32_t>(id))->body->GetLinearVelocity().y, 0.0f);
}

// The loop runs 600 frames at 1/60 s, which is 10 seconds, long enough for the box to land and
// fall asleep.
TEST_F(World, ABoxFallsOntoTheBottomWallAndSleeps) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.int sprite
.int n
.int awake
.float y
PUSHINT 0
CREATESPRITE_L_L
STOREGINT sprite
LOADGINT sprite
PUSHFLOAT 10.0
PUSHFLOAT 10.0
SETSPRITESIZE_0_L_F_F
LOADGINT sprite
PUSHFLOAT 45.0
PUSHFLOAT 0.0
SETSPRITEPOSITION_0_L_F_F
LOADGINT sprite
PUSHINT 2
SETSPRITEPHYSICSON_0_L_L
loop:
PUSHFLOAT 0.016666668
STEPPHYSICS_0_F
PUSHFLOAT 0.016666668
UPDATE2D_0_F
LOADGINT n
PUSHINT 1
ADDI
STOREGINT n
LOADGINT n
PUSHINT 600
LTI
JNZ loop
LOADGINT sprite
GETSPRITEY_F_L
STOREGFLOAT y
LOADGINT sprite
GETSPRITEPHYSICSISAWAKE_L_L
STOREGINT awake
END
)"));
    ASSERT_EQ(run.RunToEnd(100000), 3) << run.LastError();
    // The start-up wall's top edge is at 100.1; the box rests on the two polygon skins (0.02 m)
    // less the linear slop (0.005 m): 0.075 units above it.
    EXPECT_NEAR(run.Float("y"), 90.1f - 0.075f, 0.01f);
    EXPECT_EQ(run.Int("awake"), 0);
}

} // namespace
