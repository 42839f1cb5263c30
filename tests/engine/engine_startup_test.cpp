#include "commands/command_handlers.h"
#include "core/display_mapping.h"
#include "core/engine_timer.h"
#include "core/frame_timing.h"
#include "engine/family_hooks.h"
#include "engine/master_reset.h"
#include "engine_test_fixture.h"
#include "physics3d/physics_world3d.h"
#include "renderer/renderer.h"
#include "renderer/shader.h"
#include "scene2d/frame_buffer.h"

#include <cmath>
#include <memory>
#include <string>

using namespace QEL;
using QELTest::EngineTest;

namespace {

// The colour of one pixel of the back buffer (r, g, b), rows counted from the bottom whatever
// the back end's origin.
std::vector<int> Pixel(int x, int y) {
    uint8_t* pixels = nullptr;
    Renderer* renderer = ActiveRenderer();
    if (renderer->topLeftOrigin) y = renderer->surfaceHeight - 1 - y;
    renderer->GetScreenPixels(&pixels, x, y, 1, 1);
    std::unique_ptr<uint8_t[]> owned(pixels);
    if (!pixels) return {};
    return {pixels[0], pixels[1], pixels[2]};
}

TEST_F(EngineTest, RenderModeThreeStartsWithoutRendererOrDefaults) {
    SetErrorMode(2);
    ASSERT_TRUE(Start(3));
    EXPECT_EQ(ActiveRenderer(), nullptr);
    EXPECT_EQ(GETVIRTUALWIDTH_L_0(), 0);
    EXPECT_EQ(GETVIRTUALHEIGHT_L_0(), 0);
    EXPECT_EQ(GetErrorMode(), 1);
    EXPECT_EQ(GetMainWindowHandle(), nullptr);
    EXPECT_GE(TIMER_F_0(), 0.0f);
    EXPECT_LT(TIMER_F_0(), 5.0f);
    EXPECT_TRUE(Reports().empty());

    // Without a renderer the frame still keeps time and holds 60 frames a second.
    EXPECT_EQ(GetFrameTiming().limiterMode, kLimiterSleepThenSpin);
    for (int i = 0; i < 3; ++i) SYNC_0_0();
    EXPECT_GE(GETFRAMETIME_F_0(), 1.0f / 60.0f - 1e-4f);
    EXPECT_GT(SCREENFPS_F_0(), 0.0f);
    // The commands that need a renderer do nothing.
    SETVSYNC_0_L(1);
    EXPECT_EQ(GetFrameTiming().limiterMode, kLimiterSleepThenSpin);
    CLEARSCREEN_0_0();
    UPDATE_0_F(0.0f);
}

TEST_F(EngineTest, RenderModeZeroFallsBackToOpenGL2) {
    if (!Start(0, 300, 200)) GTEST_SKIP() << "no display";
    ASSERT_NE(ActiveRenderer(), nullptr);
    EXPECT_EQ(ActiveRenderer()->GetRendererType(), kRendererOpenGL2);
    EXPECT_TRUE(Reported("warning:Using OpenGL2"));
    EXPECT_EQ(GetErrorMode(), 1);
    EXPECT_EQ(GETDEVICEWIDTH_L_0(), 300);
    EXPECT_EQ(GETDEVICEHEIGHT_L_0(), 200);
    EXPECT_EQ(GETWINDOWWIDTH_L_0(), 300);
    EXPECT_EQ(GETVIRTUALWIDTH_L_0(), 100);
    // Start-up leaves the 2 : 3 display aspect: a 300 x 200 device is pillarboxed.
    EXPECT_NEAR(GETDISPLAYASPECT_F_0(), 0.6666667f, 1e-6);
    EXPECT_EQ(GetDisplayMapping().displayWidth, 134.0f);
    EXPECT_EQ(GetDisplayMapping().displayOffsetX, 83.0f);
    // Start-up turns vertical sync on: no limiter on top of it.
    EXPECT_TRUE(GetFrameTiming().vsync);
    EXPECT_EQ(GetFrameTiming().limiterMode, kLimiterOff);
    EXPECT_EQ(GetDefaultShaders().color != nullptr, true);
    const float* dir = ShaderGlobals().lightDir.GetValues();
    ASSERT_NE(dir, nullptr);
    EXPECT_FLOAT_EQ(dir[1], -0.7428f);
    // The 3D scene's share: fog from 50 to 700 with its start-up colour, shadow parameters from
    // camera 1's far range and a 1024 x 1024 map.
    const float* fog = ShaderGlobals().fogRange.GetValues();
    EXPECT_NEAR(fog[1], -4.0f / 650.0f, 1e-8);
    EXPECT_FLOAT_EQ(ShaderGlobals().fogColor1.GetValues()[0], 0.63f);
    const float* shadow = ShaderGlobals().shadowParams.GetValues();
    EXPECT_EQ(std::vector<float>(shadow, shadow + 4),
              (std::vector<float>{1000.0f, 0.001f, 1.0f / 1024, 1.0f / 1024}));
    EXPECT_EQ(GETSHADOWMAPPINGSUPPORTED_L_0(), 1);
}

TEST_F(EngineTest, FailedRendererStartsAreReportedWithoutThrowing) {
    struct Case {
        int mode;
        const char* report;
    };
    const Case cases[] = {{1, "error:Failed to initialise Vulkan"},
                          {7, "error:Unknown render mode parameter"}};
    // The error mode start-up leaves (renderer failures then report without throwing).
    SetErrorMode(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Reports().clear();
        SetupRenderer(nullptr, c.mode, 0);
        EXPECT_EQ(ActiveRenderer(), nullptr);
        EXPECT_TRUE(Reported(c.report));
    }
    // No window for OpenGL 2 to draw on: reported, and start-up stops before the defaults.
    Reports().clear();
    ASSERT_TRUE(Start(3));
    SetupRenderer(nullptr, 2, 0);
    EXPECT_EQ(ActiveRenderer(), nullptr);
    EXPECT_TRUE(Reported("error:Failed to setup renderer window"));
    InitEngineCommon();
    EXPECT_EQ(GetDefaultShaders().color, nullptr);
}

TEST_F(EngineTest, SwapPresentsAndClearsToTheClearAndBorderColours) {
    ForEachBackend(300, 200, [&] {
        SETCLEARCOLOR_0_L_L_L(255, 0, 0);
        SYNC_0_0();
        // The border follows the clear colour until it is given its own.
        EXPECT_EQ(Pixel(10, 100), (std::vector<int>{255, 0, 0}));
        EXPECT_EQ(Pixel(150, 100), (std::vector<int>{255, 0, 0}));
        SETBORDERCOLOR_0_L_L_L(0, 0, 255);
        SWAP_0_0();
        EXPECT_EQ(Pixel(10, 100), (std::vector<int>{0, 0, 255}));
        EXPECT_EQ(Pixel(290, 100), (std::vector<int>{0, 0, 255}));
        EXPECT_EQ(GetFrameTiming().screenCleared, 1);

        // Without bands the whole target takes the clear colour.
        SETDISPLAYASPECT_0_F(1.5f);
        SWAP_0_0();
        EXPECT_EQ(Pixel(10, 100), (std::vector<int>{255, 0, 0}));
    });
}

TEST_F(EngineTest, SyncUpdatesBeforeItSwaps) {
    if (!Start(2)) GTEST_SKIP() << "no display";
    SETSYNCRATE_0_F_L(0.0f, 0);
    EXPECT_FALSE(GetFrameTiming().vsync);
    SYNC_0_0();
    SYNC_0_0();
    // "qel_time" was taken by UPDATE, before SWAP ended the frame.
    float updateTime = ShaderGlobals().time.GetValues()[0];
    EXPECT_GT(updateTime, 0.0f);
    EXPECT_LE(updateTime, GetFrameTiming().previousFrameEnd);
    EXPECT_NEAR(ShaderGlobals().sinTime.GetValues()[0], std::sin(updateTime), 1e-5);
    EXPECT_GT(GETDRAWINGTIME_F_0(), 0.0f);
    // UPDATE with 0 steps by the last frame time; polygons come from the 3D pass.
    EXPECT_EQ(GETPOLYGONSDRAWN_L_0(), 0);
}

// Where the driver refuses the swap interval (Mesa under Xvfb), vsync leaves the pacing to the
// limiter at the display's rate; the script's own rate and vsync off keep their meaning, and the
// window-size path finds the refusal again. Scripts still read vsync on; nothing is reported.
TEST_F(EngineTest, RefusedVSyncIsPacedAtTheDisplayRate) {
    if (!Start(2)) GTEST_SKIP() << "no display";
    if (ActiveRenderer()->swapIntervalHonoured) GTEST_SKIP() << "the driver paces presentation itself";
    FrameTiming& frame = GetFrameTiming();
    EXPECT_TRUE(frame.vsync);
    EXPECT_EQ(frame.limiterMode, kLimiterOff);
    float period = frame.vsyncFallbackPeriod;
    EXPECT_GT(period, 1.0f / 250.0f);
    EXPECT_LE(period, 1.0f / 23.0f);

    SWAP_0_0();
    UpdateTimer();
    double start = GetElapsedSeconds();
    for (int i = 0; i < 20; ++i) SYNC_0_0();
    UpdateTimer();
    EXPECT_GE(GetElapsedSeconds() - start, 19.5 * period);

    SETSYNCRATE_0_F_L(0.0f, 0);
    EXPECT_EQ(frame.vsyncFallbackPeriod, 0.0f);
    EXPECT_EQ(frame.syncPeriod, 0.0f);
    SETVSYNC_0_L(1);
    EXPECT_EQ(frame.vsyncFallbackPeriod, period);
    SETVSYNC_0_L(0);
    EXPECT_EQ(frame.vsyncFallbackPeriod, 0.0f);
    EXPECT_EQ(frame.limiterMode, kLimiterSleepThenSpin);
    SETVSYNC_0_L(1);
    SETWINDOWSIZE_0_L_L_L(300, 200, 0);
    EXPECT_EQ(frame.vsyncFallbackPeriod, period);
    EXPECT_EQ(frame.limiterMode, kLimiterOff);
    EXPECT_TRUE(Reports().empty()) << Reports().front();
}

TEST_F(EngineTest, MasterResetRestoresTheDefaults) {
    if (!Start(2, 400, 300)) GTEST_SKIP() << "no display";
    SETVIRTUALRESOLUTION_0_L_L(640, 480);
    SETVIEWOFFSET_0_F_F(5, 6);
    SETVIEWZOOM_0_F(3);
    SETVIEWZOOMMODE_0_L(1);
    SETSCISSOR_0_F_F_F_F(1, 2, 3, 4);
    SETCLEARCOLOR_0_L_L_L(9, 9, 9);
    SETBORDERCOLOR_0_L_L_L(1, 1, 1);
    SETSYNCRATE_0_F_L(30, 1);
    SetErrorMode(0);
    EXPECT_EQ(CREATEMEMBLOCK_L_L(4), 100001);
    EXPECT_EQ(CREATEMEMBLOCK_L_L(4), 100002);
    int first[3] = {RANDOM_L_0(), RANDOM_L_0(), RANDOM_L_0()};

    ResetEngineDefaults();
    EXPECT_EQ(GETVIRTUALWIDTH_L_0(), 100);
    EXPECT_EQ(GETVIRTUALHEIGHT_L_0(), 100);
    EXPECT_NEAR(GETDISPLAYASPECT_F_0(), 0.6666667f, 1e-6);
    EXPECT_FALSE(GetDisplayMapping().scriptScissor);
    EXPECT_EQ(GETVIEWOFFSETX_F_0(), 0.0f);
    EXPECT_EQ(GETVIEWZOOM_F_0(), 1.0f);
    EXPECT_EQ(GetDisplayMapping().viewZoomMode, 0);
    EXPECT_EQ(GetDisplayMapping().clearColor[0], 0.0f);
    EXPECT_EQ(GetDisplayMapping().borderColor[0], 0.0f);
    EXPECT_EQ(GetErrorMode(), 1);
    EXPECT_EQ(GetFrameTiming().limiterMode, kLimiterSleepThenSpin);
    EXPECT_NEAR(GetFrameTiming().syncPeriod, 1.0f / 60.0f, 1e-7);
    EXPECT_TRUE(GetFrameTiming().vsync);
    EXPECT_EQ(GetCurrentFolder(), "media/");
    // Automatic IDs start at 100,001 again, and the integer generator repeats.
    EXPECT_EQ(CREATEMEMBLOCK_L_L(4), 100001);
    int again[3] = {RANDOM_L_0(), RANDOM_L_0(), RANDOM_L_0()};
    ResetEngineDefaults();
    int third[3] = {RANDOM_L_0(), RANDOM_L_0(), RANDOM_L_0()};
    EXPECT_EQ(std::vector<int>(again, again + 3), std::vector<int>(third, third + 3));
    (void)first;
    const float* fog = ShaderGlobals().fogRange.GetValues();
    ASSERT_NE(fog, nullptr);
    EXPECT_NEAR(fog[1], -0.006153846f, 1e-8);
}

// The shadow pass's depth targets are frame buffers on the shared list: the engine's clean-up frees
// each exactly once, whichever family owns it.
TEST_F(EngineTest, CleanUpAfterShadowedFramesFreesEveryFrameBufferOnce) {
    if (!Start(2, 200, 150)) GTEST_SKIP() << "no display";
    for (int mode : {1, 3}) {
        SETSHADOWMAPPINGMODE_0_L(mode);
        CREATEOBJECTBOX_0_L_F_F_F(mode, 1, 1, 1);
        SETOBJECTCASTSHADOW_0_L_L(mode, 1);
        SYNC_0_0();
    }
    ASSERT_NE(cFrameBuffer::ListHead(), nullptr);
    EngineCleanUp();
    started_ = false;
    EXPECT_EQ(cFrameBuffer::ListHead(), nullptr);
}

// The player ends through the engine's clean-up: what the program left (sprites, images, tweens,
// 3D physics worlds) goes with it rather than with the process.
TEST_F(EngineTest, CleanUpDeletesWhatTheProgramLeft) {
    if (!Start(2, 200, 150)) GTEST_SKIP() << "no display";
    int image = CREATEIMAGECOLOR_L_L_L_L_L(255, 0, 0, 255);
    int sprite = CREATESPRITE_L_L(image);
    int tween = CREATETWEENSPRITE_L_F(1.0f);
    CREATE3DPHYSICSWORLD_0_0();
    CREATE3DPHYSICSDYNAMICBODY_0_L(CREATEOBJECTBOX_L_F_F_F(1, 1, 1));
    ASSERT_FALSE(PhysicsWorlds3D().empty());
    EngineCleanUp();
    started_ = false;
    EXPECT_EQ(GETSPRITEEXISTS_L_L(sprite), 0);
    EXPECT_EQ(GETIMAGEEXISTS_L_L(image), 0);
    EXPECT_EQ(GETTWEENEXISTS_L_L(tween), 0);
    EXPECT_TRUE(PhysicsWorlds3D().empty());
}

TEST_F(EngineTest, MasterResetWithoutRendererLeavesTheSquareAspect) {
    ASSERT_TRUE(Start(3));
    ResetEngineDefaults();
    EXPECT_EQ(GETVIRTUALWIDTH_L_0(), 100);
    EXPECT_EQ(GETDISPLAYASPECT_F_0(), 1.0f);
    EXPECT_EQ(ActiveRenderer(), nullptr);
}

// A background extraction would go on writing into the folders the reset changes: it is ended
// and waited for first.
TEST_F(EngineTest, MasterResetEndsARunningExtraction) {
    ASSERT_TRUE(Start(3));
    OPENTOWRITE_0_L_S(1, "one.dat"); // stored, not deflated: quick to add
    WRITEBYTE_0_L_L(1, 120);
    CLOSEFILE_0_L(1);
    CREATEZIP_0_L_S(1, "many.zip");
    for (int i = 0; i < 1000; ++i) ADDZIPENTRY_0_L_S_S(1, "one.dat", ("e" + std::to_string(i)).c_str());
    CLOSEZIP_0_L(1);
    EXTRACTZIPASYNC_0_S_S_S("many.zip", "out", "");
    ResetEngineDefaults();
    EXPECT_EQ(GETZIPEXTRACTCOMPLETE_L_0(), 1);
    EXPECT_TRUE(Reports().empty());
}

} // namespace

namespace {

TEST_F(EngineTest, PrintTextFollowsTheDisplayAndTextsAreRefreshed) {
    if (!Start(2, 400, 300)) GTEST_SKIP() << "no display";
    ASSERT_TRUE(PrintTextExists());
    CREATETEXT_0_L_S(1, "ab");
    const float before = GETTEXTTOTALWIDTH_F_L(1);
    // A wider display aspect makes the bitmap letters narrower in virtual units at once.
    SETDISPLAYASPECT_0_F(2.0f);
    const float after = GETTEXTTOTALWIDTH_F_L(1);
    EXPECT_GT(after, 0.0f);
    EXPECT_NE(after, before);
    // The print size follows a new virtual resolution until the script sets one.
    SETVIRTUALRESOLUTION_0_L_L(300, 200);
    SETPRINTSIZE_0_F(7.0f);
    SETVIRTUALRESOLUTION_0_L_L(600, 200);
    PRINT_0_S("hello");
    DrawPrintText();
    // With a print text, a font ID naming no font is reported.
    SETPRINTFONT_0_L(100001);
    EXPECT_TRUE(Reported("error:Failed to set Print font, font 100001 does not exist"));
    ResetEngineDefaults();
    EXPECT_EQ(GETTEXTEXISTS_L_L(1), 0);
    EXPECT_TRUE(PrintTextExists());
}

} // namespace
