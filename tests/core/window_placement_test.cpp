// Window size and place rules, and the setup file, without a display.
#include "core/main_window.h"
#include "core/setup_file.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using QEL::ScreenRect;
using QEL::WindowPlacement;

struct AutoCase {
    int width, height;
    ScreenRect desktop;
    int x, y, w, h;
};

TEST(WindowPlacement, AutomaticSizeAndPlaceFitTheDesktop) {
    const ScreenRect fullHd{0, 0, 1920, 1080};
    const AutoCase cases[] = {
        // The width limits: 1905 = 1920 - 15; 1000 * 1905 / 4000 = 476.25 cut to 476.
        {4000, 1000, fullHd, 7, 277, 1905, 476},
        // The height limits: 1000 = 1080 - 80; 800 * 1000 / 1200 = 666.67 cut to 666.
        {800, 1200, fullHd, 627, 15, 666, 1000},
        // Fits: centred, 25 pixels above the middle.
        {640, 480, fullHd, 640, 275, 640, 480},
        {1024, 768, ScreenRect{0, 0, 1280, 1024}, 128, 103, 1024, 768},
        // Never enlarged; sizes below 1 are raised to 1.
        {0, -5, fullHd, 959, 514, 1, 1},
        // A desktop that does not start at the origin.
        {640, 480, ScreenRect{1920, 100, 3200, 1124}, 2240, 347, 640, 480},
        // A desktop too small for the margins: the place is never negative.
        {300, 200, ScreenRect{0, 0, 100, 60}, 7, 0, 85, 56},
    };
    for (const AutoCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        WindowPlacement p = QEL::AutomaticPlacement(c.width, c.height, c.desktop);
        EXPECT_EQ(p.width, c.w);
        EXPECT_EQ(p.height, c.h);
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, c.y);
        EXPECT_FALSE(p.outer);
    }
}

TEST(WindowPlacement, SavedRectangleIsAtLeast100AndStaysOnTheVirtualScreen) {
    const ScreenRect screen{0, 0, 1920, 1080};
    struct Case {
        int32_t saved[4]; // left, right, top, bottom
        int x, y, w, h;
    } cases[] = {
        {{100, 150, 100, 120}, 100, 100, 100, 100},
        {{200, 840, 150, 630}, 200, 150, 640, 480},
        // Below the bottom: moved up to end at the bottom edge; x unchanged.
        {{300, 940, 900, 1380}, 300, 600, 640, 480},
        // Off the left and top: raised to the edges.
        {{-500, 140, -50, 430}, 0, 0, 640, 480},
        // A short file's zeros: the 100 x 100 minimum at the origin.
        {{0, 0, 0, 0}, 0, 0, 100, 100},
        // Wild values from a damaged file neither overflow nor make a huge window.
        {{INT_MIN, INT_MAX, INT_MIN, INT_MAX}, 0, 0, 8192, 8192},
        {{INT_MAX, INT_MIN, INT_MAX, INT_MIN}, 1820, 980, 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.saved[0] << "," << c.saved[1] << "," << c.saved[2] << "," << c.saved[3]);
        WindowPlacement p = QEL::PlacementFromSavedRect(c.saved, screen);
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, c.y);
        EXPECT_EQ(p.width, c.w);
        EXPECT_EQ(p.height, c.h);
        EXPECT_TRUE(p.outer);
    }
}

TEST(SetupFile, KeysAtLineStartTakeEffect) {
    struct Case {
        const char* text;
        int width, height;
        bool fullScreen;
    } cases[] = {
        {"", 1024, 768, false},
        {"width=640\nheight=480\nfullscreen=0\n", 640, 480, false},
        {"fullscreen=1", 1024, 768, true},
        {"fullscreen=2", 1024, 768, false},
        {"fullscreen= 1x", 1024, 768, true},
        // Keys are exact and case-sensitive, at the very start of the line.
        {"Width=800\n width=800\nwidth =800", 1024, 768, false},
        // No digits give 0; sign and leading white space are taken.
        {"width=abc\nheight=\t-12px", 0, -12, false},
        // The last line of a key wins; Windows line ends are fine.
        {"width=800\r\nwidth=900\r\nheight=700\r\n", 900, 700, false},
        // Title and resolution mode are read and ignored.
        {"title=My Game\nresolutionmode=1\nwidth=320", 320, 768, false},
        // No range check: the value wraps.
        {"width=4294967297", 1, 768, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QEL::SetupOptions options;
        QEL::ApplySetupText(c.text, options);
        EXPECT_EQ(options.width, c.width);
        EXPECT_EQ(options.height, c.height);
        EXPECT_EQ(options.fullScreen, c.fullScreen);
    }
}

} // namespace
