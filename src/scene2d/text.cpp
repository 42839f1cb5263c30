// cText: the string, its character sprites, letters and properties.
#include "scene2d/text.h"

#include "core/display_mapping.h"
#include "foundation/saturating_cast.h"
#include "scene2d/font.h"
#include "scene2d/image.h"
#include "scene2d/sprite.h"
#include "scene2d/sprite_hooks.h"
#include "scene2d/sprite_manager.h"

#include <algorithm>
#include <cmath>

namespace QEL {

namespace {

// Each text takes the next value at construction; images register and drop the text as a user
// under this number.
std::uint32_t g_textSerial = 0;
// Every fully built text, in construction order; the static hooks below walk it to reach all
// texts.
std::vector<cText*> g_liveTexts;
// The two built-in letter pictures, loaded on first need and owned here until
// ReleaseBuiltinImages. The defaults point either at them or at a script's image;
// SetDefaultFontImage(nullptr) points them back.
cImage* g_builtinLetters = nullptr;
cImage* g_builtinExtLetters = nullptr;
cImage* g_defaultLetters = nullptr;
cImage* g_defaultExtLetters = nullptr;
// Read only when a text is constructed: when set, new texts start on the default font instead of
// bitmap letters.
bool g_useNewDefaultFonts = false;

// Heap images; ReleaseBuiltinImages deletes them.
cImage* LoadBuiltinLetters(const char* name) {
    cImage* image = new cImage();
    image->Load(name, false);
    image->SetWrapU(0);
    image->SetWrapV(0);
    return image;
}

// Loads each built-in picture once. Defaults fall back to the built-ins only while unset, so a
// default chosen earlier survives the call; afterwards all four pointers are non-null.
void EnsureBuiltinLetters() {
    if (!g_builtinLetters) g_builtinLetters = LoadBuiltinLetters("ascii.png");
    if (!g_builtinExtLetters) g_builtinExtLetters = LoadBuiltinLetters("asciiExt.png");
    if (!g_defaultLetters) g_defaultLetters = g_builtinLetters;
    if (!g_defaultExtLetters) g_defaultExtLetters = g_builtinExtLetters;
}

// Unicode characters that Windows-1252 places at 128 to 159 (0 where it has none).
constexpr std::uint16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                           0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Codes up to 255 are bitmap codes already and pass through. Higher codes are looked up in the
// table and map to 128 plus their index, so the first entry gives 128; a zero entry never matches
// because only codes above 255 are searched. Anything else shows as '?'.
int BitmapCode(int code) {
    if (code <= 255) return code;
    for (int i = 0; i < 32; ++i) {
        if (kCp1252High[i] == code) return 128 + i;
    }
    return '?';
}

// Maps 0 to 255 onto 0 to 1: 128 gives about 0.502. Values above 255 are not clamped.
float Component(std::uint32_t value) {
    return static_cast<float>(value) / 255.0f;
}

// Rounds back to the nearest byte, so 128 / 255 times 255 gives 128 again and a Component value
// round-trips.
int ComponentByte(float value) {
    return static_cast<int>(std::nearbyint(value * 255.0f));
}

void SetSpriteVisible(cSprite* sprite, bool on) {
    sprite->flags = on ? sprite->flags | kSpriteVisible : sprite->flags & ~kSpriteVisible;
}

} // namespace

// The serial is taken before the try block, so a failed construction still uses up a number.
cText::cText(int capacity) : serial(g_textSerial++) {
    // Listed only once whole: a throw part-way (a report, a failed allocation) frees the text
    // without its destructor, which would leave the list pointing at freed memory.
    try {
        // The defaults must exist before they are recorded as seen, so DefaultsChanged compares
        // real pointers.
        EnsureBuiltinLetters();
        seenDefault_ = g_defaultLetters;
        seenDefaultExt_ = g_defaultExtLetters;
        // SetSize picks the sized font for the current size.
        if (g_useNewDefaultFonts) {
            font_ = cFont::GetDefault();
            truetypeSnap = true;
            SetSize(size_);
        }
        // A positive capacity pre-makes that many character sprites showing a space and hidden, so
        // strings up to that length need no new sprites.
        if (capacity > 0) {
            chars_.reserve(static_cast<std::size_t>(capacity));
            charStyles_.assign(static_cast<std::size_t>(capacity), 0);
            for (int i = 0; i < capacity; ++i) {
                cSprite* sprite = NewCharSprite();
                chars_.push_back(sprite);
                ShowCode(i, sprite, ' ');
                SetSpriteVisible(sprite, false);
            }
            Layout();
        }
        g_liveTexts.push_back(this);
    } catch (...) {
        // Frees whatever was made so far; the text is not yet in g_liveTexts.
        ReleaseAll();
        throw;
    }
}

cText::~cText() {
    ReleaseAll();
    // The text is in g_liveTexts because its constructor finished.
    g_liveTexts.erase(std::find(g_liveTexts.begin(), g_liveTexts.end(), this));
}

void cText::ReleaseAll() {
    // Order matters: animation hooks hear of the text first, then it leaves its draw list before
    // its sprites are deleted, so no draw pass meets freed sprites.
    if (const SpriteAnimHooks& hooks = GetSpriteAnimHooks(); hooks.textDestroyed) hooks.textDestroyed(this);
    SetManager(nullptr);
    // Images index their text users by serial.
    if (fontImage_) fontImage_->RemoveTextUser(serial);
    if (extFontImage_) extFontImage_->RemoveTextUser(serial);
    for (cSprite* sprite : chars_) delete sprite;
    chars_.clear();
    // Drops this text's reference to the sized font.
    if (sizedFont_) sizedFont_->Release();
    sizedFont_ = nullptr;
    for (QELShaderConstantValue* constant = constants_.First(); constant; constant = constants_.Next())
        delete constant;
    constants_.Clear();
    // Renderer objects are released only while a renderer exists; the handles are nulled either
    // way.
    if (Renderer* renderer = ActiveRenderer()) {
        if (vertexHandle_) renderer->DeleteVertices(vertexHandle_);
        if (pipeline_) renderer->ReleasePipeline(pipeline_);
        if (binding_) renderer->DeleteShaderBindingData(binding_);
    }
    vertexHandle_ = nullptr;
    pipeline_ = nullptr;
    binding_ = nullptr;
}

void cText::RefreshAll() {
    for (cText* text : g_liveTexts) text->Refresh();
}

// Bounds are those of the sprite pool, which can be longer than the string, so the per-character
// getters and setters that use it also reach spare hidden sprites; GetChar checks the string
// length instead.
cSprite* cText::Slot(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= chars_.size()) return nullptr;
    return chars_[static_cast<std::size_t>(index)];
}

// Copies the text's current depth, colour, screen fixing, snapping and scissors, so a sprite added
// later by SetString looks like the others. The rectangle scissor is set only when any side is
// nonzero, the pixel scissor always.
cSprite* cText::NewCharSprite() {
    cSprite* sprite = new cSprite();
    // Letters belong to their font image; the text itself hears of the image's deletion.
    sprite->flags &= ~kSpriteTrackImages;
    sprite->SetDepth(depth);
    sprite->SetTransparency(1);
    sprite->SetColorFloat(red, green, blue, alpha);
    sprite->uvBorder = 0.0f;
    if (fixedToScreen) sprite->flags &= ~kSpriteFollowsView;
    if (truetypeSnap) sprite->flags |= kSpriteSnap;
    if (scissor[0] != 0.0f || scissor[1] != 0.0f || scissor[2] != 0.0f || scissor[3] != 0.0f)
        sprite->SetScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
    sprite->SetPixelScissor(pixelScissor[0], pixelScissor[1], pixelScissor[2], pixelScissor[3]);
    return sprite;
}

// Needs a sized font. A code the font lacks in that style falls back to the plain space glyph.
cFontGlyph* cText::GlyphFor(int code, int style) {
    cFontGlyph* glyph = sizedFont_->GetGlyph(static_cast<std::uint32_t>(code), style);
    return glyph ? glyph : sizedFont_->GetGlyph(' ', 0);
}

// Character i shows the code: a glyph of the sized font, else a bitmap letter.
void cText::ShowCode(int index, cSprite* sprite, int code) {
    // Without a sized font the bitmap letter tables are used.
    if (!sizedFont_) {
        ShowLetter(sprite, code);
        return;
    }
    // The character's style byte is combined with the whole text's bold as bit 1.
    if (code >= 32) {
        const int style = charStyles_[static_cast<std::size_t>(index)] | (bold ? 1 : 0);
        sprite->SetGlyph(GlyphFor(code, style), glyphScale_);
    } else {
        sprite->SetGlyph(nullptr, glyphScale_);
        float width = 0.0f;
        if (code == '\t') {
            const cFontGlyph* space = sizedFont_->GetGlyph(' ', 0);
            width =
                VirtualUnitsPerPixelX() * static_cast<float>(space ? space->advance : 0) * glyphScale_ * 4.0f;
        }
        sprite->SetSize(width, 0.0f, false);
    }
    sprite->uvBorder = 0.0f;
}

// Called before a sized font is released or replaced, so no sprite keeps a glyph of it.
void cText::DropGlyphs() {
    for (cSprite* sprite : chars_) {
        if (sprite->glyph) sprite->SetGlyph(nullptr, glyphScale_);
    }
}

void cText::SetCharSnap(bool on) {
    truetypeSnap = on;
    for (cSprite* sprite : chars_)
        sprite->flags = on ? sprite->flags | kSpriteSnap : sprite->flags & ~kSpriteSnap;
}

void cText::ShowLetter(cSprite* sprite, int code) {
    // Control codes show the space letter at zero width. Main cells start at code 32 and extended
    // cells at 128: 'A' (65) reads cell 33, and a code above 255 that the table lacks becomes '?'
    // (63), cell 31. A missing cell falls back to cell 0; the text's own letter tables win over
    // the defaults'.
    const int e = BitmapCode(std::max(code, 32));
    cImage* letter = nullptr;
    if (e >= 128) {
        cImage** table = extFontLetters_ ? extFontLetters_ : g_defaultExtLetters->GetExtendedLetterImages();
        letter = table ? (table[e - 128] ? table[e - 128] : table[0]) : nullptr;
    } else {
        cImage** table = fontLetters_ ? fontLetters_ : g_defaultLetters->GetLetterImages();
        letter = table ? (table[e - 32] ? table[e - 32] : table[0]) : nullptr;
    }
    // SetImage runs only on a change; ClearCharImages relies on this by nulling images to force
    // it.
    if (sprite->image != letter) sprite->SetImage(letter, false);
    sprite->SetSize(code < 32 ? 0.0f : -1.0f, effectiveSize, false);
    sprite->uvBorder = 0.0f;
}

// Matters only while the text lacks its own main or extended font image; true once either default
// pointer moved since the text last recorded them.
bool cText::DefaultsChanged() const {
    return (!fontImage_ || !extFontImage_) &&
           (seenDefault_ != g_defaultLetters || seenDefaultExt_ != g_defaultExtLetters);
}

// Afterwards every sprite's image differs from its letter, so ShowLetter sets each image anew;
// animation frames are dropped too.
void cText::ClearCharImages() {
    for (cSprite* sprite : chars_) {
        sprite->ClearAnimationFrames();
        sprite->SetImage(nullptr, false);
    }
}

// refreshing_ keeps the per-character bold styles, which SetString would otherwise reset.
// SetString assigns string_ from its argument, so it gets a copy's text rather than string_'s own
// buffer.
void cText::RefreshChars() {
    refreshing_ = true;
    if (!sizedFont_) ClearCharImages();
    Utf8String copy;
    copy.AssignString(string_);
    SetString(copy.GetText());
    refreshing_ = false;
}

void cText::SetString(const char* text) {
    // A null string shows as empty.
    string_.Assign(text ? text : "");
    const int n = string_.GetLength();
    // The sprite pool and the style array grow to the string length and never shrink.
    if (static_cast<std::size_t>(n) > chars_.size()) {
        charStyles_.resize(static_cast<std::size_t>(n), 0);
        chars_.reserve(static_cast<std::size_t>(n));
        while (chars_.size() < static_cast<std::size_t>(n)) chars_.push_back(NewCharSprite());
    }
    // A new string clears the per-character styles; a refresh keeps them.
    if (!refreshing_) std::fill(charStyles_.begin(), charStyles_.end(), std::uint8_t{0});
    // The default letter images moved: the new ones are recorded and images cleared so every
    // letter is set from them.
    if (!sizedFont_ && DefaultsChanged()) {
        seenDefault_ = g_defaultLetters;
        seenDefaultExt_ = g_defaultExtLetters;
        ClearCharImages();
    }
    // codes_ keeps each character's code for SetSize and SetCharBold, which work without reading
    // the string.
    codes_.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        cSprite* sprite = chars_[static_cast<std::size_t>(i)];
        const int code = string_.CharAt(i);
        codes_[static_cast<std::size_t>(i)] = code;
        ShowCode(i, sprite, code);
        // After the letter: a sprite given an image picks its default shader unless one is set.
        if (userShader_ && sprite->shader != userShader_) sprite->SetShader(userShader_);
        SetSpriteVisible(sprite, visible);
    }
    // Layout runs before the spare sprites past the string are hidden.
    Layout();
    for (std::size_t i = static_cast<std::size_t>(n); i < chars_.size(); ++i)
        SetSpriteVisible(chars_[i], false);
}

// Moves the text's draw-list item from the old manager to the new; null only removes it.
void cText::SetManager(cSpriteMgrEx* manager) {
    if (manager == manager_) return;
    if (manager_) manager_->RemoveText(this);
    manager_ = manager;
    if (manager_) manager_->AddText(this);
}

void cText::SetSize(float size) {
    // Negative sizes become 0.
    size_ = effectiveSize = std::max(size, 0.0f);
    if (font_) {
        const float unitsX = VirtualUnitsPerPixelX();
        const float unitsY = VirtualUnitsPerPixelY();
        const bool unitsChanged = unitsX != sizingUnitsX_ || unitsY != sizingUnitsY_;
        sizingUnitsX_ = unitsX;
        sizingUnitsY_ = unitsY;
        // A script's size, or a fine resolution, can take the pixel size past the integer range.
        const int pixels = SaturatingRound<int>(size_ / unitsY);
        // Example: size 10 at 0.75 units per pixel rounds to 13 px, so effectiveSize is 9.75.
        effectiveSize = static_cast<float>(pixels) * unitsY;
        cSizedFont* sized = font_->GetSizedFont(pixels);
        // The font may hand back a sized font made for another pixel size, and glyphs are scaled
        // to fit: 13 px from one made at 12 px gives scale 13 / 12. Without a sized font the old
        // scale stays.
        const float scale =
            sized ? static_cast<float>(pixels) / static_cast<float>(sized->pixelSize) : glyphScale_;
        // A different sized font: the old one's glyphs are dropped before its reference goes, then
        // every character is shown again.
        if (sized != sizedFont_) {
            DropGlyphs();
            glyphScale_ = scale;
            if (sizedFont_) sizedFont_->Release();
            sizedFont_ = sized;
            if (sizedFont_) sizedFont_->AddReference();
            RefreshChars();
        } else if (sized && (scale != glyphScale_ || unitsChanged)) {
            const float factor = glyphScale_ != 0.0f ? scale / glyphScale_ : 1.0f;
            for (cSprite* sprite : chars_) {
                if (sprite->image) {
                    sprite->SetSize(static_cast<float>(sprite->image->width) * unitsX * scale,
                                    static_cast<float>(sprite->image->height) * unitsY * scale, false);
                } else {
                    sprite->SetSize(sprite->width * factor, sprite->height * factor, false);
                }
            }
            glyphScale_ = scale;
            Layout();
        }
        // With a sized font the work is done; with no font, or none for this size, the bitmap
        // letters below take over.
        if (sizedFont_) return;
    }
    // Bitmap path: the string's characters take their letters again, and spare sprites get the new
    // height so they are ready.
    const int n = string_.GetLength();
    for (int i = 0; i < static_cast<int>(chars_.size()); ++i) {
        cSprite* sprite = chars_[static_cast<std::size_t>(i)];
        if (i < n) {
            ShowLetter(sprite, codes_[static_cast<std::size_t>(i)]);
        } else {
            sprite->SetSize(-1.0f, effectiveSize, false);
        }
    }
    Layout();
}

void cText::Update(float dt) {
    // Spare sprites beyond the string are not updated.
    const int n = std::min(string_.GetLength(), static_cast<int>(chars_.size()));
    for (int i = 0; i < n; ++i) chars_[static_cast<std::size_t>(i)]->Update(dt);
}

void cText::SetFont(cFont* font) {
    // Any font image is dropped even when the font stays the same.
    if (fontImage_) fontImage_->RemoveTextUser(serial);
    fontImage_ = nullptr;
    fontLetters_ = nullptr;
    fontImageId = 0;
    // Null means the default font.
    cFont* wanted = font ? font : cFont::GetDefault();
    if (wanted == font_) return;
    // Coming from bitmap letters turns snapping on; a font switch drops the old sized font's
    // glyphs and reference first.
    if (!font_) {
        SetCharSnap(true);
    } else {
        DropGlyphs();
        if (sizedFont_) sizedFont_->Release();
        sizedFont_ = nullptr;
    }
    font_ = wanted;
    // SetSize finds the sized font for the new font and shows the characters again.
    SetSize(size_);
}

void cText::SetFontImage(cImage* image) {
    // Leaving the TrueType font: its glyphs and sized-font reference are dropped and snapping goes
    // off.
    if (font_) {
        DropGlyphs();
        if (sizedFont_) sizedFont_->Release();
        sizedFont_ = nullptr;
        font_ = nullptr;
        SetCharSnap(false);
        // Bitmap letters are as tall as the size set, not the size in whole pixels.
        effectiveSize = size_;
    }
    // The text registers with the new image and leaves the old one only when the image changes, so
    // setting the same image twice registers once.
    if (image != fontImage_) {
        if (fontImage_) fontImage_->RemoveTextUser(serial);
        if (image) image->AddTextUser(this, serial);
    }
    fontImage_ = image;
    fontImageId = image ? static_cast<std::int32_t>(image->id) : 0;
    // Caches the image's letter table; null makes ShowLetter use the default's.
    fontLetters_ = image ? image->GetLetterImages() : nullptr;
    RefreshChars();
}

void cText::SetExtendedFontImage(cImage* image) {
    if (image != extFontImage_) {
        if (extFontImage_) extFontImage_->RemoveTextUser(serial);
        if (image) image->AddTextUser(this, serial);
    }
    extFontImage_ = image;
    extFontLetters_ = image ? image->GetExtendedLetterImages() : nullptr;
    RefreshChars();
}

void cText::OnImageDeleted(cImage* image) {
    // Losing the main image goes through SetFontImage, which also unregisters from it; the
    // extended image is only forgotten. Both fall back to default letters.
    if (image == fontImage_) SetFontImage(nullptr);
    if (image == extFontImage_) {
        extFontImage_ = nullptr;
        extFontLetters_ = nullptr;
        RefreshChars();
    }
}

void cText::SetColor(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    // Kept as 0 to 1 floats for new sprites; the call overwrites any per-character colour.
    red = Component(r);
    green = Component(g);
    blue = Component(b);
    alpha = Component(a);
    for (cSprite* sprite : chars_) sprite->SetColorFloat(red, green, blue, alpha);
}

void cText::SetRed(std::uint32_t value) {
    red = Component(value);
    for (cSprite* sprite : chars_) sprite->SetRedFloat(red);
}

void cText::SetGreen(std::uint32_t value) {
    green = Component(value);
    for (cSprite* sprite : chars_) sprite->SetGreenFloat(green);
}

void cText::SetBlue(std::uint32_t value) {
    blue = Component(value);
    for (cSprite* sprite : chars_) sprite->SetBlueFloat(blue);
}

void cText::SetAlpha(std::uint32_t value) {
    alpha = Component(value);
    for (cSprite* sprite : chars_) sprite->SetAlphaFloat(alpha);
}

void cText::SetDepth(int value) {
    depth = value;
    // Spare sprites take the depth too, so they match when the string grows.
    for (cSprite* sprite : chars_) sprite->SetDepth(value);
}

void cText::SetVisible(bool on) {
    visible = on;
    const int n = string_.GetLength();
    // Only the string's sprites change; spares stay hidden.
    for (int i = 0; i < n && i < static_cast<int>(chars_.size()); ++i)
        SetSpriteVisible(chars_[static_cast<std::size_t>(i)], on);
}

void cText::FixToScreen(bool fixed) {
    fixedToScreen = fixed;
    for (cSprite* sprite : chars_) {
        // Fixed text clears the follow-view flag on every sprite.
        sprite->flags = fixed ? sprite->flags & ~kSpriteFollowsView : sprite->flags | kSpriteFollowsView;
    }
}

void cText::SetShader(cShader* shader) {
    // Remembered so that SetString can apply it again after a letter change gives a sprite a
    // default shader.
    userShader_ = shader;
    for (cSprite* sprite : chars_) sprite->SetShader(shader);
}

void cText::SetBold(bool on) {
    if (on == bold) return;
    bold = on;
    // A full refresh keeps per-character styles, so their bold bits still apply.
    RefreshChars();
}

void cText::SetCharBold(int index, bool on) {
    // Bit 0 of a character's style byte is its own bold; nothing happens when it already has the
    // value asked for.
    if (index < 0 || index >= string_.GetLength()) return;
    std::uint8_t& style = charStyles_[static_cast<std::size_t>(index)];
    if (((style & 1) != 0) == on) return;
    style = static_cast<std::uint8_t>(on ? style | 1 : style & ~1);
    const int code = codes_[static_cast<std::size_t>(index)];
    // Bitmap letters and control codes only store the bit; a TrueType character swaps its glyph at
    // once, and its new width needs a layout.
    if (!sizedFont_ || code < 32) return;
    cSprite* sprite = chars_[static_cast<std::size_t>(index)];
    sprite->SetGlyph(GlyphFor(code, style | (bold ? 1 : 0)), glyphScale_);
    sprite->uvBorder = 0.0f;
    Layout();
}

void cText::SetShaderConstantByName(const char* name, float vx, float vy, float vz, float vw) {
    // An existing array constant of that name is left unchanged.
    QELShaderConstantValue* constant = FindOrAddShaderConstant(constants_, name);
    if (constant && !constant->IsArray()) constant->SetVector4(vx, vy, vz, vw);
}

void cText::SetShaderConstantArrayByName(const char* name, int index, int type, float vx, float vy, float vz,
                                         float vw) {
    if (!name) return;
    QELShaderConstantValue* constant = constants_.FindByName(name);
    // A new name makes an array constant; a name already holding a single value is left alone.
    if (!constant) {
        constant = new QELShaderConstantArray();
        constant->SetName(name);
        constants_.InsertByName(constant, name);
    }
    if (!constant->IsArray()) return;
    auto* array = static_cast<QELShaderConstantArray*>(constant);
    const auto i = static_cast<std::uint32_t>(index);
    // The type is the component count, 1 to 4; other values change nothing.
    switch (type) {
    case 1:
        array->SetFloat(i, vx);
        break;
    case 2:
        array->SetVector2(i, vx, vy);
        break;
    case 3:
        array->SetVector3(i, vx, vy, vz);
        break;
    case 4:
        array->SetVector4(i, vx, vy, vz, vw);
        break;
    default:
        break;
    }
}

void cText::SetShaderConstantDefault(const char* name) {
    if (!name) return;
    // The removed constant, if any, is freed; an unknown name deletes null, which does nothing.
    delete constants_.EraseByName(name);
}

// ---- per character -------------------------------------------------------------------------------

int cText::GetChar(int index) {
    // Bounded by the string length, not the sprite pool; out of range gives 0.
    if (index < 0 || index >= string_.GetLength()) return 0;
    return string_.CharAt(index);
}

float cText::GetCharWidth(int index) const {
    const cSprite* sprite = Slot(index);
    if (!sprite) return 0.0f;
    // A glyph gives its advance at the current glyph scale, a bitmap letter its sprite width.
    return sprite->glyph ? sprite->glyph->GetAdvance() * glyphScale_ : sprite->width;
}

float cText::GetCharX(int index) const {
    const cSprite* sprite = Slot(index);
    // Positions are relative to the text's x and DX(index); the setters below add both back, so a
    // value set reads back the same.
    return sprite ? sprite->GetX() - x - DX(index) : 0.0f;
}

float cText::GetCharY(int index) const {
    const cSprite* sprite = Slot(index);
    return sprite ? sprite->GetY() - y - DY(index) : 0.0f;
}

void cText::SetCharX(int index, float value) {
    if (cSprite* sprite = Slot(index)) sprite->SetX(value + x + DX(index));
}

void cText::SetCharY(int index, float value) {
    if (cSprite* sprite = Slot(index)) sprite->SetY(value + y + DY(index));
}

void cText::SetCharPosition(int index, float px, float py) {
    if (cSprite* sprite = Slot(index)) sprite->SetPosition(px + x + DX(index), py + y + DY(index));
}

void cText::SetCharAngle(int index, float degrees) {
    if (cSprite* sprite = Slot(index)) sprite->SetAngle(degrees);
}

void cText::SetCharAngleRad(int index, float radians) {
    if (cSprite* sprite = Slot(index)) sprite->SetAngleRad(radians);
}

float cText::GetCharAngleRad(int index) const {
    const cSprite* sprite = Slot(index);
    return sprite ? sprite->angle : 0.0f;
}

void cText::SetCharColor(int index, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    if (cSprite* sprite = Slot(index)) sprite->SetColor(r, g, b, a);
}

void cText::SetCharRed(int index, std::uint32_t value) {
    if (cSprite* sprite = Slot(index)) sprite->SetRed(value);
}

void cText::SetCharGreen(int index, std::uint32_t value) {
    if (cSprite* sprite = Slot(index)) sprite->SetGreen(value);
}

void cText::SetCharBlue(int index, std::uint32_t value) {
    if (cSprite* sprite = Slot(index)) sprite->SetBlue(value);
}

void cText::SetCharAlpha(int index, std::uint32_t value) {
    if (cSprite* sprite = Slot(index)) sprite->SetAlpha(value);
}

int cText::GetCharRed(int index) const {
    const cSprite* sprite = Slot(index);
    // The sprite's 0 to 1 colour back as a byte; out of range gives 0.
    return sprite ? ComponentByte(sprite->red) : 0;
}

int cText::GetCharGreen(int index) const {
    const cSprite* sprite = Slot(index);
    return sprite ? ComponentByte(sprite->green) : 0;
}

int cText::GetCharBlue(int index) const {
    const cSprite* sprite = Slot(index);
    return sprite ? ComponentByte(sprite->blue) : 0;
}

int cText::GetCharAlpha(int index) const {
    const cSprite* sprite = Slot(index);
    return sprite ? ComponentByte(sprite->alpha) : 0;
}

// ---- shared defaults -----------------------------------------------------------------------------

void cText::SetDefaultFontImage(cImage* image) {
    EnsureBuiltinLetters();
    // Null restores the built-in picture. Texts notice through DefaultsChanged on their next
    // SetString or refresh.
    g_defaultLetters = image ? image : g_builtinLetters;
}

void cText::SetDefaultExtendedFontImage(cImage* image) {
    EnsureBuiltinLetters();
    g_defaultExtLetters = image ? image : g_builtinExtLetters;
}

void cText::SetDefaultMagFilter(int mode) {
    EnsureBuiltinLetters();
    // Applies to whichever images are the defaults now, a script's or the built-ins.
    g_defaultLetters->SetMagFilter(mode);
    g_defaultExtLetters->SetMagFilter(mode);
}

void cText::SetDefaultMinFilter(int mode) {
    EnsureBuiltinLetters();
    g_defaultLetters->SetMinFilter(mode);
    g_defaultExtLetters->SetMinFilter(mode);
}

void cText::OnShaderDestroyed(cShader* shader) {
    for (cText* text : g_liveTexts) {
        // Only forgets the shader for later SetString calls; the sprites' own shaders are not
        // touched here.
        if (text->userShader_ == shader) text->userShader_ = nullptr;
    }
}

void cText::ReleaseBuiltinImages() {
    cImage* letters = g_builtinLetters;
    cImage* extLetters = g_builtinExtLetters;
    // Every pointer is nulled before the deletes, the defaults too even when they held script
    // images; the next EnsureBuiltinLetters loads fresh pictures.
    g_builtinLetters = g_builtinExtLetters = g_defaultLetters = g_defaultExtLetters = nullptr;
    delete letters;
    delete extLetters;
}

cImage* cText::DefaultLetters() {
    EnsureBuiltinLetters();
    return g_defaultLetters;
}

cImage* cText::DefaultExtendedLetters() {
    EnsureBuiltinLetters();
    return g_defaultExtLetters;
}

void cText::OnFontDeleted(cFont* font) {
    // The default font is never taken from texts; texts on any other deleted font fall back to it
    // through SetFont.
    if (!font || font == cFont::GetDefault()) return;
    for (cText* text : g_liveTexts) {
        if (text->font_ == font) text->SetFont(nullptr);
    }
}

void cText::SetUseNewDefaultFonts(bool on) {
    g_useNewDefaultFonts = on;
}

bool cText::GetUseNewDefaultFonts() {
    return g_useNewDefaultFonts;
}

bool cText::IsDefaultFontImage(const cImage* image) {
    // True for the current defaults and for the built-ins.
    return image && (image == g_defaultLetters || image == g_defaultExtLetters || image == g_builtinLetters ||
                     image == g_builtinExtLetters);
}

void cText::OnDefaultImageDeleted(cImage* image) {
    // The built-in pictures live for the program; a deleted default falls back to them, and the
    // texts drawing its letters take theirs now, before its letter cells go with it.
    if (image != g_defaultLetters && image != g_defaultExtLetters) return;
    if (image == g_defaultLetters) g_defaultLetters = g_builtinLetters;
    if (image == g_defaultExtLetters) g_defaultExtLetters = g_builtinExtLetters;
    // Only texts without their own image, whose recorded defaults moved, rebuild.
    for (cText* text : g_liveTexts) {
        if (text->DefaultsChanged()) text->RefreshChars();
    }
}

} // namespace QEL
