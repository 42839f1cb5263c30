// Boxes and collision faces: the slab test against a plain double-precision reference on random
// boxes and segments, the plane and clip-space tests, and the face checks.
#include "scene3d/aabox.h"
#include "scene3d/face.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

using namespace QEL;

namespace {

// Entry fraction and side of the segment s + t v, 0 <= t <= 1 (or starting inside), by clipping
// the parameter interval axis by axis in double precision; side 0 for a miss.
int ReferenceEntry(const double lo[3], const double hi[3], const double s[3], const double v[3], double& t0) {
    t0 = -std::numeric_limits<double>::infinity();
    double t1 = std::numeric_limits<double>::infinity();
    int side = 0;
    for (int axis = 0; axis < 3; ++axis) {
        const double a = (lo[axis] - s[axis]) / v[axis];
        const double b = (hi[axis] - s[axis]) / v[axis];
        const double enter = std::min(a, b);
        const double leave = std::max(a, b);
        if (enter > t0) {
            t0 = enter;
            side = 2 * axis + (v[axis] >= 0 ? 1 : 2);
        }
        t1 = std::min(t1, leave);
    }
    if (t0 > t1 || t1 < 0 || t0 > 1) return 0;
    return side;
}

TEST(AABox, RayEntryMatchesAReferenceSlabTest) {
    std::mt19937 random(42);
    std::uniform_real_distribution<float> coordinate(-10.0f, 10.0f);
    int hits = 0, inside = 0;
    for (int trial = 0; trial < 5000; ++trial) {
        float a[3], b[3];
        for (int i = 0; i < 3; ++i) {
            a[i] = coordinate(random);
            b[i] = coordinate(random);
        }
        AABox box;
        box.Set(std::min(a[0], b[0]), std::min(a[1], b[1]), std::min(a[2], b[2]), std::max(a[0], b[0]),
                std::max(a[1], b[1]), std::max(a[2], b[2]));
        const Vec3 s(coordinate(random), coordinate(random), coordinate(random));
        const Vec3 v(2 * coordinate(random), 2 * coordinate(random), 2 * coordinate(random));
        const double lo[3] = {box.minX, box.minY, box.minZ};
        const double hi[3] = {box.maxX, box.maxY, box.maxZ};
        const double sd[3] = {s.x, s.y, s.z};
        const double vd[3] = {v.x, v.y, v.z};
        double expected = 0;
        const int expectedSide = ReferenceEntry(lo, hi, sd, vd, expected);
        float fraction = 0;
        const int side = box.RayEntry(s, Vec3(1 / v.x, 1 / v.y, 1 / v.z), fraction);
        // Near-ties between two limits may go either way in float: skip them.
        if (expectedSide != side && std::fabs(expected) < 1e-3) continue;
        ASSERT_EQ(side, expectedSide) << trial;
        if (side) {
            EXPECT_NEAR(fraction, expected, 1e-4 * (1 + std::fabs(expected))) << trial;
            ++hits;
            if (fraction < 0) ++inside;
        }
    }
    EXPECT_GT(hits, 100);
    EXPECT_GT(inside, 10);
}

TEST(AABox, SegmentsInAFacePlaneTouchAndShortSegmentsMiss) {
    AABox box;
    box.Set(0, 0, 0, 1, 1, 1);
    float fraction = 0;
    // Along the x = 0 face: 0 x infinity must not decide the test.
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_NE(box.RayEntry(Vec3(0, 0.5f, -1), Vec3(inf, inf, 0.5f), fraction), 0);
    EXPECT_FLOAT_EQ(fraction, 0.5f);
    // Ends before the box.
    EXPECT_EQ(box.RayEntry(Vec3(-3, 0.5f, 0.5f), Vec3(1, inf, inf), fraction), 0);
    // Starts inside: a negative fraction, entering through the -x face.
    EXPECT_EQ(box.RayEntry(Vec3(0.5f, 0.5f, 0.5f), Vec3(1, inf, inf), fraction), 1);
    EXPECT_LT(fraction, 0);
    // The widened and scaled box of the swept sphere.
    const Vec3 scale(2, 2, 2);
    EXPECT_TRUE(
        box.SweptSphereOverlap(Vec3(-1.5f, 1.5f, 1), Vec3(1.0f / 3, inf, inf), 0.6f, &scale, fraction));
    EXPECT_FALSE(box.SweptSphereOverlap(Vec3(-1.5f, 3, 1), Vec3(1.0f / 3, inf, inf), 0.6f, &scale, fraction));
}

TEST(AABox, PlaneSideAndClipSpace) {
    AABox box;
    box.Set(-1, -2, -1, 1, 0.5f, 1);
    EXPECT_TRUE(box.PlaneSide(0, 1, 0, 0));
    box.Set(-1, -2, -1, 1, 0, 1);
    EXPECT_FALSE(box.PlaneSide(0, 1, 0, 0));

    Mat4 identity;
    box.Set(1.5f, -0.5f, 0, 3, 0.5f, 0.5f);
    EXPECT_FALSE(box.InClipSpace(identity, -1, 1));
    box.Set(0.5f, -0.5f, 0, 3, 0.5f, 0.5f);
    EXPECT_TRUE(box.InClipSpace(identity, -1, 1));
    box.Set(-0.5f, -0.5f, 2, 0.5f, 0.5f, 3);
    EXPECT_FALSE(box.InClipSpace(identity, -1, 1));
    AABox empty;
    box.SetEmpty();
    EXPECT_EQ(box.minX, 1e9f);
    EXPECT_EQ(box.maxZ, -1e9f);
    box.SetPadded(0, 0, 0, 1, 1, 1);
    EXPECT_FLOAT_EQ(box.minY, -1e-4f);
    EXPECT_FLOAT_EQ(box.maxX, 1.0001f);
    (void)empty;
}

TEST(Face, SetRefusesDegenerateTrianglesAndContainsPointHasItsTolerance) {
    Face face;
    EXPECT_FALSE(face.Set(1, Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(1, 0, 0)));
    EXPECT_FALSE(face.Set(1, Vec3(0, 0, 0), Vec3(1, 1, 1), Vec3(2, 2, 2)));
    ASSERT_TRUE(face.Set(7, Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)));
    EXPECT_EQ(face.id, 7);
    // (p3 - p1) x (p2 - p1): one-sided, facing -z.
    EXPECT_FLOAT_EQ(face.normal.z, -1.0f);
    EXPECT_FLOAT_EQ(face.planeDistance, 0.0f);
    EXPECT_TRUE(face.ContainsPoint(Vec3(0.2f, 0.2f, 0)));
    EXPECT_TRUE(face.ContainsPoint(Vec3(0.5f, -0.000009f, 0)));
    EXPECT_FALSE(face.ContainsPoint(Vec3(0.5f, -0.00002f, 0)));
    EXPECT_FALSE(face.ContainsPoint(Vec3(0.6f, 0.6f, 0)));
    EXPECT_EQ(face.GetNext(), nullptr);
}

} // namespace
