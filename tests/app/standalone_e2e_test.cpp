// The real player with a standalone program: "media/bytecode.byc" in its write folder, assembled
// here. It runs the program frame by frame to its end and exits with status 0, with and without a
// window; a program that fails ends the process with a failure status instead of waiting.
#include "app/player_process.h"
#include "bcasm/assembler.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using QELTest::PlayerProcess;

constexpr int kExitMs = 20000;

// Runs the prelude, counts the frames through SYNC, then writes the count and the clock to
// "media/frames.txt".
std::string CountingProgram(int renderMode, int frames = 30, const std::string& prelude = "") {
    return ".render " + std::to_string(renderMode) + R"(
.int frames = 0
.int handle = 0
)" + prelude +
           R"(
loop:
    YIELDSYNC
    LOADGINT frames
    PUSHINT 1
    ADDI
    STOREGINT frames
    LOADGINT frames
    PUSHINT )" +
           std::to_string(frames) + R"(
    LTI
    JNZ loop
    PUSHSTR "frames.txt"
    OPENTOWRITE_L_S
    STOREGINT handle
    LOADGINT handle
    LOADGINT frames
    STR_S_L
    WRITELINE_0_L_S
    LOADGINT handle
    TIMER_F_0
    STR_S_F
    WRITELINE_0_L_S
    LOADGINT handle
    CLOSEFILE_0_L
    END
)";
}

class StandalonePlayer : public testing::Test {
protected:
    std::string Media() { return QELTest::PlayerWriteFolder(home_.Path()) + "media/"; }

    void Install(const std::string& text) {
        QEL::BytecodeWriter writer;
        std::string error;
        ASSERT_TRUE(QEL::AssembleBytecode(text, "main.qel", writer, error)) << error;
        std::filesystem::create_directories(Media());
        ASSERT_TRUE(writer.Save(Media() + "bytecode.byc"));
    }

    int RunToExit(const std::string& display, std::string& output) {
        PlayerProcess player(home_.Path(), display);
        EXPECT_TRUE(player.Started());
        int status = -1;
        bool ended = player.WaitExit(kExitMs, status);
        output = player.Output();
        EXPECT_TRUE(ended) << "still running: " << output;
        return status;
    }

    std::string ReadMedia(const std::string& name) {
        std::ifstream in(Media() + name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    QELTest::TempDir home_;
};

TEST_F(StandalonePlayer, RunsToTheEndFrameByFrameWithoutWindow) {
    Install(CountingProgram(3));
    std::string output;
    EXPECT_EQ(RunToExit("", output), 0) << output;
    std::istringstream lines(ReadMedia("frames.txt"));
    int frames = 0;
    float seconds = 0.0f;
    lines >> frames >> seconds;
    EXPECT_EQ(frames, 30) << output;
    // Without a renderer SWAP still holds 60 frames a second: 30 frames take half a second.
    EXPECT_GE(seconds, 29.0f / 60.0f);
}

// In a window the frames are paced at the display's rate by vertical sync, or by the limiter where
// the driver refuses vsync (Xvfb), and at the script's own rate after SETSYNCRATE. Only lower
// bounds: a loaded machine may make frames slower, never faster.
TEST_F(StandalonePlayer, RunsToTheEndInAWindowAtThePacedRate) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    struct Case {
        const char* prelude;
        int frames;
        float minSeconds;
    } cases[] = {
        {"", 120, 1.8f},
        {"    PUSHFLOAT 30.0\n    PUSHINT 0\n    SETSYNCRATE_0_F_L\n", 60, 1.9f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prelude);
        Install(CountingProgram(2, c.frames, c.prelude));
        std::string output;
        EXPECT_EQ(RunToExit(display, output), 0) << output;
        EXPECT_EQ(output.find("> "), std::string::npos) << "no report expected: " << output;
        std::istringstream lines(ReadMedia("frames.txt"));
        int frames = 0;
        float seconds = 0.0f;
        lines >> frames >> seconds;
        EXPECT_EQ(frames, c.frames) << output;
        EXPECT_GE(seconds, c.minSeconds) << output;
    }
}

TEST_F(StandalonePlayer, RuntimeErrorWithoutWindowEndsWithFailure) {
    Install(".render 3\n    YIELDSYNC\n.line 7\n    ILLEGAL\n    END\n");
    std::string output;
    EXPECT_EQ(RunToExit("", output), 1);
    EXPECT_NE(output.find("Reached illegal instruction in main.qel at line 7"), std::string::npos) << output;
}

TEST_F(StandalonePlayer, BytecodeThatFailsToLoadEndsWithFailure) {
    std::filesystem::create_directories(Media());
    std::ofstream(Media() + "bytecode.byc") << "not a program";
    std::string output;
    EXPECT_EQ(RunToExit("", output), 1) << output;
}

} // namespace
