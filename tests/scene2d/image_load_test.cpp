// Image loading over the recording renderer: the decoder by extension, the "Missing" picture,
// fitting to the renderer (shrinking, power-of-two padding) and the box resampler.
#include "scene2d/image_load.h"
#include "sprite_test_support.h"
#include "support/temp_dir.h"

#include <cstring>

using namespace QEL;
using namespace QELTest;

namespace {

class ImageLoad : public SpriteTest {
protected:
    std::string Raw(const std::string& name) const { return "raw:" + (dir_ / name); }
    // The texture the recording renderer holds for the image.
    const RecordingRenderer::Image* Texture(const cImage& image) const {
        return static_cast<const RecordingRenderer::Image*>(image.texture);
    }
    TempDir dir_;
};

TEST_F(ImageLoad, DecoderChosenByTheEnding) {
    // A PNG under each name: only a ".png" ending in any case reaches the PNG decoder.
    const std::string png = dir_ / "made.png";
    ASSERT_TRUE(RunTool({"convert", "-size", "3x2", "xc:#336699", png}));
    const std::string bytes = ReadFile(png);
    struct Case {
        const char* name;
        bool png;
    };
    for (const Case& c :
         {Case{"a.PNG", true}, Case{"b.jpeg", false}, Case{"c.tga", false}, Case{"noext", false}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFile(dir_ / c.name, bytes));
        reports_.Errors().clear();
        cImage image;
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
    EXPECT_TRUE(image.Load("nowhere\\to\\be.png", false));
    EXPECT_EQ(reports_.LastError(), "Could not find image: nowhere\\to\\be.png");
    EXPECT_EQ(image.width, 64u);
    EXPECT_EQ(image.height, 64u);
    EXPECT_STREQ(image.name.GetText(), "nowhere/to/be.png");
    // The built-in names never reach the file system and keep the name.
    cImage builtin;
    EXPECT_TRUE(builtin.Load("/Missing.png", false));
    EXPECT_TRUE(builtin.name.IsEmpty());
}

TEST_F(ImageLoad, BlackToTransparent) {
    std::vector<std::uint8_t> pixels = {0, 0, 0, 255, 0, 0, 1, 255};
    ASSERT_TRUE(WriteFile(dir_ / "two.rgba", std::string(pixels.begin(), pixels.end())));
    ASSERT_TRUE(
        RunTool({"convert", "-size", "2x1", "-depth", "8", "rgba:" + (dir_ / "two.rgba"), dir_ / "two.png"}));
    cImage image;
    ASSERT_TRUE(image.Load(Raw("two.png").c_str(), true));
    const std::vector<std::uint8_t>& texture = Texture(image)->pixels;
    EXPECT_EQ(texture[3], 0);
    EXPECT_EQ(texture[7], 255);
    EXPECT_TRUE(image.HasTransparency());
}

TEST_F(ImageLoad, PaddedToPowersOfTwoWithoutNpotMipmaps) {
    renderer_.npotMipmaps = 0;
    GetImageDefaults().generateMipmaps = true;
    std::vector<std::uint8_t> pixels(100 * 50 * 4, 200);
    cImage image;
    image.LoadFromData(100, 50, pixels.data(), 0);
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
    std::vector<std::uint8_t> pixels(std::size_t(8000) * 2000 * 4, 90);
    cImage image;
    image.name.Assign("big.png");
    image.LoadFromData(8000, 2000, pixels.data(), 0);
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
    EXPECT_EQ(wide[4], 200);
    EXPECT_EQ(wide[15], 0);
}

} // namespace
