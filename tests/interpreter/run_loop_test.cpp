// Time slices of the fast run loop: budgets, yields, the end and illegal instructions, unknown
// opcodes, runtime errors naming their place, and the stack checks of malformed programs.
#include "run_program_support.h"

#include "interpreter/bytecode_format.h"

#include <gtest/gtest.h>

namespace {

using QELTest::ScriptRun;

// A loop of three instructions that counts its turns in g.
const char* kCountingLoop = R"(
.int g
loop: PUSHINT 1
      ADDGINT g
      JMP loop
)";

TEST(RunLoop, EndInstructionAtStartEndsTheProgram) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(".start here\nNOP\nhere: END\n"));
    EXPECT_EQ(run.Run(), 3);
    EXPECT_EQ(run.program->programCounter, 2); // one past the end instruction
    EXPECT_EQ(run.Run(), 3);                   // an ended program stays ended
}

TEST(RunLoop, BudgetIs200000UntilTheFirstYield) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(kCountingLoop));
    EXPECT_EQ(run.Run(), 0);
    // 66,666 turns of three instructions and the first two of the next.
    EXPECT_EQ(run.Int("g"), 66667);
    EXPECT_EQ(run.program->programCounter, 2);
    EXPECT_EQ(run.Run(), 0); // starts with the jump: 1 + 66,666 turns + 1
    EXPECT_EQ(run.Int("g"), 133333);
}

TEST(RunLoop, YieldRaisesTheBudgetAndEndsTheSliceAfterSync) {
    for (const char* yield : {"YIELDSYNC", "YIELDSWAP"}) {
        ScriptRun run;
        ASSERT_TRUE(run.Load(std::string(".int g\n.int before\nPUSHINT 1\nSTOREGINT before\n") + yield +
                             "\nloop: PUSHINT 1\nADDGINT g\nJMP loop\n"));
        EXPECT_EQ(run.Run(), 0);
        EXPECT_EQ(run.Int("before"), 1);
        EXPECT_EQ(run.Int("g"), 0) << "the instruction after the yield waits for the next slice";
        EXPECT_EQ(run.program->programCounter, 3);
        EXPECT_EQ(run.program->budget, 10000000);
        EXPECT_EQ(run.Run(), 0);
        EXPECT_EQ(run.Int("g"), 3333333) << yield; // 10,000,000 = 3,333,333 turns + 1
    }
}

TEST(RunLoop, SyncAsACommandNeitherYieldsNorChangesTheBudget) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(
        ".int g\nSYNC_0_0\nPUSHINT 5\nSTOREGINT g\nYIELDSYNC\nSYNC_0_0\nPUSHINT 6\nSTOREGINT g\nEND\n"));
    EXPECT_EQ(run.program->budget, 200000);
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.Int("g"), 5);
    EXPECT_EQ(run.Run(), 3);
    EXPECT_EQ(run.Int("g"), 6);
    EXPECT_EQ(run.program->budget, 10000000);
}

TEST(RunLoop, IllegalAndUnrecognisedInstructionsStopWithTheirPlace) {
    struct Case {
        const char* instruction;
        const char* message;
    } cases[] = {
        {"ILLEGAL", "Reached illegal instruction in main.qel at line 3"},
        {".raw 170", "Unrecognised instruction: 170 in main.qel at line 3"},
        {".raw 162", "Unrecognised instruction: 162 in main.qel at line 3"},
        {".raw 175", "Unrecognised instruction: 175 in main.qel at line 3"},
        {".raw 0", "Unrecognised instruction: 0 in main.qel at line 3"},
        {".raw -7", "Unrecognised instruction: -7 in main.qel at line 3"},
        {"BADCONTINUE", "Reached \"continue\" without being in a loop in main.qel at line 3"},
        {"BADEXIT", "Reached \"exit\" without being in a loop in main.qel at line 3"},
        {"BADEXITFUNCTION", "Reached \"exitfunction\" without being in a function in main.qel at line 3"},
    };
    for (const Case& c : cases) {
        ScriptRun run;
        ASSERT_TRUE(run.Load(std::string("NOP\nNOP\n") + c.instruction + "\nNOP\nEND\n")) << c.instruction;
        EXPECT_EQ(run.Run(), 1) << c.instruction;
        EXPECT_EQ(run.LastError(), c.message);
        EXPECT_EQ(run.program->programCounter, 3);
    }
}

TEST(RunLoop, PatchedInUnknownOpcodesStopWhenTheyRun) {
    for (int32_t opcode : {0, 2296, 164}) {
        ScriptRun run;
        ASSERT_TRUE(run.Load("PATCH target, " + std::to_string(opcode) + "\nNOP\ntarget: NOP\nEND\n"));
        EXPECT_EQ(run.Run(), 1);
        EXPECT_EQ(run.LastError(),
                  "Unrecognised instruction: " + std::to_string(opcode) + " in main.qel at line 3");
    }
}

TEST(RunLoop, ProgramsThatCannotRun) {
    ScriptRun run;
    EXPECT_EQ(run.Run(), 1);
    EXPECT_EQ(run.LastError(), "Tried to run a program without loading it");

    QEL::BytecodeWriter empty;
    empty.includeFiles.push_back("main.qel");
    ASSERT_TRUE(run.LoadWriter(empty));
    EXPECT_EQ(run.Run(), 1);
    EXPECT_EQ(run.LastError(), "Tried to run a program without any instructions");
}

TEST(RunLoop, RuntimeErrorsNameTheIncludeFileAndLine) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
NOP
.file "inc/maths.qel"
.line 42
PUSHINT 1
PUSHINT 0
DIVI
END
)"));
    EXPECT_EQ(run.Run(), 1);
    EXPECT_EQ(run.LastError(), "Integer division by 0 in inc/maths.qel at line 44");
    // The last instruction before the end instruction shows no place (the program counter then
    // equals the instruction count).
    ScriptRun last;
    ASSERT_TRUE(last.Load("PUSHINT 1\nPUSHINT 0\nMODI\n"));
    EXPECT_EQ(last.Run(), 1);
    EXPECT_EQ(last.LastError(), "Division by 0 in  at line 0");
}

TEST(RunLoop, ThrowingErrorModeLeavesTheLoopWithArgumentsPopped) {
    ScriptRun run(2);
    // CLOSEFILE of a file that does not exist reports an error; mode 2 throws out of the loop.
    ASSERT_TRUE(run.Load(".int g\nPUSHINT 3\nPUSHINT 77\nCLOSEFILE_0_L\nPUSHINT 1\nSTOREGINT g\nEND\n"));
    EXPECT_ANY_THROW(run.Run());
    EXPECT_EQ(run.program->valueStackPointer, 1);
    EXPECT_EQ(run.program->programCounter, 3);
    QEL::SetErrorMode(1);
    EXPECT_EQ(run.Run(), 3);
    EXPECT_EQ(run.Int("g"), 1);
}

// Malformed programs the compiler never writes stop with a message instead of leaving the stacks.
TEST(RunLoop, StackMisuseStopsTheProgram) {
    struct Case {
        const char* program;
        int result;
        const char* message;
        // The debug loop bounds the value stack before every instruction and reports at the
        // instruction before the one about to run (none before the first), a pointer below the
        // stack included.
        const char* debugLoopMessage = nullptr;
    } cases[] = {
        // Endless pushes around a loop: caught where the loop jumps back.
        {"loop: PUSHINT 1\nJMP loop\nEND\n", 1,
         "Stack overflow error, this can be caused by too much recursion in main.qel at line 2",
         "Stack overflow error, this can be caused by too much recursion in main.qel at line 1"},
        {"loop: PUSHSTR \"x\"\nJMP loop\nEND\n", 1,
         "Stack overflow error, this can be caused by too much recursion in main.qel at line 2"},
        // Endless recursion.
        {"f: CALL f\nEND\n", 1,
         "Stack overflow error, this can be caused by too much recursion in main.qel at line 1",
         "Stack overflow error, this can be caused by too much recursion in  at line 0"},
        // Pops below the bottom.
        {"loop: POP\nJMP loop\nEND\n", 1,
         "Stack underflow error, the bytecode is invalid in main.qel at line 2",
         "Stack overflow error, this can be caused by too much recursion in main.qel at line 1"},
        {"RELEASE 2, 0\nEND\n", 1, "Stack underflow error, the bytecode is invalid in main.qel at line 1"},
        {"PUSHINT 5\nCASEINT 0\nEND\n", 1,
         "Stack underflow error, the bytecode is invalid in main.qel at line 2"},
        {"PUSHINT 0\nINITINT 3, 1\nEND\n", 1,
         "Stack underflow error, the bytecode is invalid in main.qel at line 2"},
        // A return address that is no instruction.
        {"PUSHINT 99\nPUSHINT 0\nPUSHINT 0\nRETFUNC\nEND\n", 1,
         "Program counter is out of range in main.qel at line 4"},
        {"PUSHINT 0\nRESERVE 32768, 0\nEND\n", 1,
         "Stack overflow error, this can be caused by too much recursion in main.qel at line 2"},
        {"PUSHSTR \"a\"\nRESERVE 0, 1024\nEND\n", 1,
         "Stack overflow error, this can be caused by too much recursion in main.qel at line 2"},
    };
    for (const Case& c : cases) {
        ScriptRun run;
        ASSERT_TRUE(run.Load(c.program)) << c.program;
        EXPECT_EQ(run.RunToEnd(100), c.result) << c.program;
        bool debugLoop = ScriptRun::UseDebugLoop() && c.debugLoopMessage;
        EXPECT_EQ(run.LastError(), debugLoop ? c.debugLoopMessage : c.message) << c.program;
    }
}

TEST(RunLoop, ProgramsOutsideTheStackGuardsAreRefusedBeforeRunning) {
    // Frame offsets beyond the guard slots, and straight-line pops deeper than the lower guard.
    std::string deepPops = "PUSHINT 0\n";
    for (int i = 0; i < 1100; ++i) deepPops += "POP\n";
    for (const std::string& text :
         {std::string("LOADLINT 5000\nEND\n"), std::string("LOADLSTR -300\nEND\n"), deepPops + "END\n"}) {
        ScriptRun run;
        ASSERT_TRUE(run.Load(text));
        EXPECT_EQ(run.Run(), 1);
        EXPECT_NE(run.LastError().find("Bytecode error"), std::string::npos) << run.LastError();
        EXPECT_EQ(run.program->programCounter, 0) << "nothing ran";
    }
}

TEST(RunLoop, LongStraightLinePushesLowerTheStackLimitInsteadOfFailing) {
    // 6,000 pushes in one stretch (more than the upper guard) still run.
    std::string text = ".array a int[0]\nLOADGARRAY a\n";
    for (int i = 0; i < 6000; ++i) text += "PUSHINT " + std::to_string(i) + "\n";
    text += "INITINT 6000, 1\nEND\n";
    ScriptRun run;
    ASSERT_TRUE(run.Load(text));
    EXPECT_EQ(run.Run(), 3) << run.LastError();
    EXPECT_EQ(run.Array("a").count, 6000u);
    EXPECT_EQ(QEL::ArrayInts(&run.Array("a"))[5999], 5999);
    EXPECT_EQ(run.program->valueStackPointer, 0);
}

} // namespace
