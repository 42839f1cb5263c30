// 2,000 dynamic sprites falling into a pile: STEPPHYSICS plus the sprites following their bodies
// (the draw list's update) against the bare world step on the same scene, over the recording
// renderer. Prints both times per step and the ratio (goal at most 1.1).
//   bench_physics2d_sprites [sprites] [steps]
#include "commands/command_handlers.h"
#include "core/display_mapping.h"
#include "physics2d/physics_world.h"
#include "physics2d/sprite_physics.h"
#include "physics2d_engine/b2_world.h"
#include "renderer/shader.h"
#include "scene2d/sprite_hooks.h"
#include "scene2d/sprite_manager.h"
#include "scene2d/sprite_table.h"
#include "support/recording_renderer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace QEL;

namespace {

constexpr float kDt = 1.0f / 60.0f;

void MakeScene(int sprites) {
    StartPhysics2D();
    SETPHYSICSTHREADING_0_L(0);
    const int perRow = 50;
    for (int i = 0; i < sprites; ++i) {
        const int id = CREATESPRITE_L_L(0);
        SETSPRITESIZE_0_L_F_F(id, 1.2f, 1.2f);
        SETSPRITEPOSITION_0_L_F_F(
            id, 1.0f + 1.9f * static_cast<float>(i % perRow) + 0.3f * static_cast<float>((i / perRow) % 2),
            95.0f - 2.0f * static_cast<float>(i / perRow));
        SETSPRITEPHYSICSON_0_L_L(id, 2);
    }
}

void EndScene() {
    DeleteAllSprites();
    SpriteManager().Clear();
    ShutdownPhysics2D();
}

// Seconds per step of the given step function over the scene.
template <typename Step>
double Measure(int sprites, int steps, Step step) {
    MakeScene(sprites);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < steps; ++i) step();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EndScene();
    return seconds / steps;
}

} // namespace

int main(int argc, char** argv) {
    const int sprites = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int steps = argc > 2 ? std::atoi(argv[2]) : 600;
    QELTest::RecordingRenderer renderer;
    SetActiveRenderer(&renderer);
    InitDefaultShaders();
    DisplayMapping& d = GetDisplayMapping();
    d.hasRenderer = true;
    d.deviceWidth = 100;
    d.deviceHeight = 100;
    SetVirtualResolution(100, 100);
    InstallSpritePhysics();

    double bare = 0.0, full = 0.0;
    // Alternating runs, best of three each, so a busy machine shows less.
    for (int round = 0; round < 3; ++round) {
        const double b = Measure(sprites, steps, [] { PhysicsWorld2D()->Step(kDt, 10, 10); });
        const double f = Measure(sprites, steps, [] {
            STEPPHYSICS_0_F(kDt);
            SpriteManager().Update(kDt);
        });
        bare = round == 0 || b < bare ? b : bare;
        full = round == 0 || f < full ? f : full;
    }
    std::printf("%d dynamic sprites, %d steps\n", sprites, steps);
    std::printf("bare world step              %.3f ms\n", bare * 1000.0);
    std::printf("STEPPHYSICS + sprites follow %.3f ms\n", full * 1000.0);
    std::printf("ratio %.3f (goal <= 1.1)\n", full / bare);
    DestroyDefaultShaders();
    SetActiveRenderer(nullptr);
    return 0;
}
