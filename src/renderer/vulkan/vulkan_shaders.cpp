// The Vulkan back end's shaders: loading (the engine dialect converted, compiled and reflected
// in-process), the built-in shaders, and the per-draw constant binding through descriptor sets
// that each own a mapped uniform buffer and are recycled a frame after their last use.
#include "foundation/app_errors.h"
#include "renderer/builtin_shader_sources.h"
#include "renderer/generated_shaders.h"
#include "renderer/shader.h"
#include "renderer/shader_constant_binding.h"
#include "renderer/shader_loading.h"
#include "renderer/vulkan/vulkan_glsl.h"
#include "renderer/vulkan/vulkan_renderer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace QEL {

namespace {

// Matches either spelling, "layout(" or "layout (", anywhere in the text, including comments, so
// any explicit layout qualifier makes the caller compile the sources as written instead of adding
// its own layout definitions.
bool HasOwnLayouts(const std::string& text) {
    return text.find("layout(") != std::string::npos || text.find("layout (") != std::string::npos;
}

// A variant built from a template reports the template's names, so messages and layout generation
// use the name the user loaded; a shader with no template uses its own.
const char* TemplateVertexName(cShader* shader) {
    return (shader->templateShader ? shader->templateShader : shader)->vertexName.GetText();
}

const char* TemplatePixelName(cShader* shader) {
    return (shader->templateShader ? shader->templateShader : shader)->pixelName.GetText();
}

// The image stage a sampler name reads; shadow is set for the shadow maps. -1 for other names.
int ImageStageOf(const std::string& name, bool* shadow) {
    *shadow = true;
    // The four shadow maps take image stages 7 down to 4, so a shader that reads them overrides
    // any ordinary sampler declared for those stages.
    if (name == "shadowMap") return 7;
    if (name == "shadowMap2") return 6;
    if (name == "shadowMap3") return 5;
    if (name == "shadowMap4") return 4;
    *shadow = false;
    for (const char* prefix : {"texture", "cubeMap"}) {
        // Both prefixes are seven characters, so the name must be the prefix plus one or two
        // characters. For example, "texture3" gives 3, "cubeMap12" gives 12, "texture05" is
        // skipped for its leading zero, and "texture16" fails the bound and ends at -1.
        if (name.compare(0, 7, prefix) != 0 || name.size() < 8 || name.size() > 9) continue;
        std::string digits = name.substr(7);
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        if (digits.size() == 2 && digits[0] == '0') continue;
        // The digits were checked above and are at most two, so std::stoi cannot throw or overflow
        // here.
        int stage = std::stoi(digits);
        if (stage <= 15) return stage;
    }
    return -1;
}

// The set takes the top four bits and the index the low twelve. Set 2, index 5 gives 0x2005.
// Callers keep the set below kVkMaxSets (16), so the code never reaches kVkNoLocation unless the
// index is 0xFFF, and member indices stop below that.
std::uint16_t LocationCode(std::uint32_t set, std::uint32_t index) {
    return static_cast<std::uint16_t>((set << 12) | (index & 0xFFF));
}

} // namespace

// ---- loading ------------------------------------------------------------------------------------

cShader* VulkanRenderer::LoadShader(const char* vertexText, const char* pixelText, const char* vertexName,
                                    const char* pixelName) {
    // Binary SPIR-V must come through LoadShaderSPIRV, because this path treats both inputs as
    // GLSL text.
    if (StartsWithSpirvMagic(vertexText) || StartsWithSpirvMagic(pixelText)) {
        RendererReport("Error", __FILE__, __LINE__,
                       "LoadShader() does not support SPIRV shaders, use LoadShaderSPIRV() instead");
        return nullptr;
    }
    std::unique_ptr<cShader> shader(new cShader());
    shader->vertexName.Assign(vertexName);
    shader->pixelName.Assign(pixelName);
    // A null text becomes empty, so the compile step reports the error rather than the string code
    // crashing.
    std::string vertex = vertexText ? vertexText : "";
    std::string pixel = pixelText ? pixelText : "";
    // A source without a version directive is compiled as GLSL 110.
    if (vertex.find("#version ") == std::string::npos) vertex.insert(0, "#version 110\n");
    if (pixel.find("#version ") == std::string::npos) pixel.insert(0, "#version 110\n");
    // Checked before any editing, because this decides between compiling the sources as written
    // (kind 2) and adding layout definitions (kind 1).
    bool ownLayouts = HasOwnLayouts(vertex) || HasOwnLayouts(pixel);
    RemovePrecisionWords(vertex);
    RemovePrecisionWords(pixel);
    shader->vertexSource.Assign(vertex.c_str());
    shader->pixelSource.Assign(pixel.c_str());
    shader->flags |= kShaderFromScript;
    // The lighting and fog hooks are found by plain text search. The flags they set feed
    // IsTemplate and the lighting variants built later.
    if (vertex.find(kVSLightingHook) != std::string::npos) shader->flags |= kShaderVSLighting;
    if (pixel.find(kPSLightingHook) != std::string::npos) shader->flags |= kShaderPSLighting;
    if (pixel.find(kApplyFogHook) != std::string::npos) shader->flags |= kShaderApplyFog;
    // A template is never compiled here. Only its generated variants reach ConvertShaderToSPIRV,
    // and they need the automatic layouts, so explicit layouts are refused.
    if (shader->IsTemplate()) {
        if (ownLayouts) {
            RendererReport(
                "Error", __FILE__, __LINE__,
                "Failed to load shader, defining variable layout locations and bindings is not "
                "compatible with the functions GetVSLighting, GetPSLighting, and ApplyFog. You can "
                "leave out the layout locations and bindings and QEL will define them internally");
            return nullptr;
        }
        // Templates are never drawn; their lighting variants are built when asked for.
        shader->flags |= kShaderValid;
        return shader.release();
    }
    // Kind 2 compiles the sources with their own layouts, and kind 1 first adds layout
    // definitions.
    ConvertShaderToSPIRV(shader.get(), ownLayouts ? 2 : 1);
    if (shader->IsValid()) InternalEnumerateShaderResources(shader.get());
    // Either step can clear kShaderValid. Reflection runs only on modules that were made.
    if (!shader->IsValid()) {
        // DeleteShader marks the back-end record for the sweep and detaches it. The unique_ptr
        // then destroys the cShader itself when this scope ends.
        DeleteShader(shader.get());
        return nullptr;
    }
    return shader.release();
}

cShader* VulkanRenderer::LoadShaderSPIRV(const std::uint32_t* vertexWords, std::uint32_t vertexSize,
                                         const std::uint32_t* pixelWords, std::uint32_t pixelSize) {
    // Sizes are in bytes, so under 4 means not even one word. The first word of each stage must be
    // the SPIR-V magic number.
    if (!vertexWords || !pixelWords || vertexSize < 4 || pixelSize < 4 || vertexWords[0] != 0x07230203u ||
        pixelWords[0] != 0x07230203u) {
        RendererReport("Error", __FILE__, __LINE__, "Failed to load shader \"%s\": %s", "SPIR-V",
                       "the code is not SPIR-V");
        return nullptr;
    }
    std::unique_ptr<cShader> shader(new cShader());
    shader->vertexName.Assign("SPIR-V");
    shader->pixelName.Assign("SPIR-V");
    shader->flags |= kShaderFromScript;
    // Kind 3 only makes and attaches an empty record, so the words can be copied into it before
    // kind 4 builds the modules from them.
    ConvertShaderToSPIRV(shader.get(), 3);
    VulkanShaderData* data = ShaderDataOf(shader.get());
    // The byte size is cut to whole words. A 10-byte size copies 2 words.
    data->vertexWords.assign(vertexWords, vertexWords + vertexSize / 4);
    data->pixelWords.assign(pixelWords, pixelWords + pixelSize / 4);
    ConvertShaderToSPIRV(shader.get(), 4);
    if (shader->IsValid()) InternalEnumerateShaderResources(shader.get());
    if (!shader->IsValid()) {
        DeleteShader(shader.get());
        return nullptr;
    }
    return shader.release();
}

// Kind 3 makes the record for code the caller fills in; kind 4 (internal) then makes the modules.
void VulkanRenderer::ConvertShaderToSPIRV(cShader* shader, int kind) {
    VulkanShaderData* data = ShaderDataOf(shader);
    // Every kind except 4 replaces the record. The old one is marked deleted and its pipelines are
    // dropped, but it lives on the list until ShaderResourceSweep finds no binding still using it.
    if (kind != 4) {
        if (data) {
            data->flags |= kVkShaderDeleted;
            DropShaderPipelines(shader);
        }
        // New records go to the head of the doubly linked list that the sweep and
        // DestroyAllShaderResources walk.
        data = new VulkanShaderData();
        data->next = shaderData_;
        if (shaderData_) shaderData_->previous = data;
        shaderData_ = data;
        shader->backEndData = data;
    }
    // The shader stays invalid until both modules exist, so every early return below leaves it
    // unusable.
    shader->flags &= ~kShaderValid;
    if (kind == 3) return;
    if (kind == 1 || kind == 2) {
        std::string vertex = shader->vertexSource.GetText();
        std::string pixel = shader->pixelSource.GetText();
        // Only kind 1 adds layout definitions. It needs the template's names, because variants
        // share the template's sources.
        if (kind == 1) {
            std::string vertexOut;
            std::string pixelOut;
            if (!AddLayoutDefinitions(vertex.c_str(), pixel.c_str(), &vertexOut, &pixelOut,
                                      TemplateVertexName(shader), TemplatePixelName(shader))) {
                ReportError("Failed to add layout definitions to shader");
                return;
            }
            vertex.swap(vertexOut);
            pixel.swap(pixelOut);
        }
        std::string log;
        // On failure the compiler log is kept in the shader's log fields even when shaderErrorMode
        // (2 or more) silences the report.
        if (!CompileGLSLToSPIRV(SpirvStage::Vertex, vertex, &data->vertexWords, &log)) {
            shader->vertexLog.Assign(log.c_str());
            if (shaderErrorMode < 2) {
                RendererReport("Error", __FILE__, __LINE__,
                               "Failed to convert vertex \"%s\" (based on \"%s\") shader to SPIRV: %s",
                               shader->vertexName.GetText(), TemplateVertexName(shader),
                               log.empty() ? "Unknown error" : log.c_str());
            }
            return;
        }
        if (!CompileGLSLToSPIRV(SpirvStage::Pixel, pixel, &data->pixelWords, &log)) {
            shader->pixelLog.Assign(log.c_str());
            if (shaderErrorMode < 2) {
                RendererReport("Error", __FILE__, __LINE__,
                               "Failed to convert pixel \"%s\" (based on \"%s\") shader to SPIRV: %s",
                               shader->pixelName.GetText(), TemplatePixelName(shader),
                               log.empty() ? "Unknown error" : log.c_str());
            }
            return;
        }
    } else if (kind != 4) {
        if (shaderErrorMode == 0) ReportError(("Unrecognised shader type: " + std::to_string(kind)).c_str());
        return;
    }
    VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    // Vulkan takes the code size in bytes, so the word count is multiplied by 4.
    info.codeSize = data->vertexWords.size() * 4;
    info.pCode = data->vertexWords.data();
    // If the vertex module fails, the pixel module is never attempted. The record keeps whatever
    // handles were made, and FreeShaderData destroys them later.
    if (vkCreateShaderModule(device_, &info, nullptr, &data->vertexModule) != VK_SUCCESS) {
        data->vertexModule = VK_NULL_HANDLE;
        if (shaderErrorMode < 2)
            RendererReport("Error", __FILE__, __LINE__, "Failed to compile SPIRV code from vertex shader");
        return;
    }
    info.codeSize = data->pixelWords.size() * 4;
    info.pCode = data->pixelWords.data();
    if (vkCreateShaderModule(device_, &info, nullptr, &data->pixelModule) != VK_SUCCESS) {
        data->pixelModule = VK_NULL_HANDLE;
        if (shaderErrorMode < 2)
            RendererReport("Error", __FILE__, __LINE__, "Failed to compile SPIRV code from pixel shader");
        return;
    }
    shader->flags |= kShaderValid;
}

void VulkanRenderer::InternalEnumerateShaderResources(cShader* shader) {
    VulkanShaderData* data = ShaderDataOf(shader);
    if (!data) return;
    // A record that already has set infos has been enumerated. Running again would duplicate
    // layouts and members, so the call is refused.
    if (!data->sets.empty()) {
        ReportError("InternalEnumerateShaderResources called on a shader that already has descriptor data");
        return;
    }
    // Returns void so failures can be written as "return fail(...)". It clears validity; whether
    // to report depends on the shaderErrorMode test given at each call.
    auto fail = [&](bool report, const std::string& message) {
        if (report) RendererReport("Error", __FILE__, __LINE__, "%s", message.c_str());
        shader->flags &= ~kShaderValid;
    };
    // Slots, image stages and the user-visible uniform tables are cleared first, so a failure part
    // way never leaves entries from an earlier shader.
    std::fill(std::begin(data->slots), std::end(data->slots), kVkNoLocation);
    std::fill(std::begin(data->imageStages), std::end(data->imageStages), kVkNoLocation);
    shader->uniformLocations.Clear();
    shader->constantsByLocation.DestroyAll();

    SpirvReflection stages[2];
    int error = 0;
    if (!ReflectSPIRV(data->vertexWords.data(), data->vertexWords.size(), &stages[0], &error)) {
        return fail(shaderErrorMode < 2, "SPIR-V Reflect VS module error: " + std::to_string(error));
    }
    if (!ReflectSPIRV(data->pixelWords.data(), data->pixelWords.size(), &stages[1], &error)) {
        return fail(shaderErrorMode < 2, "SPIR-V Reflect PS module error: " + std::to_string(error));
    }

    // Attributes.
    const std::vector<SpirvInput>& inputs = stages[0].inputs;
    // Attributes come from the vertex stage's inputs only, one per input, in reflection order.
    shader->AllocateAttributes(static_cast<std::uint32_t>(inputs.size()));
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (!inputs[i].supported) {
            return fail(shaderErrorMode == 0,
                        "Unsupported shader vertex input, only float, vec2, vec3, vec4 are supported");
        }
        if (inputs[i].name.empty()) {
            return fail(shaderErrorMode == 0,
                        "SPIRV shader does not contain variable names, it cannot be used by QEL");
        }
        ShaderAttribute& attribute = shader->attributes[i];
        // The input location is narrowed to 8 bits when stored.
        attribute.location = static_cast<std::uint8_t>(inputs[i].location);
        attribute.components = inputs[i].components;
        attribute.kind = ShaderAttributeKindOf(inputs[i].name.c_str());
        // Inputs whose names map to no known attribute kind keep a copy of their name, including
        // the terminator, so they can be matched by name later.
        if (attribute.kind == kAttributeOther) {
            attribute.name = new char[inputs[i].name.size() + 1];
            std::memcpy(attribute.name, inputs[i].name.c_str(), inputs[i].name.size() + 1);
        }
    }
    // Push constant blocks in either stage fail the shader.
    if (stages[0].pushConstantBlocks || stages[1].pushConstantBlocks) {
        return fail(shaderErrorMode == 0, "Shader push constants are not currently supported");
    }

    // Bindings of both stages; one binding number in both stages is one binding (the vertex
    // stage's block layout).
    struct Merged {
        // Points into the reflection results in stages, which outlive every use of this list in
        // this function.
        const SpirvBinding* binding;
        // Bit 1 for the vertex stage and bit 2 for the pixel stage.
        std::uint32_t stages;
    };
    std::vector<Merged> merged;
    std::uint32_t setCount = 0;
    for (int s = 0; s < 2; ++s) {
        for (const SpirvBinding& b : stages[s].bindings) {
            // Any resource that is neither a uniform block nor a combined sampler fails the shader
            // whatever shaderErrorMode is.
            if (b.kind == SpirvBindingKind::Other) {
                // Only blocks and combined samplers are ever written by this back end.
                return fail(true, "Shader resource \"" + b.name +
                                      "\" is not supported, only uniform blocks and samplers are supported");
            }
            // Location codes hold the set in four bits, so sets 16 and above could not be encoded.
            if (b.set >= kVkMaxSets) {
                return fail(true, "Invalid set index: " + std::to_string(b.set));
            }
            // setCount ends as the highest set number used plus one.
            setCount = std::max(setCount, b.set + 1);
            // A binding is matched by its set and binding number only. The vertex stage is scanned
            // first, so its block size and members are kept, and the pixel stage only adds its
            // stage bit.
            auto same = std::find_if(merged.begin(), merged.end(), [&](const Merged& m) {
                return m.binding->set == b.set && m.binding->binding == b.binding;
            });
            if (same != merged.end()) {
                same->stages |= 1u << s;
            } else {
                merged.push_back({&b, 1u << s});
            }
        }
    }
    // Set infos, block offsets and member indices are assigned in this order, set then binding.
    // Reflection order therefore does not change the location codes.
    std::stable_sort(merged.begin(), merged.end(), [](const Merged& a, const Merged& b) {
        return a.binding->set != b.binding->set ? a.binding->set < b.binding->set
                                                : a.binding->binding < b.binding->binding;
    });

    // Set numbers that no binding uses still get an empty info, and below an empty layout, because
    // the pipeline layout needs one entry per set up to the highest.
    data->sets.resize(setCount);
    GlobalShaderConstants& globals = ShaderGlobals();
    // Clamped to at least 1 so the rounding below never divides by zero.
    VkDeviceSize alignment =
        std::max<VkDeviceSize>(deviceProperties_.limits.minUniformBufferOffsetAlignment, 1);
    bool hasBlocks = false;
    // Per image stage, whether a shadow map or an ordinary sampler has claimed it so far in this
    // shader, so a clash is reported whichever is declared first.
    int shadowClaimed[16] = {};
    int textureClaimed[16] = {};
    std::vector<std::vector<VkDescriptorSetLayoutBinding>> layoutBindings(setCount);
    // Names seen per set, so that a name declared in both stages feeds both members.
    std::vector<std::vector<std::pair<std::string, std::uint16_t>>> names(setCount);
    for (const Merged& m : merged) {
        const SpirvBinding& b = *m.binding;
        VulkanDescriptorSetInfo& set = data->sets[b.set];
        VkShaderStageFlags stageBits = ((m.stages & 1) ? VK_SHADER_STAGE_VERTEX_BIT : 0) |
                                       ((m.stages & 2) ? VK_SHADER_STAGE_FRAGMENT_BIT : 0);
        VkDescriptorSetLayoutBinding lb{};
        lb.binding = b.binding;
        lb.descriptorCount = 1;
        lb.stageFlags = stageBits;
        if (b.kind == SpirvBindingKind::UniformBlock) {
            hasBlocks = true;
            lb.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
            VulkanUniformBlock block;
            // Each block starts at the next aligned offset in its set's buffer. With 100 bytes
            // used and an alignment of 64, the block goes at 128.
            std::uint32_t offset =
                static_cast<std::uint32_t>((set.dataSize + alignment - 1) / alignment * alignment);
            block.offset = static_cast<std::uint16_t>(offset);
            block.size = static_cast<std::uint16_t>(b.size);
            block.binding = static_cast<std::uint16_t>(b.binding);
            block.stages = static_cast<std::uint16_t>(m.stages);
            // Offsets and sizes are stored in 16 bits, so a set's data must end at or below
            // 0xFFFF.
            if (offset + b.size > 0xFFFF) return fail(true, "Shader uniform data is too large");
            set.dataSize = offset + b.size;
            set.blocks.push_back(block);
            for (const SpirvMember& sm : b.members) {
                VulkanUniformMember member;
                // Member offsets are absolute within the set's buffer, so uploads need no block
                // lookup.
                member.offset = static_cast<std::uint16_t>(offset + sm.offset);
                member.arrayStride = static_cast<std::uint16_t>(sm.arrayStride);
                // Array sizes above 0xFFFF are clamped to fit the 16-bit field.
                member.arraySize = static_cast<std::uint16_t>(std::min<std::uint32_t>(sm.arraySize, 0xFFFF));
                member.matrixStride = static_cast<std::uint8_t>(sm.matrixStride);
                member.type = sm.type;
                // Only float-based, square types can be uploaded.
                if (!sm.floatBased || !sm.square) {
                    if (shaderErrorMode < 2) {
                        RendererReport("Error", __FILE__, __LINE__, "%s",
                                       !sm.floatBased
                                           ? "Unsupported shader variable type, only float, vec2, vec3, "
                                             "vec4, mat2, mat3, and mat4 are supported"
                                           : "Unsupported shader variable type, only square matrices "
                                             "are supported");
                        member.type = 0;
                    }
                }
                // The index must fit the 12 bits of a location code.
                if (set.members.size() >= 0xFFF) return fail(true, "Shader has too many uniform values");
                std::uint16_t index = static_cast<std::uint16_t>(set.members.size());
                std::uint16_t code = LocationCode(b.set, index);
                const char* name = sm.name.c_str();
                // A name resolves in this order: an engine-wide global constant, which is attached
                // as the member's default; a built-in slot, which records this member's code;
                // otherwise a user uniform, registered once per name.
                if (QELShaderConstantValue* global = FindGlobalShaderConstant(name)) {
                    member.attached = global;
                    if (sm.name == "fogColor1") data->slots[kSlotFogColor1] = code;
                    if (sm.name == "fogColor2") data->slots[kSlotFogColor2] = code;
                } else if (std::uint32_t slot = BuiltinUniformSlotOf(name); slot != kSlotNone) {
                    // The first member with a built-in name claims the slot. A same-named member
                    // in the other stage is reached through the twin chain.
                    if (data->slots[slot] == kVkNoLocation) data->slots[slot] = code;
                    // Slots from kSlotUVBounds0 on get the shared bounds constant as their
                    // default, used whenever a draw binds nothing to them.
                    if (slot >= kSlotUVBounds0) member.attached = &globals.bounds;
                } else if (!shader->uniformLocations.FindByName(name)) {
                    // Registered as code plus one. Set 0, member 0 is stored as 1.
                    shader->uniformLocations.InsertByName(static_cast<std::uint32_t>(code) + 1, name);
                }
                // A name in both stages: the earlier member leads to this one.
                for (auto& seen : names[b.set]) {
                    if (seen.first == sm.name) {
                        std::uint16_t last = seen.second;
                        while (set.members[last].twin != kVkNoLocation) last = set.members[last].twin;
                        set.members[last].twin = index;
                    }
                }
                names[b.set].push_back({sm.name, index});
                set.members.push_back(member);
            }
        } else {
            // Image bindings are numbered per set in order of appearance. That index is the low
            // part of their location codes and of the views array in each set data.
            lb.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
            std::uint16_t index = static_cast<std::uint16_t>(set.imageBindings.size());
            set.imageBindings.push_back(static_cast<std::uint16_t>(b.binding));
            bool shadow = false;
            int stage = ImageStageOf(b.name, &shadow);
            if (stage >= 0) {
                if (shadow) {
                    // A shadow map always takes its stage's entry. An ordinary sampler on that
                    // stage is reported and left unused.
                    if (textureClaimed[stage] && shaderErrorMode < 2) {
                        RendererReport("Error", __FILE__, __LINE__,
                                       stage == 7
                                           ? "Cannot use texture stage 7, it is overriden by shadow mapping"
                                           : "Cannot use texture stage %d, it is overriden by cascade "
                                             "shadow mapping",
                                       stage);
                    }
                    shadowClaimed[stage] = 1;
                    data->imageStages[stage] = LocationCode(b.set, index);
                } else {
                    if (shadowClaimed[stage] && shaderErrorMode < 2) {
                        RendererReport("Error", __FILE__, __LINE__,
                                       stage == 7
                                           ? "Cannot use texture stage 7, it is overriden by shadow mapping"
                                           : "Cannot use texture stage %d, it is overriden by cascade "
                                             "shadow mapping",
                                       stage);
                    }
                    textureClaimed[stage] = 1;
                    // An ordinary sampler takes the stage only if no shadow map already holds it.
                    // It cannot overwrite a shadow map declared earlier.
                    if (!shadowClaimed[stage]) data->imageStages[stage] = LocationCode(b.set, index);
                }
            }
            // Counts every sampler binding, including names that map to no stage, and sizes the
            // per-draw image info array.
            ++data->imageTotal;
        }
        layoutBindings[b.set].push_back(lb);
    }

    std::vector<VkDescriptorSetLayout> layouts;
    // One layout per set number, empty ones included. If one fails, those made before it are kept
    // in the record for FreeShaderData to destroy.
    for (std::uint32_t s = 0; s < setCount; ++s) {
        VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
        info.bindingCount = static_cast<std::uint32_t>(layoutBindings[s].size());
        info.pBindings = layoutBindings[s].data();
        VkResult result = vkCreateDescriptorSetLayout(device_, &info, nullptr, &data->sets[s].layout);
        if (result != VK_SUCCESS) {
            data->sets[s].layout = VK_NULL_HANDLE;
            return fail(true, "Failed to create descriptor layout: " + std::to_string(result));
        }
        layouts.push_back(data->sets[s].layout);
    }
    VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    info.setLayoutCount = static_cast<std::uint32_t>(layouts.size());
    info.pSetLayouts = layouts.data();
    VkResult result = vkCreatePipelineLayout(device_, &info, nullptr, &data->pipelineLayout);
    if (result != VK_SUCCESS) {
        data->pipelineLayout = VK_NULL_HANDLE;
        return fail(true, "Failed to create pipeline layout: " + std::to_string(result));
    }
    // With no blocks and no samplers, BindShaderConstants returns at once and creates no binding
    // data.
    if (!hasBlocks && data->imageTotal == 0) data->flags |= kVkShaderNothingToBind;
    // As the OpenGL back end does: sprites with these read their rectangle per draw.
    if (data->slots[kSlotSpritePos] != kVkNoLocation || data->slots[kSlotSpriteSize] != kVkNoLocation) {
        // Set when either sprite rectangle slot is used.
        shader->flags |= kShaderReadsSpriteRect;
    }
}

// Nothing to rebuild: the modules never change, and new data under the same shader id would
// leave items' binding data on the old.
void VulkanRenderer::RecompileShader(cShader*) {}

// The record is not freed here. Bindings may still hold its descriptor sets, so the sweep frees it
// once no binding refers to it. Clearing backEndData makes later calls on this shader see no data.
void VulkanRenderer::DeleteShader(cShader* shader) {
    VulkanShaderData* data = ShaderDataOf(shader);
    if (!data) return;
    data->flags |= kVkShaderDeleted;
    DropShaderPipelines(shader);
    shader->backEndData = nullptr;
}

// The location is a code as built by LocationCode. For example, 0x2005 means set 2, member 5.
// Every twin of the member is attached too, so a name used in both stages gets the same default.
void VulkanRenderer::AttachShaderConstant(cShader* shader, int location, QELShaderConstantValue* constant) {
    VulkanShaderData* data = ShaderDataOf(shader);
    if (!data || location < 0) return;
    std::uint32_t set = static_cast<std::uint32_t>(location) >> 12;
    std::uint32_t index = static_cast<std::uint32_t>(location) & 0xFFF;
    if (set >= data->sets.size()) {
        RendererReport("Error", __FILE__, __LINE__, "Invalid set index: %d", static_cast<int>(set));
        return;
    }
    if (index >= data->sets[set].members.size()) {
        RendererReport("Error", __FILE__, __LINE__, "Invalid location index: %d for set: %d",
                       static_cast<int>(index), static_cast<int>(set));
        return;
    }
    for (std::uint16_t i = static_cast<std::uint16_t>(index); i != kVkNoLocation;
         i = data->sets[set].members[i].twin) {
        data->sets[set].members[i].attached = constant;
    }
}

// Always reports an error and returns kRendererNullArgument.
RendererResult VulkanRenderer::BindShaderConstantUpdates() {
    ReportError("BindShaderConstantUpdates currently not used");
    return kRendererNullArgument;
}

// Only marks the binding. ShaderResourceSweep frees it once none of its descriptor sets are in
// use.
void VulkanRenderer::DeleteShaderBindingData(ShaderBindingData handle) {
    if (handle) static_cast<VulkanShaderBinding*>(handle)->released = true;
}

// ---- descriptor sets ---------------------------------------------------------------------------

VulkanDescriptorSetData* VulkanRenderer::CreateDescriptorSetData(VulkanShaderData* data, std::uint32_t s) {
    // Each pool holds 16 sets, and handedOut counts the sets taken from the newest pool. The first
    // request, or one after 16, makes a new pool sized for 16 sets of this layout.
    VulkanDescriptorSetInfo& set = data->sets[s];
    if (set.pools.empty() || set.handedOut >= 16) {
        // At most two descriptor types, uniform buffers and combined samplers, are ever in a set.
        VkDescriptorPoolSize sizes[2];
        std::uint32_t count = 0;
        if (!set.blocks.empty()) {
            sizes[count++] = {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER,
                              16 * static_cast<std::uint32_t>(set.blocks.size())};
        }
        if (!set.imageBindings.empty()) {
            sizes[count++] = {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                              16 * static_cast<std::uint32_t>(set.imageBindings.size())};
        }
        VkDescriptorPoolCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
        info.maxSets = 16;
        info.poolSizeCount = count;
        info.pPoolSizes = sizes;
        VkDescriptorPool pool = VK_NULL_HANDLE;
        VkResult result = vkCreateDescriptorPool(device_, &info, nullptr, &pool);
        if (result != VK_SUCCESS) {
            RendererReport("Error", __FILE__, __LINE__, "Failed to create descriptor pool: %d", result);
            return nullptr;
        }
        set.pools.push_back(pool);
        set.handedOut = 0;
    }
    auto setData = std::make_unique<VulkanDescriptorSetData>();
    // A set with no uniform blocks has no buffer and no mapping, and its members are never
    // uploaded.
    if (set.dataSize) {
        VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
        info.size = set.dataSize;
        info.usage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
        info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        // The buffer lives in CPU-visible memory and stays mapped for its whole life, so uploads
        // are plain memcpy calls.
        VkResult result = allocator_->CreateBuffer(info, GpuMemoryUsage::CpuOnly, -1, &setData->buffer,
                                                   &setData->allocation);
        if (result != VK_SUCCESS) {
            RendererReport("Error", __FILE__, __LINE__, "Failed to create uniform buffer: %d", result);
            return nullptr;
        }
        VkDeviceSize alignment =
            std::max<VkDeviceSize>(deviceProperties_.limits.minUniformBufferOffsetAlignment, 1);
        // A misaligned buffer is refused and destroyed, since the block offsets were computed as
        // aligned from its start.
        if (setData->allocation->offset % alignment) {
            RendererReport("Error", __FILE__, __LINE__, "Uniform offset %d is not aligned to %d bytes",
                           static_cast<int>(setData->allocation->offset), static_cast<int>(alignment));
            DestroySetData(setData.release());
            return nullptr;
        }
        void* mapped = nullptr;
        result = allocator_->Map(setData->allocation, &mapped);
        if (result != VK_SUCCESS) {
            RendererReport("Error", __FILE__, __LINE__, "Failed to map uniform buffer: %d", result);
            DestroySetData(setData.release());
            return nullptr;
        }
        setData->mapped = static_cast<std::uint8_t*>(mapped);
        // Zero-filled, so members that are never written read as zero.
        std::memset(setData->mapped, 0, set.dataSize);
    }
    VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    // Always taken from the newest pool, whose count handedOut tracks.
    allocate.descriptorPool = set.pools.back();
    allocate.descriptorSetCount = 1;
    allocate.pSetLayouts = &set.layout;
    VkResult result = vkAllocateDescriptorSets(device_, &allocate, &setData->set);
    if (result != VK_SUCCESS) {
        RendererReport("Error", __FILE__, __LINE__, "Failed to create descriptor set: %d", result);
        DestroySetData(setData.release());
        return nullptr;
    }
    ++set.handedOut;
    ++descriptorSetCreations_;
    // One state per uniform member, all unbound, so the first upload writes every member that has
    // a constant.
    setData->members.resize(set.members.size());

    // Every image binding is written with the placeholder image, so no descriptor is used
    // unwritten. The views array records what each descriptor holds for the comparison in
    // BindShaderConstants.
    auto* placeholder = static_cast<VulkanImage*>(placeholderImage_);
    VkImageView view =
        placeholder && placeholder->Current() ? placeholder->Current()->samplingView : VK_NULL_HANDLE;
    setData->views.assign(set.imageBindings.size(), view);
    std::vector<VkDescriptorBufferInfo> buffers(set.blocks.size());
    std::vector<VkDescriptorImageInfo> images(set.imageBindings.size());
    std::vector<VkWriteDescriptorSet> writes;
    for (size_t i = 0; i < set.blocks.size(); ++i) {
        // Each block's descriptor covers its own range of the shared buffer.
        buffers[i] = {setData->buffer, set.blocks[i].offset, set.blocks[i].size};
        VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        write.dstSet = setData->set;
        write.dstBinding = set.blocks[i].binding;
        write.descriptorCount = 1;
        write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        write.pBufferInfo = &buffers[i];
        writes.push_back(write);
    }
    for (size_t i = 0; i < set.imageBindings.size(); ++i) {
        images[i] = {placeholder ? GetImageSampler(placeholder) : VK_NULL_HANDLE, view,
                     VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        write.dstSet = setData->set;
        write.dstBinding = set.imageBindings[i];
        write.descriptorCount = 1;
        write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        write.pImageInfo = &images[i];
        writes.push_back(write);
    }
    if (!writes.empty())
        vkUpdateDescriptorSets(device_, static_cast<std::uint32_t>(writes.size()), writes.data(), 0, nullptr);
    return setData.release();
}

// Cleared states have no bound constant, so the next user of this set data uploads every member
// afresh. The buffer contents are left as they are.
void VulkanRenderer::ResetSetData(VulkanDescriptorSetData* setData) {
    for (VulkanMemberState& state : setData->members) state = VulkanMemberState();
    setData->flags = 0;
}

// Descriptor sets are never freed one at a time; they go away when FreeShaderData destroys their
// pools.
void VulkanRenderer::DestroySetData(VulkanDescriptorSetData* setData) {
    if (!setData) return;
    ResetSetData(setData);
    // The set itself goes with its pool.
    if (setData->buffer) allocator_->DestroyBuffer(setData->buffer, setData->allocation);
    delete setData;
}

RendererResult VulkanRenderer::BindShaderConstants(void*, cShader* shader, ShaderConstantTable* itemConstants,
                                                   ShaderConstantTable* secondConstants,
                                                   const TextureStageList* stages, ShaderBindingData* slot) {
    VulkanShaderData* data = ShaderDataOf(shader);
    if (!data) return kRendererReported;
    // Nothing to bind, so the draw succeeds without any binding data.
    if (data->flags & kVkShaderNothingToBind) return kRendererSuccess;

    auto* binding = slot ? static_cast<VulkanShaderBinding*>(*slot) : nullptr;
    // A new binding is made when the item has none or its shader has been reloaded under a new id.
    // The old one is marked released so the sweep frees it.
    if (!binding || binding->shaderId != shader->id) {
        if (binding) binding->released = true;
        binding = new VulkanShaderBinding();
        binding->data = data;
        binding->shaderId = shader->id;
        binding->sets.resize(data->sets.size());
        binding->next = bindings_;
        if (bindings_) bindings_->previous = binding;
        bindings_ = binding;
        if (slot) *slot = binding;
    }

    // Nothing is bound; binding data without a slot goes as it would after a draw.
    auto refuse = [&] {
        // Refusing leaves any set data already taken in the in-use list, where the sweep recycles
        // it.
        if (!slot) binding->released = true;
        return kRendererReported;
    };
    bool rebindAll = (shader->flags & kShaderRebindAll) != 0;
    for (std::uint32_t s = 0; s < data->sets.size(); ++s) {
        VulkanDescriptorSetInfo& set = data->sets[s];
        VulkanShaderBinding::PerSet& per = binding->sets[s];
        // Sets with no members and no images keep a null current, and every later step skips them.
        per.current = nullptr;
        if (set.members.empty() && set.imageBindings.empty()) continue;
        VulkanDescriptorSetData* setData = nullptr;
        // Reuse order: this binding's own free list first, since its states still match the buffer
        // and unchanged constants are skipped; then the shader's shared free list, which was
        // reset; then a newly created set.
        if (!per.free.empty()) {
            setData = per.free.back();
            per.free.pop_back();
        } else if (!set.freeData.empty()) {
            setData = set.freeData.back();
            set.freeData.pop_back();
        } else {
            setData = CreateDescriptorSetData(data, s);
        }
        if (!setData) {
            RendererReport("Error", __FILE__, __LINE__, "Failed to create new desciptor set data");
            return refuse();
        }
        // Every call takes a set data distinct from those earlier draws this frame bound, so
        // writing to it never changes what they read. The sweep returns it only after a frame in
        // which it went unused.
        per.inUse.push_back(setData);
        per.current = setData;
        setData->flags |= kVkSetUsedThisFrame;
        // The bound mark is per draw, so it is cleared here. kShaderRebindAll forces every member
        // to upload again.
        for (VulkanMemberState& state : setData->members) {
            state.flags &= static_cast<std::uint8_t>(~kVkMemberBound);
            if (rebindAll) state.flags |= kVkMemberChanged;
        }
    }

    // Binds a constant to a member (and its twins) unless this draw already bound it.
    auto bindMember = [&](std::uint16_t code, QELShaderConstantValue* constant) {
        std::uint32_t s = code >> 12;
        if (s >= data->sets.size() || !binding->sets[s].current) return;
        VulkanDescriptorSetData* setData = binding->sets[s].current;
        // The size check stops a twin index past the states.
        for (std::uint16_t i = code & 0xFFF; i != kVkNoLocation && i < setData->members.size();
             i = data->sets[s].members[i].twin) {
            VulkanMemberState& state = setData->members[i];
            if (state.flags & kVkMemberBound) continue;
            state.flags |= kVkMemberBound;
            if (state.bound != constant) {
                state.bound = constant;
                state.flags |= kVkMemberChanged;
            }
        }
    };

    // Images.
    std::vector<VkDescriptorImageInfo> imageInfos(data->imageTotal);
    std::vector<VkWriteDescriptorSet> writes;
    // Each write's view, remembered only once the writes are sent: a refusal at a later stage
    // sends none, and the remembered views must stay what the descriptors hold.
    std::vector<std::pair<VkImageView*, VkImageView>> writtenViews;
    auto* placeholder = static_cast<VulkanImage*>(placeholderImage_);
    for (std::uint32_t stage = 0; stage < 16; ++stage) {
        std::uint16_t code = data->imageStages[stage];
        if (code == kVkNoLocation) continue;
        std::uint32_t s = code >> 12;
        VulkanDescriptorSetData* setData = binding->sets[s].current;
        if (!setData) continue;
        TextureSource* source =
            stages && stages->items && stage < stages->count ? stages->items[stage] : nullptr;
        auto* image = source ? static_cast<VulkanImage*>(source->GetTexture()) : nullptr;
        // An image with no current version or sampling view is treated as absent and replaced by
        // the placeholder.
        if (image && (!image->Current() || !image->Current()->samplingView)) image = nullptr;
        // Sampling the colour or depth image of the open render target is refused for the whole
        // draw.
        if (image && openTarget_ && (image == openTarget_->colour || image == openTarget_->depth)) {
            RendererReport("Error", __FILE__, __LINE__,
                           "Image %d cannot be used as a texture whilst it is currently being used with "
                           "SetRenderToImage",
                           static_cast<int>(source->GetImageId()));
            return refuse();
        }
        // Only images in the shader-read or attachment state may be sampled.
        if (image && image->Current()->state != kVkStateShaderRead &&
            image->Current()->state != kVkStateAttachment) {
            RendererReport("Error", __FILE__, __LINE__,
                           "Failed to use image %d as a texture, it is not ready for reading",
                           static_cast<int>(source->GetImageId()));
            return refuse();
        }
        VulkanImage* used = image ? image : placeholder;
        // With no placeholder either, the descriptor keeps its previous image.
        if (!used || !used->Current()) continue;
        VulkanImageVersion* version = used->Current();
        // The version is marked used this frame.
        version->flags |= kVkVersionUsedThisFrame;
        std::uint32_t index = code & 0xFFF;
        // A descriptor is rewritten only when it holds a different view. Repeated draws with the
        // same textures make no writes.
        if (setData->views[index] != version->samplingView) {
            writtenViews.emplace_back(&setData->views[index], version->samplingView);
            VkSampler sampler = GetImageSampler(used);
            // A sampler that could not be made: the placeholder's stands in (a null one is invalid).
            if (!sampler && placeholder) sampler = GetImageSampler(placeholder);
            imageInfos[writes.size()] = {sampler, version->samplingView,
                                         VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
            VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
            write.dstSet = setData->set;
            write.dstBinding = data->sets[s].imageBindings[index];
            write.descriptorCount = 1;
            write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
            write.pImageInfo = &imageInfos[writes.size()];
            writes.push_back(write);
        }
        // The stage's texture-bounds member is bound only for a real image, not for the
        // placeholder.
        std::uint16_t bounds = data->slots[kSlotTextureBounds0 + stage];
        if (image && bounds != kVkNoLocation) {
            if (QELShaderConstantValue* constant = source->GetTextureBoundsConstant())
                bindMember(bounds, constant);
        }
    }
    if (!writes.empty()) {
        vkUpdateDescriptorSets(device_, static_cast<std::uint32_t>(writes.size()), writes.data(), 0, nullptr);
        // Views are remembered only after the writes are sent, matching what the descriptors now
        // hold.
        for (const auto& [remembered, view] : writtenViews) *remembered = view;
    }

    // Item constants, then the second list: the first constant for a member wins.
    QELShaderConstantValue* world = BindListedShaderConstants(
        shader, itemConstants, secondConstants,
        [&](std::uint32_t builtin) {
            // Maps a built-in slot to its location code, or -1 when the shader lacks it.
            return data->slots[builtin] != kVkNoLocation ? static_cast<std::int32_t>(data->slots[builtin])
                                                         : -1;
        },
        [&](std::int32_t code, QELShaderConstantValue* constant) {
            // Only codes that fit 16 bits reach bindMember, which also drops set numbers the
            // shader lacks.
            if (code >= 0 && code < 0x10000) bindMember(static_cast<std::uint16_t>(code), constant);
        });

    // The active camera's constants.
    const CameraShaderConstants& camera = GetActiveCameraShaderConstants();
    CameraSlotConstant cameraSlots[kCameraSlotCount];
    GetCameraSlotConstants(cameraSlots);
    for (const auto& c : cameraSlots) {
        // Camera constants are bound after item constants, so a constant an item supplies for the
        // same member takes precedence.
        if (c.constant && data->slots[c.slot] != kVkNoLocation) bindMember(data->slots[c.slot], c.constant);
    }

    // World-view-projection (view-projection x world, the OpenGL back end's order) and
    // shadow-world-projection, kept by the shader: without a world matrix the last product stays.
    const struct {
        std::uint32_t slot;
        QELShaderConstantValue* projection;
    } products[] = {{kSlotWorldViewProj, camera.viewProj},
                    {kSlotShadowWorldProj, &ShaderGlobals().shadowProj}};
    // Example: with a mat4 world and a mat4 view-projection, the product is projection times world
    // and is bound. When the world is not a mat4, the last product is bound again. If the shader
    // has never had one, its element count is 0 and the member is skipped.
    for (std::size_t p = 0; p < 2; ++p) {
        std::uint16_t code = data->slots[products[p].slot];
        if (code == kVkNoLocation) continue;
        QELShaderConstantValue& product = data->products[p];
        if (IsMat4Constant(world) && IsMat4Constant(products[p].projection)) {
            float result[16];
            MultiplyMat4(products[p].projection->GetValues(), world->GetValues(), result);
            product.SetMatrix4(result);
        } else if (product.GetElementCount() == 0) {
            continue;
        }
        // The shader's own product is bound, so its change counter decides whether to upload
        // again.
        bindMember(code, &product);
    }

    // Uploads.
    VkCommandBuffer commands = main_[frameIndex_];
    // Uploads always happen, but descriptor sets are bound into the frame's command buffer only
    // while drawing.
    bool recording = (flags_ & kFlagDrawing) != 0;
    for (std::uint32_t s = 0; s < data->sets.size(); ++s) {
        VulkanDescriptorSetData* setData = binding->sets[s].current;
        if (!setData) continue;
        const VulkanDescriptorSetInfo& set = data->sets[s];
        for (size_t i = 0; i < set.members.size(); ++i) {
            const VulkanUniformMember& member = set.members[i];
            VulkanMemberState& state = setData->members[i];
            // A member this draw did not bind falls back to its attached default, and counts as
            // changed when that differs from the last upload.
            if (!(state.flags & kVkMemberBound) && state.bound != member.attached) {
                state.bound = member.attached;
                state.flags |= kVkMemberChanged;
            }
            QELShaderConstantValue* constant = state.bound;
            if (!constant) continue;
            // Skips members whose constant pointer and change counter match the last upload.
            if (!(state.flags & kVkMemberChanged) && constant->GetChangeCounter() == state.counter) continue;
            state.flags &= static_cast<std::uint8_t>(~kVkMemberChanged);
            state.counter = constant->GetChangeCounter();
            // Writes no more elements than the member declares or the constant holds. A 4-element
            // array given 2 values writes 2.
            std::uint32_t n = std::min<std::uint32_t>(member.arraySize, constant->GetElementCount());
            std::uint16_t floats = ShaderConstantFloatCount(member.type);
            const float* values = constant->GetValues();
            // A type with no float count is reported unless it is 0, the type given to unsupported
            // members.
            if (!floats || !values) {
                if (member.type)
                    RendererReport("Error", __FILE__, __LINE__, "Unrecognised shader constant type");
                continue;
            }
            // Only as much as the constant holds is read.
            n = std::min<std::uint32_t>(n, constant->GetAllocatedFloats() / floats);
            std::uint8_t* base = setData->mapped + member.offset;
            // Without a reflected stride, elements are packed tightly.
            std::uint32_t stride = member.arrayStride ? member.arrayStride : floats * 4u;
            // Matrices are copied column by column at the block's matrix stride. Columns are
            // kConstantMat2 plus 2, so mat2, mat3 and mat4 give 2, 3 and 4. A mat3 with a 16-byte
            // stride copies 12 bytes each to offsets 0, 16 and 32.
            if (member.type >= kConstantMat2) {
                std::uint32_t columns = member.type - kConstantMat2 + 2;
                for (std::uint32_t e = 0; e < n; ++e) {
                    for (std::uint32_t c = 0; c < columns; ++c) {
                        std::memcpy(base + e * stride + c * member.matrixStride,
                                    values + e * floats + c * columns, columns * 4u);
                    }
                }
            } else if (stride == floats * 4u) {
                std::memcpy(base, values, n * floats * 4u);
            } else {
                for (std::uint32_t e = 0; e < n; ++e)
                    std::memcpy(base + e * stride, values + e * floats, floats * 4u);
            }
            ++uniformCopies_;
        }
        if (recording) {
            // Each set is bound at its own set number.
            vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, data->pipelineLayout, s, 1,
                                    &setData->set, 0, nullptr);
        }
    }
    // The rebind-all request is consumed by this draw.
    shader->flags &= ~kShaderRebindAll;
    // Binding data with no slot to keep it is released, and the sweep frees it after its sets fall
    // idle.
    if (!slot) binding->released = true;
    return kRendererSuccess;
}

// Every set data, in use or free, is reset and given to the shader's shared free list for any item
// to take. Then the binding is unlinked and deleted.
void VulkanRenderer::FreeBinding(VulkanShaderBinding* binding) {
    for (size_t s = 0; s < binding->sets.size(); ++s) {
        for (auto* list : {&binding->sets[s].inUse, &binding->sets[s].free}) {
            for (VulkanDescriptorSetData* setData : *list) {
                ResetSetData(setData);
                binding->data->sets[s].freeData.push_back(setData);
            }
        }
    }
    if (binding->previous) binding->previous->next = binding->next;
    if (binding->next) binding->next->previous = binding->previous;
    if (bindings_ == binding) bindings_ = binding->next;
    delete binding;
}

// Only shared free set data is destroyed here, and destroying the pools frees all their descriptor
// sets. The sweep calls this only for records that no binding referred to.
void VulkanRenderer::FreeShaderData(VulkanShaderData* data) {
    for (VulkanDescriptorSetInfo& set : data->sets) {
        for (VulkanDescriptorSetData* setData : set.freeData) DestroySetData(setData);
        for (VkDescriptorPool pool : set.pools) vkDestroyDescriptorPool(device_, pool, nullptr);
        if (set.layout) vkDestroyDescriptorSetLayout(device_, set.layout, nullptr);
    }
    if (data->pipelineLayout) vkDestroyPipelineLayout(device_, data->pipelineLayout, nullptr);
    if (data->vertexModule) vkDestroyShaderModule(device_, data->vertexModule, nullptr);
    if (data->pixelModule) vkDestroyShaderModule(device_, data->pixelModule, nullptr);
    if (data->previous) data->previous->next = data->next;
    if (data->next) data->next->previous = data->previous;
    if (shaderData_ == data) shaderData_ = data->next;
    delete data;
}

// First pass: each binding marks its shader record as referenced and ages its sets. Sets used
// since the last sweep stay in use marked as used last frame; the rest move to the binding's free
// list.
void VulkanRenderer::ShaderResourceSweep() {
    for (VulkanShaderBinding* binding = bindings_; binding;) {
        VulkanShaderBinding* next = binding->next;
        binding->data->flags |= kVkShaderReferenced;
        // Taken before the sets move, so a released binding is freed only at a sweep that finds no
        // sets in use. One used in frame N moves its sets to free at sweep N+1 and is freed at
        // sweep N+2.
        bool empty = true;
        for (VulkanShaderBinding::PerSet& per : binding->sets) {
            if (!per.inUse.empty()) empty = false;
            std::vector<VulkanDescriptorSetData*> kept;
            for (VulkanDescriptorSetData* setData : per.inUse) {
                if (setData->flags & kVkSetUsedThisFrame) {
                    setData->flags = static_cast<std::uint16_t>((setData->flags & ~kVkSetUsedThisFrame) |
                                                                kVkSetUsedLastFrame);
                    kept.push_back(setData);
                } else {
                    setData->flags &= static_cast<std::uint16_t>(~kVkSetUsedLastFrame);
                    per.free.push_back(setData);
                }
            }
            per.inUse.swap(kept);
            per.current = nullptr;
        }
        if (binding->released && empty) FreeBinding(binding);
        binding = next;
    }
    for (VulkanShaderData* data = shaderData_; data;) {
        VulkanShaderData* next = data->next;
        // Second pass: a record survives unless deleted and unmarked. The mark is cleared each
        // time, so a deleted record goes at the first sweep with no binding referring to it.
        if (!(data->flags & kVkShaderDeleted) || (data->flags & kVkShaderReferenced)) {
            data->flags &= static_cast<std::uint8_t>(~kVkShaderReferenced);
        } else {
            FreeShaderData(data);
        }
        data = next;
    }
}

// Bindings go first so their set data returns to the shared free lists, which FreeShaderData then
// destroys.
void VulkanRenderer::DestroyAllShaderResources() {
    while (bindings_) FreeBinding(bindings_);
    while (shaderData_) FreeShaderData(shaderData_);
    // Shaders that outlive the renderer must not reach freed records.
    for (cShader* shader = GetShaderListHead(); shader; shader = shader->next) shader->backEndData = nullptr;
}

// ---- built-in shaders ---------------------------------------------------------------------------

cShader* VulkanRenderer::NewBuiltInShader(const char* name, const char* vertex, const char* pixel,
                                          std::uint32_t extraFlags) {
    // A built-in shader is returned even if compiling or reflection failed, with kShaderValid left
    // clear.
    cShader* shader = NewShaderRecord(name, vertex, pixel);
    shader->flags |= kShaderBuiltIn | extraFlags;
    ConvertShaderToSPIRV(shader, 1);
    if (shader->IsValid()) InternalEnumerateShaderResources(shader);
    return shader;
}

ShaderDialect VulkanRenderer::BuiltInShaderDialect() const {
    return ShaderDialect::Vulkan;
}

// ---- generated 3D shaders -------------------------------------------------------------------

cShader* VulkanRenderer::Generate3DShader(const MeshShaderFeatures* mesh) {
    if (!mesh) return nullptr;
    std::unique_ptr<cShader> shader(NewGeneratedShader(
        GenerateMeshShaderTexts(*mesh, GetShaderLightingSettings(), ShaderDialect::Vulkan), nullptr));
    // A generated template is returned uncompiled, like a loaded one.
    if (shader->IsTemplate()) return shader.release();
    ConvertShaderToSPIRV(shader.get(), 1);
    if (shader->IsValid()) InternalEnumerateShaderResources(shader.get());
    if (shader->IsValid()) return shader.release();
    DeleteShader(shader.get());
    return nullptr;
}

cShader* VulkanRenderer::GenerateInternal3DShader(cShader* base, int, int vertexLights, int pixelLights,
                                                  int shadows, int normalMap) {
    if (!base) return nullptr;
    std::unique_ptr<cShader> shader(NewGeneratedShader(
        GenerateLightingVariantTexts(base->vertexSource.GetText(), base->pixelSource.GetText(), base->flags,
                                     vertexLights, pixelLights, shadows, normalMap,
                                     GetShaderLightingSettings(), ShaderDialect::Vulkan),
        base));
    ConvertShaderToSPIRV(shader.get(), 1);
    if (shader->IsValid()) InternalEnumerateShaderResources(shader.get());
    if (shader->IsValid()) return shader.release();
    DeleteShader(shader.get());
    // Not yet a variant of the template: its destruction must not touch the template's list.
    shader->templateShader = nullptr;
    return nullptr;
}

} // namespace QEL
