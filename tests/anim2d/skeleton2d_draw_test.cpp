// Skeleton drawing over the recording renderer: the order of slots and external sprites, draw
// orders outside the table, visibility while the clock runs, and a horizontal flip that mirrors
// through the bone matrices. Each sprite is told apart by the red of its vertices.
#include "anim2d/skeleton2d.h"
#include "commands/command_handlers.h"
#include "scene2d/sprite.h"
#include "scene2d/sprite_table.h"
#include "skeleton2d_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace QEL;
using namespace QELTest;

namespace {

class SkeletonDraw : public SkeletonTest {
protected:
    // Root bone at (50, 50); three slots whose attachments have reds 10, 20, 30.
    Skeleton2D* Make() {
        auto* s = new Skeleton2D();
        AddBoneChain(*s, {"root", "arm"});
        s->bones[1].setupX = 20.0f;
        for (int i = 0; i < 3; ++i) {
            auto slot = std::make_unique<Slot2D>(s);
            slot->bone = slot->setupBone = &s->bones[0];
            slot->drawOrder = i;
            slot->setupColor = static_cast<std::uint32_t>(10 * (i + 1)) << 24 | 0xFF;
            auto* sprite = new cSprite();
            s->attachments.push_back(sprite);
            slot->setupAttachment = sprite;
            s->slots.push_back(std::move(slot));
        }
        RegisterSkeleton(s, 1);
        s->SetPosition(50.0f, 50.0f);
        return s;
    }
    int External(int red, int bone, int z) {
        const int id = CREATESPRITE_L_L(0);
        SETSPRITECOLOR_0_L_L_L_L_L(id, red, 0, 0, 255);
        FIXSPRITETOSKELETON2D_0_L_L_L_L(id, 1, bone, z);
        return id;
    }
    std::vector<int> Reds() {
        std::vector<int> reds;
        for (const auto& d : renderer_.draws) {
            if (d.vertices.size() < sizeof(SpriteVertex)) continue;
            SpriteVertex v;
            std::memcpy(&v, d.vertices.data(), sizeof v);
            reds.push_back(static_cast<int>(std::lround(v.r * 255.0f)));
        }
        return reds;
    }
    std::vector<int> DrawReds(Skeleton2D* s) {
        renderer_.Reset();
        s->Draw();
        return Reds();
    }
};

TEST_F(SkeletonDraw, ExternalSpritesSlotInByZOrder) {
    Skeleton2D* s = Make();
    External(101, 0, 1);
    External(102, 0, 1);
    External(100, 0, 0);
    External(99, 0, -4);
    External(103, 1, 3); // the slot count: in front of every slot
    EXPECT_EQ(DrawReds(s), (std::vector<int>{99, 100, 10, 101, 102, 20, 30, 103}));

    // A draw order past the table is drawn after the slots in range.
    s->slots[0]->drawOrder = 7;
    s->Update(0.0f);
    EXPECT_EQ(DrawReds(s), (std::vector<int>{99, 100, 101, 102, 20, 30, 10, 103}));
}

TEST_F(SkeletonDraw, HiddenSkeletonDrawsNothingWhileItsClockRuns) {
    Skeleton2D* s = Make();
    Animation2D& a = s->animations.emplace_back();
    a.name.Assign("idle");
    a.duration = 1.0f;
    External(101, 0, 1);
    s->PlayAnimation("idle", 0.0f, 1, 0.0f);
    SETSKELETON2DVISIBLE_0_L_L(1, 0);
    s->Update(0.25f);
    EXPECT_TRUE(DrawReds(s).empty());
    EXPECT_FLOAT_EQ(s->currentTime, 0.25f);
    SETSKELETON2DVISIBLE_0_L_L(1, 1);
    EXPECT_EQ(DrawReds(s).size(), 4u);
}

TEST_F(SkeletonDraw, HorizontalFlipMirrorsAboutTheSkeletonX) {
    Skeleton2D* s = Make();
    const int id = External(120, 1, 5);
    cSprite* sprite = SpriteTable().Find(static_cast<std::uint32_t>(id));
    auto xOf = [&] {
        renderer_.Reset();
        s->Draw();
        SpriteVertex v[4];
        std::memcpy(v, renderer_.draws.back().vertices.data(), sizeof v);
        return (v[0].x + v[1].x + v[2].x + v[3].x) / 4.0f;
    };
    const float before = xOf();
    SETSKELETON2DFLIP_0_L_L_L(1, 1, 0);
    s->Update(0.0f);
    const float after = xOf();
    EXPECT_NEAR(before - 50.0f, 50.0f - after, 1e-3f);
    EXPECT_NE(before, after);
    EXPECT_EQ(sprite->flags & (kSpriteFlipH | kSpriteFlipV), 0u);
}

} // namespace
