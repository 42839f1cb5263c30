// The convex outline of a grid's solid cells: hull corners in ring-scan order, collinear points
// dropped, and the point limit.
#include "scene2d/alpha_outline.h"
#include "sprite_test_support.h"

#include <functional>

using namespace QEL;
using namespace QELTest;

namespace {

using Points = std::vector<std::pair<float, float>>;

// Rows are stored one after another (cell x, y at y * w + x), 1 for solid; the size is computed in
// std::size_t so w * h is not an int product, and a width of 0 gives an empty grid.
Points Outline(int w, int h, const std::function<bool(int, int)>& solid, int limit) {
    std::vector<std::uint8_t> grid(std::size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) grid[std::size_t(y) * w + x] = solid(x, y) ? 1 : 0;
    }
    Points out;
    for (const ImageOutlinePoint& p : BuildAlphaOutline(w, h, grid.data(), limit)) out.emplace_back(p.x, p.y);
    return out;
}

TEST(AlphaOutline, Shapes) {
    auto all = [](int, int) { return true; };
    struct Case {
        const char* name;
        int w, h;
        std::function<bool(int, int)> solid;
        int limit;
        Points expected;
    };
    // Points are cell coordinates, so a 10 x 6 rectangle has corners 0..9 by 0..5. A limit of 3
    // drops (9,0) and 2 keeps only (0,0) and (9,5). A lone cell gives one point, a row its two
    // ends, and the L loses its inner corner, which is not on the hull.
    const std::vector<Case> cases = {
        {"rectangle", 10, 6, all, 8, {{0, 0}, {9, 0}, {9, 5}, {0, 5}}},
        {"rectangle at 4", 10, 6, all, 4, {{0, 0}, {9, 0}, {9, 5}, {0, 5}}},
        {"rectangle at 3", 10, 6, all, 3, {{0, 0}, {9, 5}, {0, 5}}},
        {"rectangle at 2", 10, 6, all, 2, {{0, 0}, {9, 5}}},
        {"centre", 3, 3, [](int x, int y) { return x == 1 && y == 1; }, 8, {{1, 1}}},
        {"row", 10, 3, [](int x, int y) { return y == 1 && x >= 2 && x <= 7; }, 8, {{2, 1}, {7, 1}}},
        {"L",
         8,
         8,
         [](int x, int y) { return x <= 2 || y >= 5; },
         8,
         {{0, 0}, {2, 0}, {7, 5}, {7, 7}, {0, 7}}},
        {"triangle", 6, 6, [](int x, int y) { return x <= y; }, 8, {{0, 0}, {5, 5}, {0, 5}}},
        {"one row", 5, 1, all, 8, {{0, 0}, {4, 0}}},
        {"one column", 1, 4, all, 8, {{0, 0}, {0, 3}}},
        {"nothing", 4, 4, [](int, int) { return false; }, 8, {}},
        {"empty grid", 0, 4, all, 8, {}},
    };
    // SCOPED_TRACE names the failing case in the gtest output.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Outline(c.w, c.h, c.solid, c.limit), c.expected);
    }
}

// With y growing downwards the rectangle's first three corners give (9 - 0) * (5 - 0) - 0 * 0 = 45
// > 0, so a positive cross product at every triple means the reduced disc keeps that orientation
// all the way round.
TEST(AlphaOutline, DiscReducedToTheLimitTurningOneWay) {
    const Points disc = Outline(
        32, 32, [](int x, int y) { return (x - 15.5) * (x - 15.5) + (y - 15.5) * (y - 15.5) <= 14.0 * 14.0; },
        8);
    // The radius-14 disc gives exactly the 8-point limit.
    ASSERT_EQ(disc.size(), 8u);
    for (std::size_t i = 0; i < disc.size(); ++i) {
        const auto& a = disc[i];
        const auto& b = disc[(i + 1) % disc.size()];
        const auto& c = disc[(i + 2) % disc.size()];
        EXPECT_GT((b.first - a.first) * (c.second - b.second) - (b.second - a.second) * (c.first - b.first),
                  0.0f)
            << i;
    }
}

class ImageOutline : public SpriteTest {};

TEST_F(ImageOutline, CachedPerRectangleAndLimit) {
    cImage* image = MakeImage(1, 8, 4, 0xFFFFFFFFu);
    const auto& whole = image->GetAlphaOutline(1.0f, 1.0f, 0.0f, 0.0f, 8); // corners in any order
    EXPECT_EQ(whole.size(), 4u);
    EXPECT_EQ(whole[2].x, 7.0f);
    EXPECT_EQ(whole[2].y, 3.0f);
    // Renderer calls so far; a request for the same rectangle with its corners swapped must add
    // none.
    const std::uint32_t reads = renderer_.calls;
    image->GetAlphaOutline(0.0f, 0.0f, 1.0f, 1.0f, 8);
    EXPECT_EQ(renderer_.calls, reads); // from the cache
    // The limit is part of the cache key: the same rectangle with limit 3 gives three points.
    EXPECT_EQ(image->GetAlphaOutline(0.0f, 0.0f, 1.0f, 1.0f, 3).size(), 3u);
    // The left half only.
    const auto& half = image->GetAlphaOutline(0.0f, 0.0f, 0.5f, 1.0f, 8);
    ASSERT_EQ(half.size(), 4u);
    // Half of 8 pixels is columns 0..3, so the right corners lie at x = 3.
    EXPECT_EQ(half[1].x, 3.0f);
}

TEST_F(ImageOutline, NewPixelsGiveANewOutline) {
    cImage* image = MakeImage(1, 8, 8, 0xFFFFFFFFu);
    cImage part;
    part.SetSubImageRect(image, 0, 0, 4, 8);
    EXPECT_EQ(image->GetAlphaOutline(0.0f, 0.0f, 1.0f, 1.0f, 8).size(), 4u);
    // A rectangle that reaches below 0 adds nothing: the fully opaque 4 x 8 part still has four
    // corners.
    EXPECT_EQ(part.GetAlphaOutline(-1.0f, -1.0f, 1.0f, 1.0f, 8).size(), 4u);
    // The same image loaded again with only the pixels on and below the diagonal opaque.
    std::vector<std::uint8_t> triangle(8 * 8 * 4, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x <= y; ++x) triangle[std::size_t(y * 8 + x) * 4 + 3] = 255;
    image->LoadFromData(8, 8, triangle.data(), 0);
    // Loading new pixels replaces the cached outline: the triangle has three corners, (0,0), (7,7)
    // and (0,7).
    EXPECT_EQ(image->GetAlphaOutline(0.0f, 0.0f, 1.0f, 1.0f, 8).size(), 3u);
    EXPECT_EQ(part.GetAlphaOutline(-1.0f, -1.0f, 1.0f, 1.0f, 8).size(), 4u); // (0,0) (3,3) (3,7) (0,7)
    EXPECT_EQ(part.GetAlphaOutline(-1.0f, -1.0f, 1.0f, 1.0f, 8)[1].x, 3.0f);
    EXPECT_EQ(part.GetAlphaOutline(-1.0f, -1.0f, 1.0f, 1.0f, 8)[1].y, 3.0f);
    // Alpha-only pixels have no mask of their own: every pixel counts.
    image->LoadFromData(8, 8, triangle.data(), 2);
    EXPECT_EQ(image->GetAlphaOutline(0.0f, 0.0f, 1.0f, 1.0f, 8).size(), 4u);
}

} // namespace
