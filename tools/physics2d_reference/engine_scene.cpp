#include "engine_scene.h"

#include "physics2d_engine/b2_distance_joint.h"
#include "physics2d_engine/b2_revolute_joint.h"
#include "physics2d_engine/b2_rope_joint.h"
#include "physics2d_engine/b2_weld_joint.h"

#include <algorithm>
#include <chrono>

using namespace QEL;

namespace Physics2DReference {

EngineScene BuildEngineScene(const Scene& scene, int workers) {
    EngineScene built;
    built.world = std::make_unique<b2World>(b2Vec2(scene.gravityX, scene.gravityY));
    b2World& world = *built.world;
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
            int count = static_cast<int>(f.shape.points.size() / 2);
            std::vector<b2Vec2> points(static_cast<size_t>(count));
            for (int k = 0; k < count; ++k) points[k].Set(f.shape.points[2 * k], f.shape.points[2 * k + 1]);
            if (f.chain) {
                auto chain = std::make_unique<b2ChainShape>();
                if (f.loop) {
                    chain->CreateLoop(points.data(), count);
                } else {
                    chain->CreateChain(points.data(), count);
                    chain->m_prevVertex = points[0] + (points[0] - points[1]);
                    chain->m_nextVertex = points[count - 1] + (points[count - 1] - points[count - 2]);
                    chain->m_hasPrevVertex = chain->m_hasNextVertex = true;
                }
                fd.shape = chain.get();
                body->CreateFixture(&fd);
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
    for (const Joint& joint : scene.joints) {
        b2Body* a = built.bodies[static_cast<size_t>(joint.a)];
        b2Body* b = built.bodies[static_cast<size_t>(joint.b)];
        if (joint.kind == "revolute") {
            b2RevoluteJointDef jd;
            jd.Initialize(a, b, b2Vec2(joint.x, joint.y));
            world.CreateJoint(&jd);
        } else if (joint.kind == "weld") {
            b2WeldJointDef jd;
            jd.Initialize(a, b, b2Vec2(joint.x, joint.y));
            world.CreateJoint(&jd);
        } else if (joint.kind == "rope") {
            b2RopeJointDef jd;
            jd.bodyA = a;
            jd.bodyB = b;
            jd.localAnchorA = a->GetLocalPoint(b2Vec2(joint.x, joint.y));
            jd.localAnchorB = b->GetLocalPoint(b2Vec2(joint.x2, joint.y2));
            jd.maxLength = joint.maxLength;
            world.CreateJoint(&jd);
        } else {
            b2DistanceJointDef jd;
            jd.Initialize(a, b, b2Vec2(joint.x, joint.y), b2Vec2(joint.x2, joint.y2));
            world.CreateJoint(&jd);
        }
    }
    return built;
}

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
    EngineScene built = BuildEngineScene(scene, workers);
    States states;
    std::vector<double> times;
    times.reserve(static_cast<size_t>(scene.steps));
    for (int step = 1; step <= scene.steps; ++step) {
        auto start = std::chrono::steady_clock::now();
        built.world->Step(scene.dt, scene.velocityIterations, scene.positionIterations);
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        bool record = scene.recordEvery > 0 ? step % scene.recordEvery == 0 : step == scene.steps;
        if (!record) continue;
        states.steps.push_back(step);
        states.bodies.emplace_back();
        for (const b2Body* body : built.bodies) states.bodies.back().push_back(StateOf(body));
    }
    if (!times.empty()) {
        std::nth_element(times.begin(), times.begin() + static_cast<long>(times.size() / 2), times.end());
        states.medianStepMs = times[times.size() / 2];
    }
    return states;
}

} // namespace Physics2DReference
