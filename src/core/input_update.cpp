// The per-frame input update and the generic controls: a joystick emulated by W, A, S and D, a
// direction eased by the arrow keys, and the commands that read a real controller or sensor when
// there is one and these emulations otherwise.
#include "commands/command_handlers.h"
#include "core/frame_timing.h"
#include "core/input.h"
#include "core/input_internal.h"
#include "core/window_hooks.h"
#include "foundation/app_errors.h"
#include "platform/input_devices.h"

#include <algorithm>
#include <cmath>

namespace QEL {
namespace {

constexpr uint32_t kShift = 16, kLeft = 37, kUp = 38, kRight = 39, kDown = 40;
constexpr uint32_t kA = 65, kD = 68, kS = 83, kW = 87;
// Keys of the generic buttons 1 to 5: Space, E, R, Q, Ctrl.
constexpr uint32_t kButtonKeys[5] = {32, 69, 82, 81, 17};

float g_directionX = 0.0f;
float g_directionY = 0.0f;
float g_keyboardJoystickX = 0.0f;
float g_keyboardJoystickY = 0.0f;
float g_joystickDeadZone = 0.15f;

InputHooks g_hooks;

void Run(void (*step)()) {
    if (step) step();
}

// One axis of the arrow-key direction: 5 % of the remaining way per frame while held, back to 0 in
// steps of 0.05 when neither key is.
void EaseDirection(float& value, uint32_t negativeKey, uint32_t positiveKey) {
    const bool negative = IsKeyDown(negativeKey);
    const bool positive = IsKeyDown(positiveKey);
    if (negative) value -= (value + 1.0f) / 20.0f;
    if (positive) value += (1.0f - value) / 20.0f;
    if (!negative && !positive) {
        if (value > 0.05f) {
            value -= 0.05f;
        } else if (value < -0.05f) {
            value += 0.05f;
        } else {
            value = 0.0f;
        }
    }
    value = std::clamp(value, -1.0f, 1.0f);
}

void UpdateDirection() {
    EaseDirection(g_directionX, kLeft, kRight);
    EaseDirection(g_directionY, kUp, kDown);
}

// The W-A-S-D joystick: rises with the frame time, falls per frame, stays within a circle of
// radius 1 (0.5 with Shift, which also halves the direction's reach).
void UpdateKeyboardJoystick() {
    const float reach = IsKeyDown(kShift) ? 0.5f : 1.0f;
    const float step = GetFrameTiming().frameTime * 3.0f * reach;
    const bool a = IsKeyDown(kA), d = IsKeyDown(kD), w = IsKeyDown(kW), s = IsKeyDown(kS);
    float& x = g_keyboardJoystickX;
    float& y = g_keyboardJoystickY;
    if (a) x -= step;
    if (d) x += step;
    if (w) y -= step;
    if (s) y += step;
    const float fx = w || s ? 0.9f : 0.8f;
    if (!a && x < 0.0f) x *= fx;
    if (!d && x > 0.0f) x *= fx;
    const float fy = a || d ? 0.9f : 0.8f;
    if (!w && y < 0.0f) y *= fy;
    if (!s && y > 0.0f) y *= fy;
    g_directionX = std::clamp(g_directionX, -reach, reach);
    g_directionY = std::clamp(g_directionY, -reach, reach);
    const float lengthSquared = x * x + y * y;
    if (lengthSquared > reach * reach) {
        const float scale = reach / std::sqrt(lengthSquared);
        x *= scale;
        y *= scale;
    }
}

// The direction the generic direction commands read: the accelerometer when there is one.
void Direction(float& x, float& y) {
    if (GetSensorReadings().accelerometerExists) {
        x = GETRAWACCELX_F_0();
        y = GETRAWACCELY_F_0();
    } else {
        x = g_directionX;
        y = g_directionY;
    }
}

bool ValidButton(int button) {
    if (button >= 1 && button <= 5) return true;
    ReportError("Invalid QEL button index, valid range is 1-5");
    return false;
}

float DeadZoned(float value) {
    return std::fabs(value) < g_joystickDeadZone ? 0.0f : value;
}

} // namespace

InputHooks& GetInputHooks() {
    return g_hooks;
}

void InstallInputWindowHooks(WindowHooks& hooks) {
    hooks.translateKeyDown = TranslateKeyDown;
    hooks.translateKeyUp = TranslateKeyUp;
    hooks.onKeyDown = OnKeyDown;
    hooks.onKeyUp = OnKeyUp;
    hooks.onCharacter = OnCharacter;
    hooks.onMouseMove = OnMouseMove;
    hooks.onMouseLeftButton = OnMouseLeftButton;
    hooks.onMouseRightButton = OnMouseRightButton;
    hooks.onMouseMiddleButton = OnMouseMiddleButton;
    hooks.onMouseExtraButtonA = OnMouseExtraButtonA;
    hooks.onMouseExtraButtonB = OnMouseExtraButtonB;
    hooks.onMouseWheel = OnMouseWheel;
    hooks.onTouchPressed = OnTouchPressed;
    hooks.onTouchMoved = OnTouchMoved;
    hooks.onTouchReleased = OnTouchReleased;
}

void StartInput() {
    CreateMouseZero();
    DetectJoysticks();
}

void ShutdownInput() {
    CloseJoysticks();
}

void UpdateInput() {
    UpdateJoysticks();
    Run(g_hooks.updateVirtualControls);
    Run(g_hooks.updateSounds);
    UpdateDirection();
    UpdateKeyboardJoystick();
    UpdatePointer();
    UpdateTouchEvents();
    UpdateMouseEdges();
    Run(g_hooks.clearEditBoxChangedFlags);
    Run(g_hooks.updateTextInputOverlay);
    Run(g_hooks.updateEditBoxes);
    UpdatePrevLastChar();
    RollOverKeys();
}

void ResetGenericControls() {
    g_directionX = g_directionY = 0.0f;
    g_keyboardJoystickX = g_keyboardJoystickY = 0.0f;
    g_joystickDeadZone = 0.15f;
}

void ResetInputState() {
    ResetSensorReadings();
    ResetGenericControls();
    ResetKeyboard();
    Run(g_hooks.deleteVirtualControls);
    ResetTouchEvents();
    ResetMiceAndPointer();
    Run(g_hooks.resetTextInput);
}

// ---- script commands ------------------------------------------------------------------------------

int GETJOYSTICKEXISTS_L_0() {
    for (int j = 1; j <= kJoystickSlotCount; ++j) {
        if (JoystickSlotFilled(j)) return 1;
    }
    return 0;
}

float GETJOYSTICKX_F_0() {
    return DeadZoned(JoystickSlotFilled(1) ? GETRAWJOYSTICKX_F_L(1) : g_keyboardJoystickX);
}

float GETJOYSTICKY_F_0() {
    return DeadZoned(JoystickSlotFilled(1) ? GETRAWJOYSTICKY_F_L(1) : g_keyboardJoystickY);
}

void SETJOYSTICKDEADZONE_0_F(float deadZone) {
    g_joystickDeadZone = deadZone;
}

// A joystick or the keyboard always answers on this platform: there is no on-screen one to place.
void SETJOYSTICKSCREENPOSITION_0_F_F_F(float, float, float) {}

int GETBUTTONPRESSED_L_L(int button) {
    if (!ValidButton(button)) return 0;
    if (JoystickSlotFilled(1)) return GETRAWJOYSTICKBUTTONPRESSED_L_L_L(1, button);
    const uint32_t key = kButtonKeys[button - 1];
    return !WasKeyDown(key) && IsKeyDown(key) ? 1 : 0;
}

int GETBUTTONRELEASED_L_L(int button) {
    if (!ValidButton(button)) return 0;
    if (JoystickSlotFilled(1)) return GETRAWJOYSTICKBUTTONRELEASED_L_L_L(1, button);
    const uint32_t key = kButtonKeys[button - 1];
    return WasKeyDown(key) && !IsKeyDown(key) ? 1 : 0;
}

int GETBUTTONSTATE_L_L(int button) {
    if (!ValidButton(button)) return 0;
    if (JoystickSlotFilled(1)) return GETRAWJOYSTICKBUTTONSTATE_L_L_L(1, button);
    return IsKeyDown(kButtonKeys[button - 1]) ? 1 : 0;
}

void SETBUTTONSCREENPOSITION_0_L_F_F_F(int button, float, float, float) {
    ValidButton(button);
}

float GETDIRECTIONX_F_0() {
    float x = 0.0f, y = 0.0f;
    Direction(x, y);
    return x;
}

float GETDIRECTIONY_F_0() {
    float x = 0.0f, y = 0.0f;
    Direction(x, y);
    return y;
}

float GETDIRECTIONSPEED_F_0() {
    float x = 0.0f, y = 0.0f;
    Direction(x, y);
    return x != 0.0f || y != 0.0f ? std::sqrt(x * x + y * y) : 0.0f;
}

float GETDIRECTIONANGLE_F_0() {
    float x = 0.0f, y = 0.0f;
    Direction(x, y);
    return x != 0.0f || y != 0.0f ? ATANFULL_F_F_F(x, y) : 0.0f;
}

} // namespace QEL
