#include "physics2d_engine/b2_allocators.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace QEL;

TEST(BlockAllocator, SizeClassesAndHeapFallback) {
    struct Row {
        int32_t request, blockSize;
    } rows[] = {{0, 0}, {1, 16}, {16, 16}, {17, 32}, {97, 128}, {640, 640}, {641, 641}};
    for (const Row& row : rows)
        EXPECT_EQ(b2BlockAllocator::BlockSizeFor(row.request), row.blockSize) << row.request;

    b2BlockAllocator allocator;
    EXPECT_EQ(allocator.Allocate(0), nullptr);
    allocator.Free(nullptr, 0);
    void* large = allocator.Allocate(641); // from the heap: no chunk
    EXPECT_EQ(allocator.GetChunkCount(), 0);
    allocator.Free(large, 641);

    // A fresh 32-byte chunk holds 512 blocks: the 513th request opens a second chunk.
    std::vector<void*> blocks;
    for (int i = 0; i < 512; ++i) blocks.push_back(allocator.Allocate(17));
    EXPECT_EQ(allocator.GetChunkCount(), 1);
    blocks.push_back(allocator.Allocate(32));
    EXPECT_EQ(allocator.GetChunkCount(), 2);
    // A freed block is the next one handed out.
    allocator.Free(blocks[7], 20);
    EXPECT_EQ(allocator.Allocate(30), blocks[7]);
}

TEST(BlockAllocator, ChunkArrayGrowsBy128Records) {
    b2BlockAllocator allocator;
    EXPECT_EQ(allocator.GetChunkSpace(), 128);
    // 640-byte blocks: 25 per chunk, so 129 chunks take 3,201 blocks.
    for (int i = 0; i < 128 * 25; ++i) allocator.Allocate(640);
    EXPECT_EQ(allocator.GetChunkCount(), 128);
    EXPECT_EQ(allocator.GetChunkSpace(), 128);
    allocator.Allocate(640);
    EXPECT_EQ(allocator.GetChunkCount(), 129);
    EXPECT_EQ(allocator.GetChunkSpace(), 256);
}

TEST(StackAllocator, OverflowGoesToTheHeapAndFreesInReverse) {
    auto stack = std::make_unique<b2StackAllocator>();
    void* a = stack->Allocate(60000);
    void* b = stack->Allocate(50000); // does not fit the rest of the buffer
    EXPECT_EQ(stack->GetIndex(), 60000);
    EXPECT_EQ(stack->GetEntryCount(), 2);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % alignof(std::max_align_t), 0u);
    stack->Free(b);
    stack->Free(a);
    EXPECT_EQ(stack->GetIndex(), 0);
    EXPECT_EQ(stack->GetEntryCount(), 0);
}

TEST(TempAllocator, LargeRequestsGetTheirOwnBlockAndResetKeepsTheFirst) {
    b2TempAllocator temp;
    EXPECT_EQ(temp.GetBlockCount(), 1);
    // Results are aligned for any type, whatever the sizes asked before.
    for (int32_t size : {1, 3, 24, 7}) {
        void* p = temp.Allocate(size);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u) << size;
    }
    temp.Allocate(1500000);
    EXPECT_EQ(temp.GetBlockCount(), 2);
    EXPECT_EQ(temp.GetHeadCapacity(), 1500000);
    temp.Allocate(16);
    EXPECT_EQ(temp.GetBlockCount(), 3);
    EXPECT_EQ(temp.GetHeadCapacity(), 1000000);
    temp.Reset();
    EXPECT_EQ(temp.GetBlockCount(), 1);
    EXPECT_EQ(temp.GetHeadCapacity(), 1000000);
}
