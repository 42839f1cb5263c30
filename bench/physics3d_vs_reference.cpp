// 1,000 dynamic boxes falling into a static triangle-mesh tray, 600 steps of 1/60 s through
// STEP3DPHYSICSWORLD, against the reference program's plain Bullet loop on the same scene; one
// run each, the step time and the ratio printed. Run by hand from the release build:
//   build/release/bench/bench_physics3d_vs_reference

#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "physics3d/physics_world3d.h"
#include "physics3d_reference_run.h"
#include "scene3d/face.h"
#include "scene3d/object3d.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

using namespace QEL;

namespace {

// 600 steps averaging 1/60 s simulate ten seconds.
constexpr int kSteps = 600;
constexpr int kBoxes = 1000;

// Holds the tray at id 1 and the boxes from id 10 up; the physics world reaches them only through
// Lookup.
std::map<std::uint32_t, std::unique_ptr<cObject3D>> g_objects;
// The simulated clock that the physics world reads through Clock. It advances by FrameMs before
// each step, so every step sees a known frame time instead of wall time.
std::uint64_t g_now = 0;

cObject3D* Lookup(std::uint32_t id) {
    auto it = g_objects.find(id);
    return it == g_objects.end() ? nullptr : it->second.get();
}

std::uint64_t Clock() {
    return g_now;
}

// Frame times that add up to 1/60 s on average.
int FrameMs(int i) {
    // Two 17s and one 16 per three frames: 50 over 3 frames, or 16.67 on average.
    return i % 3 == 2 ? 16 : 17;
}

// Builds a box mesh and moves its vertices to (x, y, z). The caller hands it to AddMesh on the
// same owner.
cMesh* Slab(cObject3D* owner, float w, float h, float d, float x, float y, float z) {
    auto* mesh = new cMesh(owner);
    mesh->CreateBox(w, h, d);
    mesh->TranslateVertices(x, y, z, 1);
    return mesh;
}

} // namespace

int main() {
    SetErrorMode(0);
    SetObjectLookup3D(Lookup);
    SetPhysicsClock3D(Clock);
    std::string scene = "scale " + QELBench::Hex(40) + "\n";

    // The tray: a floor and four walls, one object of five meshes.
    auto tray = std::make_unique<cObject3D>();
    // The floor is 1000 by 20 by 1000 at the origin. The walls are 20 thick and 200 tall, centred
    // at y = 100 so they span 0 to 200. Their centres at ±510 put their inner faces at ±500, flush
    // with the floor's edges.
    tray->AddMesh(Slab(tray.get(), 1000, 20, 1000, 0, 0, 0));
    tray->AddMesh(Slab(tray.get(), 20, 200, 1000, -510, 100, 0));
    tray->AddMesh(Slab(tray.get(), 20, 200, 1000, 510, 100, 0));
    tray->AddMesh(Slab(tray.get(), 1000, 200, 20, 0, 100, -510));
    tray->AddMesh(Slab(tray.get(), 1000, 200, 20, 0, 100, 510));
    std::string corners;
    int triangles = 0;
    for (std::uint32_t m = 0; m < tray->GetMeshCount(); ++m) {
        // Each mesh's collision faces form a linked list that this loop owns. next is saved before
        // each node is deleted.
        for (Face* f = tray->GetMesh(m)->BuildCollisionFaces(); f;) {
            // All three corners of every triangle go out in hex, so the reference builds the same
            // static mesh.
            for (const Vec3* p : {&f->p1, &f->p2, &f->p3})
                corners += " " + QELBench::Hex(p->x) + " " + QELBench::Hex(p->y) + " " + QELBench::Hex(p->z);
            ++triangles;
            Face* next = f->next;
            delete f;
            f = next;
        }
    }
    // The tray is moved into the map only after its faces have been read through it.
    g_objects[1] = std::move(tray);
    // The mesh line gives the triangle count before the corner list.
    scene += "body 1 static 0 0 0 0 0 0 mesh " + std::to_string(triangles) + corners + "\n";

    for (int i = 0; i < kBoxes; ++i) {
        const auto id = static_cast<std::uint32_t>(10 + i);
        // A 10 by 10 grid with 80-unit spacing spans -360 to 360, inside the ±500 walls. Each
        // layer of 100 boxes is 60 higher than the last, so box 999 starts at (360, 600, 360).
        const float x = static_cast<float>(i % 10) * 80 - 360,
                    z = static_cast<float>((i / 10) % 10) * 80 - 360,
                    y = 60 + static_cast<float>(i / 100) * 60;
        g_objects[id] = QELBench::BoxBody3D(static_cast<int>(id), x, y, z, scene);
    }

    CREATE3DPHYSICSWORLD_0_0();
    CREATE3DPHYSICSSTATICBODY_0_L(1);
    for (int i = 0; i < kBoxes; ++i) CREATE3DPHYSICSDYNAMICBODY_0_L(10 + i);
    double ours = 0;
    for (int i = 0; i < kSteps; ++i) {
        // The clock advance and the step line use the same FrameMs value, so both sides step by
        // the same times.
        g_now += static_cast<std::uint64_t>(FrameMs(i));
        scene += "step " + std::to_string(FrameMs(i)) + " 0\n";
        // Only STEP3DPHYSICSWORLD is timed; building the scene text is not.
        const auto start = std::chrono::steady_clock::now();
        STEP3DPHYSICSWORLD_0_0();
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // The object count must be read before the world is deleted.
    const int objects = GET3DPHYSICSTOTALOBJECTS_L_0();
    DELETE3DPHYSICSWORLD_0_0();

    double theirs = -1;
    if (std::sscanf(QELBench::ReferenceTimes3D(scene).c_str(), "step_ms=%lf", &theirs) != 1) theirs = -1;
    ours *= 1000.0;
    std::printf("%d collision objects, %d steps\n", objects, kSteps);
    std::printf("STEP3DPHYSICSWORLD: %.1f ms (%.3f ms a step)\n", ours, ours / kSteps);
    std::printf("reference Bullet loop: %.1f ms (%.3f ms a step)\n", theirs, theirs / kSteps);
    std::printf("ratio: %.3fx (goal <= 1.1x)\n", theirs > 0 ? ours / theirs : 0.0);
    // Unlike the ray benchmark, there is no result check here. Only a missing reference time fails
    // the run.
    return theirs > 0 ? 0 : 1;
}
