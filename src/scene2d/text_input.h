#pragma once
// The engine-wide text input: one state shared by the text-input commands, the text-input
// overlay (a dimmed screen with a single-line box, drawn last in the front pass) and the focused
// edit box, which mirrors its text into it. Main thread only.

#include "foundation/utf8_string.h"

namespace QEL {

struct TextInputState {
    bool active = false;
    bool wasActive = false;
    bool cancelled = false;
    Utf8String text;
    int maxChars = 0;
    int caret = 0;
    float blinkTime = 0.6f;
    int caretShown = 1;
    float blinkCountdown = 0.0f;
};
TextInputState& GetTextInputState();

// Start-up: the overlay's sprites and text, laid out for the current virtual resolution.
void TextInputOverlayCreate();
// Lays the overlay out again and shows the text with the caret at its end.
void TextInputOverlayShow(const char* text);
// The input update's step: was-active takes active, then typing and keys while active.
void TextInputOverlayUpdate();
// The front pass: the overlay while active.
void TextInputOverlayDraw();
// The text of the overlay replaced (a focused edit box's text was set).
void SetTextInputString(const char* text);
// Master reset: flags cleared, text emptied (the maximum stays).
void ResetTextInput();
// Clean-up: the overlay's objects freed.
void TextInputOverlayCleanUp();
// Fills the overlay's input hooks.
void InstallTextInputHooks();

// Key handling shared by the overlay and the edit boxes: whether the key went down this frame;
// key repeat, where the key acts when pressed this frame or when its held timer runs out (0.5 s
// after the press, then every 0.05 s).
bool KeyPressed(unsigned key);
bool KeyActs(unsigned key, float& timer);

} // namespace QEL
