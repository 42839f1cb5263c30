// The start-up sequence and the message loop, run in-process with recording engine and player
// operations. Every run ends by itself: the per-frame step asks to quit after a bounded count.
#include "core/entry_point.h"
#include "core/setup_file.h"
#include "core/window_test_fixture.h"
#include "foundation/app_errors.h"

#include "support/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The order in which the entry called the recording services. Tests compare the whole sequence.
std::vector<std::string> g_calls;
int g_frames = 0;
// The frame at which AppLoopQuitting asks to quit. SetUp sets it back to 3.
int g_quitAfter = 3;
QEL::NativeWindow* g_startWindow = nullptr;
int g_startMode = -1;
int g_startValue = -1;
std::vector<std::string> g_boxes;
// The header Preload copies out. Tests set its render mode, render value and company folder to
// steer the entry.
QEL::PreloadedHeader g_header;
bool g_preloadResult = true;

void RecordBox(const char* title, const char* text, QEL::MessageBoxIcon) {
    g_boxes.push_back(std::string(title) + "|" + text);
}

// The header is copied even when failure is reported. That lets a test see which header fields the
// entry still uses after a failed pre-read.
bool Preload(const char* path, QEL::PreloadedHeader& header) {
    g_calls.push_back(std::string("preload ") + path);
    header = g_header;
    return g_preloadResult;
}

// Records what the entry passed in and registers the window as the main one. It sets error mode 1,
// in which ReportError does not throw. Tests that need a throw set mode 2 afterwards.
void StartEngine(QEL::NativeWindow* window, int mode, int value) {
    g_calls.push_back("startEngine");
    g_startWindow = window;
    g_startMode = mode;
    g_startValue = value;
    QEL::SetMainWindowHandle(window);
    QEL::SetErrorMode(1);
}

void AppLoopQuitting() {
    ++g_frames;
    // The engine's flags as the step sees them.
    EXPECT_TRUE(QEL::IsInAppLoop());
    EXPECT_TRUE(QEL::IsEngineStarted());
    if (g_frames == g_quitAfter) QEL::RequestQuit();
    // A safety net: a loop that missed the request still ends.
    if (g_frames > 2000) QEL::RequestQuit();
}

// Each test starts with only the quitting step hooked and the message box provider replaced. The
// bytecode, setup and window-position files in the write folder are removed so nothing carries
// over between tests.
class EntryPoint : public testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        g_boxes.clear();
        g_frames = 0;
        g_quitAfter = 3;
        g_startWindow = nullptr;
        g_startMode = g_startValue = -1;
        g_header = QEL::PreloadedHeader{};
        g_preloadResult = true;
        QEL::GetWindowHooks() = QEL::WindowHooks{};
        QEL::GetWindowHooks().appLoop = &AppLoopQuitting;
        previousProvider_ = QEL::SetMessageBoxProvider(&RecordBox);
        services_.preloadBytecode = &Preload;
        services_.startEngine = &StartEngine;
        services_.appBegin = [] { g_calls.push_back("appBegin"); };
        services_.appEnd = [] { g_calls.push_back("appEnd"); };
        services_.engineCleanUp = [] {
            g_calls.push_back("engineCleanUp");
            QEL::ClearMainWindowHandle();
        };
        // Paths are set up before the three files are mapped, so they resolve against the current
        // write folder.
        QEL::InitFilePaths();
        bytecode_ = QEL::MapToWriteFolder("media/bytecode.byc");
        setup_ = QEL::MapToWriteFolder(QEL::kSetupFileName);
        position_ = QEL::MapToWriteFolder(QEL::kWindowPositionFile);
        std::remove(bytecode_.c_str());
        std::remove(setup_.c_str());
        std::remove(position_.c_str());
    }

    void TearDown() override {
        // The saved provider is restored, and the error mode is set back to 2, overriding the 1
        // that StartEngine sets.
        QEL::SetMessageBoxProvider(previousProvider_);
        QEL::GetWindowHooks() = QEL::WindowHooks{};
        QEL::SetErrorMode(2);
        std::remove(bytecode_.c_str());
        std::remove(setup_.c_str());
        std::remove(position_.c_str());
    }

    // Tests that create a real window are skipped when no window system can be opened.
    static bool HaveDisplay() { return QEL::OpenWindowSystem(); }

    QEL::EntryServices services_;
    QEL::MessageBoxProvider previousProvider_ = nullptr;
    std::string bytecode_, setup_, position_;
};

TEST_F(EntryPoint, StartsRunsFramesAndShutsDownInOrder) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display";
    ASSERT_TRUE(QELTest::WriteFile(setup_, "width=640\nheight=480\nfullscreen=0\ntitle=Ignored\n"));
    // No bytecode file exists, so no pre-read is recorded and the engine starts with mode 0 and
    // value 0.
    EXPECT_EQ(QEL::RunPlayerEntry(services_), 0);
    // No standalone program: nothing is pre-read and the render mode is 0.
    std::vector<std::string> expected = {"startEngine", "appBegin", "appEnd", "engineCleanUp"};
    EXPECT_EQ(g_calls, expected);
    EXPECT_EQ(g_startMode, 0);
    EXPECT_EQ(g_startValue, 0);
    EXPECT_NE(g_startWindow, nullptr);
    EXPECT_FALSE(QEL::IsBytecodeAtStart());
    // No frame runs once the quit request has been taken.
    EXPECT_EQ(g_frames, 3);
    // By the time the entry returns, no created main window remains.
    EXPECT_EQ(QEL::GetCreatedMainWindow(), nullptr);
    EXPECT_TRUE(g_boxes.empty());
}

// Set on the first frame. It limits how long ResizeThenQuit keeps polling for the moved position.
std::chrono::steady_clock::time_point g_moveDeadline;

// The first frame records the client size and moves the window from outside. Every later frame
// polls the saved position and quits once it shows the move or the deadline passes. The 2 ms sleep
// keeps the loop from spinning while the move event arrives.
void ResizeThenQuit() {
    ++g_frames;
    QEL::NativeWindow* window = QEL::GetCreatedMainWindow();
    if (g_frames == 1) {
        int w, h;
        QEL::GetNativeWindowClientSize(window, w, h);
        g_calls.push_back("size " + std::to_string(w) + "x" + std::to_string(h));
        // Moved from outside, as a user or window manager would: the process's own moves are no
        // moves of the user's.
        // The search walks every window of the display and fails when another test destroys one
        // meanwhile, so it is tried again.
        std::string command = "xdotool search --pid " + std::to_string(getpid()) +
                              " --name '^QEL$' windowmove 210 160 >/dev/null 2>&1";
        int result = -1;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((result = std::system(command.c_str())) != 0 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_EQ(result, 0);
        g_moveDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    }
    // The move reaches the loop as an event; the place is saved once the queue is empty (an earlier
    // save of the first place may come before it on a loaded machine, so wait for the moved one).
    int32_t rect[4];
    // The saved rectangle is ordered left, right, top, bottom, as the final checks in the test
    // confirm.
    bool moved = QEL::ReadWindowPosition(rect) && rect[0] == 210 && rect[2] == 160;
    if (moved || std::chrono::steady_clock::now() > g_moveDeadline) QEL::RequestQuit();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

TEST_F(EntryPoint, SetupFileSizesTheWindowAndTheMovedPlaceIsSaved) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display";
    // CRLF line ends in the setup file still give a 640x480 window.
    ASSERT_TRUE(QELTest::WriteFile(setup_, "width=640\r\nheight=480\r\n"));
    QEL::GetWindowHooks().appLoop = &ResizeThenQuit;
    EXPECT_EQ(QEL::RunPlayerEntry(services_), 0);
    ASSERT_GE(g_calls.size(), 3u);
    // Index 2 because startEngine and appBegin are recorded before the first frame.
    EXPECT_EQ(g_calls[2], "size 640x480");
    std::string saved = QELTest::ReadFile(position_);
    // The saved position is exactly four 32-bit values.
    ASSERT_EQ(saved.size(), 16u);
    int32_t rect[4];
    ASSERT_TRUE(QEL::ReadWindowPosition(rect));
    EXPECT_EQ(rect[0], 210);
    EXPECT_EQ(rect[1], 210 + 640);
    EXPECT_EQ(rect[2], 160);
    EXPECT_EQ(rect[3], 160 + 480);
}

TEST_F(EntryPoint, RenderModeThreeMakesNoWindowAndReadsNoSetupFile) {
    // The setup file's unparsable width is never read, because render mode 3 makes no window.
    ASSERT_TRUE(QELTest::WriteFile(bytecode_, "not read by the recording pre-read"));
    ASSERT_TRUE(QELTest::WriteFile(setup_, "width=abc\n"));
    g_header.renderMode = 3;
    g_header.renderValue = 42;
    EXPECT_EQ(QEL::RunPlayerEntry(services_), 0);
    // The pre-read gets the relative bytecode path, not the mapped one.
    EXPECT_EQ(g_calls.front(), "preload media/bytecode.byc");
    EXPECT_TRUE(QEL::IsBytecodeAtStart());
    EXPECT_EQ(g_startWindow, nullptr);
    EXPECT_EQ(g_startMode, 3);
    // The header's render value reaches the engine unchanged as its value.
    EXPECT_EQ(g_startValue, 42);
    EXPECT_EQ(g_frames, 3);
}

TEST_F(EntryPoint, CompanyFolderFromTheHeaderJoinsTheWritePath) {
    ASSERT_TRUE(QELTest::WriteFile(bytecode_, "x"));
    g_header.renderMode = 3;
    g_header.companyFolder = "Blue Hill";
    std::string before = QEL::GetWriteFolder();
    EXPECT_EQ(QEL::RunPlayerEntry(services_), 0);
    EXPECT_NE(QEL::GetWriteFolder().find("/QELApps/Blue Hill/"), std::string::npos) << QEL::GetWriteFolder();
    // The company folder stays in global state. Clearing it and setting up the paths again is what
    // restores the write folder for later tests.
    QEL::SetCompanyFolderName(nullptr);
    QEL::InitFilePaths();
    EXPECT_EQ(QEL::GetWriteFolder(), before);
}

TEST_F(EntryPoint, FailedPreReadKeepsWhatItReached) {
    ASSERT_TRUE(QELTest::WriteFile(bytecode_, "x"));
    g_preloadResult = false;
    g_header.renderMode = 3;
    g_header.companyFolder = "Ignored Co";
    EXPECT_EQ(QEL::RunPlayerEntry(services_), 0);
    EXPECT_EQ(g_startMode, 3);
    // After a failed pre-read the header's render mode is still used, but its company folder is
    // not applied to the write path.
    EXPECT_EQ(QEL::GetWriteFolder().find("Ignored Co"), std::string::npos);
}

// On frame 2 it reports an error, which throws because the test's startEngine sets mode 2. No
// third frame runs.
void ThrowingStep() {
    ++g_frames;
    if (g_frames == 2) QEL::ReportError("Sprite 7 does not exist");
    if (g_frames > 2000) QEL::RequestQuit();
}

TEST_F(EntryPoint, UncaughtExceptionShowsOneBoxRunsShutdownAndFails) {
    services_.startEngine = [](QEL::NativeWindow* window, int mode, int value) {
        StartEngine(window, mode, value);
        QEL::SetErrorMode(2);
    };
    g_header.renderMode = 3;
    ASSERT_TRUE(QELTest::WriteFile(bytecode_, "x"));
    QEL::GetWindowHooks().appLoop = &ThrowingStep;
    // The uncaught error makes the entry return 1. It shows exactly one box, and engine cleanup is
    // still the last call.
    EXPECT_EQ(QEL::RunPlayerEntry(services_), 1);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0], "Error|Uncaught exception: \n\nSprite 7 does not exist");
    EXPECT_EQ(g_frames, 2);
    EXPECT_EQ(g_calls.back(), "engineCleanUp");
}

// An error thrown from appBegin still runs appEnd and engine cleanup, and no frame runs at all.
TEST_F(EntryPoint, ExceptionInAppBeginStillEndsTheApp) {
    services_.appBegin = [] {
        g_calls.push_back("appBegin");
        QEL::SetErrorMode(2);
        QEL::ReportError("Failed to begin");
    };
    g_header.renderMode = 3;
    ASSERT_TRUE(QELTest::WriteFile(bytecode_, "x"));
    EXPECT_EQ(QEL::RunPlayerEntry(services_), 1);
    std::vector<std::string> expected = {"preload media/bytecode.byc", "startEngine", "appBegin", "appEnd",
                                         "engineCleanUp"};
    EXPECT_EQ(g_calls, expected);
    EXPECT_EQ(g_frames, 0);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0], "Error|Uncaught exception: \n\nFailed to begin");
}

// Counts how many times the loop asked whether the capture screen is open.
int g_capturePasses = 0;

TEST_F(EntryPoint, NoFrameWhileTheCaptureScreenIsOpen) {
    g_header.renderMode = 3;
    ASSERT_TRUE(QELTest::WriteFile(bytecode_, "x"));
    g_capturePasses = 0;
    // While this returns 1 the loop runs no frames. It requests quit on the fifth pass.
    QEL::GetWindowHooks().isCapturingImage = [] {
        if (++g_capturePasses == 5) QEL::RequestQuit();
        return 1;
    };
    EXPECT_EQ(QEL::RunPlayerEntry(services_), 0);
    EXPECT_EQ(g_frames, 0);
    EXPECT_EQ(g_capturePasses, 5);
}

// Sends a size message from inside a frame and then requests quit. Because of that quit request,
// the loop proper never runs a frame of its own.
void StepDrivingSizeMessage() {
    ++g_frames;
    // A size message that arrives inside a frame does not run another frame.
    QEL::WindowEvent size;
    size.type = QEL::WindowEventType::SizeChanged;
    QEL::MainWindowProc(size);
    QEL::RequestQuit();
}

TEST_F(EntryPoint, SizeMessageRunsAFrameOnlyOutsideOne) {
    g_header.renderMode = 3;
    ASSERT_TRUE(QELTest::WriteFile(bytecode_, "x"));
    QEL::GetWindowHooks().appLoop = &StepDrivingSizeMessage;
    // The engine has started and no frame is running, so this size message runs the one frame the
    // test counts.
    services_.appBegin = [] {
        // Outside a frame, with the engine started: the size message runs one.
        QEL::WindowEvent size;
        size.type = QEL::WindowEventType::SizeChanged;
        QEL::MainWindowProc(size);
    };
    EXPECT_EQ(QEL::RunPlayerEntry(services_), 0);
    EXPECT_EQ(g_frames, 1);
}

} // namespace
