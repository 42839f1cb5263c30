#pragma once
// The OpenGL context of a native window: pixel format, context, entry points, swap interval and
// buffer swaps. Only the OpenGL back end of the renderer uses this.
//
// The pixel format is fixed when an OpenGL window is made, so the window layer calls
// ApplyGLPixelFormat (after the window system is open) before it makes or rebuilds a window for
// OpenGL; without it the window gets the system's default format.

#include <string>

namespace QEL {

struct NativeWindow;
struct GLContext;

// Asks for 8-bit RGBA, 24-bit depth, no stencil, double buffering and, with samples above 0, a
// multisampled format, for the OpenGL windows made after this call. False when the window system
// is not open.
bool ApplyGLPixelFormat(int samples);

// Makes a context for the window (an OpenGL 2.1 compatible one) and makes it current on the
// calling thread. Null when the window cannot take one; error then says why.
GLContext* CreateGLContext(NativeWindow* window, std::string* error);
// Makes no context current when this one is, and deletes it. Null is ignored.
void DestroyGLContext(GLContext* context);
bool MakeGLContextCurrent(GLContext* context);
// The window's multisample count as the context sees it (0 without multisampling).
int GetGLContextSamples(GLContext* context);

// An entry point of the current context by name, null when the driver lacks it. Every entry
// point, OpenGL 1.1 included, is fetched this way.
void* GetGLProcAddress(const char* name);

// Presents the back buffer of the context's window.
void SwapGLBuffers(GLContext* context);
// 0 off, 1 on; false when the driver refuses the interval.
bool SetGLSwapInterval(int interval);

// For tests and tools: a shown window of that client size at (x, y), made for OpenGL with the
// multisampled pixel format; null without a display. Destroy it with DestroyNativeWindow.
NativeWindow* CreateGLTestWindow(int width, int height, int x = 0, int y = 0);

} // namespace QEL
