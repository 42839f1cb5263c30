// Window commands on a real window: size, full screen, position, title, resizability, and the
// maximize, minimize and restore requests (Xvfb has no window manager to carry those out).
#include "commands/command_handlers.h"
#include "core/window_test_fixture.h"

namespace {

// Each test starts with a fresh 640 x 480 window registered as the engine window, taken out of
// full screen and with its pending events drained.
class WindowCommands : public QELTest::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (IsSkipped()) return;
        window_ = QEL::CreateMainWindow(640, 480, "", -1, -1, false);
        ASSERT_NE(window_, nullptr);
        QEL::SetMainWindowHandle(window_);
        // A window left full screen by an earlier test in this process goes back first.
        QEL::SETWINDOWSIZE_0_L_L_L_L(640, 480, 0, 0);
        Drain();
    }

    bool ClientIs(int w, int h) {
        // The check is retried through WaitFor because the display applies size and place after
        // the command returns.
        return WaitFor([&] {
            int cw, ch;
            QEL::GetNativeWindowClientSize(window_, cw, ch);
            return cw == w && ch == h;
        });
    }

    bool OuterAt(int x, int y) {
        return WaitFor([&] {
            QEL::ScreenRect r = Outer(window_);
            return r.left == x && r.top == y;
        });
    }

    QEL::NativeWindow* window_ = nullptr;
};

// Without the engine window handle every command is ignored, and the title, size, full screen,
// flags and show request stay as created.
TEST_F(WindowCommands, EveryCommandDoesNothingWithoutTheEngineWindow) {
    QEL::ClearMainWindowHandle();
    QEL::SETWINDOWTITLE_0_S("Changed");
    QEL::SETWINDOWSIZE_0_L_L_L(320, 200, 0);
    QEL::SETWINDOWSIZE_0_L_L_L(0, 0, 1);
    QEL::SETWINDOWPOSITION_0_L_L(5, 5);
    QEL::SETWINDOWALLOWRESIZE_0_L(0);
    QEL::MAXIMIZEWINDOW_0_0();
    QEL::MINIMIZEAPP_0_0();
    Drain();
    EXPECT_EQ(QEL::GetNativeWindowTitle(window_), "QEL");
    EXPECT_TRUE(ClientIs(640, 480));
    EXPECT_FALSE(QEL::IsNativeWindowBorderless(window_));
    EXPECT_EQ(QEL::GetWindowFlags(), QEL::kDefaultWindowFlags);
    EXPECT_EQ(QEL::GetNativeWindowShowRequest(window_), 0);
}

TEST_F(WindowCommands, SizeIsFittedToTheDesktopUnlessOverSizeIsAllowed) {
    QEL::SETWINDOWSIZE_0_L_L_L(800, 600, 0);
    EXPECT_TRUE(ClientIs(800, 600));

    int w = 4000, h = 1000;
    // The expected size is the asked 4000 x 1000 fitted into the desktop less 15 by 80 pixels,
    // computed with the same FitSizeToArea.
    QEL::FitSizeToArea(w, h, desktop_.Width() - 15, desktop_.Height() - 80);
    QEL::SETWINDOWSIZE_0_L_L_L(4000, 1000, 0);
    EXPECT_TRUE(ClientIs(w, h));

    QEL::SETWINDOWSIZE_0_L_L_L_L(desktop_.Width() + 100, 300, 0, 1);
    EXPECT_TRUE(ClientIs(desktop_.Width() + 100, 300));
}

TEST_F(WindowCommands, ZeroSizeTakesTheDeviceSizeElseTheDesktop) {
    QEL::GetWindowHooks().getDeviceWidth = [] { return 700; };
    QEL::GetWindowHooks().getDeviceHeight = [] { return 500; };
    // A width of 0 takes the size from the device hooks, here 700 x 500, even with a negative
    // height.
    QEL::SETWINDOWSIZE_0_L_L_L(0, -3, 0);
    EXPECT_TRUE(ClientIs(700, 500));
}

TEST_F(WindowCommands, FullScreenCoversTheDisplayAndReturnsToTheOldPlace) {
    QEL::SETWINDOWPOSITION_0_L_L(120, 90);
    ASSERT_TRUE(OuterAt(120, 90));
    QEL::SETWINDOWSIZE_0_L_L_L(0, 0, 1);
    EXPECT_TRUE(QEL::IsNativeWindowBorderless(window_));
    EXPECT_TRUE(ClientIs(desktop_.Width(), desktop_.Height()));
    EXPECT_TRUE(OuterAt(desktop_.left, desktop_.top));

    // Ignored while full screen: going full screen again, moving, maximizing.
    QEL::SETWINDOWSIZE_0_L_L_L(0, 0, 1);
    QEL::SETWINDOWPOSITION_0_L_L(10, 10);
    QEL::MAXIMIZEWINDOW_0_0();
    Drain();
    EXPECT_TRUE(OuterAt(desktop_.left, desktop_.top));
    EXPECT_EQ(QEL::GetNativeWindowShowRequest(window_), 0);

    // Leaving full screen with a new size puts the window back at 120, 90, where it was before
    // full screen.
    QEL::SETWINDOWSIZE_0_L_L_L(500, 400, 0);
    EXPECT_FALSE(QEL::IsNativeWindowBorderless(window_));
    EXPECT_TRUE(ClientIs(500, 400));
    EXPECT_TRUE(OuterAt(120, 90));
}

TEST_F(WindowCommands, PositionAndTitle) {
    QEL::SETWINDOWPOSITION_0_L_L(200, 150);
    EXPECT_TRUE(OuterAt(200, 150));
    QEL::SETWINDOWTITLE_0_S("Space Race \xC3\xA9");
    EXPECT_EQ(QEL::GetNativeWindowTitle(window_), "Space Race \xC3\xA9");
}

TEST_F(WindowCommands, ResizeFlagHoldsAcrossFullScreen) {
    QEL::SETWINDOWALLOWRESIZE_0_L(0);
    EXPECT_EQ(QEL::GetWindowFlags() & QEL::kWindowFlagAllowResize, 0u);
    EXPECT_FALSE(QEL::IsNativeWindowResizable(window_));
    QEL::SETWINDOWALLOWRESIZE_0_L(1);
    EXPECT_TRUE(QEL::IsNativeWindowResizable(window_));

    // A flag changed while in full screen is kept in the window flags and applied to the window
    // once it leaves full screen.
    QEL::SETWINDOWSIZE_0_L_L_L(0, 0, 1);
    QEL::SETWINDOWALLOWRESIZE_0_L(0);
    EXPECT_EQ(QEL::GetWindowFlags(), QEL::kDefaultWindowFlags & ~QEL::kWindowFlagAllowResize);
    QEL::SETWINDOWSIZE_0_L_L_L(640, 480, 0);
    EXPECT_FALSE(QEL::IsNativeWindowResizable(window_));
}

TEST_F(WindowCommands, MaximizeMinimizeAndRestoreAreRequested) {
    QEL::MAXIMIZEWINDOW_0_0();
    // The show request is 1 for maximize, 2 for minimize and 0 for restore.
    EXPECT_EQ(QEL::GetNativeWindowShowRequest(window_), 1);
    QEL::MINIMIZEAPP_0_0();
    EXPECT_EQ(QEL::GetNativeWindowShowRequest(window_), 2);
    QEL::RESTOREAPP_0_0();
    EXPECT_EQ(QEL::GetNativeWindowShowRequest(window_), 0);
}

// -1 marks a hook that was never called.
int g_vsync = -1;
int g_limiter = -1;

TEST_F(WindowCommands, SizeChangeResetsTheSwapIntervalWhenTheScriptAskedForSync) {
    QEL::WindowHooks& hooks = QEL::GetWindowHooks();
    hooks.setVSync = [](int v) { g_vsync = v; };
    hooks.setFrameLimiterMode = [](int m) { g_limiter = m; };
    hooks.hasRenderer = [] { return true; };
    hooks.vsyncRequested = [] { return false; };
    // With vsync not requested, the size change leaves setVSync uncalled.
    QEL::SETWINDOWSIZE_0_L_L_L(600, 400, 0);
    EXPECT_EQ(g_vsync, -1);
    hooks.vsyncRequested = [] { return true; };
    QEL::SETWINDOWSIZE_0_L_L_L(600, 400, 0);
    // No compositor paces presentation here, so the swap waits for the display itself.
    EXPECT_EQ(g_vsync, 1);
    EXPECT_EQ(g_limiter, 2);
}

} // namespace
