#pragma once
// The source texts of the engine's built-in shaders, in the engine's GLSL dialect (GLSL 1.10:
// attribute, varying, texture2D, gl_FragColor). Both back ends build from these; the few texts
// that differ between them come in two forms.

#include <cstdint>
#include <string>

namespace QEL {

enum class ShaderDialect { OpenGL2, Vulkan };

// Shader names of the built-in shaders.
inline constexpr const char* kDefaultColorShaderName = "Default Color Shader";
inline constexpr const char* kDefaultTexColorShaderName = "Default TexColor Shader";
inline constexpr const char* kDefaultFontShaderName = "Default Font Shader";
inline constexpr const char* kShadowShaderName = "Shadow Shader";
inline constexpr const char* kShadowAlphaMaskShaderName = "Shadow Alpha Mask Shader";
inline constexpr const char* kShadowBoneShaderName = "Shadow Bone Shader";
inline constexpr const char* kShadowBoneAlphaMaskShaderName = "Shadow Bone Alpha Mask Shader";
inline constexpr const char* kParticlesTexShaderName = "Default 3D Particles Tex Shader";
inline constexpr const char* kParticlesColorShaderName = "Default 3D Particles Color Shader";
inline constexpr const char* kDefaultQuadShaderName = "Default Quad Shader";
inline constexpr const char* kSkyBoxSunShaderName = "Default SkyBox Sun Shader";
inline constexpr const char* kSkyBoxShaderName = "Default SkyBox Shader";

// The full-screen quad vertex text: positions -1..1, uv 0 at the top, Y scaled by qel_invert.
const char* QuadVertexShaderSource();
// The sprite vertex text: qel_Ortho x position, colour and uv passed through.
const char* SpriteVertexShaderSource();

const char* DefaultColorVertexSource();
const char* DefaultColorPixelSource();
const char* DefaultTexColorPixelSource();
// Glyph coverage from the alpha channel (OpenGL 2) or the red channel (Vulkan).
const char* DefaultFontPixelSource(ShaderDialect dialect);
const char* ShadowVertexSource();
const char* ShadowPixelSource();
const char* ShadowAlphaMaskVertexSource();
const char* ShadowAlphaMaskPixelSource();
// Dual-quaternion skinning with both bone arrays sized to the bone count.
std::string ShadowBoneVertexSource(std::uint32_t boneCount, bool alphaMask);
const char* ParticlesTexVertexSource();
const char* ParticlesTexPixelSource();
const char* ParticlesColorVertexSource();
const char* ParticlesColorPixelSource();
const char* DefaultQuadPixelSource();
// The sky box at the far plane: z = w (OpenGL 2) or z = 0 with inverted depth (Vulkan).
const char* SkyBoxVertexSource(ShaderDialect dialect);
const char* SkyBoxPixelSource();
const char* SkyBoxSunVertexSource(ShaderDialect dialect);
const char* SkyBoxSunPixelSource();

} // namespace QEL
