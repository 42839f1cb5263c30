// Skeletons drawn through the draw list on both back ends (Mesa's llvmpipe and lavapipe under
// Xvfb): overlapping flat sprites read back show the order of slots and external sprites.
#include "anim2d/skeleton2d.h"
#include "anim2d/skeleton2d_commands.h"
#include "commands/command_handlers.h"
#include "core/display_mapping.h"
#include "engine/engine_startup.h"
#include "renderer/render_test_support.h"
#include "scene2d/image.h"
#include "scene2d/sprite.h"
#include "scene2d/sprite_manager.h"
#include "scene2d/sprite_table.h"
#include "scene2d/sprite_test_support.h"
#include "support/temp_dir.h"

#include <cmath>

using namespace QEL;
using namespace QELTest;

namespace {

class SkeletonRender : public RenderTest {
protected:
    void SetUpScene() override {
        InstallEngineHooks();
        InstallSkeletonHooks();
        MapDisplayToWindow();
    }
    void TearDownScene() override {
        DeleteAllSkeletons();
        DeleteAllSprites();
        SpriteManager().Clear();
        DeleteAllImages();
        DeleteSpriteVertexObject();
        GetDisplayMapping() = DisplayMapping();
    }
    // A 20 x 20 flat sprite with its top-left corner at (x, 22) in the bone's frame.
    static void Place(cSprite* sprite, float x) {
        sprite->SetSize(20.0f, 20.0f, false);
        sprite->SetPosition(x, 22.0f);
    }
    int External(float x, std::uint32_t r, std::uint32_t g, std::uint32_t b, int z) {
        const int id = CREATESPRITE_L_L(0);
        cSprite* sprite = SpriteTable().Find(static_cast<std::uint32_t>(id));
        Place(sprite, x);
        sprite->SetColor(r, g, b, 255);
        FIXSPRITETOSKELETON2D_0_L_L_L_L(id, 1, 0, z);
        return id;
    }
    std::uint32_t Frame(int x) {
        renderer_->ClearRenderTarget(0, 0, 0, 1);
        SpriteManager().DrawAll(5000, 0);
        return PixelAt(Screen(), kWidth, x, 32) >> 8;
    }
};

TEST_F(SkeletonRender, SlotsAndExternalSpritesInDrawOrder) {
    ForEachBackend([&] {
        auto* s = new Skeleton2D();
        s->bones.resize(1);
        s->bones[0].skeleton = s;
        s->bones[0].flags |= kBoneRoot;
        // Slot 0 red at x 10, slot 1 green at x 30.
        const std::uint32_t colours[2] = {0xFF0000FFu, 0x00FF00FFu};
        for (int i = 0; i < 2; ++i) {
            auto slot = std::make_unique<Slot2D>(s);
            slot->bone = slot->setupBone = &s->bones[0];
            slot->drawOrder = i;
            slot->setupColor = colours[i];
            auto* sprite = new cSprite();
            Place(sprite, 10.0f + 20.0f * static_cast<float>(i));
            s->attachments.push_back(sprite);
            slot->setupAttachment = sprite;
            s->slots.push_back(std::move(slot));
        }
        RegisterSkeleton(s, 1);
        s->Update(0.0f);
        External(20.0f, 0, 0, 255, 1);   // blue between the slots: over red, under green
        External(20.0f, 0, 255, 255, 1); // cyan, fixed later with the same z: over blue
        External(0.0f, 255, 255, 0, 0);  // yellow behind every slot
        External(40.0f, 255, 0, 255, 2); // magenta, z of the slot count: in front of all
        EXPECT_EQ(Frame(5), 0xFFFF00u);
        EXPECT_EQ(Frame(15), 0xFF0000u);
        EXPECT_EQ(Frame(25), 0x00FFFFu);
        EXPECT_EQ(Frame(35), 0x00FF00u);
        EXPECT_EQ(Frame(45), 0xFF00FFu);

        SETSKELETON2DVISIBLE_0_L_L(1, 0);
        EXPECT_EQ(Frame(25), 0x000000u);
        EXPECT_EQ(Frame(45), 0x000000u);
    });
}

// A two-bone arm from a file with image folders: the upper bone scaled 1.5 along x, a red image
// on it and a green one on the lower bone, both turned in their bone's frame. The corners come
// from make_spriter_arm.py (numpy, with the scale compensation of such bones' sprites); 2 pixels
// inside each corner shows the image, 2 pixels outside the background.
const char* kArm =
    R"({"folder": [{"file": [{"name": "red.png", "width": 50, "height": 25, "pivot_x": 0, "pivot_y": 0.5}, {"name": "green.png", "width": 40, "height": 40, "pivot_x": 0.5, "pivot_y": 0.5}]}], "entity": [{"obj_info": [{"type": "bone", "name": "upper"}, {"type": "bone", "name": "lower"}], "animation": [{"name": "arm", "length": 1000, "mainline": {"key": [{"bone_ref": [{"timeline": 0}, {"timeline": 1, "parent": 0}], "object_ref": [{"timeline": "2", "parent": 0}, {"timeline": "3", "parent": 1}]}]}, "timeline": [{"obj": 0, "key": [{"bone": {"angle": 30, "scale_x": 1.5}}]}, {"obj": 1, "key": [{"bone": {"x": 60, "angle": -60}}]}, {"name": "red", "key": [{"object": {"folder": 0, "file": 0, "x": 10, "angle": 20}}]}, {"name": "green", "key": [{"object": {"folder": 0, "file": 1, "x": 30, "y": -30, "angle": 45, "scale_x": 0.5}}]}]}, {"name": "lone", "length": 1000, "mainline": {"key": [{"bone_ref": [{"timeline": 0}], "object_ref": [{"timeline": "1", "parent": 0}]}]}, "timeline": [{"obj": 0, "key": [{"bone": {"angle": 30, "scale_x": 1.5}}]}, {"name": "red", "key": [{"object": {"folder": 0, "file": 0, "x": 10, "angle": 20}}]}]}]}]})";

struct Quad {
    int slot;
    float corners[8];
};
const Quad kArmQuads[] = {
    {0, {20.6830f, 40.8930f, 24.5132f, 44.1070f, 30.3248f, 29.4024f, 34.1550f, 32.6163f}},
    {1, {36.4496f, 41.6089f, 38.5202f, 49.3363f, 42.2452f, 40.0560f, 44.3157f, 47.7834f}},
};

TEST_F(SkeletonRender, SpriterArmCornersWhereTheKeysPutThem) {
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir / "arm.json", kArm));
    ASSERT_TRUE(QELTest::RunTool({"convert", "-size", "10x5", "xc:red", dir / "red.png"}));
    ASSERT_TRUE(QELTest::RunTool({"convert", "-size", "8x8", "xc:lime", dir / "green.png"}));
    ForEachBackend([&] {
        LOADSKELETON2DFROMSPRITERFILE_0_L_S_F_L(1, ("raw:" + (dir / "arm.json")).c_str(), 0.2f, 0);
        ASSERT_TRUE(Errors().empty()) << Errors().front();
        SETSKELETON2DPOSITION_0_L_F_F(1, 20.0f, 44.0f);
        renderer_->ClearRenderTarget(0, 0, 0, 1);
        SpriteManager().DrawAll(5000, 0);
        std::vector<std::uint8_t> screen = Screen();
        auto at = [&](float x, float y) {
            return PixelAt(screen, kWidth, static_cast<int>(std::floor(x)),
                           static_cast<int>(std::floor(y))) >>
                   8;
        };
        const std::uint32_t colours[2] = {0xFF0000u, 0x00FF00u};
        for (const Quad& q : kArmQuads) {
            float cx = 0.0f, cy = 0.0f;
            for (int i = 0; i < 4; ++i) cx += q.corners[2 * i] / 4.0f, cy += q.corners[2 * i + 1] / 4.0f;
            for (int i = 0; i < 4; ++i) {
                const float x = q.corners[2 * i], y = q.corners[2 * i + 1];
                const float d = std::hypot(cx - x, cy - y);
                const float ux = (cx - x) / d * 2.0f, uy = (cy - y) / d * 2.0f;
                EXPECT_EQ(at(x + ux, y + uy), colours[q.slot]) << "slot " << q.slot << " corner " << i;
                EXPECT_EQ(at(x - ux, y - uy), 0u) << "slot " << q.slot << " corner " << i;
            }
        }
        // "lone" has no track for the green slot: it is not drawn, the red one is.
        SETSKELETON2DANIMATIONFRAME_0_L_S_F_F(1, "lone", 0.0f, 0.0f);
        renderer_->ClearRenderTarget(0, 0, 0, 1);
        SpriteManager().DrawAll(5000, 0);
        screen = Screen();
        for (const Quad& q : kArmQuads) {
            float cx = 0.0f, cy = 0.0f;
            for (int i = 0; i < 4; ++i) cx += q.corners[2 * i] / 4.0f, cy += q.corners[2 * i + 1] / 4.0f;
            EXPECT_EQ(at(cx, cy), q.slot == 0 ? 0xFF0000u : 0u) << q.slot;
        }
    });
}

} // namespace
