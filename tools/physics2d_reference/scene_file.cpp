/*
 * Converts the neutral scene and recorded body states to and from their line-based text, and
 * builds the shared test scenes. Writers put one record on each line and print floats through
 * Append. Parsers split each line with Tokens and read it left to right through ReadFloat, ReadInt
 * and ReadShape, which move a shared token index forward and fail on a missing or non-numeric
 * token. ParseScene attaches fixture and chain lines to the most recent body, so a body line must
 * come before them, and it checks joint body numbers only after the whole text is read. The scene
 * builders draw their numbers from a fixed generator, so each seed gives the same scene.
 */
#include "scene_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace Physics2DReference {

namespace {

// Writes a leading space and nine significant digits, which is enough for strtof to read the float
// back to the same value, so a written scene parses to identical numbers.
void Append(std::string& out, float value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, " %.9g", static_cast<double>(value));
    out += buffer;
}

// Advances i only on success. strtof accepts any numeric prefix, so "1.5x" reads as 1.5. A token
// with no numeric prefix, or running past the last token, returns false.
bool ReadFloat(const std::vector<std::string>& tokens, size_t& i, float& value) {
    if (i >= tokens.size()) return false;
    char* end = nullptr;
    value = std::strtof(tokens[i].c_str(), &end);
    if (end == tokens[i].c_str()) return false;
    ++i;
    return true;
}

// Truncates toward zero, so "3.7" gives 3 and "-1.5" gives -1; "1e3" gives 1000.
bool ReadInt(const std::vector<std::string>& tokens, size_t& i, int& value) {
    float f = 0.0f;
    if (!ReadFloat(tokens, i, f)) return false;
    value = static_cast<int>(f);
    return true;
}

} // namespace

// Splits on any run of whitespace, so a blank line gives an empty vector, which both parsers skip.
std::vector<std::string> Tokens(const std::string& line) {
    std::vector<std::string> tokens;
    std::istringstream in(line);
    std::string token;
    while (in >> token) tokens.push_back(token);
    return tokens;
}

// A circle is written as radius then centre; a polygon as its vertex count (points.size() / 2)
// followed by the flat x, y list. This is the order ReadShape reads back.
void WriteShape(std::string& out, const Shape& shape) {
    if (shape.circle) {
        out += " C";
        Append(out, shape.radius);
        Append(out, shape.px);
        Append(out, shape.py);
        return;
    }
    out += " P " + std::to_string(shape.points.size() / 2);
    for (float v : shape.points) Append(out, v);
}

// Resets shape before filling it, so values from an earlier use never carry over. A polygon needs
// 1 to 64 vertices and then 2 * count floats; for example "P 3 0 0 1 0 0 1" gives count 3 and six
// floats.
bool ReadShape(const std::vector<std::string>& tokens, size_t& i, Shape& shape) {
    if (i >= tokens.size()) return false;
    std::string kind = tokens[i++];
    shape = Shape();
    if (kind == "C") {
        shape.circle = true;
        return ReadFloat(tokens, i, shape.radius) && ReadFloat(tokens, i, shape.px) &&
               ReadFloat(tokens, i, shape.py);
    }
    if (kind != "P") return false;
    int count = 0;
    if (!ReadInt(tokens, i, count) || count < 1 || count > 64) return false;
    shape.points.resize(static_cast<size_t>(count) * 2);
    for (float& v : shape.points) {
        if (!ReadFloat(tokens, i, v)) return false;
    }
    return true;
}

// Writes the header records first, then each body followed by its own fixture and chain lines,
// then every joint. ParseScene needs this order because it attaches fixtures to the last body
// read.
std::string WriteScene(const Scene& scene) {
    std::string out = "gravity";
    Append(out, scene.gravityX);
    Append(out, scene.gravityY);
    out += "\nstep";
    Append(out, scene.dt);
    out += " " + std::to_string(scene.velocityIterations) + " " + std::to_string(scene.positionIterations) +
           " " + std::to_string(scene.steps);
    out += "\nsleep " + std::to_string(scene.sleep ? 1 : 0);
    out += "\ncontinuous " + std::to_string(scene.continuous ? 1 : 0);
    // ParseScene skips the word "every" without reading it.
    out += "\nrecord every " + std::to_string(scene.recordEvery) + "\n";
    for (const Body& body : scene.bodies) {
        out += "body " + std::to_string(body.type);
        for (float v : {body.x, body.y, body.angle, body.vx, body.vy, body.w}) Append(out, v);
        out += body.bullet ? " 1\n" : " 0\n";
        for (const Fixture& fixture : body.fixtures) {
            // Chain lines carry the points and friction only, with no density or restitution.
            if (fixture.chain) {
                out += "chain " + std::to_string(fixture.loop ? 1 : 0) + " " +
                       std::to_string(fixture.shape.points.size() / 2);
                for (float v : fixture.shape.points) Append(out, v);
                Append(out, fixture.friction);
                out += "\n";
                continue;
            }
            out += "fixture";
            WriteShape(out, fixture.shape);
            Append(out, fixture.density);
            Append(out, fixture.friction);
            Append(out, fixture.restitution);
            out += "\n";
        }
    }
    for (const Joint& joint : scene.joints) {
        out += "joint " + joint.kind + " " + std::to_string(joint.a) + " " + std::to_string(joint.b);
        for (float v : {joint.x, joint.y}) Append(out, v);
        // Only distance and rope joints write a second anchor, and only rope writes a maximum
        // length, matching the optional reads in ParseScene.
        if (joint.kind == "distance" || joint.kind == "rope") {
            Append(out, joint.x2);
            Append(out, joint.y2);
        }
        if (joint.kind == "rope") Append(out, joint.maxLength);
        for (float v : joint.params) Append(out, v);
        out += "\n";
    }
    return out;
}

// Gear takes no parameters because its ratio travels in x.
int JointParamCount(const std::string& kind) {
    if (kind == "revolute" || kind == "weld" || kind == "distance" || kind == "rope" || kind == "gear")
        return 0;
    if (kind == "prismatic") return 8;
    if (kind == "wheel" || kind == "pulley") return 7;
    if (kind == "friction") return 2;
    if (kind == "motor") return 4;
    if (kind == "mouse") return 5;
    return -1;
}

// Starts from a default Scene, so records missing from the text keep their defaults, such as
// gravity -10 and 60 steps. Parsing stops at the first bad line and returns false, leaving scene
// partly filled.
bool ParseScene(const std::string& text, Scene& scene) {
    scene = Scene();
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> t = Tokens(line);
        if (t.empty()) continue;
        // i starts at 1 because t[0] is the record key.
        size_t i = 1;
        const std::string& key = t[0];
        bool ok = true;
        if (key == "gravity") {
            ok = ReadFloat(t, i, scene.gravityX) && ReadFloat(t, i, scene.gravityY);
        } else if (key == "step") {
            ok = ReadFloat(t, i, scene.dt) && ReadInt(t, i, scene.velocityIterations) &&
                 ReadInt(t, i, scene.positionIterations) && ReadInt(t, i, scene.steps);
        } else if (key == "sleep") {
            int v = 0;
            ok = ReadInt(t, i, v);
            scene.sleep = v != 0;
        } else if (key == "continuous") {
            int v = 0;
            ok = ReadInt(t, i, v);
            scene.continuous = v != 0;
        } else if (key == "record") {
            // Skips the second word of "record every n" without checking it.
            ++i;
            ok = ReadInt(t, i, scene.recordEvery);
        } else if (key == "body") {
            Body body;
            int bullet = 0;
            ok = ReadInt(t, i, body.type) && ReadFloat(t, i, body.x) && ReadFloat(t, i, body.y) &&
                 ReadFloat(t, i, body.angle) && ReadFloat(t, i, body.vx) && ReadFloat(t, i, body.vy) &&
                 ReadFloat(t, i, body.w) && ReadInt(t, i, bullet);
            body.bullet = bullet != 0;
            scene.bodies.push_back(body);
        } else if (key == "fixture") {
            Fixture fixture;
            // A fixture line that comes before any body line makes the whole parse fail.
            ok = !scene.bodies.empty() && ReadShape(t, i, fixture.shape) &&
                 ReadFloat(t, i, fixture.density) && ReadFloat(t, i, fixture.friction) &&
                 ReadFloat(t, i, fixture.restitution);
            if (ok) scene.bodies.back().fixtures.push_back(fixture);
        } else if (key == "chain") {
            Fixture fixture;
            fixture.chain = true;
            int loop = 0, count = 0;
            // The count must be 2 to 4096 before the resize, which bounds the allocation.
            ok = !scene.bodies.empty() && ReadInt(t, i, loop) && ReadInt(t, i, count) && count >= 2 &&
                 count <= 4096;
            fixture.loop = loop != 0;
            if (ok) {
                fixture.shape.points.resize(static_cast<size_t>(count) * 2);
                for (float& v : fixture.shape.points) ok = ok && ReadFloat(t, i, v);
                ok = ok && ReadFloat(t, i, fixture.friction);
            }
            if (ok) scene.bodies.back().fixtures.push_back(fixture);
        } else if (key == "joint" && t.size() > 1) {
            Joint joint;
            // The t.size() > 1 test above makes t[1] safe to read. An unknown kind gives params
            // -1, which fails ok, and the clamp below keeps the resize valid.
            joint.kind = t[i++];
            const int params = JointParamCount(joint.kind);
            ok = params >= 0 && ReadInt(t, i, joint.a) && ReadInt(t, i, joint.b) &&
                 ReadFloat(t, i, joint.x) && ReadFloat(t, i, joint.y);
            if (ok && (joint.kind == "distance" || joint.kind == "rope"))
                ok = ReadFloat(t, i, joint.x2) && ReadFloat(t, i, joint.y2);
            if (ok && joint.kind == "rope") ok = ReadFloat(t, i, joint.maxLength);
            joint.params.resize(static_cast<size_t>(params < 0 ? 0 : params));
            for (float& v : joint.params) ok = ok && ReadFloat(t, i, v);
            // Only negative numbers are rejected here. Upper bounds against bodies are checked
            // after the last line, so a joint line may come before the body lines it names.
            ok = ok && joint.a >= 0 && joint.b >= 0;
            // A gear joins two earlier joints, each a revolute or prismatic one.
            if (ok && joint.kind == "gear") {
                // For a gear, a and b are joint numbers, and each must name a joint already read,
                // so a gear can only refer to earlier joint lines.
                for (int j : {joint.a, joint.b}) {
                    ok = ok && static_cast<size_t>(j) < scene.joints.size() &&
                         (scene.joints[static_cast<size_t>(j)].kind == "revolute" ||
                          scene.joints[static_cast<size_t>(j)].kind == "prismatic");
                }
            }
            scene.joints.push_back(joint);
        } else {
            ok = false;
        }
        if (!ok) return false;
    }
    // Gears are skipped because their a and b were already checked against the joints.
    for (const Joint& joint : scene.joints) {
        if (joint.kind == "gear") continue;
        if (static_cast<size_t>(joint.a) >= scene.bodies.size() ||
            static_cast<size_t>(joint.b) >= scene.bodies.size())
            return false;
    }
    return true;
}

// Writes a "step k" line for each entry of states.steps, then that step's body lines. substr(1)
// drops the leading space Append writes, and the time goes last with six decimals.
std::string WriteStates(const States& states) {
    std::string out;
    for (size_t k = 0; k < states.steps.size(); ++k) {
        out += "step " + std::to_string(states.steps[k]) + "\n";
        for (const BodyState& s : states.bodies[k]) {
            std::string line;
            for (float v : {s.x, s.y, s.angle, s.vx, s.vy, s.w}) Append(line, v);
            out += line.substr(1) + (s.awake ? " 1\n" : " 0\n");
        }
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "time %.6f\n", states.medianStepMs);
    return out + buffer;
}

// Body lines have no key. Any line other than step or time must have exactly 7 tokens and follow a
// step line, and it is read from token 0.
bool ParseStates(const std::string& text, States& states) {
    states = States();
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> t = Tokens(line);
        if (t.empty()) continue;
        size_t i = 1;
        if (t[0] == "step") {
            int step = 0;
            if (!ReadInt(t, i, step)) return false;
            states.steps.push_back(step);
            states.bodies.emplace_back();
        } else if (t[0] == "time") {
            float ms = 0.0f;
            if (!ReadFloat(t, i, ms)) return false;
            states.medianStepMs = ms;
        } else {
            if (states.bodies.empty() || t.size() != 7) return false;
            i = 0;
            BodyState s{};
            int awake = 0;
            if (!ReadFloat(t, i, s.x) || !ReadFloat(t, i, s.y) || !ReadFloat(t, i, s.angle) ||
                !ReadFloat(t, i, s.vx) || !ReadFloat(t, i, s.vy) || !ReadFloat(t, i, s.w) ||
                !ReadInt(t, i, awake)) {
                return false;
            }
            s.awake = awake != 0;
            states.bodies.back().push_back(s);
        }
    }
    return true;
}

// Corners run counter-clockwise from the lower left, as the polygon format expects.
Shape Box(float hx, float hy) {
    Shape shape;
    shape.points = {-hx, -hy, hx, -hy, hx, hy, -hx, hy};
    return shape;
}

Shape Circle(float radius) {
    Shape shape;
    shape.circle = true;
    shape.radius = radius;
    return shape;
}

// Centre at y = -0.5 with half-height 0.5 puts the top at y = 0. The fixture keeps the default
// density 0.
void AddGround(Scene& scene, float halfWidth) {
    Body ground;
    ground.type = 0;
    ground.y = -0.5f;
    Fixture fixture;
    fixture.shape = Box(halfWidth, 0.5f);
    ground.fixtures.push_back(fixture);
    scene.bodies.push_back(ground);
}

// Row r holds rows - r boxes, and the first one is shifted left by half the row width minus one
// box. For example, with rows 3, size 1 and x 0, row 0 has boxes at -1, 0 and 1 with y = 0.5, and
// row 1 has boxes at -0.5 and 0.5 with y = 1.5.
void AddPyramid(Scene& scene, int rows, float x, float baseY, float size) {
    float h = 0.5f * size;
    for (int row = 0; row < rows; ++row) {
        int count = rows - row;
        float y = baseY + h + static_cast<float>(row) * size;
        float x0 = x - 0.5f * size * static_cast<float>(count - 1);
        for (int i = 0; i < count; ++i) {
            Body body;
            body.x = x0 + static_cast<float>(i) * size;
            body.y = y;
            Fixture fixture;
            fixture.shape = Box(h, h);
            fixture.density = 1.0f;
            fixture.friction = 0.6f;
            body.fixtures.push_back(fixture);
            scene.bodies.push_back(body);
        }
    }
}

namespace {

// A small fixed generator, so both sides and every run see the same numbers.
float Uniform(unsigned& state, float low, float high) {
    // Linear congruential step that wraps modulo 2^32 in unsigned arithmetic. The top 24 bits
    // divided by 2^24 give a fraction in [0, 1), so the result lies in [low, high). state is
    // updated in place, so successive calls follow a fixed sequence.
    state = state * 1664525u + 1013904223u;
    return low + (high - low) * static_cast<float>(state >> 8) / 16777216.0f;
}

} // namespace

namespace {

Body Link(float x, float y, float hx, float hy) {
    Body link;
    link.x = x;
    link.y = y;
    Fixture fixture;
    fixture.shape = Box(hx, hy);
    fixture.density = 20.0f;
    link.fixtures.push_back(fixture);
    return link;
}

Joint Hinge(int a, int b, float x, float y) {
    Joint joint;
    joint.kind = "revolute";
    joint.a = a;
    joint.b = b;
    joint.x = x;
    joint.y = y;
    return joint;
}

// Body 0 is the static pivot, so each added link or plank i becomes body i + 1. recordEvery 0
// records only the last step.
Scene JointedScene(int steps) {
    Scene scene;
    scene.steps = steps;
    scene.recordEvery = 0;
    Body pivot;
    pivot.type = 0;
    scene.bodies.push_back(pivot);
    return scene;
}

// A point fixed in a body placed at (x, y, angle), from its world place at creation.
void ToLocal(const Body& body, float wx, float wy, float& lx, float& ly) {
    // For example, a body at the origin with angle pi/2 and world point (0, 1) gives local (1, 0).
    const float c = std::cos(body.angle), s = std::sin(body.angle);
    const float dx = wx - body.x, dy = wy - body.y;
    lx = c * dx + s * dy;
    ly = -s * dx + c * dy;
}

// Rotates the local point by the state's angle and adds the state's position, which undoes
// ToLocal.
void ToWorld(const BodyState& state, float lx, float ly, float& wx, float& wy) {
    const float c = std::cos(state.angle), s = std::sin(state.angle);
    wx = state.x + c * lx - s * ly;
    wy = state.y + s * lx + c * ly;
}

} // namespace

Scene HangingChain(int links, int steps) {
    Scene scene = JointedScene(steps);
    for (int i = 0; i < links; ++i) {
        // Link i is 1 m tall and centred at y = -(i + 0.5). Its hinge at y = -i joins body i (the
        // pivot, or link i - 1) to body i + 1.
        scene.bodies.push_back(Link(0.0f, -(static_cast<float>(i) + 0.5f), 0.125f, 0.5f));
        scene.joints.push_back(Hinge(i, i + 1, 0.0f, -static_cast<float>(i)));
    }
    return scene;
}

Scene Bridge(int planks, int steps) {
    Scene scene = JointedScene(steps);
    // Planks start at left = -planks / 2 and are 1 m long, so hinge i sits at the left end of
    // plank i (body i + 1). The final hinge, at -left, pins the last plank to the pivot, body 0.
    const float left = -0.5f * static_cast<float>(planks);
    for (int i = 0; i < planks; ++i) {
        scene.bodies.push_back(Link(left + static_cast<float>(i) + 0.5f, 5.0f, 0.5f, 0.125f));
        scene.joints.push_back(Hinge(i, i + 1, left + static_cast<float>(i), 5.0f));
    }
    scene.joints.push_back(Hinge(0, planks, -left, 5.0f));
    return scene;
}

// Each anchor is placed in its body from the scene's starting placement, then carried along with
// that body's given state, so a joint held exactly gives 0. Joints naming bodies past the given
// states are skipped, and a scene with no revolute joints gives 0.
float MaxRevoluteSeparation(const Scene& scene, const std::vector<BodyState>& bodies) {
    float worst = 0.0f;
    for (const Joint& joint : scene.joints) {
        if (joint.kind != "revolute") continue;
        const auto a = static_cast<size_t>(joint.a), b = static_cast<size_t>(joint.b);
        if (a >= bodies.size() || b >= bodies.size()) continue;
        float lax, lay, lbx, lby, ax, ay, bx, by;
        ToLocal(scene.bodies[a], joint.x, joint.y, lax, lay);
        ToLocal(scene.bodies[b], joint.x, joint.y, lbx, lby);
        ToWorld(bodies[a], lax, lay, ax, ay);
        ToWorld(bodies[b], lbx, lby, bx, by);
        worst = std::max(worst, std::hypot(ax - bx, ay - by));
    }
    return worst;
}

// Four draws per body in a fixed order (x, y, angle, size), taken from a copy of seed.
// Even-numbered bodies are boxes with half-extents size and size / 2 + 0.1; odd ones are circles
// of radius size.
Scene RayScene(int bodies, unsigned seed) {
    Scene scene;
    scene.steps = 1;
    scene.gravityY = 0.0f;
    for (int i = 0; i < bodies; ++i) {
        Body body;
        body.type = 0;
        body.x = Uniform(seed, -100.0f, 100.0f);
        body.y = Uniform(seed, -100.0f, 100.0f);
        body.angle = Uniform(seed, 0.0f, 3.0f);
        Fixture fixture;
        const float size = Uniform(seed, 0.2f, 1.2f);
        fixture.shape = i % 2 == 0 ? Box(size, 0.5f * size + 0.1f) : Circle(size);
        body.fixtures.push_back(fixture);
        scene.bodies.push_back(body);
    }
    return scene;
}

// Each ray starts in [-110, 110) on both axes and ends up to 60 m away on each axis. seed is a
// copy, so the same seed repeats the same rays.
std::vector<Ray> RandomRays(int count, unsigned seed) {
    std::vector<Ray> rays;
    for (int i = 0; i < count; ++i) {
        Ray ray{Uniform(seed, -110.0f, 110.0f), Uniform(seed, -110.0f, 110.0f), 0.0f, 0.0f};
        ray.x2 = ray.x1 + Uniform(seed, -60.0f, 60.0f);
        ray.y2 = ray.y1 + Uniform(seed, -60.0f, 60.0f);
        rays.push_back(ray);
    }
    return rays;
}

// Adds a repeat line and one ray line per ray after the full scene text, each coordinate printed
// with nine significant digits, as Append does.
std::string WriteRays(const Scene& scene, const std::vector<Ray>& rays, int repeat) {
    std::string out = WriteScene(scene);
    char line[128];
    std::snprintf(line, sizeof line, "repeat %d\n", repeat);
    out += line;
    for (const Ray& ray : rays) {
        std::snprintf(line, sizeof line, "ray %.9g %.9g %.9g %.9g\n", static_cast<double>(ray.x1),
                      static_cast<double>(ray.y1), static_cast<double>(ray.x2), static_cast<double>(ray.y2));
        out += line;
    }
    return out;
}

} // namespace Physics2DReference
