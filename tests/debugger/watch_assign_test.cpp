// Setting variables from the IDE: assignment through watch expressions in the selected frame's
// scope, checked by reading the program's own variables back, and the "Variable" pairs it sends.
#include "debugger_test_support.h"

#include "debugger/breakpoints.h"
#include "debugger/watch_assign.h"
#include "debugger/watches.h"

#include "support/run_tool.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace {

using DebugTest::DebugRun;
using DebugTest::Pair;

// f(p) has a local score that hides the global, a string local, a local array without an array
// and a local beyond the stack. It stops at line 12, inside f.
const char* kAssignProgram = R"(
.type Pos
.field x int
.endtype
.type Mark
.field x int
.endtype
.type T
.field score int
.field title string
.field pos Pos
.field list int[3]
.field marks Mark[3]
.field odd int
.endtype
.int score = 1
.int i = 3
.int straße
.float speed = 1.5
.float fi = 2.75
.float neg = -0.5
.str name = "x"
.array a int[10]
.array b int[1] = 4, 0
.array m int[2, 3]
.array fl float[2]
.array words string[2]
.array ts T[2]
.array empty int[-1]
.typevar t T
.function F f
.var p int -1
.var score int 3
.var s string 0
.var la int[] 4
.var far int 50
.endfunction
.file "main.qel"
 1| PUSHINT 0
 1| CALL f
 1| POP
 2| END
11| f: RESERVE 2, 1
11| PUSHINT 9
11| STORELINT 3
12| RELEASE 2, 1
12| RETFUNC
)";

// g() fills a local string array of two elements; it stops at line 22, inside g, which then
// copies names[1] into the global seen and frees the array.
const char* kLocalArrayProgram = R"(
.str seen
.function G g
.var names string[] 3
.endfunction
.file "main.qel"
 1| CALL g
 2| END
21| g: RESERVE 1, 0
21| NEWLARRAY 3
21| LOADLARRAY 3
21| PUSHINT 1
21| DIM 1, string
22| LOADLARRAY 3
22| PUSHINT 1
22| AGETSTR
22| STOREGSTR seen
22| FREELARRAY 3
22| RELEASE 1, 0
22| RETFUNC
)";

class AssignTest : public testing::Test {
protected:
    void SetUp() override { StopIn(kAssignProgram, 12); }
    void StopIn(const char* program, int line) {
        ASSERT_TRUE(run_.LoadLines(program));
        QEL::AddBreakpoint(*run_.program, "main.qel", line);
        ASSERT_EQ(run_.Debug(0), 2) << run_.LastError();
        run_.capture.TakePairs();
    }
    QEL::ScriptProgram& P() { return *run_.program; }
    // The value text the evaluator gives, in the selected frame.
    std::string Read(const std::string& expression) {
        QEL::Utf8String value;
        int consumed = 0;
        QEL::EvaluateWatch(P(), QEL::ResolveWatchScope(P()), expression.c_str(), value, consumed);
        return value.GetText();
    }
    std::vector<Pair> Set(const std::string& expression, const std::string& value) {
        QEL::SetVariableFromIde(P(), expression.c_str(), value.c_str());
        return run_.capture.TakePairs();
    }
    DebugRun run_;
};

struct AssignCase {
    const char* expression;
    const char* value;
    int result;
    int consumed; // -1: not checked (a failure)
    const char* readBack;
    const char* expected;
};

TEST_F(AssignTest, AssignsThroughNamesIndexesAndFields) {
    const AssignCase cases[] = {
        // Locals hide globals; names are caseless, beyond ASCII by full folding.
        {"SCORE", "5", 0, 5, "score", "5"},
        {"STRASSE", "8", 0, 7,
         "stra\xc3\x9f"
         "e",
         "8"},
        {"  s  ", "gr\xc3\xbc\xc3\x9f:e", 0, 5, "s", "\"gr\xc3\xbc\xc3\x9f:e\""},
        {"score\t", "1", 1, -1, "score", "5"},
        {"", "1", 1, -1, "score", "5"},
        {"[1]", "1", 1, -1, "score", "5"},
        {"la[0]", "1", 1, -1, "score", "5"},
        {"far", "1", 1, -1, "score", "5"},
        // Conversions: atoi clamped to the int range, atof rounded to float.
        {"i", "12abc", 0, 1, "i", "12"},
        {"i", "-3", 0, 1, "i", "-3"},
        {"i", "  +7", 0, 1, "i", "7"},
        {"i", "2.9", 0, 1, "i", "2"},
        {"i", "abc", 0, 1, "i", "0"},
        {"i", "99999999999", 0, 1, "i", "2147483647"},
        {"i", "", 0, 1, "i", "0"},
        {"speed", "2.5", 0, 5, "speed", "2.500000"},
        {"speed", "1e3", 0, 5, "speed", "1000.000000"},
        {"speed", "abc", 0, 5, "speed", "0.000000"},
        {"name", "", 0, 4, "name", "\"\""},
        {"i  ", "3", 0, 3, "i", "3"},
        // Arrays: a declared 10 holds 11 elements; indexes are watch expressions, never computed.
        {"a[0]", "1", 0, 4, "a[0]", "1"},
        {"a[10]", "2", 0, 5, "a[10]", "2"},
        {"a[ 2 ]", "3", 0, 6, "a[2]", "3"},
        {"a,1]", "4", 0, 4, "a[1]", "4"},
        {"a[i]", "5", 0, 4, "a[3]", "5"},
        {"a[b[0]]", "6", 0, 7, "a[4]", "6"},
        {"a[t.odd]", "7", 0, 8, "a[0]", "7"},
        {"a[fi]", "8", 0, 5, "a[2]", "8"},
        {"a[00]", "9", 1, -1, "a[0]", "7"},
        {"a[01]", "9", 1, -1, "a[1]", "4"},
        {"a[+1]", "9", 1, -1, "a[1]", "4"},
        {"a[-1]", "9", 1, -1, "a[10]", "2"},
        {"a[11]", "9", 1, -1, "a[10]", "2"},
        {"a[2", "9", 1, -1, "a[2]", "8"},
        {"a[2.5]", "9", 1, -1, "a[2]", "8"},
        {"a[1+1]", "9", 1, -1, "a[2]", "8"},
        {"a[i[0]]", "9", 1, -1, "a[3]", "5"},
        {"a[neg]", "9", 1, -1, "a[0]", "7"},
        {"a[name]", "9", 1, -1, "a[0]", "7"},
        {"a[b.length]", "9", 1, -1, "a[1]", "4"},
        {"a[2 \t]", "9", 1, -1, "a[2]", "8"},
        {"a", "9", 1, -1, "a[0]", "7"},
        {"empty[0]", "9", 1, -1, "empty.length", "-1"},
        {"m[1,2]", "10", 0, 6, "m[1][2]", "10"},
        {"m[1][2]", "11", 0, 7, "m[1,2]", "11"},
        {"m[1]", "12", 1, -1, "m[1][2]", "11"},
        {"fl[1]", "0.25", 0, 5, "fl[1]", "0.250000"},
        {"words[2]", "w:x", 0, 8, "words[2]", "\"w:x\""},
        // a[1,2] writes element 1 and stops before the comma.
        {"a[1,2]", "13", 0, 3, "a[1]", "13"},
        // Types, fields inline or behind array elements.
        {"t.Score", "14", 0, 7, "t.score", "14"},
        {"t . score", "15", 0, 9, "t.score", "15"},
        {"t.score  ", "16", 0, 9, "t.score", "16"},
        {"t.pos.x", "17", 0, 7, "t.pos.x", "17"},
        {"t.marks[2].x", "18", 0, 12, "t.marks[2].x", "18"},
        {"t.list[1]", "19", 0, 9, "t.list[1]", "19"},
        {"ts[1].title", "\xc3\x84rger", 0, 11, "ts[1].title", "\"\xc3\x84rger\""},
        {"t.score[1]", "20", 0, 7, "t.score", "20"},
        {"t.nosuch", "9", 1, -1, "t.score", "20"},
        {"t.", "9", 1, -1, "t.score", "20"},
        {"t..x", "9", 1, -1, "t.score", "20"},
        {"t", "9", 1, -1, "t.score", "20"},
        {"t[1]", "9", 1, -1, "t.score", "20"},
        {"t.my field", "9", 1, -1, "t.score", "20"},
        {"t.\tscore", "9", 1, -1, "t.score", "20"},
        {"t.pos", "9", 1, -1, "t.pos.x", "17"},
        {"i.x", "21", 0, 1, "i", "21"},
    };
    const QEL::WatchScope scope = QEL::ResolveWatchScope(P());
    for (const AssignCase& c : cases) {
        QEL::Utf8String value(c.value);
        int consumed = 0;
        EXPECT_EQ(QEL::AssignWatch(P(), scope, c.expression, value, consumed), c.result) << c.expression;
        if (c.consumed >= 0) {
            EXPECT_EQ(consumed, c.consumed) << c.expression;
        }
        EXPECT_EQ(Read(c.readBack), c.expected) << c.expression;
    }
    // The local score hid the global all along.
    EXPECT_EQ(P().intVariables[0], 1);
    // A field of an unknown kind takes nothing.
    QEL::TypeStruct& type = P().types[P().typeVariables[0].typeIndex];
    for (uint32_t f = 0; f < type.fieldCount; ++f)
        if (type.fields[f].name.CompareCaseless("odd") == 0) type.fields[f].kind = 0;
    QEL::Utf8String value("1");
    int consumed = 0;
    EXPECT_EQ(QEL::AssignWatch(P(), scope, "t.odd", value, consumed), 1);
    EXPECT_EQ(consumed, 1);
}

TEST_F(AssignTest, RepliesEchoThenMatchingWatchesNewestFirst) {
    QEL::AddWatch(P(), "a");
    QEL::AddWatch(P(), "ab");
    QEL::AddWatch(P(), "abc");
    QEL::AddWatch(P(), "Name");
    QEL::AddWatch(P(), "name");
    // "ab" names nothing: a failure that does not evaluate sends nothing.
    EXPECT_TRUE(Set("ab", "1").empty());
    EXPECT_EQ(Set("a[1]", "2"),
              (std::vector<Pair>{{"Variable", "a[1]:2"},
                                 {"Variable", "a:{ [0]=0, [1]=2, [2]=0, [3]=0, [4]=0, [5]=0, "
                                              "[6]=0, [7]=0, [8]=0, [9]=0, [10]=0 }"}}));
    EXPECT_EQ(Set("name", "p:q"),
              (std::vector<Pair>{{"Variable", "name:p\x01q"}, {"Variable", "Name:\"p\x01q\""}}));
    EXPECT_EQ(P().stringVariables[0].GetText(), std::string("p:q")) << "the variable holds the colon";
    EXPECT_TRUE(Set(" name", "r").size() == 1) << "leading blanks match no watch";
    // Failures that evaluate send the current value alone.
    EXPECT_EQ(Set("42", "1"), (std::vector<Pair>{{"Variable", "42:42"}}));
    EXPECT_EQ(Set("i.x", "7"), std::vector<Pair>{}) << "falls short, and so does its evaluation";
    EXPECT_EQ(Read("i"), "7") << "the store stands";
    // A stored value the watch cannot show whole.
    QEL::AddWatch(P(), "t.score");
    QEL::AddWatch(P(), "t");
    EXPECT_EQ(Set("t.score", "3").size(), 3u);
}

TEST_F(AssignTest, ScopeFollowsTheSelectedFrameAndTheDebugFlag) {
    P().selectedFrame = -4;
    EXPECT_EQ(Set("score", "6").size(), 1u);
    EXPECT_EQ(Read("score"), "6");
    EXPECT_EQ(P().intVariables[0], 1) << "a negative frame is the innermost";
    P().selectedFrame = 5;
    EXPECT_EQ(Set("score", "7").size(), 1u);
    EXPECT_EQ(P().intVariables[0], 7) << "beyond the chain: the global";
    EXPECT_TRUE(Set("s", "x").empty()) << "a local only is not found at the main level";
    P().selectedFrame = 0;
    for (int flag : {0, -1}) {
        P().debugFlag = flag;
        EXPECT_TRUE(Set("i", "99").empty());
        P().debugFlag = 1;
        EXPECT_EQ(Read("i"), "3");
    }
}

class LocalArrayTest : public AssignTest {
protected:
    void SetUp() override { StopIn(kLocalArrayProgram, 22); }
};

// A local array lives in the value stack whatever its kind, strings included, and both reading
// and setting find it there.
TEST_F(LocalArrayTest, AStringArrayIsReadAndSetWhereItLives) {
    EXPECT_EQ(Read("names"), "{ [0]=\"\", [1]=\"\" }");
    EXPECT_EQ(Read("names[1]"), "\"\"");
    EXPECT_EQ(Read("names.length"), "1");
    QEL::AddWatch(P(), "names[1]");
    EXPECT_EQ(Set("names[1]", "hi"),
              (std::vector<Pair>{{"Variable", "names[1]:hi"}, {"Variable", "names[1]:\"hi\""}}));
    // With a kind byte no variable has, the array flag still decides.
    QEL::FunctionInfo& f = P().functions[0];
    for (int32_t v = 0; v < f.variableCount; ++v)
        if (f.variables[v].name.CompareCaseless("names") == 0) f.variables[v].kind = 0;
    EXPECT_EQ(Read("names"), "{ [0]=\"\", [1]=\"hi\" }");
    EXPECT_EQ(Set("names[0]", "x").size(), 1u);
    EXPECT_EQ(Read("names[0]"), "\"x\"");
    QEL::RemoveBreakpoint(P(), "main.qel", 22);
    EXPECT_EQ(run_.Debug(0), 3) << run_.LastError();
    EXPECT_EQ(run_.Str("seen"), "hi");
}

std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Only a name cut to nothing by a delimiter finds a variable the file gives without a name.
TEST_F(AssignTest, AnEmptyNameFindsOnlyAnUnnamedVariable) {
    P().intVariableNames[1].Free(); // i
    const QEL::WatchScope scope{};
    const std::pair<const char*, int> cases[] = {{"", 1}, {"  ", 1}, {"  .x", 1}, {".x", 0}, {"[1]", 0}};
    for (const auto& [expression, result] : cases) {
        QEL::Utf8String value("4");
        int consumed = 0;
        EXPECT_EQ(QEL::AssignWatch(P(), scope, expression, value, consumed), result) << expression;
        EXPECT_EQ(consumed, 0) << expression;
    }
    EXPECT_EQ(P().intVariables[1], 4);
}

// Names match by full case folding: every character of the engine's tables (Unicode 10.0) that
// Python's str.casefold changes names the variable its folding names, and the other way round.
TEST_F(AssignTest, NamesFoldAsPythonCasefoldDoes) {
    QELTest::TempDir scratch;
    int status = -1;
    std::string output =
        QELTest::RunTool({"python3", QEL_DEBUGGER_TEST_DIR "/casefold_pairs.py"}, status, scratch.Path());
    ASSERT_EQ(status, 0) << output;
    std::istringstream lines(output);
    std::string from, to;
    int pairs = 0;
    QEL::Utf8String& global = P().stringVariables[0];
    QEL::Utf8String& name = P().stringVariableNames[0];
    const QEL::WatchScope scope = QEL::ResolveWatchScope(P());
    while (lines >> from >> to) {
        ++pairs;
        // Behind a prefix no other variable bears.
        const std::string a = "zz" + FromHex(from), b = "zz" + FromHex(to);
        for (const auto& [stored, named] : {std::pair{a, b}, std::pair{b, a}}) {
            name.Assign(stored.c_str());
            global.Assign("");
            QEL::Utf8String value("set");
            int consumed = 0;
            EXPECT_EQ(QEL::AssignWatch(P(), scope, named.c_str(), value, consumed), 0) << from << " " << to;
            EXPECT_STREQ(global.GetText(), "set") << from << " " << to;
        }
    }
    EXPECT_GT(pairs, 1000) << output.substr(0, 200);
}

// After an unload (as after a failed load) every table reads empty.
TEST_F(AssignTest, AnUnloadedProgramTakesNothing) {
    P().UnloadProgram();
    P().debugFlag = 1;
    EXPECT_TRUE(Set("i", "1").empty());
    EXPECT_TRUE(Set("a[0]", "1").empty());
    EXPECT_TRUE(Set("42", "1").size() == 1);
}

} // namespace
