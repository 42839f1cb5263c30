// The image-capture screen in a real window: the engine draws it in the idle step, xdotool
// clicks its buttons through the X server and the window procedure, and a lavfi source stands in
// for the camera.
#include "commands/command_handlers.h"
#include "core/main_window.h"
#include "core/window_hooks.h"
#include "engine/engine_startup.h"
#include "foundation/folders.h"
#include "media/device_camera.h"
#include "platform/camera_source.h"
#include "platform/events.h"
#include "platform/window.h"
#include "scene2d/image.h"
#include "support/captured_reports.h"
#include "support/display_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace {

class CaptureScreen : public testing::Test {
protected:
    void SetUp() override {
        if (!QEL::OpenWindowSystem()) GTEST_SKIP() << "no display";
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
        ASSERT_TRUE(lock_.Acquire());
        QEL::InitFilePaths();
        ASSERT_TRUE(QEL::OpenEventQueue());
        // Red over blue, so that an upside-down capture shows.
        QEL::SetCameraTestSource(
            "color=c=red:size=64x24[a];color=c=blue:size=64x24[b];[a][b]vstack,realtime[out0]");
        window_ = QEL::CreateMainWindow(320, 240, "QEL capture", 40, 40, false);
        ASSERT_NE(window_, nullptr);
        QEL::StartEngine(window_, 2, 0);
        started_ = true;
        windowId_ = FindWindowId("QEL capture");
        ASSERT_FALSE(windowId_.empty());
        ASSERT_EQ(Xdo("windowraise %1 windowfocus --sync %1"), 0);
    }
    void TearDown() override {
        if (!windowId_.empty()) Xdo("mouseup 1");
        // The captured image goes with the renderer that made its texture.
        QEL::DeleteAllImages();
        if (started_) QEL::EngineCleanUp();
        QEL::SetCameraTestSource(nullptr);
        QEL::ClearMainWindowHandle();
        QEL::DestroyMainWindow();
        QEL::WindowEvent e;
        while (QEL::PollWindowEvent(e)) {}
    }

    // The loop while the screen is open: events to the window procedure, then the idle step's
    // drawing, until done() holds (at most 20 seconds).
    bool Pump(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            QEL::WindowEvent e;
            while (QEL::PollWindowEvent(e)) QEL::MainWindowProc(e);
            QEL::WindowHooks& hooks = QEL::GetWindowHooks();
            if (hooks.isCapturingImage && hooks.isCapturingImage() && hooks.drawCaptureScreen)
                hooks.drawCaptureScreen();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Opens the screen and waits for the camera's first frame.
    void Open() {
        ASSERT_EQ(QEL::SHOWIMAGECAPTURESCREEN_L_0(), 1) << reports_.LastError();
        ASSERT_TRUE(Pump(QEL::ImageCaptureScreenHasFrame));
    }
    // A click at a client pixel of the window.
    void Click(int x, int y) {
        ASSERT_EQ(Xdo("mousemove --window %1 " + std::to_string(x) + " " + std::to_string(y) + " click 1"),
                  0);
    }

    int Xdo(std::string actions) {
        for (size_t at; (at = actions.find("%1")) != std::string::npos;) actions.replace(at, 2, windowId_);
        return std::system(("xdotool " + actions + " >/dev/null 2>&1").c_str());
    }
    static std::string FindWindowId(const std::string& name) {
        const std::string command =
            "xdotool search --pid " + std::to_string(getpid()) + " --name '^" + name + "$' 2>/dev/null";
        for (int attempt = 0; attempt < 20; ++attempt) {
            std::string out;
            if (FILE* pipe = popen(command.c_str(), "r")) {
                char buffer[256];
                while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
                pclose(pipe);
            }
            const size_t end = out.find('\n');
            if (end != std::string::npos && end > 0) return out.substr(0, end);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::string();
    }

    QELTest::DisplayInputLock lock_;
    QELTest::CapturedReports reports_;
    QEL::NativeWindow* window_ = nullptr;
    std::string windowId_;
    bool started_ = false;
};

} // namespace

TEST_F(CaptureScreen, CaptureGivesAnUprightImageOnceAndCancelNone) {
    Open();
    EXPECT_EQ(QEL::ISCAPTURINGIMAGE_L_0(), 1);
    EXPECT_EQ(QEL::GETCAPTUREDIMAGE_L_0(), 0);
    EXPECT_EQ(QEL::GETCAMERAEXISTS_L_0(), 1);
    EXPECT_EQ(QEL::SHOWIMAGECAPTURESCREEN_L_0(), 1);

    // "Capture": 100 x 28 at (centre - 110, bottom - 38) of the 320 x 240 client area.
    Click(100, 216);
    ASSERT_TRUE(Pump([] { return QEL::ISCAPTURINGIMAGE_L_0() == 0; }));
    const int id = QEL::GETCAPTUREDIMAGE_L_0();
    ASSERT_NE(id, 0) << reports_.LastError();
    EXPECT_EQ(QEL::GETCAPTUREDIMAGE_L_0(), 0);
    QEL::cImage* image = QEL::ImageTable().Find(static_cast<std::uint32_t>(id));
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->width, 64u);
    ASSERT_EQ(image->height, 48u);
    std::uint8_t* raw = nullptr;
    const std::int32_t bytes = image->GetRawData(&raw);
    ASSERT_EQ(bytes, 64 * 48 * 4);
    const std::uint8_t* top = raw + (2 * 64 + 30) * 4;
    const std::uint8_t* bottom = raw + (45 * 64 + 30) * 4;
    EXPECT_GE(top[0], 250);
    EXPECT_LE(top[2], 5);
    EXPECT_LE(bottom[0], 5);
    EXPECT_GE(bottom[2], 250);
    EXPECT_EQ(top[3], 255);
    EXPECT_EQ(bottom[3], 255);
    delete[] raw;

    // "Cancel" at (centre + 10, bottom - 38).
    Open();
    Click(220, 216);
    ASSERT_TRUE(Pump([] { return QEL::ISCAPTURINGIMAGE_L_0() == 0; }));
    EXPECT_EQ(QEL::GETCAPTUREDIMAGE_L_0(), 0);

    // A close request closes the screen, so that the program's frames run again and see it.
    Open();
    QEL::WindowEvent close;
    close.type = QEL::WindowEventType::Close;
    QEL::MainWindowProc(close);
    EXPECT_EQ(QEL::ISCAPTURINGIMAGE_L_0(), 0);
}
