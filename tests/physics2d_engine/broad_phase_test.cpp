/*
 * Checks the dynamic AABB tree and the broad phase built on it. Hundreds of proxies are moved,
 * destroyed and recreated at random, and every tree query is compared with a brute-force overlap
 * test on the stored fat boxes. After each round, the tree's heights, balance, parent links and
 * enclosing boxes are checked. Smaller tests cover the fat-box margin and displacement stretch,
 * node-array doubling, and the broad phase's pair reporting from moved proxies. Box turns a centre
 * and half extents into an AABB; Collector and PairRecorder gather the callback results for
 * comparison.
 */
#include "physics2d_engine/b2_broad_phase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <utility>
#include <vector>

using namespace QEL;

namespace {

b2AABB Box(float x, float y, float hx, float hy) {
    b2AABB box;
    box.lowerBound.Set(x - hx, y - hy);
    box.upperBound.Set(x + hx, y + hy);
    return box;
}

struct Collector {
    // Returning true keeps the query going, so every overlapping leaf is reported.
    bool QueryCallback(int32_t id) {
        found.push_back(id);
        return true;
    }
    std::vector<int32_t> found;
};

struct PairRecorder {
    void AddPair(void* a, void* b) {
        // Each pair is stored with its smaller tag first, so the same pair found from either side
        // compares equal after sorting.
        auto x = reinterpret_cast<intptr_t>(a), y = reinterpret_cast<intptr_t>(b);
        pairs.emplace_back(std::min(x, y), std::max(x, y));
    }
    std::vector<std::pair<intptr_t, intptr_t>> pairs;
};

// Heights, boxes and parent links of every inner node agree with its children.
void CheckTree(const b2DynamicTree& tree, int32_t node, int32_t parent) {
    // The root is checked with b2_nullNode as its parent; an empty subtree passes.
    if (node == b2_nullNode) return;
    const b2TreeNode& n = tree.GetNode(node);
    ASSERT_EQ(n.parentOrNext, parent);
    if (n.IsLeaf()) {
        ASSERT_EQ(n.height, 0);
        return;
    }
    const b2TreeNode& c1 = tree.GetNode(n.child1);
    const b2TreeNode& c2 = tree.GetNode(n.child2);
    ASSERT_EQ(n.height, 1 + std::max(c1.height, c2.height));
    // Sibling heights may differ by at most 1, which is the balance the tree keeps after its
    // rotations.
    ASSERT_LE(std::abs(c1.height - c2.height), 1);
    ASSERT_TRUE(n.aabb.Contains(c1.aabb) && n.aabb.Contains(c2.aabb));
    CheckTree(tree, n.child1, node);
    CheckTree(tree, n.child2, node);
}

} // namespace

// The fixed seed makes the random boxes, moves and queries the same on every run.
TEST(DynamicTree, QueriesAfterRandomMovesEqualABruteForceTest) {
    b2DynamicTree tree;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> pos(-50.0f, 50.0f), size(0.1f, 2.0f), step(-3.0f, 3.0f);
    std::vector<int32_t> ids;
    std::vector<b2AABB> tight;
    for (int i = 0; i < 400; ++i) {
        b2AABB box = Box(pos(rng), pos(rng), size(rng), size(rng));
        ids.push_back(tree.CreateProxy(box, nullptr));
        tight.push_back(box);
    }
    for (int round = 0; round < 20; ++round) {
        for (size_t i = 0; i < ids.size(); ++i) {
            b2Vec2 d(step(rng), step(rng));
            b2AABB moved = tight[i];
            moved.lowerBound += d;
            moved.upperBound += d;
            tree.MoveProxy(ids[i], moved, d);
            tight[i] = moved;
            // The fat box always holds the tight one.
            ASSERT_TRUE(tree.GetFatAABB(ids[i]).Contains(moved));
        }
        // Destroy and recreate a few, so that freed nodes are reused.
        for (int k = 0; k < 10; ++k) {
            size_t i = static_cast<size_t>(rng() % ids.size());
            tree.DestroyProxy(ids[i]);
            ids[i] = tree.CreateProxy(tight[i], nullptr);
        }
        CheckTree(tree, tree.GetRoot(), b2_nullNode);
        for (int q = 0; q < 20; ++q) {
            b2AABB query = Box(pos(rng), pos(rng), 5.0f * size(rng), 5.0f * size(rng));
            Collector collector;
            tree.Query(&collector, query);
            std::set<int32_t> expected;
            for (int32_t id : ids) {
                // The expected set uses the fat boxes, because the tree stores and queries those,
                // not the tight ones.
                if (b2TestOverlap(tree.GetFatAABB(id), query)) expected.insert(id);
            }
            std::set<int32_t> found(collector.found.begin(), collector.found.end());
            ASSERT_EQ(found, expected);
            ASSERT_EQ(found.size(), collector.found.size()); // each leaf once
        }
        // A leaf's overlaps: every other leaf a query with its fat box finds, each once.
        for (int q = 0; q < 20; ++q) {
            const int32_t leaf = ids[static_cast<size_t>(rng() % ids.size())];
            Collector fromRoot, fromLeaf;
            tree.Query(&fromRoot, tree.GetFatAABB(leaf));
            // A leaf's overlap query must find what a root query with its fat box finds, minus the
            // leaf itself.
            tree.QueryLeafOverlaps(&fromLeaf, leaf);
            std::set<int32_t> expected(fromRoot.found.begin(), fromRoot.found.end());
            expected.erase(leaf);
            std::set<int32_t> found(fromLeaf.found.begin(), fromLeaf.found.end());
            ASSERT_EQ(found, expected);
            ASSERT_EQ(found.size(), fromLeaf.found.size());
        }
    }
    // 400 leaves in a tree where each inner node has two children need 399 inner nodes: 799 in
    // all. Destroying and recreating proxies leaves the count unchanged.
    EXPECT_EQ(tree.GetNodeCount(), 2 * 400 - 1);
}

// A 2 × 2 box gets a margin of 0.1, giving a fat box of −1.1 to 1.1. Moved by 1 along x, the tight
// box is 0..2, so the fat box becomes −0.1 on the left and 2 + 0.1 + 2 × 1 = 4.1 on the right. The
// y bounds keep the plain margin, since d.y is 0.
TEST(DynamicTree, FatBoxesMarginAndDisplacement) {
    b2DynamicTree tree;
    int32_t id = tree.CreateProxy(Box(0.0f, 0.0f, 1.0f, 1.0f), nullptr);
    const b2AABB& fat = tree.GetFatAABB(id);
    EXPECT_FLOAT_EQ(fat.lowerBound.x, -1.1f);
    EXPECT_FLOAT_EQ(fat.upperBound.y, 1.1f);
    // Within the fat box: nothing changes.
    EXPECT_FALSE(tree.MoveProxy(id, Box(0.05f, 0.0f, 1.0f, 1.0f), b2Vec2(0.05f, 0.0f)));
    // One unit to the right: margin 0.1 all round, plus twice the displacement on the right only.
    EXPECT_TRUE(tree.MoveProxy(id, Box(1.0f, 0.0f, 1.0f, 1.0f), b2Vec2(1.0f, 0.0f)));
    const b2AABB& moved = tree.GetFatAABB(id);
    EXPECT_FLOAT_EQ(moved.lowerBound.x, -0.1f);
    EXPECT_FLOAT_EQ(moved.upperBound.x, 4.1f);
    EXPECT_FLOAT_EQ(moved.lowerBound.y, -1.1f);
    EXPECT_FLOAT_EQ(moved.upperBound.y, 1.1f);
}

// Eight leaves need 8 + 7 = 15 nodes, which fits the initial 16. The ninth needs 17, so the
// capacity doubles to 32.
TEST(DynamicTree, NinthProxyDoublesTheNodes) {
    b2DynamicTree tree;
    EXPECT_EQ(tree.GetNodeCapacity(), 16);
    for (int i = 0; i < 8; ++i)
        tree.CreateProxy(Box(3.0f * static_cast<float>(i), 0.0f, 1.0f, 1.0f), nullptr);
    EXPECT_EQ(tree.GetNodeCount(), 15);
    EXPECT_EQ(tree.GetNodeCapacity(), 16);
    tree.CreateProxy(Box(30.0f, 0.0f, 1.0f, 1.0f), nullptr);
    EXPECT_EQ(tree.GetNodeCount(), 17);
    EXPECT_EQ(tree.GetNodeCapacity(), 32);
}

TEST(BroadPhase, ReportsEachNewPairOnceAndSkipsDestroyedProxies) {
    b2BroadPhase broadPhase;
    auto tag = [](intptr_t n) { return reinterpret_cast<void*>(n); };
    // Boxes that only touch along an edge overlap.
    EXPECT_TRUE(b2TestOverlap(Box(0.0f, 0.0f, 1.0f, 1.0f), Box(2.0f, 0.0f, 1.0f, 1.0f)));
    EXPECT_FALSE(b2TestOverlap(Box(0.0f, 0.0f, 1.0f, 1.0f), Box(2.0f, 2.5f, 1.0f, 1.0f)));
    // 1 and 2 overlap, 2 and 3 overlap through their 0.1 margins, 4 is far away.
    int32_t p1 = broadPhase.CreateProxy(Box(0.0f, 0.0f, 1.0f, 1.0f), tag(1));
    int32_t p2 = broadPhase.CreateProxy(Box(1.5f, 0.0f, 1.0f, 1.0f), tag(2));
    broadPhase.CreateProxy(Box(3.65f, 0.0f, 1.0f, 1.0f), tag(3));
    int32_t p4 = broadPhase.CreateProxy(Box(50.0f, 0.0f, 1.0f, 1.0f), tag(4));
    PairRecorder recorder;
    broadPhase.UpdatePairs(&recorder);
    std::vector<std::pair<intptr_t, intptr_t>> expected = {{1, 2}, {2, 3}};
    std::sort(recorder.pairs.begin(), recorder.pairs.end());
    EXPECT_EQ(recorder.pairs, expected);
    EXPECT_EQ(broadPhase.GetMoveCount(), 0);
    EXPECT_TRUE(broadPhase.TestOverlap(p1, p2));

    // Both moved: found from either side, reported once.
    broadPhase.TouchProxy(p1);
    broadPhase.TouchProxy(p2);
    recorder.pairs.clear();
    broadPhase.UpdatePairs(&recorder);
    std::sort(recorder.pairs.begin(), recorder.pairs.end());
    EXPECT_EQ(recorder.pairs, expected);

    // A proxy destroyed after it was buffered is skipped.
    broadPhase.TouchProxy(p4);
    broadPhase.DestroyProxy(p4);
    recorder.pairs.clear();
    broadPhase.UpdatePairs(&recorder);
    EXPECT_TRUE(recorder.pairs.empty());
    EXPECT_EQ(broadPhase.GetProxyCount(), 3);
}
