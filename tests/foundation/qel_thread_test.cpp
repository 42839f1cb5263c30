#include "foundation/app_errors.h"
#include "foundation/qel_thread.h"

#include "support/address_space.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

using namespace QEL;
using Clock = std::chrono::steady_clock;

namespace {

// Polls a condition for at most five seconds; no test waits longer than that on a thread.
template <class F>
bool WaitFor(F&& condition) {
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A worker that loops until stopped, waiting on the stop event between passes.
class LoopingThread : public QELThread {
public:
    ~LoopingThread() override {
        Stop();
        if (IsRunning()) Join();
    }
    unsigned Run() override {
        ++runs;
        entered = true;
        while (!IsStopRequested()) {
            if (SleepUnlessStopped(10000)) ++wakeups;
        }
        return 3;
    }
    std::atomic<int> runs{0};
    std::atomic<int> wakeups{0};
    std::atomic<bool> entered{false};
};

// A body that returns at once.
class OneShotThread : public QELThread {
public:
    ~OneShotThread() override {
        Stop();
        if (IsRunning()) Join();
    }
    unsigned Run() override { return static_cast<unsigned>(++runs) + 6; }
    std::atomic<int> runs{0};

    // Runs the OS entry routine on the calling thread, as a new thread would.
    unsigned EnterAsNewThread(bool stopFirst) {
        running_ = true;
        stopRequested_ = stopFirst;
        return EntryPoint(this);
    }
};

} // namespace

TEST(QELThread, StartStopJoin) {
    LoopingThread thread;
    EXPECT_FALSE(thread.IsRunning());
    thread.Start();
    EXPECT_TRUE(thread.IsRunning()); // set before the OS thread runs
    ASSERT_TRUE(WaitFor([&] { return thread.entered.load(); }));
    thread.Start(); // already running: nothing
    thread.Stop();
    thread.Join();
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_TRUE(thread.IsStopRequested());
    EXPECT_EQ(thread.runs, 1);
    EXPECT_EQ(thread.GetExitCode(), 3u);
    thread.Join(); // joining again returns at once
}

TEST(QELThread, StopWakesASleepingBodyAtOnce) {
    LoopingThread thread;
    thread.Start();
    ASSERT_TRUE(WaitFor([&] { return thread.entered.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // let it reach the 10 s wait
    auto before = Clock::now();
    thread.Stop();
    thread.Join();
    // Generous bound, far below the 10 s the body asked to sleep.
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(5));
    EXPECT_EQ(thread.wakeups, 1);
}

TEST(QELThread, StopBeforeTheBodyStartsSkipsTheBody) {
    OneShotThread thread;
    EXPECT_EQ(thread.EnterAsNewThread(true), 0u);
    EXPECT_EQ(thread.runs, 0);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.EnterAsNewThread(false), 7u);
    EXPECT_EQ(thread.runs, 1);
    EXPECT_FALSE(thread.IsRunning());
}

TEST(QELThread, StartsAgainAfterItEnded) {
    OneShotThread thread;
    thread.Start();
    thread.Join();
    ASSERT_TRUE(WaitFor([&] { return !thread.IsRunning(); }));
    EXPECT_EQ(thread.GetExitCode(), 7u);
    thread.Start();
    thread.Join();
    ASSERT_TRUE(WaitFor([&] { return !thread.IsRunning(); }));
    EXPECT_EQ(thread.runs, 2);
    EXPECT_EQ(thread.GetExitCode(), 8u);
}

namespace {
// Records the results of two waits made after the body was told to go on.
class EventThread : public QELThread {
public:
    ~EventThread() override {
        Stop();
        if (IsRunning()) Join();
    }
    unsigned Run() override {
        entered = true;
        while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        first = SleepUnlessStopped(5000) ? 1 : 0;
        second = SleepUnlessStopped(20) ? 1 : 0;
        return 0;
    }
    std::atomic<bool> entered{false}, go{false};
    std::atomic<int> first{-1}, second{-1};
};
} // namespace

TEST(QELThread, StopEventIsAutoResetAndKeepsASignalGivenWhileNobodyWaits) {
    EventThread thread;
    thread.Start();
    ASSERT_TRUE(WaitFor([&] { return thread.entered.load(); }));
    thread.Stop(); // nobody waits yet: the signal stays set for the next wait
    thread.go = true;
    thread.Join();
    EXPECT_EQ(thread.first, 1);  // returned at once
    EXPECT_EQ(thread.second, 0); // the signal was used up: timed out
}

TEST(QELThread, DestroyingStopsAndJoinsWithoutWarnings) {
    SetErrorMode(1);
    testing::internal::CaptureStderr();
    { LoopingThread never; } // never started: no wait, no warning
    auto before = Clock::now();
    {
        LoopingThread running;
        running.Start();
        ASSERT_TRUE(WaitFor([&] { return running.entered.load(); }));
    }
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(5));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(CriticalSection, IsRecursiveAndScopedLockReleasesEarly) {
    CriticalSection section;
    {
        ScopedLock outer(section);
        ScopedLock inner(section); // same thread enters again
        inner.ReleaseScopedLock();
        inner.ReleaseScopedLock(); // a second release does nothing
        std::atomic<bool> entered{false};
        std::thread other([&] {
            ScopedLock lock(section);
            entered = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(entered); // still held by the outer guard
        outer.ReleaseScopedLock();
        other.join();
        EXPECT_TRUE(entered);
    }
    EXPECT_TRUE(section.TryEnter());
    section.Leave();
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(QELThreadDeathTest, ThreadThatCannotBeCreatedLeavesTheObjectNotRunning) {
    // In a child process, an address-space limit leaves no room for a new thread's stack.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SetErrorMode(1);
            OneShotThread thread;
            std::string warnings;
            QELTest::LimitAddressSpace(1 << 20);
            thread.Start();
            bool ok = !thread.IsRunning() && thread.runs == 0;
            thread.Join(); // nothing to wait for
            std::fprintf(stderr, ok ? "not running\n" : "running\n");
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "Failed to start a thread(.|\n)*not running");
}
#endif
