// A Vulkan loader stand-in for the loading tests: forwards to the system's loader but hides
// vkCreateDevice, as a broken or old loader would.
#include <dlfcn.h>

#include <cstring>

using GetProcAddress = void* (*)(void* instance, const char* name);

extern "C" __attribute__((visibility("default"))) void* vkGetInstanceProcAddr(void* instance,
                                                                              const char* name) {
    static void* real = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
    static auto forward =
        real ? reinterpret_cast<GetProcAddress>(dlsym(real, "vkGetInstanceProcAddr")) : nullptr;
    if (!forward || std::strcmp(name, "vkCreateDevice") == 0) return nullptr;
    return forward(instance, name);
}
