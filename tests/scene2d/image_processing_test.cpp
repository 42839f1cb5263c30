// Pixel work on images over the recording renderer, which keeps every texture's pixels: colour
// images, copies, channel masks, colour keys, resizing, resized loads, letter cells, sampling
// setters and render images.
#include "core/engine_timer.h"
#include "scene2d/image_load.h"
#include "sprite_test_support.h"
#include "support/temp_dir.h"

#include <array>
#include <cmath>
#include <limits>

using namespace QEL;
using namespace QELTest;

namespace {

// Fixture with a helper that builds images in the image table, and a temporary directory for
// files.
class ImageProcessing : public SpriteTest {
protected:
    // A w x h image in the table whose pixel i is pixels[i].
    cImage* Make(std::uint32_t id, std::uint32_t w, std::uint32_t h, const std::vector<Pixel>& pixels) {
        // Each Pixel gives four ints, and each int is written as one RGBA byte.
        std::vector<std::uint8_t> bytes;
        for (const Pixel& p : pixels) {
            for (int c : p) bytes.push_back(static_cast<std::uint8_t>(c));
        }
        auto* image = new cImage();
        image->id = id;
        // The image is registered in the table under id before its pixels are loaded.
        ImageTable().Insert(image, id);
        image->LoadFromData(w, h, bytes.data(), 0);
        return image;
    }
    std::string Raw(const std::string& name) const { return "raw:" + (dir_ / name); }
    TempDir dir_;
};

TEST_F(ImageProcessing, ColourImagesClampEachComponentAsUnsigned) {
    cImage image;
    // The arguments are unsigned, so -1 becomes 4294967295 and, like 300, is clamped to 255 rather
    // than to 0.
    image.CreateColorImage(static_cast<std::uint32_t>(-1), 300, 0, 255);
    EXPECT_EQ(image.width, 1u);
    EXPECT_EQ(ImagePixels(image), (std::vector<Pixel>{{255, 255, 0, 255}}));
}

TEST_F(ImageProcessing, CopyTakesTheRectangleOfTheSourceOrOfItsAtlas) {
    // Red counts from 1 to 8 in reading order, so each copied pixel shows where it came from.
    cImage* atlas = Make(1, 4, 2,
                         {{1, 0, 0, 255},
                          {2, 0, 0, 255},
                          {3, 0, 0, 255},
                          {4, 0, 0, 255},
                          {5, 0, 0, 255},
                          {6, 0, 0, 255},
                          {7, 0, 0, 255},
                          {8, 0, 0, 255}});
    cImage copy;
    // Row 1 starts at pixel 5, so columns 1 and 2 give 6 and 7.
    copy.CopyFrom(atlas, 1, 1, 2, 1);
    EXPECT_EQ(ImagePixels(copy), (std::vector<Pixel>{{6, 0, 0, 255}, {7, 0, 0, 255}}));
    // From a sub-image the coordinates are the sub-image's own.
    cImage part;
    part.SetSubImageRect(atlas, 2, 0, 2, 2);
    cImage fromPart;
    // part covers atlas columns 2 and 3; its column 1 is atlas column 3, which holds 4 and 8.
    fromPart.CopyFrom(&part, 1, 0, 1, 2);
    EXPECT_EQ(ImagePixels(fromPart), (std::vector<Pixel>{{4, 0, 0, 255}, {8, 0, 0, 255}}));
    // A rectangle reaching past the source is cut at its edge, never read beyond it.
    cImage clipped;
    // Only pixel (3, 1) lies inside the 4x2 source, so the 5x5 request yields a single pixel.
    clipped.CopyFrom(atlas, 3, 1, 5, 5);
    EXPECT_EQ(ImagePixels(clipped), (std::vector<Pixel>{{8, 0, 0, 255}}));
}

TEST_F(ImageProcessing, MaskCopiesOneChannelAtAnOffsetAndRebuildsTheAlphaMask) {
    std::vector<Pixel> sourcePixels;
    // Red steps by 20, so column x holds x * 20: column 10 is 200 and column 11 is 220.
    for (int x = 0; x < 12; ++x) sourcePixels.push_back({x * 20, 0, 0, 255});
    cImage* source = Make(1, 12, 1, sourcePixels);
    cImage* destination = Make(2, 3, 1, {{9, 9, 9, 255}, {9, 9, 9, 255}, {9, 9, 9, 255}});
    EXPECT_FALSE(destination->HasTransparency());
    // Offset -10: the source is read from column 10, written from column 0.
    destination->SetMaskFromImage(source, 4, 1, -10, 0);
    EXPECT_EQ(ImagePixels(*destination),
              (std::vector<Pixel>{{9, 9, 9, 200}, {9, 9, 9, 220}, {9, 9, 9, 255}}));
    EXPECT_TRUE(destination->HasTransparency());
    // Alpha 0 from the source's first column: the pixel test sees it at once.
    destination->SetMaskFromImage(source, 4, 1, 1, 0);
    EXPECT_EQ(ImagePixels(*destination)[1][3], 0);
    EXPECT_EQ(destination->GetAlphaMaskBit(1, 0), 0);
    EXPECT_NE(destination->GetAlphaMaskBit(0, 0), 0);
}

TEST_F(ImageProcessing, TransparentColourKeysOneColourAndMakesTheRestOpaque) {
    cImage* image = Make(1, 3, 1, {{255, 0, 255, 255}, {10, 20, 30, 128}, {255, 0, 255, 7}});
    // Pixels equal to the key lose their alpha whatever it was (255 and 7 here), and every other
    // pixel becomes fully opaque, even the one at 128; -4 clamps to 0 here.
    image->SetTransparentColor(300, -4, 255); // clamped to (255, 0, 255)
    EXPECT_EQ(ImagePixels(*image),
              (std::vector<Pixel>{{255, 0, 255, 0}, {10, 20, 30, 255}, {255, 0, 255, 0}}));
    EXPECT_EQ(image->GetAlphaMaskBit(0, 0), 0);
    EXPECT_NE(image->GetAlphaMaskBit(1, 0), 0);
}

TEST_F(ImageProcessing, ResizeResamplesAndScalesTheEntries) {
    cImage* image = Make(1, 4, 2, std::vector<Pixel>(8, Pixel{40, 50, 60, 255}));
    image->subImages = new SubImageEntry{Utf8String("hero"), 2, 1, 2, 1, nullptr};
    // Going from 4x2 to 8x1 doubles x and halves y, so the entry at (2, 1) sized 2x1 becomes (4,
    // 0.5) sized 4x0.5.
    image->Resize(8, 1);
    EXPECT_EQ(image->width, 8u);
    EXPECT_EQ(image->height, 1u);
    EXPECT_EQ(ImagePixels(*image)[7], (Pixel{40, 50, 60, 255}));
    const SubImageEntry* entry = image->subImages;
    EXPECT_FLOAT_EQ(entry->x, 4.0f);
    EXPECT_FLOAT_EQ(entry->width, 4.0f);
    EXPECT_FLOAT_EQ(entry->y, 0.5f);
    EXPECT_FLOAT_EQ(entry->height, 0.5f);
    // A sub-image is never resized.
    cImage part;
    part.SetSubImageRect(image, 0, 0, 2, 1);
    // A sub-image's size is its rectangle of the parent, and Resize leaves it as it was.
    part.Resize(50, 50);
    EXPECT_EQ(part.width, 2u);
}

TEST_F(ImageProcessing, ResizePastTheRenderersLimitGoesStraightToTheSizeThatFits) {
    // The asked size is shrunk to the limit as a load would shrink it, before any pixel is made:
    // sizes no memory holds give the picture that fits, frames included.
    renderer_.maxImageSize = 100;
    InstallImageLoaderHooks();
    struct Hooks {
        // Restores the loader hooks at scope exit, also when an ASSERT below returns early.
        ~Hooks() { GetImageLoaderHooks() = ImageLoaderHooks(); }
    } hooks;
    ASSERT_TRUE(RunTool(
        {"convert", "-delay", "10", "-size", "4x2", "xc:red", "-size", "4x2", "xc:lime", dir_ / "anim.gif"}));
    struct Case {
        std::uint32_t w, h, fittedW, fittedH;
    } cases[] = {
        {2147483647, 2, 100, 1}, {2147483647, 2147483647, 100, 100}, {300, 1000, 30, 100}, {100, 7, 100, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        cImage* image = Make(1, 4, 2, std::vector<Pixel>(8, Pixel{40, 50, 60, 255}));
        image->subImages = new SubImageEntry{Utf8String("hero"), 2, 1, 2, 1, nullptr};
        reports_.Warnings().clear();
        image->Resize(c.w, c.h);
        EXPECT_EQ(image->width, c.fittedW);
        EXPECT_EQ(image->height, c.fittedH);
        EXPECT_EQ(ImagePixels(*image).back(), (Pixel{40, 50, 60, 255}));
        // Entries scale with the fitted size, not the requested one: x = 2 * fittedW / 4.
        EXPECT_FLOAT_EQ(image->subImages->x, 2.0f * float(c.fittedW) / 4.0f);
        EXPECT_FLOAT_EQ(image->subImages->height, float(c.fittedH) / 2.0f);
        if (c.fittedW != c.w) {
            EXPECT_EQ(reports_.Warnings(),
                      std::vector<std::string>{"Image  is too large, resizing to " +
                                               std::to_string(c.fittedW) + "x" + std::to_string(c.fittedH)});
        } else {
            EXPECT_TRUE(reports_.Warnings().empty());
        }
        // Taken out of the table and freed each round so that the next Make can reuse id 1.
        ImageTable().Erase(1);
        delete image;

        cImage anim;
        ASSERT_TRUE(anim.Load(Raw("anim.gif").c_str(), false));
        ASSERT_EQ(anim.frameCount, 2u);
        anim.Resize(c.w, c.h);
        EXPECT_EQ(anim.width, c.fittedW);
        EXPECT_EQ(anim.height, c.fittedH);
        // The next frame is shown at the same size.
        StepAnimatedImages();
        AdvanceTimerForTest(0.15);
        StepAnimatedImages();
        ASSERT_EQ(anim.currentFrame, 1u);
        EXPECT_EQ(anim.width, c.fittedW);
        // The new frame is fitted to the resized size too, with every pixel lime.
        EXPECT_EQ(ImagePixels(anim),
                  std::vector<Pixel>(std::size_t(c.fittedW) * c.fittedH, Pixel{0, 255, 0, 255}));
    }
}

TEST_F(ImageProcessing, ResizedLoadScalesThePictureAndRefusesBadScales) {
    ASSERT_TRUE(RunTool({"convert", "-size", "301x101", "xc:#204060", dir_ / "wide.png"}));
    cImage half;
    ASSERT_TRUE(half.LoadImageResized(Raw("wide.png").c_str(), 0.5f, 0.5f, 0));
    // 301 x 0.5 = 150.5 and 101 x 0.5 = 50.5, and both end as the lower whole number.
    EXPECT_EQ(half.width, 150u);
    EXPECT_EQ(half.height, 50u);
    EXPECT_EQ(ImagePixels(half)[0], (Pixel{0x20, 0x40, 0x60, 255}));
    EXPECT_STREQ(half.name.GetText(), Raw("wide.png").c_str());
    cImage plain;
    // Scales within a hair of 1 keep the original width.
    ASSERT_TRUE(plain.LoadImageResized(Raw("wide.png").c_str(), 1.0002f, 0.9999f, 0));
    EXPECT_EQ(plain.width, 301u);
    cImage refused;
    // A zero scale is refused and the load returns false.
    EXPECT_FALSE(refused.LoadImageResized(Raw("wide.png").c_str(), 0.0f, 1.0f, 0));
    EXPECT_EQ(reports_.LastError(), "Failed to load resized image, scale values must be greater than 0");
    // Over the renderer's limit the larger side becomes the limit.
    renderer_.maxImageSize = 100;
    cImage reduced;
    // Doubling gives 602x202; the larger side becomes 100 and the other side follows the ratio.
    ASSERT_TRUE(reduced.LoadImageResized(Raw("wide.png").c_str(), 2.0f, 2.0f, 0));
    EXPECT_EQ(reduced.width, 100u);
    EXPECT_EQ(reduced.height, 34u); // 100 x 202 / 602 = 33.55
    EXPECT_EQ(reports_.Warnings().back(), "LoadImageResized final image size is larger than the device can "
                                          "support, it will be reduced to 100x34");
    // Scales too large for any size are reduced the same way; one that is not a number is refused.
    for (float huge : {1e30f, std::numeric_limits<float>::infinity()}) {
        cImage wide;
        // An unbounded width falls to the limit of 100, and the height, scaled by 100 over that
        // width, ends as 1.
        ASSERT_TRUE(wide.LoadImageResized(Raw("wide.png").c_str(), huge, 0.5f, 0));
        EXPECT_EQ(wide.width, 100u);
        EXPECT_EQ(wide.height, 1u);
    }
    cImage nan;
    // NaN fails the greater-than-zero check just as zero does.
    EXPECT_FALSE(nan.LoadImageResized(Raw("wide.png").c_str(), 1.0f, std::nanf(""), 0));
    EXPECT_EQ(reports_.LastError(), "Failed to load resized image, scale values must be greater than 0");
}

TEST_F(ImageProcessing, LetterCellsOfAFixedWidthFont) {
    // A plain 160x96 sheet holds 16 columns of 10-pixel cells and 6 rows of 16-pixel cells, 96
    // letters starting from character 32.
    cImage* font = Make(1, 160, 96, std::vector<Pixel>(160 * 96, Pixel{255, 255, 255, 255}));
    cImage** letters = font->GetLetterImages();
    EXPECT_EQ(font->GetLetterImages(), letters); // made once
    // Cell 33 sits at column 33 % 16 = 1 and row 33 / 16 = 2, which is pixel (10, 32).
    const cImage* a = letters[33];               // character 65
    EXPECT_EQ(a->width, 10u);
    EXPECT_EQ(a->height, 16u);
    EXPECT_FLOAT_EQ(a->uMin, 10.0f / 160.0f);
    EXPECT_FLOAT_EQ(a->vMin, 32.0f / 96.0f);
    EXPECT_FLOAT_EQ(a->uMax, 20.0f / 160.0f);
    EXPECT_STREQ(a->name.GetText(), "Fixed Width Letter");
    EXPECT_EQ(a->parent, font);
    // The extended set splits the same 96 pixel rows into 8 rows of 12.
    EXPECT_EQ(font->GetExtendedLetterImages()[0]->height, 12u); // 8 rows
    // With entries the cells are the entries named by character code; others stay empty.
    cImage* sheet = Make(2, 64, 64, std::vector<Pixel>(64 * 64, Pixel{0, 0, 0, 255}));
    // One entry named "65" at (8, 4), 16 wide, fills cell 33; cell 32, character 64, has no entry.
    sheet->subImages = new SubImageEntry{Utf8String("65"), 8, 4, 16, 32, nullptr};
    cImage** named = sheet->GetLetterImages();
    EXPECT_EQ(named[32], nullptr);
    ASSERT_NE(named[33], nullptr);
    EXPECT_EQ(named[33]->width, 16u);
    EXPECT_FLOAT_EQ(named[33]->vMin, 4.0f / 64.0f);
    EXPECT_TRUE(reports_.Errors().empty());
}

TEST_F(ImageProcessing, SamplingSettersChangeRootsAndOnlyReportOnSubImages) {
    cImage* image = Make(1, 4, 4, std::vector<Pixel>(16, Pixel{1, 2, 3, 255}));
    // Mode 0 means nearest; the min filter also sets the mipmap-nearest bit, and any nonzero wrap,
    // such as -1, sets repeat.
    image->SetMagFilter(0);
    image->SetMinFilter(0);
    image->SetWrapU(-1);
    EXPECT_EQ(image->flags & (kImageMagNearest | kImageMinNearest | kImageMipmapNearest | kImageRepeatU),
              kImageMagNearest | kImageMinNearest | kImageMipmapNearest | kImageRepeatU);
    // Mode 1 and wrap 0 clear those bits again.
    image->SetMinFilter(1);
    image->SetWrapU(0);
    EXPECT_EQ(image->flags & (kImageMinNearest | kImageRepeatU), 0u);
    cImage part;
    part.SetSubImageRect(image, 0, 0, 2, 2);
    const std::uint32_t before = part.flags;
    // Each of the four calls on a sub-image leaves the flags as they were and reports one error.
    part.SetMagFilter(0);
    part.SetMinFilter(0);
    part.SetWrapU(1);
    part.SetWrapV(1);
    EXPECT_EQ(part.flags, before);
    EXPECT_EQ(reports_.Errors(),
              (std::vector<std::string>{
                  "Cannot set mag filter on a texture derived from an atlas texture.",
                  "Cannot set min filter on a texture derived from an atlas texture.",
                  "Cannot set UV repeat/clamp mode on a texture derived from an atlas texture.",
                  "Cannot set UV repeat/clamp mode on a texture derived from an atlas texture."}));
}

TEST_F(ImageProcessing, RenderImagesAreEmptyTexturesWithinTheLimit) {
    cImage tiny;
    // A 0x0 request still makes a 1-pixel image with a texture.
    tiny.CreateRenderImage(0, 0, 0, false);
    EXPECT_EQ(tiny.width, 1u);
    EXPECT_NE(tiny.texture, nullptr);
    renderer_.npotMipmaps = 0;
    cImage odd;
    // 100 is not a power of two and the renderer lacks non-power-of-two mipmaps, so mipmapping is
    // dropped with a warning.
    odd.CreateRenderImage(100, 100, 0, true);
    EXPECT_EQ(odd.flags & kImageMipmapped, 0u);
    EXPECT_EQ(
        reports_.Warnings().back(),
        "Renderer does not support non-power of 2 mipmaps, mipmapping on this image will be turned off");
    cImage huge;
    // A width of 5000 is past the renderer's limit, which gives no texture and an error.
    huge.CreateRenderImage(5000, 10, 0, false);
    EXPECT_EQ(huge.texture, nullptr);
    EXPECT_EQ(reports_.LastError(),
              "Failed to create image, width or height is greater than maximum size supported by the device");
}

} // namespace
