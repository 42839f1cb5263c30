#pragma once
// What the engine and the scenes need of the Vulkan back end, without its Vulkan headers.

#include "renderer/renderer.h"

namespace QEL {

// A new, not yet initialised Vulkan renderer with the script's extension lists appended.
Renderer* NewVulkanRenderer();
// Empties the script's device and instance extension lists.
void ClearVulkanExtensions();

// VR images of the current Vulkan renderer (callers check that the active renderer is Vulkan).
void SetVulkanVRImage(ImageHandle image, bool on);
// A malloc'd 64-byte record the caller owns, or null (reported).
void* GetVulkanVRImageData(ImageHandle image);
void ResetVulkanVRImages();

} // namespace QEL
