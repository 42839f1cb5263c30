// Cursor, keyboard focus, touch devices and joysticks over SDL2. Game controllers are the pads;
// every other joystick is read axis by axis.
#include "platform/input_devices.h"
#include "platform/linux/sdl_window.h"

#include <SDL.h>

#include <cstring>
#include <vector>

namespace QEL {
namespace {

// One open joystick slot; its index in g_devices is the handle OpenJoystickDevices hands out, and
// Reattach refills it in place, so a handle stays valid until CloseJoystickDevices.
struct Device {
    SDL_Joystick* joystick = nullptr;
    SDL_GameController* pad = nullptr; // set for pads; owns joystick then
    // Kept so Reattach can find the same model after it is unplugged.
    SDL_JoystickGUID guid{};
    // Chooses pad or plain opening in OpenDevice; Reattach accepts only a device of the same kind.
    bool isPad = false;
};

std::vector<Device> g_devices;
bool g_joystickSubsystem = false;

bool OpenJoystickSubsystem() {
    // Starting the game controller subsystem starts joysticks too; a failed start is retried on
    // the next call.
    if (!g_joystickSubsystem) g_joystickSubsystem = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    return g_joystickSubsystem;
}

void CloseDevice(Device& d) {
    // A pad's joystick belongs to it, so closing the pad releases both and the joystick is not
    // closed on its own.
    if (d.pad) {
        SDL_GameControllerClose(d.pad);
    } else if (d.joystick) {
        SDL_JoystickClose(d.joystick);
    }
    d.pad = nullptr;
    d.joystick = nullptr;
}

// index is a device index from 0 to SDL_NumJoysticks() - 1, not an instance ID.
bool OpenDevice(int index, Device& d) {
    if (d.isPad) {
        d.pad = SDL_GameControllerOpen(index);
        d.joystick = d.pad ? SDL_GameControllerGetJoystick(d.pad) : nullptr;
    } else {
        d.joystick = SDL_JoystickOpen(index);
    }
    // Success is judged by the joystick pointer, which stays null if a pad opened without one.
    return d.joystick != nullptr;
}

// Matches instance IDs, so two slots never take the same device.
bool IsOpen(SDL_JoystickID id) {
    for (const Device& d : g_devices) {
        if (d.joystick && SDL_JoystickInstanceID(d.joystick) == id) return true;
    }
    return false;
}

// A device with the lost one's GUID that no slot holds yet.
bool Reattach(Device& d) {
    // The lost handles are closed first so IsOpen skips this slot; with two units of one model,
    // the first one no slot holds is taken.
    CloseDevice(d);
    for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i) {
        SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(i);
        if (std::memcmp(&guid, &d.guid, sizeof guid) != 0) continue;
        if (IsOpen(SDL_JoystickGetDeviceInstanceID(i))) continue;
        if (static_cast<bool>(SDL_IsGameController(i)) != d.isPad) continue;
        if (OpenDevice(i, d)) return true;
    }
    return false;
}

// Hundredths of a degree clockwise from up; centred -1.
int32_t PovFromHat(Uint8 hat) {
    switch (hat) {
    case SDL_HAT_UP:
        return 0;
    case SDL_HAT_RIGHTUP:
        return 4500;
    case SDL_HAT_RIGHT:
        return 9000;
    case SDL_HAT_RIGHTDOWN:
        return 13500;
    case SDL_HAT_DOWN:
        return 18000;
    case SDL_HAT_LEFTDOWN:
        return 22500;
    case SDL_HAT_LEFT:
        return 27000;
    case SDL_HAT_LEFTUP:
        return 31500;
    default:
        return -1;
    }
}

void ReadPad(SDL_GameController* pad, JoystickReading& out) {
    auto axis = [&](SDL_GameControllerAxis a) { return SDL_GameControllerGetAxis(pad, a); };
    // SDL's y already points down, as the script's axes do.
    out.axes[0] = static_cast<float>(axis(SDL_CONTROLLER_AXIS_LEFTX)) / 32768.0f;
    out.axes[1] = static_cast<float>(axis(SDL_CONTROLLER_AXIS_LEFTY)) / 32768.0f;
    out.axes[2] = static_cast<float>(axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT)) / 32767.0f;
    out.axes[3] = static_cast<float>(axis(SDL_CONTROLLER_AXIS_RIGHTX)) / 32768.0f;
    out.axes[4] = static_cast<float>(axis(SDL_CONTROLLER_AXIS_RIGHTY)) / 32768.0f;
    out.axes[5] = static_cast<float>(axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT)) / 32767.0f;
    // Script buttons 1-10 and 13-16 (index = number - 1); the rest stay up.
    static constexpr struct {
        int index;
        SDL_GameControllerButton button;
    } kButtons[] = {
        {0, SDL_CONTROLLER_BUTTON_A},
        {1, SDL_CONTROLLER_BUTTON_B},
        {2, SDL_CONTROLLER_BUTTON_X},
        {3, SDL_CONTROLLER_BUTTON_Y},
        {4, SDL_CONTROLLER_BUTTON_LEFTSHOULDER},
        {5, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER},
        {6, SDL_CONTROLLER_BUTTON_BACK},
        {7, SDL_CONTROLLER_BUTTON_START},
        {8, SDL_CONTROLLER_BUTTON_LEFTSTICK},
        {9, SDL_CONTROLLER_BUTTON_RIGHTSTICK},
        {12, SDL_CONTROLLER_BUTTON_DPAD_LEFT},
        {13, SDL_CONTROLLER_BUTTON_DPAD_UP},
        {14, SDL_CONTROLLER_BUTTON_DPAD_RIGHT},
        {15, SDL_CONTROLLER_BUTTON_DPAD_DOWN},
    };
    // Clears every button first, so numbers 11 and 12, absent from the table, read as up.
    std::memset(out.buttons, 0, sizeof out.buttons);
    for (const auto& b : kButtons) out.buttons[b.index] = SDL_GameControllerGetButton(pad, b.button) ? 1 : 0;
}

void ReadJoystick(SDL_Joystick* joystick, JoystickReading& out) {
    const int axes = SDL_JoystickNumAxes(joystick);
    for (int i = 0; i < 6; ++i) {
        // Axes past what the device has read as 0.
        out.axes[i] = i < axes ? static_cast<float>(SDL_JoystickGetAxis(joystick, i)) / 32768.0f : 0.0f;
    }
    // Axes 6 and 7, when present, are passed on raw as sliders, unscaled.
    for (int i = 0; i < 2; ++i) out.sliders[i] = 6 + i < axes ? SDL_JoystickGetAxis(joystick, 6 + i) : 0;
    const int hats = SDL_JoystickNumHats(joystick);
    // Missing hats read -1, the centred value.
    for (int i = 0; i < 4; ++i) out.povs[i] = i < hats ? PovFromHat(SDL_JoystickGetHat(joystick, i)) : -1;
    const int buttons = SDL_JoystickNumButtons(joystick);
    for (int i = 0; i < kJoystickButtonCount; ++i) {
        out.buttons[i] = i < buttons && SDL_JoystickGetButton(joystick, i) ? 1 : 0;
    }
}

} // namespace

bool HasKeyboardFocus(NativeWindow* window) {
    SDL_Window* w = GetSDLWindow(window);
    return w && SDL_GetKeyboardFocus() == w;
}

void WarpCursorInWindow(NativeWindow* window, int x, int y) {
    if (SDL_Window* w = GetSDLWindow(window)) SDL_WarpMouseInWindow(w, x, y);
}

void ShowSystemCursor(bool visible) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

int GetTouchDeviceCount() {
    return SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetNumTouchDevices() : 0;
}

// Handles restart at 0 on every call, since earlier devices are closed first. Plain joysticks are
// listed before pads, so when more devices exist than max, pads are left out first; a device that
// fails to open takes no handle.
int OpenJoystickDevices(JoystickDeviceInfo* out, int max) {
    CloseJoystickDevices();
    if (!OpenJoystickSubsystem()) return 0;
    SDL_JoystickUpdate();
    int count = 0;
    // Plain joysticks take the first slots, pads the rest.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0, n = SDL_NumJoysticks(); i < n && count < max; ++i) {
            Device d;
            d.isPad = SDL_IsGameController(i) == SDL_TRUE;
            if (d.isPad != (pass == 1)) continue;
            d.guid = SDL_JoystickGetDeviceGUID(i);
            if (!OpenDevice(i, d)) continue;
            out[count].handle = static_cast<int>(g_devices.size());
            out[count].pad = d.isPad;
            const char* name = d.isPad ? nullptr : SDL_JoystickName(d.joystick);
            // Every pad gets one fixed name; plain joysticks carry SDL's name or an empty string.
            out[count].name = d.isPad ? "XInput Device" : (name ? name : "");
            g_devices.push_back(d);
            ++count;
        }
    }
    return count;
}

void UpdateJoystickDevices() {
    if (g_joystickSubsystem) SDL_JoystickUpdate();
}

bool PollJoystickDevice(int handle, bool retry, JoystickReading& out) {
    if (handle < 0 || static_cast<size_t>(handle) >= g_devices.size()) return false;
    Device& d = g_devices[static_cast<size_t>(handle)];
    if (!d.joystick || !SDL_JoystickGetAttached(d.joystick)) {
        // A detached device is reopened only when retry is set; the update that follows gives the
        // reopened device current state before it is read.
        if (!retry || !Reattach(d)) return false;
        SDL_JoystickUpdate();
    }
    if (d.pad) {
        ReadPad(d.pad, out);
    } else {
        ReadJoystick(d.joystick, out);
    }
    return true;
}

void CloseJoystickDevices() {
    for (Device& d : g_devices) CloseDevice(d);
    // Emptying the vector makes earlier handles out of range, so PollJoystickDevice returns false
    // for them.
    g_devices.clear();
}

} // namespace QEL
