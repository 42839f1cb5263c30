// The physics debug drawing through the started engine: start-up gives the drawer its shader, the
// front pass draws it over the sprites, and clean-up releases it before the renderer goes.
#include "commands/command_handlers.h"
#include "core/display_mapping.h"
#include "engine/master_reset.h"
#include "engine_test_fixture.h"
#include "renderer/renderer.h"

#include <memory>
#include <vector>

using namespace QEL;
using QELTest::EngineTest;

namespace {

// The colour of the back buffer's pixel under a point of the virtual screen (r, g, b).
std::vector<int> PixelAt(float x, float y) {
    uint8_t* pixels = nullptr;
    ActiveRenderer()->GetScreenPixels(&pixels, VirtualToDeviceX(x), VirtualToDeviceY(y), 1, 1);
    std::unique_ptr<uint8_t[]> owned(pixels);
    if (!pixels) return {};
    return {pixels[0], pixels[1], pixels[2]};
}

bool Near(const std::vector<int>& a, const std::vector<int>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] - b[i] > 3 || b[i] - a[i] > 3) return false;
    }
    return true;
}

TEST_F(EngineTest, PhysicsDebugDrawsOverTheSpritesWhenOn) {
    if (!Start(2, 300, 300)) GTEST_SKIP() << "no display";
    SETCLEARCOLOR_0_L_L_L(0, 0, 0);
    // A white sprite on a static body (debug colour 0.5, 0.9, 0.5).
    const int sprite = CREATESPRITE_L_L(0);
    SETSPRITESIZE_0_L_F_F(sprite, 20, 20);
    SETSPRITEPOSITION_0_L_F_F(sprite, 40, 40);
    SETSPRITEPHYSICSON_0_L_L(sprite, 1);

    CLEARSCREEN_0_0();
    RENDER2DFRONT_0_0();
    EXPECT_EQ(PixelAt(50, 50), (std::vector<int>{255, 255, 255}));

    // The fill at half colour and half alpha over white: 0.5 * (0.25, 0.45, 0.25) + 0.5.
    SETPHYSICSDEBUGON_0_0();
    CLEARSCREEN_0_0();
    RENDER2DFRONT_0_0();
    const std::vector<int> filled = PixelAt(50, 50);
    EXPECT_TRUE(Near(filled, {159, 185, 159})) << filled[0] << " " << filled[1] << " " << filled[2];

    // Off again.
    SETPHYSICSDEBUGOFF_0_0();
    CLEARSCREEN_0_0();
    RENDER2DFRONT_0_0();
    EXPECT_EQ(PixelAt(50, 50), (std::vector<int>{255, 255, 255}));

    // After a master reset the same drawer serves the new world.
    ResetEngineDefaults();
    SETCLEARCOLOR_0_L_L_L(0, 0, 0);
    const int again = CREATESPRITE_L_L(0);
    SETSPRITESIZE_0_L_F_F(again, 20, 20);
    SETSPRITEPOSITION_0_L_F_F(again, 40, 40);
    SETSPRITEPHYSICSON_0_L_L(again, 1);
    SETPHYSICSDEBUGON_0_0();
    CLEARSCREEN_0_0();
    RENDER2DFRONT_0_0();
    EXPECT_TRUE(Near(PixelAt(50, 50), filled));
}

} // namespace
