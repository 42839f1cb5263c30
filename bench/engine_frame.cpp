// Engine start-up to the first presented frame (OpenGL 2 on the machine's driver; needs a
// display, e.g. xvfb-run), and the frame limiter's period distribution over 600 frames.
#include "commands/command_handlers.h"
#include "core/engine_timer.h"
#include "core/frame_timing.h"
#include "core/main_window.h"
#include "engine/engine_startup.h"
#include "foundation/folders.h"
#include "platform/events.h"
#include "platform/window.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

using namespace QEL;

namespace {

void BM_StartUpToFirstPresentedFrame(benchmark::State& state) {
    InitFilePaths();
    if (!OpenWindowSystem()) {
        state.SkipWithError("no display");
        return;
    }
    OpenEventQueue();
    for (auto _ : state) {
        NativeWindow* window = CreateMainWindow(1024, 768, "", -1, -1, false);
        if (!window) {
            state.SkipWithError("no window");
            return;
        }
        StartEngine(window, 2, 0);
        SYNC_0_0();
        state.PauseTiming();
        EngineCleanUp();
        ClearMainWindowHandle();
        DestroyMainWindow();
        WindowEvent event;
        while (PollWindowEvent(event)) {}
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartUpToFirstPresentedFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

// The limiter without a renderer, at 60 frames a second: the period of each of 600 SWAPs.
void LimiterPeriods(benchmark::State& state, int mode) {
    StartEngine(nullptr, 3, 0);
    SETSYNCRATE_0_F_L(60.0f, mode);
    std::vector<double> periods;
    periods.reserve(600);
    for (auto _ : state) {
        periods.clear();
        SWAP_0_0();
        UpdateTimer();
        double last = GetElapsedSeconds();
        for (int i = 0; i < 600; ++i) {
            SWAP_0_0();
            UpdateTimer();
            double now = GetElapsedSeconds();
            periods.push_back(now - last);
            last = now;
        }
    }
    std::sort(periods.begin(), periods.end());
    double target = 1000.0 / 60.0;
    state.counters["median_ms"] = periods[periods.size() / 2] * 1000.0;
    state.counters["p99_ms"] = periods[periods.size() * 99 / 100] * 1000.0;
    state.counters["p99_error_ms"] = periods[periods.size() * 99 / 100] * 1000.0 - target;
    EngineCleanUp();
}

void BM_LimiterSleepThenSpin(benchmark::State& state) {
    LimiterPeriods(state, 0);
}
void BM_LimiterSpinOnly(benchmark::State& state) {
    LimiterPeriods(state, 1);
}
BENCHMARK(BM_LimiterSleepThenSpin)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LimiterSpinOnly)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
