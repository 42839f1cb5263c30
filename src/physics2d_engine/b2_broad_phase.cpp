/*
 * Implements a dynamic AABB tree over a growable node array, together with a broad phase wrapping
 * it. Free nodes are chained through parentOrNext and marked with height -1, and a full array
 * doubles. Leaves hold fattened boxes and user data. Insertion descends by perimeter cost, and
 * Refit walks back to the root recomputing heights and boxes, rotating nodes that are out of
 * balance. The broad phase counts proxies and buffers the ids of created or re-inserted proxies;
 * QueryCallback records ordered proxy pairs into a doubling pair buffer.
 */
#include "physics2d_engine/b2_broad_phase.h"

namespace QEL {

b2DynamicTree::b2DynamicTree() {
    root_ = b2_nullNode;
    nodeCapacity_ = 16;
    nodeCount_ = 0;
    nodes_ = static_cast<b2TreeNode*>(b2Alloc(nodeCapacity_ * static_cast<int32_t>(sizeof(b2TreeNode))));
    // Zeroing first leaves no field of a free node uninitialised. The loop then chains every node
    // into the free list, with the last one ending it.
    std::memset(static_cast<void*>(nodes_), 0, static_cast<size_t>(nodeCapacity_) * sizeof(b2TreeNode));
    for (int32_t i = 0; i < nodeCapacity_ - 1; ++i) {
        nodes_[i].parentOrNext = i + 1;
        nodes_[i].height = -1;
    }
    nodes_[nodeCapacity_ - 1].parentOrNext = b2_nullNode;
    nodes_[nodeCapacity_ - 1].height = -1;
    freeList_ = 0;
}

b2DynamicTree::~b2DynamicTree() {
    b2Free(nodes_);
}

int32_t b2DynamicTree::AllocateNode() {
    // An empty free list means every slot is used, so nodeCount_ equals the capacity and copying
    // nodeCount_ nodes copies them all. At 16 full nodes the array grows to 32, nodes 16 to 31 are
    // chained, and freeList_ becomes 16.
    if (freeList_ == b2_nullNode) {
        b2TreeNode* oldNodes = nodes_;
        int32_t capacity = nodeCapacity_ * 2;
        nodes_ = static_cast<b2TreeNode*>(b2Alloc(capacity * static_cast<int32_t>(sizeof(b2TreeNode))));
        std::memcpy(static_cast<void*>(nodes_), oldNodes,
                    static_cast<size_t>(nodeCount_) * sizeof(b2TreeNode));
        b2Free(oldNodes);
        nodeCapacity_ = capacity;
        for (int32_t i = nodeCount_; i < nodeCapacity_ - 1; ++i) {
            nodes_[i].parentOrNext = i + 1;
            nodes_[i].height = -1;
        }
        nodes_[nodeCapacity_ - 1].parentOrNext = b2_nullNode;
        nodes_[nodeCapacity_ - 1].height = -1;
        freeList_ = nodeCount_;
    }
    int32_t nodeId = freeList_;
    b2TreeNode& node = nodes_[nodeId];
    freeList_ = node.parentOrNext;
    // A fresh node is detached, childless and a leaf (height 0) until its caller links it.
    node.parentOrNext = b2_nullNode;
    node.child1 = b2_nullNode;
    node.child2 = b2_nullNode;
    node.height = 0;
    node.userData = nullptr;
    ++nodeCount_;
    return nodeId;
}

// Height -1 marks the node as free again, and it becomes the next one handed out.
void b2DynamicTree::FreeNode(int32_t nodeId) {
    nodes_[nodeId].parentOrNext = freeList_;
    nodes_[nodeId].height = -1;
    freeList_ = nodeId;
    --nodeCount_;
}

int32_t b2DynamicTree::CreateProxy(const b2AABB& aabb, void* userData) {
    int32_t proxyId = AllocateNode();
    // The stored box is fattened by b2_aabbExtension on every side so small motions stay inside
    // it.
    b2Vec2 r(b2_aabbExtension, b2_aabbExtension);
    nodes_[proxyId].aabb.lowerBound = aabb.lowerBound - r;
    nodes_[proxyId].aabb.upperBound = aabb.upperBound + r;
    nodes_[proxyId].userData = userData;
    nodes_[proxyId].height = 0;
    InsertLeaf(proxyId);
    return proxyId;
}

void b2DynamicTree::DestroyProxy(int32_t proxyId) {
    RemoveLeaf(proxyId);
    FreeNode(proxyId);
}

bool b2DynamicTree::MoveProxy(int32_t proxyId, const b2AABB& aabb, const b2Vec2& displacement) {
    // A new box still inside the fat box leaves the tree unchanged and reports false.
    if (nodes_[proxyId].aabb.Contains(aabb)) return false;
    RemoveLeaf(proxyId);
    b2AABB b = aabb;
    b2Vec2 r(b2_aabbExtension, b2_aabbExtension);
    b.lowerBound = b.lowerBound - r;
    b.upperBound = b.upperBound + r;
    // The box is stretched further along the motion only: a negative component widens the lower
    // bound, a positive one the upper bound.
    b2Vec2 d = b2_aabbMultiplier * displacement;
    if (d.x < 0.0f) {
        b.lowerBound.x += d.x;
    } else {
        b.upperBound.x += d.x;
    }
    if (d.y < 0.0f) {
        b.lowerBound.y += d.y;
    } else {
        b.upperBound.y += d.y;
    }
    nodes_[proxyId].aabb = b;
    InsertLeaf(proxyId);
    return true;
}

void b2DynamicTree::Refit(int32_t index) {
    while (index != b2_nullNode) {
        // A node whose children differ in height by more than one level is rotated first. The
        // test is made here rather than behind a call on every level: it rarely rotates.
        const b2TreeNode& a = nodes_[index];
        // Only an internal node of height 2 or more is checked, so both of its children are real
        // nodes.
        if (!a.IsLeaf() && a.height >= 2) {
            int32_t balance = nodes_[a.child2].height - nodes_[a.child1].height;
            // Rotate returns the risen node, and the refit continues from it so its box and height
            // are rebuilt.
            if (balance > 1 || balance < -1) index = Rotate(index, balance > 1);
        }
        b2TreeNode& node = nodes_[index];
        const b2TreeNode& child1 = nodes_[node.child1];
        const b2TreeNode& child2 = nodes_[node.child2];
        node.height = 1 + b2MaxT(child1.height, child2.height);
        node.aabb.Combine(child1.aabb, child2.aabb);
        index = node.parentOrNext;
    }
}

void b2DynamicTree::InsertLeaf(int32_t leaf) {
    if (root_ == b2_nullNode) {
        root_ = leaf;
        nodes_[root_].parentOrNext = b2_nullNode;
        return;
    }
    // Find the best sibling by the perimeter cost.
    b2AABB leafAABB = nodes_[leaf].aabb;
    int32_t index = root_;
    while (!nodes_[index].IsLeaf()) {
        int32_t child1 = nodes_[index].child1;
        int32_t child2 = nodes_[index].child2;
        float area = nodes_[index].aabb.GetPerimeter();
        b2AABB combined;
        combined.Combine(nodes_[index].aabb, leafAABB);
        float combinedArea = combined.GetPerimeter();
        // cost is the price of pairing the leaf with this whole node. inheritanceCost is the
        // growth of this node's perimeter, which any descent also pays.
        float cost = 2.0f * combinedArea;
        float inheritanceCost = 2.0f * (combinedArea - area);

        auto childCost = [&](int32_t child) {
            b2AABB aabb;
            aabb.Combine(leafAABB, nodes_[child].aabb);
            if (nodes_[child].IsLeaf()) return aabb.GetPerimeter() + inheritanceCost;
            // An internal child is charged only its own perimeter growth, while a leaf child is
            // charged the full perimeter of the new parent.
            return aabb.GetPerimeter() - nodes_[child].aabb.GetPerimeter() + inheritanceCost;
        };
        float cost1 = childCost(child1);
        float cost2 = childCost(child2);
        // Stops when making a sibling of this node is cheaper than descending into either child.
        if (cost < cost1 && cost < cost2) break;
        index = cost1 < cost2 ? child1 : child2;
    }
    int32_t sibling = index;

    int32_t oldParent = nodes_[sibling].parentOrNext;
    int32_t newParent = AllocateNode();
    nodes_[newParent].parentOrNext = oldParent;
    nodes_[newParent].userData = nullptr;
    nodes_[newParent].aabb.Combine(leafAABB, nodes_[sibling].aabb);
    nodes_[newParent].height = nodes_[sibling].height + 1;
    if (oldParent != b2_nullNode) {
        if (nodes_[oldParent].child1 == sibling) {
            nodes_[oldParent].child1 = newParent;
        } else {
            nodes_[oldParent].child2 = newParent;
        }
    } else {
        root_ = newParent;
    }
    nodes_[newParent].child1 = sibling;
    nodes_[newParent].child2 = leaf;
    nodes_[sibling].parentOrNext = newParent;
    nodes_[leaf].parentOrNext = newParent;
    // The new parent's box and height were already set; Refit fixes every ancestor above it.
    Refit(nodes_[leaf].parentOrNext);
}

void b2DynamicTree::RemoveLeaf(int32_t leaf) {
    // Removing the only leaf empties the tree.
    if (leaf == root_) {
        root_ = b2_nullNode;
        return;
    }
    int32_t parent = nodes_[leaf].parentOrNext;
    int32_t grandParent = nodes_[parent].parentOrNext;
    int32_t sibling = nodes_[parent].child1 == leaf ? nodes_[parent].child2 : nodes_[parent].child1;
    if (grandParent != b2_nullNode) {
        if (nodes_[grandParent].child1 == parent) {
            nodes_[grandParent].child1 = sibling;
        } else {
            nodes_[grandParent].child2 = sibling;
        }
        nodes_[sibling].parentOrNext = grandParent;
        // The parent is freed and the sibling takes its slot in the grandparent; boxes are
        // refitted from the grandparent up.
        FreeNode(parent);
        Refit(grandParent);
    } else {
        // When the parent was the root, the sibling becomes the root and no ancestors are left to
        // refit.
        root_ = sibling;
        nodes_[sibling].parentOrNext = b2_nullNode;
        FreeNode(parent);
    }
}

// The higher child of A (child2 when upIsChild2) takes A's place; A becomes its first child and
// takes the lower of its two children in the slot the risen child left.
int32_t b2DynamicTree::Rotate(int32_t iA, bool upIsChild2) {
    b2TreeNode* A = nodes_ + iA;
    int32_t iUp = upIsChild2 ? A->child2 : A->child1;
    int32_t iOther = upIsChild2 ? A->child1 : A->child2;
    b2TreeNode* up = nodes_ + iUp;
    b2TreeNode* other = nodes_ + iOther;
    int32_t iX = up->child1, iY = up->child2;

    up->child1 = iA;
    up->parentOrNext = A->parentOrNext;
    A->parentOrNext = iUp;
    if (up->parentOrNext != b2_nullNode) {
        if (nodes_[up->parentOrNext].child1 == iA) {
            nodes_[up->parentOrNext].child1 = iUp;
        } else {
            nodes_[up->parentOrNext].child2 = iUp;
        }
    } else {
        root_ = iUp;
    }

    // Worked case: A has child1 of height 1 and child2 (up) of height 3 with X of height 2 and Y
    // of height 1. X is kept by up and Y goes to A, so A gets height 2 and up gets height 3. On
    // equal heights Y is kept.
    bool keepX = nodes_[iX].height > nodes_[iY].height;
    int32_t iKeep = keepX ? iX : iY;
    int32_t iGive = keepX ? iY : iX;
    b2TreeNode* keep = nodes_ + iKeep;
    b2TreeNode* give = nodes_ + iGive;
    up->child2 = iKeep;
    if (upIsChild2) {
        A->child2 = iGive;
    } else {
        A->child1 = iGive;
    }
    give->parentOrNext = iA;
    // A's box must be rebuilt before up's, since up's box contains it.
    A->aabb.Combine(other->aabb, give->aabb);
    up->aabb.Combine(A->aabb, keep->aabb);
    A->height = 1 + b2MaxT(other->height, give->height);
    up->height = 1 + b2MaxT(A->height, keep->height);
    return iUp;
}

b2BroadPhase::b2BroadPhase() {
    moveBuffer_ = static_cast<int32_t*>(b2Alloc(moveCapacity_ * static_cast<int32_t>(sizeof(int32_t))));
    pairBuffer_ =
        static_cast<b2ProxyPair*>(b2Alloc(pairCapacity_ * static_cast<int32_t>(sizeof(b2ProxyPair))));
}

b2BroadPhase::~b2BroadPhase() {
    b2Free(moveBuffer_);
    b2Free(pairBuffer_);
}

int32_t b2BroadPhase::CreateProxy(const b2AABB& aabb, void* userData) {
    int32_t proxyId = tree_.CreateProxy(aabb, userData);
    ++proxyCount_;
    // A new proxy is buffered so it is included in the next pair search.
    BufferMove(proxyId);
    return proxyId;
}

void b2BroadPhase::DestroyProxy(int32_t proxyId) {
    for (int32_t i = 0; i < moveCount_; ++i) {
        // Buffer entries are cleared rather than removed, since the id can be reused by the tree's
        // free list.
        if (moveBuffer_[i] == proxyId) moveBuffer_[i] = b2_nullNode;
    }
    --proxyCount_;
    tree_.DestroyProxy(proxyId);
}

void b2BroadPhase::MoveProxy(int32_t proxyId, const b2AABB& aabb, const b2Vec2& displacement) {
    // Only a proxy that was actually re-inserted is buffered.
    if (tree_.MoveProxy(proxyId, aabb, displacement)) BufferMove(proxyId);
}

void b2BroadPhase::BufferMove(int32_t proxyId) {
    if (moveCount_ == moveCapacity_) {
        int32_t* old = moveBuffer_;
        int32_t capacity = moveCapacity_ * 2;
        moveBuffer_ = static_cast<int32_t*>(b2Alloc(capacity * static_cast<int32_t>(sizeof(int32_t))));
        std::memcpy(moveBuffer_, old, static_cast<size_t>(moveCount_) * sizeof(int32_t));
        b2Free(old);
        moveCapacity_ = capacity;
    }
    moveBuffer_[moveCount_++] = proxyId;
}

bool b2BroadPhase::QueryCallback(int32_t proxyId) {
    // A proxy is never paired with itself.
    if (proxyId == queryProxyId_) return true;
    if (pairCount_ == pairCapacity_) {
        b2ProxyPair* old = pairBuffer_;
        int32_t capacity = pairCapacity_ * 2;
        pairBuffer_ =
            static_cast<b2ProxyPair*>(b2Alloc(capacity * static_cast<int32_t>(sizeof(b2ProxyPair))));
        std::memcpy(pairBuffer_, old, static_cast<size_t>(pairCount_) * sizeof(b2ProxyPair));
        b2Free(old);
        pairCapacity_ = capacity;
    }
    // The smaller id comes first, so the pair found from either proxy's query has the same form.
    pairBuffer_[pairCount_].proxyIdA = b2MinT(proxyId, queryProxyId_);
    pairBuffer_[pairCount_].proxyIdB = b2MaxT(proxyId, queryProxyId_);
    ++pairCount_;
    return true;
}

} // namespace QEL
