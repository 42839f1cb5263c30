#pragma once
// The dynamic tree (a balanced bounding-volume tree of fattened boxes) and the broad phase that
// reports each pair of moved, overlapping proxies once.

#include "physics2d_engine/b2_allocators.h"
#include "physics2d_engine/b2_collision.h"

#include <algorithm>
#include <cstring>

namespace QEL {

constexpr int32_t b2_nullNode = -1;

struct b2TreeNode {
    bool IsLeaf() const { return child1 == b2_nullNode; }
    b2AABB aabb; // fattened
    void* userData;
    int32_t parentOrNext;
    int32_t child1;
    int32_t child2;
    int32_t height; // 0 leaf, -1 free
};

// A stack of node ids with inline room that grows on the heap.
template <int32_t N>
class b2GrowableStack {
public:
    b2GrowableStack() = default;
    ~b2GrowableStack() {
        if (stack_ != array_) b2Free(stack_);
    }
    b2GrowableStack(const b2GrowableStack&) = delete;
    b2GrowableStack& operator=(const b2GrowableStack&) = delete;
    void Push(int32_t element) {
        if (count_ == capacity_) {
            int32_t* old = stack_;
            capacity_ *= 2;
            stack_ = static_cast<int32_t*>(b2Alloc(capacity_ * static_cast<int32_t>(sizeof(int32_t))));
            std::memcpy(stack_, old, static_cast<size_t>(count_) * sizeof(int32_t));
            if (old != array_) b2Free(old);
        }
        stack_[count_++] = element;
    }
    int32_t Pop() { return stack_[--count_]; }
    int32_t GetCount() const { return count_; }

private:
    int32_t array_[N];
    int32_t* stack_ = array_;
    int32_t count_ = 0;
    int32_t capacity_ = N;
};

// Heap room for a tree walk's stack once its inline room is full: Grow copies the count ids
// into twice the capacity and returns the new storage, which it owns.
class b2NodeStackSpill {
public:
    b2NodeStackSpill() = default;
    ~b2NodeStackSpill() {
        if (heap_) b2Free(heap_);
    }
    b2NodeStackSpill(const b2NodeStackSpill&) = delete;
    b2NodeStackSpill& operator=(const b2NodeStackSpill&) = delete;
    int32_t* Grow(const int32_t* ids, int32_t count, int32_t capacity) {
        auto* bigger = static_cast<int32_t*>(b2Alloc(2 * capacity * static_cast<int32_t>(sizeof(int32_t))));
        std::memcpy(bigger, ids, static_cast<size_t>(count) * sizeof(int32_t));
        b2Free(heap_);
        heap_ = bigger;
        return bigger;
    }

private:
    int32_t* heap_ = nullptr;
};

class b2DynamicTree {
public:
    b2DynamicTree();
    ~b2DynamicTree();
    b2DynamicTree(const b2DynamicTree&) = delete;
    b2DynamicTree& operator=(const b2DynamicTree&) = delete;

    int32_t CreateProxy(const b2AABB& aabb, void* userData);
    void DestroyProxy(int32_t proxyId);
    // True when the proxy left its fat box and was reinserted.
    bool MoveProxy(int32_t proxyId, const b2AABB& aabb, const b2Vec2& displacement);

    void* GetUserData(int32_t proxyId) const { return nodes_[proxyId].userData; }
    const b2AABB& GetFatAABB(int32_t proxyId) const { return nodes_[proxyId].aabb; }

    // callback(id) -> bool (false stops) for every leaf whose fat box overlaps aabb.
    template <class T>
    void Query(T* callback, const b2AABB& aabb) const {
        Walk(callback, aabb, b2_nullNode);
    }
    // callback(id) -> bool (false stops) for every other leaf whose fat box overlaps the given
    // leaf's, in an order of its own. Each other leaf lies in one of the subtrees beside the path
    // from the leaf up to the root, and the nodes on that path, whose boxes hold the leaf's and
    // so always overlap it, are never tested: about half the tests of a walk from the root.
    template <class T>
    void QueryLeafOverlaps(T* callback, int32_t leafId) const {
        Walk(callback, nodes_[leafId].aabb, leafId);
    }
    // callback->RayCastCallback(input, id) -> float: 0 stops, above 0 clips, below 0 ignores.
    template <class T>
    void RayCast(T* callback, const b2RayCastInput& input) const {
        b2Vec2 p1 = input.p1, p2 = input.p2;
        b2Vec2 r = p2 - p1;
        r.Normalize();
        b2Vec2 v = b2Cross(1.0f, r);
        b2Vec2 absV = b2Abs(v);
        float maxFraction = input.maxFraction;
        b2AABB segmentAABB;
        {
            b2Vec2 t = p1 + maxFraction * (p2 - p1);
            segmentAABB.lowerBound = b2Min(p1, t);
            segmentAABB.upperBound = b2Max(p1, t);
        }
        b2GrowableStack<256> stack;
        stack.Push(root_);
        while (stack.GetCount() > 0) {
            int32_t nodeId = stack.Pop();
            if (nodeId == b2_nullNode) continue;
            const b2TreeNode* node = nodes_ + nodeId;
            if (!b2TestOverlap(node->aabb, segmentAABB)) continue;
            b2Vec2 c = node->aabb.GetCenter();
            b2Vec2 h = node->aabb.GetExtents();
            float separation = std::fabs(b2Dot(v, p1 - c)) - b2Dot(absV, h);
            if (separation > 0.0f) continue;
            if (node->IsLeaf()) {
                b2RayCastInput subInput;
                subInput.p1 = input.p1;
                subInput.p2 = input.p2;
                subInput.maxFraction = maxFraction;
                float value = callback->RayCastCallback(subInput, nodeId);
                if (value == 0.0f) return;
                if (value > 0.0f) {
                    maxFraction = value;
                    b2Vec2 t = p1 + maxFraction * (p2 - p1);
                    segmentAABB.lowerBound = b2Min(p1, t);
                    segmentAABB.upperBound = b2Max(p1, t);
                }
            } else {
                stack.Push(node->child1);
                stack.Push(node->child2);
            }
        }
    }

    int32_t GetNodeCount() const { return nodeCount_; }
    int32_t GetNodeCapacity() const { return nodeCapacity_; }
    int32_t GetHeight() const { return root_ == b2_nullNode ? 0 : nodes_[root_].height; }
    int32_t GetRoot() const { return root_; }
    const b2TreeNode& GetNode(int32_t id) const { return nodes_[id]; }

private:
    // The walk of both queries: from the root, or, given a leaf, from the subtrees beside its path.
    template <class T>
    void Walk(T* callback, const b2AABB& queryAABB, int32_t leafId) const {
        // An overlapping inner node's second child is visited next without a trip through the
        // stack, and the stack's pointer and count are locals whose address never escapes, so
        // the walk does not wait on memory for them. From the root the order is the plain stack
        // walk's, second child first.
        const b2AABB aabb = queryAABB; // a copy, not reloaded after every callback
        int32_t inlineIds[256];
        int32_t* ids = inlineIds;
        int32_t count = 0, capacity = 256;
        b2NodeStackSpill spill;
        auto push = [&](int32_t id) {
            if (count == capacity) {
                ids = spill.Grow(ids, count, capacity);
                capacity *= 2;
            }
            ids[count++] = id;
        };
        int32_t nodeId = root_;
        if (leafId != b2_nullNode) {
            int32_t child = leafId;
            for (int32_t parent = nodes_[leafId].parentOrNext; parent != b2_nullNode;
                 parent = nodes_[parent].parentOrNext) {
                push(nodes_[parent].child1 == child ? nodes_[parent].child2 : nodes_[parent].child1);
                child = parent;
            }
            nodeId = count > 0 ? ids[--count] : b2_nullNode;
        }
        while (nodeId != b2_nullNode) {
            const b2TreeNode* node = nodes_ + nodeId;
            if (b2TestOverlap(node->aabb, aabb)) {
                if (!node->IsLeaf()) {
                    push(node->child1);
                    nodeId = node->child2;
                    continue;
                }
                if (!callback->QueryCallback(nodeId)) return;
            }
            nodeId = count > 0 ? ids[--count] : b2_nullNode;
        }
    }

    int32_t AllocateNode();
    void FreeNode(int32_t node);
    void InsertLeaf(int32_t node);
    void RemoveLeaf(int32_t node);
    int32_t Rotate(int32_t index, bool upIsChild2);
    void Refit(int32_t index);

    int32_t root_;
    b2TreeNode* nodes_;
    int32_t nodeCount_;
    int32_t nodeCapacity_;
    int32_t freeList_;
};

struct b2ProxyPair {
    int32_t proxyIdA;
    int32_t proxyIdB;
};

class b2BroadPhase {
public:
    b2BroadPhase();
    ~b2BroadPhase();
    b2BroadPhase(const b2BroadPhase&) = delete;
    b2BroadPhase& operator=(const b2BroadPhase&) = delete;

    int32_t CreateProxy(const b2AABB& aabb, void* userData);
    void DestroyProxy(int32_t proxyId);
    void MoveProxy(int32_t proxyId, const b2AABB& aabb, const b2Vec2& displacement);
    void TouchProxy(int32_t proxyId) { BufferMove(proxyId); }

    const b2AABB& GetFatAABB(int32_t proxyId) const { return tree_.GetFatAABB(proxyId); }
    void* GetUserData(int32_t proxyId) const { return tree_.GetUserData(proxyId); }
    bool TestOverlap(int32_t proxyIdA, int32_t proxyIdB) const {
        return b2TestOverlap(tree_.GetFatAABB(proxyIdA), tree_.GetFatAABB(proxyIdB));
    }
    int32_t GetProxyCount() const { return proxyCount_; }
    int32_t GetMoveCount() const { return moveCount_; }
    const b2DynamicTree& GetTree() const { return tree_; }

    // callback->AddPair(userDataA, userDataB) once per new overlapping pair of moved proxies.
    template <class T>
    void UpdatePairs(T* callback) {
        pairCount_ = 0;
        for (int32_t i = 0; i < moveCount_; ++i) {
            queryProxyId_ = moveBuffer_[i];
            if (queryProxyId_ == b2_nullNode) continue;
            // The pairs are sorted below, so the order the tree reports them in does not matter.
            tree_.QueryLeafOverlaps(this, queryProxyId_);
        }
        moveCount_ = 0;
        std::sort(pairBuffer_, pairBuffer_ + pairCount_, [](const b2ProxyPair& a, const b2ProxyPair& b) {
            return a.proxyIdA < b.proxyIdA || (a.proxyIdA == b.proxyIdA && a.proxyIdB < b.proxyIdB);
        });
        int32_t i = 0;
        while (i < pairCount_) {
            b2ProxyPair primary = pairBuffer_[i];
            callback->AddPair(tree_.GetUserData(primary.proxyIdA), tree_.GetUserData(primary.proxyIdB));
            ++i;
            while (i < pairCount_ && pairBuffer_[i].proxyIdA == primary.proxyIdA &&
                   pairBuffer_[i].proxyIdB == primary.proxyIdB) {
                ++i;
            }
        }
    }

    template <class T>
    void Query(T* callback, const b2AABB& aabb) const {
        tree_.Query(callback, aabb);
    }
    template <class T>
    void RayCast(T* callback, const b2RayCastInput& input) const {
        tree_.RayCast(callback, input);
    }

    bool QueryCallback(int32_t proxyId); // pair buffering of UpdatePairs

private:
    void BufferMove(int32_t proxyId);

    b2DynamicTree tree_;
    int32_t proxyCount_ = 0;
    int32_t* moveBuffer_;
    int32_t moveCapacity_ = 16;
    int32_t moveCount_ = 0;
    b2ProxyPair* pairBuffer_;
    int32_t pairCapacity_ = 16;
    int32_t pairCount_ = 0;
    int32_t queryProxyId_ = b2_nullNode;
};

} // namespace QEL
