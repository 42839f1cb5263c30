/*
 * Turns a Windows icon file into one square RGBA image, or draws the built-in one. DecodeIconFile
 * checks the directory, ranks its entries by how well their size fits, and tries them in that
 * order through DecodeEntry. DecodeEntry sends each entry to the PNG or the BMP decoder by its
 * signature. The first entry that decodes is handed over as is or box-scaled by ScaleTo.
 * LoadIconFile only reads the whole file into memory first. Bounds are checked against the byte
 * length before pixels are read, so a short or lying entry just fails and the next entry is tried.
 */
#include "core/window_icon.h"

#include "foundation/folders.h"
#include "foundation/le_bytes.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace QEL {
namespace {

// Icon images are at most 256 pixels square; a PNG inside may claim more, which is refused
// rather than allocated.
constexpr uint32_t kMaxIconImageSize = 1024;
// Larger files are not icons worth reading.
constexpr long kMaxIconFileBytes = 16 * 1024 * 1024;

// One directory entry, reduced to what the ranking and the decoders need; offset and bytes are raw
// and are checked only in DecodeEntry.
struct IconEntry {
    uint32_t size; // the larger of width and height as the directory gives them
    uint32_t offset;
    uint32_t bytes;
};

// Uses libpng's simplified API: the header is read first so that the size limit applies before the
// output buffer is allocated, then the image is converted to RGBA whatever its stored format.
bool DecodePng(const uint8_t* data, size_t length, std::vector<uint8_t>& rgba, int& width, int& height) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, length)) return false;
    if (image.width == 0 || image.height == 0 || image.width > kMaxIconImageSize ||
        image.height > kMaxIconImageSize) {
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    // With the format set to RGBA and a row stride of 0, PNG_IMAGE_SIZE gives width × height × 4
    // bytes.
    rgba.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return true;
}

// A device-independent bitmap as icons store it: the header, a palette for 1, 4 and 8 bits per
// pixel, the colour rows bottom-up, then a 1-bit transparency mask of the same size. The header
// gives twice the height, counting both.
bool DecodeBmp(const uint8_t* data, size_t length, std::vector<uint8_t>& rgba, int& width, int& height) {
    // 40 bytes is the smallest header that holds every field read below.
    if (length < 40) return false;
    uint32_t headerSize = LoadLe32(data);
    // The palette starts right after the header, so the header's own size field decides where; a
    // size beyond the data is refused.
    if (headerSize < 40 || headerSize > length) return false;
    int32_t w = static_cast<int32_t>(LoadLe32(data + 4));
    int32_t h2 = static_cast<int32_t>(LoadLe32(data + 8));
    uint16_t bits = LoadLe16(data + 14);
    uint32_t compression = LoadLe32(data + 16);
    uint32_t colorsUsed = LoadLe32(data + 32);
    // The height covers the colour rows and the mask rows.
    int32_t h = h2 / 2;
    if (w <= 0 || h <= 0 || static_cast<uint32_t>(w) > kMaxIconImageSize ||
        static_cast<uint32_t>(h) > kMaxIconImageSize)
        return false;
    // Only uncompressed rows are handled.
    if (compression != 0) return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;

    size_t paletteCount = 0;
    if (bits <= 8) {
        // A zero colour count means the full palette for the depth, e.g. 16 entries at 4 bits; a
        // count larger than the depth can index is refused.
        paletteCount = colorsUsed ? colorsUsed : (1u << bits);
        if (paletteCount > (1u << bits)) return false;
    }
    size_t pos = headerSize;
    const uint8_t* palette = data + pos;
    // Each palette entry is 4 bytes: blue, green, red and one unused; pos is at most length here,
    // so length - pos cannot wrap.
    if (paletteCount * 4 > length - pos) return false;
    pos += paletteCount * 4;

    size_t uw = static_cast<size_t>(w), uh = static_cast<size_t>(h);
    // Rows are padded to 4 bytes: 16 pixels at 4 bits give ((64 + 31) / 32) × 4 = 8 bytes, and a
    // mask row of 16 pixels takes 4.
    size_t colorStride = ((uw * bits + 31) / 32) * 4;
    size_t maskStride = ((uw + 31) / 32) * 4;
    if (colorStride * uh > length - pos) return false;
    const uint8_t* colors = data + pos;
    pos += colorStride * uh;
    // Some writers leave the mask out; the image is then opaque (or uses its own alpha).
    const uint8_t* mask = maskStride * uh <= length - pos ? data + pos : nullptr;

    rgba.assign(uw * uh * 4, 0);
    bool anyAlpha = false;
    for (size_t y = 0; y < uh; ++y) {
        // Stored rows run bottom-up, so output row y reads stored row uh - 1 - y.
        const uint8_t* row = colors + (uh - 1 - y) * colorStride;
        uint8_t* out = rgba.data() + y * uw * 4;
        for (size_t x = 0; x < uw; ++x, out += 4) {
            uint8_t b = 0, g = 0, r = 0, a = 255;
            if (bits == 32) {
                b = row[x * 4];
                g = row[x * 4 + 1];
                r = row[x * 4 + 2];
                a = row[x * 4 + 3];
                // A 32-bit image whose alpha bytes are all zero counts as having no alpha, so the
                // mask is used instead.
                anyAlpha = anyAlpha || a != 0;
            } else if (bits == 24) {
                b = row[x * 3];
                g = row[x * 3 + 1];
                r = row[x * 3 + 2];
            } else {
                size_t bit = x * bits;
                // Pixels are packed from the high bits: at 4 bits, pixel 3 starts at bit 12, in
                // byte 1, shifted right by 8 - 4 - 4 = 0.
                unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                // An index past a short palette stays black rather than reading beyond the
                // palette.
                if (index < paletteCount) {
                    b = palette[index * 4];
                    g = palette[index * 4 + 1];
                    r = palette[index * 4 + 2];
                }
            }
            out[0] = r;
            out[1] = g;
            out[2] = b;
            out[3] = a;
        }
    }
    // Without alpha of its own, the mask decides: a set bit is transparent.
    if (!(bits == 32 && anyAlpha)) {
        for (size_t y = 0; y < uh; ++y) {
            const uint8_t* row = mask ? mask + (uh - 1 - y) * maskStride : nullptr;
            for (size_t x = 0; x < uw; ++x) {
                // Without a mask, every pixel becomes opaque.
                bool transparent = row && ((row[x / 8] >> (7 - x % 8)) & 1);
                rgba[(y * uw + x) * 4 + 3] = transparent ? 0 : 255;
            }
        }
    }
    width = w;
    height = h;
    return true;
}

bool DecodeEntry(const uint8_t* data, size_t length, const IconEntry& entry, std::vector<uint8_t>& rgba,
                 int& width, int& height) {
    // An offset at or past the end cannot hold an image, and the caller moves on to the next
    // entry.
    if (entry.offset >= length) return false;
    // A size that runs past the file is cut to it: writers get this field wrong.
    size_t available = length - entry.offset;
    // A zero size also means the rest of the file.
    size_t bytes = entry.bytes && entry.bytes < available ? entry.bytes : available;
    const uint8_t* p = data + entry.offset;
    static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The eight-byte PNG signature marks a PNG image; anything else is read as a BMP without a
    // file header.
    if (bytes >= 8 && std::memcmp(p, kPngSignature, 8) == 0) return DecodePng(p, bytes, rgba, width, height);
    return DecodeBmp(p, bytes, rgba, width, height);
}

// Box-filters (premultiplied, so that transparent pixels do not darken the edges) or repeats
// pixels to size × size.
void ScaleTo(int size, const std::vector<uint8_t>& src, int sw, int sh, std::vector<uint8_t>& dst) {
    // Each output pixel averages the source block from x·sw/size up to (x+1)·sw/size, at least one
    // pixel wide. For 32 to 16 and x = 3 this averages pixels 6 and 7; for 8 to 16 it gives x0 =
    // 1, x1 = 2, repeating pixel 1.
    dst.assign(static_cast<size_t>(size) * size * 4, 0);
    for (int y = 0; y < size; ++y) {
        int y0 = y * sh / size, y1 = std::max(y0 + 1, (y + 1) * sh / size);
        for (int x = 0; x < size; ++x) {
            int x0 = x * sw / size, x1 = std::max(x0 + 1, (x + 1) * sw / size);
            double r = 0, g = 0, b = 0, a = 0;
            int n = 0;
            for (int sy = y0; sy < y1; ++sy) {
                for (int sx = x0; sx < x1; ++sx) {
                    const uint8_t* p = &src[(static_cast<size_t>(sy) * sw + sx) * 4];
                    double alpha = p[3] / 255.0;
                    r += p[0] * alpha;
                    g += p[1] * alpha;
                    b += p[2] * alpha;
                    a += alpha;
                    ++n;
                }
            }
            uint8_t* out = &dst[(static_cast<size_t>(y) * size + x) * 4];
            // A fully transparent block keeps colour 0 rather than dividing by zero.
            if (a > 0) {
                out[0] = static_cast<uint8_t>(std::lround(r / a));
                out[1] = static_cast<uint8_t>(std::lround(g / a));
                out[2] = static_cast<uint8_t>(std::lround(b / a));
            }
            // Alpha is the plain mean of the block's alpha values.
            out[3] = static_cast<uint8_t>(std::lround(a / n * 255.0));
        }
    }
}

} // namespace

bool DecodeIconFile(const uint8_t* data, size_t length, int size, std::vector<uint8_t>& rgba, int& width,
                    int& height) {
    // The header is a reserved zero word, type 1 and the entry count; each 16-byte entry follows
    // the six-byte header.
    if (!data || length < 6 || size <= 0) return false;
    if (LoadLe16(data) != 0 || LoadLe16(data + 2) != 1) return false;
    size_t count = LoadLe16(data + 4);
    if (count == 0 || 6 + count * 16 > length) return false;

    std::vector<IconEntry> entries;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = data + 6 + i * 16;
        // A zero width or height byte stands for 256.
        uint32_t w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
        entries.push_back(IconEntry{std::max(w, h), LoadLe32(e + 12), LoadLe32(e + 8)});
    }
    // Preference: exactly the size, then the smallest larger one, then the largest smaller one.
    uint32_t want = static_cast<uint32_t>(size);
    // For want = 16, sizes 8, 48, 16 and 32 sort to 16, 32, 48, 8; stable sorting keeps directory
    // order among equal sizes.
    std::stable_sort(entries.begin(), entries.end(), [want](const IconEntry& a, const IconEntry& b) {
        auto rank = [want](const IconEntry& e) {
            if (e.size == want) return std::pair<int, int64_t>(0, 0);
            if (e.size > want) return std::pair<int, int64_t>(1, e.size);
            return std::pair<int, int64_t>(2, -static_cast<int64_t>(e.size));
        };
        return rank(a) < rank(b);
    });
    for (const IconEntry& entry : entries) {
        std::vector<uint8_t> image;
        int w = 0, h = 0;
        // A failing entry is passed over, so a broken best match falls back to the next one.
        if (!DecodeEntry(data, length, entry, image, w, h)) continue;
        if (w == size && h == size) {
            // An exact size is handed over without copying.
            rgba.swap(image);
        } else {
            ScaleTo(size, image, w, h, rgba);
        }
        width = height = size;
        return true;
    }
    return false;
}

bool LoadIconFile(const char* name, int size, std::vector<uint8_t>& rgba, int& width, int& height) {
    std::string path = GetReadFolder() + name;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    std::vector<uint8_t> bytes;
    // The size comes from seeking to the end; an empty file, one over 16 MiB, a failed seek or a
    // short read gives false.
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    long length = ok ? std::ftell(file) : -1;
    ok = ok && length > 0 && length <= kMaxIconFileBytes && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        bytes.resize(static_cast<size_t>(length));
        ok = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    // The file is closed on every path before decoding starts.
    std::fclose(file);
    return ok && DecodeIconFile(bytes.data(), bytes.size(), size, rgba, width, height);
}

void MakeBuiltInIcon(int size, std::vector<uint8_t>& rgba, int& width, int& height) {
    // A white ring with a tail on a rounded blue square, drawn with 4 × 4 samples per pixel.
    width = height = size;
    rgba.assign(static_cast<size_t>(size) * size * 4, 0);
    const float s = static_cast<float>(size);
    // The shapes scale with size; the ring is centred a little left of and above the middle.
    const float cx = s * 0.47f, cy = s * 0.45f, outer = s * 0.33f, inner = s * 0.20f;
    const float corner = s * 0.22f;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            int covered = 0, white = 0;
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    float px = static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) / 4.0f;
                    float py = static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) / 4.0f;
                    // This is the distance beyond the square shrunk by corner on each side; a
                    // sample farther than corner from it lies outside the rounded corners.
                    float qx = std::max(std::fabs(px - s / 2) - (s / 2 - corner), 0.0f);
                    float qy = std::max(std::fabs(py - s / 2) - (s / 2 - corner), 0.0f);
                    if (qx * qx + qy * qy > corner * corner) continue;
                    ++covered;
                    float d = std::hypot(px - cx, py - cy);
                    bool ring = d <= outer && d >= inner;
                    // t is zero on the diagonal through the ring's centre, so the tail is a band
                    // along that diagonal, down and to the right, cut off at 0.9 of the size.
                    float t = (px - cx) - (py - cy);
                    bool tail =
                        px > cx && py > cy && std::fabs(t) < s * 0.09f && px < s * 0.9f && py < s * 0.9f;
                    if (ring || tail) ++white;
                }
            }
            uint8_t* p = &rgba[(static_cast<size_t>(y) * size + x) * 4];
            // Pixels that no sample covers stay fully transparent zeros.
            if (!covered) continue;
            // The colour blends from the base towards white by the white share of covered samples;
            // alpha is coverage, e.g. 8 of 16 samples gives 8 × 255 / 16 = 127.
            float mix = static_cast<float>(white) / static_cast<float>(covered);
            p[0] = static_cast<uint8_t>(30 + mix * (255 - 30));
            p[1] = static_cast<uint8_t>(110 + mix * (255 - 110));
            p[2] = static_cast<uint8_t>(200 + mix * (255 - 200));
            p[3] = static_cast<uint8_t>(covered * 255 / 16);
        }
    }
}

} // namespace QEL
