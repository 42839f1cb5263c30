#pragma once
// Engine start-up and shutdown: once per process, start-up before the player app begins and
// shutdown after the message loop has ended. Main thread only.

namespace QEL {

struct NativeWindow;

// The whole start-up: in render mode 3 only the clock, the write folder, the random seeds, the
// sound manager and the error mode; otherwise also the renderer of the render mode and every
// default object. The further value is passed to SetupRenderer, which ignores it.
void StartEngine(NativeWindow* window, int renderMode, int renderValue);
// Platform start, random seeds, sound manager, frame clock and error mode 1.
void SeedTimerAndRandom();
// Creates and starts the active renderer for the render mode (0 Vulkan falling back to OpenGL 2,
// 1 Vulkan, 2 OpenGL 2); on failure reports and leaves no renderer.
void SetupRenderer(NativeWindow* window, int renderMode, int renderValue);
// The default objects the scripts expect; needs the renderer.
void InitEngineCommon();
// Shutdown: the objects holding system resources, the draw list, the platform services and the
// renderer.
void EngineCleanUp();

// The hooks through which the core's display mapping and window procedure reach the renderer,
// the frame and the families; StartEngine installs them.
void InstallEngineHooks();

// The render mode StartEngine was given (-1 before).
int GetEngineRenderMode();

} // namespace QEL
