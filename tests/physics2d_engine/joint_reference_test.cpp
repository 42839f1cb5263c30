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
    float ourGap = MaxRevoluteSeparation(scene, ours.bodies[0]),
          theirGap = MaxRevoluteSeparation(scene, theirs.bodies[0]);
    // 200 one-metre links at 8 and 3 iterations stretch about 8 mm at the top in both engines.
    EXPECT_LT(ourGap, 0.01f) << "reference " << theirGap;
    EXPECT_LE(ourGap, theirGap + 1e-4f);
    EXPECT_NEAR(ours.bodies[0].back().y, theirs.bodies[0].back().y, 0.01f);
}

namespace {

Body DynamicBody(float x, float y, const Shape& shape, float density = 1.0f) {
    Body body;
    body.x = x;
    body.y = y;
    Fixture fixture;
    fixture.shape = shape;
    fixture.density = density;
    body.fixtures.push_back(fixture);
    return body;
}

Joint JointWith(const std::string& kind, int a, int b, float x, float y, std::vector<float> params) {
    Joint joint = MakeJoint(kind, a, b, x, y);
    joint.params = std::move(params);
    return joint;
}

// A scene without sleep of a static body 0 at the origin and the given bodies.
Scene JointScene(std::vector<Body> bodies, std::vector<Joint> joints, int steps, float gravityY = -10.0f) {
    Scene scene;
    scene.steps = steps;
    scene.sleep = false;
    scene.gravityY = gravityY;
    scene.bodies.push_back(StaticPivot());
    for (Body& body : bodies) scene.bodies.push_back(std::move(body));
    scene.joints = std::move(joints);
    return scene;
}

// Runs both engines; both must have recorded every step.
bool RunBoth(const Scene& scene, States& ours, States& theirs) {
    ours = RunEngineScene(scene, 0);
    theirs = ReferenceStates(scene);
    EXPECT_EQ(ours.steps.size(), static_cast<size_t>(scene.steps));
    EXPECT_EQ(theirs.steps.size(), static_cast<size_t>(scene.steps));
    return ours.steps.size() == static_cast<size_t>(scene.steps) &&
           theirs.steps.size() == static_cast<size_t>(scene.steps);
}

// The body's position and angle follow the reference's over the steps [from, to).
void ExpectSamePath(const States& ours, const States& theirs, size_t body, float position, float angle,
                    size_t from = 0, size_t to = SIZE_MAX) {
    to = std::min(to, ours.steps.size());
    for (size_t k = from; k < to; ++k) {
        const BodyState& a = ours.bodies[k][body];
        const BodyState& b = theirs.bodies[k][body];
        ASSERT_NEAR(a.x, b.x, position) << "body " << body << " step " << k + 1;
        ASSERT_NEAR(a.y, b.y, position) << "body " << body << " step " << k + 1;
        ASSERT_NEAR(a.angle, b.angle, angle) << "body " << body << " step " << k + 1;
    }
}

} // namespace

TEST(JointReference, PrismaticSlidesOnItsAxisDrivenToItsLimit) {
    // Axis (3, 4): the motor drives the box up the slope at 1 m/s until the upper limit at 1.5 m.
    Scene scene =
        JointScene({DynamicBody(0.0f, 0.0f, Box(0.5f, 0.5f))},
                   {JointWith("prismatic", 0, 1, 0.0f, 0.0f, {3, 4, 1, -1.0f, 1.5f, 1, 1.0f, 50.0f})}, 180);
    States ours, theirs;
    ASSERT_TRUE(RunBoth(scene, ours, theirs));
    float farthest = 0.0f;
    for (const auto& step : ours.bodies) {
        const BodyState& box = step[1];
        EXPECT_NEAR(-0.8f * box.x + 0.6f * box.y, 0.0f, 0.005f);
        EXPECT_NEAR(box.angle, 0.0f, 0.005f);
        farthest = std::max(farthest, 0.6f * box.x + 0.8f * box.y);
    }
    EXPECT_LT(farthest, 1.5f + 0.005f);
    EXPECT_NEAR(0.6f * ours.bodies.back()[1].x + 0.8f * ours.bodies.back()[1].y, 1.5f, 0.005f);
    // The same motion to the limit; the reference solves the limit its own way from there.
    ExpectSamePath(ours, theirs, 1, 0.002f, 0.002f, 0, 80);
    ExpectSamePath(ours, theirs, 1, 0.01f, 0.01f, 80);
}

TEST(JointReference, WheelSpringsAlongItsAxisAndItsMotorTurnsIt) {
    // The wheel hangs on a vertical 2 Hz spring from a static body, driven at 2 rad/s. The anchor
    // is at its centre of mass and the other body static, where the reference's stiffness from
    // masses equals the frequency here.
    Scene scene = JointScene({DynamicBody(0.0f, 0.0f, Circle(0.5f))},
                             {JointWith("wheel", 0, 1, 0.0f, 0.0f, {0, 1, 2.0f, 0.5f, 1, 2.0f, 10.0f})}, 180);
    States ours, theirs;
    ASSERT_TRUE(RunBoth(scene, ours, theirs));
    float lowest = 0.0f;
    for (const auto& step : ours.bodies) {
        EXPECT_NEAR(step[1].x, 0.0f, 0.005f);
        lowest = std::min(lowest, step[1].y);
    }
    // Sags below the static weight's stretch g / omega^2 and settles back towards it.
    const float sag = 10.0f / std::pow(2.0f * 3.14159265f * 2.0f, 2.0f);
    EXPECT_LT(lowest, -sag);
    EXPECT_NEAR(ours.bodies.back()[1].y, -sag, 0.01f);
    EXPECT_NEAR(ours.bodies.back()[1].w, 2.0f, 0.01f);
    ExpectSamePath(ours, theirs, 1, 0.005f, 0.01f);
}

TEST(JointReference, PulleyKeepsItsWeightedRopeLength) {
    // Ratio 1.5, equal boxes: the one on the short side of the ratio falls.
    Scene scene = JointScene(
        {DynamicBody(-2.0f, 0.0f, Box(0.5f, 0.5f)), DynamicBody(2.0f, 1.0f, Box(0.5f, 0.5f))},
        {JointWith("pulley", 1, 2, -2.0f, 4.0f, {2.0f, 4.0f, -2.0f, 0.5f, 2.0f, 1.5f, 1.5f})}, 120);
    States ours, theirs;
    ASSERT_TRUE(RunBoth(scene, ours, theirs));
    const float total = 3.5f + 1.5f * 2.5f;
    for (const auto& step : ours.bodies) {
        float lengthA = std::hypot(step[1].x - 0.5f * std::sin(-step[1].angle) + 2.0f,
                                   step[1].y + 0.5f * std::cos(step[1].angle) - 4.0f);
        float lengthB = std::hypot(step[2].x - 0.5f * std::sin(-step[2].angle) - 2.0f,
                                   step[2].y + 0.5f * std::cos(step[2].angle) - 4.0f);
        EXPECT_NEAR(lengthA + 1.5f * lengthB, total, 0.01f);
    }
    EXPECT_LT(ours.bodies.back()[1].y, -0.5f);
    ExpectSamePath(ours, theirs, 1, 0.005f, 0.01f);
    ExpectSamePath(ours, theirs, 2, 0.005f, 0.01f);
}

TEST(JointReference, GearOfTwoRevolutesCouplesTheirAngles) {
    Body first = DynamicBody(-2.0f, 0.0f, Circle(1.0f));
    first.w = 3.0f;
    Scene scene =
        JointScene({first, DynamicBody(2.0f, 0.0f, Circle(0.5f), 4.0f)},
                   {MakeJoint("revolute", 0, 1, -2.0f, 0.0f), MakeJoint("revolute", 0, 2, 2.0f, 0.0f),
                    JointWith("gear", 0, 1, 2.0f, 0.0f, {})},
                   120);
    States ours, theirs;
    ASSERT_TRUE(RunBoth(scene, ours, theirs));
    for (const auto& step : ours.bodies) EXPECT_NEAR(step[1].angle + 2.0f * step[2].angle, 0.0f, 1e-3f);
    EXPECT_GT(std::fabs(ours.bodies.back()[1].angle), 1.0f);
    ExpectSamePath(ours, theirs, 1, 1e-4f, 0.005f);
    ExpectSamePath(ours, theirs, 2, 1e-4f, 0.005f);
}

TEST(JointReference, FrictionAndMotorJointsActOnVelocitiesWithinTheirBounds) {
    // Top down: a puck slides and spins against friction of 2 N and 1 N m.
    Body puck = DynamicBody(-10.0f, 0.0f, Box(0.5f, 0.5f));
    puck.vx = 3.0f;
    puck.vy = 4.0f;
    puck.w = 2.0f;
    // A second box driven to 2 m above the static body, turned by 1 rad.
    Body driven = DynamicBody(2.0f, 0.0f, Box(0.5f, 0.5f));
    Scene scene = JointScene({puck, driven},
                             {JointWith("friction", 0, 1, -10.0f, 0.0f, {2.0f, 1.0f}),
                              JointWith("motor", 0, 2, 0.0f, 2.0f, {1.0f, 20.0f, 5.0f, 0.3f})},
                             180, 0.0f);
    States ours, theirs;
    ASSERT_TRUE(RunBoth(scene, ours, theirs));
    // Mass 1: the speed falls by 2 m/s every second along the same direction; the spin by 6
    // rad/s every second (inertia 1/6) until it stops, and stays stopped.
    const BodyState& tenth = ours.bodies[5][1];
    EXPECT_NEAR(tenth.w, 2.0f - 6.0f * 0.1f, 0.01f);
    const BodyState& second = ours.bodies[59][1];
    EXPECT_NEAR(std::hypot(second.vx, second.vy), 5.0f - 2.0f, 0.01f);
    EXPECT_NEAR(second.vy / second.vx, 4.0f / 3.0f, 1e-3f);
    EXPECT_NEAR(second.w, 0.0f, 1e-4f);
    const BodyState& end = ours.bodies.back()[2];
    EXPECT_NEAR(end.x, 0.0f, 0.01f);
    EXPECT_NEAR(end.y, 2.0f, 0.01f);
    EXPECT_NEAR(end.angle, 1.0f, 0.01f);
    ExpectSamePath(ours, theirs, 1, 1e-3f, 1e-3f);
    ExpectSamePath(ours, theirs, 2, 1e-3f, 1e-3f);
}

TEST(JointReference, MouseDragsABodyAfterAMovingTarget) {
    // Grabbed off centre at (0.4, 0.4) and dragged right and up at (2, 1) m/s under gravity.
    Scene scene = JointScene({DynamicBody(0.0f, 0.0f, Box(0.5f, 0.5f))},
                             {JointWith("mouse", 0, 1, 0.4f, 0.4f, {1000.0f, 5.0f, 0.7f, 2.0f, 1.0f})}, 120);
    States ours, theirs;
    ASSERT_TRUE(RunBoth(scene, ours, theirs));
    // Follows the target within a spring's lag; spin damping here makes the paths differ a little.
    const BodyState& end = ours.bodies.back()[1];
    EXPECT_NEAR(end.x, 4.0f, 0.5f);
    EXPECT_NEAR(end.y, 2.0f, 0.7f);
    ExpectSamePath(ours, theirs, 1, 0.05f, 0.1f);
}
