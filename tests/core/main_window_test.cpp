// The main window on a real display: size and place, the position file, full screen, and the
// window procedure's routing of events to the engine's entry points.
#include "core/window_icon.h"
#include "core/window_test_fixture.h"
#include "foundation/raw_folder.h"

#include "support/temp_dir.h"

#include <string>
#include <vector>

namespace {

using QELTest::WindowTest;

// Every logging hook appends one line here. The event test clears it before each case and compares
// the whole list, so both the calls and their order are checked.
std::vector<std::string> g_log;

void Log(const std::string& line) {
    g_log.push_back(line);
}

// Builds the position file as four 32-bit little-endian values in the order left, right, top,
// bottom. For (100, 150, 100, 120) the file holds 16 bytes describing a 50 x 20 rectangle at (100,
// 100).
std::string PositionFileBytes(int32_t left, int32_t right, int32_t top, int32_t bottom) {
    std::string bytes;
    for (int32_t v : {left, right, top, bottom}) {
        // The value goes through uint32_t before shifting, so a negative edge is written as its
        // two's-complement bytes, lowest byte first.
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(static_cast<uint32_t>(v) >> (8 * i)));
    }
    return bytes;
}

TEST_F(WindowTest, OpensAtTheAskedSizeCentredOnTheDesktop) {
    // The third argument does not become the title: the window reads "QEL" whatever is passed. -1,
    // -1 leaves the place to automatic placement.
    QEL::NativeWindow* window = QEL::CreateMainWindow(640, 480, "ignored", -1, -1, false);
    ASSERT_NE(window, nullptr);
    int w, h;
    QEL::GetNativeWindowClientSize(window, w, h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(QEL::GetNativeWindowTitle(window), "QEL");
    EXPECT_TRUE(QEL::IsNativeWindowResizable(window));
    EXPECT_FALSE(QEL::IsNativeWindowBorderless(window));
    // The expected corner comes from AutomaticPlacement over the fixture's desktop rectangle, so
    // the check follows the display's size rather than fixed numbers.
    QEL::WindowPlacement expected = QEL::AutomaticPlacement(640, 480, desktop_);
    QEL::ScreenRect outer = Outer(window);
    EXPECT_EQ(outer.left, expected.x);
    EXPECT_EQ(outer.top, expected.y);
    // Message boxes now belong to the window.
    EXPECT_EQ(QEL::GetPrimaryNativeWindow(), window);
}

TEST_F(WindowTest, SavedPositionWinsAndFullScreenIgnoresIt) {
    // The saved rectangle is 50 x 20, yet the window comes out 100 x 100 at (100, 100). The saved
    // place wins over the asked 640 x 480, and each side is raised to 100.
    std::string path = QEL::MapToWriteFolder(QEL::kWindowPositionFile);
    ASSERT_TRUE(QELTest::WriteFile(path, PositionFileBytes(100, 150, 100, 120)));
    QEL::NativeWindow* window = QEL::CreateMainWindow(640, 480, "", -1, -1, false);
    ASSERT_NE(window, nullptr);
    QEL::ScreenRect outer = Outer(window);
    EXPECT_EQ(outer.left, 100);
    EXPECT_EQ(outer.top, 100);
    EXPECT_EQ(outer.Width(), 100);
    EXPECT_EQ(outer.Height(), 100);
    // The position file stays in place, so the full-screen window below is created with the same
    // saved rectangle available and must still cover the whole desktop.
    QEL::DestroyMainWindow();

    window = QEL::CreateMainWindow(640, 480, "", -1, -1, true);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(QEL::IsNativeWindowBorderless(window));
    outer = Outer(window);
    EXPECT_EQ(outer.left, 0);
    EXPECT_EQ(outer.top, 0);
    EXPECT_EQ(outer.Width(), desktop_.Width());
    EXPECT_EQ(outer.Height(), desktop_.Height());
}

// The file chooser's dialog would open under a full-screen window: from the window's creation on,
// the chooser minimises such a window around its dialog and shows it again afterwards.
TEST_F(WindowTest, AFullScreenWindowMakesWayForTheFileChooser) {
    // Creating the window installs the chooser hooks and destroying it removes them, so each pass
    // makes its own window. A show request of 2 is the one MINIMIZEAPP gives and 0 the one
    // RESTOREAPP gives, as the window command tests show.
    for (bool fullScreen : {true, false}) {
        SCOPED_TRACE(fullScreen ? "full screen" : "normal");
        QEL::NativeWindow* window = QEL::CreateMainWindow(640, 480, "", -1, -1, fullScreen);
        ASSERT_NE(window, nullptr);
        QEL::FileChooserWindowHook before = nullptr;
        QEL::FileChooserWindowHook after = nullptr;
        QEL::GetFileChooserWindowHooks(before, after);
        ASSERT_TRUE(before && after);
        before();
        EXPECT_EQ(QEL::GetNativeWindowShowRequest(window), fullScreen ? 2 : 0);
        after();
        EXPECT_EQ(QEL::GetNativeWindowShowRequest(window), 0);
        QEL::DestroyMainWindow();
        QEL::GetFileChooserWindowHooks(before, after);
        // With no main window both hooks are null, so the chooser has nothing to minimise or show
        // again.
        EXPECT_FALSE(before || after);
    }
}

TEST_F(WindowTest, ShortPositionFileGivesTheMinimumAndWidthZeroIsRaised) {
    // Only the left edge is there: the rest reads as 0, so the window is 100 x 100.
    ASSERT_TRUE(
        QELTest::WriteFile(QEL::MapToWriteFolder(QEL::kWindowPositionFile), std::string("\x20\0", 2)));
    QEL::NativeWindow* window = QEL::CreateMainWindow(640, 480, "", -1, -1, false);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Outer(window).Width(), 100);
    EXPECT_EQ(Outer(window).Height(), 100);
    QEL::DestroyMainWindow();
    // The file is removed so the next window is not placed from a saved rectangle, and its client
    // size reflects only the asked size.
    std::remove(QEL::MapToWriteFolder(QEL::kWindowPositionFile).c_str());

    window = QEL::CreateMainWindow(0, 300, "", -1, -1, false);
    ASSERT_NE(window, nullptr);
    int w, h;
    QEL::GetNativeWindowClientSize(window, w, h);
    // An asked width of 0 is raised to 1, while the height of 300 is kept.
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 300);
}

TEST_F(WindowTest, SavingNeedsTheEngineStarted) {
    ASSERT_NE(QEL::CreateMainWindow(640, 480, "", -1, -1, false), nullptr);
    // The engine has not started in this process: nothing is written.
    QEL::SaveWindowPosition();
    std::string path;
    // No position file resolves on the read path, which shows SaveWindowPosition wrote nothing.
    EXPECT_FALSE(QEL::ResolveReadPath(QEL::kWindowPositionFile, path));
}

// One event and the exact hook calls it must produce, in order; an empty list means no hook may be
// called.
struct EventCase {
    QEL::WindowEvent event;
    std::vector<std::string> calls;
};

QEL::WindowEvent Make(QEL::WindowEventType type) {
    QEL::WindowEvent e;
    e.type = type;
    return e;
}

QEL::WindowEvent Key(QEL::WindowEventType type, int key) {
    QEL::WindowEvent e = Make(type);
    e.key = key;
    return e;
}

QEL::WindowEvent Button(int button, bool down) {
    QEL::WindowEvent e = Make(QEL::WindowEventType::MouseButton);
    e.button = button;
    e.down = down;
    return e;
}

// Used for mouse and touch events alike; mouse cases leave the touch ID at its default of 0.
QEL::WindowEvent At(QEL::WindowEventType type, int x, int y, int64_t id = 0) {
    QEL::WindowEvent e = Make(type);
    e.x = x;
    e.y = y;
    e.touchId = id;
    return e;
}

QEL::WindowEvent Wheel(float units) {
    QEL::WindowEvent e = Make(QEL::WindowEventType::MouseWheel);
    e.wheel = units;
    return e;
}

QEL::WindowEvent App(int kind, intptr_t param) {
    QEL::WindowEvent e = Make(QEL::WindowEventType::App);
    e.appKind = kind;
    e.appParam = param;
    return e;
}

// Replaces each engine entry point with one that logs its name and arguments. std::to_string
// prints a float with six decimals, which is why the wheel cases expect "3.000000". The first
// argument of the mouse hooks is logged as given, and every case expects 0 there.
void InstallLoggingHooks() {
    QEL::WindowHooks& h = QEL::GetWindowHooks();
    h.translateKeyDown = [](uint32_t k) { Log("translateDown " + std::to_string(k)); };
    h.translateKeyUp = [](uint32_t k) { Log("translateUp " + std::to_string(k)); };
    h.onKeyDown = [](uint32_t k) { Log("down " + std::to_string(k)); };
    h.onKeyUp = [](uint32_t k) { Log("up " + std::to_string(k)); };
    h.onCharacter = [](uint32_t c) { Log("char " + std::to_string(c)); };
    h.onMouseMove = [](int m, int x, int y) {
        Log("move " + std::to_string(m) + " " + std::to_string(x) + " " + std::to_string(y));
    };
    h.onMouseLeftButton = [](int m, int d) { Log("left " + std::to_string(m) + " " + std::to_string(d)); };
    h.onMouseRightButton = [](int m, int d) { Log("right " + std::to_string(m) + " " + std::to_string(d)); };
    h.onMouseMiddleButton = [](int m, int d) {
        Log("middle " + std::to_string(m) + " " + std::to_string(d));
    };
    h.onMouseExtraButtonA = [](int m, int d) {
        Log("extraA " + std::to_string(m) + " " + std::to_string(d));
    };
    h.onMouseExtraButtonB = [](int m, int d) {
        Log("extraB " + std::to_string(m) + " " + std::to_string(d));
    };
    h.onMouseWheel = [](int m, float d) { Log("wheel " + std::to_string(m) + " " + std::to_string(d)); };
    h.onTouchPressed = [](uint32_t id, int x, int y) {
        Log("touchDown " + std::to_string(id) + " " + std::to_string(x) + " " + std::to_string(y));
    };
    h.onTouchMoved = [](uint32_t id, int x, int y) {
        Log("touchMove " + std::to_string(id) + " " + std::to_string(x) + " " + std::to_string(y));
    };
    h.onTouchReleased = [](uint32_t id, int x, int y) {
        Log("touchUp " + std::to_string(id) + " " + std::to_string(x) + " " + std::to_string(y));
    };
    h.onAppPaused = [] { Log("paused"); };
    h.onAppResumed = [] { Log("resumed"); };
    h.appQuit = [] { Log("appQuit"); };
    h.handleMusicPlayerEvents = [](intptr_t p) { Log("music " + std::to_string(p)); };
    h.handleVideoEvents = [] { Log("video"); };
    h.updateDeviceSize = [](int w, int hh) {
        Log("deviceSize " + std::to_string(w) + " " + std::to_string(hh));
    };
    h.appLoop = [] { Log("appLoop"); };
}

TEST_F(WindowTest, WindowProcedureRoutesEventsToTheEngine) {
    ASSERT_NE(QEL::CreateMainWindow(640, 480, "", -1, -1, false), nullptr);
    // The logging hooks are installed only after Drain, so whatever Drain handles goes to the
    // hooks in place before and never into g_log.
    Drain();
    InstallLoggingHooks();
    using T = QEL::WindowEventType;
    // Keys run the translate hook before the engine's own handler. The wheel scales 120 units to
    // 3, so -240 gives -6. Losing focus releases the left, right and middle buttons, pauses the
    // app, and then sends a key-up for 18.
    const EventCase cases[] = {
        {Key(T::KeyDown, 16), {"translateDown 16", "down 16"}},
        {Key(T::KeyUp, 65), {"translateUp 65", "up 65"}},
        {[] {
             QEL::WindowEvent e = Make(T::Character);
             e.character = 233;
             return e;
         }(),
         {"char 233"}},
        {At(T::MouseMove, 10, -20), {"move 0 10 -20"}},
        {Button(1, true), {"left 0 1"}},
        {Button(2, false), {"right 0 0"}},
        {Button(3, true), {"middle 0 1"}},
        // The first extra button is B, the second A.
        {Button(4, true), {"extraB 0 1"}},
        {Button(5, false), {"extraA 0 0"}},
        // One notch (120 units) is 3.
        {Wheel(120.0f), {"wheel 0 3.000000"}},
        {Wheel(-240.0f), {"wheel 0 -6.000000"}},
        {At(T::TouchDown, 5, 6, 7), {"touchDown 7 5 6"}},
        {At(T::TouchMove, 8, 9, 7), {"touchMove 7 8 9"}},
        {At(T::TouchUp, 8, 9, 7), {"touchUp 7 8 9"}},
        {Make(T::FocusLost), {"left 0 0", "right 0 0", "middle 0 0", "paused", "up 18"}},
        {Make(T::FocusGained), {"resumed"}},
        {Make(T::Close), {"appQuit"}},
        {App(QEL::kAppMessageMusicPlayer, 77), {"music 77"}},
        {App(QEL::kAppMessageVideo, 0), {"video"}},
        // The engine has not started: the size change reads the new size but runs no frame.
        {At(T::SizeChanged, 300, 200), {"deviceSize 0 0"}},
        {Make(T::Exposed), {}},
    };
    for (const EventCase& c : cases) {
        // The trace prints the expected calls, so a failure names the case that broke.
        SCOPED_TRACE(testing::PrintToString(c.calls));
        g_log.clear();
        QEL::MainWindowProc(c.event);
        EXPECT_EQ(g_log, c.calls);
    }
    // Maximized and Restored are checked through IsMainWindowMaximized rather than through the
    // log.
    QEL::MainWindowProc(Make(T::Maximized));
    EXPECT_TRUE(QEL::IsMainWindowMaximized());
    QEL::MainWindowProc(Make(T::Restored));
    EXPECT_FALSE(QEL::IsMainWindowMaximized());
}

// With the hooks as the fixture provides them, a Close event ends in a Quit event in the window's
// queue.
TEST_F(WindowTest, CloseWithoutPlayerRequestsQuit) {
    ASSERT_NE(QEL::CreateMainWindow(320, 200, "", -1, -1, false), nullptr);
    Drain();
    QEL::MainWindowProc(Make(QEL::WindowEventType::Close));
    bool quit = false;
    QEL::WindowEvent e;
    while (QEL::PollWindowEvent(e)) quit = quit || e.type == QEL::WindowEventType::Quit;
    EXPECT_TRUE(quit);
}

TEST_F(WindowTest, IconFileInTheReadFolderIsUsedElseTheBuiltInOne) {
    std::vector<uint8_t> builtIn, rgba;
    int w = 0, h = 0;
    // With no icon file in the read folder, LoadWindowIcon returns the built-in icon at
    // kWindowIconSize, compared byte for byte.
    QEL::MakeBuiltInIcon(QEL::kWindowIconSize, builtIn, w, h);
    QEL::LoadWindowIcon(rgba, w, h);
    EXPECT_EQ(rgba, builtIn);

    // A 16-pixel 24-bit icon, all white, with an empty mask.
    std::string ico("\0\0\1\0\1\0\x10\x10\0\0\1\0\x18\0", 14);
    std::string bmp;
    auto put32 = [&bmp](uint32_t v) {
        for (int i = 0; i < 4; ++i) bmp.push_back(static_cast<char>(v >> (8 * i)));
    };
    put32(40);
    put32(16);
    // The header's height is 32 for a 16-pixel icon because an icon's BMP counts its colour rows
    // and its mask rows together.
    put32(32);
    bmp += std::string("\1\0\x18\0", 4);
    // Six zero fields complete the 40-byte header: 4 + 4 + 4 + 2 + 2 + 6 x 4 = 40.
    for (int i = 0; i < 6; ++i) put32(0);
    // Each colour row is 16 x 3 = 48 bytes, already a multiple of 4, so 16 rows take 768 bytes.
    // Mask rows hold 1 bit per pixel padded to 4 bytes, giving 16 x 4 = 64 bytes of zeros.
    bmp += std::string(16 * 48, '\xff') + std::string(16 * 4, '\0');
    // The directory entry ends with the image size, 40 + 768 + 64 = 872, and its offset, 22. That
    // offset is the 14 bytes already in ico plus these two 4-byte fields.
    uint32_t size = static_cast<uint32_t>(bmp.size()), offset = 22;
    for (uint32_t v : {size, offset}) {
        for (int i = 0; i < 4; ++i) ico.push_back(static_cast<char>(v >> (8 * i)));
    }
    ico += bmp;
    QELTest::TempDir read;
    ASSERT_TRUE(QELTest::WriteFile(read / "icon.ico", ico));
    // InitFilePaths must follow each SetReadFolder for the change to reach file lookups. The
    // folder is reset straight after, so later tests see the default paths.
    QEL::SetReadFolder(read.Path().c_str());
    QEL::InitFilePaths();
    QEL::LoadWindowIcon(rgba, w, h);
    QEL::SetReadFolder(nullptr);
    QEL::InitFilePaths();
    ASSERT_EQ(rgba.size(), 16u * 16 * 4);
    // Byte 0 is the first pixel's red and byte 3 its alpha. Both are 255, from the all-0xFF colour
    // data and the zero mask.
    EXPECT_EQ(rgba[0], 255);
    EXPECT_EQ(rgba[3], 255);
}

} // namespace
