// The physics engine against the outside reference program on the same scenes, both run here:
// median step time of 1,000 steps each, and the ratio. Run by hand from the release build:
//   build/release/bench/bench_physics2d_vs_reference

#include "engine_scene.h"
#include "foundation/processors.h"
#include "physics2d_reference_run.h"
#include "scene_file.h"

#include <cmath>
#include <cstdio>

using namespace Physics2DReference;

namespace {

// Every scene here steps this many times, for the engine and the reference alike.
constexpr int kSteps = 1000;

// The reference's own median step time, or -1 when it fails. Compare then prints a ratio of 0 for
// that row.
double ReferenceMedian(const Scene& scene) {
    States states;
    return QELBench::ReferenceStates(scene, states) ? states.medianStepMs : -1.0;
}

// 1,000 steps with sleeping off, only the end recorded.
Scene Timed(int velocityIterations, int positionIterations) {
    Scene scene;
    scene.steps = kSteps;
    scene.recordEvery = 0;
    // With sleeping off no body comes to rest, so late steps cost as much as early ones and the
    // median reflects full work.
    scene.sleep = false;
    scene.velocityIterations = velocityIterations;
    scene.positionIterations = positionIterations;
    return scene;
}

Scene Pyramid(int velocityIterations, int positionIterations) {
    Scene scene = Timed(velocityIterations, positionIterations);
    AddGround(scene);
    AddPyramid(scene, 20, 0.0f);
    return scene;
}

// 2,000 circles, boxes and hexagons dropped into a static U.
Scene Pile(int velocityIterations, int positionIterations) {
    Scene scene = Timed(velocityIterations, positionIterations);
    Body u;
    u.type = 0;
    Fixture floor, left, right;
    floor.shape = Box(26.0f, 0.5f);
    // Four corners as flat x, y pairs, in counterclockwise order: a wall 1 wide and 80 tall, from
    // x -26 to -25. The right wall mirrors it at 25 to 26.
    left.shape.points = {-26.0f, 0.0f, -25.0f, 0.0f, -25.0f, 80.0f, -26.0f, 80.0f};
    right.shape.points = {25.0f, 0.0f, 26.0f, 0.0f, 26.0f, 80.0f, 25.0f, 80.0f};
    u.fixtures = {floor, left, right};
    scene.bodies.push_back(u);
    Shape hexagon;
    // Six points 60 degrees apart on a circle of radius 0.5, added counterclockwise as flat x, y
    // pairs.
    for (int k = 0; k < 6; ++k) {
        float a = 2.0f * 3.14159265f * static_cast<float>(k) / 6.0f;
        hexagon.points.push_back(0.5f * std::cos(a));
        hexagon.points.push_back(0.5f * std::sin(a));
    }
    for (int i = 0; i < 2000; ++i) {
        Body body;
        // Forty bodies to a row, 1.15 apart, with odd rows shifted by 0.1. x runs from -23 to at
        // most 21.95, inside the walls' inner faces at ±25. The 50 rows rise from y 2 to 58.35,
        // below the walls' top at 80.
        body.x = -23.0f + 1.15f * static_cast<float>(i % 40) + 0.1f * static_cast<float>((i / 40) % 2);
        body.y = 2.0f + 1.15f * static_cast<float>(i / 40);
        Fixture fixture;
        // i % 3 cycles circle, box and hexagon, so the 2,000 bodies split 667, 667 and 666.
        fixture.shape = i % 3 == 0 ? Circle(0.5f) : i % 3 == 1 ? Box(0.45f, 0.45f) : hexagon;
        fixture.density = 1.0f;
        fixture.friction = 0.6f;
        body.fixtures.push_back(fixture);
        scene.bodies.push_back(body);
    }
    return scene;
}

Scene SeparatePyramids() {
    Scene scene = Timed(8, 3);
    AddGround(scene, 400.0f);
    // Pyramid bases 24 apart, from x -380 to x 364 (i = 31), on one ground: the same scene serves
    // the 1-thread run and the 2-, 4- and 8-worker runs.
    for (int i = 0; i < 32; ++i) AddPyramid(scene, 10, -380.0f + 24.0f * static_cast<float>(i));
    return scene;
}

// workers goes to the engine only; the reference run is the same for every row. The ratio is 0
// when the reference failed.
void Compare(const char* name, const Scene& scene, int workers) {
    double ours = RunEngineScene(scene, workers).medianStepMs;
    double theirs = ReferenceMedian(scene);
    std::printf("%-44s %8.3f ms %8.3f ms %7.2f\n", name, ours, theirs, theirs > 0.0 ? ours / theirs : 0.0);
    // Each row appears as soon as it is measured, since a full run takes long.
    std::fflush(stdout);
}

} // namespace

int main() {
    // Shown because the worker rows' times depend on how many processors the machine has.
    std::printf("processors: %d\n", QEL::GetProcessorCount());
    std::printf("%-44s %11s %11s %7s\n", "scene (median of 1,000 steps)", "engine", "reference", "ratio");
    Compare("20-level pyramid, 8/3, 1 thread", Pyramid(8, 3), 0);
    Compare("20-level pyramid, 10/10, 1 thread", Pyramid(10, 10), 0);
    Compare("2,000 shapes in a U, 8/3, 1 thread", Pile(8, 3), 0);
    Compare("2,000 shapes in a U, 10/10, 1 thread", Pile(10, 10), 0);
    // Built once and reused, so all four worker counts step an identical scene.
    Scene separate = SeparatePyramids();
    Compare("32 10-row pyramids, 1 thread", separate, 0);
    Compare("32 10-row pyramids, 2 workers", separate, 2);
    Compare("32 10-row pyramids, 4 workers", separate, 4);
    Compare("32 10-row pyramids, 8 workers", separate, 8);
    return 0;
}
