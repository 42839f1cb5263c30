#pragma once
// SDL2's own renderer on a square OpenGL window, batching on: the yardstick the drawing
// benchmarks measure the engine's renderer against.

#include <SDL.h>

namespace QELBench {

struct SdlBenchWindow {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
};

// False (nothing left behind but the video subsystem) without a display.
inline bool OpenSdlBenchWindow(int size, SdlBenchWindow& out) {
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    out.window = SDL_CreateWindow("sdl", 0, 0, size, size, SDL_WINDOW_OPENGL);
    out.renderer = out.window ? SDL_CreateRenderer(out.window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    if (!out.renderer) {
        if (out.window) SDL_DestroyWindow(out.window);
        out = SdlBenchWindow();
        return false;
    }
    return true;
}

inline void CloseSdlBenchWindow(SdlBenchWindow& sdl) {
    SDL_DestroyRenderer(sdl.renderer);
    SDL_DestroyWindow(sdl.window);
    sdl = SdlBenchWindow();
}

} // namespace QELBench
