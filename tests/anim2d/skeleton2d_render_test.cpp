// A skeleton drawn through the draw list on the real Mesa OpenGL driver (llvmpipe under Xvfb):
// overlapping flat sprites read back show the order of slots and external sprites.
#include "anim2d/skeleton2d.h"
#include "anim2d/skeleton2d_commands.h"
#include "commands/command_handlers.h"
#include "core/display_mapping.h"
#include "engine/engine_startup.h"
#include "renderer/gl_test_support.h"
#include "scene2d/image.h"
#include "scene2d/sprite.h"
#include "scene2d/sprite_manager.h"
#include "scene2d/sprite_table.h"

using namespace QEL;
using namespace QELTest;

namespace {

class SkeletonRender : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        if (!renderer_) return;
        InstallEngineHooks();
        InstallSkeletonHooks();
        InitDefaultShaders();
        MapDisplayToWindow();
    }
    void TearDown() override {
        if (renderer_) {
            DeleteAllSkeletons();
            DeleteAllSprites();
            SpriteManager().Clear();
            DeleteAllImages();
            DeleteSpriteVertexObject();
            GetDisplayMapping() = DisplayMapping();
        }
        GLTest::TearDown();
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
}

} // namespace
