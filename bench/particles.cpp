// 2D particle emitters: 20 emitters of 60,002 live particles each are updated and their quads
// filled every frame over the recording renderer (no GPU); prints the nanoseconds per particle
// (goal: at most 10), and how they split between Update and Draw (the update of an emitter being
// drawn writes its quads, leaving the draw to upload them). With a display (run under xvfb-run) the same
// emitters are drawn on the OpenGL 2 back end, and the same quads through SDL2's SDL_RenderGeometry, each
// frame moving the particles first; prints both median frame times (goal: a ratio of at most 1.0).
//
//   bench_particles [frames] [processors]   (processors: as if the machine had that many; 1 runs
//                                             every emitter on the calling thread alone)
#include "bench_support.h"
#include "foundation/processors.h"
#include "gl_bench_window.h"
#include "scene2d/particle_emitter.h"
#include "sdl_bench_window.h"
#include "support/recording_renderer.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace QEL;
using QELBench::Median;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kScreen = 512;
constexpr int kEmitters = 20;
constexpr float kStep = 1.0f / 60.0f;

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void SetScreen() {
    DisplayMapping& d = GetDisplayMapping();
    d.hasRenderer = true;
    d.deviceWidth = kScreen;
    d.deviceHeight = kScreen;
    SetVirtualResolution(kScreen, kScreen);
}

// Emitters whose ring is alive: 500 a second for 120 seconds, started all over the screen.
std::vector<cParticleEmitter*> MakeEmitters() {
    std::vector<cParticleEmitter*> emitters;
    for (int i = 0; i < kEmitters; ++i) {
        auto* e = new cParticleEmitter();
        e->SetFrequency(500.0f);
        e->SetLife(120.0f);
        e->SetSize(2.0f);
        e->SetStartZone(0.0f, 0.0f, static_cast<float>(kScreen), static_cast<float>(kScreen));
        e->SetDirection(0.1f, 0.1f); // a slow drift keeps them on the screen
        e->AddColorKeyFrame(0.0f, 255, 255, 255, 255);
        e->AddColorKeyFrame(200.0f, 0, 0, 255, 255);
        emitters.push_back(e);
    }
    // Two minutes in half-second steps: the ring fills with particles of every age, so each frame
    // only the oldest die and are replaced, as in a steady scene.
    for (int step = 0; step < 240; ++step)
        for (cParticleEmitter* e : emitters) e->Update(0.5f);
    return emitters;
}

std::size_t LiveParticles(const std::vector<cParticleEmitter*>& emitters) {
    std::size_t n = 0;
    for (const cParticleEmitter* e : emitters)
        for (const Particle& p : e->GetSlots()) n += p.alive ? 1 : 0;
    return n;
}

void RecordingRun(int frames) {
    QELTest::RecordingRenderer renderer;
    renderer.keepVertices = false;
    SetActiveRenderer(&renderer);
    InitDefaultShaders();
    SetScreen();
    std::vector<cParticleEmitter*> emitters = MakeEmitters();
    const std::size_t live = LiveParticles(emitters);
    std::vector<double> times, updates, fills;
    for (int frame = 0; frame < frames; ++frame) {
        renderer.Reset();
        const Clock::time_point start = Clock::now();
        for (cParticleEmitter* e : emitters) e->Update(kStep);
        const Clock::time_point updated = Clock::now();
        for (cParticleEmitter* e : emitters) e->Draw();
        const Clock::time_point end = Clock::now();
        times.push_back(Milliseconds(end - start));
        updates.push_back(Milliseconds(updated - start));
        fills.push_back(Milliseconds(end - updated));
    }
    const double median = Median(times);
    const double perParticle = 1.0e6 / static_cast<double>(live);
    std::printf("recording renderer: %zu live particles, %zu draws a frame, median frame %.3f ms, "
                "%.2f ns per particle (update and fill; in Update %.2f, in Draw %.2f)\n",
                live, renderer.draws.size(), median, median * perParticle, Median(updates) * perParticle,
                Median(fills) * perParticle);
    for (cParticleEmitter* e : emitters) delete e;
    DestroyDefaultShaders();
    SetActiveRenderer(nullptr);
}

double OpenGLRun(int frames) {
    QELBench::GLBenchWindow gl;
    if (!QELBench::OpenGLBenchWindow(kScreen, SetScreen, gl)) return -1.0;
    std::vector<cParticleEmitter*> emitters = MakeEmitters();
    std::vector<double> times;
    for (int frame = 0; frame < frames; ++frame) {
        const Clock::time_point start = Clock::now();
        gl.renderer->ClearRenderTarget(0, 0, 0, 1);
        for (cParticleEmitter* e : emitters) e->Update(kStep);
        for (cParticleEmitter* e : emitters) e->Draw();
        std::uint8_t* pixel = nullptr;
        gl.renderer->GetScreenPixels(&pixel, 0, 0, 1, 1); // waits for the frame
        delete[] pixel;
        gl.renderer->Swap();
        times.push_back(Milliseconds(Clock::now() - start));
    }
    for (cParticleEmitter* e : emitters) delete e;
    QELBench::CloseGLBenchWindow(gl);
    return Median(times);
}

// The same particles moved by the same emitters, their quads built as SDL vertices and drawn
// with one SDL_RenderGeometry call per emitter.
double SdlRun(int frames) {
    QELBench::SdlBenchWindow sdlWindow;
    if (!QELBench::OpenSdlBenchWindow(kScreen, sdlWindow)) return -1.0;
    SDL_Renderer* sdl = sdlWindow.renderer;
    SetActiveRenderer(nullptr);
    SetScreen();
    std::vector<cParticleEmitter*> emitters = MakeEmitters();
    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;
    std::vector<double> times;
    for (int frame = 0; frame < frames; ++frame) {
        const Clock::time_point start = Clock::now();
        SDL_SetRenderDrawColor(sdl, 0, 0, 0, 255);
        SDL_RenderClear(sdl);
        for (cParticleEmitter* e : emitters) {
            e->Update(kStep);
            vertices.clear();
            indices.clear();
            for (const Particle& p : e->GetSlots()) {
                if (!p.alive) continue;
                const float h = e->size * 0.5f * p.scale;
                const SDL_Color c = {static_cast<Uint8>(p.red * 255), static_cast<Uint8>(p.green * 255),
                                     static_cast<Uint8>(p.blue * 255), static_cast<Uint8>(p.alpha * 255)};
                const int base = static_cast<int>(vertices.size());
                vertices.push_back({{p.x - h, p.y - h}, c, {0, 0}});
                vertices.push_back({{p.x - h, p.y + h}, c, {0, 1}});
                vertices.push_back({{p.x + h, p.y - h}, c, {1, 0}});
                vertices.push_back({{p.x + h, p.y + h}, c, {1, 1}});
                for (int k : {0, 1, 2, 2, 1, 3}) indices.push_back(base + k);
            }
            SDL_RenderGeometry(sdl, nullptr, vertices.data(), static_cast<int>(vertices.size()),
                               indices.data(), static_cast<int>(indices.size()));
        }
        Uint32 pixel = 0;
        SDL_Rect one = {0, 0, 1, 1};
        SDL_RenderReadPixels(sdl, &one, SDL_PIXELFORMAT_ABGR8888, &pixel, 4); // waits for the frame
        SDL_RenderPresent(sdl);
        times.push_back(Milliseconds(Clock::now() - start));
    }
    for (cParticleEmitter* e : emitters) delete e;
    QELBench::CloseSdlBenchWindow(sdlWindow);
    return Median(times);
}

} // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    if (argc > 2) SetProcessorCountOverride(std::atoi(argv[2]));
    RecordingRun(frames);
    const int gpuFrames = std::max(1, frames / 10);
    const double ours = OpenGLRun(gpuFrames);
    const double sdl = SdlRun(gpuFrames);
    if (ours < 0.0 || sdl < 0.0) {
        std::printf("no display: the OpenGL and SDL runs are skipped (run under xvfb-run)\n");
        return 0;
    }
    std::printf("on the display (%d frames each, median): emitters on OpenGL 2 %.3f ms, SDL2 "
                "SDL_RenderGeometry %.3f ms; ratio %.2f\n",
                gpuFrames, ours, sdl, ours / sdl);
    return 0;
}
