// Runtime errors name the include file and line of the instruction being executed, and the
// queries behind them answer "" and 0 outside the program.
#include "interpreter_test_support.h"

#include <gtest/gtest.h>

namespace {

using QELTest::CapturedReports;

TEST(RuntimeError, NamesTheRunningInstruction) {
    QEL::BytecodeWriter w;
    w.includeFiles = {"main.qel", "inc/lib.qel"};
    w.Emit(4, 0, 0, 10, 0);
    w.Emit(4, 0, 0, 20, 1);
    w.Emit(4, 0, 0, 30, 1);
    auto program = QELTest::NewProgram();
    CapturedReports reports(2); // the throwing mode is absorbed
    ASSERT_EQ(QELTest::Load(*program, w), 1);

    struct Case {
        int32_t pc;
        const char* text;
    } cases[] = {
        {0, "Oops in  at line 0"}, {1, "Oops in main.qel at line 10"}, {2, "Oops in inc/lib.qel at line 20"},
        {3, "Oops in  at line 0"}, // the last instruction before the end instruction
        {4, "Oops in  at line 0"},
    };
    for (const Case& c : cases) {
        program->programCounter = c.pc;
        EXPECT_NO_THROW(program->RuntimeError("Oops"));
        EXPECT_EQ(CapturedReports::LastError(), c.text) << c.pc;
    }
    program->instructions[1].file = 7; // an include index outside the table
    program->programCounter = 2;
    EXPECT_STREQ(program->GetCurrentIncludeFile(), "");
    EXPECT_EQ(program->GetCurrentLine(), 20);
    EXPECT_EQ(program->EndChildProgram(), 1);
}

TEST(RuntimeError, EmptyProgramQueries) {
    auto program = QELTest::NewProgram();
    EXPECT_STREQ(program->GetCurrentIncludeFile(), "");
    EXPECT_EQ(program->GetCurrentLine(), 0);
    EXPECT_EQ(program->budget, 200000);
    EXPECT_EQ(program->framePointer, -1);
    EXPECT_EQ(program->lastStopLine, -1);
    program->UnloadProgram();
    EXPECT_EQ(program->stringFramePointer, -1);
    EXPECT_EQ(program->EndChildProgram(), 1);
}

} // namespace
