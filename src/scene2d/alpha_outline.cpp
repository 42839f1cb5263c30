/*
 * Builds a convex outline around the solid cells of a mask. BuildAlphaOutline visits the cells in
 * rectangular rings from the border inward and passes each solid cell to AddHullPoint, which keeps
 * a convex outline of the points seen so far. It then erases nearly collinear points and, one at a
 * time, drops the point closest to the line through its neighbours until the point limit is met.
 * cImage::GetAlphaOutline maps a texture-coordinate rectangle to pixels, samples the alpha mask
 * into a grid and caches the outline it builds.
 */
#include "scene2d/alpha_outline.h"

#include "foundation/app_errors.h"

#include <algorithm>
#include <cmath>
#include <list>

namespace QEL {

namespace {

using Point = ImageOutlinePoint;
using Outline = std::list<Point>;

constexpr float kVisibleTolerance = 1e-6f;
constexpr float kCollinearTolerance = 1.0f;
constexpr float kShortest = 1e-4f;
constexpr float kStartBest = 1e6f;

// Twice the signed area of triangle a, b, p; its sign tells on which side of the line through a
// and b the point lies.
float Cross(const Point& a, const Point& b, const Point& p) {
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

float Length(const Point& a, const Point& b) {
    return std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
}

// Whether the edge (a, b) faces p: p outside it, or in line with it beyond its ends.
bool Visible(const Point& a, const Point& b, const Point& p) {
    const float c = Cross(a, b, p);
    if (c < -kVisibleTolerance) return true;
    if (c >= kVisibleTolerance) return false;
    // Inside the near-zero band, p lies on the line and the projection decides. For a (0, 0), b
    // (2, 0) and p (3, 0), the dot product 6 exceeds the squared length 4, so the edge is visible;
    // p (1, 0) gives 2 and stays hidden.
    const float dot = (p.x - a.x) * (b.x - a.x) + (p.y - a.y) * (b.y - a.y);
    const float lengthSquared = (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
    return dot < 0.0f || dot > lengthSquared;
}

// The distance of cur from the line through prev and next, or -1 when they are too close.
float LineDistance(const Point& prev, const Point& cur, const Point& next) {
    const float length = Length(prev, next);
    // The negated comparison also catches a NaN length. When prev and next are nearer than 1e-4
    // the result is -1, which Removable and ReduceOutlinePoints both skip.
    if (!(length > kShortest)) return -1.0f;
    return std::fabs(Cross(prev, next, cur)) / length;
}

bool Removable(const Point& prev, const Point& cur, const Point& next, float tolerance) {
    const float distance = LineDistance(prev, cur, next);
    return distance >= 0.0f && distance < tolerance;
}

// Inserts p into the convex outline, dropping the points it hides; fed in ring-scan order the
// outline keeps only the hull's corners.
void AddHullPoint(Outline& outline, Point p) {
    // With fewer than two points there is no edge to test, so p is simply appended.
    if (outline.size() < 2) {
        outline.push_back(p);
        return;
    }
    auto chain = outline.end();
    bool inserted = false;
    auto a = outline.begin();
    // Walks each edge (a, b). A run of consecutive edges visible from p keeps its first and last
    // points and erases the points between them, and p is inserted before the run's last point.
    // The closing edge, from the last point back to the front, is handled after the loop.
    for (auto b = std::next(a); b != outline.end(); b = std::next(a)) {
        if (Visible(*a, *b, p)) {
            if (chain == outline.end()) {
                chain = a;
                a = b;
            } else {
                a = outline.erase(a);
            }
        } else {
            if (chain != outline.end()) {
                outline.insert(a, p);
                inserted = true;
                chain = outline.end();
            }
            a = b;
        }
    }
    const auto last = a;
    const bool visible = Visible(*last, outline.front(), p);
    const bool hasChain = chain != outline.end();
    if (visible) {
        if (inserted) return;
        if (!hasChain) {
            outline.push_back(p);
        } else {
            *last = p;
        }
    } else if (hasChain) {
        if (inserted) {
            outline.erase(last);
        } else {
            outline.insert(last, p);
        }
    }
}

// Erases points lying less than tolerance from the line through their neighbours, treating the
// outline as closed, and never goes below three points. After an erase, prev stays on the last
// kept point, so a run of nearly straight points is measured against that point rather than
// against a removed one.
void RemoveCollinearPoints(Outline& outline, float tolerance) {
    if (outline.size() < 3) return;
    auto prev = outline.begin();
    auto cur = std::next(prev);
    while (outline.size() >= 3 && std::next(cur) != outline.end()) {
        auto next = std::next(cur);
        if (Removable(*prev, *cur, *next, tolerance)) {
            outline.erase(cur);
        } else {
            prev = cur;
        }
        cur = next;
    }
    // The two triples that wrap around the ends, one ending at the front and one centred on it,
    // are checked last.
    if (outline.size() >= 3 && Removable(*prev, *cur, outline.front(), tolerance)) outline.erase(cur);
    if (outline.size() >= 3 &&
        Removable(outline.back(), outline.front(), *std::next(outline.begin()), tolerance)) {
        outline.pop_front();
    }
}

// Drops, one at a time, the point with the smallest distance to the line through its two
// neighbours, until at most limit points remain; a negative limit counts as 0. A triangle with
// limit 1 loses one point, and then the two points left form only degenerate triples, so the error
// is reported and two points are returned.
void ReduceOutlinePoints(std::vector<Point>& points, std::int32_t limit) {
    const std::size_t target = static_cast<std::size_t>(std::max(limit, 0));
    while (points.size() > target) {
        const std::size_t n = points.size();
        float best = kStartBest;
        std::size_t candidate = n;
        // Triples with cur at 1, 2, ..., n - 1, then 0.
        for (std::size_t k = 1; k <= n; ++k) {
            const std::size_t c = k % n;
            const float distance = LineDistance(points[(c + n - 1) % n], points[c], points[(c + 1) % n]);
            if (distance >= 0.0f && distance < best) {
                best = distance;
                candidate = c;
            }
        }
        if (candidate == n) {
            ReportError("Failed to reduce the number of polygon points to less than 12");
            return;
        }
        points.erase(points.begin() + static_cast<std::ptrdiff_t>(candidate));
    }
}

} // namespace

// Returns an empty outline for a non-positive size or a null mask. With fewer than three hull
// points, the points are returned as found, without simplification. Point coordinates are cell
// positions within the grid.
std::vector<ImageOutlinePoint> BuildAlphaOutline(int width, int height, const std::uint8_t* solid,
                                                 std::int32_t pointLimit) {
    if (width <= 0 || height <= 0 || !solid) return {};
    Outline outline;
    auto visit = [&](int x, int y) {
        if (solid[std::size_t(y) * std::size_t(width) + std::size_t(x)]) {
            AddHullPoint(outline, {static_cast<float>(x), static_cast<float>(y)});
        }
    };
    // Cells are visited in rings from the border inward, each ring clockwise on screen from its
    // top-left corner; for a 3 by 2 grid, the only ring visits (0,0), (1,0), (2,0), (2,1), (1,1),
    // (0,1). The row and column guards keep a ring that is one row or one column thick from
    // visiting cells twice.
    for (int l = 0, r = width, t = 0, b = height; l < r && t < b; ++l, --r, ++t, --b) {
        for (int x = l; x < r; ++x) visit(x, t);
        for (int y = t + 1; y < b; ++y) visit(r - 1, y);
        if (b - t > 1) {
            for (int x = r - 2; x >= l; --x) visit(x, b - 1);
        }
        if (r - l > 1) {
            for (int y = b - 2; y > t; --y) visit(l, y);
        }
    }
    if (outline.size() < 3) return {outline.begin(), outline.end()};
    RemoveCollinearPoints(outline, kCollinearTolerance);
    std::vector<Point> points(outline.begin(), outline.end());
    if (points.size() >= 3) ReduceOutlinePoints(points, pointLimit);
    return points;
}

// Maps a texture-coordinate rectangle to a block of texture pixels, samples the alpha-mask bit of
// each pixel and builds the outline of that block, with points relative to the block's top-left
// pixel. The result is kept in the image and reused while the clamped rectangle, the point limit
// and the root's alphaGeneration all match.
const std::vector<ImageOutlinePoint>& cImage::GetAlphaOutline(float left, float top, float right,
                                                              float bottom, std::int32_t pointLimit) {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    // Edges are clamped to the image's own u and v range, whichever way round uMin and uMax lie.
    left = std::clamp(left, std::min(uMin, uMax), std::max(uMin, uMax));
    right = std::clamp(right, std::min(uMin, uMax), std::max(uMin, uMax));
    top = std::clamp(top, std::min(vMin, vMax), std::max(vMin, vMax));
    bottom = std::clamp(bottom, std::min(vMin, vMax), std::max(vMin, vMax));
    const cImage* root = GetRoot();
    if (outlineGeneration == root->alphaGeneration && outlinePointLimit == pointLimit &&
        outlineRect[0] == left && outlineRect[1] == top && outlineRect[2] == right &&
        outlineRect[3] == bottom) {
        return outlinePoints;
    }
    outlineRect[0] = left;
    outlineRect[1] = top;
    outlineRect[2] = right;
    outlineRect[3] = bottom;
    outlinePointLimit = pointLimit;
    const float w = static_cast<float>(GetTextureWidth());
    const float h = static_cast<float>(GetTextureHeight());
    // Positions are rounded with nearbyint: with uMin 0, a 256-pixel texture and u from 0.25 to
    // 0.5, the block starts at x 64 and is 64 pixels wide.
    const int x = static_cast<int>(std::nearbyint((left - uMin) * w));
    const int y = static_cast<int>(std::nearbyint((top - vMin) * h));
    const int cw = static_cast<int>(std::nearbyint((right - uMin) * w)) - x;
    const int ch = static_cast<int>(std::nearbyint((bottom - vMin) * h)) - y;
    // The rectangle and limit are stored before this point, and the generation right after
    // CreateAlphaMask, so an empty block is cached as an empty outline too.
    outlinePoints.clear();
    CreateAlphaMask();
    outlineGeneration = root->alphaGeneration;
    if (cw <= 0 || ch <= 0) return outlinePoints;
    std::vector<std::uint8_t> grid(std::size_t(cw) * std::size_t(ch));
    for (int i = 0; i < ch; ++i) {
        for (int j = 0; j < cw; ++j)
            grid[std::size_t(i) * std::size_t(cw) + std::size_t(j)] = GetAlphaMaskBit(x + j, y + i) ? 1 : 0;
    }
    outlinePoints = BuildAlphaOutline(cw, ch, grid.data(), pointLimit);
    return outlinePoints;
}

} // namespace QEL
