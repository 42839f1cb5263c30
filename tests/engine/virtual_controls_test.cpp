// Virtual joysticks and buttons through the input entry points and the input update, with the
// engine started on OpenGL 2 (one virtual unit a window pixel).
#include "commands/command_handlers.h"
#include "core/input.h"
#include "engine/virtual_controls.h"
#include "engine_test_fixture.h"
#include "scene2d/image.h"
#include "scene2d/sprite.h"

using namespace QEL;
using namespace QELTest;

namespace {

class VirtualControls : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (!Start(2, 320, 240)) GTEST_SKIP() << "no display";
        SetVirtualResolution(320, 240);
    }
    void TearDown() override {
        DeleteVirtualControls();
        ResetTouchEvents();
        EngineTest::TearDown();
    }
    // One frame's input update; the button's pressed, state and released answers after it.
    static std::vector<int> Frame(int button) {
        UpdateInput();
        return {GETVIRTUALBUTTONPRESSED_L_L(button), GETVIRTUALBUTTONSTATE_L_L(button),
                GETVIRTUALBUTTONRELEASED_L_L(button)};
    }
};

using Answers = std::vector<int>;

TEST_F(VirtualControls, IndexesSlotsAndSizes) {
    EXPECT_EQ(GETVIRTUALBUTTONSTATE_L_L(101), 0);
    EXPECT_EQ(GETVIRTUALJOYSTICKX_F_L(0), 0.0f);
    EXPECT_EQ(GETVIRTUALBUTTONSTATE_L_L(3), 0);
    ADDVIRTUALBUTTON_0_L_F_F_F(3, 50.0f, 50.0f, 0.5f);
    ADDVIRTUALBUTTON_0_L_F_F_F(3, 50.0f, 50.0f, 20.0f);
    SETVIRTUALBUTTONIMAGEUP_0_L_L(3, 55);
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{
                  "error:Invalid virtual button index, valid range is 1-100",
                  "error:Invalid virtual joystick index, valid range is 1-4",
                  "error:Virtual button 3 does not exist",
                  "error:Cannot add virtual button 3, a virtual button already exists at that index",
                  "error:Failed to set button up image, image 55 does not exist",
              }));
    const cVirtualButton* button = GetVirtualButton(3);
    EXPECT_FLOAT_EQ(button->upSprite->width, 1.0f); // raised to 1 at creation
    SETVIRTUALBUTTONSIZE_0_L_F(3, 0.5f);
    EXPECT_FLOAT_EQ(button->upSprite->width, 0.5f);
    EXPECT_EQ(GETVIRTUALBUTTONEXISTS_L_L(3), 1);
    DELETEVIRTUALBUTTON_0_L(3);
    DELETEVIRTUALBUTTON_0_L(3);
    EXPECT_EQ(GETVIRTUALBUTTONEXISTS_L_L(3), 0);

    // The default pictures are the built-in ones, not the missing-picture stand-in.
    ADDVIRTUALJOYSTICK_0_L_F_F_F(1, 100.0f, 100.0f, 40.0f);
    EXPECT_EQ(GetVirtualJoystick(1)->outerSprite->GetImage()->width, 128u);
    SETVIRTUALJOYSTICKSIZE_0_L_F(1, 60.0f);
    EXPECT_FLOAT_EQ(GetVirtualJoystick(1)->innerSprite->width, 60.0f); // the knob as wide as the base
    DrawAllVirtualControls();
}

TEST_F(VirtualControls, ButtonsFollowTouchesAndTheMouse) {
    ADDVIRTUALBUTTON_0_L_F_F_F(1, 50.0f, 50.0f, 20.0f);
    // Held across an update: pressed for one frame, released the frame after it ends.
    OnTouchPressed(7, 50, 50);
    EXPECT_EQ(Frame(1), (Answers{1, 1, 0}));
    EXPECT_EQ(Frame(1), (Answers{0, 1, 0}));
    OnTouchReleased(7, 50, 50);
    EXPECT_EQ(Frame(1), (Answers{0, 0, 1}));
    EXPECT_EQ(Frame(1), (Answers{0, 0, 0}));
    // A tap within one frame never presses.
    OnTouchPressed(8, 50, 50);
    OnTouchReleased(8, 50, 50);
    EXPECT_EQ(Frame(1), (Answers{0, 0, 0}));
    EXPECT_EQ(Frame(1), (Answers{0, 0, 0}));
    // The mouse holds it while its left button is down; an invisible button still reacts.
    SETVIRTUALBUTTONVISIBLE_0_L_L(1, 0);
    OnMouseMove(0, 52, 48);
    OnMouseLeftButton(0, 1);
    EXPECT_EQ(Frame(1), (Answers{1, 1, 0}));
    OnMouseLeftButton(0, 0);
    EXPECT_EQ(Frame(1), (Answers{0, 0, 1}));
    // A press elsewhere takes nothing; an inactive button reads up.
    OnTouchPressed(9, 200, 200);
    EXPECT_EQ(Frame(1), (Answers{0, 0, 0}));
    OnTouchReleased(9, 200, 200);
    OnTouchPressed(10, 50, 50);
    SETVIRTUALBUTTONACTIVE_0_L_L(1, 0);
    EXPECT_EQ(Frame(1), (Answers{0, 0, 0}));
    OnTouchReleased(10, 50, 50);
    Frame(1);
}

TEST_F(VirtualControls, CaptureHoldsTheTouchByItsId) {
    ADDVIRTUALBUTTON_0_L_F_F_F(1, 50.0f, 50.0f, 20.0f);
    OnTouchPressed(1, 50, 50);
    EXPECT_EQ(Frame(1), (Answers{1, 1, 0}));
    // The button is deleted and made again while the finger is down: the new one has no capture.
    DELETEVIRTUALBUTTON_0_L(1);
    ADDVIRTUALBUTTON_0_L_F_F_F(1, 50.0f, 50.0f, 20.0f);
    EXPECT_EQ(Frame(1), (Answers{0, 0, 0}));
    OnTouchReleased(1, 50, 50);
    Frame(1);
    // A touch that ends and a new one in the same slot elsewhere: the button lets go.
    OnTouchPressed(2, 50, 50);
    EXPECT_EQ(Frame(1), (Answers{1, 1, 0}));
    OnTouchReleased(2, 50, 50);
    ResetTouchEvents();
    OnTouchPressed(3, 250, 200);
    EXPECT_EQ(Frame(1), (Answers{0, 0, 1}));
    OnTouchReleased(3, 250, 200);
}

TEST_F(VirtualControls, JoystickDeflection) {
    ADDVIRTUALJOYSTICK_0_L_F_F_F(2, 160.0f, 120.0f, 40.0f);
    OnTouchPressed(4, 160, 120);
    OnTouchMoved(4, 310, 120); // far outside the base: a deflection of length 1
    UpdateInput();
    EXPECT_FLOAT_EQ(GETVIRTUALJOYSTICKX_F_L(2), 1.0f);
    EXPECT_FLOAT_EQ(GETVIRTUALJOYSTICKY_F_L(2), 0.0f);
    OnTouchMoved(4, 162, 110); // within the dead zone on x
    UpdateInput();
    EXPECT_FLOAT_EQ(GETVIRTUALJOYSTICKX_F_L(2), 0.0f);
    EXPECT_FLOAT_EQ(GETVIRTUALJOYSTICKY_F_L(2), -0.5f);
    SETVIRTUALJOYSTICKDEADZONE_0_F(0.05f);
    EXPECT_FLOAT_EQ(GETVIRTUALJOYSTICKX_F_L(2), 0.1f);
    SETVIRTUALJOYSTICKDEADZONE_0_F(0.15f);
    SETVIRTUALJOYSTICKACTIVE_0_L_L(2, 0);
    UpdateInput();
    EXPECT_FLOAT_EQ(GETVIRTUALJOYSTICKY_F_L(2), 0.0f); // inactive reads 0 while held
    SETVIRTUALJOYSTICKACTIVE_0_L_L(2, 1);
    OnTouchReleased(4, 162, 110);
    UpdateInput();
    EXPECT_FLOAT_EQ(GETVIRTUALJOYSTICKY_F_L(2), 0.0f); // back to the centre
}

} // namespace
