// Drawing through the Vulkan back end on lavapipe: the built-in shaders against the OpenGL tests'
// reference frames, shader loading and its refusals, the pipeline cache and the per-draw
// constant binding. Validation is on: every test ends without a validation message.
#include "renderer/generated_shader_checks.h"
#include "renderer/render_reference.h"
#include "renderer/shader.h"
#include "renderer/shader_table.h"
#include "renderer/vulkan/vulkan_glsl.h"
#include "renderer/vulkan/vulkan_test_support.h"

#include <cstring>

using namespace QEL;
using namespace QELTest;

namespace {

// Each outer pass deletes one shader: the first in the list with no templateShader, or the head
// when every shader left has one. The loop ends only because deleting a shader takes it off the
// list that GetShaderListHead walks. Script shaders and default shaders go first, through their
// own calls.
void DestroyAllShaders() {
    DeleteAllScriptShaders();
    DestroyDefaultShaders();
    while (cShader* shader = GetShaderListHead()) {
        while (shader && shader->templateShader) shader = shader->next;
        delete (shader ? shader : GetShaderListHead());
    }
}

constexpr int kSize = 64;

// A "tint" vector constant in a table of its own, which lets go of it before it goes.
struct TintConstants {
    QELShaderConstantValue tint;
    ShaderConstantTable table{4};
    TintConstants(float r, float g, float b, float a) {
        tint.SetName("tint");
        tint.SetVector4(r, g, b, a);
        // The table is given tint's address, so this struct must live at least as long as any draw
        // that passes table.
        table.InsertByName(&tint, "tint");
    }
    ~TintConstants() { table.Clear(); }
};

class VulkanDraw : public VulkanTest {
protected:
    // The size is given in the constructor so that it is in place before VulkanTest::SetUp runs.
    VulkanDraw() {
        width_ = kSize;
        height_ = kSize;
    }

    void SetUp() override {
        VulkanTest::SetUp();
        // With no renderer the rest is left unset; TearDown checks renderer_ the same way.
        if (!renderer_) return;
        // Default shaders come first because the sprite layout is set up against texColor.
        InitDefaultShaders();
        ASSERT_NE(GetDefaultShaders().texColor, nullptr);
        ASSERT_TRUE(GetDefaultShaders().texColor->IsValid()) << CapturedReports::LastError();
        ASSERT_EQ(SetupSpriteVertexLayout(&layout_, GetDefaultShaders().texColor), 0);
        layout_.primitive = kPrimitiveTriangleStrip;
        // One vertex buffer serves the whole test; DrawQuad rewrites it through SetWindowQuad on
        // every call.
        ASSERT_EQ(renderer_->CreateVertices(sizeof(SpriteVertex), &quad_), 0);
        // Vulkan's clip space has y down and depth 0 at the (inverted) far plane: the 2D
        // projection turns y and puts the sprites at depth 0.5.
        const float flip[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0.5f, 1};
        ShaderGlobals().ortho.SetMatrix4(flip);
    }

    void TearDown() override {
        if (renderer_) {
            // Vertices and images are freed before the shaders, all while the renderer still
            // exists; the base fixture then tears the renderer down.
            renderer_->DeleteVertices(quad_);
            for (ImageHandle image : images_) renderer_->DeleteImage(image, 1);
            DestroyAllShaders();
        }
        VulkanTest::TearDown();
    }

    ImageHandle Upload(const RgbaImage& source, std::uint32_t flags) {
        // images_ is passed in so the handle joins the list that TearDown deletes.
        return UploadImage(renderer_, source, flags, images_);
    }

    // Rewrites the quad with the given colour and binds the image as stage 0; a null image gives
    // an empty stage list. It then draws with texColor or with the given shader. pipeline_ and
    // binding_ go in and come back on every call, so they carry from one draw to the next.
    void DrawQuad(ImageHandle image, float r = 1, float g = 1, float b = 1, float a = 1,
                  cShader* shader = nullptr, ShaderConstantTable* constants = nullptr) {
        ASSERT_EQ(SetWindowQuad(renderer_, quad_, r, g, b, a), 0);
        StageImage stage(image);
        TextureSource* stages[1] = {&stage};
        TextureStageList list{stages, image ? 1u : 0u};
        if (!shader) {
            shader = GetDefaultShaders().texColor;
        } else {
            // The test's own shaders keep y up: the quad faces away in Vulkan's clip space.
            state_.flags &= ~kRenderCullMask;
        }
        ASSERT_EQ(renderer_->BindPipeline(nullptr, shader, &state_, &layout_, &pipeline_), 0);
        ASSERT_EQ(renderer_->BindShaderConstants(nullptr, shader, constants, nullptr, &list, &binding_), 0);
        ASSERT_EQ(renderer_->DrawVertices(nullptr, quad_, -1), 0);
    }

    // Reads the full 64 x 64 frame as RGBA, 16384 bytes, with row y starting at y x 64 x 4.
    std::vector<std::uint8_t> Frame() { return Screen(0, 0, kSize, kSize); }

    void ExpectMatchesReference(const char* name, int tolerance, size_t allowed) {
        // tolerance is per channel, and allowed counts the values that may go beyond it.
        ExpectFrameMatchesReference(Frame(), kSize, kSize, name, tolerance, allowed, "actual_vulkan_");
    }

    cShader* Load(const char* vertex, const char* pixel) {
        // The names test.vs and test.ps reappear in conversion error messages, as
        // LoadShaderRefusals checks.
        return renderer_->LoadShader(vertex, pixel, "test.vs", "test.ps");
    }

    VertexLayout layout_;
    RenderState state_;
    VertexHandle quad_ = nullptr;
    // Handed back by BindPipeline; a stale value passed in is not followed, as
    // DeletedShadersKeepTheirPipelinesUntilAFrameWithoutUse shows.
    PipelineRef pipeline_ = nullptr;
    // Freed explicitly with DeleteShaderBindingData only in RefusedBindingsRememberNoStageViews.
    ShaderBindingData binding_ = nullptr;
    std::vector<ImageHandle> images_;
};

// z is fixed at 0.5 and y is left as given; this is the kind of test shader for which DrawQuad
// lifts culling.
const char kPlainVertex[] =
    "attribute vec3 position;\nvoid main() { gl_Position = vec4(position.xy, 0.5, 1.0); }\n";

} // namespace

// The OpenGL back end's reference frames hold for Vulkan too (lavapipe against llvmpipe).
TEST_F(VulkanDraw, TexturedQuadMatchesTheOpenGLReferenceFrames) {
    RgbaImage source;
    ASSERT_TRUE(ReadPam(ReferencePath("quad_source.pam"), source));
    renderer_->ClearRenderTarget(0, 0, 0, 0);
    // Nearest filtering: every value must be within 2 of the reference, with none allowed beyond.
    DrawQuad(Upload(source, kImageMinNearest | kImageMagNearest));
    ExpectMatchesReference("quad_nearest.pam", 2, 0);
    // Swap ends the frame, so the second draw starts a new one.
    renderer_->Swap();

    RgbaImage linear;
    ASSERT_TRUE(ReadPam(ReferencePath("linear_source.pam"), linear));
    renderer_->ClearRenderTarget(0, 0, 0, 0);
    DrawQuad(Upload(linear, 0));
    // At most 0.5 % of the pixels (edges) may differ by more than 2 in a channel.
    ExpectMatchesReference("quad_linear.pam", 2, kSize * kSize * 4 / 200);
    EXPECT_EQ(CapturedReports::Errors(), std::vector<std::string>());
}

TEST_F(VulkanDraw, VertexColourBlendsAndEmptyStagesReadThePlaceholder) {
    std::uint8_t white[4] = {255, 255, 255, 255};
    ImageHandle image = nullptr;
    ASSERT_EQ(renderer_->CreateImage2D(kImageFormatRGBA8, 1, 1, white, 0, &image), 0);
    images_.push_back(image);
    state_.flags |= kRenderBlend | kBlendSrcAlpha | (kBlendOneMinusSrcAlpha << kRenderDstBlendShift);
    renderer_->ClearRenderTarget(0, 0, 1, 1);
    DrawQuad(image, 1, 0, 0, 0.5f);
    std::vector<std::uint8_t> screen = Frame();
    // With white texels the quad carries its vertex colour (1, 0, 0, 0.5). Red is 1 x 0.5 + 0 x
    // 0.5, about 128; blue is 0 x 0.5 + 1 x 0.5, about 127; green is 0.
    EXPECT_NEAR(screen[0], 128, 1);
    EXPECT_EQ(screen[1], 0);
    EXPECT_NEAR(screen[2], 127, 1);
    renderer_->Swap();

    // No image: the 1 x 1 placeholder (transparent black) is read.
    state_ = RenderState();
    // Green clear and no blending: a green of 0 shows the quad overwrote the clear, and alpha 0
    // comes from the placeholder.
    renderer_->ClearRenderTarget(0, 1, 0, 1);
    DrawQuad(nullptr);
    screen = Frame();
    EXPECT_EQ(screen[0], 0);
    EXPECT_EQ(screen[1], 0);
    EXPECT_EQ(screen[3], 0);
}

TEST_F(VulkanDraw, PipelinesAreMadeOncePerKey) {
    std::uint8_t white[4] = {255, 255, 255, 255};
    ImageHandle image = nullptr;
    ASSERT_EQ(renderer_->CreateImage2D(kImageFormatRGBA8, 1, 1, white, 0, &image), 0);
    images_.push_back(image);
    DrawQuad(image);
    renderer_->Swap();
    // Counts are taken after the first frame, which made the pipeline and its first sets.
    std::uint32_t made = renderer_->PipelineCreations();
    std::uint32_t sets = renderer_->DescriptorSetCreations();
    std::uint32_t copies = 0;
    for (int frame = 0; frame < 4; ++frame) {
        DrawQuad(image);
        renderer_->Swap();
    }
    // Flat across frames: no pipeline, no descriptor set, no constant copy.
    EXPECT_EQ(renderer_->PipelineCreations(), made);
    // Up to two more sets are allowed over these four frames; after that the count must stay flat.
    EXPECT_LE(renderer_->DescriptorSetCreations(), sets + 2);
    sets = renderer_->DescriptorSetCreations();
    for (int frame = 0; frame < 4; ++frame) {
        DrawQuad(image);
        renderer_->Swap();
    }
    // Now flat: the sets of earlier frames are reused.
    EXPECT_EQ(renderer_->DescriptorSetCreations(), sets);
    // Each recycled set still holds the constants it was given: nothing is copied again.
    copies = renderer_->UniformCopies();
    for (int frame = 0; frame < 4; ++frame) {
        DrawQuad(image);
        renderer_->Swap();
    }
    EXPECT_EQ(renderer_->UniformCopies(), copies);
    // A changed constant is copied once into the set that draws.
    const float ortho[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0.25f, 1};
    ShaderGlobals().ortho.SetMatrix4(ortho);
    DrawQuad(image);
    // Checked before Swap, since the copy happens at the draw.
    EXPECT_EQ(renderer_->UniformCopies(), copies + 1);
    renderer_->Swap();

    // Blend factors with blending off do not matter.
    state_.flags |= kBlendSrcAlpha | (kBlendOneMinusSrcAlpha << kRenderDstBlendShift);
    DrawQuad(image);
    // Without kRenderBlend the factors do not enter the key, so no pipeline is made.
    EXPECT_EQ(renderer_->PipelineCreations(), made);

    // A viewport change makes new pipelines; changing back reuses the first.
    renderer_->SetViewport(0, 0, 32, 32);
    DrawQuad(image);
    // The 32 x 32 viewport is part of the key, so one new pipeline is made; back at 64 x 64 the
    // first is found again, and the count stays at made + 1.
    EXPECT_EQ(renderer_->PipelineCreations(), made + 1);
    renderer_->SetViewport(0, 0, kSize, kSize);
    DrawQuad(image);
    EXPECT_EQ(renderer_->PipelineCreations(), made + 1);
    renderer_->Swap();
}

TEST_F(VulkanDraw, InvertedDepthAndScissorInTheKey) {
    // The renderer reports inverted depth, which the expectations below rely on.
    ASSERT_EQ(renderer_->invertedDepth, 1);
    state_.flags |= kRenderDepthRange;
    state_.depthNear = 0.2f;
    state_.depthFar = 0.6f;
    DrawQuad(nullptr);
    // This draw gives the fixture its only pipeline key so far, hence a count of 1.
    ASSERT_EQ(renderer_->PipelineCount(), 1u);
    // The key stores the state after the back end's changes, not state_ as given.
    const VulkanPipelineKey& key = renderer_->Pipelines()[0]->key;
    // Inverted depth stores the compare as greater and maps the range 0.2..0.6 to 1 - 0.6 = 0.4
    // and 1 - 0.2 = 0.8.
    EXPECT_EQ((key.state.flags & kRenderDepthFuncMask) >> kRenderDepthFuncShift, kDepthGreater);
    EXPECT_FLOAT_EQ(key.state.depthNear, 0.4f);
    EXPECT_FLOAT_EQ(key.state.depthFar, 0.8f);
    // The screen scissor of zeros covers everything.
    EXPECT_EQ(key.state.scissorWidth, 65535);
    EXPECT_EQ(key.state.scissorHeight, 65535);
    renderer_->Swap();
}

TEST_F(VulkanDraw, DeletedShadersKeepTheirPipelinesUntilAFrameWithoutUse) {
    cShader* shader = Load(kPlainVertex, "void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n");
    ASSERT_NE(shader, nullptr) << CapturedReports::LastError();
    ASSERT_EQ(SetupSpriteVertexLayout(&layout_, shader), 0);
    // Drawing once uses the pipeline in the current frame.
    DrawQuad(nullptr, 1, 1, 1, 1, shader);
    // Kept so it can be passed back in later in place of a fresh value.
    PipelineRef stale = pipeline_;
    size_t count = renderer_->PipelineCount();
    delete shader; // through the active renderer's DeleteShader
    EXPECT_EQ(renderer_->PipelineCount(), count);
    renderer_->Swap(); // used in the frame that ended
    EXPECT_EQ(renderer_->PipelineCount(), count);
    renderer_->Swap(); // a frame without use
    // One pipeline goes: the one built for the deleted shader.
    EXPECT_EQ(renderer_->PipelineCount(), count - 1);

    // The item's reference is looked up afresh, never followed.
    ASSERT_EQ(SetupSpriteVertexLayout(&layout_, GetDefaultShaders().texColor), 0);
    // The stale pointer goes in as pipeline_; the renderer returns the pipeline it finds for the
    // new key, a different one.
    pipeline_ = stale;
    DrawQuad(nullptr);
    EXPECT_NE(pipeline_, stale);
    renderer_->Swap();
}

TEST_F(VulkanDraw, ConstantsAndArrays) {
    cShader* shader = Load(kPlainVertex, "uniform vec4 colors[4];\nuniform float pick;\n"
                                         "void main() { gl_FragColor = colors[int(pick)]; }\n");
    ASSERT_NE(shader, nullptr) << CapturedReports::LastError();
    ASSERT_EQ(SetupSpriteVertexLayout(&layout_, shader), 0);
    std::uint32_t code = shader->uniformLocations.FindByName("colors");
    // A nonzero code means the name was found among the shader's uniforms.
    ASSERT_NE(code, 0u);
    // Ten elements feed the first four; the rest are not read.
    QELShaderConstantArray colors;
    colors.SetName("colors");
    // colors[i] = (0, i / 10, 0, 1); pick 3 chooses colors[3], whose green is 0.3.
    for (std::uint32_t i = 0; i < 10; ++i) colors.SetVector4(i, 0, i / 10.0f, 0, 1);
    QELShaderConstantValue pick;
    pick.SetName("pick");
    pick.SetFloat(3);
    ShaderConstantTable constants{8};
    constants.InsertByName(&colors, "colors");
    constants.InsertByName(&pick, "pick");
    renderer_->ClearRenderTarget(0, 0, 0, 1);
    DrawQuad(nullptr, 1, 1, 1, 1, shader, &constants);
    EXPECT_NEAR(Frame()[1], 77, 1); // 0.3 x 255

    // 0x5003 is set 5 of a shader with one set.
    CapturedReports::Errors().clear();
    renderer_->AttachShaderConstant(shader, 0x5003, &pick);
    EXPECT_EQ(CapturedReports::LastError(), "Invalid set index: 5");
    // 0x0050 keeps set 0 but asks for location 80, beyond this shader's locations.
    renderer_->AttachShaderConstant(shader, 0x0050, &pick);
    EXPECT_EQ(CapturedReports::LastError(), "Invalid location index: 80 for set: 0");
    renderer_->Swap();
    // The table holds the locals' addresses, so it is emptied before they go and before the shader
    // is deleted.
    constants.Clear();
    delete shader;
}

TEST_F(VulkanDraw, LoadShaderRefusals) {
    // The SPIR-V magic number; the buffer is that word, an 'x' and zeros, so it still reads as a C
    // string.
    const std::uint32_t magic = 0x07230203;
    char spirv[8] = {};
    std::memcpy(spirv, &magic, 4);
    spirv[4] = 'x';
    EXPECT_EQ(Load(spirv, "void main() {}"), nullptr);
    EXPECT_EQ(CapturedReports::LastError(),
              "LoadShader() does not support SPIRV shaders, use LoadShaderSPIRV() instead");

    // A layout-qualified input next to the GetVSLighting declaration is refused. The same
    // declaration without it loads below as a template shader with no back-end data.
    EXPECT_EQ(Load("layout(location = 0) in vec3 position;\nvec3 GetVSLighting( vec3 normal, vec3 pos );\n"
                   "void main() {}\n",
                   "void main() {}\n"),
              nullptr);
    EXPECT_NE(CapturedReports::LastError().find("is not compatible with the functions GetVSLighting"),
              std::string::npos);
    cShader* templateShader =
        Load("vec3 GetVSLighting( vec3 normal, vec3 pos );\nvoid main() {}\n", "void main() {}\n");
    ASSERT_NE(templateShader, nullptr);
    EXPECT_TRUE(templateShader->IsValid());
    EXPECT_EQ(templateShader->backEndData, nullptr);
    delete templateShader;

    // An int attribute fails in every mode; the message only in mode 0.
    const char* intVertex = "#version 450\nlayout(location = 0) in ivec2 cell;\n"
                            "void main() { gl_Position = vec4(cell, 0.0, 1.0); }\n";
    const char* pixel = "#version 450\nlayout(location = 0) out vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    // Modes 0, 1 and 2 all refuse the shader; shaderErrorMode only decides whether an error is
    // reported.
    for (int mode = 0; mode <= 2; ++mode) {
        renderer_->shaderErrorMode = mode;
        CapturedReports::Errors().clear();
        EXPECT_EQ(Load(intVertex, pixel), nullptr) << mode;
        EXPECT_EQ(CapturedReports::Errors().size(), mode == 0 ? 1u : 0u) << mode;
    }
    // Back to mode 0 so the next refusals report their errors.
    renderer_->shaderErrorMode = 0;
    EXPECT_EQ(Load("#version 450\nlayout(push_constant) uniform P { vec4 v; } p;\n"
                   "void main() { gl_Position = p.v; }\n",
                   pixel),
              nullptr);
    EXPECT_EQ(CapturedReports::LastError(), "Shader push constants are not currently supported");

    cShader* shadowed =
        Load("attribute vec3 position;\nvarying vec2 uv;\n"
             "void main() { uv = position.xy; gl_Position = vec4(position, 1.0); }\n",
             "uniform sampler2D texture7;\nuniform sampler2D shadowMap;\nvarying vec2 uv;\n"
             "void main() { gl_FragColor = texture2D(texture7, uv) + texture2D(shadowMap, uv); }\n");
    // Loaded despite the message: stage 7 is reported, not refused.
    EXPECT_NE(shadowed, nullptr);
    EXPECT_EQ(CapturedReports::LastError(), "Cannot use texture stage 7, it is overriden by shadow mapping");
    delete shadowed;

    // Only blocks and combined samplers are bound by this back end.
    EXPECT_EQ(Load("#version 450\nlayout(binding = 0) buffer S { vec4 v; } s;\n"
                   "void main() { gl_Position = s.v; }\n",
                   pixel),
              nullptr);
    EXPECT_EQ(CapturedReports::LastError(),
              "Shader resource \"S\" is not supported, only uniform blocks and samplers are supported");
    // An int member: reported in modes 0 and 1; in mode 2 the shader loads quietly.
    const char* intMember = "uniform int count;\nvoid main() { gl_FragColor = vec4(float(count)); }\n";
    CapturedReports::Errors().clear();
    // In mode 0 the shader loads and the type error is reported.
    cShader* typed = Load(kPlainVertex, intMember);
    EXPECT_NE(typed, nullptr);
    EXPECT_EQ(CapturedReports::LastError(),
              "Unsupported shader variable type, only float, vec2, vec3, vec4, mat2, "
              "mat3, and mat4 are supported");
    delete typed;
    renderer_->shaderErrorMode = 2;
    CapturedReports::Errors().clear();
    typed = Load(kPlainVertex, intMember);
    EXPECT_NE(typed, nullptr);
    EXPECT_TRUE(CapturedReports::Errors().empty());
    delete typed;
    renderer_->shaderErrorMode = 0;

    // A conversion failure is reported with the compiler's log.
    EXPECT_EQ(Load(kPlainVertex, "void main() { gl_FragColor = undefinedThing; }\n"), nullptr);
    // rfind at position 0 returning 0 means the message starts with this prefix; the compiler's
    // log follows it.
    EXPECT_EQ(CapturedReports::LastError().rfind(
                  "Failed to convert pixel \"test.ps\" (based on \"test.ps\") shader to SPIRV: ", 0),
              0u);
}

TEST_F(VulkanDraw, SpriteRectangleAndWorldViewProjection) {
    cShader* sprite = Load("uniform vec4 qel_spritepos;\nattribute vec3 position;\n"
                           "void main() { gl_Position = vec4(position, 1.0) + qel_spritepos; }\n",
                           "void main() { gl_FragColor = vec4(1.0); }\n");
    ASSERT_NE(sprite, nullptr);
    EXPECT_TRUE(sprite->flags & kShaderReadsSpriteRect);
    delete sprite;

    // qel_WorldViewProj is view-projection x world: a translation by the world, then a scale.
    cShader* shader = Load("uniform mat4 qel_WorldViewProj;\nattribute vec3 position;\n"
                           "void main() { gl_Position = qel_WorldViewProj * vec4(position, 1.0); }\n",
                           "void main() { gl_FragColor = vec4(1.0); }\n");
    ASSERT_NE(shader, nullptr) << CapturedReports::LastError();
    ASSERT_EQ(SetupSpriteVertexLayout(&layout_, shader), 0);
    QELShaderConstantValue world;
    // Marked as the world slot, which feeds qel_WorldViewProj; its table name "world" is not a
    // name the shader uses.
    world.SetSlot(kSlotWorld);
    const float translate[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1}; // x + 1
    world.SetMatrix4(translate);
    QELShaderConstantValue viewProj;
    const float scale[16] = {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; // x / 2
    viewProj.SetMatrix4(scale);
    CameraShaderConstants camera;
    camera.viewProj = &viewProj;
    // The view-projection reaches the shader through the active camera constants, which are reset
    // right after the frame is read so no later test sees them.
    SetActiveCameraShaderConstants(camera);
    // Only world is in the table; viewProj comes from the camera.
    ShaderConstantTable constants{4};
    constants.InsertByName(&world, "world");
    state_.flags &= ~kRenderDepthTest; // z 0 is the far plane
    renderer_->ClearRenderTarget(0, 0, 0, 1);
    // The quad covers x -1..1: (x + 1) / 2 covers 0..1, the right half.
    DrawQuad(nullptr, 1, 1, 1, 1, shader, &constants);
    std::vector<std::uint8_t> frame = Frame();
    SetActiveCameraShaderConstants(CameraShaderConstants());
    // Pixel column 8 lies at clip x of about -0.73, outside the drawn 0..1; column 40 lies at
    // about 0.27, inside it.
    EXPECT_EQ(frame[(32 * kSize + 8) * 4], 0);    // left half: clear colour
    EXPECT_EQ(frame[(32 * kSize + 40) * 4], 255); // right half: drawn
    renderer_->Swap();
    constants.Clear();
    delete shader;
}

TEST_F(VulkanDraw, RenderTargetsAndTheirPasses) {
    ImageHandle target = nullptr;
    // A render-target image, the only kind a frame buffer accepts for colour, as the refusal below
    // shows.
    ASSERT_EQ(renderer_->CreateImage2D(kImageFormatRGBA8, 16, 16, nullptr, kVkImageRenderTarget, &target), 0);
    images_.push_back(target);
    ImageHandle depth = nullptr;
    ASSERT_EQ(renderer_->CreateDepthImage2D(kImageFormatDepth32F, 16, 16, 0, &depth), 0);
    images_.push_back(depth);

    const struct {
        ImageHandle colour;
        ImageHandle depth;
        int ownDepth;
        int pass;
    } kCases[] = {
        {target, nullptr, 1, 2}, {target, depth, 0, 4}, {target, nullptr, 0, 6}, {nullptr, depth, 0, 8}};
    for (const auto& c : kCases) {
        FrameBufferHandle frameBuffer = nullptr;
        // Each frame buffer is made and deleted at once; only its pass index is checked.
        ASSERT_EQ(renderer_->CreateFrameBuffer(c.colour, c.depth, c.ownDepth, &frameBuffer), 0);
        EXPECT_EQ(static_cast<VulkanFrameBuffer*>(frameBuffer)->passIndex, c.pass);
        renderer_->DeleteFrameBuffer(frameBuffer);
    }

    // Loaded images cannot be rendered to.
    std::uint8_t white[4] = {255, 255, 255, 255};
    ImageHandle loaded = nullptr;
    ASSERT_EQ(renderer_->CreateImage2D(kImageFormatRGBA8, 1, 1, white, 0, &loaded), 0);
    images_.push_back(loaded);
    FrameBufferHandle refused = nullptr;
    // Refused with result 2; refused is still passed to DeleteFrameBuffer, null or not.
    EXPECT_EQ(renderer_->CreateFrameBuffer(loaded, nullptr, 0, &refused), 2);
    EXPECT_EQ(
        CapturedReports::LastError(),
        "Vulkan does not support rendering to loaded images, only images create with CreateRenderImage can "
        "be used with SetRenderToImage");
    renderer_->DeleteFrameBuffer(refused);

    // Draw into the target in two passes: the second, without a clear, keeps the first's colour.
    FrameBufferHandle frameBuffer = nullptr;
    ASSERT_EQ(renderer_->CreateFrameBuffer(target, nullptr, 1, &frameBuffer), 0);
    // Until it is unbound, clears, the viewport and draws go to the 16 x 16 target.
    ASSERT_EQ(renderer_->BindFrameBuffer(nullptr, frameBuffer), 0);
    renderer_->ClearRenderTarget(0, 0, 1, 1);
    renderer_->SetViewport(0, 0, 16, 16);
    // Additive blending (one, one): the blue clear plus red gives magenta, and the second pass
    // adds green to reach white.
    state_.flags |= kRenderBlend | kBlendOne | (kBlendOne << kRenderDstBlendShift);
    DrawQuad(loaded, 1, 0, 0, 1); // blue + red
    // Unbinding and then binding again makes a separate pass on the target.
    ASSERT_EQ(renderer_->BindFrameBuffer(nullptr, nullptr), 0);
    ASSERT_EQ(renderer_->BindFrameBuffer(nullptr, frameBuffer), 0);
    DrawQuad(loaded, 0, 1, 0, 1); // + green, loaded
    ASSERT_EQ(renderer_->BindFrameBuffer(nullptr, nullptr), 0);

    // The screen shows the target.
    state_ = RenderState();
    renderer_->SetViewport(0, 0, kSize, kSize);
    renderer_->ClearRenderTarget(0, 0, 0, 1);
    DrawQuad(target);
    std::vector<std::uint8_t> frame = Frame();
    // Pixel (0, 0) of the screen shows the target: (0, 0, 1) + (1, 0, 0) + (0, 1, 0) gives 255 in
    // each channel.
    EXPECT_EQ(frame[0], 255);
    EXPECT_EQ(frame[1], 255);
    EXPECT_EQ(frame[2], 255);
    renderer_->Swap();
    renderer_->DeleteFrameBuffer(frameBuffer);
    renderer_->Swap();
    renderer_->Swap();
    // After two more swaps the deleted frame buffer is gone from the list.
    EXPECT_EQ(renderer_->FrameBufferList(), nullptr);
}

// Frames without a swap chain are dropped whole: a render image drawn only in them still holds
// nothing, so after the surface returns its first pass clears instead of loading.
TEST_F(VulkanDraw, TargetPassesOfDroppedFramesLeaveTheImageUndrawn) {
    std::uint8_t white[4] = {255, 255, 255, 255};
    ImageHandle loaded = nullptr;
    ASSERT_EQ(renderer_->CreateImage2D(kImageFormatRGBA8, 1, 1, white, 0, &loaded), 0);
    images_.push_back(loaded);
    ImageHandle target = nullptr;
    ASSERT_EQ(renderer_->CreateImage2D(kImageFormatRGBA8, 16, 16, nullptr, kVkImageRenderTarget, &target), 0);
    images_.push_back(target);
    FrameBufferHandle frameBuffer = nullptr;
    ASSERT_EQ(renderer_->CreateFrameBuffer(target, nullptr, 0, &frameBuffer), 0);
    // One normal frame is drawn before the surface goes.
    renderer_->Swap();

    // With no surface, the two frames below are dropped whole, their clears and draws included.
    renderer_->DestroySurface();
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_EQ(renderer_->BindFrameBuffer(nullptr, frameBuffer), 0);
        renderer_->SetViewport(0, 0, 16, 16);
        renderer_->ClearRenderTarget(1, 0, 0, 1);
        DrawQuad(loaded, 1, 0, 0, 1);
        ASSERT_EQ(renderer_->BindFrameBuffer(nullptr, nullptr), 0);
        renderer_->Swap();
    }
    // Still undefined: nothing of the red frames reached the image.
    EXPECT_EQ(static_cast<VulkanImage*>(target)->Current()->state, kVkStateUndefined);

    // Restores the surface at the window's size.
    ASSERT_EQ(renderer_->ResizeWindow(nullptr, window_, kSize, kSize), 0);
    // Drawn without a clear, then shown on the screen.
    ASSERT_EQ(renderer_->BindFrameBuffer(nullptr, frameBuffer), 0);
    renderer_->SetViewport(0, 0, 16, 16);
    DrawQuad(loaded, 0, 0, 1, 1);
    ASSERT_EQ(renderer_->BindFrameBuffer(nullptr, nullptr), 0);
    renderer_->SetViewport(0, 0, kSize, kSize);
    renderer_->ClearRenderTarget(0, 0, 0, 1);
    DrawQuad(target);
    std::vector<std::uint8_t> frame = Frame();
    // Red 0 at (0, 0): none of the dropped red came through, only the blue drawn after the surface
    // returned.
    EXPECT_EQ(frame[0], 0);
    EXPECT_EQ(frame[2], 255);
    renderer_->Swap();
    renderer_->DeleteFrameBuffer(frameBuffer);
    EXPECT_EQ(CapturedReports::Errors(), std::vector<std::string>());
}

TEST_F(VulkanDraw, ShadowPassesSingleAndCascaded) {
    ImageHandle depths[4] = {};
    FrameBufferHandle targets[4] = {};
    // Four 16 x 16 depth-only frame buffers, each marked for shadow use.
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(renderer_->CreateDepthImage2D(kImageFormatDepth32F, 16, 16, 0, &depths[i]), 0);
        images_.push_back(depths[i]);
        ASSERT_EQ(renderer_->CreateFrameBuffer(nullptr, depths[i], 0, &targets[i]), 0);
        renderer_->MarkShadowFrameBuffer(targets[i]);
    }
    // An empty pixel main writes no colour, so only depth reaches the depth-only frame buffers.
    cShader* shader = Load(kPlainVertex, "void main() {}\n"); // depth only
    ASSERT_NE(shader, nullptr);
    ASSERT_EQ(SetupSpriteVertexLayout(&layout_, shader), 0);
    for (int frame = 0; frame < 2; ++frame) {
        // One map, then four cascades; images never drawn move from the undefined layout.
        renderer_->PrepareShadowMap(targets[0]);
        renderer_->BindFrameBuffer(nullptr, targets[0]);
        DrawQuad(nullptr, 1, 1, 1, 1, shader);
        renderer_->BindFrameBuffer(nullptr, nullptr);
        renderer_->FinishShadowMap(targets[0]);
        // targets[0] is used again as the first cascade, in the same frame as the single map.
        renderer_->PrepareShadowCascades(targets[0], targets[1], targets[2], targets[3]);
        for (FrameBufferHandle target : targets) {
            renderer_->BindFrameBuffer(nullptr, target);
            DrawQuad(nullptr, 1, 1, 1, 1, shader);
        }
        renderer_->BindFrameBuffer(nullptr, nullptr);
        renderer_->FinishShadowCascades(targets[0], targets[1], targets[2], targets[3]);
        renderer_->Swap();
    }
    for (FrameBufferHandle target : targets) {
        auto* record = static_cast<VulkanFrameBuffer*>(target);
        // Pass 8, as for the depth-only frame buffer earlier, with the depth left readable by
        // shaders after both frames.
        EXPECT_EQ(record->passIndex, 8);
        EXPECT_EQ(record->depth->Current()->state, kVkStateShaderRead);
        renderer_->DeleteFrameBuffer(target);
    }
    delete shader;
}

TEST_F(VulkanDraw, GeneratedMeshShadersAndVariantsBuild) {
    // Every generated mesh shader and variant must build on this back end with no error reported.
    ExpectGeneratedShadersBuild(renderer_);
    EXPECT_EQ(CapturedReports::Errors(), std::vector<std::string>());
}

TEST_F(VulkanDraw, GeneratedLitQuadIsAmbientPlusSun) {
    // true marks a top-left origin, the same flag the parity test reads from topLeftOrigin.
    DrawLitQuad(renderer_, true);
    EXPECT_EQ(CapturedReports::Errors(), std::vector<std::string>());
    renderer_->Swap();
}

TEST_F(VulkanDraw, SpirvShadersAndInvalidPipelines) {
    std::vector<std::uint32_t> vertex;
    std::vector<std::uint32_t> pixel;
    std::string log;
    ASSERT_TRUE(CompileGLSLToSPIRV(SpirvStage::Vertex,
                                   "#version 450\nlayout(location = 0) in vec3 position;\n"
                                   "void main() { gl_Position = vec4(position.xy, 0.5, 1.0); }\n",
                                   &vertex, &log));
    ASSERT_TRUE(
        CompileGLSLToSPIRV(SpirvStage::Pixel,
                           "#version 450\nlayout(location = 0) out vec4 c;\n"
                           "layout(binding = 0) uniform U { vec4 tint; };\nvoid main() { c = tint; }\n",
                           &pixel, &log));
    // Sizes are in bytes: four per 32-bit word.
    cShader* shader = renderer_->LoadShaderSPIRV(vertex.data(), static_cast<std::uint32_t>(vertex.size() * 4),
                                                 pixel.data(), static_cast<std::uint32_t>(pixel.size() * 4));
    ASSERT_NE(shader, nullptr) << CapturedReports::LastError();
    // tint is a member of block U and is found by its member name.
    EXPECT_NE(shader->uniformLocations.FindByName("tint"), 0u);
    ASSERT_EQ(SetupSpriteVertexLayout(&layout_, shader), 0);
    {
        TintConstants blue(0, 0, 1, 1);
        renderer_->ClearRenderTarget(0, 0, 0, 1);
        DrawQuad(nullptr, 1, 1, 1, 1, shader, &blue.table);
        // The blue channel of pixel (0, 0).
        EXPECT_EQ(Frame()[2], 255);
    }

    // Text is not SPIR-V; a shader without back-end data draws nothing.
    EXPECT_EQ(renderer_->LoadShaderSPIRV(vertex.data(), 2, pixel.data(), 2), nullptr);
    // DeleteShader drops the back-end data but leaves the cShader object, which is deleted at the
    // end.
    renderer_->DeleteShader(shader);
    // Both refusals return 2 with their own messages: one for a shader without data, one for no
    // shader.
    EXPECT_EQ(renderer_->BindPipeline(nullptr, shader, &state_, &layout_, nullptr), 2);
    EXPECT_EQ(CapturedReports::LastError(), "Tried to create a pipeline with an invalid shader");
    EXPECT_EQ(renderer_->BindPipeline(nullptr, nullptr, &state_, &layout_, nullptr), 2);
    EXPECT_EQ(CapturedReports::LastError(), "Tried to create a pipeline without a shader");
    renderer_->Swap();
    delete shader;
}

// A draw refused at a later image stage has written no descriptor, so it leaves no stage's view
// remembered either: when its set is reused, every stage still shows its own image.
TEST_F(VulkanDraw, RefusedBindingsRememberNoStageViews) {
    // The output is (stage 0's r and g, stage 1's b, 1), so red and blue are both 255 when each
    // stage shows its own image.
    const char kTwoStages[] = "uniform sampler2D texture0;\nuniform sampler2D texture1;\n"
                              "void main() { gl_FragColor = vec4(texture2D(texture0, vec2(0.5)).rg, "
                              "texture2D(texture1, vec2(0.5)).b, 1.0); }\n";
    std::uint8_t red[4] = {255, 0, 0, 255};
    std::uint8_t blue[4] = {0, 0, 255, 255};
    ImageHandle first = nullptr;
    ASSERT_EQ(renderer_->CreateImage2D(kImageFormatRGBA8, 1, 1, red, 0, &first), 0);
    images_.push_back(first);
    ImageHandle second = nullptr;
    ASSERT_EQ(renderer_->CreateImage2D(kImageFormatRGBA8, 1, 1, blue, 0, &second), 0);
    images_.push_back(second);
    // The test shader does not turn y, so culling is lifted for all draws.
    state_.flags &= ~kRenderCullMask;

    // Stage 0 is always the red image, and stage 1 is whatever the case passes. The lambda returns
    // BindShaderConstants' result, the call that refuses.
    auto bind = [&](cShader* shader, ImageHandle stageOne) {
        StageImage zero(first);
        StageImage one(stageOne);
        TextureSource* stages[2] = {&zero, &one};
        TextureStageList list{stages, 2};
        EXPECT_EQ(renderer_->BindPipeline(nullptr, shader, &state_, &layout_, &pipeline_), 0);
        return renderer_->BindShaderConstants(nullptr, shader, nullptr, nullptr, &list, &binding_);
    };
    const struct {
        bool boundAsTarget;
        const char* refusal;
    } kCases[] = {
        {true, "cannot be used as a texture whilst it is currently being used with SetRenderToImage"},
        {false, "it is not ready for reading"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.refusal);
        cShader* shader = Load(kPlainVertex, kTwoStages);
        ASSERT_NE(shader, nullptr) << CapturedReports::LastError();
        ASSERT_EQ(SetupSpriteVertexLayout(&layout_, shader), 0);
        // A render image: the pass's own target, or one never drawn into.
        ImageHandle refused = nullptr;
        ASSERT_EQ(
            renderer_->CreateImage2D(kImageFormatRGBA8, 16, 16, nullptr, kVkImageRenderTarget, &refused), 0);
        images_.push_back(refused);
        FrameBufferHandle frameBuffer = nullptr;
        if (c.boundAsTarget) {
            ASSERT_EQ(renderer_->CreateFrameBuffer(refused, nullptr, 0, &frameBuffer), 0);
            ASSERT_EQ(renderer_->BindFrameBuffer(nullptr, frameBuffer), 0);
            renderer_->SetViewport(0, 0, 16, 16);
            renderer_->ClearRenderTarget(0, 0, 0, 1);
        }
        CapturedReports::Errors().clear();
        // 2 is the refusal; stage 0 had been accepted before stage 1 failed.
        EXPECT_EQ(bind(shader, refused), 2);
        EXPECT_NE(CapturedReports::LastError().find(c.refusal), std::string::npos)
            << CapturedReports::LastError();
        if (frameBuffer) {
            ASSERT_EQ(renderer_->BindFrameBuffer(nullptr, nullptr), 0);
            renderer_->SetViewport(0, 0, kSize, kSize);
        }
        // Ends the frame that held the refused draw.
        renderer_->Swap();

        // The refused draw's set is still held by the next frame, then free for reuse. Reading
        // the screen sweeps as a swap does, so the next frame is not read: the set comes back in
        // the one after.
        for (int frame = 0; frame < 4; ++frame) {
            SCOPED_TRACE(frame);
            // The quad is rewritten each frame because bind here bypasses DrawQuad.
            ASSERT_EQ(SetWindowQuad(renderer_, quad_, 1, 1, 1, 1), 0);
            renderer_->ClearRenderTarget(0, 0, 0, 1);
            ASSERT_EQ(bind(shader, second), 0) << CapturedReports::LastError();
            ASSERT_EQ(renderer_->DrawVertices(nullptr, quad_, -1), 0);
            if (frame == 0) {
                renderer_->Swap();
                continue;
            }
            // Frames 1 to 3 are read; by frame 2 the refused draw's set is back in use.
            std::vector<std::uint8_t> screen = Frame();
            const std::uint8_t* centre = &screen[(32 * kSize + 32) * 4];
            EXPECT_EQ(centre[0], 255); // stage 0: its own red, not the placeholder's black
            EXPECT_EQ(centre[2], 255); // stage 1: blue
            renderer_->Swap();
        }
        // This binding was made through the bind lambda, not DrawQuad, and is freed here before
        // the shader.
        renderer_->DeleteShaderBindingData(binding_);
        binding_ = nullptr;
        if (frameBuffer) renderer_->DeleteFrameBuffer(frameBuffer);
        delete shader;
    }
    // Errors are cleared at the start of each case, so only the second case's refusal is left:
    // one.
    EXPECT_EQ(CapturedReports::Errors().size(), 1u);
}

// Recompiling rebuilds OpenGL programs only: a Vulkan shader keeps its data, so an item's binding
// data (which refers to that data under the shader's unchanged id) stays valid.
TEST_F(VulkanDraw, RecompileLeavesTheShaderAndItsBindingsAlone) {
    cShader* shader = Load(kPlainVertex, "uniform vec4 tint;\nvoid main() { gl_FragColor = tint; }\n");
    ASSERT_NE(shader, nullptr) << CapturedReports::LastError();
    ASSERT_EQ(SetupSpriteVertexLayout(&layout_, shader), 0);
    TintConstants green(0, 1, 0, 1);
    // Green comes through the tint constant, making the binding this test follows.
    DrawQuad(nullptr, 1, 1, 1, 1, shader, &green.table);
    renderer_->Swap();
    // Cast to the Vulkan binding type to see which shader data it refers to.
    auto* binding = static_cast<VulkanShaderBinding*>(binding_);
    ASSERT_NE(binding, nullptr);
    void* data = shader->backEndData;
    // The binding points at the shader's back-end data.
    ASSERT_EQ(binding->data, data);
    const std::uint32_t flags = shader->flags;

    // The shader's data, flags and binding must all come through unchanged, and green must still
    // draw.
    renderer_->RecompileShader(shader);
    ASSERT_EQ(shader->backEndData, data);
    EXPECT_EQ(shader->flags, flags);
    renderer_->ClearRenderTarget(0, 0, 0, 1);
    DrawQuad(nullptr, 1, 1, 1, 1, shader, &green.table);
    // The same binding object as before the recompile, not a new one.
    EXPECT_EQ(binding_, binding);
    EXPECT_EQ(binding->data, data);
    // Green is 255 at (0, 0): the old binding still feeds tint.
    EXPECT_EQ(Frame()[1], 255);
    renderer_->Swap();
    delete shader;
}
