// The 2D draw list over the recording renderer: list order, depth order and the two passes,
// batching and what splits a batch, array sizes, and removal.
#include "sprite_test_support.h"

#include <algorithm>

using namespace QEL;
using namespace QELTest;

namespace {

class DrawList : public SpriteTest {
protected:
    // A listed sprite of the image at a depth, owned by the test's list of sprites.
    cSprite* Add(cImage* image, int depth, float x = 50.0f, float y = 50.0f) {
        auto* sprite = new cSprite(image);
        sprite->SetSize(2.0f, 2.0f);
        sprite->SetPositionByOffset(x, y);
        sprite->SetDepth(depth);
        sprites_.push_back(sprite);
        SpriteManager().AddSprite(sprite);
        return sprite;
    }
    void TearDown() override {
        for (cSprite* sprite : sprites_) {
            SpriteManager().RemoveSprite(sprite);
            delete sprite;
        }
        SpriteManager().Clear();
        SpriteTest::TearDown();
    }
    // The x of every quad drawn, in drawing order.
    std::vector<float> DrawnXs() const {
        std::vector<float> xs;
        for (const RecordingRenderer::Draw& draw : renderer_.draws) {
            const auto* vertices = reinterpret_cast<const SpriteVertex*>(draw.vertices.data());
            for (size_t i = 0; i + 3 < draw.vertices.size() / sizeof(SpriteVertex); i += 4) {
                xs.push_back(vertices[i].x + 1.0f);
            }
        }
        return xs;
    }
    std::vector<cSprite*> sprites_;
};

TEST_F(DrawList, EmptyPassesCallNoRenderer) {
    renderer_.Reset();
    SpriteManager().DrawAll(5000, 1);
    EXPECT_EQ(renderer_.calls, 0u);
    Add(nullptr, 6000);
    SpriteManager().DrawAll(5000, 1); // the only sprite belongs to the back pass
    EXPECT_EQ(renderer_.calls, 0u);
}

TEST_F(DrawList, DepthOrderAndThePasses) {
    cImage* image = MakeImage(1, 4, 4);
    // x tells the sprites apart: drawn deepest first, equal depths oldest first, negatives last.
    Add(image, 10, 1);
    Add(image, -5, 2);
    Add(image, 20, 3);
    Add(image, 10, 4);
    Add(image, 5000, 5);
    Add(image, 5001, 6);
    SpriteManager().DrawAll(5000, 2);
    EXPECT_EQ(DrawnXs(), (std::vector<float>{6}));
    renderer_.Reset();
    SpriteManager().DrawAll(5000, 1);
    EXPECT_EQ(DrawnXs(), (std::vector<float>{5, 3, 1, 4, 2}));
    EXPECT_EQ(renderer_.draws.size(), 1u); // one image, one shader, one state: one batch
    EXPECT_EQ(SpriteManager().GetSortedCount(), 6u);
    EXPECT_EQ(SpriteManager().GetDrawCalls(), 2u);

    // Items of other kinds at a depth draw after the sprites of that depth.
    static std::vector<int> drawnItems;
    drawnItems.clear();
    DrawListKindHooks& texts = GetDrawListKindHooks(kDrawListText);
    texts.getDepth = [](void*) { return 10; };
    texts.draw = [](void* item) {
        drawnItems.push_back(static_cast<int>(reinterpret_cast<std::uintptr_t>(item)));
    };
    SpriteManager().AddText(reinterpret_cast<void*>(std::uintptr_t(77)));
    renderer_.Reset();
    SpriteManager().DrawAll(5000, 1);
    EXPECT_EQ(drawnItems, (std::vector<int>{77}));
    ASSERT_EQ(renderer_.draws.size(), 2u); // the text splits the batch after both depth-10 sprites
    EXPECT_EQ(renderer_.draws[0].count, 4 * 6);
    SpriteManager().RemoveText(reinterpret_cast<void*>(std::uintptr_t(77)));
    texts = DrawListKindHooks();
}

TEST_F(DrawList, TwentyThousandSpritesInTwoBatches) {
    cImage* image = MakeImage(1, 4, 4);
    renderer_.keepVertices = false;
    for (int i = 0; i < 20000; ++i) Add(image, 10);
    SpriteManager().DrawAll(5000, 2); // the back pass restarts the counts
    SpriteManager().DrawAll(5000, 1);
    ASSERT_EQ(renderer_.draws.size(), 2u);
    EXPECT_EQ(renderer_.draws[0].count, 12001 * 6);
    EXPECT_EQ(renderer_.draws[1].count, 7999 * 6);
    EXPECT_EQ(SpriteManager().GetQuadCapacity(), 15000u);
    EXPECT_EQ(SpriteManager().GetDrawnCount(), 20000u);
}

TEST_F(DrawList, WhatSplitsABatch) {
    cImage* image = MakeImage(1, 4, 4);
    cImage* second = MakeImage(2, 4, 4);
    cShader* reader = renderer_.LoadShader("", "uniform vec2 qel_spritepos;", "", "reader");
    struct Case {
        const char* name;
        void (*change)(cSprite*, cImage*, cShader*);
    };
    const Case cases[] = {
        {"scissor", [](cSprite* s, cImage*, cShader*) { s->SetScissor(0, 0, 100, 100); }},
        {"stage-1 image", [](cSprite* s, cImage* other, cShader*) { s->SetAdditionalImage(other, 1); }},
        {"sprite uniforms", [](cSprite* s, cImage*, cShader* shader) { s->SetShader(shader); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Add(image, 10, 1);
        c.change(Add(image, 10, 2), second, reader);
        Add(image, 10, 3);
        renderer_.Reset();
        SpriteManager().DrawAll(5000, 1);
        ASSERT_EQ(renderer_.draws.size(), 3u);
        EXPECT_EQ(renderer_.draws[0].primitive, kPrimitiveTriangles);
        EXPECT_EQ(renderer_.draws[1].primitive, kPrimitiveTriangleStrip); // drawn on its own
        EXPECT_EQ(renderer_.draws[1].count, -1);
        EXPECT_EQ(renderer_.draws[2].primitive, kPrimitiveTriangles);
        for (cSprite* sprite : sprites_) {
            SpriteManager().RemoveSprite(sprite);
            delete sprite;
        }
        sprites_.clear();
    }
    delete reader;
}

TEST_F(DrawList, ListOrderAndRemoval) {
    cSprite* older = Add(nullptr, 10);
    cSprite* newer = Add(nullptr, 10);
    SpriteManager().AddText(older); // another kind goes first
    ASSERT_NE(SpriteManager().GetHead(), nullptr);
    EXPECT_EQ(SpriteManager().GetHead()->kind, kDrawListText);
    EXPECT_EQ(SpriteManager().GetHead()->next->item, newer);
    SpriteManager().RemoveText(older);

    // An object listed twice loses every item, whichever is the tail.
    SpriteManager().AddSprite(newer);
    SpriteManager().RemoveSprite(newer);
    EXPECT_FALSE(SpriteManager().Contains(newer));
    EXPECT_TRUE(SpriteManager().Contains(older));

    // A sprite destroyed while listed (twice) leaves the list with it.
    SpriteManager().AddSprite(older);
    sprites_.erase(std::find(sprites_.begin(), sprites_.end(), older));
    delete older;
    EXPECT_EQ(SpriteManager().GetHead(), nullptr);
    SpriteManager().DrawAll(5000, 0);
}

TEST_F(DrawList, ArraysGrowByHalfAndShrinkAfterLongUnderUse) {
    cImage* image = MakeImage(1, 4, 4);
    for (int i = 0; i < 100; ++i) Add(image, 10);
    SpriteManager().DrawAll(5000, 0);
    EXPECT_EQ(SpriteManager().GetQuadCapacity(), 150u);
    EXPECT_EQ(SpriteManager().GetSortCapacity(), 150u);
    for (int i = 0; i < 90; ++i) sprites_[static_cast<size_t>(i)]->flags &= ~kSpriteVisible;
    for (int frame = 0; frame < 101; ++frame) SpriteManager().DrawAll(5000, 0);
    EXPECT_EQ(SpriteManager().GetSortCapacity(), 15u);  // the 101st under-used call
    EXPECT_EQ(SpriteManager().GetQuadCapacity(), 150u); // quads wait one call longer
    SpriteManager().DrawAll(5000, 0);
    EXPECT_EQ(SpriteManager().GetQuadCapacity(), 15u);
}

} // namespace
