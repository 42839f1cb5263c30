/*
 * Builds a neutral scene in the physics engine under test, steps it, and collects the same
 * per-body states and median step time that the Box2D reference writes, so the two results can be
 * compared directly. BuildEngineScene creates the world, then each body with its fixtures, then
 * the joints in scene order. CreateSceneJoint looks up bodies and earlier joints by index in the
 * partly built EngineScene, so a joint may only name joints listed before it. RunEngineScene moves
 * mouse targets before each step and records on the same steps as the reference. The EngineScene
 * owns the world and every chain shape it creates.
 */
#include "engine_scene.h"

#include "physics2d_engine/b2_distance_joint.h"
#include "physics2d_engine/b2_friction_joint.h"
#include "physics2d_engine/b2_gear_joint.h"
#include "physics2d_engine/b2_motor_joint.h"
#include "physics2d_engine/b2_mouse_joint.h"
#include "physics2d_engine/b2_prismatic_joint.h"
#include "physics2d_engine/b2_pulley_joint.h"
#include "physics2d_engine/b2_revolute_joint.h"
#include "physics2d_engine/b2_rope_joint.h"
#include "physics2d_engine/b2_weld_joint.h"
#include "physics2d_engine/b2_wheel_joint.h"

#include <algorithm>
#include <chrono>

using namespace QEL;

namespace Physics2DReference {

namespace {

b2Joint* CreateSceneJoint(EngineScene& built, const Joint& joint) {
    b2World& world = *built.world;
    const std::vector<float>& p = joint.params;
    // Here the gear gets only its two joints and the ratio; no bodies are set on the def.
    if (joint.kind == "gear") {
        b2GearJointDef jd;
        jd.joint1 = built.joints[static_cast<size_t>(joint.a)];
        jd.joint2 = built.joints[static_cast<size_t>(joint.b)];
        jd.ratio = joint.x;
        return world.CreateJoint(&jd);
    }
    b2Body* a = built.bodies[static_cast<size_t>(joint.a)];
    b2Body* b = built.bodies[static_cast<size_t>(joint.b)];
    const b2Vec2 at(joint.x, joint.y);
    if (joint.kind == "revolute") {
        b2RevoluteJointDef jd;
        jd.Initialize(a, b, at);
        return world.CreateJoint(&jd);
    }
    if (joint.kind == "weld") {
        b2WeldJointDef jd;
        jd.Initialize(a, b, at);
        return world.CreateJoint(&jd);
    }
    // This engine has its own rope joint: the two world anchors are turned into each body's local
    // points, and the maximum length is given directly.
    if (joint.kind == "rope") {
        b2RopeJointDef jd;
        jd.bodyA = a;
        jd.bodyB = b;
        jd.localAnchorA = a->GetLocalPoint(at);
        jd.localAnchorB = b->GetLocalPoint(b2Vec2(joint.x2, joint.y2));
        jd.maxLength = joint.maxLength;
        return world.CreateJoint(&jd);
    }
    if (joint.kind == "prismatic") {
        b2PrismaticJointDef jd;
        jd.Initialize(a, b, at, b2Vec2(p[0], p[1]));
        jd.enableLimit = p[2] != 0.0f;
        jd.lowerTranslation = p[3];
        jd.upperTranslation = p[4];
        jd.enableMotor = p[5] != 0.0f;
        jd.motorSpeed = p[6];
        jd.maxMotorForce = p[7];
        return world.CreateJoint(&jd);
    }
    if (joint.kind == "wheel") {
        b2WheelJointDef jd;
        jd.Initialize(a, b, at, b2Vec2(p[0], p[1]));
        // This engine takes frequency and damping ratio as they are, with no conversion through
        // the body masses.
        jd.frequencyHz = p[2];
        jd.dampingRatio = p[3];
        jd.enableMotor = p[4] != 0.0f;
        jd.motorSpeed = p[5];
        jd.maxMotorTorque = p[6];
        return world.CreateJoint(&jd);
    }
    if (joint.kind == "pulley") {
        b2PulleyJointDef jd;
        jd.Initialize(a, b, at, b2Vec2(p[0], p[1]), b2Vec2(p[2], p[3]), b2Vec2(p[4], p[5]), p[6]);
        return world.CreateJoint(&jd);
    }
    if (joint.kind == "friction") {
        b2FrictionJointDef jd;
        jd.Initialize(a, b, at);
        jd.maxForce = p[0];
        jd.maxTorque = p[1];
        return world.CreateJoint(&jd);
    }
    if (joint.kind == "motor") {
        b2MotorJointDef jd;
        jd.Initialize(a, b);
        jd.linearOffset = at;
        jd.angularOffset = p[0];
        jd.maxForce = p[1];
        jd.maxTorque = p[2];
        jd.correctionFactor = p[3];
        return world.CreateJoint(&jd);
    }
    if (joint.kind == "mouse") {
        b2MouseJointDef jd;
        jd.bodyA = a;
        jd.bodyB = b;
        jd.target = at;
        jd.maxForce = p[0];
        jd.frequencyHz = p[1];
        jd.dampingRatio = p[2];
        return world.CreateJoint(&jd);
    }
    // Every kind not matched above, distance included, becomes a distance joint between the two
    // anchors, using the def's defaults for everything else.
    b2DistanceJointDef jd;
    jd.Initialize(a, b, at, b2Vec2(joint.x2, joint.y2));
    return world.CreateJoint(&jd);
}

} // namespace

EngineScene BuildEngineScene(const Scene& scene, int workers) {
    EngineScene built;
    built.world = std::make_unique<b2World>(b2Vec2(scene.gravityX, scene.gravityY));
    b2World& world = *built.world;
    // The worker count is applied to the world before any body exists.
    world.SetThreading(workers);
    world.SetAllowSleeping(scene.sleep);
    world.SetContinuousPhysics(scene.continuous);
    for (const Body& desc : scene.bodies) {
        b2BodyDef def;
        def.type = static_cast<b2BodyType>(desc.type);
        def.position.Set(desc.x, desc.y);
        def.angle = desc.angle;
        def.linearVelocity.Set(desc.vx, desc.vy);
        def.angularVelocity = desc.w;
        def.bullet = desc.bullet;
        b2Body* body = world.CreateBody(&def);
        for (const Fixture& f : desc.fixtures) {
            b2FixtureDef fd;
            fd.density = f.density;
            fd.friction = f.friction;
            fd.restitution = f.restitution;
            // Points are decoded for every fixture; for a circle they are unused.
            int count = static_cast<int>(f.shape.points.size() / 2);
            std::vector<b2Vec2> points(static_cast<size_t>(count));
            for (int k = 0; k < count; ++k) points[k].Set(f.shape.points[2 * k], f.shape.points[2 * k + 1]);
            if (f.chain) {
                auto chain = std::make_unique<b2ChainShape>();
                if (f.loop) {
                    chain->CreateLoop(points.data(), count);
                } else {
                    chain->CreateChain(points.data(), count);
                    // The ghost vertices are set directly after CreateChain, using the same
                    // end-segment extension as the reference, so both engines see the same chain
                    // ends.
                    chain->m_prevVertex = points[0] + (points[0] - points[1]);
                    chain->m_nextVertex = points[count - 1] + (points[count - 1] - points[count - 2]);
                    chain->m_hasPrevVertex = chain->m_hasNextVertex = true;
                }
                fd.shape = chain.get();
                body->CreateFixture(&fd);
                // The chain moves into built.chains only after CreateFixture; moving a unique_ptr
                // keeps the address that fd.shape pointed to.
                built.chains.push_back(std::move(chain));
                continue;
            }
            if (f.shape.circle) {
                b2CircleShape circle;
                circle.m_radius = f.shape.radius;
                circle.m_p.Set(f.shape.px, f.shape.py);
                fd.shape = &circle;
                body->CreateFixture(&fd);
            } else {
                b2PolygonShape polygon;
                polygon.Set(points.data(), count);
                fd.shape = &polygon;
                body->CreateFixture(&fd);
            }
        }
        built.bodies.push_back(body);
    }
    for (const Joint& joint : scene.joints) built.joints.push_back(CreateSceneJoint(built, joint));
    return built;
}

// The field order is the same one the reference uses to fill BodyState, so both outputs line up
// field by field.
BodyState StateOf(const b2Body* body) {
    return {body->GetPosition().x,
            body->GetPosition().y,
            body->GetAngle(),
            body->GetLinearVelocity().x,
            body->GetLinearVelocity().y,
            body->GetAngularVelocity(),
            body->IsAwake()};
}

States RunEngineScene(const Scene& scene, int workers) {
    // built owns the world, which is destroyed when this function returns.
    EngineScene built = BuildEngineScene(scene, workers);
    States states;
    std::vector<double> times;
    times.reserve(static_cast<size_t>(scene.steps));
    for (int step = 1; step <= scene.steps; ++step) {
        for (size_t j = 0; j < scene.joints.size(); ++j) {
            if (scene.joints[j].kind != "mouse") continue;
            float x = 0.0f, y = 0.0f;
            MouseTarget(scene.joints[j], static_cast<float>(step) * scene.dt, x, y);
            static_cast<b2MouseJoint*>(built.joints[j])->SetTarget(b2Vec2(x, y));
        }
        auto start = std::chrono::steady_clock::now();
        built.world->Step(scene.dt, scene.velocityIterations, scene.positionIterations);
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        // Steps are recorded with the reference's rule, so both sides produce state rows for the
        // same step numbers.
        bool record = scene.recordEvery > 0 ? step % scene.recordEvery == 0 : step == scene.steps;
        if (!record) continue;
        states.steps.push_back(step);
        states.bodies.emplace_back();
        for (const b2Body* body : built.bodies) states.bodies.back().push_back(StateOf(body));
    }
    if (!times.empty()) {
        // The median is taken the same way as in the reference, so the step times can be compared
        // directly.
        std::nth_element(times.begin(), times.begin() + static_cast<long>(times.size() / 2), times.end());
        states.medianStepMs = times[times.size() / 2];
    }
    return states;
}

} // namespace Physics2DReference
