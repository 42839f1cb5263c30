// The Vulkan back end's pipelines: every draw's shader, render state, vertex layout, viewport and
// target pass make a key; a sorted cache makes a pipeline only for a key not seen before, and an
// item's PipelineRef spares it the search while its state stays the same.
#include "renderer/shader.h"
#include "renderer/vulkan/vulkan_renderer.h"

#include <algorithm>
#include <cstring>

namespace QEL {

namespace {

constexpr std::uint32_t kDepthBits = 0x1FE00; // bits 9-16: meaningless with depth test off
constexpr std::uint32_t kBlendBits = 0x1FF;   // bits 0-8: meaningless with blending off

// Clears the field bits that the word's own switches make meaningless, so keys that differ only
// there compare equal and share one pipeline; two states with blending off but different blend
// factors mask to the same value.
std::uint32_t MaskedFlags(std::uint32_t flags) {
    if (!(flags & kRenderDepthTest)) flags &= ~kDepthBits;
    if (!(flags & kRenderBlend)) flags &= ~kBlendBits;
    return flags;
}

// Joins four 16-bit values into one number with the first value lowest, so a single comparison
// orders them by the last value first; {1, 2, 3, 4} packs to 0x0004000300020001.
std::uint64_t Pack(const std::uint16_t* four) {
    return static_cast<std::uint64_t>(four[0]) | (static_cast<std::uint64_t>(four[1]) << 16) |
           (static_cast<std::uint64_t>(four[2]) << 32) | (static_cast<std::uint64_t>(four[3]) << 48);
}

// Three-way result (-1, 1 or 0) built only from operator<; for floats a NaN on either side gives
// 0, since neither value is less than the other.
template <typename T>
int Order(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Blend factors by the state word's numbers; numbers without a factor on that side are zero.
constexpr VkBlendFactor Z = VK_BLEND_FACTOR_ZERO;
constexpr VkBlendFactor kSourceFactors[16] = {Z,
                                              VK_BLEND_FACTOR_ONE,
                                              VK_BLEND_FACTOR_SRC_ALPHA,
                                              VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
                                              VK_BLEND_FACTOR_DST_ALPHA,
                                              VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA,
                                              Z,
                                              Z,
                                              VK_BLEND_FACTOR_DST_COLOR,
                                              VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR,
                                              VK_BLEND_FACTOR_SRC_ALPHA_SATURATE,
                                              Z,
                                              Z,
                                              Z,
                                              Z,
                                              Z};
constexpr VkBlendFactor kDestinationFactors[16] = {Z,
                                                   VK_BLEND_FACTOR_ONE,
                                                   VK_BLEND_FACTOR_SRC_ALPHA,
                                                   VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
                                                   VK_BLEND_FACTOR_DST_ALPHA,
                                                   VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA,
                                                   VK_BLEND_FACTOR_SRC_COLOR,
                                                   VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR,
                                                   Z,
                                                   Z,
                                                   Z,
                                                   Z,
                                                   Z,
                                                   Z,
                                                   Z,
                                                   Z};

} // namespace

// Total order used both to keep pipelines_ sorted and to search it: fields are compared in a fixed
// sequence and the first difference decides. Fields that the masked flags make meaningless are
// skipped, and only the shader id is compared, never the shader pointer, so an entry whose shader
// was dropped keeps its place in the order.
int ComparePipelineKeys(const VulkanPipelineKey& a, const VulkanPipelineKey& b) {
    if (int c = Order(a.shaderId, b.shaderId)) return c;
    std::uint32_t fa = MaskedFlags(a.state.flags);
    // Once the masked flags are equal, both keys agree on depth test and own scissor, so each
    // optional block below runs for both keys or for neither.
    if (int c = Order(fa, MaskedFlags(b.state.flags))) return c;
    if (fa & kRenderDepthTest) {
        if (int c = Order(a.state.depthBias, b.state.depthBias)) return c;
        if (int c = Order(a.state.depthFar, b.state.depthFar)) return c;
        if (int c = Order(a.state.depthNear, b.state.depthNear)) return c;
    }
    if (fa & kRenderOwnScissor) {
        const std::uint16_t sa[4] = {a.state.scissorX, a.state.scissorY, a.state.scissorWidth,
                                     a.state.scissorHeight};
        const std::uint16_t sb[4] = {b.state.scissorX, b.state.scissorY, b.state.scissorWidth,
                                     b.state.scissorHeight};
        if (int c = Order(Pack(sa), Pack(sb))) return c;
    }
    if (int c = Order(a.state.sampleCount, b.state.sampleCount)) return c;
    if (int c = Order(a.passIndex, b.passIndex)) return c;
    if (int c = Order(a.renderPass, b.renderPass)) return c;
    // Stride takes the low 16 bits, the attribute count starts at bit 16 and the primitive at bit
    // 24, so one comparison covers all three.
    auto packed = [](const VulkanPipelineKey& k) {
        return static_cast<std::uint32_t>(k.stride) | (static_cast<std::uint32_t>(k.attributeCount) << 16) |
               (static_cast<std::uint32_t>(k.primitive) << 24);
    };
    if (int c = Order(packed(a), packed(b))) return c;
    // Stops at the shorter list; keys built by BindPipeline hold one offset per attribute, and the
    // counts were already compared in the packed word.
    for (size_t i = 0; i < a.offsets.size() && i < b.offsets.size(); ++i) {
        if (int c = Order(a.offsets[i], b.offsets[i])) return c;
    }
    // The viewport is packed like the scissor, so its last element, the height, weighs most.
    return Order(Pack(a.viewport), Pack(b.viewport));
}

// Binary search that needs pipelines_ sorted by ComparePipelineKeys; lower_bound gives the first
// entry not below the key, and only an exact match is returned, otherwise null.
VulkanPipelineEntry* VulkanRenderer::FindPipeline(const VulkanPipelineKey& key) {
    auto it = std::lower_bound(pipelines_.begin(), pipelines_.end(), key,
                               [](const VulkanPipelineEntry* e, const VulkanPipelineKey& k) {
                                   return ComparePipelineKeys(e->key, k) < 0;
                               });
    return it != pipelines_.end() && ComparePipelineKeys((*it)->key, key) == 0 ? *it : nullptr;
}

// Inserts at the lower bound so the vector stays sorted; BindPipeline calls this only after
// FindPipeline found no equal key.
void VulkanRenderer::InsertPipeline(VulkanPipelineEntry* entry) {
    auto it = std::lower_bound(pipelines_.begin(), pipelines_.end(), entry->key,
                               [](const VulkanPipelineEntry* e, const VulkanPipelineKey& k) {
                                   return ComparePipelineKeys(e->key, k) < 0;
                               });
    pipelines_.insert(it, entry);
    // pipelineSet_ holds every live entry, so a PipelineRef can be checked before it is
    // dereferenced; DestroyPipelineEntry removes the entry again.
    pipelineSet_.insert(entry);
}

// Builds the key for the current draw from shader, render state, vertex layout, viewport and open
// target, then binds a cached pipeline or creates one. A non-null slot remembers the chosen entry
// between calls and holds one counted reference to it; while that entry stays live and its key
// matches, the sorted search is skipped. Returns 0 without binding when there is no swap chain or
// no frame being drawn.
RendererResult VulkanRenderer::BindPipeline(void*, cShader* shader, const RenderState* state,
                                            const VertexLayout* layout, PipelineRef* slot) {
    RendererResult result = BeginRenderPass();
    if (result != 0) return result;
    if (!(flags_ & kFlagSwapChain) || !(flags_ & kFlagDrawing)) return 0;
    VulkanShaderData* data = ShaderDataOf(shader);
    if (!shader) {
        RendererReport("Error", __FILE__, __LINE__, "Tried to create a pipeline without a shader");
        return kRendererReported;
    }
    if (!data || !shader->IsValid() || !data->pipelineLayout) {
        RendererReport("Error", __FILE__, __LINE__, "Tried to create a pipeline with an invalid shader");
        return kRendererReported;
    }
    if (!layout || !state) return kRendererNullArgument;

    VulkanPipelineKey key;
    key.shader = shader;
    key.shaderId = shader->id;
    std::memcpy(key.viewport, viewport_, sizeof key.viewport);
    // A zero-sized viewport is invalid in Vulkan: the target's size stands in for it.
    if (!key.viewport[2] || !key.viewport[3]) {
        key.viewport[0] = key.viewport[1] = 0;
        key.viewport[2] = openTarget_ ? openTarget_->width : static_cast<std::uint16_t>(surfaceWidth);
        key.viewport[3] = openTarget_ ? openTarget_->height : static_cast<std::uint16_t>(surfaceHeight);
    }
    key.offsets.assign(layout->offsets, layout->offsets + layout->count);
    key.stride = layout->stride;
    key.attributeCount = layout->count;
    key.primitive = layout->primitive;
    key.state = *state;
    // Passes that differ only in what they load are compatible: the clearing one stands for both.
    key.passIndex = openTarget_ ? openTarget_->passIndex : 0;
    key.renderPass = openTarget_ ? FrameBufferPass(openTarget_, true) : screenPasses_[0];
    // The passes here have one sample.
    key.state.sampleCount = 1;
    RenderState& rs = key.state;
    // Mirroring happens on the key's copy (rs refers into key), so the caller's state is untouched
    // and the cached pipeline carries the mirrored function and range.
    if (invertedDepth) {
        std::uint32_t function = (rs.flags & kRenderDepthFuncMask) >> kRenderDepthFuncShift;
        // Read as VkCompareOp numbers, as CreateGraphicsPipeline uses them, the table exchanges
        // less with greater and less-or-equal with greater-or-equal, and keeps never, equal,
        // not-equal and always.
        static const std::uint32_t kSwapped[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        rs.flags = (rs.flags & ~kRenderDepthFuncMask) | (kSwapped[function] << kRenderDepthFuncShift);
        if (rs.flags & kRenderDepthRange) {
            // Each bound becomes one minus the other, clamped to [0, 1]: a range of 0.2 to 0.9
            // becomes 0.1 to 0.8.
            float nearValue = std::clamp(1.0f - rs.depthFar, 0.0f, 1.0f);
            float farValue = std::clamp(1.0f - rs.depthNear, 0.0f, 1.0f);
            rs.depthNear = nearValue;
            rs.depthFar = farValue;
            // A range that comes out as the full 0 to 1 is treated as no range, so its flag word
            // equals that of a state without one.
            if (nearValue == 0.0f && farValue == 1.0f) rs.flags &= ~kRenderDepthRange;
        }
    }
    // Without its own scissor the draw takes the renderer's current one, and setting the flag
    // makes the scissor part of every key from here on.
    if (!(rs.flags & kRenderOwnScissor)) {
        rs.scissorX = scissor_[0];
        rs.scissorY = scissor_[1];
        rs.scissorWidth = scissor_[2];
        rs.scissorHeight = scissor_[3];
        rs.flags |= kRenderOwnScissor;
    }
    // An all-zero rectangle means no clipping: a 65535 by 65535 extent from the origin covers any
    // target up to that size.
    if (!rs.scissorX && !rs.scissorY && !rs.scissorWidth && !rs.scissorHeight) {
        rs.scissorWidth = 65535;
        rs.scissorHeight = 65535;
    }
    boundPrimitive = layout->primitive;

    VulkanPipelineEntry* entry = nullptr;
    // The slot is tested against pipelineSet_ before its entry is read, since a destroyed entry's
    // memory is already freed.
    if (slot && *slot) {
        auto* previous = static_cast<VulkanPipelineEntry*>(*slot);
        if (!pipelineSet_.count(*slot)) {
            // Destroyed since: never touched again.
            *slot = nullptr;
        } else if (ComparePipelineKeys(previous->key, key) == 0 && previous->key.shader == shader) {
            // The key order ignores the shader pointer, so it is matched here too; a dropped entry
            // has a null shader and never passes.
            entry = previous;
        }
    }
    if (!entry) entry = FindPipeline(key);
    if (!entry) {
        VkPipeline pipeline = VK_NULL_HANDLE;
        // On failure nothing is cached, the slot keeps its old value and the error is returned.
        result = CreateGraphicsPipeline(key, data, &pipeline);
        if (result != 0) return result;
        entry = new VulkanPipelineEntry();
        entry->key = std::move(key);
        entry->data = data;
        entry->pipeline = pipeline;
        InsertPipeline(entry);
    }
    // Moving the slot to another entry gives up the reference on the old one and takes one on the
    // new; binding the same entry again leaves the counts alone.
    if (slot && *slot != entry) {
        if (*slot) --static_cast<VulkanPipelineEntry*>(*slot)->refCount;
        ++entry->refCount;
        *slot = entry;
    }
    // PipelinesNextFrame reads this mark to decide when a dropped entry may be destroyed.
    entry->flags |= kVkPipelineUsedThisFrame;
    if (flags_ & kFlagDrawing) {
        vkCmdBindPipeline(main_[frameIndex_], VK_PIPELINE_BIND_POINT_GRAPHICS, entry->pipeline);
        boundPipeline = entry->pipeline;
    }
    return 0;
}

// A reference whose entry was already destroyed is ignored, since its pointer is no longer in
// pipelineSet_.
void VulkanRenderer::ReleasePipeline(PipelineRef pipeline) {
    if (pipeline && pipelineSet_.count(pipeline)) --static_cast<VulkanPipelineEntry*>(pipeline)->refCount;
}

// Turns a key into one VkPipeline with vertex and fragment stages, one vertex binding, a fixed
// viewport and scissor and at most one colour attachment. No state is dynamic, so each distinct
// viewport or scissor in a key gets its own pipeline. On success writes the handle and counts the
// creation; on failure writes a null handle, reports the VkResult and returns an error.
RendererResult VulkanRenderer::CreateGraphicsPipeline(const VulkanPipelineKey& key, VulkanShaderData* data,
                                                      VkPipeline* out) {
    cShader* shader = key.shader;
    std::uint32_t rs = key.state.flags;
    VkPipelineShaderStageCreateInfo stages[2] = {{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO},
                                                 {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO}};
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = data->vertexModule;
    stages[0].pName = "main";
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = data->pixelModule;
    stages[1].pName = "main";

    VkVertexInputBindingDescription vertexBinding{0, key.stride, VK_VERTEX_INPUT_RATE_VERTEX};
    std::vector<VkVertexInputAttributeDescription> attributes;
    static const VkFormat kFormats[5] = {VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_R32_SFLOAT,
                                         VK_FORMAT_R32G32_SFLOAT, VK_FORMAT_R32G32B32_SFLOAT,
                                         VK_FORMAT_R32G32B32A32_SFLOAT};
    // Attributes come from the shader's own list; the layout only supplies offsets by position,
    // and a shader attribute beyond the layout's count reads at offset 0.
    for (std::int32_t i = 0; i < shader->attributeCount; ++i) {
        const ShaderAttribute& a = shader->attributes[i];
        std::uint32_t offset =
            static_cast<size_t>(i) < key.offsets.size() ? key.offsets[static_cast<size_t>(i)] : 0;
        // The component count picks the format: 1 gives R32, 2 gives R32G32, 3 gives R32G32B32,
        // and 0 or anything from 4 up gives R32G32B32A32.
        attributes.push_back({a.location, 0, kFormats[a.components <= 4 ? a.components : 4], offset});
    }
    VkPipelineVertexInputStateCreateInfo vertexInput{
        VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    vertexInput.vertexBindingDescriptionCount = 1;
    vertexInput.pVertexBindingDescriptions = &vertexBinding;
    vertexInput.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(attributes.size());
    vertexInput.pVertexAttributeDescriptions = attributes.data();

    static const VkPrimitiveTopology kTopologies[6] = {
        VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP,
        VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN,  VK_PRIMITIVE_TOPOLOGY_LINE_STRIP,
        VK_PRIMITIVE_TOPOLOGY_LINE_LIST,     VK_PRIMITIVE_TOPOLOGY_POINT_LIST};
    VkPipelineInputAssemblyStateCreateInfo assembly{
        VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    // A primitive number of 6 or more falls back to a triangle list.
    assembly.topology = kTopologies[key.primitive < 6 ? key.primitive : 0];

    VkViewport viewport{static_cast<float>(key.viewport[0]),
                        static_cast<float>(key.viewport[1]),
                        static_cast<float>(key.viewport[2]),
                        static_cast<float>(key.viewport[3]),
                        key.state.depthNear,
                        key.state.depthFar};
    VkRect2D scissor{{key.state.scissorX, key.state.scissorY},
                     {key.state.scissorWidth, key.state.scissorHeight}};
    VkPipelineViewportStateCreateInfo viewportState{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    viewportState.viewportCount = 1;
    viewportState.pViewports = &viewport;
    viewportState.scissorCount = 1;
    viewportState.pScissors = &scissor;

    VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    // Depth clamp is used only if CreateDevice enabled that device feature; otherwise the flag is
    // ignored.
    raster.depthClampEnable = (rs & kRenderDepthClamp) && enabledFeatures_.depthClamp ? VK_TRUE : VK_FALSE;
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    // A cull value of 1 culls back faces, 2 culls front faces, and any other value culls nothing.
    std::uint32_t cull = (rs & kRenderCullMask) >> kRenderCullShift;
    raster.cullMode = cull == 1   ? VK_CULL_MODE_BACK_BIT
                      : cull == 2 ? VK_CULL_MODE_FRONT_BIT
                                  : VK_CULL_MODE_NONE;
    raster.frontFace = (rs & kRenderFrontCCW) ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
    raster.depthBiasEnable = (rs & kRenderDepthBias) ? VK_TRUE : VK_FALSE;
    raster.lineWidth = 1.0f;

    VkPipelineMultisampleStateCreateInfo multisample{
        VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    std::uint8_t samples = key.state.sampleCount;
    // VkSampleCountFlagBits values equal their sample counts, so valid counts cast straight
    // across; 0, 3 or any other count gives one sample.
    multisample.rasterizationSamples = (samples == 2 || samples == 4 || samples == 8 || samples == 16)
                                           ? static_cast<VkSampleCountFlagBits>(samples)
                                           : VK_SAMPLE_COUNT_1_BIT;
    multisample.sampleShadingEnable =
        (rs & kRenderSampleShading) && enabledFeatures_.sampleRateShading ? VK_TRUE : VK_FALSE;
    multisample.minSampleShading = 1.0f;

    VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    depth.depthTestEnable = (rs & kRenderDepthTest) ? VK_TRUE : VK_FALSE;
    depth.depthWriteEnable = (rs & kRenderDepthWrite) ? VK_TRUE : VK_FALSE;
    // The depth function number is passed straight through as the VkCompareOp value.
    depth.depthCompareOp = static_cast<VkCompareOp>((rs & kRenderDepthFuncMask) >> kRenderDepthFuncShift);
    depth.minDepthBounds = 0.0f;
    depth.maxDepthBounds = 1.0f;

    VkPipelineColorBlendAttachmentState blend{};
    blend.blendEnable = (rs & kRenderBlend) ? VK_TRUE : VK_FALSE;
    // With blending off these factors are still filled in, but the key masked their bits away, so
    // they come from whichever key created the pipeline and go unused.
    blend.srcColorBlendFactor = kSourceFactors[rs & kRenderSrcBlendMask];
    blend.dstColorBlendFactor = kDestinationFactors[(rs & kRenderDstBlendMask) >> kRenderDstBlendShift];
    blend.colorBlendOp = VK_BLEND_OP_ADD;
    // Alpha blending ignores the state word: the source alpha is scaled by one minus the
    // destination alpha and the destination alpha is kept whole.
    blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    blend.alphaBlendOp = VK_BLEND_OP_ADD;
    blend.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                           VK_COLOR_COMPONENT_A_BIT;
    VkPipelineColorBlendStateCreateInfo blendState{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    // A depth-only pass has no colour attachment to blend.
    blendState.attachmentCount = key.passIndex == 8 ? 0 : 1;
    blendState.pAttachments = &blend;

    VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = &vertexInput;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewportState;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &blendState;
    info.layout = data->pipelineLayout;
    info.renderPass = key.renderPass;
    info.subpass = 0;
    info.basePipelineIndex = -1;
    VkResult result = vkCreateGraphicsPipelines(device_, VK_NULL_HANDLE, 1, &info, nullptr, out);
    if (result != VK_SUCCESS) {
        *out = VK_NULL_HANDLE;
        RendererReport("Error", __FILE__, __LINE__, "vkCreateGraphicsPipelines error: %d", result);
        return 39;
    }
    ++pipelineCreations_;
    return 0;
}

// Destroys one entry's pipeline, frees the entry and removes it from pipelineSet_, so slots still
// pointing at it are seen as stale; pipelines_ is left to the callers, which rebuild it.
void VulkanRenderer::DestroyPipelineEntry(VulkanPipelineEntry* entry) {
    if (entry->pipeline) vkDestroyPipeline(device_, entry->pipeline, nullptr);
    if (boundPipeline == entry->pipeline) boundPipeline = VK_NULL_HANDLE;
    pipelineSet_.erase(entry);
    delete entry;
}

// Runs at a frame boundary: each entry's used-this-frame mark becomes used-last-frame, the dropped
// mark is kept, and dropped entries not used this frame are destroyed. An entry dropped while used
// in frame N survives the boundary after N and goes at the next one. Survivors keep their order,
// so pipelines_ stays sorted.
void VulkanRenderer::PipelinesNextFrame() {
    std::vector<VulkanPipelineEntry*> kept;
    kept.reserve(pipelines_.size());
    for (VulkanPipelineEntry* entry : pipelines_) {
        bool used = entry->flags & kVkPipelineUsedThisFrame;
        entry->flags = static_cast<std::uint8_t>((entry->flags & kVkPipelineDropped) |
                                                 (used ? kVkPipelineUsedLastFrame : 0));
        if ((entry->flags & kVkPipelineDropped) && !used) {
            DestroyPipelineEntry(entry);
        } else {
            kept.push_back(entry);
        }
    }
    pipelines_.swap(kept);
}

// Removes the cache entries made from this shader's id. Entries used this frame or last are only
// marked dropped, leaving their destruction to PipelinesNextFrame; the rest are destroyed at once.
// Survivors keep their order, so the sort holds.
void VulkanRenderer::DropShaderPipelines(cShader* shader) {
    if (!shader) return;
    std::vector<VulkanPipelineEntry*> kept;
    kept.reserve(pipelines_.size());
    for (VulkanPipelineEntry* entry : pipelines_) {
        if (entry->key.shaderId != shader->id) {
            kept.push_back(entry);
        } else if (entry->flags & (kVkPipelineUsedThisFrame | kVkPipelineUsedLastFrame)) {
            entry->flags |= kVkPipelineDropped;
            // shaderId stays for the sort order; the null pointer stops slot reuse in
            // BindPipeline.
            entry->key.shader = nullptr;
            kept.push_back(entry);
        } else {
            DestroyPipelineEntry(entry);
        }
    }
    pipelines_.swap(kept);
}

// Destroys at once, whatever their use marks, the entries with passIndex 0, the index BindPipeline
// gives to draws with no open target.
void VulkanRenderer::DropScreenPipelines() {
    std::vector<VulkanPipelineEntry*> kept;
    for (VulkanPipelineEntry* entry : pipelines_) {
        if (entry->key.passIndex == 0) {
            DestroyPipelineEntry(entry);
        } else {
            kept.push_back(entry);
        }
    }
    pipelines_.swap(kept);
}

// Empties both the sorted vector and the live set, so any slot still held is afterwards seen as
// stale.
void VulkanRenderer::DestroyAllPipelines() {
    for (VulkanPipelineEntry* entry : pipelines_) DestroyPipelineEntry(entry);
    pipelines_.clear();
    pipelineSet_.clear();
}

} // namespace QEL
