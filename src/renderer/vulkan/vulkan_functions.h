#pragma once
// Process-wide Vulkan entry points, fetched by name in four stages (loader, global, instance,
// device). All Vulkan code of the back end calls through these; a pointer fetched as null stays
// null, and optional commands are tested before they are called.

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#include "renderer/renderer.h"

namespace QEL {

extern PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr;
#define QEL_VK_DECLARE(name) extern PFN_##name name;
#define QEL_VK_GLOBAL_REQUIRED QEL_VK_DECLARE
#define QEL_VK_GLOBAL_OPTIONAL QEL_VK_DECLARE
#define QEL_VK_INSTANCE_REQUIRED QEL_VK_DECLARE
#define QEL_VK_INSTANCE_OPTIONAL QEL_VK_DECLARE
#define QEL_VK_DEVICE_REQUIRED QEL_VK_DECLARE
#define QEL_VK_DEVICE_OPTIONAL QEL_VK_DECLARE
#include "renderer/vulkan/vulkan_function_list.inc"
#undef QEL_VK_DECLARE

// Each returns 0, or the code of the failure (3 no library, 4 the pointer to fetch through is
// not loaded, 5 no instance or device given, 6 a required command is missing: reported).
RendererResult LoadVulkanLibrary();
RendererResult LoadVulkanGlobalFunctions();
RendererResult LoadVulkanInstanceFunctions(VkInstance instance);
RendererResult LoadVulkanDeviceFunctions(VkDevice device);
// Every pointer back to null (tests that load a different loader start from scratch).
void ResetVulkanFunctions();

} // namespace QEL
