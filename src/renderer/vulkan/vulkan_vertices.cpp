// Vertex and index buffers of the Vulkan back end: device-local buffers that are never written
// while a frame in flight may read them, filled through staging buffers recorded once per frame
// (or written directly when their memory is host-visible), drawn, and freed by deferred deletion.
#include "renderer/vulkan/vulkan_renderer.h"

#include <algorithm>
#include <cstring>

namespace QEL {

namespace {

// Device buffers of at most 8u << 20 bytes (8,388,608) are created in vertexPool_; any larger
// request passes -1 as the pool argument instead.
constexpr std::uint32_t kVertexPoolLimit = 8u << 20;
// Staging buffers follow the same rule, with stagingPool_ and a limit of 2u << 20 bytes
// (2,097,152).
constexpr std::uint32_t kStagingPoolLimit = 2u << 20;

// Buffers and CurrentIndex pick the index-buffer list and its cursor when index is true, and the
// vertex-buffer list and its cursor otherwise, so one flag always addresses a matching list and
// position.
std::vector<std::unique_ptr<VulkanGpuBuffer>>& Buffers(VulkanVertices* record, bool index) {
    return index ? record->indexBuffers : record->vertexBuffers;
}

std::uint32_t& CurrentIndex(VulkanVertices* record, bool index) {
    return index ? record->currentIndexBuffer : record->currentVertexBuffer;
}

// Scans every buffer of one kind in ring order, starting at the current one, and returns the first
// that reports Free() and holds at least minimum bytes; with three buffers and current 2 it checks
// 2, 0, 1. An empty list skips the loop and yields -1, so the modulo never divides by zero.
std::int32_t FindFreeGpuBuffer(VulkanVertices* record, bool index, std::uint32_t minimum) {
    auto& buffers = Buffers(record, index);
    size_t n = buffers.size();
    for (size_t k = 0; k < n; ++k) {
        size_t i = (CurrentIndex(record, index) + k) % n;
        if (buffers[i]->Free() && buffers[i]->size >= minimum) return static_cast<std::int32_t>(i);
    }
    return -1;
}

} // namespace

// A slot that already holds a live record with the same vertex size is left untouched. Otherwise
// any old record is only flagged deleted, and a fresh record is pushed at the head of the doubly
// linked vertices_ list that SweepVertices walks; the slot then points at the new record.
RendererResult VulkanRenderer::CreateVertices(std::uint32_t vertexSize, VertexHandle* slot) {
    if (!slot) return kRendererNullArgument;
    auto* existing = static_cast<VulkanVertices*>(*slot);
    if (existing && existing->vertexSize == vertexSize && !(existing->flags & kVkVerticesDeleted)) return 0;
    if (existing) DeleteVertices(existing);
    auto* record = new VulkanVertices;
    record->vertexSize = vertexSize;
    record->next = vertices_;
    if (vertices_) vertices_->previous = record;
    vertices_ = record;
    *slot = record;
    return 0;
}

// Only sets kVkVerticesDeleted. From then on the set, update and draw calls return
// kRendererReported, and SweepVertices frees the record on the first sweep that finds none of its
// buffers used this frame and no upload or copy advancing to submitted.
RendererResult VulkanRenderer::DeleteVertices(VertexHandle handle) {
    auto* record = static_cast<VulkanVertices*>(handle);
    if (!record) return kRendererNullArgument;
    record->flags |= kVkVerticesDeleted;
    return 0;
}

// Creates one device buffer of the given kind. When its memory turns out to be host-visible and
// coherent, the buffer is mapped for good so that later writes skip staging. The size field keeps
// the requested byte count, which can be below the created size.
RendererResult VulkanRenderer::CreateGpuBuffer(bool index, VulkanGpuBuffer* buffer, std::uint32_t size) {
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    // Vulkan refuses a zero-sized buffer, so at least 4 bytes are requested; a call with size 0
    // creates 4 bytes while buffer->size stays 0.
    info.size = std::max<std::uint32_t>(size, 4);
    // A range update of a buffer in use copies the whole buffer into a new one: it is a copy source too.
    info.usage = (index ? VK_BUFFER_USAGE_INDEX_BUFFER_BIT : VK_BUFFER_USAGE_VERTEX_BUFFER_BIT) |
                 VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkResult result =
        allocator_->CreateBuffer(info, GpuMemoryUsage::GpuOnly, size <= kVertexPoolLimit ? vertexPool_ : -1,
                                 &buffer->buffer, &buffer->allocation);
    if (result != VK_SUCCESS) {
        RendererReport("Error", __FILE__, __LINE__, "vkCreateBuffer error: %d", result);
        return 43;
    }
    buffer->size = size;
    // The allocator chooses the memory type, and that type's property flags decide whether the CPU
    // can write the buffer.
    VkMemoryPropertyFlags flags = memoryProperties_.memoryTypes[buffer->allocation->memoryType].propertyFlags;
    constexpr VkMemoryPropertyFlags kHost =
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    // Both bits are needed because coherent memory makes a plain memcpy visible to the device
    // without a flush. The test option forces every write through staging even on such memory.
    if ((flags & kHost) == kHost && !GetVulkanTestOptions().hideHostVisibleDeviceMemory) {
        result = allocator_->Map(buffer->allocation, &buffer->mapped);
        if (result != VK_SUCCESS) {
            RendererReport("Error", __FILE__, __LINE__, "vkMapMemory error: %d", result);
            return 45;
        }
        buffer->flags |= kVkBufferHostVisible;
    }
    return 0;
}

// Makes a buffer of at least minimum bytes the current one: a reusable buffer from
// FindFreeGpuBuffer if there is one, otherwise a new buffer created with exactly minimum bytes and
// appended. On failure the half-made buffer is destroyed, nothing is appended and the current
// index is unchanged.
RendererResult VulkanRenderer::TakeBuffer(VulkanVertices* record, bool index, std::uint32_t minimum, bool) {
    std::int32_t free = FindFreeGpuBuffer(record, index, minimum);
    if (free >= 0) {
        CurrentIndex(record, index) = static_cast<std::uint32_t>(free);
        return 0;
    }
    auto& buffers = Buffers(record, index);
    auto buffer = std::make_unique<VulkanGpuBuffer>();
    buffer->flags = index ? kVkBufferIndex : kVkBufferVertex;
    RendererResult result = CreateGpuBuffer(index, buffer.get(), minimum);
    if (result != 0) {
        if (buffer->buffer) allocator_->DestroyBuffer(buffer->buffer, buffer->allocation);
        return result;
    }
    buffers.push_back(std::move(buffer));
    CurrentIndex(record, index) = static_cast<std::uint32_t>(buffers.size() - 1);
    return 0;
}

// Replaces the whole contents of one kind of buffer with count elements. The current buffer is
// kept only when it reports Free() and is large enough; otherwise TakeBuffer switches to another
// one. StageFull then writes or stages the bytes into whichever buffer is current afterwards.
RendererResult VulkanRenderer::SetBufferData(VulkanVertices* record, bool index, const void* data,
                                             std::uint32_t count, std::uint32_t elementSize) {
    if (!record || !data) return kRendererNullArgument;
    if (record->flags & kVkVerticesDeleted) return kRendererReported;
    // Byte sizes and offsets are 32-bit: data that would not fit is refused.
    if (std::uint64_t(count) * elementSize > UINT32_MAX) {
        // The product is taken in 64 bits. For example, 0x40000000 elements of 4 bytes give 2^32,
        // which 32-bit arithmetic would wrap to 0; such a request is reported as an
        // out-of-device-memory creation error.
        RendererReport("Error", __FILE__, __LINE__, "vkCreateBuffer error: %d",
                       VK_ERROR_OUT_OF_DEVICE_MEMORY);
        return 43;
    }
    std::uint32_t needed = count * elementSize;
    auto& buffers = Buffers(record, index);
    // An empty list has no current buffer, so the first call on a record always goes through
    // TakeBuffer.
    VulkanGpuBuffer* current = buffers.empty() ? nullptr : buffers[CurrentIndex(record, index)].get();
    if (!current || !current->Free() || current->size < needed) {
        RendererResult result = TakeBuffer(record, index, needed, true);
        if (result != 0) return result;
    }
    // The count changes only once a buffer holds that much, so updates and draws stay inside it.
    if (index) {
        record->indexCount = count;
    } else {
        record->vertexCount = count;
    }
    // A count of 0 gives needed 0, and StageFull then returns at once without writing anything.
    return StageFull(record, buffers[CurrentIndex(record, index)].get(), needed, data);
}

RendererResult VulkanRenderer::SetVertices(VertexHandle handle, const void* data, std::uint32_t count) {
    auto* record = static_cast<VulkanVertices*>(handle);
    // A null record passes element size 0, but SetBufferData rejects the null record before using
    // it.
    return SetBufferData(record, false, data, count, record ? record->vertexSize : 0);
}

RendererResult VulkanRenderer::SetIndices(VertexHandle handle, const std::uint16_t* data,
                                          std::uint32_t count) {
    auto* record = static_cast<VulkanVertices*>(handle);
    // The index width flag changes only when both arguments are non-null, so a call rejected for
    // null input leaves the width used by draws and updates as it was.
    if (record && data) record->flags &= ~kVkVerticesIntIndices;
    return SetBufferData(record, true, data, count, 2);
}

RendererResult VulkanRenderer::SetIndicesInt(VertexHandle handle, const std::uint32_t* data,
                                             std::uint32_t count) {
    auto* record = static_cast<VulkanVertices*>(handle);
    if (record && data) record->flags |= kVkVerticesIntIndices;
    return SetBufferData(record, true, data, count, 4);
}

// Writes count elements, starting at element first, into the current buffer of one kind without
// touching the rest. A range covering everything takes a full-replacement path. A partial range
// must not change a buffer that a draw recorded this frame reads, so such a buffer is replaced by
// a new one that first receives the old contents and then the new range.
RendererResult VulkanRenderer::UpdateBufferRange(VulkanVertices* record, bool index, const void* data,
                                                 std::uint32_t first, std::uint32_t count,
                                                 std::uint32_t elementSize) {
    if (!record || !data) return kRendererNullArgument;
    if (record->flags & kVkVerticesDeleted) return kRendererReported;
    std::uint32_t total = index ? record->indexCount : record->vertexCount;
    // The end is computed in 64 bits, so first 0xFFFFFFFF with count 2 is refused rather than
    // wrapping to 1.
    if (std::uint64_t(first) + count > total) {
        if (index) {
            RendererReport(
                "Error", __FILE__, __LINE__,
                "Index data update for offset %d with %d indices exceeds total number of indices %d",
                static_cast<int>(first), static_cast<int>(count), static_cast<int>(total));
            return 54;
        }
        RendererReport(
            "Error", __FILE__, __LINE__,
            "Vertex data update for offset %d with %d vertices exceeds total number of vertices %d",
            static_cast<int>(first), static_cast<int>(count), static_cast<int>(total));
        return 53;
    }
    auto& buffers = Buffers(record, index);
    if (buffers.empty()) return kRendererReported;
    VulkanGpuBuffer* current = buffers[CurrentIndex(record, index)].get();
    // Any replacement buffer must hold all current data, sized from the stored count: 100 vertices
    // of 12 bytes give 1200 bytes.
    std::uint32_t whole = total * elementSize;
    // A full-range update needs a new buffer only when the current one is not Free(), because its
    // size already fits the stored count.
    if (first == 0 && count == total) {
        if (!current->Free()) {
            RendererResult result = TakeBuffer(record, index, whole, true);
            if (result != 0) return result;
        }
        return StageFull(record, buffers[CurrentIndex(record, index)].get(), whole, data);
    }
    // Two cases force a replacement: a draw recorded this frame reads the buffer, or a
    // host-visible buffer was read last frame, where a direct memcpy would change memory the
    // previous frame may still read.
    bool usedNow = current->flags & kVkBufferUsedThisFrame;
    bool hostUsedBefore =
        (current->flags & kVkBufferHostVisible) && (current->flags & kVkBufferUsedLastFrame);
    if (usedNow || hostUsedBefore) {
        VulkanGpuBuffer* old = current;
        RendererResult result = TakeBuffer(record, index, whole, true);
        if (result != 0) return result;
        current = buffers[CurrentIndex(record, index)].get();
        // When both buffers are mapped, the old bytes are copied on the CPU at once; otherwise a
        // GPU copy of whole bytes is queued.
        if ((old->flags & kVkBufferHostVisible) && (current->flags & kVkBufferHostVisible)) {
            std::memcpy(current->mapped, old->mapped, whole);
        } else {
            // RecordVertexUploads records buffer copies before partial uploads on the same
            // graphics command buffer. The old contents therefore land first, and every restaged
            // or new range then overwrites its part.
            record->bufferCopies.push_back(new VulkanBufferCopy{current, old, whole, kVkBufferOpPending, 0});
            // Pending ranges aimed at the old buffer are restaged onto the new one. They are
            // copied out first because StagePartial appends to partialUploads, which would
            // invalidate the loop's iterators.
            std::vector<VulkanBufferUpload> restage;
            for (VulkanBufferUpload* u : record->partialUploads) {
                if (u->target == old && u->state == kVkBufferOpPending) restage.push_back(*u);
            }
            for (const VulkanBufferUpload& u : restage)
                StagePartial(record, current, u.offset, u.length, u.mapped);
            // The record is queued here too, so the copy gets recorded even when no staged range
            // follows it.
            if (!(record->flags & kVkVerticesUploadsPending)) {
                record->flags |= kVkVerticesUploadsPending;
                pendingVertices_.push_back(record);
            }
        }
    } else if (current->flags & kVkBufferUsedLastFrame) {
        // A device-local buffer read only last frame is updated in place through staging, and
        // waitPreviousVertex_ is set to 1.
        waitPreviousVertex_ = 1;
    }
    // Element positions become byte offsets: first 10, count 4 and 12-byte vertices stage 48 bytes
    // at offset 120.
    return StagePartial(record, current, first * elementSize, count * elementSize, data);
}

RendererResult VulkanRenderer::UpdateVertices(VertexHandle handle, const void* data, std::uint32_t first,
                                              std::uint32_t count) {
    auto* record = static_cast<VulkanVertices*>(handle);
    // As in SetVertices, the element size comes from the record, and a null record is rejected
    // downstream.
    return UpdateBufferRange(record, false, data, first, count, record ? record->vertexSize : 0);
}

RendererResult VulkanRenderer::UpdateIndices(VertexHandle handle, const void* data, std::uint32_t first,
                                             std::uint32_t count) {
    auto* record = static_cast<VulkanVertices*>(handle);
    // The element size follows the width chosen by the last successful SetIndices or SetIndicesInt
    // call: 4 bytes for 32-bit indices, 2 otherwise.
    std::uint32_t size = record && (record->flags & kVkVerticesIntIndices) ? 4 : 2;
    return UpdateBufferRange(record, true, data, first, count, size);
}

// Gives an upload record a staging buffer with CpuOnly usage, created on first use with at least
// capacity bytes, and maps it once; both stay with the record when it is recycled. An existing
// staging buffer is not checked against capacity here, so reuse relies on TakeRecycled choosing
// records that are large enough.
RendererResult VulkanRenderer::PrepareStaging(VulkanBufferUpload* upload, std::uint32_t capacity) {
    if (!upload->staging) {
        VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
        info.size = std::max<std::uint32_t>(capacity, 4);
        info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
        info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        VkResult result = allocator_->CreateBuffer(info, GpuMemoryUsage::CpuOnly,
                                                   capacity <= kStagingPoolLimit ? stagingPool_ : -1,
                                                   &upload->staging, &upload->allocation);
        if (result != VK_SUCCESS) {
            RendererReport("Error", __FILE__, __LINE__, "vkCreateBuffer error: %d", result);
            return 43;
        }
        upload->capacity = capacity;
    }
    if (!upload->mapped) {
        VkResult result = allocator_->Map(upload->allocation, &upload->mapped);
        if (result != VK_SUCCESS) {
            RendererReport("Error", __FILE__, __LINE__, "vkMapMemory error: %d", result);
            return 45;
        }
    }
    return 0;
}

namespace {

// A recycled record whose capacity fits the length without wasting more than half, or null.
VulkanBufferUpload* TakeRecycled(std::vector<VulkanBufferUpload*>& free, std::uint32_t length,
                                 bool doneOnly) {
    // For 100 bytes, a record of 150 bytes is reused but one of 200 is not. With doneOnly set,
    // only records whose upload has reached the done state qualify. The doubling is done in 64
    // bits, so it cannot wrap.
    for (auto it = free.begin(); it != free.end(); ++it) {
        VulkanBufferUpload* u = *it;
        if (doneOnly && u->state != kVkBufferOpDone) continue;
        if (u->capacity >= length && u->capacity < std::uint64_t(length) * 2) {
            free.erase(it);
            return u;
        }
    }
    return nullptr;
}

} // namespace

// Sets the full contents of one buffer. A mapped buffer receives a direct memcpy; otherwise the
// bytes go into a staging record in fullUploads, which RecordVertexUploads copies over on the
// transfer command buffer.
RendererResult VulkanRenderer::StageFull(VulkanVertices* record, VulkanGpuBuffer* buffer,
                                         std::uint32_t length, const void* data) {
    if (length == 0) return 0;
    if (buffer->flags & kVkBufferHostVisible) {
        std::memcpy(buffer->mapped, data, length);
        return 0;
    }
    VulkanBufferUpload* upload = TakeRecycled(record->freeFull, length, false);
    if (!upload) upload = new VulkanBufferUpload;
    record->fullUploads.push_back(upload);
    // The whole contents replace every range still waiting for this buffer.
    for (auto it = record->partialUploads.begin(); it != record->partialUploads.end();) {
        if ((*it)->target == buffer && (*it)->state == kVkBufferOpPending) {
            (*it)->state = kVkBufferOpDone;
            (*it)->age = 0;
            // Superseded ranges are marked done with age 0 and moved to freePartial. This keeps
            // them from being copied over the new contents and lets their staging buffers serve
            // later partial updates.
            record->freePartial.push_back(*it);
            it = record->partialUploads.erase(it);
        } else {
            ++it;
        }
    }
    upload->target = buffer;
    upload->offset = 0;
    upload->length = length;
    upload->state = kVkBufferOpPending;
    RendererResult result = PrepareStaging(upload, length);
    if (result != 0) return result;
    std::memcpy(upload->mapped, data, length);
    // kVkVerticesUploadsPending keeps the record in pendingVertices_ at most once, however many
    // uploads it stages.
    if (!(record->flags & kVkVerticesUploadsPending)) {
        record->flags |= kVkVerticesUploadsPending;
        pendingVertices_.push_back(record);
    }
    return 0;
}

// Stages a byte range at offset into one buffer. A mapped buffer is written directly; otherwise a
// recycled done record or a new one gets a staging copy of the bytes, which RecordVertexUploads
// copies into place on the graphics command buffer.
RendererResult VulkanRenderer::StagePartial(VulkanVertices* record, VulkanGpuBuffer* buffer,
                                            std::uint32_t offset, std::uint32_t length, const void* data) {
    if (length == 0) return 0;
    if (buffer->flags & kVkBufferHostVisible) {
        std::memcpy(static_cast<std::uint8_t*>(buffer->mapped) + offset, data, length);
        return 0;
    }
    VulkanBufferUpload* upload = TakeRecycled(record->freePartial, length, true);
    if (!upload) upload = new VulkanBufferUpload;
    record->partialUploads.push_back(upload);
    upload->target = buffer;
    upload->offset = offset;
    upload->length = length;
    upload->state = kVkBufferOpPending;
    RendererResult result = PrepareStaging(upload, length);
    if (result != 0) return result;
    std::memmove(upload->mapped, data, length);
    if (!(record->flags & kVkVerticesUploadsPending)) {
        record->flags |= kVkVerticesUploadsPending;
        pendingVertices_.push_back(record);
    }
    return 0;
}

// Records this record's pending work into the current frame's command buffers in a fixed order:
// full uploads on the transfer command buffer, then buffer-to-buffer copies, then partial uploads
// on the graphics command buffer. Each copy is followed by a buffer barrier that makes the written
// range visible to vertex-input reads.
void VulkanRenderer::RecordVertexUploads(VulkanVertices* record) {
    std::uint32_t f = frameIndex_;
    VkCommandBuffer transfer = transferA_[f];
    VkCommandBuffer graphics = graphicsC_[f];
    bool twoFamilies = graphicsFamily_ != transferFamily_;
    auto barrier = [](VkCommandBuffer commands, VulkanGpuBuffer* target, VkDeviceSize offset,
                      VkDeviceSize size, VkAccessFlags srcAccess, VkAccessFlags dstAccess,
                      VkPipelineStageFlags srcStage, VkPipelineStageFlags dstStage, std::uint32_t srcFamily,
                      std::uint32_t dstFamily) {
        VkBufferMemoryBarrier b{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
        b.srcAccessMask = srcAccess;
        b.dstAccessMask = dstAccess;
        b.srcQueueFamilyIndex = srcFamily;
        b.dstQueueFamilyIndex = dstFamily;
        b.buffer = target->buffer;
        b.offset = offset;
        b.size = size;
        vkCmdPipelineBarrier(commands, srcStage, dstStage, 0, 0, nullptr, 1, &b, 0, nullptr);
    };
    // The destination access is index reads for index buffers and vertex-attribute reads
    // otherwise, matching how DrawVertices binds each buffer.
    auto readAccess = [](VulkanGpuBuffer* b) {
        return (b->flags & kVkBufferIndex) ? VK_ACCESS_INDEX_READ_BIT : VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT;
    };
    constexpr std::uint32_t kIgnored = VK_QUEUE_FAMILY_IGNORED;
    for (VulkanBufferUpload* u : record->fullUploads) {
        if (u->state != kVkBufferOpPending) continue;
        VkBufferCopy region{0, 0, u->length};
        vkCmdCopyBuffer(transfer, u->staging, u->target->buffer, 1, &region);
        // With one queue family, a single barrier on the transfer command buffer is enough. With
        // two, ownership of the buffer moves from the transfer family to the graphics family
        // through a release barrier on the transfer side and a matching acquire barrier on the
        // graphics side, both naming the same families and range.
        if (!twoFamilies) {
            barrier(transfer, u->target, 0, u->length, VK_ACCESS_TRANSFER_WRITE_BIT, readAccess(u->target),
                    VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_VERTEX_INPUT_BIT, kIgnored, kIgnored);
        } else {
            auto tf = static_cast<std::uint32_t>(transferFamily_);
            auto gf = static_cast<std::uint32_t>(graphicsFamily_);
            barrier(transfer, u->target, 0, u->length, VK_ACCESS_TRANSFER_WRITE_BIT, 0,
                    VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, tf, gf);
            barrier(graphics, u->target, 0, u->length, 0, readAccess(u->target),
                    VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_VERTEX_INPUT_BIT, tf, gf);
        }
    }
    // Copies and partial uploads run on the graphics command buffer itself, so they need no
    // ownership transfer; each one sets vertexTransfers_.
    for (VulkanBufferCopy* c : record->bufferCopies) {
        if (c->state != kVkBufferOpPending) continue;
        VkBufferCopy region{0, 0, c->length};
        vkCmdCopyBuffer(graphics, c->source->buffer, c->destination->buffer, 1, &region);
        barrier(graphics, c->destination, 0, c->length, VK_ACCESS_TRANSFER_WRITE_BIT,
                readAccess(c->destination), VK_PIPELINE_STAGE_TRANSFER_BIT,
                VK_PIPELINE_STAGE_VERTEX_INPUT_BIT, kIgnored, kIgnored);
        vertexTransfers_ = 1;
    }
    for (VulkanBufferUpload* u : record->partialUploads) {
        if (u->state != kVkBufferOpPending) continue;
        VkBufferCopy region{0, u->offset, u->length};
        vkCmdCopyBuffer(graphics, u->staging, u->target->buffer, 1, &region);
        barrier(graphics, u->target, u->offset, u->length, VK_ACCESS_TRANSFER_WRITE_BIT,
                readAccess(u->target), VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_VERTEX_INPUT_BIT,
                kIgnored, kIgnored);
        vertexTransfers_ = 1;
    }
}

// Binds the current vertex buffer, plus the current index buffer when indexCount is non-zero, into
// this frame's main command buffer and draws. Returns 0 without drawing when the swap chain or
// drawing flag is off. Both buffers are flagged used this frame, which makes later partial updates
// switch buffers and keeps a deleted record alive through the next sweep.
RendererResult VulkanRenderer::DrawVertices(void*, VertexHandle handle, int count) {
    auto* record = static_cast<VulkanVertices*>(handle);
    if (!record) return kRendererNullArgument;
    if (record->flags & kVkVerticesDeleted) return kRendererReported;
    VulkanGpuBuffer* vertexBuffer = record->CurrentVertexBuffer();
    if (!vertexBuffer) return kRendererReported;
    RendererResult result = BeginRenderPass();
    if (result != 0) return result;
    if (!(flags_ & kFlagSwapChain) || !(flags_ & kFlagDrawing)) return 0;
    VulkanGpuBuffer* indexBuffer = record->indexCount ? record->CurrentIndexBuffer() : nullptr;
    vertexBuffer->flags |= kVkBufferUsedThisFrame;
    if (indexBuffer) indexBuffer->flags |= kVkBufferUsedThisFrame;
    VkCommandBuffer commands = main_[frameIndex_];
    VkDeviceSize offset = 0;
    vkCmdBindVertexBuffers(commands, 0, 1, &vertexBuffer->buffer, &offset);
    // A count beyond the data would read past the buffer: it is clamped to what is there.
    std::uint32_t drawn = 0;
    if (indexBuffer) {
        vkCmdBindIndexBuffer(commands, indexBuffer->buffer, 0,
                             (record->flags & kVkVerticesIntIndices) ? VK_INDEX_TYPE_UINT32
                                                                     : VK_INDEX_TYPE_UINT16);
        // A negative count draws everything: with 36 indices, count -1 draws 36 and count 50 is
        // clamped to 36.
        drawn =
            count < 0 ? record->indexCount : std::min(static_cast<std::uint32_t>(count), record->indexCount);
        if (boundPipeline) vkCmdDrawIndexed(commands, drawn, 1, 0, 0, 0);
        // For indexed draws, the vertex statistic grows by the whole vertex count, whatever number
        // of indices is drawn. Statistics are updated even when no pipeline is bound.
        verticesDrawn += record->vertexCount;
    } else {
        drawn = count < 0 ? record->vertexCount
                          : std::min(static_cast<std::uint32_t>(count), record->vertexCount);
        if (boundPipeline) vkCmdDraw(commands, drawn, 1, 0, 0);
        verticesDrawn += drawn;
    }
    // Polygon counts follow the primitive: 10 triangle-list vertices count 3 polygons, a strip of
    // 5 counts 3, and a strip of fewer than 2 counts none.
    if (boundPrimitive == kPrimitiveTriangles) {
        polygonsDrawn += drawn / 3;
    } else if (boundPrimitive == kPrimitiveTriangleStrip && drawn >= 2) {
        polygonsDrawn += drawn - 2;
    }
    return 0;
}

// Destroys the staging buffer through the allocator, then deletes the record itself.
void VulkanRenderer::FreeBufferUpload(VulkanBufferUpload* upload) {
    if (upload->staging) allocator_->DestroyBuffer(upload->staging, upload->allocation);
    delete upload;
}

// Releases the Vulkan buffer but keeps the VulkanGpuBuffer object, which its owning unique_ptr
// deletes; the cleared handle makes a second call do nothing.
void VulkanRenderer::FreeGpuBuffer(VulkanGpuBuffer* buffer) {
    if (buffer->buffer) allocator_->DestroyBuffer(buffer->buffer, buffer->allocation);
    buffer->buffer = VK_NULL_HANDLE;
    buffer->allocation = nullptr;
}

// Unlinks the record from vertices_, then releases every device buffer, staging record and copy it
// owns. It also drops the record from pendingVertices_ so that no later recording touches it, and
// deletes it. SweepVertices reads next before calling this, so its walk survives the unlink.
void VulkanRenderer::FreeVertices(VulkanVertices* record) {
    if (record->previous) record->previous->next = record->next;
    if (record->next) record->next->previous = record->previous;
    if (vertices_ == record) vertices_ = record->next;
    for (auto& b : record->vertexBuffers) FreeGpuBuffer(b.get());
    for (auto& b : record->indexBuffers) FreeGpuBuffer(b.get());
    for (auto* list :
         {&record->partialUploads, &record->fullUploads, &record->freeFull, &record->freePartial}) {
        for (VulkanBufferUpload* u : *list) FreeBufferUpload(u);
    }
    for (VulkanBufferCopy* c : record->bufferCopies) delete c;
    for (VulkanBufferCopy* c : record->retiredCopies) delete c;
    pendingVertices_.erase(std::remove(pendingVertices_.begin(), pendingVertices_.end(), record),
                           pendingVertices_.end());
    delete record;
}

// Ages everything each record owns, once per call. Buffer flags move from used this frame, to used
// last frame, to unused, and an unused buffer is eventually freed. Upload and copy records go from
// pending to submitted to done, then wait to be reused or aged out. A deleted record is freed when
// no buffer was used this frame and no operation became submitted.
void VulkanRenderer::SweepVertices() {
    for (VulkanVertices* record = vertices_; record;) {
        VulkanVertices* next = record->next;
        record->flags &= ~kVkVerticesInUse;
        for (bool index : {false, true}) {
            auto& buffers = Buffers(record, index);
            for (size_t i = 0; i < buffers.size();) {
                VulkanGpuBuffer* b = buffers[i].get();
                // Any buffer used this frame keeps its record in use for this sweep, so the record
                // is not freed even if deleted.
                if (b->flags & kVkBufferUsedThisFrame) {
                    b->flags = static_cast<std::uint16_t>((b->flags & ~kVkBufferUsedThisFrame) |
                                                          kVkBufferUsedLastFrame);
                    record->flags |= kVkVerticesInUse;
                } else if (b->flags & kVkBufferUsedLastFrame) {
                    b->flags =
                        static_cast<std::uint16_t>((b->flags & ~kVkBufferUsedLastFrame) | kVkBufferUnused);
                    b->age = 0;
                } else if (b->flags & kVkBufferUnused) {
                    ++b->age;
                    std::uint32_t& current = CurrentIndex(record, index);
                    // Age counts sweeps spent unused, so a buffer is freed on the eleventh sweep
                    // after the one that marked it unused, provided it is neither the current
                    // buffer nor the only one.
                    if (b->age > 10 && i != current && buffers.size() > 1) {
                        FreeGpuBuffer(b);
                        // Removal swaps the last buffer into slot i and moves the cursor with it:
                        // with buffers A, B, C and C current, freeing A puts C at 0 and sets the
                        // current index to 0. i is not advanced, so the moved buffer is examined
                        // in this same sweep.
                        size_t last = buffers.size() - 1;
                        if (i != last) {
                            buffers[i] = std::move(buffers[last]);
                            if (current == last) current = static_cast<std::uint32_t>(i);
                        }
                        buffers.pop_back();
                        continue;
                    }
                }
                ++i;
            }
        }
        // Free upload records are destroyed on the third sweep after they were retired. Aging runs
        // before advance, so records retired in this sweep start at age 0 and are not aged until
        // the next one.
        auto ageFree = [this](std::vector<VulkanBufferUpload*>& free) {
            for (auto it = free.begin(); it != free.end();) {
                if (++(*it)->age > 2) {
                    FreeBufferUpload(*it);
                    it = free.erase(it);
                } else {
                    ++it;
                }
            }
        };
        bool waiting = record->flags & kVkVerticesUploadsPending;
        // Submitted records become done and move to the free list. Pending ones become submitted
        // only once the record's pending flag is clear, and each such step keeps the record in use
        // for this sweep.
        auto advance = [record, waiting](std::vector<VulkanBufferUpload*>& uploads,
                                         std::vector<VulkanBufferUpload*>& free) {
            for (auto it = uploads.begin(); it != uploads.end();) {
                VulkanBufferUpload* u = *it;
                if (u->state == kVkBufferOpSubmitted) {
                    u->state = kVkBufferOpDone;
                    u->age = 0;
                    free.push_back(u);
                    it = uploads.erase(it);
                    continue;
                }
                // Pending records wait for a submitted frame (a window without area submits none).
                if (u->state == kVkBufferOpPending && !waiting) {
                    u->state = kVkBufferOpSubmitted;
                    record->flags |= kVkVerticesInUse;
                }
                ++it;
            }
        };
        ageFree(record->freePartial);
        advance(record->partialUploads, record->freePartial);
        // A retired copy record is deleted on the fourth sweep after it retired.
        for (auto it = record->retiredCopies.begin(); it != record->retiredCopies.end();) {
            if (++(*it)->age > 3) {
                delete *it;
                it = record->retiredCopies.erase(it);
            } else {
                ++it;
            }
        }
        // Buffer copies follow the same pending, submitted, done order as uploads, and then move
        // to retiredCopies.
        for (auto it = record->bufferCopies.begin(); it != record->bufferCopies.end();) {
            VulkanBufferCopy* c = *it;
            if (c->state == kVkBufferOpSubmitted) {
                c->state = kVkBufferOpDone;
                c->age = 0;
                record->retiredCopies.push_back(c);
                it = record->bufferCopies.erase(it);
                continue;
            }
            if (c->state == kVkBufferOpPending && !waiting) {
                c->state = kVkBufferOpSubmitted;
                record->flags |= kVkVerticesInUse;
            }
            ++it;
        }
        ageFree(record->freeFull);
        advance(record->fullUploads, record->freeFull);
        if ((record->flags & kVkVerticesDeleted) && !(record->flags & kVkVerticesInUse)) FreeVertices(record);
        record = next;
    }
}

} // namespace QEL
