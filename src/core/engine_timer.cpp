/*
 * Measures engine time as steady-clock nanoseconds taken from a base. UpdateTimer takes a reading
 * and caches the elapsed seconds and milliseconds, which the getters return until the next update.
 * The base can be reset, or moved back for tests.
 */
#include "core/engine_timer.h"

#include <chrono>

namespace QEL {
namespace {

// Nanoseconds of the monotonic clock: the frequency is fixed and never 0.
constexpr int64_t kFrequency = 1000000000;

int64_t g_timerBase = 0;
int64_t g_lastReading = 0;
double g_elapsedSeconds = 0.0;
int32_t g_elapsedMilliseconds = 0;

} // namespace

int64_t ReadPerformanceCounter() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t GetCounterFrequency() {
    return kFrequency;
}

int32_t UpdateTimer() {
    g_lastReading = ReadPerformanceCounter();
    int64_t ticks = g_lastReading - g_timerBase;
    g_elapsedSeconds = static_cast<double>(ticks) / static_cast<double>(kFrequency);
    // Milliseconds are truncated: for example, 1.5009 s of ticks gives 1500.
    g_elapsedMilliseconds = static_cast<int32_t>(ticks * 1000 / kFrequency);
    return g_elapsedMilliseconds;
}

double GetElapsedSeconds() {
    return g_elapsedSeconds;
}

int32_t GetElapsedMilliseconds() {
    return g_elapsedMilliseconds;
}

void ResetTimerBase() {
    g_timerBase = g_lastReading = ReadPerformanceCounter();
    g_elapsedSeconds = 0.0;
    g_elapsedMilliseconds = 0;
}

void AdvanceTimerForTest(double seconds) {
    // Moving the base back makes the elapsed time larger; this shows from the next UpdateTimer on.
    g_timerBase -= static_cast<int64_t>(seconds * static_cast<double>(kFrequency));
}

double ReadPerformanceClock() {
    return static_cast<double>(ReadPerformanceCounter()) / static_cast<double>(kFrequency);
}

} // namespace QEL
