// Object casts against Bullet on the same triangles, one run each, ratios printed. Run by hand
// from the release build:   build/release/bench/bench_object_casts
//   - closest-hit rays against one ~100k-triangle mesh (a 224 x 224 height map, and a shuffled
//     soup): the collision tree against btBvhTriangleMeshShape's ray test with back faces
//     filtered, a plain loop over every face as the floor, and both trees' build times;
//   - sphere casts against convexSweepTest of a btSphereShape;
//   - rays with ID 0 over 1,000 scattered objects (OBJECTRAYCAST) against rayTest in a world of
//     the same 1,000 meshes;
//   - the allocations one cast makes (counted over every cast).
#include "allocation_counter.h"

#include "commands/command_handlers.h"
#include "scene3d/collision_results.h"
#include "scene3d/collision_tree.h"
#include "scene3d/face.h"
#include "scene3d/object3d.h"
#include "scene3d/object_table.h"

#include "scene3d/collision_fixtures.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

using namespace QEL;

namespace {

using QELTest::BulletTriangles;
using QELTest::ClosestTriangle;
using QELTest::FacesOf;
using QELTest::Triangle;
using Clock = std::chrono::steady_clock;

// Wall time since the given point, in seconds on the monotonic clock; every build and cast timing
// below is taken with it.
double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Builds a singly linked face list in the triangles' own order by walking them from last to first
// and prepending each one, so each face's index equals its position; a triangle whose Set returns
// false is deleted and left out, so the list can be shorter than the input, and an empty input
// gives nullptr.
Face* MakeFaces(const std::vector<Triangle>& triangles) {
    Face* head = nullptr;
    // The test-then-decrement form visits size-1 down to 0 without the unsigned index wrapping
    // below zero.
    for (std::size_t i = triangles.size(); i-- > 0;) {
        auto* face = new Face();
        if (!face->Set(std::int32_t(i), triangles[i][0], triangles[i][1], triangles[i][2])) {
            delete face;
            continue;
        }
        face->next = head;
        head = face;
    }
    return head;
}

// One cast from start to end; the cast vector is end minus start, so its length is the segment's
// length.
struct Segment {
    Vec3 start, end;
};

// Each segment runs from height high down to height low, with x and z drawn independently in
// [-half, half] at both ends, so the casts slant downward across the area; for example (100, -5,
// 30) gives drops from y 30 to y -5 over a 200 by 200 square.
std::vector<Segment> Segments(std::mt19937& random, float half, float low, float high, int count) {
    std::uniform_real_distribution<float> across(-half, half), up(low, high);
    std::vector<Segment> out;
    for (int i = 0; i < count; ++i)
        out.push_back(
            {Vec3(across(random), high, across(random)), Vec3(across(random), low, across(random))});
    return out;
}

Vec3 Minus(const Vec3& a, const Vec3& b) {
    return Vec3(a.x - b.x, a.y - b.y, a.z - b.z);
}

// Times both trees' builds, then all segments through the collision tree and through Bullet,
// counts the casts where both agree, and times an all-faces loop on at most 200 segments as the
// floor.
void RayRun(const char* name, const std::vector<Triangle>& triangles, const std::vector<Segment>& segments) {
    auto start = Clock::now();
    CollisionTree tree;
    tree.MakeFromFaces(MakeFaces(triangles));
    const double ourBuild = Seconds(start);
    start = Clock::now();
    BulletTriangles bullet(triangles);
    const double bulletBuild = Seconds(start);

    CollisionResults results(4);
    std::vector<float> ours(segments.size(), -1.0f);
    // The allocation counter is read just before and just after the timed loop, so the count
    // covers only the tree casts.
    const std::uint64_t allocationsBefore = g_allocations.load();
    start = Clock::now();
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Segment& s = segments[i];
        const Vec3 v = Minus(s.end, s.start);
        Vec3 d = v;
        d.Normalize();
        // The one results object is reused for every cast, so it is reset and a query begun each
        // time; otherwise an earlier segment's hit could be read back.
        results.Reset(1e9f);
        results.BeginQuery();
        // The cast gets the full vector, its unit direction and the per-component reciprocals of
        // the full vector; a miss leaves ours[i] at -1.
        if (tree.RayCast(s.start, v, d, Vec3(1 / v.x, 1 / v.y, 1 / v.z), results))
            ours[i] = results.GetEntry(0).distance;
    }
    const double ourTime = Seconds(start);
    const std::uint64_t allocations = g_allocations.load() - allocationsBefore;

    int agree = 0;
    start = Clock::now();
    std::vector<float> theirs(segments.size(), -1.0f);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Segment& s = segments[i];
        const btVector3 from(s.start.x, s.start.y, s.start.z), to(s.end.x, s.end.y, s.end.z);
        ClosestTriangle callback(from, to);
        bullet.shape->performRaycast(&callback, from, to);
        // Bullet's best is in units of the segment, so it is scaled by the segment length to
        // compare with our distance: best 0.25 on a 40-unit segment gives 10.
        if (callback.index >= 0) theirs[i] = callback.best * (to - from).length();
    }
    const double bulletTime = Seconds(start);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        // A segment agrees when both miss, or both hit within a tolerance of 1e-3 times Bullet's
        // distance, floored at 1e-3: a hit at 500 allows 0.5, a hit at 0.2 allows 0.001.
        if ((ours[i] < 0) == (theirs[i] < 0) &&
            (ours[i] < 0 || std::fabs(ours[i] - theirs[i]) <= 1e-3f * std::max(1.0f, theirs[i])))
            ++agree;
    }

    // The floor: every face of the mesh for each of a few segments.
    Face* faces = MakeFaces(triangles);
    // Capped at 200 because every ray tests every face; with about 100k triangles that is already
    // some 20 million face tests.
    const std::size_t floorCount = std::min<std::size_t>(segments.size(), 200);
    start = Clock::now();
    for (std::size_t i = 0; i < floorCount; ++i) {
        const Segment& s = segments[i];
        const Vec3 v = Minus(s.end, s.start);
        Vec3 d = v;
        d.Normalize();
        results.Reset(1e9f);
        results.BeginQuery();
        // Every face casts into the same results with no pruning, which is the cost the tree is
        // measured against.
        for (const Face* f = faces; f; f = f->next) f->RayCast(s.start, v, d, results);
    }
    const double floorTime = Seconds(start);
    // Frees the floor's list, reading next before each node is deleted.
    while (faces) {
        Face* next = faces->next;
        delete faces;
        faces = next;
    }

    const double n = double(segments.size());
    std::printf("%s, %zu triangles, %zu rays\n", name, triangles.size(), segments.size());
    // The build ratio is our time over Bullet's, so below 1 means the tree built faster, while the
    // ray ratio on the next line is Bullet's time over ours, so above 1 means the tree cast
    // faster: 0.5 s against 1.0 s prints 2.00x.
    std::printf("  build: tree %.1f ms, Bullet BVH %.1f ms (tree/Bullet %.2fx of the time)\n", ourBuild * 1e3,
                bulletBuild * 1e3, ourBuild / bulletBuild);
    std::printf("  rays/s: tree %.0f, Bullet %.0f, all-faces loop %.0f; tree/Bullet %.2fx (goal >= 1.0x)\n",
                n / ourTime, n / bulletTime, double(floorCount) / floorTime, bulletTime / ourTime);
    std::printf("  same hit and distance as Bullet: %d of %zu; allocations while casting: %llu\n", agree,
                segments.size(), static_cast<unsigned long long>(allocations));
}

// Bullet's convex sweep runs against a collision world, so the mesh is placed as the only object
// in its own world; the two sides are compared only by hit counts and speed, not by distances.
void SphereRun(const std::vector<Triangle>& triangles, const std::vector<Segment>& segments, float radius) {
    CollisionTree tree;
    tree.MakeFromFaces(MakeFaces(triangles));
    BulletTriangles bullet(triangles);
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &configuration);
    btCollisionObject object;
    object.setCollisionShape(bullet.shape.get());
    world.addCollisionObject(&object);
    // The bounds are brought up to date before the first sweep so the broadphase can find the
    // mesh.
    world.updateAabbs();
    btSphereShape sphere(radius);

    CollisionResults results(4);
    const std::uint64_t allocationsBefore = g_allocations.load();
    auto start = Clock::now();
    int ourHits = 0;
    for (const Segment& s : segments) {
        const Vec3 v = Minus(s.end, s.start);
        Vec3 d = v;
        d.Normalize();
        results.Reset(1e9f);
        results.BeginQuery();
        ourHits += tree.SphereCast(s.start, v, d, Vec3(1 / v.x, 1 / v.y, 1 / v.z), radius, nullptr, results);
    }
    const double ourTime = Seconds(start);
    const std::uint64_t allocations = g_allocations.load() - allocationsBefore;
    start = Clock::now();
    int theirHits = 0;
    for (const Segment& s : segments) {
        // Both ends keep the identity rotation and differ only in origin, so the sphere is swept
        // in a straight line without turning.
        btTransform from, to;
        from.setIdentity();
        to.setIdentity();
        from.setOrigin(btVector3(s.start.x, s.start.y, s.start.z));
        to.setOrigin(btVector3(s.end.x, s.end.y, s.end.z));
        btCollisionWorld::ClosestConvexResultCallback callback(from.getOrigin(), to.getOrigin());
        world.convexSweepTest(&sphere, from, to, callback);
        theirHits += callback.hasHit();
    }
    const double bulletTime = Seconds(start);
    // Removed before the function returns so the world holds no pointer to the object as the
    // locals are destroyed.
    world.removeCollisionObject(&object);
    const double n = double(segments.size());
    std::printf("sphere casts (radius %.1f) onto the height map, %zu casts\n", double(radius),
                segments.size());
    std::printf("  casts/s: tree %.0f, Bullet convexSweepTest %.0f; tree/Bullet %.2fx (goal >= 2x)\n",
                n / ourTime, n / bulletTime, bulletTime / ourTime);
    std::printf("  hits: tree %d, Bullet %d; allocations while casting: %llu\n", ourHits, theirHits,
                static_cast<unsigned long long>(allocations));
}

// Places 1,000 copies of one sphere at random points in a 200-unit cube, each both in the object
// table under IDs 1 to 1,000 and as a Bullet object sharing one mesh shape built from the same
// triangles, then casts 5,000 segments with both ends random in the cube through each.
void ObjectsRun(std::mt19937& random) {
    constexpr int kObjects = 1000;
    std::uniform_real_distribution<float> place(-100.0f, 100.0f);
    cObject3D shapeSource;
    shapeSource.CreateSphere(2, 12, 16);
    const std::vector<Triangle> triangles = FacesOf(shapeSource);
    BulletTriangles bullet(triangles);
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &configuration);
    std::vector<std::unique_ptr<btCollisionObject>> bodies;
    for (int i = 0; i < kObjects; ++i) {
        const Vec3 p(place(random), place(random), place(random));
        auto* object = new cObject3D();
        object->CreateSphere(2, 12, 16);
        object->SetPosition(p.x, p.y, p.z);
        InsertObject(object, std::uint32_t(i + 1));
        auto body = std::make_unique<btCollisionObject>();
        body->setCollisionShape(bullet.shape.get());
        btTransform t;
        t.setIdentity();
        t.setOrigin(btVector3(p.x, p.y, p.z));
        body->setWorldTransform(t);
        world.addCollisionObject(body.get());
        bodies.push_back(std::move(body));
    }
    world.updateAabbs();
    std::vector<Segment> segments;
    for (int i = 0; i < 5000; ++i)
        segments.push_back({Vec3(place(random), place(random), place(random)),
                            Vec3(place(random), place(random), place(random))});

    // Called before the allocation counter is read, so the results' one-time creation is not
    // counted as a cast allocation.
    ObjectCastResults(); // made once, on first use
    const std::uint64_t allocationsBefore = g_allocations.load();
    auto start = Clock::now();
    int ourHits = 0;
    for (const Segment& s : segments)
        ourHits +=
            OBJECTRAYCAST_L_L_F_F_F_F_F_F(0, s.start.x, s.start.y, s.start.z, s.end.x, s.end.y, s.end.z) != 0;
    const double ourTime = Seconds(start);
    const std::uint64_t allocations = g_allocations.load() - allocationsBefore;
    start = Clock::now();
    int theirHits = 0;
    for (const Segment& s : segments) {
        const btVector3 from(s.start.x, s.start.y, s.start.z), to(s.end.x, s.end.y, s.end.z);
        btCollisionWorld::ClosestRayResultCallback callback(from, to);
        world.rayTest(from, to, callback);
        theirHits += callback.hasHit();
    }
    const double bulletTime = Seconds(start);
    // The bodies leave the world before the vector that owns them is destroyed.
    for (auto& body : bodies) world.removeCollisionObject(body.get());
    // Clears the table that InsertObject filled, so no objects outlive this run.
    DeleteAllObjects();
    const double n = double(segments.size());
    std::printf("rays with ID 0 over %d objects of %zu triangles, %zu rays\n", kObjects, triangles.size(),
                segments.size());
    std::printf("  rays/s: OBJECTRAYCAST %.0f, Bullet rayTest %.0f; ours/Bullet %.2fx (goal >= 1.0x)\n",
                n / ourTime, n / bulletTime, bulletTime / ourTime);
    std::printf("  hits: ours %d, Bullet %d (Bullet also hits back faces); allocations while casting: %llu\n",
                ourHits, theirHits, static_cast<unsigned long long>(allocations));
}

} // namespace

// The fixed seed gives the same map, soup and segments on every run; one generator feeds every
// run, so the order of the runs decides what each one draws.
int main() {
    std::mt19937 random(7);
    std::vector<std::uint16_t> samples(224 * 224);
    // Keeps the low 16 bits of each 32-bit draw, covering the whole sample range.
    for (std::uint16_t& s : samples) s = std::uint16_t(random() % 65536);
    cObject3D map;
    map.CreateFromHeightSamples(samples.data(), 224, 224, 200, 20, 200, 2, 1);
    const std::vector<Triangle> mapTriangles = FacesOf(map);
    // 100,000 rays dropping from y 30 to y -5 across a 200 by 200 square over the map.
    RayRun("height map", mapTriangles, Segments(random, 100, -5, 30, 100000));

    std::uniform_real_distribution<float> place(-50.0f, 50.0f), edge(-1.5f, 1.5f);
    std::vector<Triangle> soup;
    // Each soup triangle has a corner anywhere in a 100-unit cube and its other two corners within
    // 1.5 of it on each axis, giving small scattered triangles.
    for (int i = 0; i < 100000; ++i) {
        const Vec3 a(place(random), place(random), place(random));
        soup.push_back({a, Vec3(a.x + edge(random), a.y + edge(random), a.z + edge(random)),
                        Vec3(a.x + edge(random), a.y + edge(random), a.z + edge(random))});
    }
    std::shuffle(soup.begin(), soup.end(), random);
    // Rays fall from y 50 to y -50 across the soup's own 100 by 100 span, so they cross the whole
    // cube.
    RayRun("shuffled soup", soup, Segments(random, 50, -50, 50, 100000));

    // Sphere casts reuse the map's triangles with 20,000 fresh segments over the same area and a
    // radius of 1.
    SphereRun(mapTriangles, Segments(random, 100, -5, 30, 20000), 1.0f);
    ObjectsRun(random);
    return 0;
}
