// The house advert's banner made of a sprite and an image, drawn by the front pass on both back
// ends: a banner image made by ImageMagick is loaded from the write folder, shown fixed to the
// screen, hidden, and deleted with the engine objects.
#include "commands/command_handlers.h"
#include "engine/advert.h"
#include "engine_test_fixture.h"
#include "foundation/folders.h"
#include "renderer/renderer.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

using namespace QEL;
using QELTest::EngineTest;

namespace {

// One pixel of the frame, rows counted from the bottom whatever the back end's origin.
std::vector<int> Pixel(int x, int y) {
    uint8_t* pixels = nullptr;
    Renderer* renderer = ActiveRenderer();
    if (renderer->topLeftOrigin) y = renderer->surfaceHeight - 1 - y;
    renderer->GetScreenPixels(&pixels, x, y, 1, 1);
    std::unique_ptr<uint8_t[]> owned(pixels);
    if (!pixels) return {};
    return {pixels[0], pixels[1], pixels[2]};
}

TEST_F(EngineTest, TheSpriteBannerShowsTheAdvertImageFixedToTheScreen) {
    ForEachBackend(400, 400, [&] {
        AdvertBanner* banner = GetAdvertBanner();
        ASSERT_NE(banner, nullptr);
        std::filesystem::create_directories(GetWriteFolder());
        const std::string file = GetWriteFolder() + "InneractiveAdvert.png";
        ASSERT_EQ(std::system(("convert -size 468x60 xc:'#ff0000' PNG32:'" + file + "'").c_str()), 0);

        int width = 0, height = 0;
        ASSERT_TRUE(banner->LoadPendingImage("/InneractiveAdvert.png", width, height));
        EXPECT_EQ(width, 468);
        EXPECT_EQ(height, 60);
        banner->UsePendingImage();
        ASSERT_TRUE(banner->HasImage());
        banner->CreateSprite(50.0f, -1.0f, 25.0f, 0.0f);
        ASSERT_TRUE(banner->HasSprite());
        EXPECT_GT(banner->GetHeight(), 0.0f);
        EXPECT_LT(banner->GetHeight(), 10.0f);
        // The view offset does not move it.
        SETVIEWOFFSET_0_F_F(30.0f, 0.0f);
        SETCLEARCOLOR_0_L_L_L(0, 0, 255);
        // SWAP clears the back buffer for the next frame: read the frame RENDER drew.
        SWAP_0_0();
        RENDER_0_0();
        EXPECT_EQ(Pixel(200, 395), (std::vector<int>{255, 0, 0}));
        EXPECT_EQ(Pixel(200, 100), (std::vector<int>{0, 0, 255}));

        banner->SetVisible(false);
        EXPECT_FALSE(banner->IsVisible());
        SWAP_0_0();
        RENDER_0_0();
        EXPECT_EQ(Pixel(200, 395), (std::vector<int>{0, 0, 255}));

        // A missing file loads nothing; the shown image stays.
        EXPECT_FALSE(banner->LoadPendingImage("/NoSuchAdvert.png", width, height));
        EXPECT_TRUE(banner->HasImage());
        DELETEADVERT_0_0();
        EXPECT_FALSE(banner->HasSprite());
        EXPECT_FALSE(banner->HasImage());
    });
}

} // namespace
