#pragma once
// The process's event queue: window, keyboard, mouse and touch events of the native windows,
// the quit request, and application messages that worker threads post to the main thread.
// Keys arrive as Windows virtual-key codes, the numbering scripts see.

#include <cstdint>

namespace QEL {

enum class WindowEventType {
    None,
    Quit,        // the quit request posted by PostQuitEvent
    Close,       // the user asked to close a window (or the process was asked to end)
    SizeChanged, // new client size in x, y
    Moved,       // new client position in x, y
    Maximized,
    Minimized,
    Restored,
    FocusGained,
    FocusLost,
    Exposed,
    KeyDown, // key: virtual-key code
    KeyUp,
    Character,   // character: one Unicode code point
    MouseMove,   // x, y in client pixels
    MouseButton, // button (1 left, 2 right, 3 middle, 4 first extra, 5 second extra), down
    MouseWheel,  // wheel: in Windows wheel units (120 per notch, positive away from the user)
    TouchDown,   // touchId, x, y in client pixels
    TouchMove,
    TouchUp,
    App, // appKind, appParam as given to PostAppEvent
    Other,
};

struct WindowEvent {
    WindowEventType type = WindowEventType::None;
    uint32_t windowId = 0;
    int x = 0;
    int y = 0;
    int key = 0;
    uint32_t character = 0;
    int button = 0;
    bool down = false;
    float wheel = 0.0f;
    int64_t touchId = 0;
    int appKind = 0;
    intptr_t appParam = 0;
};

// Opens the event queue; works without a display. True when ready; later calls repeat the answer.
bool OpenEventQueue();
void CloseEventQueue();

// Takes the next event off the queue; false when it is empty.
bool PollWindowEvent(WindowEvent& event);
// Waits up to timeoutMs until an event is waiting, without taking it; true when one is.
bool WaitForWindowEvent(int timeoutMs);

// Posts the quit request (type Quit). Any thread.
void PostQuitEvent();
// Posts an application message (type App). Any thread.
void PostAppEvent(int kind, intptr_t param);

// Whether the key with this virtual-key code is held now, as the keyboard reports it; also
// answers for the side-specific codes 0xA0 to 0xA5 (left/right Shift, Ctrl and Alt).
bool IsVirtualKeyDown(int virtualKey);

// The virtual-key code of an SDL-independent scan code (USB HID usage); 0 for keys without one.
int VirtualKeyFromScancode(int scancode);

} // namespace QEL
