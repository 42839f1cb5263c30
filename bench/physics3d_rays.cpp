// 10,000 closest rays a frame through RAYCAST3DPHYSICS against 1,000 box bodies, 20 frames,
// against the reference program's raw rayTest along the same lines; one run each, the time and
// the ratio printed. Run by hand from the release build:
//   build/release/bench/bench_physics3d_rays

#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "physics3d/physics_world3d.h"
#include "physics3d_reference/ray_lines.h"
#include "physics3d_reference_run.h"
#include "scene3d/object3d.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace QEL;

namespace {

// Twenty frames of 10,000 rays make 200,000 timed casts; the reference gets the same counts from
// the raybench line of the scene.
constexpr int kFrames = 20;
constexpr int kRays = 10000;
constexpr int kBoxes = 1000;

// Owns every box object by id; the physics commands reach them only through Lookup, so the map
// must stay filled until the world is deleted.
std::map<std::uint32_t, std::unique_ptr<cObject3D>> g_objects;

// Given to SetObjectLookup3D; returns null for an unknown id instead of inserting one, which
// operator[] would do.
cObject3D* Lookup(std::uint32_t id) {
    auto it = g_objects.find(id);
    return it == g_objects.end() ? nullptr : it->second.get();
}

} // namespace

int main() {
    SetErrorMode(0);
    SetObjectLookup3D(Lookup);
    // Floats go into the scene text in hex form through Hex, so the reference reads back exactly
    // the same values.
    std::string scene = "scale " + QELBench::Hex(40) + "\n";
    for (int i = 0; i < kBoxes; ++i) {
        const auto id = static_cast<std::uint32_t>(10 + i);
        // Boxes sit on a 32-column grid with 28-unit spacing from -440, plus seven heights 40
        // apart. For example, i = 33 gives x = 1*28-440 = -412, z = 1*28-440 = -412 and y =
        // 5*40-120 = 80.
        const float x = static_cast<float>(i % 32) * 28 - 440,
                    z = static_cast<float>((i / 32) % 32) * 28 - 440,
                    y = static_cast<float>(i % 7) * 40 - 120;
        // BoxBody3D builds the object and also appends its body line to scene, so both sides get
        // identical boxes.
        g_objects[id] = QELBench::BoxBody3D(static_cast<int>(id), x, y, z, scene);
    }
    scene += "raybench " + std::to_string(kFrames) + " " + std::to_string(kRays) + "\n";

    // The world must exist before bodies are added, and each id must already be in g_objects for
    // Lookup to find it.
    CREATE3DPHYSICSWORLD_0_0();
    for (int i = 0; i < kBoxes; ++i) CREATE3DPHYSICSDYNAMICBODY_0_L(10 + i);
    // A single ray handle serves every cast, so its hit count is read right after each cast,
    // before the next cast replaces it.
    const int ray = CREATE3DPHYSICSRAY_L_0();
    // The handles a script would fill each frame, made beforehand.
    std::vector<int> from(kRays), to(kRays);
    // The vector handles are created once, outside every timed region.
    for (int i = 0; i < kRays; ++i) {
        from[i] = CREATEVECTOR3_L_0();
        to[i] = CREATEVECTOR3_L_0();
    }
    double ours = 0;
    int hits = 0;
    for (int f = 0; f < kFrames; ++f) {
        for (int i = 0; i < kRays; ++i) {
            float a[3], b[3];
            // RayLine derives the endpoints from the frame and ray index alone, so the reference
            // casts the same lines and the hit totals can be compared.
            RayLine(f, i, a, b);
            SETVECTOR3_0_L_F_F_F(from[i], a[0], a[1], a[2]);
            SETVECTOR3_0_L_F_F_F(to[i], b[0], b[1], b[2]);
        }
        // Only the casts and the hit reads are timed. Writing the vectors above is not.
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kRays; ++i) {
            RAYCAST3DPHYSICS_0_L_L_L_L(ray, from[i], to[i], 0);
            hits += GET3DPHYSICSRAYCASTNUMHITS_L_L(ray);
        }
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // The world is deleted before the reference program is launched.
    DELETE3DPHYSICSWORLD_0_0();

    // -1 marks a missing or unparsed reference result; an empty output string fails the sscanf the
    // same way.
    double theirs = -1;
    int theirHits = -1;
    if (std::sscanf(QELBench::ReferenceTimes3D(scene).c_str(), "ray_ms=%lf hits=%d", &theirs, &theirHits) !=
        2)
        theirs = -1;
    // ours holds seconds until this line; the reference prints milliseconds.
    ours *= 1000.0;
    std::printf("%d bodies, %d frames of %d closest rays; hits %d (reference %d)\n", kBoxes, kFrames, kRays,
                hits, theirHits);
    std::printf("RAYCAST3DPHYSICS: %.1f ms (%.3f ms a frame)\n", ours, ours / kFrames);
    std::printf("reference rayTest: %.1f ms (%.3f ms a frame)\n", theirs, theirs / kFrames);
    std::printf("ratio: %.3fx (goal <= 1.1x)\n", theirs > 0 ? ours / theirs : 0.0);
    // Exits with 1 when there is no reference time or when the hit totals differ, so a fast but
    // wrong run still fails.
    return theirs > 0 && hits == theirHits ? 0 : 1;
}
