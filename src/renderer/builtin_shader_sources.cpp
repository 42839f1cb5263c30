/*
 * Holds each built-in shader text as a raw-string constant and hands it out through one accessor
 * per shader. Accessors that take a ShaderDialect choose between a Vulkan text and an OpenGL 2
 * text. Only the bone shadow shader is assembled at call time, because its uniform arrays are
 * sized by the bone count. The particle pixel accessors reuse the default colour and
 * textured-colour pixel texts. Every returned pointer refers to static storage and stays valid for
 * the whole process.
 */
#include "renderer/builtin_shader_sources.h"

namespace QEL {

namespace {

// Maps x from -1..1 to u 0..1 and y from 1..-1 to v 0..1. For example, corner (-1, 1) gets uv (0,
// 0). Depth is fixed at 0.5, and qel_invert = -1 mirrors the quad vertically. Like the sprite
// text, it carries no #version line.
const char kQuadVertex[] = R"(attribute vec3 position;
varying vec2 uvVarying;
uniform float qel_invert;
void main()
{
    gl_Position = vec4(position.x, position.y * qel_invert, 0.5, 1.0);
    uvVarying = position.xy * vec2(0.5, -0.5) + 0.5;
}
)";

const char kSpriteVertex[] = R"(uniform mat4 qel_Ortho;
attribute vec3 position;
attribute vec4 color;
attribute vec2 uv;
varying vec2 uvVarying;
varying vec4 colorVarying;
void main()
{
    gl_Position = qel_Ortho * vec4(position, 1.0);
    uvVarying = uv;
    colorVarying = color;
}
)";

const char kColorVertex[] = R"(#version 110
uniform mat4 qel_Ortho;
attribute vec3 position;
attribute vec4 color;
varying vec4 colorVarying;
void main()
{
    gl_Position = qel_Ortho * vec4(position, 1.0);
    colorVarying = color;
}
)";

const char kColorPixel[] = R"(#version 110
varying vec4 colorVarying;
void main()
{
    gl_FragColor = colorVarying;
}
)";

const char kTexColorPixel[] = R"(#version 110
uniform sampler2D texture0;
varying vec2 uvVarying;
varying vec4 colorVarying;
void main()
{
    gl_FragColor = texture2D(texture0, uvVarying) * colorVarying;
}
)";

// Colour comes from the vertex. Coverage is read from the texture's alpha channel.
const char kFontPixelGL[] = R"(#version 110
uniform sampler2D texture0;
varying vec2 uvVarying;
varying vec4 colorVarying;
void main()
{
    gl_FragColor = vec4(colorVarying.rgb, colorVarying.a * texture2D(texture0, uvVarying).a);
}
)";

// Same as the OpenGL text, except coverage is read from the red channel.
const char kFontPixelVulkan[] = R"(#version 110
uniform sampler2D texture0;
varying vec2 uvVarying;
varying vec4 colorVarying;
void main()
{
    gl_FragColor = vec4(colorVarying.rgb, colorVarying.a * texture2D(texture0, uvVarying).r);
}
)";

const char kShadowVertex[] = R"(#version 110
uniform mat4 qel_ShadowWorldProj;
attribute vec3 position;
void main()
{
    gl_Position = qel_ShadowWorldProj * vec4(position, 1.0);
}
)";

// Depth only.
const char kShadowPixel[] = R"(#version 110
void main()
{
}
)";

// The uv is scaled twice. For example, uv 1.0 with uvBounds0 (0.5, 0.5, 0, 0) and textureBounds0
// (0.8, 0.8, 0, 0) becomes 0.4.
const char kShadowAlphaMaskVertex[] = R"(#version 110
uniform mat4 qel_ShadowWorldProj;
uniform vec4 uvBounds0;
uniform vec4 textureBounds0;
attribute vec3 position;
attribute vec2 uv;
varying vec2 uvVarying;
void main()
{
    gl_Position = qel_ShadowWorldProj * vec4(position, 1.0);
    uvVarying = (uv * uvBounds0.xy + uvBounds0.zw) * textureBounds0.xy + textureBounds0.zw;
}
)";

// Texels with alpha below 0.5 write no depth, so cut-out parts of a surface cast no shadow.
const char kShadowAlphaMaskPixel[] = R"(#version 110
uniform sampler2D texture0;
varying vec2 uvVarying;
void main()
{
    if (texture2D(texture0, uvVarying).a < 0.5) discard;
}
)";

// The #version line and projection go first. ShadowBoneVertexSource inserts the bone arrays
// between this head and the body.
const char kShadowBoneHead[] = R"(#version 110
uniform mat4 qel_ShadowProj;
)";

// Blends the four bones' quaternion pairs by weight. It then scales q1 to unit length and removes
// from q2 its part along q1. The text stops inside main without a closing brace, because
// ShadowBoneVertexSource may add the uv line before closing it.
const char kShadowBoneBody[] = R"(attribute vec3 position;
attribute vec4 boneweights;
attribute vec4 boneindices;
vec3 TransformDQ(vec3 p, vec4 q1, vec4 q2)
{
    p += 2.0 * cross(q1.xyz, cross(q1.xyz, p) + q1.w * p);
    p += 2.0 * (q1.w * q2.xyz - q2.w * q1.xyz + cross(q1.xyz, q2.xyz));
    return p;
}
void main()
{
    vec4 q1 = qel_bonequats1[int(boneindices.x)] * boneweights.x;
    q1 += qel_bonequats1[int(boneindices.y)] * boneweights.y;
    q1 += qel_bonequats1[int(boneindices.z)] * boneweights.z;
    q1 += qel_bonequats1[int(boneindices.w)] * boneweights.w;
    vec4 q2 = qel_bonequats2[int(boneindices.x)] * boneweights.x;
    q2 += qel_bonequats2[int(boneindices.y)] * boneweights.y;
    q2 += qel_bonequats2[int(boneindices.z)] * boneweights.z;
    q2 += qel_bonequats2[int(boneindices.w)] * boneweights.w;
    float len = 1.0 / length(q1);
    q1 *= len;
    q2 = (q2 - q1 * dot(q1, q2)) * len;
    vec3 pos = TransformDQ(position, q1, q2);
    gl_Position = qel_ShadowProj * vec4(pos, 1.0);
)";

const char kParticlesTexVertex[] = R"(#version 110
uniform mat4 qel_ViewProj;
attribute vec3 position;
attribute vec4 color;
attribute vec2 uv;
varying vec2 uvVarying;
varying vec4 colorVarying;
void main()
{
    gl_Position = qel_ViewProj * vec4(position, 1.0);
    uvVarying = uv;
    colorVarying = color;
}
)";

const char kParticlesColorVertex[] = R"(#version 110
uniform mat4 qel_ViewProj;
attribute vec3 position;
attribute vec4 color;
varying vec4 colorVarying;
void main()
{
    gl_Position = qel_ViewProj * vec4(position, 1.0);
    colorVarying = color;
}
)";

const char kQuadPixel[] = R"(#version 110
uniform sampler2D texture0;
varying vec2 uvVarying;
void main()
{
    gl_FragColor = texture2D(texture0, uvVarying);
}
)";

// Setting z = w makes depth exactly 1 after the perspective divide, so the sky lies on the far
// plane.
const char kSkyBoxVertexGL[] = R"(#version 110
uniform mat4 qel_World;
uniform mat4 qel_ViewProj;
uniform float horizonHeight;
uniform float objectScale;
attribute vec3 position;
varying vec2 horizonVarying;
void main()
{
    vec4 pos = qel_World * vec4(position, 1.0);
    gl_Position = qel_ViewProj * pos;
    gl_Position.z = gl_Position.w;
    horizonVarying.x = (pos.y - horizonHeight) * objectScale;
    horizonVarying.y = 0.0;
}
)";

// Same as the OpenGL text, but with z = 0 instead of z = w and no #version line.
const char kSkyBoxVertexVulkan[] = R"(uniform mat4 qel_World;
uniform mat4 qel_ViewProj;
uniform float horizonHeight;
uniform float objectScale;
attribute vec3 position;
varying vec2 horizonVarying;
void main()
{
    vec4 pos = qel_World * vec4(position, 1.0);
    gl_Position = qel_ViewProj * pos;
    gl_Position.z = 0.0;
    horizonVarying.x = (pos.y - horizonHeight) * objectScale;
    horizonVarying.y = 0.0;
}
)";

// horizon = (1 - min(horizonSize * x, 1))^2, where x is the scaled height above horizonHeight. At
// x = 0 the pixel is pure horizon colour. Once horizonSize * x reaches 1, it is pure sky colour.
const char kSkyBoxPixel[] = R"(#version 110
uniform vec3 skyColor;
uniform vec3 horizonColor;
uniform float horizonSize;
uniform sampler2D texture0;
varying vec2 horizonVarying;
void main()
{
    float horizon = 1.0 - min(horizonSize * horizonVarying.x, 1.0);
    horizon = horizon * horizon;
    vec3 color = mix(skyColor, horizonColor, horizon);
    gl_FragColor = vec4(color, 1.0);
}
)";

// horizonVarying.y is step(position.y, 0.0): 1 where the model's y is 0 or below, else 0. The two
// uv sets scale the model's xz by the two sunSize components around 0.5.
const char kSkyBoxSunVertexGL[] = R"(#version 110
uniform mat4 qel_World;
uniform mat4 qel_ViewProj;
uniform vec2 sunSize;
uniform float horizonHeight;
uniform float objectScale;
attribute vec3 position;
varying vec2 uvVarying;
varying vec2 uvVarying2;
varying vec2 horizonVarying;
void main()
{
    vec4 pos = qel_World * vec4(position, 1.0);
    gl_Position = qel_ViewProj * pos;
    gl_Position.z = gl_Position.w;
    horizonVarying.x = (pos.y - horizonHeight) * objectScale;
    horizonVarying.y = step(position.y, 0.0);
    uvVarying = position.xz * sunSize.x + 0.5;
    uvVarying2 = position.xz * sunSize.y + 0.5;
}
)";

const char kSkyBoxSunVertexVulkan[] = R"(uniform mat4 qel_World;
uniform mat4 qel_ViewProj;
uniform vec2 sunSize;
uniform float horizonHeight;
uniform float objectScale;
attribute vec3 position;
varying vec2 uvVarying;
varying vec2 uvVarying2;
varying vec2 horizonVarying;
void main()
{
    vec4 pos = qel_World * vec4(position, 1.0);
    gl_Position = qel_ViewProj * pos;
    gl_Position.z = 0.0;
    horizonVarying.x = (pos.y - horizonHeight) * objectScale;
    horizonVarying.y = step(position.y, 0.0);
    uvVarying = position.xz * sunSize.x + 0.5;
    uvVarying2 = position.xz * sunSize.y + 0.5;
}
)";

// Where horizonVarying.y is 1 and the first texture's red is 1, the colour becomes 1.5 * sunColor.
// The second texture adds a further fifth of the same difference, weighted by its red value.
const char kSkyBoxSunPixel[] = R"(#version 110
uniform vec3 skyColor;
uniform vec3 horizonColor;
uniform vec3 sunColor;
uniform float horizonSize;
uniform sampler2D texture0;
varying vec2 uvVarying;
varying vec2 uvVarying2;
varying vec2 horizonVarying;
void main()
{
    float horizon = 1.0 - min(horizonSize * horizonVarying.x, 1.0);
    horizon = horizon * horizon;
    vec3 color = mix(skyColor, horizonColor, horizon);
    vec3 sunColor2 = (sunColor * 1.5 - color) * horizonVarying.y;
    float s = texture2D(texture0, uvVarying).r;
    color += sunColor2 * s * s;
    float s2 = texture2D(texture0, uvVarying2).r;
    color += 0.2 * sunColor2 * s2;
    gl_FragColor = vec4(color, 1.0);
}
)";

} // namespace

const char* QuadVertexShaderSource() {
    return kQuadVertex;
}
const char* SpriteVertexShaderSource() {
    return kSpriteVertex;
}
const char* DefaultColorVertexSource() {
    return kColorVertex;
}
const char* DefaultColorPixelSource() {
    return kColorPixel;
}
const char* DefaultTexColorPixelSource() {
    return kTexColorPixel;
}

const char* DefaultFontPixelSource(ShaderDialect dialect) {
    return dialect == ShaderDialect::Vulkan ? kFontPixelVulkan : kFontPixelGL;
}

const char* ShadowVertexSource() {
    return kShadowVertex;
}
const char* ShadowPixelSource() {
    return kShadowPixel;
}
const char* ShadowAlphaMaskVertexSource() {
    return kShadowAlphaMaskVertex;
}
const char* ShadowAlphaMaskPixelSource() {
    return kShadowAlphaMaskPixel;
}

// For boneCount 30 the arrays read "uniform vec4 qel_bonequats1[30];" and "uniform vec4
// qel_bonequats2[30];". With alphaMask, the uv declarations come before the body and the uv
// assignment after it, and "}" always closes main.
std::string ShadowBoneVertexSource(std::uint32_t boneCount, bool alphaMask) {
    std::string count = std::to_string(boneCount);
    std::string text = kShadowBoneHead;
    text += "uniform vec4 qel_bonequats1[" + count + "];\n";
    text += "uniform vec4 qel_bonequats2[" + count + "];\n";
    if (alphaMask) {
        text += "uniform vec4 uvBounds0;\nuniform vec4 textureBounds0;\nattribute vec2 uv;\nvarying vec2 "
                "uvVarying;\n";
    }
    text += kShadowBoneBody;
    if (alphaMask)
        text +=
            "    uvVarying = (uv * uvBounds0.xy + uvBounds0.zw) * textureBounds0.xy + textureBounds0.zw;\n";
    text += "}\n";
    return text;
}

const char* ParticlesTexVertexSource() {
    return kParticlesTexVertex;
}
// Shares the default textured-colour pixel text.
const char* ParticlesTexPixelSource() {
    return kTexColorPixel;
}
const char* ParticlesColorVertexSource() {
    return kParticlesColorVertex;
}
// Shares the default colour pixel text.
const char* ParticlesColorPixelSource() {
    return kColorPixel;
}
const char* DefaultQuadPixelSource() {
    return kQuadPixel;
}

const char* SkyBoxVertexSource(ShaderDialect dialect) {
    return dialect == ShaderDialect::Vulkan ? kSkyBoxVertexVulkan : kSkyBoxVertexGL;
}

const char* SkyBoxPixelSource() {
    return kSkyBoxPixel;
}

const char* SkyBoxSunVertexSource(ShaderDialect dialect) {
    return dialect == ShaderDialect::Vulkan ? kSkyBoxSunVertexVulkan : kSkyBoxSunVertexGL;
}

const char* SkyBoxSunPixelSource() {
    return kSkyBoxSunPixel;
}

} // namespace QEL
