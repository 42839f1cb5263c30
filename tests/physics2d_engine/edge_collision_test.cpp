// Chains collide segment by segment; the ghost vertices of the neighbouring segments keep bodies
// from catching on the joints between segments.

#include "physics2d_engine/b2_world.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace QEL;

namespace {

// Builds a transform from a position and an angle, for placing shapes in the manifold tests.
b2Transform At(float x, float y, float angle = 0.0f) {
    b2Transform xf;
    xf.Set(b2Vec2(x, y), angle);
    return xf;
}

} // namespace

// Six points give five collinear segments with joints at x = −10, −5, 0 and 5. The unit box rests
// on the surface at 8 m/s with no friction. It cannot sleep, so it keeps sliding. Going from x =
// −12 to past 8 takes about 2.5 s, or 150 of the 200 steps allowed.
TEST(EdgeCollision, BoxSlidingOverTheJointOfCollinearSegmentsNeverGetsANormalAlongThem) {
    b2World world(b2Vec2(0.0f, -10.0f));
    world.SetThreading(0);
    b2BodyDef groundDef;
    b2Body* ground = world.CreateBody(&groundDef);
    b2Vec2 points[] = {{-20.0f, 0.0f}, {-10.0f, 0.0f}, {-5.0f, 0.0f},
                       {0.0f, 0.0f},   {5.0f, 0.0f},   {20.0f, 0.0f}};
    b2ChainShape chain;
    chain.CreateChain(points, 6);
    ASSERT_TRUE(ground->CreateFixture(&chain, 0.0f));

    b2BodyDef boxDef;
    boxDef.type = b2_dynamicBody;
    boxDef.position.Set(-12.0f, 0.5f);
    boxDef.linearVelocity.Set(8.0f, 0.0f);
    boxDef.allowSleep = false;
    b2Body* box = world.CreateBody(&boxDef);
    b2PolygonShape shape;
    shape.SetAsBox(0.5f, 0.5f);
    b2FixtureDef fd;
    fd.shape = &shape;
    fd.density = 1.0f;
    fd.friction = 0.0f;
    box->CreateFixture(&fd);

    int touching = 0;
    for (int step = 0; step < 200 && box->GetPosition().x < 8.0f; ++step) {
        world.Step(1.0f / 60.0f, 8, 3);
        for (b2Contact* c = world.GetContactList(); c; c = c->GetNext()) {
            if (!c->IsTouching()) continue;
            ++touching;
            b2WorldManifold manifold;
            c->GetWorldManifold(&manifold);
            // A normal with a large x part would mean the box caught on a joint's corner.
            ASSERT_LT(std::fabs(manifold.normal.x), 0.1f) << "x " << box->GetPosition().x;
        }
        // No bump at the joints: the box keeps sliding flat.
        ASSERT_NEAR(box->GetLinearVelocity().y, 0.0f, 0.05f) << "x " << box->GetPosition().x;
        ASSERT_NEAR(box->GetAngle(), 0.0f, 0.01f);
    }
    EXPECT_GT(box->GetPosition().x, 8.0f);
    // The box must be touching the chain on most steps, not flying over the joints.
    EXPECT_GT(touching, 100);
}

// The edge runs from 0 to 2 on the x axis, and the circle has radius 0.5. Centred at (1, ±0.4),
// the circle overlaps the face by 0.1 from either side. Centred at (−0.3, 0.1), it lies past the
// edge's start, about 0.316 from that vertex. A lone edge gives a vertex contact there, but the
// collinear previous segment takes over that region, so this edge reports nothing. At y 0.6, the
// circle is 0.1 clear.
TEST(EdgeCollision, CircleCases) {
    b2EdgeShape edge;
    edge.Set(b2Vec2(0.0f, 0.0f), b2Vec2(2.0f, 0.0f));
    b2CircleShape circle;
    circle.m_radius = 0.5f;
    struct Row {
        const char* name;
        float x, y;
        bool hasVertex0;
        int points;
        int type;
    } rows[] = {
        {"region AB, above", 1.0f, 0.4f, false, 1, b2Manifold::e_faceA},
        {"region AB, below: both sides collide", 1.0f, -0.4f, false, 1, b2Manifold::e_faceA},
        {"region A, no previous segment", -0.3f, 0.1f, false, 1, b2Manifold::e_circles},
        {"region A, previous segment facing the circle owns it", -0.3f, 0.1f, true, 0, 0},
        {"apart", 1.0f, 0.6f, false, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        edge.m_hasVertex0 = row.hasVertex0;
        edge.m_vertex0.Set(-2.0f, 0.0f); // collinear previous segment
        b2Manifold manifold;
        b2CollideEdgeAndCircle(&manifold, &edge, At(0.0f, 0.0f), &circle, At(row.x, row.y));
        ASSERT_EQ(manifold.pointCount, row.points);
        if (row.points == 0) continue;
        EXPECT_EQ(manifold.type, row.type);
        if (row.type == b2Manifold::e_faceA) {
            EXPECT_FLOAT_EQ(manifold.localNormal.y, row.y > 0.0f ? 1.0f : -1.0f);
        }
    }
}

// With half-size 0.5, a box centred at y = 0.515 has its bottom 0.015 above the edge. That is
// inside the 0.02 of two skins, so it touches; at 0.025 above, it does not. From below, the edge
// still collides, with the normal turned towards the box.
TEST(EdgeCollision, PolygonAgainstALoneEdgeFromBothSidesWithinTheSkins) {
    b2EdgeShape edge;
    edge.Set(b2Vec2(-2.0f, 0.0f), b2Vec2(2.0f, 0.0f));
    b2PolygonShape box;
    box.SetAsBox(0.5f, 0.5f);
    struct Row {
        float y;
        int points;
        float normalY;
    } rows[] = {
        {0.515f, 2, 1.0f},  // deepest point 0.015 above: within the two skins
        {0.525f, 0, 0.0f},  // 0.025 above: apart
        {-0.51f, 2, -1.0f}, // below: the normal points to the polygon's side
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.y);
        b2Manifold manifold;
        b2CollideEdgeAndPolygon(&manifold, &edge, At(0.0f, 0.0f), &box, At(0.3f, row.y));
        ASSERT_EQ(manifold.pointCount, row.points);
        if (row.points == 0) continue;
        b2WorldManifold world;
        world.Initialize(&manifold, At(0.0f, 0.0f), edge.m_radius, At(0.3f, row.y), box.m_radius);
        EXPECT_NEAR(world.normal.x, 0.0f, 1e-6f);
        EXPECT_NEAR(world.normal.y, row.normalY, 1e-6f);
    }
}

// The tilt is 0.0017 rad. The box's face is not separated enough more than the edge's to take
// over, so the edge stays the reference face (e_faceA).
TEST(EdgeCollision, NearlyFlatLandingKeepsTheEdgeAsReferenceFace) {
    b2EdgeShape edge;
    edge.Set(b2Vec2(-2.0f, 0.0f), b2Vec2(2.0f, 0.0f));
    b2PolygonShape box;
    box.SetAsBox(0.5f, 0.5f);
    b2Manifold manifold;
    // Tilted by a tenth of a degree: the polygon's face does not beat the edge by the margin.
    b2CollideEdgeAndPolygon(&manifold, &edge, At(0.0f, 0.0f), &box, At(0.0f, 0.505f, 0.0017f));
    ASSERT_GT(manifold.pointCount, 0);
    EXPECT_EQ(manifold.type, b2Manifold::e_faceA);
}

// The box spans x −0.997 to 0.003 and sits 0.03 into the surface. Without the ghost vertex, the
// edge's bare end lets the shallow 0.003 sideways overlap win, which pushes the box left with
// normal (−1, 0). With the collinear previous segment known, the contact keeps the surface normal
// (0, 1).
TEST(EdgeCollision, SinkingBoxAtAJointTakesTheSurfaceNormalOnlyWithTheGhostVertex) {
    // The next segment of a flat chain, [0, 5]; the box has just crossed the joint at x = 0 and sinks
    // 0.03 into the surface, as on a hard landing. Its right face is 0.003 past the joint.
    b2EdgeShape edge;
    edge.Set(b2Vec2(0.0f, 0.0f), b2Vec2(5.0f, 0.0f));
    b2PolygonShape box;
    box.SetAsBox(0.5f, 0.5f);
    b2Transform boxAt = At(0.003f - 0.5f, 0.5f - 0.03f);
    struct Row {
        bool ghost;
        float normalX, normalY;
    } rows[] = {{true, 0.0f, 1.0f}, {false, -1.0f, 0.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ghost);
        edge.m_hasVertex0 = row.ghost;
        edge.m_vertex0.Set(-5.0f, 0.0f);
        b2Manifold manifold;
        b2CollideEdgeAndPolygon(&manifold, &edge, At(0.0f, 0.0f), &box, boxAt);
        ASSERT_GT(manifold.pointCount, 0);
        b2WorldManifold world;
        world.Initialize(&manifold, At(0.0f, 0.0f), edge.m_radius, boxAt, box.m_radius);
        EXPECT_NEAR(world.normal.x, row.normalX, 1e-6f);
        EXPECT_NEAR(world.normal.y, row.normalY, 1e-6f);
    }
}
