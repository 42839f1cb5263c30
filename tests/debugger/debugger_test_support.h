#pragma once
// Programs for the debugger's tests, assembled with bcasm and run by the real debug run loop,
// with the paused-at reports and the debug pairs caught in place of the player's IDE link.
// Program texts give source lines as "N| statement" (support/numbered_lines.h).

#include "interpreter/run_program_support.h"

#include "debugger/call_stack.h"
#include "debugger/watches.h"
#include "foundation/app_errors.h"
#include "interpreter/script_program.h"
#include "support/numbered_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace DebugTest {

struct Stop {
    std::string file;
    int line = 0;
    bool operator==(const Stop& other) const { return file == other.file && line == other.line; }
};

inline std::ostream& operator<<(std::ostream& out, const Stop& stop) {
    return out << stop.file << ":" << stop.line;
}

using Pair = std::pair<std::string, std::string>;

using QELTest::WithLines;

// Catches the stops and pairs while it lives. At a stop it sends what the player's paused-at
// report sends after its message: the watch values, then the call stack.
class DebugCapture {
public:
    DebugCapture() {
        Stops().clear();
        Pairs().clear();
        QEL::InstallPausedAtHook(&OnStop);
        QEL::InstallDebugLogHandler(&OnPair);
    }
    ~DebugCapture() {
        QEL::InstallPausedAtHook(nullptr);
        QEL::InstallDebugLogHandler(nullptr);
    }
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    static std::vector<Stop>& Stops() {
        static std::vector<Stop> stops;
        return stops;
    }
    static std::vector<Pair>& Pairs() {
        static std::vector<Pair> pairs;
        return pairs;
    }
    // The pairs since the last call, emptied.
    static std::vector<Pair> TakePairs() {
        std::vector<Pair> pairs;
        pairs.swap(Pairs());
        return pairs;
    }

private:
    static void OnStop(QEL::ScriptProgram& program, const char* file, int line) {
        Stops().push_back({file, line});
        QEL::SendWatchValues(program, nullptr);
        QEL::SendCallStack(program);
    }
    static void OnPair(const char* kind, const char* text) { Pairs().emplace_back(kind, text); }
};

// A loaded program run slice by slice through the debug loop.
class DebugRun : public QELTest::ScriptRun {
public:
    testing::AssertionResult LoadLines(const std::string& text) { return Load(WithLines(text)); }
    // Runs slices with the step mode until one does not answer 0; the result of that slice.
    int Debug(int stepMode, int maxSlices = 100) {
        int result = 0;
        for (int i = 0; i < maxSlices && result == 0; ++i) result = program->RunProgramDebug(stepMode);
        return result;
    }
    // The stop a result of 2 reported last.
    Stop LastStop() const { return capture.Stops().empty() ? Stop{} : capture.Stops().back(); }

    DebugCapture capture;
};

// Two include files, functions with parameters and locals, a gosub and a loop. The main program
// calls A(4) at line 3; A calls B(n) at line 20 of lib/other.qel; B's body is lines 6 to 8 there.
inline const char* kProgram = R"(
.type Inner
.field v int
.endtype
.type Point
.field x int
.field y float
.field name string
.field inner Inner
.field list int[2]
.endtype
.int g = 5
.int count
.float speed = 2.5
.str title = "a:b"
.array nums int[2] = 1, 2, 3
.array none int[-1]
.array grid int[2, 3]
.array words string[1] = "x", "y"
.array points Point[1]
.typevar origin Point
.function A a
.var n int -1
.var local int 3
.var label string 0
.endfunction
.function B b
.var k int -1
.var x int 3
.var arr int[] 4
.var far int 50
.endfunction
.file "main.qel"
 1| PUSHINT 1
 1| STOREGINT count
 1| LOADGTYPE origin
 1| PUSHFLOAT 2.5
 1| FSETFLOAT Point.y
 1| LOADGARRAY grid
 1| PUSHINT 1
 1| AGETARRAY
 1| PUSHINT 2
 1| PUSHINT 12
 1| ASETINT
 2| GOSUB sub
 3| PUSHINT 4
 3| CALL a
 3| POP
 4| top: LOADGINT count
 4| PUSHINT 4
 4| LTI
 4| JZ done
 5| PUSHINT 1
 5| ADDGINT count
 6| JMP top
 7| done: END
30| sub: PUSHINT 7
30| STOREGINT g
31| RETURN
.file "lib/other.qel"
19| a: RESERVE 1, 1
19| LOADLINT -1
19| STORELINT 3
20| LOADLINT -1
20| CALL b
20| POP
21| RELEASE 1, 1
21| RETFUNC
 6| b: RESERVE 2, 0
 7| PUSHINT 9
 7| STORELINT 3
 8| RELEASE 2, 0
 8| RETFUNC
)";

} // namespace DebugTest
