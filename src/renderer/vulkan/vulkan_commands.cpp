// The script's Vulkan extension lists, the factory the engine uses, and the VR-image hand-off.
#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "renderer/vulkan/vulkan_factory.h"
#include "renderer/vulkan/vulkan_renderer.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace QEL {

namespace {

// Function-local statics, so each list exists from first use for the whole run; script commands
// fill them and NewVulkanRenderer reads them.
std::vector<std::string>& DeviceExtensionList() {
    static std::vector<std::string> list;
    return list;
}

std::vector<std::string>& InstanceExtensionList() {
    static std::vector<std::string> list;
    return list;
}

// Pieces between single spaces (two spaces give an empty piece), each added once.
void AddPieces(const char* text, std::vector<std::string>& list, bool mapDeviceNames) {
    // A null text is read as an empty one, which still yields one empty piece.
    std::string all = text ? text : "";
    size_t start = 0;
    while (true) {
        size_t space = all.find(' ', start);
        // For "A B": space is 1, so the piece is "A"; start becomes 2, no space follows, and the
        // piece "B" runs to the end.
        std::string piece = all.substr(start, space == std::string::npos ? std::string::npos : space - start);
        bool keep = true;
        // Device lists only: the dedicated-allocation name is dropped and the two external-memory
        // names become their KHR forms before the duplicate test, so "VK_NV_external_memory
        // VK_KHR_external_memory" adds one entry.
        if (mapDeviceNames) {
            if (piece == "VK_NV_dedicated_allocation") keep = false;
            if (piece == "VK_NV_external_memory") piece = "VK_KHR_external_memory";
            if (piece == "VK_NV_external_memory_win32") piece = "VK_KHR_external_memory_win32";
        }
        // A linear search keeps each name once, in order of first appearance.
        if (keep && std::find(list.begin(), list.end(), piece) == list.end()) list.push_back(piece);
        if (space == std::string::npos) break;
        start = space + 1;
    }
}

} // namespace

// The lists are read only here and are not emptied, so names added later reach only renderers
// created after them.
Renderer* NewVulkanRenderer() {
    auto* renderer = new VulkanRenderer();
    renderer->AddDeviceExtensions(DeviceExtensionList());
    renderer->AddInstanceExtensions(InstanceExtensionList());
    return renderer;
}

// Affects only renderers created afterwards; one already made keeps what it was given.
void ClearVulkanExtensions() {
    DeviceExtensionList().clear();
    InstanceExtensionList().clear();
}

// Without a current Vulkan renderer these do nothing or return null.
void SetVulkanVRImage(ImageHandle image, bool on) {
    if (VulkanRenderer* renderer = GetCurrentVulkanRenderer()) renderer->SetVRImage(image, on);
}

void* GetVulkanVRImageData(ImageHandle image) {
    VulkanRenderer* renderer = GetCurrentVulkanRenderer();
    return renderer ? renderer->GetVRImageData(image) : nullptr;
}

void ResetVulkanVRImages() {
    if (VulkanRenderer* renderer = GetCurrentVulkanRenderer()) renderer->ResetVRImages();
}

// A null handle does nothing. Enabling pushes the image without a duplicate test, while disabling
// clears its flag and removes every entry for it, however many times it was enabled.
void VulkanRenderer::SetVRImage(ImageHandle handle, bool on) {
    auto* image = static_cast<VulkanImage*>(handle);
    if (!image) return;
    if (on) {
        // Images with more than one mip level are refused and left unchanged.
        if (image->mipLevels > 1) {
            RendererReport("Error", __FILE__, __LINE__,
                           "Cannot enable VR mode on this image as it contains mipmaps");
            return;
        }
        image->flags |= kVkImageVR;
        vrImages_.push_back(image);
    } else {
        image->flags &= ~kVkImageVR;
        vrImages_.erase(std::remove(vrImages_.begin(), vrImages_.end(), image), vrImages_.end());
    }
}

VulkanVRImageData* VulkanRenderer::GetVRImageData(ImageHandle handle) {
    auto* image = static_cast<VulkanImage*>(handle);
    if (!image) return nullptr;
    // Only images flagged through SetVRImage qualify.
    if (!(image->flags & kVkImageVR)) {
        RendererReport("Error", __FILE__, __LINE__,
                       "Failed to get VR image data, it has not been set as a VR image");
        return nullptr;
    }
    // Refused while a pass is open, since the transition below is recorded into the current
    // frame's main command buffer.
    if (flags_ & kFlagDrawing) {
        RendererReport(
            "Error", __FILE__, __LINE__,
            "Cannot get VR image data in the middle of a render, please use SetRenderToImage to end the "
            "current render pass and then get the image data before doing any new rendering");
        return nullptr;
    }
    // The layout change reaches the GPU only when that buffer is submitted. The record then
    // carries the raw handles and sizes the caller needs, each handle widened to 64 bits.
    TransitionImage(main_[frameIndex_], image, kVkStateTransferSrc);
    // malloc, not new: native callers free it.
    auto* data = static_cast<VulkanVRImageData*>(std::malloc(sizeof(VulkanVRImageData)));
    if (!data) return nullptr;
    data->image = reinterpret_cast<std::uint64_t>(image->Current()->image);
    data->device = reinterpret_cast<std::uint64_t>(device_);
    data->physicalDevice = reinterpret_cast<std::uint64_t>(physicalDevice_);
    data->instance = reinterpret_cast<std::uint64_t>(instance_);
    data->queue = reinterpret_cast<std::uint64_t>(graphicsQueue_);
    data->queueFamilyIndex = static_cast<std::uint32_t>(graphicsFamily_);
    data->width = static_cast<std::uint32_t>(image->width);
    data->height = static_cast<std::uint32_t>(image->height);
    data->format = static_cast<std::uint32_t>(image->format);
    data->sampleCount = 1;
    return data;
}

// Refused while a pass is open. Each listed image whose current version is at or past
// kVkStateAttachment in state order is sent back to kVkStateShaderRead in the current frame's main
// buffer; others stay as they are.
void VulkanRenderer::ResetVRImages() {
    if (flags_ & kFlagDrawing) {
        RendererReport(
            "Error", __FILE__, __LINE__,
            "Cannot reset VR images in the middle of a render, please use SetRenderToImage to end the "
            "current render pass and then reset the image data before doing any new rendering");
        return;
    }
    for (VulkanImage* image : vrImages_) {
        VulkanImageVersion* version = image->Current();
        if (version && version->state >= kVkStateAttachment) {
            TransitionImage(main_[frameIndex_], image, kVkStateShaderRead);
        }
    }
}

// ---- the next stage's entry points ----------------------------------------------------------

RendererResult VulkanRenderer::CreateFrameBuffer(ImageHandle, ImageHandle, std::int32_t,
                                                 FrameBufferHandle* slot) {
    // The out slot is nulled first, so the caller never keeps a stale handle.
    if (slot) *slot = nullptr;
    RendererReport("Error", __FILE__, __LINE__,
                   "Render to image is not available in this player with Vulkan yet");
    return kRendererReported;
}

RendererResult VulkanRenderer::BindFrameBuffer(void*, FrameBufferHandle frameBuffer) {
    // Only the screen is a target until render targets exist.
    if (!frameBuffer) return kRendererSuccess;
    RendererReport("Error", __FILE__, __LINE__,
                   "Render to image is not available in this player with Vulkan yet");
    return kRendererReported;
}

// Reports with the vertex name, empty when null, and returns null; the sources are not read.
cShader* VulkanRenderer::LoadShader(const char*, const char*, const char* vertexName, const char*) {
    RendererReport("Error", __FILE__, __LINE__, "Failed to load shader \"%s\": %s",
                   vertexName ? vertexName : "", "shaders are not available in this player with Vulkan yet");
    return nullptr;
}

cShader* VulkanRenderer::LoadShaderSPIRV(const std::uint32_t*, std::uint32_t, const std::uint32_t*,
                                         std::uint32_t) {
    RendererReport("Error", __FILE__, __LINE__, "Failed to load shader \"%s\": %s", "SPIR-V",
                   "shaders are not available in this player with Vulkan yet");
    return nullptr;
}

RendererResult VulkanRenderer::BindShaderConstants(void*, cShader*, ShaderConstantTable*,
                                                   ShaderConstantTable*, const TextureStageList*,
                                                   ShaderBindingData*) {
    // Records nothing and reports success.
    return kRendererSuccess;
}

RendererResult VulkanRenderer::BindPipeline(void*, cShader*, const RenderState*, const VertexLayout*,
                                            PipelineRef*) {
    // Without pipelines the screen pass still opens, so draws and clears reach the frame.
    return BeginRenderPass();
}

// ---- script commands --------------------------------------------------------------------------

void ADDVULKANDEVICEEXTENSIONS_0_S(const char* names) {
    // Device names go through the NV-to-KHR mapping.
    AddPieces(names, DeviceExtensionList(), true);
}

void ADDVULKANINSTANCEEXTENSIONS_0_S(const char* names) {
    // Instance names are kept as written.
    AddPieces(names, InstanceExtensionList(), false);
}

} // namespace QEL
