// The real player (with its window) plays an OGG music and then a music file through SDL's disk
// audio driver: the frame's music upkeep stops the OGG music at its end, and the file player's
// end event reaches the main window through the event queue. The program marks that both ended by making a
// folder.
#include "app/disk_audio.h"
#include "bcasm/assembler.h"

#include "support/run_tool.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

TEST(MusicPlayer, BothPlayersEndInTheRealPlayer) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    QELTest::TempDir home;
    const std::string media = QELTest::PlayerWriteFolder(home.Path()) + "media/";
    std::filesystem::create_directories(media);
    int status = 0;
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", media + "tone.wav", "synth", "0.6",
              "sine", "1000", "vol", "0.5"},
             {"oggenc", "-Q", "-o", media + "tone.ogg", media + "tone.wav"},
         }) {
        const std::string made = QELTest::RunTool(words, status, home.Path());
        ASSERT_EQ(status, 0) << made;
    }
    // Each wait is bounded by a frame count far beyond the music's length.
    QEL::BytecodeWriter writer;
    std::string error;
    ASSERT_TRUE(QEL::AssembleBytecode(R"(
.int frames = 0
.int music
    PUSHSTR "tone.ogg"
    LOADMUSICOGG_L_S
    STOREGINT music
    LOADGINT music
    PLAYMUSICOGG_0_L
ogg:
    YIELDSYNC
    LOADGINT frames
    PUSHINT 1
    ADDI
    STOREGINT frames
    LOADGINT frames
    PUSHINT 600
    GTI
    JNZ stuck
    LOADGINT music
    GETMUSICPLAYINGOGG_L_L
    JNZ ogg
    PUSHSTR "tone.wav"
    LOADMUSIC_L_S
    PLAYMUSIC_0_L
file:
    YIELDSYNC
    LOADGINT frames
    PUSHINT 1
    ADDI
    STOREGINT frames
    LOADGINT frames
    PUSHINT 1200
    GTI
    JNZ stuck
    GETMUSICPLAYING_L_0
    JNZ file
    PUSHSTR "ended"
    MAKEFOLDER_L_S
    POP
stuck:
    END
)",
                                      "main.qel", writer, error))
        << error;
    ASSERT_TRUE(writer.Save(media + "bytecode.byc"));

    const std::string capture = home.Path() + "/mix.f32";
    QELTest::RunPlayerOnDiskAudio(home.Path(), display, capture, 60000);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(std::filesystem::is_directory(media + "ended"));
    const std::string stats = QELTest::DiskAudioStats(capture, home.Path());
    // A half-scale tone (the lossy OGG pass overshoots a little), heard twice.
    EXPECT_NEAR(QELTest::StatValue(stats, "Pk lev dB"), -6.02, 0.7) << stats;
    EXPECT_GE(QELTest::StatValue(stats, "Length s"), 1.2) << stats;
}

} // namespace
