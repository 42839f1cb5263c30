#pragma once
// The back end's GPU memory allocator: resources are placed in large VkDeviceMemory blocks by
// the buddy method (power-of-two nodes, naturally aligned, merged again when both halves are
// free), each block mapped at most once for its whole life when its memory is host-visible. Pools give one
// kind of buffer its own block size; everything else goes to default blocks, or to a dedicated allocation
// when the driver prefers one or the resource is too large for a block. Buffers and images never share a
// block, which keeps bufferImageGranularity without tracking neighbours. Externally synchronised (main
// thread).

#include "renderer/vulkan/vulkan_functions.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace QEL {

enum class GpuMemoryUsage : std::uint8_t {
    GpuOnly,  // device-local
    CpuOnly,  // host-visible and coherent, for staging
    CpuToGpu, // host-visible, preferably device-local
};

struct GpuMemoryBlock;

struct GpuAllocation {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    VkDeviceSize size = 0;
    std::uint32_t memoryType = 0;
    GpuMemoryBlock* block = nullptr; // null for a dedicated allocation
    void* mapped = nullptr;          // set by Map
    // The block's live allocations.
    GpuAllocation* next = nullptr;
    GpuAllocation* previous = nullptr;
    // Freed but kept for the next request of its node size (its range stays taken).
    bool cached = false;
};

struct GpuAllocatorCounters {
    std::uint32_t deviceMemoryCount = 0; // live VkDeviceMemory objects
    std::uint32_t blockCount = 0;
    std::uint32_t dedicatedCount = 0;
    std::uint32_t allocationCount = 0; // live allocations (block ranges and dedicated)
    std::uint32_t mapCount = 0;        // vkMapMemory calls made
};

using GpuPool = std::int32_t; // -1: the default blocks

class GpuMemoryAllocator {
public:
    struct Settings {
        VkDeviceSize defaultBlockSize = 64ull << 20;
        // A buffer whose memory requirements the driver marks as preferring its own allocation
        // gets one (VK_KHR_dedicated_allocation).
        bool dedicatedAllocation = false;
    };

    GpuMemoryAllocator(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties,
                       const Settings& settings);
    ~GpuMemoryAllocator();
    GpuMemoryAllocator(const GpuMemoryAllocator&) = delete;
    GpuMemoryAllocator& operator=(const GpuMemoryAllocator&) = delete;

    // The memory type for the allowed type bits and usage, -1 when none fits.
    std::int32_t FindMemoryType(std::uint32_t typeBits, GpuMemoryUsage usage) const;
    // A pool of blocks of that size in the memory type that suits a buffer made with createInfo.
    // -1 when no type fits (the pool's users then take default blocks).
    GpuPool CreateBufferPool(const VkBufferCreateInfo& createInfo, GpuMemoryUsage usage,
                             VkDeviceSize blockSize);

    // Memory for what the requirements ask; linear resources (buffers) and optimal ones (images)
    // are kept in separate blocks. VK_ERROR_OUT_OF_DEVICE_MEMORY when no type fits.
    VkResult Allocate(const VkMemoryRequirements& requirements, GpuMemoryUsage usage, bool linear,
                      GpuPool pool, bool dedicated, GpuAllocation** out);
    void Free(GpuAllocation* allocation);
    // Gives every kept range back to its buddy tree, and empty blocks (but one per list) back to
    // the driver.
    void Trim();
    // The allocation's address in the persistent map of its memory (made at the first call).
    VkResult Map(GpuAllocation* allocation, void** out);

    // A buffer with memory bound (pool -1 for default blocks).
    VkResult CreateBuffer(const VkBufferCreateInfo& createInfo, GpuMemoryUsage usage, GpuPool pool,
                          VkBuffer* buffer, GpuAllocation** allocation);
    VkResult CreateImage(const VkImageCreateInfo& createInfo, VkImage* image, GpuAllocation** allocation);
    void DestroyBuffer(VkBuffer buffer, GpuAllocation* allocation);
    void DestroyImage(VkImage image, GpuAllocation* allocation);

    const VkPhysicalDeviceMemoryProperties& MemoryProperties() const { return properties_; }
    const GpuAllocatorCounters& Counters() const { return counters_; }
    // Every allocation's memory, offset and size (tests check that none overlap).
    std::vector<GpuAllocation> LiveAllocations() const;

private:
    struct BlockList {
        std::uint32_t memoryType = 0;
        bool linear = true;
        VkDeviceSize blockSize = 0;
        std::vector<std::unique_ptr<GpuMemoryBlock>> blocks;
        // Freed ranges by node size (log2), reused before the buddy tree is asked; at most a
        // quarter of a block in all, so most frees still merge.
        std::vector<GpuAllocation*> cache[64];
        VkDeviceSize cachedBytes = 0;
    };

    BlockList& DefaultList(std::uint32_t memoryType, bool linear);
    VkResult AllocateDedicated(VkDeviceSize size, std::uint32_t memoryType, GpuAllocation** out);
    VkResult AllocateFromList(BlockList& list, const VkMemoryRequirements& requirements, GpuAllocation** out);
    bool PlaceInList(BlockList& list, VkDeviceSize nodeSize, VkDeviceSize* offset, GpuMemoryBlock** chosen);
    void FlushCache(BlockList& list);
    void Release(GpuAllocation* allocation);
    void ReleaseMemory(VkDeviceMemory memory, bool mapped);
    GpuAllocation* NewAllocation();
    void DropAllocation(GpuAllocation* allocation);

    VkDevice device_;
    VkPhysicalDeviceMemoryProperties properties_;
    Settings settings_;
    std::vector<std::unique_ptr<BlockList>> defaultLists_;
    // The default list of each memory type, for buffers [type][0] and images [type][1].
    BlockList* defaultListOf_[VK_MAX_MEMORY_TYPES][2] = {};
    // The last memory-type answer, asked again for nearly every allocation.
    std::uint32_t lastTypeBits_ = 0;
    GpuMemoryUsage lastUsage_ = GpuMemoryUsage::GpuOnly;
    std::int32_t lastType_ = -1;
    std::vector<std::unique_ptr<BlockList>> pools_;
    std::vector<GpuAllocation*> dedicated_;
    // Allocation records for reuse: allocation and free are on every upload's path.
    std::vector<GpuAllocation*> spare_;
    GpuAllocatorCounters counters_;
};

} // namespace QEL
