#include "renderer/vulkan/vulkan_memory.h"

#include <algorithm>

namespace QEL {

struct GpuMemoryBlock {
    struct Range {
        VkDeviceSize offset;
        VkDeviceSize size;
    };
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize size = 0;
    void* mapped = nullptr;
    std::vector<Range> free;                 // sorted by offset, never adjacent
    std::vector<GpuAllocation*> allocations; // live ones

    // First fit; the allocation's offset is aligned.
    bool Place(VkDeviceSize length, VkDeviceSize alignment, VkDeviceSize* offset) {
        if (alignment == 0) alignment = 1;
        for (size_t i = 0; i < free.size(); ++i) {
            Range r = free[i];
            VkDeviceSize start = (r.offset + alignment - 1) / alignment * alignment;
            if (start < r.offset || start - r.offset > r.size || r.size - (start - r.offset) < length)
                continue;
            VkDeviceSize end = start + length;
            VkDeviceSize rangeEnd = r.offset + r.size;
            std::vector<Range> parts;
            if (start > r.offset) parts.push_back({r.offset, start - r.offset});
            if (rangeEnd > end) parts.push_back({end, rangeEnd - end});
            free.erase(free.begin() + static_cast<std::ptrdiff_t>(i));
            free.insert(free.begin() + static_cast<std::ptrdiff_t>(i), parts.begin(), parts.end());
            *offset = start;
            return true;
        }
        return false;
    }

    void Release(VkDeviceSize offset, VkDeviceSize length) {
        auto at = std::lower_bound(free.begin(), free.end(), offset,
                                   [](const Range& r, VkDeviceSize o) { return r.offset < o; });
        at = free.insert(at, Range{offset, length});
        // Merge with the following range, then with the preceding one.
        auto next = at + 1;
        if (next != free.end() && at->offset + at->size == next->offset) {
            at->size += next->size;
            at = free.erase(next) - 1;
        }
        if (at != free.begin()) {
            auto previous = at - 1;
            if (previous->offset + previous->size == at->offset) {
                previous->size += at->size;
                free.erase(at);
            }
        }
    }

    bool Empty() const { return allocations.empty(); }
};

GpuMemoryAllocator::GpuMemoryAllocator(VkPhysicalDevice physicalDevice, VkDevice device,
                                       const VkPhysicalDeviceMemoryProperties& properties,
                                       const Settings& settings)
    : physicalDevice_(physicalDevice), device_(device), properties_(properties), settings_(settings) {}

GpuMemoryAllocator::~GpuMemoryAllocator() {
    for (GpuAllocation* a : dedicated_) {
        ReleaseMemory(a->memory, a->mapped != nullptr);
        delete a;
    }
    auto releaseList = [this](BlockList& list) {
        for (auto& block : list.blocks) {
            for (GpuAllocation* a : block->allocations) delete a;
            ReleaseMemory(block->memory, block->mapped != nullptr);
        }
    };
    for (auto& list : defaultLists_) releaseList(*list);
    for (auto& list : pools_) releaseList(*list);
}

std::int32_t GpuMemoryAllocator::FindMemoryType(std::uint32_t typeBits, GpuMemoryUsage usage) const {
    VkMemoryPropertyFlags required = 0;
    VkMemoryPropertyFlags preferred = 0;
    switch (usage) {
    case GpuMemoryUsage::GpuOnly:
        preferred = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        break;
    case GpuMemoryUsage::CpuOnly:
        required = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        break;
    case GpuMemoryUsage::CpuToGpu:
        required = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
        preferred = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        break;
    }
    // The allowed type with every required flag and the most preferred ones; for CPU-only
    // memory, the fewest extra flags (no device-local memory spent on staging when avoidable).
    std::int32_t best = -1;
    int bestScore = -1;
    for (std::uint32_t i = 0; i < properties_.memoryTypeCount; ++i) {
        if (!(typeBits & (1u << i))) continue;
        VkMemoryPropertyFlags flags = properties_.memoryTypes[i].propertyFlags;
        if ((flags & required) != required) continue;
        int score = __builtin_popcount(flags & preferred) * 8;
        if (usage == GpuMemoryUsage::CpuOnly) score -= __builtin_popcount(flags & ~required);
        score += 4;
        if (score > bestScore) {
            bestScore = score;
            best = static_cast<std::int32_t>(i);
        }
    }
    return best;
}

GpuPool GpuMemoryAllocator::CreateBufferPool(const VkBufferCreateInfo& createInfo, GpuMemoryUsage usage,
                                             VkDeviceSize blockSize) {
    VkBuffer probe = VK_NULL_HANDLE;
    if (vkCreateBuffer(device_, &createInfo, nullptr, &probe) != VK_SUCCESS) return -1;
    VkMemoryRequirements requirements;
    vkGetBufferMemoryRequirements(device_, probe, &requirements);
    vkDestroyBuffer(device_, probe, nullptr);
    std::int32_t type = FindMemoryType(requirements.memoryTypeBits, usage);
    if (type < 0 || blockSize == 0) return -1;
    auto list = std::make_unique<BlockList>();
    list->memoryType = static_cast<std::uint32_t>(type);
    list->linear = true;
    list->blockSize = blockSize;
    pools_.push_back(std::move(list));
    return static_cast<GpuPool>(pools_.size() - 1);
}

GpuMemoryAllocator::BlockList& GpuMemoryAllocator::DefaultList(std::uint32_t memoryType, bool linear) {
    for (auto& list : defaultLists_) {
        if (list->memoryType == memoryType && list->linear == linear) return *list;
    }
    auto list = std::make_unique<BlockList>();
    list->memoryType = memoryType;
    list->linear = linear;
    VkDeviceSize heapSize = properties_.memoryHeaps[properties_.memoryTypes[memoryType].heapIndex].size;
    // Small heaps get smaller blocks, so one block cannot take most of the heap.
    list->blockSize = std::min(settings_.defaultBlockSize, std::max<VkDeviceSize>(heapSize / 8, 1u << 20));
    defaultLists_.push_back(std::move(list));
    return *defaultLists_.back();
}

VkResult GpuMemoryAllocator::AllocateDedicated(VkDeviceSize size, std::uint32_t memoryType,
                                               GpuAllocation** out) {
    VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, size, memoryType};
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkResult result = vkAllocateMemory(device_, &info, nullptr, &memory);
    if (result != VK_SUCCESS) return result;
    auto* a = new GpuAllocation;
    a->memory = memory;
    a->size = size;
    a->memoryType = memoryType;
    dedicated_.push_back(a);
    ++counters_.deviceMemoryCount;
    ++counters_.dedicatedCount;
    ++counters_.allocationCount;
    *out = a;
    return VK_SUCCESS;
}

VkResult GpuMemoryAllocator::AllocateFromList(BlockList& list, const VkMemoryRequirements& requirements,
                                              GpuAllocation** out) {
    VkDeviceSize offset = 0;
    GpuMemoryBlock* chosen = nullptr;
    for (auto& block : list.blocks) {
        if (block->Place(requirements.size, requirements.alignment, &offset)) {
            chosen = block.get();
            break;
        }
    }
    if (!chosen) {
        VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, list.blockSize,
                                  list.memoryType};
        VkDeviceMemory memory = VK_NULL_HANDLE;
        VkResult result = vkAllocateMemory(device_, &info, nullptr, &memory);
        if (result != VK_SUCCESS) return result;
        auto block = std::make_unique<GpuMemoryBlock>();
        block->memory = memory;
        block->size = list.blockSize;
        block->free.push_back({0, list.blockSize});
        ++counters_.deviceMemoryCount;
        ++counters_.blockCount;
        chosen = block.get();
        list.blocks.push_back(std::move(block));
        if (!chosen->Place(requirements.size, requirements.alignment, &offset))
            return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    }
    auto* a = new GpuAllocation;
    a->memory = chosen->memory;
    a->offset = offset;
    a->size = requirements.size;
    a->memoryType = list.memoryType;
    a->block = chosen;
    if (chosen->mapped) a->mapped = static_cast<std::uint8_t*>(chosen->mapped) + offset;
    chosen->allocations.push_back(a);
    ++counters_.allocationCount;
    *out = a;
    return VK_SUCCESS;
}

VkResult GpuMemoryAllocator::Allocate(const VkMemoryRequirements& requirements, GpuMemoryUsage usage,
                                      bool linear, GpuPool pool, bool dedicated, GpuAllocation** out) {
    *out = nullptr;
    if (pool >= 0 && static_cast<size_t>(pool) < pools_.size()) {
        BlockList& list = *pools_[static_cast<size_t>(pool)];
        if ((requirements.memoryTypeBits & (1u << list.memoryType)) && requirements.size <= list.blockSize) {
            return AllocateFromList(list, requirements, out);
        }
    }
    std::int32_t type = FindMemoryType(requirements.memoryTypeBits, usage);
    if (type < 0) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    BlockList& list = DefaultList(static_cast<std::uint32_t>(type), linear);
    if (dedicated || requirements.size > list.blockSize / 2) {
        return AllocateDedicated(requirements.size, static_cast<std::uint32_t>(type), out);
    }
    return AllocateFromList(list, requirements, out);
}

void GpuMemoryAllocator::ReleaseMemory(VkDeviceMemory memory, bool mapped) {
    if (mapped) vkUnmapMemory(device_, memory);
    vkFreeMemory(device_, memory, nullptr);
    --counters_.deviceMemoryCount;
}

void GpuMemoryAllocator::Free(GpuAllocation* allocation) {
    if (!allocation) return;
    --counters_.allocationCount;
    GpuMemoryBlock* block = allocation->block;
    if (!block) {
        dedicated_.erase(std::remove(dedicated_.begin(), dedicated_.end(), allocation), dedicated_.end());
        ReleaseMemory(allocation->memory, allocation->mapped != nullptr);
        --counters_.dedicatedCount;
        delete allocation;
        return;
    }
    auto& live = block->allocations;
    live.erase(std::remove(live.begin(), live.end(), allocation), live.end());
    block->Release(allocation->offset, allocation->size);
    delete allocation;
    if (!block->Empty()) return;
    // An empty block goes back to the driver unless it is the list's only one (kept for the
    // next allocation, so a steady state does not allocate and free a block every frame).
    auto drop = [this, block](BlockList& list) {
        auto it =
            std::find_if(list.blocks.begin(), list.blocks.end(),
                         [block](const std::unique_ptr<GpuMemoryBlock>& b) { return b.get() == block; });
        if (it == list.blocks.end()) return false;
        size_t empties = 0;
        for (auto& b : list.blocks) empties += b->Empty() ? 1 : 0;
        if (empties > 1) {
            ReleaseMemory(block->memory, block->mapped != nullptr);
            --counters_.blockCount;
            list.blocks.erase(it);
        }
        return true;
    };
    for (auto& list : pools_) {
        if (drop(*list)) return;
    }
    for (auto& list : defaultLists_) {
        if (drop(*list)) return;
    }
}

VkResult GpuMemoryAllocator::Map(GpuAllocation* allocation, void** out) {
    *out = nullptr;
    if (!allocation) return VK_ERROR_MEMORY_MAP_FAILED;
    if (!allocation->mapped) {
        GpuMemoryBlock* block = allocation->block;
        if (block) {
            if (!block->mapped) {
                VkResult result = vkMapMemory(device_, block->memory, 0, VK_WHOLE_SIZE, 0, &block->mapped);
                if (result != VK_SUCCESS) return result;
                ++counters_.mapCount;
            }
            // Every allocation in the block shares the block's one map.
            for (GpuAllocation* a : block->allocations)
                a->mapped = static_cast<std::uint8_t*>(block->mapped) + a->offset;
        } else {
            VkResult result =
                vkMapMemory(device_, allocation->memory, 0, VK_WHOLE_SIZE, 0, &allocation->mapped);
            if (result != VK_SUCCESS) return result;
            ++counters_.mapCount;
        }
    }
    *out = allocation->mapped;
    return VK_SUCCESS;
}

namespace {

// Whether the driver wants the resource in memory of its own (false when it cannot say).
template <typename Info, typename Query, typename Handle>
bool PrefersDedicated(VkDevice device, Query query, Handle handle, VkStructureType infoType,
                      VkMemoryRequirements* requirements) {
    if (!query) return false;
    VkMemoryDedicatedRequirements dedicated{VK_STRUCTURE_TYPE_MEMORY_DEDICATED_REQUIREMENTS, nullptr,
                                            VK_FALSE, VK_FALSE};
    VkMemoryRequirements2 out{VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2, &dedicated, {}};
    Info info{infoType, nullptr, handle};
    query(device, &info, &out);
    *requirements = out.memoryRequirements;
    return dedicated.prefersDedicatedAllocation || dedicated.requiresDedicatedAllocation;
}

} // namespace

VkResult GpuMemoryAllocator::CreateBuffer(const VkBufferCreateInfo& createInfo, GpuMemoryUsage usage,
                                          GpuPool pool, VkBuffer* buffer, GpuAllocation** allocation) {
    *buffer = VK_NULL_HANDLE;
    *allocation = nullptr;
    VkResult result = vkCreateBuffer(device_, &createInfo, nullptr, buffer);
    if (result != VK_SUCCESS) return result;
    VkMemoryRequirements requirements;
    bool dedicated = false;
    if (settings_.dedicatedAllocation) {
        dedicated = PrefersDedicated<VkBufferMemoryRequirementsInfo2>(
            device_, vkGetBufferMemoryRequirements2KHR, *buffer,
            VK_STRUCTURE_TYPE_BUFFER_MEMORY_REQUIREMENTS_INFO_2, &requirements);
    }
    if (!settings_.dedicatedAllocation || !vkGetBufferMemoryRequirements2KHR) {
        vkGetBufferMemoryRequirements(device_, *buffer, &requirements);
    }
    result = Allocate(requirements, usage, true, pool, dedicated, allocation);
    if (result == VK_SUCCESS)
        result = vkBindBufferMemory(device_, *buffer, (*allocation)->memory, (*allocation)->offset);
    if (result != VK_SUCCESS) {
        DestroyBuffer(*buffer, *allocation);
        *buffer = VK_NULL_HANDLE;
        *allocation = nullptr;
    }
    return result;
}

VkResult GpuMemoryAllocator::CreateImage(const VkImageCreateInfo& createInfo, VkImage* image,
                                         GpuAllocation** allocation) {
    *image = VK_NULL_HANDLE;
    *allocation = nullptr;
    VkResult result = vkCreateImage(device_, &createInfo, nullptr, image);
    if (result != VK_SUCCESS) return result;
    VkMemoryRequirements requirements;
    bool dedicated = false;
    if (settings_.dedicatedAllocation) {
        dedicated = PrefersDedicated<VkImageMemoryRequirementsInfo2>(
            device_, vkGetImageMemoryRequirements2KHR, *image,
            VK_STRUCTURE_TYPE_IMAGE_MEMORY_REQUIREMENTS_INFO_2, &requirements);
    }
    if (!settings_.dedicatedAllocation || !vkGetImageMemoryRequirements2KHR) {
        vkGetImageMemoryRequirements(device_, *image, &requirements);
    }
    bool linear = createInfo.tiling == VK_IMAGE_TILING_LINEAR;
    result = Allocate(requirements, GpuMemoryUsage::GpuOnly, linear, -1, dedicated, allocation);
    if (result == VK_SUCCESS)
        result = vkBindImageMemory(device_, *image, (*allocation)->memory, (*allocation)->offset);
    if (result != VK_SUCCESS) {
        DestroyImage(*image, *allocation);
        *image = VK_NULL_HANDLE;
        *allocation = nullptr;
    }
    return result;
}

void GpuMemoryAllocator::DestroyBuffer(VkBuffer buffer, GpuAllocation* allocation) {
    if (buffer) vkDestroyBuffer(device_, buffer, nullptr);
    Free(allocation);
}

void GpuMemoryAllocator::DestroyImage(VkImage image, GpuAllocation* allocation) {
    if (image) vkDestroyImage(device_, image, nullptr);
    Free(allocation);
}

std::vector<GpuAllocation> GpuMemoryAllocator::LiveAllocations() const {
    std::vector<GpuAllocation> out;
    for (GpuAllocation* a : dedicated_) out.push_back(*a);
    for (const auto* lists : {&defaultLists_, &pools_}) {
        for (auto& list : *lists) {
            for (auto& block : list->blocks) {
                for (GpuAllocation* a : block->allocations) out.push_back(*a);
            }
        }
    }
    return out;
}

} // namespace QEL
