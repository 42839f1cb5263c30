#pragma once
// The real player with SDL's disk audio driver: the file it writes is the mix the device was
// given (stereo 32-bit float at 44,100 Hz), which sox then measures.

#include "app/player_process.h"

#include "support/run_tool.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace QELTest {

// Runs the player (display empty for none) to its end, writing its mix to capture; fails the
// test unless it ends with status 0 within the time.
inline void RunPlayerOnDiskAudio(const std::string& home, const std::string& display,
                                 const std::string& capture, int timeoutMs) {
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv file("SDL_DISKAUDIOFILE", capture.c_str());
    PlayerProcess player(home, display);
    ASSERT_TRUE(player.Started());
    int exitStatus = -1;
    ASSERT_TRUE(player.WaitExit(timeoutMs, exitStatus)) << player.Output();
    EXPECT_EQ(exitStatus, 0) << player.Output();
}

// sox's statistics of a capture, and one of its overall values (NaN when absent).
inline std::string DiskAudioStats(const std::string& capture, const std::string& folder) {
    int status = 0;
    const std::string stats =
        RunTool({"sox", "-t", "f32", "-r", "44100", "-c", "2", capture, "-n", "stats"}, status, folder);
    EXPECT_EQ(status, 0) << stats;
    return stats;
}
inline double StatValue(const std::string& stats, const std::string& key) {
    const size_t at = stats.find(key);
    return at == std::string::npos ? std::nan("") : std::strtod(stats.c_str() + at + key.size(), nullptr);
}

} // namespace QELTest
