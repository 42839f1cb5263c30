// The text commands in assembled programs run by the real interpreter, over the recording
// renderer.
#include "interpreter/run_program_support.h"
#include "scene2d/text.h"
#include "scene2d/text_table.h"
#include "sprite_test_support.h"

using namespace QEL;
using namespace QELTest;

namespace {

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
    EXPECT_EQ(SpriteManager().GetHead()->item, TextTable().Find(100001));
}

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
