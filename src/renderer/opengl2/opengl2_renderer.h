#pragma once
// The OpenGL 2 back end. It renders into the main window through an OpenGL 2.1 compatible
// context and keeps a cache of the GL state it last set, so that every call that would change
// nothing is skipped.

#include "renderer/renderer.h"

#include <cstdint>

namespace QEL {

struct GLContext;
class QELShaderConstantValue;

// The record behind an ImageHandle.
struct GLImage : RendererImage {
    std::uint32_t texture = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Colour: 0x1 mip-mapped, 0x2 mipmaps generated. Depth: the creation flags less the mipmap
    // and wrap bits, plus kGLImageDepth.
    std::uint32_t flags = 0;
    std::uint32_t format = 0; // GL pixel format of the data
    std::uint32_t type = 0;   // GL data type
};
inline constexpr std::uint32_t kGLImageDepth = 0x10000;

// The record behind a FrameBufferHandle; the images belong to their image objects.
struct GLFrameBuffer : RendererFrameBuffer {
    GLImage* color = nullptr;
    GLImage* depth = nullptr;
    std::uint32_t flags = 0; // kGLFrameBufferOwnDepth
    std::uint32_t renderBuffer = 0;
    std::uint32_t frameBuffer = 0;
};
inline constexpr std::uint32_t kGLFrameBufferOwnDepth = 0x10000;

// The record behind a VertexHandle; it owns both GL buffers.
struct GLVertices : RendererVertices {
    std::uint32_t vertexSize = 0;
    std::int32_t vertexCount = 0;
    std::int32_t indexCount = 0;
    std::uint32_t flags = 0; // bit 0: 32-bit indices
    std::uint32_t vertexBuffer = 0;
    std::uint32_t indexBuffer = 0;
};

// One uniform of a GL program.
struct GLUniform {
    QELShaderConstantValue* defaultConstant = nullptr;
    QELShaderConstantValue* boundConstant = nullptr;
    std::uint32_t uploadedCounter = 0;
    std::int32_t location = 0;
    std::uint8_t type = 0;  // element type code; 0 is never uploaded
    std::uint8_t flags = 0; // kUniformSet, kUniformOwnsDefault, kUniformForceUpload
    // Elements the uniform holds (1 unless it is an array).
    std::int32_t arraySize = 1;
};
inline constexpr std::uint8_t kUniformSet = 0x1;
inline constexpr std::uint8_t kUniformOwnsDefault = 0x2;
inline constexpr std::uint8_t kUniformForceUpload = 0x4;

inline constexpr int kGLTextureUnits = 8;
inline constexpr std::uint16_t kNoSlot = 0xFFFF;
inline constexpr std::int32_t kNoSampler = 0xFFFF;

// A shader's back-end data.
struct GLProgram {
    GLProgram() = default;
    GLProgram(const GLProgram&) = delete;
    GLProgram& operator=(const GLProgram&) = delete;
    ~GLProgram() { DestroyUniforms(); }
    // Destroys the entries (with the default constants they own).
    void DestroyUniforms();

    std::uint32_t program = 0;
    std::uint16_t uniformCount = 0;
    GLUniform* uniforms = nullptr;
    std::uint16_t slotIndices[46];
    std::int32_t samplerLocations[kGLTextureUnits];
};

// What the back end last set in the GL; -1 and 0xFFFF mean not yet set.
struct GLStateCache {
    std::uint32_t unitTextures[kGLTextureUnits] = {};
    std::uint32_t arrayBuffer = 0;
    std::int32_t attributesSet = 0;
    // The stride and offsets the attribute pointers were last set from: a layout refilled in place
    // (same buffer, same program) needs them set again.
    std::uint16_t attributeStride = 0;
    std::uint16_t attributeOffsets[32] = {};
    std::uint32_t elementBuffer = 0;
    GLFrameBuffer* frameBuffer = nullptr;
    std::uint32_t program = 0;
    cShader* pipelineShader = nullptr;
    const VertexLayout* pipelineLayout = nullptr;
    float depthBias = 0.0f;
    float depthNear = 0.0f;
    float depthFar = 1.0f;
    std::int8_t activeUnit = -1;
    std::int8_t scissorOn = -1;
    std::int8_t cull = -1;
    std::int8_t frontFace = -1;
    std::int8_t depthTest = -1;
    std::int8_t depthFunc = -1;
    std::int8_t depthClamp = -1;
    std::int8_t depthWrite = -1;
    std::int8_t stencilOn = -1;
    std::int8_t blending = -1;
    std::int8_t srcFactor = -1;
    std::int8_t dstFactor = -1;
    std::uint16_t screenScissor[4] = {0, 0, 0, 0};
    std::uint16_t appliedScissor[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    // Vertex attribute arrays this back end has enabled (bit per location).
    std::uint32_t enabledAttributes = 0;
};

// Counters for checks and benchmarks.
struct GLRendererStats {
    std::uint64_t uniformUploads = 0;
};

class OpenGL2Renderer : public Renderer {
public:
    OpenGL2Renderer() = default;
    ~OpenGL2Renderer() override;

    std::int32_t GetRendererType() override { return kRendererOpenGL2; }
    const char* GetRendererName() override { return "OpenGL"; }
    std::int32_t GetFeatureFlagA() override { return 0; }
    std::int32_t GetFeatureFlagB() override { return 0; }
    RendererResult Init() override;
    RendererResult SetupWindow(void* module, NativeWindow* window, int width, int height) override;
    RendererResult ResizeWindow(void* module, NativeWindow* window, int width, int height) override;
    std::int32_t GetFeatureValue() override { return 2; }
    RendererResult Setup() override;
    RendererResult Swap() override;
    void SetPresentMode(int) override {}
    RendererResult ForcePresent() override { return kRendererSuccess; }
    void WindowSizeChanged() override {}
    void CleanUp() override;
    RendererResult ResetStateCache() override;
    void* GetNativeDevice() override { return nullptr; }
    void DestroySurface() override {}
    void ReservedHook() override {}
    void SetVSync(int interval) override;
    void SetScissor(std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t height) override;
    void SetViewport(std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t height) override;
    void ClearRenderTarget(float red, float green, float blue, float alpha) override;
    void ClearDepthBuffer() override;
    void SetAntialiasMode(int mode) override;
    void GetScreenPixels(std::uint8_t** out, int x, int y, int width, int height) override;
    std::int32_t IsDrawingStarted() override { return 0; }

    bool IsImageFormatSupported(ImageFormat format) override;
    RendererResult CreateImage2D(ImageFormat format, int width, int height, const std::uint8_t* data,
                                 std::uint32_t flags, ImageHandle* slot) override;
    RendererResult UpdateSubImage2D(ImageHandle image, int level, int x, int y, int width, int height,
                                    const std::uint8_t* data) override;
    RendererResult CreateDepthImage2D(ImageFormat format, int width, int height, std::uint32_t flags,
                                      ImageHandle* slot) override;
    RendererResult DeleteImage(ImageHandle image, std::int32_t unbindFirst) override;
    RendererResult SetImageSampleSettings(ImageHandle image, std::uint32_t flags) override;
    void SetImageMagFilter(ImageHandle image, int linear) override;
    void SetImageMinFilter(ImageHandle image, int linear) override;
    void SetImageWrapU(ImageHandle image, int repeat) override;
    void SetImageWrapV(ImageHandle image, int repeat) override;
    std::uint32_t GetImageData(ImageHandle* slot, std::uint8_t** out) override;
    std::uint32_t GetImageTextureID(ImageHandle image) override;
    RendererResult UnbindAllTextures() override;
    RendererResult WrapExternalImage2D(int width, int height, ImageFormat format, std::uint32_t texture,
                                       ImageHandle* slot) override;

    RendererResult CreateVertices(std::uint32_t vertexSize, VertexHandle* slot) override;
    RendererResult UpdateVertices(VertexHandle vertices, const void* data, std::uint32_t first,
                                  std::uint32_t count) override;
    RendererResult UpdateIndices(VertexHandle vertices, const void* data, std::uint32_t first,
                                 std::uint32_t count) override;
    RendererResult SetVertices(VertexHandle vertices, const void* data, std::uint32_t count) override;
    RendererResult SetIndices(VertexHandle vertices, const std::uint16_t* data, std::uint32_t count) override;
    RendererResult SetIndicesInt(VertexHandle vertices, const std::uint32_t* data,
                                 std::uint32_t count) override;
    RendererResult DeleteVertices(VertexHandle vertices) override;

    RendererResult CreateFrameBuffer(ImageHandle color, ImageHandle depth, std::int32_t ownDepth,
                                     FrameBufferHandle* slot) override;
    RendererResult DeleteFrameBuffer(FrameBufferHandle frameBuffer) override;
    void MarkShadowFrameBuffer(FrameBufferHandle) override {}
    void PrepareShadowMap(FrameBufferHandle) override {}
    void PrepareShadowCascades(FrameBufferHandle, FrameBufferHandle, FrameBufferHandle,
                               FrameBufferHandle) override {}
    void FinishShadowMap(FrameBufferHandle) override {}
    void FinishShadowCascades(FrameBufferHandle, FrameBufferHandle, FrameBufferHandle,
                              FrameBufferHandle) override {}
    RendererResult BindFrameBuffer(void* context, FrameBufferHandle frameBuffer) override;

    cShader* CreateVideoTextureShader() override { return nullptr; }
    cShader* CreateCameraTextureShader() override { return nullptr; }
    cShader* CreateARTextureShaderAndroid() override { return nullptr; }
    cShader* CreateARTextureShaderIOS() override { return nullptr; }
    cShader* Generate3DShader(const MeshShaderFeatures* mesh) override;
    cShader* GenerateInternal3DShader(cShader* base, int sunActive, int vertexLights, int pixelLights,
                                      int shadows, int normalMap) override;
    cShader* LoadShader(const char* vertexText, const char* pixelText, const char* vertexName,
                        const char* pixelName) override;
    cShader* LoadShaderSPIRV(const std::uint32_t* vertexWords, std::uint32_t vertexSize,
                             const std::uint32_t* pixelWords, std::uint32_t pixelSize) override;
    void RecompileShader(cShader* shader) override;
    void DeleteShader(cShader* shader) override;
    void AttachShaderConstant(cShader* shader, int location, QELShaderConstantValue* constant) override;
    RendererResult BindShaderConstants(void* context, cShader* shader, ShaderConstantTable* itemConstants,
                                       ShaderConstantTable* secondConstants, const TextureStageList* stages,
                                       ShaderBindingData* binding) override;
    RendererResult BindShaderConstantUpdates() override;
    void DeleteShaderBindingData(ShaderBindingData) override {}
    RendererResult BindPipeline(void* context, cShader* shader, const RenderState* state,
                                const VertexLayout* layout, PipelineRef* pipeline) override;
    void ReleasePipeline(PipelineRef) override {}
    RendererResult DrawVertices(void* context, VertexHandle vertices, int count) override;

    // Binds a texture (or none) on a unit through the cache; 1 for a unit of 8 or above.
    RendererResult BindTextureToUnit(GLImage* image, int unit);
    // Unbinds the image's texture from every unit that holds it.
    void UnbindTextureFromUnits(GLImage* image);

    // Builds a shader's program (compile and link; the logs stay in the shader) and reads its
    // attributes and uniforms.
    void CompileGLProgram(cShader* shader);
    void ReflectGLProgram(cShader* shader);

    const GLStateCache& GetStateCache() const { return cache_; }
    const GLRendererStats& GetStats() const { return stats_; }
    // Uniform components per stage divided by 4 (read at Setup).
    std::int32_t GetMaxVertexUniformVectors() const { return maxVertexUniforms_; }
    std::int32_t GetMaxFragmentUniformVectors() const { return maxFragmentUniforms_; }
    // Multisample count of the window's format (0 without).
    int GetWindowSamples() const { return samples_; }
    // Where Setup fetches the entry points (the current context by default; tools and tests may
    // give their own, null for the default).
    void SetEntryPointLookup(void* (*lookup)(const char* name));

private:
    bool CreateContextForWindow(NativeWindow* window);
    void UseProgram(std::uint32_t program);
    void EnableCap(std::uint32_t cap, std::int8_t& cached, bool on);
    void ApplyTextureSampling(GLImage* image, std::uint32_t flags);
    // Repeat or clamp along U (width) or V (height); repeat needs a power-of-two size.
    void SetImageWrap(ImageHandle handle, int repeat, bool vertical);
    ShaderDialect BuiltInShaderDialect() const override;
    cShader* NewBuiltInShader(const char* name, const char* vertex, const char* pixel,
                              std::uint32_t extraFlags) override;
    void UploadUniform(GLUniform& uniform, QELShaderConstantValue* constant);

    GLStateCache cache_;
    GLRendererStats stats_;
    NativeWindow* window_ = nullptr;
    GLContext* context_ = nullptr;
    std::int32_t maxVertexUniforms_ = 0;
    std::int32_t maxFragmentUniforms_ = 0;
    int samples_ = 0;
    void* (*lookup_)(const char* name) = nullptr;
};

} // namespace QEL
