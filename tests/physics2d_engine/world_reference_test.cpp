// Whole scenes stepped by the engine and by the outside reference program: the same bodies in the
// same creation order with the same step, compared with tolerances (contacts are found at the start
// of each step here, so a contact may begin a step apart).

#include "reference.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Physics2DReference;
using Physics2DTest::ReferenceStates;

namespace {

Scene FallingBox(int steps) {
    Scene scene;
    scene.steps = steps;
    AddGround(scene);
    Body box;
    box.y = 5.0f;
    Fixture fixture;
    fixture.shape = Box(0.5f, 0.5f);
    fixture.density = 1.0f;
    box.fixtures.push_back(fixture);
    scene.bodies.push_back(box);
    return scene;
}

// The first recorded step at which the body's velocity left free fall.
int FirstContactStep(const States& states, size_t body, float g, float h) {
    for (size_t k = 0; k < states.steps.size(); ++k) {
        float expected = static_cast<float>(states.steps[k]) * g * h;
        if (std::fabs(states.bodies[k][body].vy - expected) > 1e-3f) return states.steps[k];
    }
    return -1;
}

// The first recorded step at which every body but the first (the static ground, which stays awake
// here) sleeps.
int FirstStepAllAsleep(const States& states) {
    for (size_t k = 0; k < states.steps.size(); ++k) {
        bool asleep = true;
        for (size_t i = 1; i < states.bodies[k].size(); ++i) asleep = asleep && !states.bodies[k][i].awake;
        if (asleep) return states.steps[k];
    }
    return -1;
}

} // namespace

TEST(WorldReference, BoxFallsFreelyThenRestsOnTheGround) {
    Scene scene = FallingBox(180);
    States ours = RunEngineScene(scene, 0);
    States theirs = ReferenceStates(scene);
    ASSERT_EQ(ours.steps.size(), 180u);
    ASSERT_EQ(theirs.steps.size(), 180u);

    float g = scene.gravityY, h = scene.dt;
    int contact = FirstContactStep(ours, 1, g, h);
    int referenceContact = FirstContactStep(theirs, 1, g, h);
    ASSERT_GT(contact, 10);
    EXPECT_LE(std::abs(contact - referenceContact), 1);
    // Semi-implicit Euler until the contact: v = n g h, y = y0 + g h^2 n (n + 1) / 2.
    for (int n = 1; n < contact; ++n) {
        const BodyState& s = ours.bodies[static_cast<size_t>(n - 1)][1];
        float fn = static_cast<float>(n);
        EXPECT_NEAR(s.vy, fn * g * h, 1e-4f * fn) << "step " << n;
        EXPECT_NEAR(s.y, 5.0f + g * h * h * fn * (fn + 1.0f) / 2.0f, 1e-4f * fn) << "step " << n;
    }
    const BodyState& rest = ours.bodies.back()[1];
    EXPECT_NEAR(rest.y, theirs.bodies.back()[1].y, 0.005f);
    EXPECT_NEAR(rest.y, 0.5f, 0.02f);
    EXPECT_NEAR(rest.vy, 0.0f, 1e-3f);
}

TEST(WorldReference, TwentyLevelPyramidStandsLikeTheReference) {
    Scene scene;
    scene.steps = 600;
    scene.recordEvery = 0;
    AddGround(scene);
    AddPyramid(scene, 20, 0.0f);
    ASSERT_EQ(scene.bodies.size(), 211u);
    States ours = RunEngineScene(scene, 0);
    States theirs = ReferenceStates(scene);
    ASSERT_EQ(ours.bodies.size(), 1u);
    ASSERT_EQ(theirs.bodies.size(), 1u);
    float worst = 0.0f;
    for (size_t i = 1; i < scene.bodies.size(); ++i) {
        const BodyState& a = ours.bodies[0][i];
        const BodyState& b = theirs.bodies[0][i];
        float d = std::hypot(a.x - b.x, a.y - b.y);
        worst = std::max(worst, d);
        EXPECT_LT(d, 0.05f) << "box " << i;
        // Standing: every box is still where it was built, moved only by the skins of the boxes
        // between it and the ground and the centre (at most 0.02 m per box).
        EXPECT_NEAR(a.x, scene.bodies[i].x, 0.02f * std::fabs(scene.bodies[i].x) + 0.05f) << "box " << i;
        EXPECT_GT(a.y, scene.bodies[i].y - 0.05f) << "box " << i;
        EXPECT_LT(a.y, scene.bodies[i].y * 1.02f + 0.05f) << "box " << i;
    }
    RecordProperty("worst_distance_mm", static_cast<int>(worst * 1000.0f));
}

TEST(WorldReference, StackOfTenFallsAsleepWithinHalfASecondOfTheReference) {
    Scene scene;
    scene.steps = 600;
    AddGround(scene);
    for (int i = 0; i < 10; ++i) {
        Body box;
        box.y = 0.5f + static_cast<float>(i) * 1.0f;
        Fixture fixture;
        fixture.shape = Box(0.5f, 0.5f);
        fixture.density = 1.0f;
        fixture.friction = 0.6f;
        box.fixtures.push_back(fixture);
        scene.bodies.push_back(box);
    }
    States ours = RunEngineScene(scene, 0);
    States theirs = ReferenceStates(scene);
    int asleep = FirstStepAllAsleep(ours);
    int referenceAsleep = FirstStepAllAsleep(theirs);
    ASSERT_GT(asleep, 0);
    ASSERT_GT(referenceAsleep, 0);
    EXPECT_LE(std::abs(asleep - referenceAsleep), 30);
    for (size_t i = 1; i < scene.bodies.size(); ++i) {
        EXPECT_NEAR(ours.bodies.back()[i].y, theirs.bodies.back()[i].y, 0.05f);
        EXPECT_EQ(ours.bodies.back()[i].vy, 0.0f); // asleep bodies are still
    }
}

TEST(WorldReference, FastCircleNeverTunnelsThroughThinPlates) {
    Shape small = Circle(0.05f);
    struct Row {
        const char* name;
        int plateType; // static plate, or a dynamic plank hit by a bullet
        bool bullet;
    } rows[] = {{"static plate", 0, false}, {"dynamic plank, bullet", 2, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Scene scene;
        scene.gravityY = 0.0f;
        scene.steps = 60;
        Body plate;
        plate.type = row.plateType;
        plate.x = 5.0f;
        Fixture plateFixture;
        plateFixture.shape = Box(0.01f, 2.0f); // 0.02 m thick
        plateFixture.density = 1.0f;
        plate.fixtures.push_back(plateFixture);
        scene.bodies.push_back(plate);
        Body ball;
        ball.vx = 100.0f; // below the 125 m/s sub-step clamp
        ball.bullet = row.bullet;
        Fixture ballFixture;
        ballFixture.shape = small;
        ballFixture.density = 1.0f;
        ball.fixtures.push_back(ballFixture);
        scene.bodies.push_back(ball);

        States ours = RunEngineScene(scene, 0);
        States theirs = ReferenceStates(scene);
        for (const States* states : {&ours, &theirs}) {
            for (size_t k = 0; k < states->steps.size(); ++k) {
                const BodyState& p = states->bodies[k][0];
                const BodyState& b = states->bodies[k][1];
                ASSERT_LT(b.x, p.x) << (states == &ours ? "engine" : "reference") << " step "
                                    << states->steps[k];
            }
        }
    }
}
