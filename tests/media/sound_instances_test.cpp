/*
 * Tests how sound instances play through the test mixer: loop counts, instance and system volume,
 * rate limits and pitch, balance, the sum of many voices, the reuse of freed instance records, and
 * behaviour with no output or with a real device. Renders from Play are checked either against
 * numpy reference scripts ("tile", "peak", "weighted"), which are fed PCM and float files in the
 * scratch folder, or against exact values. Those exact values come from constant sounds that
 * ConstantSound builds from memory blocks.
 */
#include "commands/command_handlers.h"
#include "foundation/memblock.h"
#include "sound_test_support.h"

#include "support/scoped_env.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace QEL;
using QELTest::ValueAfter;

namespace {

class SoundInstances : public QELTest::SoundTest {
protected:
    // A 16-bit sound at 44,100 Hz whose every frame is the same: left, then right for stereo.
    int ConstantSound(int id, int channels, std::int16_t left, std::int16_t right, int frames = 1000) {
        // The 12-byte header plus frames × channels × 2 bytes; for example, 1000 stereo frames
        // take 4012 bytes.
        const std::uint32_t size = 12 + frames * channels * 2;
        CREATEMEMBLOCK_0_L_L(id, static_cast<int>(size));
        unsigned char* p = FindMemblock(static_cast<std::uint32_t>(id))->data;
        // Channels in the low 16 bits and 16 bits per sample in the high, then the rate and the
        // frame count. On a little-endian host these bytes match the header that the save test
        // builds with Le16 and Le32.
        const std::uint32_t header[3] = {std::uint32_t(channels) | (16u << 16), 44100u,
                                         std::uint32_t(frames)};
        std::memcpy(p, header, 12);
        for (int f = 0; f < frames; ++f) {
            std::memcpy(p + 12 + f * channels * 2, &left, 2);
            // For stereo, f × 4 is f × channels × 2, and the right sample sits 2 bytes after the
            // left one.
            if (channels == 2) std::memcpy(p + 12 + f * 4 + 2, &right, 2);
        }
        // The memory block and the sound share the same ID.
        CREATESOUNDFROMMEMBLOCK_0_L_L(id, id);
        return id;
    }

    // numpy's largest difference between the render and the sound played times times at volume.
    double TileDifference(int soundId, const std::vector<float>& out, int times, double volume) {
        const cSoundFile* sound = FindSoundFile(soundId);
        // The "tile" script repeats the sound's PCM times times, scales it by volume, and reports
        // the largest difference from the render.
        return ValueAfter(
            Reference({"tile", WritePcm("in.s16", *sound), std::to_string(sound->format.channels),
                       std::to_string(times), std::to_string(volume), WriteFloats("out.f32", out)}),
            "max_diff");
    }
};

} // namespace

TEST_F(SoundInstances, LoopCountsPlayAsNumpyTilesTheSound) {
    MakeTone("noise.wav", 44100, 1, 16, 0.1, "whitenoise");
    const int sound = LOADSOUND_L_S(Raw("noise.wav").c_str());
    ASSERT_NE(sound, 0);
    // 0.1 seconds at 44,100 Hz, the length of the tone made above.
    constexpr int kFrames = 4410;
    struct Case {
        int loop;
        int plays;    // exactly this many, then silence
        bool playing; // still playing at the end of the render
    };
    // Each new instance ID must exceed the previous one, and the first must exceed 100,000.
    int lastId = 100000;
    // Loop 0 and a negative loop both play once, loop 3 plays three times, and loop 1 keeps
    // playing.
    for (const Case c : {Case{0, 1, false}, Case{-4, 1, false}, Case{3, 3, false}, Case{1, 8, true}}) {
        SCOPED_TRACE("loop " + std::to_string(c.loop));
        const int id = c.loop == -4 ? PLAYSOUND_L_L_L_L_L(sound, 100, c.loop, 77)
                                    : PLAYSOUND_L_L_L_L(sound, 100, c.loop);
        EXPECT_GT(id, lastId);
        lastId = id;
        EXPECT_EQ(GETSOUNDINSTANCES_L_L(sound), 1);
        // Looping forever, the render is cut at exactly eight plays; otherwise silence follows.
        const std::vector<float> out = Play(c.playing ? 8 * kFrames : c.plays * kFrames + 3000);
        EXPECT_LT(TileDifference(sound, out, c.plays, 1.0), 1e-7);
        EXPECT_EQ(GETSOUNDINSTANCEPLAYING_L_L(id), c.playing ? 1 : 0);
        EXPECT_EQ(GETSOUNDSPLAYING_L_L(sound), c.playing ? 1 : 0);
        if (c.playing) {
            EXPECT_GE(GETSOUNDINSTANCELOOPCOUNT_L_L(id), 6);
        }
        // Stopped, so each case starts with no instance of the sound.
        STOPSOUNDINSTANCE_0_L(id);
        EXPECT_EQ(GETSOUNDINSTANCES_L_L(sound), 0);
    }
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(SoundInstances, InstanceVolumeTimesSystemVolume) {
    MakeTone("tone.wav", 44100, 2, 16, 0.05, "sine 300 sine 500");
    const int sound = LOADSOUND_L_S(Raw("tone.wav").c_str());
    // Instance volume is clamped to 0..100: 150 reads back as 100 and −20 as 0.
    EXPECT_EQ(GETSOUNDINSTANCEVOLUME_L_L(PLAYSOUND_L_L_L(sound, 150)), 100);
    EXPECT_EQ(GETSOUNDINSTANCEVOLUME_L_L(PLAYSOUND_L_L_L(sound, -20)), 0);
    // Stops every instance of this sound before the scaled render.
    STOPSOUND_0_L(sound);
    SETSOUNDSYSTEMVOLUME_0_L(50);
    PLAYSOUND_L_L_L(sound, 80);
    // An instance volume of 80% under a system volume of 50% must render at 0.4 of the sound.
    EXPECT_LT(TileDifference(sound, Play(4000), 1, 0.4), 1e-7);

    // A change of the system volume reaches the instances already playing.
    const int id = PLAYSOUND_L_L_L_L(sound, 100, 1);
    SETSOUNDSYSTEMVOLUME_0_L(250);
    EXPECT_EQ(GetSoundSystemVolume(), 100);
    SETSOUNDSYSTEMVOLUME_0_L(-5);
    EXPECT_EQ(GetSoundSystemVolume(), 0);
    // A system volume of 0 silences the looping instance, which still counts as playing.
    const std::vector<float> silent = Play(1000);
    EXPECT_EQ(*std::max_element(silent.begin(), silent.end()), 0.0f);
    EXPECT_EQ(GETSOUNDINSTANCEPLAYING_L_L(id), 1);
}

TEST_F(SoundInstances, RateIsClampedAndScalesThePitch) {
    MakeTone("1k.wav", 44100, 1, 16, 1.0, "sine 1000");
    const int sound = LOADSOUND_L_S(Raw("1k.wav").c_str());
    const int id = PLAYSOUND_L_L(sound);
    EXPECT_EQ(GETSOUNDINSTANCERATE_F_L(id), 1.0f);
    SETSOUNDINSTANCERATE_0_L_F(id, 5000.0f);
    // Rates are clamped to 1024 and to 1/1024 (0.0009765625); a rate of 0 becomes the lower bound.
    EXPECT_EQ(GETSOUNDINSTANCERATE_F_L(id), 1024.0f);
    SETSOUNDINSTANCERATE_0_L_F(id, 0.0f);
    EXPECT_EQ(GETSOUNDINSTANCERATE_F_L(id), 0.0009765625f);
    SETSOUNDINSTANCERATE_0_L_F(id, 2.0f);
    const std::vector<float> out = Play(16384);
    // A 1000 Hz sine played at rate 2 must peak at 2000 Hz, within 5 Hz.
    EXPECT_NEAR(ValueAfter(Reference({"peak", WriteFloats("rate.f32", out)}), "peak_hz"), 2000.0, 5.0);
    // Twice as fast: the one-second sound is over after half a second.
    Play(44100 / 2);
    EXPECT_EQ(GETSOUNDINSTANCEPLAYING_L_L(id), 0);
}

TEST_F(SoundInstances, BalanceRoutesEachSourceChannel) {
    struct Case {
        int channels;
        std::int16_t left, right;
        float balance;
        float outLeft, outRight; // multiples of 1/4
    };
    // 8192 is a quarter of full scale. A stereo source at balance 0.5 sends half its left channel
    // to each side (0.125 and 0.125) and keeps its right channel on the right. At −0.5 with both
    // channels at 0.25, the left gets 0.25 + 0.125 and the right 0.125. A mono source at 0.25
    // gives 0.25 × 0.75 = 0.1875 left and 0.25 right.
    const Case cases[] = {
        {2, 8192, 0, 0.5f, 0.125f, 0.125f}, // the left channel goes half left, half right
        {2, 0, 8192, 0.5f, 0.0f, 0.25f},    // the right channel stays fully right
        {2, 8192, 8192, -0.5f, 0.375f, 0.125f}, {2, 8192, 8192, 0.0f, 0.25f, 0.25f},
        {1, 8192, 0, -3.0f, 0.25f, 0.0f}, // clamped to -1: all left
        {1, 8192, 0, 0.25f, 0.1875f, 0.25f},
    };
    // n serves as both the memory block ID and the sound ID for each case.
    int n = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const int sound = ConstantSound(n, c.channels, c.left, c.right);
        const int id = PLAYSOUND_L_L(sound);
        SETSOUNDINSTANCEBALANCE_0_L_F(id, c.balance);
        const std::vector<float> out = Play(100);
        // Every expected value is exact in binary, so the first frame is compared for equality.
        EXPECT_EQ(out[0], c.outLeft);
        EXPECT_EQ(out[1], c.outRight);
        // Stops all sounds, so only one voice plays in each case.
        STOPSOUND_0_L(0);
        ++n;
    }
    // Sound 1 survives the stops; a balance of −3 reads back clamped to −1.
    const int id = PLAYSOUND_L_L(1);
    SETSOUNDINSTANCEBALANCE_0_L_F(id, -3.0f);
    EXPECT_EQ(GetSoundInstanceBalance(id), -1.0f);
}

TEST_F(SoundInstances, TwentyVoicesSumAsNumpyWeighsThem) {
    // A fixed seed keeps the volumes and balances the same on every run.
    std::mt19937 random(37);
    std::ofstream list(Scratch("voices.txt"));
    for (int v = 0; v < 20; ++v) {
        const int channels = 1 + v % 2;
        // Voices alternate mono and stereo, and every third is white noise. A stereo voice repeats
        // its synth so that both channels get one.
        const std::string synth = v % 3 == 0 ? "whitenoise" : "sine " + std::to_string(200 + 37 * v);
        const std::string name = "voice" + std::to_string(v) + ".wav";
        MakeTone(name, 44100, channels, 16, 0.02 + 0.005 * v, channels == 2 ? synth + " " + synth : synth);
        const int sound = LOADSOUND_L_S(Raw(name).c_str());
        ASSERT_NE(sound, 0);
        // Volume 0..100; balance −1..1 in steps of 0.001.
        const int volume = static_cast<int>(random() % 101);
        const float balance = static_cast<float>(static_cast<int>(random() % 2001) - 1000) / 1000.0f;
        const int id = PLAYSOUND_L_L_L(sound, volume);
        SETSOUNDINSTANCEBALANCE_0_L_F(id, balance);
        // One line per voice — PCM file, channels, volume, balance — for the "weighted" reference.
        list << WritePcm("voice" + std::to_string(v) + ".s16", *FindSoundFile(sound)) << ' ' << channels
             << ' ' << volume << ' ' << balance << '\n';
    }
    list.close();
    // A fifth of a second, 8820 frames; the longest voice (0.115 s) ends inside it.
    const std::vector<float> out = Play(44100 / 5);
    EXPECT_LT(
        ValueAfter(Reference({"weighted", Scratch("voices.txt"), WriteFloats("mix.f32", out)}), "max_diff"),
        1e-6);
}

TEST_F(SoundInstances, FreedRecordsAreReusedThenReleasedAfterTenSeconds) {
    // Static, so the captureless lambda given to SetSoundClock can read it.
    static int now = 0;
    now = 1000;
    SetSoundClock([] { return now; });
    const int sound = ConstantSound(1, 1, 100, 0);
    const int first = PLAYSOUND_L_L(sound);
    STOPSOUNDINSTANCE_0_L(first);
    // Stopping keeps the instance's record on the free list.
    EXPECT_EQ(GetFreeSoundInstanceCount(), 1);
    // The record comes back with a new, higher ID.
    const int second = PLAYSOUND_L_L(sound);
    EXPECT_GT(second, first);
    EXPECT_EQ(GetFreeSoundInstanceCount(), 0);
    STOPSOUND_0_L(sound);
    EXPECT_EQ(GETSOUNDINSTANCEPLAYING_L_L(second), 0);
    // The record was freed at 1000. At 1010 it is still held; at 1011 UpdateSounds releases it.
    now += 10;
    UpdateSounds();
    EXPECT_EQ(GetFreeSoundInstanceCount(), 1);
    now += 1;
    UpdateSounds();
    EXPECT_EQ(GetFreeSoundInstanceCount(), 0);
}

TEST_F(SoundInstances, IdsNotPlayingAreIgnoredSilently) {
    const int sound = ConstantSound(1, 1, 100, 0);
    const int a = PLAYSOUND_L_L(sound);
    const int b = PLAYSOUND_L_L(sound);
    EXPECT_EQ(GETSOUNDINSTANCES_L_L(sound), 2);
    STOPSOUNDINSTANCE_0_L(a);
    EXPECT_EQ(GETSOUNDINSTANCES_L_L(sound), 1);
    // Covers a stopped instance, 0, and IDs never handed out. Setters do nothing, getters answer
    // 0, and no error is raised.
    for (int id : {a, 0, 5, 99999999}) {
        STOPSOUNDINSTANCE_0_L(id);
        SETSOUNDINSTANCEVOLUME_0_L_L(id, 50);
        SETSOUNDINSTANCERATE_0_L_F(id, 2.0f);
        SETSOUNDINSTANCEBALANCE_0_L_F(id, 1.0f);
        EXPECT_EQ(GETSOUNDINSTANCEVOLUME_L_L(id) + GETSOUNDINSTANCEPLAYING_L_L(id) +
                      GETSOUNDINSTANCELOOPCOUNT_L_L(id),
                  0);
        EXPECT_EQ(GETSOUNDINSTANCERATE_F_L(id), 0.0f);
    }
    EXPECT_EQ(GETSOUNDINSTANCEPLAYING_L_L(b), 1);
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(SoundInstances, FormatsTheMixerRefusesLoadButDoNotPlay) {
    // A 3-channel file and a 24-bit file both load, but the mixer refuses to make an instance of
    // either.
    MakeTone("six.wav", 44100, 3, 16, 0.01);
    MakeTone("deep.wav", 44100, 1, 24, 0.01);
    for (const char* name : {"six.wav", "deep.wav"}) {
        const int sound = LOADSOUND_L_S(Raw(name).c_str());
        ASSERT_NE(sound, 0);
        EXPECT_EQ(PLAYSOUND_L_L(sound), 0);
        EXPECT_EQ(TakeErrors(), std::vector<std::string>{"Failed to create instance"});
    }
}

TEST_F(SoundInstances, WithoutAnOutputSoundsLoadButNeverPlay) {
    // With an output, the rate limits are 1/1024 and 1024; after a failed start both become 1.
    EXPECT_EQ(GETSOUNDMINRATE_F_0(), 0.0009765625f);
    EXPECT_EQ(GETSOUNDMAXRATE_F_0(), 1024.0f);
    Warnings().clear();
    StartSoundSystem(AudioOutputMode::Fail);
    EXPECT_EQ(Warnings(), std::vector<std::string>{"Failed to create XAudio2 Mastering Voice"});
    EXPECT_EQ(GETSOUNDMINRATE_F_0(), 1.0f);
    EXPECT_EQ(GETSOUNDMAXRATE_F_0(), 1.0f);
    EXPECT_FALSE(IsSoundSystemReady());
    const int sound = ConstantSound(1, 2, 1, 2);
    EXPECT_EQ(GETSOUNDEXISTS_L_L(sound), 1);
    EXPECT_EQ(PLAYSOUND_L_L(sound), 0);
    // Saving and reloading still work with no output at all.
    SAVESOUND_0_L_S(sound, Raw("saved.wav").c_str());
    LOADSOUND_0_L_S(2, Raw("saved.wav").c_str());
    EXPECT_EQ(GETSOUNDEXISTS_L_L(2), 1);
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(SoundInstances, TheOutputDevicePlaysInRealTimeAndFallsBackToTheSilentDriver) {
    // No such driver: the output falls back to the silent one, which still pulls in real time.
    QELTest::ScopedEnv driver("SDL_AUDIODRIVER", "nosuchdriver");
    Warnings().clear();
    StartSoundSystem(AudioOutputMode::Device);
    ASSERT_TRUE(IsSoundSystemReady()) << (Warnings().empty() ? "" : Warnings()[0]);
    EXPECT_TRUE(Warnings().empty());
    // 441 frames, a hundredth of a second at 44,100 Hz.
    const int sound = ConstantSound(1, 1, 1000, 0, 441);
    const int id = PLAYSOUND_L_L(sound);
    ASSERT_NE(id, 0);
    // A hundredth of a second of sound: over well within the bound on a loaded machine.
    for (int i = 0; i < 1000 && GETSOUNDINSTANCEPLAYING_L_L(id); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        UpdateSounds();
    }
    EXPECT_EQ(GETSOUNDINSTANCEPLAYING_L_L(id), 0);
    // Stopping while the device thread mixes leaves nothing behind.
    for (int i = 0; i < 50; ++i) PLAYSOUND_L_L_L_L(sound, 100, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    DELETESOUND_0_L(sound);
    EXPECT_EQ(GetSoundMixer()->GetVoiceCount(), 0);
}
