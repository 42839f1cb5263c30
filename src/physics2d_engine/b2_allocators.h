#pragma once
// The physics engine's three allocators: a small-object block allocator (bodies, fixtures, owned
// shapes, proxy arrays, joints, contacts), a LIFO stack allocator with a fixed buffer (the world's
// island-building scratch arrays) and a locked bump allocator reset once per step (islands, their
// arrays and contact solvers, island jobs). Heap exhaustion throws std::bad_alloc.

#include "foundation/qel_thread.h"

#include <cstddef>
#include <cstdint>

namespace QEL {

// The process heap; throws std::bad_alloc rather than returning null.
void* b2Alloc(int32_t size);
void b2Free(void* memory);

constexpr int32_t b2_blockSizeCount = 14;
constexpr int32_t b2_maxBlockSize = 640;
constexpr int32_t b2_chunkSize = 16 * 1024;
constexpr int32_t b2_chunkArrayIncrement = 128;

struct b2BlockChunk {
    int32_t blockSize;
    void* blocks;
};

class b2BlockAllocator {
public:
    b2BlockAllocator();
    ~b2BlockAllocator();
    b2BlockAllocator(const b2BlockAllocator&) = delete;
    b2BlockAllocator& operator=(const b2BlockAllocator&) = delete;

    // Null for 0 bytes; the heap above 640 bytes; else a block of the smallest class that fits.
    void* Allocate(int32_t size);
    // size must be the size the memory was allocated with.
    void Free(void* p, int32_t size);

    // The block size a request of size bytes gets (0 for 0, size itself above 640).
    static int32_t BlockSizeFor(int32_t size);
    int32_t GetChunkCount() const { return chunkCount_; }
    int32_t GetChunkSpace() const { return chunkSpace_; }

private:
    struct Block {
        Block* next;
    };
    b2BlockChunk* chunks_;
    int32_t chunkCount_;
    int32_t chunkSpace_;
    Block* freeLists_[b2_blockSizeCount];
};

// What islands and contact solvers take their memory through.
class b2Allocator {
public:
    virtual ~b2Allocator() = default;
    virtual void* Allocate(int32_t size) = 0;
    virtual void Free(void* p) = 0;
};

constexpr int32_t b2_stackSize = 100 * 1024;
constexpr int32_t b2_maxStackEntries = 32;

class b2StackAllocator final : public b2Allocator {
public:
    b2StackAllocator() = default;
    ~b2StackAllocator() override;
    b2StackAllocator(const b2StackAllocator&) = delete;
    b2StackAllocator& operator=(const b2StackAllocator&) = delete;

    // Callers free in reverse order and keep at most 32 allocations outstanding.
    void* Allocate(int32_t size) override;
    void Free(void* p) override;
    // Drops every outstanding allocation (after a step that threw).
    void Reset();

    int32_t GetIndex() const { return index_; }
    int32_t GetEntryCount() const { return entryCount_; }

private:
    struct Entry {
        char* data;
        int32_t size;
        bool fromHeap;
    };
    alignas(std::max_align_t) char data_[b2_stackSize];
    int32_t index_ = 0;
    Entry entries_[b2_maxStackEntries];
    int32_t entryCount_ = 0;
};

constexpr int32_t b2_tempBlockSize = 1000000;

class b2TempAllocator final : public b2Allocator {
public:
    b2TempAllocator();
    ~b2TempAllocator() override;
    b2TempAllocator(const b2TempAllocator&) = delete;
    b2TempAllocator& operator=(const b2TempAllocator&) = delete;

    // Thread-safe while shared; results are aligned to alignof(std::max_align_t).
    void* Allocate(int32_t size) override;
    // Whether other threads may allocate at the same time (the world has workers). An allocator
    // only one thread uses takes no lock.
    void SetShared(bool shared) { shared_ = shared; }
    void Free(void*) override {}
    // Main thread only, while no worker holds memory from here: keeps only the first block, empty.
    void Reset();

    int32_t GetBlockCount() const;
    int32_t GetHeadCapacity() const { return head_->capacity; }

private:
    struct TempBlock {
        char* data;
        int32_t used;
        int32_t capacity;
        TempBlock* next;
    };
    TempBlock* NewBlock(int32_t capacity, TempBlock* next);

    void* Take(int32_t size);

    TempBlock* head_;
    CriticalSection lock_;
    bool shared_ = true;
};

} // namespace QEL
