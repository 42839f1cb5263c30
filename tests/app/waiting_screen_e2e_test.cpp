// The real player without a program waits for the IDE: its window is called "Orvalis Player"
// and shows the waiting screen, read back from the X server with ImageMagick's import.
#include "app/player_process.h"

#include "scene2d/image_codecs.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using QELTest::PlayerProcess;
using QELTest::XDisplay;
using QELTest::XWindowInfo;

using Rgb = std::array<int, 3>;

// The screen's pixel, or all -1 when the grab failed.
Rgb ScreenPixel(const QELTest::TempDir& dir, int x, int y) {
    // Through the shell so that import has this process's DISPLAY and XAUTHORITY; the path is
    // the test's own temporary folder.
    const int status =
        std::system(("import -window root 'PNG32:" + (dir / "screen.png") + "' 2>/dev/null").c_str());
    QEL::DecodedImage image;
    if (status != 0 || !QEL::DecodePngFile((dir / "screen.png").c_str(), &image)) return {-1, -1, -1};
    Rgb rgb{-1, -1, -1};
    if (x >= 0 && y >= 0 && static_cast<unsigned>(x) < image.width &&
        static_cast<unsigned>(y) < image.height) {
        const std::uint8_t* p = image.pixels + (std::size_t(y) * image.width + x) * 4;
        rgb = {p[0], p[1], p[2]};
    }
    delete[] image.pixels;
    return rgb;
}

TEST(WaitingScreenE2E, ThePlayerWithoutAProgramShowsTheWaitingScreen) {
    const char* display = std::getenv("DISPLAY");
    XDisplay x;
    if (!display || !*display || !x.Open()) GTEST_SKIP() << "no display";
    QELTest::TempDir home, dir;
    PlayerProcess player(home.Path(), display);
    ASSERT_TRUE(player.Started());
    XWindowInfo window;
    ASSERT_TRUE(x.FindPlayerWindow(player.Pid(), 10000, window)) << player.Output();

    // The power button's red, left of its centre (top right of a 4:3 window), and the backdrop's
    // light blue below the logo.
    const int powerX = window.x + static_cast<int>(window.width * 0.93);
    const int powerY = window.y + static_cast<int>(window.height * 0.06);
    const int backdropX = window.x + window.width / 10;
    const int backdropY = window.y + static_cast<int>(window.height * 0.75);
    Rgb power{}, backdrop{};
    bool shown = false;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !shown && std::chrono::steady_clock::now() < end;) {
        power = ScreenPixel(dir, powerX, powerY);
        backdrop = ScreenPixel(dir, backdropX, backdropY);
        shown = power[0] > 150 && power[1] < 110 && backdrop[2] > 180 && backdrop[0] < backdrop[2];
        if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(shown) << "power " << power[0] << "," << power[1] << "," << power[2] << " backdrop "
                       << backdrop[0] << "," << backdrop[1] << "," << backdrop[2] << "\n"
                       << player.Output();
    EXPECT_EQ(x.Title(window.id), "Orvalis Player");
    x.RequestClose(window.id);
    int status = -1;
    EXPECT_TRUE(player.WaitExit(10000, status));
    EXPECT_EQ(status, 0) << player.Output();
}

} // namespace
