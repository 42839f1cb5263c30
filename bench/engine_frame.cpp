// Engine start-up to the first presented frame (OpenGL 2 on the machine's driver; needs a
// display, e.g. xvfb-run), and the frame limiter's period distribution over 600 frames, without
// a renderer and in place of a vsync the driver refuses.
#include "commands/command_handlers.h"
#include "core/engine_timer.h"
#include "core/frame_timing.h"
#include "core/main_window.h"
#include "engine/engine_startup.h"
#include "foundation/folders.h"
#include "platform/events.h"
#include "platform/window.h"
#include "renderer/renderer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <vector>

using namespace QEL;

namespace {

double CpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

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

// The period of each of 600 frames made by step, with their median, 99th percentile and error
// against the target period, and the CPU time per frame of the process and of the main thread.
template <typename Step>
void MeasurePeriods(benchmark::State& state, double targetSeconds, Step step) {
    std::vector<double> periods;
    periods.reserve(600);
    double cpu = 0.0;
    double mainCpu = 0.0;
    for (auto _ : state) {
        periods.clear();
        step();
        UpdateTimer();
        double last = GetElapsedSeconds();
        double cpuStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        double mainCpuStart = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        for (int i = 0; i < 600; ++i) {
            step();
            UpdateTimer();
            double now = GetElapsedSeconds();
            periods.push_back(now - last);
            last = now;
        }
        cpu = (CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart) / 600.0;
        mainCpu = (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - mainCpuStart) / 600.0;
    }
    std::sort(periods.begin(), periods.end());
    double p99 = periods[periods.size() * 99 / 100] * 1000.0;
    state.counters["median_ms"] = periods[periods.size() / 2] * 1000.0;
    state.counters["p99_ms"] = p99;
    state.counters["p99_error_ms"] = p99 - targetSeconds * 1000.0;
    state.counters["cpu_ms_per_frame"] = cpu * 1000.0;
    state.counters["cpu_percent_of_core"] = 100.0 * cpu / targetSeconds;
    // The main thread alone: the limiter's share, without the software driver's own threads.
    state.counters["main_thread_cpu_percent"] = 100.0 * mainCpu / targetSeconds;
}

// The limiter without a renderer, at 60 frames a second.
void LimiterPeriods(benchmark::State& state, int mode) {
    StartEngine(nullptr, 3, 0);
    SETSYNCRATE_0_F_L(60.0f, mode);
    MeasurePeriods(state, 1.0 / 60.0, [] { SWAP_0_0(); });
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

// An empty frame in a window whose driver refuses vsync (Mesa under Xvfb): the limiter holds
// the display's rate in vsync's place.
void BM_RefusedVSyncPacing(benchmark::State& state) {
    InitFilePaths();
    if (!OpenWindowSystem()) {
        state.SkipWithError("no display");
        return;
    }
    OpenEventQueue();
    NativeWindow* window = CreateMainWindow(320, 240, "", -1, -1, false);
    if (!window) {
        state.SkipWithError("no window");
        return;
    }
    StartEngine(window, 2, 0);
    if (ActiveRenderer()->swapIntervalHonoured) {
        state.SkipWithError("the driver honours vsync");
    } else {
        state.counters["display_hz"] = 1.0 / GetFrameTiming().vsyncFallbackPeriod;
        MeasurePeriods(state, GetFrameTiming().vsyncFallbackPeriod, [] { SYNC_0_0(); });
    }
    EngineCleanUp();
    ClearMainWindowHandle();
    DestroyMainWindow();
}
BENCHMARK(BM_RefusedVSyncPacing)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
