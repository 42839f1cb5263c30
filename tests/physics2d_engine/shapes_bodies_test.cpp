// Shape set-up, fixture and body mass rules, and the contact table, filter and mixing rules.

#include "physics2d_engine/b2_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace QEL;

namespace {

b2Body* MakeBody(b2World& world, b2BodyType type, b2Vec2 position = b2Vec2(), bool fixedRotation = false) {
    b2BodyDef def;
    def.type = type;
    def.position = position;
    def.fixedRotation = fixedRotation;
    return world.CreateBody(&def);
}

} // namespace

TEST(PolygonShape, SetKeepsPointsAsGivenAndFallsBackToTheUnitBox) {
    b2PolygonShape polygon;
    b2Vec2 two[] = {{0.0f, 0.0f}, {1.0f, 0.0f}};
    polygon.Set(two, 2);
    ASSERT_EQ(polygon.m_count, 4);
    EXPECT_EQ(polygon.m_vertices[0], b2Vec2(-1.0f, -1.0f));
    EXPECT_EQ(polygon.m_vertices[2], b2Vec2(1.0f, 1.0f));
    EXPECT_EQ(polygon.m_centroid, b2Vec2(0.0f, 0.0f));

    // More points than a polygon holds act like too few: nothing is written past the 12 slots.
    std::vector<b2Vec2> many;
    for (int i = 0; i < 13; ++i) {
        float a = 2.0f * b2_pi * static_cast<float>(i) / 13.0f;
        many.emplace_back(std::cos(a), std::sin(a));
    }
    polygon.Set(many.data(), 13);
    EXPECT_EQ(polygon.m_count, 4);
    EXPECT_EQ(polygon.m_vertices[1], b2Vec2(1.0f, -1.0f));
    polygon.Set(many.data(), 12);
    EXPECT_EQ(polygon.m_count, 12);

    // Clockwise and duplicate points are kept in the given order, normals following it.
    b2Vec2 clockwise[] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};
    polygon.Set(clockwise, 5);
    ASSERT_EQ(polygon.m_count, 5);
    EXPECT_EQ(polygon.m_vertices[3], b2Vec2(1.0f, 1.0f));
    EXPECT_EQ(polygon.m_normals[0], b2Vec2(1.0f, 0.0f)); // (e.y, -e.x) of an upward edge
    EXPECT_EQ(polygon.m_normals[2], b2Vec2(0.0f, 0.0f)); // zero-length edge: left unnormalised

    // No area: the centroid is the vertex mean rather than a division by zero.
    b2Vec2 line[] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {3.0f, 0.0f}};
    polygon.Set(line, 3);
    EXPECT_FLOAT_EQ(polygon.m_centroid.x, 4.0f / 3.0f);
    EXPECT_FLOAT_EQ(polygon.m_centroid.y, 0.0f);
}

TEST(PolygonShape, UnitSquareMassAndRayFromInside) {
    b2PolygonShape square;
    square.SetAsBox(0.5f, 0.5f, b2Vec2(2.0f, 0.0f), 0.0f);
    b2MassData md;
    square.ComputeMass(&md, 1.0f);
    EXPECT_FLOAT_EQ(md.mass, 1.0f);
    EXPECT_FLOAT_EQ(md.center.x, 2.0f);
    EXPECT_NEAR(md.I, 1.0f / 6.0f + 4.0f, 1e-5f); // about the origin: plus m d^2

    b2Transform identity;
    b2RayCastInput ray{b2Vec2(2.0f, 0.0f), b2Vec2(5.0f, 0.0f), 1.0f};
    b2RayCastOutput output;
    EXPECT_FALSE(square.RayCast(&output, ray, identity, 0)); // starts inside
    b2CircleShape circle;
    circle.m_radius = 1.0f;
    ray.p1.Set(0.5f, 0.0f);
    EXPECT_FALSE(circle.RayCast(&output, ray, identity, 0));
}

TEST(ChainShape, LoopChildrenBoxesAndEdgeRays) {
    b2ChainShape loop;
    b2Vec2 square[] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
    loop.CreateLoop(square, 4);
    ASSERT_EQ(loop.m_count, 5);
    EXPECT_EQ(loop.GetChildCount(), 4);
    b2EdgeShape edge;
    loop.GetChildEdge(&edge, 0);
    EXPECT_TRUE(edge.m_hasVertex0);
    EXPECT_EQ(edge.m_vertex0, b2Vec2(0.0f, 1.0f));
    EXPECT_EQ(edge.m_vertex3, b2Vec2(1.0f, 1.0f));

    b2Transform identity;
    b2AABB box;
    loop.ComputeAABB(&box, identity, 0); // a chain child is not widened
    EXPECT_EQ(box.lowerBound, b2Vec2(0.0f, 0.0f));
    EXPECT_EQ(box.upperBound, b2Vec2(1.0f, 0.0f));
    edge.ComputeAABB(&box, identity, 0); // an edge is
    EXPECT_FLOAT_EQ(box.lowerBound.y, -b2_polygonRadius);
    EXPECT_FALSE(loop.TestPoint(identity, b2Vec2(0.5f, 0.5f)));

    // An edge is hit from both sides, the normal facing the ray's start.
    b2RayCastOutput output;
    ASSERT_TRUE(edge.RayCast(&output, {b2Vec2(0.5f, 1.0f), b2Vec2(0.5f, -1.0f), 1.0f}, identity, 0));
    EXPECT_EQ(output.normal, b2Vec2(0.0f, 1.0f));
    EXPECT_FLOAT_EQ(output.fraction, 0.5f);
    ASSERT_TRUE(edge.RayCast(&output, {b2Vec2(0.5f, -1.0f), b2Vec2(0.5f, 1.0f), 1.0f}, identity, 0));
    EXPECT_EQ(output.normal, b2Vec2(0.0f, -1.0f));

    // A chain without a segment never reaches a fixture; a loop of under 3 points is left as it was.
    b2World world(b2Vec2(0.0f, -10.0f));
    b2Body* ground = MakeBody(world, b2_staticBody);
    b2ChainShape single;
    single.CreateChain(square, 1);
    EXPECT_EQ(ground->CreateFixture(&single, 0.0f), nullptr);
    single.CreateLoop(square, 2);
    EXPECT_EQ(single.m_count, 1);
    b2Fixture* fixture = ground->CreateFixture(&loop, 0.0f);
    ASSERT_NE(fixture, nullptr);
    EXPECT_EQ(world.GetProxyCount(), 4);
}

TEST(Body, MassRules) {
    b2World world(b2Vec2(0.0f, -10.0f));
    b2PolygonShape square;
    square.SetAsBox(0.5f, 0.5f);
    b2PolygonShape thin;
    thin.SetAsBox(0.001f, 0.001f);

    // A dynamic body whose fixtures have no density weighs 1 and does not turn.
    b2Body* weightless = MakeBody(world, b2_dynamicBody);
    weightless->CreateFixture(&square, 0.0f);
    weightless->ResetMassData();
    EXPECT_EQ(weightless->GetMass(), 1.0f);
    EXPECT_EQ(weightless->GetInvMass(), 1.0f);
    EXPECT_EQ(weightless->GetInvInertia(), 0.0f);

    b2Body* tiny = MakeBody(world, b2_dynamicBody);
    tiny->CreateFixture(&thin, 1.0f);
    EXPECT_FLOAT_EQ(1.0f / tiny->GetInvInertia(), 0.00001f);

    b2Body* fixed = MakeBody(world, b2_dynamicBody, b2Vec2(), true);
    fixed->CreateFixture(&square, 1.0f);
    EXPECT_EQ(fixed->GetInvInertia(), 0.0f);
    EXPECT_EQ(fixed->GetInertia(), 0.0f);

    b2Body* unit = MakeBody(world, b2_dynamicBody);
    unit->CreateFixture(&square, 1.0f);
    EXPECT_FLOAT_EQ(unit->GetMass(), 1.0f);
    EXPECT_NEAR(unit->GetInertia(), 1.0f / 6.0f, 1e-6f);

    // Moving the centre of a spinning body keeps the origin's velocity: v changes by w x dc.
    unit->SetAngularVelocity(2.0f);
    b2PolygonShape offset;
    offset.SetAsBox(0.5f, 0.5f, b2Vec2(2.0f, 0.0f), 0.0f);
    unit->CreateFixture(&offset, 1.0f); // centre moves from (0, 0) to (1, 0)
    EXPECT_FLOAT_EQ(unit->GetWorldCenter().x, 1.0f);
    EXPECT_FLOAT_EQ(unit->GetLinearVelocity().x, 0.0f);
    EXPECT_FLOAT_EQ(unit->GetLinearVelocity().y, 2.0f);

    // Mass data cannot be forced onto a static body.
    b2Body* ground = MakeBody(world, b2_staticBody);
    b2MassData data{5.0f, b2Vec2(1.0f, 1.0f), 3.0f};
    ground->SetMassData(&data);
    EXPECT_EQ(ground->GetMass(), 0.0f);
    EXPECT_EQ(ground->GetWorldCenter(), b2Vec2(0.0f, 0.0f));
}

TEST(Fixture, SharedAndClonedShapesAndProxies) {
    b2World world(b2Vec2(0.0f, -10.0f));
    b2Body* body = MakeBody(world, b2_dynamicBody);
    b2CircleShape circle;
    circle.m_radius = 0.5f;
    b2FixtureDef shared;
    shared.shape = &circle;
    shared.cloneShape = false;
    b2Fixture* a = body->CreateFixture(&shared);
    EXPECT_EQ(a->GetShape(), &circle);
    b2Fixture* b = body->CreateFixture(&circle, 1.0f);
    EXPECT_NE(b->GetShape(), &circle);
    circle.m_radius = 2.0f;
    EXPECT_EQ(b->GetShape()->m_radius, 0.5f);
    body->DestroyFixture(a);
    EXPECT_EQ(circle.m_radius, 2.0f); // the shared shape lives on

    body->SetActive(false);
    EXPECT_EQ(b->GetProxyCount(), 0);
    EXPECT_EQ(world.GetProxyCount(), 0);
    body->SetActive(true);
    EXPECT_EQ(world.GetProxyCount(), 1);
}

TEST(Contact, TableFilterAndMixing) {
    b2World world(b2Vec2(0.0f, 0.0f));
    world.SetThreading(0);
    b2CircleShape circle;
    circle.m_radius = 0.5f;
    b2PolygonShape box;
    box.SetAsBox(0.5f, 0.5f);

    // A circle fixture A with a polygon fixture B makes a contact whose fixture A is the polygon.
    b2Body* first = MakeBody(world, b2_dynamicBody);
    b2FixtureDef fd;
    fd.shape = &circle;
    fd.friction = 0.0f;
    fd.restitution = 0.1f;
    first->CreateFixture(&fd);
    b2Body* second = MakeBody(world, b2_dynamicBody, b2Vec2(0.6f, 0.0f));
    fd.shape = &box;
    fd.friction = 1.0f;
    fd.restitution = 0.5f;
    second->CreateFixture(&fd);
    world.Step(1.0f / 60.0f, 8, 3);
    ASSERT_EQ(world.GetContactCount(), 1);
    b2Contact* contact = world.GetContactList();
    EXPECT_EQ(contact->GetFixtureA()->GetType(), b2Shape::e_polygon);
    EXPECT_EQ(contact->GetFriction(), 0.0f); // sqrt(0 x 1)
    EXPECT_EQ(contact->GetRestitution(), 0.5f);
    EXPECT_FLOAT_EQ(b2MixFriction(0.3f, 0.3f), 0.3f);

    // Two chains, or an edge and a chain, never get a contact.
    b2ChainShape chain;
    b2Vec2 points[] = {{-1.0f, 0.0f}, {1.0f, 0.0f}};
    chain.CreateChain(points, 2);
    b2EdgeShape edge;
    edge.Set(b2Vec2(-1.0f, 0.0f), b2Vec2(1.0f, 0.0f));
    b2Body* chainBody = MakeBody(world, b2_dynamicBody, b2Vec2(10.0f, 0.0f));
    chainBody->CreateFixture(&chain, 0.0f);
    b2Body* otherChain = MakeBody(world, b2_dynamicBody, b2Vec2(10.0f, 0.0f));
    otherChain->CreateFixture(&chain, 0.0f);
    otherChain->CreateFixture(&edge, 0.0f);
    world.Step(1.0f / 60.0f, 8, 3);
    EXPECT_EQ(world.GetContactCount(), 1);

    struct Row {
        int16_t groupA, groupB;
        uint16_t categoryA, maskA, categoryB, maskB;
        bool collide;
    } rows[] = {
        {-3, -3, 1, 0xFFFF, 1, 0xFFFF, false}, // same negative group: never
        {3, 3, 1, 0, 1, 0, true},              // same positive group: always, masks unread
        {1, 2, 1, 0xFFFF, 2, 0xFFFF, true},    // different groups: the bits decide
        {1, 2, 1, 0xFFFD, 2, 0xFFFF, false},
        {0, 0, 4, 0xFFFF, 1, 0xFFFB, false},
    };
    b2ContactFilter filter;
    for (const Row& row : rows) {
        b2Filter fa{row.categoryA, row.maskA, row.groupA};
        b2Filter fb{row.categoryB, row.maskB, row.groupB};
        first->GetFixtureList()->SetFilterData(fa);
        second->GetFixtureList()->SetFilterData(fb);
        EXPECT_EQ(filter.ShouldCollide(first->GetFixtureList(), second->GetFixtureList()), row.collide)
            << row.groupA << " " << row.groupB;
    }
    // Refiltering drops the rejected contact at the next step.
    world.Step(1.0f / 60.0f, 8, 3);
    for (b2Contact* c = world.GetContactList(); c; c = c->GetNext()) {
        EXPECT_NE(c->GetFixtureA()->GetBody(), second);
    }
}

TEST(Contact, SensorReportsBeginAndEndButNoPreSolve) {
    struct Listener : b2ContactListener {
        void BeginContact(b2Contact* c) override {
            ++begins;
            points += c->GetManifold()->pointCount;
        }
        void EndContact(b2Contact*) override { ++ends; }
        void PreSolve(b2Contact*, const b2Manifold*) override { ++preSolves; }
        int begins = 0, ends = 0, preSolves = 0, points = 0;
    } listener;
    b2World world(b2Vec2(0.0f, 0.0f));
    world.SetThreading(0);
    world.SetContactListener(&listener);
    b2CircleShape circle;
    circle.m_radius = 0.5f;
    b2Body* sensorBody = MakeBody(world, b2_staticBody);
    b2FixtureDef fd;
    fd.shape = &circle;
    fd.isSensor = true;
    sensorBody->CreateFixture(&fd);
    b2Body* mover = MakeBody(world, b2_dynamicBody, b2Vec2(-3.0f, 0.0f));
    mover->CreateFixture(&circle, 1.0f);
    mover->SetLinearVelocity(b2Vec2(3.0f, 0.0f));
    for (int i = 0; i < 120; ++i) world.Step(1.0f / 60.0f, 8, 3);
    EXPECT_GT(mover->GetPosition().x, 2.0f); // passed through
    EXPECT_EQ(listener.begins, 1);
    EXPECT_EQ(listener.ends, 1);
    EXPECT_EQ(listener.preSolves, 0);
    EXPECT_EQ(listener.points, 0);
}
