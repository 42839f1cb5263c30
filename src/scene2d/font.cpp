// TrueType fonts, sized faces, glyphs and the shelf-packed glyph pages.
#include "scene2d/font.h"

#include "core/display_mapping.h"
#include "foundation/app_errors.h"
#include "foundation/file.h"
#include "foundation/folders.h"
#include "foundation/radix_sort.h"
#include "platform/system_fonts.h"
#include "scene2d/builtin_font.h"
#include "scene2d/image.h"
#include "scene2d/sprite_hooks.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>

namespace QEL {

namespace {

// Made by the first cSizedFont constructor. It stays null when FreeType fails to start, and
// GetSizedFont then returns null.
FT_Library g_library = nullptr;
// Every glyph page of every sized font: engine images no script holds.
std::unordered_set<const cImage*> g_pages;
// Set before the attempt, so the hooks and FreeType start are tried exactly once, even after a
// failure.
bool g_libraryTried = false;
// Built on demand by cFont::GetDefault and deleted by ReleaseDefaultFont.
cFont* g_defaultFont = nullptr;

int Nearest(double value) {
    // Rounds under the current rounding mode; with the default mode halves go to even, so 2.5
    // gives 2 and 3.5 gives 4.
    return static_cast<int>(std::nearbyint(value));
}

// The bytes one row of a bitmap of this pixel mode takes; 0 for modes not read here (LCD).
std::size_t RowBytes(const FT_Bitmap& bitmap) {
    // For a width of 10 pixels this gives 2 bytes in MONO, 3 in GRAY2, 5 in GRAY4, 10 in GRAY and
    // 40 in BGRA.
    const std::size_t w = bitmap.width;
    switch (bitmap.pixel_mode) {
    case FT_PIXEL_MODE_MONO:
        return (w + 7) / 8;
    case FT_PIXEL_MODE_GRAY2:
        return (w + 3) / 4;
    case FT_PIXEL_MODE_GRAY4:
        return (w + 1) / 2;
    case FT_PIXEL_MODE_GRAY:
        return w;
    case FT_PIXEL_MODE_BGRA:
        return w * 4;
    default:
        return 0;
    }
}

// Row `row` (from the top) of a bitmap as coverage bytes 0 to 255. Bitmap fonts and embedded
// strikes come as 1-bit rows, colour glyphs as premultiplied BGRA (their alpha is the coverage); a
// negative pitch stores the rows bottom up.
void CoverageRow(const FT_Bitmap& bitmap, int row, std::uint8_t* out) {
    const std::ptrdiff_t pitch = bitmap.pitch;
    const std::uint8_t* source =
        bitmap.buffer + (pitch < 0 ? -pitch * (std::ptrdiff_t(bitmap.rows) - 1) : 0) + pitch * row;
    const unsigned width = bitmap.width;
    switch (bitmap.pixel_mode) {
    case FT_PIXEL_MODE_MONO:
        // The leftmost pixel is the high bit: pixel 0 tests 0x80, pixel 7 tests 0x01, and pixel 8
        // moves to the next byte.
        for (unsigned x = 0; x < width; ++x) out[x] = (source[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
        break;
    case FT_PIXEL_MODE_GRAY2:
        for (unsigned x = 0; x < width; ++x)
            out[x] = static_cast<std::uint8_t>(((source[x / 4] >> (6 - 2 * (x % 4))) & 3) * 85);
        break;
    case FT_PIXEL_MODE_GRAY4:
        for (unsigned x = 0; x < width; ++x)
            out[x] = static_cast<std::uint8_t>(((source[x / 2] >> (4 - 4 * (x % 2))) & 15) * 17);
        break;
    case FT_PIXEL_MODE_BGRA:
        for (unsigned x = 0; x < width; ++x) out[x] = source[x * 4 + 3];
        break;
    default: {
        // 8-bit grey: its levels stretched to 0..255 when the bitmap has fewer than 256.
        const unsigned levels = bitmap.num_grays > 1 ? bitmap.num_grays - 1u : 255u;
        for (unsigned x = 0; x < width; ++x)
            out[x] = levels == 255 ? source[x]
                                   : static_cast<std::uint8_t>(std::min(255u, source[x] * 255u / levels));
        break;
    }
    }
}

} // namespace

// ---- glyphs --------------------------------------------------------------------------------------

cFontGlyph::~cFontGlyph() {
    // The glyph is still deleted after the report, taking its page rectangle image with it.
    if (refCount > 0) ReportError("Deleted font image whilst it is still in use");
    delete subImage;
}

void cFontGlyph::Release() {
    // Only lowers the count. An unused glyph is deleted later, by Repack or by its sized font's
    // destructor.
    if (--refCount < 0) ReportWarning("Released font image too many times");
}

float cFontGlyph::GetAdvance() const {
    // The advance is stored in whole pixels and converted here to virtual units.
    return static_cast<float>(advance) * VirtualUnitsPerPixelX();
}

float cFontGlyph::GetOffsetX() const {
    return static_cast<float>(offsetX) * VirtualUnitsPerPixelX();
}

float cFontGlyph::GetOffsetY() const {
    return static_cast<float>(offsetY) * VirtualUnitsPerPixelY();
}

// ---- sized fonts ---------------------------------------------------------------------------------

cSizedFont::cSizedFont(cFont* owner) : font(owner) {
    if (!g_libraryTried) {
        g_libraryTried = true;
        // Character sprites count their glyph references and show the glyph's page rectangle.
        SpriteGlyphHooks& hooks = GetSpriteGlyphHooks();
        hooks.addReference = [](cFontGlyph* glyph) { ++glyph->refCount; };
        hooks.release = [](cFontGlyph* glyph) { glyph->Release(); };
        hooks.getImage = [](cFontGlyph* glyph) { return glyph->subImage; };
        if (FT_Init_FreeType(&g_library) != 0) {
            g_library = nullptr;
            ReportError("Failed to initialise FreeType library");
        }
    }
    // Every sized font starts with one page, so pages.back() always has a page to give
    // AddGlyphToPage.
    NewPage();
}

cSizedFont::~cSizedFont() {
    if (refCount > 0) ReportError("Deleted font whilst it is still in use, this could cause a crash");
    // Glyphs go first, because each one's sub image refers to a page deleted just below.
    for (cFontGlyph* glyph = glyphs.First(); glyph; glyph = glyphs.Next()) delete glyph;
    glyphs.Clear();
    for (cImage* page : pages) {
        // The page leaves the global set before it is deleted, so IsGlyphPage never sees a freed
        // page.
        g_pages.erase(page);
        delete page;
    }
    if (face) FT_Done_Face(face);
}

void cSizedFont::Release() {
    if (--refCount < 0) ReportWarning("Released font too many times");
}

cImage* cSizedFont::NewPage() {
    // Both lists take the page or neither does, so a failed allocation leaves no page behind.
    auto page = std::make_unique<cImage>();
    // The page starts as a 1 by 1 image. The first glyph added makes AddGlyphToPage repack it to
    // the full page width and the height it needs.
    page->LoadFromData(1, 1, nullptr, 2);
    pages.reserve(pages.size() + 1);
    g_pages.insert(page.get());
    pages.push_back(page.release());
    // A new page starts its shelves again at the top left.
    cursorX = shelfY = shelfHeight = 0;
    return pages.back();
}

void cSizedFont::StartShelf() {
    // The next shelf starts directly below the current one, at its full height.
    shelfY = static_cast<std::uint16_t>(shelfY + shelfHeight);
    shelfHeight = 0;
    cursorX = 0;
}

void cSizedFont::SetPixelSize(int pixels) {
    // Pages are 1024 wide below 30 pixels and 2048 from 30 up. With no face only these two values
    // change.
    const int p = std::max(pixels, kMinFontPixelSize);
    pixelSize = p;
    pageWidth = p < 30 ? 1024 : 2048;
    if (!face) return;
    const double top = face->bbox.yMax;
    const double bottom = face->bbox.yMin;
    const double em = face->units_per_EM;
    if (top - bottom <= 0.0 || em <= 0.0) return;
    // Picks the largest face size whose rounded bounding box fits the pixel size. For a 2048-unit
    // em with yMax 1900, yMin -500 and p 24: f starts at round(20.48) = 20, 19 - (-5) = 24 fits,
    // and baseline = 24 - 5 = 19.
    int f = Nearest(p / (top - bottom) * em);
    while (f > 1 && Nearest(f * top / em) - Nearest(f * bottom / em) > p) --f;
    // If FreeType refuses the size, faceSize and baseline keep their earlier values.
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(f)) != 0) return;
    faceSize = f;
    baseline = p + Nearest(f * bottom / em);
}

cFontGlyph* cSizedFont::GetGlyph(std::uint32_t code, int style) {
    if (code > 0x10FFFF || !face) return nullptr;
    // Style bits 0 and 1 go above bit 20, past every code up to 0x10FFFF, so styles never share a
    // key. 'A' (65) with style 1 keys as 65 + 2097152 = 2097217. Only bit 0 changes the rendering
    // below.
    const std::uint32_t key = code + (static_cast<std::uint32_t>(style) & 3u) * (1u << 21);
    if (cFontGlyph* known = glyphs.Find(key)) return known;
    if (FT_Load_Char(face, code, FT_LOAD_RENDER) != 0) return nullptr;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    // Bold widens by pixelSize/30 rounded up: 1 pixel at 24, 2 at 31 to 60, 3 at 61.
    const int extra = (style & 1) ? (pixelSize + 29) / 30 : 0;
    const int sourceWidth = static_cast<int>(bitmap.width);
    const int rows = static_cast<int>(bitmap.rows);
    // An inkless glyph such as a space still gets a blank 1-pixel-tall coverage and a place on a
    // page.
    const int width = std::max(sourceWidth, 1) + extra;
    const int height = std::max(rows, 1);
    // A glyph no page can hold is none (the page would refuse it): found before its coverage is made.
    if (width + 2 > pageWidth || height + 2 > pageWidth) return nullptr;
    const bool ink = rows > 0 && sourceWidth > 0 && bitmap.buffer;
    // A pixel mode not read here, or rows shorter than their pixels, make no glyph.
    if (ink && (RowBytes(bitmap) == 0 || static_cast<std::size_t>(std::abs(bitmap.pitch)) < RowBytes(bitmap)))
        return nullptr;

    auto* glyph = new cFontGlyph();
    glyph->coverage.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    std::vector<std::uint8_t> line(static_cast<std::size_t>(sourceWidth));
    for (int row = 0; ink && row < rows; ++row) {
        CoverageRow(bitmap, row, line.data());
        // Coverage rows are width bytes apart, bold columns included, so the copied source row
        // leaves room on its right.
        std::uint8_t* out = glyph->coverage.data() + static_cast<std::size_t>(row) * width;
        std::copy(line.begin(), line.end(), out);
        // Bold smears every source pixel to the right by up to extra pixels.
        for (int r = 1; r <= extra; ++r) {
            // Since col is below sourceWidth and r is at most extra, col + r stays inside the row.
            // The sums are capped at 255.
            for (int col = 0; col < sourceWidth; ++col)
                out[col + r] =
                    static_cast<std::uint8_t>(std::min(255, out[col + r] + line[std::size_t(col)]));
        }
    }
    // The serial grows with each new glyph, so Repack can lay glyphs out in creation order.
    glyph->serial = nextGlyphSerial++;
    glyph->offsetX = static_cast<std::int16_t>(slot->bitmap_left);
    // offsetY measures from the top of the line down to the bitmap's top row.
    glyph->offsetY = static_cast<std::int16_t>(baseline - slot->bitmap_top);
    // FreeType advances are 26.6 fixed point: 832 shifts to 13 pixels, and bold adds its extra
    // pixels.
    glyph->advance = static_cast<std::int16_t>((slot->advance.x >> 6) + extra);
    glyph->width = static_cast<std::uint16_t>(width);
    glyph->height = static_cast<std::uint16_t>(height);
    glyph->code = code;
    glyph->key = key;
    // A glyph no page takes is deleted and never listed, so the next call tries again.
    if (!AddGlyphToPage(glyph)) {
        delete glyph;
        return nullptr;
    }
    glyphs.Insert(glyph, key);
    return glyph;
}

// Rebuilds the page at height need. It drops unreferenced glyphs of this page whose code is 128 or
// more, and lays the rest again in creation order from the top left. Codes below 128 are always
// kept.
void cSizedFont::Repack(cImage* page, int need) {
    const int w = pageWidth;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(w) * static_cast<std::size_t>(need), 0);

    struct Listed {
        std::uint32_t key;
        cFontGlyph* glyph;
    };
    // The table can yield no more than it counts; a longer walk stops at the list's end.
    const std::uint32_t expected = glyphs.GetCount();
    std::vector<Listed> listed;
    listed.reserve(expected);
    for (cFontGlyph* glyph = glyphs.First(); glyph; glyph = glyphs.Next()) {
        if (listed.size() >= expected) {
            ReportError("Number of font images is greater than expected");
            break;
        }
        listed.push_back({static_cast<std::uint32_t>(glyph->serial), glyph});
    }
    // Sorting by serial restores creation order, since the table walk follows no order of its own.
    if (!listed.empty()) RadixSortByKey(listed.data(), static_cast<std::uint32_t>(listed.size()));

    int x = 0, y = 0, h = 0;
    for (const Listed& item : listed) {
        cFontGlyph* glyph = item.glyph;
        if (glyph->page != page) continue;
        if (glyph->refCount <= 0 && glyph->code >= 128) {
            glyphs.Erase(glyph->key);
            delete glyph;
            continue;
        }
        // A glyph that would pass the right edge (with its gaps) starts a new shelf under the
        // tallest glyph of the current one.
        if (x + glyph->width + 2 > w) {
            y += h;
            x = 0;
            h = 0;
        }
        // Rows that would pass the buffer's end are not copied (the glyph keeps its place).
        for (int row = 0; row < glyph->height && y + 1 + row < need; ++row) {
            std::memcpy(buffer.data() + static_cast<std::size_t>(y + 1 + row) * w + (x + 1),
                        glyph->coverage.data() + static_cast<std::size_t>(row) * glyph->width, glyph->width);
        }
        glyph->pageX = static_cast<std::int16_t>(x + 1);
        glyph->pageY = static_cast<std::int16_t>(y + 1);
        // Coordinates are divided by the new page size: with w 1024, a glyph at x + 1 = 1 starts
        // at u = 1/1024.
        glyph->subImage->SetSubImageUV(page, glyph->width, glyph->height, static_cast<float>(x + 1) / w,
                                       static_cast<float>(y + 1) / need,
                                       static_cast<float>(x + 1 + glyph->width) / w,
                                       static_cast<float>(y + 1 + glyph->height) / need);
        x += glyph->width + 2;
        h = std::max(h, glyph->height + 2);
    }
    // The page is replaced by the rebuilt buffer at the full page width.
    page->LoadFromData(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(need), buffer.data(), 2);
    // The shelf state is left where the last kept glyph ended, so AddGlyphToPage carries on after
    // it.
    cursorX = static_cast<std::uint16_t>(x);
    shelfY = static_cast<std::uint16_t>(y);
    shelfHeight = static_cast<std::uint16_t>(h);
}

bool cSizedFont::AddGlyphToPage(cFontGlyph* glyph) {
    const int w = pageWidth;
    // A glyph wider or taller than a page, with its gaps, is refused here as well as in GetGlyph.
    if (w == 0 || !glyph || glyph->width + 2 > w || glyph->height + 2 > w) return false;
    for (;;) {
        cImage* page = pages.back();
        const int pageW = static_cast<int>(page->width);
        if (pageW > 0 && cursorX + glyph->width + 2 > pageW) StartShelf();
        // The page must reach from the shelf's top to the larger of the glyph's padded height and
        // pixelSize + 7.
        const int need = shelfY + std::max(glyph->height + 2, pixelSize + 7);
        if (need <= static_cast<int>(page->height)) break;
        // A page cannot grow past its width, so a taller need moves on to a fresh page and tries
        // again.
        if (need > w) {
            NewPage();
            continue;
        }
        // Repack grows the page to need, may drop glyphs and moves the shelf, so the shelf is
        // checked again.
        Repack(page, need);
        if (cursorX + glyph->width + 2 > static_cast<int>(page->width)) StartShelf();
        // The shelf the repack ended on may leave less room than the glyph needs.
        if (shelfY + glyph->height + 2 > static_cast<int>(page->height)) continue;
        break;
    }
    cImage* page = pages.back();
    const int px = cursorX + 1;
    const int py = shelfY + 1;
    // Only the glyph's rectangle, one pixel in from its slot, is written into the page's texture.
    page->UpdateTextureRegion(px, py, glyph->width, glyph->height, glyph->coverage.data());
    if (!glyph->subImage) glyph->subImage = new cImage();
    glyph->subImage->SetSubImageRect(page, px, py, glyph->width, glyph->height);
    glyph->page = page;
    glyph->pageX = static_cast<std::int16_t>(px);
    glyph->pageY = static_cast<std::int16_t>(py);
    // The cursor moves past the glyph and a two-pixel gap, and the shelf keeps its tallest padded
    // height.
    cursorX = static_cast<std::uint16_t>(cursorX + glyph->width + 2);
    shelfHeight = static_cast<std::uint16_t>(std::max<int>(shelfHeight, glyph->height + 2));
    return true;
}

// ---- fonts ---------------------------------------------------------------------------------------

cFont::cFont(const char* fileName) {
    // A null name is treated as an empty one.
    const char* given = fileName ? fileName : "";
    name.Assign(given);
    // A file in the media folders is read into memory, and its name becomes the resolved path.
    if (GetFileExists(given)) {
        ReadFile(given, true);
        return;
    }
    std::string systemPath;
    // A system font is named by its "raw:" path. On a failed load the data stays empty, and
    // GetSizedFont then tries to open that name itself.
    if (FindSystemFontFile(given, &systemPath)) {
        const std::string raw = "raw:" + systemPath;
        name.Assign(raw.c_str());
        if (GetFileExists(raw.c_str())) {
            ReadFile(raw.c_str(), false);
        } else {
            ReportErrorF("Failed to load font %s from the system fonts", given);
        }
        return;
    }
    ReportErrorF("Failed to load font %s, could not find it in the media folder nor in the system fonts",
                 given);
}

void cFont::ReadFile(const char* path, bool resolveName) {
    cFile file;
    // A file that fails to open leaves data empty.
    if (!file.OpenToRead(path)) return;
    const std::uint32_t size = file.GetSize();
    // Refused before reading: a huge file would be held whole for the font's life.
    if (size > kMaxFontFileSize) {
        ReportErrorF(
            "Failed to load font %s, file size %u is greater than the max font size of 100,000,000 bytes",
            name.GetText(), size);
        return;
    }
    std::vector<std::uint8_t> bytes(size);
    // An empty file reads nothing. A failed read returns before data is replaced, and a short read
    // shrinks the buffer to the bytes got.
    const int got = size ? file.ReadData(reinterpret_cast<char*>(bytes.data()), size) : 0;
    if (got < 0) return;
    bytes.resize(static_cast<std::size_t>(got));
    data = std::move(bytes);
    if (!resolveName) return;
    Utf8String resolved;
    resolved.Assign(path);
    if (ResolveReadPath(resolved)) name.AssignString(resolved);
}

cFont::~cFont() {
    // Every sized font of this font is deleted, whatever its reference count.
    for (cSizedFont* sized = sizes.First(); sized; sized = sizes.Next()) delete sized;
    sizes.Clear();
}

cFont* cFont::GetDefault() {
    // The built-in font is decompressed once and kept in memory. A zlib failure is reported and
    // leaves only the bytes produced.
    if (g_defaultFont) return g_defaultFont;
    g_defaultFont = new cFont();
    std::vector<std::uint8_t>& bytes = g_defaultFont->data;
    bytes.resize(kBuiltinFontSize);
    // Goes in as the buffer's size and comes back as the byte count produced.
    uLongf produced = static_cast<uLongf>(bytes.size());
    const int result = uncompress(bytes.data(), &produced, kBuiltinFontZlib, kBuiltinFontZlibSize);
    if (result != Z_OK) ReportErrorF("Failed to uncompress font: %d", result);
    bytes.resize(produced);
    return g_defaultFont;
}

void ReleaseDefaultFont() {
    if (!g_defaultFont) return;
    // A text still drawing with it keeps it: its sprites hold glyphs of its sizes.
    for (cSizedFont* sized = g_defaultFont->sizes.First(); sized; sized = g_defaultFont->sizes.Next()) {
        if (sized->refCount > 0) return;
    }
    delete g_defaultFont;
    g_defaultFont = nullptr;
}

bool IsGlyphPage(const cImage* image) {
    // True only for pages made by NewPage and not yet deleted.
    return g_pages.count(image) != 0;
}

bool cFont::GetSystemFontExists(const char* fontName) {
    std::string path;
    // Only looks the name up; no font is loaded.
    return FindSystemFontFile(fontName ? fontName : "", &path);
}

cSizedFont* cFont::GetSizedFont(int pixels) {
    // Sizes are clamped and keyed by pixel size, so requests outside the range share the nearest
    // edge size.
    const int p = std::clamp(pixels, kMinFontPixelSize, kMaxFontPixelSize);
    const auto key = static_cast<std::uint32_t>(p);
    if (cSizedFont* known = sizes.Find(key)) {
        // A hit resets the size's idle count.
        known->idle = 0;
        return known;
    }
    // A miss ages every unused size; the larger a size, the fewer misses it survives.
    for (cSizedFont* sized = sizes.First(); sized; sized = sizes.Next()) {
        if (sized->refCount > 0) continue;
        // A size of p pixels is deleted on the first miss where p times its idle count reaches
        // kFontIdleBudget. Until then each miss adds one to that count.
        if (sized->pixelSize * sized->idle < kFontIdleBudget) {
            ++sized->idle;
        } else {
            sizes.Erase(static_cast<std::uint32_t>(sized->pixelSize));
            delete sized;
        }
    }
    // Owned here until listed: a face that fails reports, and the report may end the run.
    auto sized = std::make_unique<cSizedFont>(this);
    FT_Face face = nullptr;
    // FreeType starts in the first cSizedFont constructor, so this check comes after one is built.
    // A null return frees it.
    if (!g_library) return nullptr;
    // A memory face reads from data, which this cFont keeps until its sizes are deleted in its
    // destructor.
    if (!data.empty()) {
        const FT_Error error =
            FT_New_Memory_Face(g_library, data.data(), static_cast<FT_Long>(data.size()), 0, &face);
        if (error != 0) {
            ReportErrorF("Failed to create new default font, error: %d", error);
            return nullptr;
        }
    } else {
        std::string path;
        // An unresolved name is handed to FreeType as it stands.
        ResolveReadPath(name.GetText(), path);
        const FT_Error error = FT_New_Face(g_library, path.empty() ? name.GetText() : path.c_str(), 0, &face);
        if (error != 0) {
            ReportErrorF("Failed to create new font from file %s, error: %d", name.GetText(), error);
            return nullptr;
        }
    }
    sized->face = face;
    // Sets the face size now that the face exists, fixing faceSize and baseline.
    sized->SetPixelSize(p);
    sizes.Insert(sized.get(), key);
    // The size table now owns the sized font, and ~cFont deletes it.
    return sized.release();
}

} // namespace QEL
