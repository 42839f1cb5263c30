/*
 * Covers the error commands: the error mode, the last-error text, the error flag that clears when
 * read, message boxes and the log command. Boxes and log lines go through recording functions into
 * vectors, and stderr is captured around reports that might print. Reset runs before and after
 * each test: it sets mode 1, removes the log handler, installs the box recorder, reads the flag
 * once to clear it, and empties both vectors.
 */
#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace QEL;

namespace {

std::vector<std::string> g_boxes;
std::vector<std::string> g_logs;

void RecordBox(const char* title, const char* text, MessageBoxIcon) {
    g_boxes.push_back(std::string(title) + ":" + text);
}
void RecordLog(const char* kind, const char* value) {
    g_logs.push_back(std::string(kind) + ":" + value);
}

// Takes ownership of the buffer GETLASTERROR_S_0 returns and frees it with delete[].
std::string LastError() {
    std::unique_ptr<char[]> text(GETLASTERROR_S_0());
    return text.get();
}

class ErrorCommands : public testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        SETERRORMODE_0_L(1);
        InstallDebugLogHandler(nullptr);
        SetMessageBoxProvider(RecordBox);
        // Reading the flag clears it, so this call starts each test with no error pending.
        GETERROROCCURRED_L_0();
        g_boxes.clear();
        g_logs.clear();
    }
};

} // namespace

// Runs in a child process, so earlier tests in this binary cannot have set the text or flag. Exit
// code 0 means the text is empty and the flag is 0.
TEST(ErrorCommandsFreshProcess, LastErrorIsEmptyBeforeAnyReport) {
    // A new process, so that no earlier test has reported anything.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::unique_ptr<char[]> text(GETLASTERROR_S_0());
            bool ok = text && text[0] == '\0' && GETERROROCCURRED_L_0() == 0;
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// Modes 5 and -1 are stored unchanged. Any mode other than 0 and 1 makes ReportError throw an int
// and show one box. In every mode, the later plugin error replaces the text and the flag is set.
TEST_F(ErrorCommands, ModeIsStoredUncheckedAndAnyOtherValueThrows) {
    for (int mode : {0, 1, 2, 5, -1}) {
        SCOPED_TRACE(mode);
        g_boxes.clear();
        SETERRORMODE_0_L(mode);
        EXPECT_EQ(GETERRORMODE_L_0(), mode);
        bool threw = false;
        testing::internal::CaptureStderr();
        try {
            ReportError("Text 3 does not exist");
        } catch (int) {
            threw = true;
        }
        PLUGINERROR_0_S("plugin says no"); // never throws
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(threw, mode != 0 && mode != 1);
        EXPECT_EQ(g_boxes.size(), mode != 0 && mode != 1 ? 1u : 0u);
        EXPECT_EQ(LastError(), "plugin says no");
        EXPECT_EQ(GETERROROCCURRED_L_0(), 1);
    }
}

// A warning replaces the last-error text but does not set the flag.
TEST_F(ErrorCommands, ErrorOccurredIsReadOnceAndWarningsDoNotSetIt) {
    testing::internal::CaptureStderr();
    ReportError("one error");
    EXPECT_EQ(GETERROROCCURRED_L_0(), 1);
    EXPECT_EQ(GETERROROCCURRED_L_0(), 0);
    ReportWarning("a warning");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(GETERROROCCURRED_L_0(), 0);
    EXPECT_EQ(LastError(), "a warning");
}

// Mode 0 prints nothing and shows no box, yet the text and the flag are still recorded.
TEST_F(ErrorCommands, SilentModeStillRecordsTextAndFlag) {
    SETERRORMODE_0_L(0);
    testing::internal::CaptureStderr();
    ReportError("quiet error");
    PLUGINERROR_0_S("quiet plugin error");
    ReportWarning("ignored warning");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(LastError(), "quiet plugin error");
    EXPECT_EQ(LastError(), "quiet plugin error"); // reading leaves the text as it was
    EXPECT_EQ(GETERROROCCURRED_L_0(), 1);
    EXPECT_TRUE(g_boxes.empty());
}

// A box appears in every error mode. A null text gives an empty body, and none of this sets the
// error flag.
TEST_F(ErrorCommands, MessageShowsABoxInEveryMode) {
    for (int mode : {0, 1, 2}) {
        SETERRORMODE_0_L(mode);
        MESSAGE_0_S("hello");
    }
    MESSAGE_0_S(nullptr);
    EXPECT_EQ(g_boxes,
              (std::vector<std::string>{"Message:hello", "Message:hello", "Message:hello", "Message:"}));
    EXPECT_EQ(GETERROROCCURRED_L_0(), 0);
}

// With no handler installed the line goes nowhere, not even to stderr. Once a handler is installed
// it receives the kind "Log".
TEST_F(ErrorCommands, LogGoesOnlyToTheDebugInformationCallback) {
    testing::internal::CaptureStderr();
    LOG_0_S("before any callback");
    InstallDebugLogHandler(RecordLog);
    LOG_0_S("score 10");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(g_logs, std::vector<std::string>{"Log:score 10"});
}
