#pragma once
// cEditBox: a one-line or multi-line text input field of the 2D scene: a border, a background, a
// text object and a blinking caret. The input update gives the focus on presses (the hit tests
// the input hooks call) and runs Update on every box once a frame, which takes the characters
// typed since the last update and the editing keys of the focused box. At most one box is the
// current (focused) box. Edit boxes are draw-list items of kind 4. Main thread only.

#include "foundation/id_table.h"
#include "foundation/utf8_string.h"

#include <cstdint>

namespace QEL {

class cFont;
class cImage;
class cSprite;
class cText;

class cEditBox {
public:
    cEditBox();
    ~cEditBox();
    cEditBox(const cEditBox&) = delete;
    cEditBox& operator=(const cEditBox&) = delete;

    void Layout();
    void Update();
    void Draw();
    bool GetHitTest(float px, float py) const;
    void SetCursorFromPoint(float px, float py);
    void SetFocus(bool on);
    void SetText(const char* utf8);
    void SetPosition(float newX, float newY);
    void SetSize(float newWidth, float newHeight);
    void SetTextSize(float size);
    void SetBorderSize(float size);
    void SetMultiLine(bool on);
    void SetWrapMode(int mode);
    void SetCursorPosition(int index);
    void SetCursorWidth(float w);
    void SetCursorColor(std::uint32_t r, std::uint32_t g, std::uint32_t b);
    void SetTextColor(std::uint32_t r, std::uint32_t g, std::uint32_t b);
    void SetBackgroundColor(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a);
    void SetBorderColor(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a);
    void SetBackgroundImage(cImage* image);
    void SetBorderImage(cImage* image);
    // A font of the table, or none for the built-in TrueType font.
    void SetFont(cFont* font);
    void SetFontImage(cImage* image);
    void SetExtendedFontImage(cImage* image);
    void SetDepth(int newDepth);
    void SetScissor(float x1, float y1, float x2, float y2);
    void FixToScreen(bool on);

    const Utf8String& GetText() const { return text; }
    int GetLines() const;
    cText* GetTextObject() const { return textObject; }
    cSprite* GetCaretSprite() const { return caret; }

    std::uint32_t id = 0;
    float x = 0.0f, y = 0.0f;
    float depthValue = 0.001f;
    std::int32_t depth = 10;
    float width = 150.0f, height = 18.0f;
    float borderSize = 1.0f;
    Utf8String text;
    float textSize = 14.4f;
    std::int32_t wrapMode = 0;
    std::int32_t inputType = 0;
    bool changed = false;
    bool trueType = false;
    bool scissorOn = false;
    bool visible = true;
    bool focused = false;
    bool active = true;
    bool multiLine = false;
    bool fixedToScreen = false;
    bool password = false;
    bool alternateInput = true;
    bool ownExtendedImage = false;
    bool extendedWarningGiven = false;
    std::int32_t cursorPos = 0;
    float blinkTimer = 0.0f, blinkTime = 0.6f;
    std::int32_t caretOn = 1;
    std::int32_t maxChars = 0, maxLines = 0;
    float scissor[4] = {0.0f, 0.0f, 0.0f, 0.0f};

private:
    // The parts, given back by the destructor and by a constructor that throws.
    void ReleaseAll();
    void ApplyWrapWidth();
    void RestartBlink();
    void InsertAtCaret(int codepoint);
    void CaretPoint(float* u, float* v) const;
    void ClipText();

    cSprite* caret = nullptr;
    cSprite* border = nullptr;
    cSprite* background = nullptr;
    cText* textObject = nullptr;
};

// ---- the script's boxes (edit_box_commands.cpp) ----

IdTable<cEditBox>& EditBoxTable();
// The box that last took the focus, or null.
cEditBox* CurrentEditBox();
// The ID of the first box of the table, in its order, that has the focus; 0 when none.
int FindFocusedEditBox();
// Takes the focus from the box of the ID (the overlay's Escape).
void UnfocusEditBox(int id);
// Master reset and clean-up: every box destroyed.
void DeleteAllEditBoxes();
// Draw-list kind 4 and the input hooks (changed flags, keyboard step, press hit tests).
void InstallEditBoxHooks();
// The shared default letter picture ("/Arial.png") freed at clean-up.
void ReleaseEditBoxDefaults();

} // namespace QEL
