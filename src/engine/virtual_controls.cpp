/*
 * Virtual buttons and joysticks live in two fixed arrays of owned pointers, addressed by script
 * indices that start at 1. The input system drives them through the hooks that
 * InstallVirtualControlHooks fills in. On a press, the hit test records the capturing mouse or
 * touch in every control under the point. Each frame's update turns those captures into a button's
 * down and previousDown pair, or into a joystick deflection clamped to the unit circle. The front
 * pass then draws them. The four default pictures are loaded once, when a control first needs
 * them, and are shared by all controls until VirtualControlsCleanUp frees them.
 */
#include "engine/virtual_controls.h"

#include "commands/command_handlers.h"
#include "core/input.h"
#include "foundation/app_errors.h"
#include "scene2d/image.h"
#include "scene2d/sprite.h"
#include "scene2d/text.h"

#include <algorithm>
#include <cmath>

namespace QEL {

namespace {

// Slot i holds control i + 1. Each non-null entry is owned here and is freed by the delete
// commands or by DeleteVirtualControls.
cVirtualButton* g_buttons[kVirtualButtonCount] = {};
cVirtualJoystick* g_joysticks[kVirtualJoystickCount] = {};
// The dead zone is applied per axis, and only when a script reads the deflection. The stored x and
// y keep their raw values.
float g_deadZone = 0.15f;

enum DefaultPicture { kButtonUp, kButtonDown, kJoystickOuter, kJoystickInner, kPictureCount };
// The controls' sprites point at these images, so the images outlive every control.
// DeleteVirtualControls leaves them alone, and only VirtualControlsCleanUp frees them.
cImage* g_defaults[kPictureCount] = {};

// The image is cached before Load runs, so a picture that fails to load stays cached as it is and
// is never retried.
cImage* DefaultImage(DefaultPicture which) {
    static const char* const kNames[kPictureCount] = {"/Button.png", "/ButtonDown.png", "/JoystickOuter.png",
                                                      "/JoystickInner.png"};
    if (!g_defaults[which]) {
        g_defaults[which] = new cImage();
        g_defaults[which]->Load(kNames[which], false);
    }
    return g_defaults[which];
}

cSprite* MakeSprite(cImage* image, float x, float y, float width, std::uint32_t alpha) {
    auto* sprite = new cSprite(image);
    sprite->SetPositionByOffset(x, y);
    // A height of -1 makes the height follow the image, as in SetControlImage. Clearing
    // kSpriteFollowsView gives the screen-fixed sprite the header describes.
    sprite->SetSize(width, -1.0f, true);
    sprite->SetColor(255, 255, 255, alpha);
    sprite->SetDepth(0);
    sprite->flags &= ~kSpriteFollowsView;
    return sprite;
}

// Whether the captured mouse still holds its left button; a released one is forgotten.
bool MouseHolds(VirtualCapture& capture) {
    // No capturing mouse means not held.
    if (capture.mouse < 0) return false;
    const MouseState* mouse = GetMouseRecord(capture.mouse);
    if (mouse && (mouse->flags & kMouseLeft)) return true;
    // A mouse that has let go ends the capture, so holding the control again needs a new hit test.
    capture.mouse = -1;
    return false;
}

// The captured touch while it is still down under the same ID, else null.
const TouchEvent* CapturedTouch(const VirtualCapture& capture) {
    if (capture.touchSlot < 0) return nullptr;
    const TouchEvent* touch = GetTouchSlot(capture.touchSlot);
    // The ID check stops a later touch that reuses the same slot from inheriting the hold.
    if (!touch || !touch->active || touch->id != capture.touchId) return nullptr;
    return touch;
}

void Capture(VirtualCapture& capture, int mouse, int touchSlot) {
    // A touch capture leaves any mouse capture in place, so one control can be held by a mouse and
    // a touch at the same time. The touch ID is 0 when the slot has no event.
    if (touchSlot >= 0) {
        const TouchEvent* touch = GetTouchSlot(touchSlot);
        capture.touchSlot = touchSlot;
        capture.touchId = touch ? touch->id : 0;
    } else {
        capture.mouse = mouse;
    }
}

// Every control under the point captures it, not only the topmost, so overlapping controls all
// respond to one press. The result is true when at least one control was hit.
bool HitTest(float worldX, float worldY, int mouse, int touchSlot) {
    bool taken = false;
    for (cVirtualJoystick* joystick : g_joysticks) {
        if (!joystick || !joystick->GetHitTest(worldX, worldY)) continue;
        Capture(joystick->capture, mouse, touchSlot);
        taken = true;
    }
    for (cVirtualButton* button : g_buttons) {
        if (!button || !button->GetHitTest(worldX, worldY)) continue;
        Capture(button->capture, mouse, touchSlot);
        taken = true;
    }
    return taken;
}

void UpdateAll() {
    for (cVirtualJoystick* joystick : g_joysticks)
        if (joystick) joystick->Update();
    for (cVirtualButton* button : g_buttons)
        if (button) button->Update();
}

// Sets the image of one of a control's sprites: 0 is the default picture; the width stays and
// the height follows the image.
void SetControlImage(cSprite* sprite, int imageId, DefaultPicture fallback, const char* message) {
    cImage* image = nullptr;
    // An ID of 0 selects the shared default picture. An unknown ID reports the error and leaves
    // the sprite's current image unchanged.
    if (imageId == 0) {
        image = DefaultImage(fallback);
    } else if (!(image = ImageTable().Find(static_cast<std::uint32_t>(imageId)))) {
        ReportErrorF(message, imageId);
        return;
    }
    sprite->SetImage(image, false);
    sprite->SetSize(sprite->width, -1.0f, false);
}

bool ValidButton(int index) {
    if (index >= 1 && index <= kVirtualButtonCount) return true;
    ReportError("Invalid virtual button index, valid range is 1-100");
    return false;
}

bool ValidJoystick(int index) {
    if (index >= 1 && index <= kVirtualJoystickCount) return true;
    ReportError("Invalid virtual joystick index, valid range is 1-4");
    return false;
}

// The result is null both for an out-of-range index and for an empty slot. Each case reports its
// own error, so callers only need the null check.
cVirtualButton* ButtonFor(int index) {
    if (!ValidButton(index)) return nullptr;
    cVirtualButton* button = g_buttons[index - 1];
    if (!button) ReportErrorF("Virtual button %d does not exist", index);
    return button;
}

cVirtualJoystick* JoystickFor(int index) {
    if (!ValidJoystick(index)) return nullptr;
    cVirtualJoystick* joystick = g_joysticks[index - 1];
    if (!joystick) ReportErrorF("Virtual joystick %d does not exist", index);
    return joystick;
}

} // namespace

// ---- buttons ----

cVirtualButton::cVirtualButton(float x, float y, float size) {
    // A button is at least 1 unit wide. Joysticks allow 0 instead.
    size = std::max(size, 1.0f);
    upSprite = MakeSprite(DefaultImage(kButtonUp), x, y, size, 200);
    downSprite = MakeSprite(DefaultImage(kButtonDown), x, y, size, 200);
}

cVirtualButton::~cVirtualButton() {
    delete label;
    delete upSprite;
    delete downSprite;
}

bool cVirtualButton::GetHitTest(float worldX, float worldY) const {
    // Only the up sprite is tested, so a down sprite of another size or image does not change
    // where the button can be pressed.
    return active && upSprite->GetHitTest(worldX, worldY);
}

void cVirtualButton::Update() {
    if (!active) {
        // An inactive button reports neither down nor an edge. Its capture is not touched here.
        previousDown = down = false;
        return;
    }
    // The button is down when either capturer still holds it. A touch that is gone or released
    // drops the touch capture.
    bool held = MouseHolds(capture);
    if (capture.touchSlot >= 0) {
        const TouchEvent* touch = CapturedTouch(capture);
        if (!touch || touch->released)
            capture.touchSlot = -1;
        else
            held = true;
    }
    // A press is previousDown false with down true, and this lasts for exactly one update. A
    // release is the reverse.
    previousDown = down;
    down = held;
}

void cVirtualButton::Draw() {
    if (!visible) return;
    (down ? downSprite : upSprite)->Draw();
    if (!label) return;
    label->SetAlignment(1);
    // The label is placed at the up sprite's position, raised by one eighth of its height, with a
    // text size of one quarter of the height. For a height of 80, that gives text size 20, raised
    // by 10.
    label->SetPosition(upSprite->GetXByOffset(), upSprite->GetYByOffset() - upSprite->height / 8.0f);
    label->SetSize(upSprite->height / 4.0f);
    label->Draw();
}

// ---- joysticks ----

cVirtualJoystick::cVirtualJoystick(float px, float py, float size) {
    // Both sprites are centred on the same point. The inner sprite is 70% of the outer width and
    // drawn less transparent: alpha 200 against 150.
    size = std::max(size, 0.0f);
    outerSprite = MakeSprite(DefaultImage(kJoystickOuter), px, py, size, 150);
    innerSprite = MakeSprite(DefaultImage(kJoystickInner), px, py, size * 0.7f, 200);
}

cVirtualJoystick::~cVirtualJoystick() {
    delete outerSprite;
    delete innerSprite;
}

bool cVirtualJoystick::GetHitTest(float worldX, float worldY) const {
    return active && outerSprite->GetHitTest(worldX, worldY);
}

void cVirtualJoystick::Update() {
    if (!active) {
        // An inactive joystick reads zero deflection.
        x = y = 0.0f;
        return;
    }
    const float cx = outerSprite->GetXByOffset();
    const float cy = outerSprite->GetYByOffset();
    // The pointer starts at the centre, so with no capturer the deflection is 0, 0. A held touch
    // overrides a held mouse.
    float px = cx, py = cy;
    if (MouseHolds(capture)) {
        const MouseState* mouse = GetMouseRecord(capture.mouse);
        px = mouse->x;
        py = mouse->y;
    }
    if (capture.touchSlot >= 0) {
        const TouchEvent* touch = CapturedTouch(capture);
        if (!touch || touch->released) {
            capture.touchSlot = -1;
        } else {
            px = touch->currentX;
            py = touch->currentY;
        }
    }
    // The offset is divided by the radius. The vertical offset is also divided by the display
    // stretch, so the same reach counts the same on both axes. For a width of 100 and a pointer 25
    // units right, x is 0.5.
    const float r = outerSprite->width / 2.0f;
    float dx = r > 0.0f ? (px - cx) / r : 0.0f;
    float dy = r > 0.0f ? (py - cy) / SpriteDisplayStretch() / r : 0.0f;
    // This is the squared length. Anything beyond the unit circle is scaled back onto it: a
    // pointer 100 units right gives 4, with a root of 2, so x is 1.
    const float length = dx * dx + dy * dy;
    if (length > 1.0f) {
        const float root = std::sqrt(length);
        dx /= root;
        dy /= root;
    }
    x = dx;
    y = dy;
}

void cVirtualJoystick::Draw() {
    if (!visible) return;
    outerSprite->Draw();
    const float w = outerSprite->width;
    // The knob moves at most one eighth of the outer width: a width of 100 with x = 1 moves it
    // 12.5 units. The vertical term is multiplied by the stretch again, undoing the division in
    // Update.
    innerSprite->SetPositionByOffset(outerSprite->GetXByOffset() + w / 8.0f * x,
                                     outerSprite->GetYByOffset() + w / 8.0f * y * SpriteDisplayStretch());
    innerSprite->Draw();
}

// ---- the engine's side ----

cVirtualButton* GetVirtualButton(int index) {
    // Unlike the script lookups, this reports no error.
    return index >= 1 && index <= kVirtualButtonCount ? g_buttons[index - 1] : nullptr;
}

cVirtualJoystick* GetVirtualJoystick(int index) {
    return index >= 1 && index <= kVirtualJoystickCount ? g_joysticks[index - 1] : nullptr;
}

void InstallVirtualControlHooks() {
    InputHooks& hooks = GetInputHooks();
    hooks.updateVirtualControls = UpdateAll;
    hooks.virtualControlsHitTest = HitTest;
    hooks.deleteVirtualControls = DeleteVirtualControls;
}

void DeleteVirtualControls() {
    // Slots are nulled after delete, so a second call deletes nothing twice.
    for (cVirtualButton*& button : g_buttons) {
        delete button;
        button = nullptr;
    }
    for (cVirtualJoystick*& joystick : g_joysticks) {
        delete joystick;
        joystick = nullptr;
    }
}

void DrawAllVirtualControls() {
    // Joysticks are drawn first, so buttons appear on top of them.
    for (cVirtualJoystick* joystick : g_joysticks)
        if (joystick) joystick->Draw();
    for (cVirtualButton* button : g_buttons)
        if (button) button->Draw();
}

void VirtualControlsCleanUp() {
    // Controls are freed before the default images, because their sprites point at those images.
    DeleteVirtualControls();
    for (cImage*& image : g_defaults) {
        delete image;
        image = nullptr;
    }
}

// ---- script commands ----

void ADDVIRTUALBUTTON_0_L_F_F_F(int index, float x, float y, float size) {
    if (!ValidButton(index)) return;
    // An existing control is never replaced; the script must delete it first.
    if (g_buttons[index - 1]) {
        ReportErrorF("Cannot add virtual button %d, a virtual button already exists at that index", index);
        return;
    }
    g_buttons[index - 1] = new cVirtualButton(x, y, size);
}

void ADDVIRTUALJOYSTICK_0_L_F_F_F(int index, float x, float y, float size) {
    if (!ValidJoystick(index)) return;
    if (g_joysticks[index - 1]) {
        ReportErrorF("Cannot add virtual joystick %d, a virtual joystick already exists at that index",
                     index);
        return;
    }
    g_joysticks[index - 1] = new cVirtualJoystick(x, y, size);
}

void DELETEVIRTUALBUTTON_0_L(int index) {
    if (!ValidButton(index)) return;
    // Deleting an empty slot does nothing, since deleting a null pointer is a no-op.
    delete g_buttons[index - 1];
    g_buttons[index - 1] = nullptr;
}

void DELETEVIRTUALJOYSTICK_0_L(int index) {
    if (!ValidJoystick(index)) return;
    delete g_joysticks[index - 1];
    g_joysticks[index - 1] = nullptr;
}

int GETVIRTUALBUTTONEXISTS_L_L(int index) {
    // An out-of-range index reports an error and reads 0. An empty slot reads 0 without an error.
    return ValidButton(index) && g_buttons[index - 1] ? 1 : 0;
}

int GETVIRTUALJOYSTICKEXISTS_L_L(int index) {
    return ValidJoystick(index) && g_joysticks[index - 1] ? 1 : 0;
}

int GETVIRTUALBUTTONPRESSED_L_L(int index) {
    const cVirtualButton* b = ButtonFor(index);
    return b && !b->previousDown && b->down ? 1 : 0;
}

int GETVIRTUALBUTTONRELEASED_L_L(int index) {
    const cVirtualButton* b = ButtonFor(index);
    return b && b->previousDown && !b->down ? 1 : 0;
}

int GETVIRTUALBUTTONSTATE_L_L(int index) {
    const cVirtualButton* b = ButtonFor(index);
    return b && b->down ? 1 : 0;
}

float GETVIRTUALJOYSTICKX_F_L(int index) {
    const cVirtualJoystick* j = JoystickFor(index);
    // The dead zone is per axis: a deflection of x 0.1 and y 0.9 reads X as 0 and Y as 0.9.
    return j && std::fabs(j->x) >= g_deadZone ? j->x : 0.0f;
}

float GETVIRTUALJOYSTICKY_F_L(int index) {
    const cVirtualJoystick* j = JoystickFor(index);
    return j && std::fabs(j->y) >= g_deadZone ? j->y : 0.0f;
}

void SETVIRTUALBUTTONACTIVE_0_L_L(int index, int on) {
    if (cVirtualButton* b = ButtonFor(index)) b->active = on != 0;
}

void SETVIRTUALJOYSTICKACTIVE_0_L_L(int index, int on) {
    if (cVirtualJoystick* j = JoystickFor(index)) j->active = on != 0;
}

void SETVIRTUALBUTTONVISIBLE_0_L_L(int index, int on) {
    if (cVirtualButton* b = ButtonFor(index)) b->visible = on != 0;
}

void SETVIRTUALJOYSTICKVISIBLE_0_L_L(int index, int on) {
    if (cVirtualJoystick* j = JoystickFor(index)) j->visible = on != 0;
}

void SETVIRTUALBUTTONALPHA_0_L_L(int index, int alpha) {
    cVirtualButton* b = ButtonFor(index);
    if (!b) return;
    const auto a = static_cast<std::uint32_t>(alpha);
    // The alpha also goes to the label when there is one. The colour command below leaves the
    // label unchanged.
    b->upSprite->SetAlpha(a);
    b->downSprite->SetAlpha(a);
    if (b->label) b->label->SetAlpha(a);
}

void SETVIRTUALJOYSTICKALPHA_0_L_L_L(int index, int outer, int inner) {
    cVirtualJoystick* j = JoystickFor(index);
    if (!j) return;
    j->outerSprite->SetAlpha(static_cast<std::uint32_t>(outer));
    j->innerSprite->SetAlpha(static_cast<std::uint32_t>(inner));
}

void SETVIRTUALBUTTONCOLOR_0_L_L_L_L(int index, int red, int green, int blue) {
    cVirtualButton* b = ButtonFor(index);
    if (!b) return;
    for (cSprite* s : {b->upSprite, b->downSprite}) {
        s->SetRed(static_cast<std::uint32_t>(red));
        s->SetGreen(static_cast<std::uint32_t>(green));
        s->SetBlue(static_cast<std::uint32_t>(blue));
    }
}

void SETVIRTUALBUTTONPOSITION_0_L_F_F(int index, float x, float y) {
    cVirtualButton* b = ButtonFor(index);
    if (!b) return;
    // Both sprites move together, so the hit-tested up sprite and the drawn sprite stay in the
    // same place.
    b->upSprite->SetPositionByOffset(x, y);
    b->downSprite->SetPositionByOffset(x, y);
}

void SETVIRTUALJOYSTICKPOSITION_0_L_F_F(int index, float x, float y) {
    cVirtualJoystick* j = JoystickFor(index);
    if (!j) return;
    j->outerSprite->SetPositionByOffset(x, y);
    // The inner sprite is moved too, but Draw re-centres it from the outer sprite on every frame.
    j->innerSprite->SetPositionByOffset(x, y);
}

void SETVIRTUALBUTTONSIZE_0_L_F(int index, float size) {
    cVirtualButton* b = ButtonFor(index);
    if (!b) return;
    size = std::max(size, 0.0f);
    b->upSprite->SetSize(size, -1.0f);
    b->downSprite->SetSize(size, -1.0f);
}

void SETVIRTUALBUTTONSIZE_0_L_F_F(int index, float width, float height) {
    cVirtualButton* b = ButtonFor(index);
    if (!b) return;
    width = std::max(width, 0.0f);
    height = std::max(height, 0.0f);
    b->upSprite->SetSize(width, height);
    b->downSprite->SetSize(width, height);
}

void SETVIRTUALJOYSTICKSIZE_0_L_F(int index, float size) {
    cVirtualJoystick* j = JoystickFor(index);
    if (!j) return;
    size = std::max(size, 0.0f);
    j->outerSprite->SetSize(size, -1.0f);
    j->innerSprite->SetSize(size, -1.0f);
}

void SETVIRTUALBUTTONTEXT_0_L_S(int index, const char* text) {
    cVirtualButton* b = ButtonFor(index);
    if (!b) return;
    if (!b->label) {
        // The label is created on the first text and fixed to the screen. A null text sets an
        // empty string.
        b->label = new cText(0);
        b->label->FixToScreen(true);
    }
    b->label->SetString(text ? text : "");
}

void SETVIRTUALBUTTONIMAGEUP_0_L_L(int index, int imageId) {
    // An image ID of 0 puts back the default picture, as it does for the other three image
    // commands.
    if (cVirtualButton* b = ButtonFor(index))
        SetControlImage(b->upSprite, imageId, kButtonUp,
                        "Failed to set button up image, image %d does not exist");
}

void SETVIRTUALBUTTONIMAGEDOWN_0_L_L(int index, int imageId) {
    if (cVirtualButton* b = ButtonFor(index))
        SetControlImage(b->downSprite, imageId, kButtonDown,
                        "Failed to set button down image, image %d does not exist");
}

void SETVIRTUALJOYSTICKIMAGEOUTER_0_L_L(int index, int imageId) {
    if (cVirtualJoystick* j = JoystickFor(index))
        SetControlImage(j->outerSprite, imageId, kJoystickOuter,
                        "Failed to set joystick outer image, image %d does not exist");
}

void SETVIRTUALJOYSTICKIMAGEINNER_0_L_L(int index, int imageId) {
    if (cVirtualJoystick* j = JoystickFor(index))
        SetControlImage(j->innerSprite, imageId, kJoystickInner,
                        "Failed to set joystick inner image, image %d does not exist");
}

void SETVIRTUALJOYSTICKDEADZONE_0_F(float deadZone) {
    // The value is stored unclamped and checked only when the deflection is read.
    g_deadZone = deadZone;
}

} // namespace QEL
