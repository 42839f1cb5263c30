#include "core/engine_timer.h"
#include "core/frame_timing.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace QEL;

namespace {

class FrameTimingTest : public testing::Test {
protected:
    void SetUp() override { GetFrameTiming() = FrameTiming(); }
    void TearDown() override { GetFrameTiming() = FrameTiming(); }
};

TEST_F(FrameTimingTest, SmoothedRateApproachesTheRealRate) {
    double now = 0.0;
    for (int i = 0; i < 20; ++i) {
        now += 1.0 / 60.0;
        EndFrameTiming(now);
    }
    EXPECT_NEAR(GetFrameTiming().smoothedFrameRate, 60.0 * (1.0 - std::pow(0.95, 20)), 0.01);
    EXPECT_NEAR(GetFrameTiming().frameTime, 1.0f / 60.0f, 1e-5);
    EXPECT_EQ(GetFrameTiming().limiterReference, now);
    EXPECT_EQ(GetFrameTiming().previousFrameEnd, now);
}

TEST_F(FrameTimingTest, StallIsClampedButCountsFullyInTheRate) {
    FrameTiming& f = GetFrameTiming();
    f.smoothedFrameRate = 60.0f;
    f.previousFrameEnd = 10.0;
    EndFrameTiming(15.0);
    EXPECT_EQ(f.frameTime, kMaxFrameTime);
    EXPECT_NEAR(f.smoothedFrameRate, 0.95f * 60.0f + 0.01f, 1e-4);
    // A frame of no time counts as 60 a second.
    f.smoothedFrameRate = 0.0f;
    EndFrameTiming(15.0);
    EXPECT_NEAR(f.smoothedFrameRate, 3.0f, 1e-5);
    EXPECT_EQ(f.frameTime, 0.0f);
}

TEST_F(FrameTimingTest, SyncRateAndVSyncChooseTheLimiter) {
    FrameTiming& f = GetFrameTiming();
    SetSyncRate(0.5f, 0);
    EXPECT_EQ(f.syncPeriod, 0.0f);
    SetSyncRate(0.6f, 0);
    EXPECT_NEAR(f.syncPeriod, 1.6667f, 1e-4);
    EXPECT_EQ(f.limiterMode, kLimiterSleepThenSpin);
    SetSyncRate(60.0f, 3);
    EXPECT_EQ(f.limiterMode, kLimiterSpin);
    SetVSyncLimiter(1);
    EXPECT_TRUE(f.vsync);
    EXPECT_EQ(f.limiterMode, kLimiterOff);
    SetVSyncLimiter(0);
    EXPECT_FALSE(f.vsync);
    EXPECT_EQ(f.limiterMode, kLimiterSleepThenSpin);
}

TEST_F(FrameTimingTest, LimiterHoldsThePeriodFromTheReference) {
    FrameTiming& f = GetFrameTiming();
    f.syncPeriod = 0.02f;
    UpdateTimer();
    f.limiterReference = GetElapsedSeconds();
    RunFrameLimiter();
    UpdateTimer();
    EXPECT_GE(GetElapsedSeconds() - f.limiterReference, 0.02);

    // Vsync: no waiting at all, however far the deadline.
    f.syncPeriod = 1000.0f;
    f.limiterMode = kLimiterOff;
    RunFrameLimiter();
    SUCCEED();
}

TEST_F(FrameTimingTest, TimerResetKeepsTheFrameReferencesInStep) {
    ResetTimerBase();
    FrameTiming& f = GetFrameTiming();
    SleepMilliseconds(20);
    // The bounds allow only the time that passes meanwhile, which a loaded machine can stretch.
    const auto start = std::chrono::steady_clock::now();
    UpdateTimer();
    f.previousFrameEnd = f.limiterReference = GetElapsedSeconds() - 0.005;
    ResetTimerKeepingFrame();
    const std::chrono::duration<double> passed = std::chrono::steady_clock::now() - start;
    // The previous frame ended 5 ms before the clock was read: it is now 5 ms (and the time between
    // that reading and the reset) before the new base.
    EXPECT_LE(f.previousFrameEnd, -0.005 + 1e-9);
    EXPECT_GE(f.previousFrameEnd, -0.005 - passed.count() - 1e-9);
    EXPECT_EQ(f.previousFrameEnd, f.limiterReference);
    // Counted from the reset, not from the base 20 ms before.
    const int32_t sinceReset = UpdateTimer();
    const std::chrono::duration<double, std::milli> sinceStart = std::chrono::steady_clock::now() - start;
    EXPECT_LE(sinceReset, sinceStart.count());
}

TEST_F(FrameTimingTest, NegativeSleepDoesNotWait) {
    UpdateTimer();
    double before = GetElapsedSeconds();
    SleepMilliseconds(-1);
    SleepMilliseconds(0);
    UpdateTimer();
    // Taken as unsigned it would wait for weeks: seconds allow a loaded machine.
    EXPECT_LT(GetElapsedSeconds() - before, 5.0);
}

} // namespace
