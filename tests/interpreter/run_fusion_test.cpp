// The fast loop runs common instruction sequences as one fused step. These tests run programs
// full of such sequences three ways and expect the same results: as written, with a NOP after
// every instruction (which keeps anything from fusing), and with tiny budgets that end slices
// inside the sequences. The budget must still count every instruction exactly.
#include "run_program_support.h"

#include "interpreter/run_loop_cache.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace {

using QELTest::ScriptRun;

// Every fused form: compare and branch (each relation, globals, locals, constants, JZ and JNZ,
// taken and not), the jump back to a loop test, constants added to variables, operators with a
// constant or a variable operand, with and without a store, two pushes, and appends.
const char* kProgram = R"(
.int i
.int hits
.int acc = 7
.int q
.int r
.int big = -2147483648
.int m
.int pushes
.str s
.str t = "ab"
        PUSHINT 0
        STOREGINT i
top:    LOADGINT i
        PUSHINT 12
        GEI
        JNZ done
        LOADGINT i
        PUSHINT 5
        LTI
        JZ a1
        PUSHINT 1
        ADDGINT hits
a1:     LOADGINT i
        PUSHINT 5
        LEI
        JNZ a2
        PUSHINT 2
        ADDGINT hits
a2:     LOADGINT i
        LOADGINT acc
        GTI
        JZ a3
        PUSHINT 4
        SUBGINT hits
a3:     LOADGINT i
        PUSHINT 7
        EQI
        JZ a4
        PUSHINT 100
        ADDGINT hits
a4:     LOADGINT i
        LOADGINT acc
        NEI
        JNZ a5
        PUSHINT 1000
        ADDGINT hits
a5:     LOADGINT acc
        PUSHINT 37
        MULI
        PUSHINT 11
        ADDI
        PUSHINT 1000003
        MODI
        STOREGINT acc
        LOADGINT big
        PUSHINT -1
        DIVI
        LOADGINT i
        PUSHINT -7
        MODI
        ADDI
        LOADGINT big
        PUSHINT 3
        DIVI
        ADDI
        STOREGINT q
        LOADGINT i
        PUSHINT -3
        SUBI
        PUSHINT 4
        DIVI
        STOREGINT r
        LOADGINT q
        LOADGINT i
        SUBI
        LOADGINT acc
        ADDI
        LOADGINT r
        MULI
        PUSHINT -2147483648
        MODI
        STOREGINT m
        LOADGINT i
        LOADGINT r
        ADDI
        ADDGINT pushes
        PUSHSTR "x"
        POPSTR
        LOADGSTR s
        PUSHSTR "x"
        CONCAT
        STOREGSTR s
        LOADGSTR s
        LOADGSTR t
        CONCAT
        STOREGSTR s
        LOADGINT i
        CALL locals
        POP
        PUSHINT 1
        ADDGINT i
        JMP top
done:   LOADGSTR t
        LOADGSTR t
        CONCAT
        STOREGSTR t
        END
locals: RESERVE 2, 2
        LOADLINT -1
        PUSHINT 3
        MODI
        STORELINT 3
        LOADLINT -1
        LOADLINT 3
        LTI
        JNZ l1
        LOADLINT 3
        PUSHINT 9
        MULI
        STORELINT 4
        PUSHINT 2
        SUBLINT 4
        LOADLINT 4
        ADDGINT hits
l1:     LOADLINT -1
        LOADLINT -1
        SUBI
        LOADLINT 3
        ADDI
        PUSHINT 2
        ADDI
        STORELINT 4
        LOADLINT 4
        PUSHINT 5
        DIVI
        PUSHINT 1
        ADDLINT 3
        LOADLINT 3
        MULI
        ADDGINT pushes
        PUSHSTR "y"
        STORELSTR 0
        PUSHSTR "z"
        STORELSTR 1
        LOADLSTR 0
        PUSHSTR "q"
        CONCAT
        STORELSTR 0
        LOADLSTR 0
        LOADLSTR 1
        CONCAT
        STORELSTR 0
        LOADGSTR s
        LOADLSTR 0
        CONCAT
        STOREGSTR s
lloop:  LOADLINT 3
        PUSHINT 0
        LEI
        JNZ lend
        PUSHINT 1
        SUBLINT 3
        PUSHINT 1
        ADDGINT pushes
        JMP lloop
lend:   RELEASE 2, 2
        RETFUNC
)";

// The program with a NOP after every instruction line (labels stay where they are).
std::string Unfused(const std::string& text) {
    std::istringstream in(text);
    std::ostringstream out;
    std::string line;
    while (std::getline(in, line)) {
        out << line << "\n";
        size_t start = line.find_first_not_of(' ');
        // An instruction line is one that is not blank, is not a directive starting with '.', and
        // does not end in ':'. A label alone on its line, such as "bottom:", therefore gets no
        // NOP, while "top:    LOADGINT i" does.
        bool instruction =
            start != std::string::npos && line[start] != '.' && line.find(':') != line.size() - 1;
        // The NOP goes after the instruction, so every label still names the same instruction. No
        // two original instructions stay adjacent, so no sequence can fuse.
        if (instruction) out << "        NOP\n";
    }
    return out.str();
}

// The final values of the globals the programs write, plus the number of slices the run took. The
// defaulted == compares slices too, so callers zero or equalise that field before comparing
// outcomes.
struct Outcome {
    int32_t hits, acc, q, r, m, pushes;
    std::string s, t;
    int slices;
    bool operator==(const Outcome&) const = default;
};

// Runs slices until one does not answer 0, expecting the end result 3, then reads the globals by
// name. A budget of 0 leaves the budget the loop itself chose (200,000 before the first yield),
// while a positive budget is written before every slice.
Outcome RunWithBudget(const std::string& text, int32_t budget) {
    ScriptRun run;
    EXPECT_TRUE(run.Load(text));
    // Value initialisation starts slices at 0 for the loop below.
    Outcome o{};
    int result = 0;
    // The slice cap stops a program that never ends from hanging the test. With a budget of 1 each
    // slice runs one instruction, so slices then counts the instructions executed.
    while (result == 0 && o.slices < 1000000) {
        if (budget > 0) run.program->budget = budget;
        result = run.Run();
        ++o.slices;
    }
    EXPECT_EQ(result, 3) << run.LastError();
    o.hits = run.Int("hits");
    o.acc = run.Int("acc");
    o.q = run.Int("q");
    o.r = run.Int("r");
    o.m = run.Int("m");
    o.pushes = run.Int("pushes");
    o.s = run.Str("s");
    o.t = run.Str("t");
    return o;
}

TEST(Fusion, FusedSequencesGiveTheSameResultsAsSingleInstructions) {
    // Both runs use the loop's own budget. The NOPs use up budget too, so the slice counts differ
    // and are cleared before comparing.
    Outcome fused = RunWithBudget(kProgram, 0);
    Outcome plain = RunWithBudget(Unfused(kProgram), 0);
    fused.slices = plain.slices = 0;
    EXPECT_EQ(fused, plain);
    // t starts as "ab" and the code after done appends t to itself once, so the expected "abab"
    // shows the fused append read its operand before writing.
    EXPECT_EQ(fused.t, "abab") << "s = s + s is not appended to itself";
    // A nonzero hits shows that the compare-and-branch paths actually added to it.
    EXPECT_NE(fused.hits, 0);
}

TEST(Fusion, TheProgramExercisesEveryFusedForm) {
    // The debug loop does not decode into the run loop cache, so there is nothing here to inspect.
    if (ScriptRun::UseDebugLoop()) GTEST_SKIP() << "inspects the fast loop's decoding";
    ScriptRun run;
    ASSERT_TRUE(run.Load(kProgram));
    ASSERT_EQ(run.Run(), 3);
    const QEL::RunLoopCache& cache = *run.program->runLoopCache;
    std::set<uint32_t> used;
    // For every instruction, records which handler slot its cache entry dispatches to. Only slots
    // above kHandlerCommand are scanned, and those are the fused forms the list below expects.
    for (uint32_t i = 0; i < run.program->instructionCount; ++i)
        for (uint32_t slot = QEL::kHandlerCommand + 1; slot < QEL::kHandlerCount; ++slot)
            if (cache.code[i].handler == cache.labels[slot]) used.insert(slot);
    // Relations 0 to 5 are <, <=, >, >=, =, <>; a JZ after the comparison inverts it.
    for (uint32_t slot : {QEL::kFusedCompareGlobalConst + 1,
                          QEL::kFusedCompareGlobalConst + 3,
                          QEL::kFusedCompareGlobalConst + 5,
                          QEL::kFusedCompareGlobalGlobal + 1,
                          QEL::kFusedCompareGlobalGlobal + 5,
                          QEL::kFusedCompareLocalConst + 1,
                          QEL::kFusedCompareLocalLocal + 0,
                          uint32_t(QEL::kFusedAddConstGlobal),
                          uint32_t(QEL::kFusedAddConstLocal),
                          uint32_t(QEL::kFusedAddConst),
                          uint32_t(QEL::kFusedMulConst),
                          uint32_t(QEL::kFusedDivConst),
                          uint32_t(QEL::kFusedModConst),
                          uint32_t(QEL::kFusedModConstStoreGlobal),
                          uint32_t(QEL::kFusedDivConstStoreGlobal),
                          uint32_t(QEL::kFusedModConstStoreLocal),
                          uint32_t(QEL::kFusedMulConstStoreLocal),
                          uint32_t(QEL::kFusedAddConstStoreLocal),
                          uint32_t(QEL::kFusedSubGlobal),
                          uint32_t(QEL::kFusedAddGlobal),
                          uint32_t(QEL::kFusedMulGlobal),
                          uint32_t(QEL::kFusedMulLocal),
                          uint32_t(QEL::kFusedSubLocal),
                          uint32_t(QEL::kFusedAddLocal),
                          uint32_t(QEL::kFusedPushGlobals),
                          uint32_t(QEL::kFusedPushLocals),
                          QEL::kFusedJumpCompareGlobalConst + 3,
                          QEL::kFusedJumpCompareLocalConst + 1,
                          uint32_t(QEL::kFusedAppendGlobalConst),
                          uint32_t(QEL::kFusedAppendGlobalGlobal),
                          uint32_t(QEL::kFusedAppendLocalConst),
                          uint32_t(QEL::kFusedAppendLocalLocal)})
        EXPECT_TRUE(used.count(slot)) << "fused slot " << slot << " is not exercised";
}

TEST(Fusion, BudgetsEndingInsideFusedSequencesCountEveryInstruction) {
    // One instruction per slice gives the number of instructions the program executes.
    Outcome single = RunWithBudget(kProgram, 1);
    // The baseline run with a budget of 1 gives the exact instruction count.
    int executed = single.slices;
    for (int32_t budget : {2, 3, 4, 5, 7, 64}) {
        Outcome o = RunWithBudget(kProgram, budget);
        // This is the ceiling of executed / budget. For example, 10 instructions with a budget of
        // 3 gives (10 - 1) / 3 + 1 = 4 slices: 3, 3, 3 and 1. One extra or missing slice means a
        // fused step charged the wrong number of instructions.
        int expectedSlices = (executed - 1) / budget + 1;
        EXPECT_EQ(o.slices, expectedSlices) << "budget " << budget;
        // Copying the baseline's slice count makes the comparison below check only the globals.
        o.slices = single.slices;
        EXPECT_EQ(o, single) << "budget " << budget;
    }
}

TEST(Fusion, FailuresInsideFusedSequencesReportTheFailingInstruction) {
    struct Case {
        const char* body;
        const char* message;
    } cases[] = {
        {"LOADGINT g\nPUSHINT 0\nMODI\nSTOREGINT g\n", "Division by 0 in main.qel at line 4"},
        {"LOADGINT g\nPUSHINT 0\nDIVI\nSTOREGINT g\n", "Integer division by 0 in main.qel at line 4"},
        {"LOADGINT g\nPUSHINT 0\nMODI\nPOP\n", "Division by 0 in main.qel at line 4"},
        {"LOADGINT g\nPUSHINT 0\nDIVI\nPOP\n", "Integer division by 0 in main.qel at line 4"},
    };
    for (const Case& c : cases) {
        for (bool fused : {true, false}) {
            std::string text = std::string(".int g = 5\n") + c.body + "END\n";
            ScriptRun run;
            ASSERT_TRUE(run.Load(fused ? text : Unfused(text)));
            EXPECT_EQ(run.Run(), 1);
            if (fused) {
                EXPECT_EQ(run.LastError(), c.message);
            }
            // Both operands leave the value stack even when the division fails inside a fused
            // step.
            EXPECT_EQ(run.program->valueStackPointer, 0) << c.body << " both operands popped";
        }
    }
}

// Each JMP lands inside a sequence that would fuse, either a push followed by ADDGINT, or a load,
// push, compare and JZ. Only the instructions from the landing point on may run.
TEST(Fusion, JumpsIntoTheMiddleOfASequenceRunItsRemainingInstructions) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.int g = 10
.int k
        PUSHINT 3
        JMP middle
        PUSHINT 5
middle: ADDGINT g
        PUSHINT 13
        PUSHINT 20
        JMP compare
        LOADGINT g
        PUSHINT 20
compare: LTI
        JZ over
        PUSHINT 1
        STOREGINT k
over:   END
)"));
    // g is 10 + 3 because PUSHINT 5 was jumped over. k is 1 because LTI compared the pushed 13 and
    // 20 rather than g.
    EXPECT_EQ(run.Run(), 3) << run.LastError();
    EXPECT_EQ(run.Int("g"), 13);
    EXPECT_EQ(run.Int("k"), 1);
}

} // namespace
