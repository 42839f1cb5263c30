#pragma once
// The Vulkan loader library and window surfaces for the Vulkan back end. Handles cross this
// interface as opaque values so that only the back end sees Vulkan's headers.

#include <cstdint>
#include <string>
#include <vector>

namespace QEL {

struct NativeWindow;

// Loads the loader library (once per process) and returns its vkGetInstanceProcAddr, or null
// when the library or the symbol is missing.
void* LoadVulkanLoaderLibrary();
// Tests: the library loaded in place of the system's loader (null for the system's). Takes
// effect at the next LoadVulkanLoaderLibrary; a different path drops the library loaded before.
void SetVulkanLoaderLibraryForTesting(const char* path);

// The instance extensions a window surface needs on this system.
std::vector<std::string> GetVulkanSurfaceInstanceExtensions();

// While one lives, what the Vulkan driver allocates is not tracked by the leak checker of
// sanitizer builds: Mesa's driver keeps a few blocks for the process and is unloaded with the
// instance, after which the checker can no longer name it. No effect in other builds.
class VulkanDriverScope {
public:
    VulkanDriverScope();
    ~VulkanDriverScope();
    VulkanDriverScope(const VulkanDriverScope&) = delete;
    VulkanDriverScope& operator=(const VulkanDriverScope&) = delete;
};

// Makes a surface for the window (which must have been prepared for Vulkan) on the instance
// (a VkInstance); the VkSurfaceKHR goes to surface. False when that fails.
bool CreateVulkanWindowSurface(NativeWindow* window, void* instance, std::uint64_t* surface);

} // namespace QEL
