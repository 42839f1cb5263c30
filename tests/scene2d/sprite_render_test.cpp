// Sprites drawn through the draw list on both back ends (Mesa's llvmpipe and lavapipe under
// Xvfb), compared with the same scene drawn by ImageMagick.
#include "core/display_mapping.h"
#include "engine/engine_startup.h"
#include "renderer/render_test_support.h"
#include "scene2d/image.h"
#include "scene2d/sprite.h"
#include "scene2d/sprite_manager.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <cstdlib>

using namespace QEL;
using namespace QELTest;

namespace {

// Runs one command with its output sent to /dev/null; true only if it started, exited within the
// wait limit and returned status 0, and status starts at -1 so a failed wait never reads as
// success.
bool Tool(const std::vector<std::string>& words) {
    ChildProcess child(words, {}, "/dev/null");
    int status = -1;
    return child.Started() && child.WaitExit(60000, status) && status == 0;
}

// Sprites made through Add are listed in sprites_ so teardown can free them; teardown then clears
// images, the sprite vertex object, the image defaults and the display mapping so the next scene
// starts from defaults.
class SpriteRender : public RenderTest {
protected:
    void SetUpScene() override {
        InstallEngineHooks();
        MapDisplayToWindow();
    }
    void TearDownScene() override {
        // Each sprite leaves the manager before it is deleted, so the manager never keeps a
        // pointer to a freed sprite.
        for (cSprite* sprite : sprites_) {
            SpriteManager().RemoveSprite(sprite);
            delete sprite;
        }
        sprites_.clear();
        SpriteManager().Clear();
        DeleteAllImages();
        DeleteSpriteVertexObject();
        ResetImageDefaults();
        GetDisplayMapping() = DisplayMapping();
    }
    // With a null image the sprite is a plain coloured quad; its depth orders it against the
    // others, and the lower depth draws in front.
    cSprite* Add(cImage* image, float x, float y, float w, float h, int depth) {
        auto* sprite = new cSprite(image);
        sprite->SetSize(w, h, false);
        sprite->SetPosition(x, y);
        sprite->SetDepth(depth);
        SpriteManager().AddSprite(sprite);
        sprites_.push_back(sprite);
        return sprite;
    }
    std::vector<cSprite*> sprites_;
};

TEST_F(SpriteRender, FrameMatchesImageMagicksDrawing) {
    TempDir dir;
    // A 2 x 2 checker, shown 8 times larger with nearest filtering.
    const std::string checker = dir / "checker.png";
    ASSERT_TRUE(Tool({"convert", "-size", "2x2", "xc:white", "-fill", "#00C000", "-draw", "point 0,0",
                      "-draw", "point 1,1", checker}));
    // The point filter turns each of the 2 x 2 texels into an 8 x 8 block, matching the 16 x 16
    // sprite below.
    ASSERT_TRUE(Tool({"convert", checker, "-filter", "point", "-resize", "16x16", dir / "big.png"}));
    // Red fills 8..31 (24 pixels, as the first sprite), half-alpha blue fills 20..43 over it (the
    // second), and the checker goes at 40,4 (the third); bytes are raw 8-bit RGBA.
    ASSERT_TRUE(Tool({"convert", "-size", "64x64", "xc:black", "+antialias", "-fill", "#FF0000", "-draw",
                      "rectangle 8,8 31,31", "-fill", "rgba(0,0,255,0.5)", "-draw", "rectangle 20,20 43,43",
                      "-draw", "image over 40,4 16,16 '" + (dir / "big.png") + "'", "-depth", "8",
                      "rgba:" + (dir / "expected.rgba")}));
    const std::string expected = ReadFile(dir / "expected.rgba");
    ASSERT_EQ(expected.size(), std::size_t(kWidth) * kHeight * 4);

    ForEachBackend([&] {
        // Both filters are set to 0 before the image loads, to match the nearest filtering of the
        // expected picture.
        GetImageDefaults().minFilter = 0;
        GetImageDefaults().magFilter = 0;
        auto* image = new cImage();
        image->id = 1;
        ImageTable().Insert(image, 1);
        ASSERT_TRUE(image->Load(("raw:" + checker).c_str(), false));
        // Depth 20 puts red behind the depth-10 blue, and alpha 128 stands for ImageMagick's 0.5.
        Add(nullptr, 8, 8, 24, 24, 20)->SetColor(255, 0, 0, 255);
        Add(nullptr, 20, 20, 24, 24, 10)->SetColor(0, 0, 255, 128); // in front, blended
        Add(image, 40, 4, 16, 16, 10);

        // Opaque black matches the xc:black background of the expected picture.
        renderer_->ClearRenderTarget(0, 0, 0, 1);
        SpriteManager().DrawAll(5000, 0);
        // Opaque, blended and textured: three render states or roots, three batches.
        EXPECT_EQ(SpriteManager().GetDrawCalls(), 3u);
        std::vector<std::uint8_t> frame = Screen();
        ASSERT_EQ(frame.size(), expected.size());
        const int different = CountDifferentPixels(frame, expected, 3);
        // Edges may fall a pixel apart between the two rasterisers.
        EXPECT_LE(different, 64) << "pixels differing";
    });
}

} // namespace
