// Raw joysticks: eight slots filled once at start-up (on the main thread, so the slots need no
// lock), rolled over and polled once per frame. A device that goes away keeps its slot and its
// last values with connected 0.
#include "commands/command_handlers.h"
#include "commands/command_text.h"
#include "core/input.h"
#include "core/input_internal.h"
#include "foundation/app_errors.h"
#include "platform/input_devices.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace QEL {
namespace {

struct Joystick {
    int handle = -1;
    bool pad = false;
    int32_t connected = 1;
    std::string name;
    JoystickReading reading;
    uint8_t previousButtons[kJoystickButtonCount] = {};
};

std::unique_ptr<Joystick> g_slots[kJoystickSlotCount];
float g_rawDeadZone = 0.15f;
// The retries of a missing pad draw from their own generator: drawing from the script's would
// shift the sequence a seeded script sees.
uint32_t g_retryState = 1;

bool RetryNow() {
    g_retryState = g_retryState * 214013u + 2531011u;
    return ((g_retryState >> 16) & 0x7FFF) % 101 == 0;
}

void Poll(Joystick& j) {
    const bool retry = j.connected || !j.pad || RetryNow();
    if (!j.connected && !retry) return;
    j.connected = PollJoystickDevice(j.handle, retry, j.reading) ? 1 : 0;
}

bool ValidJoystick(int joystick) {
    if (joystick >= 1 && joystick <= kJoystickSlotCount) return true;
    ReportError("Invalid joystick index, valid range is 1-8");
    return false;
}

// The record of a filled slot; null after reporting an invalid number or an empty slot.
Joystick* Checked(int joystick) {
    if (!ValidJoystick(joystick)) return nullptr;
    Joystick* j = g_slots[joystick - 1].get();
    if (!j) ReportErrorF("Joystick %d does not exist", joystick);
    return j;
}

// The same for a button command: the joystick number, then the button, then the slot.
Joystick* CheckedButton(int joystick, int button) {
    if (!ValidJoystick(joystick)) return nullptr;
    if (button < 1 || button > kJoystickButtonCount) {
        ReportError("Invalid joystick button index, valid range is 1-64");
        return nullptr;
    }
    return Checked(joystick);
}

float Axis(int joystick, int axis) {
    const Joystick* j = Checked(joystick);
    if (!j) return 0.0f;
    const float v = j->reading.axes[axis];
    return std::fabs(v) < g_rawDeadZone ? 0.0f : v;
}

} // namespace

void DetectJoysticks() {
    CloseJoysticks();
    JoystickDeviceInfo found[kJoystickSlotCount];
    const int count = OpenJoystickDevices(found, kJoystickSlotCount);
    for (int i = 0; i < count; ++i) {
        auto j = std::make_unique<Joystick>();
        j->handle = found[i].handle;
        j->pad = found[i].pad;
        j->name = found[i].name;
        PollJoystickDevice(j->handle, false, j->reading);
        std::memcpy(j->previousButtons, j->reading.buttons, sizeof j->previousButtons);
        g_slots[i] = std::move(j);
    }
}

void CloseJoysticks() {
    for (auto& slot : g_slots) slot.reset();
    CloseJoystickDevices();
}

bool JoystickSlotFilled(int joystick) {
    return joystick >= 1 && joystick <= kJoystickSlotCount && g_slots[joystick - 1] != nullptr;
}

void UpdateJoysticks() {
    bool any = false;
    for (auto& slot : g_slots) any = any || slot;
    if (!any) return;
    UpdateJoystickDevices();
    for (auto& slot : g_slots) {
        if (!slot) continue;
        std::memcpy(slot->previousButtons, slot->reading.buttons, sizeof slot->previousButtons);
        Poll(*slot);
    }
}

bool JoystickExitButtonsDown() {
    const Joystick* j = g_slots[0].get();
    if (!j) return false;
    const uint8_t* b = j->reading.buttons;
    return b[8] && b[9] && b[4] && b[5];
}

// ---- script commands ------------------------------------------------------------------------------

int GETRAWJOYSTICKEXISTS_L_L(int joystick) {
    if (!ValidJoystick(joystick)) return 0;
    return g_slots[joystick - 1] ? 1 : 0;
}

int GETRAWJOYSTICKCONNECTED_L_L(int joystick) {
    if (!ValidJoystick(joystick)) return 0;
    const Joystick* j = g_slots[joystick - 1].get();
    return j ? j->connected : 0;
}

char* GETRAWJOYSTICKNAME_S_L(int joystick) {
    if (!ValidJoystick(joystick)) return nullptr;
    const Joystick* j = g_slots[joystick - 1].get();
    return j ? NewCommandText(j->name) : nullptr;
}

float GETRAWJOYSTICKX_F_L(int joystick) {
    return Axis(joystick, 0);
}

float GETRAWJOYSTICKY_F_L(int joystick) {
    return Axis(joystick, 1);
}

float GETRAWJOYSTICKZ_F_L(int joystick) {
    return Axis(joystick, 2);
}

float GETRAWJOYSTICKRX_F_L(int joystick) {
    return Axis(joystick, 3);
}

float GETRAWJOYSTICKRY_F_L(int joystick) {
    return Axis(joystick, 4);
}

float GETRAWJOYSTICKRZ_F_L(int joystick) {
    return Axis(joystick, 5);
}

int GETRAWJOYSTICKSLIDER_L_L_L(int joystick, int slider) {
    const Joystick* j = Checked(joystick);
    return j && (slider == 0 || slider == 1) ? j->reading.sliders[slider] : 0;
}

int GETRAWJOYSTICKPOV_L_L_L(int joystick, int pov) {
    const Joystick* j = Checked(joystick);
    return j && (pov == 0 || pov == 1) ? j->reading.povs[pov] : 0;
}

int GETRAWJOYSTICKBUTTONPRESSED_L_L_L(int joystick, int button) {
    const Joystick* j = CheckedButton(joystick, button);
    return j && !j->previousButtons[button - 1] && j->reading.buttons[button - 1] ? 1 : 0;
}

int GETRAWJOYSTICKBUTTONRELEASED_L_L_L(int joystick, int button) {
    const Joystick* j = CheckedButton(joystick, button);
    return j && j->previousButtons[button - 1] && !j->reading.buttons[button - 1] ? 1 : 0;
}

int GETRAWJOYSTICKBUTTONSTATE_L_L_L(int joystick, int button) {
    const Joystick* j = CheckedButton(joystick, button);
    return j && j->reading.buttons[button - 1] ? 1 : 0;
}

void SETRAWJOYSTICKDEADZONE_0_F(float deadZone) {
    g_rawDeadZone = deadZone;
}

// Detection runs to its end during start-up, so there is nothing left to wait for.
void COMPLETERAWJOYSTICKDETECTION_0_0() {}

} // namespace QEL
