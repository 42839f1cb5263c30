// A TrueType text drawn on both back ends (Mesa's llvmpipe and lavapipe under Xvfb): its glyph
// pages are alpha-only textures, which each back end uploads and samples its own way. The frame
// read back is compared with the same lines drawn by Pillow (reference/text_dejavu20.pam).
#include "core/display_mapping.h"
#include "engine/engine_startup.h"
#include "renderer/render_test_support.h"
#include "scene2d/font.h"
#include "scene2d/image.h"
#include "scene2d/sprite_manager.h"
#include "scene2d/text.h"

using namespace QEL;
using namespace QELTest;

namespace {

class TextRender : public RenderTest {
protected:
    void SetUpScene() override {
        InstallEngineHooks();
        MapDisplayToWindow();
    }
    void TearDownScene() override {
        delete text_;
        text_ = nullptr;
        font_.reset();
        DeleteAllImages();
        DeleteSpriteVertexObject();
        cText::ReleaseBuiltinImages();
        GetDisplayMapping() = DisplayMapping();
    }
    cText* text_ = nullptr;
    std::unique_ptr<cFont> font_;
};

TEST_F(TextRender, DejaVuLinesMatchPillowsDrawing) {
    RgbaImage expected;
    ASSERT_TRUE(ReadPam(std::string(QEL_FONT_TEST_DIR) + "/reference/text_dejavu20.pam", expected));
    ForEachBackend([&] {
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
    });
}

// A coloured, half-transparent text over a coloured clear: an alpha-only page must read as white
// with the glyph's coverage in alpha, so a stem's inside shows the text colour blended at half.
TEST_F(TextRender, ColouredGlyphsBlendOverTheClear) {
    ForEachBackend([&] {
        font_ = std::make_unique<cFont>("raw:/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        text_ = new cText(0);
        text_->SetFont(font_.get());
        text_->SetSize(40.0f);
        text_->SetPosition(4.0f, 4.0f);
        text_->SetString("I");
        text_->SetColor(255, 200, 0, 128);

        renderer_->ClearRenderTarget(0, 0, 1, 1);
        text_->Draw();
        const std::vector<std::uint8_t> frame = Screen();
        // The stem's most covered column (least of the clear's blue left), and the pixels wholly
        // inside it.
        int best = -1, bestBlue = 0;
        for (int x = 0; x < kWidth; ++x) {
            int blue = 0;
            for (int y = 0; y < kHeight; ++y)
                blue += static_cast<int>(PixelAt(frame, kWidth, x, y) >> 8 & 0xFF);
            if (best < 0 || blue < bestBlue) best = x, bestBlue = blue;
        }
        int inside = 0;
        for (int y = 0; y < kHeight; ++y) {
            const std::uint32_t p = PixelAt(frame, kWidth, best, y);
            if ((p >> 8 & 0xFF) > 140) continue; // outside or an edge
            ++inside;
            EXPECT_NEAR(static_cast<int>(p >> 24), 128, 3) << "y " << y;
            EXPECT_NEAR(static_cast<int>(p >> 16 & 0xFF), 100, 3) << "y " << y;
            EXPECT_NEAR(static_cast<int>(p >> 8 & 0xFF), 127, 3) << "y " << y;
        }
        EXPECT_GT(inside, 10);
    });
}

} // namespace
