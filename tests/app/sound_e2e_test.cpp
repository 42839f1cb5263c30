// The real player plays a sound through SDL's disk audio driver: the file it writes is the mix
// the device was given, which sox then measures.
#include "app/disk_audio.h"
#include "bcasm/assembler.h"

#include "support/run_tool.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

TEST(SoundPlayer, PlaysASoundIntoTheDiskDriversFile) {
    QELTest::TempDir home;
    const std::string media = QELTest::PlayerWriteFolder(home.Path()) + "media/";
    std::filesystem::create_directories(media);
    int status = 0;
    const std::string made =
        QELTest::RunTool({"sox", "-D", "-n", "-r", "22050", "-c", "1", "-b", "16", media + "tone.wav",
                          "synth", "0.3", "sine", "1000", "vol", "0.5"},
                         status, home.Path());
    ASSERT_EQ(status, 0) << made;
    // Plays the tone at half volume and waits 40 frames, well past its end.
    QEL::BytecodeWriter writer;
    std::string error;
    ASSERT_TRUE(QEL::AssembleBytecode(R"(
.render 3
.int frames = 0
    PUSHSTR "tone.wav"
    LOADSOUND_L_S
    PUSHINT 50
    PLAYSOUND_L_L_L
    POP
loop:
    YIELDSYNC
    LOADGINT frames
    PUSHINT 1
    ADDI
    STOREGINT frames
    LOADGINT frames
    PUSHINT 40
    LTI
    JNZ loop
    END
)",
                                      "main.qel", writer, error))
        << error;
    ASSERT_TRUE(writer.Save(media + "bytecode.byc"));

    const std::string capture = home.Path() + "/mix.f32";
    QELTest::RunPlayerOnDiskAudio(home.Path(), "", capture, 30000);
    if (HasFatalFailure()) return;
    // The device took our format: stereo 32-bit float at 44,100 Hz.
    const std::string stats = QELTest::DiskAudioStats(capture, home.Path());
    // Half of a half-scale tone: 0.25, that is -12.04 dB, on both sides.
    EXPECT_NEAR(QELTest::StatValue(stats, "Pk lev dB"), -12.04, 0.1) << stats;
}

} // namespace
