// Skeleton drawing over the recording renderer: the order of slots and external sprites, draw
// orders outside the table, visibility while the clock runs, and a horizontal flip that mirrors
// through the bone matrices. Each sprite is told apart by the red of its vertices.
#include "anim2d/skeleton2d.h"
#include "commands/command_handlers.h"
#include "scene2d/sprite.h"
#include "scene2d/sprite_hooks.h"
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

namespace {

TEST_F(SkeletonDraw, SpriterPlacementFollowsMirroredBonesAndScales) {
    auto* s = new Skeleton2D();
    s->spriterMode = 1;
    AddBoneChain(*s, {"root"});
    s->bones[0].setupScaleX = -1.0f;
    s->bones[0].flags |= kBoneSpriter;
    auto* sprite = new cSprite();
    sprite->SetSize(20.0f, 10.0f, false);
    s->attachments.push_back(sprite);
    auto* idle = new cSprite();
    s->attachments.push_back(idle);
    for (int i = 0; i < 2; ++i) {
        auto slot = std::make_unique<Slot2D>(s);
        slot->setupBone = &s->bones[0];
        slot->setupAttachment = i == 0 ? sprite : idle;
        s->slots.push_back(std::move(slot));
    }
    Animation2D& a = s->animations.emplace_back();
    a.name.Assign("pose");
    a.duration = 1.0f;
    Anim2DSlot& track = a.slotTracks.emplace_back();
    track.slotIndex = 0;
    auto add = [](auto& keys, auto make) {
        auto k = make();
        keys.push_back(std::move(k));
    };
    add(track.rotations, [] {
        auto k = std::make_unique<Anim2DKeyFrameRotation>();
        k->angle = 30.0f;
        return k;
    });
    add(track.scales, [] {
        auto k = std::make_unique<Anim2DKeyFrameScale>();
        k->x = -2.0f, k->y = 1.0f;
        return k;
    });
    add(track.offsets, [] {
        auto k = std::make_unique<Anim2DKeyFrameOffset>();
        k->x = 0.25f, k->y = 0.5f;
        return k;
    });
    RegisterSkeleton(s, 1);
    s->Update(0.0f); // the bone's mirrored world scale exists from this frame on
    s->PlayAnimation("pose", 0.0f, 1, 0.0f);
    const float degrees = sprite->angle * 180.0f / 3.14159265f;        // the sprite keeps 0 to 2 pi
    EXPECT_NEAR(std::remainder(degrees + 30.0f, 360.0f), 0.0f, 1e-3f); // negated under the mirrored bone
    EXPECT_TRUE(sprite->flags & kSpriteFlipH);
    EXPECT_FLOAT_EQ(sprite->GetScaleX(), 2.0f);
    // 1 - offset under a negative scale (0.75), then mirrored by the sprite's own flip.
    EXPECT_FLOAT_EQ(sprite->offsetX, 0.25f * sprite->width);
    EXPECT_FLOAT_EQ(sprite->offsetY, 0.5f * sprite->height);
    EXPECT_TRUE(sprite->flags & kSpriteVisible);
    EXPECT_FALSE(idle->flags & kSpriteVisible); // a Spriter slot without a track shows nothing

    BoneWorldTransform world;
    ASSERT_TRUE(GetSpriteAnimHooks().getBoneTransform(&s->bones[0], &world));
    EXPECT_TRUE(world.scaleCompensation);
    EXPECT_FLOAT_EQ(world.scaleX, -1.0f);
    EXPECT_FLOAT_EQ(world.m00, -1.0f);
}

} // namespace
