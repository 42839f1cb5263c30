/*
 * Implements a chained hash table of untyped item pointers, keyed either by a numeric ID or by a
 * copied name string. The bucket count is a power of two, and each insert puts a new node at the
 * head of its bucket's chain. lastId_ tracks the highest automatic-range ID for FindFreeId's
 * search. A single built-in iterator walks buckets in order; FirstItem must start a walk before
 * NextItem, and erasing advances the iterator if it points at the node being removed.
 */
#include "foundation/id_table.h"

#include <cstring>

namespace QEL {

// Rounds up to a power of two, with a minimum of 2: a request of 100 gives 128, and 0 or 1 gives
// 2.
std::uint32_t IdTableBase::BucketCountFor(std::uint32_t requestedSize) {
    std::uint32_t target = requestedSize;
    if (target < 2) target = 2;
    if (target > 0x7FFFFFFFu) target = 0x7FFFFFFFu;
    std::uint32_t count = 2;
    while (count < target) count <<= 1;
    return count;
}

// 32-bit FNV-1a over the bytes up to the terminator; the length is also reported so callers can
// compare names with memcmp.
std::uint32_t IdTableBase::HashName(const char* name, std::uint32_t* length) {
    std::uint32_t hash = 0x811C9DC5u;
    std::uint32_t n = 0;
    for (; name[n]; ++n) {
        // Bytes enter sign-extended: 0xE9 hashes as 0xFFFFFFE9, as the stored tables expect.
        hash ^= static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(name[n])));
        hash *= 16777619u;
    }
    if (length) *length = n;
    return hash;
}

IdTableBase::IdTableBase(std::uint32_t requestedSize) {
    AllocateBuckets(requestedSize);
}

IdTableBase::~IdTableBase() {
    FreeAllNodes();
    delete[] buckets_;
}

void IdTableBase::AllocateBuckets(std::uint32_t requestedSize) {
    bucketCount_ = BucketCountFor(requestedSize);
    shift_ = 0;
    while ((1u << shift_) < bucketCount_) ++shift_;
    // The trailing () zero-fills the array, so every chain starts out empty.
    buckets_ = new Node*[bucketCount_]();
    iterNode_ = nullptr;
    iterBucket_ = 0;
    lastId_ = kFirstLastId;
    count_ = 0;
}

void IdTableBase::FreeAllNodes() {
    // With count_ at 0 every chain is already empty, so the walk is skipped.
    if (count_ != 0) {
        for (std::uint32_t b = 0; b < bucketCount_; ++b) {
            Node* node = buckets_[b];
            while (node) {
                Node* next = node->next;
                delete[] node->name;
                delete node;
                node = next;
            }
            buckets_[b] = nullptr;
        }
    }
    lastId_ = kFirstLastId;
    count_ = 0;
    iterNode_ = nullptr;
    iterBucket_ = 0;
}

void IdTableBase::Clear() {
    FreeAllNodes();
}

void IdTableBase::Resize(std::uint32_t requestedSize) {
    FreeAllNodes();
    delete[] buckets_;
    buckets_ = nullptr;
    AllocateBuckets(requestedSize);
}

void IdTableBase::InsertItem(void* item, std::uint32_t id) {
    std::uint32_t bucket = BucketOf(id);
    // Name-keyed nodes carry id 0 and a name, while ID nodes carry a null name, so ID and name
    // lookups never match each other's nodes.
    buckets_[bucket] = new Node{id, 0, buckets_[bucket], item, nullptr};
    if (id > lastId_) lastId_ = id;
    ++count_;
    // IDs that a script sees as negative never lead the automatic IDs.
    if (lastId_ > 0x7FFFFFFFu) lastId_ = kFirstLastId;
}

// The name is copied, so the caller's buffer need not outlive the table; Unlink frees the copy.
void IdTableBase::InsertItemByName(void* item, const char* name) {
    if (!name) return;
    std::uint32_t length = 0;
    std::uint32_t bucket = BucketOf(HashName(name, &length));
    char* copy = new char[length + 1];
    std::memcpy(copy, name, length + 1);
    buckets_[bucket] = new Node{0, length, buckets_[bucket], item, copy};
    ++count_;
}

bool IdTableBase::HasNameNode(const Node* node, const char* name, std::uint32_t length) const {
    return node->name && node->keyLength == length && std::memcmp(node->name, name, length) == 0;
}

void* IdTableBase::FindItemByName(const char* name) const {
    if (!name || count_ == 0) return nullptr;
    std::uint32_t length = 0;
    std::uint32_t bucket = BucketOf(HashName(name, &length));
    for (const Node* node = buckets_[bucket]; node; node = node->next) {
        if (HasNameNode(node, name, length)) return node->item;
    }
    return nullptr;
}

// Searches from just after lastId_ up to highest, then wraps to 1, and returns 0 when every ID is
// taken. Example: lastId_ 5 and highest 10 try 6 to 10, then 1 to 5.
std::uint32_t IdTableBase::FindFreeId(std::uint32_t highest) const {
    // With no allowed ID at all the wrap below would never end.
    if (highest == 0) return 0;
    std::uint32_t candidate = lastId_ + 1;
    std::uint32_t stop = lastId_;
    // When lastId_ is already at or above highest, the search covers 1 to highest once.
    if (candidate > highest) {
        candidate = 1;
        stop = highest;
    }
    for (;;) {
        if (!FindItem(candidate)) return candidate;
        if (candidate == stop) return 0;
        candidate = candidate + 1 > highest ? 1 : candidate + 1;
    }
}

void IdTableBase::MoveIteratorOn() {
    if (!iterNode_) return;
    if (iterNode_->next) {
        iterNode_ = iterNode_->next;
        return;
    }
    iterNode_ = nullptr;
    for (std::uint32_t b = iterBucket_ + 1; b < bucketCount_; ++b) {
        if (buckets_[b]) {
            iterNode_ = buckets_[b];
            iterBucket_ = b;
            return;
        }
    }
}

void* IdTableBase::Unlink(std::uint32_t bucket, Node* previous, Node* node) {
    // The iterator points at the next node NextItem will return, so removing that node first moves
    // it on; this keeps erasing during a walk from leaving it on freed memory.
    if (node == iterNode_) MoveIteratorOn();
    if (previous) {
        previous->next = node->next;
    } else {
        buckets_[bucket] = node->next;
    }
    if (count_ > 0) --count_;
    void* item = node->item;
    delete[] node->name;
    delete node;
    return item;
}

void* IdTableBase::EraseItem(std::uint32_t id) {
    if (count_ == 0) return nullptr;
    std::uint32_t bucket = BucketOf(id);
    Node* previous = nullptr;
    for (Node* node = buckets_[bucket]; node; previous = node, node = node->next) {
        // The chain is walked from the head, so with duplicate IDs the most recently inserted node
        // is removed first.
        if (node->id == id && !node->name) return Unlink(bucket, previous, node);
    }
    return nullptr;
}

void* IdTableBase::EraseItemByName(const char* name) {
    if (!name || count_ == 0) return nullptr;
    std::uint32_t length = 0;
    std::uint32_t bucket = BucketOf(HashName(name, &length));
    Node* previous = nullptr;
    for (Node* node = buckets_[bucket]; node; previous = node, node = node->next) {
        if (HasNameNode(node, name, length)) return Unlink(bucket, previous, node);
    }
    return nullptr;
}

void* IdTableBase::FirstItem() {
    iterNode_ = nullptr;
    iterBucket_ = 0;
    if (count_ == 0) return nullptr;
    for (std::uint32_t b = 0; b < bucketCount_; ++b) {
        if (buckets_[b]) {
            iterNode_ = buckets_[b];
            iterBucket_ = b;
            break;
        }
    }
    return NextItem();
}

void* IdTableBase::NextItem() {
    // Nodes holding no item are passed over here as in First, so that such a node (a value 0 in
    // the value form) cannot end a loop early.
    while (iterNode_) {
        void* item = iterNode_->item;
        // The iterator moves on before the item is returned, so the caller may erase the returned
        // item without breaking the walk.
        MoveIteratorOn();
        if (item) return item;
    }
    return nullptr;
}

} // namespace QEL
