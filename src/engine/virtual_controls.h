#pragma once
// On-screen virtual joysticks (1 to 4) and buttons (1 to 100), each drawn from two screen-fixed
// sprites. A left press or a new touch that hits a control records its capturer (the mouse index
// or the touch's slot and ID); the input update turns the capturer into the button's down state
// or the joystick's deflection; the front 2D pass draws them. Main thread only.

namespace QEL {

class cSprite;
class cText;

struct VirtualCapture {
    int mouse = -1;       // mouse index, or -1
    int touchSlot = -1;   // touch slot, or -1
    unsigned touchId = 0; // the touch's ID when it was captured: a slot reused by another touch
                          // no longer holds the control
};

class cVirtualButton {
public:
    cVirtualButton(float x, float y, float size);
    ~cVirtualButton();
    cVirtualButton(const cVirtualButton&) = delete;
    cVirtualButton& operator=(const cVirtualButton&) = delete;

    bool GetHitTest(float worldX, float worldY) const;
    void Update();
    void Draw();

    cText* label = nullptr;
    bool previousDown = false;
    bool down = false;
    cSprite* upSprite = nullptr;
    cSprite* downSprite = nullptr;
    bool active = true;
    bool visible = true;
    VirtualCapture capture;
};

class cVirtualJoystick {
public:
    cVirtualJoystick(float x, float y, float size);
    ~cVirtualJoystick();
    cVirtualJoystick(const cVirtualJoystick&) = delete;
    cVirtualJoystick& operator=(const cVirtualJoystick&) = delete;

    bool GetHitTest(float worldX, float worldY) const;
    void Update();
    void Draw();

    float x = 0.0f, y = 0.0f;
    cSprite* outerSprite = nullptr;
    cSprite* innerSprite = nullptr;
    bool active = true;
    bool visible = true;
    VirtualCapture capture;
};

inline constexpr int kVirtualButtonCount = 100;
inline constexpr int kVirtualJoystickCount = 4;

// Slot 1 to 100 (1 to 4); null when empty or outside.
cVirtualButton* GetVirtualButton(int index);
cVirtualJoystick* GetVirtualJoystick(int index);

// Fills the input hooks: the per-frame update, the press hit test and the reset.
void InstallVirtualControlHooks();
// Every control deleted (master reset).
void DeleteVirtualControls();
// The front pass: joysticks, then buttons.
void DrawAllVirtualControls();
// Shutdown, while the renderer exists: the controls and the shared default pictures freed.
void VirtualControlsCleanUp();

} // namespace QEL
