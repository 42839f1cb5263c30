/*
 * Places Vulkan buffers and images in large VkDeviceMemory blocks, each managed as a buddy tree,
 * and tracks every placed range as a GpuAllocation record. Allocate routes a request to a pool's
 * block list, to the default list for its memory type and linearity, or to dedicated memory of its
 * own. AllocateFromList tries the list's cache of freed records, then first fit over the blocks,
 * then a cache flush, and finally a new block. Free either caches a record (its range stays taken)
 * or calls Release, which unlinks it, merges its tree node and gives extra empty blocks back.
 * CreateBuffer and CreateImage create the resource, query requirements, allocate and bind, undoing
 * everything on failure.
 */
#include "renderer/vulkan/vulkan_memory.h"

#include <algorithm>

namespace QEL {

namespace {

// The smallest node of a block: smaller requests take a whole one.
constexpr VkDeviceSize kMinimumNode = 256;

// Index of the highest set bit: 256 has 55 leading zeros, so 63 - 55 = 8. The value must be
// nonzero, since __builtin_clzll(0) is undefined.
std::uint32_t Log2(VkDeviceSize value) {
    return 63u - static_cast<std::uint32_t>(__builtin_clzll(value));
}

// Rounds up: 300 gives Log2(299) = 8, so 1 << 9 = 512; 256 gives Log2(255) = 7, so 256 itself.
VkDeviceSize NextPowerOfTwo(VkDeviceSize value) {
    return value <= 1 ? 1 : VkDeviceSize(1) << (Log2(value - 1) + 1);
}

} // namespace

// A buddy tree over one VkDeviceMemory. Nodes are numbered as a heap (root 1, children 2i and
// 2i + 1), so a node's level and place follow from its number. Each level keeps a stack of free
// node numbers; an entry whose node is no longer free (taken by a merge) is dropped when met.
struct GpuMemoryBlock {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize size = 0; // a power of two
    void* mapped = nullptr;
    void* owner = nullptr; // the block list
    // Bytes of nodes handed out; zero is what Empty tests.
    VkDeviceSize used = 0;
    // Head of a doubly linked list of every record placed in this block, cached ones included.
    GpuAllocation* live = nullptr;
    // Level 0 is the whole block; level levels - 1 holds nodes of kMinimumNode bytes.
    std::uint32_t levels = 1;
    // Indexed by node number, 1 while the node is free; this, not the stacks, is the real state.
    std::vector<std::uint8_t> freeNode;
    std::vector<std::vector<std::uint32_t>> freeStacks;
    // The true number of free nodes per level; it clears the freeLevels bit at zero and bounds
    // stack growth.
    std::vector<std::uint32_t> freeCounts;
    std::uint64_t freeLevels = 0; // bit l: level l has a free node

    // Expects bytes to be a power of two of at least kMinimumNode: a 64 MiB block has 2^18 minimum
    // nodes, so levels = 19 and freeNode has 2^19 slots, enough for level l's nodes 2^l to 2^(l+1)
    // - 1.
    void Init(VkDeviceMemory m, VkDeviceSize bytes) {
        memory = m;
        size = bytes;
        levels = Log2(bytes / kMinimumNode) + 1;
        freeNode.assign(std::size_t(2) << (levels - 1), 0);
        freeStacks.assign(levels, {});
        freeCounts.assign(levels, 0);
        // At the start only the root is free.
        MarkFree(1, 0);
    }

    void MarkFree(std::uint32_t node, std::uint32_t level) {
        freeNode[node] = 1;
        ++freeCounts[level];
        freeLevels |= std::uint64_t(1) << level;
        auto& stack = freeStacks[level];
        stack.push_back(node);
        // Drop the entries of nodes merged away once they outnumber the free nodes.
        if (stack.size() > 2 * freeCounts[level] + 32) {
            // Sorting and unique remove duplicates, which appear when a node is merged away (its
            // entry kept) and later freed again; the filter then removes entries of nodes no
            // longer free.
            std::sort(stack.begin(), stack.end());
            stack.erase(std::unique(stack.begin(), stack.end()), stack.end());
            stack.erase(
                std::remove_if(stack.begin(), stack.end(), [this](std::uint32_t n) { return !freeNode[n]; }),
                stack.end());
        }
    }

    // Pops entries until one whose node is still free; returns false when the level has none,
    // leaving *node untouched.
    bool TakeFree(std::uint32_t level, std::uint32_t* node) {
        auto& stack = freeStacks[level];
        while (!stack.empty()) {
            std::uint32_t n = stack.back();
            stack.pop_back();
            if (freeNode[n]) {
                freeNode[n] = 0;
                if (--freeCounts[level] == 0) freeLevels &= ~(std::uint64_t(1) << level);
                *node = n;
                return true;
            }
        }
        return false;
    }

    // The node for a request: a power of two at least the size and the alignment, so its offset
    // (a multiple of its size) is aligned.
    static VkDeviceSize NodeSize(VkDeviceSize length, VkDeviceSize alignment) {
        return NextPowerOfTwo(std::max({length, alignment, kMinimumNode}));
    }

    bool Place(VkDeviceSize nodeSize, VkDeviceSize* offset) {
        if (nodeSize > size) return false;
        // The depth of nodes of nodeSize: a 64 MiB block and a 64 KiB node give 26 - 16 = 10.
        std::uint32_t want = Log2(size) - Log2(nodeSize);
        // The deepest level at or above the wanted one that has a free node.
        std::uint64_t candidates = freeLevels & ((std::uint64_t(2) << want) - 1);
        if (!candidates) return false;
        // Log2 picks the highest set bit, the deepest and so smallest level: for want 10 the mask
        // keeps bits 0 to 10, and if levels 3 and 7 have free nodes, level 7 is split.
        std::uint32_t level = Log2(candidates);
        std::uint32_t node = 0;
        // Finds a node, because a freeLevels bit is set only while that level's freeCounts is
        // above zero.
        TakeFree(level, &node);
        // Split down to the wanted level, keeping each right half free.
        for (std::uint32_t l = level; l < want; ++l) {
            node *= 2;
            MarkFree(node + 1, l + 1);
        }
        *offset = (node - (1u << want)) * nodeSize;
        used += nodeSize;
        return true;
    }

    // offset and nodeSize must be those Place gave; the node number 2^level + offset / nodeSize
    // inverts Place's offset formula.
    void Release(VkDeviceSize offset, VkDeviceSize nodeSize) {
        std::uint32_t level = Log2(size) - Log2(nodeSize);
        auto node = static_cast<std::uint32_t>((VkDeviceSize(1) << level) + offset / nodeSize);
        used -= nodeSize;
        // Merge with the buddy while it is free too.
        while (node > 1 && freeNode[node ^ 1]) {
            // The buddy leaves its level here; its stack entry stays, to be skipped by TakeFree or
            // removed by MarkFree's compaction.
            freeNode[node ^ 1] = 0;
            if (--freeCounts[level] == 0) freeLevels &= ~(std::uint64_t(1) << level);
            node >>= 1;
            --level;
        }
        // The merged node, the root when the whole block is free, is pushed once at its final
        // level.
        MarkFree(node, level);
    }

    bool Empty() const { return used == 0; }
};

GpuMemoryAllocator::GpuMemoryAllocator(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties,
                                       const Settings& settings)
    : device_(device), properties_(properties), settings_(settings) {}

// Cached records are still on their block's live list, so walking each live list deletes them as
// well.
GpuMemoryAllocator::~GpuMemoryAllocator() {
    for (GpuAllocation* a : dedicated_) {
        ReleaseMemory(a->memory, a->mapped != nullptr);
        delete a;
    }
    auto releaseList = [this](BlockList& list) {
        for (auto& block : list.blocks) {
            while (GpuAllocation* a = block->live) {
                block->live = a->next;
                delete a;
            }
            ReleaseMemory(block->memory, block->mapped != nullptr);
        }
    };
    for (auto& list : defaultLists_) releaseList(*list);
    for (auto& list : pools_) releaseList(*list);
    for (GpuAllocation* a : spare_) delete a;
}

// A reused record is reset so no stale links, offset, mapping or cached flag carry over.
GpuAllocation* GpuMemoryAllocator::NewAllocation() {
    if (spare_.empty()) return new GpuAllocation;
    GpuAllocation* a = spare_.back();
    spare_.pop_back();
    *a = GpuAllocation{};
    return a;
}

// The record is kept for reuse; NewAllocation clears its fields when it hands it out again.
void GpuMemoryAllocator::DropAllocation(GpuAllocation* allocation) {
    spare_.push_back(allocation);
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
        // Each preferred flag is worth 8: for GpuOnly a device-local type scores 12 and any other
        // 4; for CpuOnly a type with only visible and coherent scores 4, one also device-local 3.
        int score = __builtin_popcount(flags & preferred) * 8;
        if (usage == GpuMemoryUsage::CpuOnly) score -= __builtin_popcount(flags & ~required);
        score += 4;
        // Strictly greater, so on a tie the lowest type index wins.
        if (score > bestScore) {
            bestScore = score;
            best = static_cast<std::int32_t>(i);
        }
    }
    return best;
}

GpuPool GpuMemoryAllocator::CreateBufferPool(const VkBufferCreateInfo& createInfo, GpuMemoryUsage usage,
                                             VkDeviceSize blockSize) {
    // A throwaway buffer gives the memory requirements that buffers made with this createInfo will
    // have.
    VkBuffer probe = VK_NULL_HANDLE;
    if (vkCreateBuffer(device_, &createInfo, nullptr, &probe) != VK_SUCCESS) return -1;
    VkMemoryRequirements requirements;
    vkGetBufferMemoryRequirements(device_, probe, &requirements);
    vkDestroyBuffer(device_, probe, nullptr);
    std::int32_t type = FindMemoryType(requirements.memoryTypeBits, usage);
    // blockSize 0 is refused here, before Log2, which needs a nonzero value.
    if (type < 0 || blockSize == 0) return -1;
    auto list = std::make_unique<BlockList>();
    list->memoryType = static_cast<std::uint32_t>(type);
    list->linear = true;
    // Rounded down to a power of two and at least kMinimumNode: 3 MiB becomes 2 MiB.
    list->blockSize = std::max<VkDeviceSize>(VkDeviceSize(1) << Log2(blockSize), kMinimumNode);
    pools_.push_back(std::move(list));
    // The pool handle is the list's index in pools_.
    return static_cast<GpuPool>(pools_.size() - 1);
}

GpuMemoryAllocator::BlockList& GpuMemoryAllocator::DefaultList(std::uint32_t memoryType, bool linear) {
    // A reference to the slot, so a new list is recorded in the same place it was looked up.
    BlockList*& known = defaultListOf_[memoryType][linear ? 0 : 1];
    if (known) return *known;
    auto list = std::make_unique<BlockList>();
    list->memoryType = memoryType;
    list->linear = linear;
    VkDeviceSize heapSize = properties_.memoryHeaps[properties_.memoryTypes[memoryType].heapIndex].size;
    // Small heaps get smaller blocks, so one block cannot take most of the heap.
    VkDeviceSize size = std::min(settings_.defaultBlockSize, std::max<VkDeviceSize>(heapSize / 8, 1u << 20));
    // With the 64 MiB default setting, a 256 MiB heap gives min(64, max(32, 1)) = 32 MiB, and a 4
    // MiB heap the 1 MiB floor; the result is rounded down to a power of two.
    list->blockSize = VkDeviceSize(1) << Log2(size);
    defaultLists_.push_back(std::move(list));
    known = defaultLists_.back().get();
    return *known;
}

// Takes the exact requested size without rounding; block stays null and offset 0, which Free uses
// to tell a dedicated record apart.
VkResult GpuMemoryAllocator::AllocateDedicated(VkDeviceSize size, std::uint32_t memoryType,
                                               GpuAllocation** out) {
    VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, size, memoryType};
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkResult result = vkAllocateMemory(device_, &info, nullptr, &memory);
    if (result != VK_SUCCESS) return result;
    GpuAllocation* a = NewAllocation();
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
    VkDeviceSize nodeSize = GpuMemoryBlock::NodeSize(requirements.size, requirements.alignment);
    // Keyed by log2 of the rounded node size, the same key Free files records under.
    auto& cache = list.cache[Log2(nodeSize)];
    // A cached record is still linked in its block and its range still taken, so reuse only clears
    // the flag; memory, offset and any mapping are unchanged.
    if (!cache.empty()) {
        GpuAllocation* a = cache.back();
        cache.pop_back();
        a->cached = false;
        list.cachedBytes -= nodeSize;
        ++counters_.allocationCount;
        *out = a;
        return VK_SUCCESS;
    }
    VkDeviceSize offset = 0;
    GpuMemoryBlock* chosen = nullptr;
    // Ranges kept for reuse go back to the trees before a new block is made.
    if (!PlaceInList(list, nodeSize, &offset, &chosen) && list.cachedBytes > 0) {
        FlushCache(list);
        PlaceInList(list, nodeSize, &offset, &chosen);
    }
    if (!chosen) {
        // Allocate sends only requests whose node fits list.blockSize, so a new empty block can
        // place it.
        VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, list.blockSize,
                                  list.memoryType};
        VkDeviceMemory memory = VK_NULL_HANDLE;
        VkResult result = vkAllocateMemory(device_, &info, nullptr, &memory);
        if (result != VK_SUCCESS) return result;
        auto block = std::make_unique<GpuMemoryBlock>();
        block->Init(memory, list.blockSize);
        block->owner = &list;
        ++counters_.deviceMemoryCount;
        ++counters_.blockCount;
        chosen = block.get();
        list.blocks.push_back(std::move(block));
        if (!chosen->Place(nodeSize, &offset)) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    }
    GpuAllocation* a = NewAllocation();
    a->memory = chosen->memory;
    a->offset = offset;
    a->size = nodeSize;
    a->memoryType = list.memoryType;
    a->block = chosen;
    // A block already mapped gives the record its address at once, and Map then returns it without
    // mapping.
    if (chosen->mapped) a->mapped = static_cast<std::uint8_t*>(chosen->mapped) + offset;
    // Linked at the head of the block's live list, which Release unlinks from and LiveAllocations
    // walks.
    a->next = chosen->live;
    if (chosen->live) chosen->live->previous = a;
    chosen->live = a;
    ++counters_.allocationCount;
    *out = a;
    return VK_SUCCESS;
}

// First fit over the list's blocks in order; only a successful Place writes *offset and *chosen.
bool GpuMemoryAllocator::PlaceInList(BlockList& list, VkDeviceSize nodeSize, VkDeviceSize* offset,
                                     GpuMemoryBlock** chosen) {
    for (auto& block : list.blocks) {
        if (block->Place(nodeSize, offset)) {
            *chosen = block.get();
            return true;
        }
    }
    return false;
}

void GpuMemoryAllocator::FlushCache(BlockList& list) {
    for (auto& cache : list.cache) {
        std::vector<GpuAllocation*> kept;
        // Each size's cache is emptied by swap first; its records then go through Release, which
        // merges their ranges and may give empty blocks back.
        kept.swap(cache);
        for (GpuAllocation* a : kept) {
            a->cached = false;
            list.cachedBytes -= a->size;
            Release(a);
        }
    }
}

void GpuMemoryAllocator::Trim() {
    for (auto& list : pools_) FlushCache(*list);
    for (auto& list : defaultLists_) FlushCache(*list);
}

VkResult GpuMemoryAllocator::Allocate(const VkMemoryRequirements& requirements, GpuMemoryUsage usage,
                                      bool linear, GpuPool pool, bool dedicated, GpuAllocation** out) {
    *out = nullptr;
    // An unknown pool index, a pool whose memory type the requirements exclude, or a node larger
    // than the pool's block falls through to the default blocks.
    if (pool >= 0 && static_cast<size_t>(pool) < pools_.size()) {
        BlockList& list = *pools_[static_cast<size_t>(pool)];
        if ((requirements.memoryTypeBits & (1u << list.memoryType)) &&
            GpuMemoryBlock::NodeSize(requirements.size, requirements.alignment) <= list.blockSize) {
            return AllocateFromList(list, requirements, out);
        }
    }
    // The stored answer is reused only when the type bits and usage both match and it named a real
    // type; a -1 answer is worked out again on each call.
    if (requirements.memoryTypeBits != lastTypeBits_ || usage != lastUsage_ || lastType_ < 0) {
        lastTypeBits_ = requirements.memoryTypeBits;
        lastUsage_ = usage;
        lastType_ = FindMemoryType(requirements.memoryTypeBits, usage);
    }
    std::int32_t type = lastType_;
    if (type < 0) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    BlockList& list = DefaultList(static_cast<std::uint32_t>(type), linear);
    // Nodes over half a block get their own memory: with 64 MiB blocks a 40 MiB request (a 64 MiB
    // node) goes dedicated, while a 32 MiB one stays in a block.
    if (dedicated ||
        GpuMemoryBlock::NodeSize(requirements.size, requirements.alignment) > list.blockSize / 2) {
        return AllocateDedicated(requirements.size, static_cast<std::uint32_t>(type), out);
    }
    return AllocateFromList(list, requirements, out);
}

// Unmaps first when mapped; deviceMemoryCount drops for blocks and dedicated memory alike.
void GpuMemoryAllocator::ReleaseMemory(VkDeviceMemory memory, bool mapped) {
    if (mapped) vkUnmapMemory(device_, memory);
    vkFreeMemory(device_, memory, nullptr);
    --counters_.deviceMemoryCount;
}

void GpuMemoryAllocator::Free(GpuAllocation* allocation) {
    if (!allocation) return;
    // Counted as freed even when the record is cached below; reuse from the cache counts it again.
    --counters_.allocationCount;
    GpuMemoryBlock* block = allocation->block;
    // A null block marks a dedicated allocation, whose memory goes straight back to the driver.
    if (!block) {
        dedicated_.erase(std::remove(dedicated_.begin(), dedicated_.end(), allocation), dedicated_.end());
        ReleaseMemory(allocation->memory, allocation->mapped != nullptr);
        --counters_.dedicatedCount;
        DropAllocation(allocation);
        return;
    }
    auto* owner = static_cast<BlockList*>(block->owner);
    auto& cache = owner->cache[Log2(allocation->size)];
    // Cached while the list's cached total stays within a quarter block and the size class holds
    // fewer than 256 records: with 64 MiB blocks, up to 16 MiB stays cached.
    if (owner->cachedBytes + allocation->size <= owner->blockSize / 4 && cache.size() < 256) {
        allocation->cached = true;
        owner->cachedBytes += allocation->size;
        cache.push_back(allocation);
        return;
    }
    Release(allocation);
}

void GpuMemoryAllocator::Release(GpuAllocation* allocation) {
    GpuMemoryBlock* block = allocation->block;
    // Unlinks the record from its block's live list before the tree takes its range back.
    if (allocation->previous) allocation->previous->next = allocation->next;
    if (allocation->next) allocation->next->previous = allocation->previous;
    if (block->live == allocation) block->live = allocation->next;
    block->Release(allocation->offset, allocation->size);
    DropAllocation(allocation);
    if (!block->Empty()) return;
    // An empty block goes back to the driver unless it is the list's only empty one (kept for
    // the next allocation, so a steady state does not allocate and free a block every frame).
    auto drop = [this, block](BlockList& list) {
        // The owning list is found by searching pools first, then the default lists.
        auto it =
            std::find_if(list.blocks.begin(), list.blocks.end(),
                         [block](const std::unique_ptr<GpuMemoryBlock>& b) { return b.get() == block; });
        if (it == list.blocks.end()) return false;
        size_t empties = 0;
        // The count includes this block, so it is freed only when another empty block stays in the
        // list.
        for (auto& b : list.blocks) empties += b->Empty() ? 1 : 0;
        if (empties > 1) {
            ReleaseMemory(block->memory, block->mapped != nullptr);
            --counters_.blockCount;
            list.blocks.erase(it);
        }
        // True stops the search once the owning list is found, whether or not the block was freed.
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
    // A null allocation gives VK_ERROR_MEMORY_MAP_FAILED with *out left null.
    if (!allocation) return VK_ERROR_MEMORY_MAP_FAILED;
    if (!allocation->mapped) {
        GpuMemoryBlock* block = allocation->block;
        if (block) {
            if (!block->mapped) {
                // The whole block is mapped once and stays mapped; ReleaseMemory unmaps it when
                // the block goes.
                VkResult result = vkMapMemory(device_, block->memory, 0, VK_WHOLE_SIZE, 0, &block->mapped);
                if (result != VK_SUCCESS) return result;
                ++counters_.mapCount;
            }
            // Every allocation in the block shares the block's one map.
            allocation->mapped = static_cast<std::uint8_t*>(block->mapped) + allocation->offset;
        } else {
            // A dedicated allocation maps its own memory.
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
    // With no query function, requirements are left unfilled, so callers fall back to the core
    // query.
    if (!query) return false;
    VkMemoryDedicatedRequirements dedicated{VK_STRUCTURE_TYPE_MEMORY_DEDICATED_REQUIREMENTS, nullptr,
                                            VK_FALSE, VK_FALSE};
    // The dedicated-requirements struct is chained through pNext so one query fills both answers.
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
    // Covers the setting being off and the extension entry point being absent, the case where
    // PrefersDedicated left requirements unfilled.
    if (!settings_.dedicatedAllocation || !vkGetBufferMemoryRequirements2KHR) {
        vkGetBufferMemoryRequirements(device_, *buffer, &requirements);
    }
    // Buffers go to linear blocks.
    result = Allocate(requirements, usage, true, pool, dedicated, allocation);
    if (result == VK_SUCCESS)
        result = vkBindBufferMemory(device_, *buffer, (*allocation)->memory, (*allocation)->offset);
    // Any failure after creation undoes it: DestroyBuffer destroys the buffer and frees the
    // allocation, which is null when Allocate failed, and Free returns on null.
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
    // Linear-tiled images share the buffers' linear blocks; other images use the image lists.
    bool linear = createInfo.tiling == VK_IMAGE_TILING_LINEAR;
    // Images take GpuOnly memory and never a pool.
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
    // Either handle may be null, which lets CreateBuffer's failure path call this.
    if (buffer) vkDestroyBuffer(device_, buffer, nullptr);
    Free(allocation);
}

void GpuMemoryAllocator::DestroyImage(VkImage image, GpuAllocation* allocation) {
    if (image) vkDestroyImage(device_, image, nullptr);
    Free(allocation);
}

std::vector<GpuAllocation> GpuMemoryAllocator::LiveAllocations() const {
    std::vector<GpuAllocation> out;
    // Copies of the records, so later changes to the allocator do not alter the result.
    for (GpuAllocation* a : dedicated_) out.push_back(*a);
    for (const auto* lists : {&defaultLists_, &pools_}) {
        for (auto& list : *lists) {
            for (auto& block : list->blocks) {
                for (GpuAllocation* a = block->live; a; a = a->next) {
                    // Cached records keep their ranges taken but are left out, since they count as
                    // freed.
                    if (!a->cached) out.push_back(*a);
                }
            }
        }
    }
    return out;
}

} // namespace QEL
