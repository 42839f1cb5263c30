#pragma once
// TrueType fonts: a cFont holds a font file's bytes, a cSizedFont is that font at one pixel size
// (its FreeType face, glyphs and alpha-only glyph pages), a cFontGlyph one rendered character in
// one style. Texts hold counted references to sized fonts, character sprites to glyphs. Main
// thread only.

#include "foundation/id_table.h"
#include "foundation/utf8_string.h"

#include <cstdint>
#include <vector>

struct FT_FaceRec_;

namespace QEL {

class cImage;
class cFont;
class cSizedFont;

// Font files above this size are refused before they are read (as memory blocks from files are).
inline constexpr std::uint32_t kMaxFontFileSize = 100000000;
// Pixel sizes a font is made at.
inline constexpr int kMinFontPixelSize = 3;
inline constexpr int kMaxFontPixelSize = 200;
// A sized font nobody uses survives about this many ÷ its pixel size misses of other sizes.
inline constexpr int kFontIdleBudget = 76;

class cFontGlyph {
public:
    cFontGlyph() = default;
    cFontGlyph(const cFontGlyph&) = delete;
    cFontGlyph& operator=(const cFontGlyph&) = delete;
    ~cFontGlyph();

    void Release();
    // Metrics in virtual units.
    float GetAdvance() const;
    float GetOffsetX() const;
    float GetOffsetY() const;

    cImage* subImage = nullptr;
    std::vector<std::uint8_t> coverage; // width x height bytes, row by row
    std::int32_t refCount = 0;
    std::uint32_t code = 0;
    std::uint32_t key = 0;
    std::int32_t serial = 0;
    std::int16_t offsetX = 0;
    std::int16_t offsetY = 0;
    std::int16_t advance = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::int16_t pageX = 0;
    std::int16_t pageY = 0;
    cImage* page = nullptr; // the page it was packed on
};

class cSizedFont {
public:
    explicit cSizedFont(cFont* owner);
    cSizedFont(const cSizedFont&) = delete;
    cSizedFont& operator=(const cSizedFont&) = delete;
    ~cSizedFont();

    void SetPixelSize(int pixels);
    // The glyph of a code point in a style (bit 0 bold), rendered on first use; none when the
    // face cannot render it or it does not fit a page.
    cFontGlyph* GetGlyph(std::uint32_t code, int style);
    bool AddGlyphToPage(cFontGlyph* glyph);
    void AddReference() { ++refCount; }
    void Release();

    int GetPageCount() const { return static_cast<int>(pages.size()); }
    cImage* GetPage(int index) const { return pages[static_cast<std::size_t>(index)]; }

    cFont* font = nullptr;
    FT_FaceRec_* face = nullptr;
    std::int32_t pageWidth = 0;
    std::vector<cImage*> pages; // the last one is the current page
    std::uint16_t cursorX = 0;
    std::uint16_t shelfY = 0;
    std::uint16_t shelfHeight = 0;
    std::int32_t nextGlyphSerial = 0;
    IdTable<cFontGlyph> glyphs{512};
    std::int32_t refCount = 0;
    std::int32_t idle = 0;
    std::int32_t pixelSize = 0;
    std::int32_t faceSize = 0;
    std::int32_t baseline = 0;

private:
    cImage* NewPage();
    void StartShelf();
    void Repack(cImage* page, int need);
};

class cFont {
public:
    // Loads the file from the script's files, else from the installed fonts; reports and stays
    // without data when neither has it.
    explicit cFont(const char* fileName);
    cFont(const cFont&) = delete;
    cFont& operator=(const cFont&) = delete;
    ~cFont();

    // The built-in TrueType font, made on first use and kept for the program's life.
    static cFont* GetDefault();
    static bool GetSystemFontExists(const char* name);

    // The font at a pixel size (clamped to 3..200); none when FreeType cannot make it.
    cSizedFont* GetSizedFont(int pixels);
    bool HasData() const { return !data.empty(); }

    IdTable<cSizedFont> sizes{32};
    Utf8String name;
    std::vector<std::uint8_t> data;

private:
    cFont() = default;
    // Reads the whole file; a script path's name becomes the file's system path.
    void ReadFile(const char* path, bool resolveName);
};

// Frees the built-in font at program end; kept while a text still uses one of its sizes.
void ReleaseDefaultFont();
// Whether the image is a glyph page (an engine image, never listed as unassigned).
bool IsGlyphPage(const cImage* image);

} // namespace QEL
