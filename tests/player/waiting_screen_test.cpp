// The waiting screen's layout, buttons and texts with the engine started on OpenGL 2.
#include "player/waiting_screen.h"

#include "player/player_app.h"

#include "commands/command_handlers.h"
#include "core/display_mapping.h"
#include "core/input.h"
#include "engine/engine_test_fixture.h"
#include "scene2d/sprite.h"
#include "scene2d/text.h"

using namespace QEL;
using namespace QELTest;

namespace {

// Each test gets an engine started on OpenGL 2 in a 400 by 300 window, plus a built screen_ that
// is freed before the engine's own teardown.
class WaitingScreenTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Without a display the test is skipped here, before the screen is built.
        if (!Start(2, 400, 300)) GTEST_SKIP() << "no display";
        screen_.Build();
    }
    void TearDown() override {
        screen_.Free();
        EngineTest::TearDown();
    }
    // Only the device size changes before Layout runs again, so each call sees a new screen shape.
    void LayOutFor(int width, int height) {
        DisplayMapping& d = GetDisplayMapping();
        d.deviceWidth = width;
        d.deviceHeight = height;
        screen_.Layout();
    }
    // A left click at window pixels, then the input update that makes it a fresh press.
    static void Click(int x, int y) {
        OnMouseMove(0, x, y);
        OnMouseLeftButton(0, 1);
        UpdateInput();
    }
    // Lets the button go so that the next Click is a new press rather than a held one.
    static void Release() {
        OnMouseLeftButton(0, 0);
        UpdateInput();
    }
    // Quit callback for Update: it counts into the int that context points to.
    static void CountQuit(void* context) { ++*static_cast<int*>(context); }

    WaitingScreen screen_;
};

TEST_F(WaitingScreenTest, LandscapeAndPortraitLayouts) {
    LayOutFor(1920, 1080);
    const cSprite* logo = screen_.GetSprite(WaitingScreen::kLogo);
    // The expected sizes keep each image's shape. The logo is 62 high, so it is 62 × 1080 / 1920 =
    // 34.875 wide. The power button is 10 high, so it is 5.625 wide and sits 1 in from the right:
    // 100 − 1 − 5.625 = 93.375.
    EXPECT_NEAR(logo->width, 34.875f, 1e-3f);
    EXPECT_FLOAT_EQ(logo->height, 62.0f);
    EXPECT_FLOAT_EQ(logo->GetXByOffset(), 50.0f);
    EXPECT_FLOAT_EQ(logo->GetYByOffset(), 48.0f);
    const cSprite* power = screen_.GetSprite(WaitingScreen::kPower);
    EXPECT_NEAR(power->width, 5.625f, 1e-4f);
    EXPECT_FLOAT_EQ(power->height, 10.0f);
    EXPECT_NEAR(power->GetX(), 93.375f, 1e-4f);
    EXPECT_FLOAT_EQ(power->GetY(), 1.0f);

    LayOutFor(1080, 1920);
    EXPECT_FLOAT_EQ(screen_.GetSprite(WaitingScreen::kHelpPage)->width, 100.0f);
    EXPECT_NEAR(screen_.GetSprite(WaitingScreen::kHelpPage)->height, 70.3125f, 1e-4f);
    std::vector<float> ys;
    for (int i = 0; i < 4; ++i) ys.push_back(screen_.GetText(i)->y);
    EXPECT_EQ(ys, (std::vector<float>{80, 86, 89, 97}));

    LayOutFor(1080, 2160);
    ys.clear();
    for (int i = 0; i < 4; ++i) ys.push_back(screen_.GetText(i)->y);
    // On the taller 1080 by 2160 screen all four texts move up by 5 and keep their gaps of 6, 3
    // and 8.
    EXPECT_EQ(ys, (std::vector<float>{75, 81, 84, 92}));
    screen_.SetStatusTexts("WAITING", "hint one", "hint two");
    // Text 4 lists the device's addresses, with a heading line for IPv6.
    const std::string addresses = screen_.GetText(4)->GetString().GetText();
    EXPECT_NE(addresses.find("\nDevice IPv6\n"), std::string::npos) << addresses;
}

TEST_F(WaitingScreenTest, HelpOpensOnItsIconAndAnyPressClosesIt) {
    LayOutFor(400, 300); // the window: the help icon spans window pixels 4 to 34 across
    int quits = 0;
    Click(10, 10);
    screen_.Update(CountQuit, &quits);
    EXPECT_TRUE(screen_.IsHelpShown());
    Release();
    // At 400 by 300 the power button is 7.5 wide, spanning 91.5 to 99 and 1 to 11 of 100. That is
    // about pixels 366 to 396 across and 3 to 33 down, so (395, 10) lands on it.
    Click(395, 10); // on the power button, but the press only closes the help
    screen_.Update(CountQuit, &quits);
    EXPECT_FALSE(screen_.IsHelpShown());
    EXPECT_EQ(quits, 0);
    Release();
    Click(395, 10);
    screen_.Update(CountQuit, &quits);
    EXPECT_EQ(quits, 1);
    Release();
    EXPECT_EQ(screen_.GetSpinnerAngle(), 3); // a degree a drawn frame
}

// The app's own waiting screen is built, laid out and freed here, apart from the fixture's
// screen_.
TEST_F(WaitingScreenTest, AnOpenHelpPageHoldsTheRunUntilAPressClosesIt) {
    PlayerApp app;
    LayOutFor(400, 300);
    app.GetWaitingScreen().Build();
    app.GetWaitingScreen().Layout();
    Click(10, 10); // the help icon, in a waiting pass
    app.AppLoop();
    Release();
    ASSERT_TRUE(app.GetWaitingScreen().IsHelpShown());
    // The run would end at once (no program is loaded) if it were given a slice.
    app.StartIdeRun(false);
    // Both passes stay in kRunning with the waiting texts shown, because the open help page holds
    // the run.
    for (int pass = 0; pass < 2; ++pass) {
        app.AppLoop();
        EXPECT_EQ(app.GetState(), PlayerApp::kRunning);
        EXPECT_EQ(app.GetWaitingTexts().name, "WAITING");
        EXPECT_EQ(app.GetWaitingTexts().hint2, "top of the screen for 5 seconds");
    }
    Click(200, 150);
    app.AppLoop();
    Release();
    EXPECT_FALSE(app.GetWaitingScreen().IsHelpShown());
    EXPECT_EQ(app.GetState(), PlayerApp::kRunning);
    app.GetWaitingScreen().Free();
}

TEST_F(WaitingScreenTest, StatusTextsAndTheBuildLine) {
    LayOutFor(400, 300);
    screen_.SetStatusTexts("CONNECTED", "first", "second");
    EXPECT_STREQ(screen_.GetText(0)->GetString().GetText(), "CONNECTED");
    EXPECT_EQ(std::string(screen_.GetText(3)->GetString().GetText()),
              std::string("Built ") + __DATE__ + " (OpenGL 2)");
    // rfind at position 0 returns 0 only when the text starts with the prefix.
    EXPECT_EQ(std::string(screen_.GetText(4)->GetString().GetText()).rfind("Device IPv4: ", 0), 0u);
}

} // namespace
