#pragma once
// Input devices beyond the event queue: the system cursor, the keyboard focus, touch devices and
// joysticks. Main thread only.

#include <cstdint>
#include <string>

namespace QEL {

struct NativeWindow;

// Whether the window has the keyboard focus.
bool HasKeyboardFocus(NativeWindow* window);
// Moves the system cursor to client pixel (x, y) of the window.
void WarpCursorInWindow(NativeWindow* window, int x, int y);
void ShowSystemCursor(bool visible);
// Attached touch devices.
int GetTouchDeviceCount();

// ---- joysticks --------------------------------------------------------------------------------
// Two kinds: pads (game controllers with the standard layout) and plain joysticks. A device is
// addressed by the handle OpenJoystickDevices gave it.

constexpr int kJoystickButtonCount = 64;

struct JoystickReading {
    float axes[6] = {}; // x, y, z, rx, ry, rz
    int32_t sliders[2] = {};
    int32_t povs[4] = {};
    uint8_t buttons[kJoystickButtonCount] = {};
};

struct JoystickDeviceInfo {
    int handle = -1;
    bool pad = false;
    std::string name;
};

// Opens every attached device, plain joysticks first, then pads, up to max; returns the count.
int OpenJoystickDevices(JoystickDeviceInfo* out, int max);
// Brings every open device's state up to date; once per frame, before the polls.
void UpdateJoystickDevices();
// Reads the device; false when it is detached (out is then left as it was). A detached device is
// looked for again (a device with its GUID) only when retry is set.
bool PollJoystickDevice(int handle, bool retry, JoystickReading& out);
void CloseJoystickDevices();

} // namespace QEL
