// Breakpoints placed by include-file name and line, and their warnings.
#include "debugger_test_support.h"

#include "debugger/breakpoints.h"

#include <gtest/gtest.h>

namespace {

using DebugTest::DebugRun;

// Lines 10 (two instructions), 12 and 62 with code in main; 63 only an illegal
// instruction; lines 5 and 115 in the second file, whose stored name has a slash.
const char* kLines = R"(
.file "Main.qel"
10| NOP
10| NOP
12| NOP
62| NOP
63| ILLEGAL
.file "lib/Second.qel"
5| NOP
115| NOP
116| END
)";

// Collects, in ascending order, the indexes of instructions carrying the breakpoint flag; the
// bound includes index instructionCount, so the end instruction is checked too.
std::vector<uint32_t> Marked(const QEL::ScriptProgram& p) {
    std::vector<uint32_t> marked;
    for (uint32_t i = 0; i <= p.instructionCount; ++i)
        if (p.instructions[i].flags & QEL::kInstructionBreakpoint) marked.push_back(i);
    return marked;
}

TEST(Breakpoints, TheMarkLandsOnTheFirstInstructionOfTheLineOrOfTheNextWithCodeUpTo50On) {
    struct Case {
        const char* file;
        int line;
        std::vector<uint32_t> marked; // empty: the warning
    } cases[] = {
        {"Main.qel", 10, {0}},       {"Main.qel", 11, {2}},        {"Main.qel", 1, {0}},
        {"main.QEL", 12, {2}},       {"Main.qel", 13, {3}},        // 49 lines on
        {"Main.qel", 12 + 50, {3}},  {"lib\\second.qel", 65, {6}}, // exactly 50 on
        {"lib/second.qel", 64, {}},                                // 51 on
        {"Main.qel", 63, {}},                                      // illegal instructions are never marked
        {"Main.qel", 70, {}},                                      // nothing after
        {"lib/Second.qel", 117, {}},                               // the end instruction is no candidate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ":" + std::to_string(c.line));
        // Each case loads a fresh program, so marks and warnings from one request never carry into
        // the next.
        DebugRun run;
        ASSERT_TRUE(run.LoadLines(kLines));
        QEL::AddBreakpoint(*run.program, c.file, c.line);
        EXPECT_EQ(Marked(*run.program), c.marked);
        if (c.marked.empty()) {
            EXPECT_EQ(run.reports.Warnings(),
                      std::vector<std::string>{"Failed to add breakpoint, could not find line number " +
                                               std::to_string(c.line) + " in include file " + c.file});
            EXPECT_EQ(run.program->breakpoints, nullptr);
        } else {
            ASSERT_NE(run.program->breakpoints, nullptr);
            EXPECT_EQ(run.program->breakpoints->line, c.line) << "the line as requested";
            EXPECT_TRUE(run.reports.Warnings().empty());
        }
    }
}

TEST(Breakpoints, RemovingByTheRequestedLineClearsEveryRequestForIt) {
    DebugRun run;
    ASSERT_TRUE(run.LoadLines(kLines));
    QEL::ScriptProgram& p = *run.program;
    QEL::AddBreakpoint(p, "Main.qel", 11);
    QEL::AddBreakpoint(p, "Main.qel", 11);
    QEL::AddBreakpoint(p, "MAIN.qel", 12);
    // By the line the mark landed on, only the request for that line goes.
    QEL::RemoveBreakpoint(p, "Main.qel", 12);
    // All three requests share the mark on index 2, so removing the request for 12 clears it
    // though the two requests for 11 are still listed.
    EXPECT_EQ(Marked(p), std::vector<uint32_t>{}) << "the shared mark is cleared";
    ASSERT_NE(p.breakpoints, nullptr);
    EXPECT_EQ(p.breakpoints->line, 11);
    QEL::AddBreakpoint(p, "Main.qel", 12);
    // The file name matches whatever its case, and one remove takes both requests for 11 while
    // clearing the mark that the re-added 12 shares.
    QEL::RemoveBreakpoint(p, "main.qel", 11);
    EXPECT_EQ(Marked(p), std::vector<uint32_t>{});
    ASSERT_NE(p.breakpoints, nullptr);
    EXPECT_EQ(p.breakpoints->line, 12);
    EXPECT_EQ(p.breakpoints->next, nullptr) << "both duplicates went with one remove";
    EXPECT_TRUE(run.reports.Warnings().empty());

    // An unknown file warns on both add and remove, each warning echoing the name as given.
    QEL::AddBreakpoint(p, "Nowhere.qel", 1);
    QEL::RemoveBreakpoint(p, "C:\\Nowhere.qel", 1);
    EXPECT_EQ(run.reports.Warnings(),
              (std::vector<std::string>{
                  "Failed to add breakpoint, could not find include file Nowhere.qel",
                  "Failed to remove breakpoint, could not find include file C:\\Nowhere.qel"}));
}

TEST(Breakpoints, WithoutAProgramEveryRequestWarns) {
    QELTest::CapturedReports reports;
    // A default-constructed program has no files, so both requests warn, the second ending with
    // the empty name.
    QEL::ScriptProgram empty;
    QEL::AddBreakpoint(empty, "main.qel", 1);
    QEL::RemoveBreakpoint(empty, "", 1);
    EXPECT_EQ(reports.Warnings(),
              (std::vector<std::string>{"Failed to add breakpoint, could not find include file main.qel",
                                        "Failed to remove breakpoint, could not find include file "}));
}

} // namespace
