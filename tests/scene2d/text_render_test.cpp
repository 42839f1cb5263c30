// A TrueType text drawn on the real Mesa OpenGL driver (llvmpipe under Xvfb), read back and
// compared with the same lines drawn by Pillow (reference/text_dejavu20.pam).
#include "core/display_mapping.h"
#include "engine/engine_startup.h"
#include "renderer/gl_test_support.h"
#include "scene2d/font.h"
#include "scene2d/image.h"
#include "scene2d/sprite_manager.h"
#include "scene2d/text.h"

using namespace QEL;
using namespace QELTest;

namespace {

class TextRender : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        if (!renderer_) return;
        InstallEngineHooks();
        InitDefaultShaders();
        MapDisplayToWindow();
    }
    void TearDown() override {
        delete text_;
        font_.reset();
        DeleteAllImages();
        DeleteSpriteVertexObject();
        cText::ReleaseBuiltinImages();
        GetDisplayMapping() = DisplayMapping();
        GLTest::TearDown();
    }
    cText* text_ = nullptr;
    std::unique_ptr<cFont> font_;
};

TEST_F(TextRender, DejaVuLinesMatchPillowsDrawing) {
    if (!renderer_) GTEST_SKIP() << "no display";
    RgbaImage expected;
    ASSERT_TRUE(ReadPam(std::string(QEL_FONT_TEST_DIR) + "/reference/text_dejavu20.pam", expected));
    font_ = std::make_unique<cFont>("raw:/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    text_ = new cText(0);
    text_->SetFont(font_.get());
    text_->SetSize(20.0f);
    text_->SetLineSpacing(0.0f);
    text_->SetPosition(4.0f, 6.0f);
    text_->SetString("Hello,\nAg j%");
    // The reference was drawn at this face size and baseline.
    ASSERT_NE(text_->GetSizedFont(), nullptr);
    ASSERT_EQ(text_->GetSizedFont()->faceSize, 11);
    ASSERT_EQ(text_->GetSizedFont()->baseline, 15);

    renderer_->ClearRenderTarget(0, 0, 0, 1);
    text_->Draw();
    std::vector<std::uint8_t> frame = Screen();
    ASSERT_EQ(frame.size(), expected.pixels.size());
    for (std::size_t i = 3; i < frame.size(); i += 4) frame[i] = 255;
    EXPECT_LE(CountDifferences(frame, expected.pixels, 8), 12u);
    // Something was drawn where the letters are.
    EXPECT_GT(CountDifferences(frame, std::vector<std::uint8_t>(frame.size(), 0), 0), 400u);
}

} // namespace
