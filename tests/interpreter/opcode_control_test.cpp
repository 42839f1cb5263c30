// Jumps, gosub and return, function calls with their frames, parameters and locals, recursion,
// case tests and instruction patching.
#include "run_program_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using QELTest::ScriptRun;

// The subroutine yields, so the first Run stops inside it with one gosub pending; the second Run
// resumes, returns to add 10 to the stored 1, then reaches a RETURN with no gosub open.
TEST(ControlFlow, GosubReturnsAfterTheCall) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.int trace
.int depth
      GOSUB sub
      PUSHINT 10
      ADDGINT trace
      RETURN
      END
sub:  PUSHINT 1
      STOREGINT trace
      YIELDSYNC
      RETURN
)"));
    // Run returns 0 when the program yields, 3 at END and 1 when it stops on an error, as these
    // tests check.
    EXPECT_EQ(run.Run(), 0); // inside the subroutine
    EXPECT_EQ(run.program->gosubDepth, 1);
    EXPECT_EQ(run.Run(), 1);
    EXPECT_EQ(run.Int("trace"), 11);
    EXPECT_EQ(run.program->gosubDepth, 0);
    EXPECT_EQ(run.LastError(), "Encountered a RETURN statement when not in a GOSUB in main.qel at line 7");
}

// JNZ and JZ pop their value: 0 does not jump on JNZ (a gets 1), 7 jumps over the 2, 0 jumps on JZ
// over the 4, and JMPLABEL skips the 8, leaving a at 1.
TEST(ControlFlow, ConditionalJumps) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.int a
.int b
        PUSHINT 0
        JNZ skip1
        PUSHINT 1
        ADDGINT a
skip1:  PUSHINT 7
        JNZ skip2
        PUSHINT 2
        ADDGINT a
skip2:  PUSHINT 0
        JZ skip3
        PUSHINT 4
        ADDGINT a
skip3:  JMPLABEL there
        PUSHINT 8
        ADDGINT a
there:  PUSHINT 1
        STOREGINT b
        END
)"));
    EXPECT_EQ(run.Run(), 3);
    EXPECT_EQ(run.Int("a"), 1);
    EXPECT_EQ(run.Int("b"), 1);
}

// fib(n) as a compiler writes a function: the caller pushes a result slot and the parameter,
// calls, drops the parameter; the function stores its result at frame offset -2.
const char* kFibonacci = R"(
.int n = 20
.int result
        PUSHINT 0
        LOADGINT n
        CALL fib
        POP
        STOREGINT result
        END
fib:    LOADLINT -1
        PUSHINT 2
        LTI
        JZ recurse
        LOADLINT -1
        STORELINT -2
        RETFUNC
recurse: PUSHINT 0
        LOADLINT -1
        PUSHINT 1
        SUBI
        CALL fib
        POP
        PUSHINT 0
        LOADLINT -1
        PUSHINT 2
        SUBI
        CALL fib
        POP
        ADDI
        STORELINT -2
        RETFUNC
)";

// RunToEnd is used because fib(20) = 6765 takes many calls; afterwards no call is pending and the
// frame pointer is back at -1, its value outside any function.
TEST(ControlFlow, RecursiveFunctionCalls) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(kFibonacci));
    EXPECT_EQ(run.RunToEnd(), 3) << run.LastError();
    EXPECT_EQ(run.Int("result"), 6765);
    EXPECT_EQ(run.program->callDepth, 0);
    EXPECT_EQ(run.program->valueStackPointer, 0);
    EXPECT_EQ(run.program->framePointer, -1);
}

TEST(ControlFlow, FramesChainThroughTheSavedFramePointers) {
    // down(k) calls down(k - 1) until k is 0, where it yields: five calls are pending.
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
        PUSHINT 4
        CALL down
        POP
        END
down:   LOADLINT -1
        JNZ deeper
        YIELDSYNC
        RETFUNC
deeper: LOADLINT -1
        PUSHINT 1
        SUBI
        CALL down
        POP
        RETFUNC
)"));
    EXPECT_EQ(run.Run(), 0);
    QEL::ScriptProgram& p = *run.program;
    EXPECT_EQ(p.callDepth, 5);
    // Each frame's second slot, at fp + 1, holds the caller's frame pointer; the outermost call,
    // down(4), was made from main code, so its saved value is -1.
    int32_t fp = p.framePointer;
    for (int level = 0; level < 5; ++level) {
        ASSERT_GE(fp, 0);
        int32_t caller = p.valueStack[fp + 1].i;
        // Between nested frames sit the callee's one parameter and three frame slots, so each
        // caller's frame starts 4 lower.
        EXPECT_EQ(caller, level == 4 ? -1 : fp - 4) << "one parameter and three frame slots per call";
        fp = caller;
    }
    // The second Run resumes from the yield in down(0) and unwinds all five calls.
    EXPECT_EQ(run.Run(), 3);
    EXPECT_EQ(p.callDepth, 0);
    EXPECT_EQ(p.valueStackPointer, 0);
}

// Local value slots are addressed from 3 here: 3 holds an int, 4 a type instance and 5 an array,
// with string local 0; sum gets 40 + 2 = 42, then the local becomes 42 + 5 - 1 = 46 and is added,
// giving 88.
TEST(ControlFlow, ParametersAndLocalsOfEveryKind) {
    // join(a, s$): locals x (value) and t$ (string); returns through the globals.
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.type Point
.field x int
.field y float
.endtype
.int sum
.str text
.int typeX
.int arrayLength
        PUSHINT 40
        PUSHSTR "left"
        CALL join
        POPSTR
        POP
        END
join:   RESERVE 3, 1
        NEWLTYPE 4, Point
        NEWLARRAY 5
        LOADLINT -1
        PUSHINT 2
        ADDI
        STORELINT 3
        LOADLSTR -1
        PUSHSTR "+right"
        CONCAT
        STORELSTR 0
        LOADLINT 3
        STOREGINT sum
        LOADLSTR 0
        STOREGSTR text
        LOADLTYPE 4
        PUSHINT 9
        FSETINT Point.x
        LOADLTYPE 4
        FGETINT Point.x
        STOREGINT typeX
        LOADLARRAY 5
        ALEN
        STOREGINT arrayLength
        PUSHINT 5
        ADDLINT 3
        PUSHINT 1
        SUBLINT 3
        LOADLINT 3
        ADDGINT sum
        FREELTYPE 4
        FREELARRAY 5
        RELEASE 3, 1
        RETFUNC
)"));
    EXPECT_EQ(run.Run(), 3) << run.LastError();
    EXPECT_EQ(run.Int("sum"), 42 + 46);
    EXPECT_EQ(run.Str("text"), "left+right");
    EXPECT_EQ(run.Int("typeX"), 9);
    // A new local array is empty, and ALEN reports its highest index, so it gives -1 (an int[3]
    // array gives 3).
    EXPECT_EQ(run.Int("arrayLength"), -1);
    EXPECT_EQ(run.program->valueStackPointer, 0);
    EXPECT_EQ(run.program->stringStackPointer, 0);
}

// The pushes and pops leave 77 in value slot 0 and "old text" in string slot 0 above the stack
// tops; RESERVE 0, 0 changes nothing and RESERVE 1, 1 takes one slot of each kind.
TEST(ControlFlow, ReserveClearsLocalsAndKeepsStringBuffers) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
PUSHINT 77
POP
PUSHSTR "old text"
POPSTR
RESERVE 0, 0
RESERVE 1, 1
YIELDSYNC
END
)"));
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.program->valueStackPointer, 1);
    EXPECT_EQ(run.program->stringStackPointer, 1);
    // Reserving clears the reused value to 0 and the string to empty text, while the string's
    // buffer keeps the capacity it had.
    EXPECT_EQ(run.program->valueStack[0].i, 0);
    EXPECT_STREQ(run.program->stringStack[0].GetText(), "");
    EXPECT_GT(run.program->stringStack[0].GetCapacity(), 0u);
}

// Case tests: the key stays under the values; a test jumps when no value matches.
TEST(ControlFlow, CaseTests) {
    // One row per test: key pushes the value to match, values pushes the candidates, test names
    // the opcode, and matched is 1 when the test should fall through.
    struct Case {
        const char* key;
        const char* values; // pushes of the values
        const char* test;
        int32_t matched;
    } cases[] = {
        {"PUSHINT 2", "PUSHINT 1\nPUSHINT 2\nPUSHINT 3\n", "CASEINT", 1},
        {"PUSHINT 4", "PUSHINT 1\nPUSHINT 2\nPUSHINT 3\n", "CASEINT", 0},
        {"PUSHFLOAT 2.5", "PUSHFLOAT 1.0\nPUSHFLOAT 2.5\n", "CASEFLOAT", 1},
        {".raw 6 2143289344", "PUSHFLOAT 1.0\n.raw 6 2143289344\n", "CASEFLOAT", 0}, // NaN matches nothing
        {"PUSHSTR \"b\"", "PUSHSTR \"a\"\nPUSHSTR \"b\"\n", "CASESTR", 1},
        {"PUSHSTR \"B\"", "PUSHSTR \"a\"\nPUSHSTR \"b\"\n", "CASESTR", 0},
    };
    for (const Case& c : cases) {
        // Strings live on their own stack, so the key left under the values is dropped with POPSTR
        // instead of POP.
        bool strings = std::string(c.test) == "CASESTR";
        int count = 0;
        // There is one value per line, so counting newlines gives the count pushed before the
        // test, 3 for the first row.
        for (const char* s = c.values; *s; ++s) count += *s == '\n';
        ScriptRun run;
        // Both paths reach nomatch, which drops the key; for key 2 against 1, 2, 3, CASEINT finds
        // a match, falls through and sets matched to 1.
        ASSERT_TRUE(run.Load(
            std::string(".int matched\n") + c.key + "\n" + c.values + "PUSHINT " + std::to_string(count) +
            "\n" + c.test +
            " nomatch\nPUSHINT 1\nSTOREGINT matched\nnomatch: " + (strings ? "POPSTR" : "POP") + "\nEND\n"));
        EXPECT_EQ(run.Run(), 3) << c.key << " " << c.test;
        EXPECT_EQ(run.Int("matched"), c.matched) << c.key << " " << c.test;
        // Both stacks back at 0 show that the test popped the values and the count, and the key
        // was dropped once.
        EXPECT_EQ(run.program->valueStackPointer, 0);
        EXPECT_EQ(run.program->stringStackPointer, 0);
    }
}

// The loop runs target twice as a plain store of 5 while PATCHIF sees 0; after the loop PATCHIF
// sees 1 and rewrites target, which never runs again, and PATCH rewrites target2 unconditionally
// just before it runs.
TEST(ControlFlow, PatchingRewritesOnlyTheOpcode) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.int g
.int turns
loop:    PUSHINT 0
         PATCHIF target, ADDGINT
         PUSHINT 5
target:  STOREGINT g
         PUSHINT 1
         ADDGINT turns
         LOADGINT turns
         PUSHINT 2
         LTI
         JZ second
         JMP loop
second:  PUSHINT 1
         PATCHIF target, ADDGINT
         PUSHINT 5
         PATCH target2, ADDGINT
target2: STOREGINT g
         END
)"));
    EXPECT_EQ(run.Run(), 3) << run.LastError();
    // Two plain stores of 5, then the patched instruction adds: 5 + 5.
    EXPECT_EQ(run.Int("g"), 10);
    // Instruction 3 is target, since PUSHINT, PATCHIF and PUSHINT come before it from loop.
    EXPECT_EQ(run.program->instructions[3].opcode, 73);
    EXPECT_EQ(run.program->instructions[3].line, 7) << "operands, line and file stay";
}

} // namespace
