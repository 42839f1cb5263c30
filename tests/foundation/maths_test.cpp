/*
 * Checks the vector, quaternion, matrix and projection routines against hand-worked values. Vec3
 * and Quat results are compared component by component through small helpers. Matrices are checked
 * through points sent through them, reading m as column-major with the translation in floats 12 to
 * 14. Projection builders read global clip conventions; ConventionsGuard saves them when a test
 * starts and puts them back when it ends, so no test leaks a changed setting into the next.
 */
#include "foundation/maths.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace QEL;

namespace {

// A tolerance of 0 demands exact equality, which the tests use where an operation must leave
// values bit-for-bit unchanged.
void ExpectVec(const Vec3& v, float x, float y, float z, float tolerance = 1e-5f) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

void ExpectQuat(const Quat& q, float w, float x, float y, float z, float tolerance = 1e-5f) {
    EXPECT_NEAR(q.w, w, tolerance);
    EXPECT_NEAR(q.x, x, tolerance);
    EXPECT_NEAR(q.y, y, tolerance);
    EXPECT_NEAR(q.z, z, tolerance);
}

// Restores the default clip-space conventions after a test that changes them.
struct ConventionsGuard {
    // The conventions are captured when the guard is built and restored in its destructor, so they
    // come back even when a fatal assertion ends the test early.
    ClipConventions saved = GetClipConventions();
    ~ConventionsGuard() { SetClipConventions(saved); }
};

} // namespace

TEST(Maths, VectorBasics) {
    Vec3 v;
    ExpectVec(v, 0, 0, 0);
    v.Cross(Vec3(1, 0, 0), Vec3(0, 1, 0));
    ExpectVec(v, 0, 0, -1); // b × a in the usual notation
    v.Lerp(Vec3(0, 0, 0), Vec3(2, 4, 6), 1.5f);
    ExpectVec(v, 3, 6, 9); // t is not clamped
    EXPECT_FLOAT_EQ(Vec3(3, 4, 0).Length(), 5.0f);
    EXPECT_FLOAT_EQ(Vec3::Distance(Vec3(1, 1, 1), Vec3(1, 4, 5)), 5.0f);

    Vec3 n(3, 4, 0);
    n.Normalize();
    ExpectVec(n, 0.6f, 0.8f, 0);
    Vec3 tiny(0.0001f, 0, 0);
    tiny.Normalize();
    EXPECT_EQ(tiny.x, 0.0001f);

    Vec3 p(1, 2, 3);
    p.ProjectOntoNormal(Vec3(0, 1, 0), Vec3(1, 0, 0)); // normal (0, 0, 1)
    // Only the part along the normal is kept: (1, 2, 3) on (0, 0, 1) leaves (0, 0, 3).
    ExpectVec(p, 0, 0, 3);
    p = Vec3(1, 2, 3);
    p.ProjectOntoNormal(Vec3(1, 0, 0), Vec3(2, 0, 0)); // degenerate normal
    ExpectVec(p, 0, 0, 0);

    const Vec3 s(1, 1, 0), d(4, 0, 0);
    // The segment starts at s and runs along d, so x goes from 1 to 5 at y = 1; points past either
    // end clamp to that end, and a zero direction returns s.
    ExpectVec(ClosestPointOnSegment(d, s, Vec3(3, 5, 0)), 3, 1, 0);
    ExpectVec(ClosestPointOnSegment(d, s, Vec3(-3, 5, 0)), 1, 1, 0);
    ExpectVec(ClosestPointOnSegment(d, s, Vec3(9, 5, 0)), 5, 1, 0);
    ExpectVec(ClosestPointOnSegment(Vec3(), s, Vec3(9, 5, 0)), 1, 1, 0);
}

TEST(Maths, QuaternionRotations) {
    Quat q;
    // Axis index 1 is Y, since the result has only w and y set; index 3 names no axis and leaves
    // the quaternion exactly as it was.
    q.RotateGlobalAxis(1, 90.0f);
    ExpectQuat(q, 0.7071068f, 0, 0.7071068f, 0);
    Quat unchanged = q;
    unchanged.RotateGlobalAxis(3, 45.0f);
    ExpectQuat(unchanged, q.w, q.x, q.y, q.z, 0.0f);

    // 90 degrees about Y takes +z to +x.
    ExpectVec(Vec3::RotatedByQuat(q, Vec3(0, 0, 1)), 1, 0, 0);
    Vec3 axis(0, 0, 2);
    axis.RotateZAxisByQuat(q);
    ExpectVec(axis, 2, 0, 0);
    axis = Vec3(5, 0, 0);
    axis.RotateXAxisByQuat(q);
    ExpectVec(axis, 0, 0, -5);

    // Global rotation applies after, local before: they differ for non-commuting rotations.
    Quat global = Quat::FromEuler(0, 90, 0), local = global;
    global.RotateGlobalAxis(0, 90.0f);
    local.RotateLocalAxis(0, 90.0f);
    const Vec3 g = Vec3::RotatedByQuat(global, Vec3(0, 0, 1));
    const Vec3 l = Vec3::RotatedByQuat(local, Vec3(0, 0, 1));
    ExpectVec(g, 1, 0, 0);  // Y first takes z to x; X then leaves x alone
    ExpectVec(l, 0, -1, 0); // X first takes z to -y; Y then leaves y alone

    // Pre-multiplication shortcuts.
    Quat target = Quat::FromEuler(10, 20, 30);
    const Quat before = target;
    // Quat takes w first, so (1, 0, 0, 0) is the identity and multiplying by it on either side
    // must change nothing.
    target.PreMultiply(Quat(1, 0, 0, 0));
    ExpectQuat(target, before.w, before.x, before.y, before.z, 0.0f);
    Quat identity;
    identity.PreMultiply(before);
    ExpectQuat(identity, before.w, before.x, before.y, before.z, 0.0f);
    const Quat product = Quat::Product(Quat::FromEuler(0, 90, 0), Quat::FromEuler(90, 0, 0));
    const Quat composed = Quat::FromEuler(90, 90, 0); // qY ⊗ qX
    ExpectQuat(product, composed.w, composed.x, composed.y, composed.z);
    ExpectQuat(Quat::Conjugate(before), before.w, -before.x, -before.y, -before.z, 0.0f);
}

TEST(Maths, EulerAnglesRoundTrip) {
    const Quat pole = Quat::FromEuler(90, 0, 0);
    EXPECT_NEAR(pole.GetEulerX(), 90.0f, 1e-3f);
    struct Case {
        float x, y, z;
    };
    for (const Case& c :
         {Case{10, 20, 30}, Case{-45, 300, -170}, Case{80, 45, 0}, Case{-30, 0, 90}, Case{0, 359, 5}}) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.z);
        const Quat q = Quat::FromEuler(c.x, c.y, c.z);
        EXPECT_NEAR(q.GetEulerX(), c.x, 2e-3f);
        EXPECT_NEAR(q.GetEulerY(), c.y, 2e-3f);
        EXPECT_NEAR(q.GetEulerZ(), c.z, 2e-3f);
    }
    // Stepping by 37 from -720 to 720 gives angles well outside one turn; Y must come back in 0 to
    // 360 and Z in -180 to 180.
    for (float a = -720.0f; a <= 720.0f; a += 37.0f) {
        const Quat q = Quat::FromEuler(a * 0.3f, a, a * 0.7f);
        EXPECT_GE(q.GetEulerY(), 0.0f);
        EXPECT_LE(q.GetEulerY(), 360.0f);
        EXPECT_GE(q.GetEulerZ(), -180.0f);
        EXPECT_LE(q.GetEulerZ(), 180.0f);
    }
}

TEST(Maths, QuaternionLerpTakesTheShorterArc) {
    const Quat q = Quat::FromEuler(10, 20, 30);
    // q and -q are the same rotation; taking the shorter arc flips one of them, so the midpoint is
    // q itself rather than a zero quaternion.
    const Quat neg(-q.w, -q.x, -q.y, -q.z);
    const Quat mid = Quat::Lerp(q, neg, 0.5f);
    // The same rotation as q, renormalised.
    EXPECT_NEAR(std::fabs(Vec4::Dot(mid, q)), 1.0f, 1e-5f);
    EXPECT_NEAR(Vec4::Dot(mid, mid), 1.0f, 1e-5f);

    // Halfway from no rotation to 90 degrees about Y is 45 degrees, whose half angle of 22.5
    // degrees gives w = cos 22.5 and y = sin 22.5; t = 7 clamps to the end value b.
    const Quat a = Quat::FromEuler(0, 0, 0), b = Quat::FromEuler(0, 90, 0);
    const Quat half = Quat::Lerp(a, b, 0.5f);
    ExpectQuat(half, std::cos(22.5f * 3.14159265f / 180.0f), 0, std::sin(22.5f * 3.14159265f / 180.0f), 0,
               1e-4f);
    const Quat clamped = Quat::Lerp(a, b, 7.0f);
    ExpectQuat(clamped, b.w, b.x, b.y, b.z);
}

TEST(Maths, LookRotation) {
    // The look rotation turns +z onto the normalised direction, including straight up and down,
    // where +y cannot serve as the up vector.
    ExpectVec(Vec3::RotatedByQuat(Quat::LookRotation(1, 0, 0, 0), Vec3(0, 0, 1)), 1, 0, 0);
    ExpectVec(Vec3::RotatedByQuat(Quat::LookRotation(0, 5, 0, 0), Vec3(0, 0, 1)), 0, 1, 0);
    ExpectVec(Vec3::RotatedByQuat(Quat::LookRotation(0, -5, 0, 0), Vec3(0, 0, 1)), 0, -1, 0);
    const Vec3 dir = Vec3::RotatedByQuat(Quat::LookRotation(1, 1, 1, 0), Vec3(0, 0, 1));
    const float k = 1.0f / std::sqrt(3.0f);
    ExpectVec(dir, k, k, k);
    // Rounded: yaw 40 becomes 45 with a step of 15.
    const Quat rounded = Quat::LookRotationRounded(std::sin(0.6981317f), 0, std::cos(0.6981317f), 0, 15.0f);
    EXPECT_NEAR(rounded.GetEulerY(), 45.0f, 1e-3f);
}

TEST(Maths, MatrixProductsAndWorldViewInverse) {
    Mat4 m;
    EXPECT_TRUE(m.IsIdentity());
    Mat4 o;
    o.MakeWorld(Quat::FromEuler(10, 20, 30), Vec3(1, 2, 3), Vec3(2, 2, 2));
    Mat4 target = o;
    target.PreMultiply(Mat4());
    for (int i = 0; i < 16; ++i) EXPECT_EQ(target.m[i], o.m[i]);
    Mat4 identity;
    identity.PreMultiply(o);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(identity.m[i], o.m[i]);

    // World then view is the identity; the translation sits in floats 12 to 14.
    const Quat q = Quat::FromEuler(25, -40, 70);
    const Vec3 p(4, -5, 6), s(2, 3, 0.5f);
    Mat4 world, view;
    world.MakeWorld(q, p, s);
    view.MakeViewMatrix(q, p, s);
    EXPECT_EQ(world.m[12], 4.0f);
    EXPECT_EQ(world.m[13], -5.0f);
    EXPECT_EQ(world.m[14], 6.0f);
    // The product being the identity shows that the view matrix undoes the world matrix, scale
    // included.
    view.PreMultiply(world); // world · view
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(view.m[4 * c + r], r == c ? 1.0f : 0.0f, 1e-5f);

    // A point through the world matrix equals scale, rotate, translate.
    Vec3 point(1, 2, 3);
    point.TransformPoint(world);
    // Scaling (1, 2, 3) by (2, 3, 0.5) gives (2, 6, 1.5), which is then rotated by q and moved by
    // (4, -5, 6).
    Vec3 expected(2, 6, 1.5f);
    expected.RotateByQuat(q);
    ExpectVec(point, expected.x + 4, expected.y - 5, expected.z + 6, 1e-4f);

    Mat3 r3;
    r3.FromQuatScale(q, Vec3(1, 1, 1));
    Mat4 fromMat3, fromQuat;
    // A rotation matrix built with unit scale must give the same view matrix as the quaternion it
    // came from.
    fromMat3.MakeViewMatrixFromMat3(r3, p, s);
    fromQuat.MakeViewMatrix(q, p, s);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(fromMat3.m[i], fromQuat.m[i]);
}

TEST(Maths, ProjectionsFollowTheClipConventions) {
    ConventionsGuard guard;
    SetClipConventions({});
    Mat4 persp;
    persp.MakePerspective(90.0f, 1.0f, 1.0f, 101.0f, 0.0f);
    // Near maps to -1 and far to 1 with the OpenGL depth range.
    Vec3 nearPoint(0, 0, 1), farPoint(0, 0, 101);
    nearPoint.TransformProject(persp);
    farPoint.TransformProject(persp);
    EXPECT_NEAR(nearPoint.z, -1.0f, 1e-5f);
    EXPECT_NEAR(farPoint.z, 1.0f, 1e-5f);
    EXPECT_EQ(persp.m[11], 1.0f);

    // From these checks, the first flag flips Y, the second makes depth run 0 to 1, and the third
    // swaps near and far; with all three set, a negative far puts the far plane at infinity,
    // leaving m[10] = 0 and m[14] = near.
    SetClipConventions({true, true, true});
    persp.MakePerspective(90.0f, 1.0f, 0.5f, -1.0f, 0.0f);
    EXPECT_EQ(persp.m[10], 0.0f);
    EXPECT_EQ(persp.m[14], 0.5f);
    persp.MakePerspective(90.0f, 1.0f, 1.0f, 101.0f, 0.0f);
    nearPoint = Vec3(0, 0, 1);
    farPoint = Vec3(0, 0, 101);
    nearPoint.TransformProject(persp);
    farPoint.TransformProject(persp);
    EXPECT_NEAR(nearPoint.z, 1.0f, 1e-5f); // inverted depth
    EXPECT_NEAR(farPoint.z, 0.0f, 1e-5f);
    EXPECT_LT(persp.m[5], 0.0f); // Y points down

    // Orthographic: the box maps onto the clip cube.
    SetClipConventions({false, true, false});
    Mat4 ortho;
    // The box spans 0 to 200 in x, 0 to 100 in y and 1 to 11 in depth; with depth 0 to 1 its
    // near-left-bottom corner goes to (-1, -1, 0).
    ortho.MakeOrtho(0, 200, 0, 100, 1, 11);
    Vec3 corner(200, 100, 11);
    corner.TransformProject(ortho);
    ExpectVec(corner, 1, 1, 1);
    corner = Vec3(0, 0, 1);
    corner.TransformProject(ortho);
    ExpectVec(corner, -1, -1, 0);
    // With only Y flipped, the bottom edge y = 0 maps to +1 and depth returns to -1 at the near
    // plane.
    SetClipConventions({true, false, false});
    ortho.MakeOrtho(0, 200, 0, 100, 1, 11);
    corner = Vec3(0, 0, 1);
    corner.TransformProject(ortho);
    ExpectVec(corner, -1, 1, -1);

    // A field of view of 0 is orthographic; a negative far becomes 1e9.
    SetClipConventions({});
    persp.MakePerspective(0.0f, 2.0f, 0.0f, -1.0f, 50.0f);
    // The last argument is the view height: with aspect 2 the width is 100, so m[0] = 2 / 100 = 1
    // / 50 and m[5] = 2 / 50, and depth spans 0 to 1e9.
    EXPECT_FLOAT_EQ(persp.m[0], 1.0f / 50.0f);
    EXPECT_FLOAT_EQ(persp.m[5], 2.0f / 50.0f);
    EXPECT_FLOAT_EQ(persp.m[10], 2.0f / 1e9f);
    EXPECT_EQ(persp.m[11], 0.0f);

    // Off-centre: top before bottom.
    Mat4 off;
    // The first call, with near 0, maps the far top-right corner to (1, 1, 1); the second, with
    // near 1, maps the near top-right corner to depth -1.
    off.MakeOffCenter(true, -1, 3, 2, -2, 0, 10);
    corner = Vec3(3, 2, 10);
    corner.TransformProject(off);
    ExpectVec(corner, 1, 1, 1);
    off.MakeOffCenter(false, -1, 3, 2, -2, 1, 10);
    corner = Vec3(3, 2, 1); // the top-right corner of the near plane
    corner.TransformProject(off);
    ExpectVec(corner, 1, 1, -1);
}

TEST(Maths, Vec4AndBezier) {
    Mat4 world;
    world.MakeWorld(Quat(), Vec3(1, 2, 3), Vec3(1, 1, 1));
    Vec4 v(1, 1, 1, 0);
    // With w = 0 the translation column is multiplied by 0; with w = 1 it is added, so z becomes 1
    // + 3 = 4.
    v.Transform(world);
    EXPECT_EQ(v.x, 1.0f); // a direction ignores the translation
    v = Vec4(1, 1, 1, 1);
    v.Transform(world);
    EXPECT_EQ(v.z, 4.0f);
    EXPECT_EQ(v.w, 1.0f);

    // The curve runs from 0 at t = 0 to 1 at t = 1 whatever the two inner control values are.
    EXPECT_FLOAT_EQ(CubicBezierValue(0.2f, 0.7f, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(CubicBezierValue(0.2f, 0.7f, 1.0f), 1.0f);
    // The linear curve: p1 = 1/3, p2 = 2/3.
    EXPECT_NEAR(CubicBezierValue(1.0f / 3, 2.0f / 3, 0.4f), 0.4f, 1e-6f);
    EXPECT_NEAR(CubicBezierSlope(1.0f / 3, 2.0f / 3, 0.4f), 1.0f, 1e-5f);
    // The slope is compared with a central difference over h = 1e-3 on each side, hence the loose
    // 1e-2 tolerance.
    const float t = 0.3f, h = 1e-3f;
    EXPECT_NEAR(CubicBezierSlope(0.1f, 0.9f, t),
                (CubicBezierValue(0.1f, 0.9f, t + h) - CubicBezierValue(0.1f, 0.9f, t - h)) / (2 * h), 1e-2f);
}
