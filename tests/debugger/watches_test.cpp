// Watch expressions evaluated in the selected frame's scope and sent as "Variable" pairs.
#include "debugger_test_support.h"

#include "debugger/breakpoints.h"
#include "debugger/watches.h"

#include <gtest/gtest.h>

namespace {

using DebugTest::DebugRun;
using DebugTest::Pair;

// Stopped inside B (line 7), called by A(4) at line 20, called by the main program.
class WatchTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(run_.LoadLines(DebugTest::kProgram));
        QEL::AddBreakpoint(*run_.program, "lib/other.qel", 7);
        ASSERT_EQ(run_.Debug(0), 2) << run_.LastError();
        run_.capture.TakePairs();
    }
    // The value the IDE receives for one watch in the selected frame.
    std::string ValueOf(const std::string& expression, int frame = 0) {
        run_.program->selectedFrame = frame;
        QEL::Watch* watch = QEL::AddWatch(*run_.program, expression.c_str());
        std::string prefix = std::string(watch->expression.GetText()) + ":";
        QEL::SendWatchValues(*run_.program, watch);
        QEL::RemoveWatch(*run_.program, expression.c_str());
        std::vector<Pair> pairs = run_.capture.TakePairs();
        if (pairs.size() != 1 || pairs[0].first != "Variable") return "<no pair>";
        const std::string& text = pairs[0].second;
        if (text.compare(0, prefix.size(), prefix) != 0) return "<wrong text " + text + ">";
        return text.substr(prefix.size());
    }
    DebugRun run_;
};

TEST_F(WatchTest, ValuesAndMessagesInTheInnermostFrame) {
    const std::pair<const char*, const char*> cases[] = {
        // Locals of B (parameter and local) and the globals behind them.
        {"k", "4"},
        {"X", "0"},
        {"g", "7"},
        {"speed", "2.500000"},
        {"title", "\"a\x01"
                  "b\""},
        {"missing", "<Not Found>"},
        // Numbers stand for themselves; "007" would print as 7 and is a name.
        {"42", "42"},
        {"-3", "-3"},
        {"007", "<Not Found>"},
        // Whole arrays and their lengths (size 2: three elements).
        {"nums", "{ [0]=1, [1]=2, [2]=3 }"},
        {"none", "{  }"},
        {"words", "{ [0]=\"x\", [1]=\"y\" }"},
        {"nums.length", "2"},
        {"nums.Length", "<Invalid Expression>"},
        {"grid", "<Cannot display a multidimensional array>"},
        {"points", "<Cannot show array of types>"},
        // Elements: indexes are expressions of their own; a float index counts by its whole part.
        {"nums[1]", "2"},
        {" nums [ 1 ] ", "2"},
        {"nums[k]", "<Array Index Out Of Bounds>"},
        {"nums[5]", "<Array Index Out Of Bounds>"},
        {"nums[-1]", "<Array Index Out Of Bounds>"},
        {"nums[speed]", "3"},
        {"nums[title]", "<Invalid Array Index>"},
        {"nums[zz]", "<Not Found>"},
        {"nums[1", "<Invalid Expression>"},
        {"nums[nums[0]]", "2"},
        {"grid[1,2]", "12"},
        {"grid[1][2]", "12"},
        {"grid[1]", "{ [0]=0, [1]=0, [2]=12, [3]=0 }"},
        {"words[1]", "\"y\""},
        // Types: a whole instance lists floats with %g; fields alone with %f.
        {"origin", "{ [x]=0, [y]=2.5, [name]=\"\", [inner]=<Add a separate watch for this variable>, "
                   "[list]=<Add a separate watch for this variable> }"},
        {"origin.y", "2.500000"},
        {"origin . Y", "2.500000"},
        {"origin.inner.v", "0"},
        {"origin.list", "{ [0]=0, [1]=0, [2]=0 }"},
        {"origin.list.length", "2"},
        {"origin.z", "<Type Field Not Found>"},
        {"origin:x", "<Not Found>"},
        {"points[1].x", "0"},
        {"g.x", "<Invalid Expression>"},
        // A local whose slot is not live, and a local array without an array.
        {"far", "<Out Of Scope>"},
        {"arr", "<Out Of Scope>"},
        {"@Version", "1"},
        {"@version", "<Not Found>"},
    };
    for (const auto& [expression, value] : cases) EXPECT_EQ(ValueOf(expression), value) << expression;
}

TEST_F(WatchTest, OuterFramesSeeTheirOwnLocalsAndBeyondTheOutermostOnlyGlobals) {
    EXPECT_EQ(ValueOf("n", 1), "4");
    EXPECT_EQ(ValueOf("local", 1), "4");
    EXPECT_EQ(ValueOf("label", 1), "\"\"");
    EXPECT_EQ(ValueOf("x", 1), "<Not Found>");
    EXPECT_EQ(ValueOf("x", -5), "0") << "at or below 0: the innermost";
    EXPECT_EQ(ValueOf("n", 2), "<Not Found>");
    EXPECT_EQ(ValueOf("n", 9), "<Not Found>");
    EXPECT_EQ(ValueOf("g", 9), "7");
}

TEST_F(WatchTest, TheListIsNewestFirstCaselessAndTrimmed) {
    QEL::ScriptProgram& p = *run_.program;
    QEL::Watch* first = QEL::AddWatch(p, "  g ");
    EXPECT_EQ(QEL::AddWatch(p, "G"), first) << "one watch per text, whatever its case";
    QEL::AddWatch(p, "k");
    QEL::AddWatch(p, "");
    QEL::SendWatchValues(p, nullptr);
    EXPECT_EQ(run_.capture.TakePairs(),
              (std::vector<Pair>{{"Variable", ":<Not Found>"}, {"Variable", "k:4"}, {"Variable", "g:7"}}));
    QEL::RemoveWatch(p, " K");
    QEL::RemoveWatch(p, "");
    QEL::SendWatchValues(p, nullptr);
    EXPECT_EQ(run_.capture.TakePairs(), (std::vector<Pair>{{"Variable", "g:7"}}));

    // Without debug information nothing is sent, not even the version.
    QEL::AddWatch(p, "@Version");
    p.debugFlag = 0;
    QEL::SendWatchValues(p, nullptr);
    EXPECT_TRUE(run_.capture.TakePairs().empty());
}

TEST_F(WatchTest, FramesWithBrokenLinksEndTheWalkAtTheMainLevel) {
    QEL::ScriptProgram& p = *run_.program;
    // B's saved frame pointer made to point above B's own frame: A is no longer reachable.
    int32_t saved = p.valueStack[p.framePointer + 1].i;
    p.valueStack[p.framePointer + 1].i = p.framePointer + 1;
    EXPECT_EQ(ValueOf("n", 1), "<Not Found>");
    EXPECT_EQ(ValueOf("k", 0), "4");
    p.valueStack[p.framePointer + 1].i = saved;
    // A return index that follows no call instruction.
    int32_t returnIndex = p.valueStack[p.framePointer].i;
    p.valueStack[p.framePointer].i = 1;
    EXPECT_EQ(ValueOf("k", 0), "<Not Found>");
    p.valueStack[p.framePointer].i = returnIndex;
    EXPECT_EQ(ValueOf("n", 1), "4");
}

} // namespace
