// The joint framework and the revolute, distance, rope and mouse joints: types, limit states,
// setters, the matrix helpers and the dump text.

#include "physics2d_engine/b2_distance_joint.h"
#include "physics2d_engine/b2_mouse_joint.h"
#include "physics2d_engine/b2_prismatic_joint.h"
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

using namespace QEL;

namespace {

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
    QELTest::TempDir dir;
    std::string path = dir / "stdout.txt";
    std::fflush(stdout);
    int saved = dup(1);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    close(fd);
    call();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    return QELTest::ReadFile(path);
}

struct Hinge {
    b2World world{b2Vec2(0.0f, -10.0f)};
    b2Body* ground = MakeBox(world, b2_staticBody, b2Vec2(0.0f, 0.0f));
    b2Body* arm = MakeBox(world, b2_dynamicBody, b2Vec2(1.0f, 0.0f));
    b2RevoluteJoint* joint = nullptr;

    explicit Hinge(const std::function<void(b2RevoluteJointDef&)>& configure = {}) {
        b2RevoluteJointDef jd;
        jd.Initialize(ground, arm, b2Vec2(0.0f, 0.0f));
        if (configure) configure(jd);
        joint = static_cast<b2RevoluteJoint*>(world.CreateJoint(&jd));
    }
    void Step(int count = 1) {
        for (int i = 0; i < count; ++i) world.Step(1.0f / 60.0f, 8, 3);
    }
};

} // namespace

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

    b2Mat33 m;
    m.ex = {4.0f, 1.0f, 0.5f};
    m.ey = {1.0f, 3.0f, 0.25f};
    m.ez = {0.5f, 0.25f, 2.0f};
    b2Vec3 solved = m.Solve33(b2Vec3(1.0f, 2.0f, 3.0f));
    b2Mat33 inv = m.GetSymInverse33();
    EXPECT_NEAR(inv.ex.x * 1.0f + inv.ey.x * 2.0f + inv.ez.x * 3.0f, solved.x, 1e-6f);
    EXPECT_NEAR(inv.ex.y * 1.0f + inv.ey.y * 2.0f + inv.ez.y * 3.0f, solved.y, 1e-6f);
    EXPECT_NEAR(inv.ex.z * 1.0f + inv.ey.z * 2.0f + inv.ez.z * 3.0f, solved.z, 1e-6f);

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
        Hinge hinge([&](b2RevoluteJointDef& jd) {
            jd.enableLimit = true;
            jd.lowerAngle = c.lower;
            jd.upperAngle = c.upper;
        });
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
    held.Step(120);
    EXPECT_NEAR(held.joint->GetJointAngle(), 0.5f, 0.02f);
    EXPECT_EQ(held.joint->GetMotorImpulse(), 0.0f);
}

TEST(RevoluteJoint, LimitStopsTheFallAndMotorDrivesTheSpeed) {
    Hinge limited([](b2RevoluteJointDef& jd) {
        jd.enableLimit = true;
        jd.lowerAngle = -0.25f;
        jd.upperAngle = 0.25f;
    });
    limited.Step(120);
    EXPECT_NEAR(limited.joint->GetJointAngle(), -0.25f, b2_angularSlop);
    EXPECT_EQ(limited.joint->GetLimitState(), e_atLowerLimit);
    EXPECT_GT(limited.joint->GetReactionTorque(60.0f), 0.0f);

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
    b2Vec2 none = driven.joint->GetReactionForce(0.0f);
    EXPECT_EQ(none.x, 0.0f);
    EXPECT_EQ(none.y, 0.0f);

    // No torque, no drive.
    Hinge weak([](b2RevoluteJointDef& jd) {
        jd.enableMotor = true;
        jd.motorSpeed = 1.0f;
    });
    weak.world.SetGravity(b2Vec2(0.0f, 0.0f));
    weak.Step(10);
    EXPECT_EQ(weak.arm->GetAngularVelocity(), 0.0f);
}

TEST(RevoluteJoint, SettersWakeOnlyOnChangeAndKeepUnorderedLimits) {
    Hinge hinge([](b2RevoluteJointDef& jd) { jd.motorSpeed = 2.0f; });
    hinge.arm->SetAwake(false);
    hinge.joint->SetMotorSpeed(2.0f);
    EXPECT_FALSE(hinge.arm->IsAwake());
    hinge.joint->SetMotorSpeed(std::nanf(""));
    EXPECT_TRUE(hinge.arm->IsAwake());
    EXPECT_TRUE(std::isnan(hinge.joint->GetMotorSpeed()));

    hinge.arm->SetAwake(false);
    hinge.joint->SetLimits(1.0f, -1.0f);
    EXPECT_TRUE(hinge.arm->IsAwake());
    EXPECT_EQ(hinge.joint->GetLowerLimit(), 1.0f);
    EXPECT_EQ(hinge.joint->GetUpperLimit(), -1.0f);
}

TEST(DistanceJoint, RigidCorrectionIsClampedAndSucceedsOnlyBelowSlop) {
    // Anchors 1 m apart held at 0.5 m: each position iteration moves them at most 0.2 m.
    b2World world(b2Vec2(0.0f, 0.0f));
    b2Body* a = MakeBox(world, b2_staticBody, b2Vec2(0.0f, 0.0f));
    b2Body* b = MakeBox(world, b2_dynamicBody, b2Vec2(1.0f, 0.0f));
    b2DistanceJointDef jd;
    jd.Initialize(a, b, b2Vec2(0.0f, 0.0f), b2Vec2(1.0f, 0.0f));
    jd.length = 0.5f;
    world.CreateJoint(&jd);
    world.Step(1.0f / 60.0f, 0, 1);
    EXPECT_NEAR(b->GetPosition().x, 0.8f, 1e-5f);
    world.Step(1.0f / 60.0f, 0, 1);
    EXPECT_NEAR(b->GetPosition().x, 0.6f, 1e-5f);
    for (int i = 0; i < 5; ++i) world.Step(1.0f / 60.0f, 8, 3);
    EXPECT_NEAR(b->GetPosition().x, 0.5f, b2_linearSlop);
}

TEST(Joint, DumpWritesTheDefinitionAsText) {
    b2World world(b2Vec2(0.0f, -10.0f));
    b2Body* a = MakeBox(world, b2_staticBody, b2Vec2(0.0f, 0.0f));
    b2Body* b = MakeBox(world, b2_dynamicBody, b2Vec2(2.0f, 0.0f));
    b2DistanceJointDef dd;
    dd.bodyA = a;
    dd.bodyB = b;
    dd.localAnchorB.Set(1.0f, 0.0f);
    b2Joint* distance = world.CreateJoint(&dd);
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
    rd.Initialize(a, b, b2Vec2(1.0f, 0.0f));
    rd.enableMotor = true;
    std::string text = CaptureStdout([&] { world.CreateJoint(&rd)->Dump(); });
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
    world.Step(1.0f / 60.0f, 8, 3);
    EXPECT_FLOAT_EQ(b->GetLinearVelocity().x, -0.5f);
    EXPECT_EQ(rope->GetReactionForce(60.0f).x, 0.0f);
    // Moving away fast: stopped at the length within one step.
    b->SetLinearVelocity(b2Vec2(120.0f, 0.0f));
    world.Step(1.0f / 60.0f, 8, 3);
    EXPECT_LE(b->GetPosition().x, 2.0f + b2_linearSlop);
    EXPECT_LT(rope->GetReactionForce(60.0f).x, 0.0f);
}

TEST(MouseJoint, PullsWithinItsForceAndDampsTheSpin) {
    b2World world(b2Vec2(0.0f, 0.0f));
    b2Body* ground = MakeBox(world, b2_staticBody, b2Vec2(0.0f, -10.0f));
    b2Body* box = MakeBox(world, b2_dynamicBody, b2Vec2(0.0f, 0.0f));
    b2MouseJointDef md;
    md.bodyA = ground;
    md.bodyB = box;
    md.target.Set(0.5f, 0.0f);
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
    EXPECT_LE(mouse->GetReactionForce(60.0f).Length(), 2.0f + 1e-4f);

    // No force: only the 0.98 spin damping remains.
    mouse->SetMaxForce(0.0f);
    box->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
    box->SetAngularVelocity(1.0f);
    world.Step(1.0f / 60.0f, 8, 3);
    EXPECT_FLOAT_EQ(box->GetAngularVelocity(), 0.98f);

    // The same target wakes nothing.
    box->SetAwake(false);
    mouse->SetTarget(mouse->GetTarget());
    EXPECT_FALSE(box->IsAwake());
    EXPECT_EQ(CaptureStdout([&] { mouse->Dump(); }), "Mouse joint dumping is not supported.\n");
}

TEST(PrismaticJoint, AxisLimitsAndMotor) {
    b2World world(b2Vec2(0.0f, -10.0f));
    b2Body* ground = MakeBox(world, b2_staticBody, b2Vec2(0.0f, 0.0f));
    b2Body* slider = MakeBox(world, b2_dynamicBody, b2Vec2(0.0f, 0.0f));
    b2PrismaticJointDef pd;
    pd.Initialize(ground, slider, b2Vec2(0.0f, 0.0f), b2Vec2(3.0f, 4.0f));
    pd.enableLimit = true;
    pd.lowerTranslation = -1.0f;
    pd.upperTranslation = 1.0f;
    auto* joint = static_cast<b2PrismaticJoint*>(world.CreateJoint(&pd));
    EXPECT_FLOAT_EQ(joint->GetLocalAxisA().x, 0.6f);
    EXPECT_FLOAT_EQ(joint->GetLocalAxisA().y, 0.8f);

    // Gravity slides the box down the axis to the lower limit, where it stays, on the axis.
    for (int i = 0; i < 120; ++i) world.Step(1.0f / 60.0f, 8, 3);
    EXPECT_EQ(joint->GetLimitState(), e_atLowerLimit);
    EXPECT_NEAR(slider->GetPosition().x, -0.6f, 0.01f);
    EXPECT_NEAR(slider->GetPosition().y, -0.8f, 0.01f);
    EXPECT_NEAR(slider->GetAngle(), 0.0f, 0.01f);

    // The motor drives it up at its speed.
    joint->EnableMotor(true);
    joint->SetMaxMotorForce(1000.0f);
    joint->SetMotorSpeed(0.5f);
    for (int i = 0; i < 30; ++i) world.Step(1.0f / 60.0f, 8, 3);
    EXPECT_NEAR(b2Dot(slider->GetLinearVelocity(), b2Vec2(0.6f, 0.8f)), 0.5f, 1e-3f);

    // Limits closer than 0.01 hold one translation; the motor is not solved.
    joint->SetLimits(0.25f, 0.255f);
    world.Step(1.0f / 60.0f, 8, 3);
    EXPECT_EQ(joint->GetLimitState(), e_equalLimits);
    for (int i = 0; i < 60; ++i) world.Step(1.0f / 60.0f, 8, 3);
    EXPECT_NEAR(slider->GetPosition().x, 0.15f, 0.01f);
    EXPECT_NEAR(slider->GetPosition().y, 0.2f, 0.01f);

    std::string text = CaptureStdout([&] { joint->Dump(); });
    EXPECT_NE(text.find("  jd.localAxisA.Set(6.000000238418579e-01f, 8.000000119209290e-01f);\n"),
              std::string::npos)
        << text;
}

TEST(WheelJoint, HoldsTheLineSpringsAlongItAndDrivesTheWheel) {
    b2World world(b2Vec2(0.0f, -10.0f));
    b2Body* chassis = MakeBox(world, b2_staticBody, b2Vec2(0.0f, 0.0f));
    b2Body* wheel = MakeBox(world, b2_dynamicBody, b2Vec2(0.0f, -1.0f));
    b2WheelJointDef wd;
    wd.Initialize(chassis, wheel, wheel->GetPosition(), b2Vec2(0.0f, 1.0f));
    wd.enableMotor = true;
    wd.motorSpeed = 2.0f;
    wd.maxMotorTorque = 100.0f;
    auto* joint = static_cast<b2WheelJoint*>(world.CreateJoint(&wd));
    for (int i = 0; i < 240; ++i) world.Step(1.0f / 60.0f, 8, 3);
    // On the vertical line, sagging under gravity against the 2 Hz spring (g / omega^2 = 0.063 m).
    EXPECT_NEAR(wheel->GetPosition().x, 0.0f, 1e-3f);
    EXPECT_NEAR(wheel->GetPosition().y, -1.0f - 10.0f / (4.0f * b2_pi * b2_pi * 4.0f), 0.01f);
    EXPECT_NEAR(wheel->GetAngularVelocity(), 2.0f, 1e-3f);
    EXPECT_NEAR(joint->GetReactionTorque(60.0f), 0.0f, 1e-3f);
}
