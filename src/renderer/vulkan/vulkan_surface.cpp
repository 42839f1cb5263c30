// The window side of the Vulkan back end: surface, surface format, present mode, swap chain,
// the screen depth image, render passes and frame buffers, and their rebuilds.
#include "renderer/vulkan/vulkan_renderer.h"

#include "core/window_hooks.h"
#include "platform/vulkan_loader.h"
#include "platform/window.h"

#include <algorithm>

namespace QEL {

// Sets up and rebuilds what the renderer draws to a window with: a Vulkan surface, its pixel
// format and size, a swap chain with one image view per image, a screen depth image, two screen
// render passes and one frame buffer per swap image. CreateSurface makes the surface and reads its
// format and size, and it sets kFlagSwapChain only when the surface has area; that flag gates
// whether a swap chain is built and used. Teardown waits for the device to go idle, then destroys
// frame buffers, render passes, image views and the depth image, then the swap chain, then the
// surface. A resize that finds a swap chain only sets rebuildPending_, RecreateSwapChain rebuilds
// everything from the surface's current size, and ChangePresentMode rebuilds only the swap chain
// and its frame buffers. ChooseSurfaceFormat returns the index of the first B8G8R8A8 or R8G8B8A8
// UNORM entry in the list, or -1 when there is none.
std::int32_t ChooseSurfaceFormat(const VkSurfaceFormatKHR* formats, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        if (formats[i].format == VK_FORMAT_B8G8R8A8_UNORM || formats[i].format == VK_FORMAT_R8G8B8A8_UNORM) {
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

// Picks a swap chain present mode from the requested mode and the modes the surface lists. A
// request of 0 (IMMEDIATE) is first turned into 1 (MAILBOX). If the requested mode is not listed,
// MAILBOX falls back to IMMEDIATE when that is listed, and anything else falls back to FIFO, which
// Vulkan requires every surface to offer. Example: a request of 0 with modes {FIFO, IMMEDIATE}
// becomes 1; MAILBOX is missing, so IMMEDIATE is returned. A request of 3 with only FIFO listed
// returns FIFO.
VkPresentModeKHR ChoosePresentMode(int requested, const VkPresentModeKHR* modes, std::uint32_t count) {
    if (requested == 0) requested = 1;
    auto offered = [modes, count](int mode) {
        return std::find(modes, modes + count, static_cast<VkPresentModeKHR>(mode)) != modes + count;
    };
    if (offered(requested)) return static_cast<VkPresentModeKHR>(requested);
    if (requested == VK_PRESENT_MODE_MAILBOX_KHR && offered(VK_PRESENT_MODE_IMMEDIATE_KHR)) {
        return VK_PRESENT_MODE_IMMEDIATE_KHR;
    }
    return VK_PRESENT_MODE_FIFO_KHR;
}

// Makes the window's surface and its first swap chain, always asking for FIFO. If the surface
// fails, the half-made surface is released and the error is returned. When the surface has no
// area, kFlagSwapChain stays clear, the surface is released and 0 is returned; a later
// ResizeWindow, finding no swap chain, builds one. A failed swap chain clears kFlagSwapChain so
// nothing uses it.
RendererResult VulkanRenderer::SetupWindow(void*, NativeWindow* window, int, int) {
    RendererResult result = CreateSurface(window);
    if (result != 0) {
        ReleaseSurface();
        return result;
    }
    if (!(flags_ & kFlagSwapChain)) {
        ReleaseSurface();
        return 0;
    }
    result = CreateSwapChain(VK_PRESENT_MODE_FIFO_KHR);
    if (result != 0) flags_ &= ~kFlagSwapChain;
    return result;
}

// With a swap chain in place, the rebuild is only flagged in rebuildPending_ for code that reads
// it. Without one (for example, the window had no area), a new surface is made for the given
// window, or for window_ when none is given. The swap chain and screen objects are then rebuilt if
// the surface now has area.
RendererResult VulkanRenderer::ResizeWindow(void*, NativeWindow* window, int, int) {
    if (swapChain_) {
        rebuildPending_ = 1;
        return 0;
    }
    RendererResult result = CreateSurface(window ? window : window_);
    if (result == 0 && (flags_ & kFlagSwapChain)) result = RecreateSwapChain();
    return result;
}

// A null surface or instance leaves nothing to destroy; the handle is cleared either way, so a
// second call does nothing.
void VulkanRenderer::ReleaseSurface() {
    if (surface_ && instance_) vkDestroySurfaceKHR(instance_, surface_, nullptr);
    surface_ = VK_NULL_HANDLE;
}

// Makes a Vulkan surface for the window and records its format and size. Returns 13 when the
// window or platform cannot make one, 16 when the support query fails, 17 when the graphics queue
// family cannot present to it, and the format error from ChooseSurfaceFormatAndSize otherwise.
// kFlagSwapChain is cleared first and set again only at the end when the size is at least 1x1, so
// any early return leaves the swap chain unused.
RendererResult VulkanRenderer::CreateSurface(NativeWindow* window) {
    flags_ &= ~kFlagSwapChain;
    suboptimalReported_ = 0;
    // A surface still held (a rebuild found no area) goes before its window gets a new one.
    if (surface_) {
        // The device must be idle before the frame buffers, views and swap chain built on the old
        // surface are destroyed; the swap chain goes before the surface it was made from.
        if (device_) vkDeviceWaitIdle(device_);
        DestroyScreenObjects(true, true);
        if (swapChain_) vkDestroySwapchainKHR(device_, swapChain_, nullptr);
        swapChain_ = VK_NULL_HANDLE;
        ReleaseSurface();
    }
    // window_ is stored before the checks, so ResizeWindow with no window retries this same window
    // even after a failure.
    window_ = window;
    std::uint64_t made = 0;
    if (!window || !PrepareNativeWindowFor(window, WindowGraphicsApi::Vulkan) ||
        !CreateVulkanWindowSurface(window, instance_, &made)) {
        RendererReport("Error", __FILE__, __LINE__, "vkCreateSurface error: %d",
                       VK_ERROR_INITIALIZATION_FAILED);
        return 13;
    }
    surface_ = reinterpret_cast<VkSurfaceKHR>(made);
    VkBool32 supported = VK_FALSE;
    VkResult result = vkGetPhysicalDeviceSurfaceSupportKHR(
        physicalDevice_, static_cast<std::uint32_t>(graphicsFamily_), surface_, &supported);
    if (result != VK_SUCCESS) {
        RendererReport("Error", __FILE__, __LINE__, "vkGetPhysicalDeviceSurfaceSupportKHR error: %d", result);
        return 16;
    }
    if (!supported) {
        RendererReport("Error", __FILE__, __LINE__, "Window surface is not supported by the device");
        return 17;
    }
    RendererResult chosen = ChooseSurfaceFormatAndSize();
    if (chosen != 0) return chosen;
    // Both formats that ChooseSurfaceFormat accepts hold four 8-bit channels.
    screenBytesPerPixel_ = 4;
    RendererReport("Info", __FILE__, __LINE__, "Surface Size: %dx%d", surfaceWidth, surfaceHeight);
    // A minimised window can report 0x0; the surface is kept here, and callers check
    // kFlagSwapChain before building a swap chain.
    if (surfaceWidth > 0 && surfaceHeight > 0) flags_ |= kFlagSwapChain;
    return 0;
}

// Uses the two-call Vulkan enumeration: the first call gives the count and the second fills the
// list. Returns 14 when the surface lists no formats and 2 when none is an 8-bit RGBA or BGRA
// UNORM format. On success, surfaceFormat_ holds the chosen format and colour space, and
// surfaceWidth/surfaceHeight hold the surface's current extent.
RendererResult VulkanRenderer::ChooseSurfaceFormatAndSize() {
    std::uint32_t count = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(physicalDevice_, surface_, &count, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(count);
    if (count) vkGetPhysicalDeviceSurfaceFormatsKHR(physicalDevice_, surface_, &count, formats.data());
    if (count == 0) {
        RendererReport("Error", __FILE__, __LINE__, "No surface formats found");
        return 14;
    }
    std::int32_t index = ChooseSurfaceFormat(formats.data(), count);
    if (index < 0) {
        RendererReport("Error", __FILE__, __LINE__, "Failed to find RGBA surface format");
        return 2;
    }
    surfaceFormat_ = formats[static_cast<size_t>(index)];
    VkSurfaceCapabilitiesKHR capabilities;
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physicalDevice_, surface_, &capabilities);
    surfaceWidth = static_cast<std::int32_t>(capabilities.currentExtent.width);
    surfaceHeight = static_cast<std::int32_t>(capabilities.currentExtent.height);
    return 0;
}

// Builds the swap chain for surface_ at surfaceWidth x surfaceHeight in surfaceFormat_, then
// fetches its images and makes one colour view per image. presentMode goes through
// ChoosePresentMode, and the result is kept in chosenPresentMode_, which RecreateSwapChain asks
// for again. Returns 15, 18 or 19 when the swap chain, the image list or a view fails; views made
// before a failing one stay in swapViews_ for DestroyScreenObjects to free.
RendererResult VulkanRenderer::CreateSwapChain(int presentMode) {
    std::uint32_t count = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(physicalDevice_, surface_, &count, nullptr);
    std::vector<VkPresentModeKHR> modes(count);
    if (count) vkGetPhysicalDeviceSurfacePresentModesKHR(physicalDevice_, surface_, &count, modes.data());
    chosenPresentMode_ = ChoosePresentMode(presentMode, modes.data(), count);

    VkSurfaceCapabilitiesKHR capabilities;
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physicalDevice_, surface_, &capabilities);
    // Three images, within what the surface allows.
    std::uint32_t images = std::max(3u, capabilities.minImageCount);
    // A maxImageCount of 0 means no upper limit. Example: min 2, max 8 gives 3; min 4 gives 4; min
    // 2, max 2 gives 2.
    if (capabilities.maxImageCount > 0) images = std::min(images, capabilities.maxImageCount);

    VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    info.surface = surface_;
    info.minImageCount = images;
    info.imageFormat = surfaceFormat_.format;
    info.imageColorSpace = surfaceFormat_.colorSpace;
    info.imageExtent = {static_cast<std::uint32_t>(surfaceWidth), static_cast<std::uint32_t>(surfaceHeight)};
    info.imageArrayLayers = 1;
    // TRANSFER_SRC lets the swap images be the source of copies as well as colour attachments.
    info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
    info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    info.presentMode = chosenPresentMode_;
    info.clipped = VK_TRUE;
    VkResult result = vkCreateSwapchainKHR(device_, &info, nullptr, &swapChain_);
    if (result != VK_SUCCESS) {
        swapChain_ = VK_NULL_HANDLE;
        RendererReport("Error", __FILE__, __LINE__, "vkCreateSwapchainKHR error: %d", result);
        return 15;
    }
    count = 0;
    result = vkGetSwapchainImagesKHR(device_, swapChain_, &count, nullptr);
    swapImages_.assign(count, VK_NULL_HANDLE);
    if (result == VK_SUCCESS && count)
        result = vkGetSwapchainImagesKHR(device_, swapChain_, &count, swapImages_.data());
    if (result != VK_SUCCESS) {
        swapImages_.clear();
        RendererReport("Error", __FILE__, __LINE__, "vkGetSwapchainImagesKHR error: %d", result);
        return 18;
    }
    swapViews_.assign(count, VK_NULL_HANDLE);
    for (std::uint32_t i = 0; i < count; ++i) {
        VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        view.image = swapImages_[i];
        view.viewType = VK_IMAGE_VIEW_TYPE_2D;
        view.format = surfaceFormat_.format;
        view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        result = vkCreateImageView(device_, &view, nullptr, &swapViews_[i]);
        if (result != VK_SUCCESS) {
            swapViews_[i] = VK_NULL_HANDLE;
            RendererReport("Error", __FILE__, __LINE__, "vkCreateImageView error: %d", result);
            return 19;
        }
    }
    // Every new image starts with swapImageReady_ at 0, and -1 marks no image acquired and none
    // waiting to present.
    swapImageReady_.assign(count, 0);
    acquiredImage_ = -1;
    imageToPresent_ = -1;
    return 0;
}

// Picks the widest depth format the device supports (32-bit float, then 24-bit, then 16-bit) and
// sizes the image to the surface.
RendererResult VulkanRenderer::CreateScreenDepthImage() {
    ImageFormat format = kImageFormatDepth16;
    if (IsImageFormatSupported(kImageFormatDepth32F)) {
        format = kImageFormatDepth32F;
    } else if (IsImageFormatSupported(kImageFormatDepth24)) {
        format = kImageFormatDepth24;
    }
    return CreateDepthImage2D(format, surfaceWidth, surfaceHeight, kVkImageScreenDepth, &screenDepthImage_);
}

// Builds two render passes that share attachment formats and sample counts, with depth at
// attachment 0 and the swap image at attachment 1. screenPasses_[0] clears the colour image and
// screenPasses_[1] loads it. Both clear depth and drop its contents, and both leave the colour
// image in the present layout. Returns 25 on the first failure, with that slot nulled.
RendererResult VulkanRenderer::CreateScreenRenderPasses() {
    auto* depth = static_cast<VulkanImage*>(screenDepthImage_);
    for (int pass = 0; pass < 2; ++pass) {
        VkAttachmentDescription attachments[2] = {};
        // With no depth image, the pass still declares a 32-bit float depth attachment.
        attachments[0].format = depth ? depth->format : VK_FORMAT_D32_SFLOAT;
        attachments[0].samples = VK_SAMPLE_COUNT_1_BIT;
        attachments[0].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        attachments[0].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        attachments[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        attachments[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        attachments[0].initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        attachments[0].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        attachments[1].format = surfaceFormat_.format;
        attachments[1].samples = VK_SAMPLE_COUNT_1_BIT;
        attachments[1].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        attachments[1].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        attachments[1].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        attachments[1].finalLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
        if (pass == 0) {
            attachments[1].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
            attachments[1].initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        } else {
            // The pass without a clear keeps what the frame drew before it (a second screen pass
            // of the frame, after a read-back or a render target), so it loads the image.
            attachments[1].loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
            attachments[1].initialLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
        }
        VkAttachmentReference colour{1, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
        VkAttachmentReference depthRef{0, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
        VkSubpassDescription subpass{};
        subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
        subpass.colorAttachmentCount = 1;
        subpass.pColorAttachments = &colour;
        subpass.pDepthStencilAttachment = &depthRef;
        // Makes the subpass's colour reads and writes wait for colour-attachment output submitted
        // before the pass.
        VkSubpassDependency dependency{};
        dependency.srcSubpass = VK_SUBPASS_EXTERNAL;
        dependency.dstSubpass = 0;
        dependency.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        dependency.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        dependency.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
        VkRenderPassCreateInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
        info.attachmentCount = 2;
        info.pAttachments = attachments;
        info.subpassCount = 1;
        info.pSubpasses = &subpass;
        info.dependencyCount = 1;
        info.pDependencies = &dependency;
        VkResult result = vkCreateRenderPass(device_, &info, nullptr, &screenPasses_[pass]);
        if (result != VK_SUCCESS) {
            screenPasses_[pass] = VK_NULL_HANDLE;
            RendererReport("Error", __FILE__, __LINE__, "vkCreateRenderPass error: %d", result);
            return 25;
        }
    }
    return 0;
}

// Makes one frame buffer per swap view, each pairing the screen depth view (attachment 0) with
// that swap image's view (attachment 1). They are built against screenPasses_[0] but also work
// with screenPasses_[1], because Vulkan lets a frame buffer be used with any render pass that
// matches in attachment formats and samples. Returns 2 when there is no screen depth image or it
// has no current version, and 26 when a frame buffer fails.
RendererResult VulkanRenderer::CreateScreenFrameBuffers() {
    auto* depth = static_cast<VulkanImage*>(screenDepthImage_);
    VulkanImageVersion* version = depth ? depth->Current() : nullptr;
    if (!version) return 2;
    version->flags |= kVkVersionAttachment;
    screenFrameBuffers_.assign(swapViews_.size(), VK_NULL_HANDLE);
    for (size_t i = 0; i < swapViews_.size(); ++i) {
        VkImageView views[2] = {version->attachmentView, swapViews_[i]};
        VkFramebufferCreateInfo info{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
        info.renderPass = screenPasses_[0];
        info.attachmentCount = 2;
        info.pAttachments = views;
        info.width = static_cast<std::uint32_t>(surfaceWidth);
        info.height = static_cast<std::uint32_t>(surfaceHeight);
        info.layers = 1;
        VkResult result = vkCreateFramebuffer(device_, &info, nullptr, &screenFrameBuffers_[i]);
        if (result != VK_SUCCESS) {
            screenFrameBuffers_[i] = VK_NULL_HANDLE;
            RendererReport("Error", __FILE__, __LINE__, "vkCreateFramebuffer error: %d", result);
            return 26;
        }
    }
    return 0;
}

// Frees what is built on the swap images: frame buffers and views always, and render passes and
// the depth image only when asked. The swap chain owns its images, so swapImages_ is only emptied;
// callers destroy the swap chain itself afterwards. Frame buffers go first because they reference
// the views and render passes.
void VulkanRenderer::DestroyScreenObjects(bool renderPasses, bool depthImage) {
    if (!device_) return;
    for (VkFramebuffer f : screenFrameBuffers_) {
        if (f) vkDestroyFramebuffer(device_, f, nullptr);
    }
    screenFrameBuffers_.clear();
    if (renderPasses) {
        for (VkRenderPass& p : screenPasses_) {
            if (p) vkDestroyRenderPass(device_, p, nullptr);
            p = VK_NULL_HANDLE;
        }
    }
    for (VkImageView v : swapViews_) {
        if (v) vkDestroyImageView(device_, v, nullptr);
    }
    swapViews_.clear();
    swapImages_.clear();
    if (depthImage && screenDepthImage_) {
        FreeImage(static_cast<VulkanImage*>(screenDepthImage_));
        screenDepthImage_ = nullptr;
    }
}

// Rebuilds the swap chain and every screen object for the surface's current size, asking again for
// the last chosen present mode. The device is waited on first because submitted work may still use
// these objects. A size of 0 in either direction returns 0 with no swap chain and kFlagSwapChain
// clear, so a later resize can try again. On success, the flag is set, the suboptimal report is
// reset, and the window hooks' updateDeviceSize, when set, is called with 0, 0.
RendererResult VulkanRenderer::RecreateSwapChain() {
    vkDeviceWaitIdle(device_);
    // Screen pipelines are dropped here once pipelines exist.
    DestroyScreenObjects(true, true);
    if (swapChain_) vkDestroySwapchainKHR(device_, swapChain_, nullptr);
    swapChain_ = VK_NULL_HANDLE;
    acquiredImage_ = -1;
    imageToPresent_ = -1;
    // No swap chain is used until the whole rebuild has succeeded.
    flags_ &= ~kFlagSwapChain;
    RendererResult result = ChooseSurfaceFormatAndSize();
    if (result != 0) return result;
    if (surfaceWidth < 1 || surfaceHeight < 1) return 0;
    result = CreateSwapChain(chosenPresentMode_);
    if (result == 0) result = CreateScreenDepthImage();
    if (result == 0) result = CreateScreenRenderPasses();
    if (result == 0) result = CreateScreenFrameBuffers();
    if (result != 0) return result;
    flags_ |= kFlagSwapChain;
    suboptimalReported_ = 0;
    if (auto update = GetWindowHooks().updateDeviceSize) update(0, 0);
    return 0;
}

// Switches the present mode without a resize. Size and formats stay the same, so the render passes
// and the screen depth image are kept; only the swap chain, its views and the frame buffers are
// made again. Does nothing and returns 0 when there is no swap chain; on failure, kFlagSwapChain
// stays clear.
RendererResult VulkanRenderer::ChangePresentMode(int presentMode) {
    if (!swapChain_) return 0;
    vkDeviceWaitIdle(device_);
    DestroyScreenObjects(false, false);
    vkDestroySwapchainKHR(device_, swapChain_, nullptr);
    swapChain_ = VK_NULL_HANDLE;
    acquiredImage_ = -1;
    imageToPresent_ = -1;
    flags_ &= ~kFlagSwapChain;
    RendererResult result = CreateSwapChain(presentMode);
    if (result == 0) result = CreateScreenFrameBuffers();
    if (result == 0) flags_ |= kFlagSwapChain;
    return result;
}

// Calls PresentFrame before waiting for the device to go idle, then frees every screen object, the
// swap chain and the surface in that order. Does nothing without a device.
void VulkanRenderer::DestroySurface() {
    if (!device_) return;
    PresentFrame();
    vkDeviceWaitIdle(device_);
    DestroyScreenObjects(true, true);
    if (swapChain_) vkDestroySwapchainKHR(device_, swapChain_, nullptr);
    swapChain_ = VK_NULL_HANDLE;
    ReleaseSurface();
    flags_ &= ~kFlagSwapChain;
    RendererReport("Info", __FILE__, __LINE__, "Destroyed surface");
}

} // namespace QEL
