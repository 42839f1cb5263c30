// The joint framework and the revolute, distance, rope and mouse joints: types, limit states,
// setters, the matrix helpers and the dump text.

#include "physics2d_engine/b2_distance_joint.h"
#include "physics2d_engine/b2_friction_joint.h"
#include "physics2d_engine/b2_gear_joint.h"
#include "physics2d_engine/b2_motor_joint.h"
#include "physics2d_engine/b2_mouse_joint.h"
#include "physics2d_engine/b2_prismatic_joint.h"
#include "physics2d_engine/b2_pulley_joint.h"
#include "physics2d_engine/b2_revolute_joint.h"
#include "physics2d_engine/b2_rope_joint.h"
#include "physics2d_engine/b2_wheel_joint.h"
#include "physics2d_engine/b2_world.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace QEL;

namespace {

// Builds a body of the given type at the position with one 1 m square box (half-extents 0.5) at
// density 1, so a dynamic one has mass 1 and rotational inertia 1/6, the numbers the friction and
// pulley expectations rely on.
b2Body* MakeBox(b2World& world, b2BodyType type, b2Vec2 position) {
    b2BodyDef def;
    def.type = type;
    def.position = position;
    b2Body* body = world.CreateBody(&def);
    b2PolygonShape box;
    box.SetAsBox(0.5f, 0.5f);
    body->CreateFixture(&box, 1.0f);
    return body;
}

// What the call writes to descriptor 1.
std::string CaptureStdout(const std::function<void()>& call) {
    // The capture goes to a fresh file under a temporary directory and is read back only after
    // descriptor 1 has been restored.
    QELTest::TempDir dir;
    std::string path = dir / "stdout.txt";
    // Flushing before the switch sends text already buffered in stdout to the previous output
    // instead of into the capture.
    std::fflush(stdout);
    // A duplicate of descriptor 1 keeps the previous output open so it can be put back afterwards.
    int saved = dup(1);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Descriptor 1 now refers to the file, so closing fd afterwards still leaves the file open
    // through descriptor 1.
    dup2(fd, 1);
    close(fd);
    call();
    // This flush must come before descriptor 1 is restored, or text the call left in stdout's
    // buffer would later go to the previous output instead of the file.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    return QELTest::ReadFile(path);
}

// A hinge at the origin between a static box centred there and a dynamic box centred at (1, 0), so
// the pivot is the ground's centre and 1 m left of the arm's centre; gravity turns the arm towards
// negative angles. world must stay declared first: members initialise in declaration order and
// both MakeBox calls need it built.
struct Hinge {
    b2World world{b2Vec2(0.0f, -10.0f)};
    b2Body* ground = MakeBox(world, b2_staticBody, b2Vec2(0.0f, 0.0f));
    b2Body* arm = MakeBox(world, b2_dynamicBody, b2Vec2(1.0f, 0.0f));
    b2RevoluteJoint* joint = nullptr;

    // Initialize runs first so configure can override defaults such as limits and motor while
    // keeping the anchors Initialize set; an empty function skips that step.
    explicit Hinge(const std::function<void(b2RevoluteJointDef&)>& configure = {}) {
        b2RevoluteJointDef jd;
        jd.Initialize(ground, arm, b2Vec2(0.0f, 0.0f));
        if (configure) configure(jd);
        joint = static_cast<b2RevoluteJoint*>(world.CreateJoint(&jd));
    }
    // Each call advances a fixed 1/60 s with 8 velocity and 3 position iterations, so 120 calls
    // are 2 s.
    void Step(int count = 1) {
        for (int i = 0; i < count; ++i) world.Step(1.0f / 60.0f, 8, 3);
    }
};

} // namespace

// Each refused type returns nullptr, and both the joint count and body a's joint list stay empty,
// so a refused definition leaves nothing linked into the world or its bodies.
TEST(Joint, TypesOutsideOneToElevenMakeNoJoint) {
    b2World world(b2Vec2(0.0f, -10.0f));
    b2Body* a = MakeBox(world, b2_dynamicBody, b2Vec2(0.0f, 0.0f));
    b2Body* b = MakeBox(world, b2_dynamicBody, b2Vec2(2.0f, 0.0f));
    for (int32_t type : {0, 12, -1}) {
        b2JointDef def;
        def.type = type;
        def.bodyA = a;
        def.bodyB = b;
        EXPECT_EQ(world.CreateJoint(&def), nullptr) << type;
    }
    EXPECT_EQ(world.GetJointCount(), 0);
    EXPECT_EQ(a->GetJointList(), nullptr);
}

// Here ey is twice ex, so the 3x3 determinant is 0, and the upper-left 2x2 block [[1, 2], [2, 4]]
// has determinant 1*4 - 2*2 = 0 too; both solves are expected to return the zero vector.
TEST(Joint, MatrixHelpersGiveZeroForSingularMatrices) {
    b2Mat33 singular;
    singular.ex = {1.0f, 2.0f, 3.0f};
    singular.ey = {2.0f, 4.0f, 6.0f};
    singular.ez = {0.0f, 1.0f, 1.0f};
    b2Vec3 x = singular.Solve33(b2Vec3(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(x.x, 0.0f);
    EXPECT_EQ(x.y, 0.0f);
    EXPECT_EQ(x.z, 0.0f);
    b2Vec2 y = singular.Solve22(b2Vec2(1.0f, 1.0f));
    EXPECT_EQ(y.x, 0.0f);
    EXPECT_EQ(y.y, 0.0f);

    // A symmetric, invertible matrix: its symmetric inverse applied to b = (1, 2, 3) must give the
    // same x as Solve33, within 1e-6 per component.
    b2Mat33 m;
    m.ex = {4.0f, 1.0f, 0.5f};
    m.ey = {1.0f, 3.0f, 0.25f};
    m.ez = {0.5f, 0.25f, 2.0f};
    b2Vec3 solved = m.Solve33(b2Vec3(1.0f, 2.0f, 3.0f));
    b2Mat33 inv = m.GetSymInverse33();
    EXPECT_NEAR(inv.ex.x * 1.0f + inv.ey.x * 2.0f + inv.ez.x * 3.0f, solved.x, 1e-6f);
    EXPECT_NEAR(inv.ex.y * 1.0f + inv.ey.y * 2.0f + inv.ez.y * 3.0f, solved.y, 1e-6f);
    EXPECT_NEAR(inv.ex.z * 1.0f + inv.ey.z * 2.0f + inv.ez.z * 3.0f, solved.z, 1e-6f);

    // A length this small counts as zero: Normalize returns 0 and leaves the vector as it was
    // instead of dividing by it.
    b2Vec2 tiny(1e-8f, 0.0f);
    EXPECT_EQ(tiny.Normalize(), 0.0f);
    EXPECT_EQ(tiny.x, 1e-8f);
}

TEST(RevoluteJoint, LimitStatesFollowTheJointAngle) {
    struct Case {
        float lower, upper;
        int32_t state;
    };
    // At rest the joint angle is 0: equal limits, at the lower limit (<=), at the upper, between.
    for (Case c : {Case{0.5f, 0.53f, e_equalLimits}, Case{0.0f, 1.0f, e_atLowerLimit},
                   Case{-1.0f, 0.0f, e_atUpperLimit}, Case{-1.0f, 1.0f, e_inactiveLimit}}) {
        // The limits 0.5 and 0.53 are 0.03 apart yet expected as equal limits, so equality is
        // judged with a tolerance and wins before the angle is compared, even though the angle 0
        // lies below both.
        Hinge hinge([&](b2RevoluteJointDef& jd) {
            jd.enableLimit = true;
            jd.lowerAngle = c.lower;
            jd.upperAngle = c.upper;
        });
        // Gravity is zeroed after the world is built so the single step leaves the joint angle at
        // 0.
        hinge.world.SetGravity(b2Vec2(0.0f, 0.0f));
        hinge.Step();
        EXPECT_EQ(hinge.joint->GetLimitState(), c.state) << c.lower << " " << c.upper;
    }
    // Equal limits hold the angle at the limit and leave the motor unsolved.
    Hinge held([](b2RevoluteJointDef& jd) {
        jd.enableLimit = true;
        jd.lowerAngle = 0.5f;
        jd.upperAngle = 0.53f;
        jd.enableMotor = true;
        jd.motorSpeed = -5.0f;
        jd.maxMotorTorque = 1000.0f;
    });
    // Gravity stays on here; after 2 s the angle sits at the 0.5 limit though it started at 0 and
    // the motor pushes at -5 rad/s with up to 1000 N m.
    held.Step(120);
    EXPECT_NEAR(held.joint->GetJointAngle(), 0.5f, 0.02f);
    EXPECT_EQ(held.joint->GetMotorImpulse(), 0.0f);
}

TEST(RevoluteJoint, LimitStopsTheFallAndMotorDrivesTheSpeed) {
    // Gravity swings the arm clockwise from angle 0; after 2 s it rests on the lower limit -0.25,
    // and the positive reaction torque is the limit pushing back counterclockwise.
    Hinge limited([](b2RevoluteJointDef& jd) {
        jd.enableLimit = true;
        jd.lowerAngle = -0.25f;
        jd.upperAngle = 0.25f;
    });
    limited.Step(120);
    EXPECT_NEAR(limited.joint->GetJointAngle(), -0.25f, b2_angularSlop);
    EXPECT_EQ(limited.joint->GetLimitState(), e_atLowerLimit);
    EXPECT_GT(limited.joint->GetReactionTorque(60.0f), 0.0f);

    // Without gravity the motor alone turns the arm; 30 steps (0.5 s) at up to 1000 N m are
    // expected to reach 1 rad/s.
    Hinge driven([](b2RevoluteJointDef& jd) {
        jd.enableMotor = true;
        jd.motorSpeed = 1.0f;
        jd.maxMotorTorque = 1000.0f;
    });
    driven.world.SetGravity(b2Vec2(0.0f, 0.0f));
    driven.Step(30);
    EXPECT_NEAR(driven.arm->GetAngularVelocity(), 1.0f, 1e-3f);
    // Away from any limit the torque reports only the limit impulse.
    EXPECT_EQ(driven.joint->GetReactionTorque(60.0f), 0.0f);
    // An inverse step of 0 scales whatever impulse is stored to a zero force.
    b2Vec2 none = driven.joint->GetReactionForce(0.0f);
    EXPECT_EQ(none.x, 0.0f);
    EXPECT_EQ(none.y, 0.0f);

    // No torque, no drive.
    Hinge weak([](b2RevoluteJointDef& jd) {
        // maxMotorTorque keeps its default; the exact 0 angular velocity expected after 10 steps
        // means that default gives the motor no torque.
        jd.enableMotor = true;
        jd.motorSpeed = 1.0f;
    });
    weak.world.SetGravity(b2Vec2(0.0f, 0.0f));
    weak.Step(10);
    EXPECT_EQ(weak.arm->GetAngularVelocity(), 0.0f);
}

TEST(RevoluteJoint, SettersWakeOnlyOnChangeAndKeepUnorderedLimits) {
    // The arm is put to sleep after the joint already has motor speed 2, so setting 2 again is no
    // change and must not wake it.
    Hinge hinge([](b2RevoluteJointDef& jd) { jd.motorSpeed = 2.0f; });
    hinge.arm->SetAwake(false);
    hinge.joint->SetMotorSpeed(2.0f);
    EXPECT_FALSE(hinge.arm->IsAwake());
    // NaN compares unequal even to itself, so it counts as a change: the arm wakes and the NaN is
    // stored as given.
    hinge.joint->SetMotorSpeed(std::nanf(""));
    EXPECT_TRUE(hinge.arm->IsAwake());
    EXPECT_TRUE(std::isnan(hinge.joint->GetMotorSpeed()));

    hinge.arm->SetAwake(false);
    // Reversed limits are stored as passed, lower 1 above upper -1, with no swap, and still wake
    // the arm.
    hinge.joint->SetLimits(1.0f, -1.0f);
    EXPECT_TRUE(hinge.arm->IsAwake());
    EXPECT_EQ(hinge.joint->GetLowerLimit(), 1.0f);
    EXPECT_EQ(hinge.joint->GetUpperLimit(), -1.0f);
}

TEST(DistanceJoint, RigidCorrectionIsClampedAndSucceedsOnlyBelowSlop) {
    // Anchors 1 m apart held at 0.5 m: each position iteration moves them at most 0.2 m.
    b2World world(b2Vec2(0.0f, 0.0f));
    // Zero gravity and a static a leave the joint as the only thing moving b, which takes the
    // whole correction.
    b2Body* a = MakeBox(world, b2_staticBody, b2Vec2(0.0f, 0.0f));
    b2Body* b = MakeBox(world, b2_dynamicBody, b2Vec2(1.0f, 0.0f));
    b2DistanceJointDef jd;
    jd.Initialize(a, b, b2Vec2(0.0f, 0.0f), b2Vec2(1.0f, 0.0f));
    jd.length = 0.5f;
    world.CreateJoint(&jd);
    // No velocity iterations and one position iteration: the 0.5 m error is clamped to 0.2, taking
    // b from 1.0 to 0.8; the next step's 0.3 m error is clamped again, to 0.6.
    world.Step(1.0f / 60.0f, 0, 1);
    EXPECT_NEAR(b->GetPosition().x, 0.8f, 1e-5f);
    world.Step(1.0f / 60.0f, 0, 1);
    EXPECT_NEAR(b->GetPosition().x, 0.6f, 1e-5f);
    // With 0.1 m left, below the clamp, regular iterations close the gap to within linear slop.
    for (int i = 0; i < 5; ++i) world.Step(1.0f / 60.0f, 8, 3);
    EXPECT_NEAR(b->GetPosition().x, 0.5f, b2_linearSlop);
}

TEST(Joint, DumpWritesTheDefinitionAsText) {
    b2World world(b2Vec2(0.0f, -10.0f));
    b2Body* a = MakeBox(world, b2_staticBody, b2Vec2(0.0f, 0.0f));
    b2Body* b = MakeBox(world, b2_dynamicBody, b2Vec2(2.0f, 0.0f));
    // Only the bodies and anchor B are set; the dump shows everything else at its default, length
    // 1 and frequency and damping 0.
    b2DistanceJointDef dd;
    dd.bodyA = a;
    dd.bodyB = b;
    dd.localAnchorB.Set(1.0f, 0.0f);
    b2Joint* distance = world.CreateJoint(&dd);
    // The expected text pins the exact format: floats with 15 digits in exponent form and an f
    // suffix, flags as bool(0) or bool(1), and body and joint indices as printed.
    EXPECT_EQ(CaptureStdout([&] { distance->Dump(); }),
              "  b2DistanceJointDef jd;\n"
              "  jd.bodyA = bodies[0];\n"
              "  jd.bodyB = bodies[0];\n"
              "  jd.collideConnected = bool(0);\n"
              "  jd.localAnchorA.Set(0.000000000000000e+00f, 0.000000000000000e+00f);\n"
              "  jd.localAnchorB.Set(1.000000000000000e+00f, 0.000000000000000e+00f);\n"
              "  jd.length = 1.000000000000000e+00f;\n"
              "  jd.frequencyHz = 0.000000000000000e+00f;\n"
              "  jd.dampingRatio = 0.000000000000000e+00f;\n"
              "  joints[0] = m_world->CreateJoint(&jd);\n");

    b2RevoluteJointDef rd;
    // Anchored at (1, 0) with b centred at (2, 0), Initialize gives b the local anchor (-1, 0),
    // which the dump must show.
    rd.Initialize(a, b, b2Vec2(1.0f, 0.0f));
    rd.enableMotor = true;
    std::string text = CaptureStdout([&] { world.CreateJoint(&rd)->Dump(); });
    // rfind from position 0 can only match at the start, so this checks the text begins with the
    // definition line.
    EXPECT_EQ(text.rfind("  b2RevoluteJointDef jd;\n", 0), 0u) << text;
    EXPECT_NE(text.find("  jd.localAnchorB.Set(-1.000000000000000e+00f, 0.000000000000000e+00f);\n"),
              std::string::npos);
    EXPECT_NE(text.find("  jd.enableMotor = bool(1);\n"), std::string::npos);
}

TEST(RopeJoint, NeverPushesAndNeverStretchesPastItsLength) {
    b2World world(b2Vec2(0.0f, 0.0f));
    b2Body* a = MakeBox(world, b2_staticBody, b2Vec2(0.0f, 0.0f));
    b2Body* b = MakeBox(world, b2_dynamicBody, b2Vec2(1.0f, 0.0f));
    b2RopeJointDef jd;
    jd.bodyA = a;
    jd.bodyB = b;
    jd.localAnchorA.SetZero();
    jd.localAnchorB.SetZero();
    jd.maxLength = 2.0f;
    b2Joint* rope = world.CreateJoint(&jd);
    // Moving towards the anchor: slack, nothing acts.
    b->SetLinearVelocity(b2Vec2(-0.5f, 0.0f));
    // Moving towards a at 0.5 m/s the rope is slack, so the velocity must come out exactly
    // unchanged and the reaction zero.
    world.Step(1.0f / 60.0f, 8, 3);
    EXPECT_FLOAT_EQ(b->GetLinearVelocity().x, -0.5f);
    EXPECT_EQ(rope->GetReactionForce(60.0f).x, 0.0f);
    // Moving away fast: stopped at the length within one step.
    b->SetLinearVelocity(b2Vec2(120.0f, 0.0f));
    // Unchecked, 120 m/s for 1/60 s would carry b about 2 m, from just under 1 to nearly 3; the
    // rope must hold it within slop of 2 and pull back towards a, hence the negative x reaction.
    world.Step(1.0f / 60.0f, 8, 3);
    EXPECT_LE(b->GetPosition().x, 2.0f + b2_linearSlop);
    EXPECT_LT(rope->GetReactionForce(60.0f).x, 0.0f);
}

TEST(MouseJoint, PullsWithinItsForceAndDampsTheSpin) {
    b2World world(b2Vec2(0.0f, 0.0f));
    // The ground sits 10 m below so the two boxes do not overlap, and zero gravity leaves the
    // joint as the only pull.
    b2Body* ground = MakeBox(world, b2_staticBody, b2Vec2(0.0f, -10.0f));
    b2Body* box = MakeBox(world, b2_dynamicBody, b2Vec2(0.0f, 0.0f));
    b2MouseJointDef md;
    md.bodyA = ground;
    md.bodyB = box;
    // The initial target is the grabbed point, 0.5 m right of the box's centre, which is why
    // anchor B rather than the centre is compared with the new target.
    md.target.Set(0.5f, 0.0f);
    // The force limit scales with the box's mass, 1000 times it here.
    md.maxForce = 1000.0f * box->GetMass();
    auto* mouse = static_cast<b2MouseJoint*>(world.CreateJoint(&md));
    mouse->SetTarget(b2Vec2(3.0f, 0.0f));
    for (int i = 0; i < 120; ++i) world.Step(1.0f / 60.0f, 8, 3);
    // The grabbed point (0.5 m right of the centre) reaches the target.
    EXPECT_NEAR(mouse->GetAnchorB().x, 3.0f, 0.01f);
    EXPECT_NEAR(mouse->GetAnchorB().y, 0.0f, 0.01f);

    // A weak pull: the impulse stays within h times the force.
    mouse->SetMaxForce(2.0f);
    mouse->SetTarget(b2Vec2(100.0f, 0.0f));
    world.Step(1.0f / 60.0f, 8, 3);
    // The reaction force is the step's impulse times 60, so staying within 2 N means the impulse
    // stayed within 2/60.
    EXPECT_LE(mouse->GetReactionForce(60.0f).Length(), 2.0f + 1e-4f);

    // No force: only the 0.98 spin damping remains.
    mouse->SetMaxForce(0.0f);
    // Linear velocity is zeroed so the spin is the only motion; FLOAT_EQ on 0.98 requires the
    // damping factor to be applied exactly once in the step.
    box->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
    box->SetAngularVelocity(1.0f);
    world.Step(1.0f / 60.0f, 8, 3);
    EXPECT_FLOAT_EQ(box->GetAngularVelocity(), 0.98f);

    // The same target wakes nothing.
    box->SetAwake(false);
    // Setting the current target again is no change, so the sleeping box stays asleep.
    mouse->SetTarget(mouse->GetTarget());
    EXPECT_FALSE(box->IsAwake());
    // This joint kind prints a notice instead of a definition.
    EXPECT_EQ(CaptureStdout([&] { mouse->Dump(); }), "Mouse joint dumping is not supported.\n");
}

TEST(PrismaticJoint, AxisLimitsAndMotor) {
    b2World world(b2Vec2(0.0f, -10.0f));
    b2Body* ground = MakeBox(world, b2_staticBody, b2Vec2(0.0f, 0.0f));
    b2Body* slider = MakeBox(world, b2_dynamicBody, b2Vec2(0.0f, 0.0f));
    b2PrismaticJointDef pd;
    // Initialize normalises the axis (3, 4), of length 5, to (0.6, 0.8) in body A's frame.
    pd.Initialize(ground, slider, b2Vec2(0.0f, 0.0f), b2Vec2(3.0f, 4.0f));
    pd.enableLimit = true;
    pd.lowerTranslation = -1.0f;
    pd.upperTranslation = 1.0f;
    auto* joint = static_cast<b2PrismaticJoint*>(world.CreateJoint(&pd));
    EXPECT_FLOAT_EQ(joint->GetLocalAxisA().x, 0.6f);
    EXPECT_FLOAT_EQ(joint->GetLocalAxisA().y, 0.8f);

    // Gravity slides the box down the axis to the lower limit, where it stays, on the axis.
    for (int i = 0; i < 120; ++i) world.Step(1.0f / 60.0f, 8, 3);
    // The lower limit -1 along (0.6, 0.8) puts the centre at (-0.6, -0.8), and the angle is
    // expected to stay 0 throughout.
    EXPECT_EQ(joint->GetLimitState(), e_atLowerLimit);
    EXPECT_NEAR(slider->GetPosition().x, -0.6f, 0.01f);
    EXPECT_NEAR(slider->GetPosition().y, -0.8f, 0.01f);
    EXPECT_NEAR(slider->GetAngle(), 0.0f, 0.01f);

    // The motor drives it up at its speed.
    joint->EnableMotor(true);
    joint->SetMaxMotorForce(1000.0f);
    joint->SetMotorSpeed(0.5f);
    for (int i = 0; i < 30; ++i) world.Step(1.0f / 60.0f, 8, 3);
    // The velocity projected on the axis: after 0.5 s the 1000 N limit is expected to hold 0.5 m/s
    // against gravity's pull along the slope.
    EXPECT_NEAR(b2Dot(slider->GetLinearVelocity(), b2Vec2(0.6f, 0.8f)), 0.5f, 1e-3f);

    // Limits closer than 0.01 hold one translation; the motor is not solved.
    joint->SetLimits(0.25f, 0.255f);
    // The limits are only 0.005 apart; one step is enough for the state to switch to equal limits.
    world.Step(1.0f / 60.0f, 8, 3);
    EXPECT_EQ(joint->GetLimitState(), e_equalLimits);
    for (int i = 0; i < 60; ++i) world.Step(1.0f / 60.0f, 8, 3);
    // Held at translation 0.25 along (0.6, 0.8), the centre ends at (0.15, 0.2).
    EXPECT_NEAR(slider->GetPosition().x, 0.15f, 0.01f);
    EXPECT_NEAR(slider->GetPosition().y, 0.2f, 0.01f);

    std::string text = CaptureStdout([&] { joint->Dump(); });
    // 0.6 and 0.8 as floats widened to double read 6.000000238418579e-01 and
    // 8.000000119209290e-01, so the dump writes the stored float values at full precision.
    EXPECT_NE(text.find("  jd.localAxisA.Set(6.000000238418579e-01f, 8.000000119209290e-01f);\n"),
              std::string::npos)
        << text;
}

TEST(WheelJoint, HoldsTheLineSpringsAlongItAndDrivesTheWheel) {
    b2World world(b2Vec2(0.0f, -10.0f));
    b2Body* chassis = MakeBox(world, b2_staticBody, b2Vec2(0.0f, 0.0f));
    b2Body* wheel = MakeBox(world, b2_dynamicBody, b2Vec2(0.0f, -1.0f));
    b2WheelJointDef wd;
    // The anchor is the wheel's own centre and the axis vertical, so the wheel may move only up
    // and down its line while turning.
    wd.Initialize(chassis, wheel, wheel->GetPosition(), b2Vec2(0.0f, 1.0f));
    wd.enableMotor = true;
    wd.motorSpeed = 2.0f;
    wd.maxMotorTorque = 100.0f;
    auto* joint = static_cast<b2WheelJoint*>(world.CreateJoint(&wd));
    for (int i = 0; i < 240; ++i) world.Step(1.0f / 60.0f, 8, 3);
    // On the vertical line, sagging under gravity against the 2 Hz spring (g / omega^2 = 0.063 m).
    EXPECT_NEAR(wheel->GetPosition().x, 0.0f, 1e-3f);
    // 10 / (4 pi^2 * 4) equals g / (2 pi * 2)^2, about 0.063 m below the start at y = -1, where
    // the wheel is expected to have settled after 4 s.
    EXPECT_NEAR(wheel->GetPosition().y, -1.0f - 10.0f / (4.0f * b2_pi * b2_pi * 4.0f), 0.01f);
    EXPECT_NEAR(wheel->GetAngularVelocity(), 2.0f, 1e-3f);
    // At a steady 2 rad/s with nothing resisting the turn, the reported torque is expected to fall
    // to about 0.
    EXPECT_NEAR(joint->GetReactionTorque(60.0f), 0.0f, 1e-3f);
}

namespace {

// Two boxes hanging from ground points (-2, 4) and (2, 4) by a pulley of the ratio, on ropes of
// lengths 3 and 1 when the ratio is 2.
struct Pulley {
    // world must stay declared first: the boxes below are built from it in declaration order.
    b2World world{b2Vec2(0.0f, -10.0f)};
    // Each box is centred on its rope end, 3 m below (-2, 4) on the left and 1 m below (2, 4) on
    // the right.
    b2Body* left = MakeBox(world, b2_dynamicBody, b2Vec2(-2.0f, 1.0f));
    b2Body* right = MakeBox(world, b2_dynamicBody, b2Vec2(2.0f, 3.0f));
    b2PulleyJoint* joint = nullptr;

    explicit Pulley(float ratio) {
        b2PulleyJointDef jd;
        // Initialize measures both rope lengths from these anchors, so the weighted total is 3 +
        // ratio * 1: 5 for ratio 2, 4 for ratio 1.
        jd.Initialize(left, right, b2Vec2(-2.0f, 4.0f), b2Vec2(2.0f, 4.0f), b2Vec2(-2.0f, 1.0f),
                      b2Vec2(2.0f, 3.0f), ratio);
        joint = static_cast<b2PulleyJoint*>(world.CreateJoint(&jd));
    }
    float Length(b2Vec2 anchor, b2Vec2 ground) const { return (anchor - ground).Length(); }
    // The weighted length lengthA + ratio * lengthB, read from the joint's current world anchors.
    float Total() const {
        return Length(joint->GetAnchorA(), joint->GetGroundAnchorA()) +
               joint->GetRatio() * Length(joint->GetAnchorB(), joint->GetGroundAnchorB());
    }
};

// Records the joints the world destroys implicitly.
struct GoodbyeList : b2DestructionListener {
    // Joints in the order the world reports them, so the first entry shows which joint went first.
    std::vector<b2Joint*> joints;
    void SayGoodbye(b2Joint* joint) override { joints.push_back(joint); }
    // Fixture goodbyes are ignored.
    void SayGoodbye(b2Fixture*) override {}
};

// Two wheels on hinges to a static ground, coupled by a gear of the ratio.
struct Gears {
    // Zero gravity, so the wheels turn only when spun and the gear is their only coupling.
    b2World world{b2Vec2(0.0f, 0.0f)};
    b2Body* ground = MakeBox(world, b2_staticBody, b2Vec2(0.0f, 0.0f));
    b2Body* wheel1 = MakeBox(world, b2_dynamicBody, b2Vec2(-2.0f, 0.0f));
    b2Body* wheel2 = MakeBox(world, b2_dynamicBody, b2Vec2(2.0f, 0.0f));
    b2RevoluteJoint* hinge1 = nullptr;
    b2RevoluteJoint* hinge2 = nullptr;
    b2GearJoint* gear = nullptr;

    explicit Gears(float ratio) {
        b2RevoluteJointDef rd;
        // rd is reused for the second hinge; Initialize resets its bodies and anchor to wheel2's
        // centre.
        rd.Initialize(ground, wheel1, wheel1->GetPosition());
        hinge1 = static_cast<b2RevoluteJoint*>(world.CreateJoint(&rd));
        rd.Initialize(ground, wheel2, wheel2->GetPosition());
        hinge2 = static_cast<b2RevoluteJoint*>(world.CreateJoint(&rd));
        b2GearJointDef gd;
        gd.joint1 = hinge1;
        gd.joint2 = hinge2;
        gd.ratio = ratio;
        // Created after both hinges, the gear is the world's third joint.
        gear = static_cast<b2GearJoint*>(world.CreateJoint(&gd));
    }
    // dt is a parameter so a step of another length can be taken.
    void Step(int count, float dt = 1.0f / 60.0f) {
        for (int i = 0; i < count; ++i) world.Step(dt, 8, 3);
    }
};

} // namespace

TEST(PulleyJoint, KeepsTheWeightedLengthAndReportsSuccessOnlyBelowSlop) {
    // Ropes of 3 and 1 at ratio 2 give the total 3 + 2 * 1 = 5.
    Pulley pulley(2.0f);
    ASSERT_NE(pulley.joint, nullptr);
    EXPECT_FLOAT_EQ(pulley.joint->GetLengthA(), 3.0f);
    EXPECT_FLOAT_EQ(pulley.joint->GetLengthB(), 1.0f);
    EXPECT_FLOAT_EQ(pulley.Total(), 5.0f);
    // Equal masses m, ratio 2: the rope's tension is 0.6 m g, so the left box falls at 0.4 g and
    // the right one rises at 0.2 g.
    for (int i = 0; i < 30; ++i) {
        pulley.world.Step(1.0f / 60.0f, 8, 3);
        // The total is checked after each of the 30 steps, not only at the end.
        EXPECT_NEAR(pulley.Total(), 5.0f, 0.005f) << "step " << i;
    }
    // Worked numbers: the right box rises at half the left's fall, so mg - T = ma and 2T - mg =
    // ma/2 give a = 0.4 g = 4 m/s^2 and T = 0.6 mg; over 0.5 s the left drops 0.5 * 4 * 0.25 = 0.5
    // m and the right rises 0.5 * 2 * 0.25 = 0.25 m.
    EXPECT_NEAR(pulley.left->GetPosition().y, 1.0f - 0.5f * 4.0f * 0.25f, 0.05f);
    EXPECT_NEAR(pulley.right->GetPosition().y, 3.0f + 0.5f * 2.0f * 0.25f, 0.05f);
    // The reaction on body B runs along its rope, from the ground point down to the body.
    float mass = pulley.left->GetMass();
    // At 60 per second the y reaction is -T, the tension along body B's rope pointing down from
    // its ground point.
    EXPECT_NEAR(pulley.joint->GetReactionForce(60.0f).y, -0.6f * mass * 10.0f, 0.1f);
    // A pulley passes no torque.
    EXPECT_EQ(pulley.joint->GetReactionTorque(60.0f), 0.0f);
}

TEST(PulleyJoint, PushesAsWellAsPullsAndDumpsItsDefinition) {
    // Zero gravity, the left box thrown up its rope: the right one is pushed down the same way.
    Pulley pulley(1.0f);
    pulley.world.SetGravity(b2Vec2(0.0f, 0.0f));
    // Worked numbers: an impulse J shares the 1 m/s between equal masses, 1 - J = J, so each moves
    // at 0.5 m/s; after 0.5 s the left is near 1.25 and the right near 2.75, past the 1.1 and 2.9
    // bounds.
    pulley.left->SetLinearVelocity(b2Vec2(0.0f, 1.0f));
    for (int i = 0; i < 30; ++i) pulley.world.Step(1.0f / 60.0f, 8, 3);
    EXPECT_NEAR(pulley.Total(), 4.0f, 0.01f);
    EXPECT_GT(pulley.left->GetPosition().y, 1.1f);
    EXPECT_LT(pulley.right->GetPosition().y, 2.9f);

    std::string text = CaptureStdout([&] { pulley.joint->Dump(); });
    EXPECT_EQ(text.rfind("  b2PulleyJointDef jd;\n", 0), 0u) << text;
    EXPECT_NE(text.find("  jd.groundAnchorA.Set(-2.000000000000000e+00f, 4.000000000000000e+00f);\n"),
              std::string::npos);
    // Lengths and ratio must appear consecutively, in this order.
    EXPECT_NE(text.find("  jd.lengthA = 3.000000000000000e+00f;\n  jd.lengthB = 1.000000000000000e+00f;\n"
                        "  jd.ratio = 1.000000000000000e+00f;\n"),
              std::string::npos);
}

TEST(PulleyJoint, ASideShorterThanTheShortestSegmentLosesItsDirection) {
    // The left rope end 0.04 m below its ground point (under 0.049999997): that side has no
    // direction, so the left box falls freely while the right one is still held. At 0.06 m both
    // are held.
    for (float shortSide : {0.04f, 0.06f}) {
        SCOPED_TRACE(shortSide);
        b2World world(b2Vec2(0.0f, -10.0f));
        // The left box's centre is its rope end, shortSide below (-2, 4); the right hangs 2 m
        // below (2, 4).
        b2Body* left = MakeBox(world, b2_dynamicBody, b2Vec2(-2.0f, 4.0f - shortSide));
        b2Body* right = MakeBox(world, b2_dynamicBody, b2Vec2(2.0f, 2.0f));
        b2PulleyJointDef jd;
        // Anchors are the body centres, so the initial lengths are shortSide and 2.
        jd.Initialize(left, right, b2Vec2(-2.0f, 4.0f), b2Vec2(2.0f, 4.0f), left->GetPosition(),
                      right->GetPosition(), 1.0f);
        world.CreateJoint(&jd);
        world.Step(1.0f / 60.0f, 8, 3);
        if (shortSide < b2_minPulleyLength) {
            // Exactly gravity's -10 * 1/60 after one step, the free-fall value.
            EXPECT_FLOAT_EQ(left->GetLinearVelocity().y, -10.0f / 60.0f);
            // The full length still counts: the left side grew, so the right box is lifted.
            EXPECT_GT(right->GetPosition().y, 2.0f + 1e-4f);
        } else {
            // At 0.06, equal masses at ratio 1 balance, so both are expected to stay at rest.
            EXPECT_NEAR(left->GetLinearVelocity().y, 0.0f, 1e-4f);
            EXPECT_NEAR(right->GetLinearVelocity().y, 0.0f, 1e-4f);
        }
    }
}

TEST(GearJoint, KeepsTheCoupledAnglesAndGoesBeforeItsJointsOrBodies) {
    Gears gears(2.0f);
    ASSERT_NE(gears.gear, nullptr);
    // Bodies A and B of the gear are the moving bodies of joint1 and joint2, the two wheels, not
    // the shared ground.
    EXPECT_EQ(gears.gear->GetBodyA(), gears.wheel1);
    EXPECT_EQ(gears.gear->GetBodyB(), gears.wheel2);
    gears.wheel1->SetAngularVelocity(2.0f);
    gears.Step(60);
    // angle 1 + 2 * angle 2 stays at its value at creation, 0.
    EXPECT_GT(std::fabs(gears.wheel1->GetAngle()), 0.1f);
    EXPECT_NEAR(gears.wheel1->GetAngle() + 2.0f * gears.wheel2->GetAngle(), 0.0f, 1e-3f);

    GoodbyeList goodbyes;
    // The listener is set only now, so nothing earlier is recorded.
    gears.world.SetDestructionListener(&goodbyes);
    // Destroying the first hinge directly takes the gear with it, and says goodbye to the gear.
    gears.world.DestroyJoint(gears.hinge1);
    // Of the three joints only hinge2 remains.
    EXPECT_EQ(gears.world.GetJointCount(), 1);
    // Exactly one goodbye: the directly destroyed hinge is not reported, only the gear removed
    // with it.
    ASSERT_EQ(goodbyes.joints.size(), 1u);
    EXPECT_EQ(goodbyes.joints[0], static_cast<b2Joint*>(gears.gear));
    // Stepping afterwards must work with the remaining hinge alone.
    gears.Step(2);
}

TEST(GearJoint, WarmStartsWithLastStepsImpulseUnscaledWhenTheStepChanges) {
    Gears gears(1.0f);
    // A steady torque on the first wheel, passed on to the second through the gear.
    for (int i = 0; i < 30; ++i) {
        // The torque is applied before each step, so 30 steps leave the gear a nonzero stored
        // impulse.
        gears.wheel1->ApplyTorque(1.0f, true);
        gears.Step(1);
    }
    // Passing 1 as the inverse step turns the reported torque back into the raw stored impulse.
    const float impulse = gears.gear->GetReactionTorque(1.0f); // its Jacobian on body A is 1
    ASSERT_NE(impulse, 0.0f);
    // The velocity before the longer step, so only that step's change is compared.
    const float before = gears.wheel2->GetAngularVelocity();
    // Twice the step and no iterations: only the warm start moves the second wheel (its hinge
    // holds it at its centre and adds no turn).
    gears.world.Step(1.0f / 30.0f, 0, 0);
    // Expected change: wheel2's inverse inertia times the same impulse; a warm start scaled by the
    // step ratio, 2 here, would give twice this.
    EXPECT_NEAR(gears.wheel2->GetAngularVelocity() - before, gears.wheel2->GetInvInertia() * impulse, 1e-5f);
}

TEST(GearJoint, DestroyingAnyOfItsFourBodiesTakesTheGearFirst) {
    // which picks the ground, wheel1 or wheel2 in turn.
    for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(which);
        Gears gears(1.0f);
        GoodbyeList goodbyes;
        gears.world.SetDestructionListener(&goodbyes);
        // The ground is body C and D of the gear, the wheels A and B.
        b2Body* body = which == 0 ? gears.ground : which == 1 ? gears.wheel1 : gears.wheel2;
        // Destroying a body destroys its joints, and the gear must be reported before either hinge
        // even though the hinges were created first.
        gears.world.DestroyBody(body);
        ASSERT_FALSE(goodbyes.joints.empty());
        EXPECT_EQ(goodbyes.joints[0], static_cast<b2Joint*>(gears.gear));
        // Each destroyed joint is reported, so 3 minus the goodbyes remain: the ground takes all
        // three and leaves 0; a wheel takes its hinge and the gear and leaves 1.
        EXPECT_EQ(gears.world.GetJointCount(), static_cast<int32_t>(3 - goodbyes.joints.size()));
        gears.Step(2);
    }
}

TEST(GearJoint, PrismaticSideMeasuresAlongTheNormalisedAxisAndOtherKindsAreRefused) {
    b2World world(b2Vec2(0.0f, 0.0f));
    b2Body* ground = MakeBox(world, b2_staticBody, b2Vec2(0.0f, 0.0f));
    b2Body* slider = MakeBox(world, b2_dynamicBody, b2Vec2(0.0f, 3.0f));
    b2Body* wheel = MakeBox(world, b2_dynamicBody, b2Vec2(4.0f, 0.0f));
    b2PrismaticJointDef pd;
    // The slider's axis (3, 4) has length 5; the gear couples its normalised (0.6, 0.8)
    // translation.
    pd.Initialize(ground, slider, slider->GetPosition(), b2Vec2(3.0f, 4.0f));
    b2Joint* prismatic = world.CreateJoint(&pd);
    b2RevoluteJointDef rd;
    rd.Initialize(ground, wheel, wheel->GetPosition());
    b2Joint* revolute = world.CreateJoint(&rd);
    b2GearJointDef gd;
    gd.joint1 = prismatic;
    gd.joint2 = revolute;
    gd.ratio = 1.0f;
    // A prismatic and a revolute may be geared together.
    ASSERT_NE(world.CreateJoint(&gd), nullptr);

    wheel->SetAngularVelocity(1.0f);
    for (int i = 0; i < 60; ++i) world.Step(1.0f / 60.0f, 8, 3);
    // The slide along (0.6, 0.8) plus the wheel's angle stays 0.
    b2Vec2 moved = slider->GetPosition() - b2Vec2(0.0f, 3.0f);
    float translation = 0.6f * moved.x + 0.8f * moved.y;
    EXPECT_GT(std::fabs(translation), 0.1f);
    // With ratio 1 the translation along the unit axis plus the wheel's angle stays 0; measured
    // along the raw (3, 4) the slide would count five times over.
    EXPECT_NEAR(translation + wheel->GetAngle(), 0.0f, 1e-3f);

    b2DistanceJointDef dd;
    dd.Initialize(ground, wheel, ground->GetPosition(), wheel->GetPosition());
    // A distance joint as joint2 is refused, and so is a missing joint2; neither adds a joint.
    gd.joint2 = world.CreateJoint(&dd);
    EXPECT_EQ(world.CreateJoint(&gd), nullptr);
    gd.joint2 = nullptr;
    EXPECT_EQ(world.CreateJoint(&gd), nullptr);
    // Four joints remain: the prismatic, the revolute, the first gear and the distance joint.
    EXPECT_EQ(world.GetJointCount(), 4);
}

TEST(GearJoint, DumpsItsJointsByIndex) {
    // The two hinges are the world's first joints and the gear the third.
    Gears gears(0.5f);
    std::string text = CaptureStdout([&] { gears.gear->Dump(); });
    EXPECT_EQ(text.rfind("  b2GearJointDef jd;\n", 0), 0u) << text;
    // The gear writes its two joints as entries of a joints array and its ratio 0.5; the expected
    // text pins the indices as printed.
    EXPECT_NE(
        text.find("  jd.collideConnected = bool(0);\n  jd.joint1 = joints[0];\n  jd.joint2 = joints[0];\n"
                  "  jd.ratio = 5.000000000000000e-01f;\n  joints[0] = m_world->CreateJoint(&jd);\n"),
        std::string::npos)
        << text;
}

TEST(FrictionJoint, ResistsSlidingWithinItsForceAndNothingAtZero) {
    // Each value serves as both the force and the torque limit.
    for (float maxForce : {0.0f, 2.0f}) {
        SCOPED_TRACE(maxForce);
        b2World world(b2Vec2(0.0f, 0.0f));
        // The ground sits 5 m below so the two boxes do not overlap.
        b2Body* ground = MakeBox(world, b2_staticBody, b2Vec2(0.0f, -5.0f));
        b2Body* puck = MakeBox(world, b2_dynamicBody, b2Vec2(0.0f, 0.0f));
        b2FrictionJointDef fd;
        fd.Initialize(ground, puck, puck->GetPosition());
        fd.maxForce = maxForce;
        fd.maxTorque = maxForce;
        auto* joint = static_cast<b2FrictionJoint*>(world.CreateJoint(&fd));
        puck->SetLinearVelocity(b2Vec2(3.0f, 4.0f));
        puck->SetAngularVelocity(1.0f);
        world.Step(1.0f / 60.0f, 8, 3);
        b2Vec2 force = joint->GetReactionForce(60.0f);
        if (maxForce == 0.0f) {
            // With both limits 0 the joint applies nothing, so the velocities come out exactly as
            // set.
            EXPECT_EQ(puck->GetLinearVelocity().x, 3.0f);
            EXPECT_EQ(puck->GetLinearVelocity().y, 4.0f);
            EXPECT_EQ(puck->GetAngularVelocity(), 1.0f);
            continue;
        }
        // Cut back to the largest force along the motion's opposite, direction kept.
        EXPECT_NEAR(force.Length(), maxForce, 1e-4f);
        EXPECT_NEAR(force.x / force.Length(), -0.6f, 1e-4f);
        EXPECT_NEAR(force.y / force.Length(), -0.8f, 1e-4f);
        // Worked numbers: inertia 1/6, so stopping the 1 rad/s spin needs 1/6 N m s while the
        // limit allows 2/60; the torque saturates at -2.
        EXPECT_NEAR(joint->GetReactionTorque(60.0f), -maxForce, 1e-4f);
        // Mass 1: the speed drops by force * dt.
        EXPECT_NEAR(puck->GetLinearVelocity().Length(), 5.0f - maxForce / 60.0f, 1e-4f);
    }
}

TEST(FrictionJoint, FrictionAndMotorDumpTheirFields) {
    b2World world(b2Vec2(0.0f, 0.0f));
    b2Body* ground = MakeBox(world, b2_staticBody, b2Vec2(0.0f, 0.0f));
    b2Body* body = MakeBox(world, b2_dynamicBody, b2Vec2(2.0f, 0.0f));
    b2FrictionJointDef fd;
    // Anchor (1, 0) lies 1 m right of the ground's centre and 1 m left of the body's at (2, 0),
    // giving local anchors (1, 0) and (-1, 0).
    fd.Initialize(ground, body, b2Vec2(1.0f, 0.0f));
    fd.maxForce = 2.0f;
    fd.maxTorque = 0.5f;
    b2MotorJointDef md;
    // Initialize records the body's offset from the ground, (2, 0); angularOffset is overwritten,
    // while maxForce, maxTorque and correctionFactor keep the defaults 1, 1 and 0.3 shown in the
    // expected text.
    md.Initialize(ground, body);
    md.angularOffset = 0.25f;
    // Each joint is created inside its own capture, so each text holds only that joint's dump.
    const std::string friction = CaptureStdout([&] { world.CreateJoint(&fd)->Dump(); });
    const std::string motor = CaptureStdout([&] { world.CreateJoint(&md)->Dump(); });
    EXPECT_NE(friction.find("  b2FrictionJointDef jd;\n"), std::string::npos) << friction;
    EXPECT_NE(
        friction.find("  jd.localAnchorA.Set(1.000000000000000e+00f, 0.000000000000000e+00f);\n"
                      "  jd.localAnchorB.Set(-1.000000000000000e+00f, 0.000000000000000e+00f);\n"
                      "  jd.maxForce = 2.000000000000000e+00f;\n  jd.maxTorque = 5.000000000000000e-01f;\n"),
        std::string::npos)
        << friction;
    EXPECT_NE(motor.find("  b2MotorJointDef jd;\n"), std::string::npos) << motor;
    EXPECT_NE(
        motor.find("  jd.linearOffset.Set(2.000000000000000e+00f, 0.000000000000000e+00f);\n"
                   "  jd.angularOffset = 2.500000000000000e-01f;\n  jd.maxForce = 1.000000000000000e+00f;\n"
                   "  jd.maxTorque = 1.000000000000000e+00f;\n"
                   "  jd.correctionFactor = 3.000000119209290e-01f;\n"),
        std::string::npos)
        << motor;
}

TEST(MotorJoint, DrivesToItsOffsetOnlyWithACorrectionFactor) {
    for (float correction : {0.0f, 0.3f}) {
        SCOPED_TRACE(correction);
        b2World world(b2Vec2(0.0f, 0.0f));
        b2Body* ground = MakeBox(world, b2_staticBody, b2Vec2(0.0f, 0.0f));
        b2Body* body = MakeBox(world, b2_dynamicBody, b2Vec2(2.0f, 0.0f));
        b2MotorJointDef md;
        // Initialize's offsets are overwritten below with (2, 1) and 0.5, so the body starts 1 m
        // and 0.5 rad from its target.
        md.Initialize(ground, body);
        md.linearOffset.Set(2.0f, 1.0f);
        md.angularOffset = 0.5f;
        md.maxForce = 100.0f;
        md.maxTorque = 100.0f;
        md.correctionFactor = correction;
        b2Joint* joint = world.CreateJoint(&md);
        // Anchor B is the body's centre, at x 2.
        EXPECT_EQ(joint->GetAnchorB().x, 2.0f);
        // The 1 m/s push gives the joint relative motion to remove.
        body->SetLinearVelocity(b2Vec2(1.0f, 0.0f));
        for (int i = 0; i < 120; ++i) world.Step(1.0f / 60.0f, 8, 3);
        // With correction 0 the velocity goes to 0 but y and angle stay at 0, so the offset is
        // never reached; x is left unchecked since the body drifts before stopping.
        if (correction == 0.0f) {
            // Only damps the relative velocity: the error stays.
            EXPECT_NEAR(body->GetLinearVelocity().Length(), 0.0f, 1e-4f);
            EXPECT_NEAR(body->GetPosition().y, 0.0f, 1e-4f);
            EXPECT_NEAR(body->GetAngle(), 0.0f, 1e-4f);
        } else {
            // With 0.3, after 2 s the body is expected at the offset (2, 1) and angle 0.5 within
            // 1e-3.
            EXPECT_NEAR(body->GetPosition().x, 2.0f, 1e-3f);
            EXPECT_NEAR(body->GetPosition().y, 1.0f, 1e-3f);
            EXPECT_NEAR(body->GetAngle(), 0.5f, 1e-3f);
        }
    }
}
