// The engine-dialect conversion, glslang compilation and SPIRV-Cross reflection: no device needed.
#include "renderer/builtin_shader_sources.h"
#include "renderer/generated_shaders.h"
#include "renderer/vulkan/vulkan_glsl.h"
#include "support/captured_reports.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using QELTest::CapturedReports;

using QEL::AddLayoutDefinitions;

// Converted carries AddLayoutDefinitions' return value in ok. The two converted texts are only
// worth checking when ok is true.
struct Converted {
    bool ok = false;
    std::string vertex;
    std::string pixel;
};

// The converter gets the fixed names "v.vs" and "p.ps". These are the names that the expected
// error messages in later tests quote.
Converted Convert(const std::string& vertex, const std::string& pixel) {
    Converted c;
    c.ok = AddLayoutDefinitions(vertex.c_str(), pixel.c_str(), &c.vertex, &c.pixel, "v.vs", "p.ps");
    return c;
}

// A substring test, so an expectation only has to match the fragment it cares about and not the
// whole converted text.
bool Has(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

// The "#version 110" line becomes "#version 450", and the blank lines right after it are dropped.
// Every line end, whether "\n" or "\r\n", comes out as "\r\n". The pixel source has no version
// line and no final newline, yet gains both.
TEST(VulkanGlslConvert, VersionLinesAndLineEnds) {
    CapturedReports capture;
    Converted c = Convert("#version 110\n\n\nvoid main()\r\n{\r\n}\n", "void main() {}");
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.vertex, "#version 450\r\nvoid main()\r\n{\r\n}\r\n");
    EXPECT_EQ(c.pixel, "#version 450\r\nvoid main() {}\r\n");
}

// Attributes and varyings are numbered apart, each from 0: position is input 0, and the vertex
// varyings a and uv take 0 and 1 in declaration order. A pixel varying takes the location of the
// vertex varying whose declaration matches once mediump is dropped. So uv gets 1 and a gets 0
// whatever their pixel order, and the trailing comment stays on the line.
TEST(VulkanGlslConvert, VaryingsMatchByDeclarationText) {
    CapturedReports capture;
    Converted c = Convert("attribute vec3 position;\nvarying vec4 a;\nvarying vec2 uv;\n",
                          "varying mediump vec2 uv; // comment\nvarying vec4 a;\n");
    ASSERT_TRUE(c.ok);
    EXPECT_TRUE(Has(c.vertex, "layout(location = 0) in vec3 position;\r\n"));
    EXPECT_TRUE(Has(c.vertex, "layout(location = 1) out vec2 uv;\r\n"));
    EXPECT_TRUE(Has(c.pixel, "layout(location = 1) in vec2 uv; // comment\r\n"));
    EXPECT_TRUE(Has(c.pixel, "layout(location = 0) in vec4 a;\r\n"));

    // Matching is by declaration text, so a name that differs fails the whole conversion. The
    // error quotes the pixel declaration without its "varying" keyword.
    c = Convert("varying vec2 uvVarying;\n", "varying vec2 uvVarying2;\n");
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(
        CapturedReports::LastError(),
        "Pixel shader \"p.ps\" has varying \"vec2 uvVarying2;\" that does not exist in the vertex shader");
}

// The limit is counted in vec4 slots: exactly 32 vec4 varyings convert, and a 33rd makes the
// conversion fail with the vertex file's name in the message.
TEST(VulkanGlslConvert, VaryingLimit) {
    CapturedReports capture;
    std::string vertex;
    for (int i = 0; i < 32; ++i) vertex += "varying vec4 v" + std::to_string(i) + ";\n";
    EXPECT_TRUE(Convert(vertex, "").ok);
    EXPECT_FALSE(Convert(vertex + "varying vec4 extra;\n", "").ok);
    EXPECT_EQ(CapturedReports::LastError(), "Vertex shader \"v.vs\" varyings exceed limit of 32 vec4");

    // A mat4 at 30 takes four locations: the next varying would be 34.
    std::string thirty;
    // Thirty vec4 varyings take locations 0 to 29, so the mat4 starts at 30.
    for (int i = 0; i < 30; ++i) thirty += "varying vec4 v" + std::to_string(i) + ";\n";
    // The mat4 starting at 30 is accepted. A float after it would start at 34 and is refused.
    EXPECT_TRUE(Convert(thirty + "varying mat4 m;\n", "").ok);
    EXPECT_FALSE(Convert(thirty + "varying mat4 m;\nvarying float f;\n", "").ok);
}

// Plain uniforms are gathered into one block per stage, in declaration order, with precision
// dropped (highp vec4 b becomes vec4 b). The block is written before the first other declaration.
// Bindings run across both stages: vertex block 0, sampler 1, pixel block 2. The block text uses
// "\n" while the converted source lines use "\r\n".
TEST(VulkanGlslConvert, UniformBlocksAndSamplers) {
    CapturedReports capture;
    Converted c =
        Convert("uniform mat4 a;\nattribute vec3 position;\nuniform highp vec4 b;\nuniform float c;\n",
                "uniform sampler2D texture0;\nuniform vec4 d;\nuniform vec2 e;\n");
    ASSERT_TRUE(c.ok);
    EXPECT_TRUE(Has(c.vertex, "layout(binding = 0) uniform AA\n{\n\tmat4 a;\n\tvec4 b;\n\tfloat c;\n};\n"
                              "layout(location = 0) in vec3 position;"));
    EXPECT_TRUE(Has(c.pixel, "layout(binding = 1) uniform sampler2D texture0;\r\n"
                             "layout(binding = 2) uniform AC\n{\n\tvec4 d;\n\tvec2 e;\n};\n"));

    // With no sampler, the pixel block takes binding 1 straight after the vertex block and is
    // named AB instead of AC. Block names here follow their binding: AA at 0, AB at 1, AC at 2.
    c = Convert("uniform float x;\n", "uniform vec4 y;\n");
    EXPECT_TRUE(Has(c.vertex, "uniform AA\n"));
    EXPECT_TRUE(Has(c.pixel, "layout(binding = 1) uniform AB\n"));
}

// Renames match whole words only, without regard to case, so TEXTURE2D changes but mytexture2d and
// myhighp do not. A space between a renamed word and its "(" is removed. A precision statement is
// raised to highp, while a mediump qualifier elsewhere is simply dropped.
TEST(VulkanGlslConvert, WordsAnywhere) {
    CapturedReports capture;
    const struct {
        const char* in;
        const char* out;
    } kCases[] = {
        {"a = texture2D(t, uv);", "a = texture(t, uv);"},
        {"a = TEXTURE2D (t, uv);", "a = texture(t, uv);"},
        {"a = texture2DLod(t, uv, 0.0);", "a = textureLod(t, uv, 0.0);"},
        {"a = mytexture2d(t);", "a = mytexture2d(t);"},
        {"precision mediump float;", "precision highp float;"},
        {"mediump vec4 x = vec4(0.0);", "vec4 x = vec4(0.0);"},
        {"float myhighp = 1.0;", "float myhighp = 1.0;"},
        {"gl_FragColor = vec4(1.0);", "openglFragColor = vec4(1.0);"},
    };
    // Each case stands alone in a pixel main with no varyings, so conversion must succeed. The
    // replaced line must appear followed by "\r\n".
    for (const auto& k : kCases) {
        Converted c = Convert("", std::string("void main()\n{\n") + k.in + "\n}\n");
        ASSERT_TRUE(c.ok) << k.in;
        EXPECT_TRUE(Has(c.pixel, std::string(k.out) + "\r\n")) << k.in << " -> " << c.pixel;
    }
    // Varying a exists only in the pixel shader (the vertex shader has just an attribute), so this
    // fails on the varying check whatever happens to gl_FragColor.
    Converted c =
        Convert("attribute vec3 position;\n", "varying vec4 a;\nvoid main()\n{\ngl_FragColor = a;\n}\n");
    EXPECT_FALSE(c.ok);
    // Using gl_FragColor inserts an out declaration at location 0, then a blank line, before main.
    // The body's tab indent is kept in the rewritten assignment.
    c = Convert("varying vec4 a;\n", "varying vec4 a;\nvoid main()\n{\n\tgl_FragColor = a;\n}\n");
    ASSERT_TRUE(c.ok);
    EXPECT_TRUE(Has(c.pixel, "layout(location = 0) out vec4 openglFragColor;\r\n\r\nvoid main()\r\n{\r\n"
                             "\topenglFragColor = a;\r\n"));
}

// Each built-in pair must convert, compile as both stages and reflect. The font pixel source and
// the two sky box vertex sources are asked for the Vulkan dialect.
TEST(VulkanSpirv, BuiltInSourcesCompileAndReflect) {
    CapturedReports capture;
    const struct {
        const char* vertex;
        const char* pixel;
    } kPairs[] = {
        {QEL::DefaultColorVertexSource(), QEL::DefaultColorPixelSource()},
        {QEL::SpriteVertexShaderSource(), QEL::DefaultTexColorPixelSource()},
        {QEL::SpriteVertexShaderSource(), QEL::DefaultFontPixelSource(QEL::ShaderDialect::Vulkan)},
        {QEL::QuadVertexShaderSource(), QEL::DefaultQuadPixelSource()},
        {QEL::ShadowVertexSource(), QEL::ShadowPixelSource()},
        {QEL::ShadowAlphaMaskVertexSource(), QEL::ShadowAlphaMaskPixelSource()},
        {QEL::ParticlesTexVertexSource(), QEL::ParticlesTexPixelSource()},
        {QEL::ParticlesColorVertexSource(), QEL::ParticlesColorPixelSource()},
        {QEL::SkyBoxVertexSource(QEL::ShaderDialect::Vulkan), QEL::SkyBoxPixelSource()},
        {QEL::SkyBoxSunVertexSource(QEL::ShaderDialect::Vulkan), QEL::SkyBoxSunPixelSource()},
    };
    std::string bones = QEL::ShadowBoneVertexSource(30, false);
    for (const auto& pair : kPairs) {
        std::string vertex;
        std::string pixel;
        ASSERT_TRUE(AddLayoutDefinitions(pair.vertex, pair.pixel, &vertex, &pixel, "v", "p"));
        std::vector<std::uint32_t> words;
        std::string log;
        // On failure the glslang log and the converted text are streamed into the message, so the
        // failing line can be seen.
        ASSERT_TRUE(QEL::CompileGLSLToSPIRV(QEL::SpirvStage::Vertex, vertex, &words, &log)) << log << vertex;
        ASSERT_TRUE(QEL::CompileGLSLToSPIRV(QEL::SpirvStage::Pixel, pixel, &words, &log)) << log << pixel;
        QEL::SpirvReflection reflection;
        int error = 0;
        // Reflection runs on words as the pixel compile left them.
        EXPECT_TRUE(QEL::ReflectSPIRV(words.data(), words.size(), &reflection, &error));
    }
}

// The source is already version 450 with explicit locations and bindings, so it goes straight to
// glslang without conversion. Reflection must then give the block layout glslang wrote into the
// module.
TEST(VulkanSpirv, MemberOffsetsComeFromTheModule) {
    std::vector<std::uint32_t> words;
    std::string log;
    ASSERT_TRUE(
        QEL::CompileGLSLToSPIRV(QEL::SpirvStage::Vertex,
                                "#version 450\nlayout(location = 2) in vec2 uv;\n"
                                "layout(location = 0) in vec3 position;\n"
                                "layout(binding = 3) uniform B { mat4 m; vec4 v[3]; float f; mat3 n; };\n"
                                "void main() { gl_Position = m * vec4(position, f) + v[2] + "
                                "vec4(n[0], uv.x); }\n",
                                &words, &log))
        << log;
    QEL::SpirvReflection r;
    int error = 0;
    ASSERT_TRUE(QEL::ReflectSPIRV(words.data(), words.size(), &r, &error));
    // Inputs come back ordered by location, not by declaration: position (location 0) is first
    // though it is declared after uv.
    ASSERT_EQ(r.inputs.size(), 2u);
    EXPECT_EQ(r.inputs[0].name, "position");
    EXPECT_EQ(r.inputs[0].components, 3);
    EXPECT_EQ(r.inputs[1].location, 2u);
    ASSERT_EQ(r.bindings.size(), 1u);
    const QEL::SpirvBinding& b = r.bindings[0];
    EXPECT_EQ(b.binding, 3u);
    // Trace of the layout: m takes 0 to 64. v[3] at stride 16 ends at 112, f sits at 112, and mat3
    // n is aligned up to 128 with three 16-byte columns. That makes the block 128 + 48 = 176
    // bytes.
    EXPECT_EQ(b.size, 176u);
    ASSERT_EQ(b.members.size(), 4u);
    const std::uint32_t offsets[] = {0, 64, 112, 128};
    const std::uint8_t types[] = {7, 4, 1, 6};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(b.members[i].offset, offsets[i]) << i;
        EXPECT_EQ(b.members[i].type, types[i]) << i;
    }
    EXPECT_EQ(b.members[1].arraySize, 3u);
    EXPECT_EQ(b.members[1].arrayStride, 16u);
    EXPECT_EQ(b.members[3].matrixStride, 16u);

    // An #include directive is not accepted by this compile: it fails and leaves a non-empty log.
    EXPECT_FALSE(QEL::CompileGLSLToSPIRV(QEL::SpirvStage::Pixel,
                                         "#version 450\n#include \"x.h\"\nvoid main(){}\n", &words, &log));
    EXPECT_FALSE(log.empty());
}

// Reads the command's standard output in 4096-byte chunks. A non-zero exit status puts "FAILED: "
// in front of the output, so a comparison against the empty string fails.
std::string RunTool(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        if (pclose(pipe) != 0) out = "FAILED: " + out;
    }
    return out;
}

// The first "key" : value after the position, before the end (npos when absent).
std::string JsonValueAfter(const std::string& json, size_t from, size_t end, const std::string& key) {
    // A match found past end belongs to a later JSON object, so it is treated as absent and the
    // result is an empty string.
    size_t at = json.find("\"" + key + "\" : ", from);
    if (at == std::string::npos || at > end) return "";
    // Skips the key plus its two quotes, the space, the colon and the next space. For "offset" (6
    // characters) that is 11 characters.
    at += key.size() + 5;
    // The value runs to the next comma or newline, so a string value keeps its quotes and a number
    // comes back as its digits.
    return json.substr(at, json.find_first_of(",\n", at) - at);
}

// Every built-in and generated module passes spirv-val, and what we reflect agrees with
// spirv-cross --reflect on the same module: input locations, block sizes, member offsets and
// strides.
TEST(VulkanSpirv, ReflectionAgreesWithTheTools) {
    CapturedReports capture;
    QELTest::TempDir dir;
    // Pairs are held as std::string because the bone source and the generated texts are strings,
    // not C literals.
    std::vector<std::pair<std::string, std::string>> pairs = {
        {QEL::DefaultColorVertexSource(), QEL::DefaultColorPixelSource()},
        {QEL::SpriteVertexShaderSource(), QEL::DefaultTexColorPixelSource()},
        {QEL::QuadVertexShaderSource(), QEL::DefaultQuadPixelSource()},
        {QEL::ShadowBoneVertexSource(30, true), QEL::ShadowAlphaMaskPixelSource()},
        {QEL::SkyBoxSunVertexSource(QEL::ShaderDialect::Vulkan), QEL::SkyBoxSunPixelSource()},
    };
    QEL::MeshShaderFeatures mesh;
    mesh.lit = mesh.uv = mesh.stage[0] = mesh.padded[0] = mesh.objectFog = true;
    QEL::ShaderLightingSettings settings;
    settings.fogMode = 1;
    settings.shadowMappingMode = 3;
    settings.shadowSmoothing = 1;
    // The mesh texts are generated first; the lighting variant is then derived from their vertex,
    // pixel and flags. Only the variant joins the pairs, as the sixth.
    QEL::GeneratedShaderTexts base = QEL::GenerateMeshShaderTexts(mesh, settings, QEL::ShaderDialect::Vulkan);
    QEL::GeneratedShaderTexts variant = QEL::GenerateLightingVariantTexts(
        base.vertex, base.pixel, base.flags, 3, 2, 1, 0, settings, QEL::ShaderDialect::Vulkan);
    pairs.push_back({variant.vertex, variant.pixel});
    // The counter runs across pairs and stages, giving each module its own file, m0 to m11.
    int file = 0;
    for (const auto& pair : pairs) {
        std::string texts[2];
        ASSERT_TRUE(
            AddLayoutDefinitions(pair.first.c_str(), pair.second.c_str(), &texts[0], &texts[1], "v", "p"));
        for (int stage = 0; stage < 2; ++stage) {
            std::vector<std::uint32_t> words;
            std::string log;
            ASSERT_TRUE(QEL::CompileGLSLToSPIRV(stage ? QEL::SpirvStage::Pixel : QEL::SpirvStage::Vertex,
                                                texts[stage], &words, &log))
                << log;
            std::string path = dir / ("m" + std::to_string(file++) + ".spv");
            // Each SPIR-V word is 4 bytes, so the byte length is words.size() * 4.
            ASSERT_TRUE(QELTest::WriteFile(
                path, std::string(reinterpret_cast<const char*>(words.data()), words.size() * 4)));
            // stderr is merged into the output, so any validator message, or a "FAILED: " prefix
            // from a non-zero exit, breaks the match with "".
            EXPECT_EQ(RunTool("spirv-val --target-env vulkan1.0 " + path + " 2>&1"), "") << texts[stage];
            std::string json = RunTool("spirv-cross " + path + " --reflect 2>&1");
            QEL::SpirvReflection r;
            int error = 0;
            ASSERT_TRUE(QEL::ReflectSPIRV(words.data(), words.size(), &r, &error));
            // Input locations are compared only for the vertex stage.
            if (stage == 0) {
                for (const QEL::SpirvInput& input : r.inputs) {
                    // The name is searched for after the "inputs" key. The next '}' bounds the
                    // object, so JsonValueAfter cannot pick up a later input's location.
                    size_t at = json.find("\"name\" : \"" + input.name + "\"", json.find("\"inputs\""));
                    ASSERT_NE(at, std::string::npos) << input.name;
                    size_t end = json.find('}', at);
                    EXPECT_EQ(JsonValueAfter(json, at, end, "location"), std::to_string(input.location));
                }
            }
            for (const QEL::SpirvBinding& b : r.bindings) {
                // Only uniform blocks have a block size and members to compare; bindings of any
                // other kind are skipped.
                if (b.kind != QEL::SpirvBindingKind::UniformBlock) continue;
                size_t ubo = json.find("\"name\" : \"" + b.name + "\"", json.find("\"ubos\""));
                ASSERT_NE(ubo, std::string::npos) << b.name;
                EXPECT_EQ(JsonValueAfter(json, ubo, json.find('}', ubo), "block_size"),
                          std::to_string(b.size));
                // Member lookups start at the first mention of the block name anywhere in the
                // output. Each member is taken as the first entry with its name after that point.
                size_t type = json.find("\"name\" : \"" + b.name + "\"");
                for (const QEL::SpirvMember& m : b.members) {
                    size_t at = json.find("\"name\" : \"" + m.name + "\"", type);
                    ASSERT_NE(at, std::string::npos) << m.name;
                    size_t end = json.find('}', at);
                    EXPECT_EQ(JsonValueAfter(json, at, end, "offset"), std::to_string(m.offset)) << m.name;
                    // Strides are compared only when reflection gives a non-zero one, so scalar
                    // and vector members check just the offset.
                    if (m.arrayStride) {
                        EXPECT_EQ(JsonValueAfter(json, at, end, "array_stride"),
                                  std::to_string(m.arrayStride));
                    }
                    if (m.matrixStride) {
                        EXPECT_EQ(JsonValueAfter(json, at, end, "matrix_stride"),
                                  std::to_string(m.matrixStride));
                    }
                }
            }
        }
    }
}

} // namespace
