/*
 * Tests the engine's error reporting: the error mode decides whether ReportError calls the
 * installed callback, writes a "    > " line to standard error and throws the plain int 1, while
 * warnings, plugin errors, message boxes and debug logs each follow their own rules. All reporters
 * share process-wide state: the mode, the handlers, the last-error text and the error flag, which
 * TakeErrorOccurred reads and clears. The fixture resets that state before and after every test.
 * Recorder callbacks append to file-level vectors that the tests then inspect.
 */
#include "foundation/app_errors.h"
#include "foundation/utf8_string.h"
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace QEL;

namespace {

// Filled by the Record functions below and emptied by Reset, so each test starts with empty lists.
std::vector<std::string> g_errors;
std::vector<std::string> g_warnings;
std::vector<std::string> g_logs;
std::vector<std::string> g_boxes;

void RecordError(const char* message) {
    g_errors.emplace_back(message);
}
void RecordWarning(const char* message) {
    g_warnings.emplace_back(message);
}
// A null value must reach this as an empty string, since appending a null pointer here would be
// undefined; DebugLogReachesOnlyItsCallback expects "Watch:" for it.
void RecordLog(const char* kind, const char* value) {
    g_logs.push_back(std::string(kind) + ":" + value);
}
// The icon is ignored; each box is kept as "title:text".
void RecordBox(const char* title, const char* text, MessageBoxIcon) {
    g_boxes.push_back(std::string(title) + ":" + text);
}

class ErrorReporting : public testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }

    // Puts back mode 1 and removes every handler. The result of TakeErrorOccurred is discarded:
    // the call only clears a flag left over from the last test.
    static void Reset() {
        SetErrorMode(1);
        InstallErrorHandler(nullptr);
        InstallWarningHandler(nullptr);
        InstallDebugLogHandler(nullptr);
        SetMessageBoxProvider(nullptr);
        TakeErrorOccurred();
        g_errors.clear();
        g_warnings.clear();
        g_logs.clear();
        g_boxes.clear();
    }

    // Only tests that check callbacks call this; the others run with no handlers, so standard
    // error is the only place a report shows.
    static void InstallRecorders() {
        InstallErrorHandler(RecordError);
        InstallWarningHandler(RecordWarning);
        InstallDebugLogHandler(RecordLog);
        SetMessageBoxProvider(RecordBox);
    }
};

// Runs the report with standard error captured; returns what was written there and whether it threw
// the plain int 1.
template <class F>
std::string CaptureReport(F&& report, bool* threw) {
    *threw = false;
    // Capture starts before the call, so a line written just before a throw is still returned
    // below.
    testing::internal::CaptureStderr();
    try {
        // Only an int is caught, so any other exception escapes and fails the test; threw is true
        // only when that int is 1.
        report();
    } catch (int value) {
        *threw = value == 1;
    }
    return testing::internal::GetCapturedStderr();
}

} // namespace

TEST_F(ErrorReporting, ReportErrorByMode) {
    struct Case {
        int mode;
        bool reported; // callback and debug output
        bool throws;
    };
    // Mode 0 is silent, mode 1 reports and goes on, and mode 2 reports and throws; the values 5
    // and -1 behave like 2.
    for (Case c : {Case{0, false, false}, Case{1, true, false}, Case{2, true, true}, Case{5, true, true},
                   Case{-1, true, true}}) {
        SCOPED_TRACE(c.mode);
        InstallRecorders();
        g_errors.clear();
        SetErrorMode(c.mode);
        bool threw = false;
        std::string out = CaptureReport([] { ReportError("Sprite 7 does not exist"); }, &threw);
        EXPECT_EQ(threw, c.throws);
        EXPECT_EQ(out, c.reported ? "    > Sprite 7 does not exist\n" : "");
        EXPECT_EQ(g_errors.size(), c.reported ? 1u : 0u);
        // Every mode records the text and the flag.
        EXPECT_EQ(GetLastErrorText(), "Sprite 7 does not exist");
        // The flag is read and cleared in one call, so a second call right after it gives false.
        EXPECT_TRUE(TakeErrorOccurred());
        EXPECT_FALSE(TakeErrorOccurred());
        EXPECT_TRUE(g_warnings.empty());
    }
}

TEST_F(ErrorReporting, ACaughtExceptionSaysWhatHappened) {
    SetErrorMode(2);
    // DescribeCaughtException is called inside the catch block, where it can see the exception in
    // flight.
    auto describe = [](auto fail) {
        try {
            fail();
        } catch (...) {
            return DescribeCaughtException();
        }
        return std::string("nothing thrown");
    };
    EXPECT_EQ(describe([] { ReportError("Image 3 does not exist"); }), "Image 3 does not exist");
    // Exceptions that carry no engine error name their own cause, not the stale last error.
    EXPECT_EQ(describe([] { throw std::bad_alloc(); }), "Out of memory");
    EXPECT_EQ(describe([] { throw std::runtime_error("disk gone"); }), "disk gone");
    // A thrown value of a type it does not know, here a double, gives a fixed text.
    EXPECT_EQ(describe([] { throw 2.5; }), "Unknown exception");
    // Outside a catch block: the last error.
    EXPECT_EQ(DescribeCaughtException(), "Image 3 does not exist");
    SetErrorMode(1);
}

TEST_F(ErrorReporting, ReportWarningNeverThrowsNorSetsTheFlag) {
    InstallRecorders();
    // Sets the last-error text that mode 0 must leave alone, then clears the flag so the loop
    // starts with it down.
    ReportError("earlier error");
    TakeErrorOccurred();
    for (int mode : {0, 1, 2, 7}) {
        SCOPED_TRACE(mode);
        g_warnings.clear();
        SetErrorMode(mode);
        bool threw = false;
        std::string text = "warning in mode " + std::to_string(mode);
        std::string out = CaptureReport([&] { ReportWarning(text.c_str()); }, &threw);
        EXPECT_FALSE(threw);
        EXPECT_FALSE(TakeErrorOccurred());
        if (mode == 0) {
            // Silent: no callback, no output, and the last-error text stays as it was.
            EXPECT_EQ(out, "");
            EXPECT_TRUE(g_warnings.empty());
            EXPECT_EQ(GetLastErrorText(), "earlier error");
        } else {
            EXPECT_EQ(out, "    > " + text + "\n");
            ASSERT_EQ(g_warnings.size(), 1u);
            EXPECT_EQ(g_warnings[0], text);
            EXPECT_EQ(GetLastErrorText(), text);
        }
    }
    // The one error is the one from above: no warning in any mode reached the error callback.
    EXPECT_TRUE(g_errors.size() == 1u);
}

// A null message is treated as empty, and the prefix line is still written.
TEST_F(ErrorReporting, EmptyAndNullMessagesGiveOnlyThePrefixLine) {
    bool threw = false;
    EXPECT_EQ(CaptureReport([] { ReportError(""); }, &threw), "    > \n");
    EXPECT_EQ(GetLastErrorText(), "");
    EXPECT_EQ(CaptureReport([] { ReportWarning(nullptr); }, &threw), "    > \n");
    EXPECT_EQ(CaptureReport([] { WriteDebugOutput(nullptr); }, &threw), "    > \n");
    EXPECT_EQ(CaptureReport([] { WriteDebugOutput(Utf8String()); }, &threw), "    > \n");
}

TEST_F(ErrorReporting, PrintfFormsFormatLongTexts) {
    bool threw = false;
    std::string out = CaptureReport([] { ReportErrorF("Image %d does not exist", -1); }, &threw);
    EXPECT_EQ(out, "    > Image -1 does not exist\n");
    std::string longText(2000, 'x');
    // The formatted text is not cut short: all 2000 characters and the 10-digit maximum unsigned
    // value come back whole.
    CaptureReport([&] { ReportWarningF("%s|%u", longText.c_str(), 4294967295u); }, &threw);
    EXPECT_EQ(GetLastErrorText(), longText + "|4294967295");
}

// In mode 2 the throw leaves ReportError while it is reporting; the worker shows that reporting is
// no longer blocked afterwards.
TEST_F(ErrorReporting, ThrowLeavesTheLockSoOtherThreadsCanReport) {
    SetErrorMode(2);
    bool threw = false;
    CaptureReport([] { ReportError("first"); }, &threw);
    ASSERT_TRUE(threw);
    // A worker that reports after the throw must not find the lock still held.
    std::atomic<bool> done{false};
    std::thread worker([&done] {
        ReportWarning("from worker");
        done = true;
    });
    // Waits for up to 500 × 10 ms = 5 s. If the worker is stuck, it is detached rather than
    // joined, so the test fails instead of hanging.
    for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!done) {
        worker.detach();
        FAIL() << "the error lock was still held after the throw";
    }
    worker.join();
    EXPECT_EQ(GetLastErrorText(), "from worker");
}

namespace {
// Only the first call reports again, so the nesting stays one level deep.
void ReportAgainFromCallback(const char* message) {
    g_errors.emplace_back(message);
    if (g_errors.size() == 1) ReportWarning("nested warning");
}
} // namespace

// A report made from inside a callback on the same thread goes through instead of blocking.
TEST_F(ErrorReporting, CallbackMayReportAgainOnTheSameThread) {
    InstallErrorHandler(ReportAgainFromCallback);
    InstallWarningHandler(RecordWarning);
    bool threw = false;
    std::string out = CaptureReport([] { ReportError("outer"); }, &threw);
    EXPECT_EQ(g_warnings, std::vector<std::string>{"nested warning"});
    // The nested warning is written first, from inside the error callback.
    EXPECT_EQ(out, "    > nested warning\n    > outer\n");
    // The error's text was recorded before its callback ran; the nested warning came later.
    EXPECT_EQ(GetLastErrorText(), "nested warning");
}

// A worker thread does not throw even though mode 2 would throw on the caller's thread. It still
// writes the line, and it sets the flag that the main thread sees after the join.
TEST_F(ErrorReporting, WorkerThreadsReportWithoutThrowingInAThrowingMode) {
    SetErrorMode(2);
    std::atomic<bool> workerThrew{false};
    testing::internal::CaptureStderr();
    std::thread worker([&] {
        try {
            ReportError("Failed to extract zip file - File may be corrupt");
        } catch (...) {
            workerThrew = true;
        }
    });
    worker.join();
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(workerThrew);
    EXPECT_EQ(out, "    > Failed to extract zip file - File may be corrupt\n");
    EXPECT_TRUE(TakeErrorOccurred());
}

// Eight threads each make 200 reports, alternating errors and warnings. The mode is 1 from Reset,
// so the errors do not throw.
TEST_F(ErrorReporting, LinesFromManyThreadsNeverInterleave) {
    constexpr int kThreads = 8, kReports = 200;
    testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kReports; ++i) {
                if (i % 2) {
                    ReportWarningF("thread %d report %d", t, i);
                } else {
                    ReportErrorF("thread %d report %d", t, i);
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::istringstream lines(testing::internal::GetCapturedStderr());
    int count = 0;
    // sscanf returns 2 only when the whole prefix and both numbers match, so a split or merged
    // line fails here; the count then rules out lost or extra lines.
    for (std::string line; std::getline(lines, line); ++count) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "    > thread %d report %d", &t, &i), 2) << line;
    }
    EXPECT_EQ(count, kThreads * kReports);
    std::string last = GetLastErrorText();
    EXPECT_EQ(last.rfind("thread ", 0), 0u) << last;
}

// Plugin errors never throw. Mode 0 only records the text and the flag, mode 1 also reports, and
// modes 2 and -1 also show a box titled "Message".
TEST_F(ErrorReporting, PluginErrorShowsTheBoxInsteadOfThrowing) {
    InstallRecorders();
    for (int mode : {0, 1, 2, -1}) {
        SCOPED_TRACE(mode);
        g_boxes.clear();
        g_errors.clear();
        SetErrorMode(mode);
        bool threw = false;
        std::string out = CaptureReport([] { ReportPluginError("plugin failed"); }, &threw);
        EXPECT_FALSE(threw);
        EXPECT_TRUE(TakeErrorOccurred());
        EXPECT_EQ(GetLastErrorText(), "plugin failed");
        EXPECT_EQ(out, mode == 0 ? "" : "    > plugin failed\n");
        EXPECT_EQ(g_errors.size(), mode == 0 ? 0u : 1u);
        EXPECT_EQ(g_boxes.size(), mode == 0 || mode == 1 ? 0u : 1u);
        if (!g_boxes.empty()) {
            EXPECT_EQ(g_boxes[0], "Message:plugin failed");
        }
    }
}

// With no provider installed, the box's title and text go to standard error and the call returns.
// Once a provider is set, a null text reaches it as empty.
TEST_F(ErrorReporting, MessageBoxWithoutWindowGoesToStandardErrorAndReturns) {
    bool threw = false;
    std::string out = CaptureReport([] { ShowMessageBox("Hello"); }, &threw);
    EXPECT_NE(out.find("Message"), std::string::npos);
    EXPECT_NE(out.find("Hello"), std::string::npos);
    InstallRecorders();
    ShowMessageBox(nullptr);
    EXPECT_EQ(g_boxes, std::vector<std::string>{"Message:"});
}

// Debug logs never go to standard error and never set the error flag; with no handler they are
// dropped.
TEST_F(ErrorReporting, DebugLogReachesOnlyItsCallback) {
    bool threw = false;
    EXPECT_EQ(CaptureReport([] { SendDebugLog("Log", "not installed"); }, &threw), "");
    InstallDebugLogHandler(RecordLog);
    EXPECT_EQ(CaptureReport([] { SendDebugLog("Log", "hello"); }, &threw), "");
    SendDebugLog("Watch", nullptr);
    EXPECT_EQ(g_logs, (std::vector<std::string>{"Log:hello", "Watch:"}));
    EXPECT_FALSE(TakeErrorOccurred());
}

TEST_F(ErrorReporting, LastErrorTextIsAnEngineStringCopy) {
    ReportWarning("plain text");
    Utf8String copy;
    // The returned count is the text's length in bytes: 10 for "plain text".
    EXPECT_EQ(CopyLastError(copy), 10u);
    EXPECT_STREQ(copy.GetText(), "plain text");
    // Text that is not UTF-8 is kept converted, as every engine string is.
    bool threw = false;
    CaptureReport([] { ReportError("caf\xE9"); }, &threw);
    EXPECT_EQ(GetLastErrorText(), "caf\xC3\xA9");
    // Five bytes, because the one byte that was not UTF-8 became two.
    EXPECT_EQ(CopyLastError(copy), 5u);
}
