// Immediate 2D drawing over the recording renderer on a 100 x 100 window with one virtual unit a
// pixel: pixel snapping of lines, boxes and ellipses, colours, and one draw per flush.
#include "commands/command_handlers.h"
#include "scene2d/draw_batch.h"
#include "sprite_test_support.h"

#include <array>
#include <cmath>

using namespace QEL;
using namespace QELTest;

namespace {

// One queued vertex read back, with its colour as 0..255 integers.
struct Vertex {
    float x, y;
    std::array<int, 4> colour;
};

class DrawBatchTest : public SpriteTest {
protected:
    void SetUp() override {
        SpriteTest::SetUp();
        DrawBatchStartUp();
    }
    void TearDown() override {
        DrawBatchCleanUp();
        SpriteTest::TearDown();
    }
    // Each vertex is 7 floats: x, y, z, then red, green, blue and alpha in 0..1; z must be 0, and
    // each channel is scaled by 255 and rounded.
    static std::vector<Vertex> Queued() {
        std::vector<Vertex> out;
        const float* v = DrawBatchVertices();
        for (std::uint32_t i = 0; i < DrawBatchVertexCount(); ++i, v += 7) {
            EXPECT_EQ(v[2], 0.0f);
            out.push_back({v[0],
                           v[1],
                           {int(std::lround(v[3] * 255)), int(std::lround(v[4] * 255)),
                            int(std::lround(v[5] * 255)), int(std::lround(v[6] * 255))}});
        }
        return out;
    }
};

// Across the line the coordinate moves to the pixel centre (+0.5); along it the larger end grows
// by one so the last pixel is covered: 10 to 20 becomes 10 to 21, 20 to 10 becomes 21 to 10, and a
// zero-length line becomes one pixel.
TEST_F(DrawBatchTest, LinesGoToPixelCentresAndReachTheirLastPixel) {
    struct Case {
        float x1, y1, x2, y2;
        float ex1, ey1, ex2, ey2;
    };
    for (const Case& c :
         {Case{10, 5, 10, 5, 10.0f, 5.5f, 11.0f, 5.5f}, Case{10, 5, 20, 5, 10.0f, 5.5f, 21.0f, 5.5f},
          Case{3, 20, 3, 10, 3.5f, 21.0f, 3.5f, 10.0f}}) {
        DrawBatchDiscard();
        DRAWLINE_0_F_F_F_F_L_L(c.x1, c.y1, c.x2, c.y2, -1, -1);
        std::vector<Vertex> v = Queued();
        ASSERT_EQ(v.size(), 2u);
        EXPECT_FLOAT_EQ(v[0].x, c.ex1);
        EXPECT_FLOAT_EQ(v[0].y, c.ey1);
        EXPECT_FLOAT_EQ(v[1].x, c.ex2);
        EXPECT_FLOAT_EQ(v[1].y, c.ey2);
    }
}

TEST_F(DrawBatchTest, ColourWords) {
    // 300 is 256 + 44, so red reads 44; this form gives alpha 255.
    DRAWLINE_0_F_F_F_F_L_L_L(0, 0, 10, 0, 300, 1, 2); // the ninth bit of red lands in green
    // The low byte is red and the high byte alpha: 0x80402010 gives 0x10, 0x20, 0x40, 0x80. The
    // second word colours the end vertex.
    DRAWLINE_0_F_F_F_F_L_L(0, 0, 10, 0, 0x80402010, 0x01020304);
    std::vector<Vertex> v = Queued();
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0].colour, (std::array<int, 4>{44, 1, 2, 255}));
    EXPECT_EQ(v[2].colour, (std::array<int, 4>{0x10, 0x20, 0x40, 0x80}));
    EXPECT_EQ(v[3].colour, (std::array<int, 4>{4, 3, 2, 1}));
}

TEST_F(DrawBatchTest, BoxesOutlinedFilledAndEmpty) {
    // Zero width (x from 5 to 5) queues nothing.
    DRAWBOX_0_F_F_F_F_L_L_L_L_L(5, 5, 5, 9, -1, -1, -1, -1, 1);
    EXPECT_EQ(DrawBatchVertexCount(), 0u);
    DRAWBOX_0_F_F_F_F_L_L_L_L_L(8, 9, 2, 3, -1, -1, -1, -1, 2); // outline: filled must be exactly 1
    std::vector<Vertex> outline = Queued();
    ASSERT_EQ(outline.size(), 8u);
    EXPECT_FLOAT_EQ(outline[0].y, 3.5f);
    EXPECT_NEAR(outline[0].x, 2.5f - 1.0f / 2.01f, 1e-5);
    // The corners are put in order, so x taken from 8 and 2 puts the right edge at 8.5.
    EXPECT_FLOAT_EQ(outline[2].x, 8.5f);
    DrawBatchDiscard();
    // Filled: one row a pixel, blended top to bottom on each side.
    DRAWBOX_0_F_F_F_F_L_L_L_L_L(0, 0, 10, 4, 0xFF000000, 0xFF0000FF, 0xFF0000FF, 0xFF000000, 1);
    std::vector<Vertex> rows = Queued();
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[0].colour[0], 0);
    EXPECT_EQ(rows[1].colour[0], 255);
    EXPECT_EQ(rows[2].colour[0], 63); // floor(255 x 0.25)
    EXPECT_EQ(rows[4].colour[0], 127);
    EXPECT_EQ(rows[8].colour[0], 255);
    EXPECT_EQ(rows[9].colour[0], 0);
    DrawBatchDiscard();
    // A box far larger than the screen queues only the rows that show.
    DRAWBOX_0_F_F_F_F_L_L_L_L_L(0, -1e7f, 10, 1e7f, -1, -1, -1, -1, 1);
    // Only the rows on the 100-pixel-high screen are queued, two vertices each, with a little
    // slack.
    EXPECT_LE(DrawBatchVertexCount(), 2u * 104u);
    EXPECT_GE(DrawBatchVertexCount(), 2u * 100u);
}

TEST_F(DrawBatchTest, Ellipses) {
    // A zero radius queues nothing.
    DRAWELLIPSE_0_F_F_F_F_L_L_L(50, 50, 0, 10, -1, -1, 1);
    EXPECT_EQ(DrawBatchVertexCount(), 0u);
    DRAWELLIPSE_0_F_F_F_F_L_L_L(50, 50, 10, 5, 0xFF0000FF, 0xFFFF0000, 0);
    std::vector<Vertex> points = Queued();
    ASSERT_FALSE(points.empty());
    ASSERT_EQ(points.size() % 8, 0u); // four one-pixel points per step
    // The first step is the widest point on the centre row, queued twice over.
    EXPECT_FLOAT_EQ(points[0].x, 60.5f);
    EXPECT_FLOAT_EQ(points[0].y, 50.5f);
    EXPECT_FLOAT_EQ(points[1].x, 61.5f);
    for (const Vertex& p : points) {
        EXPECT_LE(std::fabs(p.x - 50.5f), 11.0f);
        EXPECT_LE(std::fabs(p.y - 50.5f), 5.0f);
    }
    DrawBatchDiscard();
    DRAWELLIPSE_0_F_F_F_F_L_L_L(50, 50, 10, 5, -1, -1, -1); // any non-zero fills
    std::vector<Vertex> filled = Queued();
    ASSERT_FALSE(filled.empty());
    // A filled ellipse starts with the centre row, from 50 - 10 = 40 to 61 after the one-pixel
    // widening.
    EXPECT_FLOAT_EQ(filled[0].x, 40.5f);
    EXPECT_FLOAT_EQ(filled[1].x, 61.5f);
}

TEST_F(DrawBatchTest, AFlushIsOneDrawOfSeparateLinesAndADiscardDrawsNothing) {
    DRAWLINE_0_F_F_F_F_L_L(0, 0, 10, 10, -1, -1);
    DRAWBOX_0_F_F_F_F_L_L_L_L_L(0, 0, 10, 10, -1, -1, -1, -1, 0);
    DRAWELLIPSE_0_F_F_F_F_L_L_L(50, 50, 3, 3, -1, -1, 0);
    const std::uint32_t queued = DrawBatchVertexCount();
    renderer_.draws.clear();
    // Lines, box and ellipse all go out as one line-list draw with the colour shader.
    DrawBatchFlush();
    ASSERT_EQ(renderer_.draws.size(), 1u);
    EXPECT_EQ(renderer_.draws[0].count, static_cast<int>(queued));
    EXPECT_EQ(renderer_.draws[0].primitive, kPrimitiveLines);
    EXPECT_EQ(renderer_.draws[0].shader, Shaders().color);
    const std::uint32_t flags = renderer_.draws[0].state.flags;
    // Blending must be on, with depth testing and every cull bit off.
    EXPECT_EQ(flags & (kRenderBlend | kRenderDepthTest | kRenderCullMask), kRenderBlend);
    EXPECT_EQ(DrawBatchVertexCount(), 0u);
    // An empty batch issues no draw.
    DrawBatchFlush();
    EXPECT_EQ(renderer_.draws.size(), 1u);
    DRAWLINE_0_F_F_F_F_L_L(0, 0, 10, 10, -1, -1);
    DrawBatchDiscard();
    DrawBatchFlush();
    EXPECT_EQ(renderer_.draws.size(), 1u);
}

TEST_F(DrawBatchTest, NothingIsQueuedWithoutABatch) {
    // TearDown then calls DrawBatchCleanUp a second time.
    DrawBatchCleanUp();
    DRAWLINE_0_F_F_F_F_L_L(0, 0, 10, 10, -1, -1);
    DRAWBOX_0_F_F_F_F_L_L_L_L_L(0, 0, 10, 10, -1, -1, -1, -1, 1);
    EXPECT_EQ(DrawBatchVertexCount(), 0u);
    DrawBatchFlush();
    EXPECT_TRUE(renderer_.draws.empty());
}

} // namespace
