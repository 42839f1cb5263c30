// The debug run loop under the IDE's control: breakpoints, the step modes, the stop reports with
// the call stack, and its own checks (program counter, value stack, engine errors).
#include "debugger_test_support.h"

#include "debugger/breakpoints.h"
#include "debugger/watches.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using DebugTest::DebugRun;
using DebugTest::Pair;
using DebugTest::Stop;

const Stop kMain(int line) {
    return {"main.qel", line};
}
const Stop kOther(int line) {
    return {"lib/other.qel", line};
}

TEST(DebugRunLoop, AStopReportsTheLineThenTheFramesInnermostFirst) {
    DebugRun run;
    ASSERT_TRUE(run.LoadLines(DebugTest::kProgram));
    QEL::AddBreakpoint(*run.program, "lib/other.qel", 7);
    QEL::AddWatch(*run.program, "g");
    QEL::AddWatch(*run.program, "k");
    ASSERT_EQ(run.Debug(0), 2) << run.LastError();
    EXPECT_EQ(run.LastStop(), kOther(7));
    EXPECT_EQ(run.program->lastStopLine, 7);
    EXPECT_EQ(run.program->lastStopDepth, 2);
    // The stopped instruction has not run: the counter stands on it.
    EXPECT_EQ(run.program->instructions[run.program->programCounter].line, 7);

    EXPECT_EQ(run.capture.TakePairs(), (std::vector<Pair>{{"Variable", "k:4"},
                                                          {"Variable", "g:7"},
                                                          {"Frame", "0:B:lib/other.qel:7"},
                                                          {"Frame", "1:A:lib/other.qel:20"},
                                                          {"Frame", "2:<Main>:main.qel:3"}}));

    // Resuming runs the stopped instruction first and goes on to the end.
    EXPECT_EQ(run.Debug(0), 3);
    EXPECT_EQ(run.Int("count"), 4);
    EXPECT_EQ(run.capture.Stops().size(), 1u);
}

TEST(DebugRunLoop, AtTheMainLevelTheStackIsOneFrameAtThePosition) {
    DebugRun run;
    ASSERT_TRUE(run.LoadLines(DebugTest::kProgram));
    QEL::AddBreakpoint(*run.program, "main.qel", 4);
    ASSERT_EQ(run.Debug(0), 2);
    EXPECT_EQ(run.capture.TakePairs(), (std::vector<Pair>{{"Frame", "0:<Main>:main.qel:4"}}));

    // Without debug information there is no stack to show.
    run.program->debugFlag = 0;
    ASSERT_EQ(run.Debug(0), 2);
    EXPECT_TRUE(run.capture.TakePairs().empty());
}

TEST(DebugRunLoop, RecursionShowsOneFramePerCallAndStepOutStopsInTheCallingCall) {
    // down(k) calls down(k - 1) at line 12 until k is 0, where line 11 runs.
    DebugRun run;
    ASSERT_TRUE(run.LoadLines(R"(
.function Down down
.var k int -1
.endfunction
.file "main.qel"
 1| PUSHINT 2
 1| CALL down
 1| POP
 2| END
10| down: LOADLINT -1
10| JNZ deeper
11| NOP
11| RETFUNC
12| deeper: LOADLINT -1
12| PUSHINT 1
12| SUBI
12| CALL down
12| POP
13| RETFUNC
)"));
    QEL::AddBreakpoint(*run.program, "main.qel", 11);
    QEL::AddWatch(*run.program, "k");
    ASSERT_EQ(run.Debug(0), 2);
    EXPECT_EQ(run.capture.TakePairs(), (std::vector<Pair>{{"Variable", "k:0"},
                                                          {"Frame", "0:Down:main.qel:11"},
                                                          {"Frame", "1:Down:main.qel:12"},
                                                          {"Frame", "2:Down:main.qel:12"},
                                                          {"Frame", "3:<Main>:main.qel:1"}}));
    ASSERT_EQ(run.Debug(3), 2);
    EXPECT_EQ(run.LastStop(), kMain(12));
    EXPECT_EQ(run.program->callDepth, 2);
    EXPECT_EQ(run.capture.TakePairs().front(), (Pair{"Variable", "k:1"}));
    ASSERT_EQ(run.Debug(3), 2);
    EXPECT_EQ(run.LastStop(), kMain(13)) << "line 12 was the last stop: the POP after the call passes";
    EXPECT_EQ(run.program->callDepth, 1);
}

TEST(DebugRunLoop, ABreakpointInALoopStopsAtEveryArrival) {
    DebugRun run;
    ASSERT_TRUE(run.LoadLines(DebugTest::kProgram));
    QEL::AddBreakpoint(*run.program, "main.qel", 5);
    std::vector<int> counts;
    int result;
    while ((result = run.Debug(0)) == 2) counts.push_back(run.Int("count"));
    EXPECT_EQ(result, 3);
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 3}));
}

TEST(DebugRunLoop, ABreakpointRemovedWhileStoppedOnItPassesOnceWhenSetAgain) {
    DebugRun run;
    ASSERT_TRUE(run.LoadLines(DebugTest::kProgram));
    QEL::AddBreakpoint(*run.program, "main.qel", 5);
    QEL::AddBreakpoint(*run.program, "main.qel", 6);
    ASSERT_EQ(run.Debug(0), 2);
    EXPECT_EQ(run.LastStop(), kMain(5));
    QEL::RemoveBreakpoint(*run.program, "main.qel", 5);
    ASSERT_EQ(run.Debug(0), 2);
    EXPECT_EQ(run.LastStop(), kMain(6));
    EXPECT_EQ(run.Int("count"), 2);
    QEL::AddBreakpoint(*run.program, "main.qel", 5);
    // The arrival in the second round passes (and re-arms); the third stops.
    ASSERT_EQ(run.Debug(0), 2);
    EXPECT_EQ(run.LastStop(), kMain(6));
    EXPECT_EQ(run.Int("count"), 3);
    ASSERT_EQ(run.Debug(0), 2);
    EXPECT_EQ(run.LastStop(), kMain(5));
    EXPECT_EQ(run.Int("count"), 3);
}

// From a breakpoint, one step: where it stops next (or the end when `where` is empty).
TEST(DebugRunLoop, StepsStopAtTheLineTheirModeAsksFor) {
    struct Case {
        const char* what;
        Stop from;
        int mode;
        Stop where; // an empty file: the program runs to its end
    } cases[] = {
        {"into a call", kMain(3), 1, kOther(19)},
        {"into, out of a function into the caller", kOther(8), 1, kOther(20)},
        {"over a call", kOther(20), 2, kOther(21)},
        {"over a gosub, which keeps the depth", kMain(2), 2, kMain(30)},
        {"over the line that returns: the caller's depth is lower", kOther(21), 2, {}},
        {"out of B into A after the call", kOther(7), 3, kOther(20)},
        {"out at the main level never stops", kMain(1), 3, {}},
        {"into, at a line already on the instruction after the stop", kMain(30), 1, kMain(31)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DebugRun run;
        ASSERT_TRUE(run.LoadLines(DebugTest::kProgram));
        QEL::AddBreakpoint(*run.program, c.from.file.c_str(), c.from.line);
        ASSERT_EQ(run.Debug(0), 2);
        ASSERT_EQ(run.LastStop(), c.from);
        QEL::RemoveBreakpoint(*run.program, c.from.file.c_str(), c.from.line);
        int result = run.Debug(c.mode);
        if (c.where.file.empty()) {
            EXPECT_EQ(result, 3) << run.LastStop();
        } else {
            ASSERT_EQ(result, 2);
            EXPECT_EQ(run.LastStop(), c.where);
        }
    }
}

TEST(DebugRunLoop, AStepNeverStopsOnTheLastStopLineEvenInAnotherFile) {
    // Main line 5 calls c, whose first line is 5 of the other file.
    DebugRun run;
    ASSERT_TRUE(run.LoadLines(R"(
.file "main.qel"
5| CALL c
6| END
.file "other.qel"
5| c: NOP
5| NOP
6| RETFUNC
)"));
    QEL::AddBreakpoint(*run.program, "main.qel", 5);
    ASSERT_EQ(run.Debug(0), 2);
    ASSERT_EQ(run.Debug(1), 2);
    EXPECT_EQ(run.LastStop(), (Stop{"other.qel", 6}));
}

TEST(DebugRunLoop, AStepAfterAPauseComparesWithTheStopBeforeIt) {
    DebugRun run;
    ASSERT_TRUE(run.LoadLines(DebugTest::kProgram));
    QEL::AddBreakpoint(*run.program, "main.qel", 1);
    ASSERT_EQ(run.Debug(0), 2);
    QEL::RemoveBreakpoint(*run.program, "main.qel", 1);
    // A pause between slices records no stop: the slice ends inside line 1.
    run.program->budget = 3;
    ASSERT_EQ(run.program->RunProgramDebug(0), 0);
    EXPECT_EQ(run.program->instructions[run.program->programCounter].line, 1);
    run.program->budget = QEL::ScriptProgram::kInitialBudget;
    // Into: line 1 is still the last stop, so the step stops at line 2 ...
    ASSERT_EQ(run.program->RunProgramDebug(1), 2);
    EXPECT_EQ(run.LastStop(), kMain(2));
    // ... while a slice that ends on another line's first instruction stops there at once.
    run.program->budget = 1;
    ASSERT_EQ(run.program->RunProgramDebug(0), 0);
    run.program->budget = QEL::ScriptProgram::kInitialBudget;
    uint32_t before = static_cast<uint32_t>(run.program->programCounter);
    EXPECT_EQ(run.program->instructions[before].line, 30);
    ASSERT_EQ(run.program->RunProgramDebug(1), 2);
    EXPECT_EQ(run.LastStop(), kMain(30));
    EXPECT_EQ(static_cast<uint32_t>(run.program->programCounter), before) << "nothing executed";
}

TEST(DebugRunLoop, TheSelectedFrameIsTheInnermostAgainEachSlice) {
    DebugRun run;
    ASSERT_TRUE(run.LoadLines(DebugTest::kProgram));
    run.program->selectedFrame = 2;
    run.program->budget = 1;
    EXPECT_EQ(run.program->RunProgramDebug(0), 0);
    EXPECT_EQ(run.program->selectedFrame, 0);
}

TEST(DebugRunLoop, ItsOwnChecksEndTheSliceWithTheirMessages) {
    {
        DebugRun run;
        ASSERT_TRUE(run.LoadLines(DebugTest::kProgram));
        run.program->programCounter = static_cast<int32_t>(run.program->instructionCount) + 1;
        EXPECT_EQ(run.Debug(0), 1);
        EXPECT_EQ(run.LastError(), "Program counter is out of range in  at line 0");
    }
    {
        // A counter on the end instruction ends the program.
        DebugRun run;
        ASSERT_TRUE(run.LoadLines(DebugTest::kProgram));
        run.program->programCounter = static_cast<int32_t>(run.program->instructionCount);
        EXPECT_EQ(run.Debug(0), 3);
    }
    {
        DebugRun run;
        // Reported at the instruction before the one about to run, in program order.
        ASSERT_TRUE(run.LoadLines(R"(
1| CALL f
2| END
3| f: NOP
4| CALL f
)"));
        EXPECT_EQ(run.Debug(0), 1);
        EXPECT_EQ(run.LastError(),
                  "Stack overflow error, this can be caused by too much recursion in main.qel at line 2");
    }
    {
        QEL::ScriptProgram empty;
        DebugTest::DebugCapture capture;
        QELTest::CapturedReports reports;
        EXPECT_EQ(empty.RunProgramDebug(0), 1);
        EXPECT_EQ(reports.LastError(), "Tried to run a program without loading it");
    }
}

// The IDE's stop while the program is paused inside functions, or after the loop's own check
// ended a runaway recursion, unloads a program whose pending calls hold local string arrays and
// instances: unloading frees them all (LeakSanitizer checks in the asan build).
TEST(DebugRunLoop, UnloadingAProgramStoppedInsideFunctionsFreesTheirLocals) {
    const std::string program = R"(
.type Named
.field name string
.endtype
.function Down down
.var n int -1
.var names string[] 3
.var named Named 4
.endfunction
 2| PUSHINT 0
 2| CALL down
 2| POP
 3| END
10| down: RESERVE 2, 0
10| NEWLARRAY 3
10| NEWLTYPE 4, Named
11| LOADLARRAY 3
11| PUSHINT 2
11| DIM 1, string
12| PUSHSTR "a name"
12| LOADLARRAY 3
12| PUSHINT 1
12| ASETSTR
12| PUSHSTR "a field"
12| LOADLTYPE 4
12| FSETSTR Named.name
13| LOADLINT -1
13| LOADGINT limit
13| EQI
13| JNZ back
14| LOADLINT -1
14| PUSHINT 1
14| ADDI
14| CALL down
14| POP
15| back: FREELTYPE 4
15| FREELARRAY 3
15| RELEASE 2, 0
15| RETFUNC
)";
    struct Case {
        const char* name;
        int limit;
        int breakpoint; // 0: none
        int result;
        int depth;
    };
    const Case cases[] = {
        {"paused at a breakpoint four calls deep", 3, 15, 2, 4},
        {"a runaway recursion stopped by the stack check", -1, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DebugRun run;
        ASSERT_TRUE(run.LoadLines(".int limit = " + std::to_string(c.limit) + program));
        if (c.breakpoint) QEL::AddBreakpoint(*run.program, "main.qel", c.breakpoint);
        ASSERT_EQ(run.Debug(0, 1000), c.result) << run.LastError();
        if (c.depth)
            EXPECT_EQ(run.program->callDepth, c.depth);
        else
            EXPECT_GT(run.program->callDepth, 1000);
        run.program->UnloadProgram();
        EXPECT_EQ(run.program->valueStackPointer, 0);
        EXPECT_EQ(run.program->callDepth, 0);
    }
}

TEST(DebugRunLoop, AnEngineErrorInTheThrowingModeLeavesAfterTheFailedInstruction) {
    DebugRun run;
    ASSERT_TRUE(run.LoadLines(R"(
.int after
1| PUSHINT 2
1| SETERRORMODE_0_L
2| PUSHINT 99
2| PUSHINT 0
2| PUSHINT 1
2| SETMEMBLOCKBYTE_0_L_L_L
3| PUSHINT 1
3| STOREGINT after
4| END
)"));
    EXPECT_THROW(run.Debug(0), int);
    EXPECT_EQ(run.program->GetCurrentLine(), 2) << "the counter is past the failed instruction";
    QEL::SetErrorMode(1);
    EXPECT_EQ(run.Debug(0), 3);
    EXPECT_EQ(run.Int("after"), 1);
}

} // namespace

// BREAK does nothing in either loop: no stop, no pair, no error; its line is a line like any other.
TEST(DebugRunLoop, BreakRunsOnAndItsLineStopsAndStepsLikeAnyOther) {
    const char* program = R"(
.int count
.file "main.qel"
1| BREAK_0_0
2| PUSHINT 1
2| ADDGINT count
3| BREAK_0_0
3| BREAK_0_0
4| PUSHINT 1
4| ADDGINT count
5| END
)";
    {
        DebugRun run;
        ASSERT_TRUE(run.LoadLines(program));
        EXPECT_EQ(run.program->RunProgram(), 3) << run.LastError();
        EXPECT_EQ(run.Int("count"), 2);
    }
    DebugRun run;
    ASSERT_TRUE(run.LoadLines(program));
    QEL::AddWatch(*run.program, "count");
    QEL::AddBreakpoint(*run.program, "main.qel", 3);
    ASSERT_EQ(run.Debug(0), 2);
    EXPECT_EQ(run.LastStop(), kMain(3));
    EXPECT_EQ(run.Int("count"), 1);
    run.capture.TakePairs();
    ASSERT_EQ(run.Debug(2), 2) << "step over the BREAK line";
    EXPECT_EQ(run.LastStop(), kMain(4));
    EXPECT_EQ(run.capture.Stops().size(), 2u);
    run.capture.TakePairs();
    EXPECT_EQ(run.Debug(0), 3);
    EXPECT_EQ(run.Int("count"), 2);
    EXPECT_TRUE(run.capture.TakePairs().empty());
    EXPECT_EQ(run.LastError(), "");
}
