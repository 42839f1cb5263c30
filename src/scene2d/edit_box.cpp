/*
 * Implements a single text entry field built from three sprites (border, background, caret) and a
 * text object, with keyboard editing, caret placement by point, and scrolling. The text lives in
 * text, with cursorPos as a codepoint index from 0 to its length. Update applies typed characters
 * and key presses for the focused box and copies the result into the text object. Draw clips the
 * parts, scrolls the text object to keep the caret inside the box, and draws the blinking caret.
 * Layout and ApplyWrapWidth are rerun whenever position, size, border or text size change, and all
 * boxes share the lazily loaded default letters.
 */
#include "scene2d/edit_box.h"

#include "commands/command_handlers.h"
#include "core/display_mapping.h"
#include "core/frame_timing.h"
#include "core/input.h"
#include "scene2d/builtin_images.h"
#include "scene2d/image.h"
#include "scene2d/sprite.h"
#include "scene2d/text.h"
#include "scene2d/text_input.h"

#include <algorithm>

namespace QEL {

namespace {

// The box that took focus last; it is cleared when that box loses focus or is destroyed.
cEditBox* g_current = nullptr;
cImage* g_defaultLetters = nullptr;
bool g_defaultLettersTried = false;
// Key repeat timers: Backspace, Delete, Left, Right, Up, Down.
float g_repeat[6] = {};

constexpr char kExtendedWarning[] =
    "This edit box does not support extended characters, use SetEditBoxExtendedFontImage to add this";

// The default letters: "/Arial.png", or the texts' built-in letters should it not load.
cImage* DefaultLetters() {
    // The load is tried only once, so a failure is not retried on later calls until
    // ReleaseEditBoxDefaults resets the flag. Nothing is loaded, and nullptr returned, unless a
    // built-in PNG of that name exists.
    if (!g_defaultLettersTried) {
        g_defaultLettersTried = true;
        const BuiltinImage* arial = FindBuiltinImage("Arial.png");
        if (arial && arial->png) {
            g_defaultLetters = new cImage();
            if (!g_defaultLetters->Load("/Arial.png", false)) {
                delete g_defaultLetters;
                g_defaultLetters = nullptr;
            }
        }
    }
    return g_defaultLetters;
}

cSprite* MakePart(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    auto* sprite = new cSprite();
    sprite->SetColor(r, g, b, 255);
    return sprite;
}

} // namespace

void ReleaseEditBoxDefaults() {
    // Clears the tried flag as well, so the next DefaultLetters call loads the image again.
    delete g_defaultLetters;
    g_defaultLetters = nullptr;
    g_defaultLettersTried = false;
}

cEditBox::cEditBox() {
    // A throw part-way (a failed allocation) gives back the parts already made.
    try {
        border = MakePart(190, 190, 190);
        background = MakePart(255, 255, 255);
        caret = MakePart(102, 213, 255);
        textObject = new cText(30);
        textObject->SetColor(0, 0, 0, 255);
        textObject->SetSize(textSize);
        // The caret is one virtual pixel wide or a 25th of the text size, whichever is larger;
        // e.g. text size 50 gives 2 units unless a pixel is wider.
        caret->SetSize(std::max(VirtualUnitsPerPixelX(), textSize / 25.0f), textSize);
        // With the new default fonts the box uses a TrueType font, which skips the letter spacing
        // in Layout and the non-ASCII stripping in Update.
        if (cText::GetUseNewDefaultFonts()) {
            trueType = true;
            textObject->SetFont(nullptr);
        } else {
            textObject->SetFontImage(DefaultLetters());
        }
        for (cSprite* part : {border, background, caret}) part->SetDepth(depth);
        textObject->SetDepth(depth);
        Layout();
    } catch (...) {
        ReleaseAll();
        throw;
    }
}

cEditBox::~cEditBox() {
    ReleaseAll();
}

void cEditBox::ReleaseAll() {
    // A focused box clears the focus pointer before its parts go, so g_current is not left
    // pointing at this box.
    if (g_current == this) {
        changed = true;
        focused = false;
        g_current = nullptr;
    }
    delete caret;
    delete border;
    delete background;
    delete textObject;
    // Nulling the pointers makes a repeated call delete nothing.
    caret = border = background = nullptr;
    textObject = nullptr;
}

void cEditBox::Layout() {
    // The border is the box grown by borderSize on each side; e.g. x = 100, width 200 and
    // borderSize 2 place it at 98 with width 204. The text is inset by a tenth of the text size.
    border->SetSize(width + 2.0f * borderSize, height + 2.0f * borderSize, false);
    border->SetPosition(x - borderSize, y - borderSize);
    background->SetSize(width, height, false);
    background->SetPosition(x, y);
    textObject->SetPosition(x + textSize / 10.0f, y + textSize / 10.0f);
    if (!trueType) textObject->SetSpacing(textSize / 10.0f);
}

void cEditBox::ApplyWrapWidth() {
    // The wrap width removes the text inset on both sides (2 × textSize / 10); single-line boxes
    // in other wrap modes get 0.
    textObject->SetMaxWidth((multiLine || wrapMode == 1) ? width - textSize / 5.0f : 0.0f);
}

void cEditBox::RestartBlink() {
    blinkTimer = blinkTime;
    caretOn = 1;
}

int cEditBox::GetLines() const {
    return textObject->lineCount;
}

void cEditBox::SetFocus(bool on) {
    if (on) {
        focused = true;
        // Taking focus does not clear the focused flag of a box that held it before.
        g_current = this;
        return;
    }
    // changed is set only when the box really had focus, so unfocusing twice marks one change.
    if (!focused) return;
    changed = true;
    focused = false;
    if (g_current == this) g_current = nullptr;
}

void cEditBox::SetText(const char* utf8) {
    text.Assign(utf8 ? utf8 : "");
    // The caret moves to the end, and the text returns to its unscrolled position, undoing any
    // offset Draw applied; a focused box also mirrors the string into text input.
    cursorPos = text.GetLength();
    textObject->SetPosition(x + textSize / 10.0f, y + textSize / 10.0f);
    if (focused) SetTextInputString(text.GetText());
}

void cEditBox::SetPosition(float newX, float newY) {
    x = newX;
    y = newY;
    Layout();
}

void cEditBox::SetSize(float newWidth, float newHeight) {
    width = newWidth;
    height = newHeight;
    // A box shorter than 1.2 lines shrinks its text to 80% of the height; e.g. height 20 with text
    // size 30 gives 16. SetTextSize then does the layout and wrap width itself.
    if (height < textSize * 1.2f) {
        SetTextSize(height - height / 5.0f);
        return;
    }
    Layout();
    ApplyWrapWidth();
}

void cEditBox::SetTextSize(float size) {
    size = std::max(size, 0.0f);
    // A negative size becomes 0, and the same 1.2-line rule caps it.
    if (height < size * 1.2f) size = height - height / 5.0f;
    textSize = size;
    textObject->SetSize(size);
    caret->SetSize(std::max(VirtualUnitsPerPixelX(), size / 25.0f), size, false);
    Layout();
    ApplyWrapWidth();
}

void cEditBox::SetBorderSize(float size) {
    borderSize = std::max(size, 0.0f);
    Layout();
}

void cEditBox::SetMultiLine(bool on) {
    multiLine = on;
    ApplyWrapWidth();
    // Setting the same string again makes the text object lay itself out with the new wrap width.
    textObject->SetString(textObject->GetString().GetText());
}

void cEditBox::SetWrapMode(int mode) {
    wrapMode = mode;
    ApplyWrapWidth();
}

void cEditBox::SetCursorPosition(int index) {
    // Clamped to 0..length, where length is the position after the last character.
    cursorPos = std::clamp(index, 0, text.GetLength());
}

void cEditBox::SetCursorWidth(float w) {
    caret->SetSize(std::max(w, 0.0f), caret->height, false);
}

void cEditBox::SetCursorColor(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    caret->SetColor(r, g, b, 255);
}

void cEditBox::SetTextColor(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    textObject->SetColor(r, g, b, 255);
}

void cEditBox::SetBackgroundColor(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    background->SetColor(r, g, b, a);
}

void cEditBox::SetBorderColor(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    border->SetColor(r, g, b, a);
}

void cEditBox::SetBackgroundImage(cImage* image) {
    background->SetImage(image, false);
}

void cEditBox::SetBorderImage(cImage* image) {
    border->SetImage(image, false);
}

void cEditBox::SetFont(cFont* font) {
    textObject->SetFont(font);
}

void cEditBox::SetFontImage(cImage* image) {
    textObject->SetFontImage(image ? image : DefaultLetters());
}

void cEditBox::SetExtendedFontImage(cImage* image) {
    // Only a caller-given image counts as extended support; falling back to the default letters
    // keeps Update stripping non-ASCII characters.
    ownExtendedImage = image != nullptr;
    textObject->SetExtendedFontImage(image ? image : DefaultLetters());
}

void cEditBox::SetDepth(int newDepth) {
    depth = newDepth;
    // The depth scaled down by 10000; e.g. depth 500 gives 0.05.
    depthValue = static_cast<float>(newDepth) / 10000.0f;
    for (cSprite* part : {border, background, caret}) part->SetDepth(newDepth);
    textObject->SetDepth(newDepth);
}

void cEditBox::SetScissor(float x1, float y1, float x2, float y2) {
    // All four zero turns the scissor off; otherwise the corners are stored sorted, so they may
    // arrive in any order.
    if (x1 == 0.0f && y1 == 0.0f && x2 == 0.0f && y2 == 0.0f) {
        scissorOn = false;
        scissor[0] = scissor[1] = scissor[2] = scissor[3] = 0.0f;
        return;
    }
    scissorOn = true;
    scissor[0] = std::min(x1, x2);
    scissor[1] = std::min(y1, y2);
    scissor[2] = std::max(x1, x2);
    scissor[3] = std::max(y1, y2);
}

void cEditBox::FixToScreen(bool on) {
    fixedToScreen = on;
    for (cSprite* part : {border, background, caret})
        part->flags = on ? part->flags & ~kSpriteFollowsView : part->flags | kSpriteFollowsView;
    textObject->FixToScreen(on);
}

bool cEditBox::GetHitTest(float px, float py) const {
    if (scissorOn) {
        // A fixed box keeps its scissor in screen terms, so the world point is converted first.
        // The border sprite covers the whole box and decides the rest.
        const float sx = fixedToScreen ? WorldToScreenX(px) : px;
        const float sy = fixedToScreen ? WorldToScreenY(py) : py;
        if (sx < scissor[0] || sx > scissor[2] || sy < scissor[1] || sy > scissor[3]) return false;
    }
    return border->GetHitTest(px, py);
}

void cEditBox::SetCursorFromPoint(float px, float py) {
    if (fixedToScreen) {
        px = WorldToScreenX(px);
        py = WorldToScreenY(py);
    }
    // e is one line's height including line spacing. lineBottom is the bottom of the line being
    // searched, measured from the text's top.
    const float tx = textObject->x, ty = textObject->y;
    const float e = textObject->effectiveSize + textObject->lineSpacing;
    const int count = textObject->GetLength();
    const Utf8String& shown = textObject->GetString();
    int k = 0;
    float lineBottom = e;
    // For points below the first line, characters are walked in order. One whose y passes
    // lineBottom - 0.1e starts a new line, and the walk stops at the first line whose bottom lies
    // below py, leaving k at that line's first character.
    if (py > ty + e && count > 0) {
        for (; k < count; ++k) {
            if (textObject->GetCharY(k) > lineBottom - 0.1f * e) {
                lineBottom += e;
                if (ty + lineBottom > py) break;
            }
        }
    }
    // Along that line, the walk stops at a line break (10), steps back one when the next line
    // begins, or stops at the first character whose right edge passes px. Past that character's
    // middle, the caret goes after it. E.g. text at 0, a character at 10 with width 8 and px = 15:
    // 18 > 15 and 5 > 4, so k moves past it.
    while (k < count) {
        if (shown.PeekCharAt(k) == 10) break;
        if (textObject->GetCharY(k) > lineBottom - 0.1f * e) {
            --k;
            break;
        }
        const float left = textObject->GetCharX(k);
        const float w = textObject->GetCharWidth(k);
        if (tx + left + w > px) {
            if (px - tx - left > w / 2.0f) ++k;
            break;
        }
        ++k;
    }
    // A point beyond the last character leaves k = count, the end of the text.
    cursorPos = std::clamp(k, 0, count);
    RestartBlink();
}

void cEditBox::InsertAtCaret(int codepoint) {
    if (cursorPos >= text.GetLength())
        text.AppendCodepoint(codepoint);
    else
        text.InsertCodepointAt(cursorPos, codepoint);
    // The caret moves past the new character.
    cursorPos = std::min(cursorPos + 1, text.GetLength());
}

void cEditBox::Update() {
    // Only a visible, focused, active box edits.
    if (!visible || !focused || !active) return;
    // Every character typed since the last update goes in, not only the last one.
    const std::int32_t* typed = nullptr;
    const int typedCount = TypedSinceUpdate(&typed);
    for (int i = 0; i < typedCount; ++i) {
        // maxChars and maxLines of 0 mean no limit. Typed characters are still accepted when the
        // line count equals maxLines, and the trimming loop at the end removes any overflow.
        if ((maxChars == 0 || text.GetLength() < maxChars) &&
            (maxLines == 0 || textObject->lineCount <= maxLines))
            InsertAtCaret(typed[i]);
        RestartBlink();
    }

    // Key 13 adds a line break (10) in a multi-line box, under a stricter line limit so it cannot
    // open a line past maxLines. In a single-line box it ends editing, and key 27 always ends it.
    if (KeyPressed(13)) {
        if (multiLine) {
            if ((maxChars == 0 || text.GetLength() < maxChars) &&
                (maxLines == 0 || textObject->lineCount < maxLines))
                InsertAtCaret(10);
            RestartBlink();
        } else {
            SetFocus(false);
        }
    }
    if (KeyPressed(27)) SetFocus(false);
    // The repeating keys use timers in g_repeat, which all boxes share. Backspace deletes before
    // the caret and moves it back; Delete removes the character at the caret and leaves the caret
    // in place.
    if (KeyActs(8, g_repeat[0]) && cursorPos > 0) {
        text.DeleteCharAt(cursorPos - 1);
        --cursorPos;
        RestartBlink();
    }
    if (KeyActs(46, g_repeat[1]) && cursorPos < text.GetLength()) text.DeleteCharAt(cursorPos);
    if (KeyActs(37, g_repeat[2])) {
        cursorPos = std::max(cursorPos - 1, 0);
        RestartBlink();
    }
    if (KeyActs(39, g_repeat[3])) {
        cursorPos = std::min(cursorPos + 1, text.GetLength());
        RestartBlink();
    }
    // Up and Down start from the caret sprite's last drawn position. Half a line plus spacing
    // above its top lands in the line above, and one and a half lines plus spacing below lands in
    // the line below.
    const float caretLeft = caret->GetX();
    const float caretTop = caret->GetY();
    const float size = textObject->effectiveSize;
    if (KeyActs(38, g_repeat[4]))
        SetCursorFromPoint(caretLeft, caretTop - size * 0.5f - textObject->lineSpacing);
    if (KeyActs(40, g_repeat[5]))
        SetCursorFromPoint(caretLeft, caretTop + size * 1.5f + textObject->lineSpacing);
    // Keys 35 and 36 move the caret to the end and start of a single-line box. In a multi-line box
    // they aim 10000 units right or left on the caret's own line, reaching its last or first
    // character.
    if (KeyPressed(35)) {
        if (multiLine) {
            SetCursorFromPoint(caretLeft + 10000.0f, caretTop + size * 0.5f);
        } else {
            cursorPos = text.GetLength();
            RestartBlink();
        }
    }
    if (KeyPressed(36)) {
        if (multiLine) {
            SetCursorFromPoint(caretLeft - 10000.0f, caretTop + size * 0.5f);
        } else {
            cursorPos = 0;
            RestartBlink();
        }
    }

    // A bitmap font without a caller-given extended image drops non-ASCII characters and keeps the
    // caret in range; the message is shown once per box.
    if (!trueType && !ownExtendedImage) {
        const int before = text.GetLength();
        text.StripNonAscii();
        if (text.GetLength() != before) {
            cursorPos = std::min(cursorPos, text.GetLength());
            if (!extendedWarningGiven) {
                extendedWarningGiven = true;
                MESSAGE_0_S(kExtendedWarning);
            }
        }
    }
    textObject->SetString(text.GetText());
    // Characters are removed from the end one at a time, re-laying out after each, until the text
    // fits within maxLines.
    while (maxLines > 0 && textObject->lineCount > maxLines && text.GetLength() > 0) {
        text.RemoveLastChars(1);
        textObject->SetString(text.GetText());
    }
    cursorPos = std::min(cursorPos, text.GetLength());
}

void cEditBox::CaretPoint(float* u, float* v) const {
    const int count = textObject->GetLength();
    const float tx = textObject->x, ty = textObject->y;
    // The caret point is the character at cursorPos, the text origin for empty text, or else the
    // right edge of the last character; a trailing line break moves it to the start of the next
    // line.
    if (cursorPos < count) {
        *u = tx + textObject->GetCharX(cursorPos);
        *v = ty + textObject->GetCharY(cursorPos);
        return;
    }
    if (count == 0) {
        *u = tx;
        *v = ty;
        return;
    }
    *u = tx + textObject->GetCharX(count - 1) + textObject->GetCharWidth(count - 1);
    *v = ty + textObject->GetCharY(count - 1);
    if (text.GetLength() > 0 && text.PeekCharAt(text.GetLength() - 1) == 10) {
        *u = tx;
        *v += textObject->effectiveSize;
    }
}

namespace {

// A world rectangle in device pixels, converted as the sprite's own scissor would be (through the
// view unless fixed to the screen); the sprite keeps the rectangle only as its pixel scissor.
void SetPixelClip(cSprite* sprite, float x1, float y1, float x2, float y2, int out[4]) {
    // Setting and then clearing the world scissor only borrows the sprite's conversion to pixels;
    // the pixel scissor is what remains.
    sprite->SetScissor(x1, y1, x2, y2);
    sprite->GetScissorPixels(&out[0], &out[1], &out[2], &out[3]);
    sprite->SetScissor(0.0f, 0.0f, 0.0f, 0.0f);
    sprite->SetPixelScissor(out[0], out[1], out[2], out[3]);
}

} // namespace

// The text and the caret are clipped to the text area, cut to the box's scissor.
void cEditBox::ClipText() {
    // The text area is the box without its border, cut to the scissor when one is on; the caret's
    // pixel rectangle is reused for the text object.
    float x1 = x, y1 = y, x2 = x + width, y2 = y + height;
    if (scissorOn) {
        x1 = std::max(x1, scissor[0]);
        y1 = std::max(y1, scissor[1]);
        x2 = std::min(x2, scissor[2]);
        y2 = std::min(y2, scissor[3]);
    }
    int pixels[4];
    SetPixelClip(caret, x1, y1, x2, y2, pixels);
    textObject->SetPixelScissor(pixels[0], pixels[1], pixels[2], pixels[3]);
}

void cEditBox::Draw() {
    if (!visible) return;
    // Border and background are clipped only by the box's scissor, so the border outside the text
    // area still shows.
    if (scissorOn) {
        int pixels[4];
        SetPixelClip(border, scissor[0], scissor[1], scissor[2], scissor[3], pixels);
        background->SetPixelScissor(pixels[0], pixels[1], pixels[2], pixels[3]);
    } else {
        border->SetPixelScissor(0, 0, 0, 0);
        background->SetPixelScissor(0, 0, 0, 0);
    }
    border->Draw();
    background->Draw();
    // The blink timer runs down by the frame time on every Draw, focused or not, and flips the
    // caret each blinkTime.
    blinkTimer -= GetFrameTiming().frameTime;
    if (blinkTimer <= 0.0f) {
        caretOn = 1 - caretOn;
        blinkTimer = blinkTime;
    }
    // A box wholly outside its scissor draws only border and background; text and caret are
    // skipped.
    if (scissorOn && (x + width < scissor[0] || x > scissor[2] || y + height < scissor[1] || y > scissor[3]))
        return;
    ClipText();

    // The caret point comes from the string the text object held before this Draw sets it below.
    float u = 0.0f, v = 0.0f;
    CaretPoint(&u, &v);
    const float size = textObject->effectiveSize;
    // Multi-line and wrapping boxes scroll vertically. A caret line below the box moves the text
    // up by the overflow plus a tenth of the text size, and one above the top moves it down.
    if (multiLine || wrapMode == 1) {
        if (v + size > y + height)
            textObject->SetY(textObject->y - ((v + size - (y + height)) + textSize / 10.0f));
        else if (v < y)
            textObject->SetY(textObject->y + (y - v) + textSize / 10.0f);
    } else {
        // Single-line boxes scroll sideways to keep the caret a margin m from the edges. m is the
        // text size, or half the width when the box is narrower than two text sizes. E.g. x = 0,
        // width 100, size 20, u = 95 give m = 20 and a shift left by 15. Scrolling right never
        // passes the normal inset.
        const float m = width < 2.0f * textSize ? width / 2.0f : textSize;
        if (u + m > x + width)
            textObject->SetX(textObject->x - (u + m - (x + width)));
        else if (u < x + m)
            textObject->SetX(std::min(x + textSize / 10.0f, textObject->x + (x + m - u)));
    }
    if (password) {
        // A password shows one star per codepoint.
        std::string stars(static_cast<std::size_t>(text.GetLength()), '*');
        textObject->SetString(stars.c_str());
    } else {
        textObject->SetString(text.GetText());
    }
    textObject->Draw();

    // The caret shows only while blinking on, focused and active.
    if (!(caretOn && focused && active)) return;
    const int count = textObject->GetLength();
    float cx = 0.0f, cy = 0.0f;
    if (cursorPos < count) {
        // Within the text, the caret sits a 20th of the text size left of its character.
        cx = textObject->x + textObject->GetCharX(cursorPos) - textSize / 20.0f;
        cy = textObject->y + textObject->GetCharY(cursorPos);
    } else {
        CaretPoint(&cx, &cy);
        if (text.GetLength() > 0 && text.PeekCharAt(text.GetLength() - 1) == 10)
            cy += textObject->lineSpacing; // one line further down than the caret point
    }
    caret->SetPosition(cx, cy);
    caret->Draw();
}

} // namespace QEL
