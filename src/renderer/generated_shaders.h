#pragma once
// The texts of the shaders the renderer writes for 3D meshes without a script shader, and of the
// lighting variants that complete a template (generated, or a script shader declaring the same
// lighting and fog functions). Both back ends build from these texts; where they differ (clip
// depth 0..1 and inverted depth in Vulkan) the dialect says which form to write.

#include "renderer/builtin_shader_sources.h"
#include "renderer/renderer.h"
#include "renderer/shader.h"

#include <cstdint>
#include <string>

namespace QEL {

inline constexpr const char* kGenerated3DShaderName = "Generated 3D Shader";
inline constexpr const char* kInternalGenerated3DShaderName = "Internal Generated 3D Shader";

struct GeneratedShaderTexts {
    std::string vertex;
    std::string pixel;
    std::uint32_t flags = 0; // the template bits 0x400, 0x800, 0x1000 it declares
};

// The mesh's shader texts; a result with template bits is a template, never built itself.
GeneratedShaderTexts GenerateMeshShaderTexts(const MeshShaderFeatures& mesh,
                                             const ShaderLightingSettings& settings, ShaderDialect dialect);

// A template's texts completed for v vertex lights (0-8), p pixel lights (0-4), shadows in the
// settings' mode and smoothing, and the settings' fog.
GeneratedShaderTexts GenerateLightingVariantTexts(const std::string& vertex, const std::string& pixel,
                                                  std::uint32_t templateFlags, int vertexLights,
                                                  int pixelLights, int shadows, int normalMap,
                                                  const ShaderLightingSettings& settings,
                                                  ShaderDialect dialect);

// A new shader holding the texts under the generator's name. Without a template it is a mesh
// shader, marked valid untouched when its texts make it a template; with one it is that
// template's variant (taking its script flag). The back end builds what is not a template.
cShader* NewGeneratedShader(const GeneratedShaderTexts& texts, cShader* templateShader);

} // namespace QEL
