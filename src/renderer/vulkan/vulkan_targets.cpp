// Render-to-image for the Vulkan back end: frame-buffer records, their render passes (one per
// colour format, depth format and kind, so that every target gets a pass of its own formats),
// binding a target, the shadow-map layout steps and deferred deletion.
#include "renderer/vulkan/vulkan_renderer.h"

#include <algorithm>

namespace QEL {

namespace {

// Manages drawing into images. Each frame-buffer record pairs a colour image, a depth image or
// both with a Vulkan frame buffer, and the records sit in a doubly linked list headed by
// frameBuffers_. Render passes are made on demand and cached in targetPasses_ by colour format,
// depth format and a kind: bit 0 keeps depth for shader reads, and bit 1 loads colour instead of
// clearing it. BindFrameBuffer only chooses the record; BeginTargetPass opens its pass and moves
// its images to the attachment state, and FinishTargetPass moves them on to shader reads or builds
// their mipmaps. Deleting only marks a record, and SweepFrameBuffers frees it once a frame goes by
// without it being used, while the shadow helpers move shadow depth images with their own barriers
// outside render passes.
VulkanFrameBuffer* RecordOf(FrameBufferHandle handle) {
    return static_cast<VulkanFrameBuffer*>(handle);
}

} // namespace

// Returns the cached pass for this format pair and kind, or makes and caches one. A failed
// creation returns VK_NULL_HANDLE and caches nothing, so the next call tries again. Depth is
// attachment 0 when present and colour comes after it, matching the view order in
// CreateFrameBuffer. Example: a colour-only target gets colour at 0, and colour with depth puts
// colour at 1.
VkRenderPass VulkanRenderer::TargetRenderPass(VkFormat colour, VkFormat depth, std::uint8_t kind) {
    for (const TargetPass& p : targetPasses_) {
        if (p.colour == colour && p.depth == depth && p.kind == kind) return p.pass;
    }
    VkAttachmentDescription attachments[2] = {};
    VkAttachmentReference depthRef{0, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    VkAttachmentReference colourRef{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    std::uint32_t count = 0;
    // Depth is always cleared. Only a kind with bit 0 stores it and leaves it in the shader-read
    // layout; otherwise its contents are dropped.
    if (depth != VK_FORMAT_UNDEFINED) {
        VkAttachmentDescription& d = attachments[count++];
        d.format = depth;
        d.samples = VK_SAMPLE_COUNT_1_BIT;
        d.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        d.storeOp = (kind & 1) ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE;
        d.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        d.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        d.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        d.finalLayout = (kind & 1) ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL
                                   : VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    }
    if (colour != VK_FORMAT_UNDEFINED) {
        colourRef.attachment = count;
        VkAttachmentDescription& c = attachments[count++];
        c.format = colour;
        c.samples = VK_SAMPLE_COUNT_1_BIT;
        // A pass that does not clear keeps what the image holds, as OpenGL does.
        c.loadOp = (kind & 2) ? VK_ATTACHMENT_LOAD_OP_LOAD : VK_ATTACHMENT_LOAD_OP_CLEAR;
        c.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        c.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        c.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        // A loading pass expects the colour image to be in the shader-read layout already, while a
        // clearing pass drops the old contents; either way the image ends readable by shaders.
        c.initialLayout = (kind & 2) ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_UNDEFINED;
        c.finalLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    }
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    if (colour != VK_FORMAT_UNDEFINED) {
        subpass.colorAttachmentCount = 1;
        subpass.pColorAttachments = &colourRef;
    }
    if (depth != VK_FORMAT_UNDEFINED) subpass.pDepthStencilAttachment = &depthRef;
    VkRenderPassCreateInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
    info.attachmentCount = count;
    info.pAttachments = attachments;
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    VkRenderPass pass = VK_NULL_HANDLE;
    VkResult result = vkCreateRenderPass(device_, &info, nullptr, &pass);
    if (result != VK_SUCCESS) {
        RendererReport("Error", __FILE__, __LINE__, "vkCreateRenderPass error: %d", result);
        return VK_NULL_HANDLE;
    }
    targetPasses_.push_back({colour, depth, kind, pass});
    return pass;
}

// Maps a record's passIndex and whether this pass clears to a kind for TargetRenderPass. 2 (colour
// with its own depth) and 6 (colour only) drop depth, 4 (colour with a given depth) keeps it, and
// 8 (depth only) keeps it too. Example: passIndex 4 without a clear gives kind 3, a pass that
// loads colour and stores depth for reading.
VkRenderPass VulkanRenderer::FrameBufferPass(const VulkanFrameBuffer* record, bool clear) {
    std::uint8_t kind = 0;
    switch (record->passIndex) {
    case 2:
        kind = clear ? 0 : 2;
        break;
    case 4:
        kind = clear ? 1 : 3;
        break;
    case 6:
        kind = clear ? 0 : 2;
        break;
    default:
        kind = 1; // pass 8 always clears
        break;
    }
    VkFormat colour = record->colour ? record->colour->format : VK_FORMAT_UNDEFINED;
    VkFormat depth = record->depth ? record->depth->format : VK_FORMAT_UNDEFINED;
    return TargetRenderPass(colour, depth, kind);
}

// Builds a record for drawing into colourHandle, depthHandle or both, stores it in *slot, and
// deletes the record that slot held. The record is linked in and stored before any check, so after
// a failed check *slot still holds it with no Vulkan frame buffer, and BeginTargetPass refuses it.
// Returns kRendererNullArgument for a null slot or no images, kRendererReported for an image made
// the wrong way, and 25 or 26 when a render pass or frame buffer fails.
RendererResult VulkanRenderer::CreateFrameBuffer(ImageHandle colourHandle, ImageHandle depthHandle,
                                                 std::int32_t ownDepth, FrameBufferHandle* slot) {
    if (!slot) return kRendererNullArgument;
    if (*slot) DeleteFrameBuffer(*slot);
    auto* record = new VulkanFrameBuffer();
    record->next = frameBuffers_;
    if (frameBuffers_) frameBuffers_->previous = record;
    frameBuffers_ = record;
    *slot = record;
    auto* colour = static_cast<VulkanImage*>(colourHandle);
    auto* depth = static_cast<VulkanImage*>(depthHandle);
    record->colour = colour;
    record->depth = depth;
    // A depth image is made only on request, when no depth is given and there is a colour image to
    // size it by; its format follows the same order as the screen depth. If creation fails, the
    // record goes on without depth.
    if (!depth && ownDepth && colour) {
        ImageFormat format = IsImageFormatSupported(kImageFormatDepth32F)  ? kImageFormatDepth32F
                             : IsImageFormatSupported(kImageFormatDepth24) ? kImageFormatDepth24
                                                                           : kImageFormatDepth16;
        ImageHandle made = nullptr;
        if (CreateDepthImage2D(format, colour->width, colour->height, kVkImageScreenDepth, &made) == 0) {
            record->depth = static_cast<VulkanImage*>(made);
            record->flags |= kVkFrameBufferOwnsDepth;
        } else if (made) {
            DeleteImage(made, 0);
        }
    }
    std::vector<VkImageView> views;
    if (record->depth) {
        if (!(record->depth->flags & kVkImageDepth)) {
            RendererReport("Error", __FILE__, __LINE__,
                           "Cannot render depth to an image unless it was created with a depth format in "
                           "CreateRenderImage");
            return kRendererReported;
        }
        // The size is kept in 16 bits; a colour image sets it after depth, so the colour size wins
        // when both exist.
        record->width = static_cast<std::uint16_t>(record->depth->width);
        record->height = static_cast<std::uint16_t>(record->depth->height);
        record->depth->Current()->flags |= kVkVersionAttachment;
        views.push_back(record->depth->Current()->attachmentView);
    }
    if (colour) {
        if (!(colour->flags & kVkImageRenderTarget)) {
            RendererReport("Error", __FILE__, __LINE__,
                           "Vulkan does not support rendering to loaded images, only images create with "
                           "CreateRenderImage can be used with SetRenderToImage");
            return kRendererReported;
        }
        record->width = static_cast<std::uint16_t>(colour->width);
        record->height = static_cast<std::uint16_t>(colour->height);
        colour->Current()->flags |= kVkVersionAttachment;
        views.push_back(colour->Current()->attachmentView);
    }
    if (views.empty()) return kRendererNullArgument;
    // Example: colour with its own depth gives 2, colour with a given depth gives 4, colour alone
    // gives 6, and depth alone gives 8.
    record->passIndex = colour && record->depth ? ((record->flags & kVkFrameBufferOwnsDepth) ? 2 : 4)
                        : colour                ? 6
                                                : 8;
    // The frame buffer is made against the clearing pass; the other kinds with the same formats
    // are compatible with it, so BeginTargetPass can use any of them.
    VkRenderPass pass = FrameBufferPass(record, true);
    if (!pass) return 25;
    VkFramebufferCreateInfo info{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
    info.renderPass = pass;
    info.attachmentCount = static_cast<std::uint32_t>(views.size());
    info.pAttachments = views.data();
    info.width = record->width;
    info.height = record->height;
    info.layers = 1;
    VkResult result = vkCreateFramebuffer(device_, &info, nullptr, &record->frameBuffer);
    if (result != VK_SUCCESS) {
        record->frameBuffer = VK_NULL_HANDLE;
        RendererReport("Error", __FILE__, __LINE__, "vkCreateFramebuffer error: %d", result);
        return 26;
    }
    return 0;
}

// Drops an owned depth image now but only marks the record deleted; SweepFrameBuffers frees the
// record and its Vulkan frame buffer once a sweep finds it unused that frame. A null handle
// returns 0. If the record is bound, its open pass is ended and the binding is cleared.
RendererResult VulkanRenderer::DeleteFrameBuffer(FrameBufferHandle handle) {
    VulkanFrameBuffer* record = RecordOf(handle);
    if (!record) return 0;
    if (record->flags & kVkFrameBufferOwnsDepth) DeleteImage(record->depth, 0);
    record->flags |= kVkFrameBufferDeleted;
    if (boundFrameBuffer_ == record) {
        EndRenderPass();
        boundFrameBuffer_ = nullptr;
    }
    return 0;
}

// Binding the record that is already bound keeps its open pass. Any other binding ends the current
// pass and leaves opening the next one to BeginTargetPass.
RendererResult VulkanRenderer::BindFrameBuffer(void*, FrameBufferHandle handle) {
    VulkanFrameBuffer* record = RecordOf(handle);
    if (record == boundFrameBuffer_) return 0;
    EndRenderPass();
    boundFrameBuffer_ = record;
    return 0;
}

// Shadow records leave their depth layout to the shadow helpers; BeginTargetPass and
// FinishTargetPass skip moving it.
void VulkanRenderer::MarkShadowFrameBuffer(FrameBufferHandle handle) {
    if (VulkanFrameBuffer* record = RecordOf(handle)) record->flags |= kVkFrameBufferShadow;
}

// Moves a shadow record's depth image into the attachment state before drawing; records that are
// not shadow records, or have no depth, are ignored. The open render pass is ended first because
// these barriers are recorded outside it.
void VulkanRenderer::PrepareShadowMap(FrameBufferHandle handle) {
    VulkanFrameBuffer* record = RecordOf(handle);
    if (!record || !(record->flags & kVkFrameBufferShadow) || !record->depth) return;
    EndRenderPass();
    VulkanImageVersion* version = record->depth->Current();
    // A depth image never drawn has no contents to keep.
    if (version->state == kVkStateUndefined) {
        // The barrier starts from UNDEFINED with no source access and waits on nothing, and the
        // state is recorded as attachment directly instead of going through TransitionImage.
        RecordImageBarrier(main_[frameIndex_], version->image, VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1,
                           VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 0,
                           VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                           VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
                               VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT);
        SetRecordedState(version, kVkStateAttachment);
        return;
    }
    TransitionImage(main_[frameIndex_], record->depth, kVkStateAttachment);
}

// After the shadow draw, moves the depth image to the shader-read state so shaders can sample it.
void VulkanRenderer::FinishShadowMap(FrameBufferHandle handle) {
    VulkanFrameBuffer* record = RecordOf(handle);
    if (!record || !(record->flags & kVkFrameBufferShadow) || !record->depth) return;
    EndRenderPass();
    TransitionImage(main_[frameIndex_], record->depth, kVkStateShaderRead);
}

// The four cascades move in one barrier each way.
void VulkanRenderer::ShadowCascadeBarrier(FrameBufferHandle const handles[4], bool prepare) {
    // Qualifying records fill barriers from the front, so count ends as the number of the four
    // handles that are shadow records with depth; the others are skipped.
    VkImageMemoryBarrier barriers[4];
    std::uint32_t count = 0;
    // Preparing waits on nothing for fresh images and on fragment shading for sampled ones;
    // finishing waits on the depth writes of the fragment tests.
    VkPipelineStageFlags source =
        prepare ? VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT
                : VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
    for (int i = 0; i < 4; ++i) {
        VulkanFrameBuffer* record = RecordOf(handles[i]);
        if (!record || !(record->flags & kVkFrameBufferShadow) || !record->depth) continue;
        VulkanImageVersion* version = record->depth->Current();
        VkImageMemoryBarrier& barrier = barriers[count++];
        barrier = {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
        barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = version->image;
        barrier.subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};
        barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        if (prepare) {
            // A fresh image has nothing to keep, so it leaves UNDEFINED with no source access.
            // Example: one fresh and one sampled cascade give the shared barrier a source of
            // TOP_OF_PIPE | FRAGMENT_SHADER.
            bool fresh = version->state == kVkStateUndefined;
            barrier.oldLayout = fresh ? VK_IMAGE_LAYOUT_UNDEFINED : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
            barrier.srcAccessMask = fresh ? 0 : VK_ACCESS_SHADER_READ_BIT;
            barrier.dstAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
            // Every image's stage: images in different states share the barrier.
            if (!fresh) source |= VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
            SetRecordedState(version, kVkStateAttachment);
        } else {
            barrier.oldLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
            barrier.srcAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
            barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
            SetRecordedState(version, kVkStateShaderRead);
        }
    }
    // With no qualifying handle, nothing is recorded and an open pass stays open.
    if (!count) return;
    EndRenderPass();
    VkPipelineStageFlags destination =
        prepare ? VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT
                : VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    vkCmdPipelineBarrier(main_[frameIndex_], source, destination, 0, 0, nullptr, 0, nullptr, count, barriers);
}

// Puts the four cascade handles through one shared barrier into depth-attachment use;
// FinishShadowCascades does the reverse for shader reads.
void VulkanRenderer::PrepareShadowCascades(FrameBufferHandle a, FrameBufferHandle b, FrameBufferHandle c,
                                           FrameBufferHandle d) {
    const FrameBufferHandle handles[4] = {a, b, c, d};
    ShadowCascadeBarrier(handles, true);
}

void VulkanRenderer::FinishShadowCascades(FrameBufferHandle a, FrameBufferHandle b, FrameBufferHandle c,
                                          FrameBufferHandle d) {
    const FrameBufferHandle handles[4] = {a, b, c, d};
    ShadowCascadeBarrier(handles, false);
}

// Opens the render pass for boundFrameBuffer_, which must be set. A record whose frame buffer
// failed to build returns kRendererReported. Marking the record used this frame keeps a deleted
// record alive through the next sweep.
RendererResult VulkanRenderer::BeginTargetPass() {
    VulkanFrameBuffer* record = boundFrameBuffer_;
    if (!record->frameBuffer) return kRendererReported;
    VkCommandBuffer commands = main_[frameIndex_];
    record->flags |= kVkFrameBufferUsedThisFrame;
    // The pass clears when a clear was requested or the target is depth only; the pending request
    // is consumed below.
    bool clear = (record->flags & kVkFrameBufferClearPending) || record->passIndex == 8;
    if (record->colour) {
        VulkanImageVersion* version = record->colour->Current();
        // Nothing drawn yet: there is nothing to keep, so the pass clears.
        if (version->state == kVkStateUndefined) clear = true;
        TransitionImage(commands, record->colour, kVkStateAttachment);
        SetRecordedState(version, kVkStateAttachment);
        version->flags |= kVkVersionRenderedThisFrame | kVkVersionUsedThisFrame;
    }
    if (record->depth) {
        VulkanImageVersion* version = record->depth->Current();
        // Shadow depth images are moved by the shadow helpers instead.
        if (!(record->flags & kVkFrameBufferShadow)) {
            TransitionImage(commands, record->depth, kVkStateAttachment);
            SetRecordedState(version, kVkStateAttachment);
        }
        version->flags |= kVkVersionRenderedThisFrame | kVkVersionUsedThisFrame;
    }
    record->flags &= ~kVkFrameBufferClearPending;
    VkRenderPass pass = FrameBufferPass(record, clear);
    if (!pass) return 25;
    VkClearValue values[2];
    std::uint32_t count = 0;
    // Clear values follow the attachment order, depth then colour; depth clears to 0 under
    // invertedDepth and to 1 otherwise. Vulkan ignores the values for attachments that are loaded.
    if (record->depth) values[count++].depthStencil = {invertedDepth ? 0.0f : 1.0f, 0};
    if (record->colour) {
        values[count++].color = {
            {record->clearColor[0], record->clearColor[1], record->clearColor[2], record->clearColor[3]}};
    }
    VkRenderPassBeginInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
    info.renderPass = pass;
    info.framebuffer = record->frameBuffer;
    info.renderArea.extent = {record->width, record->height};
    info.clearValueCount = count;
    info.pClearValues = values;
    vkCmdBeginRenderPass(commands, &info, VK_SUBPASS_CONTENTS_INLINE);
    // openTarget_ names the record whose pass is now open.
    flags_ |= kFlagDrawing;
    openTarget_ = record;
    return 0;
}

// After a target pass, readies its images for sampling. Colour and given depth images move to the
// shader-read state; if an image wants mipmaps and has more than one level, level 0 instead goes
// to the transfer-source layout and GenerateMipmaps is recorded. Owned depth is skipped because
// its contents are dropped, and shadow depth is left to the shadow helpers.
void VulkanRenderer::FinishTargetPass(VulkanFrameBuffer* record) {
    VkCommandBuffer commands = main_[frameIndex_];
    for (VulkanImage* image : {record->colour, record->depth}) {
        if (!image) continue;
        if (image == record->depth && (record->flags & kVkFrameBufferOwnsDepth)) continue;
        VulkanImageVersion* version = image->Current();
        bool depth = image == record->depth;
        // The pass left the image in the shader-read layout (a kept depth) or it is not kept.
        if (depth && record->passIndex == 2) continue;
        if ((image->flags & kVkImageGenerateMipmaps) && image->mipLevels > 1) {
            // The barrier covers level 0 only and starts from the shader-read layout the render
            // pass ended in.
            RecordImageBarrier(
                commands, version->image, depth ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT, 0, 1,
                VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                depth ? VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT : VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                VK_ACCESS_TRANSFER_READ_BIT,
                depth ? VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT
                      : VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                VK_PIPELINE_STAGE_TRANSFER_BIT);
            GenerateMipmaps(commands, image, version);
            continue;
        }
        if (depth && (record->flags & kVkFrameBufferShadow)) continue; // FinishShadowMap moves it
        TransitionImage(commands, image, kVkStateShaderRead);
    }
}

// Rotates each record's used flags: used this frame becomes used last frame, and the this-frame
// flag is cleared. A deleted record is freed only when it was not used this frame. Example: a
// record deleted and drawn in frame N survives that sweep and is freed at the next one if it is
// not drawn again. next is read first because freeing the record deletes it.
void VulkanRenderer::SweepFrameBuffers() {
    for (VulkanFrameBuffer* record = frameBuffers_; record;) {
        VulkanFrameBuffer* next = record->next;
        bool used = record->flags & kVkFrameBufferUsedThisFrame;
        record->flags = static_cast<std::uint16_t>(
            (record->flags & ~(kVkFrameBufferUsedThisFrame | kVkFrameBufferUsedLastFrame)) |
            (used ? kVkFrameBufferUsedLastFrame : 0));
        if ((record->flags & kVkFrameBufferDeleted) && !used) FreeFrameBuffer(record);
        record = next;
    }
}

// Destroys the Vulkan frame buffer and unlinks the record from the list, then clears any binding
// or open-pass pointer to it before deleting it.
void VulkanRenderer::FreeFrameBuffer(VulkanFrameBuffer* record) {
    if (record->frameBuffer) vkDestroyFramebuffer(device_, record->frameBuffer, nullptr);
    if (record->previous) record->previous->next = record->next;
    if (record->next) record->next->previous = record->previous;
    if (frameBuffers_ == record) frameBuffers_ = record->next;
    if (boundFrameBuffer_ == record) boundFrameBuffer_ = nullptr;
    if (openTarget_ == record) openTarget_ = nullptr;
    delete record;
}

// Frees every record first, then every cached render pass, because the frame buffers were made
// against those passes.
void VulkanRenderer::DestroyAllTargets() {
    while (frameBuffers_) FreeFrameBuffer(frameBuffers_);
    for (const TargetPass& p : targetPasses_) vkDestroyRenderPass(device_, p.pass, nullptr);
    targetPasses_.clear();
}

} // namespace QEL
