// The collision faces' segment and swept-sphere rules, the box tree's construction and the cast
// results store's finish, each against hand-computed values.
#include "scene3d/collision_results.h"
#include "scene3d/collision_tree.h"
#include "scene3d/face.h"
#include "scene3d/object3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace QEL;

namespace {

// A triangle in the plane z = h facing +z, covering the square -1..1 around the axis.
Face Tri(float h, std::int32_t id) {
    Face face;
    // Its hypotenuse x + y = 2 passes through (1, 1). A failed Set is recorded, but the face is
    // still returned.
    EXPECT_TRUE(face.Set(id, Vec3(-1, -1, h), Vec3(-1, 3, h), Vec3(3, -1, h)));
    return face;
}

void ExpectVec(const Vec3& v, float x, float y, float z, float tolerance = 1e-5f) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

Vec3 Sub(const Vec3& a, const Vec3& b) {
    return Vec3(a.x - b.x, a.y - b.y, a.z - b.z);
}

Vec3 Unit(Vec3 v) {
    v.Normalize();
    return v;
}

int CountLeaves(const CollisionNode* node) {
    // A node counts as one leaf; otherwise both children are counted recursively.
    return node->IsLeaf() ? 1 : CountLeaves(node->first) + CountLeaves(node->second);
}

int CountFaces(const Face* face) {
    int n = 0;
    for (; face; face = face->next) ++n;
    return n;
}

// n copies of one triangle, chained.
Face* Copies(int n) {
    Face* head = nullptr;
    for (int i = 0; i < n; ++i) {
        // Every copy has identical geometry, so all centroids coincide; only the ids 0..n−1
        // differ.
        Face* face = new Face(Tri(0.0f, i));
        face->next = head;
        head = face;
    }
    return head;
}

} // namespace

TEST(CollisionFace, SegmentRules) {
    const Face face = Tri(0.0f, 7);
    struct Case {
        const char* what;
        Vec3 start, end;
        bool hit;
        float distance;
    } cases[] = {
        {"straight down onto the front", {0, 0, 1}, {0, 0, -1}, true, 1.0f},
        {"from behind the face", {0, 0, -1}, {0, 0, 1}, false, 0},
        {"lying in the plane", {-0.5f, 0, 0}, {0.5f, 0, 0}, false, 0},
        {"end 5e-7 above the plane", {0, 0, 1}, {0, 0, 5e-7f}, true, 1.0f},
        {"end 2e-6 above the plane", {0, 0, 1}, {0, 0, 2e-6f}, false, 0},
        {"outside the triangle", {2, 2, 1}, {2, 2, -1}, false, 0},
        {"slanted", {0, 0, 3}, {0.6f, 0.8f, -2}, true, 3.0f / 5.0f * std::sqrt(0.36f + 0.64f + 25.0f)},
    };
    // 5e-7 past the end still hits while 2e-6 misses, so the end tolerance lies between the two;
    // an end inside the plane or behind the face does not count.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CollisionResults results(4);
        results.Reset(1e9f);
        const Vec3 v = Sub(c.end, c.start);
        ASSERT_EQ(face.RayCast(c.start, v, Unit(v), results), c.hit);
        if (c.hit) {
            EXPECT_NEAR(results.GetEntry(0).distance, c.distance, 1e-5f);
            EXPECT_EQ(results.GetEntry(0).faceId, 7);
        }
    }
}

TEST(CollisionFace, OfEqualHitsTheFirstStaysAndAPenetratingSphereBeatsEveryHit) {
    const Face first = Tri(0.0f, 1);
    const Face second = Tri(0.0f, 2);
    CollisionResults results(4);
    results.Reset(1e9f);
    const Vec3 s(0, 0, 1), v(0, 0, -2);
    EXPECT_TRUE(first.RayCast(s, v, Unit(v), results));
    // An equal distance does not replace the stored hit, so the second face reports false and id 1
    // stays.
    EXPECT_FALSE(second.RayCast(s, v, Unit(v), results));
    EXPECT_EQ(results.GetEntry(0).faceId, 1);

    // A sphere of radius 1 at height 2 hits a face at 0 after 1; the one at 1.5 it already cuts
    // by 0.5 reports -0.5, and that stays against the later positive hit.
    results.Reset(1e9f);
    const Face low = Tri(0.0f, 3);
    const Face cut = Tri(1.5f, 4);
    // The cast covers 3 units; the reported point is the sphere centre at contact, (0, 0, 1) for
    // the face at 0.
    const Vec3 centre(0, 0, 2), down(0, 0, -3);
    EXPECT_TRUE(low.SphereCast(centre, down, Unit(down), 1.0f, nullptr, results));
    EXPECT_FLOAT_EQ(results.GetEntry(0).distance, 1.0f);
    ExpectVec(results.GetEntry(0).point, 0, 0, 1);
    EXPECT_TRUE(cut.SphereCast(centre, down, Unit(down), 1.0f, nullptr, results));
    EXPECT_FLOAT_EQ(results.GetEntry(0).distance, -0.5f);
    EXPECT_EQ(results.GetEntry(0).faceId, 4);
    // The centre is pushed out to 1.5 + 1 = 2.5.
    ExpectVec(results.GetEntry(0).point, 0, 0, 2.5f);
    // Offered, but not closer: the store keeps the penetrating contact.
    low.SphereCast(centre, down, Unit(down), 1.0f, nullptr, results);
    EXPECT_EQ(results.GetEntry(0).faceId, 4);
}

TEST(CollisionFace, SphereContacts) {
    const Face face = Tri(0.0f, 1);
    // A centre 0.5 beside the edge touches it when 1·1 − 0.5·0.5 = 0.75 under the square root; the
    // centre is then at z ≈ 0.866, having travelled ≈ 2.134.
    const float edgeT = 3.0f - std::sqrt(0.75f);
    struct Case {
        const char* what;
        Vec3 start, end;
        float radius;
        bool hit;
        Vec3 point, normal;
        float distance;
    } cases[] = {
        {"onto the interior", {0, 0, 3}, {0, 0, -1}, 1.0f, true, {0, 0, 1}, {0, 0, 1}, 2.0f},
        {"moving away", {0, 0, 3}, {0, 0, 5}, 1.0f, false, {}, {}, 0},
        {"stopping short", {0, 0, 3}, {0, 0, 1.5f}, 1.0f, false, {}, {}, 0},
        {"wholly behind", {0, 0, -3.5f}, {0, 0, -4}, 1.0f, false, {}, {}, 0},
        // Past the edge x = -1: the contact point is the edge point nearest the plane contact.
        {"past an edge",
         {-1.5f, 0, 3},
         {-1.5f, 0, -1},
         1.0f,
         true,
         {-1.5f, 0, 3 - edgeT},
         {-0.5f, 0, 3 - edgeT},
         edgeT},
        {"past a corner",
         {-1.6f, -1.8f, 3},
         {-1.6f, -1.8f, -1},
         1.25f,
         true,
         {-1.6f, -1.8f, 0.75f},
         {-0.48f, -0.64f, 0.6f},
         2.25f},
        {"clear of the corner", {-1.6f, -1.8f, 3}, {-1.6f, -1.8f, -1}, 1.0f, false, {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CollisionResults results(4);
        results.Reset(1e9f);
        const Vec3 v = Sub(c.end, c.start);
        ASSERT_EQ(face.SphereCast(c.start, v, Unit(v), c.radius, nullptr, results), c.hit);
        if (!c.hit) continue;
        const CollisionResults::Entry& e = results.GetEntry(0);
        ExpectVec(e.point, c.point.x, c.point.y, c.point.z);
        ExpectVec(e.normal, c.normal.x, c.normal.y, c.normal.z);
        EXPECT_NEAR(e.distance, c.distance, 1e-5f);
    }
}

TEST(CollisionFace, ScaledSphereMeetsTheScaledPlane) {
    // The face at z = 1 stored unscaled; the object is scaled 2 on z, so its plane is at 2.
    const Face face = Tri(1.0f, 1);
    const Vec3 scale(1, 1, 2);
    CollisionResults results(4);
    results.Reset(1e9f);
    const Vec3 s(0, 0, 5), v(0, 0, -5);
    ASSERT_TRUE(face.SphereCast(s, v, Unit(v), 1.0f, &scale, results));
    ExpectVec(results.GetEntry(0).point, 0, 0, 3);
    ExpectVec(results.GetEntry(0).normal, 0, 0, 1);
    // The centre stops at 2 + 1 = 3, after travelling 5 − 3.
    EXPECT_FLOAT_EQ(results.GetEntry(0).distance, 2.0f);
}

TEST(CollisionTreeBuild, LeafLimitsCentroidDealAndRadius) {
    struct Case {
        int faces, limit;
        int leaves;
    } cases[] = {{8, 8, 1}, {9, 8, 2}, {2, 1, 1}, {3, 1, 2}, {50, 50, 1}, {51, 50, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.faces << " faces, limit " << c.limit);
        CollisionTree tree;
        tree.facesPerLeaf = c.limit;
        tree.MakeFromFaces(Copies(c.faces));
        EXPECT_GE(tree.facesPerLeaf, 2);
        EXPECT_EQ(CountLeaves(tree.GetRoot()), c.leaves);
        if (c.leaves == 2) {
            // One centroid for every face: dealt alternately, the first to the first child.
            EXPECT_EQ(CountFaces(tree.GetRoot()->first->faces), (c.faces + 1) / 2);
            EXPECT_EQ(CountFaces(tree.GetRoot()->second->faces), c.faces / 2);
        }
    }

    CollisionTree tree;
    auto* far = new Face();
    ASSERT_TRUE(far->Set(0, Vec3(0, 0, 0), Vec3(3, 4, 0), Vec3(1, 0, 0)));
    tree.MakeFromFaces(far);
    // 5 is the length of (3, 4, 0), the vertex farthest from the origin.
    EXPECT_FLOAT_EQ(tree.radius, 5.0f);
    // Padded by 1e-4 on every side.
    EXPECT_FLOAT_EQ(tree.GetRoot()->box.maxY, 4.0001f);
    EXPECT_FLOAT_EQ(tree.GetRoot()->box.minX, -0.0001f);
    // The bounding sphere grows with the object's largest scale.
    EXPECT_TRUE(tree.SegmentMissesBounds(Vec3(0, 8, 0), Vec3(1, 0, 0), Vec3(1, 0, 0), 1.0f));
    EXPECT_FALSE(tree.SegmentMissesBounds(Vec3(0, 8, 0), Vec3(1, 0, 0), Vec3(1, 0, 0), 2.0f));
    // Adding the cast sphere's extra size to radius 5 also reaches past 8.
    EXPECT_FALSE(tree.SphereMissesBounds(Vec3(0, 8, 0), Vec3(1, 0, 0), Vec3(1, 0, 0), 3.5f, 1.0f));
}

TEST(CollisionTreeBuild, SplitsSeparateDistantFaces) {
    // Two clusters along x: the midpoint split puts each in its own child.
    Face* head = nullptr;
    for (int i = 0; i < 12; ++i) {
        auto* face = new Face();
        const float x = i < 6 ? 0.0f : 100.0f;
        ASSERT_TRUE(face->Set(i, Vec3(x, 0, float(i)), Vec3(x, 1, float(i)), Vec3(x + 1, 0, float(i))));
        face->next = head;
        head = face;
    }
    CollisionTree tree;
    tree.MakeFromFaces(head);
    const CollisionNode* root = tree.GetRoot();
    ASSERT_FALSE(root->IsLeaf());
    // The high cluster at x 100..101 goes to first and the low one at 0..1 to second.
    EXPECT_GT(root->first->box.minX, 50.0f);
    EXPECT_LT(root->second->box.maxX, 50.0f);
}

TEST(CollisionObjectTree, HeightMapsTakeFiftyFacesALeafAndCollisionOffKeepsNone) {
    cObject3D map;
    map.CreateFromHeightSamples(nullptr, 4, 4, 3, 1, 3, 0, 1);
    // The height map gets no tree until collision is switched on.
    EXPECT_EQ(map.collisionTree, nullptr);
    map.SetCollisionMode(1);
    ASSERT_NE(map.collisionTree, nullptr);
    EXPECT_EQ(map.collisionTree->facesPerLeaf, 50);

    cObject3D box;
    box.CreateBox(2, 2, 2);
    ASSERT_NE(box.collisionTree, nullptr);
    EXPECT_EQ(box.collisionTree->facesPerLeaf, 8);
    const CollisionTree* first = box.collisionTree.get();
    box.SetCollisionMode(0);
    EXPECT_EQ(box.collisionTree.get(), first); // the tree stays with collision off
    CollisionResults results(4);
    results.Reset(1e9f);
    const Vec3 s(0, 0, -5), v(0, 0, 10);
    // With collision off the object reports no hit even though its tree exists.
    EXPECT_FALSE(box.RayCast(s, v, Unit(v), results));
    box.SetCollisionMode(1);
    EXPECT_EQ(box.collisionTree.get(), first);
    EXPECT_TRUE(box.RayCast(s, v, Unit(v), results));
    box.SetCollisionMode(0);
    // Rebuilding while collision is off drops the tree.
    box.CreateBox(1, 1, 1);
    EXPECT_EQ(box.collisionTree, nullptr);
}

TEST(CollisionResultsStore, FinishTable) {
    struct Case {
        const char* what;
        Vec3 point, normal, end, v;
        Vec3 finalPoint, bounce, slide;
    } cases[] = {
        {"head-on", {0, 0, 0}, {0, 0, 2}, {0, 0, -1}, {0, 0, -2}, {0, 0, 1e-4f}, {0, 0, 2}, {0, 0, 1e-4f}},
        {"slanted, relative push-out",
         {10, 0, 0},
         {1, 0, 0},
         {9, 5, 0},
         {-2, 5, 0},
         {10.0002f, 0, 0},
         {2, 5, 0},
         {10.0002f, 5, 0}},
        {"end in front: the end itself",
         {0, 0, 0},
         {0, 1, 0},
         {0, 1, 0},
         {0, 2, 0},
         {0, 1e-4f, 0},
         {0, -2, 0},
         {0, 1, 0}},
        {"negative coordinates push along the normal too",
         {-10, -20, 0},
         {0, -1, 0},
         {-10, -15, 0},
         {0, 15, 0},
         {-10, -20.0003f, 0},
         {0, -15, 0},
         {-10, -20.0003f, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CollisionResults results(4);
        results.Reset(1e9f);
        results.AddHit(c.point, c.normal, 1.0f, 0);
        results.Finish(c.end, c.v, true);
        const CollisionResults::Entry& e = results.GetEntry(0);
        EXPECT_EQ(results.GetCount(), 1);
        EXPECT_NEAR(e.normal.Length(), 1.0f, 1e-6f);
        ExpectVec(e.point, c.finalPoint.x, c.finalPoint.y, c.finalPoint.z, 2e-6f);
        ExpectVec(e.bounce, c.bounce.x, c.bounce.y, c.bounce.z);
        ExpectVec(e.slide, c.slide.x, c.slide.y, c.slide.z, 2e-6f);
    }
}

TEST(CollisionResultsStore, ScaledHitsAndCapacities) {
    CollisionResults results(4);
    results.Reset(1e9f);
    results.BeginQuery();
    // A query divided by scale (2, 1, 1) starting at (5, 0, 0) there: (10, 0, 0) unscaled.
    results.SetScale(Vec3(2, 1, 1), Vec3(5, 0, 0));
    // After BeginQuery and SetScale, even 1e12 counts as closer than the 1e9 given to Reset.
    EXPECT_TRUE(results.IsCloser(1e12f));
    results.AddHit(Vec3(1, 0, 0), Vec3(1, 0, 0), 4.0f, 3);
    // Stored values are mapped back by the scale: point x 1 → 2, normal x 1 → 0.5, distance 4 → 8.
    ExpectVec(results.GetEntry(0).point, 2, 0, 0);
    ExpectVec(results.GetEntry(0).normal, 0.5f, 0, 0);
    EXPECT_FLOAT_EQ(results.GetEntry(0).distance, 8.0f);
    EXPECT_TRUE(results.TransformNewHit(Quat(), 9, Vec3(0, 1, 0)));
    // Only a hit not yet transformed takes the object id and offset, so a second call is refused
    // and the offset is added once: (2, 0, 0) → (2, 1, 0).
    EXPECT_FALSE(results.TransformNewHit(Quat(), 9, Vec3(0, 1, 0)));
    ExpectVec(results.GetEntry(0).point, 2, 1, 0);
    EXPECT_EQ(results.GetEntry(0).objectId, 9u);

    // Requested capacity is clamped into 1..500.
    EXPECT_EQ(CollisionResults(0).GetCapacity(), 1);
    EXPECT_EQ(CollisionResults(900).GetCapacity(), 500);
    CollisionResults small(1);
    EXPECT_EQ(small.GetEntry(0).point.x, 0.0f);
    small.Resize(2);
    // Asking for 2 from capacity 1 gives 4.
    EXPECT_EQ(small.GetCapacity(), 4);
    // Indexes outside 0..capacity−1 give null.
    EXPECT_EQ(small.Find(4), nullptr);
    EXPECT_EQ(small.Find(-1), nullptr);
    EXPECT_FLOAT_EQ(small.Find(0)->distance, 1e9f);
    EXPECT_FLOAT_EQ(small.Find(3)->distance, 0.0f);
}
