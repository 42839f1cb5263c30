// cText: the string, its character sprites, letters and properties.
#include "scene2d/text.h"

#include "core/display_mapping.h"
#include "scene2d/image.h"
#include "scene2d/sprite.h"
#include "scene2d/sprite_hooks.h"
#include "scene2d/sprite_manager.h"

#include <algorithm>
#include <cmath>

namespace QEL {

namespace {

std::uint32_t g_textSerial = 0;
std::vector<cText*> g_liveTexts;
cImage* g_builtinLetters = nullptr;
cImage* g_builtinExtLetters = nullptr;
cImage* g_defaultLetters = nullptr;
cImage* g_defaultExtLetters = nullptr;

cImage* LoadBuiltinLetters(const char* name) {
    cImage* image = new cImage();
    image->Load(name, false);
    image->SetWrapU(0);
    image->SetWrapV(0);
    return image;
}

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

int BitmapCode(int code) {
    if (code <= 255) return code;
    for (int i = 0; i < 32; ++i) {
        if (kCp1252High[i] == code) return 128 + i;
    }
    return '?';
}

float Component(std::uint32_t value) {
    return static_cast<float>(value) / 255.0f;
}

int ComponentByte(float value) {
    return static_cast<int>(std::nearbyint(value * 255.0f));
}

void SetSpriteVisible(cSprite* sprite, bool on) {
    sprite->flags = on ? sprite->flags | kSpriteVisible : sprite->flags & ~kSpriteVisible;
}

} // namespace

cText::cText(int capacity) : serial(g_textSerial++) {
    g_liveTexts.push_back(this);
    EnsureBuiltinLetters();
    seenDefault_ = g_defaultLetters;
    seenDefaultExt_ = g_defaultExtLetters;
    if (capacity > 0) {
        chars_.reserve(static_cast<std::size_t>(capacity));
        for (int i = 0; i < capacity; ++i) {
            cSprite* sprite = NewCharSprite();
            ShowLetter(sprite, ' ');
            SetSpriteVisible(sprite, false);
            chars_.push_back(sprite);
        }
        charStyles_.assign(chars_.size(), 0);
        Layout();
    }
}

cText::~cText() {
    if (const SpriteAnimHooks& hooks = GetSpriteAnimHooks(); hooks.textDestroyed) hooks.textDestroyed(this);
    SetManager(nullptr);
    if (fontImage_) fontImage_->RemoveTextUser(serial);
    if (extFontImage_) extFontImage_->RemoveTextUser(serial);
    for (cSprite* sprite : chars_) delete sprite;
    if (Renderer* renderer = ActiveRenderer()) {
        if (vertexHandle_) renderer->DeleteVertices(vertexHandle_);
        if (pipeline_) renderer->ReleasePipeline(pipeline_);
        if (binding_) renderer->DeleteShaderBindingData(binding_);
    }
    g_liveTexts.erase(std::find(g_liveTexts.begin(), g_liveTexts.end(), this));
}

void cText::RefreshAll() {
    for (cText* text : g_liveTexts) text->Refresh();
}

cSprite* cText::Slot(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= chars_.size()) return nullptr;
    return chars_[static_cast<std::size_t>(index)];
}

cSprite* cText::NewCharSprite() {
    cSprite* sprite = new cSprite();
    // Letters belong to their font image; the text itself hears of the image's deletion.
    sprite->flags &= ~kSpriteTrackImages;
    sprite->SetDepth(depth);
    sprite->SetTransparency(1);
    sprite->SetColorFloat(red, green, blue, alpha);
    sprite->uvBorder = 0.0f;
    if (fixedToScreen) sprite->flags &= ~kSpriteFollowsView;
    if (scissor[0] != 0.0f || scissor[1] != 0.0f || scissor[2] != 0.0f || scissor[3] != 0.0f)
        sprite->SetScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
    return sprite;
}

void cText::ShowLetter(cSprite* sprite, int code) {
    const int e = BitmapCode(std::max(code, 32));
    cImage* letter = nullptr;
    if (e >= 128) {
        cImage** table = extFontLetters_ ? extFontLetters_ : g_defaultExtLetters->GetExtendedLetterImages();
        letter = table ? (table[e - 128] ? table[e - 128] : table[0]) : nullptr;
    } else {
        cImage** table = fontLetters_ ? fontLetters_ : g_defaultLetters->GetLetterImages();
        letter = table ? (table[e - 32] ? table[e - 32] : table[0]) : nullptr;
    }
    if (sprite->image != letter) sprite->SetImage(letter, false);
    sprite->SetSize(code < 32 ? 0.0f : -1.0f, effectiveSize, false);
    sprite->uvBorder = 0.0f;
}

bool cText::DefaultsChanged() const {
    return (!fontImage_ || !extFontImage_) &&
           (seenDefault_ != g_defaultLetters || seenDefaultExt_ != g_defaultExtLetters);
}

void cText::ClearCharImages() {
    for (cSprite* sprite : chars_) {
        sprite->ClearAnimationFrames();
        sprite->SetImage(nullptr, false);
    }
}

void cText::RefreshChars() {
    refreshing_ = true;
    ClearCharImages();
    Utf8String copy;
    copy.AssignString(string_);
    SetString(copy.GetText());
    refreshing_ = false;
}

void cText::SetString(const char* text) {
    string_.Assign(text ? text : "");
    const int n = string_.GetLength();
    if (static_cast<std::size_t>(n) > chars_.size()) {
        charStyles_.resize(static_cast<std::size_t>(n), 0);
        chars_.reserve(static_cast<std::size_t>(n));
        while (chars_.size() < static_cast<std::size_t>(n)) chars_.push_back(NewCharSprite());
    }
    if (!refreshing_) std::fill(charStyles_.begin(), charStyles_.end(), std::uint8_t{0});
    if (DefaultsChanged()) {
        seenDefault_ = g_defaultLetters;
        seenDefaultExt_ = g_defaultExtLetters;
        ClearCharImages();
    }
    for (int i = 0; i < n; ++i) {
        cSprite* sprite = chars_[static_cast<std::size_t>(i)];
        ShowLetter(sprite, string_.CharAt(i));
        // After the letter: a sprite given an image picks its default shader unless one is set.
        if (userShader_ && sprite->shader != userShader_) sprite->SetShader(userShader_);
        SetSpriteVisible(sprite, visible);
    }
    Layout();
    for (std::size_t i = static_cast<std::size_t>(n); i < chars_.size(); ++i)
        SetSpriteVisible(chars_[i], false);
}

void cText::SetManager(cSpriteMgrEx* manager) {
    if (manager == manager_) return;
    if (manager_) manager_->RemoveText(this);
    manager_ = manager;
    if (manager_) manager_->AddText(this);
}

void cText::SetSize(float size) {
    size_ = effectiveSize = std::max(size, 0.0f);
    const int n = string_.GetLength();
    for (int i = 0; i < static_cast<int>(chars_.size()); ++i) {
        cSprite* sprite = chars_[static_cast<std::size_t>(i)];
        if (i < n) {
            ShowLetter(sprite, string_.PeekCharAt(i));
        } else {
            sprite->SetSize(-1.0f, effectiveSize, false);
        }
    }
    Layout();
}

void cText::Update(float dt) {
    const int n = std::min(string_.GetLength(), static_cast<int>(chars_.size()));
    for (int i = 0; i < n; ++i) chars_[static_cast<std::size_t>(i)]->Update(dt);
}

void cText::SetFontImage(cImage* image) {
    if (image != fontImage_) {
        if (fontImage_) fontImage_->RemoveTextUser(serial);
        if (image) image->AddTextUser(this, serial);
    }
    fontImage_ = image;
    fontImageId = image ? static_cast<std::int32_t>(image->id) : 0;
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
    if (image == fontImage_) SetFontImage(nullptr);
    if (image == extFontImage_) {
        extFontImage_ = nullptr;
        extFontLetters_ = nullptr;
        RefreshChars();
    }
}

void cText::SetColor(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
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
    for (cSprite* sprite : chars_) sprite->SetDepth(value);
}

void cText::SetVisible(bool on) {
    visible = on;
    const int n = string_.GetLength();
    for (int i = 0; i < n && i < static_cast<int>(chars_.size()); ++i)
        SetSpriteVisible(chars_[static_cast<std::size_t>(i)], on);
}

void cText::FixToScreen(bool fixed) {
    fixedToScreen = fixed;
    for (cSprite* sprite : chars_) {
        sprite->flags = fixed ? sprite->flags & ~kSpriteFollowsView : sprite->flags | kSpriteFollowsView;
    }
}

void cText::SetShader(cShader* shader) {
    userShader_ = shader;
    for (cSprite* sprite : chars_) sprite->SetShader(shader);
}

void cText::SetBold(bool on) {
    if (on == bold) return;
    bold = on;
    RefreshChars();
}

void cText::SetCharBold(int index, bool on) {
    if (index < 0 || index >= string_.GetLength()) return;
    std::uint8_t& style = charStyles_[static_cast<std::size_t>(index)];
    if (((style & 1) != 0) == on) return;
    style = static_cast<std::uint8_t>(on ? style | 1 : style & ~1);
}

// ---- per character -------------------------------------------------------------------------------

int cText::GetChar(int index) {
    if (index < 0 || index >= string_.GetLength()) return 0;
    return string_.CharAt(index);
}

float cText::GetCharWidth(int index) const {
    const cSprite* sprite = Slot(index);
    return sprite ? sprite->width : 0.0f;
}

float cText::GetCharX(int index) const {
    const cSprite* sprite = Slot(index);
    return sprite ? sprite->GetX() - x : 0.0f;
}

float cText::GetCharY(int index) const {
    const cSprite* sprite = Slot(index);
    return sprite ? sprite->GetY() - y : 0.0f;
}

void cText::SetCharX(int index, float value) {
    if (cSprite* sprite = Slot(index)) sprite->SetX(value + x);
}

void cText::SetCharY(int index, float value) {
    if (cSprite* sprite = Slot(index)) sprite->SetY(value + y);
}

void cText::SetCharPosition(int index, float px, float py) {
    if (cSprite* sprite = Slot(index)) sprite->SetPosition(px + x, py + y);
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
    g_defaultLetters = image ? image : g_builtinLetters;
}

void cText::SetDefaultExtendedFontImage(cImage* image) {
    EnsureBuiltinLetters();
    g_defaultExtLetters = image ? image : g_builtinExtLetters;
}

void cText::SetDefaultMagFilter(int mode) {
    EnsureBuiltinLetters();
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
        if (text->userShader_ == shader) text->userShader_ = nullptr;
    }
}

void cText::ReleaseBuiltinImages() {
    cImage* letters = g_builtinLetters;
    cImage* extLetters = g_builtinExtLetters;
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

bool cText::IsDefaultFontImage(const cImage* image) {
    return image && (image == g_defaultLetters || image == g_defaultExtLetters || image == g_builtinLetters ||
                     image == g_builtinExtLetters);
}

void cText::OnDefaultImageDeleted(cImage* image) {
    // The built-in pictures live for the program; a deleted default falls back to them, and the
    // texts drawing its letters take theirs now, before its letter cells go with it.
    if (image != g_defaultLetters && image != g_defaultExtLetters) return;
    if (image == g_defaultLetters) g_defaultLetters = g_builtinLetters;
    if (image == g_defaultExtLetters) g_defaultExtLetters = g_builtinExtLetters;
    for (cText* text : g_liveTexts) {
        if (text->DefaultsChanged()) text->RefreshChars();
    }
}

} // namespace QEL
