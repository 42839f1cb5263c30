/*
 * Implements the engine's Renderer with CPU-side bookkeeping only. Images and vertex buffers are
 * heap objects of the nested Image and Vertices types, handed out through the slot and handle
 * parameters. A create call reuses an object already in the slot. Each recorded draw is assembled
 * over three calls: BindPipeline starts pending_ with shader, state and primitive;
 * BindShaderConstants adds the stage data; DrawVertices adds the counts and a vertex copy and
 * appends it to draws. The image, vertex, shader and binding entry points increment calls, while
 * the group of no-op methods at the end does not. imagesAlive and verticesAlive let tests see
 * objects not yet deleted.
 */
#pragma once
// A renderer that draws nothing and records what it is asked: textures keep their pixels (so
// images can be read back), and every draw keeps its shader, render state, texture, vertex and
// index counts and, when asked, a copy of its vertices. For unit tests and benchmarks of the
// code above the renderer; publish it with QEL::SetActiveRenderer.

#include "renderer/builtin_shader_sources.h"
#include "renderer/renderer.h"
#include "renderer/shader.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace QELTest {

class RecordingRenderer : public QEL::Renderer {
public:
    // The object behind an ImageHandle. pixels holds width × height pixels at 1 byte each for R8
    // and 4 bytes for every other format.
    struct Image : QEL::RendererImage {
        int width = 0;
        int height = 0;
        QEL::ImageFormat format = QEL::kImageFormatRGBA8;
        std::uint32_t flags = 0;
        std::vector<std::uint8_t> pixels;
    };
    // The object behind a VertexHandle. data is the pointer passed to SetVertices, not a copy, and
    // is read only when DrawVertices runs.
    struct Vertices : QEL::RendererVertices {
        std::uint32_t stride = 0;
        const void* data = nullptr;
        std::uint32_t count = 0;
        std::uint32_t indexCount = 0;
    };
    // One entry per DrawVertices call, combining what the latest BindPipeline and
    // BindShaderConstants recorded with that call's counts.
    struct Draw {
        QEL::cShader* shader = nullptr;
        QEL::RenderState state;
        std::uint8_t primitive = 0;
        QEL::ImageHandle texture = nullptr; // stage 0
        std::uint32_t stageCount = 0;
        std::uint32_t vertexCount = 0;
        // count is the argument the engine passed, while vertexCount is how many vertices the
        // buffer held from its last SetVertices.
        int count = 0; // as passed to DrawVertices
        bool itemConstants = false;
        std::vector<std::uint8_t> vertices; // only with keepVertices
    };

    // Reports generous capabilities (4096 maximum image size, non-power-of-two textures and
    // mipmaps, 32-bit indices) and a 640×480 surface, so code above takes its ordinary paths.
    // Reserving 64 draws avoids reallocation in small tests.
    RecordingRenderer() {
        maxImageSize = 4096;
        npotTextures = 1;
        npotMipmaps = 1;
        intIndices = 1;
        surfaceWidth = 640;
        surfaceHeight = 480;
        draws.reserve(64);
    }
    ~RecordingRenderer() override = default;

    // Every renderer call made, by count; draws since the last Reset.
    std::uint32_t calls = 0;
    std::vector<Draw> draws;
    // Turning this off skips the per-draw byte copy, for example in benchmarks, and leaves
    // Draw::vertices empty.
    bool keepVertices = true;
    // Incremented when a new Image is allocated and decremented on deleting a non-null handle. A
    // nonzero value after teardown means images were never deleted.
    std::uint32_t imagesAlive = 0;
    std::uint32_t verticesAlive = 0;

    // Clears only calls and draws. imagesAlive, verticesAlive and keepVertices carry over, so leak
    // counts span resets.
    void Reset() {
        calls = 0;
        draws.clear();
    }

    const char* GetRendererName() override { return "Recording"; }
    const char* GetSpriteVertexShaderSource() override { return "sprite vertex shader"; }
    const char* GetQuadVertexShaderSource() override { return "quad vertex shader"; }
    bool IsImageFormatSupported(QEL::ImageFormat) override { return true; }

    // Reuses the Image already in the slot, else allocates one and stores it there. The pixel
    // buffer is resized and zeroed, then filled from data when given. For example, R8 at 100×50 is
    // 5000 bytes and RGBA8 at 100×50 is 20000, and data must hold that many bytes.
    QEL::RendererResult CreateImage2D(QEL::ImageFormat format, int width, int height,
                                      const std::uint8_t* data, std::uint32_t flags,
                                      QEL::ImageHandle* slot) override {
        ++calls;
        auto* image = static_cast<Image*>(*slot);
        if (!image) {
            image = new Image();
            ++imagesAlive;
            *slot = image;
        }
        image->width = width;
        image->height = height;
        image->format = format;
        image->flags = flags;
        const std::size_t bytes = std::size_t(width) * height * (format == QEL::kImageFormatR8 ? 1 : 4);
        image->pixels.assign(bytes, 0);
        if (data) std::memcpy(image->pixels.data(), data, bytes);
        return 0;
    }
    // Copies a width × height block of packed RGBA8 source pixels to x, y, skipping each pixel
    // that falls outside the image. For example, with x = -2 the first two source columns are
    // dropped. It returns 1 for a null handle, null data, or a non-RGBA8 image, and 0 otherwise.
    QEL::RendererResult UpdateSubImage2D(QEL::ImageHandle handle, int, int x, int y, int width, int height,
                                         const std::uint8_t* data) override {
        ++calls;
        auto* image = static_cast<Image*>(handle);
        if (!image || !data || image->format != QEL::kImageFormatRGBA8) return 1;
        for (int row = 0; row < height; ++row) {
            if (y + row < 0 || y + row >= image->height) continue;
            for (int col = 0; col < width; ++col) {
                if (x + col < 0 || x + col >= image->width) continue;
                std::memcpy(&image->pixels[(std::size_t(y + row) * image->width + x + col) * 4],
                            data + (std::size_t(row) * width + col) * 4, 4);
            }
        }
        return 0;
    }
    // A null handle leaves the count alone, so deleting nothing does not push imagesAlive below
    // the number of live images.
    QEL::RendererResult DeleteImage(QEL::ImageHandle handle, std::int32_t) override {
        ++calls;
        if (handle) --imagesAlive;
        delete static_cast<Image*>(handle);
        return 0;
    }
    // Hands back a new[] copy of the pixels that the caller must free with delete[], and returns
    // its size in bytes. With no image or no pixels, *out is null and the result is 0.
    std::uint32_t GetImageData(QEL::ImageHandle* slot, std::uint8_t** out) override {
        ++calls;
        auto* image = slot ? static_cast<Image*>(*slot) : nullptr;
        *out = nullptr;
        if (!image || image->pixels.empty()) return 0;
        *out = new std::uint8_t[image->pixels.size()];
        std::memcpy(*out, image->pixels.data(), image->pixels.size());
        return static_cast<std::uint32_t>(image->pixels.size());
    }
    // Allocates on first use of the slot and updates only the stride on later calls. The stride is
    // needed later to size the vertex copy in DrawVertices.
    QEL::RendererResult CreateVertices(std::uint32_t vertexSize, QEL::VertexHandle* slot) override {
        ++calls;
        if (!*slot) {
            *slot = new Vertices();
            ++verticesAlive;
        }
        static_cast<Vertices*>(*slot)->stride = vertexSize;
        return 0;
    }
    // Keeps the caller's pointer, so that buffer must stay valid and unchanged until the draw that
    // uses it, or the recorded copy shows later contents.
    QEL::RendererResult SetVertices(QEL::VertexHandle handle, const void* data,
                                    std::uint32_t count) override {
        ++calls;
        auto* vertices = static_cast<Vertices*>(handle);
        vertices->data = data;
        vertices->count = count;
        return 0;
    }
    // Only the index count is kept. The indices themselves are not recorded.
    QEL::RendererResult SetIndices(QEL::VertexHandle handle, const std::uint16_t*,
                                   std::uint32_t count) override {
        ++calls;
        static_cast<Vertices*>(handle)->indexCount = count;
        return 0;
    }
    QEL::RendererResult DeleteVertices(QEL::VertexHandle handle) override {
        ++calls;
        if (handle) --verticesAlive;
        delete static_cast<Vertices*>(handle);
        return 0;
    }
    // Default shaders with the attributes the 2D vertex layout reads.
    QEL::cShader* CreateDefaultColorShader() override {
        // Each call builds a new shader object with position at location 0 and color at 1.
        return MakeShader({QEL::kAttributePosition, QEL::kAttributeColor}, "Default Color Shader");
    }
    QEL::cShader* CreateDefaultTexColorShader() override {
        return MakeShader({QEL::kAttributePosition, QEL::kAttributeColor, QEL::kAttributeUV},
                          "Default TexColor Shader");
    }
    QEL::cShader* CreateDefaultFontShader() override {
        return MakeShader({QEL::kAttributePosition, QEL::kAttributeColor, QEL::kAttributeUV},
                          "Default Font Shader");
    }
    // A pixel text naming qel_spritepos or qel_spritesize reads the sprite uniforms.
    QEL::cShader* LoadShader(const char*, const char* pixelText, const char*,
                             const char* pixelName) override {
        // A null pixel text is read as empty, so such a shader simply gets no sprite flag. The
        // pixel name becomes the shader's pixelName, which tests can use to tell shaders apart.
        ++calls;
        QEL::cShader* shader =
            MakeShader({QEL::kAttributePosition, QEL::kAttributeColor, QEL::kAttributeUV}, pixelName);
        std::string text = pixelText ? pixelText : "";
        if (text.find("qel_spritepos") != std::string::npos ||
            text.find("qel_spritesize") != std::string::npos) {
            shader->flags |= QEL::kShaderReadsSpriteRect;
        }
        return shader;
    }
    // Replaces pending_ entirely, so a bind that is never followed by a draw leaves no trace in
    // draws. A null state or layout keeps the defaults of a fresh Draw.
    QEL::RendererResult BindPipeline(void*, QEL::cShader* shader, const QEL::RenderState* state,
                                     const QEL::VertexLayout* layout, QEL::PipelineRef*) override {
        ++calls;
        pending_ = Draw();
        pending_.shader = shader;
        if (state) pending_.state = *state;
        if (layout) pending_.primitive = layout->primitive;
        return 0;
    }
    // Records only whether per-item constants were passed, how many texture stages there are, and
    // the texture of stage 0. texture is null when there are no stages or the first stage is null.
    QEL::RendererResult BindShaderConstants(void*, QEL::cShader*, QEL::ShaderConstantTable* itemConstants,
                                            QEL::ShaderConstantTable*, const QEL::TextureStageList* stages,
                                            QEL::ShaderBindingData*) override {
        ++calls;
        pending_.itemConstants = itemConstants != nullptr;
        pending_.stageCount = stages ? stages->count : 0;
        pending_.texture =
            stages && stages->count > 0 && stages->items[0] ? stages->items[0]->GetTexture() : nullptr;
        return 0;
    }
    // Copies count × stride bytes of the buffer, for example 6 vertices of stride 20 give 120
    // bytes. pending_ is not reset here, so several draws after one bind repeat its shader, state
    // and stage data.
    QEL::RendererResult DrawVertices(void*, QEL::VertexHandle handle, int count) override {
        ++calls;
        auto* vertices = static_cast<Vertices*>(handle);
        pending_.count = count;
        pending_.vertexCount = vertices ? vertices->count : 0;
        if (keepVertices && vertices && vertices->data) {
            const auto* bytes = static_cast<const std::uint8_t*>(vertices->data);
            pending_.vertices.assign(bytes, bytes + std::size_t(vertices->count) * vertices->stride);
        }
        draws.push_back(pending_);
        return 0;
    }
    // Counted, but nothing is owned for it to release.
    void DeleteShaderBindingData(QEL::ShaderBindingData) override { ++calls; }
    void ReleasePipeline(QEL::PipelineRef) override { ++calls; }

    // ---- everything else does nothing ----
    std::int32_t GetRendererType() override { return 0; }
    std::int32_t GetFeatureFlagA() override { return 0; }
    std::int32_t GetFeatureFlagB() override { return 0; }
    // Like every method below, this returns success or nothing and keeps no record.
    QEL::RendererResult Init() override { return 0; }
    QEL::RendererResult SetupWindow(void* module, QEL::NativeWindow* window, int width, int height) override {
        return 0;
    }
    QEL::RendererResult ResizeWindow(void* module, QEL::NativeWindow* window, int width,
                                     int height) override {
        return 0;
    }
    std::int32_t GetFeatureValue() override { return 0; }
    QEL::RendererResult Setup() override { return 0; }
    QEL::RendererResult Swap() override { return 0; }
    void SetPresentMode(int mode) override {}
    QEL::RendererResult ForcePresent() override { return 0; }
    void WindowSizeChanged() override {}
    void CleanUp() override {}
    QEL::RendererResult ResetStateCache() override { return 0; }
    void* GetNativeDevice() override { return nullptr; }
    void DestroySurface() override {}
    void ReservedHook() override {}
    void SetVSync(int interval) override {}
    void SetScissor(std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t height) override {}
    void SetViewport(std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t height) override {}
    void ClearRenderTarget(float red, float green, float blue, float alpha) override {}
    void ClearDepthBuffer() override {}
    void SetAntialiasMode(int mode) override {}
    void GetScreenPixels(std::uint8_t** out, int x, int y, int width, int height) override {}
    std::int32_t IsDrawingStarted() override { return 0; }
    // The slot is left as it was, so depth images and frame buffers never get an object behind
    // them.
    QEL::RendererResult CreateDepthImage2D(QEL::ImageFormat format, int width, int height,
                                           std::uint32_t flags, QEL::ImageHandle* slot) override {
        return 0;
    }
    QEL::RendererResult SetImageSampleSettings(QEL::ImageHandle image, std::uint32_t flags) override {
        return 0;
    }
    void SetImageMagFilter(QEL::ImageHandle image, int linear) override {}
    void SetImageMinFilter(QEL::ImageHandle image, int linear) override {}
    void SetImageWrapU(QEL::ImageHandle image, int repeat) override {}
    void SetImageWrapV(QEL::ImageHandle image, int repeat) override {}
    std::uint32_t GetImageTextureID(QEL::ImageHandle image) override { return 0; }
    QEL::RendererResult UnbindAllTextures() override { return 0; }
    QEL::RendererResult WrapExternalImage2D(int width, int height, QEL::ImageFormat format,
                                            std::uint32_t texture, QEL::ImageHandle* slot) override {
        return 0;
    }
    QEL::RendererResult UpdateVertices(QEL::VertexHandle vertices, const void* data, std::uint32_t first,
                                       std::uint32_t count) override {
        return 0;
    }
    QEL::RendererResult UpdateIndices(QEL::VertexHandle vertices, const void* data, std::uint32_t first,
                                      std::uint32_t count) override {
        return 0;
    }
    QEL::RendererResult SetIndicesInt(QEL::VertexHandle vertices, const std::uint32_t* data,
                                      std::uint32_t count) override {
        return 0;
    }
    QEL::RendererResult CreateFrameBuffer(QEL::ImageHandle color, QEL::ImageHandle depth,
                                          std::int32_t ownDepth, QEL::FrameBufferHandle* slot) override {
        return 0;
    }
    QEL::RendererResult DeleteFrameBuffer(QEL::FrameBufferHandle frameBuffer) override { return 0; }
    void MarkShadowFrameBuffer(QEL::FrameBufferHandle frameBuffer) override {}
    void PrepareShadowMap(QEL::FrameBufferHandle frameBuffer) override {}
    void PrepareShadowCascades(QEL::FrameBufferHandle a, QEL::FrameBufferHandle b, QEL::FrameBufferHandle c,
                               QEL::FrameBufferHandle d) override {}
    void FinishShadowMap(QEL::FrameBufferHandle frameBuffer) override {}
    void FinishShadowCascades(QEL::FrameBufferHandle a, QEL::FrameBufferHandle b, QEL::FrameBufferHandle c,
                              QEL::FrameBufferHandle d) override {}
    QEL::RendererResult BindFrameBuffer(void* context, QEL::FrameBufferHandle frameBuffer) override {
        return 0;
    }
    // The engine receives null from each of these 3D, shadow, video and sky shader factories.
    QEL::cShader* CreateShadowShader() override { return nullptr; }
    QEL::cShader* CreateShadowAlphaMaskShader() override { return nullptr; }
    QEL::cShader* CreateShadowBoneShader(std::uint32_t boneCount) override { return nullptr; }
    QEL::cShader* CreateShadowBoneAlphaMaskShader(std::uint32_t boneCount) override { return nullptr; }
    QEL::cShader* CreateDefault3DParticlesTexShader() override { return nullptr; }
    QEL::cShader* CreateDefault3DParticlesColorShader() override { return nullptr; }
    QEL::cShader* CreateVideoTextureShader() override { return nullptr; }
    QEL::cShader* CreateCameraTextureShader() override { return nullptr; }
    QEL::cShader* CreateARTextureShaderAndroid() override { return nullptr; }
    QEL::cShader* CreateARTextureShaderIOS() override { return nullptr; }
    QEL::cShader* CreateDefaultQuadShader() override { return nullptr; }
    QEL::cShader* CreateSkyBoxSunShader() override { return nullptr; }
    QEL::cShader* CreateSkyBoxShader() override { return nullptr; }
    QEL::cShader* Generate3DShader(const QEL::MeshShaderFeatures* mesh) override { return nullptr; }
    QEL::cShader* GenerateInternal3DShader(QEL::cShader* base, int sunActive, int vertexLights,
                                           int pixelLights, int shadows, int normalMap) override {
        return nullptr;
    }
    QEL::cShader* LoadShaderSPIRV(const std::uint32_t* vertexWords, std::uint32_t vertexSize,
                                  const std::uint32_t* pixelWords, std::uint32_t pixelSize) override {
        return nullptr;
    }
    void RecompileShader(QEL::cShader* shader) override {}
    void DeleteShader(QEL::cShader* shader) override {}
    void AttachShaderConstant(QEL::cShader* shader, int location,
                              QEL::QELShaderConstantValue* constant) override {}
    QEL::RendererResult BindShaderConstantUpdates() override { return 0; }

protected:
    // Every built-in shader is overridden above, so nothing compiles texts.
    QEL::ShaderDialect BuiltInShaderDialect() const override { return QEL::ShaderDialect::OpenGL2; }
    // Returns null, as the comment above states, so nothing depends on shader sources being
    // compiled.
    QEL::cShader* NewBuiltInShader(const char*, const char*, const char*, std::uint32_t) override {
        return nullptr;
    }

private:
    // Attribute locations follow the list order; for example {position, color, uv} gets locations
    // 0, 1 and 2. The shader is marked valid so code above accepts it. A null name becomes an
    // empty pixelName.
    QEL::cShader* MakeShader(std::initializer_list<std::uint8_t> kinds, const char* name) {
        auto* shader = new QEL::cShader();
        shader->AllocateAttributes(static_cast<std::uint32_t>(kinds.size()));
        std::uint32_t i = 0;
        for (std::uint8_t kind : kinds) {
            shader->attributes[i].kind = kind;
            shader->attributes[i].location = static_cast<std::uint8_t>(i);
            ++i;
        }
        shader->pixelName.Assign(name ? name : "");
        shader->flags |= QEL::kShaderValid;
        return shader;
    }

    // The draw being built between BindPipeline and DrawVertices, copied into draws on each
    // DrawVertices call.
    Draw pending_;
};

} // namespace QELTest
