// The sound family inside the engine: started with it, its instances retired by the frame's input
// upkeep, its sounds deleted by the master reset and everything stopped at shutdown.
#include "commands/command_handlers.h"
#include "engine/master_reset.h"
#include "engine_test_fixture.h"
#include "foundation/memblock.h"
#include "media/sound_system.h"

#include <cstring>
#include <vector>

using namespace QEL;
using QELTest::EngineTest;

namespace {

TEST_F(EngineTest, SoundsFollowTheFrameAndTheMasterReset) {
    // The mix is rendered here rather than by a device.
    SetAudioOutputMode(AudioOutputMode::Manual);
    ASSERT_TRUE(Start(3));
    SetAudioOutputMode(AudioOutputMode::Device);
    ASSERT_TRUE(IsSoundSystemReady());
    EXPECT_EQ(GETSOUNDMAXRATE_F_0(), 1024.0f);

    // 100 frames of 16-bit mono at 44,100 Hz.
    CREATEMEMBLOCK_0_L_L(1, 12 + 200);
    const std::uint32_t header[3] = {1u | (16u << 16), 44100u, 100u};
    std::memcpy(FindMemblock(1)->data, header, 12);
    CREATESOUNDFROMMEMBLOCK_0_L_L(1, 1);
    const int once = PLAYSOUND_L_L(1);
    const int looping = PLAYSOUND_L_L_L_L(1, 100, 1);
    std::vector<float> out(2 * 250);
    GetSoundMixer()->Render(out.data(), 250);
    EXPECT_EQ(GETSOUNDINSTANCEPLAYING_L_L(once), 1);
    // The frame after the sound ran out it is gone; the loop goes on.
    SWAP_0_0();
    EXPECT_EQ(GETSOUNDINSTANCEPLAYING_L_L(once), 0);
    EXPECT_EQ(GETSOUNDINSTANCEPLAYING_L_L(looping), 1);

    ResetEngineDefaults();
    EXPECT_EQ(GETSOUNDINSTANCEPLAYING_L_L(looping), 0);
    EXPECT_EQ(GETSOUNDEXISTS_L_L(1), 0);
    EXPECT_TRUE(IsSoundSystemReady());
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
}

} // namespace
