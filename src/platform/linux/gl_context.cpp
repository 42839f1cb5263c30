// OpenGL contexts on SDL2: the window's pixel format is chosen from the GL attributes in force
// when SDL makes the window, so ApplyGLPixelFormat must come before the window is made.
#include "platform/gl_context.h"

#include "platform/linux/sdl_window.h"
#include "platform/window.h"

#include <SDL.h>

namespace QEL {

// Pairs an SDL context with the window it was made on. MakeGLContextCurrent, SwapGLBuffers and
// DestroyGLContext look up the SDL window again on each call.
struct GLContext {
    NativeWindow* window = nullptr;
    SDL_GLContext context = nullptr;
};

namespace {

// GL_SAMPLES, queried without including the GL headers here.
constexpr unsigned kGLSamples = 0x80A9;

// The colour, depth and stencil sizes only affect windows made afterwards; the version attributes
// are set again in CreateGLContext.
void SetCommonAttributes() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
}

} // namespace

bool ApplyGLPixelFormat(int samples) {
    if (!IsWindowSystemOpen()) return false;
    SetCommonAttributes();
    // A sample count of 0 or less turns multisampling off; 4 asks for one multisample buffer with
    // 4 samples.
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples > 0 ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples > 0 ? samples : 0);
    return true;
}

GLContext* CreateGLContext(NativeWindow* window, std::string* error) {
    SDL_Window* sdl = GetSDLWindow(window);
    // The window must come from the SDL window layer and must have been made for OpenGL.
    if (!sdl || GetNativeWindowApi(window) != WindowGraphicsApi::OpenGL) {
        if (error) *error = "the window was not made for OpenGL";
        return nullptr;
    }
    // The profile and version attributes apply to the context (the format came with the window).
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
    SDL_GLContext context = SDL_GL_CreateContext(sdl);
    if (!context) {
        if (error) *error = SDL_GetError();
        return nullptr;
    }
    // A context that cannot be made current is deleted, so the caller gets either null or a usable
    // context.
    if (SDL_GL_MakeCurrent(sdl, context) != 0) {
        if (error) *error = SDL_GetError();
        SDL_GL_DeleteContext(context);
        return nullptr;
    }
    auto* result = new GLContext;
    result->window = window;
    result->context = context;
    return result;
}

void DestroyGLContext(GLContext* context) {
    if (!context) return;
    // The context is first released from this thread if it is current, so no deleted context stays
    // current.
    if (SDL_GL_GetCurrentContext() == context->context) {
        SDL_GL_MakeCurrent(GetSDLWindow(context->window), nullptr);
    }
    SDL_GL_DeleteContext(context->context);
    delete context;
}

bool MakeGLContextCurrent(GLContext* context) {
    if (!context) return false;
    SDL_Window* sdl = GetSDLWindow(context->window);
    return sdl && SDL_GL_MakeCurrent(sdl, context->context) == 0;
}

int GetGLContextSamples(GLContext* context) {
    // glGetIntegerv reads whichever context is current, so the count is only read when this one
    // is; otherwise the result is 0.
    if (!context || SDL_GL_GetCurrentContext() != context->context) return 0;
    using GetIntegerv = void (*)(unsigned, int*);
    // The function is fetched through SDL, so no GL library is linked into this file.
    auto getIntegerv = reinterpret_cast<GetIntegerv>(SDL_GL_GetProcAddress("glGetIntegerv"));
    int samples = 0;
    if (getIntegerv) getIntegerv(kGLSamples, &samples);
    return samples;
}

void* GetGLProcAddress(const char* name) {
    return name ? SDL_GL_GetProcAddress(name) : nullptr;
}

void SwapGLBuffers(GLContext* context) {
    if (!context) return;
    if (SDL_Window* sdl = GetSDLWindow(context->window)) SDL_GL_SwapWindow(sdl);
}

bool SetGLSwapInterval(int interval) {
    // Some drivers accept the call yet keep presenting unpaced; only the interval read back counts.
    return SDL_GL_SetSwapInterval(interval) == 0 && SDL_GL_GetSwapInterval() == interval;
}

NativeWindow* CreateGLTestWindow(int width, int height, int x, int y) {
    if (!OpenWindowSystem()) return nullptr;
    // Four samples are requested before the window is made, because its pixel format is fixed at
    // creation.
    ApplyGLPixelFormat(4);
    NativeWindowDesc desc;
    desc.title = "QEL GL test";
    desc.x = x;
    desc.y = y;
    desc.clientWidth = width;
    desc.clientHeight = height;
    desc.resizable = false;
    desc.api = WindowGraphicsApi::OpenGL;
    NativeWindow* window = CreateNativeWindow(desc);
    // A window that came back with another API is destroyed, and the caller gets null.
    if (window && GetNativeWindowApi(window) != WindowGraphicsApi::OpenGL) {
        DestroyNativeWindow(window);
        return nullptr;
    }
    return window;
}

} // namespace QEL
