#pragma once
// The frame: the update of every animated family, the draw passes in their fixed order, and
// SWAP, which does the per-frame input and media upkeep, presents, clears the next frame and
// holds the frame rate. The script commands (SYNC, UPDATE, RENDER, SWAP and the rest) are thin
// wrappers over these. Main thread only.

namespace QEL {

// UPDATE: the clock-driven shader constants, animated images, then the 2D and 3D updates; a
// time of 0 means the last frame time. Nothing without a renderer.
void UpdateFrame(float time);
void Update2D(float time);
void Update3D(float time);
// RENDER: shadow map, back 2D pass, 3D pass, front 2D pass. Nothing without a renderer.
void RenderFrame();
void Render2DBack();
void Render3D();
void Render2DFront();
// SWAP: upkeep, present and clear (with a renderer), limiter and frame timing.
void SwapFrame();
// SYNC: UpdateFrame(0), RenderFrame, SwapFrame.
void SyncFrame();
// CLEARSCREEN: the clear colour inside the display area and the border colour around it.
void ClearScreen();
// SETVSYNC: the renderer's swap interval and the limiter mode. Nothing without a renderer.
void SetVSync(int mode);
// Asks the renderer for the swap interval. When it refuses an interval above 0, the limiter holds
// the display's refresh rate (60 Hz when none is reported) while it stands aside for vsync.
void ApplySwapInterval(int interval);

} // namespace QEL
