// The OpenGL 2 back end: context, window and frame operations.
#include "renderer/opengl2/opengl2_renderer.h"

#include "foundation/app_errors.h"
#include "platform/gl_context.h"
#include "renderer/opengl2/gl_functions.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace QEL {

namespace {

// Owns the GL context for the native window and the per-frame operations done on it. SetupWindow
// creates the context and makes it current; Init sets the feature values. Setup must come after
// both: it loads the entry points through the lookup, which needs a current context, and then
// reads the GL limits and sets the pixel-store and clear state. Many of these calls read or update
// the shared state cache, and ResetStateCache sets its fields to "unknown" so that later calls
// issue their GL commands again. CleanUp, which the destructor also runs, destroys the context.
void* LookupCurrentContext(const char* name) {
    return GetGLProcAddress(name);
}

} // namespace

OpenGL2Renderer::~OpenGL2Renderer() {
    CleanUp();
}

void OpenGL2Renderer::SetEntryPointLookup(void* (*lookup)(const char* name)) {
    lookup_ = lookup;
}

RendererResult OpenGL2Renderer::Init() {
    // These values report what this back end supports. Among them, invertedDepth 0 means depth is
    // cleared to 1.0 in Setup, so Init must run before Setup.
    depthTextures = 1;
    intIndices = 1;
    npotTextures = 1;
    npotMipmaps = 0;
    depthClamp = 0;
    shadowMapping = 1;
    flippedRenderTargets = 1;
    topLeftOrigin = 0;
    clipSpaceZeroToOne = 0;
    invertedDepth = 0;
    return kRendererSuccess;
}

bool OpenGL2Renderer::CreateContextForWindow(NativeWindow* window) {
    if (!window) {
        ReportError("Failed to get DC");
        return false;
    }
    // The window is recorded even when context creation fails afterwards.
    window_ = window;
    std::string error;
    GLContext* context = CreateGLContext(window, &error);
    if (!context) {
        ReportError("Choose Format Failed");
        return false;
    }
    if (!MakeGLContextCurrent(context)) {
        // A context that cannot be made current is destroyed, and context_ keeps its earlier
        // value.
        DestroyGLContext(context);
        ReportError("Make Current Failed");
        return false;
    }
    context_ = context;
    // The window's format decides multisampling; the 4-sample format is the one asked for.
    samples_ = GetGLContextSamples(context);
    // Fewer than 4 samples is only a warning; rendering goes on without full multisampling.
    if (samples_ < 4) ReportWarning("Multisample Choose Format Failed");
    return true;
}

RendererResult OpenGL2Renderer::SetupWindow(void*, NativeWindow* window, int width, int height) {
    surfaceWidth = width;
    surfaceHeight = height;
    return CreateContextForWindow(window) ? kRendererSuccess : kRendererReported;
}

RendererResult OpenGL2Renderer::ResizeWindow(void*, NativeWindow*, int width, int height) {
    surfaceWidth = width;
    // Only the recorded size changes; the context is untouched.
    surfaceHeight = height;
    return kRendererSuccess;
}

RendererResult OpenGL2Renderer::Setup() {
    if (!LoadGLEntryPoints(lookup_ ? lookup_ : LookupCurrentContext)) {
        ShowMessageBox("Your graphics card does not support one or more OpenGL features required by this "
                       "program. Please check if there are any driver updates available for your card.");
        // A start that cannot render is a failure, not a clean exit.
        std::exit(EXIT_FAILURE);
    }
    GLint value = 0;
    QGL(GetIntegerv)(GL_MAX_TEXTURE_SIZE, &value);
    maxImageSize = value;
    value = 0;
    QGL(GetIntegerv)(GL_MAX_VERTEX_UNIFORM_COMPONENTS, &value);
    // Component counts are turned into vec4 counts. For example, 1024 components gives 256
    // vectors.
    maxVertexUniforms_ = value / 4;
    value = 0;
    QGL(GetIntegerv)(GL_MAX_FRAGMENT_UNIFORM_COMPONENTS, &value);
    maxFragmentUniforms_ = value / 4;
    value = 0;
    QGL(GetIntegerv)(GL_MAX_VARYING_FLOATS, &value);
    maxVaryingFloats = value;

    // Alignment 1 lets rows of any width be packed tightly. A 3-pixel R8 row is then 3 bytes, and
    // GetScreenPixels can assume width times 4 bytes per row.
    QGL(PixelStorei)(GL_PACK_ALIGNMENT, 1);
    QGL(PixelStorei)(GL_UNPACK_ALIGNMENT, 1);
    QGL(ClearColor)(0.0f, 0.0f, 0.0f, 0.0f);
    QGL(ClearDepth)(invertedDepth ? 0.0 : 1.0);

    // The window shows a cleared frame from the start.
    ClearRenderTarget(0.0f, 0.0f, 0.0f, 0.0f);
    Swap();
    // Clearing, swapping and clearing again leaves both the front and back buffers black.
    ClearRenderTarget(0.0f, 0.0f, 0.0f, 0.0f);
    return kRendererSuccess;
}

RendererResult OpenGL2Renderer::Swap() {
    // GetError returns and clears a single error flag; only out-of-memory is acted on, and it
    // throws after the report.
    if (QGL(GetError)() == GL_OUT_OF_MEMORY) {
        ReportError("Ran out of GPU memory, try using smaller or fewer images");
        throw ReportThrow;
    }
    SwapGLBuffers(context_);
    return kRendererSuccess;
}

void OpenGL2Renderer::CleanUp() {
    // Safe to call twice, since context_ is cleared after destroying it; the destructor relies on
    // this.
    if (context_) DestroyGLContext(context_);
    context_ = nullptr;
    window_ = nullptr;
}

RendererResult OpenGL2Renderer::ResetStateCache() {
    // Zero in the texture slots and -1 elsewhere never match a real request, so the next call for
    // each state issues its GL command.
    for (std::uint32_t& texture : cache_.unitTextures) texture = 0;
    cache_.arrayBuffer = 0;
    cache_.elementBuffer = 0;
    cache_.program = 0;
    cache_.attributesSet = 0;
    cache_.frameBuffer = nullptr;
    cache_.pipelineShader = nullptr;
    cache_.pipelineLayout = nullptr;
    cache_.depthBias = -1.0f;
    cache_.depthNear = -1.0f;
    cache_.depthFar = -1.0f;
    cache_.activeUnit = -1;
    cache_.scissorOn = -1;
    cache_.cull = -1;
    cache_.frontFace = -1;
    cache_.depthTest = -1;
    cache_.depthFunc = -1;
    cache_.depthClamp = -1;
    cache_.depthWrite = -1;
    cache_.stencilOn = -1;
    cache_.blending = -1;
    cache_.srcFactor = -1;
    cache_.dstFactor = -1;
    return kRendererSuccess;
}

void OpenGL2Renderer::SetVSync(int interval) {
    // A driver without swap control refuses the interval; the engine then paces the frames.
    swapIntervalHonoured = SetGLSwapInterval(interval) || interval <= 0;
}

void OpenGL2Renderer::SetScissor(std::uint16_t x, std::uint16_t y, std::uint16_t width,
                                 std::uint16_t height) {
    // Only the cache is written; no GL call is made here.
    cache_.screenScissor[0] = x;
    cache_.screenScissor[1] = y;
    cache_.screenScissor[2] = width;
    cache_.screenScissor[3] = height;
}

void OpenGL2Renderer::SetViewport(std::uint16_t x, std::uint16_t y, std::uint16_t width,
                                  std::uint16_t height) {
    QGL(Viewport)(x, y, width, height);
}

void OpenGL2Renderer::EnableCap(std::uint32_t cap, std::int8_t& cached, bool on) {
    if (on) {
        QGL(Enable)(cap);
    } else {
        QGL(Disable)(cap);
    }
    // The GL call is issued whatever the cache holds, and the cache then records the new state.
    cached = on ? 1 : 0;
}

void OpenGL2Renderer::ClearRenderTarget(float red, float green, float blue, float alpha) {
    // A clear must reach the depth buffer and the whole target.
    if (cache_.depthWrite != 1) {
        // Depth writes are forced on because glClear respects the depth mask.
        QGL(DepthMask)(GL_TRUE);
        cache_.depthWrite = 1;
    }
    // Scissoring is turned off through EnableCap so the cache shows it off, so the next scissored
    // draw knows it must enable it again.
    if (cache_.scissorOn == 1) EnableCap(GL_SCISSOR_TEST, cache_.scissorOn, false);
    QGL(ClearColor)(red, green, blue, alpha);
    QGL(Clear)(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void OpenGL2Renderer::ClearDepthBuffer() {
    if (cache_.depthWrite != 1) {
        QGL(DepthMask)(GL_TRUE);
        cache_.depthWrite = 1;
    }
    if (cache_.scissorOn == 1) EnableCap(GL_SCISSOR_TEST, cache_.scissorOn, false);
    QGL(Clear)(GL_DEPTH_BUFFER_BIT);
}

void OpenGL2Renderer::SetAntialiasMode(int mode) {
    // Only mode 1 enables multisampling; every other value disables it.
    if (mode == 1) {
        QGL(Enable)(GL_MULTISAMPLE);
    } else {
        QGL(Disable)(GL_MULTISAMPLE);
    }
}

void OpenGL2Renderer::GetScreenPixels(std::uint8_t** out, int x, int y, int width, int height) {
    if (!out) return;
    *out = nullptr;
    if (width <= 0 || height <= 0) return;
    size_t rowBytes = static_cast<size_t>(width) * 4;
    auto* pixels = new std::uint8_t[rowBytes * static_cast<size_t>(height)];
    // The screen is read even while a render target is bound.
    bool rebind = cache_.frameBuffer && g_gl.BindFramebuffer;
    // The window framebuffer is bound only for the read, and the cached target is restored
    // afterwards; the cache itself is not changed.
    if (rebind) QGL(BindFramebuffer)(GL_FRAMEBUFFER_EXT, 0);
    QGL(ReadBuffer)(GL_BACK);
    QGL(ReadPixels)(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    if (rebind) QGL(BindFramebuffer)(GL_FRAMEBUFFER_EXT, cache_.frameBuffer->frameBuffer);
    // GL rows run bottom up; the caller wants the top row first.
    auto* row = new std::uint8_t[rowBytes];
    // The rows are swapped in pairs from both ends. For example, with height 4, rows 0 and 3 and
    // then 1 and 2 trade places; an odd middle row stays put.
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        std::uint8_t* a = pixels + rowBytes * static_cast<size_t>(top);
        std::uint8_t* b = pixels + rowBytes * static_cast<size_t>(bottom);
        std::memcpy(row, a, rowBytes);
        std::memcpy(a, b, rowBytes);
        std::memcpy(b, row, rowBytes);
    }
    delete[] row;
    *out = pixels;
}

} // namespace QEL
