// Edit boxes and the text input through the input update (keys and characters fed to the input
// entry points) over the recording renderer.
#include "commands/command_handlers.h"
#include "core/input.h"
#include "platform/message_box.h"
#include "scene2d/edit_box.h"
#include "scene2d/font.h"
#include "scene2d/font_table.h"
#include "scene2d/sprite.h"
#include "scene2d/text.h"
#include "scene2d/text_input.h"
#include "sprite_test_support.h"

#include <algorithm>
#include <memory>

using namespace QEL;
using namespace QELTest;

namespace {

std::vector<std::string>& Messages() {
    static std::vector<std::string> messages;
    return messages;
}

class EditBoxes : public SpriteTest {
protected:
    void SetUp() override {
        SpriteTest::SetUp();
        InstallEditBoxHooks();
        InstallTextInputHooks();
        ResetInputState();
        Messages().clear();
        previousProvider_ = SetMessageBoxProvider(
            [](const char*, const char* text, MessageBoxIcon) { Messages().push_back(text); });
        GetFrameTiming().frameTime = 0.05f;
    }
    void TearDown() override {
        SetMessageBoxProvider(previousProvider_);
        DeleteAllEditBoxes();
        ResetInputState();
        TextInputOverlayCleanUp();
        ReleaseEditBoxDefaults();
        DeleteAllFonts();
        ReleaseDefaultFont();
        cText::SetUseNewDefaultFonts(false);
        cText::ReleaseBuiltinImages();
        SpriteTest::TearDown();
    }
    static void Type(const char* ascii) {
        for (const char* c = ascii; *c; ++c) OnCharacter(static_cast<unsigned char>(*c));
    }
    static std::string Text(int id) {
        std::unique_ptr<char[]> text(GETEDITBOXTEXT_S_L(id));
        return text.get();
    }
    static std::string Input() {
        std::unique_ptr<char[]> text(GETTEXTINPUT_S_0());
        return text.get();
    }
    MessageBoxProvider previousProvider_ = nullptr;
};

TEST_F(EditBoxes, CommandsClampAndReport) {
    const int id = CREATEEDITBOX_L_0();
    EXPECT_EQ(id, 100001);
    SETEDITBOXTEXT_0_L_S(id, "abcdef");
    SETEDITBOXCURSORPOSITION_0_L_L(id, 1000);
    EXPECT_EQ(GETEDITBOXCURSORPOSITION_L_L(id), 6);
    SETEDITBOXCURSORPOSITION_0_L_L(id, -4);
    EXPECT_EQ(GETEDITBOXCURSORPOSITION_L_L(id), 0);
    SETEDITBOXTEXTSIZE_0_L_F(id, 30.0f); // 18 high: 18 - 18 / 5
    EXPECT_FLOAT_EQ(EditBoxTable().Find(100001)->textSize, 14.4f);
    SETEDITBOXSIZE_0_L_F_F(id, 150.0f, 10.0f);
    EXPECT_FLOAT_EQ(EditBoxTable().Find(100001)->textSize, 8.0f);
    SETEDITBOXSCISSOR_0_L_F_F_F_F(id, 10.0f, 20.0f, 5.0f, 2.0f);
    const cEditBox* box = EditBoxTable().Find(100001);
    EXPECT_TRUE(box->scissorOn);
    EXPECT_EQ(std::vector<float>(box->scissor, box->scissor + 4), (std::vector<float>{5, 2, 10, 20}));
    SETEDITBOXPASSWORDMODE_0_L_L(id, 2);
    EXPECT_FALSE(box->password);
    SETEDITBOXVISIBLE_0_L_L(id, -1);
    EXPECT_EQ(GETEDITBOXVISIBLE_L_L(id), 0);
    SETCURSORBLINKTIME_0_F(-1.0f);
    EXPECT_EQ(GetTextInputState().blinkTime, 0.0f);

    CREATEEDITBOX_0_L(id);
    EXPECT_EQ(Text(id), "abcdef"); // the old box stays
    EXPECT_EQ(Text(77), "");
    SETEDITBOXFONTIMAGE_0_L_L(id, 55);
    SETEDITBOXFONT_0_L_L(id, 3);
    SETEDITBOXBACKGROUNDIMAGE_0_L_L(id, 55); // no message: no image
    DELETEEDITBOX_0_L(id);
    DELETEEDITBOX_0_L(id);
    EXPECT_EQ(GETEDITBOXEXISTS_L_L(id), 0);
    EXPECT_EQ(reports_.Errors(), (std::vector<std::string>{
                                     "Failed to add edit box 100001 - ID already exists",
                                     "Edit box 77 does not exist",
                                     "Failed to set edit box font - Image 55 does not exist",
                                     "Failed to set edit box font - Font 3 does not exist",
                                 }));
}

TEST_F(EditBoxes, TypingLimitsAndFocus) {
    CREATEEDITBOX_0_L(1);
    SETEDITBOXMAXCHARS_0_L_L(1, 5);
    Type("abc");
    UpdateInput();
    EXPECT_EQ(Text(1), ""); // no focus, no typing
    SETEDITBOXFOCUS_0_L_L(1, 1);
    EXPECT_EQ(GETCURRENTEDITBOX_L_0(), 1);
    Type("abcdefg"); // several characters between two updates all go in, up to the maximum
    UpdateInput();
    EXPECT_EQ(Text(1), "abcde");
    // An extended character is stripped, with the message once.
    Type("\xC3\xA9");
    OnCharacter(0xE9);
    SETEDITBOXMAXCHARS_0_L_L(1, 0);
    OnCharacter(0xE9);
    UpdateInput();
    OnCharacter(0xE9);
    UpdateInput();
    EXPECT_EQ(Text(1), "abcde");
    EXPECT_EQ(Messages(), (std::vector<std::string>{"This edit box does not support extended characters, use "
                                                    "SetEditBoxExtendedFontImage to add this"}));
    // Enter in a single-line box: the focus goes, changed reads 1 until the next upkeep.
    OnKeyDown(13);
    UpdateInput();
    EXPECT_EQ(GETEDITBOXHASFOCUS_L_L(1), 0);
    EXPECT_EQ(GETEDITBOXCHANGED_L_L(1), 1);
    EXPECT_EQ(GETCURRENTEDITBOX_L_0(), 0);
    OnKeyUp(13);
    UpdateInput();
    EXPECT_EQ(GETEDITBOXCHANGED_L_L(1), 0);
}

TEST_F(EditBoxes, TrueTypeFontsAndPixelClips) {
    CREATEEDITBOX_0_L(1);
    cText::SetUseNewDefaultFonts(true);
    CREATEEDITBOX_0_L(2);
    cText::SetUseNewDefaultFonts(false);
    EXPECT_EQ(EditBoxTable().Find(1)->GetTextObject()->GetFont(), nullptr);
    EXPECT_EQ(EditBoxTable().Find(2)->GetTextObject()->GetFont(), cFont::GetDefault());
    // A box born on the built-in font keeps extended characters, without the warning.
    SETEDITBOXFOCUS_0_L_L(2, 1);
    OnCharacter(0xE9);
    UpdateInput();
    EXPECT_EQ(Text(2), "\xC3\xA9");
    EXPECT_TRUE(Messages().empty());

    // Script fonts are found by ID; a deleted one leaves the box on the built-in font.
    auto* sans = new cFont("raw:/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    FontTable().Insert(sans, 7);
    SETEDITBOXFONT_0_L_L(1, 7);
    cText* text = EditBoxTable().Find(1)->GetTextObject();
    EXPECT_EQ(text->GetFont(), sans);
    DeleteFontById(7);
    EXPECT_EQ(text->GetFont(), cFont::GetDefault());
    SETEDITBOXFONTIMAGE_0_L_L(1, 0);
    EXPECT_EQ(text->GetFont(), nullptr);
    SETEDITBOXFONT_0_L_L(1, 0);
    EXPECT_EQ(text->GetFont(), cFont::GetDefault());
    EXPECT_TRUE(reports_.Errors().empty());

    // The text area cut to the scissor becomes the text's and the caret's pixel clip; border and
    // background are clipped to the scissor itself.
    SETEDITBOXPOSITION_0_L_F_F(1, 10.0f, 20.0f);
    SETEDITBOXSIZE_0_L_F_F(1, 50.0f, 10.0f);
    SETEDITBOXTEXT_0_L_S(1, "abc");
    SETEDITBOXSCISSOR_0_L_F_F_F_F(1, 0.0f, 0.0f, 30.0f, 100.0f);
    cEditBox* box = EditBoxTable().Find(1);
    box->Draw();
    for (const cSprite* sprite : {text->GetCharSprite(0), box->GetCaretSprite()}) {
        EXPECT_TRUE(sprite->flags & kSpritePixelScissorOn);
        EXPECT_FALSE(sprite->flags & kSpriteScissorOn);
        EXPECT_EQ(sprite->renderState.scissorX, 10);
        EXPECT_EQ(sprite->renderState.scissorWidth, 20);
        EXPECT_EQ(sprite->renderState.scissorHeight, 10);
    }
    SETEDITBOXSCISSOR_0_L_F_F_F_F(1, 0.0f, 0.0f, 0.0f, 0.0f);
    box->Draw();
    EXPECT_EQ(text->GetCharSprite(0)->renderState.scissorWidth, 50); // the text area alone
}

TEST_F(EditBoxes, HeldKeysRepeat) {
    CREATEEDITBOX_0_L(1);
    SETEDITBOXTEXT_0_L_S(1, std::string(40, 'x').c_str());
    SETEDITBOXFOCUS_0_L_L(1, 1);
    OnKeyDown(8);
    std::vector<int> lengths;
    for (int frame = 0; frame < 14; ++frame) {
        UpdateInput();
        lengths.push_back(static_cast<int>(Text(1).size()));
    }
    // At once, again after 0.5 s (ten frames of 0.05 s), then every frame.
    EXPECT_EQ(lengths, (std::vector<int>{39, 39, 39, 39, 39, 39, 39, 39, 39, 39, 38, 37, 36, 35}));
    OnKeyUp(8);
    UpdateInput();
    UpdateInput();
    EXPECT_EQ(Text(1).size(), 35u);
    // Home and End in a single-line box.
    OnKeyDown(36);
    UpdateInput();
    EXPECT_EQ(GETEDITBOXCURSORPOSITION_L_L(1), 0);
    OnKeyUp(36);
    OnKeyDown(35);
    UpdateInput();
    EXPECT_EQ(GETEDITBOXCURSORPOSITION_L_L(1), 35);
    OnKeyUp(35);
    UpdateInput();
}

TEST_F(EditBoxes, PressesGiveTheFocusAndPlaceTheCaret) {
    CREATEEDITBOX_0_L(1);
    CREATEEDITBOX_0_L(2);
    SETEDITBOXPOSITION_0_L_F_F(2, 0.0f, 50.0f);
    SETEDITBOXTEXT_0_L_S(1, "abcd");
    EditBoxTable().Find(1)->Update(); // lays the text out (as a focused box's update does)
    cText* text = EditBoxTable().Find(1)->GetTextObject();
    text->SetString("abcd");
    const float right = text->x + text->GetCharX(1) + text->GetCharWidth(1) * 0.75f;
    InputHooks& hooks = GetInputHooks();
    SETEDITBOXFOCUS_0_L_L(2, 1);
    EXPECT_TRUE(hooks.editBoxMouseHitTest(right, 5.0f));
    EXPECT_EQ(GETEDITBOXHASFOCUS_L_L(1), 1);
    EXPECT_EQ(GETEDITBOXHASFOCUS_L_L(2), 0);
    EXPECT_EQ(GETEDITBOXCURSORPOSITION_L_L(1), 2); // right half of "b": after it
    const float left = text->x + text->GetCharX(1) + text->GetCharWidth(1) * 0.25f;
    hooks.editBoxMouseHitTest(left, 5.0f);
    EXPECT_EQ(GETEDITBOXCURSORPOSITION_L_L(1), 1);
    // A touch on no box takes the focus from the current one.
    EXPECT_FALSE(hooks.editBoxTouchHitTest(90.0f, 90.0f));
    EXPECT_EQ(GETEDITBOXHASFOCUS_L_L(1), 0);
    // Drawing a focused box is one background, border, text and caret.
    SETEDITBOXFOCUS_0_L_L(1, 1);
    renderer_.Reset();
    EditBoxTable().Find(1)->Draw();
    EXPECT_GE(renderer_.draws.size(), 3u);
}

TEST_F(EditBoxes, TextInputStatesOverFrames) {
    struct Row {
        int state, completed, cancelled;
        std::string text;
    };
    auto now = [] {
        return Row{GETTEXTINPUTSTATE_L_0(), GETTEXTINPUTCOMPLETED_L_0(), GETTEXTINPUTCANCELLED_L_0(),
                   Input()};
    };
    auto same = [](const Row& a, const Row& b) {
        return a.state == b.state && a.completed == b.completed && a.cancelled == b.cancelled &&
               a.text == b.text;
    };
    EXPECT_TRUE(same(now(), {1, 0, 0, ""}));
    STARTTEXTINPUT_0_S("hi");
    STARTTEXTINPUT_0_S("ignored");
    Type(" there");
    UpdateInput();
    EXPECT_TRUE(same(now(), {0, 0, 0, "hi there"}));
    OnKeyDown(13);
    UpdateInput();
    EXPECT_TRUE(same(now(), {1, 1, 0, "hi there"}));
    OnKeyUp(13);
    UpdateInput();
    EXPECT_TRUE(same(now(), {1, 0, 0, "hi there"}));

    SETTEXTINPUTMAXCHARS_0_L(-4);
    EXPECT_EQ(GetTextInputState().maxChars, 0);
    SETTEXTINPUTMAXCHARS_0_L(3);
    STARTTEXTINPUT_0_0();
    EXPECT_EQ(Input(), "");
    Type("abcd");
    UpdateInput();
    EXPECT_EQ(Input(), "abc");
    OnKeyDown(27);
    UpdateInput();
    EXPECT_TRUE(same(now(), {1, 1, 1, ""}));
    OnKeyUp(27);
    UpdateInput();
    EXPECT_TRUE(same(now(), {1, 0, 1, ""}));

    STARTTEXTINPUT_0_S("longer than three");
    EXPECT_EQ(Input(), "longer than three");
    STOPTEXTINPUT_0_0();
    EXPECT_TRUE(same(now(), {1, 1, 0, "longer than three"}));
    UpdateInput();
    EXPECT_TRUE(same(now(), {1, 0, 0, "longer than three"}));
    SETTEXTINPUTMAXCHARS_0_L(0);
}

TEST_F(EditBoxes, FocusedBoxMirrorsIntoTheInputAndEscapeUnfocuses) {
    for (int id : {4, -4}) { // -4 is box 4294967292
        SCOPED_TRACE(id);
        CREATEEDITBOX_0_L(id);
        SETEDITBOXFOCUS_0_L_L(id, 1);
        STARTTEXTINPUT_0_0();
        SETEDITBOXTEXT_0_L_S(id, "mirrored");
        EXPECT_EQ(Input(), "mirrored");
        SETEDITBOXACTIVE_0_L_L(id, 0); // the box itself no longer reads keys: the overlay ends it
        OnKeyDown(27);
        UpdateInput();
        EXPECT_EQ(GETEDITBOXHASFOCUS_L_L(id), 0);
        EXPECT_EQ(GETEDITBOXCHANGED_L_L(id), 1);
        OnKeyUp(27);
        UpdateInput();
    }
}

// The overlay is laid out in display pixels: 320 x 480 units shown 512 pixels wide in a 1024 x 768
// window make the 250-pixel box 156.25 units wide.
TEST_F(EditBoxes, TheOverlayIsSizedInDisplayPixels) {
    DisplayMapping& d = GetDisplayMapping();
    d.deviceWidth = 1024;
    d.deviceHeight = 768;
    SetVirtualResolution(320, 480);
    ASSERT_EQ(d.displayWidth, 512.0f);
    STARTTEXTINPUT_0_0();
    renderer_.Reset();
    TextInputOverlayDraw();
    // Cover, border, box.
    ASSERT_GE(renderer_.draws.size(), 3u);
    const RecordingRenderer::Draw& box = renderer_.draws[2];
    ASSERT_EQ(box.vertices.size(), 4 * sizeof(SpriteVertex));
    const auto* corners = reinterpret_cast<const SpriteVertex*>(box.vertices.data());
    float left = corners[0].x, right = corners[0].x;
    for (int i = 1; i < 4; ++i) {
        left = std::min(left, corners[i].x);
        right = std::max(right, corners[i].x);
    }
    EXPECT_FLOAT_EQ(right - left, 156.25f);
    STOPTEXTINPUT_0_0();
}

} // namespace
