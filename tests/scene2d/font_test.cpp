// TrueType fonts over the recording renderer: the size rules, glyphs, bold, glyph pages and their
// repack, loading from files and the installed fonts, FreeType against Pillow, and texts drawn
// with glyphs.
#include "foundation/utf8_string.h"
#include "scene2d/builtin_font.h"
#include "scene2d/font.h"
#include "scene2d/font_table.h"
#include "scene2d/text.h"
#include "scene2d/text_table.h"
#include "sprite_test_support.h"
#include "support/child_process.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

using namespace QEL;
using namespace QELTest;

namespace {

constexpr const char* kSansFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class FontTest : public SpriteTest {
protected:
    void SetUp() override {
        SpriteTest::SetUp();
        InstallTextHooks();
    }
    void TearDown() override {
        DeleteAllTexts();
        font_.reset();
        DeleteAllFonts();
        ReleaseDefaultFont();
        cText::ReleaseBuiltinImages();
        cText::SetUseNewDefaultFonts(false);
        SpriteTest::TearDown();
    }
    // A fresh font from the file, so no other test's sizes or glyphs are in it.
    cFont* Sans() {
        font_ = std::make_unique<cFont>((std::string("raw:") + kSansFile).c_str());
        return font_.get();
    }
    std::unique_ptr<cFont> font_;
};

TEST_F(FontTest, SizesAreClampedSharedAndPaged) {
    cFont* font = Sans();
    EXPECT_EQ(font->GetSizedFont(2)->pixelSize, 3);
    EXPECT_EQ(font->GetSizedFont(500)->pixelSize, 200);
    EXPECT_EQ(font->GetSizedFont(20), font->GetSizedFont(20));
    EXPECT_EQ(font->GetSizedFont(29)->pageWidth, 1024);
    EXPECT_EQ(font->GetSizedFont(30)->pageWidth, 2048);
    // The face size keeps the font's whole bounding box within the pixel size.
    cSizedFont* sized = font->GetSizedFont(20);
    EXPECT_GT(sized->faceSize, 0);
    EXPECT_LT(sized->faceSize, 20);
    EXPECT_GT(sized->baseline, 10);
    EXPECT_LT(sized->baseline, 20);
}

TEST_F(FontTest, UnusedSizesGoByTheIdleRule) {
    cFont* font = Sans();
    font->GetSizedFont(10);
    font->GetSizedFont(80);
    font->GetSizedFont(10); // a hit: 10 starts counting again
    for (int miss = 1; miss <= 9; ++miss) {
        cSizedFont* other = font->GetSizedFont(100 + miss);
        other->AddReference(); // the misses' own sizes stay out of the count
        EXPECT_EQ(font->sizes.Find(80) != nullptr, miss < 2) << "miss " << miss;
        EXPECT_EQ(font->sizes.Find(10) != nullptr, miss < 9) << "miss " << miss;
    }
    for (cSizedFont* sized = font->sizes.First(); sized; sized = font->sizes.Next()) sized->refCount = 0;
}

TEST_F(FontTest, FirstGlyphGrowsThePageAndBoldWidens) {
    cFont* font = Sans();
    cSizedFont* sized = font->GetSizedFont(30);
    ASSERT_EQ(sized->GetPageCount(), 1);
    EXPECT_EQ(sized->GetPage(0)->width, 1u);
    cFontGlyph* a = sized->GetGlyph('A', 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(sized->GetPage(0)->width, 2048u);
    EXPECT_EQ(sized->GetPage(0)->height, static_cast<std::uint32_t>(std::max(a->height + 2, 30 + 7)));
    EXPECT_EQ(a->pageX, 1);
    EXPECT_EQ(a->pageY, 1);
    EXPECT_EQ(sized->GetGlyph('A', 0), a);

    struct Case {
        int pixels;
        int extra;
    };
    for (const Case& c : {Case{30, 1}, Case{31, 2}}) {
        cSizedFont* s = font->GetSizedFont(c.pixels);
        cFontGlyph* plain = s->GetGlyph('H', 0);
        cFontGlyph* bold = s->GetGlyph('H', 1);
        ASSERT_TRUE(plain && bold);
        EXPECT_NE(plain, bold);
        EXPECT_EQ(bold->key, static_cast<std::uint32_t>('H') + (1u << 21));
        EXPECT_EQ(bold->width, plain->width + c.extra) << c.pixels;
        EXPECT_EQ(bold->advance, plain->advance + c.extra) << c.pixels;
        // The smear: the bold bitmap's last column holds the plain one's last column.
        const int w = plain->width;
        for (int row = 0; row < plain->height; ++row)
            EXPECT_EQ(bold->coverage[row * bold->width + w - 1 + c.extra], plain->coverage[row * w + w - 1]);
        // A space has an empty bitmap but still a 1 x 1 cell (plus the bold extra).
        cFontGlyph* space = s->GetGlyph(' ', 1);
        ASSERT_NE(space, nullptr);
        EXPECT_EQ(space->width, 1 + c.extra);
        EXPECT_EQ(space->height, 1);
    }
    EXPECT_EQ(sized->GetGlyph(0x110000, 0), nullptr);
}

TEST_F(FontTest, PageGrowthDropsUnreferencedGlyphsAbove127) {
    cFont* font = Sans();
    cSizedFont* sized = font->GetSizedFont(20);
    cFontGlyph* kept = sized->GetGlyph(0xE9, 0); // é, held by a character
    kept->refCount = 1;
    sized->GetGlyph(0xE8, 0); // è, held by nobody
    sized->GetGlyph('a', 0);  // ASCII, held by nobody
    const std::uint32_t height = sized->GetPage(0)->height;
    // Enough glyphs to fill the first shelf and grow the page.
    for (std::uint32_t code = 0x400; sized->GetPage(0)->height == height; ++code) {
        ASSERT_LT(code, 0x500u);
        sized->GetGlyph(code, 0);
    }
    EXPECT_EQ(sized->glyphs.Find(0xE9), kept);
    EXPECT_EQ(sized->glyphs.Find(0xE8), nullptr);
    EXPECT_NE(sized->glyphs.Find('a'), nullptr);
    // The kept glyph was copied to its new place: its rectangle matches its coverage's extent.
    EXPECT_EQ(kept->subImage->width, kept->width);
    EXPECT_EQ(kept->subImage->GetRoot(), sized->GetPage(0));
    kept->refCount = 0;
}

TEST_F(FontTest, FullPagesOpenNewOnesAndNeverGrowPastSquare) {
    cFont* font = Sans();
    cSizedFont* sized = font->GetSizedFont(200);
    for (std::uint32_t code = 'A'; code <= 0x2FF && sized->GetPageCount() < 2; ++code) {
        cFontGlyph* glyph = sized->GetGlyph(code, 0);
        if (glyph) glyph->refCount = 1; // kept across repacks
    }
    ASSERT_EQ(sized->GetPageCount(), 2);
    EXPECT_LE(sized->GetPage(0)->height, 2048u);
    for (cFontGlyph* g = sized->glyphs.First(); g; g = sized->glyphs.Next()) g->refCount = 0;
}

TEST_F(FontTest, LoadingFromFilesAndInstalledFonts) {
    TempDir dir;
    const std::string copy = dir.Path() + "/Sans.ttf";
    std::filesystem::copy_file(kSansFile, copy);
    cFont media(("raw:" + copy).c_str());
    EXPECT_EQ(media.data.size(), std::filesystem::file_size(kSansFile));
    EXPECT_STREQ(media.name.GetText(), copy.c_str());

    // The installed face fontconfig lists under that full name.
    int status = 0;
    const std::string listed =
        RunTool({"fc-list", "-f", "%{fullname}|%{file}\n", ":fullname=DejaVu Sans"}, status, dir.Path());
    ASSERT_EQ(status, 0) << listed;
    std::string file;
    std::istringstream lines(listed);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("DejaVu Sans|", 0) == 0) file = line.substr(line.find('|') + 1);
    }
    ASSERT_FALSE(file.empty()) << listed;
    cFont system("DejaVu Sans.ttf");
    EXPECT_STREQ(system.name.GetText(), ("raw:" + file).c_str());
    EXPECT_TRUE(system.HasData());
    EXPECT_TRUE(cFont::GetSystemFontExists("DejaVu Sans Bold.whatever"));
    EXPECT_FALSE(cFont::GetSystemFontExists("dejavu sans"));
    EXPECT_FALSE(cFont::GetSystemFontExists("DejaVu"));
    EXPECT_TRUE(reports_.Errors().empty());

    cFont missing("Nowhere Sans.ttf");
    EXPECT_FALSE(missing.HasData());
    EXPECT_EQ(reports_.Errors(),
              (std::vector<std::string>{"Failed to load font Nowhere Sans.ttf, could not find "
                                        "it in the media folder nor in the system fonts"}));
}

// fontconfig reads its face list once per process, so a child process with a configuration of
// its own lists one face in a temporary folder, then finds its file gone.
TEST_F(FontTest, InstalledFaceWhoseFileIsGoneReportsTheSystemFontsMessage) {
    TempDir dir;
    std::filesystem::create_directories(dir / "fonts");
    std::filesystem::copy_file(kSansFile, dir / "fonts/Listed.ttf");
    std::ofstream(dir / "fonts.conf")
        << "<?xml version=\"1.0\"?>\n<fontconfig>\n<dir>" << (dir / "fonts") << "</dir>\n<cachedir>"
        << (dir / "cache") << "</cachedir>\n</fontconfig>\n";
    std::vector<std::string> env = OwnHomeEnvironment(dir.Path(), "");
    env.push_back("FONTCONFIG_FILE=" + (dir / "fonts.conf"));
    env.push_back("QEL_FONT_TEST_GONE=" + (dir / "fonts/Listed.ttf"));
    env.push_back("QEL_FONT_TEST_DONE=" + (dir / "done"));
    ChildProcess child({SelfExecutablePath(), "--gtest_also_run_disabled_tests",
                        "--gtest_filter=FontTest.DISABLED_FileOfAListedFaceIsGone"},
                       env, dir / "stderr.txt");
    int status = -1;
    ASSERT_TRUE(child.Started() && child.WaitExit(120000, status));
    EXPECT_EQ(status, 0) << child.Output();
    EXPECT_TRUE(std::filesystem::exists(dir / "done")) << "the child's case did not run to its end";
}

// Run by the test above in a child process only.
TEST_F(FontTest, DISABLED_FileOfAListedFaceIsGone) {
    const char* gone = std::getenv("QEL_FONT_TEST_GONE");
    ASSERT_TRUE(gone) << "run by InstalledFaceWhoseFileIsGoneReportsTheSystemFontsMessage";
    ASSERT_TRUE(cFont::GetSystemFontExists("DejaVu Sans.ttf"));
    EXPECT_FALSE(cFont::GetSystemFontExists("DejaVu Sans Bold")); // only the folder's face is listed
    std::filesystem::remove(gone);
    cFont font("DejaVu Sans.ttf");
    EXPECT_FALSE(font.HasData());
    EXPECT_EQ(reports_.Errors(),
              (std::vector<std::string>{"Failed to load font DejaVu Sans.ttf from the system fonts"}));
    if (const char* done = std::getenv("QEL_FONT_TEST_DONE")) std::ofstream(done) << "done\n";
}

TEST_F(FontTest, BadFilesLoadNothingUsable) {
    TempDir dir;
    const std::string junk = dir.Path() + "/junk.ttf";
    std::ofstream(junk) << "not a font at all";
    cFont font(("raw:" + junk).c_str());
    ASSERT_TRUE(font.HasData());
    EXPECT_EQ(font.GetSizedFont(20), nullptr);
    ASSERT_EQ(reports_.Errors().size(), 1u);
    EXPECT_EQ(reports_.Errors()[0].rfind("Failed to create new default font, error: ", 0), 0u);
    // A report that ends the run takes the half-made size and its page with it (the leak checker
    // watches them).
    SetErrorMode(2);
    EXPECT_ANY_THROW(font.GetSizedFont(20));
    SetErrorMode(1);
    EXPECT_EQ(font.sizes.GetCount(), 0u);

    // A huge file is refused before it is read.
    const std::string huge = dir.Path() + "/huge.ttf";
    std::ofstream(huge).close();
    std::filesystem::resize_file(huge, kMaxFontFileSize + 1);
    cFont big(("raw:" + huge).c_str());
    EXPECT_FALSE(big.HasData());
    ASSERT_EQ(reports_.Errors().size(), 3u);
    EXPECT_NE(reports_.Errors()[2].find("greater than the max font size"), std::string::npos);
}

// FreeType renders bitmap fonts in 1-bit rows, a pitch of one byte for eight pixels: each bit
// becomes a coverage byte of 0 or 255, and bold smears those.
TEST_F(FontTest, OneBitGlyphRowsBecomeCoverageBytes) {
    const std::uint8_t rows[12] = {0x81, 0x42, 0x24, 0x18, 0xFF, 0x00, 0xF0, 0x0F, 0xAA, 0x55, 0x01, 0x80};
    std::string bdf = "STARTFONT 2.1\nFONT t\nSIZE 12 75 75\nFONTBOUNDINGBOX 8 12 0 -2\nCHARS 1\n"
                      "STARTCHAR A\nENCODING 65\nDWIDTH 8 0\nBBX 8 12 0 -2\nBITMAP\n";
    for (std::uint8_t row : rows) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X\n", row);
        bdf += hex;
    }
    bdf += "ENDCHAR\nENDFONT\n";
    TempDir dir;
    const std::string file = dir.Path() + "/one.bdf";
    std::ofstream(file) << bdf;
    cFont font(("raw:" + file).c_str());
    cSizedFont* sized = font.GetSizedFont(12);
    ASSERT_NE(sized, nullptr);
    for (int style : {0, 1}) {
        SCOPED_TRACE(style);
        const cFontGlyph* glyph = sized->GetGlyph('A', style);
        ASSERT_NE(glyph, nullptr);
        const int extra = style; // ceil(12 / 30)
        ASSERT_EQ(glyph->width, 8 + extra);
        ASSERT_EQ(glyph->height, 12);
        std::vector<std::uint8_t> expected(std::size_t(glyph->width) * 12, 0);
        for (int r = 0; r < 12; ++r) {
            for (int c = 0; c < 8; ++c) {
                if (!(rows[r] & (0x80 >> c))) continue;
                for (int smear = 0; smear <= extra; ++smear)
                    expected[std::size_t(r) * glyph->width + c + smear] = 255;
            }
        }
        EXPECT_EQ(glyph->coverage, expected);
    }
}

// A glyph too large for a page is none, found before its coverage (here 4 GiB) is made.
TEST_F(FontTest, GlyphsLargerThanAPageAreRefusedBeforeTheirCoverageIsMade) {
    TempDir dir;
    const std::string file = dir.Path() + "/huge.bdf";
    std::ofstream(file) << "STARTFONT 2.1\nFONT t\nSIZE 12 75 75\nFONTBOUNDINGBOX 8 12 0 -2\nCHARS 1\n"
                           "STARTCHAR A\nENCODING 65\nDWIDTH 8 0\nBBX 65535 65535\nENDCHAR\nENDFONT\n";
    cFont font(("raw:" + file).c_str());
    cSizedFont* sized = font.GetSizedFont(12);
    ASSERT_NE(sized, nullptr);
    EXPECT_EQ(sized->GetGlyph('A', 0), nullptr);
    EXPECT_EQ(sized->GetGlyph('A', 1), nullptr);
}

TEST_F(FontTest, BuiltInFontIsDejaVuSans) {
    cFont* font = cFont::GetDefault();
    EXPECT_EQ(font, cFont::GetDefault());
    EXPECT_EQ(font->data.size(), kBuiltinFontSize);
    EXPECT_EQ(font->data.size(), std::filesystem::file_size(kSansFile));
    ASSERT_NE(font->GetSizedFont(20), nullptr);
}

// Glyphs against Pillow's ImageFont (FreeType underneath) on the same file at the face size our
// FreeType is given: advances, ink positions and coverage bytes, cropped to the ink.
TEST_F(FontTest, GlyphsMatchPillow) {
    cFont* font = Sans();
    cSizedFont* sized = font->GetSizedFont(20);
    const std::string characters = "AgjQ%&@W1/";
    TempDir dir;
    int status = 0;
    const std::string output = RunTool({"/usr/bin/python3", QEL_FONT_TEST_DIR "/pillow_glyphs.py", kSansFile,
                                        std::to_string(sized->faceSize), characters},
                                       status, dir.Path());
    ASSERT_EQ(status, 0) << output;
    std::istringstream lines(output);
    int compared = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        int code = 0, advance = 0, left = 0, top = 0, width = 0, height = 0;
        std::string bytes;
        fields >> code >> advance >> left >> top >> width >> height >> bytes;
        cFontGlyph* glyph = sized->GetGlyph(static_cast<std::uint32_t>(code), 0);
        ASSERT_NE(glyph, nullptr);
        SCOPED_TRACE(static_cast<char>(code));
        EXPECT_EQ(glyph->advance, advance);
        // Our ink box: the non-zero extent of the coverage.
        int x0 = glyph->width, y0 = glyph->height, x1 = -1, y1 = -1;
        for (int y = 0; y < glyph->height; ++y) {
            for (int x = 0; x < glyph->width; ++x) {
                if (!glyph->coverage[y * glyph->width + x]) continue;
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
        }
        EXPECT_EQ(glyph->offsetX + x0, left);
        EXPECT_EQ(glyph->offsetY - sized->baseline + y0, top);
        ASSERT_EQ(x1 - x0 + 1, width);
        ASSERT_EQ(y1 - y0 + 1, height);
        std::string ours;
        char hex[3];
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                std::snprintf(hex, sizeof hex, "%02x", glyph->coverage[y * glyph->width + x]);
                ours += hex;
            }
        }
        EXPECT_EQ(ours, bytes);
        ++compared;
    }
    EXPECT_EQ(compared, static_cast<int>(characters.size()));
}

// ---- texts with glyphs -----------------------------------------------------------------------------

class TrueTypeText : public FontTest {
protected:
    cText* Make(const char* string, float size = 20.0f) {
        auto* text = new cText(0);
        TextTable().Insert(text, ++lastId_);
        text->SetFont(nullptr);
        text->SetSize(size);
        text->SetString(string);
        return text;
    }
    std::uint32_t lastId_ = 0;
};

TEST_F(TrueTypeText, EveryCharacterHasItsOwnGlyph) {
    cText* text = Make("A\xC3\xA9\xE2\x82\xAC\xE4\xB8\xAD\t ");
    ASSERT_NE(text->GetSizedFont(), nullptr);
    const std::uint32_t codes[] = {'A', 0xE9, 0x20AC, 0x4E2D};
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(text->GetCharSprite(i)->glyph, nullptr);
        EXPECT_EQ(text->GetCharSprite(i)->glyph->code, codes[i]);
    }
    EXPECT_EQ(text->GetCharSprite(4)->glyph, nullptr);
    EXPECT_NEAR(text->GetCharWidth(4), 4.0f * text->GetCharWidth(5), 1e-4f);
    EXPECT_GT(text->GetCharWidth(5), 0.0f);
    EXPECT_EQ(text->GetCharSprite(0)->image->GetRoot(), text->GetSizedFont()->GetPage(0));
}

TEST_F(TrueTypeText, SizeAndMovesSnapToDevicePixels) {
    cText* text = Make("ab", 20.4f);
    EXPECT_FLOAT_EQ(text->effectiveSize, 20.0f);
    EXPECT_EQ(text->GetSizedFont()->pixelSize, 20);
    const float unit = VirtualUnitsPerPixelX();
    const float before = text->GetCharSprite(0)->GetX();
    text->SetX(0.4f * unit); // less than half a device pixel
    EXPECT_EQ(text->GetCharSprite(0)->GetX(), before);
    text->SetX(0.6f * unit);
    EXPECT_FLOAT_EQ(text->GetCharSprite(0)->GetX(), before + unit);
    text->SetFontImage(nullptr);
    EXPECT_FLOAT_EQ(text->effectiveSize, 20.4f);
    EXPECT_EQ(text->GetSizedFont(), nullptr);
    EXPECT_EQ(text->GetCharSprite(0)->glyph, nullptr);
}

TEST_F(TrueTypeText, RefreshTakesTheSizeInTheNewDevicePixels) {
    cText* text = Make("ab", 20.0f);
    ASSERT_EQ(text->GetSizedFont()->pixelSize, 20);
    const float width = text->totalWidth;
    SetVirtualResolution(50, 50); // two device pixels per unit
    cText::RefreshAll();
    EXPECT_EQ(text->GetSizedFont()->pixelSize, 40);
    EXPECT_FLOAT_EQ(text->effectiveSize, 20.0f);
    EXPECT_NEAR(text->totalWidth, width, 2.0f); // about the same in virtual units
    // A text still using the built-in font keeps it through the clean-up call.
    cFont* builtIn = cFont::GetDefault();
    ReleaseDefaultFont();
    EXPECT_EQ(cFont::GetDefault(), builtIn);
}

TEST_F(TrueTypeText, SizesPastTheIntegerRangeTakeTheLargestPixelSize) {
    // A size over 2^31 device pixels, from the script or from a refresh at a finer resolution,
    // takes the largest face; one that is not a number takes the smallest. None is negative.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    cText* text = Make("ab", 20.0f);
    for (const float size : {3e38f, inf, 1e10f, nan, -inf}) {
        SCOPED_TRACE(size);
        text->SetSize(size);
        ASSERT_NE(text->GetSizedFont(), nullptr);
        EXPECT_EQ(text->GetSizedFont()->pixelSize, size > 0.0f ? 200 : 3);
        EXPECT_GE(text->effectiveSize, 0.0f);
        EXPECT_TRUE(std::isfinite(text->effectiveSize));
    }
    text->SetSize(3e38f);
    SetVirtualResolution(10, 10); // ten device pixels per unit: the size is past the largest float
    cText::RefreshAll();
    EXPECT_EQ(text->GetSizedFont()->pixelSize, 200);
    EXPECT_TRUE(std::isfinite(text->effectiveSize));
}

TEST_F(TrueTypeText, BoldRefetchesGlyphs) {
    cText* text = Make("HH", 31.0f);
    const float plain = text->GetCharWidth(0);
    text->SetCharBold(1, true);
    EXPECT_EQ(text->GetCharSprite(1)->glyph->key & (1u << 21), 1u << 21);
    EXPECT_FLOAT_EQ(text->GetCharWidth(1), plain + 2.0f * VirtualUnitsPerPixelX());
    text->SetBold(true);
    EXPECT_FLOAT_EQ(text->GetCharWidth(0), text->GetCharWidth(1));
    text->SetString("HH"); // a new string clears the per-character style
    text->SetBold(false);
    EXPECT_FLOAT_EQ(text->GetCharWidth(1), plain);
}

TEST_F(TrueTypeText, DeletingAFontInUseMovesItsTextsToTheBuiltInFont) {
    TempDir dir;
    const std::string copy = dir.Path() + "/Sans.ttf";
    std::filesystem::copy_file(kSansFile, copy);
    auto* loaded = new cFont(("raw:" + copy).c_str());
    FontTable().Insert(loaded, 7);
    cText* text = Make("abc");
    text->SetFont(loaded);
    ASSERT_EQ(text->GetFont(), loaded);
    DeleteFontById(7);
    EXPECT_EQ(text->GetFont(), cFont::GetDefault());
    ASSERT_NE(text->GetCharSprite(0)->glyph, nullptr);
    EXPECT_EQ(text->GetCharSprite(0)->image->GetRoot(), text->GetSizedFont()->GetPage(0));
    EXPECT_TRUE(reports_.Errors().empty());
    EXPECT_TRUE(reports_.Warnings().empty());
}

TEST_F(TrueTypeText, DrawsOnePassPerPageWithTheFontShaderAndOwnConstants) {
    cText* text = Make("ab");
    text->SetShaderConstantByName("tint", 1.0f, 0.5f, 0.25f, 1.0f);
    text->SetShaderConstantArrayByName("tint", 0, 4, 9.0f, 9.0f, 9.0f, 9.0f); // a plain name stays
    text->SetShaderConstantArrayByName("list", 2, 4, 1.0f, 2.0f, 3.0f, 4.0f);
    QELShaderConstantValue* tint = text->GetShaderConstants().FindByName("tint");
    ASSERT_NE(tint, nullptr);
    EXPECT_FALSE(tint->IsArray());
    auto* list = static_cast<QELShaderConstantArray*>(text->GetShaderConstants().FindByName("list"));
    ASSERT_TRUE(list && list->IsArray());
    EXPECT_EQ(list->GetCount(), 3);
    text->SetShaderConstantDefault("tint");
    EXPECT_EQ(text->GetShaderConstants().FindByName("tint"), nullptr);

    renderer_.Reset();
    text->Draw();
    ASSERT_EQ(renderer_.draws.size(), 1u);
    EXPECT_EQ(renderer_.draws[0].count, 12);
    EXPECT_EQ(renderer_.draws[0].shader, Shaders().font);
    EXPECT_TRUE(renderer_.draws[0].itemConstants);
    text->SetFontImage(nullptr);
    renderer_.Reset();
    text->Draw();
    ASSERT_FALSE(renderer_.draws.empty());
    EXPECT_EQ(renderer_.draws[0].shader, Shaders().texColor);

    // A pixel scissor wins over the world one.
    text->SetScissor(10.0f, 10.0f, 0.0f, 0.0f);
    EXPECT_EQ(text->scissor[2], 10.0f);
    text->SetPixelScissor(-4, 3, 70000, 20);
    const RenderState& state = text->GetCharSprite(0)->renderState;
    EXPECT_EQ(state.scissorX, 0);
    EXPECT_EQ(state.scissorY, 3);
    EXPECT_EQ(state.scissorWidth, 65535);
    EXPECT_EQ(state.scissorHeight, 20);
    EXPECT_TRUE(state.flags & kRenderOwnScissor);
}

} // namespace
