// Input state driven through its event entry points and the per-frame update, read through the
// script commands: keys and characters, mouse buttons and capture, touches, the generic controls,
// joysticks on SDL's virtual joysticks, and sensors from readings the test publishes. The X server
// paths (xdotool, the real loop) are tested with assembled programs in tests/interpreter.
#include "commands/command_handlers.h"
#include "core/display_mapping.h"
#include "core/engine_timer.h"
#include "core/frame_timing.h"
#include "core/input.h"
#include "foundation/random.h"
#include "support/captured_reports.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using QELTest::CapturedReports;

// Each test starts with default hooks and a reset input state. Window, device and virtual sizes
// are all 200 x 100 with no offset, so coordinates given to events read back unchanged as world
// and pointer positions.
class InputTest : public testing::Test {
protected:
    void SetUp() override {
        // The hooks are cleared before the reset, so ResetInputState runs with no hit tests or
        // overlay checks left by an earlier test.
        QEL::GetInputHooks() = QEL::InputHooks{};
        QEL::ResetInputState();
        QEL::StartInput();
        // Window pixels are virtual units: a 200 x 100 window showing a 200 x 100 virtual screen.
        QEL::DisplayMapping& d = QEL::GetDisplayMapping();
        // The process's own mapping is kept here and put back in TearDown.
        saved_ = d;
        d.virtualWidth = d.windowWidth = d.deviceWidth = 200;
        d.virtualHeight = d.windowHeight = d.deviceHeight = 100;
        d.displayWidth = 200.0f;
        d.displayHeight = 100.0f;
        d.displayOffsetX = d.displayOffsetY = 0.0f;
        // At 1/60 s the held WASD stick rises by 0.05 per frame, the figure
        // TheWasdJoystickRisesWithFrameTimeAndFallsPerFrame is built on.
        QEL::GetFrameTiming().frameTime = 1.0f / 60.0f;
        QEL::SETRAWTOUCHMOVESENSITIVITY_0_L(6);
    }

    void TearDown() override {
        QEL::GetInputHooks() = QEL::InputHooks{};
        QEL::ResetInputState();
        // Drops the engine's joystick slots, so devices one JoystickTest detects are not seen by
        // the next.
        QEL::CloseJoysticks();
        // The sensor tests change the orientation; 1 is the value GETORIENTATION_L_0 reads in a
        // fresh test.
        QEL::SetScreenOrientation(1);
        QEL::GetDisplayMapping() = saved_;
        // GETCHARBUFFER_S_0 returns a new[] array the caller owns and empties the buffer. Deleting
        // it here drains whatever text a test left.
        delete[] QEL::GETCHARBUFFER_S_0();
    }

    // Pressed and released edges last from one call to the next. A press or release made between
    // calls is applied at the next call.
    static void Frame() { QEL::UpdateInput(); }

    // A virtual key as the window procedure hands it over.
    static void Down(uint32_t vk) {
        // Both entry points run for every key. One virtual key can set several codes, as
        // DigitsDriveTheirSharedAndOwnCodes checks.
        QEL::TranslateKeyDown(vk);
        QEL::OnKeyDown(vk);
    }
    static void Up(uint32_t vk) {
        QEL::TranslateKeyUp(vk);
        QEL::OnKeyUp(vk);
    }

    static std::string TakeBuffer() {
        // The unique_ptr frees the array after its text is copied into the returned string.
        std::unique_ptr<char[]> text(QEL::GETCHARBUFFER_S_0());
        return text.get();
    }

    QEL::DisplayMapping saved_;
};

// ---- keyboard -------------------------------------------------------------------------------------

TEST_F(InputTest, PressAndReleaseBetweenFramesShowEachForOneFrame) {
    // Before any frame, the press reads as pressed and held even though the key is already up: the
    // release waits for the frame.
    Down(65);
    Up(65);
    EXPECT_EQ(QEL::GETRAWKEYPRESSED_L_L(65), 1);
    EXPECT_EQ(QEL::GETRAWKEYSTATE_L_L(65), 1);
    Frame();
    EXPECT_EQ(QEL::GETRAWKEYPRESSED_L_L(65), 0);
    EXPECT_EQ(QEL::GETRAWKEYRELEASED_L_L(65), 1);
    EXPECT_EQ(QEL::GETRAWKEYSTATE_L_L(65), 0);
    Frame();
    EXPECT_EQ(QEL::GETRAWKEYRELEASED_L_L(65), 0);
    EXPECT_EQ(QEL::GETRAWLASTKEY_L_0(), 65);

    // Released and pressed again within one frame: the pending release wins, the second press is
    // not seen until the next key-down.
    Down(66);
    Up(66);
    Down(66);
    // The key is down again, yet after the frame the release is what reads. The state stays 0.
    Frame();
    EXPECT_EQ(QEL::GETRAWKEYRELEASED_L_L(66), 1);
    EXPECT_EQ(QEL::GETRAWKEYSTATE_L_L(66), 0);
}

TEST_F(InputTest, DigitsDriveTheirSharedAndOwnCodes) {
    struct Case {
        uint32_t vk;
        std::vector<int> down;
        std::vector<int> up;
    };
    // Keypad 5 holds 101 and 53 but not 268; main-row 5 holds 53 and 268 but not 101. A release
    // clears every code its key set.
    const Case cases[] = {
        {101, {101, 53}, {268}}, // keypad 5
        {53, {53, 268}, {101}},  // main-row 5
        {48, {48, 263}, {96}},   // main-row 0
    };
    for (const Case& c : cases) {
        Down(c.vk);
        for (int code : c.down) EXPECT_EQ(QEL::GETRAWKEYSTATE_L_L(code), 1) << c.vk << " " << code;
        for (int code : c.up) EXPECT_EQ(QEL::GETRAWKEYSTATE_L_L(code), 0) << c.vk << " " << code;
        // The frame between press and release keeps the two apart. The frame after the release
        // clears the edges before the next case.
        Frame();
        Up(c.vk);
        for (int code : c.down) EXPECT_EQ(QEL::GETRAWKEYSTATE_L_L(code), 0) << c.vk << " " << code;
        Frame();
    }
}

TEST_F(InputTest, TheFrameEndReleasesSideCodesWhoseKeyIsUp) {
    // No key is held on the keyboard: a side code left down by a missed release goes up.
    QEL::OnKeyDown(257);
    QEL::OnKeyDown(262);
    Frame();
    QEL::ReleaseUnheldModifiers();
    EXPECT_EQ(QEL::GETRAWKEYRELEASED_L_L(257) + QEL::GETRAWKEYRELEASED_L_L(262), 2);
}

TEST_F(InputTest, CodesOutOfRangeWarnInEventsAndAnswerZeroInQueries) {
    CapturedReports reports;
    // Both codes are past the last valid index. Each event reports a warning naming its code, and
    // neither becomes the last key.
    QEL::OnKeyDown(512);
    QEL::OnKeyUp(600);
    EXPECT_EQ(reports.Warnings(),
              (std::vector<std::string>{"KeyDown index out of range: 512", "KeyUp index out of range: 600"}));
    EXPECT_EQ(QEL::GETRAWLASTKEY_L_0(), 0);
    for (int code : {512, -1}) {
        EXPECT_EQ(QEL::GETRAWKEYSTATE_L_L(code), 0);
        EXPECT_EQ(QEL::GETRAWKEYPRESSED_L_L(code), 0);
        EXPECT_EQ(QEL::GETRAWKEYRELEASED_L_L(code), 0);
    }
}

TEST_F(InputTest, CharactersFillTheBufferAsUtf8AndControlsAndSurrogatesAreIgnored) {
    // Tab, carriage return, backspace, 31, both surrogate bounds and 0x110000 (above the Unicode
    // range) are all refused. The buffer stays empty and no last character is set.
    for (uint32_t c : {9u, 13u, 8u, 31u, 0xD800u, 0xDFFFu, 0x110000u}) QEL::OnCharacter(c);
    EXPECT_EQ(QEL::GETCHARBUFFERLENGTH_L_0(), 0);
    EXPECT_EQ(QEL::GETLASTCHAR_L_0(), 0);

    QEL::OnCharacter('a');
    QEL::OnCharacter(0xE9);
    // 'a' takes 1 byte and 0xE9 takes 2, for a length of 3. The last character is the code point
    // 233, not a byte.
    EXPECT_EQ(QEL::GETCHARBUFFERLENGTH_L_0(), 3);
    EXPECT_EQ(QEL::GETLASTCHAR_L_0(), 233);
    // The previous character is only copied from the last one by a frame. Any new character resets
    // it to 0.
    EXPECT_EQ(QEL::GetPrevLastChar(), 0);
    Frame();
    EXPECT_EQ(QEL::GetPrevLastChar(), 233);
    // The same character again differs from the previous one until the next update.
    QEL::OnCharacter(0xE9);
    EXPECT_EQ(QEL::GetPrevLastChar(), 0);

    // The buffer holds 'a' and 0xE9 twice, each 0xE9 encoded as two bytes. Taking it leaves length
    // 0, and a second take returns empty text.
    EXPECT_EQ(TakeBuffer(), "a\xC3\xA9\xC3\xA9");
    EXPECT_EQ(QEL::GETCHARBUFFERLENGTH_L_0(), 0);
    EXPECT_EQ(TakeBuffer(), "");
}

TEST_F(InputTest, TheBufferTakesCharactersWhileBelow1024BytesAndSurvivesAMasterReset) {
    for (int i = 0; i < 1023; ++i) QEL::OnCharacter('x');
    // A character is appended whenever the length is below 1024 before it, even if it pushes past
    // 1024.
    QEL::OnCharacter(0x1F600); // 4 bytes, appended since 1023 < 1024
    EXPECT_EQ(QEL::GETCHARBUFFERLENGTH_L_0(), 1027);
    // At 1027 'y' is not appended, but it still becomes the last character.
    QEL::OnCharacter('y');
    EXPECT_EQ(QEL::GETCHARBUFFERLENGTH_L_0(), 1027);
    EXPECT_EQ(QEL::GETLASTCHAR_L_0(), 'y');

    // The reset clears the last character but leaves the buffered text in place.
    QEL::ResetInputState();
    EXPECT_EQ(QEL::GETCHARBUFFERLENGTH_L_0(), 1027);
    EXPECT_EQ(QEL::GETLASTCHAR_L_0(), 0);
}

// ---- mouse ------------------------------------------------------------------------------------------

TEST_F(InputTest, MouseButtonsWheelAndEdges) {
    struct Button {
        void (*event)(int, int);
        int (*pressed)();
        int (*released)();
        int (*state)();
    };
    // Each entry pairs a button's event entry point with its three queries, so all five buttons
    // are driven the same way. The extra buttons B and A answer to the fourth and fifth queries.
    const Button buttons[] = {
        {QEL::OnMouseLeftButton, QEL::GETRAWMOUSELEFTPRESSED_L_0, QEL::GETRAWMOUSELEFTRELEASED_L_0,
         QEL::GETRAWMOUSELEFTSTATE_L_0},
        {QEL::OnMouseRightButton, QEL::GETRAWMOUSERIGHTPRESSED_L_0, QEL::GETRAWMOUSERIGHTRELEASED_L_0,
         QEL::GETRAWMOUSERIGHTSTATE_L_0},
        {QEL::OnMouseMiddleButton, QEL::GETRAWMOUSEMIDDLEPRESSED_L_0, QEL::GETRAWMOUSEMIDDLERELEASED_L_0,
         QEL::GETRAWMOUSEMIDDLESTATE_L_0},
        {QEL::OnMouseExtraButtonB, QEL::GETRAWMOUSEFOURTHPRESSED_L_0, QEL::GETRAWMOUSEFOURTHRELEASED_L_0,
         QEL::GETRAWMOUSEFOURTHSTATE_L_0},
        {QEL::OnMouseExtraButtonA, QEL::GETRAWMOUSEFIFTHPRESSED_L_0, QEL::GETRAWMOUSEFIFTHRELEASED_L_0,
         QEL::GETRAWMOUSEFIFTHSTATE_L_0},
    };
    for (const Button& b : buttons) {
        // A press reads as pressed and held at once, for a sum of 2. After one frame only the
        // state remains.
        b.event(0, 1);
        EXPECT_EQ(b.pressed() + b.state(), 2);
        Frame();
        EXPECT_EQ(b.pressed() + b.released() + b.state(), 1);
        // Unlike a key, the release reads at once, before the next frame.
        b.event(0, 0);
        EXPECT_EQ(b.released(), 1);
        Frame();
        EXPECT_EQ(b.pressed() + b.released() + b.state(), 0);
    }
    // A click whose press and release both come between two frames is not seen.
    QEL::OnMouseLeftButton(0, 1);
    QEL::OnMouseLeftButton(0, 0);
    Frame();
    EXPECT_EQ(QEL::GETRAWMOUSELEFTPRESSED_L_0() + QEL::GETPOINTERPRESSED_L_0(), 0);

    // The delta of 3 holds until the frame, which clears it and adds it into the wheel total.
    QEL::OnMouseWheel(0, 120 / 40.0f);
    EXPECT_FLOAT_EQ(QEL::GETRAWMOUSEWHEELDELTA_F_0(), 3.0f);
    Frame();
    EXPECT_FLOAT_EQ(QEL::GETRAWMOUSEWHEELDELTA_F_0(), 0.0f);
    EXPECT_FLOAT_EQ(QEL::GETRAWMOUSEWHEEL_F_0(), 3.0f);
    // Events for a mouse beyond the four are ignored.
    QEL::OnMouseRightButton(4, 1);
    QEL::OnMouseMove(4, 10, 10);
    EXPECT_EQ(QEL::GetMouseRecord(4), nullptr);
}

TEST_F(InputTest, ALeftPressTakenByAControlCapturesTheMouseUntilItsRelease) {
    // The hooks are captureless lambdas and so log into a static vector. It is cleared because it
    // outlives each run.
    static std::vector<std::string> calls;
    calls.clear();
    QEL::InputHooks& hooks = QEL::GetInputHooks();
    hooks.advertHitTest = [](float x, float y) {
        calls.push_back("advert " + std::to_string(int(x)) + "," + std::to_string(int(y)));
        return false;
    };
    hooks.virtualControlsHitTest = [](float, float, int mouse, int slot) {
        calls.push_back("controls " + std::to_string(mouse) + "," + std::to_string(slot));
        return true;
    };
    hooks.editBoxMouseHitTest = [](float, float) {
        calls.push_back("boxes");
        return false;
    };
    // The left press runs the advert, control and edit-box tests in that order, at (40, 30), with
    // mouse 0 and slot -1. The right press made during the capture runs none, so only three calls
    // are logged.
    QEL::OnMouseMove(0, 40, 30);
    QEL::OnMouseLeftButton(0, 1);
    QEL::OnMouseRightButton(0, 1);
    // Every test ran, at the world point of the mouse.
    EXPECT_EQ(calls, (std::vector<std::string>{"advert 40,30", "controls 0,-1", "boxes"}));
    // The mouse is idle to the script and leaves the pointer alone.
    QEL::OnMouseMove(0, 50, 50);
    Frame();
    EXPECT_EQ(QEL::GETRAWMOUSELEFTSTATE_L_0() + QEL::GETRAWMOUSERIGHTSTATE_L_0() + QEL::GETPOINTERSTATE_L_0(),
              0);
    EXPECT_FLOAT_EQ(QEL::GETPOINTERX_F_0(), 40.0f);
    EXPECT_FLOAT_EQ(QEL::GETRAWMOUSEX_F_0(), 50.0f);

    // Releasing the left button ends the capture, and the right button, still held, now reads 1.
    QEL::OnMouseLeftButton(0, 0);
    EXPECT_EQ(QEL::GETRAWMOUSERIGHTSTATE_L_0(), 1);

    // With the text-input overlay shown, a right press is dropped and a left one reaches no control.
    calls.clear();
    // Here a middle press reads 0. A left press still sets its state but runs no hit test.
    hooks.isTextInputOverlayActive = [] { return true; };
    QEL::OnMouseMiddleButton(0, 1);
    QEL::OnMouseLeftButton(0, 1);
    EXPECT_EQ(QEL::GETRAWMOUSEMIDDLESTATE_L_0(), 0);
    EXPECT_EQ(QEL::GETRAWMOUSELEFTSTATE_L_0(), 1);
    EXPECT_TRUE(calls.empty());
}

// ---- touch ------------------------------------------------------------------------------------------

TEST_F(InputTest, ATapWithinAFrameReadsReleasedAndShortForOneFrame) {
    // Released before any frame, the touch reads released with type 1. It keeps its start (20) and
    // current (22) x, and its last y is still the press's 30.
    QEL::OnTouchPressed(7, 20, 30);
    QEL::OnTouchReleased(7, 22, 31);
    EXPECT_EQ(QEL::GETRAWTOUCHRELEASED_L_L(7), 1);
    EXPECT_EQ(QEL::GETRAWTOUCHTYPE_L_L(7), 1);
    EXPECT_FLOAT_EQ(QEL::GETRAWTOUCHSTARTX_F_L(7), 20.0f);
    EXPECT_FLOAT_EQ(QEL::GETRAWTOUCHCURRENTX_F_L(7), 22.0f);
    EXPECT_FLOAT_EQ(QEL::GETRAWTOUCHLASTY_F_L(7), 30.0f);
    EXPECT_EQ(QEL::GETRAWTOUCHCOUNT_L_L(0), 1);
    // After the frame its type is 0 and count(1) reads 0, but released still reads 1.
    Frame();
    EXPECT_EQ(QEL::GETRAWTOUCHCOUNT_L_L(1), 0);
    EXPECT_EQ(QEL::GETRAWTOUCHTYPE_L_L(7), 0);
    EXPECT_EQ(QEL::GETRAWTOUCHRELEASED_L_L(7), 1);
}

TEST_F(InputTest, AHeldTouchBecomesAHoldAfterASecondThenADragBeyondItsSensitivity) {
    QEL::OnTouchPressed(3, 100, 50);
    // 1.0 s plus the frame is still not more than the hold time, so the type is not yet a drag.
    // The 0.01 below tips it into type 2.
    QEL::AdvanceTimerForTest(1.0);
    Frame();
    // A strictly greater time is needed; the frame itself takes a little more than nothing.
    EXPECT_NE(QEL::GETRAWTOUCHTYPE_L_L(3), 3);
    QEL::AdvanceTimerForTest(0.01);
    Frame();
    EXPECT_EQ(QEL::GETRAWTOUCHTYPE_L_L(3), 2);
    EXPECT_GT(QEL::GETRAWTOUCHTIME_F_L(3), 1.0f);
    // 6 units from the start equals the sensitivity, so it stays type 2. 7 exceeds it and makes
    // type 3, with the last x kept at the previous move's 106.
    QEL::OnTouchMoved(3, 106, 50);
    EXPECT_EQ(QEL::GETRAWTOUCHTYPE_L_L(3), 2);
    QEL::OnTouchMoved(3, 107, 50);
    EXPECT_EQ(QEL::GETRAWTOUCHTYPE_L_L(3), 3);
    EXPECT_FLOAT_EQ(QEL::GETRAWTOUCHLASTX_F_L(3), 106.0f);

    QEL::SETRAWTOUCHMOVESENSITIVITY_0_L(10);
    QEL::OnTouchPressed(4, 0, 0);
    // (6, 8) is exactly 10 units away, the sensitivity, so touch 4 stays type 0. Touch 3, the
    // drag, is still active beside it.
    QEL::OnTouchMoved(4, 6, 8);
    EXPECT_EQ(QEL::GETRAWTOUCHTYPE_L_L(4), 0);
    EXPECT_EQ(QEL::GETRAWTOUCHCOUNT_L_L(0), 1);
    EXPECT_EQ(QEL::GETRAWTOUCHCOUNT_L_L(1), 2);
    // A sensitivity whose square does not fit 32 bits saturates instead of wrapping to a small one.
    QEL::SETRAWTOUCHMOVESENSITIVITY_0_L(65536);
    QEL::OnTouchMoved(4, 200, 100);
    EXPECT_EQ(QEL::GETRAWTOUCHTYPE_L_L(4), 0);
}

TEST_F(InputTest, TouchesTakeSlotsFromTheTopAndAnEleventhIsDropped) {
    // Ten slots fill from index 9 downward: id 1 lands in slot 9 and id 10 in slot 0. Id 11 finds
    // none, so its start reads 0 and its released reads 1.
    for (uint32_t id = 1; id <= 11; ++id) QEL::OnTouchPressed(id, static_cast<int>(id), 0);
    EXPECT_EQ(QEL::GetTouchSlot(9)->id, 1u);
    EXPECT_EQ(QEL::GetTouchSlot(0)->id, 10u);
    EXPECT_FLOAT_EQ(QEL::GETRAWTOUCHSTARTX_F_L(11), 0.0f);
    EXPECT_EQ(QEL::GETRAWTOUCHRELEASED_L_L(11), 1);
    // The scan walks the slots upward, so newer touches come first; it goes on across calls.
    std::vector<int> ids{QEL::GETRAWFIRSTTOUCHEVENT_L_L(1)};
    while (int id = QEL::GETRAWNEXTTOUCHEVENT_L_0()) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<int>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(QEL::GETRAWFIRSTTOUCHEVENT_L_L(0), 0);

    // A press with the id of an active touch restarts its slot.
    QEL::OnTouchMoved(4, 50, 50);
    QEL::OnTouchPressed(4, 60, 0);
    EXPECT_EQ(QEL::GetTouchSlot(6)->id, 4u);
    EXPECT_FLOAT_EQ(QEL::GETRAWTOUCHSTARTX_F_L(4), 60.0f);
    EXPECT_EQ(QEL::GETRAWTOUCHTYPE_L_L(4), 0);

    // The system id 0 is kept apart from "no touch"; a user value sticks to its touch.
    QEL::ResetTouchEvents();
    // Id 0 goes through the press, the value setter and the scan. The scan returns it as
    // 0x0FFFFFFF, because 0 ends a scan.
    QEL::OnTouchPressed(0, 5, 5);
    QEL::SETRAWTOUCHVALUE_0_L_L(0, 42);
    EXPECT_EQ(QEL::GETRAWTOUCHVALUE_L_L(0), 42);
    EXPECT_EQ(QEL::GETRAWFIRSTTOUCHEVENT_L_L(1), 0x0FFFFFFF);
}

TEST_F(InputTest, ATouchTakenByAControlIsHiddenButStillAnswersById) {
    // Only a touch pressed left of x 50 into slot 9 is claimed, which means touch 1. Touch 2 at x
    // 80 lands in slot 8.
    QEL::GetInputHooks().virtualControlsHitTest = [](float x, float, int mouse, int slot) {
        return x < 50.0f && mouse == -1 && slot == 9;
    };
    QEL::OnTouchPressed(1, 10, 10);
    QEL::OnTouchPressed(2, 80, 20);
    // The claimed touch drops out of the count and the scan, but its position is still read by id.
    // The pointer follows touch 2, and moving touch 1 leaves it at 80.
    EXPECT_EQ(QEL::GETRAWTOUCHCOUNT_L_L(1), 1);
    EXPECT_EQ(QEL::GETRAWFIRSTTOUCHEVENT_L_L(1), 2);
    EXPECT_FLOAT_EQ(QEL::GETRAWTOUCHCURRENTX_F_L(1), 10.0f);
    EXPECT_FLOAT_EQ(QEL::GETPOINTERX_F_0(), 80.0f);
    QEL::OnTouchMoved(1, 20, 20);
    EXPECT_FLOAT_EQ(QEL::GETPOINTERX_F_0(), 80.0f);

    // The overlay swallows new touches.
    QEL::GetInputHooks().isTextInputOverlayActive = [] { return true; };
    // With the overlay active, touch 5 is not counted.
    QEL::OnTouchPressed(5, 1, 1);
    EXPECT_EQ(QEL::GETRAWTOUCHCOUNT_L_L(1), 1);
}

// ---- generic controls --------------------------------------------------------------------------------

TEST_F(InputTest, TheWasdJoystickRisesWithFrameTimeAndFallsPerFrame) {
    // Held D gives x[i] = 0.05 (i + 1). 0.1 is read as 0, 0.15 is the first value to pass, 0.95 is
    // reached at x[18], and the value is capped at 1.0 from x[19] on.
    Down(68);
    std::vector<float> x;
    for (int i = 0; i < 21; ++i) {
        Frame();
        x.push_back(QEL::GETJOYSTICKX_F_0());
    }
    EXPECT_FLOAT_EQ(x[1], 0.0f); // 0.1 is inside the dead zone
    EXPECT_NEAR(x[2], 0.15f, 1e-5f);
    EXPECT_NEAR(x[18], 0.95f, 1e-4f);
    EXPECT_FLOAT_EQ(x[20], 1.0f);
    Up(68);
    // After the release, each frame multiplies by 0.8 whatever the frame time. 1.0 falls to 0.8,
    // 0.64 and 0.512.
    for (float expected : {0.8f, 0.64f, 0.512f}) {
        Frame();
        EXPECT_NEAR(QEL::GETJOYSTICKX_F_0(), expected, 1e-5f);
    }
    for (int i = 0; i < 8; ++i) Frame(); // 0.512 * 0.8^8 < 0.15
    EXPECT_FLOAT_EQ(QEL::GETJOYSTICKX_F_0(), 0.0f);

    // Shift halves the rise and the reach.
    QEL::ResetInputState();
    // Key 16 held with D rises 0.025 per frame, so six frames give 0.15, and the value caps at
    // 0.5.
    Down(16);
    Down(68);
    for (int i = 0; i < 6; ++i) Frame();
    EXPECT_NEAR(QEL::GETJOYSTICKX_F_0(), 0.15f, 1e-5f);
    for (int i = 0; i < 30; ++i) Frame();
    EXPECT_FLOAT_EQ(QEL::GETJOYSTICKX_F_0(), 0.5f);
}

TEST_F(InputTest, WAndDTogetherSaturateOnTheUnitCircle) {
    // Both axes rise together and are held to unit length, so each reads 1/sqrt(2). W gives a
    // negative Y.
    Down(87);
    Down(68);
    for (int i = 0; i < 40; ++i) Frame();
    EXPECT_NEAR(QEL::GETJOYSTICKX_F_0(), 0.70710677f, 1e-5f);
    EXPECT_NEAR(QEL::GETJOYSTICKY_F_0(), -0.70710677f, 1e-5f);
    // 0.7071 is inside a dead zone of 0.8, and X reads 0 without a frame: the dead zone is applied
    // when read.
    QEL::SETJOYSTICKDEADZONE_0_F(0.8f);
    EXPECT_FLOAT_EQ(QEL::GETJOYSTICKX_F_0(), 0.0f);
}

TEST_F(InputTest, ArrowKeysEaseTheDirection) {
    EXPECT_FLOAT_EQ(QEL::GETDIRECTIONANGLE_F_0(), 0.0f);
    EXPECT_FLOAT_EQ(QEL::GETDIRECTIONSPEED_F_0(), 0.0f);
    // One frame moves X a twentieth of the way to -1. Releasing brings it back to 0 after one
    // frame.
    Down(37);
    Frame();
    EXPECT_FLOAT_EQ(QEL::GETDIRECTIONX_F_0(), -0.05f);
    Up(37);
    Frame();
    EXPECT_FLOAT_EQ(QEL::GETDIRECTIONX_F_0(), 0.0f);

    // Each frame eases Y a twentieth of the remaining way to 1: 0.05, then 0.05 + 0.95 / 20 =
    // 0.0975.
    Down(40);
    Frame();
    Frame();
    EXPECT_NEAR(QEL::GETDIRECTIONY_F_0(), 0.0975f, 1e-6f); // 0.05 + 0.95 / 20
    // With X at 0 the speed equals Y, and the angle is ATANFULL of (0, 0.0975).
    EXPECT_NEAR(QEL::GETDIRECTIONSPEED_F_0(), 0.0975f, 1e-6f);
    EXPECT_FLOAT_EQ(QEL::GETDIRECTIONANGLE_F_0(), QEL::ATANFULL_F_F_F(0.0f, 0.0975f));
}

TEST_F(InputTest, GenericButtonsAreFiveKeysWithoutAController) {
    CapturedReports reports;
    // With no controller, buttons 1 to 5 answer to these keys in order.
    const uint32_t keys[] = {32, 69, 82, 81, 17};
    for (int b = 1; b <= 5; ++b) {
        Down(keys[b - 1]);
        EXPECT_EQ(QEL::GETBUTTONPRESSED_L_L(b) + QEL::GETBUTTONSTATE_L_L(b), 2) << b;
        Frame();
        EXPECT_EQ(QEL::GETBUTTONPRESSED_L_L(b), 0) << b;
        // The release reads at once, the same as the mouse buttons.
        Up(keys[b - 1]);
        EXPECT_EQ(QEL::GETBUTTONRELEASED_L_L(b), 1) << b;
        EXPECT_EQ(QEL::GETBUTTONSTATE_L_L(b), 0) << b;
        Frame();
        EXPECT_EQ(QEL::GETBUTTONRELEASED_L_L(b), 0) << b;
    }
    EXPECT_TRUE(reports.Errors().empty());
    // Indexes 0 and 6 each make both calls report the range error: 2 x 2 = 4 errors.
    for (int b : {0, 6}) {
        EXPECT_EQ(QEL::GETBUTTONSTATE_L_L(b), 0);
        QEL::SETBUTTONSCREENPOSITION_0_L_F_F_F(b, 0, 0, 0);
    }
    EXPECT_EQ(reports.Errors(), std::vector<std::string>(4, "Invalid QEL button index, valid range is 1-5"));
}

// ---- joysticks -------------------------------------------------------------------------------------

// SDL virtual joysticks: the game-controller type with button and axis masks is a pad, the unknown
// type a plain joystick.
class JoystickTest : public InputTest {
protected:
    void SetUp() override {
        // The subsystem starts before the base SetUp, so the engine sees SDL joysticks from the
        // start. ASSERT_EQ stops the test if SDL fails.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        InputTest::SetUp();
    }
    void TearDown() override {
        // The engine closes its joysticks first; the test's own handles are closed next, then
        // every virtual device is detached, and only then does SDL quit.
        InputTest::TearDown();
        for (SDL_Joystick* joystick : opened_) SDL_JoystickClose(joystick);
        // Detaching shifts later indexes down, so the loop runs from the top.
        for (int i = SDL_NumJoysticks() - 1; i >= 0; --i) {
            if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
        }
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }

    // Attaches one device and opens it, so that the test can set its state; returns it.
    SDL_Joystick* Attach(bool pad, const char* name) {
        // Zero-initialized, so every field not set here keeps SDL's zero. A pad enables axes 0 to
        // AXIS_MAX-1 and buttons 0 to BUTTON_MAX-1 through its masks. A plain device has 8 axes,
        // 64 buttons and 2 hats.
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.name = name;
        if (pad) {
            desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
            desc.naxes = SDL_CONTROLLER_AXIS_MAX;
            desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
            desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
            desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
        } else {
            desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
            desc.naxes = 8;
            desc.nbuttons = 64;
            desc.nhats = 2;
        }
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        // The handle goes into opened_ for TearDown, and the test sets the device's axes, buttons
        // and hats through it.
        SDL_Joystick* joystick = SDL_JoystickOpen(index);
        opened_.push_back(joystick);
        return joystick;
    }

    std::vector<SDL_Joystick*> opened_;
};

TEST_F(JoystickTest, NoDeviceReportsInOrderIndexButtonThenMissingSlot) {
    CapturedReports reports;
    EXPECT_EQ(QEL::GETJOYSTICKEXISTS_L_0(), 0);
    EXPECT_EQ(QEL::GETRAWJOYSTICKEXISTS_L_L(1), 0);
    EXPECT_EQ(QEL::GETRAWJOYSTICKNAME_S_L(1), nullptr);
    EXPECT_TRUE(reports.Errors().empty());
    // Index 9 reports only the index error. With index 1, buttons 65 and 0 each report the button
    // range before the slot is checked. The X read is what reports the missing joystick.
    EXPECT_EQ(QEL::GETRAWJOYSTICKBUTTONSTATE_L_L_L(9, 65), 0);
    EXPECT_EQ(QEL::GETRAWJOYSTICKBUTTONSTATE_L_L_L(1, 65), 0);
    EXPECT_EQ(QEL::GETRAWJOYSTICKBUTTONSTATE_L_L_L(1, 0), 0);
    EXPECT_FLOAT_EQ(QEL::GETRAWJOYSTICKX_F_L(1), 0.0f);
    EXPECT_EQ(QEL::GETRAWJOYSTICKPOV_L_L_L(0, 0), 0);
    EXPECT_EQ(reports.Errors(), (std::vector<std::string>{
                                    "Invalid joystick index, valid range is 1-8",
                                    "Invalid joystick button index, valid range is 1-64",
                                    "Invalid joystick button index, valid range is 1-64",
                                    "Joystick 1 does not exist",
                                    "Invalid joystick index, valid range is 1-8",
                                }));
}

TEST_F(JoystickTest, PlainJoysticksComeFirstAndReadAxesSlidersHatsAndButtons) {
    // The pad is attached first, yet the plain stick takes slot 1, and the pad sits in slot 2
    // under the name "XInput Device".
    SDL_Joystick* pad = Attach(true, "virtual pad");
    SDL_Joystick* stick = Attach(false, "virtual stick");
    QEL::DetectJoysticks();
    QEL::COMPLETERAWJOYSTICKDETECTION_0_0();
    std::unique_ptr<char[]> first(QEL::GETRAWJOYSTICKNAME_S_L(1));
    std::unique_ptr<char[]> second(QEL::GETRAWJOYSTICKNAME_S_L(2));
    EXPECT_STREQ(first.get(), "virtual stick");
    EXPECT_STREQ(second.get(), "XInput Device");
    EXPECT_EQ(QEL::GETRAWJOYSTICKEXISTS_L_L(3), 0);
    EXPECT_EQ(QEL::GETRAWJOYSTICKCONNECTED_L_L(1), 1);

    // The raw dead zone: 0.1 reads 0, -0.2 passes; axes 6 and 7 are the sliders, raw.
    SDL_JoystickSetVirtualAxis(stick, 0, static_cast<Sint16>(0.1 * 32768));
    SDL_JoystickSetVirtualAxis(stick, 1, static_cast<Sint16>(-0.2 * 32768));
    SDL_JoystickSetVirtualAxis(stick, 5, 16384);
    SDL_JoystickSetVirtualAxis(stick, 6, -1234);
    SDL_JoystickSetVirtualAxis(stick, 7, 4321);
    // SDL button 63 is raw button 64, since the raw commands count from 1.
    SDL_JoystickSetVirtualButton(stick, 63, 1);
    Frame();
    EXPECT_FLOAT_EQ(QEL::GETRAWJOYSTICKX_F_L(1), 0.0f);
    EXPECT_NEAR(QEL::GETRAWJOYSTICKY_F_L(1), -0.2f, 1e-4f);
    EXPECT_FLOAT_EQ(QEL::GETRAWJOYSTICKRZ_F_L(1), 0.5f);
    EXPECT_EQ(QEL::GETRAWJOYSTICKSLIDER_L_L_L(1, 0), -1234);
    EXPECT_EQ(QEL::GETRAWJOYSTICKSLIDER_L_L_L(1, 1), 4321);
    EXPECT_EQ(QEL::GETRAWJOYSTICKSLIDER_L_L_L(1, 2), 0);
    EXPECT_EQ(QEL::GETRAWJOYSTICKBUTTONPRESSED_L_L_L(1, 64), 1);
    // The generic joystick and buttons read joystick 1 now.
    EXPECT_NEAR(QEL::GETJOYSTICKY_F_0(), -0.2f, 1e-4f);
    Frame();
    EXPECT_EQ(QEL::GETRAWJOYSTICKBUTTONPRESSED_L_L_L(1, 64), 0);
    EXPECT_EQ(QEL::GETRAWJOYSTICKBUTTONSTATE_L_L_L(1, 64), 1);
    // Releasing 63 shows button 64 released. SDL button 0 is raw button 1, which is also generic
    // button 1.
    SDL_JoystickSetVirtualButton(stick, 63, 0);
    SDL_JoystickSetVirtualButton(stick, 0, 1);
    Frame();
    EXPECT_EQ(QEL::GETRAWJOYSTICKBUTTONRELEASED_L_L_L(1, 64), 1);
    EXPECT_EQ(QEL::GETBUTTONPRESSED_L_L(1), 1);

    // Hats in hundredths of a degree clockwise from up; only POVs 0 and 1 are read.
    const struct {
        Uint8 hat;
        int pov;
    } hats[] = {
        {SDL_HAT_CENTERED, -1},     {SDL_HAT_UP, 0},       {SDL_HAT_RIGHTUP, 4500},   {SDL_HAT_RIGHT, 9000},
        {SDL_HAT_RIGHTDOWN, 13500}, {SDL_HAT_DOWN, 18000}, {SDL_HAT_LEFTDOWN, 22500}, {SDL_HAT_LEFT, 27000},
        {SDL_HAT_LEFTUP, 31500}};
    for (const auto& h : hats) {
        SDL_JoystickSetVirtualHat(stick, 1, h.hat);
        Frame();
        EXPECT_EQ(QEL::GETRAWJOYSTICKPOV_L_L_L(1, 1), h.pov) << int(h.hat);
    }
    EXPECT_EQ(QEL::GETRAWJOYSTICKPOV_L_L_L(1, 2), 0);
    // The pad is only there to show the plain stick still takes slot 1.
    static_cast<void>(pad);
}

TEST_F(JoystickTest, APadMapsItsButtonsSticksAndTriggersAndTheExitGesture) {
    SDL_Joystick* pad = Attach(true, "virtual pad");
    QEL::DetectJoysticks();
    // -16384 reads Y -0.5 and 16384 reads RX 0.5, while a full right trigger reads RZ 1.0. D-pad
    // down reads as raw button 16 and Y as raw button 4.
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, -16384);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX, 16384);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 1);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_Y, 1);
    Frame();
    EXPECT_FLOAT_EQ(QEL::GETRAWJOYSTICKY_F_L(1), -0.5f); // up is negative, as SDL gives it
    EXPECT_FLOAT_EQ(QEL::GETRAWJOYSTICKRX_F_L(1), 0.5f);
    EXPECT_FLOAT_EQ(QEL::GETRAWJOYSTICKRZ_F_L(1), 1.0f);
    EXPECT_EQ(QEL::GETRAWJOYSTICKBUTTONSTATE_L_L_L(1, 16), 1);
    EXPECT_EQ(QEL::GETRAWJOYSTICKBUTTONSTATE_L_L_L(1, 4), 1);
    EXPECT_EQ(QEL::GETRAWJOYSTICKPOV_L_L_L(1, 0), 0);

    EXPECT_FALSE(QEL::JoystickExitButtonsDown());
    // The exit gesture needs all four held: both stick clicks and both shoulders.
    for (auto b : {SDL_CONTROLLER_BUTTON_LEFTSTICK, SDL_CONTROLLER_BUTTON_RIGHTSTICK,
                   SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER}) {
        SDL_JoystickSetVirtualButton(pad, b, 1);
    }
    Frame();
    EXPECT_TRUE(QEL::JoystickExitButtonsDown());

    // Detached, it keeps its slot and values with connected 0; the script's random sequence is not
    // drawn from by the retries.
    for (int i = SDL_NumJoysticks() - 1; i >= 0; --i) SDL_JoystickDetachVirtual(i);
    const uint32_t seed = QEL::LcgState;
    // 300 frames of reconnection retries leave the generator's state unchanged. The slot reads
    // disconnected yet keeps button 16 held.
    for (int i = 0; i < 300; ++i) Frame();
    EXPECT_EQ(QEL::LcgState, seed);
    EXPECT_EQ(QEL::GETRAWJOYSTICKCONNECTED_L_L(1), 0);
    EXPECT_EQ(QEL::GETRAWJOYSTICKBUTTONSTATE_L_L_L(1, 16), 1);
    // A device with its GUID comes back to the slot within the retries.
    Attach(true, "virtual pad");
    // Frames run until the slot reconnects, up to 2000. Button 16 then reads 0 from the new
    // device.
    for (int i = 0; i < 2000 && !QEL::GETRAWJOYSTICKCONNECTED_L_L(1); ++i) Frame();
    EXPECT_EQ(QEL::GETRAWJOYSTICKCONNECTED_L_L(1), 1);
    EXPECT_EQ(QEL::GETRAWJOYSTICKBUTTONSTATE_L_L_L(1, 16), 0);
}

// ---- sensors ----------------------------------------------------------------------------------------

TEST_F(InputTest, NoSensorsOnThisPlatformAndTheAxesFollowTheOrientation) {
    // With no readings published, all seven report 0, and the orientation starts at 1.
    EXPECT_EQ(QEL::GETACCELEROMETEREXISTS_L_0() + QEL::GETGYROSENSOREXISTS_L_0() +
                  QEL::GETMAGNETICSENSOREXISTS_L_0() + QEL::GETLIGHTSENSOREXISTS_L_0() +
                  QEL::GETPROXIMITYSENSOREXISTS_L_0() + QEL::GETROTATIONVECTORSENSOREXISTS_L_0() +
                  QEL::GETGPSSENSOREXISTS_L_0(),
              0);
    EXPECT_EQ(QEL::GETORIENTATION_L_0(), 1);

    QEL::SensorReadings& r = QEL::GetSensorReadings();
    r.accelX = 1.0f;
    r.accelY = 2.0f;
    r.gyroX = 3.0f;
    r.gyroY = 4.0f;
    struct Case {
        int orientation;
        float ax, ay, gx, gy;
    };
    // Accel (1, 2) and gyro (3, 4): orientation 2 negates both, 3 maps (x, y) to (y, -x), 4 maps
    // it to (-y, x), and 5 reads zeros.
    const Case cases[] = {
        {1, 1, 2, 3, 4}, {2, -1, -2, -3, -4}, {3, 2, -1, -4, 3}, {4, -2, 1, 4, -3}, {5, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        QEL::SetScreenOrientation(c.orientation);
        EXPECT_FLOAT_EQ(QEL::GETRAWACCELX_F_0(), c.ax) << c.orientation;
        EXPECT_FLOAT_EQ(QEL::GETRAWACCELY_F_0(), c.ay) << c.orientation;
        EXPECT_FLOAT_EQ(QEL::GETRAWGYROVELOCITYX_F_0(), c.gx) << c.orientation;
        EXPECT_FLOAT_EQ(QEL::GETRAWGYROVELOCITYY_F_0(), c.gy) << c.orientation;
    }
    // With an accelerometer the direction commands read it instead of the arrow keys.
    QEL::SetScreenOrientation(3);
    r.accelerometerExists = 1;
    // Orientation 3 turns the accelerometer's (1, 2) into (2, -1), and the direction reads that
    // pair.
    EXPECT_FLOAT_EQ(QEL::GETDIRECTIONX_F_0(), 2.0f);
    EXPECT_FLOAT_EQ(QEL::GETDIRECTIONY_F_0(), -1.0f);
    r.accelerometerExists = 0;
    QEL::SetScreenOrientation(1);
    // The reset clears the published readings, so Y reads 0.
    QEL::ResetInputState();
    EXPECT_FLOAT_EQ(QEL::GETRAWACCELY_F_0(), 0.0f);
}

TEST_F(InputTest, TheScreenAlignedRotationTurnsTheRotationVector) {
    QEL::SensorReadings& r = QEL::GetSensorReadings();
    // The zero vector stays zero: rotating the zero quaternion.
    EXPECT_FLOAT_EQ(QEL::GETRAWROTATIONVECTORW2_F_0(), 0.0f);
    // Identity rotation vector (w 1): o 1 gives the 90-degree turn about X, (c, c, 0, 0) with c =
    // cos 45; o 3 adds 90 degrees about Y: (0.5, 0.5, 0.5, -0.5) as (w, x, y, z).
    r.rotationW = 1.0f;
    const float c = std::sqrt(0.5f);
    QEL::SetScreenOrientation(1);
    EXPECT_NEAR(QEL::GETRAWROTATIONVECTORW2_F_0(), c, 1e-5f);
    EXPECT_NEAR(QEL::GETRAWROTATIONVECTORX2_F_0(), c, 1e-5f);
    EXPECT_NEAR(QEL::GETRAWROTATIONVECTORY2_F_0(), 0.0f, 1e-5f);
    QEL::SetScreenOrientation(3);
    EXPECT_NEAR(QEL::GETRAWROTATIONVECTORW2_F_0(), 0.5f, 1e-5f);
    EXPECT_NEAR(QEL::GETRAWROTATIONVECTORX2_F_0(), 0.5f, 1e-5f);
    EXPECT_NEAR(QEL::GETRAWROTATIONVECTORY2_F_0(), 0.5f, 1e-5f);
    EXPECT_NEAR(QEL::GETRAWROTATIONVECTORZ2_F_0(), -0.5f, 1e-5f);
    // A vector component on the device's x: o 1 negates it before the turn, the raw reader negates it.
    r.rotationX = 0.25f;
    EXPECT_FLOAT_EQ(QEL::GETRAWROTATIONVECTORX_F_0(), -0.25f);
}

TEST_F(InputTest, GpsPollsOnlyWhileTracking) {
    // The reader is a captureless lambda, so it counts polls in a static.
    static int polls = 0;
    polls = 0;
    QEL::SetLocationReader([](float& lon, float& lat, float& alt) {
        ++polls;
        lon = 1.5f;
        lat = 2.5f;
        alt = 3.5f;
        return true;
    });
    // Before tracking, a read returns 0 without polling.
    EXPECT_FLOAT_EQ(QEL::GETRAWGPSLATITUDE_F_0(), 0.0f);
    EXPECT_EQ(polls, 0);
    QEL::STARTGPSTRACKING_0_0();
    EXPECT_EQ(polls, 1);
    EXPECT_FLOAT_EQ(QEL::GETRAWGPSLONGITUDE_F_0(), 1.5f);
    EXPECT_FLOAT_EQ(QEL::GETRAWGPSALTITUDE_F_0(), 3.5f);
    // Starting polls once, and each read while tracking polls again: two reads bring the count to
    // 3.
    EXPECT_EQ(polls, 3);
    QEL::STOPGPSTRACKING_0_0();
    // After stopping, reads return the last values without polling. The sensor exists only while a
    // reader is set.
    EXPECT_FLOAT_EQ(QEL::GETRAWGPSLATITUDE_F_0(), 2.5f);
    EXPECT_EQ(polls, 3);
    EXPECT_EQ(QEL::GETGPSSENSOREXISTS_L_0(), 1);
    QEL::SetLocationReader(nullptr);
    EXPECT_EQ(QEL::GETGPSSENSOREXISTS_L_0(), 0);
}

} // namespace
