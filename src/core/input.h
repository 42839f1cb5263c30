#pragma once
// Input: the keyboard, mice, touches, joysticks and sensors, the per-frame input update that rolls
// them over, and the generic controls (keyboard emulations of a joystick and a direction) built on
// top. The window procedure feeds the events through WindowHooks (InstallInputWindowHooks); the
// frame's SWAP runs UpdateInput once per frame. Main thread only, except the sensor readings, which
// a sensor thread may publish.
//
// The families above the core that take part in input (virtual controls, sound, edit boxes, the
// text-input overlay, the advert) do so through InputHooks; an empty hook is skipped and a hit
// test that is missing takes nothing.

#include <atomic>
#include <cstdint>

namespace QEL {

struct WindowHooks;

struct InputHooks {
    // ---- steps of the per-frame update, in the order UpdateInput runs them ----
    // Step 2: each existing virtual joystick 1 to 4, then each virtual button 1 to 100.
    void (*updateVirtualControls)() = nullptr;
    // Step 3: the sound upkeep.
    void (*updateSounds)() = nullptr;
    // Step 9: every edit box's changed flag cleared.
    void (*clearEditBoxChangedFlags)() = nullptr;
    // Step 10: the overlay's was-active flag takes its active flag, then its own update.
    void (*updateTextInputOverlay)() = nullptr;
    // Step 11: every edit box's keyboard step, in the edit-box table's order.
    void (*updateEditBoxes)() = nullptr;

    // ---- a left press of a mouse or a new touch, at world coordinates ----
    // Whether the text-input overlay is shown: it swallows touches and the other buttons' presses,
    // and a left press then reaches no control.
    bool (*isTextInputOverlayActive)() = nullptr;
    // The visible advert hit: opens its link when it has one; true when it took the press.
    bool (*advertHitTest)(float worldX, float worldY) = nullptr;
    // Every virtual joystick 1 to 4, then every virtual button 1 to 100 that is hit records the
    // capturer: the mouse index for a press (touchSlot -1), or the touch slot (mouse -1). True when
    // any took it.
    bool (*virtualControlsHitTest)(float worldX, float worldY, int mouse, int touchSlot) = nullptr;
    // Edit boxes and a left mouse press: the first active, visible box hit takes the focus and the
    // cursor, every other box loses the focus. True when a box took it.
    bool (*editBoxMouseHitTest)(float worldX, float worldY) = nullptr;
    // Edit boxes and a new touch: the first active, visible box hit takes the focus and the
    // cursor; no hit takes the focus from the current box. True when a box took it.
    bool (*editBoxTouchHitTest)(float worldX, float worldY) = nullptr;

    // ---- master reset ----
    // Virtual joysticks and buttons deleted.
    void (*deleteVirtualControls)() = nullptr;
    // The overlay's completed, active and cancelled flags cleared, its text empty.
    void (*resetTextInput)() = nullptr;
};

InputHooks& GetInputHooks();

// Fills the keyboard, character, mouse and touch entries of the window procedure's hooks.
void InstallInputWindowHooks(WindowHooks& hooks);

// ---- lifecycle --------------------------------------------------------------------------------

// Start-up: mouse 0's record, joystick detection, sensors.
void StartInput();
// Shutdown: joystick devices closed.
void ShutdownInput();
// The per-frame update (SWAP): joysticks, virtual controls, sounds, the emulations, pointer,
// touches, mouse edges, edit boxes, overlay, characters and keys, in that order.
void UpdateInput();
// SWAP after the present: a release of each of 257 to 262 whose key the keyboard reports up.
void ReleaseUnheldModifiers();
// Start-up and master reset: the three key-state arrays cleared.
void ClearKeyStates();
// Master reset of everything input holds except the character buffer, the joysticks, the raw dead
// zone and the touch move sensitivity.
void ResetInputState();

// ---- keyboard ---------------------------------------------------------------------------------

constexpr uint32_t kKeyCount = 512;

void TranslateKeyDown(uint32_t virtualKey);
void TranslateKeyUp(uint32_t virtualKey);
void OnKeyDown(uint32_t code);
void OnKeyUp(uint32_t code);
void OnCharacter(uint32_t codePoint);
// Edit boxes take a character while this differs from the last character.
int32_t GetPrevLastChar();
int32_t GetLastChar();
// Every character typed since the last input update (at most kTypedCharLimit): edit boxes and the
// text-input overlay take them all, so fast typing between two frames loses none.
constexpr int kTypedCharLimit = 256;
int TypedSinceUpdate(const int32_t** codepoints);
// Current and previous state of a key code (0 for codes out of range).
bool IsKeyDown(uint32_t code);
bool WasKeyDown(uint32_t code);

// ---- mice and the pointer ---------------------------------------------------------------------

constexpr int kMouseCount = 4;
constexpr uint32_t kMouseLeft = 0x001;
constexpr uint32_t kMouseRight = 0x002;
constexpr uint32_t kMouseMiddle = 0x004;
constexpr uint32_t kMouseFourth = 0x080;
constexpr uint32_t kMouseFifth = 0x100;
constexpr uint32_t kMouseCaptured = 0x040;

struct MouseState {
    float x = 0.0f; // virtual coordinates
    float y = 0.0f;
    float wheelPrevious = 0.0f;
    float wheelTotal = 0.0f;
    uint32_t flags = 0; // the button bits above; each button's previous state in its own bit
};

// Null until the first event for that mouse (start-up creates mouse 0).
MouseState* GetMouseRecord(int mouse);

void OnMouseMove(int mouse, int x, int y);
void OnMouseLeftButton(int mouse, int down);
void OnMouseRightButton(int mouse, int down);
void OnMouseMiddleButton(int mouse, int down);
void OnMouseExtraButtonA(int mouse, int down); // the fifth button
void OnMouseExtraButtonB(int mouse, int down); // the fourth button
void OnMouseWheel(int mouse, float delta);

bool IsPointerPressed();
bool IsPointerHeld();
float PointerX();
float PointerY();

// ---- touch ------------------------------------------------------------------------------------

constexpr int kTouchSlotCount = 10;

struct TouchEvent {
    bool active = false;
    uint32_t id = 0;
    float startTime = 0.0f;
    float time = 0.0f;
    float startX = 0.0f, startY = 0.0f;
    float currentX = 0.0f, currentY = 0.0f;
    float lastX = 0.0f, lastY = 0.0f;
    int32_t type = 0; // 0 undecided, 1 short, 2 hold, 3 drag
    bool released = true;
    int32_t value = 0;
    bool captured = false;
};

// Slot 0 to 9; null outside.
const TouchEvent* GetTouchSlot(int slot);

void OnTouchPressed(uint32_t id, int x, int y);
void OnTouchMoved(uint32_t id, int x, int y);
void OnTouchReleased(uint32_t id, int x, int y);
void ResetTouchEvents();
// Tests: answer for touch windows as if this many touch devices were attached (-1: ask the system).
void SetTouchDeviceCountForTest(int count);

// ---- joysticks --------------------------------------------------------------------------------

constexpr int kJoystickSlotCount = 8;

// Start-up: finds the attached devices and fills the slots (plain joysticks first).
void DetectJoysticks();
// Shutdown (and tests): closes the devices and empties the slots.
void CloseJoysticks();
bool JoystickSlotFilled(int joystick); // 1 to 8
// Raw joystick 1 exists and its buttons 9, 10, 5 and 6 are all down.
bool JoystickExitButtonsDown();

// ---- sensors ----------------------------------------------------------------------------------

// The latest readings. A sensor source may publish them from its own thread; each value is read
// and written whole.
struct SensorReadings {
    std::atomic<int32_t> accelerometerExists{0}, gyroscopeExists{0}, magnetometerExists{0}, lightExists{0},
        proximityExists{0}, rotationVectorExists{0};
    std::atomic<float> accelX{0.0f}, accelY{0.0f}, accelZ{0.0f};
    std::atomic<float> gyroX{0.0f}, gyroY{0.0f}, gyroZ{0.0f};
    std::atomic<float> magneticX{0.0f}, magneticY{0.0f}, magneticZ{0.0f};
    std::atomic<float> light{0.0f}, proximity{0.0f};
    std::atomic<float> rotationX{0.0f}, rotationY{0.0f}, rotationZ{0.0f}, rotationW{0.0f};
    std::atomic<float> longitude{0.0f}, latitude{0.0f}, altitude{0.0f};
};

SensorReadings& GetSensorReadings();

// A location provider: reads one position; false when it has none. Null (no provider on this
// platform) means no GPS.
using LocationReader = bool (*)(float& longitude, float& latitude, float& altitude);
void SetLocationReader(LocationReader reader);

// Screen orientation 1 to 4 (portrait, portrait upside down, landscape, landscape the other way),
// set by the platform services; the sensor axes are remapped to it.
void SetScreenOrientation(int32_t orientation);
int32_t GetScreenOrientation();

} // namespace QEL
