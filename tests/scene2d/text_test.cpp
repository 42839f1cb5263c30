// Texts with bitmap letters over the recording renderer: letter choice, layout and wrapping,
// hit tests and the character slots.
#include "scene2d/text.h"
#include "scene2d/text_table.h"
#include "sprite_test_support.h"

using namespace QEL;
using namespace QELTest;

namespace {

// A font image of 160 x 96 (cells 10 x 16) and an extended one of 160 x 128: at size 16 every
// letter is 10 units wide.
class TextTest : public SpriteTest {
protected:
    // Both images are white (MakeImage's default colour). They are given IDs 1 and 2, which the
    // fallback test relies on when it deletes image 1.
    void SetUp() override {
        SpriteTest::SetUp();
        InstallTextHooks();
        letters_ = MakeImage(1, 160, 96);
        extLetters_ = MakeImage(2, 160, 128);
    }
    void TearDown() override {
        DeleteAllTexts();
        cText::ReleaseBuiltinImages();
        SpriteTest::TearDown();
    }
    // Every text made here is inserted under ID 1. A second Make therefore needs the earlier text
    // deleted first, as LineBreakRules does after each case.
    cText* Make(const char* string) {
        auto* text = new cText(0);
        TextTable().Insert(text, 1);
        text->SetFontImage(letters_);
        text->SetExtendedFontImage(extLetters_);
        text->SetSize(16.0f);
        text->SetString(string);
        return text;
    }
    cImage* letters_ = nullptr;
    cImage* extLetters_ = nullptr;
};

TEST_F(TextTest, LettersComeFromTheTablesByWindows1252) {
    // Five characters: A, an e acute, a euro sign, a three-byte character with no Windows-1252
    // byte, and a tab.
    cText* text = Make("A\xC3\xA9\xE2\x82\xAC\xE4\xB8\xAD\t");
    cImage** basic = letters_->GetLetterImages();
    cImage** extended = extLetters_->GetExtendedLetterImages();
    EXPECT_EQ(text->GetCharSprite(0)->image, basic['A' - 32]);
    EXPECT_EQ(text->GetCharSprite(1)->image, extended[233 - 128]); // e acute
    EXPECT_EQ(text->GetCharSprite(2)->image, extended[0]);         // euro sign, byte 128
    EXPECT_EQ(text->GetCharSprite(3)->image, basic['?' - 32]);     // no Windows-1252 byte
    EXPECT_EQ(text->GetCharWidth(0), 10.0f);
    EXPECT_NEAR(text->GetCharWidth(4), 0.0f, 1e-4f); // a tab takes no room with bitmap letters
    // Bitmap widths scale with size: 10 units at 16 becomes 20 at 32, while the tab stays at zero.
    text->SetSize(32.0f);
    EXPECT_NEAR(text->GetCharWidth(4), 0.0f, 1e-4f);
    EXPECT_EQ(text->GetCharWidth(0), 20.0f);
}

TEST_F(TextTest, WrapsAfterTheSpaceAndCentresWithoutIt) {
    cText* text = Make("ab cd");
    text->SetMaxWidth(35.0f);
    EXPECT_EQ(text->lineCount, 2);
    EXPECT_EQ(text->GetCharY(3), 16.0f);
    EXPECT_EQ(text->GetCharX(3), 0.0f);
    text->SetAlignment(1);
    // Line 1 is "ab " 30 wide, centred as the 20 of "ab"; line 2 is "cd".
    EXPECT_EQ(text->GetCharX(0), -10.0f);
    EXPECT_EQ(text->GetCharX(3), -10.0f);
    text->SetAlignment(2);
    EXPECT_EQ(text->GetCharX(0), -20.0f);
    EXPECT_EQ(text->GetCharX(4), -10.0f);
    EXPECT_EQ(text->totalWidth, 30.0f);
    EXPECT_EQ(text->totalHeight, 32.0f);
}

// The table fits totalHeight = counted lines × (16 + spacing) − spacing. For "ab\ncd\n", 2 × 18 −
// 2 = 34. For the empty string, 0 × 19 − 3 = -3.
TEST_F(TextTest, LineBreakRules) {
    struct Case {
        const char* string;
        float maxWidth;
        float lineSpacing;
        int lines;
        float totalHeight;
    };
    const std::string thirty(30, 'a');
    const Case cases[] = {
        {"abcdef", 25.0f, 0.0f, 3, 48.0f},        // a word longer than the width breaks anywhere
        {thirty.c_str(), -10.0f, 0.0f, 3, 48.0f}, // 12, 12 and 6 characters
        {"ab\ncd\n", 0.0f, 2.0f, 3, 34.0f},       // the empty last line is not counted
        {"", 0.0f, 3.0f, 1, -3.0f},
    };
    for (const Case& c : cases) {
        cText* text = Make(c.string);
        text->SetLineSpacing(c.lineSpacing);
        text->SetMaxWidth(c.maxWidth);
        EXPECT_EQ(text->lineCount, c.lines) << c.string;
        EXPECT_EQ(text->totalHeight, c.totalHeight) << c.string;
        // Clears text ID 1 so the next Make can insert again.
        DeleteAllTexts();
    }
    cText* text = Make(thirty.c_str());
    text->SetMaxWidth(-10.0f);
    EXPECT_EQ(text->GetCharY(11), 0.0f);
    EXPECT_EQ(text->GetCharY(12), 16.0f);
    EXPECT_EQ(text->GetCharX(12), 0.0f);
}

// At (10, 10), "ab" covers 10..30 across and 10..26 down. The expectations show the box is open on
// every edge. GetCharX gives 10 for char 1, while that character's sprite sits at 20 on screen.
TEST_F(TextTest, HitTestMissesTheEdges) {
    cText* text = Make("ab");
    text->SetPosition(10.0f, 10.0f);
    EXPECT_EQ(text->GetCharX(1), 10.0f);
    EXPECT_EQ(text->GetCharSprite(1)->GetX(), 20.0f);
    EXPECT_FALSE(text->GetHitTest(10.0f, 10.0f));
    EXPECT_TRUE(text->GetHitTest(10.5f, 10.5f));
    EXPECT_TRUE(text->GetHitTest(29.9f, 25.9f));
    EXPECT_FALSE(text->GetHitTest(30.0f, 20.0f));
    EXPECT_FALSE(text->GetHitTest(20.0f, 26.0f));
    // With this scissor set, a point inside the letters' box no longer hits.
    text->SetScissor(15.0f, 0.0f, 0.0f, 100.0f);
    EXPECT_FALSE(text->GetHitTest(20.0f, 15.0f));
}

// Shortening the string keeps all 4 slots. The spare ones are hidden and read 0, yet still take
// colour writes. Slot 4, past the count, reads 0.
TEST_F(TextTest, SlotsOnlyGrowAndSparesHide) {
    cText* text = Make("abcd");
    text->SetString("ab");
    EXPECT_EQ(text->GetCharCount(), 4);
    EXPECT_FALSE(text->GetCharSprite(2)->flags & kSpriteVisible);
    EXPECT_EQ(text->GetChar(2), 0);
    text->SetCharRed(3, 7);
    EXPECT_EQ(text->GetCharRed(3), 7);
    EXPECT_EQ(text->GetCharRed(4), 0);
}

TEST_F(TextTest, DeletedFontImageFallsBackToTheDefault) {
    cText* text = Make("A");
    // Deleting the font image leaves the character on a non-null letter image and resets
    // fontImageId to 0.
    DeleteImageById(1);
    cText::SetDefaultFontImage(nullptr);
    EXPECT_NE(text->GetCharSprite(0)->image, nullptr);
    EXPECT_EQ(text->fontImageId, 0);
    // Image 1 was freed above, so the fixture pointer is cleared.
    letters_ = nullptr;
    // A deleted default image sends the texts back to the built-in letters.
    cImage* custom = MakeImage(3, 160, 96);
    cText::SetDefaultFontImage(custom);
    // Draw is where the text picks up the new default image's letters.
    text->Draw();
    EXPECT_EQ(text->GetCharSprite(0)->image, custom->GetLetterImages()['A' - 32]);
    DeleteImageById(3);
    EXPECT_NE(text->GetCharSprite(0)->image, nullptr);
    // Drawing after image 3 is deleted must go through with the built-in letters.
    text->Draw();
}

} // namespace

namespace {

// 15000 'a' plus one extended letter. The extended batch comes first with 1 quad (6 indices). The
// basic letters then split into 14901 quads and the remaining 15000 − 14901 = 99.
TEST_F(TextTest, DrawsInBatchesPerTexture) {
    // Characters are grouped by texture, extended letters first, at most 14,901 quads a call.
    std::string string(15000, 'a');
    string += "\xC3\xA9";
    cText* text = Make(string.c_str());
    text->SetSize(0.001f); // every letter on screen
    renderer_.Reset();
    text->Draw();
    std::vector<int> counts;
    for (const RecordingRenderer::Draw& draw : renderer_.draws) counts.push_back(draw.count);
    EXPECT_EQ(counts, (std::vector<int>{6, 14901 * 6, 99 * 6}));
    // A hidden text issues no draw at all.
    text->SetVisible(false);
    renderer_.Reset();
    text->Draw();
    EXPECT_TRUE(renderer_.draws.empty());
}

} // namespace

namespace {

// A shader set before the string grows is applied to slots created later; nullptr puts the default
// texColor shader back.
TEST_F(TextTest, OwnShaderReachesNewSlotsAndNoneRestoresTheDefault) {
    cText* text = Make("a");
    cShader* own = GetDefaultShaders().color;
    text->SetShader(own);
    text->SetString("abc");
    EXPECT_EQ(text->GetCharSprite(2)->shader, own);
    text->SetShader(nullptr);
    EXPECT_EQ(text->GetCharSprite(2)->shader, GetDefaultShaders().texColor);
}

} // namespace

namespace {

TEST_F(TextTest, BuiltInProportionalLetterPictures) {
    struct Case {
        const char* name;
        std::uint32_t size;
        std::uint32_t cellHeight;
    };
    // One name has a leading slash and one does not; both must load. The 512-square picture has
    // 64-high cells, the 256-square one 32-high cells.
    for (const Case& c : {Case{"/Arial.png", 512, 64}, Case{"Avenir.png", 256, 32}}) {
        SCOPED_TRACE(c.name);
        cImage image;
        image.Load(c.name, false);
        EXPECT_EQ(image.width, c.size);
        EXPECT_EQ(image.height, c.size);
        cImage** letters = image.GetLetterImages();
        for (int code = 32; code <= 126; ++code) {
            ASSERT_NE(letters[code - 32], nullptr) << code;
            EXPECT_EQ(letters[code - 32]->height, c.cellHeight);
        }
        // Only codes 32 to 126 have letter images; 127 is null.
        EXPECT_EQ(letters[127 - 32], nullptr);
        EXPECT_GT(letters['W' - 32]->width, letters['i' - 32]->width); // proportional
    }
}

} // namespace
