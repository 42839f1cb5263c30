// Islands solved on worker threads: the worker-count rules, and bit-identical results whatever the
// number of workers and in another process.

#include "foundation/processors.h"
#include "reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace QEL;
using namespace Physics2DReference;

namespace {

// Restores the processor count when the test ends.
struct ProcessorCount {
    explicit ProcessorCount(int count) { SetProcessorCountOverride(count); }
    // The destructor passes 0 to SetProcessorCountOverride, which is how the struct's own comment
    // restores the processor count. Scoping a ProcessorCount inside a block confines the override
    // to that block, which WorkerCountRules relies on to switch from one processor to four.
    ~ProcessorCount() { SetProcessorCountOverride(0); }
};

// 32 separate 4-row pyramids on one shared static ground.
Scene SeparatePyramids() {
    Scene scene;
    scene.steps = 300;
    // With recordEvery at 0, RunEngineScene keeps a single record. The assertions in
    // BodiesOnSharedGroundRestLikeTheSingleThreadedSolve show this: bodies.size() is 1 there. This
    // scene is stepped by hand in RunPyramids, though.
    scene.recordEvery = 0;
    AddGround(scene, 200.0f);
    // The pyramids stand 12 m apart, from x = -186 (i = 0) to x = 186 (i = 31), so the dynamic
    // bodies form many islands that share only the static ground.
    for (int i = 0; i < 32; ++i) AddPyramid(scene, 4, -186.0f + 12.0f * static_cast<float>(i));
    return scene;
}

// The hash folds the raw bit pattern of each body's position, angle and velocities, in
// scene.bodies order, with an xor then multiply per float. Any difference in a last bit, or
// between -0.0 and 0.0, changes the result, so equal hashes mean bit-identical final states.
uint64_t Hash(const EngineScene& scene) {
    uint64_t hash = 1469598103934665603ull;
    for (const b2Body* body : scene.bodies) {
        float values[] = {
            body->GetPosition().x,       body->GetPosition().y,       body->GetAngle(),
            body->GetLinearVelocity().x, body->GetLinearVelocity().y, body->GetAngularVelocity()};
        for (float v : values) {
            uint32_t bits;
            // The bits are copied with memcpy rather than read through a pointer cast, which gives
            // the float's exact bits without breaking aliasing rules.
            std::memcpy(&bits, &v, sizeof bits);
            hash = (hash ^ bits) * 1099511628211ull;
        }
    }
    return hash;
}

// The scene is built with the given worker count and stepped scene.steps times with the scene's dt
// and iteration counts. Only the hash of the end state is returned, so callers compare whole runs
// with a single integer.
uint64_t RunPyramids(int workers) {
    Scene scene = SeparatePyramids();
    EngineScene built = BuildEngineScene(scene, workers);
    for (int i = 0; i < scene.steps; ++i)
        built.world->Step(scene.dt, scene.velocityIterations, scene.positionIterations);
    // The check accepts either at least one island in the last step or bodies[1] asleep. bodies[1]
    // is the first body added after the ground.
    EXPECT_EQ(built.world->GetIslandCount() > 0 || !built.bodies[1]->IsAwake(), true);
    return Hash(built);
}

} // namespace

// The table runs on a single world in order, so each row also shows that a request does not depend
// on the one before it. For example, 3 after 1000 gives 3.
TEST(Threading, WorkerCountRules) {
    {
        ProcessorCount one(1);
        // While the override is one, a new world starts with no workers.
        b2World world(b2Vec2(0.0f, -10.0f)); // one processor: no worker
        EXPECT_EQ(world.GetWorkerCount(), 0);
        struct Row {
            int32_t request, workers;
        } rows[] = {{0, 0}, {1, 0}, {2, 2}, {-1, 0}, {1000, b2_maxWorkers}, {3, 3}};
        for (const Row& row : rows) {
            world.SetThreading(row.request);
            EXPECT_EQ(world.GetWorkerCount(), row.workers) << row.request;
        }
    }
    ProcessorCount four(4);
    b2World world(b2Vec2(0.0f, -10.0f));
    EXPECT_EQ(world.GetWorkerCount(), 4);
    world.SetThreading(-1);
    EXPECT_EQ(world.GetWorkerCount(), 4);
}

TEST(Threading, SeparatePyramidsGiveTheSameBitsWithAnyWorkerCount) {
    // The in-process baseline uses no workers. Every other run, in this process or a child, must
    // reproduce these exact bits.
    uint64_t single = RunPyramids(0);
    for (int workers : {1, 2, 4, 8}) EXPECT_EQ(RunPyramids(workers), single) << workers << " workers";

    // And in other processes, with and without workers.
    std::string self = QELTest::SelfExecutablePath();
    ASSERT_FALSE(self.empty());
    // Each child runs this executable filtered to the disabled test below, with its own home
    // directory in a fresh temporary directory. It gets the output path and worker count through
    // the two environment variables and sends its stderr to a file.
    for (const char* workers : {"4", "0"}) {
        QELTest::TempDir dir;
        std::string out = dir / "hash.txt";
        std::vector<std::string> env = QELTest::OwnHomeEnvironment(dir.Path(), "");
        env.push_back("QEL_PHYSICS2D_HASH_OUT=" + out);
        env.push_back(std::string("QEL_PHYSICS2D_HASH_WORKERS=") + workers);
        QELTest::ChildProcess child({self, "--gtest_also_run_disabled_tests",
                                     "--gtest_filter=Threading.DISABLED_HashForAnotherProcess"},
                                    env, dir / "stderr.txt");
        int status = -1;
        // The ASSERT stops the loop if the child fails to start or does not exit within the bound
        // passed to WaitExit; the child's output is shown in that case.
        ASSERT_TRUE(child.Started() && child.WaitExit(300000, status)) << child.Output();
        ASSERT_EQ(status, 0) << child.Output();
        // The child writes std::to_string of its hash, so the file text must match the decimal
        // string of the baseline exactly.
        EXPECT_EQ(QELTest::ReadFile(out), std::to_string(single)) << workers << " workers";
    }
}

// Run by the test above in a child process only.
TEST(Threading, DISABLED_HashForAnotherProcess) {
    // The DISABLED_ prefix keeps gtest from running this test unless it is called with
    // --gtest_also_run_disabled_tests, as the parent does. Without both variables it fails at
    // once.
    const char* out = std::getenv("QEL_PHYSICS2D_HASH_OUT");
    const char* workers = std::getenv("QEL_PHYSICS2D_HASH_WORKERS");
    ASSERT_TRUE(out && workers) << "run by SeparatePyramidsGiveTheSameBitsWithAnyWorkerCount";
    ASSERT_TRUE(QELTest::WriteFile(out, std::to_string(RunPyramids(std::atoi(workers)))));
}

TEST(Threading, BodiesOnSharedGroundRestLikeTheSingleThreadedSolve) {
    // Many islands touching one static ground, solved on workers while the main thread builds more.
    Scene scene;
    scene.steps = 120;
    scene.recordEvery = 0;
    AddGround(scene, 100.0f);
    for (int i = 0; i < 64; ++i) {
        Body box;
        // With x = -90 + 2.8i (from -90 to 86.4), 1 m wide bodies stand 1.8 m apart. None touch
        // each other, so each is its own island against the one ground.
        box.x = -90.0f + 2.8f * static_cast<float>(i);
        // The start heights step through 0.60 to 0.66 with i % 7, so the bodies land on different
        // steps.
        box.y = 0.6f + 0.01f * static_cast<float>(i % 7);
        Fixture fixture;
        // Odd indices get boxes and even indices get circles.
        fixture.shape = i % 2 ? Box(0.5f, 0.5f) : Circle(0.5f);
        fixture.density = 1.0f;
        box.fixtures.push_back(fixture);
        scene.bodies.push_back(box);
    }
    States single = RunEngineScene(scene, 0);
    States threaded = RunEngineScene(scene, 8);
    ASSERT_EQ(single.bodies.size(), 1u);
    ASSERT_EQ(threaded.bodies.size(), 1u);
    for (size_t i = 0; i < scene.bodies.size(); ++i) {
        // Heights are compared with exact float equality, not a tolerance.
        EXPECT_EQ(single.bodies[0][i].y, threaded.bodies[0][i].y) << i;
        EXPECT_EQ(single.bodies[0][i].awake, threaded.bodies[0][i].awake) << i;
    }
    EXPECT_TRUE(threaded.bodies[0][0].awake); // the shared static ground is never put to sleep
}

TEST(Threading, ListenersSeeTheSameEventsWithWorkers) {
    struct Counter : b2ContactListener {
        // The comma expression bumps begins on every begin. sensors counts only the begins whose
        // fixture A is a sensor.
        void BeginContact(b2Contact* c) override { ++begins, sensors += c->GetFixtureA()->IsSensor(); }
        void EndContact(b2Contact*) override { ++ends; }
        void PreSolve(b2Contact*, const b2Manifold*) override { ++preSolves; }
        int begins = 0, ends = 0, preSolves = 0, sensors = 0;
    };
    auto run = [](int workers) {
        Counter counter;
        b2World world(b2Vec2(0.0f, -10.0f));
        world.SetThreading(workers);
        world.SetContactListener(&counter);
        b2BodyDef groundDef;
        b2Body* ground = world.CreateBody(&groundDef);
        b2PolygonShape floor;
        floor.SetAsBox(60.0f, 0.5f, b2Vec2(0.0f, -0.5f), 0.0f);
        ground->CreateFixture(&floor, 0.0f);
        b2PolygonShape zone;
        zone.SetAsBox(60.0f, 2.0f, b2Vec2(0.0f, 6.0f), 0.0f);
        b2FixtureDef sensor;
        sensor.shape = &zone;
        sensor.isSensor = true;
        ground->CreateFixture(&sensor);
        b2CircleShape ball;
        ball.m_radius = 0.4f;
        for (int i = 0; i < 300; ++i) {
            b2BodyDef def;
            def.type = b2_dynamicBody;
            // With i % 120 and i / 120, the 300 balls form rows of 120, 120 and 60 at y = 10, 11
            // and 12. They are spaced 0.9 m for a 0.8 m diameter, so all start above the sensor
            // zone, which spans y = 4 to 8.
            def.position.Set(-55.0f + 0.9f * static_cast<float>(i % 120),
                             10.0f + 1.0f * static_cast<float>(i / 120));
            world.CreateBody(&def)->CreateFixture(&ball, 1.0f);
        }
        // 180 steps of 1/60 s give three seconds of fall.
        for (int i = 0; i < 180; ++i) world.Step(1.0f / 60.0f, 8, 3);
        return std::vector<int>{counter.begins, counter.ends, counter.preSolves, counter.sensors};
    };
    std::vector<int> single = run(0);
    // More than 250 sensor begins out of 300 balls shows that the balls crossed the zone. The
    // worker run must then match all four counts exactly.
    EXPECT_GT(single[3], 250); // every ball passed the sensor
    EXPECT_EQ(run(4), single);
}

TEST(Threading, TimeOfImpactEventsComeOutTheSameWithWorkers) {
    // Fast bullets and balls against thin plates: many sub-steps per step.
    Scene scene;
    scene.gravityY = 0.0f;
    scene.steps = 40;
    for (int i = 0; i < 12; ++i) {
        Body plate;
        // Odd i gives type 0 (a static plate) and even i gives type 2 (a dynamic plate). Bullets
        // are the balls with even i, so each bullet hits a dynamic plate.
        plate.type = i % 2 ? 0 : 2;
        plate.x = 5.0f;
        plate.y = 3.0f * static_cast<float>(i);
        Fixture plateFixture;
        plateFixture.shape = Box(0.01f, 1.0f);
        plateFixture.density = 1.0f;
        plate.fixtures.push_back(plateFixture);
        scene.bodies.push_back(plate);
        Body ball;
        // Offsets of 0, 0.1 and 0.2 m cycle with i % 3, so some balls hit their plate off-centre.
        ball.y = plate.y + 0.1f * static_cast<float>(i % 3);
        // Speeds run from 60 m/s (i = 0) to 115 m/s (i = 11).
        ball.vx = 60.0f + 5.0f * static_cast<float>(i);
        ball.bullet = i % 2 == 0;
        Fixture ballFixture;
        ballFixture.shape = Circle(0.05f);
        ballFixture.density = 1.0f;
        ball.fixtures.push_back(ballFixture);
        scene.bodies.push_back(ball);
    }
    States single = RunEngineScene(scene, 0);
    States threaded = RunEngineScene(scene, 4);
    ASSERT_EQ(single.bodies.size(), threaded.bodies.size());
    for (size_t k = 0; k < single.bodies.size(); ++k) {
        for (size_t i = 0; i < scene.bodies.size(); ++i) {
            // memcmp compares each recorded BodyState bit for bit at every recorded step, not
            // within a tolerance.
            ASSERT_EQ(std::memcmp(&single.bodies[k][i], &threaded.bodies[k][i], sizeof(BodyState)), 0)
                << "step " << single.steps[k] << " body " << i;
        }
    }
    // Every ball was stopped or turned by its plate.
    for (size_t i = 1; i < scene.bodies.size(); i += 2) {
        // Balls sit at odd indices (2i + 1) after their plates. Each must end at least 1 m/s
        // slower along x than it started.
        EXPECT_LT(single.bodies.back()[i].vx, scene.bodies[i].vx - 1.0f) << i;
    }
}

TEST(Threading, JointedIslandsOnASharedStaticBodySolveTheSameWithWorkers) {
    // Eight separate systems hang from one static body: a pendulum geared to a hinged wheel, a
    // pulley pair and a motor-driven box each, so every island finds the shared body, and the
    // gear all four of its bodies, through the island's own map.
    Scene scene;
    scene.steps = 120;
    scene.sleep = false;
    Body ground;
    // Body 0 is the single static body that every system's joints attach to.
    ground.type = 0;
    scene.bodies.push_back(ground);
    auto add = [&](float x, float y, const Shape& shape, float density = 1.0f) {
        Body body;
        body.x = x;
        body.y = y;
        Fixture fixture;
        fixture.shape = shape;
        fixture.density = density;
        body.fixtures.push_back(fixture);
        scene.bodies.push_back(body);
        // The lambda returns the new body's index for use as a joint end.
        return static_cast<int>(scene.bodies.size()) - 1;
    };
    auto joint = [&](const char* kind, int a, int b, float x, float y, std::vector<float> params) {
        Joint j;
        j.kind = kind;
        j.a = a;
        j.b = b;
        j.x = x;
        j.y = y;
        j.params = std::move(params);
        scene.joints.push_back(j);
        // The lambda returns the joint's index, because a gear joint names the two joints it links
        // by index.
        return static_cast<int>(scene.joints.size()) - 1;
    };
    for (int i = 0; i < 8; ++i) {
        const float x = -80.0f + 20.0f * static_cast<float>(i);
        // The bob starts 2 m level with its pivot at x, so gravity swings it from the first step.
        const int bob = add(x + 2.0f, 0.0f, Circle(0.25f));
        const int wheel = add(x + 5.0f, 0.0f, Circle(0.5f));
        const int swing = joint("revolute", 0, bob, x, 0.0f, {});
        const int hinge = joint("revolute", 0, wheel, x + 5.0f, 0.0f, {});
        // For a gear, a and b are the indices of the two revolute joints, not of bodies.
        joint("gear", swing, hinge, 2.0f, 0.0f, {});
        const int left = add(x + 8.0f, -2.0f, Box(0.3f, 0.3f));
        // The right box has density 2 against 1 on the left, so the pulley pair is unbalanced and
        // moves.
        const int right = add(x + 10.0f, -1.0f, Box(0.3f, 0.3f), 2.0f);
        joint("pulley", left, right, x + 8.0f, 3.0f,
              {x + 10.0f, 3.0f, x + 8.0f, -1.7f, x + 10.0f, -0.7f, 1.0f});
        const int driven = add(x + 13.0f, 0.0f, Box(0.3f, 0.3f));
        joint("motor", 0, driven, x + 13.0f, 2.0f, {0.5f, 50.0f, 5.0f, 0.3f});
    }
    States single = RunEngineScene(scene, 0);
    States threaded = RunEngineScene(scene, 4);
    ASSERT_EQ(single.bodies.size(), threaded.bodies.size());
    for (size_t k = 0; k < single.bodies.size(); ++k) {
        for (size_t i = 0; i < scene.bodies.size(); ++i) {
            ASSERT_EQ(std::memcmp(&single.bodies[k][i], &threaded.bodies[k][i], sizeof(BodyState)), 0)
                << "step " << single.steps[k] << " body " << i;
        }
    }
    // The systems moved: the first pendulum swung and turned its wheel.
    EXPECT_LT(single.bodies.back()[1].y, -0.5f);
    // Body 2 is the first wheel. It carries no load of its own, so its turning comes through the
    // gear.
    EXPECT_GT(std::fabs(single.bodies.back()[2].angle), 0.1f);
}
