// Input through the X server (xdotool under Xvfb, sent to the test's own window so that other
// windows on the display do not take it) arrives as window events: keys as Windows virtual-key
// codes, typed text as code points, mouse moves, buttons and wheel notches.
#include "platform/events.h"
#include "platform/input_devices.h"
#include "platform/window.h"
#include "support/display_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

class WindowEvents : public testing::Test {
protected:
    void SetUp() override {
        if (!QEL::OpenWindowSystem()) GTEST_SKIP() << "no display";
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
        // The keyboard focus and the pointer are one per display: tests that use them take turns.
        ASSERT_TRUE(lock_.Acquire());
        ASSERT_TRUE(QEL::OpenEventQueue());
        QEL::NativeWindowDesc desc;
        desc.title = "QEL events";
        desc.x = 50;
        desc.y = 60;
        desc.clientWidth = 320;
        desc.clientHeight = 240;
        desc.api = QEL::WindowGraphicsApi::None;
        window_ = QEL::CreateNativeWindow(desc);
        ASSERT_NE(window_, nullptr);
        target_ = "xdotool ";
        std::string id = FindWindowId("QEL events");
        ASSERT_FALSE(id.empty());
        windowId_ = id;
        ASSERT_EQ(Run("windowraise %1 windowfocus --sync %1"), 0);
        // The events of the window's making and focusing are not the test's.
        CollectUntil([&](const std::vector<QEL::WindowEvent>&) { return QEL::HasKeyboardFocus(window_); });
        ASSERT_TRUE(QEL::HasKeyboardFocus(window_));
    }

    void TearDown() override {
        // A key stays held in the X server past the process: a test that stopped half-way must not
        // leave it to the next (a held modifier changes every later key).
        if (!windowId_.empty()) Run("keyup Control_L");
        QEL::DestroyNativeWindow(window_);
        window_ = nullptr;
        lock_.Release();
    }

    // xdotool actions on the test's window (%1 in the text).
    int Run(std::string actions) {
        for (size_t at; (at = actions.find("%1")) != std::string::npos;) actions.replace(at, 2, windowId_);
        return std::system((target_ + actions + " >/dev/null 2>&1").c_str());
    }

    // The X id of this process's window with that name. A search walks every window of the display
    // and fails when another test destroys one meanwhile, so it is tried again.
    static std::string FindWindowId(const std::string& name) {
        std::string command =
            "xdotool search --pid " + std::to_string(getpid()) + " --name '^" + name + "$' 2>/dev/null";
        for (int attempt = 0; attempt < 20; ++attempt) {
            std::string out;
            if (FILE* pipe = popen(command.c_str(), "r")) {
                char buffer[64];
                while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
                pclose(pipe);
            }
            size_t end = out.find('\n');
            if (end != std::string::npos && end > 0) return out.substr(0, end);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::string();
    }

    // Collects events for a while (bounded).
    std::vector<QEL::WindowEvent> Collect(int ms) {
        std::vector<QEL::WindowEvent> events;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            QEL::WindowEvent e;
            while (QEL::PollWindowEvent(e)) events.push_back(e);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return events;
    }

    // Collects events until the test's condition holds (at most 20 seconds, since a loaded machine
    // can be slow to deliver them), then a little longer so that unexpected extra events show too.
    template <class Done>
    std::vector<QEL::WindowEvent> CollectUntil(Done done) {
        std::vector<QEL::WindowEvent> events;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done(events) && std::chrono::steady_clock::now() < end) {
            QEL::WindowEvent e;
            while (QEL::PollWindowEvent(e)) events.push_back(e);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        for (const auto& e : Collect(50)) events.push_back(e);
        return events;
    }

    static size_t Count(const std::vector<QEL::WindowEvent>& events, QEL::WindowEventType type) {
        size_t n = 0;
        for (const auto& e : events) n += e.type == type;
        return n;
    }

    static std::vector<int> Keys(const std::vector<QEL::WindowEvent>& events, QEL::WindowEventType type) {
        std::vector<int> keys;
        for (const auto& e : events) {
            if (e.type == type) keys.push_back(e.key);
        }
        return keys;
    }

    QEL::NativeWindow* window_ = nullptr;
    std::string target_;
    std::string windowId_;
    QELTest::DisplayInputLock lock_;
};

TEST_F(WindowEvents, KeysArriveAsVirtualKeyCodesAndTextAsCharacters) {
    ASSERT_EQ(Run("key --window %1 a Shift_L+b Return F5 KP_5 5 Left"), 0);
    auto events = CollectUntil([](const std::vector<QEL::WindowEvent>& got) {
        return Count(got, QEL::WindowEventType::KeyUp) >= 8 &&
               Count(got, QEL::WindowEventType::Character) >= 4;
    });
    // a, Shift, b, Enter, F5, keypad 5, main-row 5, Left arrow.
    std::vector<int> expected = {'A', 16, 'B', 13, 0x74, 0x65, '5', 0x25};
    std::vector<int> keys = Keys(events, QEL::WindowEventType::KeyDown);
    // xdotool turns Num Lock on around a keypad key; that key (0x90) is not what is tested here.
    std::erase(keys, 0x90);
    EXPECT_EQ(keys, expected);
    std::vector<uint32_t> characters;
    for (const auto& e : events) {
        if (e.type == QEL::WindowEventType::Character) characters.push_back(e.character);
    }
    std::vector<uint32_t> typed = {'a', 'B', '5', '5'};
    EXPECT_EQ(characters, typed);
}

TEST_F(WindowEvents, SideSpecificModifiersAreQueryable) {
    ASSERT_EQ(Run("keydown --window %1 Control_L"), 0);
    CollectUntil([](const std::vector<QEL::WindowEvent>&) { return QEL::IsVirtualKeyDown(0xA2); });
    EXPECT_TRUE(QEL::IsVirtualKeyDown(0xA2));
    EXPECT_FALSE(QEL::IsVirtualKeyDown(0xA3));
    EXPECT_TRUE(QEL::IsVirtualKeyDown(17));
    ASSERT_EQ(Run("keyup --window %1 Control_L"), 0);
    CollectUntil([](const std::vector<QEL::WindowEvent>&) { return !QEL::IsVirtualKeyDown(0xA2); });
    EXPECT_FALSE(QEL::IsVirtualKeyDown(0xA2));
    EXPECT_FALSE(QEL::IsVirtualKeyDown(17));
}

TEST_F(WindowEvents, MouseMovesButtonsAndWheel) {
    ASSERT_EQ(Run("windowraise %1 mousemove --window %1 5 5 mousemove --window %1 40 30 click --window %1 1 "
                  "click --window %1 3 click "
                  "--window %1 4 click --window %1 5"),
              0);
    auto events = CollectUntil([](const std::vector<QEL::WindowEvent>& got) {
        bool movedThere = std::any_of(got.begin(), got.end(), [](const QEL::WindowEvent& e) {
            return e.type == QEL::WindowEventType::MouseMove && e.x == 40 && e.y == 30;
        });
        return movedThere && Count(got, QEL::WindowEventType::MouseButton) >= 4 &&
               Count(got, QEL::WindowEventType::MouseWheel) >= 2;
    });
    bool moved = false;
    std::vector<std::string> buttons;
    float wheel = 0;
    for (const auto& e : events) {
        if (e.type == QEL::WindowEventType::MouseMove && e.x == 40 && e.y == 30) moved = true;
        if (e.type == QEL::WindowEventType::MouseButton) {
            buttons.push_back(std::to_string(e.button) + (e.down ? "d" : "u"));
        }
        if (e.type == QEL::WindowEventType::MouseWheel) wheel += e.wheel;
    }
    EXPECT_TRUE(moved);
    std::vector<std::string> expected = {"1d", "1u", "2d", "2u"};
    EXPECT_EQ(buttons, expected);
    // One notch away and one toward the user.
    EXPECT_FLOAT_EQ(wheel, 0.0f);
    ASSERT_EQ(Run("click --window %1 4"), 0);
    wheel = 0;
    for (const auto& e : CollectUntil([](const std::vector<QEL::WindowEvent>& got) {
             return Count(got, QEL::WindowEventType::MouseWheel) >= 1;
         })) {
        if (e.type == QEL::WindowEventType::MouseWheel) wheel += e.wheel;
    }
    EXPECT_FLOAT_EQ(wheel, 120.0f);
}

TEST_F(WindowEvents, AppMessagesAndTheQuitRequestComeLast) {
    QEL::PostQuitEvent();
    QEL::PostAppEvent(2, 99);
    std::thread worker([] { QEL::PostAppEvent(1, 7); });
    worker.join();
    std::vector<QEL::WindowEvent> events;
    QEL::WindowEvent e;
    while (QEL::PollWindowEvent(e)) events.push_back(e);
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.back().type, QEL::WindowEventType::Quit);
    int apps = 0;
    for (const auto& ev : events) {
        if (ev.type == QEL::WindowEventType::App) {
            ++apps;
            EXPECT_TRUE((ev.appKind == 2 && ev.appParam == 99) || (ev.appKind == 1 && ev.appParam == 7));
        }
    }
    EXPECT_EQ(apps, 2);
}

} // namespace
