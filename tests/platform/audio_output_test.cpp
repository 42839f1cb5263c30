/*
 * Checks the audio output with the SDL driver forced through SDL_AUDIODRIVER. An unknown driver
 * falls back to a silent output that still pulls frames, while dummy is reported under its own
 * name. A callback counts pulls in globals and flags any pull made after close, so the test can
 * show that closing stops pulling for good.
 */
#include "platform/audio_output.h"

#include "support/scoped_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

std::atomic<int> g_pulls{0};
std::atomic<bool> g_closed{false};
std::atomic<bool> g_pulledAfterClose{false};

// Fills the whole buffer, frames times the channel count, with silence, then records the pull.
void CountPull(float* out, int frames, void*) {
    for (int i = 0; i < frames * QEL::kAudioOutputChannels; ++i) out[i] = 0.0f;
    // g_closed is set only after CloseAudioOutput returns, so a pull seen here means the output
    // still ran after closing.
    if (g_closed) g_pulledAfterClose = true;
    ++g_pulls;
}

// Waits (bounded) until the output has pulled at least count times.
bool WaitForPulls(int count) {
    for (int i = 0; i < 2000 && g_pulls < count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return g_pulls >= count;
}

TEST(AudioOutput, WithoutADeviceTheSilentOutputPullsUntilClosedAndNeverAfter) {
    for (const char* driver : {"nosuchdriver", "dummy"}) {
        SCOPED_TRACE(driver);
        QELTest::ScopedEnv env("SDL_AUDIODRIVER", driver);
        g_pulls = 0;
        g_closed = false;
        g_pulledAfterClose = false;
        ASSERT_TRUE(QEL::OpenAudioOutput(&CountPull, nullptr));
        EXPECT_EQ(std::string(QEL::GetAudioOutputDriver()),
                  std::string(driver) == "dummy" ? "dummy" : "silent");
        // One output at a time.
        EXPECT_FALSE(QEL::OpenAudioOutput(&CountPull, nullptr));
        EXPECT_TRUE(WaitForPulls(3));
        QEL::CloseAudioOutput();
        g_closed = true;
        EXPECT_EQ(std::string(QEL::GetAudioOutputDriver()), "");
        const int pulls = g_pulls;
        // The count taken right after close must not move during this pause.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_EQ(g_pulls, pulls);
        EXPECT_FALSE(g_pulledAfterClose);
        QEL::CloseAudioOutput(); // a second close does nothing
    }
}

} // namespace
