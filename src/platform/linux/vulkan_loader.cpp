// The Vulkan loader through dlopen; surfaces through SDL, which knows the window's X11 side.
#include "platform/vulkan_loader.h"

#include "platform/linux/sdl_window.h"
#include "platform/window.h"

#include <SDL.h>
#include <SDL_vulkan.h>
#include <dlfcn.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace QEL {

namespace {

constexpr const char* kSystemLoader = "libvulkan.so.1";
// Process-wide loader state: the path to open, its dlopen handle and the cached
// vkGetInstanceProcAddr.
std::string g_loaderPath = kSystemLoader;
void* g_library = nullptr;
void* g_getInstanceProcAddr = nullptr;

} // namespace

// The loader is opened once and kept. A failed open leaves g_library null, so the next call tries
// again. The result is also null when the symbol is missing.
void* LoadVulkanLoaderLibrary() {
    if (!g_library) {
        g_library = dlopen(g_loaderPath.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!g_library) return nullptr;
        g_getInstanceProcAddr = dlsym(g_library, "vkGetInstanceProcAddr");
    }
    return g_getInstanceProcAddr;
}

// A new path closes the open loader, so the next LoadVulkanLoaderLibrary opens the new one. Null
// restores the system loader, and the current path keeps the library loaded.
void SetVulkanLoaderLibraryForTesting(const char* path) {
    std::string wanted = path ? path : kSystemLoader;
    if (wanted == g_loaderPath) return;
    if (g_library) dlclose(g_library);
    g_library = nullptr;
    g_getInstanceProcAddr = nullptr;
    g_loaderPath = wanted;
}

#if defined(__SANITIZE_ADDRESS__)
VulkanDriverScope::VulkanDriverScope() {
    // Allocations made while the scope is alive are not reported as leaks by LeakSanitizer.
    __lsan_disable();
}
VulkanDriverScope::~VulkanDriverScope() {
    __lsan_enable();
}
#else
VulkanDriverScope::VulkanDriverScope() = default;
VulkanDriverScope::~VulkanDriverScope() = default;
#endif

std::vector<std::string> GetVulkanSurfaceInstanceExtensions() {
    std::vector<std::string> names;
    if (OpenWindowSystem() && SDL_Vulkan_LoadLibrary(nullptr) == 0) {
        unsigned count = 0;
        // Asks for the count first, then fills a vector of that size.
        if (SDL_Vulkan_GetInstanceExtensions(nullptr, &count, nullptr) && count > 0) {
            std::vector<const char*> found(count);
            if (SDL_Vulkan_GetInstanceExtensions(nullptr, &count, found.data())) {
                for (unsigned i = 0; i < count; ++i) names.emplace_back(found[i]);
            }
        }
        // SDL counts its loads; each window made for Vulkan holds its own.
        SDL_Vulkan_UnloadLibrary();
    }
    // Without a window system no surface can be made; name the X11 ones so the instance matches.
    if (names.empty()) names = {"VK_KHR_surface", "VK_KHR_xlib_surface"};
    return names;
}

bool CreateVulkanWindowSurface(NativeWindow* window, void* instance, std::uint64_t* surface) {
    if (!surface) return false;
    *surface = 0;
    SDL_Window* sdl = GetSDLWindow(window);
    // Only a window made for the Vulkan API gets a surface; every failure leaves surface at 0.
    if (!sdl || !instance || GetNativeWindowApi(window) != WindowGraphicsApi::Vulkan) return false;
    VkSurfaceKHR made = {};
    if (!SDL_Vulkan_CreateSurface(sdl, static_cast<VkInstance>(instance), &made)) return false;
    *surface = reinterpret_cast<std::uint64_t>(made);
    return true;
}

} // namespace QEL
