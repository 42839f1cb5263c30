// The event queue on SDL2: SDL events become WindowEvents, SDL keys Windows virtual-key codes.
#include "platform/events.h"
#include "platform/linux/sdl_window.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <deque>

namespace QEL {
namespace {

// Set by a successful OpenEventQueue and cleared by CloseEventQueue; while it is false, polling
// never reads SDL's queue.
bool g_open = false;
// Makes a failed start of the events subsystem final: later OpenEventQueue calls return false at
// once without retrying.
bool g_openFailed = false;
// The event type SDL hands out for PostAppEvent; all bits set means none is registered yet. It
// survives CloseEventQueue, so a reopened queue keeps the same type.
Uint32 g_appEventType = static_cast<Uint32>(-1);
// The quit request is a flag, not a queued event: like the system quit message it is taken only
// once every other waiting event has been taken.
std::atomic<bool> g_quitPosted{false};
// Characters of a text event beyond the first, handed out one per poll.
std::deque<WindowEvent> g_pending;

// Windows virtual-key codes by USB HID usage (the SDL scan code), US layout.
int VirtualKeyFromUsage(int usage) {
    // Scan codes A to Z are consecutive, so the offset gives the letter: the C key is
    // SDL_SCANCODE_A + 2 and yields 'A' + 2, that is 'C'.
    if (usage >= SDL_SCANCODE_A && usage <= SDL_SCANCODE_Z) return 'A' + (usage - SDL_SCANCODE_A);
    // The digit keys run 1 to 9 with 0 after them, so 0 is mapped on its own in the switch below.
    if (usage >= SDL_SCANCODE_1 && usage <= SDL_SCANCODE_9) return '1' + (usage - SDL_SCANCODE_1);
    if (usage >= SDL_SCANCODE_F1 && usage <= SDL_SCANCODE_F12) return 0x70 + (usage - SDL_SCANCODE_F1);
    // F13 to F24 continue the F1 to F12 run: F12 gives 0x70 + 11 = 0x7B, so F13 starts at 0x7C.
    if (usage >= SDL_SCANCODE_F13 && usage <= SDL_SCANCODE_F24) return 0x7C + (usage - SDL_SCANCODE_F13);
    if (usage >= SDL_SCANCODE_KP_1 && usage <= SDL_SCANCODE_KP_9) return 0x61 + (usage - SDL_SCANCODE_KP_1);
    switch (usage) {
    case SDL_SCANCODE_0:
        return '0';
    case SDL_SCANCODE_RETURN:
        return 0x0D;
    case SDL_SCANCODE_ESCAPE:
        return 0x1B;
    case SDL_SCANCODE_BACKSPACE:
        return 0x08;
    case SDL_SCANCODE_TAB:
        return 0x09;
    case SDL_SCANCODE_SPACE:
        return 0x20;
    case SDL_SCANCODE_MINUS:
        return 0xBD;
    case SDL_SCANCODE_EQUALS:
        return 0xBB;
    case SDL_SCANCODE_LEFTBRACKET:
        return 0xDB;
    case SDL_SCANCODE_RIGHTBRACKET:
        return 0xDD;
    case SDL_SCANCODE_BACKSLASH:
        return 0xDC;
    case SDL_SCANCODE_NONUSHASH:
        return 0xDC;
    case SDL_SCANCODE_SEMICOLON:
        return 0xBA;
    case SDL_SCANCODE_APOSTROPHE:
        return 0xDE;
    case SDL_SCANCODE_GRAVE:
        return 0xC0;
    case SDL_SCANCODE_COMMA:
        return 0xBC;
    case SDL_SCANCODE_PERIOD:
        return 0xBE;
    case SDL_SCANCODE_SLASH:
        return 0xBF;
    case SDL_SCANCODE_CAPSLOCK:
        return 0x14;
    case SDL_SCANCODE_PRINTSCREEN:
        return 0x2C;
    case SDL_SCANCODE_SCROLLLOCK:
        return 0x91;
    case SDL_SCANCODE_PAUSE:
        return 0x13;
    case SDL_SCANCODE_INSERT:
        return 0x2D;
    case SDL_SCANCODE_HOME:
        return 0x24;
    case SDL_SCANCODE_PAGEUP:
        return 0x21;
    case SDL_SCANCODE_DELETE:
        return 0x2E;
    case SDL_SCANCODE_END:
        return 0x23;
    case SDL_SCANCODE_PAGEDOWN:
        return 0x22;
    case SDL_SCANCODE_RIGHT:
        return 0x27;
    case SDL_SCANCODE_LEFT:
        return 0x25;
    case SDL_SCANCODE_DOWN:
        return 0x28;
    case SDL_SCANCODE_UP:
        return 0x26;
    case SDL_SCANCODE_NUMLOCKCLEAR:
        return 0x90;
    case SDL_SCANCODE_KP_DIVIDE:
        return 0x6F;
    case SDL_SCANCODE_KP_MULTIPLY:
        return 0x6A;
    case SDL_SCANCODE_KP_MINUS:
        return 0x6D;
    case SDL_SCANCODE_KP_PLUS:
        return 0x6B;
    case SDL_SCANCODE_KP_ENTER:
        return 0x0D;
    case SDL_SCANCODE_KP_0:
        return 0x60;
    case SDL_SCANCODE_KP_PERIOD:
        return 0x6E;
    case SDL_SCANCODE_NONUSBACKSLASH:
        return 0xE2;
    case SDL_SCANCODE_APPLICATION:
        return 0x5D;
    // Left and right modifiers collapse to one code each; IsVirtualKeyDown takes separate codes to
    // tell the sides apart.
    case SDL_SCANCODE_LCTRL:
        return 0x11;
    case SDL_SCANCODE_RCTRL:
        return 0x11;
    case SDL_SCANCODE_LSHIFT:
        return 0x10;
    case SDL_SCANCODE_RSHIFT:
        return 0x10;
    case SDL_SCANCODE_LALT:
        return 0x12;
    case SDL_SCANCODE_RALT:
        return 0x12;
    case SDL_SCANCODE_LGUI:
        return 0x5B;
    case SDL_SCANCODE_RGUI:
        return 0x5C;
    default:
        return 0;
    }
}

// Letters follow the keyboard layout, as virtual keys do; everything else follows the position.
int VirtualKeyOf(const SDL_Keysym& key) {
    // SDL reports a lowercase symbol for letter keys, and that symbol follows the active layout,
    // so on a layout whose key in the Q position types 'a' this yields 'A'. Any other symbol falls
    // back to the scan code.
    if (key.sym >= 'a' && key.sym <= 'z') return static_cast<int>(key.sym - 'a' + 'A');
    return VirtualKeyFromUsage(key.scancode);
}

// Decodes UTF-8 text; malformed bytes are skipped.
void QueueCharacters(const char* text, uint32_t windowId) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        uint32_t c = *p;
        // The lead byte gives the number of continuation bytes; a stray continuation byte
        // (10xxxxxx) or a byte of 0xF8 and up gets -1 and is skipped alone.
        int extra = c < 0x80             ? 0
                    : (c & 0xE0) == 0xC0 ? 1
                    : (c & 0xF0) == 0xE0 ? 2
                    : (c & 0xF8) == 0xF0 ? 3
                                         : -1;
        if (extra < 0) {
            ++p;
            continue;
        }
        // Keeps only the payload bits of the lead: 0x3F >> 1 is 0x1F for a two-byte lead. Example:
        // "é" is C3 A9, so 0xC3 & 0x1F = 0x03, then (0x03 << 6) | (0xA9 & 0x3F) = 0xE9.
        if (extra > 0) c &= 0x3F >> extra;
        ++p;
        bool ok = true;
        for (int i = 0; i < extra; ++i) {
            // A byte that is not a continuation ends the sequence without being consumed, so it is
            // examined again as a lead; the terminating zero also stops here, so a sequence cut
            // short at the end is dropped.
            if ((*p & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (*p & 0x3F);
            ++p;
        }
        if (!ok) continue;
        WindowEvent e;
        e.type = WindowEventType::Character;
        e.windowId = windowId;
        e.character = c;
        g_pending.push_back(e);
    }
}

void ClientSize(uint32_t windowId, int& w, int& h) {
    w = h = 0;
    if (SDL_Window* window = SDL_GetWindowFromID(windowId)) SDL_GetWindowSize(window, &w, &h);
}

// False for SDL events that have no WindowEvent (they are dropped).
bool Translate(const SDL_Event& in, WindowEvent& out) {
    out = WindowEvent{};
    switch (in.type) {
    case SDL_QUIT:
        // Only a signal (Ctrl+C, a termination request) produces this: treat it as a close request.
        out.type = WindowEventType::Close;
        return true;
    case SDL_WINDOWEVENT:
        // Events of a window rebuilt or destroyed since are stale.
        if (!SDL_GetWindowFromID(in.window.windowID)) return false;
        out.windowId = in.window.windowID;
        switch (in.window.event) {
        // For a size change data1 and data2 are the new client width and height; for a move below
        // they are the new position.
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            out.type = WindowEventType::SizeChanged;
            out.x = in.window.data1;
            out.y = in.window.data2;
            return true;
        case SDL_WINDOWEVENT_MOVED:
            out.type = WindowEventType::Moved;
            out.x = in.window.data1;
            out.y = in.window.data2;
            return true;
        case SDL_WINDOWEVENT_MAXIMIZED:
            out.type = WindowEventType::Maximized;
            return true;
        case SDL_WINDOWEVENT_MINIMIZED:
            out.type = WindowEventType::Minimized;
            return true;
        case SDL_WINDOWEVENT_RESTORED:
            out.type = WindowEventType::Restored;
            return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            out.type = WindowEventType::FocusGained;
            return true;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            out.type = WindowEventType::FocusLost;
            return true;
        case SDL_WINDOWEVENT_EXPOSED:
            out.type = WindowEventType::Exposed;
            return true;
        case SDL_WINDOWEVENT_CLOSE:
            out.type = WindowEventType::Close;
            return true;
        default:
            return false;
        }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        out.type = in.type == SDL_KEYDOWN ? WindowEventType::KeyDown : WindowEventType::KeyUp;
        out.windowId = in.key.windowID;
        out.key = VirtualKeyOf(in.key.keysym);
        out.down = in.type == SDL_KEYDOWN;
        return out.key != 0;
    case SDL_TEXTINPUT:
        QueueCharacters(in.text.text, in.text.windowID);
        // PollWindowEvent empties g_pending before it polls SDL, so the front here is this text's
        // first character and the rest wait for later polls: "hé" gives 'h' now and 'é' on the
        // next poll. Text made only of malformed bytes gives nothing.
        if (g_pending.empty()) return false;
        out = g_pending.front();
        g_pending.pop_front();
        return true;
    case SDL_MOUSEMOTION:
        out.type = WindowEventType::MouseMove;
        out.windowId = in.motion.windowID;
        out.x = in.motion.x;
        out.y = in.motion.y;
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        out.type = WindowEventType::MouseButton;
        out.windowId = in.button.windowID;
        out.down = in.type == SDL_MOUSEBUTTONDOWN;
        out.x = in.button.x;
        out.y = in.button.y;
        switch (in.button.button) {
        case SDL_BUTTON_LEFT:
            out.button = 1;
            break;
        case SDL_BUTTON_RIGHT:
            out.button = 2;
            break;
        case SDL_BUTTON_MIDDLE:
            out.button = 3;
            break;
        case SDL_BUTTON_X1:
            out.button = 4;
            break;
        case SDL_BUTTON_X2:
            out.button = 5;
            break;
        default:
            return false;
        }
        return true;
    }
    case SDL_MOUSEWHEEL: {
        out.type = WindowEventType::MouseWheel;
        out.windowId = in.wheel.windowID;
        // preciseY includes fractional scrolling; one notch becomes 120 units, so half a notch
        // gives 60. A flipped device reports the reversed sign, which is undone here.
        float notches = in.wheel.preciseY;
        if (in.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
        out.wheel = notches * 120.0f;
        return notches != 0.0f;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
        out.type = in.type == SDL_FINGERDOWN     ? WindowEventType::TouchDown
                   : in.type == SDL_FINGERMOTION ? WindowEventType::TouchMove
                                                 : WindowEventType::TouchUp;
        out.windowId = in.tfinger.windowID;
        out.touchId = in.tfinger.fingerId;
        int w, h;
        // The window size is read per event: a finger at x = 0.5 in an 800-pixel-wide window gives
        // 400.
        ClientSize(in.tfinger.windowID, w, h);
        // Finger positions come normalised to the window.
        out.x = static_cast<int>(in.tfinger.x * static_cast<float>(w));
        out.y = static_cast<int>(in.tfinger.y * static_cast<float>(h));
        return true;
    }
    default:
        // The app event type is known only at run time, after SDL_RegisterEvents, so it cannot be
        // a case label and is matched here.
        if (in.type == g_appEventType) {
            out.type = WindowEventType::App;
            out.appKind = in.user.code;
            out.appParam = reinterpret_cast<intptr_t>(in.user.data1);
            return true;
        }
        return false;
    }
}

} // namespace

// Repeat calls after success return true without starting the subsystem again; there is no count,
// so one CloseEventQueue undoes any number of opens.
bool OpenEventQueue() {
    if (g_open) return true;
    if (g_openFailed) return false;
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) {
        g_openFailed = true;
        return false;
    }
    if (g_appEventType == static_cast<Uint32>(-1)) g_appEventType = SDL_RegisterEvents(1);
    g_open = true;
    return true;
}

void CloseEventQueue() {
    if (!g_open) return;
    // Undelivered characters are dropped; a posted quit request is kept and still delivered by
    // PollWindowEvent.
    g_pending.clear();
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    g_open = false;
}

// Order is queued characters first, then SDL events, then the quit flag, so Quit comes only when
// nothing else waits. With the queue closed, only the quit request can be delivered.
bool PollWindowEvent(WindowEvent& event) {
    if (!g_pending.empty()) {
        event = g_pending.front();
        g_pending.pop_front();
        return true;
    }
    if (g_open) {
        SDL_Event in;
        while (SDL_PollEvent(&in)) {
            if (Translate(in, event)) return true;
        }
    }
    // exchange clears the flag as it reads it, so any number of posts before one poll yield a
    // single Quit event.
    if (g_quitPosted.exchange(false)) {
        event = WindowEvent{};
        event.type = WindowEventType::Quit;
        return true;
    }
    return false;
}

// Returns true once something may be polled, false after timeoutMs milliseconds; a timeout of 0 or
// below checks only the queued characters and the quit flag.
bool WaitForWindowEvent(int timeoutMs) {
    Uint32 start = SDL_GetTicks();
    for (;;) {
        if (!g_pending.empty() || g_quitPosted.load()) return true;
        int left = timeoutMs - static_cast<int>(SDL_GetTicks() - start);
        if (left <= 0) return false;
        // Short waits, so that a quit request posted meanwhile is seen promptly.
        int slice = std::min(left, 10);
        if (!g_open) {
            SDL_Delay(static_cast<Uint32>(slice));
        } else if (SDL_WaitEventTimeout(nullptr, slice)) {
            return true;
        }
    }
}

void PostQuitEvent() {
    // Atomic, so it may be set from a thread other than the polling one; the wait loop sees it
    // within one 10 ms slice.
    g_quitPosted.store(true);
}

void PostAppEvent(int kind, intptr_t param) {
    if (!g_open) return;
    SDL_Event e{};
    e.type = g_appEventType;
    e.user.code = kind;
    e.user.data1 = reinterpret_cast<void*>(param);
    SDL_PushEvent(&e);
}

bool IsVirtualKeyDown(int virtualKey) {
    if (!g_open) return false;
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    auto down = [&](SDL_Scancode s) { return static_cast<int>(s) < count && state[s] != 0; };
    switch (virtualKey) {
    // These six codes are each tested against the single left or right Shift, Ctrl or Alt scan
    // code given.
    case 0xA0:
        return down(SDL_SCANCODE_LSHIFT);
    case 0xA1:
        return down(SDL_SCANCODE_RSHIFT);
    case 0xA2:
        return down(SDL_SCANCODE_LCTRL);
    case 0xA3:
        return down(SDL_SCANCODE_RCTRL);
    case 0xA4:
        return down(SDL_SCANCODE_LALT);
    case 0xA5:
        return down(SDL_SCANCODE_RALT);
    default:
        break;
    }
    // Any other code is down if any held key maps to it by position, so 0x10 is down while either
    // Shift is held.
    for (int s = 0; s < count; ++s) {
        if (state[s] && VirtualKeyFromUsage(s) == virtualKey) return true;
    }
    return false;
}

int VirtualKeyFromScancode(int scancode) {
    return VirtualKeyFromUsage(scancode);
}

} // namespace QEL
