#pragma once
// Inside the Linux layer only: the SDL window behind a NativeWindow, for the layer's other parts
// (the OpenGL context, the Vulkan surface, message boxes).

#include <SDL.h>

namespace QEL {

struct NativeWindow;

// The current SDL window of a NativeWindow; null for none. It changes when
// PrepareNativeWindowFor rebuilds the window, so do not keep it across that call.
SDL_Window* GetSDLWindow(NativeWindow* window);

} // namespace QEL
