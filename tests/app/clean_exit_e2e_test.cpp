// The real player ends a program that made one of nearly everything, with and without a window,
// and frees all of it: under the sanitizer build the leak check at its exit (which fails the
// process) finds nothing of ours, and the process ends with success.
#include "app/player_process.h"
#include "bcasm/assembler.h"

#include "support/every_family_program.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Generous: the sanitizer build compiles the shaders on the software renderer of a loaded machine.
constexpr int kExitMs = 240000;

TEST(CleanExit, AProgramOfEveryFamilyEndsWithNothingLeft) {
    for (const int mode : {3, 2}) {
        SCOPED_TRACE(mode);
        const char* display = std::getenv("DISPLAY");
        if (mode != 3 && (!display || !*display)) GTEST_SKIP() << "no display";
        QELTest::TempDir home;
        const std::string media = QELTest::PlayerWriteFolder(home.Path()) + "media";
        std::string failure;
        ASSERT_TRUE(QELTest::WriteEveryFamilyMedia(media, failure)) << failure;
        QEL::BytecodeWriter writer;
        std::string error;
        ASSERT_TRUE(QEL::AssembleBytecode(QELTest::EveryFamilyProgram(mode), "main.qel", writer, error))
            << error;
        ASSERT_TRUE(writer.Save(media + "/bytecode.byc"));

        QELTest::PlayerProcess player(home.Path(), mode == 3 ? "" : display);
        ASSERT_TRUE(player.Started());
        int status = -1;
        ASSERT_TRUE(player.WaitExit(kExitMs, status)) << "still running: " << player.Output();
        const std::string output = player.Output();
        EXPECT_EQ(status, 0) << output;
        EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
    }
}

} // namespace
