// The outside reference for the physics engine's tests and benchmark: runs a neutral scene or
// case file through Debian's Box2D (public API only) and writes the results in the neutral format.
// Usage: physics2d_reference scene|cases|rays <input> <output>

#include "scene_file.h"

#include <box2d/b2_distance.h>
#include <box2d/b2_time_of_impact.h>
#include <box2d/box2d.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace Physics2DReference;

namespace {

// Reads the whole file in binary mode. It returns false only when the file cannot be opened.
bool ReadFile(const char* path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

// Owns the Box2D shape made from a neutral one.
struct OwnedShape {
    // Both shapes are held by value, and isCircle picks which one Get returns, so that pointer is
    // valid only while this OwnedShape lives.
    b2CircleShape circle;
    b2PolygonShape polygon;
    bool isCircle = false;
    const b2Shape* Get() const { return isCircle ? static_cast<const b2Shape*>(&circle) : &polygon; }
};

// A circle always succeeds. A polygon needs 3 to b2_maxPolygonVertices points, read as x,y pairs;
// an odd trailing coordinate is dropped by the division, so 7 numbers give 3 points.
bool MakeShape(const Shape& shape, OwnedShape& out) {
    out.isCircle = shape.circle;
    if (shape.circle) {
        out.circle.m_radius = shape.radius;
        out.circle.m_p.Set(shape.px, shape.py);
        return true;
    }
    int count = static_cast<int>(shape.points.size() / 2);
    if (count < 3 || count > b2_maxPolygonVertices) return false;
    b2Vec2 points[b2_maxPolygonVertices];
    for (int i = 0; i < count; ++i) points[i].Set(shape.points[2 * i], shape.points[2 * i + 1]);
    out.polygon.Set(points, count);
    return true;
}

// Each value is printed with %.9g, enough digits for a float to round-trip, separated by single
// spaces and ended by a newline: {1, 0.5} gives "1 0.5\n".
std::string Format(std::initializer_list<double> values) {
    std::string out;
    char buffer[32];
    for (double v : values) {
        std::snprintf(buffer, sizeof buffer, "%s%.9g", out.empty() ? "" : " ", v);
        out += buffer;
    }
    return out + "\n";
}

// Consumes count tokens starting at i and advances i past them. It fails only when the tokens run
// out; strtof's end pointer is not checked, so a non-numeric token reads as 0.
bool ReadFloats(const std::vector<std::string>& t, size_t& i, float* values, int count) {
    for (int k = 0; k < count; ++k) {
        if (i >= t.size()) return false;
        values[k] = std::strtof(t[i++].c_str(), nullptr);
    }
    return true;
}

// The three values are x, y and an angle in radians.
b2Transform MakeTransform(const float* v) {
    b2Transform xf;
    xf.Set(b2Vec2(v[0], v[1]), v[2]);
    return xf;
}

// The eight values are local centre x,y, start centre x,y, start angle, end centre x,y and end
// angle. alpha0 of 0 makes the sweep start at time 0.
b2Sweep MakeSweep(const float* v) {
    b2Sweep sweep;
    sweep.localCenter.Set(v[0], v[1]);
    sweep.c0.Set(v[2], v[3]);
    sweep.a0 = v[4];
    sweep.c.Set(v[5], v[6]);
    sweep.a = v[7];
    sweep.alpha0 = 0.0f;
    return sweep;
}

// One answer line per case line; "error" for a line it cannot read.
std::string RunCase(const std::string& line) {
    // A blank line yields an empty string, so it adds no answer line, not even "error".
    std::vector<std::string> t = Tokens(line);
    if (t.empty()) return "";
    const std::string op = t[0];
    size_t i = 1;
    Shape neutralA, neutralB;
    OwnedShape a, b;
    float xfA[3], xfB[3], extra[8];
    // Every op begins with shape A. After that, mass reads a density, toi reads its own token
    // list, and every other op reads A's transform first.
    if (!ReadShape(t, i, neutralA) || !MakeShape(neutralA, a)) return "error\n";
    if (op == "mass") {
        if (!ReadFloats(t, i, extra, 1)) return "error\n";
        b2MassData md;
        a.Get()->ComputeMass(&md, extra[0]);
        return Format({md.mass, md.center.x, md.center.y, md.I});
    }
    if (op == "toi") {
        float sweepA[8], sweepB[8];
        // For toi the token order is shape A, sweep A, shape B, sweep B, tMax; a failure in any
        // read or shape gives "error".
        if (!ReadFloats(t, i, sweepA, 8) || !ReadShape(t, i, neutralB) || !MakeShape(neutralB, b) ||
            !ReadFloats(t, i, sweepB, 8) || !ReadFloats(t, i, extra, 1)) {
            return "error\n";
        }
        b2TOIInput input;
        input.proxyA.Set(a.Get(), 0);
        input.proxyB.Set(b.Get(), 0);
        input.sweepA = MakeSweep(sweepA);
        input.sweepB = MakeSweep(sweepB);
        input.tMax = extra[0];
        b2TOIOutput output;
        b2TimeOfImpact(&output, &input);
        // The state is b2TOIOutput's enum value written as a number, followed by t.
        return Format({static_cast<double>(output.state), output.t});
    }
    if (!ReadFloats(t, i, xfA, 3)) return "error\n";
    b2Transform transformA = MakeTransform(xfA);
    if (op == "aabb") {
        b2AABB box;
        // Child index 0 is used throughout because only single-child circle and polygon shapes are
        // built here.
        a.Get()->ComputeAABB(&box, transformA, 0);
        return Format({box.lowerBound.x, box.lowerBound.y, box.upperBound.x, box.upperBound.y});
    }
    if (op == "point") {
        if (!ReadFloats(t, i, extra, 2)) return "error\n";
        return Format({a.Get()->TestPoint(transformA, b2Vec2(extra[0], extra[1])) ? 1.0 : 0.0});
    }
    if (op == "ray") {
        if (!ReadFloats(t, i, extra, 5)) return "error\n";
        b2RayCastInput input;
        input.p1.Set(extra[0], extra[1]);
        input.p2.Set(extra[2], extra[3]);
        input.maxFraction = extra[4];
        b2RayCastOutput output;
        bool hit = a.Get()->RayCast(&output, input, transformA, 0);
        // A miss still prints four numbers, so every ray answer has the same width: hit flag,
        // fraction, normal x, normal y.
        if (!hit) return Format({0.0, 0.0, 0.0, 0.0});
        return Format({1.0, output.fraction, output.normal.x, output.normal.y});
    }
    // manifold and distance then read shape B and its transform. An unknown op also reads these
    // before it answers "error".
    if (!ReadShape(t, i, neutralB) || !MakeShape(neutralB, b) || !ReadFloats(t, i, xfB, 3)) return "error\n";
    b2Transform transformB = MakeTransform(xfB);
    if (op == "manifold") {
        b2Manifold manifold;
        // There is no branch for circle A with polygon B, because the library collides only
        // polygon against circle. Such a case answers "error", so case files must list the polygon
        // first.
        if (a.isCircle && b.isCircle) {
            b2CollideCircles(&manifold, &a.circle, transformA, &b.circle, transformB);
        } else if (!a.isCircle && b.isCircle) {
            b2CollidePolygonAndCircle(&manifold, &a.polygon, transformA, &b.circle, transformB);
        } else if (!a.isCircle && !b.isCircle) {
            b2CollidePolygons(&manifold, &a.polygon, transformA, &b.polygon, transformB);
        } else {
            return "error\n";
        }
        b2WorldManifold world;
        // The world manifold turns the local manifold into a world normal and world points using
        // each shape's radius.
        world.Initialize(&manifold, transformA, a.Get()->m_radius, transformB, b.Get()->m_radius);
        // No contact prints seven zeros, the same width as a contact line.
        if (manifold.pointCount == 0) return Format({0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0});
        // With one contact point, the second point repeats the first, so a contact line always has
        // seven numbers.
        b2Vec2 second = manifold.pointCount > 1 ? world.points[1] : world.points[0];
        return Format({static_cast<double>(manifold.pointCount), world.normal.x, world.normal.y,
                       world.points[0].x, world.points[0].y, second.x, second.y});
    }
    if (op == "distance") {
        b2DistanceInput input;
        input.proxyA.Set(a.Get(), 0);
        input.proxyB.Set(b.Get(), 0);
        input.transformA = transformA;
        input.transformB = transformB;
        // With radii on, distance is measured between the rounded surfaces: two circles of radius
        // 1 whose centres are 5 apart report 3.
        input.useRadii = true;
        b2SimplexCache cache;
        // A zero count makes b2Distance build its simplex from scratch instead of reusing an
        // earlier one.
        cache.count = 0;
        b2DistanceOutput output;
        b2Distance(&output, &cache, &input);
        // Overlap is computed separately with b2TestOverlap and appended as 1 or 0.
        bool overlap = b2TestOverlap(a.Get(), 0, b.Get(), 0, transformA, transformB);
        return Format({output.distance, output.pointA.x, output.pointA.y, output.pointB.x, output.pointB.y,
                       overlap ? 1.0 : 0.0});
    }
    return "error\n";
}

bool BuildWorld(const Scene& scene, b2World& world, std::vector<b2Body*>& bodies,
                std::vector<b2Joint*>& joints);

// Returns 1 when a fixture shape cannot be built; otherwise it returns 0 and puts the states text
// in out.
int RunScene(const Scene& scene, std::string& out) {
    b2World world(b2Vec2(scene.gravityX, scene.gravityY));
    std::vector<b2Body*> bodies;
    std::vector<b2Joint*> joints;
    if (!BuildWorld(scene, world, bodies, joints)) return 1;
    States states;
    std::vector<double> times;
    times.reserve(static_cast<size_t>(scene.steps));
    // Steps count from 1, so the mouse target set before a step is the one for time step*dt, the
    // end of that step.
    for (int step = 1; step <= scene.steps; ++step) {
        for (size_t j = 0; j < scene.joints.size(); ++j) {
            if (scene.joints[j].kind != "mouse") continue;
            float x = 0.0f, y = 0.0f;
            MouseTarget(scene.joints[j], static_cast<float>(step) * scene.dt, x, y);
            // joints[j] matches scene.joints[j] because BuildWorld pushes exactly one joint per
            // scene joint, in order.
            static_cast<b2MouseJoint*>(joints[j])->SetTarget(b2Vec2(x, y));
        }
        // Only world.Step is timed; target updates and recording are left out of the measurement.
        auto start = std::chrono::steady_clock::now();
        world.Step(scene.dt, scene.velocityIterations, scene.positionIterations);
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        // A positive recordEvery records every Nth step: 100 steps with recordEvery 30 record
        // steps 30, 60 and 90, but not step 100. A value of 0 or less records only the last step.
        bool record = scene.recordEvery > 0 ? step % scene.recordEvery == 0 : step == scene.steps;
        if (!record) continue;
        states.steps.push_back(step);
        states.bodies.emplace_back();
        for (b2Body* body : bodies) {
            BodyState s{body->GetPosition().x,
                        body->GetPosition().y,
                        body->GetAngle(),
                        body->GetLinearVelocity().x,
                        body->GetLinearVelocity().y,
                        body->GetAngularVelocity(),
                        body->IsAwake()};
            states.bodies.back().push_back(s);
        }
    }
    if (!times.empty()) {
        // nth_element only partly reorders the times. For an even count it gives the upper middle
        // value: times 1, 2, 3, 4 give 3.
        std::nth_element(times.begin(), times.begin() + static_cast<long>(times.size() / 2), times.end());
        states.medianStepMs = times[times.size() / 2];
    }
    out = WriteStates(states);
    return 0;
}

// Springs are given as frequency and damping ratio; 2.4 takes stiffness and damping, converted
// with the two bodies' masses.
b2Joint* CreateSceneJoint(b2World& world, const std::vector<b2Body*>& bodies,
                          const std::vector<b2Joint*>& joints, const Joint& joint) {
    const std::vector<float>& p = joint.params;
    // For gear, a and b index joints, not bodies, so they must name joints created earlier in the
    // scene list. The gear's bodies are the second body of each of those joints.
    if (joint.kind == "gear") {
        b2GearJointDef jd;
        jd.joint1 = joints[static_cast<size_t>(joint.a)];
        jd.joint2 = joints[static_cast<size_t>(joint.b)];
        jd.bodyA = jd.joint1->GetBodyB();
        jd.bodyB = jd.joint2->GetBodyB();
        jd.ratio = joint.x;
        return world.CreateJoint(&jd);
    }
    b2Body* a = bodies[static_cast<size_t>(joint.a)];
    b2Body* b = bodies[static_cast<size_t>(joint.b)];
    // at is the world anchor for most kinds; motor uses it as the linear offset, and mouse uses it
    // as the first target.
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
    if (joint.kind == "prismatic") {
        b2PrismaticJointDef jd;
        // Prismatic params are axis x,y, limit flag, lower and upper translation, motor flag,
        // motor speed and max motor force.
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
        // Wheel params are axis x,y, frequency, damping ratio, motor flag, speed and max torque.
        b2LinearStiffness(jd.stiffness, jd.damping, p[2], p[3], a, b);
        jd.enableMotor = p[4] != 0.0f;
        jd.motorSpeed = p[5];
        jd.maxMotorTorque = p[6];
        return world.CreateJoint(&jd);
    }
    if (joint.kind == "pulley") {
        b2PulleyJointDef jd;
        // at is anchor A; the params are ground anchor A, ground anchor B, anchor B and the ratio.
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
        // Initialize takes the bodies' current offsets, which are then replaced by at and p[0].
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
        // Mouse params are p[0] for max force and p[1], p[2] for frequency and damping ratio,
        // converted like the wheel spring.
        b2LinearStiffness(jd.stiffness, jd.damping, p[1], p[2], a, b);
        return world.CreateJoint(&jd);
    }
    // Minimum = maximum = length and no spring make it rigid; minimum 0 makes it a rope.
    b2DistanceJointDef jd;
    // Every kind not matched above ends here, distance and rope included. The second anchor comes
    // from x2,y2, and the length is the current distance between the two anchors.
    jd.Initialize(a, b, at, b2Vec2(joint.x2, joint.y2));
    jd.minLength = jd.maxLength = jd.length;
    if (joint.kind == "rope") {
        jd.minLength = 0.0f;
        // A rope has minimum 0 and its own maximum, so the joint resists only stretching past
        // maxLength.
        jd.maxLength = joint.maxLength;
    }
    jd.stiffness = 0.0f;
    jd.damping = 0.0f;
    return world.CreateJoint(&jd);
}

bool BuildWorld(const Scene& scene, b2World& world, std::vector<b2Body*>& bodies,
                std::vector<b2Joint*>& joints) {
    // Sleeping and continuous collision are set on the world before any body is created.
    world.SetAllowSleeping(scene.sleep);
    world.SetContinuousPhysics(scene.continuous);
    for (const Body& desc : scene.bodies) {
        b2BodyDef def;
        // The scene's body type number is cast straight to b2BodyType, so scene files use Box2D's
        // numbering.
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
            if (f.chain) {
                int count = static_cast<int>(f.shape.points.size() / 2);
                std::vector<b2Vec2> points(static_cast<size_t>(count));
                for (int k = 0; k < count; ++k)
                    points[k].Set(f.shape.points[2 * k], f.shape.points[2 * k + 1]);
                b2ChainShape chain;
                if (f.loop) {
                    chain.CreateLoop(points.data(), count);
                } else {
                    // Ghost vertices continue the end segments straight on.
                    b2Vec2 prev = points[0] + (points[0] - points[1]);
                    // Each ghost vertex extends the end segment by its own length: for points
                    // (0,0),(1,0),(2,0), prev is (-1,0) and next is (3,0). An open chain therefore
                    // needs at least two points.
                    b2Vec2 next = points[count - 1] + (points[count - 1] - points[count - 2]);
                    chain.CreateChain(points.data(), count, prev, next);
                }
                // The chain is local, but Box2D copies the shape into the fixture, so it may go
                // out of scope after CreateFixture.
                fd.shape = &chain;
                body->CreateFixture(&fd);
                continue;
            }
            OwnedShape shape;
            // A bad polygon stops the build with false, and the bodies already created stay in the
            // world.
            if (!MakeShape(f.shape, shape)) return false;
            fd.shape = shape.Get();
            body->CreateFixture(&fd);
        }
        bodies.push_back(body);
    }
    // Joints are created after all bodies and pushed in scene order, so a gear can find its two
    // earlier joints in joints.
    for (const Joint& joint : scene.joints) joints.push_back(CreateSceneJoint(world, bodies, joints, joint));
    return true;
}

// The nearest fixture along a ray.
class ClosestHit : public b2RayCastCallback {
public:
    // Returning the fraction clips the ray at this hit, so later reports can only be closer and
    // the last one stored is the nearest.
    float ReportFixture(b2Fixture*, const b2Vec2&, const b2Vec2&, float fraction) override {
        hit = true;
        closest = fraction;
        return fraction;
    }
    bool hit = false;
    // closest starts at 1, the end of the ray, and is meaningful only when hit is set.
    float closest = 1.0f;
};

// The scene's lines, then "ray x1 y1 x2 y2" lines; answers "hit fraction" or "miss" per ray, then
// "time msPerRay" over all rays cast "repeat" times.
int RunRays(const std::string& input, std::string& out) {
    std::istringstream in(input);
    std::string line, sceneText;
    std::vector<std::vector<float>> rays;
    int repeat = 1;
    while (std::getline(in, line)) {
        std::vector<std::string> t = Tokens(line);
        // A ray line needs exactly five tokens and a repeat line exactly two. Any other line, a
        // malformed ray line included, is added to the scene text.
        if (!t.empty() && t[0] == "ray" && t.size() == 5) {
            rays.push_back({std::stof(t[1]), std::stof(t[2]), std::stof(t[3]), std::stof(t[4])});
        } else if (!t.empty() && t[0] == "repeat" && t.size() == 2) {
            // repeat is at least 1, so every ray is cast at least once.
            repeat = std::max(1, std::stoi(t[1]));
        } else {
            sceneText += line + "\n";
        }
    }
    Scene scene;
    if (!ParseScene(sceneText, scene)) return 2;
    b2World world(b2Vec2(scene.gravityX, scene.gravityY));
    std::vector<b2Body*> bodies;
    std::vector<b2Joint*> joints;
    if (!BuildWorld(scene, world, bodies, joints)) return 1;
    // A single step runs before any ray is cast, so the rays test the world as it is after that
    // step.
    world.Step(scene.dt, scene.velocityIterations, scene.positionIterations);
    std::vector<ClosestHit> results(rays.size());
    auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < repeat; ++r) {
        for (size_t i = 0; i < rays.size(); ++i) {
            // Each result is reset on every pass, so only the last pass's answers are written.
            results[i] = ClosestHit();
            world.RayCast(&results[i], b2Vec2(rays[i][0], rays[i][1]), b2Vec2(rays[i][2], rays[i][3]));
        }
    }
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    char text[64];
    for (const ClosestHit& result : results) {
        if (result.hit) {
            std::snprintf(text, sizeof text, "hit %.9g\n", static_cast<double>(result.closest));
            out += text;
        } else {
            out += "miss\n";
        }
    }
    // Time per ray is the total time divided by rays times repeat: 2 rays, repeat 10 and 4 ms give
    // 0.2. With no rays it is 0.
    std::snprintf(text, sizeof text, "time %.9g\n", rays.empty() ? 0.0 : ms / (double(rays.size()) * repeat));
    out += text;
    return 0;
}

} // namespace

// Exits with 2 for usage, read or parse errors, 1 when the output cannot be written, and 0
// otherwise.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s scene|cases <input> <output>\n", argv[0]);
        return 2;
    }
    std::string input;
    if (!ReadFile(argv[2], input)) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 2;
    }
    std::string out;
    std::string mode = argv[1];
    if (mode == "scene") {
        Scene scene;
        if (!ParseScene(input, scene)) {
            std::fprintf(stderr, "bad scene file\n");
            return 2;
        }
        if (RunScene(scene, out) != 0) {
            std::fprintf(stderr, "bad shape in scene\n");
            return 2;
        }
    } else if (mode == "rays") {
        if (int rc = RunRays(input, out); rc != 0) {
            std::fprintf(stderr, "bad ray scene\n");
            return 2;
        }
    } else if (mode == "cases") {
        // Each input line is answered in turn, and the answers are joined in the same order.
        std::istringstream in(input);
        std::string line;
        while (std::getline(in, line)) out += RunCase(line);
    } else {
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 2;
    }
    // The output file is opened only after every mode has finished without error, so a failed run
    // writes no file.
    std::ofstream file(argv[3], std::ios::binary);
    file << out;
    return file ? 0 : 1;
}
