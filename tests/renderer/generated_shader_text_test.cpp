// The texts of the generated 3D shaders and their lighting variants, for both dialects.
#include "renderer/generated_shaders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace QEL;

namespace {

// Counts every match of what in text, overlapping ones included, because each search restarts one
// character after the last hit: Count("aaa", "aa") is 2. An empty text or a missing pattern gives
// 0.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// True when what occurs anywhere in text; the checks below use it for whole generated lines, so
// spacing and the trailing semicolon matter.
bool Has(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

// Builds mesh shader texts from feature sets and checks the declarations, flags and colour lines
// that each feature puts into the vertex and pixel texts.
TEST(GeneratedShaderText, MeshFeatures) {
    ShaderLightingSettings settings;
    MeshShaderFeatures skinned;
    skinned.lit = skinned.skinned = true;
    // The bone count becomes the size of both quaternion uniform arrays, so 30 here must appear as
    // [30] in each declaration.
    skinned.boneCount = 30;
    GeneratedShaderTexts t = GenerateMeshShaderTexts(skinned, settings, ShaderDialect::OpenGL2);
    EXPECT_TRUE(Has(t.vertex, "uniform vec4 qel_bonequats1[30];\nuniform vec4 qel_bonequats2[30];\n"));
    EXPECT_FALSE(Has(t.vertex, "qel_World"));
    // A lit mesh asks for lighting in both stages; the plain mesh below, with lit left off, gets
    // flags 0.
    EXPECT_EQ(t.flags, kShaderVSLighting | kShaderPSLighting);

    MeshShaderFeatures plain;
    plain.uv = plain.stage[0] = true;
    t = GenerateMeshShaderTexts(plain, settings, ShaderDialect::OpenGL2);
    EXPECT_EQ(t.flags, 0u);
    EXPECT_TRUE(Has(t.vertex, "gl_Position = qel_WorldViewProj * vec4(position, 1.0);"));
    // The unlit colour line still multiplies by light, so the pixel text always has a light term
    // for the stage-1 cases below to replace or add to.
    EXPECT_TRUE(
        Has(t.pixel,
            "vec4 color = texColor * blendTex * vec4(light, 1.0) * qel_MeshDiffuse + qel_MeshEmissive;"));

    // Light maps replace (unlit) or add to (lit) the light; other stage-1 images double blendTex.
    const struct {
        // Whether the mesh is lit, which picks between replacing and adding to light when a light
        // map is used.
        bool lit;
        bool lightMap;
        // The pixel line that the case must produce.
        const char* line;
    } kStageOne[] = {{false, true, "    light = tex1.rgb;"},
                     {true, true, "    light += tex1.rgb;"},
                     {false, false, "    blendTex = blendTex * tex1 * 2.0;"}};
    // Each case turns on the second UV set and stage 1; only lit and lightMap vary, so the
    // differing line comes from those two alone.
    for (const auto& k : kStageOne) {
        MeshShaderFeatures f;
        f.lit = k.lit;
        f.uv = f.uv1 = f.stage[1] = true;
        f.lightMap = k.lightMap;
        t = GenerateMeshShaderTexts(f, settings, ShaderDialect::OpenGL2);
        EXPECT_TRUE(Has(t.pixel, k.line)) << k.line;
        // Ties the doubling to the non-light-map case: in both light-map cases no "* 2.0;" may
        // appear anywhere in the pixel text.
        EXPECT_EQ(Has(t.pixel, "* 2.0;"), !k.lightMap) << k.line;
        EXPECT_TRUE(Has(t.pixel, "texture2D(texture1, uv1Varying)"));
    }

    // A normal map reads uvVarying when stage 1 holds an image.
    MeshShaderFeatures normal;
    // Stages 1 and 2 both hold images and stage 2 is the normal map, generated for Vulkan.
    normal.lit = normal.uv = normal.uv1 = normal.stage[1] = normal.stage[2] = normal.normalMapStage = true;
    t = GenerateMeshShaderTexts(normal, settings, ShaderDialect::Vulkan);
    EXPECT_TRUE(Has(t.pixel, "texture2D(texture2, uvVarying * qel_NormalScale)"));
    // The vertex text must derive a tangent from the normal, as it has no tangent input here.
    EXPECT_TRUE(Has(t.vertex, "tangent = vec3(abs(normal.y), 0.0, 0.0);"));
    // Vulkan declares the lighting inputs first.
    EXPECT_EQ(t.pixel.rfind("varying vec3 posVarying;\nvarying vec3 normalVarying;", 0), 0u);
}

// Turns mesh texts into lighting variants and checks the cascade order, sample counts, dialect
// differences and fog lines that the settings produce.
TEST(GeneratedShaderText, VariantsShadowsAndFog) {
    MeshShaderFeatures lit;
    lit.lit = lit.objectFog = true;
    ShaderLightingSettings settings;
    // Fog mode 1 with object fog on the mesh; shadow mode 3 is the setting under which the checks
    // below expect four cascades.
    settings.fogMode = 1;
    settings.shadowMappingMode = 3;
    settings.shadowSmoothing = 0;
    GeneratedShaderTexts t = GenerateMeshShaderTexts(lit, settings, ShaderDialect::OpenGL2);
    // The variant calls take the mesh texts' flags, so lighting code is added where the mesh asked
    // for it.
    std::uint32_t flags = t.flags;
    GeneratedShaderTexts gl =
        GenerateLightingVariantTexts(t.vertex, t.pixel, flags, 0, 0, 1, 0, settings, ShaderDialect::OpenGL2);
    // Four single-sample cascades with the biases 1, 0.5, 0.25 and 1.
    size_t a = gl.pixel.find("shadow4Varying.z - bias;");
    // The expected biases are 1 for cascade 4, 0.5 for cascade 3, 0.25 for cascade 2 and 1 again
    // for cascade 1 (shadowVarying).
    size_t b = gl.pixel.find("shadow3Varying.z - 0.5 * bias;");
    size_t c = gl.pixel.find("shadow2Varying.z - 0.25 * bias;");
    size_t d = gl.pixel.find("shadowVarying.z - bias;");
    // npos is the largest size_t, so a missing a, b or c already breaks the chain a < b < c < d;
    // only d needs its own check.
    EXPECT_TRUE(a < b && b < c && c < d && d != std::string::npos);
    // Smoothing 0 means one shadow-map read per cascade, four in all.
    EXPECT_EQ(Count(gl.pixel, "texture2D(shadowMap"), 4u);
    // OpenGL maps the shadow position from -1..1 to 0..1 in all three coordinates, depth included.
    EXPECT_TRUE(Has(gl.vertex, "shadowVarying.xyz = shadowVarying.xyz * 0.5 + 0.5;"));
    // Vulkan maps only xy and compares the other way.
    GeneratedShaderTexts vk =
        GenerateLightingVariantTexts(t.vertex, t.pixel, flags, 0, 0, 1, 0, settings, ShaderDialect::Vulkan);
    EXPECT_TRUE(Has(vk.vertex, "shadowVarying.xy = shadowVarying.xy * 0.5 + 0.5;"));
    EXPECT_TRUE(Has(vk.pixel, "shadow4Varying.z + bias;"));
    // Vulkan lights a pixel when the stored depth is not below the pixel depth, using step instead
    // of a comparison against a biased z.
    EXPECT_TRUE(Has(vk.pixel, "step(0.0, texture2D(shadowMap4, shadow4Varying.xy).r - pixelDepth)"));

    // Smoothing 3 in the cascades: OpenGL the first four samples, Vulkan all sixteen.
    settings.shadowSmoothing = 3;
    gl = GenerateLightingVariantTexts(t.vertex, t.pixel, flags, 0, 0, 1, 0, settings, ShaderDialect::OpenGL2);
    vk = GenerateLightingVariantTexts(t.vertex, t.pixel, flags, 0, 0, 1, 0, settings, ShaderDialect::Vulkan);
    // The offsets pd0 to pd15 exist only on Vulkan: on OpenGL pd3 is used three times and pd15 not
    // at all, while on Vulkan pd15 is used three times.
    EXPECT_EQ(Count(gl.pixel, "pd3 * qel_ShadowParams.zw * dist"), 3u);
    EXPECT_EQ(Count(gl.pixel, "pd15 * qel_ShadowParams.zw * dist"), 0u);
    EXPECT_EQ(Count(vk.pixel, "pd15 * qel_ShadowParams.zw * dist"), 3u);

    // The fog sun colour never set: fogColor1 only. A template's own camera position stays alone.
    settings.fogSunSameAsFogColor = 1;
    // The template declares qel_CameraPos itself, so the variant must not declare it a second
    // time.
    std::string pixel = "uniform vec3 qel_CameraPos;\n" + t.pixel;
    // The first two counts after flags show up below as the sizes of the vertex and pixel
    // light-position arrays: 2 and 1.
    gl = GenerateLightingVariantTexts(t.vertex, pixel, flags, 2, 1, 0, 0, settings, ShaderDialect::OpenGL2);
    EXPECT_FALSE(Has(gl.pixel, "fogColor2"));
    // One declaration only: the template's, with none added.
    EXPECT_EQ(Count(gl.pixel, "qel_CameraPos;"), 1u);
    EXPECT_TRUE(Has(gl.vertex, "uniform vec4 qel_VSLightPos[2];"));
    EXPECT_TRUE(Has(gl.pixel, "uniform vec4 qel_PSLightPos[1];"));
    settings.fogSunSameAsFogColor = 0;
    gl = GenerateLightingVariantTexts(t.vertex, t.pixel, flags, 0, 0, 0, 0, settings, ShaderDialect::OpenGL2);
    EXPECT_TRUE(Has(gl.pixel, "uniform vec3 fogColor2;"));
    // Without the template's line the generator supplies the declaration, again exactly once.
    EXPECT_EQ(Count(gl.pixel, "qel_CameraPos;"), 1u);
    settings.fogMode = 0;
    gl = GenerateLightingVariantTexts(t.vertex, t.pixel, flags, 0, 0, 0, 0, settings, ShaderDialect::OpenGL2);
    // Fog mode 0 leaves the fog step returning the colour unchanged.
    EXPECT_TRUE(Has(gl.pixel, "{\n    return color;\n}"));
}

// The fixed smoothing-1 offsets are written so that the compiler reads back the very floats.
TEST(GeneratedShaderText, SmoothingOneOffsetsReadBackExactly) {
    // The four smoothing-1 offsets that the generated text must read back as, bit for bit.
    const float kOffsets[4][2] = {{0.5785557f, 0.3818373f},
                                  {-0.5812719f, -0.451035f},
                                  {-0.4778019f, 0.4936384f},
                                  {0.5724188f, -0.4114415f}};
    MeshShaderFeatures lit;
    lit.lit = true;
    ShaderLightingSettings settings;
    settings.shadowMappingMode = 1;
    settings.shadowSmoothing = 1;
    for (ShaderDialect dialect : {ShaderDialect::OpenGL2, ShaderDialect::Vulkan}) {
        GeneratedShaderTexts t = GenerateMeshShaderTexts(lit, settings, dialect);
        GeneratedShaderTexts v =
            GenerateLightingVariantTexts(t.vertex, t.pixel, t.flags, 0, 0, 1, 0, settings, dialect);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            // Each offset is written as "vec2 pdN = vec2(x, y)"; parsing starts just after the
            // opening parenthesis.
            const std::string head = "vec2 pd" + std::to_string(i) + " = vec2(";
            size_t at = v.pixel.find(head);
            ASSERT_NE(at, std::string::npos);
            const char* text = v.pixel.c_str() + at + head.size();
            char* end = nullptr;
            const float x = std::strtof(text, &end);
            // The separator must be exactly ", " so that the second strtof starts at y.
            ASSERT_EQ(std::string(end, 2), ", ") << v.pixel.substr(at, 60);
            const float y = std::strtof(end + 2, &end);
            ASSERT_EQ(*end, ')') << v.pixel.substr(at, 60);
            // EXPECT_EQ, not EXPECT_FLOAT_EQ: the printed decimal must round back to the very same
            // float.
            EXPECT_EQ(x, kOffsets[i][0]) << v.pixel.substr(at, 60);
            EXPECT_EQ(y, kOffsets[i][1]) << v.pixel.substr(at, 60);
        }
    }
}

} // namespace
