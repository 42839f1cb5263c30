// Image files beside the PNG and JPEG decoders, made by ImageMagick: BMP and GIF decoding,
// animated GIF frames and their timing, sub-image lists and atlas files, saving, and sizes read
// from headers.
#include "core/engine_timer.h"
#include "foundation/file.h"
#include "foundation/folders.h"
#include "scene2d/image_codecs.h"
#include "scene2d/image_load.h"
#include "sprite_test_support.h"
#include "support/temp_dir.h"

#include <array>

using namespace QEL;
using namespace QELTest;

namespace {

// Each test installs the image loader hooks, and after the base teardown they are replaced with a
// default-constructed ImageLoaderHooks, so hooks never outlive a test.
class ImageFiles : public SpriteTest {
protected:
    void SetUp() override {
        SpriteTest::SetUp();
        InstallImageLoaderHooks();
    }
    void TearDown() override {
        SpriteTest::TearDown();
        GetImageLoaderHooks() = ImageLoaderHooks();
    }
    // Every path handed to the engine's loaders in these tests is a scratch-folder path with the
    // "raw:" prefix.
    std::string Raw(const std::string& name) const { return "raw:" + (dir_ / name); }
    // Returns DecodeBmpFile's code: 0 on success, otherwise one of the refusal numbers listed in
    // BmpRefusals. When asked, it copies the RGBA bytes into Pixels and reports the width, then
    // frees the buffer with delete[].
    int DecodeBmp(const std::string& name, std::vector<Pixel>* pixels = nullptr, std::uint32_t* w = nullptr) {
        std::uint8_t* raw = nullptr;
        std::uint32_t width = 0, height = 0;
        int code = DecodeBmpFile(Raw(name).c_str(), &raw, &width, &height);
        if (pixels) {
            // The raw check keeps a failed decode, which leaves raw null, from adding pixels;
            // width x height x 4 is the RGBA byte count.
            for (std::size_t i = 0; raw && i < std::size_t(width) * height * 4; i += 4)
                pixels->push_back({raw[i], raw[i + 1], raw[i + 2], raw[i + 3]});
        }
        if (w) *w = width;
        delete[] raw;
        return code;
    }
    TempDir dir_;
};

TEST_F(ImageFiles, BmpPicturesOf24And32Bits) {
    // 3 x 2: red green blue over white black grey, so row order and row filler both show.
    const std::vector<std::string> picture = {"-size",    "1x1",       "xc:red",  "xc:lime", "xc:blue",
                                              "+append",  "(",         "-size",   "1x1",     "xc:white",
                                              "xc:black", "xc:gray50", "+append", ")",       "-append"};
    std::vector<std::string> bmp24 = {"convert"};
    bmp24.insert(bmp24.end(), picture.begin(), picture.end());
    // At 24 bits, each 3-pixel row holds 9 bytes of colour and is padded to 12, so a decoder must
    // skip 3 filler bytes per row.
    bmp24.insert(bmp24.end(), {"-type", "TrueColor", "BMP3:" + (dir_ / "a24.bmp")});
    ASSERT_TRUE(RunTool(bmp24));
    std::vector<std::string> bmp32 = {"convert"};
    bmp32.insert(bmp32.end(), picture.begin(), picture.end());
    bmp32.insert(bmp32.end(), {"-alpha", "on", "-define", "bmp:format=bmp3", "-define", "bmp3:alpha=true",
                               "BMP3:" + (dir_ / "a32.bmp")});
    ASSERT_TRUE(RunTool(bmp32));
    // Rows are listed top first, and grey50 is expected as 127; each channel may differ by 1
    // below.
    const std::vector<Pixel> expected = {{255, 0, 0, 255},     {0, 255, 0, 255}, {0, 0, 255, 255},
                                         {255, 255, 255, 255}, {0, 0, 0, 255},   {127, 127, 127, 255}};
    for (const char* name : {"a24.bmp", "a32.bmp"}) {
        SCOPED_TRACE(name);
        std::vector<Pixel> pixels;
        std::uint32_t width = 0;
        ASSERT_EQ(DecodeBmp(name, &pixels, &width), 0);
        EXPECT_EQ(width, 3u);
        ASSERT_EQ(pixels.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            for (int c = 0; c < 4; ++c) EXPECT_NEAR(pixels[i][c], expected[i][c], 1) << i;
        }
    }
    // Through cImage::Load.
    cImage image;
    // cImage::Load reaches the same decoder. Pixel 1 is the lime of the top row, so rows come out
    // top first there too.
    ASSERT_TRUE(image.Load(Raw("a24.bmp").c_str(), false));
    EXPECT_EQ(image.width, 3u);
    EXPECT_EQ(ImagePixels(image)[1], (Pixel{0, 255, 0, 255}));
}

TEST_F(ImageFiles, BmpRefusals) {
    ASSERT_TRUE(RunTool({"convert", "-size", "4x4", "xc:red", "BMP3:" + (dir_ / "ok.bmp")}));
    const std::string good = ReadFile(dir_ / "ok.bmp");
    // ImageMagick writes 124-byte headers; a 108-byte one is refused alike.
    ASSERT_TRUE(RunTool({"convert", "-size", "4x4", "xc:red", "BMP:" + (dir_ / "v5.bmp")}));
    std::string v4 = ReadFile(dir_ / "v5.bmp");
    // The information header's size field begins at offset 14, just after the 14-byte file header;
    // writing 108 there gives a second header size that must be refused with the same code.
    ASSERT_EQ(static_cast<unsigned char>(v4[14]), 124);
    v4[14] = 108;
    ASSERT_TRUE(WriteFile(dir_ / "v4.bmp", v4));
    std::string notBm = good;
    notBm[0] = 'X';
    ASSERT_TRUE(WriteFile(dir_ / "notbm.bmp", notBm));
    ASSERT_TRUE(WriteFile(dir_ / "short.bmp", good.substr(0, good.size() - 5)));
    std::string eightBit = good;
    // Offset 28 (the 14-byte file header plus 14) is the bits-per-pixel field, and 8 there is
    // refused with code 3.
    eightBit[14 + 14] = 8;
    ASSERT_TRUE(WriteFile(dir_ / "eight.bmp", eightBit));
    // A header claiming 100000 x 100000 pixels must not allocate or read past its data.
    std::string huge = good;
    // Width sits at offset 18 and height at offset 22, each 32-bit little-endian. With these bytes
    // both are 100000, which is 10 billion pixels, while the file holds data for only 16.
    for (int i : {18, 22}) {
        huge[i] = static_cast<char>(0xA0);
        huge[i + 1] = static_cast<char>(0x86);
        huge[i + 2] = 0x01;
    }
    ASSERT_TRUE(WriteFile(dir_ / "huge.bmp", huge));
    struct Case {
        const char* name;
        int code;
    };
    // Code 1 covers the 108- and 124-byte headers and an absent file. Code 2 is a file not
    // starting with "BM", 3 is 8 bits per pixel, 4 is the oversized header and 5 is data shorter
    // than the header claims.
    for (const Case& c : {Case{"v4.bmp", 1}, Case{"v5.bmp", 1}, Case{"notbm.bmp", 2}, Case{"eight.bmp", 3},
                          Case{"huge.bmp", 4}, Case{"short.bmp", 5}, Case{"absent.bmp", 1}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeBmp(c.name), c.code);
    }
    reports_.Errors().clear();
    cImage image;
    // cImage::Load still returns true for a refused BMP; it reports "Failed to load bmp" with the
    // code and leaves an image 64 pixels wide.
    EXPECT_TRUE(image.Load(Raw("v4.bmp").c_str(), false));
    EXPECT_EQ(reports_.LastError(), "Failed to load bmp 1");
    EXPECT_EQ(image.width, 64u); // "Missing"
}

// Sizes are checked before a buffer is made: a picture past 1 GiB of RGBA is refused with the
// PNG path's report, one whose data the file cannot hold fails as a short file.
TEST_F(ImageFiles, PicturesTooLargeOrLargerThanTheirFileAllocateNothing) {
    // 65535 x 65535 stays within this side limit, so that picture is refused only by its RGBA size
    // of about 17.2 billion bytes, past 1 GiB.
    renderer_.maxImageSize = 65535; // the side limit of a player without a renderer
    auto le16 = [](int v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
    // 12-byte information headers at 24 bits, and no pixels.
    auto bmp = [&](int w, int h) {
        // "BM" and 12 zero bytes fill the 14-byte file header. Then come a header size of 12 and
        // width, height, planes 1 and 24 bits, each 16-bit little-endian.
        return "BM" + std::string(12, '\0') + std::string("\x0C\0\0\0", 4) + le16(w) + le16(h) + le16(1) +
               le16(24);
    };
    ASSERT_TRUE(WriteFile(dir_ / "huge.bmp", bmp(65535, 65535)));
    // 4000 x 4000 x 4 = 64,000,000 bytes is under 1 GiB, so this one passes the size check and
    // fails with code 5 because no pixel data follows.
    ASSERT_TRUE(WriteFile(dir_ / "empty.bmp", bmp(4000, 4000)));
    EXPECT_EQ(DecodeBmp("huge.bmp"), 4);
    EXPECT_EQ(reports_.Errors(),
              (std::vector<std::string>{"Image of 65535x65535 pixels is too large to decode"}));
    EXPECT_EQ(DecodeBmp("empty.bmp"), 5);

    // A screen past the limit, and a screen-sized frame whose data ends after three bytes.
    const std::string screen = "GIF89a" + le16(29281) + le16(26956) + std::string(3, '\0') + ";";
    // 6 signature bytes, 4 for the screen size, 3 more and the ';' make 14. The screen's 29281 x
    // 26956 x 4, about 3.16 billion bytes, is refused although each side is under 65535.
    ASSERT_EQ(screen.size(), 14u);
    ASSERT_TRUE(WriteFile(dir_ / "screen.gif", screen));
    // 16000 x 16000 x 4 = 1,024,000,000 bytes is just under 1 GiB (1,073,741,824), so the size
    // passes and the frame's short data is what fails, with no error report.
    const std::string cut = "GIF89a" + le16(16000) + le16(16000) + std::string("\x80\0\0", 3) +
                            std::string("\0\0\0\xFF\xFF\xFF", 6) + "," + le16(0) + le16(0) + le16(16000) +
                            le16(16000) + std::string("\0\x02\xFF\x01\x02\x03", 6);
    ASSERT_TRUE(WriteFile(dir_ / "cut.gif", cut));
    for (const char* name : {"screen.gif", "cut.gif"}) {
        SCOPED_TRACE(name);
        reports_.Errors().clear();
        cImage image;
        // Both files still load with Load returning true, at 64 wide and with no frames; only
        // screen.gif adds the size report.
        EXPECT_TRUE(image.Load(Raw(name).c_str(), false));
        EXPECT_EQ(image.width, 64u); // "Missing"
        EXPECT_EQ(image.frameCount, 0u);
        EXPECT_EQ(reports_.Errors(),
                  name == std::string("screen.gif")
                      ? std::vector<std::string>{"Image of 29281x26956 pixels is too large to decode"}
                      : std::vector<std::string>{});
    }
}

TEST_F(ImageFiles, BmpStoredTopDownIsReadTopDown) {
    ASSERT_TRUE(
        RunTool({"convert", "-size", "1x1", "xc:red", "xc:blue", "-append", "BMP3:" + (dir_ / "up.bmp")}));
    std::string bytes = ReadFile(dir_ / "up.bmp");
    // Negate the height and swap the two rows of 4 bytes each (1 pixel + filler).
    bytes[22] = static_cast<char>(0xFE);
    bytes[23] = bytes[24] = bytes[25] = static_cast<char>(0xFF);
    // Pixel data starts after the 14-byte file header and the 40-byte information header that BMP3
    // writes.
    const std::size_t data = 14 + 40;
    // Bottom-up, the file held blue and then red; after the swap red is stored first, and a
    // top-down read must return it first.
    std::string swapped = bytes.substr(0, data) + bytes.substr(data + 4, 4) + bytes.substr(data, 4);
    ASSERT_TRUE(WriteFile(dir_ / "down.bmp", swapped));
    std::vector<Pixel> pixels;
    ASSERT_EQ(DecodeBmp("down.bmp", &pixels), 0);
    EXPECT_EQ(pixels, (std::vector<Pixel>{{255, 0, 0, 255}, {0, 0, 255, 255}}));
}

TEST_F(ImageFiles, AnimatedGifFramesDelaysDisposalAndTiming) {
    // Frame 0: red 4 x 2 with the right half transparent over a blue background; frame 1: disposal 2.
    ASSERT_TRUE(RunTool({"convert", "-dispose", "Background", "-delay", "50", "-size", "4x2", "xc:red",
                         "-delay", "100", "-size", "4x2", "xc:lime", "-loop", "0", dir_ / "anim.gif"}));
    cImage* image = MakeImage(1, 1, 1);
    ASSERT_TRUE(image->Load(Raw("anim.gif").c_str(), false));
    ASSERT_EQ(image->frameCount, 2u);
    EXPECT_FLOAT_EQ(image->frames[0]->delay, 0.5f);
    EXPECT_FLOAT_EQ(image->frames[1]->delay, 1.0f);
    EXPECT_EQ(image->width, 4u);
    EXPECT_EQ(ImagePixels(*image)[0], (Pixel{255, 0, 0, 255}));
    // Loading a picture of more than one frame puts the image at the head of the animated list
    // that StepAnimatedImages walks.
    EXPECT_EQ(GetAnimatedImageListHead(), image);

    StepAnimatedImages(); // the first step only notes the time
    EXPECT_EQ(image->currentFrame, 0u);
    // 0.45 s is under frame 0's 0.5 s delay, and 0.55 s in total passes it and shows frame 1. Then
    // 0.9 s is under frame 1's 1.0 s, and 1.05 s passes it, so the looping animation returns to
    // frame 0.
    AdvanceTimerForTest(0.45);
    StepAnimatedImages();
    EXPECT_EQ(image->currentFrame, 0u);
    AdvanceTimerForTest(0.1);
    StepAnimatedImages();
    EXPECT_EQ(image->currentFrame, 1u);
    EXPECT_EQ(ImagePixels(*image)[0], (Pixel{0, 255, 0, 255}));
    AdvanceTimerForTest(0.9);
    StepAnimatedImages();
    EXPECT_EQ(image->currentFrame, 1u);
    AdvanceTimerForTest(0.15);
    StepAnimatedImages();
    EXPECT_EQ(image->currentFrame, 0u);
    EXPECT_EQ(ImagePixels(*image)[0], (Pixel{255, 0, 0, 255}));
}

// A GIF of one 3 x 1 row per frame, without a global table. Codes are 4 bits (minimum code size
// 3) and never fill the table, so no compression is needed.
std::string GifBytes(const std::vector<std::string>& frames) {
    // The 7 bytes after the signature give a 3 x 1 screen with no global colour table; frames
    // follow, and ';' ends the file.
    std::string out = "GIF89a";
    out += std::string("\x03\x00\x01\x00\x00\x00\x00", 7);
    for (const std::string& frame : frames) out += frame;
    return out + ";";
}

std::string GifFrame(const std::string& table, std::array<int, 3> indices, int tableBits) {
    // The image descriptor: the ',' byte (0x2C), position 0,0 and size 3 x 1; the next byte says
    // whether a local table follows.
    std::string out = std::string("\x2C\x00\x00\x00\x00\x03\x00\x01\x00", 9);
    if (tableBits > 0) {
        // 0x80 marks a local table, and the low bits n give 2^(n+1) entries. tableBits 1 therefore
        // writes 0x80, matching the 2 colours (6 bytes) the callers pass.
        out += static_cast<char>(0x80 | (tableBits - 1));
        out += table;
    } else {
        out += '\0';
    }
    // With minimum code size 3, code 8 clears and code 9 ends the data; the three pixel indices
    // sit between them.
    const int codes[5] = {8, indices[0], indices[1], indices[2], 9};
    std::uint32_t bits = 0;
    // Codes are packed 4 bits each, starting at the low end: {8, 0, 0, 1, 9} gives 0x91008,
    // written as bytes 0x08, 0x10, 0x09, since 20 bits fit in 3 bytes.
    for (int i = 0; i < 5; ++i) bits |= std::uint32_t(codes[i]) << (4 * i);
    // This is the minimum code size 3, then one sub-block of 3 bytes; the final zero byte ends the
    // image data.
    out += std::string("\x03\x03", 2);
    for (int i = 0; i < 3; ++i) out += static_cast<char>((bits >> (8 * i)) & 0xFF);
    return out + '\0';
}

TEST_F(ImageFiles, GifTransparencyWithoutAGlobalTableAndTheDefaultDelay) {
    const std::string redLime("\xFF\x00\x00\x00\xFF\x00", 6);
    const std::string limeBlue("\x00\xFF\x00\x00\x00\xFF", 6);
    // Frame 1: transparent index 1, no delay field set; index 3 lies past its 2-colour table.
    const std::string control("\x21\xF9\x04\x01\x00\x00\x01\x00", 8);
    ASSERT_TRUE(WriteFile(dir_ / "local.gif", GifBytes({GifFrame(redLime, {0, 0, 1}, 1),
                                                        control + GifFrame(limeBlue, {0, 1, 3}, 1)})));
    cImage image;
    ASSERT_TRUE(image.Load(Raw("local.gif").c_str(), false));
    ASSERT_EQ(image.frameCount, 2u);
    // Frame 0 has no control extension and gets a default delay of 0.1 s, while frame 1's explicit
    // delay of 0 stays 0.
    EXPECT_FLOAT_EQ(image.frames[0]->delay, 0.1f);
    EXPECT_FLOAT_EQ(image.frames[1]->delay, 0.0f);
    // Indices 0, 0, 1 in frame 0's red-lime table give red, red, lime.
    EXPECT_EQ(ImagePixels(image), (std::vector<Pixel>{{255, 0, 0, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}}));
    StepAnimatedImages();
    AdvanceTimerForTest(0.2);
    StepAnimatedImages();
    // 0.2 s passes frame 0's 0.1 s delay.
    EXPECT_EQ(image.currentFrame, 1u);
    // Frame 1 draws lime at pixel 0 and leaves the transparent pixel 1 as frame 0's red. Pixel 2
    // stays lime, as frame 0 left it, although its index 3 lies past the 2-colour table.
    EXPECT_EQ(ImagePixels(image), (std::vector<Pixel>{{0, 255, 0, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}}));

    // A picture with no colour table at all cannot be read.
    ASSERT_TRUE(WriteFile(dir_ / "notable.gif", GifBytes({GifFrame("", {0, 0, 0}, 0)})));
    cImage none;
    // Load returns true and leaves the 64-wide image with no frames.
    EXPECT_TRUE(none.Load(Raw("notable.gif").c_str(), false));
    EXPECT_EQ(none.width, 64u);
    EXPECT_EQ(none.frameCount, 0u);
}

TEST_F(ImageFiles, BrokenGifsShowTheMissingPictureAndKeepNoFrames) {
    ASSERT_TRUE(RunTool(
        {"convert", "-delay", "10", "-size", "8x8", "xc:red", "xc:blue", "xc:lime", dir_ / "three.gif"}));
    const std::string bytes = ReadFile(dir_ / "three.gif");
    // Dropping the final 20 bytes leaves a file that starts as the three-frame GIF but is
    // incomplete.
    ASSERT_TRUE(WriteFile(dir_ / "cut.gif", bytes.substr(0, bytes.size() - 20)));
    ASSERT_TRUE(WriteFile(dir_ / "junk.gif", "not a gif at all"));
    for (const char* name : {"cut.gif", "junk.gif"}) {
        SCOPED_TRACE(name);
        cImage image;
        EXPECT_TRUE(image.Load(Raw(name).c_str(), false));
        EXPECT_EQ(image.width, 64u);
        EXPECT_EQ(image.frameCount, 0u);
    }
    // Only the most recent warning is checked, after both loads.
    EXPECT_EQ(reports_.Warnings().back(), "Failed to load gif image");
}

TEST_F(ImageFiles, SubImageListBesideTheImage) {
    ASSERT_TRUE(RunTool({"convert", "-size", "100x80", "xc:white", dir_ / "sheet.png"}));
    // The CRLF line is read. "bad" with five numbers, "short" with three and the blank line are
    // skipped. "edge" is clamped, "hero" appears twice, and the 2000-character name is kept to
    // 1023 characters.
    ASSERT_TRUE(WriteFile(dir_ / "sheet subimages.txt",
                          "hero:10:20:32:48\r\nbad:1:2:3:4:5\nshort:10:20:32\n\nedge:90:-5:20.5:10\n"
                          "hero:1:2:3:4\n" +
                              std::string(2000, 'n') + ":1:2:3:4\n"));
    ASSERT_TRUE(WriteFile(dir_ / "sheet.atlas", "ignored when the list exists\n"));
    cImage sheet;
    ASSERT_TRUE(sheet.Load(Raw("sheet.png").c_str(), false));
    std::vector<std::string> names;
    for (const SubImageEntry* e = sheet.subImages; e; e = e->next) names.push_back(e->name.GetText());
    // Entries come out in reverse file order, so each is added at the front, and a lookup by name
    // meets the later "hero" first.
    EXPECT_EQ(names, (std::vector<std::string>{std::string(1023, 'n'), "hero", "edge", "hero"}));
    const SubImageEntry* edge = sheet.subImages->next->next;
    EXPECT_FLOAT_EQ(edge->x, 90.0f);
    EXPECT_FLOAT_EQ(edge->y, 0.0f);
    // x 90 plus width 20.5 passes the 100-pixel texture, so the width becomes 100 - 90 = 10, and y
    // -5 becomes 0.
    EXPECT_FLOAT_EQ(edge->width, 10.0f); // cut at the texture's edge
    EXPECT_TRUE(reports_.Errors().empty());

    // The later duplicate wins; a sub-image keeps the fraction in its coordinates only.
    cImage hero;
    ASSERT_TRUE(hero.LoadSubImage(&sheet, "hero", false));
    EXPECT_EQ(hero.width, 3u);
    // The later hero is 1:2:3:4, so its width is 3 and uMin = 1 / 100 = 0.01.
    EXPECT_FLOAT_EQ(hero.uMin, 0.01f);
    EXPECT_STREQ(hero.name.GetText(), "hero");
    cImage part;
    ASSERT_TRUE(part.LoadSubImage(&sheet, "edge", false));
    // edge ends at 90 + 10 = 100, so uMax is 1.
    EXPECT_FLOAT_EQ(part.uMax, 1.0f);

    cImage quiet;
    // With the last argument true, a missing name fails without a report; with it false, the
    // failure is reported.
    EXPECT_FALSE(quiet.LoadSubImage(&sheet, "nobody", true));
    EXPECT_TRUE(reports_.Errors().empty());
    EXPECT_FALSE(quiet.LoadSubImage(&sheet, "nobody", false));
    EXPECT_EQ(reports_.LastError(),
              "Error loading sub image - Parent image does not contain sub image nobody");
    cImage nested;
    EXPECT_FALSE(nested.LoadSubImage(&hero, "x", false));
    // Index 1 is checked because the "nobody" message is index 0.
    EXPECT_EQ(reports_.Errors()[1],
              "Error loading sub image - Cannot load sub images from other sub images ");

    // After a list file that cannot be opened, the sheet has no sub-images left.
    sheet.SetSubImagesFromFile(Raw("absent.txt").c_str());
    EXPECT_EQ(sheet.subImages, nullptr);
    EXPECT_EQ(reports_.LastError(),
              "Failed to set sub images, could not open file \"" + Raw("absent.txt") + "\"");
}

// Numbers that are not finite or below zero stay inside the texture: a size becomes 0 at the least
// and the texture's edge at the most.
TEST_F(ImageFiles, SubImageNumbersOutOfRangeAreClamped) {
    ASSERT_TRUE(RunTool({"convert", "-size", "100x80", "xc:white", dir_ / "odd.png"}));
    ASSERT_TRUE(
        WriteFile(dir_ / "odd subimages.txt", "a:0:0:-1e30:1\nb:nan:nan:nan:nan\nc:-inf:10:inf:-5\n"));
    cImage sheet;
    ASSERT_TRUE(sheet.Load(Raw("odd.png").c_str(), false));
    struct Case {
        const char* name;
        float x, y, width, height;
    };
    // For a, width -1e30 becomes 0. For b, every NaN becomes 0. For c, x -inf becomes 0, width inf
    // becomes the 100-pixel edge and height -5 becomes 0.
    for (const Case& c : {Case{"a", 0, 0, 0, 1}, Case{"b", 0, 0, 0, 0}, Case{"c", 0, 10, 100, 0}}) {
        SCOPED_TRACE(c.name);
        const SubImageEntry* e = sheet.subImages;
        while (e && std::string(e->name.GetText()) != c.name) e = e->next;
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(std::vector<float>({e->x, e->y, e->width, e->height}),
                  std::vector<float>({c.x, c.y, c.width, c.height}));
        cImage part;
        ASSERT_TRUE(part.LoadSubImage(&sheet, c.name, false));
        // The sub-image's pixel size is the entry's clamped size converted to an integer.
        EXPECT_EQ(part.width, static_cast<std::uint32_t>(c.width));
        EXPECT_EQ(part.height, static_cast<std::uint32_t>(c.height));
    }
}

TEST_F(ImageFiles, AtlasFiles) {
    ASSERT_TRUE(RunTool({"convert", "-size", "64x64", "xc:white", dir_ / "pack.png"}));
    // The header names the page and gives its size, format, filter and repeat lines.
    const std::string header =
        "\npack.png\nsize: 64,64\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n";
    // "broken" writes "xy 2 4" without its colon and is dropped; "tail" has a space after "5,6"
    // and is still read.
    const std::string regions =
        "hero\n  rotate: false\n  xy: 2, 4\n  size: 10, 12\n  orig: 10, 12\n"
        "  offset: 0, 0\n  index: -1\n"
        "broken\n  rotate: false\n  xy 2 4\n  size: 1, 1\n"
        "tail\n  rotate: true\n  xy: 20, 30\n  size: 5,6 \n  orig: 5, 6\n  offset: 0, 0\n"
        "  index: -1\n";
    // A second page after the regions raises the multiple-textures report, but the regions before
    // it are kept.
    ASSERT_TRUE(WriteFile(dir_ / "pack.atlas", header + regions + "\nsecond.png\nsize: 8,8\n"));
    cImage pack;
    ASSERT_TRUE(pack.Load(Raw("pack.png").c_str(), false));
    std::vector<std::string> seen;
    for (const SubImageEntry* e = pack.subImages; e; e = e->next) {
        seen.push_back(std::string(e->name.GetText()) + " " + std::to_string(int(e->x)) + "," +
                       std::to_string(int(e->y)) + " " + std::to_string(int(e->width)) + "x" +
                       std::to_string(int(e->height)));
    }
    // Regions come out in reverse file order, as with the sub-image list.
    EXPECT_EQ(seen, (std::vector<std::string>{"tail 20,30 5x6", "hero 2,4 10x12"}));
    EXPECT_EQ(reports_.Errors(), (std::vector<std::string>{
                                     "QEL does not support multiple textures inside a single .atlas file: " +
                                     Raw("pack.atlas")}));

    // "filter: x" is not accepted, so the whole file is refused with the format report and no
    // entries are made.
    ASSERT_TRUE(WriteFile(dir_ / "odd.atlas", "\nodd.png\nsize: 8,8\nformat: RGBA8888\nfilter: x\n"));
    ASSERT_TRUE(RunTool({"convert", "-size", "8x8", "xc:white", dir_ / "odd.png"}));
    reports_.Errors().clear();
    cImage odd;
    ASSERT_TRUE(odd.Load(Raw("odd.png").c_str(), false));
    EXPECT_EQ(odd.subImages, nullptr);
    EXPECT_EQ(reports_.Errors(),
              (std::vector<std::string>{"Unrecognised .atlas file format: " + Raw("odd.atlas")}));
}

TEST_F(ImageFiles, SavingChoosesPngOrJpegByTheExtension) {
    cImage* image = MakeImage(1, 5, 3, 0x11223380u);
    struct Case {
        const char* name;
        const char* identified;
    };
    // The extension test ignores case, and both ".bmp" and no extension at all give JPEG at
    // quality 90; the last name also needs folders that did not exist before.
    for (const Case& c :
         {Case{"shot.PNG", "PNG"}, Case{"shot.bmp", "JPEG 90"}, Case{"deep/er/shot", "JPEG 90"}}) {
        SCOPED_TRACE(c.name);
        image->Save(Raw(c.name).c_str());
        const std::string report = dir_ / "identify.txt";
        // The shell script receives the image path as $0 and the report path as $1, and identify's
        // format and quality go to that report.
        ASSERT_TRUE(RunTool({"sh", "-c", "identify -format '%m %Q' \"$0\" > \"$1\"", dir_ / c.name, report}));
        const std::string output = ReadFile(report);
        // PNG prints its zlib quality; only the format matters there.
        EXPECT_EQ(output.substr(0, std::strlen(c.identified)), c.identified);
    }
    DecodedImage back;
    ASSERT_TRUE(DecodeJpegFile((dir_ / "shot.bmp").c_str(), &back));
    EXPECT_NEAR(back.pixels[0], 0x11, 3); // colour kept, alpha dropped
    EXPECT_EQ(back.pixels[3], 255);
    delete[] back.pixels;
}

TEST_F(ImageFiles, SizesFromHeaders) {
    ASSERT_TRUE(RunTool({"convert", "-size", "640x480", "xc:white", dir_ / "vga.png"}));
    ASSERT_TRUE(RunTool({"convert", "-size", "33x7", "xc:white", dir_ / "small.jpg"}));
    ASSERT_TRUE(RunTool({"convert", "-size", "9x300", "xc:white", dir_ / "tall.gif"}));
    ASSERT_TRUE(RunTool({"convert", "-size", "4x4", "xc:white", dir_ / "pic.tga"}));
    // The size is packed as width << 16 | height: 640 << 16 = 41943040, plus 480 gives 41943520.
    EXPECT_EQ(GetImageSizeFromFile(Raw("vga.png").c_str()), 41943520);
    EXPECT_EQ(GetImageSizeFromFile(Raw("small.jpg").c_str()), (33 << 16) | 7);
    EXPECT_EQ(GetImageSizeFromFile(Raw("tall.gif").c_str()), (9 << 16) | 300);
    EXPECT_TRUE(reports_.Errors().empty());
    // Unsupported formats and missing files both return 0, each with its own error report.
    EXPECT_EQ(GetImageSizeFromFile(Raw("pic.tga").c_str()), 0);
    EXPECT_EQ(reports_.LastError(), "Unsupported image format, only PNG, JPG, and GIF are allowed");
    EXPECT_EQ(GetImageSizeFromFile(Raw("none.png").c_str()), 0);
    EXPECT_EQ(reports_.LastError(), "Could not find image: " + Raw("none.png"));
}

} // namespace
