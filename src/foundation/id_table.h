#pragma once
// Hashed tables of engine objects keyed by a positive 32-bit ID or by a name.
//
// One table per object family plus member tables inside objects. The bucket count is fixed when
// the table is built (a power of two); the table never grows by itself. Automatic IDs are handed
// out above every ID inserted so far, starting at 100,001. One iteration at a time may run over a
// table, and it may erase the item it stands on. The table does not own its items unless it is
// emptied with DestroyWithItems. No lock: a table shared with a worker is guarded by its owner.

#include <cstdint>

namespace QEL {

// Untyped storage shared by the pointer form (IdTable<T>) and the value form (IdValueTable).
class IdTableBase {
public:
    static constexpr std::uint32_t kFirstLastId = 100000;
    // The highest ID the creation commands hand out automatically (their limit for FindFreeId).
    static constexpr std::uint32_t kHighestAutomaticId = 2147483647;

    IdTableBase(const IdTableBase&) = delete;
    IdTableBase& operator=(const IdTableBase&) = delete;

    // A free ID no greater than highest (creation commands pass kHighestAutomaticId): counting up from
    // the last ID + 1 and wrapping to 1; an ID whose node holds a null item counts as free.
    // 0 when every ID is in use. The table is not changed.
    std::uint32_t FindFreeId(std::uint32_t highest) const;

    // Frees every node and name copy, not the items; automatic IDs restart at 100,001.
    void Clear();
    // Empties the table and rebuilds its buckets for the requested size.
    void Resize(std::uint32_t requestedSize);

    std::uint32_t GetCount() const { return count_; }
    std::uint32_t GetLastId() const { return lastId_; }
    std::uint32_t GetBucketCount() const { return bucketCount_; }

    // Bucket count for a requested size: the smallest power of two at or above it, at least 2.
    static std::uint32_t BucketCountFor(std::uint32_t requestedSize);
    // 32-bit FNV-1a over the bytes, each byte sign-extended before the XOR; also gives the length.
    static std::uint32_t HashName(const char* name, std::uint32_t* length);

protected:
    struct Node {
        std::uint32_t id;        // integer key (unused for a name node)
        std::uint32_t keyLength; // byte length of a name key, 0 for an integer key
        Node* next;
        void* item;
        char* name; // owned copy of a name key; null for an integer key
    };

    explicit IdTableBase(std::uint32_t requestedSize);
    ~IdTableBase();

    std::uint32_t BucketOf(std::uint32_t key) const {
        std::uint32_t h = key ^ (key >> 16);
        return (h ^ (h >> shift_)) & (bucketCount_ - 1);
    }

    void* FindItem(std::uint32_t id) const {
        if (count_ == 0) return nullptr;
        for (const Node* node = buckets_[BucketOf(id)]; node; node = node->next) {
            if (node->id == id && !node->name) return node->item;
        }
        return nullptr;
    }

    void InsertItem(void* item, std::uint32_t id);
    void InsertItemByName(void* item, const char* name);
    void* FindItemByName(const char* name) const;
    void* EraseItem(std::uint32_t id);
    void* EraseItemByName(const char* name);
    void* FirstItem();
    void* NextItem();
    // Frees the nodes after the caller has dealt with the items (DestroyWithItems).
    void ClearAfterDestroy() { Clear(); }

private:
    bool HasNameNode(const Node* node, const char* name, std::uint32_t length) const;
    void MoveIteratorOn();
    void FreeAllNodes();
    void AllocateBuckets(std::uint32_t requestedSize);
    void* Unlink(std::uint32_t bucket, Node* previous, Node* node);

    Node** buckets_ = nullptr;
    Node* iterNode_ = nullptr;
    std::uint32_t iterBucket_ = 0;
    std::uint32_t bucketCount_ = 0;
    std::uint32_t lastId_ = kFirstLastId;
    std::uint32_t count_ = 0;
    std::uint32_t shift_ = 0;
};

// The pointer form: items are T*. A null item is treated as absent by every lookup caller.
template <class T>
class IdTable : public IdTableBase {
public:
    explicit IdTable(std::uint32_t requestedSize) : IdTableBase(requestedSize) {}

    // No test for an existing node: a second insert of an ID shadows the first until erased.
    void Insert(T* item, std::uint32_t id) { InsertItem(item, id); }
    // A null name is ignored.
    void InsertByName(T* item, const char* name) { InsertItemByName(item, name); }

    T* Find(std::uint32_t id) const { return static_cast<T*>(FindItem(id)); }
    T* FindByName(const char* name) const { return static_cast<T*>(FindItemByName(name)); }

    // Unlinks the node and returns its item (null when absent); the item is not deleted.
    T* Erase(std::uint32_t id) { return static_cast<T*>(EraseItem(id)); }
    T* EraseByName(const char* name) { return static_cast<T*>(EraseItemByName(name)); }

    // Iteration: First, then Next until null. The item in hand may be erased (and deleted).
    T* First() { return static_cast<T*>(FirstItem()); }
    T* Next() { return static_cast<T*>(NextItem()); }

    // Deletes every item, then empties the table (for tables that own their objects).
    void DestroyWithItems() {
        for (T* item = First(); item; item = Next()) delete item;
        ClearAfterDestroy();
    }
};

// The value form: items are 32-bit unsigned values; a stored 0 is the same as no item.
class IdValueTable : public IdTableBase {
public:
    explicit IdValueTable(std::uint32_t requestedSize) : IdTableBase(requestedSize) {}

    void Insert(std::uint32_t value, std::uint32_t id) { InsertItem(ToItem(value), id); }
    void InsertByName(std::uint32_t value, const char* name) { InsertItemByName(ToItem(value), name); }

    std::uint32_t Find(std::uint32_t id) const { return ToValue(FindItem(id)); }
    std::uint32_t FindByName(const char* name) const { return ToValue(FindItemByName(name)); }

    std::uint32_t Erase(std::uint32_t id) { return ToValue(EraseItem(id)); }
    std::uint32_t EraseByName(const char* name) { return ToValue(EraseItemByName(name)); }

    std::uint32_t First() { return ToValue(FirstItem()); }
    std::uint32_t Next() { return ToValue(NextItem()); }

private:
    static void* ToItem(std::uint32_t value) {
        return reinterpret_cast<void*>(static_cast<std::uintptr_t>(value));
    }
    static std::uint32_t ToValue(void* item) {
        return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(item));
    }
};

} // namespace QEL
