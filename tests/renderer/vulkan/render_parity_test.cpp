// The same drawing programs on both back ends (OpenGL 2 on llvmpipe, Vulkan on lavapipe with
// validation on) give the same pixels: per channel at most 2 apart, but for 0.5 % of the values
// (edges). A program reads only what the renderer tells every caller (its origin and depth
// conventions), as the engine does.
#include "platform/gl_context.h"
#include "renderer/generated_shader_checks.h"
#include "renderer/opengl2/opengl2_renderer.h"
#include "renderer/render_reference.h"
#include "renderer/shader_table.h"
#include "renderer/vulkan/backend_session.h"
#include "renderer/vulkan/vulkan_test_support.h"

#include <functional>
#include <memory>

using namespace QEL;
using namespace QELTest;

namespace {

constexpr int kSize = 64;

// The 2D projection the engine would use: y up on the screen and depth 0.5 on either back end.
void SetSpriteProjection(Renderer* renderer) {
    // Flipping y for a top-left origin keeps the vertex at y 1 (texture v 0) at the top of the
    // screen on both back ends.
    const float y = renderer->topLeftOrigin ? -1.0f : 1.0f;
    const float ortho[16] = {1, 0, 0, 0, 0, y, 0, 0, 0, 0, 1, 0, 0, 0, 0.5f, 1};
    ShaderGlobals().ortho.SetMatrix4(ortho);
}

// Draws a strip of four vertices covering all of clip space, each with the same colour, through
// the default texColor shader and one image stage. The vertex buffer is made and deleted on every
// call. An ASSERT failure returns from this helper only, and the test goes on.
void DrawSpriteQuad(Renderer* renderer, ImageHandle image, const RenderState& state, float r, float g,
                    float b, float a) {
    cShader* shader = GetDefaultShaders().texColor;
    VertexLayout layout;
    ASSERT_EQ(SetupSpriteVertexLayout(&layout, shader), 0);
    layout.primitive = kPrimitiveTriangleStrip;
    const SpriteVertex vertices[4] = {{-1, 1, 0, r, g, b, a, 0, 0},
                                      {-1, -1, 0, r, g, b, a, 0, 1},
                                      {1, 1, 0, r, g, b, a, 1, 0},
                                      {1, -1, 0, r, g, b, a, 1, 1}};
    VertexHandle quad = nullptr;
    ASSERT_EQ(renderer->CreateVertices(sizeof(SpriteVertex), &quad), 0);
    ASSERT_EQ(renderer->SetVertices(quad, vertices, 4), 0);
    StageImage stage(image);
    TextureSource* stages[1] = {&stage};
    TextureStageList list{stages, 1};
    // The pipeline is bound first, then the constants with the stage, then the draw; every draw in
    // these tests keeps that order.
    ASSERT_EQ(renderer->BindPipeline(nullptr, shader, &state, &layout, nullptr), 0);
    ASSERT_EQ(renderer->BindShaderConstants(nullptr, shader, nullptr, nullptr, &list, nullptr), 0);
    ASSERT_EQ(renderer->DrawVertices(nullptr, quad, -1), 0);
    renderer->DeleteVertices(quad);
}

// Failures here are EXPECTs, so the program goes on with whatever handle results; the handle
// starts null for that case.
ImageHandle Upload(Renderer* renderer, const char* reference, std::uint32_t flags) {
    RgbaImage source;
    EXPECT_TRUE(ReadPam(ReferencePath(reference), source));
    ImageHandle image = nullptr;
    EXPECT_EQ(renderer->CreateImage2D(kImageFormatRGBA8, source.width, source.height, source.pixels.data(),
                                      flags, &image),
              0);
    return image;
}

using Program = std::function<void(Renderer*)>;

// Each run has its own CapturedReports and Started. The inner scope destroys the session before
// validation messages are checked, so messages from tear-down count too. With no display the frame
// comes back empty, which the caller turns into a skip.
std::vector<std::uint8_t> RunOn(Backend backend, const Program& program) {
    CapturedReports capture;
    std::vector<std::uint8_t> frame;
    {
        Started started(backend, kSize);
        if (!started.Ready()) return frame;
        Renderer* renderer = started.renderer();
        // The projection is a shader global, so it is set again for each session before the
        // program draws with texColor.
        SetSpriteProjection(renderer);
        renderer->ClearRenderTarget(0, 0, 0, 1);
        program(renderer);
        std::uint8_t* pixels = nullptr;
        renderer->GetScreenPixels(&pixels, 0, 0, kSize, kSize);
        // The frame is 64 x 64 x 4 = 16384 bytes, read before Swap so it holds what was just
        // drawn.
        if (pixels) frame.assign(pixels, pixels + kSize * kSize * 4);
        delete[] pixels;
        renderer->Swap();
    }
    EXPECT_EQ(ValidationMessages(), std::vector<std::string>());
    return frame;
}

void ExpectSamePixels(const Program& program) {
    std::vector<std::uint8_t> gl = RunOn(Backend::OpenGL2, program);
    std::vector<std::uint8_t> vk = RunOn(Backend::Vulkan, program);
    if (gl.empty() || vk.empty()) GTEST_SKIP() << "no display";
    // Something was drawn: not every pixel is the opaque black clear colour.
    size_t drawn = 0;
    // A pixel counts as drawn when any of r, g or b is nonzero; alpha is skipped because the clear
    // already writes 1.
    for (size_t i = 0; i < gl.size(); i += 4) drawn += (gl[i] | gl[i + 1] | gl[i + 2]) != 0;
    EXPECT_GT(drawn, 0u);
    // 16384 / 200 = 81 channel values may lie more than 2 apart.
    EXPECT_LE(CountDifferences(gl, vk, 2), gl.size() / 200);
}

} // namespace

// Nearest filtering first, then flags 0; each program runs in fresh sessions on both back ends.
TEST(RenderParity, TexturedQuads) {
    ExpectSamePixels([](Renderer* renderer) {
        ImageHandle image = Upload(renderer, "quad_source.pam", kImageMinNearest | kImageMagNearest);
        DrawSpriteQuad(renderer, image, RenderState(), 1, 1, 1, 1);
        renderer->DeleteImage(image, 1);
    });
    ExpectSamePixels([](Renderer* renderer) {
        ImageHandle image = Upload(renderer, "linear_source.pam", 0);
        DrawSpriteQuad(renderer, image, RenderState(), 1, 1, 1, 1);
        renderer->DeleteImage(image, 1);
    });
}

TEST(RenderParity, BlendedVertexColour) {
    ExpectSamePixels([](Renderer* renderer) {
        // Clearing to blue inside the program replaces RunOn's black, so the half-alpha colour
        // blends with blue under source alpha and one minus source alpha.
        renderer->ClearRenderTarget(0, 0, 1, 1);
        ImageHandle image = Upload(renderer, "linear_source.pam", 0);
        RenderState state;
        state.flags |= kRenderBlend | kBlendSrcAlpha | (kBlendOneMinusSrcAlpha << kRenderDstBlendShift);
        DrawSpriteQuad(renderer, image, state, 1, 0.5f, 0.25f, 0.5f);
        renderer->DeleteImage(image, 1);
    });
}

TEST(RenderParity, GeneratedLitQuad) {
    // The lit quad is told the renderer's origin so that it lands the same way on either back end.
    ExpectSamePixels([](Renderer* renderer) { DrawLitQuad(renderer, renderer->topLeftOrigin != 0); });
}
