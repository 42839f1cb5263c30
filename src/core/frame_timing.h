#pragma once
// The frame's clock-side state: frame time and its smoothed rate, the frame limiter, the
// durations of the frame's sections and the per-frame counters. The frame itself (update, draw
// passes, swap) is the engine's; input and the media read what they need from here.

#include <cstdint>

namespace QEL {

// Limiter modes: sleep then spin, spin only, none (vertical sync paces the frames).
constexpr int kLimiterSleepThenSpin = 0;
constexpr int kLimiterSpin = 1;
constexpr int kLimiterOff = 2;

// How long before the limiter's deadline its sleep ends; it spins the rest.
constexpr double kLimiterSpinMargin = 0.0005;

// The longest frame time handed to the updates; a longer stall is taken as this.
constexpr float kMaxFrameTime = 0.2f;

struct FrameTiming {
    double previousFrameEnd = 0.0; // clock seconds at the end of the last SWAP
    double limiterReference = 0.0; // the limiter measures the period from here
    float frameTime = 0.016f;
    float smoothedFrameRate = 0.0f;
    float syncPeriod = 1.0f / 60.0f; // 0: no limit
    int limiterMode = kLimiterSleepThenSpin;
    bool vsync = false;
    // With the limiter off for vertical sync that the driver refused: the display's period, held
    // by sleeping then spinning; 0 while vertical sync paces the frames or is off.
    float vsyncFallbackPeriod = 0.0f;
    float updateTime = 0.0f;
    float drawing2DTime = 0.0f;
    float drawing3DTime = 0.0f;
    float presentTime = 0.0f;
    bool physicsStepped = false;
    int screenCleared = 0;
    int32_t spritePixelsDrawn = 0;
    int32_t particleQuadsDrawn = 0;
    int32_t polygonsDrawn = 0;
    int32_t verticesProcessed = 0;
};

FrameTiming& GetFrameTiming();

// The limiter of SWAP: with a period above 0 and a mode below kLimiterOff, waits until the period
// has passed since the limiter reference (mode 0 sleeps until kLimiterSpinMargin before it, then
// both modes spin on the clock). In mode kLimiterOff it holds vsyncFallbackPeriod the same way as mode 0.
void RunFrameLimiter();
// The frame timing of SWAP at clock time now: frame time since the previous frame end, both
// references move to now, the smoothed rate takes 5% of the new rate, and the stored frame time
// is clamped to kMaxFrameTime (the rate uses the unclamped value).
void EndFrameTiming(double now);

// SETSYNCRATE's limiter part: mode nonzero spins only; a rate of 0.5 or less means no limit.
void SetSyncRate(float rate, int mode);
// SETVSYNC's limiter part: vsync on turns the limiter off, off turns it back to mode 0.
void SetVSyncLimiter(int mode);

// RESETTIMER: moves the frame references back by the elapsed time, then resets the clock base,
// so the next frame time and the limiter are not disturbed.
void ResetTimerKeepingFrame();

// Sleeps for the milliseconds; 0 or less does not wait.
void SleepMilliseconds(int milliseconds);
// Sleeps for the seconds, to the nanosecond the system allows; 0 or less (or NaN) does not wait.
void SleepSeconds(double seconds);

} // namespace QEL
