// The world ray cast with a closest-hit callback against the reference program's, on random rays
// through a scene of 2,000 static bodies.
#include "physics2d_engine/b2_world_callbacks.h"
#include "reference.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace Physics2DReference;

namespace {

class ClosestHit : public QEL::b2RayCastCallback {
public:
    float ReportFixture(QEL::b2Fixture*, const QEL::b2Vec2&, const QEL::b2Vec2&, float fraction) override {
        hit = true;
        closest = fraction;
        return fraction;
    }
    bool hit = false;
    float closest = 1.0f;
};

TEST(WorldRayReference, ClosestFractionsMatchOnA2000BodyScene) {
    const Scene scene = RayScene(2000, 7);
    const std::vector<Ray> rays = RandomRays(2000, 11);
    std::istringstream answers(Physics2DTest::RunReference("rays", WriteRays(scene, rays, 1)));

    EngineScene engine = BuildEngineScene(scene, 0);
    engine.world->Step(scene.dt, scene.velocityIterations, scene.positionIterations);
    int hits = 0;
    for (const Ray& ray : rays) {
        std::string word;
        float fraction = 1.0f;
        ASSERT_TRUE(answers >> word);
        if (word == "hit") {
            ASSERT_TRUE(answers >> fraction);
        }
        ClosestHit ours;
        engine.world->RayCast(&ours, QEL::b2Vec2(ray.x1, ray.y1), QEL::b2Vec2(ray.x2, ray.y2));
        ASSERT_EQ(ours.hit, word == "hit") << ray.x1 << " " << ray.y1 << " " << ray.x2 << " " << ray.y2;
        EXPECT_NEAR(ours.closest, fraction, 1e-5f);
        hits += ours.hit ? 1 : 0;
    }
    EXPECT_GT(hits, 200); // the scene is dense enough to test something
}

} // namespace
