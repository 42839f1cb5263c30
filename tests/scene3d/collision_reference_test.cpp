// The collision tree's closest hits against a float64 brute force over every face written by
// numpy (collision_reference.py), for seeded random segments against a triangle soup, a sphere,
// a height map and a model file, with axis-parallel segments starting exactly on box planes.
#include "collision_fixtures.h"
#include "scene3d/collision_results.h"
#include "scene3d/collision_tree.h"
#include "scene3d/face.h"
#include "scene3d/object3d.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace QEL;

namespace {

using QELTest::FacesOf;
using QELTest::Triangle;

// A segment runs from start to end; the ray parameter goes 0..1 along end − start.
struct Segment {
    Vec3 start, end;
};

// 1500 triangles: one corner in the ±5 cube, the others within ±1.5 of it on each axis.
std::vector<Triangle> Soup(std::mt19937& random) {
    std::uniform_real_distribution<float> place(-5.0f, 5.0f), edge(-1.5f, 1.5f);
    std::vector<Triangle> out;
    for (int i = 0; i < 1500; ++i) {
        const Vec3 a(place(random), place(random), place(random));
        out.push_back({a, Vec3(a.x + edge(random), a.y + edge(random), a.z + edge(random)),
                       Vec3(a.x + edge(random), a.y + edge(random), a.z + edge(random))});
    }
    return out;
}

// The tree over the triangles, face ids their indexes; degenerate ones are left out.
std::unique_ptr<CollisionTree> Build(std::vector<Triangle>& triangles, int perLeaf) {
    Face* head = nullptr;
    std::vector<Triangle> kept;
    for (const Triangle& t : triangles) {
        auto* face = new Face();
        // The id is the count kept so far, so a rejected degenerate triangle leaves no gap.
        if (!face->Set(std::int32_t(kept.size()), t[0], t[1], t[2])) {
            delete face;
            continue;
        }
        kept.push_back(t);
        face->next = head;
        head = face;
    }
    triangles = kept;
    auto tree = std::make_unique<CollisionTree>();
    // Set before MakeFromFaces; the build tests show that limits below 2 come out as 2.
    tree->facesPerLeaf = perLeaf;
    tree->MakeFromFaces(head);
    return tree;
}

std::vector<Segment> Segments(const CollisionTree& tree, std::mt19937& random) {
    const AABox& box = tree.GetRoot()->box;
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto inside = [&](const AABox& b) {
        return Vec3(b.minX + (b.maxX - b.minX) * unit(random), b.minY + (b.maxY - b.minY) * unit(random),
                    b.minZ + (b.maxZ - b.minZ) * unit(random));
    };
    // Each segment reaches this far past a on either side; for radius 5 that is 11.
    const float reach = 2.0f * tree.radius + 1.0f;
    std::vector<Segment> out;
    for (int i = 0; i < 250; ++i) {
        const Vec3 a = inside(box), b = inside(box);
        Vec3 d(b.x - a.x, b.y - a.y, b.z - a.z);
        d.Normalize();
        // From outside, through two points of the box, or from inside it.
        const float back = i % 5 == 0 ? 0.0f : reach;
        out.push_back({Vec3(a.x - d.x * back, a.y - d.y * back, a.z - d.z * back),
                       Vec3(a.x + d.x * reach, a.y + d.y * reach, a.z + d.z * reach)});
    }
    // Parallel to two axes, starting exactly on a slab plane of the root or a child: the
    // 0 x infinity of that slab must not decide the test.
    const CollisionNode* nodes[] = {tree.GetRoot(), tree.GetRoot()->first, tree.GetRoot()->second};
    for (int i = 0; i < 60; ++i) {
        const AABox& b = nodes[i % 3] ? nodes[i % 3]->box : box;
        Vec3 s = inside(b);
        // axis is the direction of travel and onAxis the coordinate pinned to a plane: i = 0 runs
        // along x with y pinned, and i = 4 runs along y with z pinned.
        const int axis = i % 3, onAxis = (i + 1) % 3;
        // The plane alternates every three segments: i 0–2 use the max plane, i 3–5 the min plane.
        const float plane = (i / 3) % 2 ? (onAxis == 0   ? b.minX
                                           : onAxis == 1 ? b.minY
                                                         : b.minZ)
                                        : (onAxis == 0   ? b.maxX
                                           : onAxis == 1 ? b.maxY
                                                         : b.maxZ);
        (onAxis == 0 ? s.x : onAxis == 1 ? s.y : s.z) = plane;
        // The direction flips every six segments: i 0–5 have sign −1, so they start at s + reach
        // and run toward the negative side.
        const float sign = (i / 6) % 2 ? 1.0f : -1.0f;
        Vec3 start = s, end = s;
        (axis == 0 ? start.x : axis == 1 ? start.y : start.z) -= sign * reach;
        (axis == 0 ? end.x : axis == 1 ? end.y : end.z) += sign * reach;
        // Each such segment is 2·reach long and centred on s.
        out.push_back({start, end});
    }
    return out;
}

struct Reference {
    double distance; // -1: no hit
    std::vector<int> faces;
};

std::vector<Reference> BruteForce(const std::vector<Triangle>& triangles,
                                  const std::vector<Segment>& segments) {
    // The inner scope closes the stream, flushing it before the tool reads the file.
    QELTest::TempDir dir;
    {
        std::ofstream out(dir / "cases.bin", std::ios::binary);
        auto put = [&](const void* p, std::size_t n) {
            out.write(static_cast<const char*>(p), std::streamsize(n));
        };
        // The layout is: int32 face count, 9 floats per face, int32 segment count, then 6 floats
        // per segment.
        const std::int32_t nf = std::int32_t(triangles.size()), nr = std::int32_t(segments.size());
        // 12 bytes per point, as three floats.
        put(&nf, 4);
        for (const Triangle& t : triangles)
            for (const Vec3& p : t) put(&p, 12);
        put(&nr, 4);
        for (const Segment& s : segments) {
            put(&s.start, 12);
            put(&s.end, 12);
        }
    }
    int status = 0;
    const std::string output =
        QELTest::RunTool({QEL_SYSTEM_PYTHON, QEL_SCENE3D_TEST_DIR "/collision_reference.py",
                          dir / "cases.bin", dir / "hits.txt"},
                         status, dir.Path());
    // On failure the tool's output is printed with the status.
    EXPECT_EQ(status, 0) << output;
    std::vector<Reference> out;
    std::ifstream in(dir / "hits.txt");
    // Each line holds a distance followed by the ids of every face tied for closest, one line per
    // segment.
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        Reference r;
        words >> r.distance;
        for (int id; words >> id;) r.faces.push_back(id);
        out.push_back(r);
    }
    return out;
}

// triangles is taken by value because Build rewrites it.
void Compare(const char* what, std::vector<Triangle> triangles, int perLeaf, std::mt19937& random) {
    SCOPED_TRACE(what);
    const std::unique_ptr<CollisionTree> owner = Build(triangles, perLeaf);
    const CollisionTree& tree = *owner;
    // The segments are built from the tree's boxes, so the tree must exist first.
    const std::vector<Segment> segments = Segments(tree, random);
    // Uses the triangles that Build trimmed, so both sides index the same faces.
    const std::vector<Reference> expected = BruteForce(triangles, segments);
    ASSERT_EQ(expected.size(), segments.size());
    CollisionResults results(4);
    int hits = 0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        SCOPED_TRACE(i);
        const Segment& s = segments[i];
        const Vec3 v(s.end.x - s.start.x, s.end.y - s.start.y, s.end.z - s.start.z);
        Vec3 d = v;
        d.Normalize();
        results.Reset(1e9f);
        results.BeginQuery();
        // For the axis-parallel segments two reciprocals are infinite, which produces the 0 ×
        // infinity on slab planes.
        const bool hit = tree.RayCast(s.start, v, d, Vec3(1.0f / v.x, 1.0f / v.y, 1.0f / v.z), results);
        const Reference& r = expected[i];
        // ASSERT stops the test at the first disagreement about whether a segment hits.
        ASSERT_EQ(hit, r.distance >= 0.0);
        if (!hit) continue;
        ++hits;
        const CollisionResults::Entry& e = results.GetEntry(0);
        // The tolerance is relative (1e-4) beyond distance 1.
        EXPECT_NEAR(e.distance, r.distance, 1e-4 * std::max(1.0, std::fabs(r.distance)));
        // Any face in the tie list is accepted as correct.
        EXPECT_NE(std::find(r.faces.begin(), r.faces.end(), e.faceId), r.faces.end()) << e.faceId;
    }
    // The cases must mostly hit to say anything.
    EXPECT_GT(hits, int(segments.size()) / 4);
}

} // namespace

TEST(CollisionTreeReference, ClosestHitsMatchABruteForceOverEveryFace) {
    std::mt19937 random(2024);
    // One generator feeds all four meshes, so the cases depend on this order.
    Compare("soup", Soup(random), 8, random);

    cObject3D sphere;
    sphere.CreateSphere(6, 24, 32);
    Compare("sphere", FacesOf(sphere), 8, random);

    std::vector<std::uint16_t> samples(40 * 40);
    for (std::uint16_t& sample : samples) sample = std::uint16_t(random() % 65536);
    cObject3D map;
    map.CreateFromHeightSamples(samples.data(), 40, 40, 20, 4, 20, 1, 1);
    // 50 faces per leaf, the value the object tests show height maps use.
    Compare("height map", FacesOf(map), 50, random);

    cObject3D model;
    model.LoadOBJ("raw:/usr/share/assimp/models/OBJ/spider.obj", 0);
    // Without a loaded model there is nothing to compare.
    ASSERT_GT(model.GetMeshCount(), 0u);
    Compare("model", FacesOf(model), 8, random);
}
