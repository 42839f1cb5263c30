/*
 * Checks the display mapping by putting recording lambdas into the global display hooks and
 * reading back both the mapping's fields and whatever it passed through those hooks. SetUp resets
 * the recorded values, the mapping and the hooks in that order. Device then fills in a mapping and
 * calls RecalculateDisplay, which sends the ortho constant, scissor and viewport through the
 * hooks. The upper-case command handlers are called as a script would call them, and their effects
 * are seen through the same globals. TearDown puts back empty hooks and a default mapping, so no
 * state leaks into later tests.
 */
#include "commands/command_handlers.h"
#include "core/display_mapping.h"
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace QEL;

namespace {

// Holds the last value each hook received. Scissor and viewport start at -1 so that "never called"
// can be told apart from the all-zero scissor that one test expects.
struct Recorded {
    int scissor[4] = {-1, -1, -1, -1};
    int viewport[4] = {-1, -1, -1, -1};
    float ortho[16] = {};
    int orthoCalls = 0;
    int wallsRebuilt = 0;
    int wallsDestroyed = 0;
    std::vector<bool> printRefreshes;
    float cameraAspect = 0.0f;
    float resolution[2] = {0, 0};
    int resizeAsks = 0;
    int clientWidth = 0;
    int clientHeight = 0;
};
// The hook lambdas capture nothing, so everything they record has to live in globals like this
// one.
Recorded g_rec;
// Collects message boxes as "title:text". Only the intended-device-size test fills it, and its
// size check depends on that.
std::vector<std::string> g_boxes;

// A renderer-side view of the mapping: what the mapping handed over through its hooks.
class DisplayMappingTest : public testing::Test {
protected:
    // The hooks are replaced with a default DisplayHooks before any are set, so any hook not
    // assigned here stays unset.
    void SetUp() override {
        g_rec = Recorded();
        GetDisplayMapping() = DisplayMapping();
        DisplayHooks& h = GetDisplayHooks();
        h = DisplayHooks();
        h.setScissor = [](uint16_t x, uint16_t y, uint16_t w, uint16_t hh) {
            g_rec.scissor[0] = x, g_rec.scissor[1] = y, g_rec.scissor[2] = w, g_rec.scissor[3] = hh;
        };
        h.setViewport = [](uint16_t x, uint16_t y, uint16_t w, uint16_t hh) {
            g_rec.viewport[0] = x, g_rec.viewport[1] = y, g_rec.viewport[2] = w, g_rec.viewport[3] = hh;
        };
        h.setOrthoConstant = [](const float* m) {
            for (int i = 0; i < 16; ++i) g_rec.ortho[i] = m[i];
            ++g_rec.orthoCalls;
        };
        h.setResolutionConstant = [](float w, float hh) {
            g_rec.resolution[0] = w, g_rec.resolution[1] = hh;
        };
        // Hands back whatever client size the test stored, even 0x0. That is how the
        // minimised-window case is simulated.
        h.resizeRendererWindow = [](int& w, int& hh) {
            ++g_rec.resizeAsks;
            w = g_rec.clientWidth;
            hh = g_rec.clientHeight;
            return true;
        };
        h.updateCameraAspects = [](float a) { g_rec.cameraAspect = a; };
        h.refreshPrintText = [](bool v) { g_rec.printRefreshes.push_back(v); };
        h.rebuildPhysicsWalls = [] { ++g_rec.wallsRebuilt; };
        h.destroyPhysicsWalls = [] { ++g_rec.wallsDestroyed; };
    }
    void TearDown() override {
        GetDisplayHooks() = DisplayHooks();
        GetDisplayMapping() = DisplayMapping();
    }

    // An OpenGL-like renderer (bottom-up rows, render-to-image flips) with a device of w x h.
    static void Device(int w, int h, float aspect) {
        // Device and window get equal sizes, so the window/device ratio is 1 until a test changes
        // the window size.
        DisplayMapping& d = GetDisplayMapping();
        d.hasRenderer = true;
        d.virtualWidth = d.virtualHeight = 100;
        d.deviceWidth = d.windowWidth = w;
        d.deviceHeight = d.windowHeight = h;
        d.renderToImageFlipsY = true;
        d.displayAspect = aspect;
        RecalculateDisplay();
    }
};

// Worked example: a 1024x768 device with aspect 1 gives a 768x768 display area and (1024-768)/2 =
// 128-pixel bands. In virtual units that is 128*100/768 = 16.667 on each side, so the bounds run
// from -16.667 to 116.667.
TEST_F(DisplayMappingTest, PillarboxOffsetsAndScreenBounds) {
    Device(1024, 768, 1.0f);
    const DisplayMapping& d = GetDisplayMapping();
    EXPECT_EQ(d.displayWidth, 768.0f);
    EXPECT_EQ(d.displayHeight, 768.0f);
    EXPECT_EQ(d.displayOffsetX, 128.0f);
    EXPECT_EQ(d.displayOffsetY, 0.0f);
    EXPECT_NEAR(d.virtualOffsetX, 16.6667f, 1e-3);
    EXPECT_NEAR(GETSCREENBOUNDSLEFT_F_0(), -16.6667f, 1e-3);
    EXPECT_NEAR(GETSCREENBOUNDSRIGHT_F_0(), 116.6667f, 1e-3);
    EXPECT_EQ(GETSCREENBOUNDSTOP_F_0(), 0.0f);
    EXPECT_EQ(GETSCREENBOUNDSSAFEBOTTOM_F_0(), 100.0f);
    EXPECT_NEAR(d.aspectCorrection, 1.0f, 1e-6);
    // The letterbox scissor covers the display area; the viewport the whole target.
    EXPECT_EQ(std::vector<int>(g_rec.scissor, g_rec.scissor + 4), (std::vector<int>{128, 0, 768, 768}));
    EXPECT_EQ(std::vector<int>(g_rec.viewport, g_rec.viewport + 4), (std::vector<int>{0, 0, 1024, 768}));
}

// The display width is rounded toward the device width's parity so both bands are whole and equal.
// With 701 rows at 4:3, the ideal width is 934.67. A 1001-wide device rounds it to 935 and a
// 1000-wide device to 934, and each leaves 66 pixels, or 33 per band. An 800x800 device at aspect
// 2 is letterboxed to 400 rows with 200-row bands.
TEST_F(DisplayMappingTest, BandsStayWholeAndEqualThroughParityRounding) {
    struct Case {
        int w, h;
        float aspect;
        float displayW, displayH, offsetX, offsetY;
    };
    const Case cases[] = {
        {1001, 701, 4.0f / 3.0f, 935, 701, 33, 0}, // 934.67 rounds up to the odd 935
        {1000, 701, 4.0f / 3.0f, 934, 701, 33, 0}, // and down to the even 934
        {800, 800, 2.0f, 800, 400, 0, 200},        // letterbox
        {640, 480, 4.0f / 3.0f, 640, 480, 0, 0},   // same shape: no bands
        {1280, 720, 4.0f / 3.0f, 960, 720, 160, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " aspect " << c.aspect);
        Device(c.w, c.h, c.aspect);
        const DisplayMapping& d = GetDisplayMapping();
        EXPECT_EQ(d.displayWidth, c.displayW);
        EXPECT_EQ(d.displayHeight, c.displayH);
        EXPECT_EQ(d.displayOffsetX, c.offsetX);
        EXPECT_EQ(d.displayOffsetY, c.offsetY);
    }
}

// l is -(100/768)*128 = -16.67 and r is (100/768)*1024 + l = 116.67. The one recorded ortho call
// comes from the single RecalculateDisplay inside Device. FlipProjection2DY then resends the
// matrix with the y scale's sign reversed.
TEST_F(DisplayMappingTest, OrthoMatrixSpansTheBands) {
    Device(1024, 768, 1.0f);
    // left -16.67, right 116.67, top 0 (y down), bottom 100: x' = 2x/(r-l) - (r+l)/(r-l).
    float l = -100.0f / 768.0f * 128.0f;
    float r = 100.0f / 768.0f * 1024.0f + l;
    EXPECT_NEAR(g_rec.ortho[0], 2.0f / (r - l), 1e-5);
    EXPECT_NEAR(g_rec.ortho[12], -(r + l) / (r - l), 1e-5);
    // Virtual y 0 is the top of the screen: the y scale is negative.
    EXPECT_NEAR(g_rec.ortho[5], -2.0f / 100.0f, 1e-5);
    EXPECT_EQ(g_rec.orthoCalls, 1);
    FlipProjection2DY();
    EXPECT_NEAR(g_rec.ortho[5], 2.0f / 100.0f, 1e-5);
}

// Virtual x 0 lands after the 128-pixel band, and 100 lands at 128+768 = 896. With bottom-up rows,
// virtual y 25 is row 768 - 25*7.68 = 576. Window rows run top-down, so window y 192 is virtual
// 25.
TEST_F(DisplayMappingTest, ConversionsBetweenWindowDeviceAndVirtual) {
    Device(1024, 768, 1.0f);
    // Bottom-up rows: virtual y 0 is target row 768.
    EXPECT_EQ(VirtualToTargetX(0.0f), 128);
    EXPECT_EQ(VirtualToTargetX(100.0f), 896);
    EXPECT_EQ(VirtualToTargetY(0.0f), 768);
    EXPECT_EQ(VirtualToTargetY(25.0f), 576);
    EXPECT_EQ(VirtualToDeviceX(50.0f), 512);
    EXPECT_EQ(VirtualToDeviceY(50.0f), 384);
    EXPECT_NEAR(WindowToVirtualX(512), 50.0f, 1e-4);
    EXPECT_NEAR(WindowToVirtualX(128), 0.0f, 1e-4);
    EXPECT_NEAR(WindowToVirtualY(192), 25.0f, 1e-4);
    EXPECT_NEAR(VirtualUnitsPerPixelX(), 100.0f / 768.0f, 1e-6);

    // A window shown at half the device size maps through the window/device ratio.
    GetDisplayMapping().windowWidth = 512;
    GetDisplayMapping().windowHeight = 384;
    // The window is half the device size, so the target x of 896 becomes 448, and window x 256 is
    // device x 512, which is virtual 50.
    EXPECT_EQ(VirtualToDeviceX(100.0f), 448);
    EXPECT_NEAR(WindowToVirtualX(256), 50.0f, 1e-4);

    // A top-left origin takes rows top-down; a render image maps across the bands.
    GetDisplayMapping().topLeftOrigin = true;
    EXPECT_EQ(VirtualToTargetY(25.0f), 192);
    GetDisplayMapping().renderImageSet = true;
    GetDisplayMapping().renderImageWidth = 256;
    GetDisplayMapping().renderImageHeight = 256;
    // A 256-pixel render image spans the full bounds from -16.67 to 116.67. So virtual 50 maps to
    // (50+16.67)/133.33*256 = 128.
    EXPECT_EQ(VirtualToTargetX(-16.6666667f), 0);
    EXPECT_EQ(VirtualToTargetX(50.0f), 128);
}

// Device is never called, so the mapping is still default: every conversion gives 0 and
// RecalculateDisplay sends no ortho constant.
TEST_F(DisplayMappingTest, WithoutVisibleAreaConversionsAreZero) {
    // Render mode 3: nothing was ever mapped.
    EXPECT_EQ(WindowToVirtualX(10), 0.0f);
    EXPECT_EQ(WindowToVirtualY(10), 0.0f);
    EXPECT_EQ(VirtualToTargetX(10.0f), 0);
    EXPECT_EQ(VirtualToDeviceY(10.0f), 0);
    EXPECT_EQ(VirtualUnitsPerPixelX(), 0.0f);
    RecalculateDisplay();
    EXPECT_EQ(g_rec.orthoCalls, 0);
}

// 320x480 gives a display aspect of 320/480 = 0.667. That call records one print refresh with true
// and one wall rebuild.
TEST_F(DisplayMappingTest, VirtualResolutionAndAspectCommands) {
    Device(1024, 768, 1.0f);
    SETVIRTUALRESOLUTION_0_L_L(320, 480);
    EXPECT_EQ(GETVIRTUALWIDTH_L_0(), 320);
    EXPECT_NEAR(GETDISPLAYASPECT_F_0(), 0.6666667f, 1e-6);
    EXPECT_EQ(g_rec.printRefreshes, std::vector<bool>{true});
    EXPECT_EQ(g_rec.wallsRebuilt, 1);
    SETDISPLAYASPECT_0_F(2.0f);
    // An aspect of 0 goes back to the virtual resolution's aspect. Each aspect call records a
    // print refresh with false, which accounts for the two entries after true.
    SETDISPLAYASPECT_0_F(0.0f);
    EXPECT_NEAR(GETDISPLAYASPECT_F_0(), 0.6666667f, 1e-6);
    EXPECT_NEAR(GetDisplayMapping().aspectCorrection, 1.0f, 1e-6);
    EXPECT_EQ(g_rec.printRefreshes, (std::vector<bool>{true, false, false}));

    // Sizes below 1 are raised to 1.
    SETVIRTUALRESOLUTION_0_L_L(0, -5);
    EXPECT_EQ(GETVIRTUALWIDTH_L_0(), 1);
    EXPECT_EQ(GETVIRTUALHEIGHT_L_0(), 1);

    // A negative aspect follows the device from then on.
    SETDISPLAYASPECT_0_F(-1.0f);
    EXPECT_NEAR(GETDISPLAYASPECT_F_0(), 1024.0f / 768.0f, 1e-6);
    UPDATEDEVICESIZE_0_L_L(800, 400);
    EXPECT_NEAR(GETDISPLAYASPECT_F_0(), 2.0f, 1e-6);
    EXPECT_EQ(GetDisplayMapping().displayWidth, 800.0f);
}

// Without a renderer the aspect stays at the virtual 100/100, and the script scissor is not
// recorded.
TEST_F(DisplayMappingTest, AspectWithoutRendererIsLeftAlone) {
    GetDisplayMapping().virtualWidth = GetDisplayMapping().virtualHeight = 100;
    SETVIRTUALRESOLUTION_0_L_L(100, 100);
    SETDISPLAYASPECT_0_F(0.6666667f);
    EXPECT_EQ(GETDISPLAYASPECT_F_0(), 1.0f);
    SETSCISSOR_0_F_F_F_F(1, 2, 3, 4);
    EXPECT_FALSE(GetDisplayMapping().scriptScissor);
}

// A zero size makes the mapping ask the renderer window for its client size. The new 640x480 then
// reaches the device and window sizes, the resolution constant, the camera aspect and the
// viewport.
TEST_F(DisplayMappingTest, DeviceSizeOfZeroAsksTheWindowAndKeepsTheLastSize) {
    Device(1024, 768, 1.0f);
    g_rec.clientWidth = 640;
    g_rec.clientHeight = 480;
    UPDATEDEVICESIZE_0_L_L(0, 0);
    EXPECT_EQ(g_rec.resizeAsks, 1);
    EXPECT_EQ(GETDEVICEWIDTH_L_0(), 640);
    EXPECT_EQ(GETWINDOWHEIGHT_L_0(), 480);
    EXPECT_EQ(g_rec.resolution[0], 640.0f);
    EXPECT_NEAR(g_rec.cameraAspect, 640.0f / 480.0f, 1e-6);
    EXPECT_EQ(g_rec.viewport[2], 640);

    // Minimised: the window reports nothing; the old sizes remain.
    g_rec.clientWidth = g_rec.clientHeight = 0;
    // The hook now reports 0x0, which leaves 640x480 in place.
    UPDATEDEVICESIZE_0_L_L(0, 0);
    EXPECT_EQ(GETDEVICEWIDTH_L_0(), 640);
    EXPECT_EQ(GETWINDOWWIDTH_L_0(), 640);
    EXPECT_EQ(GETDEVICEHEIGHT_L_0(), 480);
}

// The corners come in reversed and are put in order first. Virtual x 0..50 maps to columns
// 128..512. Virtual y 0..50 maps to bottom-up rows 384..768, giving origin 384 and height 384.
TEST_F(DisplayMappingTest, ScriptScissorOrdersCornersAndSurvivesRecalculation) {
    Device(1024, 768, 1.0f);
    // Bottom-up rows: the lower target row comes from the larger virtual y.
    SETSCISSOR_0_F_F_F_F(50, 0, 0, 50);
    EXPECT_EQ(std::vector<int>(g_rec.scissor, g_rec.scissor + 4), (std::vector<int>{128, 384, 384, 384}));
    // The script scissor is kept in virtual units and mapped again at the new size, so every value
    // doubles.
    UPDATEDEVICESIZE_0_L_L(2048, 1536);
    EXPECT_EQ(std::vector<int>(g_rec.scissor, g_rec.scissor + 4), (std::vector<int>{256, 768, 768, 768}));
    // All zero turns every scissor off, the letterbox one as well.
    SETSCISSOR_0_F_F_F_F(0, 0, 0, 0);
    EXPECT_EQ(std::vector<int>(g_rec.scissor, g_rec.scissor + 4), (std::vector<int>{0, 0, 0, 0}));
    // Only after the script scissor is cleared does the letterbox scissor come back at the new
    // size: a 256 band and a 1536 square.
    ClearScriptScissor();
    RecalculateDisplay();
    EXPECT_EQ(std::vector<int>(g_rec.scissor, g_rec.scissor + 4), (std::vector<int>{256, 0, 1536, 1536}));
}

// No Device call here: only the virtual size is set. The offset call and the zoom call each
// destroy the physics walls, hence the count of 2. A zoom of 0 is clamped to 0.001.
TEST_F(DisplayMappingTest, ViewOffsetZoomAndWorldScreenConversions) {
    GetDisplayMapping().virtualWidth = GetDisplayMapping().virtualHeight = 100;
    SETVIEWOFFSET_0_F_F(10, 20);
    SETVIEWZOOM_0_F(0.0f);
    EXPECT_EQ(GETVIEWZOOM_F_0(), 0.001f);
    EXPECT_EQ(g_rec.wallsDestroyed, 2);
    SETVIEWZOOM_0_F(2.0f);
    // In zoom mode 0, world x 15 becomes (15-10)*2 = 10, and screen y 10 becomes 10/2+20 = 25.
    EXPECT_FLOAT_EQ(WORLDTOSCREENX_F_F(15), 10.0f);
    EXPECT_FLOAT_EQ(SCREENTOWORLDY_F_F(10), 25.0f);
    // Any non-zero mode is stored as 1, which zooms about the centre (50, 50) of the virtual
    // screen. World y 70 becomes (70-50-20)*2+50 = 50.
    SETVIEWZOOMMODE_0_L(7);
    EXPECT_EQ(GetDisplayMapping().viewZoomMode, 1);
    EXPECT_FLOAT_EQ(WORLDTOSCREENX_F_F(60), 50.0f); // (60 - 50 - 10) * 2 + 50
    EXPECT_FLOAT_EQ(WORLDTOSCREENY_F_F(70), 50.0f);
    EXPECT_FLOAT_EQ(SCREENTOWORLDX_F_F(50), 60.0f);
    EXPECT_FLOAT_EQ(SCREENTOWORLDX_F_F(WORLDTOSCREENX_F_F(33.0f)), 33.0f);
    EXPECT_EQ(GETVIEWOFFSETX_F_0(), 10.0f);
    EXPECT_EQ(GETVIEWOFFSETY_F_0(), 20.0f);
}

TEST_F(DisplayMappingTest, PackedColoursAndBorderFollowingTheClearColour) {
    // Red sits in the lowest byte and alpha in the highest. The three-channel form uses alpha 255.
    EXPECT_EQ(static_cast<uint32_t>(MAKECOLOR_L_L_L_L(255, 0, 0)), 0xFF0000FFu);
    EXPECT_EQ(static_cast<uint32_t>(MAKECOLOR_L_L_L_L_L(1, 2, 3, 4)), 0x04030201u);
    int c = MAKECOLOR_L_L_L_L_L(10, 20, 30, 200);
    EXPECT_EQ(GETCOLORRED_L_L(c), 10);
    EXPECT_EQ(GETCOLORGREEN_L_L(c), 20);
    EXPECT_EQ(GETCOLORBLUE_L_L(c), 30);
    EXPECT_EQ(GETCOLORALPHA_L_L(c), 200);
    // A channel above 255 spills into the next one.
    EXPECT_EQ(static_cast<uint32_t>(MAKECOLOR_L_L_L_L(256, 0, 0)), 0xFF000100u);

    // Until SETBORDERCOLOR is called, the clear colour sets the border colour too. After it,
    // clearing to green leaves the border's blue as it was.
    SETCLEARCOLOR_0_L_L_L(255, 0, 0);
    EXPECT_EQ(GetDisplayMapping().borderColor[0], 1.0f);
    SETBORDERCOLOR_0_L_L_L(0, 0, 255);
    SETCLEARCOLOR_0_L_L_L(0, 255, 0);
    EXPECT_EQ(GetDisplayMapping().borderColor[2], 1.0f);
    EXPECT_EQ(GetDisplayMapping().clearColor[1], 1.0f);
}

TEST_F(DisplayMappingTest, IntendedDeviceSizeMessageShowsOncePerProcess) {
    SetMessageBoxProvider([](const char* title, const char* text, MessageBoxIcon) {
        g_boxes.push_back(std::string(title) + ":" + text);
    });
    // Only the first call shows a box. The resolution mode of 5 below is stored as 1.
    SETINTENDEDDEVICESIZE_0_L_L(480, 320);
    SETINTENDEDDEVICESIZE_0_L_L(480, 320);
    SetMessageBoxProvider(nullptr);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_NE(g_boxes[0].find("SetIntendedDeviceSize() has been removed from Orvalis"), std::string::npos);
    EXPECT_EQ(GETCLIPSPACEMODE_L_0(), 0);
    SETRESOLUTIONMODE_0_L(5);
    EXPECT_EQ(GetDisplayMapping().resolutionMode, 1);
}

} // namespace
