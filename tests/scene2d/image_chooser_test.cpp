// The image chooser over a stand-in zenity and printing over a stand-in lp, on the recording
// renderer's images.
#include "commands/command_handlers.h"
#include "core/main_window.h"
#include "scene2d/image_chooser.h"
#include "scene2d/image_codecs.h"
#include "sprite_test_support.h"
#include "support/fake_program.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>

using namespace QEL;
using namespace QELTest;

namespace {

// Fixture for the chooser and printing tests; tear-down drops the main window handle and any
// chosen image that was not collected, so the next test starts with neither.
class ImageChooser : public SpriteTest {
protected:
    void TearDown() override {
        ClearMainWindowHandle();
        ReleaseChosenImage();
        SpriteTest::TearDown();
    }
    // Printing only looks for the window; nothing reads through the handle.
    int windowStandIn_ = 0;
};

TEST_F(ImageChooser, ChosenFileIsCollectedOnceAndACancelWarns) {
    TempDir dir;
    // A 4 x 3 RGBA buffer of 48 bytes: each pixel's first and fourth bytes are set to 255, giving
    // opaque red.
    std::vector<std::uint8_t> red(4 * 3 * 4, 0);
    for (std::size_t i = 0; i < red.size(); i += 4) red[i] = red[i + 3] = 255;
    // If the first write fails because the pics folder does not yet exist, the folder is made and
    // the write is tried again.
    ASSERT_TRUE(WritePngFile((dir / "pics/red.png").c_str(), 4, 3, red.data()) ||
                (std::filesystem::create_directories(dir / "pics") &&
                 WritePngFile((dir / "pics/red.png").c_str(), 4, 3, red.data())));
    // The fake zenity records its arguments in args.txt, exits 1 when a cancel file exists, and
    // otherwise prints the red picture's path as the chosen file.
    ASSERT_TRUE(WriteFakeProgram(dir / "bin/zenity", dir / "args.txt",
                                 "[ -f '" + dir.Path() + "/cancel' ] && exit 1\nprintf '%s\\n' '" +
                                     dir.Path() + "/pics/red.png'\n"));
    const std::string path = dir / "bin";
    // PATH holds only the fake's folder, so the chooser can run no other zenity.
    ScopedEnv pathEnv("PATH", path.c_str());
    ScopedEnv display("DISPLAY", ":77");
    const std::string pictures = dir / "Pictures";
    ScopedEnv picturesEnv("XDG_PICTURES_DIR", pictures.c_str());

    // With nothing chosen yet, the getter returns 0; showing the screen returns 1, and once it
    // returns, no choice is pending.
    EXPECT_EQ(GETCHOSENIMAGE_L_0(), 0);
    EXPECT_EQ(SHOWCHOOSEIMAGESCREEN_L_0(), 1);
    EXPECT_EQ(ISCHOOSINGIMAGE_L_0(), 0);
    std::ifstream args(dir / "args.txt");
    const std::string argsText((std::istreambuf_iterator<char>(args)), std::istreambuf_iterator<char>());
    EXPECT_NE(argsText.find("--file-filter=Image Files | *.jpg *.png *.bmp"), std::string::npos) << argsText;
    EXPECT_NE(argsText.find("--filename=" + pictures + "/"), std::string::npos) << argsText;
    // The first call hands over the new image's id; the second returns 0, so a choice is collected
    // only once.
    const int id = GETCHOSENIMAGE_L_0();
    ASSERT_GT(id, 0);
    EXPECT_EQ(ImageTable().Find(static_cast<std::uint32_t>(id))->width, 4u);
    EXPECT_EQ(GETCHOSENIMAGE_L_0(), 0);

    // The cancel file makes the fake exit 1, so nothing is chosen and a warning is reported.
    ASSERT_TRUE(WriteFile(dir / "cancel", ""));
    SHOWCHOOSEIMAGESCREEN_L_0();
    EXPECT_EQ(GETCHOSENIMAGE_L_0(), 0);
    EXPECT_EQ(reports_.Warnings(), (std::vector<std::string>{"Open File Dialog Error: 0"}));
}

TEST(PrintPlacement, ByThePageSidesAndTheSize) {
    struct Case {
        int width, height;
        float size;
        PrintPlacement expected;
    };
    // On a 2480 x 3508 page with 62-pixel margins, the wide case fills 2480 - 2 * 62 = 2356 pixels
    // across and 2356 / 2 = 1178 down. A size of 50 halves that width, 250 gives the same as 100,
    // and a negative size gives an empty rectangle.
    const Case cases[] = {
        {200, 100, 100.0f, {62, 62, 2356, 1178}}, // wide: the page width limits it
        {100, 400, 100.0f, {62, 62, 833, 3333}},  // tall: the page height limits it
        {100, 100, 50.0f, {62, 62, 1178, 1178}},  {100, 100, 250.0f, {62, 62, 2356, 2356}}, // clamped to 100
        {100, 100, -5.0f, {62, 62, 0, 0}},
    };
    for (const Case& c : cases) {
        const PrintPlacement at = PlaceOnPage(c.width, c.height, c.size, 2480, 3508);
        EXPECT_EQ((std::vector<int>{at.x, at.y, at.width, at.height}),
                  (std::vector<int>{c.expected.x, c.expected.y, c.expected.width, c.expected.height}))
            << c.width << "x" << c.height << " at " << c.size;
    }
}

TEST_F(ImageChooser, PrintingHandsTheComposedPageToLp) {
    TempDir dir;
    // The fake lp copies its fourth argument, the page file, to page.png, so the composed page can
    // be checked after lp has taken it.
    ASSERT_TRUE(
        WriteFakeProgram(dir / "bin/lp", dir / "args.txt", "/bin/cp \"$4\" '" + dir.Path() + "/page.png'\n"));
    const std::string path = dir / "bin";
    ScopedEnv pathEnv("PATH", path.c_str());
    MakeImage(3, 20, 10, 0x0000FFFFu); // blue, wide
    // Without a main window handle, nothing reaches lp, so no args.txt is written.
    PRINTIMAGE_0_L_F(3, 250.0f);       // no main window: nothing is printed
    EXPECT_FALSE(std::filesystem::exists(dir / "args.txt"));
    SetMainWindowHandle(reinterpret_cast<NativeWindow*>(&windowStandIn_));
    PRINTIMAGE_0_L_F(3, 250.0f);
    DecodedImage page;
    ASSERT_TRUE(DecodePngFile((dir / "page.png").c_str(), &page));
    ASSERT_EQ(page.width, 2480u);
    ASSERT_EQ(page.height, 3508u);
    auto at = [&](int x, int y) {
        const std::uint8_t* p = page.pixels + (std::size_t(y) * page.width + x) * 4;
        return std::vector<int>{p[0], p[1], p[2]};
    };
    // The white margin ends at 62; the blue 20 x 10 image, at size 250 clamped to 100, spans 2356
    // x 1178 like the wide placement case.
    EXPECT_EQ(at(61, 61), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(at(62, 62), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(at(62 + 2355, 62 + 1177), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(at(62 + 2356, 62), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(at(62, 62 + 1178), (std::vector<int>{255, 255, 255}));
    // The decoded pixels were allocated with new[], and the caller frees them.
    delete[] page.pixels;
    // lp got the job title and the page file, which is gone once lp has taken it.
    std::ifstream args(dir / "args.txt");
    std::vector<std::string> words;
    for (std::string line; std::getline(args, line);) words.push_back(line);
    ASSERT_EQ(words.size(), 4u);
    EXPECT_EQ(words[1], "Image");
    EXPECT_FALSE(std::filesystem::exists(words[3]));
    // Image 9 was never made, so printing it reports an error.
    PRINTIMAGE_0_L_F(9, 50.0f);
    EXPECT_EQ(reports_.LastError(), "Failed to print image 9 - image does not exist ");

    // Without lp: a warning and no page.
    std::filesystem::remove(dir / "bin/lp");
    PRINTIMAGE_0_L_F(3, 50.0f);
    EXPECT_EQ(reports_.Warnings(),
              (std::vector<std::string>{"Failed to print image, no printing system (lp) is installed"}));
}

} // namespace
