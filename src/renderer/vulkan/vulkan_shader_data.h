#pragma once
// The Vulkan back end's shader records: what reflection found in a shader's modules (sets, blocks,
// members, image bindings, built-in slots), the descriptor sets with their own uniform buffers
// that items draw with, and the pipeline cache keyed by everything a pipeline bakes in.
//
// Location codes: bits 12-15 the set number, bits 0-11 the member (constants) or image binding
// (images) within that set.

#include "renderer/renderer.h"
#include "renderer/shader.h"
#include "renderer/vulkan/vulkan_functions.h"
#include "renderer/vulkan/vulkan_memory.h"

#include <cstdint>
#include <vector>

namespace QEL {

inline constexpr std::uint16_t kVkNoLocation = 0xFFFF;
inline constexpr std::uint32_t kVkMaxSets = 16;

struct VulkanUniformMember {
    QELShaderConstantValue* attached = nullptr;
    std::uint16_t offset = 0;
    std::uint16_t arrayStride = 0;
    std::uint16_t arraySize = 1;
    std::uint8_t matrixStride = 0;
    std::uint8_t type = 0;
    // The next member of the set with the same name (declared in the other stage too).
    std::uint16_t twin = kVkNoLocation;
};

struct VulkanUniformBlock {
    std::uint16_t offset = 0;
    std::uint16_t size = 0;
    std::uint16_t binding = 0;
    std::uint16_t stages = 0; // 1 vertex, 2 pixel, 3 both
};

// Member-state flags.
inline constexpr std::uint8_t kVkMemberBound = 0x1;
inline constexpr std::uint8_t kVkMemberChanged = 0x4;

struct VulkanMemberState {
    QELShaderConstantValue* bound = nullptr;
    std::uint32_t counter = 0;
    std::uint8_t flags = 0;
};

// Descriptor-set-data flags.
inline constexpr std::uint16_t kVkSetUsedThisFrame = 0x2;
inline constexpr std::uint16_t kVkSetUsedLastFrame = 0x4;

// One descriptor set with its own uniform buffer (kept mapped).
struct VulkanDescriptorSetData {
    std::vector<VulkanMemberState> members;
    std::vector<VkImageView> views;
    VkDescriptorSet set = VK_NULL_HANDLE;
    VkBuffer buffer = VK_NULL_HANDLE;
    GpuAllocation* allocation = nullptr;
    std::uint8_t* mapped = nullptr;
    std::uint16_t flags = 0;
};

struct VulkanDescriptorSetInfo {
    std::vector<VkDescriptorPool> pools;
    std::vector<VulkanDescriptorSetData*> freeData;
    std::vector<VulkanUniformMember> members;
    std::vector<VulkanUniformBlock> blocks;
    std::vector<std::uint16_t> imageBindings;
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    std::uint32_t dataSize = 0;
    std::uint8_t handedOut = 0;
};

// Shader-data flags.
inline constexpr std::uint8_t kVkShaderDeleted = 0x1;
inline constexpr std::uint8_t kVkShaderReferenced = 0x2;
inline constexpr std::uint8_t kVkShaderNothingToBind = 0x4;

struct VulkanShaderData {
    VulkanShaderData* next = nullptr;
    VulkanShaderData* previous = nullptr;
    std::vector<std::uint32_t> vertexWords;
    std::vector<std::uint32_t> pixelWords;
    VkShaderModule vertexModule = VK_NULL_HANDLE;
    VkShaderModule pixelModule = VK_NULL_HANDLE;
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    std::uint16_t slots[kBuiltinSlotCount];
    std::uint16_t imageStages[16];
    std::vector<VulkanDescriptorSetInfo> sets; // index = set number
    std::uint8_t imageTotal = 0;
    std::uint8_t flags = 0;
    // The last world-view-projection and shadow-world-projection products: a draw without a world
    // matrix keeps them, as a linked OpenGL program keeps its uniform (unset: element count 0).
    QELShaderConstantValue products[2];

    VulkanShaderData() {
        for (auto& s : slots) s = kVkNoLocation;
        for (auto& s : imageStages) s = kVkNoLocation;
    }
};

// One item's descriptor sets for one shader.
struct VulkanShaderBinding : RendererShaderBinding {
    struct PerSet {
        std::vector<VulkanDescriptorSetData*> inUse;
        std::vector<VulkanDescriptorSetData*> free;
        VulkanDescriptorSetData* current = nullptr;
    };
    VulkanShaderBinding* next = nullptr;
    VulkanShaderBinding* previous = nullptr;
    VulkanShaderData* data = nullptr;
    std::uint64_t shaderId = 0;
    std::vector<PerSet> sets;
    bool released = false;
};

// Everything a pipeline bakes in.
struct VulkanPipelineKey {
    cShader* shader = nullptr;
    std::uint64_t shaderId = 0;
    std::uint16_t viewport[4] = {};
    std::vector<std::uint16_t> offsets;
    std::uint16_t stride = 0;
    std::uint8_t attributeCount = 0;
    std::uint8_t primitive = 0;
    RenderState state;
    std::uint8_t passIndex = 0;
    // The pass the pipeline is made for (compatible passes share pipelines through passIndex).
    VkRenderPass renderPass = VK_NULL_HANDLE;
};

// Pipeline-entry flags.
inline constexpr std::uint8_t kVkPipelineUsedThisFrame = 0x1;
inline constexpr std::uint8_t kVkPipelineUsedLastFrame = 0x2;
inline constexpr std::uint8_t kVkPipelineDropped = 0x4;

struct VulkanPipelineEntry : RendererPipeline {
    VulkanPipelineKey key;
    VulkanShaderData* data = nullptr;
    VkPipeline pipeline = VK_NULL_HANDLE;
    std::int32_t refCount = 0;
    std::uint8_t flags = 0;
};

// <0, 0, >0 in the cache order: shader, masked render state, pass, vertex layout, viewport.
int ComparePipelineKeys(const VulkanPipelineKey& a, const VulkanPipelineKey& b);

} // namespace QEL
