#pragma once
// cText: a string drawn as one dummy sprite per character, laid out on lines with alignment,
// spacing, wrapping and rotation. Letters come from bitmap font images (the letter tables of a
// cImage; the texts' shared defaults are the built-in "ascii.png" and "asciiExt.png") or from a
// TrueType font (glyphs of a cSizedFont on its glyph pages). Character sprites only grow: a
// shorter string hides the spares. Main thread only.

#include "foundation/utf8_string.h"
#include "renderer/renderer.h"
#include "renderer/shader_constant.h"
#include "scene2d/sprite.h"

#include <cstdint>
#include <vector>

namespace QEL {

class cImage;
class cSprite;
class cSpriteMgrEx;
class cShader;
class cFont;
class cSizedFont;
class cFontGlyph;

inline constexpr int kTextMaxBatchQuads = 15000;
// A pass flushes once it holds more quads than this.
inline constexpr int kTextFlushQuads = 14900;

class cText {
public:
    explicit cText(int capacity = 0);
    ~cText();
    cText(const cText&) = delete;
    cText& operator=(const cText&) = delete;

    void SetString(const char* text);
    const Utf8String& GetString() const { return string_; }
    int GetLength() const { return string_.GetLength(); }

    void SetManager(cSpriteMgrEx* manager);
    void SetSize(float size);
    void Refresh() { SetSize(size_); }
    void Update(float dt);

    // A TrueType font, none for the built-in one; drops the text's own font image.
    void SetFont(cFont* font);
    cFont* GetFont() const { return font_; }
    cSizedFont* GetSizedFont() const { return sizedFont_; }
    float GetGlyphScale() const { return glyphScale_; }
    void SetFontImage(cImage* image);
    void SetExtendedFontImage(cImage* image);
    void OnImageDeleted(cImage* image);

    void SetColor(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a);
    void SetRed(std::uint32_t value);
    void SetGreen(std::uint32_t value);
    void SetBlue(std::uint32_t value);
    void SetAlpha(std::uint32_t value);
    void SetDepth(int depth);
    void SetVisible(bool visible);
    void FixToScreen(bool fixed);
    void SetBold(bool bold);
    // A shader of the text's own, or none for the default one of its letters.
    void SetShader(cShader* shader);
    void SetCharBold(int index, bool bold);
    // The text's own shader constants, overriding the shader's uniforms of the same names.
    void SetShaderConstantByName(const char* name, float vx, float vy, float vz, float vw);
    void SetShaderConstantArrayByName(const char* name, int index, int type, float vx, float vy, float vz,
                                      float vw);
    void SetShaderConstantDefault(const char* name);
    ShaderConstantTable& GetShaderConstants() { return constants_; }

    // Layout, moving, hit test, clipping, blending and drawing.
    void Layout();
    void SetAlignment(int mode);
    void SetAngle(float degrees);
    void SetAngleRad(float radians);
    void SetSpacing(float value);
    void SetLineSpacing(float value);
    void SetMaxWidth(float value);
    void SetPosition(float x, float y);
    void SetX(float x);
    void SetY(float y);
    void MoveBy(float dx, float dy);
    bool GetHitTest(float px, float py) const;
    void SetScissor(float x1, float y1, float x2, float y2);
    // A clip rectangle in device pixels (edit boxes and the print text); all zero clears it. It
    // wins over the world scissor.
    void SetPixelScissor(int x, int y, int width, int height);
    void SetTransparency(int mode);
    void Draw();

    // Per-character access; an index at or past the slot count does nothing (getters give 0).
    int GetChar(int index);
    float GetCharWidth(int index) const;
    float GetCharX(int index) const;
    float GetCharY(int index) const;
    void SetCharX(int index, float value);
    void SetCharY(int index, float value);
    void SetCharPosition(int index, float x, float y);
    void SetCharAngle(int index, float degrees);
    void SetCharAngleRad(int index, float radians);
    float GetCharAngleRad(int index) const;
    void SetCharColor(int index, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a);
    void SetCharRed(int index, std::uint32_t value);
    void SetCharGreen(int index, std::uint32_t value);
    void SetCharBlue(int index, std::uint32_t value);
    void SetCharAlpha(int index, std::uint32_t value);
    int GetCharRed(int index) const;
    int GetCharGreen(int index) const;
    int GetCharBlue(int index) const;
    int GetCharAlpha(int index) const;
    cSprite* GetCharSprite(int index) const { return Slot(index); }
    int GetCharCount() const { return static_cast<int>(chars_.size()); }

    // Shared defaults: none restores the built-in picture.
    static void SetDefaultFontImage(cImage* image);
    static void SetDefaultExtendedFontImage(cImage* image);
    static void SetDefaultMagFilter(int mode);
    static void SetDefaultMinFilter(int mode);
    static bool IsDefaultFontImage(const cImage* image);
    static cImage* DefaultLetters();
    static cImage* DefaultExtendedLetters();
    // Frees the built-in letter pictures (no text may be left); the next text loads them again.
    static void ReleaseBuiltinImages();
    // A destroyed shader is forgotten by every text (its sprites forget it themselves).
    static void OnShaderDestroyed(cShader* shader);
    // Every live text sized again (display aspect and virtual resolution changes, the reset).
    static void RefreshAll();
    // A deleted default image falls back to the built-in one.
    static void OnDefaultImageDeleted(cImage* image);
    // Every text using the font moves to the built-in font (before the font is destroyed).
    static void OnFontDeleted(cFont* font);
    // Texts made while this is on start with the built-in TrueType font.
    static void SetUseNewDefaultFonts(bool on);
    static bool GetUseNewDefaultFonts();

    std::uint32_t serial = 0;
    std::uint32_t id = 0;
    float x = 0.0f, y = 0.0f;
    float originX = 0.0f, originY = 0.0f;
    float angle = 0.0f;
    int depth = 9;
    float size_ = 4.0f;
    float effectiveSize = 4.0f;
    float totalWidth = 0.0f, totalHeight = 0.0f;
    float spacing = 0.0f, lineSpacing = 0.0f;
    float red = 1.0f, green = 1.0f, blue = 1.0f, alpha = 1.0f;
    int alignment = 0;
    int transparency = 1;
    bool fixedToScreen = false;
    float maxWidth = 0.0f;
    int lineCount = 0;
    float scissor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    bool visible = true;
    bool bold = false;
    std::int32_t fontImageId = 0;
    // TrueType texts snap their origin, moves and size to whole device pixels.
    bool truetypeSnap = false;
    int pixelScissor[4] = {0, 0, 0, 0};

private:
    // What the text holds, given back by the destructor and by a constructor that throws.
    void ReleaseAll();
    cSprite* Slot(int index) const;
    cSprite* NewCharSprite();
    void ShowLetter(cSprite* sprite, int code);
    void ShowCode(int index, cSprite* sprite, int code);
    cFontGlyph* GlyphFor(int code, int style);
    void DropGlyphs();
    void SetCharSnap(bool on);
    float DX(int k) const;
    float DY(int k) const;
    void ClearCharImages();
    void RefreshChars();
    bool DefaultsChanged() const;
    float W(int k) const;
    void Place(int k, float p, float t, float c, float sx, float sy, bool rotated);
    void PlaceLine(int j, int i, float p, float t, float c, float sx, float sy, bool rotated);

    void GrowBatch();
    void DrawPass(Renderer* renderer, cImage* root, SpriteDrawContext& context);
    void Flush(Renderer* renderer, int quads);

    // The batch: min(slots, 15,000) quads, 16-bit indices uploaded when it grows.
    std::vector<SpriteVertex> quads_;
    std::vector<std::uint16_t> indices_;
    VertexHandle vertexHandle_ = nullptr;
    PipelineRef pipeline_ = nullptr;
    ShaderBindingData binding_ = nullptr;
    VertexLayout layout_;
    cShader* layoutShader_ = nullptr;
    RenderState drawState_;
    TextureSource* stage_[1] = {nullptr};

    Utf8String string_;
    // The string's code points, decoded once per string for the layout's walks.
    std::vector<std::int32_t> codes_;
    // Units per device pixel while a layout runs.
    float layoutUnitX_ = 1.0f;
    float layoutUnitY_ = 1.0f;
    std::vector<std::uint8_t> charStyles_;
    std::vector<cSprite*> chars_;
    cSpriteMgrEx* manager_ = nullptr;
    cImage* fontImage_ = nullptr;
    cImage** fontLetters_ = nullptr;
    cImage* extFontImage_ = nullptr;
    cImage** extFontLetters_ = nullptr;
    cImage* seenDefault_ = nullptr;
    cImage* seenDefaultExt_ = nullptr;
    bool refreshing_ = false;
    cShader* userShader_ = nullptr;
    cFont* font_ = nullptr;
    cSizedFont* sizedFont_ = nullptr;
    float sizingUnitsX_ = 0.0f;
    float sizingUnitsY_ = 0.0f;
    float glyphScale_ = 1.0f;
    ShaderConstantTable constants_{32};
};

} // namespace QEL
