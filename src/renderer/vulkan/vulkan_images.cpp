// Images of the Vulkan back end: records with a few GPU versions each, so that the CPU never
// writes an image a frame in flight may read; staged uploads recorded once per frame; layout
// states; mipmap generation; shared samplers; read-back; deferred deletion.
#include "renderer/vulkan/vulkan_renderer.h"

#include <algorithm>
#include <cstring>

namespace QEL {

namespace {

// Each call to CreateVersionResources draws the next value, so a version whose resources are
// recreated gets a new id.
std::uint64_t g_nextVersionId = 1;

// The access mask, layout and pipeline stage that stand for one image state in a barrier.
struct StateInfo {
    VkAccessFlags access;
    VkImageLayout layout;
    VkPipelineStageFlags stage;
};

// Maps a state code to barrier terms. The attachment layout is given by the caller, and depth
// picks the depth-test stages. Undefined or unknown states have no access and use the top of the
// pipe as a source or the bottom as a destination, so the barrier orders nothing extra.
StateInfo DescribeState(std::uint16_t state, bool depth, VkImageLayout attachmentLayout, bool asSource) {
    switch (state) {
    case kVkStateShaderRead:
        return {VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT};
    case kVkStateAttachment:
        return depth ? StateInfo{VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, attachmentLayout,
                                 VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
                                     VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT}
                     : StateInfo{VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, attachmentLayout,
                                 VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT};
    case kVkStateTransferDst:
        return {VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                VK_PIPELINE_STAGE_TRANSFER_BIT};
    case kVkStateTransferSrc:
        return {VK_ACCESS_TRANSFER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                VK_PIPELINE_STAGE_TRANSFER_BIT};
    default:
        return {0, VK_IMAGE_LAYOUT_UNDEFINED,
                asSource ? VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT : VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT};
    }
}

// Depth images are viewed, copied and barriered through the depth aspect; every other image uses
// the colour aspect.
VkImageAspectFlags AspectOf(const VulkanImage* image) {
    return (image->flags & kVkImageDepth) ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
}

// An empty image, or one beyond the device's limit, is refused before the driver sees it.
RendererResult CheckImageSize(int width, int height, std::int32_t limit) {
    // A limit of zero or less means no limit. With a limit of 4096, 4096x4096 passes and 4097x1 is
    // refused, reported as device memory exhaustion.
    if (width > 0 && height > 0 && (limit <= 0 || (width <= limit && height <= limit))) return 0;
    RendererReport("Error", __FILE__, __LINE__, "vkCreateImage error: %d", VK_ERROR_OUT_OF_DEVICE_MEMORY);
    return 21;
}

// Counts halvings of the larger side down to 1, plus one. 256x100 gives 256,128,64,32,16,8,4,2 and
// so 9 levels, and 100x60 gives 7.
std::int32_t MipLevelsFor(int width, int height) {
    std::int32_t levels = 1;
    for (int size = std::max(width, height); size > 1; size >>= 1) ++levels;
    return levels;
}

} // namespace

// Records one image barrier over levelCount levels from level on a single array layer. The family
// pair differs only for an ownership transfer between queues.
void RecordImageBarrier(VkCommandBuffer commands, VkImage image, VkImageAspectFlags aspect,
                        std::uint32_t level, std::uint32_t levelCount, VkImageLayout from, VkImageLayout to,
                        VkAccessFlags srcAccess, VkAccessFlags dstAccess, VkPipelineStageFlags srcStage,
                        VkPipelineStageFlags dstStage, std::uint32_t srcFamily, std::uint32_t dstFamily) {
    VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    // The top and bottom of the pipe make no memory accesses: only the execution order counts.
    b.srcAccessMask = srcStage == VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT ? 0 : srcAccess;
    // Symmetric to the source side: a bottom-of-pipe destination makes no access, so its mask is
    // cleared.
    b.dstAccessMask = dstStage == VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT ? 0 : dstAccess;
    b.oldLayout = from;
    b.newLayout = to;
    b.srcQueueFamilyIndex = srcFamily;
    b.dstQueueFamilyIndex = dstFamily;
    b.image = image;
    b.subresourceRange = {aspect, level, levelCount, 0, 1};
    vkCmdPipelineBarrier(commands, srcStage, dstStage, 0, 0, nullptr, 0, nullptr, 1, &b);
}

// The table is indexed directly by the ImageFormat value, so its rows must stay in the enum's
// order with depth formats last; the caller's outputs are untouched on failure.
bool VulkanImageFormatInfo(ImageFormat format, VkFormat* vkFormat, std::int32_t* bytesPerPixel) {
    static const struct {
        VkFormat format;
        std::int32_t bytes;
    } kFormats[] = {
        {VK_FORMAT_R8_UNORM, 1},   {VK_FORMAT_R8G8_UNORM, 2},          {VK_FORMAT_R8G8B8A8_UNORM, 4},
        {VK_FORMAT_R16_SFLOAT, 2}, {VK_FORMAT_R16G16_SFLOAT, 4},       {VK_FORMAT_R16G16B16A16_SFLOAT, 8},
        {VK_FORMAT_R32_SFLOAT, 4}, {VK_FORMAT_R32G32_SFLOAT, 8},       {VK_FORMAT_R32G32B32A32_SFLOAT, 16},
        {VK_FORMAT_D16_UNORM, 2},  {VK_FORMAT_X8_D24_UNORM_PACK32, 4}, {VK_FORMAT_D32_SFLOAT, 4},
    };
    // Values past kImageFormatDepth32F, the last row, or below zero are refused before the table
    // is read.
    if (format < 0 || format > kImageFormatDepth32F) return false;
    *vkFormat = kFormats[format].format;
    *bytesPerPixel = kFormats[format].bytes;
    return true;
}

bool VulkanRenderer::IsImageFormatSupported(ImageFormat format) {
    VkFormat vkFormat;
    std::int32_t bytes;
    if (!VulkanImageFormatInfo(format, &vkFormat, &bytes)) {
        RendererReport("Error", __FILE__, __LINE__, "Image format %d is not recognised",
                       static_cast<int>(format));
        return false;
    }
    VkFormatProperties properties;
    vkGetPhysicalDeviceFormatProperties(physicalDevice_, vkFormat, &properties);
    // Formats from kImageFormatDepth16 on must support depth attachments; colour formats need only
    // be sampleable.
    VkFormatFeatureFlags needed = format >= kImageFormatDepth16
                                      ? VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT
                                      : VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
    return (properties.optimalTilingFeatures & needed) == needed;
}

// New images go to the head of the doubly linked list that SweepImages walks.
VulkanImage* VulkanRenderer::NewImage() {
    auto* image = new VulkanImage;
    image->next = images_;
    if (images_) images_->previous = image;
    images_ = image;
    return image;
}

// Fixes both neighbours and the head, then clears the image's own links so a stale pointer cannot
// be followed.
void VulkanRenderer::UnlinkImage(VulkanImage* image) {
    if (image->previous) image->previous->next = image->next;
    if (image->next) image->next->previous = image->previous;
    if (images_ == image) images_ = image->next;
    image->next = image->previous = nullptr;
}

// Drops any recorded state change that points at this version, so RestoreDroppedStates never
// writes through it. The views and image are destroyed, and the reset to a default record leaves
// no handle to destroy twice.
void VulkanRenderer::DestroyVersion(VulkanImageVersion* version) {
    std::erase_if(recordedStates_, [version](const auto& change) { return change.first == version; });
    if (version->samplingView) vkDestroyImageView(device_, version->samplingView, nullptr);
    if (version->attachmentView) vkDestroyImageView(device_, version->attachmentView, nullptr);
    if (version->image) allocator_->DestroyImage(version->image, version->allocation);
    *version = VulkanImageVersion{};
}

// Releases the staging buffer, if one was created, along with the record itself.
void VulkanRenderer::FreeImageUpload(VulkanImageUpload* upload) {
    if (upload->buffer) allocator_->DestroyBuffer(upload->buffer, upload->allocation);
    delete upload;
}

// Frees everything an image owns: each version's resources, the staging records in all four lists
// and the copy records. It then removes the image from the pending and vr lists before deleting
// it, so no list keeps a dangling pointer.
void VulkanRenderer::FreeImage(VulkanImage* image) {
    UnlinkImage(image);
    for (auto& v : image->versions) DestroyVersion(v.get());
    for (auto* list : {&image->partialUploads, &image->fullUploads, &image->freePartial, &image->freeFull}) {
        for (VulkanImageUpload* u : *list) FreeImageUpload(u);
    }
    for (VulkanVersionCopy* c : image->versionCopies) delete c;
    pendingImages_.erase(std::remove(pendingImages_.begin(), pendingImages_.end(), image),
                         pendingImages_.end());
    vrImages_.erase(std::remove(vrImages_.begin(), vrImages_.end(), image), vrImages_.end());
    delete image;
}

// Builds the Vulkan image for the current version, then a sampling view over all levels when the
// image is sampled, then a single-level attachment view. The id is taken even if a later step
// fails.
RendererResult VulkanRenderer::CreateVersionResources(VulkanImage* image) {
    VulkanImageVersion* version = image->Current();
    if (!version) {
        RendererReport("Error", __FILE__, __LINE__, "Image data is null");
        return 52;
    }
    version->id = g_nextVersionId++;
    VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = image->format;
    info.extent = {static_cast<std::uint32_t>(image->width), static_cast<std::uint32_t>(image->height), 1};
    info.mipLevels = static_cast<std::uint32_t>(image->mipLevels);
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = image->usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkResult result = allocator_->CreateImage(info, &version->image, &version->allocation);
    if (result != VK_SUCCESS) {
        RendererReport("Error", __FILE__, __LINE__, "vkCreateImage error: %d", result);
        return 21;
    }
    VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    view.image = version->image;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = image->format;
    view.subresourceRange = {AspectOf(image), 0, static_cast<std::uint32_t>(image->mipLevels), 0, 1};
    // Only images a shader can sample get a sampling view (the screen depth image cannot).
    if (image->usage & VK_IMAGE_USAGE_SAMPLED_BIT) {
        // A depth image read by a shader repeats its red channel into all four components, so any
        // channel returns the depth.
        if (image->flags & kVkImageDepth) {
            view.components = {VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_R,
                               VK_COMPONENT_SWIZZLE_R};
        }
        result = vkCreateImageView(device_, &view, nullptr, &version->samplingView);
        if (result != VK_SUCCESS) {
            version->samplingView = VK_NULL_HANDLE;
            RendererReport("Error", __FILE__, __LINE__, "vkCreateImageView error: %d", result);
            return 19;
        }
    }
    // The attachment view is built from the same description, without the swizzle and limited to
    // level 0, since it is only rendered into.
    view.components = {};
    view.subresourceRange.levelCount = 1;
    result = vkCreateImageView(device_, &view, nullptr, &version->attachmentView);
    if (result != VK_SUCCESS) {
        version->attachmentView = VK_NULL_HANDLE;
        RendererReport("Error", __FILE__, __LINE__, "vkCreateImageView error: %d", result);
        return 19;
    }
    return 0;
}

// Creates or reuses a colour image in the slot. Depth formats are refused here because they go
// through CreateDepthImage2D.
RendererResult VulkanRenderer::CreateImage2D(ImageFormat format, int width, int height,
                                             const std::uint8_t* data, std::uint32_t flags,
                                             ImageHandle* slot) {
    VkFormat vkFormat;
    std::int32_t bytes;
    if (!slot) return kRendererNullArgument;
    if (format > kImageFormatRGBA32F || !VulkanImageFormatInfo(format, &vkFormat, &bytes)) {
        RendererReport("Error", __FILE__, __LINE__, "Image format %d is not recognised",
                       static_cast<int>(format));
        return 59;
    }
    VkFormatProperties properties;
    vkGetPhysicalDeviceFormatProperties(physicalDevice_, vkFormat, &properties);
    if (!(properties.optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT)) {
        RendererReport("Error", __FILE__, __LINE__, "Image format is not supported");
        return 33;
    }
    if ((flags & kVkImageRenderTarget) &&
        !(properties.optimalTilingFeatures & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT)) {
        RendererReport("Error", __FILE__, __LINE__, "Image format cannot be used as a render target");
        return 34;
    }
    // Generating mipmaps needs the levels to exist, so it implies a mipmapped image.
    if (flags & kVkImageGenerateMipmaps) flags |= kVkImageMipmapped;
    if (RendererResult sized = CheckImageSize(width, height, maxImageSize); sized != 0) return sized;

    // The image in the slot is kept when its format, size, mip and render-target flags match and
    // no version is used as an attachment. The data then goes in as a full update, which moves to
    // a fresh version. Otherwise the old image is only marked deleted and SweepImages frees it
    // once no frame uses it.
    auto* existing = static_cast<VulkanImage*>(*slot);
    if (existing) {
        VulkanImageVersion* version = existing->Current();
        bool same = version && !(version->flags & kVkVersionAttachment) && existing->format == vkFormat &&
                    existing->width == width && existing->height == height &&
                    (existing->flags & kVkImageMipmapped) == (flags & kVkImageMipmapped) &&
                    (existing->flags & kVkImageRenderTarget) == (flags & kVkImageRenderTarget);
        if (same) {
            // The generate flag can be added to a kept image here but never removed.
            existing->flags |= flags & kVkImageGenerateMipmaps;
            return data ? UpdateSubImage2D(existing, 0, 0, 0, width, height, data) : 0;
        }
        DeleteImage(existing, 0);
    }
    VulkanImage* image = NewImage();
    *slot = image;
    image->width = width;
    image->height = height;
    image->bytesPerPixel = bytes;
    image->format = vkFormat;
    image->usage =
        VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    if (flags & kVkImageRenderTarget) {
        image->usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
        image->flags |= kVkImageRenderTarget;
    }
    // Without mipmapping an image has one level; with it, the full chain down to 1x1.
    image->mipLevels = (flags & kVkImageMipmapped) ? MipLevelsFor(width, height) : 1;
    image->flags |= flags & (kVkImageMipmapped | kVkImageGenerateMipmaps);
    image->versions.push_back(std::make_unique<VulkanImageVersion>());
    RendererResult result = CreateVersionResources(image);
    if (result != 0) return result;
    if (data) {
        result = StageImageUpload(image, 0, 0, width, height, 0, data);
        if (result != 0) return result;
    }
    // Applies the sampler-key bits of the flags; the sampler itself is created lazily by
    // GetImageSampler.
    SetImageSampleSettings(image, flags);
    return 0;
}

RendererResult VulkanRenderer::CreateDepthImage2D(ImageFormat format, int width, int height,
                                                  std::uint32_t flags, ImageHandle* slot) {
    if (!slot) return kRendererNullArgument;
    // The supported check already requires depth-attachment support for depth formats; the range
    // test below then refuses colour formats.
    if (!IsImageFormatSupported(format)) {
        RendererReport("Error", __FILE__, __LINE__, "Image format is not supported");
        return 33;
    }
    VkFormat vkFormat;
    std::int32_t bytes;
    if (format < kImageFormatDepth16 || !VulkanImageFormatInfo(format, &vkFormat, &bytes)) {
        RendererReport("Error", __FILE__, __LINE__, "Image format %d is not recognised",
                       static_cast<int>(format));
        return 59;
    }
    if (RendererResult sized = CheckImageSize(width, height, maxImageSize); sized != 0) return sized;
    VulkanImage* image = NewImage();
    *slot = image;
    image->width = width;
    image->height = height;
    image->bytesPerPixel = bytes;
    image->format = vkFormat;
    image->flags = kVkImageDepth;
    if (flags & (kVkImageMipmapped | kVkImageGenerateMipmaps)) {
        image->flags |= kVkImageMipmapped | (flags & kVkImageGenerateMipmaps);
        image->mipLevels = MipLevelsFor(width, height);
    }
    // The screen depth image is only an attachment, so it gets no transfer usage and, with no
    // sampled usage, no sampling view.
    if (flags & kVkImageScreenDepth) {
        image->usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
        image->flags |= kVkImageScreenDepth;
    } else {
        image->usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                       VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    }
    image->versions.push_back(std::make_unique<VulkanImageVersion>());
    RendererResult result = CreateVersionResources(image);
    if (result != 0) return result;
    SetImageSampleSettings(image, image->flags);
    return 0;
}

// Only marks the image, and the second argument is ignored. SweepImages releases it once no
// version was used in the last frame and no transfer is in flight.
RendererResult VulkanRenderer::DeleteImage(ImageHandle handle, std::int32_t) {
    auto* image = static_cast<VulkanImage*>(handle);
    if (!image) return kRendererNullArgument;
    image->flags |= kVkImageDeleted;
    return 0;
}

// Only the bits inside the sampler key mask are compared and stored. A change sets
// kVkImageSamplerChanged, so the next GetImageSampler call looks the sampler up again.
RendererResult VulkanRenderer::SetImageSampleSettings(ImageHandle handle, std::uint32_t flags) {
    auto* image = static_cast<VulkanImage*>(handle);
    if (!image) return kRendererNullArgument;
    if ((image->flags & kVkImageSamplerKeyMask) != (flags & kVkImageSamplerKeyMask)) {
        image->flags = (image->flags & ~kVkImageSamplerKeyMask) | (flags & kVkImageSamplerKeyMask) |
                       kVkImageSamplerChanged;
    }
    return 0;
}

namespace {

// Sets or clears the bits and flags a sampler change only when the flags really changed; a null
// image is ignored.
void ChangeSamplerBits(VulkanImage* image, std::uint32_t bits, bool set) {
    if (!image) return;
    std::uint32_t flags = set ? image->flags | bits : image->flags & ~bits;
    if (flags != image->flags) image->flags = flags | kVkImageSamplerChanged;
}

} // namespace

// A linear argument of zero sets the nearest bit, so linear is the state with the bit clear.
void VulkanRenderer::SetImageMagFilter(ImageHandle image, int linear) {
    ChangeSamplerBits(static_cast<VulkanImage*>(image), kImageMagNearest, !linear);
}

void VulkanRenderer::SetImageMinFilter(ImageHandle image, int linear) {
    // The minification setting also switches between nearest and linear mip selection.
    ChangeSamplerBits(static_cast<VulkanImage*>(image), kImageMinNearest | kImageMipmapNearest, !linear);
}

void VulkanRenderer::SetImageWrapU(ImageHandle image, int repeat) {
    ChangeSamplerBits(static_cast<VulkanImage*>(image), kImageRepeatU, repeat != 0);
}

void VulkanRenderer::SetImageWrapV(ImageHandle image, int repeat) {
    ChangeSamplerBits(static_cast<VulkanImage*>(image), kImageRepeatV, repeat != 0);
}

// Returns the image's cached sampler until its key changes. Samplers are shared by key in
// samplers_, a vector sorted by key that is searched by binary search, so images with equal
// settings use one sampler.
VkSampler VulkanRenderer::GetImageSampler(VulkanImage* image) {
    if (!image) return VK_NULL_HANDLE;
    if (image->sampler && !(image->flags & kVkImageSamplerChanged)) return image->sampler;
    std::uint32_t key = image->flags & kVkImageSamplerKeyMask;
    // Formats that cannot be filtered linearly (depth on some devices) are sampled nearest.
    VkFormatProperties properties;
    vkGetPhysicalDeviceFormatProperties(physicalDevice_, image->format, &properties);
    // Forcing every nearest bit into the key also gives such formats a separate entry in the
    // shared table.
    if (!(properties.optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT)) {
        key |= kImageMinNearest | kImageMagNearest | kImageMipmapNearest;
    }
    auto at = std::lower_bound(
        samplers_.begin(), samplers_.end(), key,
        [](const std::pair<std::uint32_t, VkSampler>& e, std::uint32_t k) { return e.first < k; });
    if (at == samplers_.end() || at->first != key) {
        VkSamplerCreateInfo info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
        info.magFilter = (key & kImageMagNearest) ? VK_FILTER_NEAREST : VK_FILTER_LINEAR;
        info.minFilter = (key & kImageMinNearest) ? VK_FILTER_NEAREST : VK_FILTER_LINEAR;
        info.mipmapMode =
            (key & kImageMipmapNearest) ? VK_SAMPLER_MIPMAP_MODE_NEAREST : VK_SAMPLER_MIPMAP_MODE_LINEAR;
        info.addressModeU =
            (key & kImageRepeatU) ? VK_SAMPLER_ADDRESS_MODE_REPEAT : VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        info.addressModeV =
            (key & kImageRepeatV) ? VK_SAMPLER_ADDRESS_MODE_REPEAT : VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        // 16 levels cover any image whose side is below 65536, so no mip level is cut off.
        info.maxLod = 16.0f;
        // Anisotropic filtering is a filter of its own, for minified mipmaps: nearest sampling
        // and images without mip levels are filtered exactly as asked (and as OpenGL does).
        bool anisotropy = enabledFeatures_.samplerAnisotropy && (key & kImageMipmapped) &&
                          !(key & (kImageMinNearest | kImageMagNearest));
        info.anisotropyEnable = anisotropy ? VK_TRUE : VK_FALSE;
        // Anisotropy is capped at 8 samples when used, and 1 otherwise.
        info.maxAnisotropy = anisotropy ? 8.0f : 1.0f;
        info.compareOp = VK_COMPARE_OP_ALWAYS;
        info.borderColor = VK_BORDER_COLOR_INT_OPAQUE_BLACK;
        VkSampler sampler = VK_NULL_HANDLE;
        VkResult result = vkCreateSampler(device_, &info, nullptr, &sampler);
        // On failure the changed flag stays set, so the next call tries again.
        if (result != VK_SUCCESS) {
            RendererReport("Error", __FILE__, __LINE__, "vkCreateSampler error: %d", result);
            return VK_NULL_HANDLE;
        }
        // Inserting at the lower-bound position keeps samplers_ sorted for later searches.
        at = samplers_.insert(at, {key, sampler});
    }
    // Cleared only after a sampler exists, so the cache and the flag always agree.
    image->flags &= ~kVkImageSamplerChanged;
    image->sampler = at->second;
    return image->sampler;
}

// Searches round-robin from the current version, for example 1, 2, 0 with three versions and
// current 1. It returns the first version not used in this frame or the last, which no frame in
// flight can still read, or -1.
std::int32_t VulkanRenderer::FindFreeImageVersion(VulkanImage* image) {
    size_t n = image->versions.size();
    for (size_t k = 0; k < n; ++k) {
        size_t i = (image->current + k) % n;
        if (!(image->versions[i]->flags & (kVkVersionUsedThisFrame | kVkVersionUsedLastFrame))) {
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

// Prefers a free existing version, whose resources already exist. Otherwise a new version is
// appended and made current before CreateVersionResources, which always works on Current().
RendererResult VulkanRenderer::NewCurrentVersion(VulkanImage* image) {
    std::int32_t free = FindFreeImageVersion(image);
    if (free >= 0) {
        image->current = static_cast<std::uint32_t>(free);
        return 0;
    }
    image->versions.push_back(std::make_unique<VulkanImageVersion>());
    image->current = static_cast<std::uint32_t>(image->versions.size() - 1);
    return CreateVersionResources(image);
}

RendererResult VulkanRenderer::UpdateSubImage2D(ImageHandle handle, int level, int x, int y, int width,
                                                int height, const std::uint8_t* data) {
    if (width == 0 || height == 0) {
        RendererReport("Error", __FILE__, __LINE__, "Tried to update an image with zero size");
        return 2;
    }
    auto* image = static_cast<VulkanImage*>(handle);
    if (!image) return kRendererNullArgument;
    VulkanImageVersion* version = image->Current();
    if (!version) return kRendererNullArgument;
    if (version->flags & kVkVersionAttachment) {
        RendererReport("Error", __FILE__, __LINE__,
                       "Cannot update image data on an image that has been used with SetRenderToImage, only "
                       "modifications by the GPU are allowed");
        return 2;
    }
    if (image->flags & kVkImageDepth) {
        RendererReport("Error", __FILE__, __LINE__,
                       "Cannot update image data on depth images, only modifications by the GPU are allowed");
        return 2;
    }
    if (!data) return kRendererNullArgument;
    // When mipmaps are generated, explicit data for higher levels is ignored without error, since
    // the blit chain will overwrite it.
    if (level > 0 && (image->flags & kVkImageGenerateMipmaps)) return 0;
    if (level < 0 || level >= image->mipLevels) {
        RendererReport("Error", __FILE__, __LINE__,
                       "Image mipmap level %d does not exist, image has %d mip levels", level,
                       image->mipLevels);
        return 51;
    }
    // Each level halves the size, at least 1: 100x60 at level 3 is 12x7, and an update must fit
    // inside that.
    int levelWidth = std::max(1, image->width >> level);
    int levelHeight = std::max(1, image->height >> level);
    if (x < 0 || y < 0 || width < 0 || height < 0 || x + width > levelWidth || y + height > levelHeight) {
        RendererReport("Error", __FILE__, __LINE__,
                       "Mip level: %d, Image size: %dx%d, Data offset: %dx%d, Data size: %dx%d", level,
                       levelWidth, levelHeight, x, y, width, height);
        RendererReport("Error", __FILE__, __LINE__, "Image data does not fit in image bounds");
        return 50;
    }
    // A whole-image write moves to a version no frame in flight reads, leaving older versions
    // untouched. Nothing is copied because every texel is replaced.
    if (x == 0 && y == 0 && width == image->width && height == image->height) {
        RendererResult result = NewCurrentVersion(image);
        if (result != 0) return result;
    } else {
        // A partial write to a version this frame already uses goes to a new version. The new
        // version first receives a full copy of the old one, and then the range is applied on top.
        if (version->flags & kVkVersionUsedThisFrame) {
            VulkanImageVersion* old = version;
            RendererResult result = NewCurrentVersion(image);
            if (result != 0) return result;
            version = image->Current();
            // The copy record links the new version to its source; it stays pending until the
            // frame that records it is submitted.
            auto* copy = new VulkanVersionCopy{version, old, kVkUploadPending};
            image->versionCopies.push_back(copy);
            // Ranges staged for the old version must reach the new one too, after the copy.
            std::vector<VulkanImageUpload> restage;
            for (VulkanImageUpload* u : image->partialUploads) {
                // Restaging works from copies of the records, because StageImageUpload edits
                // partialUploads while it runs. The restaged ranges are recorded after the version
                // copy, since RecordImageUploads handles copies before partial uploads.
                if (u->version == old && u->state == kVkUploadPending) restage.push_back(*u);
            }
            for (const VulkanImageUpload& u : restage) {
                StageImageUpload(image, static_cast<int>(u.x), static_cast<int>(u.y),
                                 static_cast<int>(u.width), static_cast<int>(u.height), u.level,
                                 static_cast<const std::uint8_t*>(u.mapped));
            }
            // The copy reads the old version in the shader-read layout; it holds data by now.
            if (old->state == kVkStateUndefined) old->state = kVkStateShaderRead;
        }
        // The version written in place was read by the previous frame, so waitPreviousImage_ is
        // raised before the new data is transferred.
        if (image->Current()->flags & kVkVersionUsedLastFrame) waitPreviousImage_ = 1;
    }
    return StageImageUpload(image, x, y, width, height, level, data);
}

// Puts the data into a mapped staging buffer for the current version and queues the image. Partial
// and whole writes keep separate record lists, and RecordImageUploads later turns the records into
// copy commands.
RendererResult VulkanRenderer::StageImageUpload(VulkanImage* image, int x, int y, int width, int height,
                                                int level, const std::uint8_t* data) {
    VulkanImageVersion* version = image->Current();
    bool whole = x == 0 && y == 0 && width == image->width && height == image->height && level == 0;
    VulkanImageUpload* upload = nullptr;
    if (!whole) {
        // Partial records are reused only at exactly the same size, so their buffers fit. Removal
        // swaps in the last element, because the order of the free list does not matter.
        auto same =
            std::find_if(image->freePartial.begin(), image->freePartial.end(), [&](VulkanImageUpload* u) {
                return u->width == static_cast<std::uint32_t>(width) &&
                       u->height == static_cast<std::uint32_t>(height);
            });
        if (same != image->freePartial.end()) {
            upload = *same;
            *same = image->freePartial.back();
            image->freePartial.pop_back();
        } else {
            upload = new VulkanImageUpload;
        }
        image->partialUploads.push_back(upload);
    } else {
        // Whole-image records all have the image's size, so any free one fits; the oldest is taken
        // first.
        if (!image->freeFull.empty()) {
            upload = image->freeFull.front();
            image->freeFull.erase(image->freeFull.begin());
        } else {
            upload = new VulkanImageUpload;
        }
        image->fullUploads.push_back(upload);
        // The whole image replaces every range still waiting for this version.
        auto& partial = image->partialUploads;
        // Pending level-0 ranges of this version are superseded by the whole upload, so they are
        // marked done and returned to the free list without being recorded.
        for (auto it = partial.begin(); it != partial.end();) {
            if ((*it)->version == version && (*it)->level == 0 && (*it)->state == kVkUploadPending) {
                (*it)->state = kVkUploadDone;
                (*it)->age = 0;
                image->freePartial.push_back(*it);
                it = partial.erase(it);
            } else {
                ++it;
            }
        }
    }
    upload->version = version;
    upload->x = static_cast<std::uint32_t>(x);
    upload->y = static_cast<std::uint32_t>(y);
    upload->level = static_cast<std::uint8_t>(level);
    upload->state = kVkUploadPending;
    // Tightly packed rows: a 64x32 RGBA8 range needs 64*32*4 = 8192 bytes.
    VkDeviceSize size =
        VkDeviceSize(width) * VkDeviceSize(height) * static_cast<VkDeviceSize>(image->bytesPerPixel);
    // A reused record whose buffer has a different size loses that buffer here, and a new one is
    // created below.
    if (upload->buffer && (upload->width != static_cast<std::uint32_t>(width) ||
                           upload->height != static_cast<std::uint32_t>(height))) {
        allocator_->DestroyBuffer(upload->buffer, upload->allocation);
        upload->buffer = VK_NULL_HANDLE;
        upload->allocation = nullptr;
        upload->mapped = nullptr;
    }
    upload->width = static_cast<std::uint32_t>(width);
    upload->height = static_cast<std::uint32_t>(height);
    if (!upload->buffer) {
        VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
        info.size = size;
        info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
        info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        // Buffers of up to 2 MiB come from stagingPool_; larger ones pass -1 instead of a pool.
        VkResult result =
            allocator_->CreateBuffer(info, GpuMemoryUsage::CpuOnly, size <= (2u << 20) ? stagingPool_ : -1,
                                     &upload->buffer, &upload->allocation);
        if (result != VK_SUCCESS) {
            RendererReport("Error", __FILE__, __LINE__, "vkCreateBuffer error: %d", result);
            return 43;
        }
    }
    if (!upload->mapped) {
        VkResult result = allocator_->Map(upload->allocation, &upload->mapped);
        if (result != VK_SUCCESS) {
            RendererReport("Error", __FILE__, __LINE__, "vkMapMemory error: %d", result);
            return 45;
        }
    }
    // The restaging of an old version's range reads from its own staging buffer.
    if (data != upload->mapped) std::memmove(upload->mapped, data, static_cast<size_t>(size));
    // The flag keeps an image from entering pendingImages_ more than once, however many uploads it
    // stages.
    if (!(image->flags & kVkImageUploadsPending)) {
        image->flags |= kVkImageUploadsPending;
        pendingImages_.push_back(image);
    }
    // A whole upload fills level 0 completely, so the version counts as defined before the copy is
    // recorded.
    if (whole) version->state = kVkStateShaderRead;
    return 0;
}

// Records this frame's pending work for one image: full uploads go on the transfer buffer, and
// version copies, partial uploads and mip generation go on the graphics buffer. Copies come before
// partial uploads, so restaged ranges overwrite copied data and are not overwritten by it.
void VulkanRenderer::RecordImageUploads(VulkanImage* image) {
    std::uint32_t f = frameIndex_;
    VkCommandBuffer transfer = transferB_[f];
    VkCommandBuffer graphics = graphicsD_[f];
    // With separate queue families, every full upload needs a release barrier on the transfer
    // queue and a matching acquire barrier on the graphics queue.
    bool twoFamilies = graphicsFamily_ != transferFamily_;
    VkImageAspectFlags aspect = AspectOf(image);
    bool mipmaps = image->mipLevels > 1 && (image->flags & kVkImageGenerateMipmaps);
    auto tf = static_cast<std::uint32_t>(transferFamily_);
    auto gf = static_cast<std::uint32_t>(graphicsFamily_);

    for (VulkanImageUpload* u : image->fullUploads) {
        if (u->state != kVkUploadPending) continue;
        VkImage target = u->version->image;
        // A full upload replaces the level, so the old contents are discarded by starting from the
        // undefined layout.
        RecordImageBarrier(transfer, target, aspect, u->level, 1, VK_IMAGE_LAYOUT_UNDEFINED,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
                           VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
        VkBufferImageCopy region{};
        region.imageSubresource = {aspect, u->level, 0, 1};
        region.imageOffset = {static_cast<std::int32_t>(u->x), static_cast<std::int32_t>(u->y), 0};
        region.imageExtent = {u->width, u->height, 1};
        vkCmdCopyBufferToImage(transfer, u->buffer, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        // With mipmaps to generate, the uploaded level is left as a blit source; otherwise it is
        // made ready for fragment shaders.
        VkImageLayout to =
            mipmaps ? VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        VkAccessFlags access = mipmaps ? VK_ACCESS_TRANSFER_READ_BIT : VK_ACCESS_SHADER_READ_BIT;
        VkPipelineStageFlags stage =
            mipmaps ? VK_PIPELINE_STAGE_TRANSFER_BIT : VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
        if (!twoFamilies) {
            RecordImageBarrier(graphics, target, aspect, u->level, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                               to, VK_ACCESS_TRANSFER_WRITE_BIT, access, VK_PIPELINE_STAGE_TRANSFER_BIT,
                               stage);
        } else {
            // The release has no destination access and the acquire no source access, because each
            // half of an ownership transfer covers only its own queue.
            RecordImageBarrier(transfer, target, aspect, u->level, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                               to, VK_ACCESS_TRANSFER_WRITE_BIT, 0, VK_PIPELINE_STAGE_TRANSFER_BIT,
                               VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, tf, gf);
            RecordImageBarrier(graphics, target, aspect, u->level, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                               to, 0, access, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, stage, tf, gf);
        }
        if (mipmaps) u->version->flags |= kVkVersionNeedsMipmaps;
        u->version->state = kVkStateShaderRead;
    }

    auto levels = static_cast<std::uint32_t>(image->mipLevels);
    for (VulkanVersionCopy* c : image->versionCopies) {
        if (c->state != kVkUploadPending) continue;
        // The source's missing mip levels are generated first, so every copied level holds valid
        // data.
        if (c->source->flags & kVkVersionNeedsMipmaps) GenerateMipmaps(graphics, image, c->source);
        RecordImageBarrier(graphics, c->destination->image, aspect, 0, levels, VK_IMAGE_LAYOUT_UNDEFINED,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
                           VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
        // The source is taken to be in the shader-read layout, which UpdateSubImage2D ensured by
        // promoting an undefined source before creating the copy.
        RecordImageBarrier(graphics, c->source->image, aspect, 0, levels,
                           VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                           VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                           VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
        // One region per level, each with that level's size: a 100x60 image with 7 levels copies
        // 100x60, 50x30 and so on down to 1x1.
        std::vector<VkImageCopy> regions(levels);
        for (std::uint32_t l = 0; l < levels; ++l) {
            regions[l] = VkImageCopy{};
            regions[l].srcSubresource = {aspect, l, 0, 1};
            regions[l].dstSubresource = {aspect, l, 0, 1};
            regions[l].extent = {std::max(1u, static_cast<std::uint32_t>(image->width) >> l),
                                 std::max(1u, static_cast<std::uint32_t>(image->height) >> l), 1};
        }
        vkCmdCopyImage(graphics, c->source->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                       c->destination->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, levels, regions.data());
        RecordImageBarrier(graphics, c->destination->image, aspect, 0, levels,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                           VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                           VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
        RecordImageBarrier(graphics, c->source->image, aspect, 0, levels,
                           VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                           VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_SHADER_READ_BIT,
                           VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
        c->destination->state = kVkStateShaderRead;
        imageTransfers_ = 1;
    }

    for (VulkanImageUpload* u : image->partialUploads) {
        if (u->state != kVkUploadPending) continue;
        VkImage target = u->version->image;
        // A version that was never written has no defined layout to keep.
        bool fresh = u->version->state == kVkStateUndefined;
        RecordImageBarrier(graphics, target, aspect, u->level, 1,
                           fresh ? VK_IMAGE_LAYOUT_UNDEFINED : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, fresh ? 0 : VK_ACCESS_SHADER_READ_BIT,
                           VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                           VK_PIPELINE_STAGE_TRANSFER_BIT);
        VkBufferImageCopy region{};
        region.imageSubresource = {aspect, u->level, 0, 1};
        region.imageOffset = {static_cast<std::int32_t>(u->x), static_cast<std::int32_t>(u->y), 0};
        region.imageExtent = {u->width, u->height, 1};
        vkCmdCopyBufferToImage(graphics, u->buffer, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        // The updated level becomes a blit source, and the whole chain below it is regenerated at
        // the end of this function.
        if (mipmaps) {
            RecordImageBarrier(graphics, target, aspect, u->level, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                               VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                               VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                               VK_PIPELINE_STAGE_TRANSFER_BIT);
            u->version->flags |= kVkVersionNeedsMipmaps;
        } else {
            RecordImageBarrier(graphics, target, aspect, u->level, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                               VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                               VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                               VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
        }
        u->version->state = kVkStateShaderRead;
        imageTransfers_ = 1;
    }

    // Runs once per version even if several uploads marked it, because GenerateMipmaps clears the
    // flag.
    for (auto& v : image->versions) {
        if (v->flags & kVkVersionNeedsMipmaps) GenerateMipmaps(graphics, image, v.get());
    }
}

// Rebuilds levels 1 and up from level 0, which must already be a transfer source. Each level is
// blitted from the one above and then made shader-readable, and the last level after the loop. An
// image with one level only has its flag cleared and its state recorded.
void VulkanRenderer::GenerateMipmaps(VkCommandBuffer commands, VulkanImage* image,
                                     VulkanImageVersion* version) {
    auto levels = static_cast<std::uint32_t>(image->mipLevels);
    VkImageAspectFlags aspect = AspectOf(image);
    if (levels > 1) {
        // Levels below 0 are all overwritten, so they start from undefined.
        RecordImageBarrier(commands, version->image, aspect, 1, levels - 1, VK_IMAGE_LAYOUT_UNDEFINED,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
                           VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
        std::int32_t w = image->width, h = image->height;
        for (std::uint32_t i = 1; i < levels; ++i) {
            // Integer halving, at least 1: 100x60 gives 50x30, 25x15, 12x7, 6x3, 3x1, 1x1.
            std::int32_t nw = std::max(1, w / 2), nh = std::max(1, h / 2);
            VkImageBlit blit{};
            blit.srcSubresource = {aspect, i - 1, 0, 1};
            blit.srcOffsets[1] = {w, h, 1};
            blit.dstSubresource = {aspect, i, 0, 1};
            blit.dstOffsets[1] = {nw, nh, 1};
            vkCmdBlitImage(commands, version->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, version->image,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);
            RecordImageBarrier(commands, version->image, aspect, i - 1, 1,
                               VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                               VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_SHADER_READ_BIT,
                               VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
            // The level just written becomes the source of the next blit, except the last one,
            // which nothing reads.
            if (i + 1 < levels) {
                RecordImageBarrier(commands, version->image, aspect, i, 1,
                                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                   VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                                   VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
            }
            w = nw;
            h = nh;
        }
        RecordImageBarrier(commands, version->image, aspect, levels - 1, 1,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                           VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                           VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    }
    version->flags &= ~kVkVersionNeedsMipmaps;
    // Goes through SetRecordedState, so the change can be undone by RestoreDroppedStates.
    SetRecordedState(version, kVkStateShaderRead);
    imageTransfers_ = 1;
}

// Logs the version's earlier state before changing it, so RestoreDroppedStates can put it back;
// unchanged states are not logged.
void VulkanRenderer::SetRecordedState(VulkanImageVersion* version, std::uint16_t state) {
    if (version->state == state) return;
    recordedStates_.emplace_back(version, version->state);
    version->state = state;
}

// Undoes changes in reverse order, so a version changed twice ends at its state before the first
// change.
void VulkanRenderer::RestoreDroppedStates() {
    for (auto change = recordedStates_.rbegin(); change != recordedStates_.rend(); ++change)
        change->first->state = change->second;
    recordedStates_.clear();
}

// Moves level 0 of the current version to a new state with one barrier. A version with no data is
// only moved into transfer-destination, because any other target would hold undefined contents.
void VulkanRenderer::TransitionImage(VkCommandBuffer commands, VulkanImage* image, VkImageState state) {
    VulkanImageVersion* version = image ? image->Current() : nullptr;
    if (!version || version->state == state) return;
    if (version->state == kVkStateUndefined && state != kVkStateTransferDst) return;
    bool depth = image->flags & kVkImageDepth;
    // An attachment keeps the layout it has (shader read after a pass).
    StateInfo from = DescribeState(version->state, depth, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, true);
    StateInfo to = DescribeState(state, depth, from.layout, false);
    RecordImageBarrier(commands, version->image, AspectOf(image), 0, 1, from.layout, to.layout, from.access,
                       to.access, from.stage, to.stage);
    SetRecordedState(version, state);
}

// Returns the byte count of level 0 and a new[] buffer the caller must free, or 0 with nothing
// allocated. Work that affects the image is submitted or waited on first, so the copy reads
// finished data.
std::uint32_t VulkanRenderer::GetImageData(ImageHandle* slot, std::uint8_t** out) {
    if (!out || !slot || !*slot) return 0;
    *out = nullptr;
    auto* image = static_cast<VulkanImage*>(*slot);
    std::uint64_t bytes =
        std::uint64_t(image->width) * std::uint64_t(image->height) * std::uint64_t(image->bytesPerPixel);
    // The result is a 32-bit byte count: a larger image cannot be read back through it.
    if (bytes > UINT32_MAX) return 0;
    auto size = static_cast<std::uint32_t>(bytes);
    VulkanImageVersion* version = image->Current();
    if (size == 0 || !version) return 0;
    // A version never written has no data, so zeroed bytes of the right size are returned without
    // touching the GPU.
    if (version->state == kVkStateUndefined) {
        *out = new std::uint8_t[size]();
        return size;
    }
    bool renderedNow = version->flags & kVkVersionRenderedThisFrame;
    bool mustSubmit = renderedNow;
    if (!renderedNow) {
        if (image->flags & kVkImageUploadsPending) {
            if (!image->partialUploads.empty() || !image->versionCopies.empty()) {
                mustSubmit = true;
            } else if (image->fullUploads.empty()) {
                RendererReport("Error", __FILE__, __LINE__, "Image says it has transfers but none found");
                return 0;
            } else {
                // The newest pending whole upload still holds the exact bytes in its mapped
                // staging buffer, so they are copied from there without any GPU work.
                for (auto it = image->fullUploads.rbegin(); it != image->fullUploads.rend(); ++it) {
                    if ((*it)->state == kVkUploadPending) {
                        *out = new std::uint8_t[size];
                        std::memcpy(*out, (*it)->mapped, size);
                        return size;
                    }
                }
                // No pending whole upload remains, so waiting on the other frame's fence finishes
                // earlier GPU writes before reading.
                WaitForFence(1 - static_cast<std::int32_t>(frameIndex_));
            }
        } else {
            WaitForFence(1 - static_cast<std::int32_t>(frameIndex_));
        }
    }
    if (mustSubmit) {
        // Submits the current frame, waits on both frames' fences, sweeps and restarts recording.
        // The current version is then read again, because the sweep may have moved versions.
        SubmitFrame(false);
        WaitForFence(1 - static_cast<std::int32_t>(frameIndex_));
        SweepDeletions();
        WaitForFence(static_cast<std::int32_t>(frameIndex_));
        BeginCommandBuffers();
        version = image->Current();
    }
    VkBuffer buffer = VK_NULL_HANDLE;
    GpuAllocation* allocation = nullptr;
    void* mapped = nullptr;
    if (ReadBackBuffer(size, &buffer, &allocation, &mapped) != 0) return 0;
    VkImageAspectFlags aspect = AspectOf(image);
    BeginOneOff();
    // The image is read from the shader-read layout and put back into it afterwards, so the
    // frame's layout tracking is unchanged.
    RecordImageBarrier(oneOff_, version->image, aspect, 0, 1, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                       VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_SHADER_READ_BIT,
                       VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                       VK_PIPELINE_STAGE_TRANSFER_BIT);
    VkBufferImageCopy region{};
    region.imageSubresource = {aspect, 0, 0, 1};
    region.imageExtent = {static_cast<std::uint32_t>(image->width), static_cast<std::uint32_t>(image->height),
                          1};
    vkCmdCopyImageToBuffer(oneOff_, version->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1, &region);
    RecordImageBarrier(oneOff_, version->image, aspect, 0, 1, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                       VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_READ_BIT, 0,
                       VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
    SubmitOneOffAndWait();
    *out = new std::uint8_t[size];
    std::memcpy(*out, mapped, size);
    allocator_->DestroyBuffer(buffer, allocation);
    ReportValidationMessages();
    return size;
}

// For a matching size and format, moves to a free or new version that is marked shader-readable
// without staging any data. Any other image is replaced by a new empty one created through
// CreateImage2D.
RendererResult VulkanRenderer::WrapExternalImage2D(int width, int height, ImageFormat format, std::uint32_t,
                                                   ImageHandle* slot) {
    if (!slot) return kRendererNullArgument;
    VkFormat vkFormat;
    std::int32_t bytes;
    if (!VulkanImageFormatInfo(format, &vkFormat, &bytes)) {
        RendererReport("Error", __FILE__, __LINE__, "Image format %d is not recognised",
                       static_cast<int>(format));
        return 59;
    }
    auto* image = static_cast<VulkanImage*>(*slot);
    if (!image || image->width != width || image->height != height || image->format != vkFormat) {
        if (image) DeleteImage(image, 0);
        return CreateImage2D(format, width, height, nullptr, 0, slot);
    }
    RendererResult result = NewCurrentVersion(image);
    if (result == 0) image->Current()->state = kVkStateShaderRead;
    return result;
}

// Runs once per frame and ages everything: rendered and used flags shift from this frame to last
// frame. Unused spare versions and free staging records older than three sweeps are destroyed,
// upload records move from pending to in flight to done, and deleted images no frame uses are
// freed.
void VulkanRenderer::SweepImages() {
    for (VulkanImage* image = images_; image;) {
        VulkanImage* next = image->next;
        image->flags &= ~kVkImageInUse;
        for (size_t i = 0; i < image->versions.size();) {
            VulkanImageVersion* v = image->versions[i].get();
            if (v->flags & kVkVersionRenderedLastFrame) v->flags &= ~kVkVersionRenderedLastFrame;
            if (v->flags & kVkVersionRenderedThisFrame) {
                v->flags = (v->flags & ~kVkVersionRenderedThisFrame) | kVkVersionRenderedLastFrame;
            }
            // A version used this frame counts as used last frame after the sweep and keeps the
            // image alive; one used only last frame becomes unused with its age reset.
            if (v->flags & kVkVersionUsedThisFrame) {
                v->flags = (v->flags & ~kVkVersionUsedThisFrame) | kVkVersionUsedLastFrame;
                image->flags |= kVkImageInUse;
            } else if (v->flags & kVkVersionUsedLastFrame) {
                v->flags = (v->flags & ~kVkVersionUsedLastFrame) | kVkVersionUnused;
                v->age = 0;
            } else if (v->flags & kVkVersionUnused) {
                ++v->age;
                // An unused version is destroyed after more than three sweeps, unless it is
                // current or the image's only version. The last version is swapped into its place,
                // and current is fixed if it was the one moved.
                if (v->age > 3 && i != image->current && image->versions.size() > 1) {
                    DestroyVersion(v);
                    size_t last = image->versions.size() - 1;
                    if (i != last) {
                        image->versions[i] = std::move(image->versions[last]);
                        if (image->current == last) image->current = static_cast<std::uint32_t>(i);
                    }
                    image->versions.pop_back();
                    continue;
                }
            }
            ++i;
        }
        for (auto* list : {&image->freePartial, &image->freeFull}) {
            for (auto it = list->begin(); it != list->end();) {
                // Free staging records are kept for three sweeps for reuse, then released with
                // their buffers.
                if (++(*it)->age > 3) {
                    FreeImageUpload(*it);
                    it = list->erase(it);
                } else {
                    ++it;
                }
            }
        }
        // An in-flight record finished with the last frame, so it becomes done and reusable. A
        // pending record becomes in flight only after the image's pending flag was cleared, and
        // until then it keeps the image alive.
        auto advance = [image](std::vector<VulkanImageUpload*>& uploads,
                               std::vector<VulkanImageUpload*>& free) {
            for (auto it = uploads.begin(); it != uploads.end();) {
                VulkanImageUpload* u = *it;
                if (u->state == kVkUploadInFlight) {
                    u->state = kVkUploadDone;
                    u->age = 0;
                    free.push_back(u);
                    it = uploads.erase(it);
                    continue;
                }
                // Pending records wait for a submitted frame (a window without area submits none).
                if (u->state == kVkUploadPending && !(image->flags & kVkImageUploadsPending)) {
                    u->state = kVkUploadInFlight;
                    image->flags |= kVkImageInUse;
                }
                ++it;
            }
        };
        advance(image->partialUploads, image->freePartial);
        advance(image->fullUploads, image->freeFull);
        // A copy record goes pending, then in flight, then done over successive sweeps, and is
        // deleted on the sweep after it becomes done.
        for (auto it = image->versionCopies.begin(); it != image->versionCopies.end();) {
            VulkanVersionCopy* c = *it;
            if (c->state == kVkUploadDone) {
                delete c;
                it = image->versionCopies.erase(it);
                continue;
            }
            if (c->state == kVkUploadInFlight) c->state = kVkUploadDone;
            if (c->state == kVkUploadPending && !(image->flags & kVkImageUploadsPending)) {
                c->state = kVkUploadInFlight;
                image->flags |= kVkImageInUse;
            }
            ++it;
        }
        // A deleted image is freed only on a sweep where none of its versions was used in the
        // frame just ended and no upload or copy is in flight.
        if ((image->flags & kVkImageDeleted) && !(image->flags & kVkImageInUse)) FreeImage(image);
        image = next;
    }
}

} // namespace QEL
