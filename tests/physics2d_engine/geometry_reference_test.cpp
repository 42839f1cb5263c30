// Shape queries, manifolds, distance and time of impact on random cases, against the outside
// reference program's answers.

#include "physics2d_engine/b2_distance.h"
#include "physics2d_engine/b2_shapes.h"
#include "reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

using namespace QEL;
using namespace Physics2DReference;
using Physics2DTest::MakeShape;
using Physics2DTest::RunReference;

namespace {

// Convex counter-clockwise polygons of 3 to 8 vertices on a circle with well-apart angles (so a
// hull of them is the same polygon), or circles; centred anywhere near the origin.
Shape RandomShape(std::mt19937& rng) {
    // About 30% of shapes are circles of radius 0.2 to 1.5. All shapes are centred within ±0.25 of
    // the origin.
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    Shape shape;
    float cx = 0.5f * (unit(rng) - 0.5f), cy = 0.5f * (unit(rng) - 0.5f);
    if (unit(rng) < 0.3f) {
        shape.circle = true;
        shape.radius = 0.2f + 1.3f * unit(rng);
        shape.px = cx;
        shape.py = cy;
        return shape;
    }
    // unit × 6 lies in [0, 6), so the count is 3 to 8.
    int count = 3 + static_cast<int>(unit(rng) * 6.0f);
    float radius = 0.4f + 1.6f * unit(rng);
    // Angles with a gap of at least 0.35 rad between neighbours.
    std::vector<float> angles;
    float gap = 0.35f;
    // The steps add up to count × gap + slack = 2π, so the last vertex wraps back to the first
    // with a gap of at least 0.35 as well. For 8 vertices, the slack is 2π − 2.8 ≈ 3.48 rad,
    // shared in proportion to the random cuts.
    float slack = 2.0f * b2_pi - gap * static_cast<float>(count);
    std::vector<float> cuts;
    for (int i = 0; i < count; ++i) cuts.push_back(unit(rng));
    float sum = 0.0f;
    for (float c : cuts) sum += c;
    float start = 2.0f * b2_pi * unit(rng), a = start;
    for (int i = 0; i < count; ++i) {
        angles.push_back(a);
        a += gap + slack * cuts[static_cast<size_t>(i)] / sum;
    }
    // Start at the rightmost vertex (lowest on ties), where a hull of the points starts, so that
    // iterative queries begin at the same vertex on both sides.
    int first = 0;
    for (int i = 1; i < count; ++i) {
        float x = std::cos(angles[static_cast<size_t>(i)]),
              best = std::cos(angles[static_cast<size_t>(first)]);
        if (x > best) first = i;
    }
    // The vertices are emitted from the chosen first one onwards, keeping the increasing-angle
    // order, which is counter-clockwise.
    for (int k = 0; k < count; ++k) {
        float angle = angles[static_cast<size_t>((first + k) % count)];
        shape.points.push_back(cx + radius * std::cos(angle));
        shape.points.push_back(cy + radius * std::sin(angle));
    }
    return shape;
}

// Nine significant digits are enough to write any float so that it reads back as the same value.
// The angle is written, not the rotation's sine and cosine.
std::string Xf(const b2Transform& xf) {
    std::ostringstream out;
    out.precision(9);
    out << ' ' << xf.p.x << ' ' << xf.p.y << ' ' << xf.q.GetAngle();
    return out.str();
}

// The position lies within ±spread on each axis, and the angle within ±π.
b2Transform RandomTransform(std::mt19937& rng, float spread) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    b2Transform xf;
    xf.Set(b2Vec2(spread * unit(rng), spread * unit(rng)), b2_pi * unit(rng));
    // The file carries the angle, so both sides rebuild the rotation from the same number.
    xf.q.Set(xf.q.GetAngle());
    return xf;
}

std::string ShapeText(const Shape& shape) {
    std::string out;
    WriteShape(out, shape);
    return out;
}

// Each line of the reference's output becomes one vector of its whitespace-separated numbers; an
// empty line gives an empty vector. The tests index these vectors by case and by query.
std::vector<std::vector<double>> Answers(const std::string& text) {
    std::vector<std::vector<double>> answers;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<double> values;
        std::istringstream fields(line);
        double v;
        while (fields >> v) values.push_back(v);
        answers.push_back(values);
    }
    return answers;
}

// Keeps each case's inputs, so the local checks use exactly the values that were written out for
// the reference.
struct Case {
    Shape a, b;
    b2Transform xfA, xfB;
    float density = 1.0f, maxFraction = 1.0f;
    b2Vec2 point, p1, p2;
    b2Sweep sweepA, sweepB;
};

std::string Num(float v) {
    std::ostringstream out;
    out.precision(9);
    out << ' ' << v;
    return out.str();
}

// Writes the sweep as localCenter, c0, a0, c and a, the order in which this file hands sweeps to
// the reference.
std::string SweepText(const b2Sweep& s) {
    return Num(s.localCenter.x) + Num(s.localCenter.y) + Num(s.c0.x) + Num(s.c0.y) + Num(s.a0) + Num(s.c.x) +
           Num(s.c.y) + Num(s.a);
}

// B placed so that the two shapes are near each other: overlapping, touching or a little apart.
b2Transform NearTransform(std::mt19937& rng, const b2Transform& xfA) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    b2Transform xf;
    xf.Set(xfA.p + b2Vec2(2.5f * unit(rng), 2.5f * unit(rng)), b2_pi * unit(rng));
    xf.q.Set(xf.q.GetAngle());
    return xf;
}

} // namespace

// Each case writes four lines (mass, AABB, point test and ray cast), so case i's answers are at 4i
// to 4i + 3. Mass and inertia are compared with a tolerance that grows with their size: 1e-5 × (1
// + |value|).
TEST(GeometryReference, ShapeMassBoxPointAndRayMatch) {
    std::mt19937 rng(20261);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::string input;
    std::vector<Case> cases;
    for (int i = 0; i < 400; ++i) {
        Case c;
        c.a = RandomShape(rng);
        c.xfA = RandomTransform(rng, 3.0f);
        c.density = 0.5f + std::fabs(unit(rng)) * 3.0f;
        c.point = c.xfA.p + b2Vec2(2.0f * unit(rng), 2.0f * unit(rng));
        c.p1 = c.xfA.p + b2Vec2(4.0f * unit(rng), 4.0f * unit(rng));
        c.p2 = c.xfA.p + b2Vec2(4.0f * unit(rng), 4.0f * unit(rng));
        c.maxFraction = 0.5f + 0.5f * std::fabs(unit(rng));
        std::string shape = ShapeText(c.a), xf = Xf(c.xfA);
        input += "mass" + shape + Num(c.density) + "\n";
        input += "aabb" + shape + xf + "\n";
        input += "point" + shape + xf + Num(c.point.x) + Num(c.point.y) + "\n";
        input += "ray" + shape + xf + Num(c.p1.x) + Num(c.p1.y) + Num(c.p2.x) + Num(c.p2.y) +
                 Num(c.maxFraction) + "\n";
        cases.push_back(c);
    }
    auto answers = Answers(RunReference("cases", input));
    ASSERT_EQ(answers.size(), cases.size() * 4);

    int inside = 0, hits = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + ":" + ShapeText(c.a) + Xf(c.xfA));
        auto shape = MakeShape(c.a);

        b2MassData md;
        shape->ComputeMass(&md, c.density);
        const auto& mass = answers[4 * i];
        ASSERT_EQ(mass.size(), 4u);
        EXPECT_NEAR(md.mass, mass[0], 1e-5 * (1.0 + std::fabs(mass[0])));
        EXPECT_NEAR(md.center.x, mass[1], 1e-5);
        EXPECT_NEAR(md.center.y, mass[2], 1e-5);
        EXPECT_NEAR(md.I, mass[3], 1e-5 * (1.0 + std::fabs(mass[3])));

        b2AABB box;
        shape->ComputeAABB(&box, c.xfA, 0);
        const auto& aabb = answers[4 * i + 1];
        EXPECT_NEAR(box.lowerBound.x, aabb[0], 1e-5);
        EXPECT_NEAR(box.lowerBound.y, aabb[1], 1e-5);
        EXPECT_NEAR(box.upperBound.x, aabb[2], 1e-5);
        EXPECT_NEAR(box.upperBound.y, aabb[3], 1e-5);

        bool in = shape->TestPoint(c.xfA, c.point);
        EXPECT_EQ(in ? 1.0 : 0.0, answers[4 * i + 2].at(0));
        inside += in;

        b2RayCastInput ray;
        ray.p1 = c.p1;
        ray.p2 = c.p2;
        ray.maxFraction = c.maxFraction;
        b2RayCastOutput output;
        bool hit = shape->RayCast(&output, ray, c.xfA, 0);
        const auto& expected = answers[4 * i + 3];
        ASSERT_EQ(expected.size(), 4u);
        EXPECT_EQ(hit ? 1.0 : 0.0, expected[0]);
        // The fraction and normal are compared only when both sides report a hit; a disagreement
        // already fails the check above.
        if (hit && expected[0] == 1.0) {
            ++hits;
            EXPECT_NEAR(output.fraction, expected[1], 1e-5);
            EXPECT_NEAR(output.normal.x, expected[2], 1e-5);
            EXPECT_NEAR(output.normal.y, expected[3], 1e-5);
        }
    }
    // The random cases reach both answers of each query.
    EXPECT_GT(inside, 40);
    EXPECT_LT(inside, 360);
    EXPECT_GT(hits, 40);
    EXPECT_LT(hits, 360);
}

// 1500 near pairs are each checked for the point count, the world normal and up to two contact
// points. A circle drawn first against a polygon is swapped, so the pair is always circle–circle,
// polygon–circle or polygon–polygon.
TEST(GeometryReference, ManifoldsMatch) {
    std::mt19937 rng(7);
    std::string input;
    std::vector<Case> cases;
    while (cases.size() < 1500) {
        Case c;
        c.a = RandomShape(rng);
        c.b = RandomShape(rng);
        if (c.a.circle && !c.b.circle) std::swap(c.a, c.b); // the routines take the polygon first
        c.xfA = RandomTransform(rng, 2.0f);
        c.xfB = NearTransform(rng, c.xfA);
        input += "manifold" + ShapeText(c.a) + Xf(c.xfA) + ShapeText(c.b) + Xf(c.xfB) + "\n";
        cases.push_back(c);
    }
    auto answers = Answers(RunReference("cases", input));
    ASSERT_EQ(answers.size(), cases.size());
    int counts[3] = {0, 0, 0};
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + ":" + ShapeText(c.a) + Xf(c.xfA) + " |" + ShapeText(c.b) +
                     Xf(c.xfB));
        auto a = MakeShape(c.a);
        auto b = MakeShape(c.b);
        b2Manifold manifold;
        if (c.a.circle) {
            b2CollideCircles(&manifold, static_cast<b2CircleShape*>(a.get()), c.xfA,
                             static_cast<b2CircleShape*>(b.get()), c.xfB);
        } else if (c.b.circle) {
            b2CollidePolygonAndCircle(&manifold, static_cast<b2PolygonShape*>(a.get()), c.xfA,
                                      static_cast<b2CircleShape*>(b.get()), c.xfB);
        } else {
            b2CollidePolygons(&manifold, static_cast<b2PolygonShape*>(a.get()), c.xfA,
                              static_cast<b2PolygonShape*>(b.get()), c.xfB);
        }
        const auto& expected = answers[i];
        ASSERT_EQ(expected.size(), 7u);
        ASSERT_EQ(manifold.pointCount, static_cast<int>(expected[0]));
        // The counts are indexed by point count, 0 to 2. Each count must exceed 100, so empty,
        // one-point and two-point manifolds are all covered.
        ++counts[manifold.pointCount];
        if (manifold.pointCount == 0) continue;
        b2WorldManifold world;
        world.Initialize(&manifold, c.xfA, a->m_radius, c.xfB, b->m_radius);
        EXPECT_NEAR(world.normal.x, expected[1], 1e-5);
        EXPECT_NEAR(world.normal.y, expected[2], 1e-5);
        // The same points, in either order (the reference may start a polygon elsewhere).
        b2Vec2 e0(static_cast<float>(expected[3]), static_cast<float>(expected[4]));
        b2Vec2 e1(static_cast<float>(expected[5]), static_cast<float>(expected[6]));
        b2Vec2 p0 = world.points[0];
        // For a one-point manifold, p1 repeats p0, so both of the reference's points must lie
        // within 1e-5 of that single point.
        b2Vec2 p1 = manifold.pointCount > 1 ? world.points[1] : world.points[0];
        // Each pairing is scored by its worse distance, and the better pairing must be within
        // 1e-5.
        float straight = b2MaxT(b2Distance(p0, e0), b2Distance(p1, e1));
        float crossed = b2MaxT(b2Distance(p0, e1), b2Distance(p1, e0));
        EXPECT_LT(b2MinT(straight, crossed), 1e-5f);
    }
    EXPECT_GT(counts[0], 100);
    EXPECT_GT(counts[1], 100);
    EXPECT_GT(counts[2], 100);
}

// Each case writes two lines: a distance query answered with six numbers (distance, both witness
// points and overlap) and a time-of-impact query answered with two (state and time). A moves at
// most 0.3 and turns at most 0.3 rad. B starts up to 6 away on each axis and ends within 2, so it
// may fly past or into A.
TEST(GeometryReference, DistanceOverlapAndTimeOfImpactMatch) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::string input;
    std::vector<Case> cases;
    for (int i = 0; i < 600; ++i) {
        Case c;
        c.a = RandomShape(rng);
        c.b = RandomShape(rng);
        c.xfA = RandomTransform(rng, 2.0f);
        c.xfB = NearTransform(rng, c.xfA);
        input += "distance" + ShapeText(c.a) + Xf(c.xfA) + ShapeText(c.b) + Xf(c.xfB) + "\n";
        // Sweeps: A mostly still, B flying past or into A with some spin.
        c.sweepA.c0 = c.xfA.p;
        c.sweepA.a0 = c.xfA.q.GetAngle();
        c.sweepA.c = c.sweepA.c0 + b2Vec2(0.3f * unit(rng), 0.3f * unit(rng));
        c.sweepA.a = c.sweepA.a0 + 0.3f * unit(rng);
        c.sweepB.c0 = c.xfA.p + b2Vec2(6.0f * unit(rng), 6.0f * unit(rng));
        c.sweepB.a0 = b2_pi * unit(rng);
        c.sweepB.c = c.xfA.p + b2Vec2(2.0f * unit(rng), 2.0f * unit(rng));
        c.sweepB.a = c.sweepB.a0 + 1.5f * unit(rng);
        c.maxFraction = 1.0f;
        input += "toi" + ShapeText(c.a) + SweepText(c.sweepA) + ShapeText(c.b) + SweepText(c.sweepB) +
                 Num(1.0f) + "\n";
        cases.push_back(c);
    }
    auto answers = Answers(RunReference("cases", input));
    ASSERT_EQ(answers.size(), cases.size() * 2);
    int overlaps = 0, states[5] = {0, 0, 0, 0, 0};
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + ":" + ShapeText(c.a) + Xf(c.xfA) + " |" + ShapeText(c.b) +
                     Xf(c.xfB));
        auto a = MakeShape(c.a);
        auto b = MakeShape(c.b);

        b2DistanceInput query;
        query.proxyA.Set(a.get(), 0);
        query.proxyB.Set(b.get(), 0);
        query.transformA = c.xfA;
        query.transformB = c.xfB;
        query.useRadii = true;
        b2SimplexCache cache;
        b2DistanceOutput output;
        b2Distance(&output, &cache, &query);
        const auto& d = answers[2 * i];
        ASSERT_EQ(d.size(), 6u);
        EXPECT_NEAR(output.distance, d[0], 1e-5);
        EXPECT_NEAR(output.pointA.x, d[1], 1e-5);
        EXPECT_NEAR(output.pointA.y, d[2], 1e-5);
        EXPECT_NEAR(output.pointB.x, d[3], 1e-5);
        EXPECT_NEAR(output.pointB.y, d[4], 1e-5);
        bool overlap = b2TestOverlap(a.get(), 0, b.get(), 0, c.xfA, c.xfB);
        EXPECT_EQ(overlap ? 1.0 : 0.0, d[5]);
        overlaps += overlap;

        b2TOIInput toi;
        toi.proxyA.Set(a.get(), 0);
        toi.proxyB.Set(b.get(), 0);
        toi.sweepA = c.sweepA;
        toi.sweepB = c.sweepB;
        toi.tMax = 1.0f;
        b2TOIOutput result;
        b2TimeOfImpact(&result, &toi);
        const auto& t = answers[2 * i + 1];
        ASSERT_EQ(t.size(), 2u);
        EXPECT_EQ(static_cast<int>(result.state), static_cast<int>(t[0]));
        EXPECT_NEAR(result.t, t[1], 1e-4);
        // The states are indexed by the output state's value, so states from 0 to 4 can be
        // counted.
        ++states[result.state];
    }
    EXPECT_GT(overlaps, 50);
    EXPECT_LT(overlaps, 550);
    // Both touching and separated outcomes must each appear more than 50 times among the 600
    // sweeps.
    EXPECT_GT(states[b2TOIOutput::e_touching], 50);
    EXPECT_GT(states[b2TOIOutput::e_separated], 50);
}

// Unit circles centred 5 apart are 3 apart at their surfaces, with witness points at x = 1 and x =
// 4. Without radii, the distance is between the centres, at 0 and 5.
TEST(Distance, CirclesWithAndWithoutRadiiAndNormalisedSweepAngles) {
    b2CircleShape circle;
    circle.m_radius = 1.0f;
    b2DistanceInput input;
    input.proxyA.Set(&circle, 0);
    input.proxyB.Set(&circle, 0);
    input.transformA.Set(b2Vec2(0.0f, 0.0f), 0.0f);
    input.transformB.Set(b2Vec2(5.0f, 0.0f), 0.0f);
    struct Row {
        bool useRadii;
        float distance, pointA, pointB;
    } rows[] = {{true, 3.0f, 1.0f, 4.0f}, {false, 5.0f, 0.0f, 5.0f}};
    for (const Row& row : rows) {
        input.useRadii = row.useRadii;
        b2SimplexCache cache;
        b2DistanceOutput output;
        b2Distance(&output, &cache, &input);
        EXPECT_FLOAT_EQ(output.distance, row.distance);
        EXPECT_FLOAT_EQ(output.pointA.x, row.pointA);
        EXPECT_FLOAT_EQ(output.pointB.x, row.pointB);
    }

    // A sweep from 10 pi to 10.5 pi turns like one from 0 to pi / 2.
    b2PolygonShape bar;
    // The bar reaches 2 from the origin and is 0.1 thick. The circle, centred at (0, 1.8), starts
    // 0.7 above it, so the bar touches the circle only as it turns.
    bar.SetAsBox(2.0f, 0.1f);
    b2TOIInput toi;
    toi.proxyA.Set(&bar, 0);
    toi.proxyB.Set(&circle, 0);
    toi.sweepB.c0 = toi.sweepB.c = b2Vec2(0.0f, 1.8f);
    toi.tMax = 1.0f;
    float results[2];
    for (int k = 0; k < 2; ++k) {
        // 10π is five whole turns, so both sweeps start from the same orientation and must report
        // the same time of impact.
        float base = k == 0 ? 0.0f : 10.0f * b2_pi;
        toi.sweepA.a0 = base;
        toi.sweepA.a = base + 0.5f * b2_pi;
        b2TOIOutput output;
        b2TimeOfImpact(&output, &toi);
        EXPECT_EQ(output.state, b2TOIOutput::e_touching);
        results[k] = output.t;
    }
    EXPECT_GT(results[0], 0.0f);
    EXPECT_NEAR(results[0], results[1], 1e-4f);
}
