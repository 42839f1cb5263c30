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
    if (milliseconds <= 0) return;
    timespec rest{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&rest, &rest) != 0) {
        // Interrupted by a signal: sleep the rest.
    }
}

void RunFrameLimiter() {
    FrameTiming& f = g_frame;
    if (!(f.syncPeriod > 0.0f) || f.limiterMode >= kLimiterOff) return;
    if (f.limiterMode == kLimiterSleepThenSpin) {
        UpdateTimer();
        double remaining = f.syncPeriod - (GetElapsedSeconds() - f.limiterReference);
        double ms = std::floor(remaining * 1000.0);
        // The sleep stops short of the deadline; the spin below meets it to well under a
        // millisecond.
        if (ms > 3.0) SleepMilliseconds(static_cast<int>(ms) - 3);
    }
    do {
        UpdateTimer();
    } while (GetElapsedSeconds() - f.limiterReference < f.syncPeriod);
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
