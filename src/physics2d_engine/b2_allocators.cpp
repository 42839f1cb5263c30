/*
 * Implements the physics engine's allocators over a malloc wrapper that throws std::bad_alloc. The
 * block allocator carves 16 KiB chunks into equal blocks of one of fourteen size classes and keeps
 * a singly linked free list per class; requests above 640 bytes go to the heap. The stack
 * allocator bumps through a fixed buffer, spills to the heap when it is full and frees only its
 * newest entry. The temp allocator bumps through a list of large blocks, frees nothing
 * individually and keeps only its first block on Reset.
 */
#include "physics2d_engine/b2_allocators.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace QEL {

void* b2Alloc(int32_t size) {
    // Zero or negative sizes ask for one byte, so malloc(0) returning null cannot turn into a
    // throw.
    void* memory = std::malloc(static_cast<size_t>(size > 0 ? size : 1));
    if (!memory) throw std::bad_alloc();
    return memory;
}

void b2Free(void* memory) {
    std::free(memory);
}

namespace {

constexpr int32_t kBlockSizes[b2_blockSizeCount] = {16,  32,  64,  96,  128, 160, 192,
                                                    224, 256, 320, 384, 448, 512, 640};

// Request size (1..640) to class index; built at compile time, so no thread fills it late.
struct SizeMap {
    uint8_t classOf[b2_maxBlockSize + 1];
    constexpr SizeMap() : classOf() {
        int32_t j = 0;
        classOf[0] = 0;
        for (int32_t i = 1; i <= b2_maxBlockSize; ++i) {
            // Sizes rise by one, so one step per class suffices: 17 gives class 1 (32), 32 stays
            // class 1, and 33 gives class 2 (64).
            if (i > kBlockSizes[j]) ++j;
            classOf[i] = static_cast<uint8_t>(j);
        }
    }
};
constexpr SizeMap kSizeMap;

} // namespace

b2BlockAllocator::b2BlockAllocator() {
    chunkSpace_ = b2_chunkArrayIncrement;
    chunkCount_ = 0;
    chunks_ = static_cast<b2BlockChunk*>(b2Alloc(chunkSpace_ * static_cast<int32_t>(sizeof(b2BlockChunk))));
    // Unused chunk entries start with null blocks, so the destructor's loop frees only real
    // chunks.
    std::memset(chunks_, 0, static_cast<size_t>(chunkSpace_) * sizeof(b2BlockChunk));
    for (Block*& list : freeLists_) list = nullptr;
}

b2BlockAllocator::~b2BlockAllocator() {
    for (int32_t i = 0; i < chunkCount_; ++i) b2Free(chunks_[i].blocks);
    b2Free(chunks_);
}

int32_t b2BlockAllocator::BlockSizeFor(int32_t size) {
    if (size <= 0) return 0;
    if (size > b2_maxBlockSize) return size;
    return kBlockSizes[kSizeMap.classOf[size]];
}

void* b2BlockAllocator::Allocate(int32_t size) {
    if (size <= 0) return nullptr;
    if (size > b2_maxBlockSize) return b2Alloc(size);
    int32_t index = kSizeMap.classOf[size];
    // A freed block of the same class is reused before any new chunk is made.
    if (Block* block = freeLists_[index]) {
        freeLists_[index] = block->next;
        return block;
    }
    if (chunkCount_ == chunkSpace_) {
        int32_t space = chunkSpace_ + b2_chunkArrayIncrement;
        auto* grown = static_cast<b2BlockChunk*>(b2Alloc(space * static_cast<int32_t>(sizeof(b2BlockChunk))));
        std::memcpy(grown, chunks_, static_cast<size_t>(chunkSpace_) * sizeof(b2BlockChunk));
        std::memset(grown + chunkSpace_, 0, b2_chunkArrayIncrement * sizeof(b2BlockChunk));
        b2Free(chunks_);
        chunks_ = grown;
        chunkSpace_ = space;
    }
    b2BlockChunk* chunk = chunks_ + chunkCount_;
    chunk->blocks = b2Alloc(b2_chunkSize);
    int32_t blockSize = kBlockSizes[index];
    chunk->blockSize = blockSize;
    // For example 16384 / 640 gives 25 blocks with 384 bytes unused, and 16384 / 16 gives 1024.
    int32_t blockCount = b2_chunkSize / blockSize;
    char* base = static_cast<char*>(chunk->blocks);
    for (int32_t i = 0; i < blockCount - 1; ++i) {
        reinterpret_cast<Block*>(base + blockSize * i)->next =
            reinterpret_cast<Block*>(base + blockSize * (i + 1));
    }
    reinterpret_cast<Block*>(base + blockSize * (blockCount - 1))->next = nullptr;
    // The first block is returned, and the rest become the class's free list.
    freeLists_[index] = reinterpret_cast<Block*>(base)->next;
    ++chunkCount_;
    return base;
}

void b2BlockAllocator::Free(void* p, int32_t size) {
    if (size <= 0 || !p) return;
    if (size > b2_maxBlockSize) {
        b2Free(p);
        return;
    }
    int32_t index = kSizeMap.classOf[size];
    Block* block = static_cast<Block*>(p);
    // Freed blocks only go back on their class list; chunk memory returns to the heap only in the
    // destructor.
    block->next = freeLists_[index];
    freeLists_[index] = block;
}

b2StackAllocator::~b2StackAllocator() {
    Reset();
}

void b2StackAllocator::Reset() {
    while (entryCount_ > 0) {
        Entry& entry = entries_[--entryCount_];
        if (entry.fromHeap) b2Free(entry.data);
    }
    index_ = 0;
}

namespace {
constexpr int32_t RoundUp(int32_t size) {
    constexpr int32_t align = static_cast<int32_t>(alignof(std::max_align_t));
    // For example, with 16-byte alignment a size of 20 becomes 32.
    return (size + align - 1) / align * align;
}
} // namespace

void* b2StackAllocator::Allocate(int32_t size) {
    if (entryCount_ >= b2_maxStackEntries) throw std::bad_alloc();
    size = RoundUp(size);
    Entry& entry = entries_[entryCount_];
    entry.size = size;
    // A request that would overrun the buffer goes to the heap; the entry remembers this so Free
    // undoes the right thing.
    if (index_ + size > b2_stackSize) {
        entry.data = static_cast<char*>(b2Alloc(size));
        entry.fromHeap = true;
    } else {
        entry.data = data_ + index_;
        entry.fromHeap = false;
        index_ += size;
    }
    ++entryCount_;
    return entry.data;
}

void b2StackAllocator::Free(void*) {
    // The pointer is ignored and the newest entry is always released, so frees must come in
    // reverse order.
    if (entryCount_ == 0) return;
    Entry& entry = entries_[entryCount_ - 1];
    if (entry.fromHeap) {
        b2Free(entry.data);
    } else {
        index_ -= entry.size;
    }
    --entryCount_;
}

b2TempAllocator::b2TempAllocator() {
    head_ = NewBlock(b2_tempBlockSize, nullptr);
}

b2TempAllocator::~b2TempAllocator() {
    while (head_) {
        TempBlock* next = head_->next;
        b2Free(head_->data);
        delete head_;
        head_ = next;
    }
}

b2TempAllocator::TempBlock* b2TempAllocator::NewBlock(int32_t capacity, TempBlock* next) {
    auto* block = new TempBlock{nullptr, 0, capacity, next};
    try {
        block->data = static_cast<char*>(b2Alloc(capacity));
    } catch (...) {
        delete block;
        throw;
    }
    return block;
}

void* b2TempAllocator::Allocate(int32_t size) {
    size = RoundUp(size);
    if (!shared_) return Take(size);
    ScopedLock lock(lock_);
    return Take(size);
}

void* b2TempAllocator::Take(int32_t size) {
    if (head_->used + size > head_->capacity) {
        // The new head holds at least size bytes; the rest of the old head is left unused but
        // stays in the list.
        head_ = NewBlock(size > b2_tempBlockSize ? size : b2_tempBlockSize, head_);
    }
    char* result = head_->data + head_->used;
    head_->used += size;
    return result;
}

void b2TempAllocator::Reset() {
    // Frees from the head until one block remains, which is the constructor's block at the list's
    // tail.
    while (head_->next) {
        TempBlock* older = head_->next;
        b2Free(head_->data);
        delete head_;
        head_ = older;
    }
    head_->used = 0;
}

int32_t b2TempAllocator::GetBlockCount() const {
    int32_t count = 0;
    for (TempBlock* block = head_; block; block = block->next) ++count;
    return count;
}

} // namespace QEL
