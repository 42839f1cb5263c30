/*
 * Fills the process-wide table of OpenGL entry points from a lookup the caller supplies.
 * LoadGLEntryPoints resets the table and then fetches in a fixed order: OpenGL 1.1 functions,
 * frame-buffer functions, the mipmap function, shader and buffer functions, and the blend
 * function. It stops at the first missing function of a group that is required. The header's
 * X-macro lists drive each group, so a new entry point needs only a line there.
 */
#include "renderer/opengl2/gl_functions.h"

#include "foundation/app_errors.h"

#include <cstring>
#include <string>

namespace QEL {

GLFunctions g_gl;
std::uint64_t g_glCallCount = 0;

// True only when all ten frame-buffer pointers are non-null. A load that returns true can still
// leave some of them null, so this is the test to make before using any of them.
bool GLFunctions::HasFramebuffers() const {
    return BindFramebuffer && GenFramebuffers && FramebufferTexture2D && FramebufferRenderbuffer &&
           CheckFramebufferStatus && DeleteFramebuffers && BindRenderbuffer && DeleteRenderbuffers &&
           GenRenderbuffers && RenderbufferStorage;
}

namespace {

// The name as the driver lists it, then without an "ARB" suffix (the core form of the same
// entry point) when the suffixed one is absent.
void* LookupWithCoreFallback(GLLookup lookup, const char* name) {
    void* found = lookup(name);
    if (found) return found;
    // For glShaderSourceARB, the first lookup fails and the name ends in ARB, so glShaderSource is
    // tried next. The length test keeps a bare "ARB" from becoming an empty name.
    size_t length = std::strlen(name);
    if (length > 3 && std::strcmp(name + length - 3, "ARB") == 0) {
        return lookup(std::string(name, length - 3).c_str());
    }
    return nullptr;
}

std::string WithoutARB(const char* name) {
    size_t length = std::strlen(name);
    if (length > 3 && std::strcmp(name + length - 3, "ARB") == 0) return std::string(name, length - 3);
    return name;
}

} // namespace

bool LoadGLEntryPoints(GLLookup lookup) {
    // Cleared first so that, on any early false, every member not yet fetched is null rather than
    // left over from an earlier load. With a null lookup, every member stays null.
    g_gl = GLFunctions();
    if (!lookup) return false;

        // OpenGL 1.1 itself: without it nothing can be drawn.
#define QEL_GL_LOAD_CORE(member, type, name)                                                                 \
    g_gl.member = reinterpret_cast<type>(lookup(name));                                                      \
    if (!g_gl.member) {                                                                                      \
        ShowMessageBox((std::string("Failed to load OpenGL extension ") + name).c_str());                    \
        return false;                                                                                        \
    }
    QEL_GL_CORE_FUNCTIONS(QEL_GL_LOAD_CORE)
#undef QEL_GL_LOAD_CORE

#define QEL_GL_LOAD_OPTIONAL(member, type, name)                                                             \
    g_gl.member = reinterpret_cast<type>(lookup(name));                                                      \
    if (!g_gl.member) ShowMessageBox((std::string("Failed to get OpenGL extension ") + name).c_str());
    QEL_GL_FRAMEBUFFER_FUNCTIONS(QEL_GL_LOAD_OPTIONAL)
#undef QEL_GL_LOAD_OPTIONAL

    g_gl.GenerateMipmap = reinterpret_cast<PFNGLGENERATEMIPMAPPROC>(lookup("glGenerateMipmap"));
    // Neither form is required: if both are missing, GenerateMipmap stays null and no message is
    // shown.
    if (!g_gl.GenerateMipmap) {
        g_gl.GenerateMipmap = reinterpret_cast<PFNGLGENERATEMIPMAPPROC>(lookup("glGenerateMipmapEXT"));
    }

#define QEL_GL_LOAD_REQUIRED(member, type, name)                                                             \
    g_gl.member = reinterpret_cast<type>(LookupWithCoreFallback(lookup, name));                              \
    if (!g_gl.member) {                                                                                      \
        ShowMessageBox(("Failed to load OpenGL extension " + WithoutARB(name)).c_str());                     \
        return false;                                                                                        \
    }
    QEL_GL_REQUIRED_FUNCTIONS(QEL_GL_LOAD_REQUIRED)
#undef QEL_GL_LOAD_REQUIRED

    g_gl.BlendFuncSeparate = reinterpret_cast<PFNGLBLENDFUNCSEPARATEPROC>(lookup("glBlendFuncSeparate"));
    if (!g_gl.BlendFuncSeparate) {
        g_gl.BlendFuncSeparate =
            reinterpret_cast<PFNGLBLENDFUNCSEPARATEPROC>(lookup("glBlendFuncSeparateEXT"));
    }
    // Unlike the mipmap function, a missing blend function fails the whole load. Being the last
    // step, its success is what lets the result be true.
    if (!g_gl.BlendFuncSeparate) {
        ShowMessageBox("Failed to load OpenGL extension glBlendFuncSeparate");
        return false;
    }
    return true;
}

} // namespace QEL
