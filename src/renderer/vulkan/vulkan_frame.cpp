// Frames of the Vulkan back end: command buffers per frame index, the screen render pass,
// submission with its waits, presentation in the two present modes, vertical sync, deferred
// deletion and the read-back of screen pixels. Two frames are in flight.
#include "renderer/vulkan/vulkan_renderer.h"

#include "foundation/app_errors.h"

#include <algorithm>
#include <cstring>

namespace QEL {

// Only stores the rectangle as x, y, width, height; no command is recorded here.
void VulkanRenderer::SetScissor(std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t height) {
    scissor_[0] = x;
    scissor_[1] = y;
    scissor_[2] = width;
    scissor_[3] = height;
}

// Stored like the scissor, with no command recorded.
void VulkanRenderer::SetViewport(std::uint16_t x, std::uint16_t y, std::uint16_t width,
                                 std::uint16_t height) {
    viewport_[0] = x;
    viewport_[1] = y;
    viewport_[2] = width;
    viewport_[3] = height;
}

void VulkanRenderer::ClearRenderTarget(float red, float green, float blue, float alpha) {
    if (VulkanFrameBuffer* target = boundFrameBuffer_) {
        // A target keeps its own clear colour; its pass opens at once with the clear (an open
        // pass clears at its next opening).
        target->clearColor[0] = red;
        target->clearColor[1] = green;
        target->clearColor[2] = blue;
        target->clearColor[3] = alpha;
        target->flags |= kVkFrameBufferClearPending;
        BeginRenderPass();
        return;
    }
    clearColor_[0] = red;
    clearColor_[1] = green;
    clearColor_[2] = blue;
    clearColor_[3] = alpha;
    // BeginRenderPass consumes this flag and opens the clearing screen pass.
    flags_ |= kFlagClearPending;
    // A clear after draws wipes them, as on OpenGL: the open screen pass ends, and the next one
    // opens clearing.
    if ((flags_ & kFlagDrawing) && !openTarget_) EndRenderPass();
}

void VulkanRenderer::ClearDepthBuffer() {
    // vkCmdClearAttachments acts only inside a render pass, so without an open pass nothing
    // happens; an open target without depth is skipped too.
    if (!(flags_ & kFlagDrawing)) return;
    if (openTarget_ && !openTarget_->depth) return;
    VkClearAttachment clear{};
    clear.aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
    // Depth clears to 0 when depth is inverted and to 1 otherwise, the same value BeginRenderPass
    // clears the screen with.
    clear.clearValue.depthStencil = {invertedDepth ? 0.0f : 1.0f, 0};
    VkClearRect rect{};
    rect.rect.extent = {static_cast<std::uint32_t>(surfaceWidth), static_cast<std::uint32_t>(surfaceHeight)};
    // The rectangle covers the whole surface, or the whole target when one is open.
    if (openTarget_) rect.rect.extent = {openTarget_->width, openTarget_->height};
    rect.layerCount = 1;
    vkCmdClearAttachments(main_[frameIndex_], 1, &clear, 1, &rect);
}

void VulkanRenderer::WaitForFence(std::int32_t frame) {
    // Only slots 0 and 1 exist; a previousFrame_ of -1 before the first submission returns at
    // once. The wait has no timeout.
    if (frame < 0 || frame > 1 || !frameFences_[frame]) return;
    VkResult result = vkWaitForFences(device_, 1, &frameFences_[frame], VK_TRUE, UINT64_MAX);
    if (result != VK_SUCCESS)
        RendererReport("Error", __FILE__, __LINE__, "vkWaitForFences error: %d", result);
}

RendererResult VulkanRenderer::BeginCommandBuffers() {
    VkCommandBufferBeginInfo info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO, nullptr,
                                  VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT, nullptr};
    std::uint32_t f = frameIndex_;
    // When graphicsC_ or graphicsD_ is the same buffer as its transfer counterpart it is left out,
    // so no buffer is begun twice.
    VkCommandBuffer buffers[] = {transferA_[f], transferB_[f],
                                 graphicsC_[f] != transferA_[f] ? graphicsC_[f] : nullptr,
                                 graphicsD_[f] != transferB_[f] ? graphicsD_[f] : nullptr, main_[f]};
    for (VkCommandBuffer b : buffers) {
        if (!b) continue;
        VkResult result = vkBeginCommandBuffer(b, &info);
        if (result != VK_SUCCESS) {
            RendererReport("Error", __FILE__, __LINE__, "vkBeginCommandBuffer error: %d", result);
            // The first failure stops the loop; later buffers stay unbegun.
            return 30;
        }
    }
    return 0;
}

RendererResult VulkanRenderer::BeginRenderPass() {
    // Opening twice is a no-op, and a bound target gets its own pass instead of the screen's.
    if (flags_ & kFlagDrawing) return 0;
    if (boundFrameBuffer_) return BeginTargetPass();
    // An image is acquired at most once per frame: acquiredImage_ stays set until Swap puts it
    // back to -1.
    if (acquiredImage_ < 0) {
        // Without a swap chain there is nothing to draw into, so no pass opens.
        if (!(flags_ & kFlagSwapChain)) return 0;
        std::uint32_t index = 0;
        VkResult result = vkAcquireNextImageKHR(device_, swapChain_, UINT64_MAX, imageAcquired_[frameIndex_],
                                                VK_NULL_HANDLE, &index);
        if (result == VK_ERROR_OUT_OF_DATE_KHR) {
            RendererReport("Warning", __FILE__, __LINE__, "Acquire: Swap chain image is out of date");
            rebuildPending_ = 1;
            // No image: no screen pass this frame, and nothing for the submission to wait on.
            return 0;
        }
        // A suboptimal image is still used; its warning is given once.
        if (result == VK_SUBOPTIMAL_KHR) {
            if (!suboptimalReported_) {
                RendererReport("Warning", __FILE__, __LINE__, "Acquire: Swap chain image is not optimal");
            }
            suboptimalReported_ = 1;
        } else if (result != VK_SUCCESS) {
            RendererReport("Error", __FILE__, __LINE__, "vkAcquireNextImageKHR error: %d", result);
            return 27;
        }
        acquiredImage_ = static_cast<std::int32_t>(index);
        // kFlagAcquired makes SubmitFrame wait on imageAcquired_ for this frame.
        flags_ |= kFlagAcquired;
    }
    // An image that holds no frame yet has no defined layout to load from: it is cleared.
    bool clear = (flags_ & kFlagClearPending) || !swapImageReady_[static_cast<size_t>(acquiredImage_)];
    flags_ &= ~kFlagClearPending;
    VkClearValue values[2];
    // Depth sits at index 0 and colour at index 1 of the clear values.
    values[0].depthStencil = {invertedDepth ? 0.0f : 1.0f, 0};
    values[1].color = {{clearColor_[0], clearColor_[1], clearColor_[2], clearColor_[3]}};
    VkRenderPassBeginInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
    // Index 0 is the clearing pass and 1 the loading one; a fresh image with no clear pending
    // still takes 0.
    info.renderPass = screenPasses_[clear ? 0 : 1];
    info.framebuffer = screenFrameBuffers_[static_cast<size_t>(acquiredImage_)];
    info.renderArea.extent = {static_cast<std::uint32_t>(surfaceWidth),
                              static_cast<std::uint32_t>(surfaceHeight)};
    info.clearValueCount = 2;
    info.pClearValues = values;
    vkCmdBeginRenderPass(main_[frameIndex_], &info, VK_SUBPASS_CONTENTS_INLINE);
    flags_ |= kFlagDrawing;
    return 0;
}

void VulkanRenderer::EndRenderPass() {
    if (!(flags_ & kFlagDrawing)) return;
    vkCmdEndRenderPass(main_[frameIndex_]);
    flags_ &= ~kFlagDrawing;
    // A pipeline belongs to its pass: the next pass binds its own.
    boundPipeline = VK_NULL_HANDLE;
    // openTarget_ is cleared before FinishTargetPass runs, so the target already counts as closed
    // while it is finished.
    if (openTarget_) {
        VulkanFrameBuffer* target = openTarget_;
        openTarget_ = nullptr;
        FinishTargetPass(target);
        return;
    }
    // Once a screen pass has run on an image, later passes on that image load instead of clearing.
    if (acquiredImage_ >= 0) swapImageReady_[static_cast<size_t>(acquiredImage_)] = 1;
}

RendererResult VulkanRenderer::SubmitFrame(bool signal) {
    std::uint32_t f = frameIndex_;
    // With separate graphics and transfer families the uploads go to the transfer queue and signal
    // semaphores the graphics submission waits on.
    bool twoFamilies = graphicsFamily_ != transferFamily_;
    EndRenderPass();

    // Vertex uploads are recorded into transferA_ and image uploads into transferB_; each record's
    // pending flag is cleared and its list emptied whether or not anything was recorded for it.
    bool vertexUploads = !pendingVertices_.empty();
    for (VulkanVertices* record : pendingVertices_) {
        if (record->flags & kVkVerticesUploadsPending) RecordVertexUploads(record);
        record->flags &= ~kVkVerticesUploadsPending;
    }
    pendingVertices_.clear();
    VkResult result = vkEndCommandBuffer(transferA_[f]);
    VkSubmitInfo transfer{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    transfer.commandBufferCount = 1;
    transfer.signalSemaphoreCount = 1;
    // A failed end skips the transfer submission, and the failure is reported below.
    if (result == VK_SUCCESS && vertexUploads && twoFamilies) {
        transfer.pCommandBuffers = &transferA_[f];
        transfer.pSignalSemaphores = &vertexUploadDone_[f];
        vkQueueSubmit(transferQueue_, 1, &transfer, VK_NULL_HANDLE);
    }

    bool imageUploads = !pendingImages_.empty();
    for (VulkanImage* image : pendingImages_) {
        if (image->flags & kVkImageUploadsPending) RecordImageUploads(image);
        image->flags &= ~kVkImageUploadsPending;
    }
    pendingImages_.clear();
    if (result == VK_SUCCESS) result = vkEndCommandBuffer(transferB_[f]);
    if (result == VK_SUCCESS && imageUploads && twoFamilies) {
        transfer.pCommandBuffers = &transferB_[f];
        transfer.pSignalSemaphores = &imageUploadDone_[f];
        vkQueueSubmit(transferQueue_, 1, &transfer, VK_NULL_HANDLE);
    }

    if (result == VK_SUCCESS) result = vkEndCommandBuffer(main_[f]);
    // graphicsC_ and graphicsD_ are ended only with two families; otherwise the graphics batch
    // below carries them as they are, ahead of main_.
    if (result == VK_SUCCESS && twoFamilies) result = vkEndCommandBuffer(graphicsC_[f]);
    if (result == VK_SUCCESS && twoFamilies) result = vkEndCommandBuffer(graphicsD_[f]);
    if (result != VK_SUCCESS) {
        RendererReport("Error", __FILE__, __LINE__, "vkEndCommandBuffer error: %d", result);
        return 31;
    }

    VkCommandBuffer buffers[3];
    std::uint32_t bufferCount = 0;
    // Upload buffers come before main_ in submission order.
    if (vertexUploads) buffers[bufferCount++] = graphicsC_[f];
    if (imageUploads) buffers[bufferCount++] = graphicsD_[f];
    buffers[bufferCount++] = main_[f];
    VkSemaphore waits[3];
    VkPipelineStageFlags stages[3];
    std::uint32_t waitCount = 0;
    if (twoFamilies && vertexUploads) {
        waits[waitCount] = vertexUploadDone_[f];
        stages[waitCount++] =
            VK_PIPELINE_STAGE_VERTEX_INPUT_BIT | (vertexTransfers_ ? VK_PIPELINE_STAGE_TRANSFER_BIT : 0);
    }
    if (twoFamilies && imageUploads) {
        waits[waitCount] = imageUploadDone_[f];
        stages[waitCount++] =
            VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | (imageTransfers_ ? VK_PIPELINE_STAGE_TRANSFER_BIT : 0);
    }
    // The submission waits on the acquire only when an image was acquired in this frame.
    if (flags_ & kFlagAcquired) {
        waits[waitCount] = imageAcquired_[f];
        stages[waitCount++] = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        flags_ &= ~kFlagAcquired;
    }
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.waitSemaphoreCount = waitCount;
    submit.pWaitSemaphores = waits;
    submit.pWaitDstStageMask = stages;
    submit.commandBufferCount = bufferCount;
    submit.pCommandBuffers = buffers;
    // Only a frame with an image to present signals what the presentation waits on.
    bool signals = signal && acquiredImage_ >= 0;
    submit.signalSemaphoreCount = signals ? 1 : 0;
    submit.pSignalSemaphores = &renderFinished_[f];

    // When either flag is set the previous frame's fence is waited on first, then both flags are
    // cleared.
    if (waitPreviousImage_ || waitPreviousVertex_) {
        WaitForFence(previousFrame_);
        waitPreviousImage_ = waitPreviousVertex_ = 0;
    }
    // The fence is reset right before the submission that signals it; Swap waits on it when this
    // slot comes round again.
    vkResetFences(device_, 1, &frameFences_[f]);
    result = vkQueueSubmit(graphicsQueue_, 1, &submit, frameFences_[f]);
    // Recorded states are dropped whether or not the submission succeeds.
    recordedStates_.clear();
    if (result != VK_SUCCESS) {
        RendererReport("Error", __FILE__, __LINE__, "vkQueueSubmit error: %d", result);
        return 32;
    }
    return 0;
}

RendererResult VulkanRenderer::PresentFrame() {
    // Nothing to present: no submitted image, or no swap chain.
    if (imageToPresent_ < 0 || !swapChain_) return 0;
    auto index = static_cast<std::uint32_t>(imageToPresent_);
    VkPresentInfoKHR info{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    info.waitSemaphoreCount = 1;
    // renderFinished_ of previousFrame_ is what the submission that rendered this image signalled,
    // since Swap sets previousFrame_ before presenting; -1 falls back to slot 0.
    info.pWaitSemaphores = &renderFinished_[previousFrame_ < 0 ? 0 : previousFrame_];
    info.swapchainCount = 1;
    info.pSwapchains = &swapChain_;
    info.pImageIndices = &index;
    VkResult result = vkQueuePresentKHR(graphicsQueue_, &info);
    if (result == VK_ERROR_OUT_OF_DATE_KHR) {
        RendererReport("Warning", __FILE__, __LINE__, "Present: Swap chain is out of date");
        rebuildPending_ = 1;
    } else if (result == VK_SUBOPTIMAL_KHR) {
        if (!suboptimalReported_)
            RendererReport("Warning", __FILE__, __LINE__, "Present: Swap chain is not optimal");
        suboptimalReported_ = 1;
        // A suboptimal present asks for a rebuild only when the surface's current size differs
        // from surfaceWidth by surfaceHeight.
        VkSurfaceCapabilitiesKHR capabilities;
        vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physicalDevice_, surface_, &capabilities);
        if (static_cast<std::int32_t>(capabilities.currentExtent.width) != surfaceWidth ||
            static_cast<std::int32_t>(capabilities.currentExtent.height) != surfaceHeight) {
            rebuildPending_ = 1;
        }
    } else if (result != VK_SUCCESS) {
        RendererReport("Error", __FILE__, __LINE__, "vkQueuePresentKHR error: %d", result);
        // On this error imageToPresent_ keeps its value.
        return 28;
    }
    // Also reached after an out-of-date result: the image counts as presented and a rebuild waits.
    imageToPresent_ = -1;
    return 0;
}

void VulkanRenderer::SweepDeletions() {
    // Swap calls this right after waiting on the fence of the slot about to be recorded again.
    SweepImages();
    SweepVertices();
    ShaderResourceSweep();
    SweepFrameBuffers();
    PipelinesNextFrame();
}

void VulkanRenderer::ApplyPendingPresentChanges() {
    if (rebuildPending_) {
        // A rebuild takes the new vsync choice through chosenPresentMode_; without one, only the
        // present mode changes. Vsync on means FIFO.
        if (requestedVSync_ != currentVSync_) {
            chosenPresentMode_ =
                requestedVSync_ ? VK_PRESENT_MODE_FIFO_KHR : static_cast<VkPresentModeKHR>(0);
        }
        RecreateSwapChain();
    } else if (requestedVSync_ != currentVSync_) {
        ChangePresentMode(requestedVSync_ ? VK_PRESENT_MODE_FIFO_KHR : 0);
    }
    // Both pending requests are consumed here.
    currentVSync_ = requestedVSync_;
    rebuildPending_ = 0;
}

RendererResult VulkanRenderer::Swap() {
    if (!device_) return 0;
    if (flags_ & kFlagSwapChain) {
        // Mode 0 presents the previous swap's image at the start of this one, one frame behind its
        // submission; mode 1 presents right after submitting.
        if (presentMode_ == 0) PresentFrame();
        // Every frame acquires an image and runs its screen pass, clearing when asked; a bound
        // target steps aside for it and stays bound.
        if (acquiredImage_ < 0) {
            VulkanFrameBuffer* bound = boundFrameBuffer_;
            EndRenderPass();
            // The target is unbound only while the screen pass opens, then restored.
            boundFrameBuffer_ = nullptr;
            BeginRenderPass();
            boundFrameBuffer_ = bound;
        }
        // true: this submission signals renderFinished_ for the present.
        SubmitFrame(true);
        imageToPresent_ = acquiredImage_;
        // Slots alternate: submitting on slot 0 sets previousFrame_ to 0 and frameIndex_ to 1,
        // then the fence of slot 1, from two swaps back, is waited on before its buffers are
        // reused.
        previousFrame_ = static_cast<std::int32_t>(frameIndex_);
        frameIndex_ = 1 - frameIndex_;
        acquiredImage_ = -1;
        // A pending rebuild or vsync change presents now, so the image goes out before the swap
        // chain changes.
        if (presentMode_ == 1 || rebuildPending_ || requestedVSync_ != currentVSync_) PresentFrame();
        WaitForFence(static_cast<std::int32_t>(frameIndex_));
        SweepDeletions();
        ApplyPendingPresentChanges();
        BeginCommandBuffers();
    } else {
        // No area: what was recorded is dropped, with the layout changes it would have made;
        // uploads wait for a submitted frame.
        EndRenderPass();
        // The layout changes recorded in the dropped buffers never run, so the tracked states are
        // put back.
        RestoreDroppedStates();
        std::uint32_t f = frameIndex_;
        VkCommandBuffer buffers[] = {transferA_[f], transferB_[f],
                                     graphicsC_[f] != transferA_[f] ? graphicsC_[f] : nullptr,
                                     graphicsD_[f] != transferB_[f] ? graphicsD_[f] : nullptr, main_[f]};
        for (VkCommandBuffer b : buffers) {
            if (b && vkResetCommandBuffer(b, 0) != VK_SUCCESS) {
                RendererReport("Error", __FILE__, __LINE__, "%s", "Failed to reset command buffer");
            }
        }
        WaitForFence(static_cast<std::int32_t>(f));
        SweepDeletions();
        BeginCommandBuffers();
    }
    ReportValidationMessages();
    return 0;
}

void VulkanRenderer::SetPresentMode(int mode) {
    // Only 0 and 1 are accepted.
    if (mode != 0 && mode != 1) {
        ReportError("Invalid present mode, ust be 0 or 1");
        return;
    }
    // Switching first presents any image still held back, so none is skipped.
    if (mode != presentMode_) ForcePresent();
    presentMode_ = mode;
}

RendererResult VulkanRenderer::ForcePresent() {
    if (!device_) return 0;
    RendererResult result = PresentFrame();
    ApplyPendingPresentChanges();
    return result;
}

void VulkanRenderer::GetScreenPixels(std::uint8_t** out, int x, int y, int width, int height) {
    if (!out) return;
    *out = nullptr;
    // Non-positive sizes leave *out null; otherwise a zeroed new[] buffer is returned even when
    // nothing can be read.
    if (width <= 0 || height <= 0) return;
    size_t size = static_cast<size_t>(width) * 4 * static_cast<size_t>(height);
    auto* pixels = new std::uint8_t[size]();
    *out = pixels;
    if (!device_) return;
    // A clear with nothing drawn after it still shows in the pixels read: its pass runs first (a
    // bound target steps aside for it, as at a swap).
    if ((flags_ & kFlagClearPending) && (flags_ & kFlagSwapChain)) {
        VulkanFrameBuffer* bound = boundFrameBuffer_;
        EndRenderPass();
        boundFrameBuffer_ = nullptr;
        BeginRenderPass();
        boundFrameBuffer_ = bound;
    }
    // Without an acquired image there is nothing to read, and the zeroed pixels stand.
    if (acquiredImage_ < 0) return;

    // false: no present follows, so renderFinished_ is not signalled. The submission clears
    // kFlagAcquired while acquiredImage_ stays set, so the frame's later passes and the next Swap
    // reuse this image without waiting on the acquire again, loading what is drawn so far.
    SubmitFrame(false);
    WaitForFence(previousFrame_);
    SweepDeletions();
    // Waits for this submission too, then begins the same slot's buffers again.
    WaitForFence(static_cast<std::int32_t>(frameIndex_));
    BeginCommandBuffers();

    // Only the part inside the surface is read; the rest stays zero.
    int left = std::max(0, x), top = std::max(0, y);
    int right = std::min(surfaceWidth, x + width), bottom = std::min(surfaceHeight, y + height);
    // Example: x = -10 and width 100 on a 1920-wide surface give left 0, right 90 and copyWidth
    // 90, written from column 10 of the output.
    if (right <= left || bottom <= top) return;
    auto copyWidth = static_cast<std::uint32_t>(right - left);
    auto copyHeight = static_cast<std::uint32_t>(bottom - top);
    VkBuffer buffer = VK_NULL_HANDLE;
    GpuAllocation* allocation = nullptr;
    void* mapped = nullptr;
    if (ReadBackBuffer(VkDeviceSize(copyWidth) * copyHeight * 4, &buffer, &allocation, &mapped, true) != 0)
        return;

    VkImage image = swapImages_[static_cast<size_t>(acquiredImage_)];
    BeginOneOff();
    // The image goes from the present layout to transfer-source for the copy and back afterwards.
    RecordImageBarrier(oneOff_, image, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                       VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, 0, VK_ACCESS_TRANSFER_READ_BIT,
                       VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageOffset = {left, top, 0};
    region.imageExtent = {copyWidth, copyHeight, 1};
    vkCmdCopyImageToBuffer(oneOff_, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1, &region);
    RecordImageBarrier(oneOff_, image, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                       VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_ACCESS_TRANSFER_READ_BIT, 0,
                       VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
    // Blocks until the copy is done, so the mapped memory is complete before it is read.
    SubmitOneOffAndWait();

    // Red and blue trade places only when the surface stores blue first.
    bool bgra = surfaceFormat_.format == VK_FORMAT_B8G8R8A8_UNORM;
    const auto* source = static_cast<const std::uint8_t*>(mapped);
    for (std::uint32_t row = 0; row < copyHeight; ++row) {
        // Rows land at (top - y + row) * width + (left - x) pixels; in the example above, row 0
        // starts at pixel 10.
        std::uint8_t* target =
            pixels + (static_cast<size_t>(top - y + static_cast<int>(row)) * static_cast<size_t>(width) +
                      static_cast<size_t>(left - x)) *
                         4;
        std::memcpy(target, source + static_cast<size_t>(row) * copyWidth * 4, copyWidth * 4);
        if (bgra) {
            // B, G, R, A bytes become R, G, B, A.
            for (std::uint32_t i = 0; i < copyWidth; ++i) std::swap(target[i * 4], target[i * 4 + 2]);
        }
    }
    allocator_->DestroyBuffer(buffer, allocation);
    ReportValidationMessages();
}

void VulkanRenderer::BeginOneOff() {
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO, nullptr,
                                   VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT, nullptr};
    vkBeginCommandBuffer(oneOff_, &begin);
}

void VulkanRenderer::SubmitOneOffAndWait() {
    vkEndCommandBuffer(oneOff_);
    // The fence is reset before the submission and waited on with no timeout, so the call blocks.
    vkResetFences(device_, 1, &oneOffFence_);
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &oneOff_;
    vkQueueSubmit(graphicsQueue_, 1, &submit, oneOffFence_);
    vkWaitForFences(device_, 1, &oneOffFence_, VK_TRUE, UINT64_MAX);
}

RendererResult VulkanRenderer::ReadBackBuffer(VkDeviceSize size, VkBuffer* buffer, GpuAllocation** allocation,
                                              void** mapped, bool screen) {
    // A transfer-destination buffer in CPU-only memory, mapped for reading.
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = size;
    info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkResult result = allocator_->CreateBuffer(info, GpuMemoryUsage::CpuOnly, -1, buffer, allocation);
    if (result != VK_SUCCESS) {
        RendererReport("Error", __FILE__, __LINE__,
                       screen ? "Failed to create buffer: %d" : "vkCreateBuffer error: %d", result);
        return 43;
    }
    // On a map failure the buffer is destroyed before returning, so the caller has nothing to
    // free; screen only chooses the message wording.
    result = allocator_->Map(*allocation, mapped);
    if (result != VK_SUCCESS) {
        allocator_->DestroyBuffer(*buffer, *allocation);
        RendererReport("Error", __FILE__, __LINE__,
                       screen ? "Failed to map buffer memory: %d" : "vkMapMemory error: %d", result);
        return 45;
    }
    return 0;
}

} // namespace QEL
