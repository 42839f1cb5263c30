// Icon files: BMP and PNG images inside, the choice of image, scaling, and damaged files.
#include "core/window_icon.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Both helpers write least significant byte first, as the ICO and BMP formats store numbers.
void Put16(Bytes& b, unsigned v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A pixel function gives RGBA for (x, y), y from the top.
using PixelFn = uint32_t (*)(int x, int y);

uint32_t Quadrants(int x, int y) {
    // Red top-left, green top-right, blue bottom-left, transparent bottom-right (RGBA in bytes
    // r, g, b, a from the low byte up).
    bool right = x >= 8, bottom = y >= 8;
    if (!right && !bottom) return 0xFF0000FFu;
    if (right && !bottom) return 0xFF00FF00u;
    if (!right && bottom) return 0xFFFF0000u;
    return 0x00000000u;
}

// A BMP image as icons hold it: 32 bits with alpha, or 24 bits with the transparency mask.
Bytes MakeBmp(int size, int bits, PixelFn pixel) {
    Bytes b;
    // The 40-byte header holds the width, a height doubled to cover the mask rows, one plane, the
    // bit count, and six zero fields.
    Put32(b, 40);
    Put32(b, static_cast<uint32_t>(size));
    Put32(b, static_cast<uint32_t>(size * 2));
    Put16(b, 1);
    Put16(b, static_cast<unsigned>(bits));
    for (int i = 0; i < 6; ++i) Put32(b, 0);
    // Colour rows are padded to a multiple of 4 bytes. Sixteen pixels at 24 bits give 48 bytes,
    // and at 32 bits give 64.
    size_t stride = ((static_cast<size_t>(size) * bits + 31) / 32) * 4;
    // Rows are written bottom first, as BMP stores them, while pixel() takes y from the top.
    for (int y = size - 1; y >= 0; --y) {
        size_t start = b.size();
        for (int x = 0; x < size; ++x) {
            uint32_t p = pixel(x, y);
            // BMP stores blue, green, red, with alpha only in the 32-bit form. Red is the pixel's
            // low byte.
            b.push_back(static_cast<uint8_t>(p >> 16)); // blue
            b.push_back(static_cast<uint8_t>(p >> 8));  // green
            b.push_back(static_cast<uint8_t>(p));       // red
            if (bits == 32) b.push_back(static_cast<uint8_t>(p >> 24));
        }
        b.resize(start + stride, 0);
    }
    // Mask rows use 1 bit per pixel padded to 4 bytes, so 16 pixels take 4 bytes. A set bit marks
    // a pixel whose alpha is 0, with the leftmost pixel in the high bit.
    size_t maskStride = ((static_cast<size_t>(size) + 31) / 32) * 4;
    for (int y = size - 1; y >= 0; --y) {
        Bytes row(maskStride, 0);
        for (int x = 0; x < size; ++x) {
            if ((pixel(x, y) >> 24) == 0) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

// A 4-bit palette image: index 1 red, 2 green, 0 black; the mask makes the right half clear.
Bytes MakeBmp4(int size) {
    Bytes b;
    Put32(b, 40);
    Put32(b, static_cast<uint32_t>(size));
    Put32(b, static_cast<uint32_t>(size * 2));
    Put16(b, 1);
    Put16(b, 4);
    for (int i = 0; i < 6; ++i) Put32(b, 0);
    // Sixteen entries of blue, green, red and a reserved byte: entry 1 is red, entry 2 green, and
    // the rest zero.
    const uint8_t palette[16][4] = {{0, 0, 0, 0}, {0, 0, 255, 0}, {0, 255, 0, 0}};
    for (const auto& entry : palette) b.insert(b.end(), entry, entry + 4);
    size_t stride = ((static_cast<size_t>(size) * 4 + 31) / 32) * 4;
    for (int y = size - 1; y >= 0; --y) {
        Bytes row(stride, 0);
        for (int x = 0; x < size; ++x) {
            // The top half uses index 1 and the bottom half index 2. Two pixels share a byte, with
            // even x in the high nibble.
            uint8_t index = y < size / 2 ? 1 : 2;
            row[x / 2] |= static_cast<uint8_t>(x % 2 ? index : index << 4);
        }
        b.insert(b.end(), row.begin(), row.end());
    }
    size_t maskStride = ((static_cast<size_t>(size) + 31) / 32) * 4;
    // Every mask row is the same, so the row order does not matter here; bits for the right half
    // are set.
    for (int y = 0; y < size; ++y) {
        Bytes row(maskStride, 0);
        for (int x = size / 2; x < size; ++x) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

Bytes MakePng(int size, PixelFn pixel) {
    Bytes rgba;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            uint32_t p = pixel(x, y);
            for (int i = 0; i < 4; ++i) rgba.push_back(static_cast<uint8_t>(p >> (8 * i)));
        }
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(size);
    image.height = static_cast<png_uint_32>(size);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t length = 0;
    // The first call has no buffer and only reports the length needed; the second writes the PNG
    // into a buffer of that length.
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &length, 0, rgba.data(), 0, nullptr));
    Bytes out(length);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &length, 0, rgba.data(), 0, nullptr));
    out.resize(length);
    return out;
}

struct Image {
    int size;
    Bytes data;
};

Bytes MakeIco(const std::vector<Image>& images) {
    Bytes b;
    Put16(b, 0);
    Put16(b, 1);
    Put16(b, static_cast<unsigned>(images.size()));
    // The first image starts after the 6-byte header and one 16-byte entry per image; three images
    // start at 54.
    uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
    for (const Image& image : images) {
        // A size byte of 0 stands for 256, as the ICO format stores it.
        b.push_back(static_cast<uint8_t>(image.size == 256 ? 0 : image.size));
        b.push_back(static_cast<uint8_t>(image.size == 256 ? 0 : image.size));
        b.push_back(0);
        b.push_back(0);
        Put16(b, 1);
        Put16(b, 32);
        Put32(b, static_cast<uint32_t>(image.data.size()));
        Put32(b, offset);
        offset += static_cast<uint32_t>(image.data.size());
    }
    for (const Image& image : images) b.insert(b.end(), image.data.begin(), image.data.end());
    return b;
}

// Packs red, green, blue and alpha from the low byte up, the same layout the pixel functions
// return, so results compare directly.
uint32_t PixelAt(const Bytes& rgba, int size, int x, int y) {
    const uint8_t* p = &rgba[(static_cast<size_t>(y) * size + x) * 4];
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Samples one pixel in from each corner, away from the quadrant borders. Only alpha is checked for
// the transparent corner, since its colour may be anything.
void ExpectQuadrants(const Bytes& rgba, int size) {
    ASSERT_EQ(rgba.size(), static_cast<size_t>(size) * size * 4);
    EXPECT_EQ(PixelAt(rgba, size, 1, 1), 0xFF0000FFu);
    EXPECT_EQ(PixelAt(rgba, size, size - 2, 1), 0xFF00FF00u);
    EXPECT_EQ(PixelAt(rgba, size, 1, size - 2), 0xFFFF0000u);
    EXPECT_EQ(PixelAt(rgba, size, size - 2, size - 2) >> 24, 0u);
}

TEST(WindowIcon, DecodesEachImageKind) {
    struct Case {
        const char* name;
        Bytes data;
    } cases[] = {
        {"BMP 32 bits with alpha", MakeBmp(16, 32, Quadrants)},
        {"BMP 24 bits with mask", MakeBmp(16, 24, Quadrants)},
        {"PNG", MakePng(16, Quadrants)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = MakeIco({{16, c.data}});
        Bytes rgba;
        int w = 0, h = 0;
        ASSERT_TRUE(QEL::DecodeIconFile(file.data(), file.size(), 16, rgba, w, h));
        EXPECT_EQ(w, 16);
        EXPECT_EQ(h, 16);
        ExpectQuadrants(rgba, 16);
    }
}

TEST(WindowIcon, PaletteImageUsesItsMask) {
    Bytes file = MakeIco({{16, MakeBmp4(16)}});
    Bytes rgba;
    int w = 0, h = 0;
    ASSERT_TRUE(QEL::DecodeIconFile(file.data(), file.size(), 16, rgba, w, h));
    EXPECT_EQ(PixelAt(rgba, 16, 2, 2), 0xFF0000FFu);
    EXPECT_EQ(PixelAt(rgba, 16, 2, 12), 0xFF00FF00u);
    EXPECT_EQ(PixelAt(rgba, 16, 12, 2) >> 24, 0u);
}

uint32_t Red(int, int) {
    return 0xFF0000FFu;
}
uint32_t Green(int, int) {
    return 0xFF00FF00u;
}

TEST(WindowIcon, PrefersTheAskedSizeThenScales) {
    // The 16-pixel image is green, the others red: the 16 one is taken whatever the order.
    Bytes file = MakeIco({{32, MakeBmp(32, 32, Red)}, {16, MakeBmp(16, 32, Green)}, {48, MakePng(48, Red)}});
    Bytes rgba;
    int w = 0, h = 0;
    ASSERT_TRUE(QEL::DecodeIconFile(file.data(), file.size(), 16, rgba, w, h));
    EXPECT_EQ(PixelAt(rgba, 16, 5, 5), 0xFF00FF00u);

    // Only a 32-pixel image: scaled down to 16, keeping the quadrants.
    Bytes big = MakeIco({{32, MakePng(32, [](int x, int y) { return Quadrants(x / 2, y / 2); })}});
    ASSERT_TRUE(QEL::DecodeIconFile(big.data(), big.size(), 16, rgba, w, h));
    EXPECT_EQ(w, 16);
    ExpectQuadrants(rgba, 16);
}

TEST(WindowIcon, DamagedFilesAreRefusedWithoutReadingPastThem) {
    Bytes good = MakeIco({{16, MakeBmp(16, 24, Quadrants)}, {16, MakePng(16, Quadrants)}});
    Bytes rgba;
    int w = 0, h = 0;
    // Every truncation either decodes (the PNG image is intact or the mask is absent) or is refused.
    for (size_t length = 0; length < good.size(); ++length) {
        Bytes cut(good.begin(), good.begin() + static_cast<long>(length));
        QEL::DecodeIconFile(cut.data(), cut.size(), 16, rgba, w, h);
    }
    Bytes notIcon = {'B', 'M', 0, 0, 0, 0};
    EXPECT_FALSE(QEL::DecodeIconFile(notIcon.data(), notIcon.size(), 16, rgba, w, h));
    // A directory entry pointing past the end, and an image that claims a huge size.
    Bytes pastEnd = good;
    // Bytes 12 and 13 of an entry are the low half of its image offset. Setting them to 0xFFFF in
    // both entries sends both images past the file's end.
    pastEnd[6 + 12] = 0xFF;
    pastEnd[6 + 13] = 0xFF;
    pastEnd[6 + 16 + 12] = 0xFF;
    pastEnd[6 + 16 + 13] = 0xFF;
    EXPECT_FALSE(QEL::DecodeIconFile(pastEnd.data(), pastEnd.size(), 16, rgba, w, h));
    Bytes huge = MakeIco({{16, MakeBmp(16, 24, Quadrants)}});
    // The only image starts at 6 + 16 = 22, and its width occupies bytes 4 to 7 within the BMP, so
    // byte 7 is the width's high byte.
    huge[6 + 16 + 4 + 3] = 0x7F; // the BMP's width
    EXPECT_FALSE(QEL::DecodeIconFile(huge.data(), huge.size(), 16, rgba, w, h));
    Bytes flipped = good;
    // Every 7th byte after the header and both entries is altered; the result is not checked, and
    // the call only has to return.
    for (size_t i = 6 + 32; i < flipped.size(); i += 7) flipped[i] ^= 0x5A;
    QEL::DecodeIconFile(flipped.data(), flipped.size(), 16, rgba, w, h);
}

TEST(WindowIcon, BuiltInIconHasShapeAndTransparentCorners) {
    Bytes rgba;
    int w = 0, h = 0;
    QEL::MakeBuiltInIcon(16, rgba, w, h);
    ASSERT_EQ(w, 16);
    ASSERT_EQ(rgba.size(), 16u * 16 * 4);
    // The corner must be fully transparent and (8, 1) opaque. A pixel counts as white when its red
    // byte and its alpha are both 255.
    EXPECT_EQ(PixelAt(rgba, 16, 0, 0) >> 24, 0u);
    EXPECT_EQ(PixelAt(rgba, 16, 8, 1) >> 24, 255u);
    int white = 0;
    for (int i = 0; i < 16 * 16; ++i) white += rgba[i * 4] == 255 && rgba[i * 4 + 3] == 255;
    EXPECT_GT(white, 10);
}

} // namespace
