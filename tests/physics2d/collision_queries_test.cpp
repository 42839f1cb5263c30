// Collision queries through their handlers.
#include "commands/command_handlers.h"
#include "physics_test_support.h"

using namespace QEL;
using namespace QELTest;

namespace {

using Queries = PhysicsTest;

// A sprite of the size with its offset point (its centre) at (x, y).
int SpriteAt(float x, float y, float w, float h) {
    return MakeSprite(x, y, w, h, true);
}

// Circles of radius 10 centred at x 20 and 70 are 50 apart, so the gap is 50 - 10 - 10 = 30, and
// the nearest points lie at 20 + 10 = 30 and 70 - 10 = 60. The stored points read 0 before any
// query, after a physics step, and after one of the two sprites is deleted.
TEST_F(Queries, DistanceAndItsPointsUntilTheNextStep) {
    EXPECT_EQ(GETSPRITEDISTANCEPOINT1X_F_0(), 0.0f);
    const int a = SpriteAt(20, 50, 20, 20);
    const int b = SpriteAt(70, 50, 20, 20);
    SETSPRITESHAPECIRCLE_0_L_F_F_F(a, 0, 0, 10);
    SETSPRITESHAPECIRCLE_0_L_F_F_F(b, 0, 0, 10);
    EXPECT_NEAR(GETSPRITEDISTANCE_F_L_L(a, b), 30.0f, 1e-3f);
    EXPECT_NEAR(GETSPRITEDISTANCEPOINT1X_F_0(), 30.0f, 1e-3f);
    EXPECT_NEAR(GETSPRITEDISTANCEPOINT2X_F_0(), 60.0f, 1e-3f);
    STEPPHYSICS_0_F(1.0f / 60.0f);
    EXPECT_EQ(GETSPRITEDISTANCEPOINT1X_F_0(), 0.0f);
    // The query is run again so the points are filled before the delete clears them.
    GETSPRITEDISTANCE_F_L_L(a, b);
    DELETESPRITE_0_L(a);
    EXPECT_EQ(GETSPRITEDISTANCEPOINT1X_F_0(), 0.0f);
}

TEST_F(Queries, TouchingCirclesDoNotCollideACircleOnAPolygonEdgeDoes) {
    const int a = SpriteAt(20, 50, 20, 20);
    const int b = SpriteAt(40, 50, 20, 20);
    SETSPRITESHAPECIRCLE_0_L_F_F_F(a, 0, 0, 10);
    SETSPRITESHAPECIRCLE_0_L_F_F_F(b, 0, 0, 10);
    // Centres 20 apart with radii 10 and 10 only touch, which counts as no collision; moving b to
    // x 39 makes them overlap by 1.
    EXPECT_EQ(GETSPRITECOLLISION_L_L_L(a, b), 0);
    SETSPRITEPOSITIONBYOFFSET_0_L_F_F(b, 39, 50);
    EXPECT_EQ(GETSPRITECOLLISION_L_L_L(a, b), 1);
    // A box whose core edge clears the circle but whose 0.01 m skin (0.05 units) reaches it.
    const int box = SpriteAt(40 + 0.025f, 50, 20, 20);
    // The box's left edge sits at 40.025 - 10 = 30.025, just 0.025 past the circle's edge at 30
    // and inside the 0.05 skin.
    SETSPRITESHAPE_0_L_L(box, 2);
    EXPECT_EQ(GETSPRITECOLLISION_L_L_L(a, box), 1);
    EXPECT_EQ(GETSPRITECOLLISION_L_L_L(a, -5), 0);
    EXPECT_EQ(reports_.LastError(), "Sprite -5 does not exist");
    // Shapes made on demand.
    const int bare = SpriteAt(80, 80, 10, 10);
    // The bare sprite spans 75 to 85. A box to 84 overlaps it, but one that stops at 86 does not.
    EXPECT_EQ(GETSPRITEINBOX_L_L_F_F_F_F(bare, 100, 100, 84, 84), 1);
    EXPECT_EQ(GETSPRITEINBOX_L_L_F_F_F_F(bare, 100, 100, 86, 86), 0);
    // A circle of radius 0 at the sprite's centre still counts as inside.
    EXPECT_EQ(GETSPRITEINCIRCLE_L_L_F_F_F(bare, 80, 80, 0), 1);
    // The query gave the sprite a shape of kind 1.
    EXPECT_EQ(SpriteTable().Find(static_cast<std::uint32_t>(bare))->shapeKind, 1);
}

TEST_F(Queries, HitTakesTheSmallestDepthAndTheLaterOnTies) {
    const int first = SpriteAt(50, 50, 20, 20);
    const int second = SpriteAt(50, 50, 20, 20);
    const int third = SpriteAt(50, 50, 20, 20);
    SETSPRITEDEPTH_0_L_L(first, 5);
    // With depth 5, first is the only sprite at its depth, so it wins alone.
    EXPECT_EQ(GETSPRITEHIT_L_F_F(50, 50), first);
    // At depth 10 the tie goes to whichever sprite the table visits last.
    SETSPRITEDEPTH_0_L_L(first, 10);
    int lastInTableOrder = 0;
    for (cSprite* s = SpriteTable().First(); s; s = SpriteTable().Next())
        lastInTableOrder = static_cast<int>(s->id);
    EXPECT_EQ(GETSPRITEHIT_L_F_F(50, 50), lastInTableOrder);
    (void)third;
    SETSPRITEGROUP_0_L_L(second, 4);
    EXPECT_EQ(GETSPRITEHITGROUP_L_L_F_F(4, 50, 50), second);
    // No sprite matches category 0, so the result is 0.
    EXPECT_EQ(GETSPRITEHITCATEGORY_L_L_F_F(0, 50, 50), 0);
}

TEST_F(Queries, PhysicsCollisionAndItsPoint) {
    SETPHYSICSGRAVITY_0_F_F(0, 0);
    const int a = SpriteAt(40, 50, 10, 10);
    const int b = SpriteAt(48, 50, 10, 10);
    SETSPRITESHAPECIRCLE_0_L_F_F_F(a, 0, 0, 5);
    SETSPRITESHAPECIRCLE_0_L_F_F_F(b, 0, 0, 5);
    EXPECT_EQ(GETPHYSICSCOLLISION_L_L_L(a, b), 0);
    EXPECT_EQ(reports_.LastError(), "Sprite " + std::to_string(a) + " not setup for physics");
    SETSPRITEPHYSICSON_0_L_L(a, 2);
    SETSPRITEPHYSICSON_0_L_L(b, 2);
    EXPECT_EQ(GETPHYSICSCOLLISION_L_L_L(a, b), 0); // no step yet: the contact is not touching
    // A zero-length step is enough to make the overlapping contact touch.
    STEPPHYSICS_0_F(0.0f);
    ASSERT_EQ(GETPHYSICSCOLLISION_L_L_L(a, b), 1);
    // The circles overlap from x 43 to 45, so the point is at 44 in the world and at 44 - 40 = 4
    // relative to a.
    EXPECT_NEAR(GETPHYSICSCOLLISIONWORLDX_F_0(), 44.0f, 1e-3f);
    EXPECT_NEAR(GETPHYSICSCOLLISIONX_F_0(), 4.0f, 1e-3f);
    // Moving a body destroys the contact: the kept one then reads as none.
    SETSPRITEPOSITIONBYOFFSET_0_L_F_F(b, 90, 90);
    EXPECT_EQ(GETPHYSICSCOLLISIONWORLDX_F_0(), 0.0f);
}

} // namespace
