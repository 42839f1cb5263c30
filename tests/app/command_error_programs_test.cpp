// A command's error inside a standalone program run by the real player. In error mode 1 the
// program goes on and sees the error through GETLASTERROR; in mode 2 the run stops at the command
// with the runtime error "Error: " and the message, naming the command's include file and line,
// and the process ends with a failure before the program writes anything more.
#include "app/player_process.h"
#include "bcasm/assembler.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

constexpr int kExitMs = 20000;

// Sets the error mode, closes a file that was never opened, then writes the last error text to
// "media/after.txt".
std::string BadFileProgram(int mode) {
    return ".render 3\n.int handle\n.str last\nPUSHINT " + std::to_string(mode) + R"(
SETERRORMODE_0_L
.file "inc/save.qel"
PUSHINT 77
.line 12
CLOSEFILE_0_L
GETLASTERROR_S_0
STOREGSTR last
PUSHSTR "after.txt"
OPENTOWRITE_L_S
STOREGINT handle
LOADGINT handle
LOADGSTR last
WRITELINE_0_L_S
LOADGINT handle
CLOSEFILE_0_L
END
)";
}

TEST(CommandErrorPrograms, ModeOneGoesOnAndModeTwoStopsWithThePlace) {
    struct Case {
        int mode;
        int status;
        const char* after; // the file's content, or null when it must not exist
    } cases[] = {
        {1, 0, "File 77 does not exist\r\n"},
        {2, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        QELTest::TempDir home;
        const std::string media = QELTest::PlayerWriteFolder(home.Path()) + "media/";
        QEL::BytecodeWriter writer;
        std::string error;
        ASSERT_TRUE(QEL::AssembleBytecode(BadFileProgram(c.mode), "main.qel", writer, error)) << error;
        std::filesystem::create_directories(media);
        ASSERT_TRUE(writer.Save(media + "bytecode.byc"));

        QELTest::PlayerProcess player(home.Path(), "");
        ASSERT_TRUE(player.Started());
        int status = -1;
        ASSERT_TRUE(player.WaitExit(kExitMs, status)) << "still running: " << player.Output();
        const std::string output = player.Output();
        EXPECT_EQ(status, c.status) << output;
        const bool stopped =
            output.find("Error: File 77 does not exist in inc/save.qel at line 12") != std::string::npos;
        EXPECT_EQ(stopped, c.mode == 2) << output;
        if (c.after) {
            EXPECT_EQ(QELTest::ReadFile(media + "after.txt"), c.after);
        } else {
            EXPECT_FALSE(std::filesystem::exists(media + "after.txt"));
        }
    }
}

} // namespace
