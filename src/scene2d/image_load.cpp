/*
 * Loads pictures into cImage objects and uploads them to the active renderer. Sources are the
 * built-in embedded PNG table, files on disk (PNG or JPEG through the codecs, GIF and BMP through
 * optional hooks), or raw pixel data. Load checks the built-in table first, then decodes by
 * extension, and falls back to the built-in Missing picture whenever a load fails. LoadFromData
 * shrinks pictures that exceed the renderer's size limit with a two-pass box filter, working rows
 * into a temporary buffer and then columns. It pads to powers of two when the renderer requires
 * it, replicating edge pixels and narrowing the UV bounds to the real picture. Sub-image entries,
 * from atlas tables or the atlas-description hook, are rebuilt after each successful upload.
 */
#include "scene2d/image_load.h"

#include "foundation/app_errors.h"
#include "foundation/folders.h"
#include "scene2d/builtin_images.h"
#include "scene2d/image.h"
#include "scene2d/image_codecs.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace QEL {

namespace {

// One shared set of hooks read by Load; a null member skips its path, so a gif or bmp with no hook
// ends as the Missing picture and no atlas description is read.
ImageLoaderHooks g_loaderHooks;

// The fifteen pictures; bytes exist for those whose family is built.
const BuiltinImage kBuiltinImages[] = {
    {"ascii.png", 160, 96, kAsciiPng, kAsciiPngSize, nullptr, 0},
    {"asciiExt.png", 160, 128, kAsciiExtPng, kAsciiExtPngSize, nullptr, 0},
    {"JoystickOuter.png", 128, 128, kJoystickOuterPng, kJoystickOuterPngSize, nullptr, 0},
    {"JoystickInner.png", 80, 80, kJoystickInnerPng, kJoystickInnerPngSize, nullptr, 0},
    {"Button.png", 64, 64, kButtonPng, kButtonPngSize, nullptr, 0},
    {"ButtonDown.png", 64, 64, kButtonDownPng, kButtonDownPngSize, nullptr, 0},
    {"Arial.png", 512, 512, kArialPng, kArialPngSize, kArialTable, 95},
    {"Missing.png", 64, 64, kMissingPng, kMissingPngSize, nullptr, 0},
    {"Avenir.png", 256, 256, kAvenirPng, kAvenirPngSize, kAvenirTable, 95},
    {"interpreter-backdrop.png", 1024, 1024, kWaitingBackdropPng, kWaitingBackdropPngSize, nullptr, 0},
    {"interpreter-power.png", 128, 128, kWaitingPowerPng, kWaitingPowerPngSize, nullptr, 0},
    {"interpreter-logo.png", 512, 512, kWaitingLogoPng, kWaitingLogoPngSize, nullptr, 0},
    {"interpreter-spinner.png", 512, 512, kWaitingSpinnerPng, kWaitingSpinnerPngSize, nullptr, 0},
    {"QEL-Help.png", 640, 800, kHelpPagePng, kHelpPagePngSize, nullptr, 0},
    {"QEL-Help-Icon.png", 128, 128, kHelpIconPng, kHelpIconPngSize, nullptr, 0},
};

// Smallest power of two not below n, capped at 2^31 so the shift never overflows; 0 and 1 give 1,
// 100 gives 128, 128 stays 128.
std::uint32_t NextPowerOfTwo(std::uint32_t n) {
    std::uint32_t p = 1;
    while (p < n && p < 0x80000000u) p <<= 1;
    return p;
}

// rgba holds pixels * 4 bytes; only pure black pixels lose their alpha, every other pixel keeps
// it.
void MakeBlackTransparent(std::uint8_t* rgba, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) {
        std::uint8_t* p = rgba + i * 4;
        if (p[0] == 0 && p[1] == 0 && p[2] == 0) p[3] = 0;
    }
}

// The source pixels destination pixel i covers in one pass from n to m pixels, in 1/1024 steps:
// first and last pixel, the weights of the two ends, and 1 / the sum of the weights.
struct BoxSpan {
    // The defaults describe a span of exactly one whole source pixel.
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::uint32_t firstWeight = 1024;
    std::uint32_t lastWeight = 1024;
    // Compared against the summed weight of opaque pixels in Average to tell whether every covered
    // pixel had alpha.
    std::uint32_t weightSum = 1024;
    // Zero when weightSum is zero, so Quotient then yields 0.
    double inverse = 1.0 / 1024.0;

    // A span inside one source pixel gives it full weight whatever the end weights say; otherwise
    // only the two end pixels carry partial weights.
    std::uint32_t Weight(std::uint32_t k) const {
        if (first == last) return 1024;
        return k == first ? firstWeight : k == last ? lastWeight : 1024;
    }
};

// s is source width per destination pixel in 1/1024 units; shrinking ends each span where the next
// begins, enlarging gives each span 1024 units from its start, and both ends are clamped to
// n*1024-1 so last never passes n-1. Example n=3, m=2: s=1536, span 0 is pixels 0..1 weights
// 1024/512 sum 1536, span 1 is 1536..3071, pixels 1..2 weights 512/1023 sum 1535. An end on an
// exact pixel boundary gives that last pixel weight 0.
std::vector<BoxSpan> BoxSpans(std::uint32_t n, std::uint32_t m) {
    std::vector<BoxSpan> spans(m);
    const float s = static_cast<float>(n) * 1024.0f / static_cast<float>(m);
    const std::int64_t lastPosition = std::int64_t(n) * 1024 - 1;
    for (std::uint32_t i = 0; i < m; ++i) {
        std::int64_t start = static_cast<std::int64_t>(static_cast<float>(i) * s);
        std::int64_t end = n >= m ? static_cast<std::int64_t>(static_cast<float>(i + 1) * s) : start + 1024;
        start = std::min(start, lastPosition);
        end = std::min(end, lastPosition);
        BoxSpan& span = spans[i];
        span.first = static_cast<std::uint32_t>(start / 1024);
        span.last = static_cast<std::uint32_t>(end / 1024);
        span.firstWeight = 1024 - static_cast<std::uint32_t>(start % 1024);
        span.lastWeight = static_cast<std::uint32_t>(end % 1024);
        span.weightSum = span.first == span.last
                             ? 1024
                             : span.firstWeight + span.lastWeight + 1024 * (span.last - span.first - 1);
        span.inverse = span.weightSum ? 1.0 / span.weightSum : 0.0;
    }
    return spans;
}

// Exact floor(sum / divisor) without a division: half a step added keeps the product of the
// reciprocal well inside the right integer (the quotients are bytes, the divisors below 2^40).
std::uint8_t Quotient(std::uint64_t sum, double inverse) {
    return static_cast<std::uint8_t>((static_cast<double>(sum) + 0.5) * inverse);
}

// When every covered pixel had alpha the colour weight equals weightSum and the precomputed
// reciprocal divides; otherwise the sum is divided by the opaque pixels' weight alone, and a span
// with no opaque pixel gets colour 0.
std::uint8_t Average(std::uint64_t sum, std::uint64_t weight, std::uint64_t weightSum, double inverse) {
    if (weight == weightSum) return Quotient(sum, inverse);
    return weight ? static_cast<std::uint8_t>(sum / weight) : 0;
}

// Along each row: n source pixels to m. Colour averages only the covered pixels that are not
// fully transparent.
void BoxRows(const std::uint8_t* source, std::uint32_t n, std::uint32_t m, std::uint32_t rows,
             std::uint8_t* destination) {
    // Spans depend only on n and m, so they are computed once for every row.
    const std::vector<BoxSpan> spans = BoxSpans(n, m);
    for (std::uint32_t row = 0; row < rows; ++row) {
        const std::uint8_t* from = source + std::size_t(row) * n * 4;
        std::uint8_t* to = destination + std::size_t(row) * m * 4;
        for (std::uint32_t i = 0; i < m; ++i, to += 4) {
            const BoxSpan& span = spans[i];
            std::uint64_t alpha = 0, weight = 0, red = 0, green = 0, blue = 0;
            // Visits both ends inclusively, including a last pixel whose weight is 0.
            for (std::uint32_t k = span.first; k <= span.last; ++k) {
                const std::uint8_t* p = from + std::size_t(k) * 4;
                const std::uint64_t w = span.Weight(k);
                // Alpha is weighted over all covered pixels, so transparent ones thin the alpha
                // but add nothing to the colour sums.
                alpha += w * p[3];
                const std::uint64_t c = p[3] ? w : 0;
                weight += c;
                red += c * p[0];
                green += c * p[1];
                blue += c * p[2];
            }
            to[3] = Quotient(alpha, span.inverse);
            to[0] = Average(red, weight, span.weightSum, span.inverse);
            to[1] = Average(green, weight, span.weightSum, span.inverse);
            to[2] = Average(blue, weight, span.weightSum, span.inverse);
        }
    }
}

// Down each column: n source rows to m, a whole row at a time so memory is read in order.
// Accumulator is 32 bits when a span's sums fit (they vectorise), else 64.
template <class Accumulator>
void BoxColumnsWith(const std::uint8_t* source, std::uint32_t width, const std::vector<BoxSpan>& spans,
                    std::uint8_t* destination) {
    // Five planes of width sums back to back (alpha, weight, red, green, blue), cleared again for
    // each destination row.
    std::vector<Accumulator> sums(std::size_t(width) * 5);
    Accumulator* alpha = sums.data();
    Accumulator* weight = alpha + width;
    Accumulator* red = weight + width;
    Accumulator* green = red + width;
    Accumulator* blue = green + width;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const BoxSpan& span = spans[i];
        std::fill(sums.begin(), sums.end(), Accumulator(0));
        // Each covered source row is added across its full width before the next, so the inner
        // loop reads memory sequentially.
        for (std::uint32_t k = span.first; k <= span.last; ++k) {
            const std::uint8_t* row = source + std::size_t(k) * width * 4;
            const auto w = static_cast<Accumulator>(span.Weight(k));
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::uint8_t* p = row + std::size_t(x) * 4;
                const Accumulator c = p[3] ? w : 0;
                alpha[x] += w * p[3];
                weight[x] += c;
                red[x] += c * p[0];
                green[x] += c * p[1];
                blue[x] += c * p[2];
            }
        }
        // Destination row i has the same width as the source rows; only the row count changes.
        std::uint8_t* to = destination + i * width * 4;
        for (std::uint32_t x = 0; x < width; ++x, to += 4) {
            to[3] = Quotient(alpha[x], span.inverse);
            to[0] = Average(red[x], weight[x], span.weightSum, span.inverse);
            to[1] = Average(green[x], weight[x], span.weightSum, span.inverse);
            to[2] = Average(blue[x], weight[x], span.weightSum, span.inverse);
        }
    }
}

void BoxColumns(const std::uint8_t* source, std::uint32_t width, std::uint32_t n, std::uint32_t m,
                std::uint8_t* destination) {
    const std::vector<BoxSpan> spans = BoxSpans(n, m);
    std::uint64_t widest = 0;
    for (const BoxSpan& span : spans) widest = std::max<std::uint64_t>(widest, span.weightSum);
    // A channel sum is at most weightSum * 255, so if the widest span keeps that below 2^32 the
    // 32-bit sums cannot overflow. Example: 4096 rows into 1 gives weightSum 4194303, about 1.07e9
    // after multiplying, so 32 bits are used.
    if (widest * 255 < (std::uint64_t(1) << 32)) {
        BoxColumnsWith<std::uint32_t>(source, width, spans, destination);
    } else {
        BoxColumnsWith<std::uint64_t>(source, width, spans, destination);
    }
}

} // namespace

// Deletes the whole linked list and leaves subImages null.
void FreeSubImageEntries(cImage* image) {
    while (SubImageEntry* entry = image->subImages) {
        image->subImages = entry->next;
        delete entry;
    }
}

// Turns the global defaults into flags: a filter of 0 adds the nearest flags, a wrap of 1 adds
// repeat, and any other value adds no flag; mipmaps adds both the mipmapped and generate flags.
std::uint32_t ImageFlagsFromDefaults(bool mipmaps) {
    const ImageDefaults& defaults = GetImageDefaults();
    std::uint32_t flags = 0;
    if (defaults.minFilter == 0) flags |= kImageMinNearest | kImageMipmapNearest;
    if (defaults.magFilter == 0) flags |= kImageMagNearest;
    if (defaults.wrapU == 1) flags |= kImageRepeatU;
    if (defaults.wrapV == 1) flags |= kImageRepeatV;
    if (mipmaps) flags |= kImageMipmapped | kImageGenerateMipmaps;
    return flags;
}

ImageLoaderHooks& GetImageLoaderHooks() {
    return g_loaderHooks;
}

// One leading slash is ignored; the match is exact and case-sensitive, and a null name finds
// nothing.
const BuiltinImage* FindBuiltinImage(const char* name) {
    if (!name) return nullptr;
    if (name[0] == '/') ++name;
    for (const BuiltinImage& image : kBuiltinImages) {
        if (std::strcmp(image.name, name) == 0) return &image;
    }
    return nullptr;
}

const BuiltinImage& MissingImage() {
    // Dereferences without a check, so "Missing.png" has to stay in the table.
    return *FindBuiltinImage("Missing.png");
}

// Outputs first take the input size. Returns false with no renderer, a non-positive limit, or when
// both sides fit; otherwise the longer side becomes the limit, the aspect is kept, and each side
// is rounded and kept at least 1. Example 4000x1000 with limit 2048: s=0.512, giving 2048x512.
bool FitToImageLimit(std::uint32_t width, std::uint32_t height, std::uint32_t* fittedWidth,
                     std::uint32_t* fittedHeight) {
    *fittedWidth = width;
    *fittedHeight = height;
    const Renderer* renderer = ActiveRenderer();
    const std::uint32_t maxSize =
        renderer && renderer->maxImageSize > 0 ? static_cast<std::uint32_t>(renderer->maxImageSize) : 0;
    if (!maxSize || (width <= maxSize && height <= maxSize)) return false;
    const float s = height > width ? static_cast<float>(maxSize) / static_cast<float>(height)
                                   : static_cast<float>(maxSize) / static_cast<float>(width);
    *fittedWidth = static_cast<std::uint32_t>(std::max(1.0f, std::nearbyint(static_cast<float>(width) * s)));
    *fittedHeight =
        static_cast<std::uint32_t>(std::max(1.0f, std::nearbyint(static_cast<float>(height) * s)));
    return true;
}

void BoxResampleRGBA(const std::uint8_t* source, std::uint32_t sourceWidth, std::uint32_t sourceHeight,
                     std::uint8_t* destination, std::uint32_t destinationWidth,
                     std::uint32_t destinationHeight) {
    // Any null buffer or zero size returns without writing the destination.
    if (!source || !destination || sourceWidth == 0 || sourceHeight == 0 || destinationWidth == 0 ||
        destinationHeight == 0) {
        return;
    }
    // The intermediate is destinationWidth by sourceHeight: rows are shrunk first, then columns.
    std::unique_ptr<std::uint8_t[]> middle(
        new std::uint8_t[std::size_t(destinationWidth) * sourceHeight * 4]);
    BoxRows(source, sourceWidth, destinationWidth, sourceHeight, middle.get());
    BoxColumns(middle.get(), destinationWidth, sourceHeight, destinationHeight, destination);
}

// *pixels is null on failure and width and height are written only on success; on success the
// caller owns a buffer to release with delete[].
bool LoadImageFileRGBA(const char* fileName, std::uint8_t** pixels, std::uint32_t* width,
                       std::uint32_t* height) {
    *pixels = nullptr;
    const char* name = fileName ? fileName : "";
    std::string path;
    if (!ResolveReadPath(name, path)) {
        ReportErrorF("Could not find image: %s", name);
        return false;
    }
    std::string ending;
    // The ending comes from the name as given and keeps its dot, so every name not ending in .png,
    // including one with no dot, goes to the JPEG decoder.
    if (const char* dot = std::strrchr(name, '.')) {
        for (const char* c = dot; *c; ++c)
            ending += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    }
    DecodedImage decoded;
    bool ok =
        ending == ".png" ? DecodePngFile(path.c_str(), &decoded) : DecodeJpegFile(path.c_str(), &decoded);
    if (!ok) {
        delete[] decoded.pixels;
        ReportErrorF("Failed to load image: %s", name);
        return false;
    }
    *pixels = decoded.pixels;
    *width = decoded.width;
    *height = decoded.height;
    return true;
}

bool cImage::LoadFromUtf8String(const Utf8String& fileName, bool blackToTransparent) {
    return Load(fileName.GetText(), blackToTransparent);
}

// Built-in names are loaded from memory before the name is stored, so a built-in load leaves name
// as it was.
bool cImage::Load(const char* fileName, bool blackToTransparent) {
    const char* given = fileName ? fileName : "";
    if (const BuiltinImage* builtin = FindBuiltinImage(given)) {
        return LoadPngFromMemory(builtin->png, builtin->pngSize, builtin->atlasTable, builtin->atlasRows,
                                 false);
    }

    std::string stored(given);
    // Backslashes are replaced only in the stored name; the file is opened through the name as
    // given.
    std::replace(stored.begin(), stored.end(), '\\', '/');
    name.Assign(stored.c_str());
    parent = nullptr;

    std::string extension;
    // Unlike LoadImageFileRGBA, this extension excludes the dot.
    if (std::size_t dot = stored.rfind('.'); dot != std::string::npos) {
        for (char c : stored.substr(dot + 1))
            extension += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }

    std::uint8_t* pixels = nullptr;
    std::uint32_t w = 0, h = 0;
    bool loaded = false;
    if (extension == "gif") {
        // The gif hook performs the whole load itself; a failed hook falls through to the Missing
        // picture.
        if (g_loaderHooks.loadGif && g_loaderHooks.loadGif(this, given)) {
            FreeSubImageEntries(this);
            if (g_loaderHooks.readAtlasDescription) g_loaderHooks.readAtlasDescription(this);
            return true;
        }
    } else if (extension == "bmp") {
        if (g_loaderHooks.decodeBmp) {
            // The hook returns 0 on success; a nonzero code frees any buffer it left and is
            // reported, and success with no pixels still counts as a failure.
            int code = g_loaderHooks.decodeBmp(given, &pixels, &w, &h);
            if (code == 0) {
                loaded = pixels != nullptr;
            } else {
                delete[] pixels;
                pixels = nullptr;
                ReportErrorF("Failed to load bmp %u", static_cast<unsigned>(code));
            }
        }
    } else {
        loaded = LoadImageFileRGBA(given, &pixels, &w, &h);
    }

    // Freed however the load ends: the upload can run out of memory, or report and throw.
    const std::unique_ptr<std::uint8_t[]> decoded(pixels);
    // A picture of no size cannot make a texture: it counts as a failed load.
    if (loaded && w > 0 && h > 0) {
        if (blackToTransparent) MakeBlackTransparent(pixels, std::size_t(w) * h);
        LoadFromData(w, h, pixels, 0);
        FreeSubImageEntries(this);
        if (g_loaderHooks.readAtlasDescription) g_loaderHooks.readAtlasDescription(this);
        return true;
    }
    // Every failed path ends here, so a failed load can still return true once the Missing picture
    // has replaced it.
    const BuiltinImage& missing = MissingImage();
    return LoadPngFromMemory(missing.png, missing.pngSize, nullptr, 0, false);
}

// If decoding fails it retries with the Missing data, unless that is what failed, which ends the
// recursion with false. Atlas rows hold five ints (a numeric name, x, y, width, height) scaled by
// the loadScale LoadFromData has just set, so coordinates follow any shrinking; entries are
// prepended, so the list runs opposite to table order.
bool cImage::LoadPngFromMemory(const std::uint8_t* png, std::size_t size, const std::int32_t* atlasTable,
                               int atlasRows, bool blackToTransparent) {
    parent = nullptr;
    DecodedImage decoded;
    if (!png || !DecodePngMemory(png, size, &decoded)) {
        delete[] decoded.pixels;
        const BuiltinImage& missing = MissingImage();
        if (png == missing.png) return false;
        return LoadPngFromMemory(missing.png, missing.pngSize, nullptr, 0, false);
    }
    if (blackToTransparent) MakeBlackTransparent(decoded.pixels, std::size_t(decoded.width) * decoded.height);
    LoadFromData(decoded.width, decoded.height, decoded.pixels, 0);
    delete[] decoded.pixels;
    FreeSubImageEntries(this);
    for (int row = 0; atlasTable && row < atlasRows; ++row) {
        const std::int32_t* cell = atlasTable + row * 5;
        auto* entry = new SubImageEntry();
        entry->name.AppendInt(cell[0]);
        entry->x = static_cast<float>(cell[1]) * loadScale;
        entry->y = static_cast<float>(cell[2]) * loadScale;
        entry->width = static_cast<float>(cell[3]) * loadScale;
        entry->height = static_cast<float>(cell[4]) * loadScale;
        entry->next = subImages;
        subImages = entry;
    }
    return true;
}

// Mode 0 is RGBA that may be shrunk and padded, mode 2 is single-channel alpha, and any other mode
// is RGBA kept at its given size.
void cImage::LoadFromData(std::uint32_t newWidth, std::uint32_t newHeight, const std::uint8_t* pixels,
                          int mode) {
    kind = mode == 2 ? kImageKindAlpha : kImageKindRGBA;
    width = newWidth;
    height = newHeight;
    padded = false;
    hasTransparency = false;

    // Mipmaps only when the defaults ask for them, frames is unset, and the data is not alpha.
    flags = ImageFlagsFromDefaults(GetImageDefaults().generateMipmaps && !frames && mode != 2);
    loadScale = 1.0f;

    Renderer* renderer = ActiveRenderer();
    std::unique_ptr<std::uint8_t[]> fitted;
    const std::uint8_t* source = pixels;
    std::uint32_t fittedWidth = 0, fittedHeight = 0;
    // Only mode 0 with pixels is shrunk; loadScale records the new-to-old width ratio for atlas
    // coordinates.
    if (mode == 0 && pixels && FitToImageLimit(width, height, &fittedWidth, &fittedHeight)) {
        ReportWarningF("Image %s is too large, resizing to %dx%d", name.GetText(),
                       static_cast<int>(fittedWidth), static_cast<int>(fittedHeight));
        loadScale = static_cast<float>(fittedWidth) / static_cast<float>(width);
        fitted.reset(new std::uint8_t[std::size_t(fittedWidth) * fittedHeight * 4]);
        BoxResampleRGBA(pixels, width, height, fitted.get(), fittedWidth, fittedHeight);
        source = fitted.get();
        width = fittedWidth;
        height = fittedHeight;
    }

    // With no renderer no power of two is needed; otherwise generated mipmaps on a renderer
    // without non-power-of-two mipmaps, or any texture on a renderer without non-power-of-two
    // textures, need one.
    const bool needsPowerOfTwo =
        renderer && (((flags & kImageGenerateMipmaps) && !renderer->npotMipmaps) || !renderer->npotTextures);
    textureWidth = width;
    textureHeight = height;
    if (needsPowerOfTwo) {
        textureWidth = NextPowerOfTwo(width);
        textureHeight = NextPowerOfTwo(height);
    }
    // Alpha-only data is never padded (its renderers take any size).
    padded = mode == 0 && (textureWidth != width || textureHeight != height);
    // Non-zero modes drop any power-of-two size and keep the picture's own.
    if (mode != 0) {
        textureWidth = width;
        textureHeight = height;
    }

    std::unique_ptr<std::uint8_t[]> paddedPixels;
    if (padded) {
        // Left and top margins centre the picture; an odd leftover goes right or down, e.g. width
        // 101 in 128 gives 13 on the left and 14 on the right.
        const std::uint32_t n = (textureWidth - width) / 2;
        const std::uint32_t t = (textureHeight - height) / 2;
        const float tw = static_cast<float>(textureWidth);
        const float th = static_cast<float>(textureHeight);
        // UVs cover only the picture inside the padded texture.
        SetUV(static_cast<float>(n) / tw, static_cast<float>(t) / th,
              static_cast<float>(width) / tw + static_cast<float>(n) / tw,
              static_cast<float>(height) / th + static_cast<float>(t) / th);
        flags |= kImageUsesUVBounds;
        // The mask is built from the unpadded source.
        RebuildAlphaMask(source);
        if (source) {
            const std::size_t rowBytes = std::size_t(textureWidth) * 4;
            paddedPixels.reset(new std::uint8_t[rowBytes * textureHeight]);
            std::uint8_t* out = paddedPixels.get();
            for (std::uint32_t y = 0; y < height; ++y) {
                std::uint8_t* row = out + rowBytes * (y + t);
                std::memcpy(row + std::size_t(n) * 4, source + std::size_t(width) * 4 * y,
                            std::size_t(width) * 4);
                // Margin pixels copy the nearest edge pixel, so filtering at the UV bounds reads
                // picture colours instead of the uninitialised buffer.
                for (std::uint32_t x = 0; x < n; ++x) std::memcpy(row + x * 4, row + n * 4, 4);
                for (std::uint32_t x = n + width; x < textureWidth; ++x) {
                    std::memcpy(row + std::size_t(x) * 4, row + std::size_t(n + width - 1) * 4, 4);
                }
            }
            // The top and bottom margins copy whole filled rows after every row is done, so the
            // corners repeat the corner pixels too.
            for (std::uint32_t y = 0; y < t; ++y)
                std::memcpy(out + rowBytes * y, out + rowBytes * t, rowBytes);
            for (std::uint32_t y = t + height; y < textureHeight; ++y) {
                std::memcpy(out + rowBytes * y, out + rowBytes * (t + height - 1), rowBytes);
            }
            source = out;
        }
    } else {
        flags &= ~kImageUsesUVBounds;
        SetUV(0.0f, 0.0f, 1.0f, 1.0f);
        if (mode == 2) {
            hasTransparency = true;
            DropAlphaMask();
        } else {
            RebuildAlphaMask(source);
        }
    }

    // With no renderer nothing is uploaded; source is the padded, shrunk or caller's buffer, and
    // the local buffers are released only after this call.
    if (renderer) {
        renderer->CreateImage2D(mode == 2 ? kImageFormatR8 : kImageFormatRGBA8,
                                static_cast<int>(textureWidth), static_cast<int>(textureHeight), source,
                                flags & 0xFBu, &texture);
    }
}

} // namespace QEL
