// The engine-wide text input: its state, the overlay that shows it and the text-input commands.
#include "scene2d/text_input.h"

#include "commands/command_handlers.h"
#include "commands/command_text.h"
#include "core/display_mapping.h"
#include "core/frame_timing.h"
#include "core/input.h"
#include "renderer/renderer.h"
#include "scene2d/edit_box.h"
#include "scene2d/sprite.h"
#include "scene2d/text.h"

#include <algorithm>

namespace QEL {

namespace {

// The drawables behind the overlay. TextInputOverlayCreate creates them and
// TextInputOverlayCleanUp frees them. originX and originY are where the text and caret start
// inside the box, set by Layout.
struct Overlay {
    cSprite* cover = nullptr;
    cSprite* border = nullptr;
    cSprite* box = nullptr;
    cSprite* caret = nullptr;
    cText* text = nullptr;
    float originX = 0.0f, originY = 0.0f;
    // Key repeat timers: Backspace, Delete, Left, Right.
    float repeat[4] = {};
};
// The single shared overlay. A null text pointer means nothing has been created yet; Create and
// Draw both test for that.
Overlay g_overlay;

// Builds a flat-coloured sprite and clears its follows-view flag, so it is placed in
// virtual-screen coordinates. The caller owns the new sprite.
cSprite* Plain(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    auto* sprite = new cSprite();
    sprite->SetColor(r, g, b, a);
    sprite->flags &= ~kSpriteFollowsView;
    return sprite;
}

// Virtual units per display pixel, 1 while the display has no size yet.
void Units(float* ux, float* uy) {
    const float x = VirtualUnitsPerPixelX();
    const float y = VirtualUnitsPerPixelY();
    *ux = x > 0.0f ? x : 1.0f;
    *uy = y > 0.0f ? y : 1.0f;
}

// Grows the cover by the virtual offset on every side so it also dims the border bars. For
// example, 1024x768 virtual with offset (32, 0) gives a 1088x768 sprite at (-32, 0).
void PlaceCover() {
    const DisplayMapping& d = GetDisplayMapping();
    const float mx = d.virtualOffsetX, my = d.virtualOffsetY;
    g_overlay.cover->SetSize(static_cast<float>(d.virtualWidth) + 2.0f * mx,
                             static_cast<float>(d.virtualHeight) + 2.0f * my, false);
    g_overlay.cover->SetPosition(-mx, -my);
}

// The box is 250 display pixels wide, but never wider than the virtual screen, and 22 pixels high.
// It is centred horizontally with its top a third of the way down, and the border adds 4 pixels on
// each side. Example: vw 1000 and ux 2 give b 500, the box at x 250 and originX 256.
void Layout() {
    float ux = 1.0f, uy = 1.0f;
    Units(&ux, &uy);
    const DisplayMapping& d = GetDisplayMapping();
    const float vw = static_cast<float>(d.virtualWidth), vh = static_cast<float>(d.virtualHeight);
    const float b = std::min(vw, 250.0f * ux);
    const float h = 22.0f * uy;
    g_overlay.originX = (vw - b) / 2.0f + 3.0f * ux;
    g_overlay.originY = vh / 3.0f + 2.0f * uy;
    g_overlay.caret->SetSize(2.0f * ux, 18.0f * uy, false);
    g_overlay.caret->SetPosition(g_overlay.originX, g_overlay.originY);
    g_overlay.box->SetSize(b, h, false);
    g_overlay.box->SetPosition((vw - b) / 2.0f, vh / 3.0f);
    g_overlay.border->SetSize(b + 8.0f * ux, h + 8.0f * uy, false);
    g_overlay.border->SetPosition((vw - (b + 8.0f * ux)) / 2.0f, vh / 3.0f - 4.0f * uy);
    g_overlay.text->SetPosition(g_overlay.originX, g_overlay.originY);
}

// Restarts the blink so the caret stays visible for a full period after any edit or caret move.
void ShowCaret(TextInputState& s) {
    s.caretShown = 1;
    s.blinkCountdown = s.blinkTime;
}

// Does nothing while input is already active, so a second start keeps the current text. The
// overlay puts the caret at the end of the initial text.
void Start(const char* initial) {
    TextInputState& s = GetTextInputState();
    if (s.active) return;
    s.text.Assign(initial ? initial : "");
    TextInputOverlayShow(s.text.GetText());
    s.active = s.wasActive = true;
    s.cancelled = false;
}

} // namespace

// A function-local static, built on first use and shared by every caller.
TextInputState& GetTextInputState() {
    static TextInputState state;
    return state;
}

// True only on the frame the key goes from up to down.
bool KeyPressed(unsigned key) {
    return IsKeyDown(key) && !WasKeyDown(key);
}

// The timer is 0 until the press arms it to 0.5 s. Once it runs out, it is rearmed to 0.05 s on
// each repeat. At 60 frames per second the first repeat comes about 30 frames after the press,
// then every third frame. Releasing the key zeroes the timer.
bool KeyActs(unsigned key, float& timer) {
    bool acts = KeyPressed(key);
    if (!IsKeyDown(key)) {
        timer = 0.0f;
        return false;
    }
    if (timer > 0.0f) {
        timer -= GetFrameTiming().frameTime;
        if (timer <= 0.0f) {
            timer = 0.05f;
            acts = true;
        }
    }
    // This arms the initial delay only on the press frame, because on repeat frames the timer
    // already holds 0.05.
    if (acts && timer <= 0.0f) timer = 0.5f;
    return acts;
}

// Runs only once, since later calls find the text object already there.
void TextInputOverlayCreate() {
    if (g_overlay.text) return;
    g_overlay.cover = Plain(0, 0, 0, 128);
    g_overlay.border = Plain(190, 190, 190, 255);
    g_overlay.box = Plain(255, 255, 255, 255);
    g_overlay.caret = Plain(102, 213, 255, 255);
    g_overlay.text = new cText(30);
    g_overlay.text->SetColor(0, 0, 0, 255);
    g_overlay.text->SetSpacing(0.0f);
    g_overlay.text->FixToScreen(true);
    Layout();
    PlaceCover();
}

// Creates the overlay if needed. The caret index counts characters of the cText, not bytes of the
// string.
void TextInputOverlayShow(const char* text) {
    TextInputOverlayCreate();
    Layout();
    float ux = 1.0f, uy = 1.0f;
    Units(&ux, &uy);
    TextInputState& s = GetTextInputState();
    s.text.Assign(text ? text : "");
    g_overlay.text->SetString(s.text.GetText());
    g_overlay.text->SetSize(20.0f * uy);
    s.caret = g_overlay.text->GetLength();
    ShowCaret(s);
}

void SetTextInputString(const char* text) {
    TextInputState& s = GetTextInputState();
    s.text.Assign(text ? text : "");
    // Clamps the caret so a shorter replacement text cannot leave it past the end. The overlay's
    // cText is refreshed from the state when it is next drawn.
    s.caret = std::min(s.caret, s.text.GetLength());
}

void TextInputOverlayUpdate() {
    TextInputState& s = GetTextInputState();
    // This is set before the early return, so after a stop the "completed" query reads true until
    // this runs again.
    s.wasActive = s.active;
    if (!s.active) return;
    // Every character typed since the last update goes in, not only the last one.
    const std::int32_t* typed = nullptr;
    const int typedCount = TypedSinceUpdate(&typed);
    for (int i = 0; i < typedCount; ++i) {
        // A maxChars of 0 means no limit. When the limit is reached the typed character is
        // dropped, but the caret is still shown.
        if (s.maxChars == 0 ||
            static_cast<unsigned>(s.text.GetLength()) < static_cast<unsigned>(s.maxChars)) {
            if (s.caret >= s.text.GetLength())
                s.text.AppendCodepoint(typed[i]);
            else
                s.text.InsertCodepointAt(s.caret, typed[i]);
            s.caret = std::min(s.caret + 1, s.text.GetLength());
        }
        ShowCaret(s);
    }
    // Finishing keeps the text and clears cancelled, so the caller can read the text after
    // completion.
    if (KeyPressed(13)) {
        s.active = false;
        s.cancelled = false;
    }
    // Cancelling empties the text and sets cancelled. It also unfocuses the focused edit box, if
    // there is one; 0 means none.
    if (KeyPressed(27)) {
        s.text.Clear();
        s.caret = 0;
        s.cancelled = true;
        s.active = false;
        if (const int box = FindFocusedEditBox(); box != 0) UnfocusEditBox(box);
    }
    // Removes the character before the caret and steps back. Delete, on the next condition,
    // removes the one at the caret and leaves the caret where it is.
    if (KeyActs(8, g_overlay.repeat[0]) && s.caret > 0) {
        s.text.DeleteCharAt(s.caret - 1);
        --s.caret;
        ShowCaret(s);
    }
    if (KeyActs(46, g_overlay.repeat[1]) && s.caret < s.text.GetLength()) s.text.DeleteCharAt(s.caret);
    if (KeyActs(37, g_overlay.repeat[2])) {
        s.caret = std::max(s.caret - 1, 0);
        ShowCaret(s);
    }
    if (KeyActs(39, g_overlay.repeat[3])) {
        s.caret = std::min(s.caret + 1, s.text.GetLength());
        ShowCaret(s);
    }
    // Key 35 puts the caret at the end and key 36 puts it at the start, both only on the press
    // frame.
    if (KeyPressed(35)) {
        s.caret = s.text.GetLength();
        ShowCaret(s);
    }
    if (KeyPressed(36)) {
        s.caret = 0;
        ShowCaret(s);
    }
}

void TextInputOverlayDraw() {
    TextInputState& s = GetTextInputState();
    // Nothing is drawn before creation or while input is inactive. The cover is placed again each
    // frame so it follows changes to the display mapping.
    if (!s.active || !g_overlay.text) return;
    PlaceCover();
    g_overlay.cover->Draw();
    g_overlay.border->Draw();
    g_overlay.box->Draw();

    cSprite* box = g_overlay.box;
    const float left = box->GetX(), top = box->GetY();
    const float right = left + box->width, bottom = top + box->height;
    // Text and caret are clipped to the box so the scrolled part of a long string stays inside it.
    g_overlay.text->SetScissor(left, top, right, bottom);
    g_overlay.caret->SetScissor(left, top, right, bottom);

    cText* text = g_overlay.text;
    text->SetString(s.text.GetText());
    const int count = text->GetLength();
    // cx is the caret's x relative to the text. It is the start of the character at the caret, or
    // the end of the last character when the caret is at the end, and 0 for empty text.
    float cx = 0.0f;
    if (s.caret < count)
        cx = text->GetCharX(s.caret);
    else if (count > 0)
        cx = text->GetCharX(count - 1) + text->GetCharWidth(count - 1);
    float ux = 1.0f, uy = 1.0f;
    Units(&ux, &uy);
    const float g = 2.0f * uy;
    float t = text->x;
    // Scrolls the text so the caret stays g inside the box. Example: right 600, text x 256, cx
    // 360, g 4 gives 620, so t moves 20 left to 236. Moving right never puts the text start past
    // left + 1.
    if (t + cx + g > right)
        t -= t + cx + g - right;
    else if (left + g > t + cx)
        t = std::min(left + 1.0f, t + (left + g - (t + cx)));
    if (t != text->x) text->SetX(t);
    text->Draw();

    // Blinking counts down in seconds of frame time. With blinkTime 0 the caret toggles on every
    // drawn frame.
    s.blinkCountdown -= GetFrameTiming().frameTime;
    if (s.blinkCountdown <= 0.0f) {
        s.caretShown = 1 - s.caretShown;
        s.blinkCountdown = s.blinkTime;
    }
    if (!s.caretShown) return;
    const float offsetY =
        s.caret < count ? text->GetCharY(s.caret) : (count > 0 ? text->GetCharY(count - 1) : 0.0f);
    // The caret's y follows the character it sits on.
    g_overlay.caret->SetPosition(text->x + cx, text->y + offsetY);
    g_overlay.caret->Draw();
}

void ResetTextInput() {
    TextInputState& s = GetTextInputState();
    // The maximum length and blink time are left as they are, and the overlay objects are kept.
    s.active = s.wasActive = s.cancelled = false;
    s.text.Clear();
    s.caret = 0;
}

void TextInputOverlayCleanUp() {
    delete g_overlay.cover;
    delete g_overlay.border;
    delete g_overlay.box;
    delete g_overlay.caret;
    delete g_overlay.text;
    // Resetting to a fresh Overlay nulls the pointers, so a later TextInputOverlayCreate builds
    // them again.
    g_overlay = Overlay();
}

void InstallTextInputHooks() {
    // The hooks let the input system update, query and reset the text input through plain function
    // pointers.
    InputHooks& hooks = GetInputHooks();
    hooks.updateTextInputOverlay = TextInputOverlayUpdate;
    hooks.isTextInputOverlayActive = [] { return GetTextInputState().active; };
    hooks.resetTextInput = ResetTextInput;
}

// ---- script commands ----

void STARTTEXTINPUT_0_S(const char* initial) {
    // A null initial text starts input with empty text.
    Start(initial);
}

void STARTTEXTINPUT_0_0() {
    Start("");
}

void STOPTEXTINPUT_0_0() {
    // Only clears active; the text and cancelled flag stay. Completed then reads 1 until the next
    // update.
    GetTextInputState().active = false;
}

int GETTEXTINPUTSTATE_L_0() {
    // Inverted: 0 while input is active, 1 otherwise.
    return GetTextInputState().active ? 0 : 1;
}

int GETTEXTINPUTCOMPLETED_L_0() {
    const TextInputState& s = GetTextInputState();
    return s.wasActive && !s.active ? 1 : 0;
}

int GETTEXTINPUTCANCELLED_L_0() {
    return GetTextInputState().cancelled ? 1 : 0;
}

char* GETTEXTINPUT_S_0() {
    const Utf8String& text = GetTextInputState().text;
    // Copies using the byte length, so multi-byte UTF-8 text is passed whole.
    return NewCommandText(text.GetText(), static_cast<std::size_t>(text.GetByteLength()));
}

void SETTEXTINPUTMAXCHARS_0_L(int count) {
    // Negative counts become 0, which means no limit.
    GetTextInputState().maxChars = std::max(count, 0);
}

void SETCURSORBLINKTIME_0_F(float seconds) {
    // Negative times become 0, making the caret toggle every drawn frame.
    GetTextInputState().blinkTime = std::max(seconds, 0.0f);
}

} // namespace QEL
