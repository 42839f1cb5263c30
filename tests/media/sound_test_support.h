#pragma once
// Sound tests: the sound system started in manual mode (no device; the test renders the mix
// itself), fixture files made by the real tools (sox, oggenc, oggdec) and answers computed by
// numpy (mix_reference.py), all inside the test's own folders.

#include "foundation/file_test_fixture.h"
#include "foundation/memblock.h"
#include "media/sound_file.h"
#include "media/sound_instance.h"
#include "media/sound_system.h"
#include "support/run_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace QELTest {

class SoundTest : public FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        QEL::DeleteAllMemblocks();
        StartSoundSystem(QEL::AudioOutputMode::Manual);
    }
    void TearDown() override {
        QEL::DeleteSound(0);
        QEL::ShutdownSoundSystem();
        QEL::SetSoundClock(nullptr);
        QEL::SetAudioOutputMode(QEL::AudioOutputMode::Device);
        QEL::DeleteAllMemblocks();
        FilesTest::TearDown();
    }

    static void StartSoundSystem(QEL::AudioOutputMode mode) {
        QEL::DeleteSound(0);
        QEL::ShutdownSoundSystem();
        QEL::SetAudioOutputMode(mode);
        QEL::InitSoundManager();
        QEL::SetSoundSystemVolume(100);
    }

    // Runs a tool in the scratch folder; fails the test when it does not exit with 0.
    std::string Tool(const std::vector<std::string>& words) {
        int status = 0;
        std::string output = RunTool(words, status, Outside());
        EXPECT_EQ(status, 0) << words[0] << ": " << output;
        return output;
    }
    // numpy's answer for one mode of mix_reference.py.
    std::string Reference(std::vector<std::string> args) {
        args.insert(args.begin(), {QEL_SYSTEM_PYTHON, QEL_MEDIA_TEST_DIR "/mix_reference.py"});
        return Tool(args);
    }

    // A file in the scratch folder, as a script names it.
    std::string Raw(const std::string& name) const { return "raw:" + Outside() + "/" + name; }
    std::string Scratch(const std::string& name) const { return Outside() + "/" + name; }

    // sox: a tone of seconds at rate with channels and bits (dither off, so the samples are exact).
    std::string MakeTone(const std::string& name, int rate, int channels, int bits, double seconds,
                         const std::string& synth = "sine 440") {
        std::vector<std::string> words = {"sox",
                                          "-D",
                                          "-n",
                                          "-r",
                                          std::to_string(rate),
                                          "-c",
                                          std::to_string(channels),
                                          "-b",
                                          std::to_string(bits),
                                          Scratch(name),
                                          "synth",
                                          std::to_string(seconds)};
        size_t start = 0;
        while (start < synth.size()) {
            const size_t end = synth.find(' ', start);
            words.push_back(synth.substr(start, end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        words.insert(words.end(), {"vol", "0.5"});
        Tool(words);
        return Scratch(name);
    }

    // The mix of frames stereo frames, rendered in frame-sized steps with the sound upkeep after
    // each, as the player's frames would.
    std::vector<float> Play(int frames, int step = 735) {
        std::vector<float> out(2 * static_cast<size_t>(frames));
        for (int done = 0; done < frames; done += step) {
            const int n = std::min(step, frames - done);
            QEL::GetSoundMixer()->Render(out.data() + 2 * done, n);
            QEL::UpdateSounds();
        }
        return out;
    }

    std::string WriteFloats(const std::string& name, const std::vector<float>& samples) {
        WriteFile(Scratch(name),
                  std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 4));
        return Scratch(name);
    }
    std::string WritePcm(const std::string& name, const QEL::cSoundFile& sound) {
        WriteFile(Scratch(name), std::string(reinterpret_cast<const char*>(sound.data.get()), sound.size));
        return Scratch(name);
    }
    // The errors so far in one text, for failure messages.
    static std::string CapturedErrors() {
        std::string all;
        for (const std::string& e : Errors()) all += e + "\n";
        return all;
    }
    static std::string Pcm(const QEL::cSoundFile& sound) {
        return std::string(reinterpret_cast<const char*>(sound.data.get()), sound.size);
    }
};

} // namespace QELTest
