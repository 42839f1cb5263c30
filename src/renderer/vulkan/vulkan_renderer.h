#pragma once
// The Vulkan back end: start-up (loader, instance, device, allocator), the window surface and
// swap chain, frames (two in flight), images and vertex buffers with deferred deletion, and the
// VR-image hand-off, render targets, shaders (converted, compiled and reflected in-process),
// shader resources and the pipeline cache.
//
// No memory a frame in flight may read is ever written: uploads go to free or new image
// versions and buffers through staging buffers recorded once per frame, and records are freed
// by sweeps that run after the frame that last used them has finished.

#include "renderer/renderer.h"
#include "renderer/vulkan/vulkan_functions.h"
#include "renderer/vulkan/vulkan_memory.h"
#include "renderer/vulkan/vulkan_shader_data.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace QEL {

class VulkanRenderer;

// Image record flags (the ImageFlags bits and the back end's own).
inline constexpr std::uint32_t kVkImageMipmapped = 0x1;
inline constexpr std::uint32_t kVkImageGenerateMipmaps = 0x2;
inline constexpr std::uint32_t kVkImageRenderTarget = 0x4;
inline constexpr std::uint32_t kVkImageSamplerKeyMask = 0xF9;
inline constexpr std::uint32_t kVkImageDepth = 0x10000;
inline constexpr std::uint32_t kVkImageInUse = 0x20000;
inline constexpr std::uint32_t kVkImageVR = 0x200000;
inline constexpr std::uint32_t kVkImageDeleted = 0x800000;
inline constexpr std::uint32_t kVkImageUploadsPending = 0x4000000;
inline constexpr std::uint32_t kVkImageSamplerChanged = 0x8000000;
inline constexpr std::uint32_t kVkImageScreenDepth = 0x10000000;

// Image version flags.
inline constexpr std::uint32_t kVkVersionRenderedThisFrame = 0x20000000;
inline constexpr std::uint32_t kVkVersionRenderedLastFrame = 0x40000000;
inline constexpr std::uint32_t kVkVersionUsedThisFrame = 0x40000;
inline constexpr std::uint32_t kVkVersionUsedLastFrame = 0x80000;
inline constexpr std::uint32_t kVkVersionUnused = 0x100000;
inline constexpr std::uint32_t kVkVersionAttachment = 0x400000;
inline constexpr std::uint32_t kVkVersionNeedsMipmaps = 0x1000000;

// Image layout states.
enum VkImageState : std::uint16_t {
    kVkStateUndefined = 0,
    kVkStateShaderRead = 1,
    kVkStateAttachment = 2,
    kVkStateTransferDst = 3,
    kVkStateTransferSrc = 4,
};

struct VulkanImageVersion {
    std::uint64_t id = 0;
    VkImageView samplingView = VK_NULL_HANDLE;
    VkImageView attachmentView = VK_NULL_HANDLE;
    VkImage image = VK_NULL_HANDLE;
    GpuAllocation* allocation = nullptr;
    std::uint32_t flags = 0;
    std::uint16_t state = kVkStateUndefined;
    std::uint16_t age = 0;
};

// Upload states: pending, in flight (submitted), done.
inline constexpr std::uint8_t kVkUploadPending = 1;
inline constexpr std::uint8_t kVkUploadInFlight = 2;
inline constexpr std::uint8_t kVkUploadDone = 3;

struct VulkanImageUpload {
    VulkanImageVersion* version = nullptr;
    VkBuffer buffer = VK_NULL_HANDLE;
    GpuAllocation* allocation = nullptr;
    void* mapped = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint16_t age = 0;
    std::uint8_t level = 0;
    std::uint8_t state = 0;
};

struct VulkanVersionCopy {
    VulkanImageVersion* destination = nullptr;
    VulkanImageVersion* source = nullptr;
    std::uint8_t state = kVkUploadPending;
};

// The record behind an ImageHandle; on the renderer's image list.
struct VulkanImage : RendererImage {
    VulkanImage* next = nullptr;
    VulkanImage* previous = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t mipLevels = 1;
    std::uint32_t flags = 0;
    std::int32_t bytesPerPixel = 0;
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkImageUsageFlags usage = 0;
    std::uint32_t current = 0;
    std::vector<std::unique_ptr<VulkanImageVersion>> versions;
    std::vector<VulkanImageUpload*> partialUploads;
    std::vector<VulkanImageUpload*> fullUploads;
    std::vector<VulkanVersionCopy*> versionCopies;
    std::vector<VulkanImageUpload*> freePartial;
    std::vector<VulkanImageUpload*> freeFull;
    VkSampler sampler = VK_NULL_HANDLE;

    VulkanImageVersion* Current() const { return versions.empty() ? nullptr : versions[current].get(); }
};

// GPU buffer flags.
inline constexpr std::uint16_t kVkBufferUsedThisFrame = 0x1;
inline constexpr std::uint16_t kVkBufferUsedLastFrame = 0x2;
inline constexpr std::uint16_t kVkBufferUnused = 0x4;
inline constexpr std::uint16_t kVkBufferHostVisible = 0x8;
inline constexpr std::uint16_t kVkBufferVertex = 0x10;
inline constexpr std::uint16_t kVkBufferIndex = 0x20;

struct VulkanGpuBuffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    GpuAllocation* allocation = nullptr;
    void* mapped = nullptr;
    std::uint32_t size = 0;
    std::uint16_t flags = 0;
    std::uint16_t age = 0;

    bool Free() const { return !(flags & (kVkBufferUsedThisFrame | kVkBufferUsedLastFrame)); }
};

// Buffer upload and copy states: pending, submitted, done.
inline constexpr std::uint16_t kVkBufferOpPending = 2;
inline constexpr std::uint16_t kVkBufferOpSubmitted = 1;
inline constexpr std::uint16_t kVkBufferOpDone = 3;

struct VulkanBufferUpload {
    VulkanGpuBuffer* target = nullptr;
    VkBuffer staging = VK_NULL_HANDLE;
    GpuAllocation* allocation = nullptr;
    void* mapped = nullptr;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    std::uint32_t capacity = 0;
    std::uint16_t state = 0;
    std::uint16_t age = 0;
};

struct VulkanBufferCopy {
    VulkanGpuBuffer* destination = nullptr;
    VulkanGpuBuffer* source = nullptr;
    std::uint32_t length = 0;
    std::uint16_t state = kVkBufferOpPending;
    std::uint16_t age = 0;
};

// Vertex record flags.
inline constexpr std::uint32_t kVkVerticesInUse = 0x1;
inline constexpr std::uint32_t kVkVerticesDeleted = 0x2;
inline constexpr std::uint32_t kVkVerticesUploadsPending = 0x4;
inline constexpr std::uint32_t kVkVerticesIntIndices = 0x8;

// The record behind a VertexHandle; on the renderer's vertex list.
struct VulkanVertices : RendererVertices {
    VulkanVertices* next = nullptr;
    VulkanVertices* previous = nullptr;
    std::uint32_t vertexSize = 0;
    std::uint32_t vertexCount = 0;
    std::uint32_t indexCount = 0;
    std::uint32_t flags = 0;
    std::uint32_t currentVertexBuffer = 0;
    std::vector<std::unique_ptr<VulkanGpuBuffer>> vertexBuffers;
    std::uint32_t currentIndexBuffer = 0;
    std::vector<std::unique_ptr<VulkanGpuBuffer>> indexBuffers;
    std::vector<VulkanBufferUpload*> partialUploads;
    std::vector<VulkanBufferUpload*> fullUploads;
    std::vector<VulkanBufferCopy*> bufferCopies;
    std::vector<VulkanBufferUpload*> freeFull;
    std::vector<VulkanBufferUpload*> freePartial;
    std::vector<VulkanBufferCopy*> retiredCopies;

    VulkanGpuBuffer* CurrentVertexBuffer() const {
        return vertexBuffers.empty() ? nullptr : vertexBuffers[currentVertexBuffer].get();
    }
    VulkanGpuBuffer* CurrentIndexBuffer() const {
        return indexBuffers.empty() ? nullptr : indexBuffers[currentIndexBuffer].get();
    }
};

// Frame-buffer record flags.
inline constexpr std::uint16_t kVkFrameBufferOwnsDepth = 0x1;
inline constexpr std::uint16_t kVkFrameBufferUsedThisFrame = 0x2;
inline constexpr std::uint16_t kVkFrameBufferUsedLastFrame = 0x4;
inline constexpr std::uint16_t kVkFrameBufferDeleted = 0x8;
inline constexpr std::uint16_t kVkFrameBufferClearPending = 0x10;
inline constexpr std::uint16_t kVkFrameBufferShadow = 0x20;

// The record behind a FrameBufferHandle; on the renderer's frame-buffer list.
struct VulkanFrameBuffer : RendererFrameBuffer {
    VulkanFrameBuffer* next = nullptr;
    VulkanFrameBuffer* previous = nullptr;
    VulkanImage* colour = nullptr;
    VulkanImage* depth = nullptr;
    float clearColor[4] = {};
    VkFramebuffer frameBuffer = VK_NULL_HANDLE;
    std::uint16_t flags = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    // 2 colour and own depth, 4 colour and a given (kept) depth, 6 colour only, 8 depth only.
    std::uint8_t passIndex = 0;
};

// The 64-byte record a native caller receives for a VR image; it belongs to the caller, who
// frees it with free().
struct VulkanVRImageData {
    std::uint64_t image;
    std::uint64_t device;
    std::uint64_t physicalDevice;
    std::uint64_t instance;
    std::uint64_t queue;
    std::uint32_t queueFamilyIndex;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t format;
    std::uint32_t sampleCount;
};
static_assert(sizeof(VulkanVRImageData) == 64, "the VR record is 64 bytes");

// Switches for tests, set in-process before Init; the player never changes them.
struct VulkanTestOptions {
    // Accept a CPU implementation when no other device exists.
    bool allowCpuDevice = false;
    // The Khronos validation layer, its messages reported as errors.
    bool validation = false;
    // Treat device-local memory as not host-visible, so uploads go through staging buffers.
    bool hideHostVisibleDeviceMemory = false;
};
VulkanTestOptions& GetVulkanTestOptions();

// The current Vulkan renderer (set by construction, cleared by destruction), or null.
VulkanRenderer* GetCurrentVulkanRenderer();

// Queue-family choice: graphics is the last family with graphics; transfer the last one that is
// transfer only, else the last non-graphics family with transfer, else the last with transfer,
// else the graphics family. -1 when none.
void ChooseQueueFamilies(const VkQueueFamilyProperties* families, std::uint32_t count, std::int32_t* graphics,
                         std::int32_t* transfer);
// The first device that is not a CPU implementation (or, with allowCpu, the first device when
// all are CPU ones); -1 when none.
std::int32_t ChoosePhysicalDevice(const VkPhysicalDeviceType* types, std::uint32_t count, bool allowCpu);
// The surface format: the first RGBA8 or BGRA8 UNORM entry, -1 when none.
std::int32_t ChooseSurfaceFormat(const VkSurfaceFormatKHR* formats, std::uint32_t count);
// The present mode for a request (0 counts as 1): the request when offered; for 1 immediate when
// offered; else FIFO.
VkPresentModeKHR ChoosePresentMode(int requested, const VkPresentModeKHR* modes, std::uint32_t count);
// One image-memory barrier over levels of one layer, queue families ignored unless given.
void RecordImageBarrier(VkCommandBuffer commands, VkImage image, VkImageAspectFlags aspect,
                        std::uint32_t level, std::uint32_t levelCount, VkImageLayout from, VkImageLayout to,
                        VkAccessFlags srcAccess, VkAccessFlags dstAccess, VkPipelineStageFlags srcStage,
                        VkPipelineStageFlags dstStage, std::uint32_t srcFamily = VK_QUEUE_FAMILY_IGNORED,
                        std::uint32_t dstFamily = VK_QUEUE_FAMILY_IGNORED);
// VkFormat and bytes per pixel of an ImageFormat; false when the value is not one.
bool VulkanImageFormatInfo(ImageFormat format, VkFormat* vkFormat, std::int32_t* bytesPerPixel);

class VulkanRenderer : public Renderer {
public:
    VulkanRenderer();
    ~VulkanRenderer() override;

    // The script's extension lists, appended before Init.
    void AddDeviceExtensions(const std::vector<std::string>& names);
    void AddInstanceExtensions(const std::vector<std::string>& names);

    std::int32_t GetRendererType() override { return kRendererVulkan; }
    const char* GetRendererName() override { return "Vulkan"; }
    std::int32_t GetFeatureFlagA() override { return 1; }
    std::int32_t GetFeatureFlagB() override { return 1; }
    RendererResult Init() override;
    RendererResult SetupWindow(void* module, NativeWindow* window, int width, int height) override;
    RendererResult ResizeWindow(void* module, NativeWindow* window, int width, int height) override;
    std::int32_t GetFeatureValue() override { return 2; }
    RendererResult Setup() override;
    RendererResult Swap() override;
    void SetPresentMode(int mode) override;
    RendererResult ForcePresent() override;
    void WindowSizeChanged() override { rebuildPending_ = 1; }
    void CleanUp() override;
    RendererResult ResetStateCache() override { return kRendererSuccess; }
    void* GetNativeDevice() override { return physicalDevice_; }
    void DestroySurface() override;
    void ReservedHook() override {}
    void SetVSync(int interval) override { requestedVSync_ = interval; }
    void SetScissor(std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t height) override;
    void SetViewport(std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t height) override;
    void ClearRenderTarget(float red, float green, float blue, float alpha) override;
    void ClearDepthBuffer() override;
    void SetAntialiasMode(int mode) override { antialiasMode_ = mode; }
    void GetScreenPixels(std::uint8_t** out, int x, int y, int width, int height) override;
    std::int32_t IsDrawingStarted() override { return (flags_ & kFlagDrawing) ? 1 : 0; }

    bool IsImageFormatSupported(ImageFormat format) override;
    RendererResult CreateImage2D(ImageFormat format, int width, int height, const std::uint8_t* data,
                                 std::uint32_t flags, ImageHandle* slot) override;
    RendererResult UpdateSubImage2D(ImageHandle image, int level, int x, int y, int width, int height,
                                    const std::uint8_t* data) override;
    RendererResult CreateDepthImage2D(ImageFormat format, int width, int height, std::uint32_t flags,
                                      ImageHandle* slot) override;
    RendererResult DeleteImage(ImageHandle image, std::int32_t unbindFirst) override;
    RendererResult SetImageSampleSettings(ImageHandle image, std::uint32_t flags) override;
    void SetImageMagFilter(ImageHandle image, int linear) override;
    void SetImageMinFilter(ImageHandle image, int linear) override;
    void SetImageWrapU(ImageHandle image, int repeat) override;
    void SetImageWrapV(ImageHandle image, int repeat) override;
    std::uint32_t GetImageData(ImageHandle* slot, std::uint8_t** out) override;
    std::uint32_t GetImageTextureID(ImageHandle) override { return 0; }
    RendererResult UnbindAllTextures() override { return kRendererSuccess; }
    RendererResult WrapExternalImage2D(int width, int height, ImageFormat format, std::uint32_t texture,
                                       ImageHandle* slot) override;

    RendererResult CreateVertices(std::uint32_t vertexSize, VertexHandle* slot) override;
    RendererResult UpdateVertices(VertexHandle vertices, const void* data, std::uint32_t first,
                                  std::uint32_t count) override;
    RendererResult UpdateIndices(VertexHandle vertices, const void* data, std::uint32_t first,
                                 std::uint32_t count) override;
    RendererResult SetVertices(VertexHandle vertices, const void* data, std::uint32_t count) override;
    RendererResult SetIndices(VertexHandle vertices, const std::uint16_t* data, std::uint32_t count) override;
    RendererResult SetIndicesInt(VertexHandle vertices, const std::uint32_t* data,
                                 std::uint32_t count) override;
    RendererResult DeleteVertices(VertexHandle vertices) override;
    RendererResult DrawVertices(void* context, VertexHandle vertices, int count) override;

    // ---- render targets, shaders, pipelines and shader resources -------------------------------
    RendererResult CreateFrameBuffer(ImageHandle color, ImageHandle depth, std::int32_t ownDepth,
                                     FrameBufferHandle* slot) override;
    RendererResult DeleteFrameBuffer(FrameBufferHandle frameBuffer) override;
    void MarkShadowFrameBuffer(FrameBufferHandle frameBuffer) override;
    void PrepareShadowMap(FrameBufferHandle frameBuffer) override;
    void PrepareShadowCascades(FrameBufferHandle a, FrameBufferHandle b, FrameBufferHandle c,
                               FrameBufferHandle d) override;
    void FinishShadowMap(FrameBufferHandle frameBuffer) override;
    void FinishShadowCascades(FrameBufferHandle a, FrameBufferHandle b, FrameBufferHandle c,
                              FrameBufferHandle d) override;
    RendererResult BindFrameBuffer(void* context, FrameBufferHandle frameBuffer) override;
    cShader* CreateVideoTextureShader() override { return nullptr; }
    cShader* CreateCameraTextureShader() override { return nullptr; }
    cShader* CreateARTextureShaderAndroid() override { return nullptr; }
    cShader* CreateARTextureShaderIOS() override { return nullptr; }
    cShader* Generate3DShader(const MeshShaderFeatures* mesh) override;
    cShader* GenerateInternal3DShader(cShader* base, int sunActive, int vertexLights, int pixelLights,
                                      int shadows, int normalMap) override;
    cShader* LoadShader(const char* vertexText, const char* pixelText, const char* vertexName,
                        const char* pixelName) override;
    cShader* LoadShaderSPIRV(const std::uint32_t* vertexWords, std::uint32_t vertexSize,
                             const std::uint32_t* pixelWords, std::uint32_t pixelSize) override;
    void RecompileShader(cShader* shader) override;
    void DeleteShader(cShader* shader) override;
    void AttachShaderConstant(cShader* shader, int location, QELShaderConstantValue* constant) override;
    RendererResult BindShaderConstants(void* context, cShader* shader, ShaderConstantTable* itemConstants,
                                       ShaderConstantTable* secondConstants, const TextureStageList* stages,
                                       ShaderBindingData* binding) override;
    RendererResult BindShaderConstantUpdates() override;
    void DeleteShaderBindingData(ShaderBindingData binding) override;
    RendererResult BindPipeline(void* context, cShader* shader, const RenderState* state,
                                const VertexLayout* layout, PipelineRef* pipeline) override;
    void ReleasePipeline(PipelineRef pipeline) override;

    // ---- VR images ----------------------------------------------------------------------------
    void SetVRImage(ImageHandle image, bool on);
    // A malloc'd record the caller owns, or null (reported).
    VulkanVRImageData* GetVRImageData(ImageHandle image);
    void ResetVRImages();

    // ---- for the frame code, the next stage and tests -----------------------------------------
    RendererResult BeginCommandBuffers();
    RendererResult BeginRenderPass();
    void EndRenderPass();
    RendererResult SubmitFrame(bool signal);
    RendererResult PresentFrame();
    void SweepDeletions();
    void TransitionImage(VkCommandBuffer commands, VulkanImage* image, VkImageState state);
    VkSampler GetImageSampler(VulkanImage* image);
    // Validation messages collected during driver calls, reported now.
    void ReportValidationMessages();

    VkInstance Instance() const { return instance_; }
    VkDevice Device() const { return device_; }
    VkPhysicalDevice PhysicalDevice() const { return physicalDevice_; }
    VkCommandBuffer MainCommandBuffer() const { return main_[frameIndex_]; }
    GpuMemoryAllocator* Allocator() const { return allocator_.get(); }
    VulkanImage* ImageList() const { return images_; }
    VulkanVertices* VertexList() const { return vertices_; }
    std::uint32_t Flags() const { return flags_; }
    std::int32_t GraphicsFamily() const { return graphicsFamily_; }
    std::int32_t TransferFamily() const { return transferFamily_; }
    VkQueue GraphicsQueue() const { return graphicsQueue_; }
    VkSurfaceFormatKHR SurfaceFormat() const { return surfaceFormat_; }
    VkPresentModeKHR ChosenPresentMode() const { return chosenPresentMode_; }
    std::uint32_t SwapChainImageCount() const { return static_cast<std::uint32_t>(swapImages_.size()); }
    // The script's names appended so far (before Init) and, after Init, the names enabled.
    const std::vector<std::string>& RequestedDeviceExtensions() const { return deviceExtensionStore_; }
    const std::vector<std::string>& RequestedInstanceExtensions() const { return instanceExtensionStore_; }
    const std::vector<const char*>& DeviceExtensionNames() const { return deviceExtensionNames_; }
    const std::vector<const char*>& InstanceExtensionNames() const { return instanceExtensionNames_; }
    int PresentMode() const { return presentMode_; }
    size_t VRImageCount() const { return vrImages_.size(); }
    size_t TargetPassCount() const { return targetPasses_.size(); }
    const VulkanFrameBuffer* FrameBufferList() const { return frameBuffers_; }
    // Pipelines in the cache, pipelines ever made, uniform copies made, descriptor sets made.
    size_t PipelineCount() const { return pipelines_.size(); }
    std::uint32_t PipelineCreations() const { return pipelineCreations_; }
    std::uint32_t UniformCopies() const { return uniformCopies_; }
    std::uint32_t DescriptorSetCreations() const { return descriptorSetCreations_; }
    const std::vector<VulkanPipelineEntry*>& Pipelines() const { return pipelines_; }
    static VulkanShaderData* ShaderDataOf(cShader* shader) {
        return shader ? static_cast<VulkanShaderData*>(shader->backEndData) : nullptr;
    }
    // Set by the next stage's BindPipeline: draws are recorded only with a pipeline bound.
    VkPipeline boundPipeline = VK_NULL_HANDLE;
    std::uint8_t boundPrimitive = kPrimitiveTriangles;

    static constexpr std::uint32_t kFlagClearPending = 0x1;
    static constexpr std::uint32_t kFlagDrawing = 0x2;
    static constexpr std::uint32_t kFlagSwapChain = 0x4;
    static constexpr std::uint32_t kFlagAcquired = 0x8;

private:
    RendererResult CreateInstance();
    RendererResult CreateDevice();
    RendererResult CreateAllocator();
    RendererResult CreateSurface(NativeWindow* window);
    RendererResult ChooseSurfaceFormatAndSize();
    RendererResult CreateSwapChain(int presentMode);
    RendererResult CreateScreenDepthImage();
    RendererResult CreateScreenRenderPasses();
    RendererResult CreateScreenFrameBuffers();
    RendererResult RecreateSwapChain();
    RendererResult ChangePresentMode(int presentMode);
    void DestroyScreenObjects(bool renderPasses, bool depthImage);
    void ReleaseSurface();
    void WaitForFence(std::int32_t frame);
    void DestroyAll();
    void ApplyPendingPresentChanges();

    // Images.
    VulkanImage* NewImage();
    void UnlinkImage(VulkanImage* image);
    void FreeImage(VulkanImage* image);
    void DestroyVersion(VulkanImageVersion* version);
    RendererResult CreateVersionResources(VulkanImage* image);
    std::int32_t FindFreeImageVersion(VulkanImage* image);
    RendererResult NewCurrentVersion(VulkanImage* image);
    RendererResult StageImageUpload(VulkanImage* image, int x, int y, int width, int height, int level,
                                    const std::uint8_t* data);
    void RecordImageUploads(VulkanImage* image);
    void GenerateMipmaps(VkCommandBuffer commands, VulkanImage* image, VulkanImageVersion* version);
    // The tracked state of a version after a command recorded into the frame; the state it had
    // is kept until the frame is submitted, so that a frame dropped unsubmitted (a window without
    // area) can put it back.
    void SetRecordedState(VulkanImageVersion* version, std::uint16_t state);
    void RestoreDroppedStates();
    void SweepImages();
    void FreeImageUpload(VulkanImageUpload* upload);
    // A host-visible buffer for a read-back; the screen's read-back words its failures its own way.
    RendererResult ReadBackBuffer(VkDeviceSize size, VkBuffer* buffer, GpuAllocation** allocation,
                                  void** mapped, bool screen = false);
    // The one-off command buffer: begun, then submitted and waited for.
    void BeginOneOff();
    void SubmitOneOffAndWait();

    // Render targets.
    VkRenderPass TargetRenderPass(VkFormat colour, VkFormat depth, std::uint8_t kind);
    VkRenderPass FrameBufferPass(const VulkanFrameBuffer* record, bool clear);
    RendererResult BeginTargetPass();
    void ShadowCascadeBarrier(FrameBufferHandle const handles[4], bool prepare);
    void FinishTargetPass(VulkanFrameBuffer* record);
    void SweepFrameBuffers();
    void FreeFrameBuffer(VulkanFrameBuffer* record);
    void DestroyAllTargets();

    // Shaders, shader resources and pipelines.
    ShaderDialect BuiltInShaderDialect() const override;
    cShader* NewBuiltInShader(const char* name, const char* vertex, const char* pixel,
                              std::uint32_t extraFlags) override;
    // kind 1 the engine dialect, 2 GLSL with its own layouts, 3 SPIR-V given.
    void ConvertShaderToSPIRV(cShader* shader, int kind);
    void InternalEnumerateShaderResources(cShader* shader);
    VulkanDescriptorSetData* CreateDescriptorSetData(VulkanShaderData* data, std::uint32_t set);
    void ResetSetData(VulkanDescriptorSetData* setData);
    void DestroySetData(VulkanDescriptorSetData* setData);
    void FreeShaderData(VulkanShaderData* data);
    void FreeBinding(VulkanShaderBinding* binding);
    void ShaderResourceSweep();
    void DestroyAllShaderResources();
    RendererResult CreateGraphicsPipeline(const VulkanPipelineKey& key, VulkanShaderData* data,
                                          VkPipeline* out);
    VulkanPipelineEntry* FindPipeline(const VulkanPipelineKey& key);
    void InsertPipeline(VulkanPipelineEntry* entry);
    void PipelinesNextFrame();
    void DropShaderPipelines(cShader* shader);
    void DropScreenPipelines();
    void DestroyAllPipelines();
    void DestroyPipelineEntry(VulkanPipelineEntry* entry);

    // Vertices.
    RendererResult SetBufferData(VulkanVertices* record, bool index, const void* data, std::uint32_t count,
                                 std::uint32_t elementSize);
    RendererResult UpdateBufferRange(VulkanVertices* record, bool index, const void* data,
                                     std::uint32_t first, std::uint32_t count, std::uint32_t elementSize);
    RendererResult CreateGpuBuffer(bool index, VulkanGpuBuffer* buffer, std::uint32_t size);
    RendererResult TakeBuffer(VulkanVertices* record, bool index, std::uint32_t minimum, bool requireFree);
    RendererResult StageFull(VulkanVertices* record, VulkanGpuBuffer* buffer, std::uint32_t length,
                             const void* data);
    RendererResult StagePartial(VulkanVertices* record, VulkanGpuBuffer* buffer, std::uint32_t offset,
                                std::uint32_t length, const void* data);
    RendererResult PrepareStaging(VulkanBufferUpload* upload, std::uint32_t capacity);
    void RecordVertexUploads(VulkanVertices* record);
    void SweepVertices();
    void FreeVertices(VulkanVertices* record);
    void FreeGpuBuffer(VulkanGpuBuffer* buffer);
    void FreeBufferUpload(VulkanBufferUpload* upload);

    std::uint32_t flags_ = kFlagClearPending;
    std::uint16_t scissor_[4] = {};
    std::uint16_t viewport_[4] = {};
    float clearColor_[4] = {};
    int presentMode_ = 1;
    int antialiasMode_ = 0;
    // Previous-frame waits (image, vertex) and transfer flags (vertex, image).
    std::int32_t waitPreviousImage_ = 0;
    std::int32_t waitPreviousVertex_ = 0;
    std::int32_t vertexTransfers_ = 0;
    std::int32_t imageTransfers_ = 0;
    std::vector<VulkanImage*> pendingImages_;
    // Versions whose state the frame being recorded changed, with the state before.
    std::vector<std::pair<VulkanImageVersion*, std::uint16_t>> recordedStates_;
    std::vector<VulkanVertices*> pendingVertices_;
    std::vector<VulkanImage*> vrImages_;
    ImageHandle placeholderImage_ = nullptr;
    std::vector<std::string> deviceExtensionStore_;
    std::vector<std::string> instanceExtensionStore_;
    std::vector<const char*> deviceExtensionNames_;
    std::vector<const char*> instanceExtensionNames_;
    VkCommandPool graphicsPool_ = VK_NULL_HANDLE;
    VkCommandPool transferPool_ = VK_NULL_HANDLE;
    ImageHandle screenDepthImage_ = nullptr;
    VkRenderPass screenPasses_[2] = {};
    std::uint32_t frameIndex_ = 0;
    std::int32_t previousFrame_ = -1;
    VkSwapchainKHR swapChain_ = VK_NULL_HANDLE;
    std::vector<VkImage> swapImages_;
    std::vector<VkImageView> swapViews_;
    std::vector<VkFramebuffer> screenFrameBuffers_;
    // Per swap-chain image: it holds a frame (its layout is known), so a pass may load it.
    std::vector<std::uint8_t> swapImageReady_;
    std::uint32_t screenBytesPerPixel_ = 0;
    std::int32_t acquiredImage_ = -1;
    std::int32_t imageToPresent_ = -1;
    VkFence frameFences_[2] = {};
    VkFence oneOffFence_ = VK_NULL_HANDLE;
    VkSemaphore vertexUploadDone_[2] = {};
    VkSemaphore imageUploadDone_[2] = {};
    VkSemaphore unusedSemaphores_[2][2] = {};
    VkSemaphore imageAcquired_[2] = {};
    VkSemaphore renderFinished_[2] = {};
    VkCommandBuffer transferA_[2] = {};
    VkCommandBuffer transferB_[2] = {};
    VkCommandBuffer graphicsC_[2] = {};
    VkCommandBuffer graphicsD_[2] = {};
    VkCommandBuffer main_[2] = {};
    VkCommandBuffer oneOff_ = VK_NULL_HANDLE;
    std::unique_ptr<GpuMemoryAllocator> allocator_;
    bool dedicatedAllocation_ = false;
    GpuPool stagingPool_ = -1;
    GpuPool vertexPool_ = -1;
    std::uint32_t instanceApiVersion_ = VK_MAKE_VERSION(1, 0, 0);
    std::uint32_t deviceApiVersion_ = 0;
    std::vector<VkExtensionProperties> instanceExtensions_;
    VkInstance instance_ = VK_NULL_HANDLE;
    bool properties2_ = false;
    std::vector<VkExtensionProperties> deviceExtensions_;
    VkDevice device_ = VK_NULL_HANDLE;
    VkPhysicalDevice physicalDevice_ = VK_NULL_HANDLE;
    VkPhysicalDeviceMemoryProperties memoryProperties_{};
    VkPhysicalDeviceFeatures enabledFeatures_{};
    std::int32_t graphicsFamily_ = -1;
    std::int32_t transferFamily_ = -1;
    VkPhysicalDeviceProperties deviceProperties_{};
    VkQueue graphicsQueue_ = VK_NULL_HANDLE;
    VkQueue transferQueue_ = VK_NULL_HANDLE;
    VkSurfaceKHR surface_ = VK_NULL_HANDLE;
    NativeWindow* window_ = nullptr;
    VkSurfaceFormatKHR surfaceFormat_{};
    VkPresentModeKHR chosenPresentMode_ = VK_PRESENT_MODE_FIFO_KHR;
    int currentVSync_ = 1;
    int requestedVSync_ = 1;
    int rebuildPending_ = 0;
    int suboptimalReported_ = 0;
    VkDebugReportCallbackEXT debugCallback_ = VK_NULL_HANDLE;
    bool validation_ = false;
    VulkanImage* images_ = nullptr;
    VulkanVertices* vertices_ = nullptr;
    std::vector<std::pair<std::uint32_t, VkSampler>> samplers_;
    VulkanFrameBuffer* frameBuffers_ = nullptr;
    VulkanFrameBuffer* boundFrameBuffer_ = nullptr;
    // The target of the open pass (null for the screen).
    VulkanFrameBuffer* openTarget_ = nullptr;
    struct TargetPass {
        VkFormat colour;
        VkFormat depth;
        std::uint8_t kind; // bit 0 keeps depth, bit 1 loads colour
        VkRenderPass pass;
    };
    std::vector<TargetPass> targetPasses_;
    VulkanShaderData* shaderData_ = nullptr;
    VulkanShaderBinding* bindings_ = nullptr;
    // Sorted in the cache order; the set tells whether an item's entry still exists.
    std::vector<VulkanPipelineEntry*> pipelines_;
    std::unordered_set<const RendererPipeline*> pipelineSet_;
    std::uint32_t pipelineCreations_ = 0;
    std::uint32_t uniformCopies_ = 0;
    std::uint32_t descriptorSetCreations_ = 0;
};

} // namespace QEL
