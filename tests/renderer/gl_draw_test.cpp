// Drawing through the OpenGL 2 back end: the default textured shader against reference frames
// (on both back ends), the state cache, constant uploads, draw counters and pipeline state.
#include "renderer/gl_test_support.h"
#include "renderer/render_test_support.h"

#include <cstring>

using namespace QEL;
using namespace QELTest;

namespace {

// Fixture for the OpenGL back end: it loads the default shaders, builds a sprite layout for the
// textured shader as a triangle strip and creates an empty vertex buffer. TearDown deletes that
// buffer and every image that a test recorded in images_.
class GLDraw : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        // With no renderer from the base set-up nothing else can be built, so the rest is skipped.
        if (!renderer_) return;
        InitDefaultShaders();
        ASSERT_NE(GetDefaultShaders().texColor, nullptr);
        // The layout is built against the textured shader, and the tests bind that shader with it.
        ASSERT_EQ(SetupSpriteVertexLayout(&layout_, GetDefaultShaders().texColor), 0);
        layout_.primitive = kPrimitiveTriangleStrip;
        ASSERT_EQ(renderer_->CreateVertices(sizeof(SpriteVertex), &quad_), 0);
    }

    void TearDown() override {
        if (renderer_) {
            renderer_->DeleteVertices(quad_);
            for (ImageHandle image : images_) renderer_->DeleteImage(image, 1);
        }
        GLTest::TearDown();
    }

    VertexLayout layout_;
    RenderState state_;
    // Created in SetUp with the sprite vertex stride; tests fill it with SetVertices.
    VertexHandle quad_ = nullptr;
    // Images to delete in TearDown.
    std::vector<ImageHandle> images_;
};

} // namespace

// g_glCallCount counts GL calls made through the loaded entry points; binding the same shader,
// state and layout twice must add none, because the state cache already matches.
TEST_F(GLDraw, UnchangedStateIssuesNoGLCalls) {
    cShader* shader = GetDefaultShaders().texColor;
    ASSERT_EQ(renderer_->BindPipeline(nullptr, shader, &state_, &layout_, nullptr), 0);
    std::uint64_t calls = g_glCallCount;
    ASSERT_EQ(renderer_->BindPipeline(nullptr, shader, &state_, &layout_, nullptr), 0);
    EXPECT_EQ(g_glCallCount, calls);

    // Another state changes only what differs: blending on with its factors.
    RenderState blended = state_;
    // Blending on with the source factor in the low bits and the destination factor shifted into
    // its own field of the state word.
    blended.flags |= kRenderBlend | kBlendSrcAlpha | (kBlendOneMinusSrcAlpha << kRenderDstBlendShift);
    ASSERT_EQ(renderer_->BindPipeline(nullptr, shader, &blended, &layout_, nullptr), 0);
    // Exactly two GL calls for this change; the blended state is then cached, so a repeat costs
    // nothing.
    EXPECT_EQ(g_glCallCount, calls + 2);
    calls = g_glCallCount;
    ASSERT_EQ(renderer_->BindPipeline(nullptr, shader, &blended, &layout_, nullptr), 0);
    EXPECT_EQ(g_glCallCount, calls);
}

// Uniform uploads are counted in the renderer's stats; a bind with no changed global must neither
// upload nor call GL.
TEST_F(GLDraw, ConstantsUploadOnlyWhenTheirCounterMoved) {
    cShader* shader = GetDefaultShaders().color;
    // The first bind sets the baseline that the next bind is measured against.
    ASSERT_EQ(renderer_->BindShaderConstants(nullptr, shader, nullptr, nullptr, nullptr, nullptr), 0);
    std::uint64_t uploads = renderer_->GetStats().uniformUploads;
    std::uint64_t calls = g_glCallCount;
    ASSERT_EQ(renderer_->BindShaderConstants(nullptr, shader, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(renderer_->GetStats().uniformUploads, uploads);
    EXPECT_EQ(g_glCallCount, calls);

    // The same value again is no change; a new one is one upload, also for a second shader.
    ShaderGlobals().invert.SetFloat(1.0f);
    const float ortho[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The two setter calls before this bind count as one upload together, and the repeat bind
    // afterwards adds none.
    ShaderGlobals().ortho.SetMatrix4(ortho);
    ASSERT_EQ(renderer_->BindShaderConstants(nullptr, shader, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(renderer_->GetStats().uniformUploads, uploads + 1);
    ASSERT_EQ(renderer_->BindShaderConstants(nullptr, shader, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(renderer_->GetStats().uniformUploads, uploads + 1);
}

TEST_F(GLDraw, CountersAndClampedCounts) {
    cShader* shader = GetDefaultShaders().texColor;
    // Every vertex sits at z 2, behind the far plane, so nothing shows but the counters still
    // move.
    std::vector<SpriteVertex> vertices(300, SpriteVertex{0, 0, 2, 1, 1, 1, 1, 0, 0}); // behind the far plane
    ASSERT_EQ(renderer_->SetVertices(quad_, vertices.data(), 300), 0);
    layout_.primitive = kPrimitiveTriangles;
    ASSERT_EQ(renderer_->BindPipeline(nullptr, shader, &state_, &layout_, nullptr), 0);
    // The counters are cleared before each check so the numbers are per draw, or sums of draws
    // where not cleared.
    renderer_->verticesDrawn = renderer_->polygonsDrawn = 0;
    // -1 draws every vertex: 300 triangle-list vertices make 300 / 3 = 100 polygons.
    ASSERT_EQ(renderer_->DrawVertices(nullptr, quad_, -1), 0);
    EXPECT_EQ(renderer_->verticesDrawn, 300u);
    EXPECT_EQ(renderer_->polygonsDrawn, 100u);
    // More than the buffer holds is clamped to what it holds.
    ASSERT_EQ(renderer_->DrawVertices(nullptr, quad_, 3000), 0);
    EXPECT_EQ(renderer_->verticesDrawn, 600u);
    EXPECT_EQ(renderer_->polygonsDrawn, 200u);

    // Only the first 10 vertices are set now; as a strip they make 10 - 2 = 8 triangles.
    ASSERT_EQ(renderer_->SetVertices(quad_, vertices.data(), 10), 0);
    layout_.primitive = kPrimitiveTriangleStrip;
    ASSERT_EQ(renderer_->BindPipeline(nullptr, shader, &state_, &layout_, nullptr), 0);
    renderer_->verticesDrawn = renderer_->polygonsDrawn = 0;
    ASSERT_EQ(renderer_->DrawVertices(nullptr, quad_, -1), 0);
    EXPECT_EQ(renderer_->verticesDrawn, 10u);
    EXPECT_EQ(renderer_->polygonsDrawn, 8u);

    VertexHandle indexed = nullptr;
    ASSERT_EQ(renderer_->CreateVertices(sizeof(SpriteVertex), &indexed), 0);
    ASSERT_EQ(renderer_->SetVertices(indexed, vertices.data(), 40), 0);
    std::vector<std::uint16_t> indices(60);
    // Indices cycle through the 40 vertices: 0..39, then 0..19.
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint16_t>(i % 40);
    ASSERT_EQ(renderer_->SetIndices(indexed, indices.data(), 60), 0);
    layout_.primitive = kPrimitiveTriangles;
    ASSERT_EQ(renderer_->BindPipeline(nullptr, shader, &state_, &layout_, nullptr), 0);
    renderer_->verticesDrawn = renderer_->polygonsDrawn = 0;
    ASSERT_EQ(renderer_->DrawVertices(nullptr, indexed, -1), 0);
    // With indices, the vertex count is the buffer's 40, not the 60 indices, while polygons are 60
    // / 3 = 20.
    EXPECT_EQ(renderer_->verticesDrawn, 40u);
    EXPECT_EQ(renderer_->polygonsDrawn, 20u);
    // 600 is clamped to the 60 indices, adding 20 more polygons for a total of 40.
    ASSERT_EQ(renderer_->DrawVertices(nullptr, indexed, 600), 0);
    EXPECT_EQ(renderer_->polygonsDrawn, 40u);
    std::vector<std::uint32_t> wide(indices.begin(), indices.end());
    // 30 32-bit indices replace the 16-bit ones; 30 / 3 = 10 more polygons make 50.
    ASSERT_EQ(renderer_->SetIndicesInt(indexed, wide.data(), 30), 0);
    ASSERT_EQ(renderer_->DrawVertices(nullptr, indexed, -1), 0);
    EXPECT_EQ(renderer_->polygonsDrawn, 50u);
    renderer_->DeleteVertices(indexed);
    EXPECT_TRUE(Errors().empty());
}

// A draw checks its preconditions in order: no shader bound, then no layout, each with its own
// code and one reported message.
TEST_F(GLDraw, DrawNeedsABoundPipeline) {
    EXPECT_EQ(renderer_->DrawVertices(nullptr, quad_, -1), kRendererNoPipelineShader);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "You must call BindPipeline with a valid shader before DrawVertices");
    // The pipeline is bound with a null layout, so the shader check passes and the layout check
    // fails.
    ASSERT_EQ(renderer_->BindPipeline(nullptr, GetDefaultShaders().texColor, &state_, nullptr, nullptr), 0);
    EXPECT_EQ(renderer_->DrawVertices(nullptr, quad_, -1), kRendererNoPipelineLayout);
    ASSERT_EQ(Errors().size(), 2u);
    EXPECT_EQ(Errors()[1], "You must call BindPipeline with a valid vertex layout before DrawVertices");
    // A null vertex handle is refused with its own code.
    EXPECT_EQ(renderer_->DrawVertices(nullptr, nullptr, -1), kRendererNullArgument);
}

TEST_F(GLDraw, VertexBuffers) {
    std::vector<SpriteVertex> vertices(14, SpriteVertex{});
    ASSERT_EQ(renderer_->SetVertices(quad_, vertices.data(), 14), 0);
    // Offset 10 plus 5 vertices ends at 15, past the 14 held, so the update is refused and
    // reported.
    EXPECT_EQ(renderer_->UpdateVertices(quad_, vertices.data(), 10, 5), kRendererVertexRangeExceeded);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0],
              "Vertex data update for offset 10 with 5 vertices exceeds total number of vertices 14");
    // 9 + 5 = 14 ends exactly at the count and is accepted.
    EXPECT_EQ(renderer_->UpdateVertices(quad_, vertices.data(), 9, 5), 0);
    // No indices were ever set, so the total is 0 and even one index exceeds it.
    EXPECT_EQ(renderer_->UpdateIndices(quad_, vertices.data(), 0, 1), kRendererIndexRangeExceeded);
    EXPECT_EQ(Errors()[1], "Index data update for offset 0 with 1 indices exceeds total number of indices 0");

    // CreateVertices on a handle that already holds a buffer with the same stride keeps the
    // handle, its GL buffer and its 14 vertices.
    VertexHandle kept = quad_;
    std::uint32_t buffer = static_cast<GLVertices*>(quad_)->vertexBuffer;
    ASSERT_EQ(renderer_->CreateVertices(sizeof(SpriteVertex), &quad_), 0);
    EXPECT_EQ(quad_, kept);
    EXPECT_EQ(static_cast<GLVertices*>(quad_)->vertexBuffer, buffer);
    EXPECT_EQ(static_cast<GLVertices*>(quad_)->vertexCount, 14);
    // A different stride, 28, leaves the buffer empty.
    ASSERT_EQ(renderer_->CreateVertices(28, &quad_), 0);
    EXPECT_EQ(static_cast<GLVertices*>(quad_)->vertexCount, 0);
    EXPECT_EQ(renderer_->SetVertices(nullptr, vertices.data(), 1), kRendererNullArgument);
}

TEST_F(GLDraw, PipelineStateFollowsTheStateWord) {
    cShader* shader = GetDefaultShaders().texColor;
    // The ASSERT inside the lambda ends only the lambda; the test goes on after a failed bind.
    auto bind = [&](const RenderState& state) {
        ASSERT_EQ(renderer_->BindPipeline(nullptr, shader, &state, &layout_, nullptr), 0);
    };
    // Queries the driver directly, not the renderer's cache, so a stale cache would show here.
    auto enabled = [](GLenum cap) { return g_gl.IsEnabled(cap) == GL_TRUE; };

    // The default word: depth test and write on, depth less, CCW front faces, back faces culled.
    bind(state_);
    EXPECT_TRUE(enabled(GL_DEPTH_TEST));
    EXPECT_TRUE(enabled(GL_CULL_FACE));
    EXPECT_FALSE(enabled(GL_BLEND));
    EXPECT_FALSE(enabled(GL_SCISSOR_TEST));
    GLint value = 0;
    g_gl.GetIntegerv(GL_FRONT_FACE, &value);
    EXPECT_EQ(value, GL_CCW);
    g_gl.GetIntegerv(GL_DEPTH_FUNC, &value);
    EXPECT_EQ(value, GL_LESS);

    // Cull mode 3 is cached without a GL change; mode 1 then culls back faces without enabling.
    RenderState noCull = state_;
    noCull.flags &= ~kRenderCullMask;
    bind(noCull);
    EXPECT_FALSE(enabled(GL_CULL_FACE));
    RenderState three = state_;
    three.flags |= kRenderCullMask;
    bind(three);
    // Mode 3 is only recorded in the cache; the driver is not asked to change anything.
    EXPECT_EQ(renderer_->GetStateCache().cull, 3);
    bind(state_);
    // Culling stays off after the switch back to the default word: mode 1 changes the cull face
    // without enabling it again.
    EXPECT_FALSE(enabled(GL_CULL_FACE));
    g_gl.GetIntegerv(GL_CULL_FACE_MODE, &value);
    EXPECT_EQ(value, GL_BACK);

    // Depth bias: a change of value only sets the offset; zero turns it off.
    RenderState biased = state_;
    biased.depthBias = 0.5f;
    // A non-zero bias turns the polygon offset on.
    bind(biased);
    EXPECT_TRUE(enabled(GL_POLYGON_OFFSET_FILL));
    biased.depthBias = 0.7f;
    bind(biased);
    float units = 0;
    g_gl.GetFloatv(GL_POLYGON_OFFSET_UNITS, &units);
    // The new bias value goes straight into the offset units.
    EXPECT_FLOAT_EQ(units, 0.7f);
    biased.depthBias = 0.0f;
    bind(biased);
    // A bias of exactly 0 turns the polygon offset off.
    EXPECT_FALSE(enabled(GL_POLYGON_OFFSET_FILL));

    // With the depth test off, write and function keep their earlier values.
    RenderState noDepth = state_;
    noDepth.flags &= ~(kRenderDepthTest | kRenderDepthWrite | kRenderDepthFuncMask);
    bind(noDepth);
    EXPECT_FALSE(enabled(GL_DEPTH_TEST));
    g_gl.GetIntegerv(GL_DEPTH_WRITEMASK, &value);
    // Depth writing stays on and the function stays LESS from the earlier bind, although the word
    // now clears both.
    EXPECT_EQ(value, 1);
    g_gl.GetIntegerv(GL_DEPTH_FUNC, &value);
    EXPECT_EQ(value, GL_LESS);

    // Scissor: the screen's, the item's own, none.
    renderer_->SetScissor(1, 2, 3, 4);
    bind(state_);
    EXPECT_TRUE(enabled(GL_SCISSOR_TEST));
    GLint box[4] = {};
    g_gl.GetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(box[0], 1);
    EXPECT_EQ(box[3], 4);
    RenderState own = state_;
    // With its own-scissor flag, the state's box replaces the screen's; only x and width are
    // checked.
    own.flags |= kRenderOwnScissor;
    own.scissorX = 5;
    own.scissorWidth = 6;
    own.scissorHeight = 7;
    bind(own);
    g_gl.GetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(box[0], 5);
    EXPECT_EQ(box[2], 6);
    // A zero-sized screen scissor turns the scissor test off for states without their own.
    renderer_->SetScissor(0, 0, 0, 0);
    bind(state_);
    EXPECT_FALSE(enabled(GL_SCISSOR_TEST));
}

// The same default state that gives CCW on the window gives CW front faces while an image frame
// buffer is bound.
TEST_F(GLDraw, RenderTargetsTurnTheWinding) {
    ImageHandle colour = nullptr;
    ASSERT_EQ(renderer_->CreateImage2D(kImageFormatRGBA8, 4, 4, nullptr, 0, &colour), 0);
    images_.push_back(colour);
    FrameBufferHandle target = nullptr;
    ASSERT_EQ(renderer_->CreateFrameBuffer(colour, nullptr, 1, &target), 0);
    ASSERT_EQ(renderer_->BindFrameBuffer(nullptr, target), 0);
    ASSERT_EQ(renderer_->BindPipeline(nullptr, GetDefaultShaders().texColor, &state_, &layout_, nullptr), 0);
    GLint value = 0;
    g_gl.GetIntegerv(GL_FRONT_FACE, &value);
    EXPECT_EQ(value, GL_CW);
    // The window is bound again before the frame buffer is deleted.
    ASSERT_EQ(renderer_->BindFrameBuffer(nullptr, nullptr), 0);
    renderer_->DeleteFrameBuffer(target);
}

namespace {

// The textured quads on both back ends; each takes the 2D projection its renderer asks for (y
// down and depth 0.5 on Vulkan), as the engine does.
class DrawPixels : public RenderTest {
protected:
    // Set-up for each back end: the layout and quad as in GLDraw, plus a 2D projection that flips
    // y where the renderer's origin is top left and, where clip depth runs 0..1, moves depth 0 to
    // 0.5 through slot 14 of the matrix.
    void SetUpScene() override {
        ASSERT_NE(GetDefaultShaders().texColor, nullptr);
        ASSERT_EQ(SetupSpriteVertexLayout(&layout_, GetDefaultShaders().texColor), 0);
        layout_.primitive = kPrimitiveTriangleStrip;
        ASSERT_EQ(renderer_->CreateVertices(sizeof(SpriteVertex), &quad_), 0);
        const float y = renderer_->topLeftOrigin ? -1.0f : 1.0f;
        const float z = renderer_->clipSpaceZeroToOne ? 0.5f : 0.0f;
        const float ortho[16] = {1, 0, 0, 0, 0, y, 0, 0, 0, 0, 1, 0, 0, 0, z, 1};
        ShaderGlobals().ortho.SetMatrix4(ortho);
    }
    // Deletes the quad and images and restores the identity projection and a default state, so the
    // next back end in ForEachBackend starts from the same globals.
    void TearDownScene() override {
        renderer_->DeleteVertices(quad_);
        quad_ = nullptr;
        for (ImageHandle image : images_) renderer_->DeleteImage(image, 1);
        images_.clear();
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        ShaderGlobals().ortho.SetMatrix4(identity);
        state_ = RenderState();
    }

    // Hands images_ to UploadImage, the list TearDownScene deletes from.
    ImageHandle Upload(const RgbaImage& source, std::uint32_t flags) {
        return UploadImage(renderer_, source, flags, images_);
    }

    // The whole window as one textured quad.
    void DrawQuad(ImageHandle image, float r = 1, float g = 1, float b = 1, float a = 1) {
        // The window quad carries the vertex colour, which multiplies the texture colour.
        ASSERT_EQ(SetWindowQuad(renderer_, quad_, r, g, b, a), 0);
        StageImage stage(image);
        TextureSource* stages[1] = {&stage};
        // One texture stage holding the given image.
        TextureStageList list{stages, 1};
        cShader* shader = GetDefaultShaders().texColor;
        ASSERT_EQ(renderer_->BindPipeline(nullptr, shader, &state_, &layout_, nullptr), 0);
        // The pipeline is bound first, then the constants with the texture list, then the draw.
        ASSERT_EQ(renderer_->BindShaderConstants(nullptr, shader, nullptr, nullptr, &list, nullptr), 0);
        ASSERT_EQ(renderer_->DrawVertices(nullptr, quad_, -1), 0);
    }

    // Frames written on mismatch get a prefix for their back end, so the two back ends' frames are
    // kept apart.
    void ExpectMatchesReference(const char* name, int tolerance, size_t allowed) {
        ExpectFrameMatchesReference(Screen(), kWidth, kHeight, name, tolerance, allowed,
                                    backend_ == RenderBackend::Vulkan ? "actual_vulkan_" : "actual_");
    }

    VertexLayout layout_;
    // Default state, reset in TearDownScene; tests may add flags such as blending.
    RenderState state_;
    VertexHandle quad_ = nullptr;
    std::vector<ImageHandle> images_;
};

} // namespace

// Nearest filtering must match within 1 per channel on OpenGL and 2 on Vulkan, with no outliers;
// linear filtering allows 3 on OpenGL and 2 on Vulkan.
TEST_F(DrawPixels, TexturedQuadMatchesItsReferenceFrames) {
    ForEachBackend([&] {
        const bool vulkan = backend_ == RenderBackend::Vulkan;
        RgbaImage source;
        ASSERT_TRUE(ReadPam(ReferencePath("quad_source.pam"), source));
        renderer_->ClearRenderTarget(0, 0, 0, 0);
        DrawQuad(Upload(source, kImageMinNearest | kImageMagNearest));
        ExpectMatchesReference("quad_nearest.pam", vulkan ? 2 : 1, 0);

        RgbaImage linear;
        ASSERT_TRUE(ReadPam(ReferencePath("linear_source.pam"), linear));
        renderer_->ClearRenderTarget(0, 0, 0, 0);
        DrawQuad(Upload(linear, 0));
        // Vulkan: at most 0.5 % of the values (edges) more than 2 apart.
        ExpectMatchesReference("quad_linear.pam", vulkan ? 2 : 3, vulkan ? kWidth * kHeight * 4 / 200 : 0);
        EXPECT_TRUE(Errors().empty());
    });
}

// A white 1x1 texture tinted half-transparent red is blended over a blue clear.
TEST_F(DrawPixels, VertexColourModulatesTheTexture) {
    ForEachBackend([&] {
        std::uint8_t white[4] = {255, 255, 255, 255};
        ImageHandle image = nullptr;
        ASSERT_EQ(renderer_->CreateImage2D(kImageFormatRGBA8, 1, 1, white, 0, &image), 0);
        images_.push_back(image);
        // Source-alpha blending: result = source * 0.5 + destination * (1 - 0.5).
        state_.flags |= kRenderBlend | kBlendSrcAlpha | (kBlendOneMinusSrcAlpha << kRenderDstBlendShift);
        renderer_->ClearRenderTarget(0, 0, 1, 1);
        DrawQuad(image, 1, 0, 0, 0.5f);
        std::vector<std::uint8_t> screen = Screen();
        // Half red over blue.
        EXPECT_NEAR(screen[0], 128, 1);
        EXPECT_EQ(screen[1], 0);
        EXPECT_NEAR(screen[2], 127, 1);
    });
}
