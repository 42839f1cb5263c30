// PNG and JPEG decoding against ImageMagick's own reading of files it made, writing checked by
// pngcheck, and the refusals: a cut JPEG, a CgBI PNG, a PNG block cut short.
#include "scene2d/image_codecs.h"
#include "sprite_test_support.h"
#include "support/temp_dir.h"

#include <cstdlib>
#include <cstring>

using namespace QEL;
using namespace QELTest;

namespace {

// Owns one decoder result: the destructor frees pixels with delete[], so pixels must stay null or
// hold a new[] buffer from the decoders. ok keeps the result for a later assertion.
struct Decoded {
    bool ok = false;
    DecodedImage image;
    ~Decoded() { delete[] image.pixels; }
};

std::string Bytes(const std::string& path) {
    return ReadFile(path);
}

// ImageMagick's RGBA bytes of a file.
std::string MagickRGBA(const TempDir& dir, const std::string& file) {
    // The output name is the input name plus ".rgba". "-depth 8" makes even the 16-bit PNG come
    // out at 8 bits per channel, so the expected bytes are always width x height x 4.
    const std::string out = dir / (file + ".rgba");
    EXPECT_TRUE(RunTool({"convert", dir / file, "-depth", "8", "rgba:" + out})) << file;
    return Bytes(out);
}

// "" when equal, else where and how the bytes first differ.
std::string FirstDifference(const std::string& expected, const std::uint8_t* actual) {
    // Only expected.size() bytes of actual are read, so callers first assert that the decoded
    // buffer is that long.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (static_cast<std::uint8_t>(expected[i]) != actual[i]) {
            return "byte " + std::to_string(i) + ": " +
                   std::to_string(static_cast<std::uint8_t>(expected[i])) + " expected, " +
                   std::to_string(actual[i]) + " decoded";
        }
    }
    return "";
}

// Each test gets its own captured reports and scratch folder, so warnings counted in one test
// never include another test's.
class ImageCodecs : public testing::Test {
protected:
    CapturedReports reports_;
    TempDir dir_;
};

TEST_F(ImageCodecs, PngVariantsDecodeAsImageMagickReadsThem) {
    struct Case {
        const char* file;
        std::vector<std::string> make; // ImageMagick arguments before the output name
        bool alpha;
    };
    const std::vector<Case> cases = {
        {"palette.png",
         {"-size", "16x8", "xc:none", "-fill", "red", "-draw", "rectangle 0,0 7,7", "-fill", "#0000FF",
          "-draw", "rectangle 8,0 11,7", "PNG8:"},
         true},
        {"rgb16.png", {"-size", "16x8", "gradient:#102030-#F0E0D0", "-depth", "16", "PNG48:"}, false},
        {"grey1.png",
         {"-size", "16x8", "pattern:checkerboard", "-monochrome", "-define", "png:bit-depth=1", "-define",
          "png:color-type=0", "PNG:"},
         false},
        {"greyalpha.png",
         {"-size", "16x8", "gradient:black-white", "-alpha", "set", "-channel", "A", "-evaluate", "set",
          "40%", "+channel", "-define", "png:color-type=4", "PNG:"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> words = {"convert"};
        words.insert(words.end(), c.make.begin(), c.make.end() - 1);
        // The last entry of make is a format prefix such as "PNG48:", joined to the output path so
        // ImageMagick writes that PNG kind; the other entries go between "convert" and it.
        words.push_back(c.make.back() + (dir_ / c.file));
        ASSERT_TRUE(RunTool(words));
        Decoded d;
        d.ok = DecodePngFile((dir_ / c.file).c_str(), &d.image);
        ASSERT_TRUE(d.ok);
        // Only the palette file ("xc:none") and the grey-alpha file carry transparency, so only
        // those two should decode with hasAlpha set.
        EXPECT_EQ(d.image.hasAlpha, c.alpha);
        const std::string expected = MagickRGBA(dir_, c.file);
        // Decoded output is compared as 8-bit RGBA whatever the file's depth, so 16 x 8 pixels
        // give 512 bytes.
        ASSERT_EQ(expected.size(), std::size_t(d.image.width) * d.image.height * 4);
        EXPECT_EQ(FirstDifference(expected, d.image.pixels), "");
        std::uint32_t w = 0, h = 0;
        EXPECT_TRUE(ReadPngSize((dir_ / c.file).c_str(), &w, &h));
        EXPECT_EQ(w, 16u);
        EXPECT_EQ(h, 8u);
    }
}

TEST_F(ImageCodecs, JpegsDecodeWithinOneOfImageMagick) {
    for (const char* colour : {"gray", "rgb"}) {
        SCOPED_TRACE(colour);
        const std::string file = std::string(colour) + ".jpg";
        ASSERT_TRUE(RunTool({"convert", "-size", "32x16", "gradient:#204060-#E0C0A0", "-colorspace", colour,
                             "-quality", "90", dir_ / file}));
        Decoded d;
        d.ok = DecodeJpegFile((dir_ / file).c_str(), &d.image);
        ASSERT_TRUE(d.ok);
        EXPECT_FALSE(d.image.hasAlpha);
        const std::string expected = MagickRGBA(dir_, file);
        ASSERT_EQ(expected.size(), std::size_t(32) * 16 * 4);
        // Decoders may round differently, so the test keeps the largest gap over every byte, alpha
        // included, and allows at most 1; for 32 x 16 that is 2048 bytes.
        int worst = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            worst = std::max(worst, std::abs(static_cast<std::uint8_t>(expected[i]) - d.image.pixels[i]));
        }
        EXPECT_LE(worst, 1);
        std::uint32_t w = 0, h = 0;
        EXPECT_TRUE(ReadJpegSize((dir_ / file).c_str(), &w, &h));
        EXPECT_EQ(w, 32u);
    }
}

TEST_F(ImageCodecs, CutJpegReportsOnceAndFails) {
    const std::string whole = dir_ / "whole.jpg";
    ASSERT_TRUE(RunTool({"convert", "-size", "64x64", "plasma:", "-quality", "95", whole}));
    const std::string bytes = Bytes(whole);
    // Keeping the first half of the bytes gives a file that starts like the JPEG but ends early.
    ASSERT_TRUE(WriteFile(dir_ / "cut.jpg", bytes.substr(0, bytes.size() / 2)));
    Decoded d;
    EXPECT_FALSE(DecodeJpegFile((dir_ / "cut.jpg").c_str(), &d.image));
    // A failed decode must leave no buffer. It must also raise exactly one warning, and that
    // warning must start with "JPEG Error: " (rfind from position 0 is a starts-with test).
    EXPECT_EQ(d.image.pixels, nullptr);
    ASSERT_EQ(reports_.Warnings().size(), 1u);
    EXPECT_EQ(reports_.Warnings()[0].rfind("JPEG Error: ", 0), 0u);
}

TEST_F(ImageCodecs, WrittenPngIsCleanAndReadsBack) {
    std::vector<std::uint8_t> rgba(5 * 3 * 4);
    // Multiplying by 7 wraps at 256 (index 37 gives 259, stored as 3), so every channel, alpha
    // included, takes varied values for the byte-for-byte compare below.
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 7);
    const std::string path = dir_ / "out.png";
    ASSERT_TRUE(WritePngFile(path.c_str(), 5, 3, rgba.data()));
    EXPECT_TRUE(RunTool({"pngcheck", "-q", path}));
    Decoded d;
    ASSERT_TRUE(DecodePngFile(path.c_str(), &d.image));
    EXPECT_TRUE(d.image.hasAlpha);
    EXPECT_EQ(std::memcmp(d.image.pixels, rgba.data(), rgba.size()), 0);

    // A write that cannot finish leaves no file behind and says so.
    EXPECT_FALSE(WritePngFile((dir_ / "missing/folder/x.png").c_str(), 5, 3, rgba.data()));
    // The write into folders that do not exist must fail and add at least one error report.
    EXPECT_FALSE(reports_.Errors().empty());
}

TEST_F(ImageCodecs, RefusedPngs) {
    const std::string path = dir_ / "small.png";
    ASSERT_TRUE(RunTool({"convert", "-size", "4x4", "xc:red", path}));
    const std::string png = Bytes(path);

    // A CgBI chunk ahead of the header is refused with the engine's own text.
    std::string cgbi = png.substr(0, 8) + std::string("\0\0\0\4CgBI\0\0\0\0\0\0\0\0", 16) + png.substr(8);
    // The 16 bytes go right after the 8-byte signature, so the CgBI chunk comes ahead of the
    // header chunk.
    ASSERT_TRUE(WriteFile(dir_ / "cgbi.png", cgbi));
    Decoded d;
    EXPECT_FALSE(DecodePngFile((dir_ / "cgbi.png").c_str(), &d.image));
    EXPECT_EQ(reports_.LastError(), "Cannot load Apple's proprietary CgBI PNGs");

    // A block cut anywhere is never read past its end.
    for (std::size_t cut : {std::size_t(7), std::size_t(20), png.size() / 2, png.size() - 1}) {
        // A cut at 7 ends inside the 8-byte signature and a cut at 20 ends inside the header
        // chunk; the other two cut halfway and one byte short of the end. Each must fail when
        // decoded from memory.
        std::vector<std::uint8_t> block(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(cut));
        Decoded part;
        EXPECT_FALSE(DecodePngMemory(block.data(), block.size(), &part.image)) << cut;
    }
    Decoded whole;
    // The same bytes uncut decode, so the failures above come from the cuts alone.
    EXPECT_TRUE(DecodePngMemory(reinterpret_cast<const std::uint8_t*>(png.data()), png.size(), &whole.image));
}

} // namespace
