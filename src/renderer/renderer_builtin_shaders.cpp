/*
 * Renderer factory methods that build each built-in shader by pairing a vertex source with a pixel
 * source and passing both, under the shader's name constant, to NewBuiltInShader. Shadow shaders
 * pass kShaderFromScript as the last argument and every other shader passes 0. The font and both
 * sky box shaders pick a source for BuiltInShaderDialect(), and the bone shadow shaders generate
 * their vertex source for a given bone count. The quad and sprite vertex sources are also handed
 * out on their own.
 */
#include "renderer/builtin_shader_sources.h"
#include "renderer/renderer.h"
#include "renderer/shader.h"

#include <string>

namespace QEL {

const char* Renderer::GetQuadVertexShaderSource() {
    return QuadVertexShaderSource();
}

const char* Renderer::GetSpriteVertexShaderSource() {
    return SpriteVertexShaderSource();
}

cShader* Renderer::CreateDefaultColorShader() {
    return NewBuiltInShader(kDefaultColorShaderName, DefaultColorVertexSource(), DefaultColorPixelSource(),
                            0);
}

cShader* Renderer::CreateDefaultTexColorShader() {
    // The textured colour shader reuses the sprite vertex source and only changes the pixel stage.
    return NewBuiltInShader(kDefaultTexColorShaderName, SpriteVertexShaderSource(),
                            DefaultTexColorPixelSource(), 0);
}

cShader* Renderer::CreateDefaultFontShader() {
    // Only the pixel stage depends on the dialect here; the vertex stage is the shared sprite
    // source.
    return NewBuiltInShader(kDefaultFontShaderName, SpriteVertexShaderSource(),
                            DefaultFontPixelSource(BuiltInShaderDialect()), 0);
}

cShader* Renderer::CreateShadowShader() {
    return NewBuiltInShader(kShadowShaderName, ShadowVertexSource(), ShadowPixelSource(), kShaderFromScript);
}

cShader* Renderer::CreateShadowAlphaMaskShader() {
    return NewBuiltInShader(kShadowAlphaMaskShaderName, ShadowAlphaMaskVertexSource(),
                            ShadowAlphaMaskPixelSource(), kShaderFromScript);
}

cShader* Renderer::CreateShadowBoneShader(std::uint32_t boneCount) {
    // The bone shadow vertex source is generated for this exact bone count, with the alpha-mask
    // switch off. The string stays alive until NewBuiltInShader returns.
    std::string vertex = ShadowBoneVertexSource(boneCount, false);
    return NewBuiltInShader(kShadowBoneShaderName, vertex.c_str(), ShadowPixelSource(), kShaderFromScript);
}

cShader* Renderer::CreateShadowBoneAlphaMaskShader(std::uint32_t boneCount) {
    // Same generated source as the plain bone shadow shader but with the alpha-mask switch on,
    // paired with the alpha-mask pixel stage.
    std::string vertex = ShadowBoneVertexSource(boneCount, true);
    return NewBuiltInShader(kShadowBoneAlphaMaskShaderName, vertex.c_str(), ShadowAlphaMaskPixelSource(),
                            kShaderFromScript);
}

cShader* Renderer::CreateDefault3DParticlesTexShader() {
    return NewBuiltInShader(kParticlesTexShaderName, ParticlesTexVertexSource(), ParticlesTexPixelSource(),
                            0);
}

cShader* Renderer::CreateDefault3DParticlesColorShader() {
    return NewBuiltInShader(kParticlesColorShaderName, ParticlesColorVertexSource(),
                            ParticlesColorPixelSource(), 0);
}

cShader* Renderer::CreateDefaultQuadShader() {
    return NewBuiltInShader(kDefaultQuadShaderName, QuadVertexShaderSource(), DefaultQuadPixelSource(), 0);
}

cShader* Renderer::CreateSkyBoxSunShader() {
    return NewBuiltInShader(kSkyBoxSunShaderName, SkyBoxSunVertexSource(BuiltInShaderDialect()),
                            SkyBoxSunPixelSource(), 0);
}

cShader* Renderer::CreateSkyBoxShader() {
    return NewBuiltInShader(kSkyBoxShaderName, SkyBoxVertexSource(BuiltInShaderDialect()),
                            SkyBoxPixelSource(), 0);
}

} // namespace QEL
