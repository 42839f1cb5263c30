// Command opcodes and the plugin-call opcode through the run loop: arguments popped last first,
// results pushed by their kind, handler errors in the two error modes.
#include "run_program_support.h"

#include "core/frame_timing.h"
#include "foundation/folders.h"
#include "platform/plugin_library.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using QELTest::ScriptRun;

// MID takes "abcdef", start 2 and length 3 to give "bcd", so a reversed pop order would show as
// wrong text; STR rounds 1.23456 to the 2 decimals pushed after it, and SETSYNCRATE gets the rate
// 30.0 and then the mode 1.
TEST(CommandOpcodes, ArgumentsArePoppedLastFirst) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.str mid
.str number
.int length
PUSHSTR "abcdef"
PUSHINT 2
PUSHINT 3
MID_S_S_L_L
STOREGSTR mid
PUSHFLOAT 1.23456
PUSHINT 2
STR_S_F_L
STOREGSTR number
PUSHSTR "four"
LEN_L_S
STOREGINT length
PUSHFLOAT 30.0
PUSHINT 1
SETSYNCRATE_0_F_L
END
)"));
    EXPECT_EQ(run.Run(), 3) << run.LastError();
    EXPECT_EQ(run.Str("mid"), "bcd");
    EXPECT_EQ(run.Str("number"), "1.23");
    EXPECT_EQ(run.Int("length"), 4);
    // The rate 30 becomes a period of 1/30 second, and mode 1 selects the spin limiter.
    EXPECT_FLOAT_EQ(QEL::GetFrameTiming().syncPeriod, 1.0f / 30.0f);
    EXPECT_EQ(QEL::GetFrameTiming().limiterMode, QEL::kLimiterSpin);
    // Frame timing is global, so it is put back to 60 and mode 0 before other tests run.
    QEL::SetSyncRate(60.0f, 0);
    EXPECT_EQ(run.program->valueStackPointer, 0);
    EXPECT_EQ(run.program->stringStackPointer, 0);
}

// Handle 1 asks for a pointer, and handle 99 is read with READINTEGER and READLINE; the checks
// expect both reads to report errors but still hand back 0 and "" instead of stopping.
TEST(CommandOpcodes, PointerResultsAreDroppedAndErrorsGiveNeutralResults) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.int value = 5
.str text = "x"
PUSHINT 1
GETSPRITEPTR_P_L
PUSHINT 99
READINTEGER_L_L
STOREGINT value
PUSHINT 99
READLINE_S_L
STOREGSTR text
END
)"));
    EXPECT_EQ(run.Run(), 3) << run.LastError();
    EXPECT_EQ(run.program->valueStackPointer, 0) << "a pointer result pushes nothing";
    EXPECT_EQ(run.Int("value"), 0);
    EXPECT_EQ(run.Str("text"), "");
    // Run still returns 3, so END was reached after the reported errors.
    EXPECT_GE(run.Errors().size(), 2u) << "the handlers reported, the program went on";
}

// Installs the built test plugin where the loader looks for it, under Plugins/TestPlugin in the
// read folder.
class PluginOpcode : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir / "Plugins/TestPlugin");
        std::filesystem::copy_file(QEL_TEST_PLUGIN,
                                   dir / ("Plugins/TestPlugin/" + std::string(QEL::kPluginLibraryFileName)));
        // Points the read folder at the temporary directory and recomputes the write path from it.
        QEL::SetReadFolder(dir.Path().c_str());
        QEL::MakeWritePath();
    }
    void TearDown() override {
        // Clears the read folder again so that later tests do not look in this temporary
        // directory.
        QEL::SetReadFolder(nullptr);
        QEL::MakeWritePath();
    }
    QELTest::TempDir dir;
};

// The .command lines declare each command's parameter kinds; WeighSix weights its arguments by
// position, so 1..6 in order gives 1 + 20 + 300 + 4000 + 50000 + 600000 = 654321, and any swap
// changes the digits.
TEST_F(PluginOpcode, CallsThePluginWithItsArgumentsAndPushesTheResult) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.plugin TestPlugin
.command WeighSix int int int int int int int
.command Join string string string
.int weighed
.str joined
PUSHINT 1
PUSHINT 2
PUSHINT 3
PUSHINT 4
PUSHINT 5
PUSHINT 6
PLUGINCALL TestPlugin.WeighSix
STOREGINT weighed
PUSHSTR "left"
PUSHSTR "right"
PLUGINCALL TestPlugin.Join
STOREGSTR joined
END
)")) << run.LastError();
    EXPECT_EQ(run.Run(), 3) << run.LastError();
    EXPECT_EQ(run.Int("weighed"), 654321);
    EXPECT_EQ(run.Str("joined"), "left+right");
    // Both stacks are empty, so each call consumed all its arguments and its result was stored.
    EXPECT_EQ(run.program->valueStackPointer, 0);
    EXPECT_EQ(run.program->stringStackPointer, 0);
}

} // namespace
