// The real player binary: the setup file sizes its window, a close request ends it with status 0,
// the window's place is remembered for the next start, and without a display it runs without
// blocking.
#include "app/player_process.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

using QELTest::PlayerProcess;
using QELTest::XDisplay;
using QELTest::XWindowInfo;

// Upper bounds for waiting on the window to appear and on the process to exit after a close or
// termination request.
constexpr int kStartMs = 10000;
constexpr int kExitMs = 10000;

class PlayerWindow : public testing::Test {
protected:
    // Skips every fixture test when DISPLAY is unset or empty, or when the X connection cannot be
    // opened.
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display || !x_.Open()) GTEST_SKIP() << "no display";
        display_ = display;
    }

    // The setup file lies directly in the player's write folder, so it must be written before
    // Start.
    void WriteSetup(const std::string& text) {
        ASSERT_TRUE(QELTest::WriteFile(QELTest::PlayerWriteFolder(home_.Path()) + "setup.vzc", text));
    }

    // Starts the player and finds its window.
    std::unique_ptr<PlayerProcess> Start(XWindowInfo& window) {
        // The process is returned even when its window was not found; callers check window.id with
        // ASSERT_NE before using the geometry.
        auto player = std::make_unique<PlayerProcess>(home_.Path(), display_);
        EXPECT_TRUE(player->Started());
        EXPECT_TRUE(x_.FindPlayerWindow(player->Pid(), kStartMs, window)) << player->Output();
        return player;
    }

    // Sends the window manager's close message, then requires exit status 0 within kExitMs; a
    // process still running fails the test here.
    void CloseAndExpectExitZero(PlayerProcess& player, const XWindowInfo& window) {
        x_.RequestClose(window.id);
        int status = -1;
        ASSERT_TRUE(player.WaitExit(kExitMs, status)) << "still running after the close request";
        EXPECT_EQ(status, 0) << player.Output();
    }

    QELTest::TempDir home_;
    std::string display_;
    XDisplay x_;
};

TEST_F(PlayerWindow, SetupFileSizesTheWindowAndCloseEndsTheRun) {
    WriteSetup("width=640\nheight=480\nfullscreen=0\n");
    XWindowInfo window;
    auto player = Start(window);
    ASSERT_NE(window.id, 0u);
    EXPECT_EQ(window.width, 640);
    EXPECT_EQ(window.height, 480);
    // Centred horizontally, 25 pixels above the vertical centre (no window manager draws a frame).
    EXPECT_EQ(window.x, (x_.ScreenWidth() - 640) / 2);
    // Fifty pixels less than the free height puts the window 25 pixels above centre; on a 1024x768
    // screen that is x = 192, y = 119.
    EXPECT_EQ(window.y, (x_.ScreenHeight() - 480 - 50) / 2);
    CloseAndExpectExitZero(*player, window);
}

TEST_F(PlayerWindow, DefaultSizeIsFittedToTheDisplay) {
    XWindowInfo window;
    auto player = Start(window);
    ASSERT_NE(window.id, 0u);
    // The available area is the screen minus 15 pixels across and 80 down. On 1024x768, aw = 1009
    // and ah = 688; 1.333 is not above 1.467, and 768 > 688, so w = int(1024 * 688 / 768) = 917
    // and h = 688.
    int w = 1024, h = 768, aw = x_.ScreenWidth() - 15, ah = x_.ScreenHeight() - 80;
    // The same rule as the player's: shrink to the available area keeping the shape.
    if (static_cast<float>(w) / h > static_cast<float>(aw) / ah) {
        if (w > aw) h = static_cast<int>(h * (static_cast<float>(aw) / w)), w = aw;
    } else if (h > ah) {
        w = static_cast<int>(w * (static_cast<float>(ah) / h)), h = ah;
    }
    EXPECT_EQ(window.width, w);
    EXPECT_EQ(window.height, h);
    CloseAndExpectExitZero(*player, window);
}

TEST_F(PlayerWindow, MovedPlaceIsSavedAndUsedOnTheNextStart) {
    WriteSetup("width=640\nheight=480\n");
    std::string positionFile = QELTest::PlayerWriteFolder(home_.Path()) + "window_position.dat";
    {
        XWindowInfo window;
        auto player = Start(window);
        ASSERT_NE(window.id, 0u);
        // After the move the loop waits up to 5 s for the position file to appear before closing,
        // so the close does not race the save.
        x_.Move(window.id, 200, 150);
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!std::filesystem::exists(positionFile) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        CloseAndExpectExitZero(*player, window);
    }
    std::string saved = QELTest::ReadFile(positionFile);
    // Sixteen bytes are four 32-bit signed integers, decoded by the lambda below as little-endian.
    ASSERT_EQ(saved.size(), 16u);
    auto at = [&saved](int i) {
        uint32_t v = 0;
        for (int b = 0; b < 4; ++b)
            v |= static_cast<uint32_t>(static_cast<uint8_t>(saved[i * 4 + b])) << (8 * b);
        return static_cast<int32_t>(v);
    };
    EXPECT_EQ(at(0), 200);
    // The record holds left, right, top, bottom: 840 = 200 + 640 and 630 = 150 + 480.
    EXPECT_EQ(at(1), 840);
    EXPECT_EQ(at(2), 150);
    EXPECT_EQ(at(3), 630);

    XWindowInfo window;
    auto player = Start(window);
    ASSERT_NE(window.id, 0u);
    EXPECT_EQ(window.x, 200);
    EXPECT_EQ(window.y, 150);
    EXPECT_EQ(window.width, 640);
    EXPECT_EQ(window.height, 480);
    CloseAndExpectExitZero(*player, window);
}

TEST_F(PlayerWindow, FullScreenSetupCoversTheDisplay) {
    // The width line is there to show that full screen overrides a size from the setup file.
    WriteSetup("fullscreen=1\nwidth=300\n");
    XWindowInfo window;
    auto player = Start(window);
    ASSERT_NE(window.id, 0u);
    EXPECT_EQ(window.x, 0);
    EXPECT_EQ(window.y, 0);
    EXPECT_EQ(window.width, x_.ScreenWidth());
    EXPECT_EQ(window.height, x_.ScreenHeight());
    CloseAndExpectExitZero(*player, window);
}

TEST_F(PlayerWindow, TerminationRequestEndsTheRunNormally) {
    XWindowInfo window;
    auto player = Start(window);
    ASSERT_NE(window.id, 0u);
    // SIGTERM is expected to end the run like a close request, with status 0.
    player->Signal(SIGTERM);
    int status = -1;
    ASSERT_TRUE(player->WaitExit(kExitMs, status));
    EXPECT_EQ(status, 0) << player->Output();
}

TEST(PlayerWithoutDisplay, RunsWithoutBlockingAndEndsOnTermination) {
    QELTest::TempDir home;
    PlayerProcess player(home.Path(), "");
    ASSERT_TRUE(player.Started());
    // The write folder is made after the event queue opened (and dropped what waited from before
    // the start): from then on a termination request reaches the loop.
    const std::string writeFolder = QELTest::PlayerWriteFolder(home.Path());
    // Waits up to 3000 × 10 ms, stopping early if the player has already exited, so the assertions
    // below report either case.
    for (int i = 0; i < 3000 && player.Running() && !std::filesystem::exists(writeFolder); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(std::filesystem::exists(writeFolder)) << player.Output();
    EXPECT_TRUE(player.Running()) << player.Output();
    player.Signal(SIGTERM);
    int status = -1;
    ASSERT_TRUE(player.WaitExit(kExitMs, status));
    EXPECT_EQ(status, 0) << player.Output();
}

} // namespace
