// A steady 60,002-particle 3D emitter (500 a second for 120 s, all in view): one update and one
// vertex fill per frame, against glibc memcpy of the same 8.6 MB of vertices. Goal: at most 2x,
// in one draw. Runs over the tests' recording renderer, so only the emitter's own work counts.
#include "scene3d/particles3d.h"
#include "commands/command_handlers.h"
#include "renderer/shader.h"
#include "scene3d/camera.h"
#include "support/recording_renderer.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

using namespace QEL;

namespace {

class ParticleRenderer : public QELTest::RecordingRenderer {
public:
    ParticleRenderer() { keepVertices = false; }
    cShader* CreateDefault3DParticlesColorShader() override {
        return LoadShader(nullptr, "", nullptr, "colour");
    }
};

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

} // namespace

int main() {
    ParticleRenderer renderer;
    SetActiveRenderer(&renderer);
    InitDefaultShaders();
    CreateCameraOne();

    CREATE3DPARTICLES_0_L_F_F_F(1, 0, 0, 0);
    SET3DPARTICLESDIRECTION_0_L_F_F_F_F(1, 0, 0, 0, 0);
    SET3DPARTICLESSTARTZONE_0_L_F_F_F_F_F_F(1, -5, -5, -5, 5, 5, 5);
    SET3DPARTICLESSIZE_0_L_F(1, 0.1f);
    SET3DPARTICLESFREQUENCY_0_L_F(1, 500);
    SET3DPARTICLESLIFE_0_L_F(1, 120);
    const std::uint32_t ring = Particle3DTable().Find(1)->GetParticleCount();
    // Fill the ring, then a few frames so that the emitter is in its steady state.
    for (int i = 0; i < 7200; ++i) UPDATE3DPARTICLES_0_L_F(1, 1.0f / 60.0f);

    constexpr int kFrames = 300;
    renderer.Reset();
    double start = CpuSeconds();
    for (int i = 0; i < kFrames; ++i) {
        UPDATE3DPARTICLES_0_L_F(1, 1.0f / 60.0f);
        DRAW3DPARTICLES_0_L(1);
    }
    const double emitter = (CpuSeconds() - start) / kFrames;
    const std::size_t draws = renderer.draws.size();
    const int drawn = renderer.draws.empty() ? 0 : renderer.draws.back().count / 6;

    const std::size_t bytes = std::size_t(ring) * 4 * 36;
    std::vector<std::uint8_t> from(bytes, 1), to(bytes);
    start = CpuSeconds();
    for (int i = 0; i < kFrames; ++i) {
        from[i % bytes] = static_cast<std::uint8_t>(i);
        std::memcpy(to.data(), from.data(), bytes);
        asm volatile("" : : "r"(to.data()) : "memory");
    }
    const double copy = (CpuSeconds() - start) / kFrames;

    std::printf("3D particles: %u slots, %d drawn, %.2f draws a frame\n", ring, drawn,
                double(draws) / kFrames);
    std::printf(
        "update + vertex fill: %.3f ms a frame; memcpy of %.1f MB: %.3f ms; ratio %.2fx (goal <= 2x)\n",
        emitter * 1e3, double(bytes) / 1e6, copy * 1e3, emitter / copy);

    DeleteAllParticles3D();
    DeleteAllCameras();
    DestroyDefaultShaders();
    SetActiveRenderer(nullptr);
    return 0;
}
