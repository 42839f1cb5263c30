#pragma once
// Music tests: the sound tests' manual mixer, with the streaming thread's presence chosen per
// test (a processor count of 1 or 2) and the mix read back as 16-bit samples.

#include "media/music_ogg.h"
#include "media/stream_processors.h"
#include "sound_test_support.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace QELTest {

class MusicTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        QEL::ShutdownMusicStreamThread();
        QEL::SetStreamProcessorCountOverride(1);
        QEL::SetMusicSystemVolumeOGG(100);
    }
    void TearDown() override {
        QEL::ResetMusicOGG();
        QEL::DeleteAllMusicOGG();
        QEL::ShutdownMusicStreamThread();
        QEL::SetStreamProcessorCountOverride(0);
        QEL::SetMusicClock(nullptr);
        SoundTest::TearDown();
    }

    // An OGG file of exactly frames frames (oggenc keeps the length) of a sweep, so that a
    // misplaced sample shows.
    std::string MakeOgg(const std::string& name, long frames, int channels = 2) {
        const std::string wav = name + ".wav";
        Tool({"sox", "-D", "-r", "44100", "-n", "-r", "44100", "-c", std::to_string(channels), "-b", "16",
              Scratch(wav), "synth", std::to_string(frames) + "s", "sine", "100-3000", "vol", "0.5"});
        Tool({"oggenc", "-Q", "-q", "4", "-o", Scratch(name), Scratch(wav)});
        return Scratch(name);
    }
    // What oggdec decodes: raw 16-bit little-endian samples.
    std::vector<std::int16_t> Decoded(const std::string& ogg) {
        const std::string raw = ogg + ".raw";
        Tool({"oggdec", "-Q", "-R", "-o", raw, ogg});
        return Samples(ReadFile(raw));
    }
    static std::vector<std::int16_t> Samples(const std::string& bytes) {
        std::vector<std::int16_t> out(bytes.size() / 2);
        std::memcpy(out.data(), bytes.data(), out.size() * 2);
        return out;
    }

    // Renders steps of 735 frames with the frame's music upkeep after each, until stopped returns
    // true or maxFrames frames have played; the mix as 16-bit stereo samples. With the streaming
    // thread, each step first waits (bounded) until the thread has queued ahead, so the voice
    // never runs dry (the test renders far faster than real time).
    template <typename Done>
    std::vector<std::int16_t> RenderMusic(QEL::QELMusicOGG& music, int maxFrames, Done stopped) {
        std::vector<std::int16_t> out;
        std::vector<float> mix(2 * 735);
        for (int done = 0; done < maxFrames && !stopped(); done += 735) {
            if (QEL::IsMusicStreamThreadRunning()) WaitAhead(music);
            QEL::GetSoundMixer()->Render(mix.data(), 735);
            AppendMix(out, mix);
            QEL::UpdateMusicStreamsOGG();
        }
        return out;
    }
    // The mix as 16-bit samples (a lone voice at full volume gives back its own samples).
    static void AppendMix(std::vector<std::int16_t>& out, const std::vector<float>& mix) {
        for (float f : mix)
            out.push_back(
                static_cast<std::int16_t>(std::lrint(std::clamp(f * 32768.0f, -32768.0f, 32767.0f))));
    }
    std::vector<std::int16_t> RenderUntilStopped(QEL::QELMusicOGG& music, int maxFrames) {
        return RenderMusic(music, maxFrames, [&] { return !music.IsPlaying(); });
    }
    static void WaitAhead(QEL::QELMusicOGG& music) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            const int queued = music.GetQueuedChunks();
            const bool lastQueued = (music.GetFlags() & QEL::QELMusicOGG::kFlagEndOfData) != 0;
            if (!music.IsPlaying() || music.IsFinished() || queued >= 2 || (lastQueued && queued > 0)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ADD_FAILURE() << "the streaming thread did not refill";
    }
};

} // namespace QELTest
