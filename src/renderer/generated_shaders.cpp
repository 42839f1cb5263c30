/*
 * Writes GLSL for 3D meshes in two stages. GenerateMeshShaderTexts turns a mesh's features into a
 * template pair whose main functions call GetVSLighting, GetPSLighting and ApplyFog. It places
 * kVSLightingHook, kPSLightingHook and kApplyFogHook where those calls are needed and records each
 * call used in the flags. GenerateLightingVariantTexts takes such a pair and appends the bodies of
 * those functions for a count of vertex and pixel lights, the shadow mapping mode and smoothing,
 * and the fog settings. NewGeneratedShader makes a shader record from either result. One code path
 * writes both OpenGL 2 and Vulkan text; they differ in depth range, declaration order and the
 * direction of the shadow comparison.
 */
#include "renderer/generated_shaders.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace QEL {

namespace {

// Each streamed piece becomes one line, because a newline is appended after it; streaming "" emits
// an empty line.
class Text {
public:
    Text& operator<<(const std::string& line) {
        text_ += line;
        text_ += '\n';
        return *this;
    }
    std::string& str() { return text_; }

private:
    std::string text_;
};

const char kTransformDQ[] = "vec3 transformDQ(vec3 p, vec4 q1, vec4 q2)\n"
                            "{\n"
                            "    p += 2.0 * cross(q1.xyz, cross(q1.xyz, p) + q1.w * p);\n"
                            "    p += 2.0 * (q1.w * q2.xyz - q2.w * q1.xyz + cross(q1.xyz, q2.xyz));\n"
                            "    return p;\n"
                            "}";

// Rotates by q1 only, with no translation. For example, Rotated("normal") gives "normal + 2.0 *
// cross(q1.xyz, cross(q1.xyz, normal) + q1.w * normal)", which is used for normals, tangents and
// binormals.
std::string Rotated(const char* v) {
    std::string s(v);
    return s + " + 2.0 * cross(q1.xyz, cross(q1.xyz, " + s + ") + q1.w * " + s + ")";
}

// The uv of a stage, scaled by its texture bounds when the image is padded.
std::string StageUV(const std::string& uv, bool padded, int stage) {
    // For example, ("uvVarying", true, 2) gives "(uvVarying * textureBounds2.xy +
    // textureBounds2.zw)".
    if (!padded) return uv;
    std::string bounds = "textureBounds" + std::to_string(stage);
    return "(" + uv + " * " + bounds + ".xy + " + bounds + ".zw)";
}

// Fixed offsets for smoothing levels 1 and 3. The four of level 1 are floats written out through
// FloatLiteral; the sixteen of level 3 are already GLSL text.
const float kOffsets1[4][2] = {{0.5785557f, 0.3818373f},
                               {-0.5812719f, -0.451035f},
                               {-0.4778019f, 0.4936384f},
                               {0.5724188f, -0.4114415f}};
const char* const kOffsets3[16] = {
    "vec2(-0.94201624, -0.39906216)", "vec2(0.94558609, -0.76890725)",  "vec2(-0.094184101, -0.92938870)",
    "vec2(0.34495938, 0.29387760)",   "vec2(-0.91588581, 0.45771432)",  "vec2(-0.81544232, -0.87912464)",
    "vec2(-0.38277543, 0.27676845)",  "vec2(0.97484398, 0.75648379)",   "vec2(0.44323325, -0.97511554)",
    "vec2(0.53742981, -0.47373420)",  "vec2(-0.26496911, -0.41893023)", "vec2(0.79197514, 0.19090188)",
    "vec2(-0.24188840, 0.99706507)",  "vec2(-0.81409955, 0.91437590)",  "vec2(0.19984126, 0.78641367)",
    "vec2(0.14383161, -0.14100790)"};

// The shortest GLSL literal that reads back as exactly this float (32 characters hold any).
std::string FloatLiteral(float value) {
    // std::to_chars without a precision writes the shortest round-trip form. A result with neither
    // '.' nor 'e' gets ".0", so 2.0f becomes "2.0" and stays a float literal in GLSL.
    char text[32];
    std::string literal(text, std::to_chars(text, text + sizeof text, value).ptr);
    if (literal.find_first_of(".e") == std::string::npos) literal += ".0";
    return literal;
}

int SampleCount(int smoothing) {
    // Smoothing 0 gives 1 sample, 1 and 2 give 4, and 3 and 4 give 16. The caller clamps smoothing
    // to 0..4 first.
    return smoothing == 0 ? 1 : (smoothing <= 2 ? 4 : 16);
}

// Declares pd0 .. pdN-1 for the smoothing level.
void DeclareOffsets(Text& t, int smoothing) {
    // Levels 2 and 4 derive per-pixel offsets from the world position pos, which is
    // GetPSLighting's parameter, so the text must go inside that function. fract gives 0..1, which
    // becomes -1..1 for level 2 and -2..2 for level 4. Level 0 declares nothing.
    if (smoothing == 1) {
        for (int i = 0; i < 4; ++i) {
            t << "        vec2 pd" + std::to_string(i) + " = vec2(" + FloatLiteral(kOffsets1[i][0]) + ", " +
                     FloatLiteral(kOffsets1[i][1]) + ");";
        }
    } else if (smoothing == 3) {
        for (int i = 0; i < 16; ++i) t << "        vec2 pd" + std::to_string(i) + " = " + kOffsets3[i] + ";";
    } else if (smoothing == 2 || smoothing == 4) {
        const char* spread = smoothing == 2 ? " * 2.0 - 1.0" : " * 4.0 - 2.0";
        t << "        float base = dot(floor(pos * 1000.0), vec3(0.0129898, 0.078233, 0.045164));";
        for (int i = 0; i < SampleCount(smoothing); ++i) {
            std::string n = std::to_string(i);
            t << "        float r" + n + " = sin(" + n + ".0 * 94.673 + base);";
            t << "        vec2 pd" + n + " = vec2(fract(r" + n + " * 43758.5453)" + spread + ", fract(r" + n +
                     " * 55204.6122)" + spread + ");";
        }
    }
}

// One depth comparison: 1 in shadow.
std::string Compare(const std::string& map, const std::string& uv, const std::string& pixelDepth,
                    bool vulkan) {
    // Returns 1 when the pixel is at or behind the stored depth. OpenGL tests pixelDepth - sample
    // against 0, and Vulkan tests sample - pixelDepth, which is the reverse.
    std::string sample = "texture2D(" + map + ", " + uv + ").r";
    return vulkan ? "step(0.0, " + sample + " - " + pixelDepth + ")"
                  : "step(0.0, " + pixelDepth + " - " + sample + ")";
}

std::string Mean(int n) {
    // Only 4 and 16 samples reach this: 1/4 is written as "0.25" and 1/16 as "0.0625".
    return n == 4 ? "0.25" : "0.0625";
}

} // namespace

GeneratedShaderTexts GenerateMeshShaderTexts(const MeshShaderFeatures& mesh,
                                             const ShaderLightingSettings& settings, ShaderDialect dialect) {
    // A normal map needs lighting, a stage-2 texture and normalMapStage. A light map needs a
    // stage-1 texture. Fog needs both the object's fog flag and a nonzero global fog mode.
    bool vulkan = dialect == ShaderDialect::Vulkan;
    bool lit = mesh.lit;
    bool normalMap = lit && mesh.stage[2] && mesh.normalMapStage;
    bool lightMap = mesh.stage[1] && mesh.lightMap;
    bool globalFog = settings.fogMode != 0;
    bool fog = mesh.objectFog && globalFog;
    std::string bones = std::to_string(mesh.boneCount);
    GeneratedShaderTexts out;

    Text v;
    v << "attribute vec3 position;";
    if (lit) {
        out.flags |= kShaderVSLighting;
        v << "attribute vec3 normal;"
          << "varying vec3 posVarying;"
          << "varying vec3 normalVarying;"
          << "varying vec3 lightVarying;" << kVSLightingHook << "";
        // A skinned mesh takes no world matrices: its bone transform yields world positions, which
        // only qel_ViewProj multiplies.
        if (!mesh.skinned)
            v << "uniform mat3 qel_WorldNormal;"
              << "uniform mat4 qel_World;";
        v << "uniform mat4 qel_ViewProj;";
        if (normalMap) {
            if (mesh.tangents)
                v << "attribute vec3 tangent;"
                  << "attribute vec3 binormal;";
            v << "varying vec3 tangentVarying;"
              << "varying vec3 binormalVarying;";
        }
    } else {
        // An unlit mesh gets the separate world matrix only when fog needs its world position.
        // Otherwise it uses the one combined matrix.
        v << "";
        if (fog) v << "varying vec3 posVarying;";
        if (mesh.skinned) {
            v << "uniform mat4 qel_ViewProj;";
        } else if (mesh.objectFog && globalFog) {
            v << "uniform mat4 qel_World;"
              << "uniform mat4 qel_ViewProj;";
        } else {
            v << "uniform mat4 qel_WorldViewProj;";
        }
    }
    if (mesh.uv)
        v << "attribute vec2 uv;"
          << "varying vec2 uvVarying;"
          << "uniform vec4 uvBounds0;";
    if (mesh.uv1)
        v << "attribute vec2 uv1;"
          << "varying vec2 uv1Varying;"
          << "uniform vec4 uvBounds1;";
    if (mesh.colors)
        v << "attribute vec4 color;"
          << "varying vec4 colorVarying;";
    if (mesh.skinned) {
        v << "attribute vec4 boneweights;"
          << "attribute vec4 boneindices;"
          << "uniform vec4 qel_bonequats1[" + bones + "];"
          << "uniform vec4 qel_bonequats2[" + bones + "];" << kTransformDQ;
    }
    v << "void main()"
      << "{";
    if (mesh.uv) v << "    uvVarying = uv * uvBounds0.xy + uvBounds0.zw;";
    if (mesh.uv1) v << "    uv1Varying = uv1 * uvBounds1.xy + uvBounds1.zw;";
    if (mesh.colors) v << "    colorVarying = color;";
    // Without tangent attributes, a tangent is built from the normal. Normals within 0.001 of
    // vertical take the x axis, signed by normal.y on OpenGL and positive on Vulkan; others take a
    // normalised perpendicular in the xz plane. The binormal is cross(normal, tangent) written out
    // with tangent.y = 0.
    if (normalMap && !mesh.tangents) {
        v << "    vec3 tangent;";
        v << std::string("    if (abs(normal.y) > 0.999) tangent = vec3(") +
                 (vulkan ? "abs(normal.y)" : "normal.y") + ", 0.0, 0.0);";
        v << "    else tangent = normalize(vec3(-normal.z, 0.0, normal.x));";
        v << "    vec3 binormal = normalize(vec3(normal.y * tangent.z, normal.z * tangent.x - normal.x * "
             "tangent.z, "
             "-normal.y * tangent.x));";
    }
    if (mesh.skinned) {
        // Emits "vec4 q1 = qel_bonequats1[int(boneindices.x)] * boneweights.x;" and then three
        // "+=" lines for y, z and w, and the same again for q2.
        for (int q = 1; q <= 2; ++q) {
            std::string name = "qel_bonequats" + std::to_string(q);
            std::string var = "q" + std::to_string(q);
            v << "    vec4 " + var + " = " + name + "[int(boneindices.x)] * boneweights.x;";
            for (const char* c : {"y", "z", "w"}) {
                v << "    " + var + " += " + name + "[int(boneindices." + c + ")] * boneweights." + c + ";";
            }
        }
        v << "    float len = 1.0 / length(q1);"
          << "    q1 *= len;"
          << "    q2 = (q2 - q1 * dot(q1, q2)) * len;";
        v << "    vec4 pos = vec4(transformDQ(position, q1, q2), 1.0);"
          << "    gl_Position = qel_ViewProj * pos;";
        // Normals and tangents are rotated by q1 without normalisation. lightVarying is computed
        // after posVarying, because it reads that varying.
        if (lit) {
            v << "    normalVarying = " + Rotated("normal") + ";"
              << "    posVarying = pos.xyz;";
            if (normalMap) {
                v << "    tangentVarying = " + Rotated("tangent") + ";"
                  << "    binormalVarying = " + Rotated("binormal") + ";";
            }
            v << "    lightVarying = GetVSLighting(normalVarying, posVarying);";
        } else if (fog) {
            v << "    posVarying = pos.xyz;";
        }
    } else if (lit) {
        v << "    vec4 pos = qel_World * vec4(position, 1.0);"
          << "    gl_Position = qel_ViewProj * pos;"
          << "    vec3 norm = normalize(qel_WorldNormal * normal);"
          << "    posVarying = pos.xyz;"
          << "    normalVarying = norm;";
        if (normalMap) {
            v << "    tangentVarying = normalize(qel_WorldNormal * tangent);"
              << "    binormalVarying = normalize(qel_WorldNormal * binormal);";
        }
        v << "    lightVarying = GetVSLighting(norm, posVarying);";
    } else if (mesh.objectFog && globalFog) {
        v << "    vec4 pos = qel_World * vec4(position, 1.0);"
          << "    gl_Position = qel_ViewProj * pos;"
          << "    posVarying = pos.xyz;";
    } else {
        v << "    gl_Position = qel_WorldViewProj * vec4(position, 1.0);";
    }
    v << "}";

    // The lighting and fog declarations are gathered apart, so Vulkan can put them before the
    // texture declarations and OpenGL after the colour varying.
    Text p;
    Text lighting;
    if (lit) {
        out.flags |= kShaderPSLighting;
        if (vulkan) {
            lighting << "varying vec3 posVarying;"
                     << "varying vec3 normalVarying;"
                     << "varying vec3 lightVarying;";
        } else {
            lighting << "varying vec3 normalVarying;"
                     << "varying vec3 lightVarying;"
                     << "varying vec3 posVarying;";
        }
        lighting << kPSLightingHook;
        if (normalMap) {
            lighting << "uniform sampler2D texture2;";
            if (mesh.padded[2]) lighting << "uniform vec4 textureBounds2;";
            lighting << "varying vec3 tangentVarying;"
                     << "varying vec3 binormalVarying;"
                     << "uniform vec2 qel_NormalScale;";
        }
    }
    if (fog) {
        out.flags |= kShaderApplyFog;
        // posVarying is declared here only for unlit meshes, because the lit branch already
        // declared it.
        if (!lit) lighting << "varying vec3 posVarying;";
        lighting << kApplyFogHook;
    }
    if (vulkan) p.str() += lighting.str();
    if (mesh.uv) {
        p << "varying vec2 uvVarying;";
        if (mesh.stage[0]) {
            p << "uniform sampler2D texture0;";
            if (mesh.padded[0]) p << "uniform vec4 textureBounds0;";
        }
    }
    // uv1Varying is needed by a stage-1 texture or by a normal map that reads uv1.
    if (mesh.uv1 && (mesh.stage[1] || normalMap)) p << "varying vec2 uv1Varying;";
    if (mesh.stage[1]) {
        p << "uniform sampler2D texture1;";
        if (mesh.padded[1]) p << "uniform vec4 textureBounds1;";
    }
    if (mesh.colors) p << "varying vec4 colorVarying;";
    if (!vulkan) p.str() += lighting.str();
    p << "uniform vec4 qel_MeshDiffuse;"
      << "uniform vec4 qel_MeshEmissive;";
    p << "void main()"
      << "{";
    // The blend colour starts as the vertex colour, or as white when the mesh has no colours.
    p << std::string("    vec4 blendTex = ") + (mesh.colors ? "colorVarying;" : "vec4(1.0, 1.0, 1.0, 1.0);");
    if (lit) {
        p << "    vec3 norm = normalize(normalVarying);";
        if (normalMap) {
            // The normal map reads uv1 only when the mesh has uv1 and no stage-1 texture,
            // otherwise uv, otherwise (0, 0). So a mesh with uv, uv1 and a stage-1 texture samples
            // the normal map through uvVarying.
            std::string uv =
                (mesh.uv1 && !mesh.stage[1]) ? "uv1Varying" : (mesh.uv ? "uvVarying" : "vec2(0.0)");
            p << "    vec3 normalmap = texture2D(texture2, " + StageUV(uv, mesh.padded[2], 2) +
                     " * qel_NormalScale).xyz * 2.0 - 1.0;";
            // The tangent, binormal and normal columns turn the map's -1..1 vector into the
            // surface normal.
            p << "    norm = mat3(normalize(tangentVarying), normalize(binormalVarying), norm) * normalmap;";
        }
        p << "    vec3 light = lightVarying + GetPSLighting(norm, posVarying);";
    } else {
        p << "    vec3 light = vec3(1.0, 1.0, 1.0);";
    }
    // A light map adds tex1.rgb to the light when lit and replaces it when unlit. Otherwise tex1
    // multiplies the blend colour by twice its value, so a texel of 0.5 leaves the colour
    // unchanged.
    if (mesh.stage[1]) {
        if (mesh.uv1) {
            p << "    vec4 tex1 = texture2D(texture1, " + StageUV("uv1Varying", mesh.padded[1], 1) + ");";
        } else if (mesh.uv) {
            p << "    vec4 tex1 = texture2D(texture1, " + StageUV("uvVarying", mesh.padded[1], 1) + ");";
        } else {
            p << "    vec4 tex1 = vec4(1.0, 1.0, 1.0, 1.0);";
        }
        if (lightMap) {
            p << (lit ? "    light += tex1.rgb;" : "    light = tex1.rgb;");
        } else {
            p << "    blendTex = blendTex * tex1 * 2.0;";
        }
    }
    if (mesh.uv && mesh.stage[0]) {
        p << "    vec4 texColor = texture2D(texture0, " + StageUV("uvVarying", mesh.padded[0], 0) + ");";
        // Texture, blend colour and light are multiplied together, then scaled by the diffuse
        // colour and offset by the emissive colour.
        p << "    vec4 color = texColor * blendTex * vec4(light, 1.0) * qel_MeshDiffuse + qel_MeshEmissive;";
    } else {
        p << "    vec4 color = blendTex * vec4(light, 1.0) * qel_MeshDiffuse + qel_MeshEmissive;";
    }
    // The alpha test runs on the final colour, after emissive, and before fog.
    if (mesh.alphaMask) p << "    if (color.a < 0.5) discard;";
    if (fog) p << "    color.rgb = ApplyFog(color.rgb, posVarying);";
    p << "    gl_FragColor = color;"
      << "}";
    out.vertex = std::move(v.str());
    out.pixel = std::move(p.str());
    return out;
}

GeneratedShaderTexts GenerateLightingVariantTexts(const std::string& vertex, const std::string& pixel,
                                                  std::uint32_t templateFlags, int vertexLights,
                                                  int pixelLights, int shadows, int normalMap,
                                                  const ShaderLightingSettings& settings,
                                                  ShaderDialect dialect) {
    bool vulkan = dialect == ShaderDialect::Vulkan;
    int m = settings.shadowMappingMode;
    // Smoothing is clamped to 0..4. Shadow mapping modes outside 1..3 produce no shadow text at
    // all.
    int s = std::clamp(settings.shadowSmoothing, 0, 4);
    bool shadow = shadows && m >= 1 && m <= 3;
    std::string vl = std::to_string(vertexLights);
    std::string pl = std::to_string(pixelLights);
    GeneratedShaderTexts out;
    // Only the template bits of the flags are passed on to the variant.
    out.flags = templateFlags & kShaderTemplateMask;

    Text v;
    // Everything below is appended after the template text, so the function bodies follow its
    // main.
    v.str() = vertex + "\n";
    if (templateFlags & kShaderVSLighting) {
        v << "uniform vec3 qel_LightAmbient;"
          << "uniform vec3 qel_DLightDir;"
          << "uniform vec3 qel_DLightColor;";
        if (vertexLights > 0)
            v << "uniform vec4 qel_VSLightPos[" + vl + "];"
              << "uniform vec4 qel_VSLightColor[" + vl + "];";
        if (shadow) {
            v << "uniform mat4 qel_ShadowProj;"
              << "varying vec4 shadowVarying;"
              << "varying float depth;";
            if (m == 3) {
                for (int n = 2; n <= 4; ++n) v << "uniform mat4 qel_Shadow" + std::to_string(n) + "Proj;";
                for (int n = 2; n <= 4; ++n) v << "varying vec3 shadow" + std::to_string(n) + "Varying;";
            }
        }
        v << "vec3 GetVSLighting( vec3 normal, vec3 pos )"
          << "{";
        // Vulkan's clip depth is already 0..1: only xy move.
        std::string mapped = vulkan ? ".xy" : ".xyz";
        // Modes 1 and 3 map shadow coordinates to 0..1 here. Mode 2 leaves that to the pixel
        // shader, which first divides by w.
        if (shadow) {
            v << "    shadowVarying = qel_ShadowProj * vec4(pos, 1.0);";
            if (m != 2) v << "    shadowVarying" + mapped + " = shadowVarying" + mapped + " * 0.5 + 0.5;";
            if (m == 3) {
                for (int n = 2; n <= 4; ++n) {
                    std::string var = "shadow" + std::to_string(n) + "Varying";
                    v << "    " + var + " = (qel_Shadow" + std::to_string(n) + "Proj * vec4(pos, 1.0)).xyz;";
                    v << "    " + var + mapped + " = " + var + mapped + " * 0.5 + 0.5;";
                }
            }
            // Reads gl_Position, so the template's main must set it before calling GetVSLighting.
            // This view depth selects the cascade and cuts off shadows beyond qel_ShadowParams.x.
            v << "    depth = gl_Position.w;";
        }
        v << "    vec3 light = qel_LightAmbient;";
        // The directional light is added here only without shadows and without a normal map. In
        // those two cases the pixel shader adds it instead.
        if (!shadow && !normalMap)
            v << "    light += max(dot(-qel_DLightDir, normal), 0.0) * qel_DLightColor;";
        // Attenuation is max(0, 1 - d² / range) to the fourth power, where the light's w holds the
        // range. For example, d² = range / 2 gives 0.5^4 = 0.0625.
        for (int i = 0; i < vertexLights; ++i) {
            std::string n = std::to_string(i);
            v << "    {"
              << "        vec3 dir = qel_VSLightPos[" + n + "].xyz - pos;"
              << "        float range = qel_VSLightPos[" + n + "].w;"
              << "        float atten = max(0.0, 1.0 - dot(dir, dir) / range);"
              << "        atten = atten * atten;"
              << "        atten = atten * atten;"
              << "        float intensity = max(0.0, dot(normalize(dir), normal));"
              << "        light += qel_VSLightColor[" + n + "].xyz * intensity * atten;"
              << "    }";
        }
        v << "    return light;"
          << "}";
    }

    Text p;
    p.str() = pixel + "\n";
    p << "uniform vec3 qel_DLightDir;"
      << "uniform vec3 qel_DLightColor;";
    if (templateFlags & kShaderPSLighting) {
        if (shadow) {
            p << "uniform sampler2D shadowMap;"
              << "varying vec4 shadowVarying;"
              << "varying float depth;"
              << "uniform vec4 qel_ShadowParams;";
            if (m == 3) {
                for (int n = 2; n <= 4; ++n) p << "uniform sampler2D shadowMap" + std::to_string(n) + ";";
                for (int n = 2; n <= 4; ++n) p << "varying vec3 shadow" + std::to_string(n) + "Varying;";
                p << "uniform vec4 qel_ShadowParams2;";
            }
        }
        if (pixelLights > 0)
            p << "uniform vec4 qel_PSLightPos[" + pl + "];"
              << "uniform vec4 qel_PSLightColor[" + pl + "];";
        // Pixel lights scale positions by 0.01 and range by 0.0001, and 0.01² = 0.0001. So d² /
        // range gives the same attenuation as the vertex lights.
        p << "vec3 GetPSLighting( vec3 normal, vec3 pos )"
          << "{"
          << "    float scale = 0.01;"
          << "    float scale2 = 0.0001;"
          << "    vec3 light = vec3(0.0, 0.0, 0.0);";
        if (shadow) {
            const char* sign = vulkan ? " + " : " - ";
            // The bias grows as the surface turns from the light: k = (1 - dotp)^4, and bias = y *
            // (10k + 1). So dotp = 1 gives y, and dotp near 0 gives about 11y. OpenGL subtracts
            // the bias from the pixel depth and Vulkan adds it.
            p << "    float dotp = dot(-qel_DLightDir, normal);"
              << "    if (dotp > 0.0)"
              << "    {"
              << "        vec3 dirLight = dotp * qel_DLightColor;"
              << "        float k = 1.0 - dotp;"
              << "        k = k * k;"
              << "        k = k * k;"
              << "        float bias = qel_ShadowParams.y * 10.0 * k + qel_ShadowParams.y;";
            DeclareOffsets(p, s);
            p << "        float shadow = 0.0;";
            int samples = SampleCount(s);
            if (m != 3) {
                p << "        vec3 uvz = shadowVarying.xyz;";
                if (m == 2) {
                    p << "        uvz = uvz / shadowVarying.w;";
                    p << (vulkan ? "        uvz.xy = uvz.xy * 0.5 + 0.5;" : "        uvz = uvz * 0.5 + 0.5;");
                }
                p << std::string("        float pixelDepth = uvz.z") + sign + "bias;";
                if (s == 0) {
                    p << "        shadow = " + Compare("shadowMap", "uvz.xy", "pixelDepth", vulkan) + ";";
                } else {
                    for (int i = 0; i < samples; ++i) {
                        p << "        shadow += " +
                                 Compare("shadowMap",
                                         "uvz.xy + pd" + std::to_string(i) + " * qel_ShadowParams.zw",
                                         "pixelDepth", vulkan) +
                                 ";";
                    }
                    p << "        shadow *= " + Mean(samples) + ";";
                }
                // Pixels deeper than qel_ShadowParams.x get no shadow.
                p << "        shadow *= step(0.0, qel_ShadowParams.x - depth);";
            } else {
                struct Cascade {
                    const char* limit;
                    const char* map;
                    const char* var;
                    const char* bias;
                };
                // The first limit the depth is below picks the map, tested in order from .w to .x.
                // A depth at or beyond every limit leaves shadow at 0, which means fully lit.
                const Cascade cascades[4] = {
                    {"qel_ShadowParams2.w", "shadowMap4", "shadow4Varying", "bias"},
                    {"qel_ShadowParams2.z", "shadowMap3", "shadow3Varying", "0.5 * bias"},
                    {"qel_ShadowParams2.y", "shadowMap2", "shadow2Varying", "0.25 * bias"},
                    {"qel_ShadowParams2.x", "shadowMap", "shadowVarying", "bias"}};
                for (int c = 0; c < 4; ++c) {
                    const Cascade& k = cascades[c];
                    p << std::string("        ") + (c ? "else if" : "if") + " (depth < " + k.limit + ")"
                      << "        {";
                    p << std::string("            float pixelDepth = ") + k.var + ".z" + sign + k.bias + ";";
                    std::string uv = std::string(k.var) + ".xy";
                    // Only the first three cascades are smoothed; the last uses a single
                    // comparison. dist = min(|stored - pixel| * 300, 1) shrinks the sample spread
                    // where the depths are close, so a difference of 0.001 gives 0.3.
                    if (c < 3 && s > 0) {
                        // Vulkan takes every sample of the level, OpenGL the first four.
                        int n = vulkan ? samples : 4;
                        p << "            float dist = min(abs(texture2D(" + std::string(k.map) + ", " + uv +
                                 ").r - pixelDepth) * 300.0, 1.0);";
                        for (int i = 0; i < n; ++i) {
                            p << "            shadow += " +
                                     Compare(k.map,
                                             uv + " + pd" + std::to_string(i) +
                                                 " * qel_ShadowParams.zw * dist",
                                             "pixelDepth", vulkan) +
                                     ";";
                        }
                        p << "            shadow *= " + Mean(n) + ";";
                    } else {
                        p << "            shadow = " + Compare(k.map, uv, "pixelDepth", vulkan) + ";";
                    }
                    p << "        }";
                }
            }
            // The directional light is reduced by the shadowed fraction.
            p << "        light += dirLight * (1.0 - shadow);"
              << "    }";
        } else if (normalMap) {
            // Without shadows, a normal map still needs the directional light here, because the
            // vertex shader skipped it.
            p << "    light += max(dot(-qel_DLightDir, normal), 0.0) * qel_DLightColor;";
        }
        for (int i = 0; i < pixelLights; ++i) {
            std::string n = std::to_string(i);
            p << "    {"
              << "        vec3 dir = (qel_PSLightPos[" + n + "].xyz - pos) * scale;"
              << "        float range = qel_PSLightPos[" + n + "].w * scale2;"
              << "        float atten = max(0.0, 1.0 - dot(dir, dir) / range);"
              << "        atten = atten * atten;"
              << "        atten = atten * atten;"
              << "        float intensity = max(0.0, dot(normalize(dir), normal));"
              << "        light += qel_PSLightColor[" + n + "].xyz * intensity * atten;"
              << "    }";
        }
        p << "    return light;"
          << "}";
    }
    if (templateFlags & kShaderApplyFog) {
        if (settings.fogMode) {
            bool same = settings.fogSunSameAsFogColor != 0;
            // qel_CameraPos is declared only if the template text does not already declare it.
            if (pixel.find("vec3 qel_CameraPos") == std::string::npos) p << "uniform vec3 qel_CameraPos;";
            p << "uniform vec2 fogRange;"
              << "uniform vec3 fogColor1;";
            if (!same) p << "uniform vec3 fogColor2;";
            p << "vec3 ApplyFog( vec3 color, vec3 pointPos )"
              << "{"
              << "    vec3 viewDir = qel_CameraPos - pointPos;"
              << "    float invDist = inversesqrt(dot(viewDir, viewDir));";
            // The cosine between the view direction and the light direction maps to about
            // 0.001..0.999. The fog colour leans to fogColor2 by sunPoint^24.
            if (!same) p << "    float sunPoint = dot(viewDir * invDist, qel_DLightDir) * 0.499 + 0.5;";
            // f is exactly 1 up to distance fogRange.x, so nearer colours are untouched. Beyond
            // that, f changes exponentially with fogRange.y.
            p << "    float f = exp(max(0.0, 1.0 / invDist - fogRange.x) * fogRange.y);";
            p << (same ? "    vec3 fogColor = fogColor1;"
                       : "    vec3 fogColor = mix(fogColor1, fogColor2, pow(sunPoint, 24.0));");
            p << "    return mix(fogColor, color, f);"
              << "}";
        } else {
            // With fog off, ApplyFog still exists and returns the colour unchanged, so templates
            // that call it still compile.
            p << "vec3 ApplyFog( vec3 color, vec3 pointPos )"
              << "{"
              << "    return color;"
              << "}";
        }
    }
    out.vertex = std::move(v.str());
    out.pixel = std::move(p.str());
    return out;
}

// A variant takes the internal name and inherits only the template's kShaderFromScript flag. A
// shader with no template takes the generated flags without kShaderFromScript, and is marked valid
// when IsTemplate holds.
cShader* NewGeneratedShader(const GeneratedShaderTexts& texts, cShader* templateShader) {
    const char* name = templateShader ? kInternalGenerated3DShaderName : kGenerated3DShaderName;
    cShader* shader = NewShaderRecord(name, texts.vertex.c_str(), texts.pixel.c_str());
    shader->templateShader = templateShader;
    if (templateShader) {
        shader->flags |= templateShader->flags & kShaderFromScript;
    } else {
        shader->flags = (shader->flags | texts.flags) & ~kShaderFromScript;
        if (shader->IsTemplate()) shader->flags |= kShaderValid;
    }
    return shader;
}

} // namespace QEL
