// The 2D draw list's CPU cost: 50,000 visible, rotated sprites of one atlas at random depths are
// updated, sorted and batched each frame over the recording renderer (no GPU). Prints the
// frame time (first and last 100 of 1,000 frames, to show it stays flat), the draws per frame,
// the heap allocations of a steady frame and the ratio to a memcpy of the frame's vertex bytes.
//
// With a display (run under xvfb-run) it then draws the same quads on the OpenGL 2 back end and
// through SDL2's batched 2D renderer (SDL_RenderCopyExF), in one run, and prints both frame times.
//
//   bench_sprite_draw_list [sprites] [frames]
#include "allocation_counter.h"
#include "core/display_mapping.h"
#include "gl_bench_window.h"
#include "platform/gl_context.h"
#include "platform/window.h"
#include "renderer/opengl2/opengl2_renderer.h"
#include "renderer/shader.h"
#include "scene2d/image.h"
#include "scene2d/sprite.h"
#include "scene2d/sprite_manager.h"
#include "sdl_bench_window.h"
#include "support/recording_renderer.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <vector>

using namespace QEL;
using Clock = std::chrono::steady_clock;

namespace {

// Side of the virtual screen in every run; SetScreen's callers also pass it as the device size, so
// virtual and device pixels match one to one.
constexpr int kScreen = 512;

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// One sprite's place, shared by the draw-list runs and the SDL run so that all of them draw the
// same quads.
struct Placement {
    float x, y, angle;
    int depth;
};

std::vector<Placement> Placements(int count) {
    // The fixed seed gives every call the same placements, so each run draws an identical scene.
    std::mt19937 random(12345);
    // Centres stay at least 8 units from each edge of the 512 x 512 screen; depths run from 0 to
    // 4000 inclusive.
    std::uniform_real_distribution<float> position(8.0f, kScreen - 8.0f);
    std::uniform_real_distribution<float> turn(0.0f, 360.0f);
    std::uniform_int_distribution<int> depth(0, 4000);
    std::vector<Placement> out(static_cast<std::size_t>(count));
    // A braced list is evaluated left to right, so x, y, angle and depth are drawn from the
    // generator in that order.
    for (Placement& p : out) p = {position(random), position(random), turn(random), depth(random)};
    return out;
}

// The sprites of one 64 x 64 atlas (its four 32 x 32 quarters), on a 512 x 512 virtual screen.
std::vector<cSprite*> MakeSprites(const std::vector<Placement>& placements, cImage* atlas) {
    std::vector<cSprite*> sprites;
    sprites.reserve(placements.size());
    cImage* quarters[4];
    // Quarter q starts at ((q % 2) * 32, (q / 2) * 32): 0 at (0, 0), 1 at (32, 0), 2 at (0, 32), 3
    // at (32, 32); sprite i uses quarter i % 4.
    for (int q = 0; q < 4; ++q) {
        quarters[q] = new cImage();
        quarters[q]->SetSubImageRect(atlas, (q % 2) * 32, (q / 2) * 32, 32, 32);
    }
    for (std::size_t i = 0; i < placements.size(); ++i) {
        auto* sprite = new cSprite(quarters[i % 4]);
        sprite->SetSize(12.0f, 12.0f, false);
        sprite->SetPositionByOffset(placements[i].x, placements[i].y);
        sprite->SetAngle(placements[i].angle);
        sprite->SetDepth(placements[i].depth);
        // Registering with the manager is what puts the sprite into Update and DrawAll; the
        // returned vector is kept so the sprites can be deleted later.
        SpriteManager().AddSprite(sprite);
        sprites.push_back(sprite);
    }
    return sprites;
}

void FreeSprites(std::vector<cSprite*>& sprites) {
    // The manager is cleared first so that it holds no pointer to a sprite while the sprites are
    // being deleted.
    SpriteManager().Clear();
    for (cSprite* sprite : sprites) delete sprite;
    sprites.clear();
}

// Everything a run made, before its renderer goes.
void TearDownScene(std::vector<cSprite*>& sprites, cImage* atlas) {
    // Scene objects go first and the renderer is detached last.
    FreeSprites(sprites);
    DeleteAllImages();
    delete atlas;
    DeleteSpriteVertexObject();
    DestroyDefaultShaders();
    SetActiveRenderer(nullptr);
}

void SetScreen(int deviceSize) {
    DisplayMapping& d = GetDisplayMapping();
    d.hasRenderer = true;
    d.deviceWidth = deviceSize;
    d.deviceHeight = deviceSize;
    SetVirtualResolution(kScreen, kScreen);
}

// Fills 64 x 64 four-byte pixels from a fixed pattern: byte i takes the low 8 bits of i * 37 (byte
// 10 gets 370 - 256 = 114). The last byte of every pixel is then set to 255.
cImage* MakeAtlas() {
    std::vector<std::uint8_t> pixels(64 * 64 * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 37);
    for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    auto* atlas = new cImage();
    atlas->LoadFromData(64, 64, pixels.data(), 0);
    return atlas;
}

void RecordingRun(int count, int frames) {
    QELTest::RecordingRenderer renderer;
    renderer.keepVertices = false;
    SetActiveRenderer(&renderer);
    InitDefaultShaders();
    SetScreen(kScreen);
    cImage* atlas = MakeAtlas();
    std::vector<cSprite*> sprites = MakeSprites(Placements(count), atlas);

    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(frames));
    std::uint64_t steadyAllocations = 0;
    std::size_t draws = 0;
    double updateTotal = 0.0;
    double backTotal = 0.0;
    for (int frame = 0; frame < frames; ++frame) {
        // Reset runs before the allocation count and the clock are read, so its work is in neither
        // the frame time nor the steady allocations.
        renderer.Reset();
        const std::uint64_t before = g_allocations.load();
        const Clock::time_point start = Clock::now();
        SpriteManager().Update(1.0f / 60.0f);
        const Clock::time_point updated = Clock::now();
        // There are two DrawAll calls per frame; the time from the end of the update to the end of
        // this first one is summed as the back pass.
        SpriteManager().DrawAll(5000, 2);
        const Clock::time_point backDone = Clock::now();
        SpriteManager().DrawAll(5000, 1);
        times.push_back(Milliseconds(Clock::now() - start));
        updateTotal += Milliseconds(updated - start);
        backTotal += Milliseconds(backDone - updated);
        // Frames 0 and 1 are left out of the steady allocation count.
        if (frame >= 2) steadyAllocations += g_allocations.load() - before;
        // This is overwritten every frame, so the last frame's count is the one printed.
        draws = renderer.draws.size();
    }
    auto average = [&](std::size_t from, std::size_t to) {
        double sum = 0;
        for (std::size_t i = from; i < to; ++i) sum += times[i];
        return sum / static_cast<double>(to - from);
    };
    const std::size_t n = times.size();
    // Averages frames 1 to 100, leaving out frame 0; with a single frame, both bounds fall back to
    // frame 0 alone.
    const double first = average(std::min<std::size_t>(1, n - 1), std::min<std::size_t>(101, n));
    // The last 100 frames, or every frame when there are no more than 100.
    const double last = average(n > 100 ? n - 100 : 0, n);
    std::vector<double> sorted = times;
    // The sorted copy gives the median, element n / 2 (the upper middle for an even count), and
    // the worst frame.
    std::sort(sorted.begin(), sorted.end());

    // The same vertex bytes moved by memcpy: the floor for writing them.
    const std::size_t bytes = std::size_t(count) * 4 * sizeof(SpriteVertex);
    // Four vertices per sprite: 50,000 sprites make 200,000 vertices' worth of bytes.
    std::vector<std::uint8_t> from(bytes, 1), to(bytes);
    const Clock::time_point copyStart = Clock::now();
    const int copies = 200;
    for (int i = 0; i < copies; ++i) {
        // Changing one source byte before each copy, with DoNotOptimize on the destination, keeps
        // the 200 copies from collapsing into one.
        from[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
    }
    // Milliseconds for a single copy, the divisor of the frame / memcpy ratio printed below.
    const double copy = Milliseconds(Clock::now() - copyStart) / copies;

    std::printf("recording renderer: %d sprites, %d frames\n", count, frames);
    std::printf("  frame time: median %.3f ms, first 100 %.3f ms, last 100 %.3f ms, worst %.3f ms\n",
                sorted[n / 2], first, last, sorted.back());
    std::printf("  of which the sprites' update %.3f ms and the (empty) back pass %.3f ms on average\n",
                updateTotal / n, backTotal / n);
    std::printf("  draws per frame: %zu (drawn %u, sorted %u)\n", draws, SpriteManager().GetDrawnCount(),
                SpriteManager().GetSortedCount());
    std::printf("  heap allocations in steady frames: %llu\n",
                static_cast<unsigned long long>(steadyAllocations));
    std::printf("  memcpy of %zu vertex bytes: %.3f ms; frame / memcpy: %.1f\n", bytes, copy,
                sorted[n / 2] / copy);

    TearDownScene(sprites, atlas);
}

// ---- on the GPU: our OpenGL 2 back end, then SDL2's renderer --------------------------------------

double OpenGLRun(int count, int frames) {
    QELBench::GLBenchWindow gl;
    // Returns -1 when the window cannot be opened, which main reads as no display; the lambda
    // passed in sets the 512 x 512 mapping.
    if (!QELBench::OpenGLBenchWindow(
            kScreen, [] { SetScreen(kScreen); }, gl))
        return -1.0;
    OpenGL2Renderer* renderer = gl.renderer;
    cImage* atlas = MakeAtlas();
    std::vector<cSprite*> sprites = MakeSprites(Placements(count), atlas);
    std::vector<double> times;
    for (int frame = 0; frame < frames; ++frame) {
        const Clock::time_point start = Clock::now();
        renderer->ClearRenderTarget(0, 0, 0, 1);
        SpriteManager().Update(1.0f / 60.0f);
        SpriteManager().DrawAll(5000, 2);
        SpriteManager().DrawAll(5000, 1);
        std::uint8_t* pixel = nullptr;
        // The one-pixel buffer is allocated by the call and freed with delete[] right after.
        renderer->GetScreenPixels(&pixel, 0, 0, 1, 1); // waits for the frame
        delete[] pixel;
        renderer->Swap();
        times.push_back(Milliseconds(Clock::now() - start));
    }
    TearDownScene(sprites, atlas);
    QELBench::CloseGLBenchWindow(gl);
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double SdlRun(int count, int frames) {
    QELBench::SdlBenchWindow sdlWindow;
    if (!QELBench::OpenSdlBenchWindow(kScreen, sdlWindow)) return -1.0;
    SDL_Renderer* renderer = sdlWindow.renderer;
    // The hint is set before the texture is created because SDL reads scale quality when it
    // creates a texture; "1" asks for linear filtering.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    SDL_Texture* texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, 64, 64);
    std::vector<std::uint8_t> pixels(64 * 64 * 4, 200);
    SDL_UpdateTexture(texture, nullptr, pixels.data(), 64 * 4);
    // SDL has no depth sort: the same quads in depth order, as the draw list would submit them.
    std::vector<Placement> placements = Placements(count);
    // Sorted by descending depth, with stable_sort keeping the generated order among equal depths.
    std::stable_sort(placements.begin(), placements.end(),
                     [](const Placement& a, const Placement& b) { return a.depth > b.depth; });
    std::vector<double> times;
    for (int frame = 0; frame < frames; ++frame) {
        const Clock::time_point start = Clock::now();
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        for (std::size_t i = 0; i < placements.size(); ++i) {
            // Quarters go by position in the sorted list, in MakeSprites' order: i = 0, 1, 2, 3
            // take (0, 0), (32, 0), (0, 32) and (32, 32), then repeat.
            const SDL_Rect source = {static_cast<int>(i % 2) * 32, static_cast<int>((i / 2) % 2) * 32, 32,
                                     32};
            // A 12 x 12 rectangle centred on the placement, matching the sprite size the draw list
            // uses.
            const SDL_FRect target = {placements[i].x - 6.0f, placements[i].y - 6.0f, 12.0f, 12.0f};
            // The angle is in degrees, and a null centre rotates the quad about the rectangle's
            // middle.
            SDL_RenderCopyExF(renderer, texture, &source, &target, placements[i].angle, nullptr,
                              SDL_FLIP_NONE);
        }
        std::uint32_t pixel = 0;
        SDL_Rect one = {0, 0, 1, 1};
        SDL_RenderReadPixels(renderer, &one, SDL_PIXELFORMAT_ABGR8888, &pixel, 4); // waits for the frame
        SDL_RenderPresent(renderer);
        times.push_back(Milliseconds(Clock::now() - start));
    }
    SDL_DestroyTexture(texture);
    QELBench::CloseSdlBenchWindow(sdlWindow);
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 50000;
    const int frames = argc > 2 ? std::atoi(argv[2]) : 1000;
    RecordingRun(count, frames);
    // The display runs get a tenth of the frames, at least one: 1,000 gives 100, and 5 gives 1.
    const int gpuFrames = std::max(1, frames / 10);
    const double ours = OpenGLRun(count, gpuFrames);
    const double sdl = SdlRun(count, gpuFrames);
    if (ours < 0.0 || sdl < 0.0) {
        std::printf("no display: the OpenGL and SDL runs are skipped (run under xvfb-run)\n");
        return 0;
    }
    // A ratio above 1 means the draw list's median frame took longer than SDL's.
    std::printf("on the display (%d frames each, median): draw list on OpenGL 2 %.3f ms, SDL2 "
                "SDL_RenderCopyExF batched %.3f ms; ratio %.2f\n",
                gpuFrames, ours, sdl, ours / sdl);
    return 0;
}
