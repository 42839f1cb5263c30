// Mice and the pointer: mouse 0 is fed by the window procedure; a left press is offered to the
// on-screen controls first and, when one takes it, the mouse is captured and reads idle until the
// left button goes up. The pointer merges mouse 0 and the touches into one position and state.
#include "commands/command_handlers.h"
#include "core/display_mapping.h"
#include "core/input.h"
#include "core/input_internal.h"
#include "core/main_window.h"
#include "platform/input_devices.h"

#include <cmath>
#include <memory>

namespace QEL {
namespace {

// One record per mouse, made on demand by Record; GetMouseRecord and the script queries see null
// or zeros for a mouse until its first event creates it.
std::unique_ptr<MouseState> g_mice[kMouseCount];
// 1 while mouse 0's left button is held and not captured, or while a touch is down and a touch
// window is available; UpdatePointer copies it into the previous state once per frame, so pressed
// and released each read true for one frame.
int32_t g_pointerState = 0;
int32_t g_previousPointerState = 0;
float g_pointerX = 0.0f;
float g_pointerY = 0.0f;
// Mirrors the last value given to ShowSystemCursor, so SETRAWMOUSEVISIBLE calls the system only
// when the value changes; starts as shown.
int32_t g_cursorVisible = 1;

// Previous-state bit of each button bit.
constexpr uint32_t kLeftBefore = 0x008;
constexpr uint32_t kRightBefore = 0x010;
constexpr uint32_t kMiddleBefore = 0x020;
// Each previous bit lies clear of every button bit and of kMouseCaptured (0x040), so
// UpdateMouseEdges can rewrite the previous bits without touching the live ones.
constexpr uint32_t kFourthBefore = 0x200;
constexpr uint32_t kFifthBefore = 0x400;

// Creates the record on first use; an index outside 0 to kMouseCount-1 returns null and creates
// nothing.
MouseState* Record(int mouse) {
    if (mouse < 0 || mouse >= kMouseCount) return nullptr;
    if (!g_mice[mouse]) g_mice[mouse] = std::make_unique<MouseState>();
    return g_mice[mouse].get();
}

// True only when the hook is installed and reports the overlay shown.
bool OverlayActive() {
    InputHooks& hooks = GetInputHooks();
    return hooks.isTextInputOverlayActive && hooks.isTextInputOverlayActive();
}

// Only presses are dropped while the overlay is active; a release always clears the bit, so a
// button held when the overlay opens still goes up.
void SetButton(int mouse, int down, uint32_t bit) {
    if (down && OverlayActive()) return;
    MouseState* m = Record(mouse);
    if (!m) return;
    if (down) {
        m->flags |= bit;
    } else {
        m->flags &= ~bit;
    }
}

// Mouse 0 as the button queries see it: none while missing or captured.
const MouseState* Readable() {
    const MouseState* m = g_mice[0].get();
    return m && !(m->flags & kMouseCaptured) ? m : nullptr;
}

// Example: a press between two frames gives flags 0x001, so this returns 1; the next
// UpdateMouseEdges sets kLeftBefore (0x009) and it returns 0 again.
int Pressed(uint32_t bit, uint32_t before) {
    const MouseState* m = Readable();
    return m && (m->flags & bit) && !(m->flags & before) ? 1 : 0;
}

int Released(uint32_t bit, uint32_t before) {
    const MouseState* m = Readable();
    return m && !(m->flags & bit) && (m->flags & before) ? 1 : 0;
}

int State(uint32_t bit) {
    const MouseState* m = Readable();
    return m && (m->flags & bit) ? 1 : 0;
}

// Far enough outside the virtual screen for any cursor place, near enough that the window pixels
// stay in range of an integer.
float ClampVirtual(float value, int32_t extent) {
    // NaN becomes 0. With an extent of 1280 the limit is ±20480; an extent of 0 or less counts as
    // 1, a limit of ±16.
    if (std::isnan(value)) return 0.0f;
    const float limit = 16.0f * static_cast<float>(extent > 0 ? extent : 1);
    return std::fmin(std::fmax(value, -limit), limit);
}

} // namespace

void WindowToVirtual(int x, int y, float& vx, float& vy) {
    vx = WindowToVirtualX(x);
    vy = WindowToVirtualY(y);
}

void VirtualToWorld(float vx, float vy, float& wx, float& wy) {
    wx = ScreenToWorldX(vx);
    wy = ScreenToWorldY(vy);
}

MouseState* GetMouseRecord(int mouse) {
    return mouse >= 0 && mouse < kMouseCount ? g_mice[mouse].get() : nullptr;
}

void CreateMouseZero() {
    Record(0);
}

void OnMouseMove(int mouse, int x, int y) {
    if (mouse < 0 || mouse >= kMouseCount) return;
    float vx = 0.0f, vy = 0.0f;
    WindowToVirtual(x, y, vx, vy);
    // Checked on the record as it was before Record below creates it, so the first move of a new
    // mouse does not move the pointer; a captured mouse moves its own position but not the
    // pointer.
    MouseState* m = g_mice[mouse].get();
    if (m && !(m->flags & kMouseCaptured)) {
        g_pointerX = vx;
        g_pointerY = vy;
    }
    // Cannot be null here, as the index was checked above.
    m = Record(mouse);
    m->x = vx;
    m->y = vy;
}

void OnMouseLeftButton(int mouse, int down) {
    MouseState* m = Record(mouse);
    if (!m) return;
    // A release clears the capture with the left bit, so the mouse reads normally again from this
    // point.
    if (!down) {
        m->flags &= ~(kMouseLeft | kMouseCaptured);
        return;
    }
    // The left bit is set even when the overlay is active or a control takes the press; the
    // capture bit is what hides it from the queries.
    m->flags |= kMouseLeft;
    if (OverlayActive()) return;
    float wx = 0.0f, wy = 0.0f;
    VirtualToWorld(m->x, m->y, wx, wy);
    // Every test runs: one press may take the advert, overlapping controls and an edit box at once.
    InputHooks& hooks = GetInputHooks();
    bool taken = hooks.advertHitTest && hooks.advertHitTest(wx, wy);
    if (hooks.virtualControlsHitTest && hooks.virtualControlsHitTest(wx, wy, mouse, -1)) taken = true;
    if (hooks.editBoxMouseHitTest && hooks.editBoxMouseHitTest(wx, wy)) taken = true;
    // While captured, Readable hides mouse 0 from the button queries and UpdatePointer, and
    // OnMouseMove and SETRAWMOUSEPOSITION stop moving the pointer.
    if (taken) m->flags |= kMouseCaptured;
}

void OnMouseRightButton(int mouse, int down) {
    SetButton(mouse, down, kMouseRight);
}

void OnMouseMiddleButton(int mouse, int down) {
    SetButton(mouse, down, kMouseMiddle);
}

void OnMouseExtraButtonA(int mouse, int down) {
    SetButton(mouse, down, kMouseFifth);
}

void OnMouseExtraButtonB(int mouse, int down) {
    SetButton(mouse, down, kMouseFourth);
}

void OnMouseWheel(int mouse, float delta) {
    // The wheel accumulates; UpdateMouseEdges snaps wheelPrevious to it, so two notches of 1.0
    // between frames give a delta of 2 for that frame.
    if (MouseState* m = Record(mouse)) m->wheelTotal += delta;
}

// The previous state must be taken before the new one is computed, or pressed and released would
// never read true.
void UpdatePointer() {
    g_previousPointerState = g_pointerState;
    g_pointerState = 0;
    if (const MouseState* m = Readable(); m && (m->flags & kMouseLeft)) g_pointerState = 1;
    if (IsTouchWindowAvailable() && AnyTouchDown()) g_pointerState = 1;
}

void UpdateMouseEdges() {
    for (auto& record : g_mice) {
        MouseState* m = record.get();
        if (!m) continue;
        // Built from the current button bits; the old previous bits are then replaced, while the
        // live bits and the capture bit stay as they are.
        uint32_t before = 0;
        if (m->flags & kMouseLeft) before |= kLeftBefore;
        if (m->flags & kMouseRight) before |= kRightBefore;
        if (m->flags & kMouseMiddle) before |= kMiddleBefore;
        if (m->flags & kMouseFourth) before |= kFourthBefore;
        if (m->flags & kMouseFifth) before |= kFifthBefore;
        m->flags = (m->flags & ~(kLeftBefore | kRightBefore | kMiddleBefore | kFourthBefore | kFifthBefore)) |
                   before;
        m->wheelPrevious = m->wheelTotal;
    }
}

void ResetMiceAndPointer() {
    for (auto& record : g_mice) {
        // Records stay allocated but return to their defaults, which also clears any capture.
        if (record) *record = MouseState{};
    }
    g_pointerState = 0;
    g_previousPointerState = 0;
    // Goes through the command so g_cursorVisible stays in step with the system cursor.
    SETRAWMOUSEVISIBLE_0_L(1);
}

void SetPointerPosition(float x, float y) {
    g_pointerX = x;
    g_pointerY = y;
}

bool IsPointerPressed() {
    return g_pointerState == 1 && g_previousPointerState == 0;
}

bool IsPointerHeld() {
    return g_pointerState == 1;
}

float PointerX() {
    return g_pointerX;
}

float PointerY() {
    return g_pointerY;
}

// ---- script commands ------------------------------------------------------------------------------

float GETRAWMOUSEX_F_0() {
    return g_mice[0] ? g_mice[0]->x : 0.0f;
}

float GETRAWMOUSEY_F_0() {
    return g_mice[0] ? g_mice[0]->y : 0.0f;
}

float GETRAWMOUSEWHEEL_F_0() {
    return g_mice[0] ? g_mice[0]->wheelTotal : 0.0f;
}

float GETRAWMOUSEWHEELDELTA_F_0() {
    return g_mice[0] ? g_mice[0]->wheelTotal - g_mice[0]->wheelPrevious : 0.0f;
}

int GETRAWMOUSELEFTPRESSED_L_0() {
    return Pressed(kMouseLeft, kLeftBefore);
}

int GETRAWMOUSERIGHTPRESSED_L_0() {
    return Pressed(kMouseRight, kRightBefore);
}

int GETRAWMOUSEMIDDLEPRESSED_L_0() {
    return Pressed(kMouseMiddle, kMiddleBefore);
}

int GETRAWMOUSEFOURTHPRESSED_L_0() {
    return Pressed(kMouseFourth, kFourthBefore);
}

int GETRAWMOUSEFIFTHPRESSED_L_0() {
    return Pressed(kMouseFifth, kFifthBefore);
}

int GETRAWMOUSELEFTRELEASED_L_0() {
    return Released(kMouseLeft, kLeftBefore);
}

int GETRAWMOUSERIGHTRELEASED_L_0() {
    return Released(kMouseRight, kRightBefore);
}

int GETRAWMOUSEMIDDLERELEASED_L_0() {
    return Released(kMouseMiddle, kMiddleBefore);
}

int GETRAWMOUSEFOURTHRELEASED_L_0() {
    return Released(kMouseFourth, kFourthBefore);
}

int GETRAWMOUSEFIFTHRELEASED_L_0() {
    return Released(kMouseFifth, kFifthBefore);
}

int GETRAWMOUSELEFTSTATE_L_0() {
    return State(kMouseLeft);
}

int GETRAWMOUSERIGHTSTATE_L_0() {
    return State(kMouseRight);
}

int GETRAWMOUSEMIDDLESTATE_L_0() {
    return State(kMouseMiddle);
}

int GETRAWMOUSEFOURTHSTATE_L_0() {
    return State(kMouseFourth);
}

int GETRAWMOUSEFIFTHSTATE_L_0() {
    return State(kMouseFifth);
}

int GETPOINTERPRESSED_L_0() {
    return IsPointerPressed() ? 1 : 0;
}

int GETPOINTERRELEASED_L_0() {
    return g_pointerState == 0 && g_previousPointerState == 1 ? 1 : 0;
}

int GETPOINTERSTATE_L_0() {
    return g_pointerState;
}

float GETPOINTERX_F_0() {
    return g_pointerX;
}

float GETPOINTERY_F_0() {
    return g_pointerY;
}

void SETRAWMOUSEPOSITION_0_F_F(float x, float y) {
    NativeWindow* window = GetMainWindowHandle();
    // Without a main window or keyboard focus nothing changes, neither the cursor nor mouse 0's
    // record.
    if (!window || !HasKeyboardFocus(window)) return;
    const DisplayMapping& d = GetDisplayMapping();
    // Clamped first so the device coordinates stay in integer range.
    const int32_t px = VirtualToDeviceX(ClampVirtual(x, d.virtualWidth));
    const int32_t py = VirtualToDeviceY(ClampVirtual(y, d.virtualHeight));
    WarpCursorInWindow(window, px, py);
    MouseState* m = Record(0);
    // Mouse 0's position is read back from the warped pixel, so it matches what later move events
    // report; Record creates mouse 0 if it is missing.
    WindowToVirtual(px, py, m->x, m->y);
    if (!(m->flags & kMouseCaptured)) SetPointerPosition(m->x, m->y);
}

void SETRAWMOUSEVISIBLE_0_L(int visible) {
    // Compares the raw value, so a different nonzero value calls the system again with the cursor
    // shown.
    if (visible == g_cursorVisible) return;
    g_cursorVisible = visible;
    ShowSystemCursor(visible != 0);
}

} // namespace QEL
