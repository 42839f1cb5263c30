// Image processing and immediate drawing costs.
//
// 1. BoxResampleRGBA from 4096 x 4096 to 1024 x 1024 and from 1000 x 1000 to 1333 x 1333 (best of
//    several runs), against Pillow's resize(..., Image.BOX) and ImageMagick's -filter box -resize of
//    the same sizes (bench/image_resize_reference.py; skipped when python3-pil is missing).
// 2. 100,000 DRAWLINE segments a frame: the main thread's CPU time to queue and flush them and the
//    draws per frame, over the recording renderer; then, with a display (run under xvfb-run), on the
//    OpenGL 2 back end against SDL2's SDL_RenderDrawLinesF of the same points, in one run.
//
//   bench_image_processing [repeats] [frames]
#include "bench_support.h"
#include "commands/command_handlers.h"
#include "core/display_mapping.h"
#include "gl_bench_window.h"
#include "platform/gl_context.h"
#include "platform/window.h"
#include "renderer/opengl2/opengl2_renderer.h"
#include "renderer/shader.h"
#include "scene2d/draw_batch.h"
#include "scene2d/image_load.h"
#include "sdl_bench_window.h"
#include "support/recording_renderer.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

using namespace QEL;
using QELBench::Median;

namespace {

using Clock = std::chrono::steady_clock;

// A steady-clock duration as seconds in a double.
double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The calling thread's CPU time alone, so time spent in other threads of the process is excluded.
double ThreadCpuMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

void Resample(std::uint32_t w, std::uint32_t h, std::uint32_t w2, std::uint32_t h2, int repeats) {
    // The channels depend only on x, so every row is identical; alpha is 0 on every fifth column
    // (x % 5 == 0) and 255 elsewhere. For example, at x = 40 red is 280 - 256 = 24.
    std::vector<std::uint8_t> source(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < source.size(); i += 4) {
        const std::size_t x = (i / 4) % w;
        source[i] = static_cast<std::uint8_t>(x * 7);
        source[i + 1] = static_cast<std::uint8_t>(x * 13);
        source[i + 2] = static_cast<std::uint8_t>(x * 29);
        source[i + 3] = x % 5 ? 255 : 0;
    }
    std::vector<std::uint8_t> destination(std::size_t(w2) * h2 * 4);
    // The best time starts at 1e9 seconds so that the first run replaces it; main guarantees at
    // least one repeat.
    double best = 1e9;
    for (int r = 0; r < repeats; ++r) {
        const Clock::time_point start = Clock::now();
        BoxResampleRGBA(source.data(), w, h, destination.data(), w2, h2);
        best = std::min(best, Seconds(Clock::now() - start));
    }
    // The rate counts source pixels: 4096 x 4096 in 10 ms is about 1678 megapixels a second.
    std::printf("BoxResampleRGBA %ux%u -> %ux%u: %.2f ms (%.1f Mpixel/s of source)\n", w, h, w2, h2,
                best * 1e3, double(w) * h / best / 1e6);
    // QEL_BENCH_DIR is a string-literal macro joined to the adjacent literal at compile time.
    const std::string command = "/usr/bin/python3 " QEL_BENCH_DIR "/image_resize_reference.py " +
                                std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(w2) + " " +
                                std::to_string(h2) + " " + std::to_string(repeats) + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return;
    char name[32];
    double seconds = 0.0;
    // Each line of the script's output is a name and a time in seconds; a ratio above 1 means the
    // reference took longer than this code.
    while (std::fscanf(pipe, "%31s %lf", name, &seconds) == 2) {
        std::printf("  %-11s %.2f ms; its time / ours: %.2f\n", name, seconds * 1e3, seconds / best);
    }
    // A nonzero exit status from the script prints the missing-library note, whatever the cause.
    if (pclose(pipe) != 0) std::printf("  (python3-pil missing: no reference)\n");
}

struct Segment {
    float x1, y1, x2, y2;
};

// The side of the test window and of the virtual resolution, in pixels.
constexpr int kScreen = 512;

// The segments + 1 points form one polyline, segment i joining points i and i + 1. The seed is
// fixed and every coordinate lies in [0, 511], so every back end draws the same lines.
std::vector<SDL_FPoint> Points(int segments) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> place(0.0f, float(kScreen - 1));
    std::vector<SDL_FPoint> points(static_cast<std::size_t>(segments) + 1);
    for (SDL_FPoint& p : points) p = {place(random), place(random)};
    return points;
}

// The device size and the virtual resolution are both set to kScreen.
void SetScreen() {
    DisplayMapping& d = GetDisplayMapping();
    d.hasRenderer = true;
    d.deviceWidth = kScreen;
    d.deviceHeight = kScreen;
    SetVirtualResolution(kScreen, kScreen);
}

// Queues the segments and flushes them; the main thread's CPU milliseconds.
double LinesFrame(const std::vector<SDL_FPoint>& points) {
    const double start = ThreadCpuMilliseconds();
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        DRAWLINE_0_F_F_F_F_L_L(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y, -1, -16776961);
    }
    // The flush is inside the timed span, so the cost of handing queued segments to the renderer
    // is counted along with queueing them.
    DrawBatchFlush();
    return ThreadCpuMilliseconds() - start;
}

void RecordingLines(const std::vector<SDL_FPoint>& points, int frames) {
    QELTest::RecordingRenderer renderer;
    renderer.keepVertices = false;
    SetActiveRenderer(&renderer);
    InitDefaultShaders();
    SetScreen();
    DrawBatchStartUp();
    std::vector<double> times;
    std::size_t draws = 0;
    for (int frame = 0; frame < frames; ++frame) {
        // Resetting the renderer every frame makes draws count only the current frame; the value
        // printed is the last frame's.
        renderer.Reset();
        times.push_back(LinesFrame(points));
        draws = renderer.draws.size();
    }
    std::printf("recording renderer: %zu segments a frame: CPU %.3f ms (median of %d), draws per frame %zu\n",
                points.size() - 1, Median(times), frames, draws);
    // Tear-down runs in the reverse order of set-up.
    DrawBatchCleanUp();
    DestroyDefaultShaders();
    SetActiveRenderer(nullptr);
}

double OpenGLLines(const std::vector<SDL_FPoint>& points, int frames) {
    QELBench::GLBenchWindow gl;
    // -1 tells main that no display was available.
    if (!QELBench::OpenGLBenchWindow(kScreen, SetScreen, gl)) return -1.0;
    OpenGL2Renderer* renderer = gl.renderer;
    DrawBatchStartUp();
    std::vector<double> times;
    for (int frame = 0; frame < frames; ++frame) {
        // The clear comes before LinesFrame starts its clock, so it is not counted here, unlike in
        // the SDL run.
        renderer->ClearRenderTarget(0, 0, 0, 1);
        double cpu = LinesFrame(points);
        const double start = ThreadCpuMilliseconds();
        std::uint8_t* pixel = nullptr;
        renderer->GetScreenPixels(&pixel, 0, 0, 1, 1); // waits for the frame
        // GetScreenPixels hands back a buffer that is freed with delete[]; the time of the read
        // and the swap is added to the frame's CPU time.
        delete[] pixel;
        renderer->Swap();
        cpu += ThreadCpuMilliseconds() - start;
        times.push_back(cpu);
    }
    DrawBatchCleanUp();
    QELBench::CloseGLBenchWindow(gl);
    return Median(times);
}

double SdlLines(const std::vector<SDL_FPoint>& points, int frames) {
    QELBench::SdlBenchWindow sdlWindow;
    if (!QELBench::OpenSdlBenchWindow(kScreen, sdlWindow)) return -1.0;
    SDL_Renderer* renderer = sdlWindow.renderer;
    std::vector<double> times;
    for (int frame = 0; frame < frames; ++frame) {
        // The timed span covers the clear, the draw, the one-pixel read and the present.
        const double start = ThreadCpuMilliseconds();
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
        // SDL draws points.size() - 1 connected segments from the same points.
        SDL_RenderDrawLinesF(renderer, points.data(), static_cast<int>(points.size()));
        std::uint32_t pixel = 0;
        SDL_Rect one = {0, 0, 1, 1};
        // One pixel of four bytes, so the pitch is 4.
        SDL_RenderReadPixels(renderer, &one, SDL_PIXELFORMAT_ABGR8888, &pixel, 4); // waits for the frame
        SDL_RenderPresent(renderer);
        times.push_back(ThreadCpuMilliseconds() - start);
    }
    QELBench::CloseSdlBenchWindow(sdlWindow);
    // The video subsystem is shut down after the window closes.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return Median(times);
}

} // namespace

int main(int argc, char** argv) {
    // Bad or non-positive arguments are raised to 1; the defaults are 5 repeats and 50 frames.
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
    Resample(4096, 4096, 1024, 1024, repeats);
    Resample(1000, 1000, 1333, 1333, repeats);
    const std::vector<SDL_FPoint> points = Points(100000);
    RecordingLines(points, frames);
    // Both display runs are attempted even when the first fails; if either returns a negative
    // value, the comparison is skipped.
    const double ours = OpenGLLines(points, frames);
    const double sdl = SdlLines(points, frames);
    if (ours < 0.0 || sdl < 0.0) {
        std::printf("no display: the OpenGL and SDL runs are skipped (run under xvfb-run)\n");
        return 0;
    }
    // A ratio above 1 means DRAWLINE used more main-thread CPU per frame than SDL.
    std::printf("on the display (%d frames each, median main-thread CPU): DRAWLINE on OpenGL 2 %.3f ms, SDL2 "
                "SDL_RenderDrawLinesF %.3f ms; ratio %.2f\n",
                frames, ours, sdl, ours / sdl);
    return 0;
}
