// Unloading a program that stopped inside functions: whatever stopped it, the locals of every
// pending call (arrays of each kind, type instances holding strings and arrays, strings) are
// freed. A leak shows under LeakSanitizer (the asan build) when the test process exits.
#include "run_program_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using QELTest::ScriptRun;

// nest(depth) fills a local of every kind and calls itself until depth is 0, where it runs the
// stop below: three calls are pending there, each with all its locals alive.
std::string NestProgram(const std::string& stop, bool debug) {
    return std::string(debug ? ".debug 1\n" : ".debug 0\n") + R"(
.type Inner
.field tag string
.field nums int[2]
.endtype
.type Holder
.field name string
.field inner Inner
.field list string[2]
.field items Inner[1]
.endtype
.function Nest nest
.var depth int -1
.var text string 0
.var ints int[] 3
.var floats float[] 4
.var grid string[] 5
.var holders Holder[] 6
.var holder Holder 7
.endfunction
        PUSHINT 2
        CALL nest
        POP
        END
nest:   RESERVE 6, 1
        NEWLARRAY 3
        NEWLARRAY 4
        NEWLARRAY 5
        NEWLARRAY 6
        NEWLTYPE 7, Holder
        LOADLARRAY 3
        PUSHINT 4
        DIM 1, int
        LOADLARRAY 4
        PUSHINT 4
        DIM 1, float
        LOADLARRAY 5
        PUSHINT 2
        PUSHINT 3
        DIM 2, string
        LOADLARRAY 6
        PUSHINT 2
        DIM 1, Holder
        PUSHSTR "a local string"
        STORELSTR 0
        PUSHSTR "an element"
        LOADLARRAY 5
        PUSHINT 1
        AGETARRAY
        PUSHINT 2
        ASETSTR
        PUSHSTR "a field"
        LOADLTYPE 7
        FSETSTR Holder.name
        PUSHSTR "a nested field"
        LOADLTYPE 7
        FGETTYPE Holder.inner
        FSETSTR Inner.tag
        PUSHSTR "a field's element"
        LOADLTYPE 7
        FGETARRAY Holder.list
        PUSHINT 1
        ASETSTR
        PUSHSTR "an element's field"
        LOADLARRAY 6
        PUSHINT 0
        AGETTYPE
        FSETSTR Holder.name
        LOADLINT -1
        JZ bottom
        LOADLINT -1
        PUSHINT 1
        SUBI
        CALL nest
        POP
done:   FREELTYPE 7
        FREELARRAY 6
        FREELARRAY 5
        FREELARRAY 4
        FREELARRAY 3
        RELEASE 6, 1
        RETFUNC
bottom:
)" + stop + "\n";
}

void ExpectUnloaded(const QEL::ScriptProgram& p) {
    EXPECT_EQ(p.instructions, nullptr);
    EXPECT_EQ(p.valueStackPointer, 0);
    EXPECT_EQ(p.stringStackPointer, 0);
    EXPECT_EQ(p.framePointer, -1);
    EXPECT_EQ(p.stringFramePointer, -1);
    EXPECT_EQ(p.callDepth, 0);
}

TEST(ProgramUnload, FreesTheLocalsOfEveryPendingCallWhateverStoppedIt) {
    struct Case {
        const char* name;
        const char* stop;
        int errorMode;
        int result; // -1: the slice leaves by an exception
    };
    const Case cases[] = {
        {"a runtime error", "ILLEGAL", 1, 1},
        {"a failed element read", "LOADLARRAY 3\nPUSHINT 9\nAGETINT", 1, 1},
        {"the end instruction", "END", 1, 3},
        {"a spent budget (stopped while running)", "spin: JMP spin", 1, 0},
        {"a yield", "YIELDSYNC\nspin: JMP spin", 1, 0},
        {"an engine error in the throwing mode", "PUSHINT 99\nPUSHINT 0\nPUSHINT 1\nSETMEMBLOCKBYTE_0_L_L_L",
         2, -1},
    };
    for (const Case& c : cases) {
        for (bool debug : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (debug ? ", debug file" : ", no debug information"));
            ScriptRun run(c.errorMode);
            ASSERT_TRUE(run.Load(NestProgram(c.stop, debug)));
            if (c.result < 0)
                EXPECT_THROW(run.Run(), int);
            else
                EXPECT_EQ(run.Run(), c.result) << run.LastError();
            EXPECT_EQ(run.program->callDepth, 3);
            run.program->UnloadProgram();
            ExpectUnloaded(*run.program);
            // The emptied program loads and runs again.
            ASSERT_TRUE(run.Load(NestProgram("JMP done", debug)));
            EXPECT_EQ(run.RunToEnd(), 3) << run.LastError();
        }
    }
}

// Only what a frame holds alive is freed: locals whose slots were reserved but not made yet (the
// slots held references a moment before), or already freed on the way out, are left alone.
TEST(ProgramUnload, LeavesLocalsNotMadeYetOrFreedAlready) {
    const char* program = R"(
.type T
.field s string
.endtype
.array g int[3]
        LOADGARRAY g
        LOADGARRAY g
        LOADGARRAY g
        LOADGARRAY g
        LOADGARRAY g
        LOADGARRAY g
        LOADGARRAY g
        LOADGARRAY g
        LOADGARRAY g
        POP
        POP
        POP
        POP
        POP
        POP
        POP
        POP
        POP
        CALL outer
        END
outer:  RESERVE 1, 0
        NEWLARRAY 3
        LOADLARRAY 3
        PUSHINT 5
        DIM 1, string
        CALL inner
        FREELARRAY 3
        RELEASE 1, 0
        RETFUNC
inner:  RESERVE 2, 0
        YIELDSYNC
        NEWLARRAY 3
        NEWLTYPE 4, T
        PUSHSTR "text"
        LOADLTYPE 4
        FSETSTR T.s
        FREELARRAY 3
        FREELTYPE 4
        YIELDSYNC
        RELEASE 2, 0
        RETFUNC
)";
    for (int slices : {1, 2}) {
        SCOPED_TRACE(slices == 1 ? "not made yet" : "freed already");
        ScriptRun run;
        ASSERT_TRUE(run.Load(program));
        for (int i = 0; i < slices; ++i) ASSERT_EQ(run.Run(), 0) << run.LastError();
        EXPECT_EQ(run.program->callDepth, 2);
        run.program->UnloadProgram();
        ExpectUnloaded(*run.program);
    }
}

} // namespace
