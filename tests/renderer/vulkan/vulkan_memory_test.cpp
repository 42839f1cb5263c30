// The memory allocator: memory-type choice, random runs of allocations and frees on a fake
// memory table (the driver entry points replaced) and on lavapipe, checking that no two live
// allocations overlap, that alignment holds and that buffers and images never share a block.
#include "vulkan_test_support.h"

#include "renderer/vulkan/vulkan_memory.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>

namespace {

// A driver whose memory is plain host memory: handles count up, each remembers its size.
struct FakeDriver {
    // The map is a function-local static holding each fake memory's bytes by handle. TearDown
    // expects it to be empty, which catches device memory the allocator never freed.
    static std::map<std::uint64_t, std::unique_ptr<std::uint8_t[]>>& Memory() {
        static std::map<std::uint64_t, std::unique_ptr<std::uint8_t[]>> memory;
        return memory;
    }
    // One counter serves both memory and buffer handles, so every handle is distinct. It starts at
    // 1, so no handle is zero.
    static inline std::uint64_t next = 1;
    // Counts vkMapMemory calls. SetUp resets it, and one test expects a single map for two
    // allocations in one block.
    static inline std::uint32_t maps = 0;

    static VKAPI_ATTR VkResult VKAPI_CALL Allocate(VkDevice, const VkMemoryAllocateInfo* info,
                                                   const VkAllocationCallbacks*, VkDeviceMemory* out) {
        std::uint64_t handle = next++;
        // Left unwritten: the pages of a large block are not touched until used.
        Memory()[handle].reset(new std::uint8_t[static_cast<size_t>(info->allocationSize)]);
        *out = reinterpret_cast<VkDeviceMemory>(handle);
        return VK_SUCCESS;
    }
    static VKAPI_ATTR void VKAPI_CALL Free(VkDevice, VkDeviceMemory memory, const VkAllocationCallbacks*) {
        Memory().erase(reinterpret_cast<std::uint64_t>(memory));
    }
    static VKAPI_ATTR VkResult VKAPI_CALL Map(VkDevice, VkDeviceMemory memory, VkDeviceSize offset,
                                              VkDeviceSize, VkMemoryMapFlags, void** out) {
        ++maps;
        *out = Memory()[reinterpret_cast<std::uint64_t>(memory)].get() + offset;
        return VK_SUCCESS;
    }
    static VKAPI_ATTR void VKAPI_CALL Unmap(VkDevice, VkDeviceMemory) {}
    static VKAPI_ATTR VkResult VKAPI_CALL CreateBuffer(VkDevice, const VkBufferCreateInfo*,
                                                       const VkAllocationCallbacks*, VkBuffer* out) {
        *out = reinterpret_cast<VkBuffer>(next++);
        return VK_SUCCESS;
    }
    static VKAPI_ATTR void VKAPI_CALL DestroyBuffer(VkDevice, VkBuffer, const VkAllocationCallbacks*) {}
    static VKAPI_ATTR void VKAPI_CALL Requirements(VkDevice, VkBuffer, VkMemoryRequirements* out) {
        *out = VkMemoryRequirements{1024, 256, 0x6}; // types 1 and 2 only
    }
};

// Puts the fake driver's entry points in place for the test's life.
class FakeMemoryTable : public testing::Test {
protected:
    void SetUp() override {
        // The real entry points are saved before being replaced, and TearDown puts them back so
        // later tests on the real driver reach it.
        saved_ = {QEL::vkAllocateMemory, QEL::vkFreeMemory, QEL::vkMapMemory, QEL::vkUnmapMemory};
        savedBuffer_ = {QEL::vkCreateBuffer, QEL::vkDestroyBuffer, QEL::vkGetBufferMemoryRequirements};
        QEL::vkAllocateMemory = &FakeDriver::Allocate;
        QEL::vkFreeMemory = &FakeDriver::Free;
        QEL::vkMapMemory = &FakeDriver::Map;
        QEL::vkUnmapMemory = &FakeDriver::Unmap;
        QEL::vkCreateBuffer = &FakeDriver::CreateBuffer;
        QEL::vkDestroyBuffer = &FakeDriver::DestroyBuffer;
        QEL::vkGetBufferMemoryRequirements = &FakeDriver::Requirements;
        FakeDriver::maps = 0;
        // Heap 0 holds 256 MiB of device-local memory and heap 1 holds 1 GiB. Type 0 is
        // device-local only, type 1 is host visible and coherent in heap 1, and type 2 has both in
        // heap 0, so each usage has a distinct best type.
        properties_.memoryHeapCount = 2;
        properties_.memoryHeaps[0] = {256u << 20, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
        properties_.memoryHeaps[1] = {1024u << 20, 0};
        properties_.memoryTypeCount = 3;
        constexpr VkMemoryPropertyFlags kHost =
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        properties_.memoryTypes[0] = {VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0};
        properties_.memoryTypes[1] = {kHost, 1};
        properties_.memoryTypes[2] = {VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | kHost, 0};
    }
    void TearDown() override {
        QEL::vkAllocateMemory = std::get<0>(saved_);
        QEL::vkFreeMemory = std::get<1>(saved_);
        QEL::vkMapMemory = std::get<2>(saved_);
        QEL::vkUnmapMemory = std::get<3>(saved_);
        QEL::vkCreateBuffer = std::get<0>(savedBuffer_);
        QEL::vkDestroyBuffer = std::get<1>(savedBuffer_);
        QEL::vkGetBufferMemoryRequirements = std::get<2>(savedBuffer_);
        // Checked after restoring, so a leak fails this test without leaving the fake entry points
        // installed.
        EXPECT_TRUE(FakeDriver::Memory().empty());
    }

    VkPhysicalDeviceMemoryProperties properties_{};
    std::tuple<PFN_vkAllocateMemory, PFN_vkFreeMemory, PFN_vkMapMemory, PFN_vkUnmapMemory> saved_;
    std::tuple<PFN_vkCreateBuffer, PFN_vkDestroyBuffer, PFN_vkGetBufferMemoryRequirements> savedBuffer_;
};

struct Placed {
    // allocation is what the allocator returned. alignment is the one asked for, and linear is
    // true for buffers, false for optimal-tiling images.
    QEL::GpuAllocation* allocation;
    VkDeviceSize alignment;
    bool linear;
};

// No two allocations in one memory overlap; each keeps its alignment; buffers and images never
// share a block (dedicated memory holds one resource anyway).
void ExpectSound(const std::vector<Placed>& live) {
    std::map<VkDeviceMemory, std::vector<const Placed*>> byMemory;
    for (const Placed& p : live) {
        // Every allocation's offset must be a multiple of the alignment that was asked for.
        EXPECT_EQ(p.allocation->offset % p.alignment, 0u);
        byMemory[p.allocation->memory].push_back(&p);
    }
    for (auto& [memory, list] : byMemory) {
        std::sort(list.begin(), list.end(), [](const Placed* a, const Placed* b) {
            return a->allocation->offset < b->allocation->offset;
        });
        // Once sorted by offset, each allocation must end at or before the next begins. Neighbours
        // must share linearity, which makes the whole memory one kind.
        for (size_t i = 1; i < list.size(); ++i) {
            EXPECT_LE(list[i - 1]->allocation->offset + list[i - 1]->allocation->size,
                      list[i]->allocation->offset);
            EXPECT_EQ(list[i - 1]->linear, list[i]->linear);
        }
    }
}

TEST_F(FakeMemoryTable, MemoryTypeChoice) {
    QEL::GpuMemoryAllocator allocator(VK_NULL_HANDLE, properties_, {});
    // With all three types allowed, GpuOnly picks the device-local-only type 0, CpuOnly the
    // host-only type 1, and CpuToGpu type 2, which has both.
    EXPECT_EQ(allocator.FindMemoryType(0x7, QEL::GpuMemoryUsage::GpuOnly), 0);
    EXPECT_EQ(allocator.FindMemoryType(0x7, QEL::GpuMemoryUsage::CpuOnly), 1);
    EXPECT_EQ(allocator.FindMemoryType(0x7, QEL::GpuMemoryUsage::CpuToGpu), 2);
    // When type bits 0x2 allow only type 1, GpuOnly falls back to it. With bits 0x1, CpuOnly finds
    // no host-visible type and gives -1.
    EXPECT_EQ(allocator.FindMemoryType(0x2, QEL::GpuMemoryUsage::GpuOnly), 1);
    EXPECT_EQ(allocator.FindMemoryType(0x1, QEL::GpuMemoryUsage::CpuOnly), -1);
    QEL::GpuAllocation* none = nullptr;
    // With no usable type, Allocate returns VK_ERROR_OUT_OF_DEVICE_MEMORY and leaves the output
    // pointer null.
    EXPECT_EQ(allocator.Allocate({64, 4, 0x1}, QEL::GpuMemoryUsage::CpuOnly, true, -1, false, &none),
              VK_ERROR_OUT_OF_DEVICE_MEMORY);
    EXPECT_EQ(none, nullptr);
}

TEST_F(FakeMemoryTable, RandomRunsKeepAllocationsApartAndAligned) {
    QEL::GpuMemoryAllocator allocator(VK_NULL_HANDLE, properties_, {});
    VkBufferCreateInfo probe{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    // The first pool created gets index 0. Its blocks are 4 MiB of CpuOnly memory.
    QEL::GpuPool pool = allocator.CreateBufferPool(probe, QEL::GpuMemoryUsage::CpuOnly, 4u << 20);
    ASSERT_EQ(pool, 0);
    std::mt19937 random(1234);
    std::vector<Placed> live;
    for (int step = 0; step < 3000; ++step) {
        if (live.empty() || random() % 3 != 0) {
            // Alignments are powers of two from 1 to 4096. One size in eight can be up to 3 MiB;
            // the rest are up to 70000 bytes.
            VkDeviceSize alignment = VkDeviceSize(1) << (random() % 13);
            VkDeviceSize size = 1 + random() % (random() % 8 == 0 ? (3u << 20) : 70000u);
            bool linear = random() % 2 == 0;
            // Only linear requests may use the buffer pool, and only half of them do. The rest go
            // to the default blocks.
            QEL::GpuPool from = linear && random() % 2 == 0 ? pool : -1;
            QEL::GpuAllocation* a = nullptr;
            ASSERT_EQ(allocator.Allocate({size, alignment, 0x7}, QEL::GpuMemoryUsage::CpuOnly, linear, from,
                                         false, &a),
                      VK_SUCCESS);
            ASSERT_GE(a->size, size);
            live.push_back({a, alignment, linear});
        } else {
            size_t at = random() % live.size();
            allocator.Free(live[at].allocation);
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
        }
        // Soundness is checked every 100 steps as well as at the end, so a fault shows near the
        // step that caused it.
        if (step % 100 == 0) ExpectSound(live);
    }
    ExpectSound(live);
    EXPECT_EQ(allocator.Counters().allocationCount, live.size());
    // The allocator's count of device memories must equal what the fake driver still holds, which
    // ties its bookkeeping to real allocate and free calls.
    EXPECT_EQ(allocator.Counters().deviceMemoryCount, FakeDriver::Memory().size());
    for (const Placed& p : live) allocator.Free(p.allocation);
    EXPECT_EQ(allocator.Counters().allocationCount, 0u);
    EXPECT_EQ(allocator.Counters().dedicatedCount, 0u);
    EXPECT_TRUE(allocator.LiveAllocations().empty());
    // Freed ranges kept for reuse hold their blocks until trimmed; then each list keeps one
    // empty block for what comes next.
    allocator.Trim();
    EXPECT_LE(allocator.Counters().blockCount, 4u);
}

TEST_F(FakeMemoryTable, PoolsBlocksDedicatedMemoryAndOneMapPerBlock) {
    QEL::GpuMemoryAllocator allocator(VK_NULL_HANDLE, properties_, {});
    VkBufferCreateInfo probe{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    QEL::GpuPool pool = allocator.CreateBufferPool(probe, QEL::GpuMemoryUsage::CpuOnly, 4u << 20);
    QEL::GpuAllocation *a = nullptr, *b = nullptr, *big = nullptr, *huge = nullptr;
    // Two 1000-byte buffers at 256 alignment share one pool block. The second starts where the
    // first, rounded up to 1024, ends. Type bits 0x6 with CpuOnly give type 1.
    ASSERT_EQ(allocator.Allocate({1000, 256, 0x6}, QEL::GpuMemoryUsage::CpuOnly, true, pool, false, &a),
              VK_SUCCESS);
    ASSERT_EQ(allocator.Allocate({1000, 256, 0x6}, QEL::GpuMemoryUsage::CpuOnly, true, pool, false, &b),
              VK_SUCCESS);
    EXPECT_EQ(a->memory, b->memory);
    EXPECT_EQ(a->memoryType, 1u);
    EXPECT_EQ(b->offset, 1024u);
    void *mapA = nullptr, *mapB = nullptr;
    ASSERT_EQ(allocator.Map(a, &mapA), VK_SUCCESS);
    ASSERT_EQ(allocator.Map(b, &mapB), VK_SUCCESS);
    EXPECT_EQ(static_cast<std::uint8_t*>(mapB) - static_cast<std::uint8_t*>(mapA), 1024);
    // Two maps in one block cost one driver map; the two pointers differ by exactly their offsets.
    EXPECT_EQ(FakeDriver::maps, 1u);
    // Larger than the pool's block: the default blocks; larger than half a block: its own memory.
    ASSERT_EQ(allocator.Allocate({5u << 20, 256, 0x6}, QEL::GpuMemoryUsage::CpuOnly, true, pool, false, &big),
              VK_SUCCESS);
    EXPECT_EQ(allocator.Counters().dedicatedCount, 0u);
    ASSERT_EQ(allocator.Allocate({40u << 20, 256, 0x6}, QEL::GpuMemoryUsage::CpuOnly, true, -1, false, &huge),
              VK_SUCCESS);
    EXPECT_EQ(allocator.Counters().dedicatedCount, 1u);
    // The two blocks are the pool's and the default one. The 40 MiB request got its own memory and
    // did not take a block.
    EXPECT_EQ(allocator.Counters().blockCount, 2u);
    for (QEL::GpuAllocation* x : {a, b, big, huge}) allocator.Free(x);
    // After freeing, 2 memories remain while 3 existed before (two blocks and the dedicated one),
    // so the dedicated memory goes at its free and the blocks stay.
    EXPECT_EQ(allocator.Counters().deviceMemoryCount, 2u);
    // A pool that cannot be made leaves its users to the default blocks.
    VkPhysicalDeviceMemoryProperties none = properties_;
    // With type 0 as the only type, no type can serve CpuOnly, so pool creation returns -1.
    none.memoryTypeCount = 1; // device-local only: no type for CPU memory
    QEL::GpuMemoryAllocator small(VK_NULL_HANDLE, none, {});
    EXPECT_EQ(small.CreateBufferPool(probe, QEL::GpuMemoryUsage::CpuOnly, 4u << 20), -1);
}

class VulkanMemory : public QELTest::VulkanTest {};

TEST_F(VulkanMemory, RandomBuffersAndImagesOnTheDriver) {
    // This is the renderer's own allocator, so it also holds the renderer's allocations besides
    // the ones made here.
    QEL::GpuMemoryAllocator* allocator = renderer_->Allocator();
    ASSERT_NE(allocator, nullptr);
    VkDevice device = renderer_->Device();
    std::mt19937 random(99);
    struct Resource {
        VkBuffer buffer;
        VkImage image;
        Placed placed;
    };
    std::vector<Resource> live;
    auto check = [&] {
        std::vector<Placed> placed;
        for (const Resource& r : live) placed.push_back(r.placed);
        ExpectSound(placed);
    };
    for (int step = 0; step < 300; ++step) {
        if (live.empty() || random() % 3 != 0) {
            Resource r{VK_NULL_HANDLE, VK_NULL_HANDLE, {}};
            VkMemoryRequirements requirements;
            if (random() % 2 == 0) {
                VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
                info.size = 1 + random() % 300000;
                info.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
                ASSERT_EQ(allocator->CreateBuffer(info, QEL::GpuMemoryUsage::GpuOnly, -1, &r.buffer,
                                                  &r.placed.allocation),
                          VK_SUCCESS);
                // The driver is asked for the requirements again because the alignment to check is
                // the one it demands, not one chosen here.
                QEL::vkGetBufferMemoryRequirements(device, r.buffer, &requirements);
                r.placed.linear = true;
            } else {
                VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
                info.imageType = VK_IMAGE_TYPE_2D;
                info.format = VK_FORMAT_R8G8B8A8_UNORM;
                info.extent = {1 + static_cast<std::uint32_t>(random() % 300),
                               1 + static_cast<std::uint32_t>(random() % 300), 1};
                info.mipLevels = 1;
                info.arrayLayers = 1;
                info.samples = VK_SAMPLE_COUNT_1_BIT;
                info.tiling = VK_IMAGE_TILING_OPTIMAL;
                info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
                ASSERT_EQ(allocator->CreateImage(info, &r.image, &r.placed.allocation), VK_SUCCESS);
                QEL::vkGetImageMemoryRequirements(device, r.image, &requirements);
                // Images use optimal tiling, so they count as non-linear and must never share
                // memory with the buffers.
                r.placed.linear = false;
            }
            r.placed.alignment = requirements.alignment;
            live.push_back(r);
        } else {
            size_t at = random() % live.size();
            // Each resource has either a buffer or an image, and the non-null handle decides which
            // destroy call frees its allocation.
            if (live[at].buffer) allocator->DestroyBuffer(live[at].buffer, live[at].placed.allocation);
            if (live[at].image) allocator->DestroyImage(live[at].image, live[at].placed.allocation);
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }
    check();
    // Compared against the allocator's own count, not against live.size(), because the renderer's
    // allocations are live too.
    EXPECT_EQ(allocator->LiveAllocations().size(), allocator->Counters().allocationCount);
    for (const Resource& r : live) {
        if (r.buffer) allocator->DestroyBuffer(r.buffer, r.placed.allocation);
        if (r.image) allocator->DestroyImage(r.image, r.placed.allocation);
    }
}

} // namespace
