#include "core/frame_timing.h"

#include "core/engine_timer.h"

#include <cmath>
#include <ctime>

namespace QEL {
namespace {

FrameTiming g_frame;

} // namespace

FrameTiming& GetFrameTiming() {
    return g_frame;
}

void SleepMilliseconds(int milliseconds) {
    if (milliseconds > 0) SleepSeconds(milliseconds / 1000.0);
}

void SleepSeconds(double seconds) {
    if (!(seconds > 0.0)) return;
    double whole = std::floor(seconds);
    timespec rest{static_cast<time_t>(whole), static_cast<long>((seconds - whole) * 1e9)};
    while (nanosleep(&rest, &rest) != 0) {
        // Interrupted by a signal: sleep the rest.
    }
}

void RunFrameLimiter() {
    FrameTiming& f = g_frame;
    float period = f.syncPeriod;
    int mode = f.limiterMode;
    if (mode >= kLimiterOff) {
        period = f.vsyncFallbackPeriod;
        mode = kLimiterSleepThenSpin;
    }
    if (!(period > 0.0f)) return;
    if (mode == kLimiterSleepThenSpin) {
        UpdateTimer();
        double remaining = period - (GetElapsedSeconds() - f.limiterReference);
        // The sleep stops short of the deadline and the spin below meets it to well under a
        // millisecond. Linux sleeps wake within tens of microseconds, so the margin is half a
        // millisecond rather than the 3 ms a 1 ms sleep granularity needs: the spin costs about
        // 3% of a core at 60 frames a second instead of about 20%.
        if (remaining > kLimiterSpinMargin) SleepSeconds(remaining - kLimiterSpinMargin);
    }
    do {
        UpdateTimer();
    } while (GetElapsedSeconds() - f.limiterReference < period);
}

void EndFrameTiming(double now) {
    FrameTiming& f = g_frame;
    float frameTime = static_cast<float>(now - f.previousFrameEnd);
    f.limiterReference = f.previousFrameEnd = now;
    float rate = frameTime > 0.0f ? 1.0f / frameTime : 60.0f;
    f.smoothedFrameRate = 0.95f * f.smoothedFrameRate + 0.05f * rate;
    f.frameTime = frameTime > kMaxFrameTime ? kMaxFrameTime : frameTime;
}

void SetSyncRate(float rate, int mode) {
    g_frame.limiterMode = mode != 0 ? kLimiterSpin : kLimiterSleepThenSpin;
    g_frame.syncPeriod = rate > 0.5f ? 1.0f / rate : 0.0f;
}

void SetVSyncLimiter(int mode) {
    g_frame.vsync = mode > 0;
    g_frame.limiterMode = mode > 0 ? kLimiterOff : kLimiterSleepThenSpin;
}

void ResetTimerKeepingFrame() {
    // Read the clock now so the references move by exactly the time the base moves.
    UpdateTimer();
    double elapsed = GetElapsedSeconds();
    g_frame.limiterReference -= elapsed;
    g_frame.previousFrameEnd -= elapsed;
    ResetTimerBase();
}

} // namespace QEL
