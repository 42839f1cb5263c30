// Jointed scenes stepped by the engine and by the outside reference program: constraints held
// first, then trajectories within tolerance.

#include "reference.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Physics2DReference;
using Physics2DTest::ReferenceStates;

namespace {

Body StaticPivot() {
    Body pivot;
    pivot.type = 0;
    return pivot;
}

Joint MakeJoint(const std::string& kind, int a, int b, float x, float y) {
    Joint joint;
    joint.kind = kind;
    joint.a = a;
    joint.b = b;
    joint.x = x;
    joint.y = y;
    return joint;
}

// A static pivot at the origin and a ball released at (length, 0), joined by kind.
Scene Pendulum(const std::string& kind, float length, int steps) {
    Scene scene;
    scene.steps = steps;
    scene.sleep = false;
    scene.bodies.push_back(StaticPivot());
    Body bob;
    bob.x = length;
    Fixture fixture;
    fixture.shape = Circle(0.25f);
    fixture.density = 1.0f;
    bob.fixtures.push_back(fixture);
    scene.bodies.push_back(bob);
    Joint joint = MakeJoint(kind, 0, 1, 0.0f, 0.0f);
    if (kind == "distance" || kind == "rope") joint.x2 = length;
    scene.joints.push_back(joint);
    return scene;
}

// The mean time between upward zero crossings of the bob's x, interpolated within a step.
double MeanPeriod(const States& states, float dt) {
    std::vector<double> crossings;
    for (size_t k = 1; k < states.steps.size(); ++k) {
        double x0 = states.bodies[k - 1][1].x, x1 = states.bodies[k][1].x;
        if (x0 < 0.0 && x1 >= 0.0) crossings.push_back((static_cast<double>(k) + x0 / (x0 - x1)) * dt);
    }
    if (crossings.size() < 2) return 0.0;
    return (crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
}

float MaxRadiusError(const States& states, float length) {
    float worst = 0.0f;
    for (const auto& step : states.bodies) {
        worst = std::max(worst, std::fabs(std::hypot(step[1].x, step[1].y) - length));
    }
    return worst;
}

// A chain of 1 m links hanging straight down from a static pivot at the origin.
Scene HangingChain(int links, int steps) {
    Scene scene;
    scene.steps = steps;
    scene.recordEvery = 0;
    scene.bodies.push_back(StaticPivot());
    for (int i = 0; i < links; ++i) {
        Body link;
        link.y = -(static_cast<float>(i) + 0.5f);
        Fixture fixture;
        fixture.shape = Box(0.125f, 0.5f);
        fixture.density = 20.0f;
        link.fixtures.push_back(fixture);
        scene.bodies.push_back(link);
        scene.joints.push_back(MakeJoint("revolute", i, i + 1, 0.0f, -static_cast<float>(i)));
    }
    return scene;
}

// The largest distance between the two anchors of a chain joint, from the links' states: each
// link's anchors are 0.5 m above and below its centre along its axis.
float MaxChainSeparation(const std::vector<BodyState>& bodies) {
    float worst = 0.0f;
    for (size_t i = 1; i < bodies.size(); ++i) {
        const BodyState& b = bodies[i];
        float topX = b.x - 0.5f * -std::sin(b.angle), topY = b.y + 0.5f * std::cos(b.angle);
        float aboveX = 0.0f, aboveY = 0.0f;
        if (i > 1) {
            const BodyState& a = bodies[i - 1];
            aboveX = a.x + 0.5f * -std::sin(a.angle);
            aboveY = a.y - 0.5f * std::cos(a.angle);
        }
        worst = std::max(worst, std::hypot(topX - aboveX, topY - aboveY));
    }
    return worst;
}

} // namespace

TEST(JointReference, RevoluteAndRigidDistancePendulumsKeepTheirPeriod) {
    for (const char* kind : {"revolute", "distance"}) {
        SCOPED_TRACE(kind);
        Scene scene = Pendulum(kind, 2.0f, 600);
        States ours = RunEngineScene(scene, 0);
        States theirs = ReferenceStates(scene);
        ASSERT_EQ(ours.steps.size(), 600u);
        ASSERT_EQ(theirs.steps.size(), 600u);

        EXPECT_LT(MaxRadiusError(ours, 2.0f), 0.01f);
        double ourPeriod = MeanPeriod(ours, scene.dt), theirPeriod = MeanPeriod(theirs, scene.dt);
        ASSERT_GT(theirPeriod, 0.0);
        EXPECT_NEAR(ourPeriod, theirPeriod, 0.01 * theirPeriod);
        // The first swing follows the same path.
        for (size_t k = 0; k < 60; ++k) {
            EXPECT_NEAR(ours.bodies[k][1].x, theirs.bodies[k][1].x, 0.01f) << "step " << k + 1;
            EXPECT_NEAR(ours.bodies[k][1].y, theirs.bodies[k][1].y, 0.01f) << "step " << k + 1;
        }
    }
}

TEST(JointReference, RopeFallsSlackThenSwingsLikeAMinimumZeroDistanceJoint) {
    // The bob starts 1 m from the pivot on a 2 m rope: free fall first, then a swing.
    Scene scene = Pendulum("rope", 1.0f, 240);
    scene.joints[0].maxLength = 2.0f;
    States ours = RunEngineScene(scene, 0);
    States theirs = ReferenceStates(scene);
    ASSERT_EQ(ours.steps.size(), 240u);
    ASSERT_EQ(theirs.steps.size(), 240u);
    float longest = 0.0f;
    for (const auto& step : ours.bodies) longest = std::max(longest, std::hypot(step[1].x, step[1].y));
    EXPECT_LT(longest, 2.0f + 0.01f);
    EXPECT_GT(longest, 2.0f - 0.01f);
    // Slack: free fall while nearer than the maximum.
    EXPECT_NEAR(ours.bodies[9][1].vy, 10.0f * scene.gravityY * scene.dt, 1e-4f);
    for (size_t k = 0; k < ours.steps.size(); ++k) {
        EXPECT_NEAR(ours.bodies[k][1].x, theirs.bodies[k][1].x, 0.02f) << "step " << k + 1;
        EXPECT_NEAR(ours.bodies[k][1].y, theirs.bodies[k][1].y, 0.02f) << "step " << k + 1;
    }
}

TEST(JointReference, RigidWeldHoldsABeamOutFromAWall) {
    // A 2 m beam welded at its left end to a static pivot: it sags only by solver softness.
    Scene scene = Pendulum("weld", 0.0f, 120);
    scene.bodies[1].x = 1.0f;
    scene.bodies[1].fixtures[0].shape = Box(1.0f, 0.1f);
    States ours = RunEngineScene(scene, 0);
    States theirs = ReferenceStates(scene);
    ASSERT_EQ(ours.steps.size(), 120u);
    ASSERT_EQ(theirs.steps.size(), 120u);
    const BodyState& last = ours.bodies.back()[1];
    EXPECT_NEAR(last.x, 1.0f, 0.01f);
    EXPECT_NEAR(last.y, 0.0f, 0.02f);
    EXPECT_NEAR(last.angle, 0.0f, 0.02f);
    for (size_t k = 0; k < ours.steps.size(); ++k) {
        EXPECT_NEAR(ours.bodies[k][1].y, theirs.bodies[k][1].y, 0.005f) << "step " << k + 1;
        EXPECT_NEAR(ours.bodies[k][1].angle, theirs.bodies[k][1].angle, 0.005f) << "step " << k + 1;
    }
}

TEST(JointReference, HangingChainOf200LinksStaysTogether) {
    Scene scene = HangingChain(200, 300);
    States ours = RunEngineScene(scene, 0);
    States theirs = ReferenceStates(scene);
    ASSERT_EQ(ours.bodies.size(), 1u);
    ASSERT_EQ(theirs.bodies.size(), 1u);
    float ourGap = MaxChainSeparation(ours.bodies[0]), theirGap = MaxChainSeparation(theirs.bodies[0]);
    // 200 one-metre links at 8 and 3 iterations stretch about 8 mm at the top in both engines.
    EXPECT_LT(ourGap, 0.01f) << "reference " << theirGap;
    EXPECT_LE(ourGap, theirGap + 1e-4f);
    EXPECT_NEAR(ours.bodies[0].back().y, theirs.bodies[0].back().y, 0.01f);
}
