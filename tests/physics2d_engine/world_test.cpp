// The world's step rules: locking, listeners, sleep, restitution threshold, non-finite input,
// joints in islands and debug drawing.

#include "physics2d_engine/b2_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace QEL;

namespace {

// Default half-sizes of 0.5 give a 1 m box; density is always 1.
b2Body* MakeBox(b2World& world, b2BodyType type, b2Vec2 position, float hx = 0.5f, float hy = 0.5f) {
    b2BodyDef def;
    def.type = type;
    def.position = position;
    b2Body* body = world.CreateBody(&def);
    b2PolygonShape box;
    box.SetAsBox(hx, hy);
    body->CreateFixture(&box, 1.0f);
    return body;
}

b2Body* MakeBall(b2World& world, b2Vec2 position, float radius, float restitution) {
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position = position;
    b2Body* body = world.CreateBody(&def);
    b2CircleShape circle;
    circle.m_radius = radius;
    b2FixtureDef fd;
    fd.shape = &circle;
    fd.density = 1.0f;
    fd.restitution = restitution;
    body->CreateFixture(&fd);
    return body;
}

// A joint that only links two bodies (the joint kinds come later): no constraint.
class LinkJoint final : public b2Joint {
public:
    LinkJoint(b2Body* a, b2Body* b, bool collideConnected) : b2Joint(a, b, collideConnected, nullptr) {}
    void InitVelocityConstraints(const b2SolverContext&) override {}
    void SolveVelocityConstraints(const b2SolverContext&) override {}
    bool SolvePositionConstraints(const b2SolverContext&) override { return true; }
    b2Vec2 GetAnchorA() const override { return m_bodyA->GetPosition(); }
    b2Vec2 GetAnchorB() const override { return m_bodyB->GetPosition(); }
    int32_t GetAllocationSize() const override { return sizeof(LinkJoint); }
};

// Only position, angle and linear velocity are checked; angular velocity is not.
bool AllFinite(b2World& world) {
    for (b2Body* b = world.GetBodyList(); b; b = b->GetNext()) {
        if (!b->GetPosition().IsValid() || !b2IsValid(b->GetAngle()) || !b->GetLinearVelocity().IsValid()) {
            return false;
        }
    }
    return true;
}

} // namespace

TEST(World, EveryChangeIsRefusedWhileAListenerRunsInsideTheStep) {
    struct Listener : b2ContactListener {
        void BeginContact(b2Contact* c) override {
            b2Body* body = c->GetFixtureB()->GetBody();
            b2World* w = body->GetWorld();
            b2BodyDef def;
            created = w->CreateBody(&def);
            b2PolygonShape box;
            box.SetAsBox(1.0f, 1.0f);
            // Every change in this callback must be refused while the step runs. The later lines
            // keep using body, which is only valid because DestroyBody was refused.
            fixture = body->CreateFixture(&box, 1.0f);
            w->DestroyBody(c->GetFixtureA()->GetBody());
            w->DestroyBody(body);
            body->DestroyFixture(body->GetFixtureList());
            body->SetActive(false);
            body->SetTransform(b2Vec2(100.0f, 100.0f), 0.0f);
            w->SetThreading(4);
            ++calls;
        }
        b2Body* created = nullptr;
        b2Fixture* fixture = nullptr;
        int calls = 0;
    } listener;
    b2World world(b2Vec2(0.0f, -10.0f));
    world.SetThreading(0);
    world.SetContactListener(&listener);
    MakeBox(world, b2_staticBody, b2Vec2(0.0f, -0.5f), 10.0f, 0.5f);
    // The box's bottom starts 0.1 m above the ground top at y = 0, so a contact begins within the
    // first steps.
    b2Body* box = MakeBox(world, b2_dynamicBody, b2Vec2(0.0f, 0.6f));
    for (int i = 0; i < 30; ++i) world.Step(1.0f / 60.0f, 8, 3);
    EXPECT_GE(listener.calls, 1);
    EXPECT_EQ(listener.created, nullptr);
    EXPECT_EQ(listener.fixture, nullptr);
    EXPECT_EQ(world.GetBodyCount(), 2);
    EXPECT_EQ(box->GetFixtureCount(), 1);
    EXPECT_TRUE(box->IsActive());
    EXPECT_LT(box->GetPosition().x, 1.0f);
    // The call to SetThreading(4) inside the listener was refused as well.
    EXPECT_EQ(world.GetWorkerCount(), 0);
    // After the step the same calls work.
    world.DestroyBody(box);
    EXPECT_EQ(world.GetBodyCount(), 1);
}

TEST(World, StepClearsForcesAndAZeroStepMovesNothing) {
    b2World world(b2Vec2(0.0f, -10.0f));
    b2Body* box = MakeBox(world, b2_dynamicBody, b2Vec2(0.0f, 5.0f));
    box->ApplyForceToCenter(b2Vec2(3.0f, 0.0f), true);
    box->ApplyTorque(1.0f, true);
    // A zero time step leaves the pose untouched but still clears the force and torque applied
    // before it.
    world.Step(0.0f, 8, 3);
    EXPECT_EQ(box->GetPosition(), b2Vec2(0.0f, 5.0f));
    EXPECT_EQ(box->GetForce(), b2Vec2(0.0f, 0.0f));
    EXPECT_EQ(box->GetTorque(), 0.0f);
    box->ApplyForceToCenter(b2Vec2(3.0f, 0.0f), true);
    world.Step(1.0f / 60.0f, 8, 3);
    EXPECT_GT(box->GetLinearVelocity().x, 0.0f);
    EXPECT_EQ(box->GetForce(), b2Vec2(0.0f, 0.0f));
    // The one awake dynamic body makes the single island.
    EXPECT_EQ(world.GetIslandCount(), 1);
}

TEST(World, RestitutionOnlyAboveOneMetrePerSecond) {
    struct Row {
        float speed;
        float minBounce, maxBounce;
    } rows[] = {{0.9f, -0.01f, 0.01f}, {3.0f, 2.5f, 3.1f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.speed);
        b2World world(b2Vec2(0.0f, 0.0f));
        world.SetThreading(0);
        MakeBox(world, b2_staticBody, b2Vec2(0.0f, -0.5f), 10.0f, 0.5f);
        b2Body* ball = MakeBall(world, b2Vec2(0.0f, 0.6f), 0.5f, 1.0f);
        ball->SetLinearVelocity(b2Vec2(0.0f, -row.speed));
        // The value -1 marks that no touching contact has been seen yet. A recorded velocity that
        // is still negative keeps the loop going and is overwritten on the next touching step.
        float bounce = -1.0f;
        for (int i = 0; i < 60 && bounce < 0.0f; ++i) {
            world.Step(1.0f / 60.0f, 8, 3);
            if (world.GetContactList() && world.GetContactList()->IsTouching())
                bounce = ball->GetLinearVelocity().y;
        }
        EXPECT_GT(bounce, row.minBounce);
        EXPECT_LT(bounce, row.maxBounce);
    }
}

TEST(World, SleepRules) {
    b2World world(b2Vec2(0.0f, -10.0f));
    world.SetThreading(0);
    MakeBox(world, b2_staticBody, b2Vec2(0.0f, -0.5f), 10.0f, 0.5f);
    b2Body* a = MakeBox(world, b2_dynamicBody, b2Vec2(-3.0f, 0.5f));
    b2Body* b = MakeBox(world, b2_dynamicBody, b2Vec2(3.0f, 0.5f));
    b2Body* c = MakeBox(world, b2_dynamicBody, b2Vec2(3.0f, 1.5f));
    // The two boxes stacked at x = 3 touch, so c's flag holds b awake too. Box a sits alone and
    // can sleep.
    c->SetSleepingAllowed(false); // keeps its whole island (b and c) awake
    for (int i = 0; i < 120; ++i) world.Step(1.0f / 60.0f, 8, 3);
    EXPECT_FALSE(a->IsAwake());
    EXPECT_TRUE(b->IsAwake());
    EXPECT_TRUE(c->IsAwake());
    EXPECT_EQ(c->GetSleepTime(), 0.0f);
    // b still builds up its own sleep time while its island is kept awake.
    EXPECT_GT(b->GetSleepTime(), 0.5f);                                           // rested long enough itself
    // The body list runs newest first (c, b, a, ground), so the fourth entry is the ground.
    EXPECT_TRUE(world.GetBodyList()->GetNext()->GetNext()->GetNext()->IsAwake()); // the static ground

    // Turning sleep off for the world wakes a at once, before any step.
    world.SetAllowSleeping(false);
    EXPECT_TRUE(a->IsAwake());
    c->SetSleepingAllowed(true);
    for (int i = 0; i < 120; ++i) world.Step(1.0f / 60.0f, 8, 3);
    EXPECT_TRUE(a->IsAwake());
    EXPECT_EQ(a->GetSleepTime(), 0.0f);
}

TEST(World, NonFiniteInputStaysWithItsBody) {
    b2World world(b2Vec2(0.0f, -10.0f));
    world.SetThreading(0);
    MakeBox(world, b2_staticBody, b2Vec2(0.0f, -0.5f), 20.0f, 0.5f);
    b2Body* nan = MakeBox(world, b2_dynamicBody, b2Vec2(-2.0f, 0.5f));
    b2Body* huge = MakeBox(world, b2_dynamicBody, b2Vec2(0.0f, 0.5f));
    b2Body* spin = MakeBox(world, b2_dynamicBody, b2Vec2(2.0f, 0.5f));
    std::vector<b2Body*> bystanders;
    for (int i = 0; i < 5; ++i)
        bystanders.push_back(MakeBox(world, b2_dynamicBody, b2Vec2(-4.0f + 2.0f * i, 1.6f)));
    float inf = INFINITY;
    nan->SetLinearVelocity(b2Vec2(NAN, 1.0f));
    nan->SetTransform(b2Vec2(NAN, 0.0f), 0.0f); // refused
    for (int i = 0; i < 120; ++i) {
        // A force of 1e38 is applied again before every step.
        huge->ApplyForceToCenter(b2Vec2(1e38f, -1e38f), true);
        spin->ApplyTorque(inf, true);
        world.Step(1.0f / 60.0f, 8, 3);
    }
    EXPECT_TRUE(AllFinite(world));
    for (b2Body* b : bystanders) EXPECT_TRUE(b->GetPosition().IsValid());

    // The tree still answers: a query around every body finds it.
    struct Finder {
        bool QueryCallback(int32_t) {
            ++found;
            return true;
        }
        int found = 0;
    };
    for (b2Body* b = world.GetBodyList(); b; b = b->GetNext()) {
        Finder finder;
        b2AABB box;
        box.lowerBound = b->GetPosition() - b2Vec2(0.1f, 0.1f);
        box.upperBound = b->GetPosition() + b2Vec2(0.1f, 0.1f);
        // The query box is 0.2 m square around each body's position. A hit shows that the tree's
        // boxes stayed finite and in place.
        world.GetContactManager().m_broadPhase.Query(&finder, box);
        EXPECT_GE(finder.found, 1);
    }
}

TEST(World, JointsInIslandsFilteringAndDestruction) {
    struct Goodbyes : b2DestructionListener {
        void SayGoodbye(b2Joint*) override { order += "J"; }
        void SayGoodbye(b2Fixture*) override { order += "F"; }
        std::string order;
    } goodbyes;
    b2World world(b2Vec2(0.0f, -10.0f));
    world.SetThreading(0);
    world.SetDestructionListener(&goodbyes);
    b2Body* a = MakeBox(world, b2_dynamicBody, b2Vec2(0.0f, 0.0f));
    // Both 1 m boxes are 0.5 m apart along x, so they overlap and make a contact on the first
    // step. far, at x = 20, is alone.
    b2Body* b = MakeBox(world, b2_dynamicBody, b2Vec2(0.5f, 0.0f)); // overlapping a
    b2Body* far = MakeBox(world, b2_dynamicBody, b2Vec2(20.0f, 0.0f));
    world.Step(1.0f / 60.0f, 8, 3);
    ASSERT_EQ(world.GetContactCount(), 1);

    // A joint that forbids collision filters the existing contact away and joins one island.
    LinkJoint* joint = world.CreateJoint<LinkJoint>(a, b, false);
    ASSERT_NE(joint, nullptr);
    EXPECT_FALSE(a->ShouldCollide(b));
    world.Step(1.0f / 60.0f, 8, 3);
    EXPECT_EQ(world.GetContactCount(), 0);
    EXPECT_EQ(world.GetIslandCount(), 2); // {a, b} and {far}

    // A joint to an inactive body stays out of the islands.
    world.CreateJoint<LinkJoint>(far, a, true);
    far->SetActive(false);
    world.Step(1.0f / 60.0f, 8, 3);
    EXPECT_EQ(world.GetIslandCount(), 1);

    // a now has two joints and two fixtures. DestroyBody reports both joints before either
    // fixture, and leaves b and far.
    a->CreateFixture(b->GetFixtureList()->GetShape(), 1.0f);
    world.DestroyBody(a);
    EXPECT_EQ(goodbyes.order, "JJFF");
    EXPECT_EQ(world.GetJointCount(), 0);
    EXPECT_EQ(world.GetBodyCount(), 2);
}

TEST(World, DebugDrawRecordsShapesBoxesAndCentres) {
    struct Recorder : b2Draw {
        void DrawPolygon(const b2Vec2*, int32_t count, const b2Color&) override {
            calls.push_back("P" + std::to_string(count));
        }
        void DrawSolidPolygon(const b2Vec2* v, int32_t count, const b2Color& c) override {
            calls.push_back("SP" + std::to_string(count));
            colors.push_back(c);
            firstVertex = v[0];
        }
        void DrawCircle(const b2Vec2&, float, const b2Color&) override { calls.push_back("C"); }
        void DrawSolidCircle(const b2Vec2&, float, const b2Vec2&, const b2Color& c) override {
            calls.push_back("SC");
            colors.push_back(c);
        }
        void DrawSegment(const b2Vec2&, const b2Vec2&, const b2Color&) override { calls.push_back("S"); }
        void DrawTransform(const b2Transform&) override { calls.push_back("T"); }
        void DrawPoint(const b2Vec2&, float, const b2Color&) override { calls.push_back("D"); }
        std::vector<std::string> calls;
        std::vector<b2Color> colors;
        b2Vec2 firstVertex;
    } recorder;
    b2World world(b2Vec2(0.0f, -10.0f));
    // Without a draw target, DrawDebugData makes no calls.
    world.DrawDebugData(); // no target: nothing
    world.SetDebugDraw(&recorder);
    MakeBox(world, b2_staticBody, b2Vec2(0.0f, -5.0f), 1.0f, 1.0f);
    MakeBall(world, b2Vec2(3.0f, 0.0f), 0.5f, 0.0f);
    b2BodyDef chainDef;
    b2Body* chainBody = world.CreateBody(&chainDef);
    b2ChainShape chain;
    b2Vec2 points[] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {2.0f, 0.0f}};
    // Three points make a chain of two segments.
    chain.CreateChain(points, 3);
    chainBody->CreateFixture(&chain, 0.0f);

    recorder.SetFlags(b2Draw::e_shapeBit);
    world.DrawDebugData();
    // Newest body first: the chain (point, two segments with their joint circles), the ball, the box.
    std::vector<std::string> expected = {"D", "S", "C", "S", "C", "SC", "SP4"};
    EXPECT_EQ(recorder.calls, expected);
    ASSERT_EQ(recorder.colors.size(), 2u);
    // colors[0] comes from the ball's solid circle and colors[1] from the box's solid polygon.
    EXPECT_EQ(recorder.colors[0].r, 0.9f); // awake dynamic
    EXPECT_EQ(recorder.colors[1].g, 0.9f); // static
    // The static box has half-size 1 at (0, -5), so its first vertex in world space is (-1, -6).
    EXPECT_EQ(recorder.firstVertex, b2Vec2(-1.0f, -6.0f));

    recorder.calls.clear();
    recorder.SetFlags(b2Draw::e_aabbBit | b2Draw::e_centerOfMassBit);
    world.DrawDebugData();
    // On the AABB pass each chain segment has its own box.
    expected = {"P4", "P4", "P4", "P4", "T", "T", "T"}; // two chain children, ball, box; one centre per body
    EXPECT_EQ(recorder.calls, expected);
}

TEST(World, RayCastKeepsTheNearestAcceptedHit) {
    struct Nearest : b2RayCastCallback {
        float ReportFixture(b2Fixture* fixture, const b2Vec2& p, const b2Vec2& n, float fraction) override {
            ++reports;
            hit = fixture;
            point = p;
            normal = n;
            // Returning the fraction clips the ray at this hit. After the near box at x = 4 is
            // reported, the far box can no longer be reported.
            return fraction; // clip: later hits must be nearer
        }
        b2Fixture* hit = nullptr;
        b2Vec2 point, normal;
        int reports = 0;
    } nearest;
    b2World world(b2Vec2(0.0f, 0.0f));
    b2Body* far = MakeBox(world, b2_staticBody, b2Vec2(10.0f, 0.0f));
    b2Body* near = MakeBox(world, b2_staticBody, b2Vec2(4.0f, 0.0f));
    MakeBox(world, b2_staticBody, b2Vec2(4.0f, 5.0f)); // off the ray
    world.RayCast(&nearest, b2Vec2(0.0f, 0.0f), b2Vec2(20.0f, 0.0f));
    ASSERT_EQ(nearest.hit, near->GetFixtureList());
    // The near box has half-size 0.5 at x = 4, so the ray meets its face at x = 3.5 with an
    // outward normal of -x.
    EXPECT_FLOAT_EQ(nearest.point.x, 3.5f);
    EXPECT_EQ(nearest.normal, b2Vec2(-1.0f, 0.0f));
    // At most two reports are allowed: the far box may come first and then be superseded, or the
    // near box first, which clips the far one out.
    EXPECT_LE(nearest.reports, 2);
    (void)far;
}

TEST(World, TimeOfImpactSubStepClampsSpeedOver125MetresPerSecond) {
    b2World world(b2Vec2(0.0f, 0.0f));
    world.SetThreading(0);
    MakeBox(world, b2_staticBody, b2Vec2(5.0f, 0.0f), 0.01f, 2.0f);
    b2Body* ball = MakeBall(world, b2Vec2(0.0f, 0.0f), 0.05f, 0.0f);
    ball->SetBullet(true);
    ball->SetLinearVelocity(b2Vec2(200.0f, 0.0f));
    world.Step(1.0f / 60.0f, 8, 3); // 3.3 m: the plate is reached within this step
    EXPECT_LT(ball->GetPosition().x, 5.0f);
    // 200 m/s is set; after the step the speed must be no more than 125 m/s, with a small float
    // tolerance.
    EXPECT_LE(ball->GetLinearVelocity().Length(), 125.001f);
}

TEST(World, DeactivationDropsContactsAtOnceAndReactivationWaitsForTheNextStep) {
    b2World world(b2Vec2(0.0f, -10.0f));
    world.SetThreading(0);
    MakeBox(world, b2_staticBody, b2Vec2(0.0f, -0.5f), 10.0f, 0.5f);
    b2Body* box = MakeBox(world, b2_dynamicBody, b2Vec2(0.0f, 0.5f));
    // 60 steps give one second at rest, enough for the box to fall asleep.
    for (int i = 0; i < 60; ++i) world.Step(1.0f / 60.0f, 8, 3);
    // Asleep on the ground: the contact stays but is no longer updated.
    ASSERT_FALSE(box->IsAwake());
    ASSERT_EQ(world.GetContactCount(), 1);
    EXPECT_TRUE(world.GetContactList()->IsTouching());

    box->SetActive(false);
    // Deactivation removes the contact at once, both from the world and from the body's contact
    // list.
    EXPECT_EQ(world.GetContactCount(), 0);
    EXPECT_EQ(box->GetContactList(), nullptr);
    box->SetActive(true);
    // Reactivation alone makes no contact; the next step's broad phase finds the pair again.
    EXPECT_EQ(world.GetContactCount(), 0);
    world.Step(1.0f / 60.0f, 8, 3);
    EXPECT_EQ(world.GetContactCount(), 1);
}

// The broad phase keeps a body's boxes while its pose is unchanged and reuses the end box of one
// step as the start box of the next: whatever happens between steps, each proxy's box after a
// step is still the sweep from the pose before it to the pose after it, with both thread paths.
TEST(World, ProxyBoxesFollowEveryChangeBetweenSteps) {
    // Zero workers and four workers exercise the two thread paths.
    for (int32_t workers : {0, 4}) {
        SCOPED_TRACE(workers);
        b2World world(b2Vec2(0.0f, 0.0f));
        world.SetThreading(workers);
        b2Body* body = MakeBox(world, b2_dynamicBody, b2Vec2(0.0f, 0.0f), 1.0f, 0.5f);
        auto stepAndCheck = [&](const char* after) {
            SCOPED_TRACE(after);
            // The pose before the step is kept so that the expected box can be formed as the union
            // of the shape's boxes at the two poses.
            const b2Transform before = body->GetTransform();
            world.Step(1.0f / 60.0f, 8, 3);
            for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
                b2AABB start, end, swept;
                f->GetShape()->ComputeAABB(&start, before, 0);
                f->GetShape()->ComputeAABB(&end, body->GetTransform(), 0);
                swept.Combine(start, end);
                // Only child 0 is checked, which covers both the polygon and the circle fixtures.
                const b2AABB& box = f->GetAABB(0);
                EXPECT_NEAR(box.lowerBound.x, swept.lowerBound.x, 1e-4f);
                EXPECT_NEAR(box.lowerBound.y, swept.lowerBound.y, 1e-4f);
                EXPECT_NEAR(box.upperBound.x, swept.upperBound.x, 1e-4f);
                EXPECT_NEAR(box.upperBound.y, swept.upperBound.y, 1e-4f);
            }
        };
        body->SetLinearVelocity(b2Vec2(3.0f, -1.0f));
        body->SetAngularVelocity(2.0f);
        for (int i = 0; i < 3; ++i) stepAndCheck("moving");
        body->SetTransform(b2Vec2(20.0f, 5.0f), 0.3f);
        stepAndCheck("moved far");
        // Setting the same pose again must not break the reuse of the previous end box as the next
        // start box.
        body->SetTransform(body->GetPosition(), body->GetAngle());
        stepAndCheck("moved to where it was");
        // The sprite side edits attached shapes in place and then re-activates the body.
        static_cast<b2PolygonShape*>(body->GetFixtureList()->GetShape())->SetAsBox(0.25f, 0.25f);
        body->SetActive(false);
        body->SetActive(true);
        stepAndCheck("shape shrunk in place");
        b2CircleShape circle;
        circle.m_p.Set(2.0f, 0.0f);
        circle.m_radius = 0.5f;
        body->CreateFixture(&circle, 1.0f); // moves the centre of mass too
        stepAndCheck("fixture added");
        body->DestroyFixture(body->GetFixtureList());
        stepAndCheck("fixture removed");
        body->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
        body->SetAngularVelocity(0.0f);
        for (int i = 0; i < 2; ++i) stepAndCheck("at rest");
        // Putting the body to sleep and waking it between steps must keep the stored box in step
        // with the pose as well.
        body->SetAwake(false);
        body->SetAwake(true);
        body->SetLinearVelocity(b2Vec2(-2.0f, 4.0f));
        stepAndCheck("woken and moving");
    }
}

TEST(StaticBodyMap, SortsByAddressAndFindsEachEntry) {
    alignas(8) char storage[64];
    // at(k) yields distinct, ordered addresses 8 bytes apart inside storage. They are only
    // compared, never read.
    auto at = [&](int k) { return reinterpret_cast<const b2Body*>(storage + 8 * k); };
    b2StaticBodyMap::Entry entries[] = {{at(5), 0}, {at(1), 1}, {at(7), 2}, {at(3), 3}, {at(0), 4}};
    b2StaticBodyMap map;
    map.entries = entries;
    map.count = 5;
    map.Sort();
    for (int i = 0; i + 1 < 5; ++i) EXPECT_LT(entries[i].body, entries[i + 1].body);
    // Find returns the entry's stored value, not its sorted position. at(5) sorts fourth, after
    // at(0), at(1) and at(3), yet Find returns 0.
    EXPECT_EQ(map.Find(at(5)), 0);
    EXPECT_EQ(map.Find(at(0)), 4);
    EXPECT_EQ(map.Find(at(7)), 2);
    // An address that is not in the map gives -1.
    EXPECT_EQ(map.Find(at(2)), -1);
    map.count = 0;
    // With a count of zero, every lookup returns -1.
    EXPECT_EQ(map.Find(at(5)), -1);
}
