/*
 * Defines the process-wide Vulkan function pointers named in the function-list include and fills
 * them in four stages. The loader library supplies vkGetInstanceProcAddr. Through it, global
 * commands are fetched with a null instance and instance commands with a given instance. Device
 * commands come through vkGetDeviceProcAddr, which must already be set by an earlier stage. The
 * list is expanded once per purpose with a different macro body, so one entry is declared,
 * defined, loaded and reset everywhere. The stages must run in order, since each fetches through a
 * pointer the one before it filled.
 */
#include "renderer/vulkan/vulkan_functions.h"

#include "platform/vulkan_loader.h"

namespace QEL {

// The root pointer is defined on its own because it comes straight from the library, not from any
// fetch, so it sits outside the list's categories.
PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr = nullptr;
// Every category expands to the same null-initialised definition here; each load function below
// re-expands the list with bodies only for its own categories.
#define QEL_VK_DEFINE(name) PFN_##name name = nullptr;
#define QEL_VK_GLOBAL_REQUIRED QEL_VK_DEFINE
#define QEL_VK_GLOBAL_OPTIONAL QEL_VK_DEFINE
#define QEL_VK_INSTANCE_REQUIRED QEL_VK_DEFINE
#define QEL_VK_INSTANCE_OPTIONAL QEL_VK_DEFINE
#define QEL_VK_DEVICE_REQUIRED QEL_VK_DEFINE
#define QEL_VK_DEVICE_OPTIONAL QEL_VK_DEFINE
#include "renderer/vulkan/vulkan_function_list.inc"
#undef QEL_VK_DEFINE

namespace {

// Shared by every required-command failure: it names the command in the report and yields the
// missing-command code.
RendererResult Missing(const char* name) {
    RendererReport("Error", __FILE__, __LINE__, "Vulkan function %s not found", name);
    return 6;
}

} // namespace

RendererResult LoadVulkanLibrary() {
    // The platform loader hands back the library's vkGetInstanceProcAddr entry, or null when the
    // library cannot be opened; no other pointer is touched on failure.
    void* entry = LoadVulkanLoaderLibrary();
    if (!entry) {
        RendererReport("Error", __FILE__, __LINE__, "Vulkan DLL not found");
        return 3;
    }
    vkGetInstanceProcAddr = reinterpret_cast<PFN_vkGetInstanceProcAddr>(entry);
    return 0;
}

RendererResult LoadVulkanGlobalFunctions() {
    // Without the root pointer nothing can be fetched, so this stage refuses to run before
    // LoadVulkanLibrary has succeeded.
    if (!vkGetInstanceProcAddr) return 4;
// A missing required command returns at once, so names after it in the list stay as they were; an
// optional one is simply stored, null when absent, and callers test it before use.
#define QEL_VK_GLOBAL_REQUIRED(name)                                                                         \
    name = reinterpret_cast<PFN_##name>(vkGetInstanceProcAddr(VK_NULL_HANDLE, #name));                       \
    if (!name) return Missing(#name);
#define QEL_VK_GLOBAL_OPTIONAL(name)                                                                         \
    name = reinterpret_cast<PFN_##name>(vkGetInstanceProcAddr(VK_NULL_HANDLE, #name));
#include "renderer/vulkan/vulkan_function_list.inc"
    return 0;
}

RendererResult LoadVulkanInstanceFunctions(VkInstance instance) {
    if (!vkGetInstanceProcAddr) return 4;
    // Instance commands must be fetched for a real instance; a null handle would only yield global
    // commands.
    if (!instance) return 5;
#define QEL_VK_INSTANCE_REQUIRED(name)                                                                       \
    name = reinterpret_cast<PFN_##name>(vkGetInstanceProcAddr(instance, #name));                             \
    if (!name) return Missing(#name);
#define QEL_VK_INSTANCE_OPTIONAL(name)                                                                       \
    name = reinterpret_cast<PFN_##name>(vkGetInstanceProcAddr(instance, #name));
#include "renderer/vulkan/vulkan_function_list.inc"
    return 0;
}

RendererResult LoadVulkanDeviceFunctions(VkDevice device) {
    // The device loader pointer must have been filled by an earlier stage; a null device is
    // refused next.
    if (!vkGetDeviceProcAddr) return 4;
    if (!device) return 5;
#define QEL_VK_DEVICE_REQUIRED(name)                                                                         \
    name = reinterpret_cast<PFN_##name>(vkGetDeviceProcAddr(device, #name));                                 \
    if (!name) return Missing(#name);
#define QEL_VK_DEVICE_OPTIONAL(name) name = reinterpret_cast<PFN_##name>(vkGetDeviceProcAddr(device, #name));
#include "renderer/vulkan/vulkan_function_list.inc"
    return 0;
}

// Clears the root pointer and every listed pointer, so a later LoadVulkanLibrary starts with no
// stale entries.
void ResetVulkanFunctions() {
    vkGetInstanceProcAddr = nullptr;
#define QEL_VK_RESET(name) name = nullptr;
#define QEL_VK_GLOBAL_REQUIRED QEL_VK_RESET
#define QEL_VK_GLOBAL_OPTIONAL QEL_VK_RESET
#define QEL_VK_INSTANCE_REQUIRED QEL_VK_RESET
#define QEL_VK_INSTANCE_OPTIONAL QEL_VK_RESET
#define QEL_VK_DEVICE_REQUIRED QEL_VK_RESET
#define QEL_VK_DEVICE_OPTIONAL QEL_VK_RESET
#include "renderer/vulkan/vulkan_function_list.inc"
#undef QEL_VK_RESET
}

} // namespace QEL
