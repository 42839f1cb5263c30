#pragma once
// Tests with a real window on the X display (Xvfb in test runs); skipped without a display, failed
// when DISPLAY names one that does not open.
#include "core/main_window.h"
#include "core/window_hooks.h"
#include "foundation/folders.h"
#include "platform/events.h"
#include "platform/message_box.h"
#include "platform/window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace QELTest {

class WindowTest : public testing::Test {
protected:
    void SetUp() override {
        if (!QEL::OpenWindowSystem()) {
            // The test runs set DISPLAY: a window system that will not open there is a fault.
            const char* display = std::getenv("DISPLAY");
            if (display && *display)
                FAIL() << "no window system on " << display << ": " << QEL::WindowSystemError();
            GTEST_SKIP() << "no display";
        }
        QEL::OpenEventQueue();
        QEL::InitFilePaths();
        std::remove(QEL::MapToWriteFolder(QEL::kWindowPositionFile).c_str());
        QEL::GetWindowHooks() = QEL::WindowHooks{};
        QEL::SetWindowFlags(QEL::kDefaultWindowFlags);
        ASSERT_TRUE(QEL::GetPrimaryDesktopRect(desktop_));
    }

    void TearDown() override {
        QEL::ClearMainWindowHandle();
        QEL::DestroyMainWindow();
        QEL::GetWindowHooks() = QEL::WindowHooks{};
        QEL::SetWindowFlags(QEL::kDefaultWindowFlags);
        std::remove(QEL::MapToWriteFolder(QEL::kWindowPositionFile).c_str());
        Drain();
    }

    // Takes every waiting event off the queue, handing each to the window procedure.
    static void Drain(bool dispatch = false) {
        QEL::WindowEvent event;
        while (QEL::PollWindowEvent(event)) {
            if (dispatch) QEL::MainWindowProc(event);
        }
    }

    // Waits (at most 20 seconds: a loaded machine can be slow to deliver events) until the
    // condition holds, pumping events meanwhile.
    static bool WaitFor(const std::function<bool()>& condition, bool dispatch = false) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            Drain(dispatch);
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return condition();
    }

    static QEL::ScreenRect Outer(QEL::NativeWindow* window) { return QEL::GetNativeWindowOuterRect(window); }

    QEL::ScreenRect desktop_;
};

} // namespace QELTest
