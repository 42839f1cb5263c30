#pragma once
// How the tweens above the 2D scene find texts and write into them. The texts fill this record
// when they start; while it is empty no text is found, so text and char tweens cannot be played
// or chained. Main thread.

#include <cstdint>

namespace QEL {

class cText;

struct TextTweenAccess {
    // The text of a script ID, or null (silently: the tween commands report their own message).
    cText* (*findText)(std::uint32_t id) = nullptr;

    void (*setX)(cText* text, float value) = nullptr;
    void (*setY)(cText* text, float value) = nullptr;
    void (*setAngle)(cText* text, float degrees) = nullptr;
    void (*setSize)(cText* text, float value) = nullptr;
    void (*setSpacing)(cText* text, float value) = nullptr;
    void (*setLineSpacing)(cText* text, float value) = nullptr;
    // Colour channels on the 0 to 255 scale, unclamped (an overshooting curve goes past them).
    void (*setRed)(cText* text, int value) = nullptr;
    void (*setGreen)(cText* text, int value) = nullptr;
    void (*setBlue)(cText* text, int value) = nullptr;
    void (*setAlpha)(cText* text, int value) = nullptr;

    // One character; an index at or beyond the character count changes nothing.
    void (*setCharX)(cText* text, int index, float value) = nullptr;
    void (*setCharY)(cText* text, int index, float value) = nullptr;
    void (*setCharAngle)(cText* text, int index, float degrees) = nullptr;
    void (*setCharRed)(cText* text, int index, int value) = nullptr;
    void (*setCharGreen)(cText* text, int index, int value) = nullptr;
    void (*setCharBlue)(cText* text, int index, int value) = nullptr;
    void (*setCharAlpha)(cText* text, int index, int value) = nullptr;
};

inline TextTweenAccess& GetTextTweenAccess() {
    static TextTweenAccess access;
    return access;
}

} // namespace QEL
