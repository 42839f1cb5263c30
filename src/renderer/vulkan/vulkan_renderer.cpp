// The Vulkan back end's start-up and shutdown: loader, instance, device choice, queues, the
// memory allocator and its pools, the frame resources, and the release of everything.
#include "renderer/vulkan/vulkan_renderer.h"

#include "platform/vulkan_loader.h"
#include "platform/window.h"

#include <algorithm>
#include <cstring>

namespace QEL {

namespace {

// Names the most recently constructed renderer until that renderer is destroyed, and is null after
// that.
VulkanRenderer* g_current = nullptr;
// Messages of the validation layer, kept until the renderer reports them after the driver
// call, since reporting may throw and nothing may unwind through the driver.
std::vector<std::string> g_validationMessages;

constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";
// Block sizes for the two buffer pools: 4 MiB for staging and 16 MiB for vertex data.
constexpr VkDeviceSize kStagingBlockSize = 4u << 20;
constexpr VkDeviceSize kVertexBlockSize = 16u << 20;

// Turns the flags into a five-letter mask, I, D, P, W and E in place or a dash where unset, and
// queues the text behind a one-letter tag that ReportValidationMessages strips and uses as the
// severity. A warning alone gives "---W-" with tag I; only the error bit gives E. Returning
// VK_FALSE lets the driver call that raised the message carry on.
VKAPI_ATTR VkBool32 VKAPI_CALL VulkanDebugReportCallback(VkDebugReportFlagsEXT flags,
                                                         VkDebugReportObjectTypeEXT, std::uint64_t, size_t,
                                                         std::int32_t, const char* layerPrefix,
                                                         const char* message, void*) {
    char text[6] = "-----";
    if (flags & VK_DEBUG_REPORT_INFORMATION_BIT_EXT) text[0] = 'I';
    if (flags & VK_DEBUG_REPORT_DEBUG_BIT_EXT) text[1] = 'D';
    if (flags & VK_DEBUG_REPORT_PERFORMANCE_WARNING_BIT_EXT) text[2] = 'P';
    if (flags & VK_DEBUG_REPORT_WARNING_BIT_EXT) text[3] = 'W';
    if (flags & VK_DEBUG_REPORT_ERROR_BIT_EXT) text[4] = 'E';
    std::string entry = (flags & VK_DEBUG_REPORT_ERROR_BIT_EXT) ? "E" : "I";
    entry += std::string("validation message: ") + text + " : " + (layerPrefix ? layerPrefix : "") + " : " +
             (message ? message : "");
    g_validationMessages.push_back(std::move(entry));
    return VK_FALSE;
}

bool HasExtension(const std::vector<VkExtensionProperties>& list, const char* name) {
    for (const auto& e : list) {
        if (std::strcmp(e.extensionName, name) == 0) return true;
    }
    return false;
}

} // namespace

// Function-local static, made on first call and shared by every caller; CreateInstance and
// CreateDevice read it, so options must be set before Init.
VulkanTestOptions& GetVulkanTestOptions() {
    static VulkanTestOptions options;
    return options;
}

VulkanRenderer* GetCurrentVulkanRenderer() {
    return g_current;
}

// Graphics is the last family with the graphics bit. Transfer prefers, in turn, a family whose
// only kind among graphics, compute and transfer is transfer, then a transfer family other than
// the graphics one, then any transfer family, then the graphics family; each tier takes its last
// match. Families [G|C|T, C|T, T] give graphics 0 and transfer 2; a single G|C|T family gives 0
// for both; with no graphics family, graphics is -1.
void ChooseQueueFamilies(const VkQueueFamilyProperties* families, std::uint32_t count, std::int32_t* graphics,
                         std::int32_t* transfer) {
    constexpr VkQueueFlags kKinds = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT;
    std::int32_t g = -1, transferOnly = -1, otherTransfer = -1, anyTransfer = -1;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) g = static_cast<std::int32_t>(i);
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        VkQueueFlags flags = families[i].queueFlags;
        auto index = static_cast<std::int32_t>(i);
        if ((flags & kKinds) == VK_QUEUE_TRANSFER_BIT) transferOnly = index;
        if ((flags & VK_QUEUE_TRANSFER_BIT) && index != g) otherTransfer = index;
        if (flags & VK_QUEUE_TRANSFER_BIT) anyTransfer = index;
    }
    *graphics = g;
    *transfer = transferOnly >= 0    ? transferOnly
                : otherTransfer >= 0 ? otherTransfer
                : anyTransfer >= 0   ? anyTransfer
                                     : g;
}

// Returns the first device that is not a CPU device, whatever its other type; only when every
// device is a CPU device does allowCpu choose index 0. No devices, or only CPU devices without
// allowCpu, gives -1.
std::int32_t ChoosePhysicalDevice(const VkPhysicalDeviceType* types, std::uint32_t count, bool allowCpu) {
    for (std::uint32_t i = 0; i < count; ++i) {
        if (types[i] != VK_PHYSICAL_DEVICE_TYPE_CPU) return static_cast<std::int32_t>(i);
    }
    return allowCpu && count > 0 ? 0 : -1;
}

VulkanRenderer::VulkanRenderer() {
    g_current = this;
}

VulkanRenderer::~VulkanRenderer() {
    DestroyAll();
    if (g_current == this) g_current = nullptr;
}

// Appends to the store that CreateDevice turns into its extension list, so names only take effect
// when added before CreateDevice runs.
void VulkanRenderer::AddDeviceExtensions(const std::vector<std::string>& names) {
    for (const auto& n : names) deviceExtensionStore_.push_back(n);
}

// Appends to the store that CreateInstance turns into its extension list, so names must be added
// before Init.
void VulkanRenderer::AddInstanceExtensions(const std::vector<std::string>& names) {
    for (const auto& n : names) instanceExtensionStore_.push_back(n);
}

// The shared list is swapped out before any report runs, so messages raised meanwhile wait for the
// next call; each message's first character is its tag, not part of the text.
void VulkanRenderer::ReportValidationMessages() {
    std::vector<std::string> messages;
    messages.swap(g_validationMessages);
    for (const auto& m : messages) {
        RendererReport(m[0] == 'E' ? "Error" : "Info", __FILE__, __LINE__, "%s", m.c_str() + 1);
    }
}

// Sets the capability fields the rest of the renderer reads, then runs the start-up stages in
// order, each only if every earlier one returned 0. Queued validation messages are reported
// whatever the outcome, and the first failing stage's result is returned.
RendererResult VulkanRenderer::Init() {
    depthTextures = 1;
    intIndices = 1;
    npotTextures = 1;
    npotMipmaps = 1;
    shadowMapping = 1;
    topLeftOrigin = 1;
    clipSpaceZeroToOne = 1;
    invertedDepth = 1;
    flippedRenderTargets = 0;
    VulkanDriverScope driver;
    RendererResult result = LoadVulkanLibrary();
    if (result == 0) result = LoadVulkanGlobalFunctions();
    if (result == 0) result = CreateInstance();
    if (result == 0) result = CreateDevice();
    if (result == 0) result = CreateAllocator();
    ReportValidationMessages();
    return result;
}

RendererResult VulkanRenderer::CreateInstance() {
    validation_ = GetVulkanTestOptions().validation;
    std::uint32_t layerCount = 0;
    // Two-call enumeration, count first and then fill; the vector is resized again because the
    // second call may return fewer entries.
    vkEnumerateInstanceLayerProperties(&layerCount, nullptr);
    std::vector<VkLayerProperties> layers(layerCount);
    if (layerCount) vkEnumerateInstanceLayerProperties(&layerCount, layers.data());
    layers.resize(layerCount);
    // Asking for validation without the layer installed turns validation off instead of failing
    // instance creation.
    if (validation_ && std::none_of(layers.begin(), layers.end(), [](const VkLayerProperties& l) {
            return std::strcmp(l.layerName, kValidationLayer) == 0;
        })) {
        RendererReport("Warning", __FILE__, __LINE__, "Validation layers not supported, skipping");
        validation_ = false;
    }

    instanceApiVersion_ = VK_MAKE_VERSION(1, 0, 0);
    // vkEnumerateInstanceVersion is a Vulkan 1.1 entry point; without it the instance is taken as
    // 1.0.
    if (vkEnumerateInstanceVersion) vkEnumerateInstanceVersion(&instanceApiVersion_);

    std::uint32_t extensionCount = 0;
    vkEnumerateInstanceExtensionProperties(nullptr, &extensionCount, nullptr);
    instanceExtensions_.resize(extensionCount);
    if (extensionCount)
        vkEnumerateInstanceExtensionProperties(nullptr, &extensionCount, instanceExtensions_.data());
    instanceExtensions_.resize(extensionCount);

    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = "Orvalis Vulkan";
    app.applicationVersion = 1;
    app.pEngineName = "Orvalis";
    app.engineVersion = 1;
    // Clearing the low 12 bits drops the patch number from the packed version, so a loader
    // reporting 1.3.250 asks for 1.3.0.
    app.apiVersion = instanceApiVersion_ & ~0xFFFu;

    // The surface extensions this system needs stand where the Windows surface's would.
    for (const auto& n : GetVulkanSurfaceInstanceExtensions()) instanceExtensionStore_.push_back(n);
    if (HasExtension(instanceExtensions_, VK_KHR_GET_PHYSICAL_DEVICE_PROPERTIES_2_EXTENSION_NAME)) {
        instanceExtensionStore_.push_back(VK_KHR_GET_PHYSICAL_DEVICE_PROPERTIES_2_EXTENSION_NAME);
        properties2_ = true;
    }
    if (validation_) instanceExtensionStore_.push_back(VK_EXT_DEBUG_REPORT_EXTENSION_NAME);
    // These pointers refer into the strings of instanceExtensionStore_, so the store must not
    // change before vkCreateInstance has read them.
    instanceExtensionNames_.clear();
    for (const auto& n : instanceExtensionStore_) instanceExtensionNames_.push_back(n.c_str());
    const char* layerNames[] = {kValidationLayer};
    if (validation_) RendererReport("Info", __FILE__, __LINE__, "Adding validation layers");

    RendererReport("Info", __FILE__, __LINE__, "Instance Layers");
    for (const auto& l : layers) RendererReport("Info", __FILE__, __LINE__, "%s", l.layerName);

    VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    info.pApplicationInfo = &app;
    info.enabledExtensionCount = static_cast<std::uint32_t>(instanceExtensionNames_.size());
    info.ppEnabledExtensionNames = instanceExtensionNames_.data();
    // The layer array is always passed; with a count of 0 it is not read.
    info.enabledLayerCount = validation_ ? 1 : 0;
    info.ppEnabledLayerNames = layerNames;
    VkResult result = vkCreateInstance(&info, nullptr, &instance_);
    if (result == VK_ERROR_INCOMPATIBLE_DRIVER) {
        RendererReport("Error", __FILE__, __LINE__, "Cannot find a compatible Vulkan ICD");
        return 7;
    }
    if (result != VK_SUCCESS) {
        RendererReport("Error", __FILE__, __LINE__, "vkCreateInstance error: %d", result);
        return 9;
    }
    RendererResult loaded = LoadVulkanInstanceFunctions(instance_);
    if (loaded != 0) return loaded;

    // Failing to register the callback only warns: validation stays on, but its messages are not
    // collected.
    if (validation_) {
        if (!vkCreateDebugReportCallbackEXT) {
            RendererReport("Warning", __FILE__, __LINE__,
                           "vkCreateDebugReportCallbackEXT not found, validation won't report errors");
        } else {
            VkDebugReportCallbackCreateInfoEXT callback{
                VK_STRUCTURE_TYPE_DEBUG_REPORT_CALLBACK_CREATE_INFO_EXT};
            callback.flags = VK_DEBUG_REPORT_WARNING_BIT_EXT | VK_DEBUG_REPORT_PERFORMANCE_WARNING_BIT_EXT |
                             VK_DEBUG_REPORT_ERROR_BIT_EXT;
            callback.pfnCallback = VulkanDebugReportCallback;
            if (vkCreateDebugReportCallbackEXT(instance_, &callback, nullptr, &debugCallback_) !=
                VK_SUCCESS) {
                RendererReport("Warning", __FILE__, __LINE__,
                               "Failed to create debug callback, validation won't report errors");
            }
        }
    }
    return 0;
}

// Chooses a physical device, reads its properties, memory types, extensions and queue families,
// then creates the logical device with one queue from the graphics family and, when it differs,
// one from the transfer family. Besides the swap chain extension only dedicated allocation is
// added, and only when both extensions it needs are present. Returns 2 with no usable device and
// another code on failure; on success both queue handles are set.
RendererResult VulkanRenderer::CreateDevice() {
    std::uint32_t count = 0;
    vkEnumeratePhysicalDevices(instance_, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    if (count) vkEnumeratePhysicalDevices(instance_, &count, devices.data());
    devices.resize(count);
    RendererReport("Info", __FILE__, __LINE__, "Found %d GPUs", static_cast<int>(count));
    std::vector<VkPhysicalDeviceType> types;
    for (std::uint32_t i = 0; i < count; ++i) {
        VkPhysicalDeviceProperties p;
        vkGetPhysicalDeviceProperties(devices[i], &p);
        types.push_back(p.deviceType);
        RendererReport("Info", __FILE__, __LINE__, "GPU: %d, name: %s, type: %u", static_cast<int>(i),
                       p.deviceName, static_cast<unsigned>(p.deviceType));
    }
    std::int32_t chosen = ChoosePhysicalDevice(types.data(), count, GetVulkanTestOptions().allowCpuDevice);
    if (chosen < 0) return 2;
    physicalDevice_ = devices[static_cast<size_t>(chosen)];

    bool api11 = instanceApiVersion_ >= VK_MAKE_VERSION(1, 1, 0);
    // The core function is preferred and the KHR one stands in; either is used only with a 1.1
    // instance or the properties-2 extension.
    PFN_vkGetPhysicalDeviceProperties2 properties2 =
        vkGetPhysicalDeviceProperties2 ? vkGetPhysicalDeviceProperties2 : vkGetPhysicalDeviceProperties2KHR;
    if ((api11 || properties2_) && properties2) {
        VkPhysicalDeviceProperties2 p{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
        properties2(physicalDevice_, &p);
        deviceProperties_ = p.properties;
    } else {
        vkGetPhysicalDeviceProperties(physicalDevice_, &deviceProperties_);
    }
    deviceApiVersion_ = deviceProperties_.apiVersion;
    if (api11 && vkGetPhysicalDeviceMemoryProperties2) {
        VkPhysicalDeviceMemoryProperties2 m{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2};
        vkGetPhysicalDeviceMemoryProperties2(physicalDevice_, &m);
        memoryProperties_ = m.memoryProperties;
    } else {
        vkGetPhysicalDeviceMemoryProperties(physicalDevice_, &memoryProperties_);
    }
    std::uint32_t extensionCount = 0;
    vkEnumerateDeviceExtensionProperties(physicalDevice_, nullptr, &extensionCount, nullptr);
    deviceExtensions_.resize(extensionCount);
    if (extensionCount) {
        vkEnumerateDeviceExtensionProperties(physicalDevice_, nullptr, &extensionCount,
                                             deviceExtensions_.data());
    }
    deviceExtensions_.resize(extensionCount);

    std::uint32_t familyCount = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice_, &familyCount, nullptr);
    std::vector<VkQueueFamilyProperties> families(familyCount);
    if (familyCount) vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice_, &familyCount, families.data());
    ChooseQueueFamilies(families.data(), familyCount, &graphicsFamily_, &transferFamily_);
    if (graphicsFamily_ < 0) {
        RendererReport("Error", __FILE__, __LINE__, "Vulkan device does not support graphics");
        return 10;
    }
    float priority = 1.0f;
    VkDeviceQueueCreateInfo queues[2] = {};
    for (int i = 0; i < 2; ++i) {
        queues[i].sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
        queues[i].queueCount = 1;
        queues[i].pQueuePriorities = &priority;
    }
    queues[0].queueFamilyIndex = static_cast<std::uint32_t>(graphicsFamily_);
    queues[1].queueFamilyIndex = static_cast<std::uint32_t>(transferFamily_);
    // With a single family only the first create info is passed, and both queue handles later
    // refer to queue 0 of that family.
    std::uint32_t queueCount = transferFamily_ != graphicsFamily_ ? 2 : 1;

    // Added to the store, so names passed in through AddDeviceExtensions are requested along with
    // these.
    deviceExtensionStore_.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
    if (HasExtension(deviceExtensions_, VK_KHR_GET_MEMORY_REQUIREMENTS_2_EXTENSION_NAME) &&
        HasExtension(deviceExtensions_, VK_KHR_DEDICATED_ALLOCATION_EXTENSION_NAME)) {
        deviceExtensionStore_.push_back(VK_KHR_GET_MEMORY_REQUIREMENTS_2_EXTENSION_NAME);
        deviceExtensionStore_.push_back(VK_KHR_DEDICATED_ALLOCATION_EXTENSION_NAME);
        dedicatedAllocation_ = true;
    }
    deviceExtensionNames_.clear();
    for (const auto& n : deviceExtensionStore_) deviceExtensionNames_.push_back(n.c_str());

    VkPhysicalDeviceFeatures supported;
    vkGetPhysicalDeviceFeatures(physicalDevice_, &supported);
    // Starting from all-false keeps every feature not listed below disabled even when the device
    // offers it; the listed ones are enabled only where supported.
    enabledFeatures_ = VkPhysicalDeviceFeatures{};
#define QEL_ENABLE(feature) enabledFeatures_.feature = supported.feature;
    QEL_ENABLE(depthClamp)
    QEL_ENABLE(fillModeNonSolid)
    QEL_ENABLE(samplerAnisotropy)
    QEL_ENABLE(textureCompressionETC2)
    QEL_ENABLE(textureCompressionASTC_LDR)
    QEL_ENABLE(textureCompressionBC)
    QEL_ENABLE(shaderUniformBufferArrayDynamicIndexing)
    QEL_ENABLE(shaderSampledImageArrayDynamicIndexing)
    QEL_ENABLE(shaderStorageBufferArrayDynamicIndexing)
    QEL_ENABLE(shaderStorageImageArrayDynamicIndexing)
    QEL_ENABLE(shaderClipDistance)
    QEL_ENABLE(shaderCullDistance)
    QEL_ENABLE(shaderInt16)
    QEL_ENABLE(shaderResourceMinLod)
#undef QEL_ENABLE

    std::uint32_t layerCount = 0;
    // Device layers are enumerated only to be reported; none are enabled.
    vkEnumerateDeviceLayerProperties(physicalDevice_, &layerCount, nullptr);
    std::vector<VkLayerProperties> layers(layerCount);
    if (layerCount) vkEnumerateDeviceLayerProperties(physicalDevice_, &layerCount, layers.data());
    layers.resize(layerCount);
    RendererReport("Info", __FILE__, __LINE__, "Device Layers");
    for (const auto& l : layers) RendererReport("Info", __FILE__, __LINE__, "%s", l.layerName);

    VkDeviceCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    info.queueCreateInfoCount = queueCount;
    info.pQueueCreateInfos = queues;
    info.enabledExtensionCount = static_cast<std::uint32_t>(deviceExtensionNames_.size());
    info.ppEnabledExtensionNames = deviceExtensionNames_.data();
    info.pEnabledFeatures = &enabledFeatures_;
    VkResult result = vkCreateDevice(physicalDevice_, &info, nullptr, &device_);
    if (result != VK_SUCCESS) {
        device_ = VK_NULL_HANDLE;
        RendererReport("Error", __FILE__, __LINE__, "vkCreateDevice error: %d", result);
        return 11;
    }
    RendererResult loaded = LoadVulkanDeviceFunctions(device_);
    if (loaded != 0) return loaded;
    vkGetDeviceQueue(device_, static_cast<std::uint32_t>(graphicsFamily_), 0, &graphicsQueue_);
    vkGetDeviceQueue(device_, static_cast<std::uint32_t>(transferFamily_), 0, &transferQueue_);
    return 0;
}

// Creates the memory allocator and two buffer pools: CPU-only memory for transfer-source staging
// buffers in 4 MiB blocks, and GPU-only memory for vertex and index buffers that can be copied
// either way in 16 MiB blocks. Always returns 0.
RendererResult VulkanRenderer::CreateAllocator() {
    GpuMemoryAllocator::Settings settings;
    settings.dedicatedAllocation = dedicatedAllocation_;
    allocator_ = std::make_unique<GpuMemoryAllocator>(device_, memoryProperties_, settings);
    // A pool that cannot be made leaves its buffers to the default blocks.
    VkBufferCreateInfo probe{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    probe.size = 1024;
    probe.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    probe.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    stagingPool_ = allocator_->CreateBufferPool(probe, GpuMemoryUsage::CpuOnly, kStagingBlockSize);
    probe.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT |
                  VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    vertexPool_ = allocator_->CreateBufferPool(probe, GpuMemoryUsage::GpuOnly, kVertexBlockSize);
    return 0;
}

// Copies device limits into the public capability fields, then creates the per-frame sync objects,
// command pools and buffers, a placeholder image and, with a swap chain, the screen depth image,
// passes and frame buffers, and finally begins the command buffers. A failing stage ends it with
// that stage's result.
RendererResult VulkanRenderer::Setup() {
    maxImageSize = static_cast<std::int32_t>(deviceProperties_.limits.maxImageDimension2D);
    depthClamp = enabledFeatures_.depthClamp ? 1 : 0;
    maxVaryingFloats = static_cast<std::int32_t>(deviceProperties_.limits.maxVertexOutputComponents);
    if (!device_) return 2;

    // Fences start signalled, so the first wait on each frame's fence returns at once.
    VkFenceCreateInfo fence{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO, nullptr, VK_FENCE_CREATE_SIGNALED_BIT};
    VkSemaphoreCreateInfo semaphore{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    for (int i = 0; i < 2; ++i) {
        vkCreateFence(device_, &fence, nullptr, &frameFences_[i]);
        for (VkSemaphore* s : {&vertexUploadDone_[i], &imageUploadDone_[i], &unusedSemaphores_[i][0],
                               &unusedSemaphores_[i][1], &imageAcquired_[i], &renderFinished_[i]}) {
            vkCreateSemaphore(device_, &semaphore, nullptr, s);
        }
    }
    vkCreateFence(device_, &fence, nullptr, &oneOffFence_);

    // The reset flag lets each command buffer be reset on its own rather than only through its
    // whole pool.
    VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO, nullptr,
                                 VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT,
                                 static_cast<std::uint32_t>(graphicsFamily_)};
    vkCreateCommandPool(device_, &pool, nullptr, &graphicsPool_);
    pool.queueFamilyIndex = static_cast<std::uint32_t>(transferFamily_);
    vkCreateCommandPool(device_, &pool, nullptr, &transferPool_);

    auto allocate = [this](VkCommandPool from, std::uint32_t n, VkCommandBuffer* out) {
        VkCommandBufferAllocateInfo info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO, nullptr, from,
                                         VK_COMMAND_BUFFER_LEVEL_PRIMARY, n};
        VkResult result = vkAllocateCommandBuffers(device_, &info, out);
        if (result != VK_SUCCESS)
            RendererReport("Error", __FILE__, __LINE__, "vkAllocateCommandBuffers error: %d", result);
        return result == VK_SUCCESS;
    };
    // Allocation stops at the first failure; buffers already taken stay in their pool until
    // DestroyAll destroys it.
    if (!allocate(graphicsPool_, 2, main_) || !allocate(graphicsPool_, 1, &oneOff_) ||
        !allocate(graphicsPool_, 2, graphicsC_) || !allocate(graphicsPool_, 2, graphicsD_)) {
        return 42;
    }
    // With a single family the transfer buffers are the graphics ones under other names.
    if (graphicsFamily_ == transferFamily_) {
        for (int i = 0; i < 2; ++i) {
            transferA_[i] = graphicsC_[i];
            transferB_[i] = graphicsD_[i];
        }
    } else if (!allocate(transferPool_, 2, transferA_) || !allocate(transferPool_, 2, transferB_)) {
        return 42;
    }

    // Render-to-image passes come with the render targets.
    std::uint8_t zero[4] = {};
    // A 1 by 1 RGBA8 image of zeros; DestroyAll frees it with the other images and only clears
    // this pointer.
    RendererResult result = CreateImage2D(kImageFormatRGBA8, 1, 1, zero, 0, &placeholderImage_);
    if (result != 0) return result;
    if (flags_ & kFlagSwapChain) {
        result = CreateScreenDepthImage();
        if (result == 0) result = CreateScreenRenderPasses();
        if (result == 0) result = CreateScreenFrameBuffers();
        if (result != 0) return result;
    }
    // Runs with or without a swap chain, and its result is returned after the queued validation
    // messages are reported.
    result = BeginCommandBuffers();
    ReportValidationMessages();
    return result;
}

void VulkanRenderer::CleanUp() {
    DestroyAll();
    ReportValidationMessages();
}

// Releases everything in dependency order and resets each handle to null, so a second call, such
// as the destructor's after CleanUp, finds nothing left. Objects made from the device go after the
// wait and before the allocator, the allocator before the device, and the device before the
// callback and the instance. The swap chain, drawing and acquired flags are cleared last.
void VulkanRenderer::DestroyAll() {
    if (device_) {
        // PresentFrame runs first, so the wait that follows also covers whatever it submits.
        PresentFrame();
        vkDeviceWaitIdle(device_);
        for (int i = 0; i < 2; ++i) {
            for (VkSemaphore* s : {&vertexUploadDone_[i], &imageUploadDone_[i], &unusedSemaphores_[i][0],
                                   &unusedSemaphores_[i][1], &imageAcquired_[i], &renderFinished_[i]}) {
                if (*s) vkDestroySemaphore(device_, *s, nullptr);
                *s = VK_NULL_HANDLE;
            }
            if (frameFences_[i]) vkDestroyFence(device_, frameFences_[i], nullptr);
            frameFences_[i] = VK_NULL_HANDLE;
        }
        if (oneOffFence_) vkDestroyFence(device_, oneOffFence_, nullptr);
        oneOffFence_ = VK_NULL_HANDLE;
        // Destroying a pool frees its command buffers, so their handles are only cleared below.
        if (graphicsPool_) vkDestroyCommandPool(device_, graphicsPool_, nullptr);
        if (transferPool_) vkDestroyCommandPool(device_, transferPool_, nullptr);
        graphicsPool_ = transferPool_ = VK_NULL_HANDLE;
        for (int i = 0; i < 2; ++i) {
            transferA_[i] = transferB_[i] = graphicsC_[i] = graphicsD_[i] = main_[i] = VK_NULL_HANDLE;
        }
        oneOff_ = VK_NULL_HANDLE;
        DestroyAllPipelines();
        DestroyAllShaderResources();
        DestroyAllTargets();
        // After the screen objects, the image and vertex lists are freed head by head until empty,
        // which needs each Free call to unlink the head it is given.
        DestroyScreenObjects(true, true);
        while (images_) FreeImage(images_);
        while (vertices_) FreeVertices(vertices_);
        placeholderImage_ = nullptr;
        pendingImages_.clear();
        pendingVertices_.clear();
        vrImages_.clear();
        // Each sampler handle in the map is destroyed before the map is emptied.
        for (auto& s : samplers_) vkDestroySampler(device_, s.second, nullptr);
        samplers_.clear();
        // The swap chain goes before the surface below, as Vulkan requires.
        if (swapChain_) vkDestroySwapchainKHR(device_, swapChain_, nullptr);
        swapChain_ = VK_NULL_HANDLE;
    }
    if (surface_ && instance_ && vkDestroySurfaceKHR) vkDestroySurfaceKHR(instance_, surface_, nullptr);
    surface_ = VK_NULL_HANDLE;
    // The allocator's memory is released while the device it was made from still exists.
    allocator_.reset();
    if (device_) vkDestroyDevice(device_, nullptr);
    device_ = VK_NULL_HANDLE;
    // The callback goes last, so that what the device's destruction reports is still heard.
    if (debugCallback_ && vkDestroyDebugReportCallbackEXT)
        vkDestroyDebugReportCallbackEXT(instance_, debugCallback_, nullptr);
    debugCallback_ = VK_NULL_HANDLE;
    // A loader stage that stopped early may have left vkDestroyInstance unloaded.
    PFN_vkDestroyInstance destroyInstance = vkDestroyInstance;
    if (instance_ && !destroyInstance && vkGetInstanceProcAddr) {
        destroyInstance =
            reinterpret_cast<PFN_vkDestroyInstance>(vkGetInstanceProcAddr(instance_, "vkDestroyInstance"));
    }
    if (instance_ && destroyInstance) destroyInstance(instance_, nullptr);
    instance_ = VK_NULL_HANDLE;
    instanceExtensions_.clear();
    deviceExtensions_.clear();
    flags_ &= ~(kFlagSwapChain | kFlagDrawing | kFlagAcquired);
}

} // namespace QEL
