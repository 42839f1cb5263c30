/*
 * Declares three X-macro lists of entry points, each entry giving a member name, its function
 * pointer type and the name to look up. Each list expands once into GLFunctions members and again,
 * in the loader, into lookup code, so adding one entry adds both. OpenGL 1.1 entries take their
 * type from the gl.h prototype through decltype, so each pointer's signature matches that header
 * exactly; the other entries use glext.h PFN types. Calls go through QGL, which bumps
 * g_glCallCount and yields the member of g_gl, so g_gl must be filled by LoadGLEntryPoints before
 * any call.
 */
#pragma once
// The OpenGL entry points of the OpenGL 2 back end, every one fetched by name from the current
// context (nothing links against the GL library). Only renderer/opengl2 includes this.

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>

namespace QEL {

// OpenGL 1.1 functions: required.
#define QEL_GL_CORE_FUNCTIONS(X)                                                                             \
    X(GetError, decltype(&::glGetError), "glGetError")                                                       \
    X(GetIntegerv, decltype(&::glGetIntegerv), "glGetIntegerv")                                              \
    X(GetFloatv, decltype(&::glGetFloatv), "glGetFloatv")                                                    \
    X(GetString, decltype(&::glGetString), "glGetString")                                                    \
    X(IsEnabled, decltype(&::glIsEnabled), "glIsEnabled")                                                    \
    X(PixelStorei, decltype(&::glPixelStorei), "glPixelStorei")                                              \
    X(ClearColor, decltype(&::glClearColor), "glClearColor")                                                 \
    X(ClearDepth, decltype(&::glClearDepth), "glClearDepth")                                                 \
    X(Clear, decltype(&::glClear), "glClear")                                                                \
    X(Viewport, decltype(&::glViewport), "glViewport")                                                       \
    X(Scissor, decltype(&::glScissor), "glScissor")                                                          \
    X(Enable, decltype(&::glEnable), "glEnable")                                                             \
    X(Disable, decltype(&::glDisable), "glDisable")                                                          \
    X(CullFace, decltype(&::glCullFace), "glCullFace")                                                       \
    X(FrontFace, decltype(&::glFrontFace), "glFrontFace")                                                    \
    X(DepthMask, decltype(&::glDepthMask), "glDepthMask")                                                    \
    X(DepthFunc, decltype(&::glDepthFunc), "glDepthFunc")                                                    \
    X(PolygonOffset, decltype(&::glPolygonOffset), "glPolygonOffset")                                        \
    X(DepthRange, decltype(&::glDepthRange), "glDepthRange")                                                 \
    X(GenTextures, decltype(&::glGenTextures), "glGenTextures")                                              \
    X(DeleteTextures, decltype(&::glDeleteTextures), "glDeleteTextures")                                     \
    X(BindTexture, decltype(&::glBindTexture), "glBindTexture")                                              \
    X(TexImage2D, decltype(&::glTexImage2D), "glTexImage2D")                                                 \
    X(TexSubImage2D, decltype(&::glTexSubImage2D), "glTexSubImage2D")                                        \
    X(TexParameteri, decltype(&::glTexParameteri), "glTexParameteri")                                        \
    X(GetTexParameteriv, decltype(&::glGetTexParameteriv), "glGetTexParameteriv")                            \
    X(GetTexImage, decltype(&::glGetTexImage), "glGetTexImage")                                              \
    X(ReadPixels, decltype(&::glReadPixels), "glReadPixels")                                                 \
    X(ReadBuffer, decltype(&::glReadBuffer), "glReadBuffer")                                                 \
    X(DrawBuffer, decltype(&::glDrawBuffer), "glDrawBuffer")                                                 \
    X(DrawArrays, decltype(&::glDrawArrays), "glDrawArrays")                                                 \
    X(DrawElements, decltype(&::glDrawElements), "glDrawElements")                                           \
    X(Finish, decltype(&::glFinish), "glFinish")

// Frame-buffer objects: each missing one is shown and loading goes on.
#define QEL_GL_FRAMEBUFFER_FUNCTIONS(X)                                                                      \
    X(BindFramebuffer, PFNGLBINDFRAMEBUFFEREXTPROC, "glBindFramebufferEXT")                                  \
    X(GenFramebuffers, PFNGLGENFRAMEBUFFERSEXTPROC, "glGenFramebuffersEXT")                                  \
    X(FramebufferTexture2D, PFNGLFRAMEBUFFERTEXTURE2DEXTPROC, "glFramebufferTexture2DEXT")                   \
    X(FramebufferRenderbuffer, PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC, "glFramebufferRenderbufferEXT")          \
    X(CheckFramebufferStatus, PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC, "glCheckFramebufferStatusEXT")             \
    X(DeleteFramebuffers, PFNGLDELETEFRAMEBUFFERSEXTPROC, "glDeleteFramebuffersEXT")                         \
    X(BindRenderbuffer, PFNGLBINDRENDERBUFFEREXTPROC, "glBindRenderbufferEXT")                               \
    X(DeleteRenderbuffers, PFNGLDELETERENDERBUFFERSEXTPROC, "glDeleteRenderbuffersEXT")                      \
    X(GenRenderbuffers, PFNGLGENRENDERBUFFERSEXTPROC, "glGenRenderbuffersEXT")                               \
    X(RenderbufferStorage, PFNGLRENDERBUFFERSTORAGEEXTPROC, "glRenderbufferStorageEXT")

// Required in this order; the first missing one ends loading.
#define QEL_GL_REQUIRED_FUNCTIONS(X)                                                                         \
    X(CreateShader, PFNGLCREATESHADERPROC, "glCreateShader")                                                 \
    X(ShaderSource, PFNGLSHADERSOURCEPROC, "glShaderSourceARB")                                              \
    X(CompileShader, PFNGLCOMPILESHADERPROC, "glCompileShaderARB")                                           \
    X(GetShaderiv, PFNGLGETSHADERIVPROC, "glGetShaderiv")                                                    \
    X(DeleteShader, PFNGLDELETESHADERPROC, "glDeleteShader")                                                 \
    X(AttachShader, PFNGLATTACHSHADERPROC, "glAttachShader")                                                 \
    X(BindAttribLocation, PFNGLBINDATTRIBLOCATIONPROC, "glBindAttribLocation")                               \
    X(LinkProgram, PFNGLLINKPROGRAMPROC, "glLinkProgramARB")                                                 \
    X(GetProgramiv, PFNGLGETPROGRAMIVPROC, "glGetProgramiv")                                                 \
    X(GetUniformLocation, PFNGLGETUNIFORMLOCATIONPROC, "glGetUniformLocation")                               \
    X(DisableVertexAttribArray, PFNGLDISABLEVERTEXATTRIBARRAYPROC, "glDisableVertexAttribArray")             \
    X(EnableVertexAttribArray, PFNGLENABLEVERTEXATTRIBARRAYPROC, "glEnableVertexAttribArray")                \
    X(VertexAttribPointer, PFNGLVERTEXATTRIBPOINTERPROC, "glVertexAttribPointer")                            \
    X(VertexAttrib4fv, PFNGLVERTEXATTRIB4FVPROC, "glVertexAttrib4fv")                                        \
    X(CreateProgram, PFNGLCREATEPROGRAMPROC, "glCreateProgram")                                              \
    X(DeleteProgram, PFNGLDELETEPROGRAMPROC, "glDeleteProgram")                                              \
    X(UseProgram, PFNGLUSEPROGRAMPROC, "glUseProgram")                                                       \
    X(UniformMatrix2fv, PFNGLUNIFORMMATRIX2FVPROC, "glUniformMatrix2fv")                                     \
    X(UniformMatrix3fv, PFNGLUNIFORMMATRIX3FVPROC, "glUniformMatrix3fv")                                     \
    X(UniformMatrix4fv, PFNGLUNIFORMMATRIX4FVPROC, "glUniformMatrix4fv")                                     \
    X(Uniform1i, PFNGLUNIFORM1IPROC, "glUniform1i")                                                          \
    X(Uniform1f, PFNGLUNIFORM1FPROC, "glUniform1f")                                                          \
    X(Uniform2f, PFNGLUNIFORM2FPROC, "glUniform2f")                                                          \
    X(Uniform3f, PFNGLUNIFORM3FPROC, "glUniform3f")                                                          \
    X(Uniform4f, PFNGLUNIFORM4FPROC, "glUniform4f")                                                          \
    X(Uniform1fv, PFNGLUNIFORM1FVPROC, "glUniform1fv")                                                       \
    X(Uniform2fv, PFNGLUNIFORM2FVPROC, "glUniform2fv")                                                       \
    X(Uniform3fv, PFNGLUNIFORM3FVPROC, "glUniform3fv")                                                       \
    X(Uniform4fv, PFNGLUNIFORM4FVPROC, "glUniform4fv")                                                       \
    X(GetShaderInfoLog, PFNGLGETSHADERINFOLOGPROC, "glGetShaderInfoLog")                                     \
    X(GetProgramInfoLog, PFNGLGETPROGRAMINFOLOGPROC, "glGetProgramInfoLog")                                  \
    X(GetActiveUniform, PFNGLGETACTIVEUNIFORMPROC, "glGetActiveUniform")                                     \
    X(GetActiveAttrib, PFNGLGETACTIVEATTRIBPROC, "glGetActiveAttrib")                                        \
    X(GetAttribLocation, PFNGLGETATTRIBLOCATIONPROC, "glGetAttribLocation")                                  \
    X(GenBuffers, PFNGLGENBUFFERSPROC, "glGenBuffers")                                                       \
    X(BindBuffer, PFNGLBINDBUFFERPROC, "glBindBuffer")                                                       \
    X(BufferData, PFNGLBUFFERDATAPROC, "glBufferData")                                                       \
    X(BufferSubData, PFNGLBUFFERSUBDATAPROC, "glBufferSubData")                                              \
    X(DeleteBuffers, PFNGLDELETEBUFFERSPROC, "glDeleteBuffers")                                              \
    X(ActiveTexture, PFNGLACTIVETEXTUREPROC, "glActiveTexture")

// Holds one pointer per entry point, and every member starts null. A default-constructed table
// therefore holds nothing, and a failed load leaves every member after the failing one null. After
// a load that returns true, the OpenGL 1.1 members, the required members and BlendFuncSeparate are
// non-null. The frame-buffer members and GenerateMipmap may still be null, so HasFramebuffers or a
// pointer test has to come before using them. QGL itself does not test the pointer; it counts the
// call and hands back whatever the member holds.
struct GLFunctions {
// The lookup name is dropped here, and only the member and type are used. For example, X(Enable,
// decltype(&::glEnable), "glEnable") becomes decltype(&::glEnable) Enable = nullptr;. That is a
// pointer with glEnable's own parameters and return type, so QGL(Enable)(GL_BLEND) is type-checked
// just like a direct call to glEnable. The default initializer is what lets the loader's
// GLFunctions() assignment clear the whole table in one statement.
#define QEL_GL_MEMBER(member, type, name) type member = nullptr;
    // Members are declared in the lists' order: core, then frame-buffer, then required.
    // Frame-buffer members drop the EXT suffix from their names but keep the EXT pointer types and
    // EXT lookup names, and only those names are tried. Some required entries are looked up with
    // an ARB suffix yet typed with the core PFN type, because the loader retries them without the
    // suffix. For example, a driver lacking glCompileShaderARB but exporting glCompileShader still
    // fills CompileShader. Reordering entries within a list changes only which missing function a
    // failed load reports, or the order of frame-buffer messages.
    QEL_GL_CORE_FUNCTIONS(QEL_GL_MEMBER)
    QEL_GL_FRAMEBUFFER_FUNCTIONS(QEL_GL_MEMBER)
    QEL_GL_REQUIRED_FUNCTIONS(QEL_GL_MEMBER)
#undef QEL_GL_MEMBER
    PFNGLGENERATEMIPMAPPROC GenerateMipmap = nullptr;       // glGenerateMipmap, else the EXT form
    // These two are kept outside the lists because each tries a core name and then an EXT name by
    // hand. They differ in what happens when both names are missing. A missing GenerateMipmap is
    // tolerated without a message, while a missing BlendFuncSeparate shows a message and ends the
    // load with false.
    PFNGLBLENDFUNCSEPARATEPROC BlendFuncSeparate = nullptr; // glBlendFuncSeparate, else the EXT form

    // All frame-buffer entry points are present.
    bool HasFramebuffers() const;
};

// The process's entry points (one context at a time).
extern GLFunctions g_gl;
// Every GL call the back end issues through QGL is counted here.
extern std::uint64_t g_glCallCount;

// Calls an entry point and counts the call: QGL(Enable)(GL_BLEND).
#define QGL(member) (++::QEL::g_glCallCount, ::QEL::g_gl.member)

// Looks an entry point up by name; null when absent.
using GLLookup = void* (*)(const char* name);

// Fetches every entry point into g_gl with the lookup. Missing frame-buffer functions are each
// shown with ShowMessageBox ("Failed to get OpenGL extension " + name) and allowed; a missing
// required one is shown ("Failed to load OpenGL extension " + its name without "ARB") and makes
// the result false.
bool LoadGLEntryPoints(GLLookup lookup);

} // namespace QEL
