// Touches: ten slots, each a touch from its press until one input update after its release, so a
// release stays readable for one frame. A touch that a control takes is captured: it is hidden
// from the count and the scan and does not move the pointer.
#include "commands/command_handlers.h"
#include "core/engine_timer.h"
#include "core/input.h"
#include "core/input_internal.h"
#include "core/main_window.h"
#include "platform/input_devices.h"

#include <algorithm>
#include <cstdint>

namespace QEL {
namespace {

// A slot is in use while active; Find matches a touch by its stored id across all slots, not by
// slot index.
TouchEvent g_slots[kTouchSlotCount];
// Squared distance in virtual units.
int32_t g_moveSensitivity = 36;
// Cursor of the running scan; it moves past each slot it examines and stays at the end until
// GETRAWFIRSTTOUCHEVENT resets it.
int g_nextScanSlot = 0;
// Whether the running scan also returns touches still of type 0; it is fixed when the scan starts.
bool g_scanIncludesUndecided = false;
// Negative means the platform's device count is used; a test sets 0 or more to override it.
int g_touchDevicesForTest = -1;

// The system's id 0 is kept as this, so that 0 can mean "no touch".
uint32_t StoredId(uint32_t id) {
    // Applied both when storing and when searching, so an id of 0 passed to any command still
    // finds its slot.
    return id == 0 ? 0x0FFFFFFFu : id;
}

TouchEvent* Find(uint32_t id) {
    id = StoredId(id);
    for (TouchEvent& t : g_slots) {
        // Inactive slots are skipped, so an id left in a cleared slot never matches.
        if (t.active && t.id == id) return &t;
    }
    return nullptr;
}

float Now() {
    UpdateTimer();
    return static_cast<float>(GetElapsedSeconds());
}

bool Counts(const TouchEvent& t, bool includeUndecided) {
    // A touch is type 0 until release sets 1, a hold of over one second sets 2, or movement sets
    // 3; type-0 touches count only when includeUndecided is set.
    return t.active && !t.captured && (includeUndecided || t.type != 0);
}

bool OverlayActive() {
    InputHooks& hooks = GetInputHooks();
    // A missing hook counts as no overlay.
    return hooks.isTextInputOverlayActive && hooks.isTextInputOverlayActive();
}

} // namespace

const TouchEvent* GetTouchSlot(int slot) {
    return slot >= 0 && slot < kTouchSlotCount ? &g_slots[slot] : nullptr;
}

void OnTouchPressed(uint32_t id, int x, int y) {
    float vx = 0.0f, vy = 0.0f, wx = 0.0f, wy = 0.0f;
    WindowToVirtual(x, y, vx, vy);
    VirtualToWorld(vx, vy, wx, wy);
    // While the text input overlay is up, presses are dropped, so later moves and releases for
    // that id find no slot and do nothing.
    if (OverlayActive()) return;
    TouchEvent* slot = Find(id);
    // A press with an id already held restarts that slot from scratch instead of taking a second
    // one.
    if (slot) {
        *slot = TouchEvent{};
    } else {
        // Free slots are taken from the highest index down; when all are busy, the press is
        // dropped.
        for (int i = kTouchSlotCount - 1; i >= 0 && !slot; --i) {
            if (!g_slots[i].active) slot = &g_slots[i];
        }
        if (!slot) return;
    }
    slot->active = true;
    slot->id = StoredId(id);
    // The slot index identifies this touch to the virtual controls hit test.
    const int index = static_cast<int>(slot - g_slots);
    InputHooks& hooks = GetInputHooks();
    // All three hit tests run even after one has captured, so each control sees the press.
    if (hooks.advertHitTest && hooks.advertHitTest(wx, wy)) slot->captured = true;
    if (hooks.virtualControlsHitTest && hooks.virtualControlsHitTest(wx, wy, -1, index))
        slot->captured = true;
    if (hooks.editBoxTouchHitTest && hooks.editBoxTouchHitTest(wx, wy)) slot->captured = true;
    // Captured touches still record positions below but never move the pointer.
    if (!slot->captured) SetPointerPosition(vx, vy);
    slot->startX = slot->currentX = slot->lastX = vx;
    slot->startY = slot->currentY = slot->lastY = vy;
    slot->type = 0;
    slot->released = false;
    // Now() advances the engine timer, so start times and later durations share one clock.
    slot->startTime = Now();
}

void OnTouchMoved(uint32_t id, int x, int y) {
    TouchEvent* t = Find(id);
    // Moves after release are ignored, so the release position stays the final one.
    if (!t || t->released) return;
    float vx = 0.0f, vy = 0.0f;
    WindowToVirtual(x, y, vx, vy);
    if (!t->captured) SetPointerPosition(vx, vy);
    t->lastX = t->currentX;
    t->lastY = t->currentY;
    t->currentX = vx;
    t->currentY = vy;
    const float dx = vx - t->startX;
    const float dy = vy - t->startY;
    // Compares the squared distance from the start with the squared sensitivity: with the default
    // 36, moving more than 6 units away makes type 3, which stays even if the touch comes back.
    if (dx * dx + dy * dy > static_cast<float>(g_moveSensitivity)) t->type = 3;
}

void OnTouchReleased(uint32_t id, int x, int y) {
    TouchEvent* t = Find(id);
    if (!t) return;
    float vx = 0.0f, vy = 0.0f;
    WindowToVirtual(x, y, vx, vy);
    if (!t->captured) SetPointerPosition(vx, vy);
    // A touch still undecided at release becomes type 1; types 2 and 3 are kept.
    if (t->type == 0) t->type = 1;
    t->lastX = t->currentX;
    t->lastY = t->currentY;
    t->currentX = vx;
    t->currentY = vy;
    t->released = true;
    // Fixed here as press-to-release time; UpdateTouchEvents recomputes it once more before
    // freeing the slot.
    t->time = Now() - t->startTime;
}

bool AnyTouchDown() {
    // Released touches still count until the next update frees them, and the type is ignored.
    return std::any_of(std::begin(g_slots), std::end(g_slots),
                       [](const TouchEvent& t) { return t.active && !t.captured; });
}

void UpdateTouchEvents() {
    const float now = Now();
    for (TouchEvent& t : g_slots) {
        if (!t.active) continue;
        t.time = now - t.startTime;
        // Example: a still touch pressed at 2.0 s becomes type 2 at the first update after 3.0 s;
        // released and moved touches keep their type.
        if (!t.released && t.type == 0 && t.time > 1.0f) t.type = 2;
    }
    // Freeing runs after the times are set, so a release stays readable until the update that
    // follows it.
    for (TouchEvent& t : g_slots) {
        if (t.active && t.released) t = TouchEvent{};
    }
}

void ResetTouchEvents() {
    for (TouchEvent& t : g_slots) t = TouchEvent{};
}

void SetTouchDeviceCountForTest(int count) {
    g_touchDevicesForTest = count;
}

bool IsTouchWindowAvailable() {
    // Without an engine window there is no touch input, whatever the device count.
    if (!GetMainWindowHandle()) return false;
    const int devices = g_touchDevicesForTest >= 0 ? g_touchDevicesForTest : GetTouchDeviceCount();
    return devices > 0;
}

// ---- script commands ------------------------------------------------------------------------------

int GETRAWTOUCHCOUNT_L_L(int includeUndecided) {
    return static_cast<int>(std::count_if(std::begin(g_slots), std::end(g_slots), [&](const TouchEvent& t) {
        return Counts(t, includeUndecided > 0);
    }));
}

int GETRAWNEXTTOUCHEVENT_L_0() {
    // The bounds check also covers a cursor already left at the end by an earlier scan.
    while (g_nextScanSlot >= 0 && g_nextScanSlot < kTouchSlotCount) {
        const TouchEvent& t = g_slots[g_nextScanSlot++];
        if (Counts(t, g_scanIncludesUndecided)) return static_cast<int>(t.id);
    }
    // 0 ends the scan; StoredId keeps any real touch from reporting id 0.
    return 0;
}

int GETRAWFIRSTTOUCHEVENT_L_L(int includeUndecided) {
    g_scanIncludesUndecided = includeUndecided > 0;
    g_nextScanSlot = 0;
    // Starting always rewinds to slot 0, so a restart mid-scan repeats every touch.
    return GETRAWNEXTTOUCHEVENT_L_0();
}

float GETRAWTOUCHSTARTX_F_L(int id) {
    // An unknown id reads as 0 in this and the other position and time getters.
    const TouchEvent* t = Find(static_cast<uint32_t>(id));
    return t ? t->startX : 0.0f;
}

float GETRAWTOUCHSTARTY_F_L(int id) {
    const TouchEvent* t = Find(static_cast<uint32_t>(id));
    return t ? t->startY : 0.0f;
}

float GETRAWTOUCHCURRENTX_F_L(int id) {
    const TouchEvent* t = Find(static_cast<uint32_t>(id));
    return t ? t->currentX : 0.0f;
}

float GETRAWTOUCHCURRENTY_F_L(int id) {
    const TouchEvent* t = Find(static_cast<uint32_t>(id));
    return t ? t->currentY : 0.0f;
}

float GETRAWTOUCHLASTX_F_L(int id) {
    const TouchEvent* t = Find(static_cast<uint32_t>(id));
    return t ? t->lastX : 0.0f;
}

float GETRAWTOUCHLASTY_F_L(int id) {
    const TouchEvent* t = Find(static_cast<uint32_t>(id));
    return t ? t->lastY : 0.0f;
}

float GETRAWTOUCHTIME_F_L(int id) {
    const TouchEvent* t = Find(static_cast<uint32_t>(id));
    return t ? t->time : 0.0f;
}

int GETRAWTOUCHTYPE_L_L(int id) {
    const TouchEvent* t = Find(static_cast<uint32_t>(id));
    // Any type outside 1 to 3 reads as 0.
    return t && t->type >= 1 && t->type <= 3 ? t->type : 0;
}

int GETRAWTOUCHRELEASED_L_L(int id) {
    const TouchEvent* t = Find(static_cast<uint32_t>(id));
    // An unknown id reads as released, so a script waiting for a release ends once the slot is
    // freed.
    return !t || t->released ? 1 : 0;
}

int GETRAWTOUCHVALUE_L_L(int id) {
    const TouchEvent* t = Find(static_cast<uint32_t>(id));
    // A script-owned value per touch, cleared with its slot.
    return t ? t->value : 0;
}

void SETRAWTOUCHVALUE_0_L_L(int id, int value) {
    if (TouchEvent* t = Find(static_cast<uint32_t>(id))) t->value = value;
}

void SETRAWTOUCHMOVESENSITIVITY_0_L(int distance) {
    // Squared in 64 bits and saturated: a large distance must not wrap to a small or negative one.
    const int64_t squared = static_cast<int64_t>(distance) * distance;
    // Example: 6 stores 36, a negative distance squares to a positive one, and 50000 squared
    // (2.5e9) is held at INT32_MAX.
    g_moveSensitivity = static_cast<int32_t>(std::min<int64_t>(squared, INT32_MAX));
}

int GETMULTITOUCHEXISTS_L_0() {
    return IsTouchWindowAvailable() ? 1 : 0;
}

} // namespace QEL
