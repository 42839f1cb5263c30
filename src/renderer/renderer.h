#pragma once
// The abstract renderer: every GPU operation of the engine goes through the one active back end
// (OpenGL 2 or Vulkan), reached with ActiveRenderer(). Operations return a RendererResult (0 on
// success) and report their own failures through RendererReport before returning 2 or more;
// callers test only for 0. Main thread only.
//
// Order of use: construct, Init, SetupWindow, Setup; each frame clears, binds targets and draws,
// then Swap; each draw is BindPipeline, BindShaderConstants, the Set* data calls when the
// geometry changed, DrawVertices; at shutdown CleanUp, then delete.

#include "foundation/id_table.h"

#include <cstdint>

namespace QEL {

class cShader;
class QELShaderConstantValue;
enum class ShaderDialect;
struct NativeWindow;

using RendererResult = std::int32_t;

// Result codes; the texts are in RendererResultText.
enum RendererResultCode : RendererResult {
    kRendererSuccess = 0,
    kRendererNullArgument = 1,
    kRendererReported = 2,
    kRendererImageFormatUnsupported = 33,
    kRendererImageFormatNotRenderTarget = 34,
    kRendererImageOutOfBounds = 50,
    kRendererMipLevelMissing = 51,
    kRendererImageDataNull = 52,
    kRendererVertexRangeExceeded = 53,
    kRendererIndexRangeExceeded = 54,
    kRendererAttributeFormatUnknown = 55,
    kRendererFrameBufferIncomplete = 56,
    kRendererNoPipelineShader = 57,
    kRendererNoPipelineLayout = 58,
    kRendererImageFormatUnknown = 59,
};

// The text naming a result code (printf-style for the codes that carry values); "" when unknown.
const char* RendererResultText(RendererResult code);

// Texture formats. Values above 11 are not recognised.
enum ImageFormat : std::int32_t {
    kImageFormatR8 = 0,
    kImageFormatRG8 = 1,
    kImageFormatRGBA8 = 2,
    kImageFormatR16F = 3,
    kImageFormatRG16F = 4,
    kImageFormatRGBA16F = 5,
    kImageFormatR32F = 6,
    kImageFormatRG32F = 7,
    kImageFormatRGBA32F = 8,
    kImageFormatDepth16 = 9,
    kImageFormatDepth24 = 10,
    kImageFormatDepth32F = 11,
};

// Bits of the flags word passed with an image; other bits belong to the back end.
inline constexpr std::uint32_t kImageMipmapped = 0x1;
inline constexpr std::uint32_t kImageGenerateMipmaps = 0x2; // implies kImageMipmapped
inline constexpr std::uint32_t kImageRenderTarget = 0x4;    // made to be rendered into
inline constexpr std::uint32_t kImageMinNearest = 0x8;
inline constexpr std::uint32_t kImageMagNearest = 0x10;
inline constexpr std::uint32_t kImageMipmapNearest = 0x20;
inline constexpr std::uint32_t kImageRepeatU = 0x40;
inline constexpr std::uint32_t kImageRepeatV = 0x80;

// Opaque back-end records behind the handles; each back end derives its own record.
struct RendererImage {};
struct RendererVertices {};
struct RendererFrameBuffer {};
struct RendererPipeline {};
struct RendererShaderBinding {};

using ImageHandle = RendererImage*;
using VertexHandle = RendererVertices*;
using FrameBufferHandle = RendererFrameBuffer*;
using PipelineRef = RendererPipeline*;
using ShaderBindingData = RendererShaderBinding*;

// Primitive of a vertex layout.
enum PrimitiveType : std::uint8_t {
    kPrimitiveTriangles = 0,
    kPrimitiveTriangleStrip = 1,
    kPrimitiveTriangleFan = 2,
    kPrimitiveLineLoop = 3,
    kPrimitiveLines = 4,
    kPrimitivePoints = 5,
};

// Byte offsets of a shader's attributes in one vertex, in the shader's attribute order. The
// layout owns its offset array.
struct VertexLayout {
    VertexLayout() = default;
    VertexLayout(const VertexLayout&) = delete;
    VertexLayout& operator=(const VertexLayout&) = delete;
    ~VertexLayout() { delete[] offsets; }

    // Reallocates the offsets for n attributes, all 0.
    void SetCount(std::uint8_t n);

    std::uint16_t* offsets = nullptr;
    std::uint16_t stride = 0;
    std::uint8_t count = 0;
    std::uint8_t primitive = kPrimitiveTriangles;
};

// Bits of the render-state word.
inline constexpr std::uint32_t kRenderSrcBlendMask = 0xF;
inline constexpr std::uint32_t kRenderDstBlendShift = 4;
inline constexpr std::uint32_t kRenderDstBlendMask = 0xF0;
inline constexpr std::uint32_t kRenderBlend = 1u << 8;
inline constexpr std::uint32_t kRenderDepthTest = 1u << 9;
inline constexpr std::uint32_t kRenderDepthWrite = 1u << 10;
inline constexpr std::uint32_t kRenderDepthClamp = 1u << 11;
inline constexpr std::uint32_t kRenderDepthFuncShift = 12;
inline constexpr std::uint32_t kRenderDepthFuncMask = 0x7000;
inline constexpr std::uint32_t kRenderDepthBias = 1u << 15;
inline constexpr std::uint32_t kRenderDepthRange = 1u << 16;
inline constexpr std::uint32_t kRenderFrontCCW = 1u << 17;
inline constexpr std::uint32_t kRenderCullShift = 18;
inline constexpr std::uint32_t kRenderCullMask = 0xC0000;
inline constexpr std::uint32_t kRenderOwnScissor = 1u << 20;
inline constexpr std::uint32_t kRenderSampleShading = 1u << 21;

// Blend factor numbers of the render-state word.
inline constexpr std::uint32_t kBlendZero = 0;
inline constexpr std::uint32_t kBlendOne = 1;
inline constexpr std::uint32_t kBlendSrcAlpha = 2;
inline constexpr std::uint32_t kBlendOneMinusSrcAlpha = 3;
inline constexpr std::uint32_t kBlendDstAlpha = 4;
inline constexpr std::uint32_t kBlendOneMinusDstAlpha = 5;
inline constexpr std::uint32_t kBlendSrcColor = 6;
inline constexpr std::uint32_t kBlendOneMinusSrcColor = 7;
inline constexpr std::uint32_t kBlendDstColor = 8;
inline constexpr std::uint32_t kBlendOneMinusDstColor = 9;
inline constexpr std::uint32_t kBlendSrcAlphaSaturate = 10;

// Depth functions of the render-state word.
inline constexpr std::uint32_t kDepthNever = 0;
inline constexpr std::uint32_t kDepthLess = 1;
inline constexpr std::uint32_t kDepthEqual = 2;
inline constexpr std::uint32_t kDepthLessEqual = 3;
inline constexpr std::uint32_t kDepthGreater = 4;
inline constexpr std::uint32_t kDepthNotEqual = 5;
inline constexpr std::uint32_t kDepthGreaterEqual = 6;
inline constexpr std::uint32_t kDepthAlways = 7;

// Blending off, depth test and write on, depth less, counter-clockwise front faces, back faces
// culled, screen scissor.
inline constexpr std::uint32_t kDefaultRenderStateFlags = 0x61600;

// A drawable item's pipeline state.
struct RenderState {
    std::uint16_t scissorX = 0;
    std::uint16_t scissorY = 0;
    std::uint16_t scissorWidth = 0;
    std::uint16_t scissorHeight = 0;
    std::uint32_t flags = kDefaultRenderStateFlags;
    float depthBias = 0.0f;
    float depthNear = 0.0f;
    float depthFar = 1.0f;
    std::uint8_t sampleCount = 1;
};

// What the renderer reads of an image shown in a texture stage: its texture (a sub-image gives
// its root's) and the constant holding its place in that texture.
class TextureSource {
public:
    virtual ~TextureSource() = default;
    virtual ImageHandle GetTexture() const = 0;
    virtual QELShaderConstantValue* GetTextureBoundsConstant() = 0;
    // The script's ID of the image, for messages (0 for textures no script names).
    virtual std::uint32_t GetImageId() const { return 0; }
};

// What the shader generator reads of a 3D mesh and its object; the 3D scene fills it.
struct MeshShaderFeatures {
    bool lit = false; // the mesh has normals and the object's lighting is on
    bool uv = false;
    bool uv1 = false;
    bool colors = false; // vertex colours
    bool skinned = false;
    std::uint32_t boneCount = 0; // of the object's skeleton (0 without one)
    bool stage[3] = {};          // texture stages 0 to 2 hold an image
    bool padded[3] = {};         // that image carries texture bounds
    bool lightMap = false;       // stage 1 is a light map
    bool normalMapStage = false; // stage 2 is a normal map
    bool tangents = false;       // the mesh has tangents and binormals
    bool alphaMask = false;
    bool objectFog = false; // the object's fog mode (the global mode is read separately)
};

// An item's texture stages: items[i] is stage i, null for an empty stage.
struct TextureStageList {
    TextureSource* const* items = nullptr;
    std::uint32_t count = 0;
};

// An item's own shader constants, keyed by name (user constants) or by built-in slot number.
using ShaderConstantTable = IdTable<QELShaderConstantValue>;

// Renderer kinds answered by GetRendererType.
enum RendererType : std::int32_t { kRendererOpenGL2 = 0, kRendererOpenGLES2 = 1, kRendererVulkan = 2 };

class Renderer {
public:
    Renderer() = default;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Capabilities (Init), limits (Setup), surface size and counters, read by other subsystems.
    std::int32_t depthTextures = 0;
    std::int32_t intIndices = 0;
    std::int32_t npotTextures = 0;
    std::int32_t npotMipmaps = 0;
    std::int32_t depthClamp = 0;
    std::int32_t shadowMapping = 0;
    std::int32_t flippedRenderTargets = 0;
    std::int32_t topLeftOrigin = 0;
    std::int32_t clipSpaceZeroToOne = 0;
    std::int32_t invertedDepth = 0;
    std::int32_t maxImageSize = 0;
    std::int32_t maxVaryingFloats = 0;
    std::int32_t surfaceWidth = 0;
    std::int32_t surfaceHeight = 0;
    std::uint32_t verticesDrawn = 0;
    std::uint32_t polygonsDrawn = 0;
    // False when the driver refused the last swap interval above 0 that SetVSync asked for: the
    // engine's frame limiter then paces the frames in its place.
    bool swapIntervalHonoured = true;
    // How shader build failures are reported (SETSHADERERRORMODE).
    std::int32_t shaderErrorMode = 0;

    // The operations in slot order. "context" arguments are always null.
    virtual ~Renderer() = default;
    virtual std::int32_t GetRendererType() = 0;
    virtual const char* GetRendererName() = 0;
    virtual std::int32_t GetFeatureFlagA() = 0;
    virtual std::int32_t GetFeatureFlagB() = 0;
    virtual RendererResult Init() = 0;
    virtual RendererResult SetupWindow(void* module, NativeWindow* window, int width, int height) = 0;
    virtual RendererResult ResizeWindow(void* module, NativeWindow* window, int width, int height) = 0;
    virtual std::int32_t GetFeatureValue() = 0;
    virtual RendererResult Setup() = 0;
    virtual RendererResult Swap() = 0;
    virtual void SetPresentMode(int mode) = 0;
    virtual RendererResult ForcePresent() = 0;
    virtual void WindowSizeChanged() = 0;
    virtual void CleanUp() = 0;
    virtual RendererResult ResetStateCache() = 0;
    virtual void* GetNativeDevice() = 0;
    virtual void DestroySurface() = 0;
    virtual void ReservedHook() = 0;
    virtual void SetVSync(int interval) = 0;
    virtual void SetScissor(std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t height) = 0;
    virtual void SetViewport(std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t height) = 0;
    virtual void ClearRenderTarget(float red, float green, float blue, float alpha) = 0;
    virtual void ClearDepthBuffer() = 0;
    virtual void SetAntialiasMode(int mode) = 0;
    // A new[] array of width x height RGBA pixels, top row first (null when the rectangle is
    // empty); the caller deletes it.
    virtual void GetScreenPixels(std::uint8_t** out, int x, int y, int width, int height) = 0;
    virtual std::int32_t IsDrawingStarted() = 0;
    virtual bool IsImageFormatSupported(ImageFormat format) = 0;
    virtual RendererResult CreateImage2D(ImageFormat format, int width, int height, const std::uint8_t* data,
                                         std::uint32_t flags, ImageHandle* slot) = 0;
    virtual RendererResult UpdateSubImage2D(ImageHandle image, int level, int x, int y, int width, int height,
                                            const std::uint8_t* data) = 0;
    virtual RendererResult CreateDepthImage2D(ImageFormat format, int width, int height, std::uint32_t flags,
                                              ImageHandle* slot) = 0;
    virtual RendererResult DeleteImage(ImageHandle image, std::int32_t unbindFirst) = 0;
    virtual RendererResult SetImageSampleSettings(ImageHandle image, std::uint32_t flags) = 0;
    virtual void SetImageMagFilter(ImageHandle image, int linear) = 0;
    virtual void SetImageMinFilter(ImageHandle image, int linear) = 0;
    virtual void SetImageWrapU(ImageHandle image, int repeat) = 0;
    virtual void SetImageWrapV(ImageHandle image, int repeat) = 0;
    // Reads the texture back into a new[] array (the caller deletes it); returns the byte count,
    // 0 when there is nothing to read.
    virtual std::uint32_t GetImageData(ImageHandle* slot, std::uint8_t** out) = 0;
    virtual std::uint32_t GetImageTextureID(ImageHandle image) = 0;
    virtual RendererResult UnbindAllTextures() = 0;
    virtual RendererResult WrapExternalImage2D(int width, int height, ImageFormat format,
                                               std::uint32_t texture, ImageHandle* slot) = 0;
    virtual RendererResult CreateVertices(std::uint32_t vertexSize, VertexHandle* slot) = 0;
    virtual RendererResult UpdateVertices(VertexHandle vertices, const void* data, std::uint32_t first,
                                          std::uint32_t count) = 0;
    virtual RendererResult UpdateIndices(VertexHandle vertices, const void* data, std::uint32_t first,
                                         std::uint32_t count) = 0;
    virtual RendererResult SetVertices(VertexHandle vertices, const void* data, std::uint32_t count) = 0;
    virtual RendererResult SetIndices(VertexHandle vertices, const std::uint16_t* data,
                                      std::uint32_t count) = 0;
    virtual RendererResult SetIndicesInt(VertexHandle vertices, const std::uint32_t* data,
                                         std::uint32_t count) = 0;
    virtual RendererResult DeleteVertices(VertexHandle vertices) = 0;
    virtual RendererResult CreateFrameBuffer(ImageHandle color, ImageHandle depth, std::int32_t ownDepth,
                                             FrameBufferHandle* slot) = 0;
    virtual RendererResult DeleteFrameBuffer(FrameBufferHandle frameBuffer) = 0;
    virtual void MarkShadowFrameBuffer(FrameBufferHandle frameBuffer) = 0;
    virtual void PrepareShadowMap(FrameBufferHandle frameBuffer) = 0;
    virtual void PrepareShadowCascades(FrameBufferHandle a, FrameBufferHandle b, FrameBufferHandle c,
                                       FrameBufferHandle d) = 0;
    virtual void FinishShadowMap(FrameBufferHandle frameBuffer) = 0;
    virtual void FinishShadowCascades(FrameBufferHandle a, FrameBufferHandle b, FrameBufferHandle c,
                                      FrameBufferHandle d) = 0;
    virtual RendererResult BindFrameBuffer(void* context, FrameBufferHandle frameBuffer) = 0;
    // The built-in shaders come from the shared texts; each back end compiles them in NewBuiltInShader.
    virtual const char* GetQuadVertexShaderSource();
    virtual const char* GetSpriteVertexShaderSource();
    virtual cShader* CreateDefaultColorShader();
    virtual cShader* CreateDefaultTexColorShader();
    virtual cShader* CreateDefaultFontShader();
    virtual cShader* CreateShadowShader();
    virtual cShader* CreateShadowAlphaMaskShader();
    virtual cShader* CreateShadowBoneShader(std::uint32_t boneCount);
    virtual cShader* CreateShadowBoneAlphaMaskShader(std::uint32_t boneCount);
    virtual cShader* CreateDefault3DParticlesTexShader();
    virtual cShader* CreateDefault3DParticlesColorShader();
    virtual cShader* CreateVideoTextureShader() = 0;
    virtual cShader* CreateCameraTextureShader() = 0;
    virtual cShader* CreateARTextureShaderAndroid() = 0;
    virtual cShader* CreateARTextureShaderIOS() = 0;
    virtual cShader* CreateDefaultQuadShader();
    virtual cShader* CreateSkyBoxSunShader();
    virtual cShader* CreateSkyBoxShader();
    virtual cShader* Generate3DShader(const MeshShaderFeatures* mesh) = 0;
    virtual cShader* GenerateInternal3DShader(cShader* base, int sunActive, int vertexLights, int pixelLights,
                                              int shadows, int normalMap) = 0;
    // Null when the shader could not be built (the cause has been reported).
    virtual cShader* LoadShader(const char* vertexText, const char* pixelText, const char* vertexName,
                                const char* pixelName) = 0;
    virtual cShader* LoadShaderSPIRV(const std::uint32_t* vertexWords, std::uint32_t vertexSize,
                                     const std::uint32_t* pixelWords, std::uint32_t pixelSize) = 0;
    virtual void RecompileShader(cShader* shader) = 0;
    virtual void DeleteShader(cShader* shader) = 0;
    virtual void AttachShaderConstant(cShader* shader, int location, QELShaderConstantValue* constant) = 0;
    virtual RendererResult BindShaderConstants(void* context, cShader* shader,
                                               ShaderConstantTable* itemConstants,
                                               ShaderConstantTable* secondConstants,
                                               const TextureStageList* stages,
                                               ShaderBindingData* binding) = 0;
    virtual RendererResult BindShaderConstantUpdates() = 0;
    virtual void DeleteShaderBindingData(ShaderBindingData binding) = 0;
    virtual RendererResult BindPipeline(void* context, cShader* shader, const RenderState* state,
                                        const VertexLayout* layout, PipelineRef* pipeline) = 0;
    virtual void ReleasePipeline(PipelineRef pipeline) = 0;
    // count -1 draws everything.
    virtual RendererResult DrawVertices(void* context, VertexHandle vertices, int count) = 0;

protected:
    // Which form of the dialect-specific built-in texts this back end compiles.
    virtual ShaderDialect BuiltInShaderDialect() const = 0;
    // A new built-in shader, compiled and reflected (invalid when compiling failed).
    virtual cShader* NewBuiltInShader(const char* name, const char* vertex, const char* pixel,
                                      std::uint32_t extraFlags) = 0;
};

// The active renderer, or null before start-up made one and after shutdown.
Renderer* ActiveRenderer();
// Publishes the renderer made by the start-up (null after shutdown). The caller keeps ownership.
void SetActiveRenderer(Renderer* renderer);

// The back ends' reporter: formats the message ("%" text as is when formatting fails) and
// sends it by the level's first letter: 'E' to ReportError, 'W' and 'I' to ReportWarning; any
// other level is dropped. The source place identifies the caller and is not reported.
void RendererReport(const char* level, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// The counters the last 3D pass left (GETVERTICESPROCESSED, GETPOLYGONSDRAWN): the 3D pass
// copies the renderer's counters here when it ends; 0 before the first pass.
void SetLast3DPassCounters(std::uint32_t vertices, std::uint32_t polygons);
std::uint32_t GetLast3DPassVertexCount();
std::uint32_t GetLast3DPassPolygonCount();

} // namespace QEL
