// Ray casts and forces in assembled programs and through their handlers.
#include "commands/command_handlers.h"
#include "interpreter/run_program_support.h"
#include "physics_test_support.h"

#include <cmath>

using namespace QEL;
using namespace QELTest;

namespace {

using RayCasts = PhysicsTest;
using Forces = PhysicsTest;

// A sprite of the size at the position (top-left), with a body of the script mode (0: none).
int MakeBodySprite(float x, float y, float w, float h, int mode) {
    // A mode of 0 or less leaves the sprite without a body. In the force tests, mode 2 bodies are
    // pulled, while mode 1 and mode 3 bodies are not.
    const int id = MakeSprite(x, y, w, h);
    if (mode > 0) SETSPRITEPHYSICSON_0_L_L(id, mode);
    return id;
}

b2Body* BodyOf(int sprite) {
    // The sprite must still exist: the table lookup's result is dereferenced without a check.
    return SpriteOf(sprite)->body;
}

// The first ray runs straight down from (50, 50) to (50, 150). It meets the bottom wall's top edge
// at y = 100.1, so the fraction is (100.1 − 50) / 100 = 0.501. No sprite is hit, so the id reads
// 0. The second ray, from (40, 40) to (60, 60), stays inside the walls and misses.
TEST_F(RayCasts, WallHitsMissesAndTheKeptResult) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.int hit
.int sprite
.int miss
.float x
.float y
.float fraction
.float missFraction
.float missX
PUSHFLOAT 50.0
PUSHFLOAT 50.0
PUSHFLOAT 50.0
PUSHFLOAT 150.0
PHYSICSRAYCAST_L_F_F_F_F
STOREGINT hit
GETRAYCASTSPRITEID_L_0
STOREGINT sprite
GETRAYCASTX_F_0
STOREGFLOAT x
GETRAYCASTY_F_0
STOREGFLOAT y
GETRAYCASTFRACTION_F_0
STOREGFLOAT fraction
PUSHFLOAT 40.0
PUSHFLOAT 40.0
PUSHFLOAT 60.0
PUSHFLOAT 60.0
PHYSICSRAYCAST_L_F_F_F_F
STOREGINT miss
GETRAYCASTFRACTION_F_0
STOREGFLOAT missFraction
GETRAYCASTX_F_0
STOREGFLOAT missX
END
)"));
    ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
    EXPECT_EQ(run.Int("hit"), 1);
    EXPECT_EQ(run.Int("sprite"), 0);
    EXPECT_NEAR(run.Float("x"), 50.0f, 1e-4f);
    // The start-up bottom wall's top edge; polygon ray casts ignore the skin.
    EXPECT_NEAR(run.Float("y"), 100.1f, 1e-3f);
    EXPECT_NEAR(run.Float("fraction"), 0.501f, 1e-5f);
    // After the miss, the fraction reads 1. The x still reads 50, the earlier hit's value, not the
    // new ray's end at 60.
    EXPECT_EQ(run.Int("miss"), 0);
    EXPECT_EQ(run.Float("missFraction"), 1.0f);
    EXPECT_NEAR(run.Float("missX"), 50.0f, 1e-4f);
}

// The near box spans x 40–60 and y 20–30, and the far box spans y 60–70. A ray down the line x =
// 50 from y 0 to 100 therefore crosses near first, at its top edge y = 20.
TEST_F(RayCasts, TheNearestSpriteFiltersAndTheSingleSpriteForm) {
    const int near = MakeBodySprite(40, 20, 20, 10, 1);
    const int far = MakeBodySprite(40, 60, 20, 10, 0);
    // Far's group is set while it has no body; its body is made afterwards, by the second
    // SETSPRITEPHYSICSON call.
    SpriteTable().Find(static_cast<std::uint32_t>(far))->group = 3;
    SETSPRITEPHYSICSON_0_L_L(far, 1);
    EXPECT_EQ(PHYSICSRAYCAST_L_F_F_F_F(50, 0, 50, 100), 1);
    EXPECT_EQ(GETRAYCASTSPRITEID_L_0(), near);
    EXPECT_NEAR(GETRAYCASTY_F_0(), 20.0f, 1e-3f);
    // Restricting the cast to group 3 passes over near and returns far, even though far lies
    // further along the ray.
    EXPECT_EQ(PHYSICSRAYCASTGROUP_L_L_F_F_F_F(3, 50, 0, 50, 100), 1);
    EXPECT_EQ(GETRAYCASTSPRITEID_L_0(), far);
    EXPECT_EQ(PHYSICSRAYCASTCATEGORY_L_L_F_F_F_F(2, 50, 0, 50, 100), 0);
    EXPECT_EQ(PHYSICSRAYCASTCATEGORY_L_L_F_F_F_F(0x10001, 50, 0, 50, 100), 1);
    // The sprite forms of the cast give the same nearest-hit and group answers as the physics
    // forms above.
    EXPECT_EQ(SPRITERAYCAST_L_F_F_F_F(50, 0, 50, 100), 1);
    EXPECT_EQ(GETRAYCASTSPRITEID_L_0(), near);
    EXPECT_EQ(SPRITERAYCASTCATEGORY_L_L_F_F_F_F(0, 50, 0, 50, 100), 0);
    EXPECT_EQ(SPRITERAYCASTGROUP_L_L_F_F_F_F(3, 50, 0, 50, 100), 1);
    EXPECT_EQ(GETRAYCASTSPRITEID_L_0(), far);
    EXPECT_EQ(SPRITERAYCASTSINGLE_L_L_F_F_F_F(far, 50, 0, 50, 100), 1);
    EXPECT_EQ(GETRAYCASTSPRITEID_L_0(), far);

    // Deleting the sprite that holds the kept result clears that result: the id reads 0 and the
    // pointer reads null.
    DELETESPRITE_0_L(far);
    EXPECT_EQ(GETRAYCASTSPRITEID_L_0(), 0);
    EXPECT_EQ(GETRAYCASTSPRITE_P_0(), nullptr);

    // A dummy sprite has neither a shape nor a body. The single-sprite cast therefore returns 0
    // and reports the error, whose text must match exactly.
    const int bare = CREATEDUMMYSPRITE_L_0();
    EXPECT_EQ(SPRITERAYCASTSINGLE_L_L_F_F_F_F(bare, 50, 0, 50, 100), 0);
    EXPECT_EQ(reports_.LastError(), "Attmepted to perform a single sprite ray cast on a sprite that has "
                                    "no shape or physics, must have one or the other");
}

// Gravity is zeroed so that the force is the only thing that acts. Light (centre 12.5, 47.5) lies
// left of the force at (50, 50), and heavy (centre 90, 55) lies right of it. They should move in
// opposite x directions with the same force, so their speeds differ by mass alone.
TEST_F(Forces, PowerPullsDynamicBodiesAlikeAndLeavesOthers) {
    SETPHYSICSGRAVITY_0_F_F(0, 0);
    const int light = MakeBodySprite(10, 45, 5, 5, 2);
    const int heavy = MakeBodySprite(80, 45, 20, 20, 2);
    const int still = MakeBodySprite(40, 45, 5, 5, 1);
    const int moving = MakeBodySprite(60, 45, 5, 5, 3);
    const int id = CREATEPHYSICSFORCE_L_F_F_F_F_F_L(50, 50, 10, 0, -1, 0);
    // The first force made in a fresh world gets this id.
    EXPECT_EQ(id, 100001);
    const float dt = 1.0f / 60.0f;
    STEPPHYSICS_0_F(dt);
    // The same pull of 10 N: a velocity change of 10 / mass × dt, towards the force.
    EXPECT_NEAR(BodyOf(light)->GetLinearVelocity().Length(), 10.0f / BodyOf(light)->GetMass() * dt, 1e-4f);
    EXPECT_NEAR(BodyOf(heavy)->GetLinearVelocity().Length(), 10.0f / BodyOf(heavy)->GetMass() * dt, 1e-4f);
    EXPECT_GT(BodyOf(light)->GetLinearVelocity().x, 0.0f);
    EXPECT_LT(BodyOf(heavy)->GetLinearVelocity().x, 0.0f);
    EXPECT_EQ(BodyOf(still)->GetLinearVelocity().Length(), 0.0f);
    EXPECT_EQ(BodyOf(moving)->GetLinearVelocity().Length(), 0.0f);

    // With a range of 1, light, about 37.5 units from the force, is out of reach, so its velocity
    // is unchanged after the next step.
    SETPHYSICSFORCERANGE_0_L_F(id, 1);
    const float before = BodyOf(light)->GetLinearVelocity().x;
    STEPPHYSICS_0_F(dt);
    EXPECT_EQ(BodyOf(light)->GetLinearVelocity().x, before);

    // All three setters, called on force 7 which does not exist, are expected to report the same
    // text, the one that names the position.
    for (auto setter : {+[](int f) { SETPHYSICSFORCEPOSITION_0_L_F_F(f, 1, 1); },
                        +[](int f) { SETPHYSICSFORCEPOWER_0_L_F(f, 1); },
                        +[](int f) { SETPHYSICSFORCERANGE_0_L_F(f, 1); }}) {
        setter(7);
        EXPECT_EQ(reports_.LastError(), "Failed to set force position, force 7 does not exist");
    }
    // Deleting a force that does not exist adds no error.
    const std::size_t reported = reports_.Errors().size();
    DELETEPHYSICSFORCE_0_L(7);
    EXPECT_EQ(reports_.Errors().size(), reported);
}

// The body's origin sits exactly on the force. The test expects the pull to equal the fourth
// argument (3, giving 3 / mass / 60 after one step) and no pull at all when that argument is 0.
TEST_F(Forces, AFadingForceAtItsOwnPositionPullsWithTheLimitOrNotAtAll) {
    SETPHYSICSGRAVITY_0_F_F(0, 0);
    const int sprite = MakeBodySprite(45, 45, 10, 10, 2); // origin at the centre (50, 50)
    b2Body* body = BodyOf(sprite);
    const int capped = CREATEPHYSICSFORCE_L_F_F_F_F_F_L(50, 50, 10, 3, -1, 1);
    STEPPHYSICS_0_F(1.0f / 60.0f);
    EXPECT_NEAR(body->GetLinearVelocity().x, 3.0f / body->GetMass() / 60.0f, 1e-5f);
    DELETEPHYSICSFORCE_0_L(capped);
    SETSPRITEPOSITION_0_L_F_F(sprite, 45, 45); // back at the force, velocity zeroed
    CREATEPHYSICSFORCE_L_F_F_F_F_F_L(50, 50, 10, 0, -1, 1);
    STEPPHYSICS_0_F(1.0f / 60.0f);
    EXPECT_EQ(body->GetLinearVelocity().x, 0.0f);
}

} // namespace
