// Input latency: from an XTest key press to the first frame in which GETRAWKEYPRESSED_L_L sees
// the key, with the engine running frames as fast as it can (no frame limit, no vertical sync),
// against a bare SDL2 loop on the same display that polls for the key-down and presents an empty
// OpenGL frame each time round (and, for reference, one that only polls). 200 presses each; the
// counters give the medians in microseconds and the engine's ratio to the bare presenting loop.
// Needs a display (xvfb-run).
#include "bench_support.h"
#include "commands/command_handlers.h"
#include "core/main_window.h"
#include "engine/engine_startup.h"
#include "foundation/folders.h"
#include "platform/events.h"
#include "platform/window.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

using namespace QEL;
using QELBench::Median;

namespace {

constexpr int kPresses = 200;
constexpr int kWindowX = 100;
constexpr int kWindowY = 100;

using Clock = std::chrono::steady_clock;

// Presses and releases A through XTest kPresses times; frame() runs one frame of the loop under
// test and answers whether the press (down) or the release (!down) has been seen, setting seenAt
// to when it was. Microseconds from each press to the moment its frame saw it; empty when a press
// was never seen.
using FrameStep = std::function<bool(bool down, Clock::time_point& seenAt)>;
std::vector<double> MeasurePresses(Display* x, const FrameStep& frame) {
    const KeyCode a = XKeysymToKeycode(x, XK_a);
    // Without a window manager the focus follows the pointer: put it inside the window.
    XTestFakeMotionEvent(x, -1, kWindowX + 20, kWindowY + 20, 0);
    XSync(x, False);
    Clock::time_point seenAt;
    for (int i = 0; i < 100; ++i) frame(false, seenAt);
    std::vector<double> latencies;
    for (int press = 0; press < kPresses; ++press) {
        for (int down = 1; down >= 0; --down) {
            XTestFakeKeyEvent(x, a, down ? True : False, 0);
            XFlush(x);
            const Clock::time_point sent = Clock::now();
            bool seen = false;
            while (!seen && Clock::now() - sent < std::chrono::seconds(2)) seen = frame(down != 0, seenAt);
            if (!seen) return {};
            if (down) latencies.push_back(std::chrono::duration<double, std::micro>(seenAt - sent).count());
        }
        // A key's edges last one frame: let the release settle before the next press.
        for (int i = 0; i < 3; ++i) frame(false, seenAt);
    }
    return latencies;
}

// The bare loop polls SDL's queue; with present set it also clears and presents an OpenGL frame
// each time round, as every frame of a game does.
double BareLoopMedian(Display* x, bool present) {
    SDL_Window* window = SDL_CreateWindow("bare", kWindowX, kWindowY, 320, 240,
                                          SDL_WINDOW_SHOWN | (present ? SDL_WINDOW_OPENGL : 0));
    if (!window) return 0.0;
    SDL_GLContext context = present ? SDL_GL_CreateContext(window) : nullptr;
    using ClearFunction = void (*)(unsigned);
    auto clear = context ? reinterpret_cast<ClearFunction>(SDL_GL_GetProcAddress("glClear")) : nullptr;
    if (context) SDL_GL_SetSwapInterval(0);
    std::vector<double> latencies = MeasurePresses(x, [&](bool down, Clock::time_point& seenAt) {
        SDL_Event e;
        bool seen = false;
        while (SDL_PollEvent(&e)) {
            if (e.type == (down ? SDL_KEYDOWN : SDL_KEYUP) && e.key.keysym.sym == SDLK_a) seen = true;
        }
        seenAt = Clock::now();
        if (clear) {
            clear(0x00004100); // the colour and depth buffers, as a frame of the engine
            SDL_GL_SwapWindow(window);
        }
        return seen;
    });
    if (context) SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Event e;
    while (SDL_PollEvent(&e)) {}
    return Median(latencies);
}

double EngineMedian(Display* x) {
    NativeWindow* window = CreateMainWindow(320, 240, "", kWindowX, kWindowY, false);
    if (!window) return 0.0;
    StartEngine(window, 2, 0);
    SETSYNCRATE_0_F_L(0.0f, 0);
    std::vector<double> latencies = MeasurePresses(x, [](bool down, Clock::time_point& seenAt) {
        WindowEvent event;
        while (PollWindowEvent(event)) MainWindowProc(event);
        const bool seen = down ? GETRAWKEYPRESSED_L_L(65) != 0 : GETRAWKEYSTATE_L_L(65) == 0;
        seenAt = Clock::now();
        SYNC_0_0();
        return seen;
    });
    EngineCleanUp();
    ClearMainWindowHandle();
    DestroyMainWindow();
    WindowEvent event;
    while (PollWindowEvent(event)) {}
    return Median(latencies);
}

void BM_KeyPressToFrame(benchmark::State& state) {
    InitFilePaths();
    Display* x = XOpenDisplay(nullptr);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!x || !XTestQueryExtension(x, &eventBase, &errorBase, &major, &minor) || !OpenWindowSystem()) {
        state.SkipWithError("no display with XTest");
        if (x) XCloseDisplay(x);
        return;
    }
    OpenEventQueue();
    double poll = 0.0, bare = 0.0, engine = 0.0;
    for (auto _ : state) {
        poll = BareLoopMedian(x, false);
        bare = BareLoopMedian(x, true);
        engine = EngineMedian(x);
    }
    XCloseDisplay(x);
    if (poll <= 0.0 || bare <= 0.0 || engine <= 0.0) {
        state.SkipWithError("a press was not seen");
        return;
    }
    state.counters["poll_only_median_us"] = poll;
    state.counters["bare_median_us"] = bare;
    state.counters["engine_median_us"] = engine;
    state.counters["ratio"] = engine / bare;
}
BENCHMARK(BM_KeyPressToFrame)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
