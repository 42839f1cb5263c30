// VR images: a render-target image is handed to a compositor outside the engine that talks
// Vulkan; only the Vulkan back end supports them. The image is looked up before the renderer.
#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "renderer/vulkan/vulkan_factory.h"
#include "scene2d/image.h"

#include <string>

namespace QEL {

namespace {

ImageHandle TextureOf(int id) {
    cImage* image = ImageTable().Find(static_cast<std::uint32_t>(id));
    return image ? image->GetTexture() : nullptr;
}

bool VulkanActive() {
    Renderer* renderer = ActiveRenderer();
    return renderer && renderer->GetRendererType() == kRendererVulkan;
}

} // namespace

void SETVRIMAGE_0_L_L(int id, int mode) {
    ImageHandle texture = TextureOf(id);
    if (!texture) {
        ReportError(("Failed to set VR image " + std::to_string(id) + ", image does not exist").c_str());
        return;
    }
    if (!VulkanActive()) {
        ReportWarningF("Failed to set VR image %d, the current renderer is not Vulkan", id);
        return;
    }
    SetVulkanVRImage(texture, mode != 0);
}

void RESETVRIMAGES_0_0() {
    if (!VulkanActive()) {
        ReportWarning("Failed to reset VR images, the current renderer is not Vulkan");
        return;
    }
    ResetVulkanVRImages();
}

void* GETVULKANVRIMAGEDATA_0_L(int id) {
    ImageHandle texture = TextureOf(id);
    if (!texture) {
        ReportErrorF("Failed to get Vulkan VR image %d, image does not exist", id);
        return nullptr;
    }
    if (!VulkanActive()) {
        ReportErrorF("Failed to get Vulkan VR image %d, the current renderer is not Vulkan", id);
        return nullptr;
    }
    return GetVulkanVRImageData(texture);
}

} // namespace QEL
