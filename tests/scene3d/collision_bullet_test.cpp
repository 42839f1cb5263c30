// The collision tree against Bullet on the same triangles, wound so that Bullet's normal is the
// face's: closest-hit rays against btBvhTriangleMeshShape with back faces filtered, and sphere
// casts whose contact lies inside a face against convexSweepTest of a btSphereShape.
#include "collision_fixtures.h"
#include "scene3d/collision_results.h"
#include "scene3d/collision_tree.h"
#include "scene3d/face.h"
#include "scene3d/object3d.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

using namespace QEL;

namespace {

using QELTest::ClosestTriangle;
using QELTest::Triangle;

// The tree and Bullet's mesh over the same triangles; degenerate ones are left out of both.
struct Mesh {
    // Index i is the face id that Set gives the i-th kept triangle, and it is also Bullet's
    // triangle index, because Bullet is built from this vector in the same order; faceId and
    // bullet.index therefore name the same triangle.
    std::vector<Triangle> triangles;
    std::unique_ptr<CollisionTree> tree = std::make_unique<CollisionTree>();
    std::unique_ptr<QELTest::BulletTriangles> bullet;
    // Borrowed from bullet, which owns the shape, so it is valid only while this Mesh lives.
    btBvhTriangleMeshShape* shape = nullptr;

    explicit Mesh(const std::vector<Triangle>& source) {
        Face* head = nullptr;
        for (const Triangle& t : source) {
            auto* face = new Face();
            // The id is the count kept so far, so ids stay dense when Set rejects a degenerate
            // triangle: if the second of three is rejected, the third gets id 1.
            if (!face->Set(std::int32_t(triangles.size()), t[0], t[1], t[2])) {
                delete face;
                continue;
            }
            // The chain is built in reverse, which is harmless because each face carries its own
            // id.
            face->next = head;
            head = face;
            triangles.push_back(t);
        }
        tree->MakeFromFaces(head);
        // Bullet is built after the loop, so it sees exactly the triangles the tree kept.
        bullet = std::make_unique<QELTest::BulletTriangles>(triangles);
        shape = bullet->shape.get();
    }
};

Vec3 Minus(const Vec3& a, const Vec3& b) {
    return Vec3(a.x - b.x, a.y - b.y, a.z - b.z);
}

// With d the unnormalised segment vector, t is a fraction of the segment; 0.25 along a 40-long
// segment is 10 from s.
Vec3 Along(const Vec3& s, float t, const Vec3& d) {
    return Vec3(s.x + t * d.x, s.y + t * d.y, s.z + t * d.z);
}

// How far the point lies from the triangle's nearest edge: the two sides' containment
// tolerances differ there, and only there.
float EdgeGap(const Triangle& t, const Vec3& p) {
    // Starts above any real gap so that the first edge replaces it.
    float best = 1e9f;
    for (int i = 0; i < 3; ++i) {
        // Edge i runs from t[i] to t[(i+1)%3], so the three passes cover all three sides.
        const Vec3 c = ClosestPointOnSegment(Minus(t[(i + 1) % 3], t[i]), t[i], p);
        best = std::fmin(best, Minus(p, c).Length());
    }
    return best;
}

std::vector<Triangle> HeightMap(std::mt19937& random, int smoothing) {
    std::vector<std::uint16_t> samples(48 * 48);
    // The modulo spans the whole 16-bit range, so neighbouring heights can differ sharply.
    for (std::uint16_t& s : samples) s = std::uint16_t(random() % 65536);
    cObject3D map;
    map.CreateFromHeightSamples(samples.data(), 48, 48, 40, 6, 40, smoothing, 1);
    return QELTest::FacesOf(map);
}

} // namespace

TEST(CollisionTreeAgainstBullet, RaysFindTheSameHits) {
    // A fixed seed makes every ray reproducible, and SCOPED_TRACE names the failing one.
    std::mt19937 random(99);
    std::uniform_real_distribution<float> place(-10.0f, 10.0f), edge(-2.0f, 2.0f), across(-20.0f, 20.0f);
    std::vector<Triangle> soup;
    // Each triangle has a corner in the ±10 cube and its other corners within ±2 of it on each
    // axis, so the triangles are small, overlap and are wound at random.
    for (int i = 0; i < 2000; ++i) {
        const Vec3 a(place(random), place(random), place(random));
        soup.push_back({a, Vec3(a.x + edge(random), a.y + edge(random), a.z + edge(random)),
                        Vec3(a.x + edge(random), a.y + edge(random), a.z + edge(random))});
    }
    // The map draws from the generator after the soup, so changing the soup changes the map.
    std::vector<Triangle> map = HeightMap(random, 0);
    for (const std::vector<Triangle>* source : {&soup, &map}) {
        const Mesh mesh(*source);
        CollisionResults results(4);
        int hits = 0;
        for (int i = 0; i < 2000; ++i) {
            SCOPED_TRACE(i);
            // Endpoints lie in the ±20 cube, wider than the soup, which reaches at most ±12, so
            // rays start both inside and outside the meshes.
            const Vec3 start(across(random), across(random), across(random));
            const Vec3 end(across(random), across(random), across(random));
            const Vec3 v = Minus(end, start);
            Vec3 d = v;
            d.Normalize();
            // Reset and BeginQuery run before every cast, so entry 0 holds only this ray's closest
            // hit.
            results.Reset(1e9f);
            results.BeginQuery();
            // The last argument is the reciprocal of v per component; a zero component gives an
            // IEEE infinity.
            const bool hit = mesh.tree->RayCast(start, v, d, Vec3(1 / v.x, 1 / v.y, 1 / v.z), results);
            const btVector3 from(start.x, start.y, start.z), to(end.x, end.y, end.z);
            ClosestTriangle bullet(from, to);
            mesh.shape->performRaycast(&bullet, from, to);
            const CollisionResults::Entry& e = results.GetEntry(0);
            // The two sides disagree about whether the ray hit anything at all.
            if (hit != (bullet.index >= 0)) {
                // Only a graze of an edge may be decided differently.
                const int face = hit ? e.faceId : bullet.index;
                // Bullet reports only a fraction, so its point is rebuilt as start + best·v.
                const Vec3 at = hit ? e.point : Along(start, bullet.best, v);
                EXPECT_LT(EdgeGap(mesh.triangles[std::size_t(face)], at), 1e-3f);
                continue;
            }
            if (!hit) continue;
            ++hits;
            // A fraction times |v| converts to the tree's distance units: 0.25 of a 40-long ray is
            // 10.
            const float theirs = bullet.best * v.Length();
            // The tolerance is relative (1e-4) for distances above 1 and absolute below.
            EXPECT_NEAR(e.distance, theirs, 1e-4f * std::fmax(1.0f, theirs));
            // Equal distances on different faces are allowed only where the tree's point sits on
            // an edge shared by the two faces.
            if (e.faceId != bullet.index) {
                EXPECT_LT(EdgeGap(mesh.triangles[std::size_t(e.faceId)], e.point), 1e-3f);
            }
        }
        // Requiring more than 100 hits out of 2000 keeps the comparison from passing vacuously.
        EXPECT_GT(hits, 100);
    }
}

TEST(CollisionTreeAgainstBullet, SphereCastsOntoFaceInteriors) {
    std::mt19937 random(5);
    // This map is built with smoothing 4, unlike the 0 used for the rays.
    const Mesh mesh(HeightMap(random, 4));
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    // Bullet's convex sweep needs a world; the mesh object keeps its default identity transform,
    // so it shares coordinates with the tree.
    btCollisionWorld world(&dispatcher, &broadphase, &configuration);
    btCollisionObject object;
    object.setCollisionShape(mesh.shape);
    world.addCollisionObject(&object);
    // The broadphase must hold the object's bounds before convexSweepTest can find it.
    world.updateAabbs();
    const float radius = 0.5f;
    btSphereShape sphere(radius);
    std::uniform_real_distribution<float> across(-15.0f, 15.0f), slant(-4.0f, 4.0f);
    CollisionResults results(4);
    int compared = 0;
    for (int i = 0; i < 1500; ++i) {
        SCOPED_TRACE(i);
        // Each cast starts at y = 12 and ends at y = -6 with up to 4 of sideways drift, so it
        // falls mostly downward onto the map.
        const Vec3 start(across(random), 12.0f, across(random));
        const Vec3 end(start.x + slant(random), -6.0f, start.z + slant(random));
        const Vec3 v = Minus(end, start);
        Vec3 d = v;
        d.Normalize();
        results.Reset(1e9f);
        results.BeginQuery();
        // The null scale pointer means unscaled, as in the face tests.
        if (!mesh.tree->SphereCast(start, v, d, Vec3(1 / v.x, 1 / v.y, 1 / v.z), radius, nullptr, results))
            continue;
        const CollisionResults::Entry& e = results.GetEntry(0);
        // faceId can index triangles directly because Mesh hands out ids densely.
        const Triangle& t = mesh.triangles[std::size_t(e.faceId)];
        Face face;
        // The rebuilt face is used only for its normal.
        face.Set(0, t[0], t[1], t[2]);
        // Edge and corner contacts follow this system's own rule, checked by hand elsewhere;
        // near an edge a neighbour may be met first by the exact sweep.
        if (face.normal.Dot(e.normal) < 1.0f - 1e-6f) continue;
        // e.point is the sphere's centre at contact, so stepping back one radius against the
        // normal gives the touch point on the face.
        const Vec3 contact = Along(e.point, -radius, e.normal);
        // Within 0.05 of an edge the two systems' containment tolerances may differ, so such
        // contacts are skipped.
        if (EdgeGap(t, contact) < 0.05f) continue;
        btTransform from, to;
        from.setIdentity();
        to.setIdentity();
        from.setOrigin(btVector3(start.x, start.y, start.z));
        to.setOrigin(btVector3(end.x, end.y, end.z));
        btCollisionWorld::ClosestConvexResultCallback bullet(from.getOrigin(), to.getOrigin());
        world.convexSweepTest(&sphere, from, to, bullet);
        // The tree met a face interior, so Bullet must hit too; ASSERT stops the test instead of
        // reading an empty callback.
        ASSERT_TRUE(bullet.hasHit());
        ++compared;
        // Bullet's fraction of v, applied from start, gives the centre the tree should report.
        const Vec3 centre = Along(start, bullet.m_closestHitFraction, v);
        EXPECT_NEAR(e.point.x, centre.x, 1e-3f);
        EXPECT_NEAR(e.point.y, centre.y, 1e-3f);
        EXPECT_NEAR(e.point.z, centre.z, 1e-3f);
        // The (p1, p3, p2) winding makes Bullet's normal the face's own, so the two are compared
        // directly.
        EXPECT_NEAR(e.normal.x, bullet.m_hitNormalWorld.x(), 1e-3f);
        EXPECT_NEAR(e.normal.y, bullet.m_hitNormalWorld.y(), 1e-3f);
        EXPECT_NEAR(e.normal.z, bullet.m_hitNormalWorld.z(), 1e-3f);
        EXPECT_NEAR(e.distance, bullet.m_closestHitFraction * v.Length(), 1e-3f);
    }
    // The object is removed while the world that refers to it still exists, because the locals are
    // destroyed in reverse order.
    world.removeCollisionObject(&object);
    EXPECT_GT(compared, 100);
}
