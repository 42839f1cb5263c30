// A native plugin for the VR-image tests: receives the command lookup like any plugin and asks
// for a VR image's Vulkan objects through it.
using FindCommand = void* (*)(const char* key);
using GetVRImageData = void* (*)(int id);

namespace {
FindCommand g_find = nullptr;
}

extern "C" __attribute__((visibility("default"))) void ReceiveQELPtr(void* find) {
    g_find = reinterpret_cast<FindCommand>(find);
}

extern "C" __attribute__((visibility("default"))) void* FetchVRImageData(int id) {
    auto get = g_find ? reinterpret_cast<GetVRImageData>(g_find("GETVULKANVRIMAGEDATA_0_L")) : nullptr;
    return get ? get(id) : nullptr;
}
