// Image loading over the recording renderer: the decoder by extension, the "Missing" picture,
// fitting to the renderer (shrinking, power-of-two padding) and the box resampler.
#include "scene2d/image_load.h"
#include "sprite_test_support.h"
#include "support/temp_dir.h"

#include <cstring>

using namespace QEL;
using namespace QELTest;

namespace {

// Fixture over SpriteTest with a fresh temporary directory for the files each test writes and
// reads back.
class ImageLoad : public SpriteTest {
protected:
    // Builds the name passed to Load; the "raw:" prefix stays in the stored name and in the error
    // texts, as the expected messages show.
    std::string Raw(const std::string& name) const { return "raw:" + (dir_ / name); }
    // The texture the recording renderer holds for the image.
    const RecordingRenderer::Image* Texture(const cImage& image) const {
        // The cast holds only while the fixture's renderer is the recording one, whose textures
        // carry their width and pixels.
        return static_cast<const RecordingRenderer::Image*>(image.texture);
    }
    TempDir dir_;
};

TEST_F(ImageLoad, DecoderChosenByTheEnding) {
    // A PNG under each name: only a ".png" ending in any case reaches the PNG decoder.
    const std::string png = dir_ / "made.png";
    ASSERT_TRUE(RunTool({"convert", "-size", "3x2", "xc:#336699", png}));
    // The same bytes go under every name below, so only the name's ending differs between the
    // cases.
    const std::string bytes = ReadFile(png);
    struct Case {
        const char* name;
        bool png;
    };
    for (const Case& c :
         {Case{"a.PNG", true}, Case{"b.jpeg", false}, Case{"c.tga", false}, Case{"noext", false}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFile(dir_ / c.name, bytes));
        // Cleared for each case so the checks below see only the reports of this load.
        reports_.Errors().clear();
        cImage image;
        // Load returns true even when decoding fails, because the 64-wide Missing picture takes
        // the image's place.
        EXPECT_TRUE(image.Load(Raw(c.name).c_str(), false));
        if (c.png) {
            EXPECT_EQ(image.width, 3u);
            EXPECT_TRUE(reports_.Errors().empty());
        } else {
            EXPECT_EQ(image.width, 64u); // the JPEG decoder refuses it: "Missing"
            EXPECT_EQ(reports_.LastError(), "Failed to load image: " + Raw(c.name));
        }
    }
}

TEST_F(ImageLoad, MissingFileShowsTheMissingPicture) {
    cImage image;
    // The path does not exist; the load still succeeds with the Missing picture and reports the
    // failed lookup.
    EXPECT_TRUE(image.Load("nowhere\\to\\be.png", false));
    EXPECT_EQ(reports_.LastError(), "Could not find image: nowhere\\to\\be.png");
    EXPECT_EQ(image.width, 64u);
    EXPECT_EQ(image.height, 64u);
    // The stored name has its backslashes turned into forward slashes, while the error text keeps
    // them.
    EXPECT_STREQ(image.name.GetText(), "nowhere/to/be.png");
    // The built-in names never reach the file system and keep the name.
    cImage builtin;
    EXPECT_TRUE(builtin.Load("/Missing.png", false));
    EXPECT_TRUE(builtin.name.IsEmpty());
}

TEST_F(ImageLoad, BlackToTransparent) {
    // Two opaque pixels, pure black and one step of blue above it, so only an exact black is keyed
    // out.
    std::vector<std::uint8_t> pixels = {0, 0, 0, 255, 0, 0, 1, 255};
    ASSERT_TRUE(WriteFile(dir_ / "two.rgba", std::string(pixels.begin(), pixels.end())));
    ASSERT_TRUE(
        RunTool({"convert", "-size", "2x1", "-depth", "8", "rgba:" + (dir_ / "two.rgba"), dir_ / "two.png"}));
    cImage image;
    // The second argument set to true asks for black pixels to become transparent.
    ASSERT_TRUE(image.Load(Raw("two.png").c_str(), true));
    const std::vector<std::uint8_t>& texture = Texture(image)->pixels;
    // Byte 3 is the first pixel's alpha, now 0; byte 7 is the second pixel's, still 255.
    EXPECT_EQ(texture[3], 0);
    EXPECT_EQ(texture[7], 255);
    EXPECT_TRUE(image.HasTransparency());
}

TEST_F(ImageLoad, PaddedToPowersOfTwoWithoutNpotMipmaps) {
    // With no non-power-of-two mipmaps and mipmaps on by default, the texture has to be padded to
    // powers of two.
    renderer_.npotMipmaps = 0;
    GetImageDefaults().generateMipmaps = true;
    std::vector<std::uint8_t> pixels(100 * 50 * 4, 200);
    cImage image;
    // 100x50 pads to 128x64 with the picture in the middle, (128 - 100) / 2 = 14 columns and (64 -
    // 50) / 2 = 7 rows in, so uMax is (14 + 100) / 128 and vMax is (7 + 50) / 64.
    image.LoadFromData(100, 50, pixels.data(), 0);
    // Put back straight after the load so the global default does not reach later tests.
    GetImageDefaults().generateMipmaps = false;
    EXPECT_EQ(image.textureWidth, 128u);
    EXPECT_EQ(image.textureHeight, 64u);
    EXPECT_FLOAT_EQ(image.uMin, 14.0f / 128.0f);
    EXPECT_FLOAT_EQ(image.vMin, 7.0f / 64.0f);
    EXPECT_FLOAT_EQ(image.uMax, 114.0f / 128.0f);
    EXPECT_FLOAT_EQ(image.vMax, 57.0f / 64.0f);
    EXPECT_TRUE(image.flags & kImageUsesUVBounds);
    ASSERT_EQ(Texture(image)->width, 128);
    // The margins repeat the edge pixels.
    EXPECT_EQ(Texture(image)->pixels[0], 200);
}

TEST_F(ImageLoad, ShrunkToTheLargestSize) {
    // About 64 MB of one grey value, so any resampled pixel must keep 90.
    std::vector<std::uint8_t> pixels(std::size_t(8000) * 2000 * 4, 90);
    cImage image;
    // The name appears in the warning text checked below.
    image.name.Assign("big.png");
    image.LoadFromData(8000, 2000, pixels.data(), 0);
    // The wider side, 8000, is brought down to 4096: the scale is 4096 / 8000 = 0.512, and 2000 x
    // 0.512 = 1024.
    EXPECT_EQ(image.width, 4096u);
    EXPECT_EQ(image.height, 1024u);
    EXPECT_FLOAT_EQ(image.loadScale, 0.512f);
    ASSERT_FALSE(reports_.Warnings().empty());
    EXPECT_EQ(reports_.Warnings().back(), "Image big.png is too large, resizing to 4096x1024");
    EXPECT_EQ(Texture(image)->pixels[5], 90);
}

TEST_F(ImageLoad, BoxResamplerAveragesOnlyVisibleColour) {
    // Two pixels to one: alpha averages over both, colour over the visible one only.
    const std::uint8_t source[8] = {200, 100, 50, 255, 0, 0, 0, 0};
    std::uint8_t out[4] = {};
    BoxResampleRGBA(source, 2, 1, out, 1, 1);
    EXPECT_EQ(out[0], 200);
    EXPECT_EQ(out[2], 50);
    EXPECT_EQ(out[3], 127);
    // Growing repeats the nearest pixels.
    std::uint8_t wide[16] = {};
    BoxResampleRGBA(source, 2, 1, wide, 4, 1);
    // By the plain filter below, output pixel 1 lies half over each source pixel yet takes its
    // colour from the opaque one only; output pixel 3 lies wholly on the transparent one, so its
    // alpha, byte 15, is 0.
    EXPECT_EQ(wide[4], 200);
    EXPECT_EQ(wide[15], 0);
}

} // namespace

namespace {

// The filter written plainly: one division per channel, positions from the same float steps.
std::vector<std::uint8_t> PlainPass(const std::vector<std::uint8_t>& source, std::uint32_t n, std::uint32_t m,
                                    std::uint32_t lines, bool alongRows) {
    // Resamples one axis only, n source pixels to m along each of lines rows (alongRows) or
    // columns, in fixed point where one source pixel is 1024 units.
    std::vector<std::uint8_t> out(std::size_t(m) * lines * 4);
    // s is the width of one output pixel in those units; for n = 5 and m = 2 it is 2560.
    const float s = static_cast<float>(n) * 1024.0f / static_cast<float>(m);
    // The last unit inside the source; clamping to it keeps k below n.
    const std::int64_t lastPosition = std::int64_t(n) * 1024 - 1;
    for (std::uint32_t i = 0; i < m; ++i) {
        // Shrinking covers i * s to (i + 1) * s, and growing covers one source pixel's width from
        // start. For n = 5 and m = 2, output 1 runs from 2560 to 5120, which is clamped to 5119.
        std::int64_t start = std::min(static_cast<std::int64_t>(static_cast<float>(i) * s), lastPosition);
        std::int64_t end = std::min(
            n >= m ? static_cast<std::int64_t>(static_cast<float>(i + 1) * s) : start + 1024, lastPosition);
        for (std::uint32_t line = 0; line < lines; ++line) {
            std::uint64_t a = 0, w = 0, cw = 0, c[3] = {0, 0, 0};
            for (std::int64_t k = start / 1024; k <= end / 1024; ++k) {
                // The first and last source pixels count only their covered part. In that example
                // pixel 2 weighs 1024 - 512 = 512, pixel 3 weighs 1024 and pixel 4 weighs 5119 %
                // 1024 = 1023; a span inside one pixel weighs 1024.
                std::uint64_t weight = start / 1024 == end / 1024 ? 1024
                                       : k == start / 1024        ? 1024 - start % 1024
                                       : k == end / 1024          ? end % 1024
                                                                  : 1024;
                // Rows are n wide; in the column pass the source is lines wide and k picks the
                // row.
                const std::size_t index = alongRows ? (std::size_t(line) * n + std::size_t(k)) * 4
                                                    : (std::size_t(k) * lines + line) * 4;
                a += weight * source[index + 3];
                w += weight;
                // Transparent pixels add to alpha but not to colour, so they do not darken the
                // average.
                if (source[index + 3]) {
                    cw += weight;
                    for (int ch = 0; ch < 3; ++ch) c[ch] += weight * source[index + ch];
                }
            }
            const std::size_t to =
                alongRows ? (std::size_t(line) * m + i) * 4 : (std::size_t(i) * lines + line) * 4;
            out[to + 3] = static_cast<std::uint8_t>(a / w);
            // With no visible pixel in the span the colour is 0; both divisions truncate.
            for (int ch = 0; ch < 3; ++ch) out[to + ch] = static_cast<std::uint8_t>(cw ? c[ch] / cw : 0);
        }
    }
    return out;
}

TEST(BoxResampler, MatchesThePlainFilterExactly) {
    // A fixed seed makes every run test the same data.
    std::uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    // Source width and height, then target width and height, mixing shrinking and growing on each
    // axis, down to a 1x1 source.
    const std::uint32_t sizes[][4] = {
        {37, 23, 11, 7}, {5, 9, 17, 13}, {64, 3, 63, 5}, {300, 200, 7, 190}, {1, 1, 3, 3}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1] << " -> " << size[2] << "x" << size[3]);
        std::vector<std::uint8_t> source(std::size_t(size[0]) * size[1] * 4);
        // Only the top byte of each step is used, since the low bits of a power-of-two-modulus
        // generator cycle quickly.
        for (std::uint8_t& b : source) b = static_cast<std::uint8_t>(next() >> 24);
        // Every twelfth byte from index 3 is the alpha of every third pixel.
        for (std::size_t i = 3; i < source.size(); i += 12) source[i] = 0; // some transparent pixels
        std::vector<std::uint8_t> ours(std::size_t(size[2]) * size[3] * 4);
        BoxResampleRGBA(source.data(), size[0], size[1], ours.data(), size[2], size[3]);
        // The reference works rows first, then columns over the intermediate width, so the
        // resampler must match that order and its rounding byte for byte.
        const std::vector<std::uint8_t> middle = PlainPass(source, size[0], size[2], size[1], true);
        EXPECT_EQ(ours, PlainPass(middle, size[1], size[3], size[2], false));
    }
}

} // namespace
