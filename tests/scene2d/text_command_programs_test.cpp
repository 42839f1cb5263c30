// The text commands in assembled programs run by the real interpreter, over the recording
// renderer.
#include "commands/command_handlers.h"
#include "interpreter/run_program_support.h"
#include "scene2d/font.h"
#include "scene2d/font_table.h"
#include "scene2d/text.h"
#include "scene2d/text_table.h"
#include "sprite_test_support.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <functional>

using namespace QEL;
using namespace QELTest;

namespace {

// Builds on the sprite fixture: text hooks go in only after the base setup has set the recording
// renderer and the default shaders, and on tear-down every text is deleted and the built-in letter
// images released before the base clears sprites, images and shaders.
class TextPrograms : public SpriteTest {
protected:
    void SetUp() override {
        SpriteTest::SetUp();
        InstallTextHooks();
    }
    void TearDown() override {
        DeleteAllTexts();
        cText::ReleaseBuiltinImages();
        SpriteTest::TearDown();
    }
};

// Traces ID handling: CREATETEXT_L_S hands out 100001, then 100002 even for an empty string; after
// DELETEALLTEXT the next free ID is 100001 again. Text 5 is gone after the delete-all, so
// GETTEXTEXISTS gives 0. A -1 ID is reported as 4294967295, and GETTEXTX on it gives 0.0 (x starts
// at 7.0, so the store is seen) with no message of its own.
TEST_F(TextPrograms, IdsAndMessages) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.int first
.int second
.int afterDeleteAll
.int exists
.float x = 7.0
PUSHINT 5
PUSHSTR "a"
CREATETEXT_0_L_S
PUSHINT 5
PUSHSTR "b"
CREATETEXT_0_L_S
PUSHSTR "x"
CREATETEXT_L_S
STOREGINT first
PUSHSTR ""
CREATETEXT_L_S
STOREGINT second
DELETEALLTEXT_0_0
PUSHSTR "y"
CREATETEXT_L_S
STOREGINT afterDeleteAll
PUSHINT 5
GETTEXTEXISTS_L_L
STOREGINT exists
PUSHINT -1
DELETETEXT_0_L
PUSHINT -1
GETTEXTX_F_L
STOREGFLOAT x
END
)"));
    ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
    EXPECT_EQ(run.Int("first"), 100001);
    EXPECT_EQ(run.Int("second"), 100002);
    EXPECT_EQ(run.Int("afterDeleteAll"), 100001);
    EXPECT_EQ(run.Int("exists"), 0);
    EXPECT_EQ(run.Float("x"), 0.0f);
    EXPECT_EQ(run.Errors(), (std::vector<std::string>{"Failed to add text 5 - ID already exists",
                                                      "Text 4294967295 does not exist"}));
    // After the delete-all only text 100001 exists, and the test expects that text itself at the
    // head of the sprite manager's list.
    EXPECT_EQ(SpriteManager().GetHead()->item, TextTable().Find(100001));
}

// Calls the handlers directly rather than through a program. Note the formats: a negative text ID
// is printed as unsigned (4294967295), while a negative image ID keeps its sign (-77). An unknown
// shader ID on an existing text reports nothing.
TEST_F(TextPrograms, FontImageAndShaderMessages) {
    CREATETEXT_0_L_S(1, "a");
    const struct {
        std::function<void()> call;
        const char* message; // null: none
    } cases[] = {
        {[] { SETTEXTFONTIMAGE_0_L_L(9, 0); }, "Failed to set text font image - Text 9 does not exist"},
        {[] { SETTEXTFONTIMAGE_0_L_L(1, 77); }, "Failed to set text font image - Image 77 does not exist"},
        {[] { SETTEXTEXTENDEDFONTIMAGE_0_L_L(-1, 0); },
         "Failed to set text extended font image - Text 4294967295 does not exist"},
        {[] { SETTEXTEXTENDEDFONTIMAGE_0_L_L(1, -77); },
         "Failed to set text extended font image - Image -77 does not exist"},
        {[] { SETTEXTDEFAULTFONTIMAGE_0_L(77); },
         "Failed to set text default font image - Image 77 does not exist"},
        {[] { SETTEXTDEFAULTEXTENDEDFONTIMAGE_0_L(-77); },
         "Failed to set text default extended font image - Image -77 does not exist"},
        {[] { SETTEXTSHADER_0_L_L(9, 0); }, "Failed to set shader for text 9 - text does not exist"},
        {[] { SETTEXTSHADER_0_L_L(1, 12345); }, nullptr},
    };
    for (const auto& c : cases) {
        // Empties the captured errors so each case is checked only against the messages its own
        // call produced.
        reports_.TakeErrors();
        c.call();
        EXPECT_EQ(reports_.TakeErrors(),
                  c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
    }
}

// Expected clamps, traced: alignment 7 reads back 2 and -3 reads back 0. Size -5 becomes 0.
// Visible -1 reads back 0. Red 300 is kept as given. The length of the escaped string is 5,
// counting the two-byte escape as one character.
TEST_F(TextPrograms, PropertiesReadBack) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.int alignHigh
.int alignLow
.int visible
.int red
.int length
.int slot
.float size
.str string
PUSHINT 1
PUSHSTR "h\xC3\xA9llo"
CREATETEXT_0_L_S
PUSHINT 1
PUSHINT 7
SETTEXTALIGNMENT_0_L_L
PUSHINT 1
GETTEXTALIGNMENT_L_L
STOREGINT alignHigh
PUSHINT 1
PUSHINT -3
SETTEXTALIGNMENT_0_L_L
PUSHINT 1
GETTEXTALIGNMENT_L_L
STOREGINT alignLow
PUSHINT 1
PUSHFLOAT -5.0
SETTEXTSIZE_0_L_F
PUSHINT 1
GETTEXTSIZE_F_L
STOREGFLOAT size
PUSHINT 1
PUSHINT -1
SETTEXTVISIBLE_0_L_L
PUSHINT 1
GETTEXTVISIBLE_L_L
STOREGINT visible
PUSHINT 1
PUSHINT 300
SETTEXTCOLORRED_0_L_L
PUSHINT 1
GETTEXTCOLORRED_L_L
STOREGINT red
PUSHINT 1
GETTEXTLENGTH_L_L
STOREGINT length
PUSHINT 1
PUSHSTR "hi"
SETTEXTSTRING_0_L_S
PUSHINT 1
PUSHINT 4
PUSHINT 9
SETTEXTCHARCOLORBLUE_0_L_L_L
PUSHINT 1
PUSHINT 4
GETTEXTCHARCOLORBLUE_L_L_L
STOREGINT slot
PUSHINT 1
PUSHINT 99
PUSHINT 9
SETTEXTCHARCOLORBLUE_0_L_L_L
PUSHINT 1
GETTEXTSTRING_S_L
STOREGSTR string
END
)"));
    // After SETTEXTSTRING "hi" the text still has the slots of the earlier five-character string.
    // So slot 4 takes and returns blue 9, and the write to slot 99 raises no error, as the empty
    // error list shows.
    ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
    EXPECT_EQ(run.Int("alignHigh"), 2);
    EXPECT_EQ(run.Int("alignLow"), 0);
    EXPECT_EQ(run.Float("size"), 0.0f);
    EXPECT_EQ(run.Int("visible"), 0);
    EXPECT_EQ(run.Int("red"), 300);
    EXPECT_EQ(run.Int("length"), 5);
    EXPECT_EQ(run.Int("slot"), 9);
    EXPECT_EQ(run.Str("string"), "hi");
    EXPECT_TRUE(run.Errors().empty());
}

} // namespace

namespace {

// The font commands and SETTEXTFONT; a text of the test's own stands in for the print text.
class FontPrograms : public TextPrograms {
protected:
    // Order matters. Texts go first. The test's print text is deleted and then unregistered. Then
    // fonts and the default font are released. Finally the new-default-fonts mode is switched off,
    // because it is static state that would otherwise carry into the next test.
    void TearDown() override {
        DeleteAllTexts();
        delete printText_;
        SetNewDefaultFontsPrintText(nullptr);
        DeleteAllFonts();
        ReleaseDefaultFont();
        cText::SetUseNewDefaultFonts(false);
        TextPrograms::TearDown();
    }
    cText* printText_ = nullptr;
};

TEST_F(FontPrograms, LoadDeleteAndSwitch) {
    TempDir dir;
    const std::string media = dir.Path() + "/Media Sans.ttf";
    // std::filesystem::copy_file throws if the DejaVu file is missing, so the test needs that
    // system font installed. The copy gets a name with a space to be loaded by a raw path.
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", media);
    // The test owns this text, not the text table, which is why TearDown deletes it by hand.
    printText_ = new cText(100);
    SetNewDefaultFontsPrintText(printText_);
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.int loaded
.int missing
.int missingAgain
.int exists
.int deleted
.int system
.int systemLower
PUSHSTR "raw:)" + media + R"("
LOADFONT_L_S
STOREGINT loaded
PUSHSTR "Nowhere Sans.ttf"
LOADFONT_L_S
STOREGINT missing
PUSHSTR "dejavu sans.ttf"
LOADFONT_L_S
STOREGINT missingAgain
PUSHINT 5
PUSHSTR "DejaVu Sans.ttf"
LOADFONT_0_L_S
PUSHINT 5
PUSHSTR "DejaVu Sans.ttf"
LOADFONT_0_L_S
PUSHINT 5
GETFONTEXISTS_L_L
STOREGINT exists
PUSHSTR "DejaVu Sans"
GETSYSTEMFONTEXISTS_L_S
STOREGINT system
PUSHSTR "dejavu sans"
GETSYSTEMFONTEXISTS_L_S
STOREGINT systemLower
PUSHINT 1
PUSHSTR "hi"
CREATETEXT_0_L_S
PUSHINT 2
PUSHSTR "hi"
CREATETEXT_0_L_S
PUSHINT 1
PUSHINT 5
SETTEXTFONT_0_L_L
PUSHINT 2
PUSHINT 0
SETTEXTFONT_0_L_L
PUSHINT 9
PUSHINT 0
SETTEXTFONT_0_L_L
PUSHINT 1
PUSHINT 99
SETTEXTFONT_0_L_L
PUSHINT 5
DELETEFONT_0_L
PUSHINT 5
DELETEFONT_0_L
PUSHINT 5
GETFONTEXISTS_L_L
STOREGINT deleted
PUSHINT 9
PUSHSTR "tint"
PUSHFLOAT 1.0
PUSHFLOAT 1.0
PUSHFLOAT 1.0
PUSHFLOAT 1.0
SETTEXTSHADERCONSTANTBYNAME_0_L_S_F_F_F_F
PUSHINT 9
PUSHSTR "tint"
SETTEXTSHADERCONSTANTDEFAULT_0_L_S
PUSHINT 2
PUSHINT 0
SETTEXTFONTIMAGE_0_L_L
PUSHINT 2
USENEWDEFAULTFONTS_0_L
PUSHINT 3
PUSHSTR "new"
CREATETEXT_0_L_S
END
)"));
    // Expected results, traced. Only the exact-case system name loads: "dejavu sans.ttf" fails
    // like a missing file, and GETSYSTEMFONTEXISTS is case-sensitive too. A second DELETEFONT of 5
    // adds no message. SETTEXTFONT with 0 leaves text 2 with no font, on bitmap letters.
    ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
    EXPECT_EQ(run.Int("loaded"), 100001);
    EXPECT_EQ(run.Int("missing"), 0);
    EXPECT_EQ(run.Int("missingAgain"), 0);
    EXPECT_EQ(run.Int("exists"), 1);
    EXPECT_EQ(run.Int("deleted"), 0);
    EXPECT_EQ(run.Int("system"), 1);
    EXPECT_EQ(run.Int("systemLower"), 0);
    const std::string nowhere = " could not find it in the media folder nor in the system fonts";
    EXPECT_EQ(run.Errors(), (std::vector<std::string>{
                                "Failed to load font Nowhere Sans.ttf," + nowhere,
                                "Failed to load font dejavu sans.ttf," + nowhere,
                                "Failed to load font 5 - ID already exists",
                                "Failed to set text font - Text 9 does not exist",
                                "Failed to set text font - Font 99 does not exist",
                                "Failed to set shader constant for object 9 - text does not exist",
                                "Failed to set shader constant default for object 9 - text does not exist"}));
    // The text on the deleted font moved to the built-in one; font image 0 is the bitmap letters.
    EXPECT_EQ(TextTable().Find(1)->GetFont(), cFont::GetDefault());
    EXPECT_EQ(TextTable().Find(2)->GetFont(), nullptr);
    // Mode 2 while off: new texts start with the built-in font, the print text stays as it was.
    EXPECT_EQ(TextTable().Find(3)->GetFont(), cFont::GetDefault());
    EXPECT_NE(TextTable().Find(3)->GetSizedFont(), nullptr);
    EXPECT_EQ(printText_->GetFont(), nullptr);
    // Mode 1 while on leaves the print text; 0 switches it back to letters, then 1 to the font.
    USENEWDEFAULTFONTS_0_L(0);
    EXPECT_EQ(printText_->GetFont(), nullptr);
    USENEWDEFAULTFONTS_0_L(1);
    EXPECT_EQ(printText_->GetFont(), cFont::GetDefault());
    // ResetNewDefaultFonts undoes both the print text's font and the use flag.
    ResetNewDefaultFonts();
    EXPECT_EQ(printText_->GetFont(), nullptr);
    EXPECT_FALSE(cText::GetUseNewDefaultFonts());
}

} // namespace
