/*
 * Runs each frame in fixed order: the update steps advance physics, the 2D and 3D scenes and
 * animation; the render steps draw shadows, the 2D back pass, 3D and the 2D front pass; SwapFrame
 * presents, clears and paces the frame. Each update and render step returns at once with no active
 * renderer, but SwapFrame's input, timer, notification and music upkeep still runs. Timings and
 * draw counters go into the shared frame-timing record. SyncFrame chains update, render and swap.
 */
#include "engine/frame.h"

#include "core/display_mapping.h"
#include "core/engine_timer.h"
#include "core/frame_timing.h"
#include "core/main_window.h"
#include "engine/family_hooks.h"
#include "platform/window.h"
#include "renderer/renderer.h"
#include "renderer/shader.h"

#include <cmath>

namespace QEL {
namespace {

// Refreshes the engine timer first, so every reading is current rather than the last frame's.
float ClockSeconds() {
    UpdateTimer();
    return static_cast<float>(GetElapsedSeconds());
}

} // namespace

void UpdateFrame(float time) {
    if (!ActiveRenderer()) return;
    float now = ClockSeconds();
    // The shader clock comes from the engine timer, not from the frame time passed in.
    ShaderGlobals().time.SetFloat(now);
    ShaderGlobals().sinTime.SetFloat(std::sin(now));
    UpdateAnimatedImages();
    Update2D(time);
    Update3D(time);
}

void Update2D(float time) {
    if (!ActiveRenderer()) return;
    FrameTiming& frame = GetFrameTiming();
    // A time of 0 stands for the last frame's duration, so SyncFrame's UpdateFrame(0) steps by the
    // measured frame time.
    if (time == 0.0f) time = frame.frameTime;
    // With physicsStepped already set the automatic step is skipped; clearing the flag lets the
    // next frame step again.
    if (!frame.physicsStepped) StepPhysics2D(time);
    frame.physicsStepped = false;
    float start = ClockSeconds();
    UpdateScene2D(time);
    UpdateAnim2D(time);
    UpdateHouseAdvert();
    // Assigned here and added to in Update3D, so updateTime covers both scenes only when Update2D
    // runs first.
    frame.updateTime = ClockSeconds() - start;
}

void Update3D(float time) {
    if (!ActiveRenderer()) return;
    FrameTiming& frame = GetFrameTiming();
    if (time == 0.0f) time = frame.frameTime;
    float start = ClockSeconds();
    UpdateScene3D(time);
    frame.updateTime += ClockSeconds() - start;
}

void RenderFrame() {
    if (!ActiveRenderer()) return;
    RenderShadowMap();
    Render2DBack();
    Render3D();
    Render2DFront();
}

void Render2DBack() {
    if (!ActiveRenderer()) return;
    FrameTiming& frame = GetFrameTiming();
    float start = ClockSeconds();
    // Zeroed only before the back pass, so the counts total both 2D passes of the frame.
    frame.spritePixelsDrawn = 0;
    frame.particleQuadsDrawn = 0;
    DrawScene2D(GetDisplayMapping().global3DDepth, false);
    frame.drawing2DTime = ClockSeconds() - start;
}

void Render3D() {
    Renderer* renderer = ActiveRenderer();
    if (!renderer) return;
    FrameTiming& frame = GetFrameTiming();
    float start = ClockSeconds();
    renderer->verticesDrawn = 0;
    renderer->polygonsDrawn = 0;
    DrawScene3D();
    // The renderer counters were zeroed above, so these hold this 3D pass alone.
    frame.polygonsDrawn = static_cast<int32_t>(renderer->polygonsDrawn);
    frame.verticesProcessed = static_cast<int32_t>(renderer->verticesDrawn);
    SetLast3DPassCounters(renderer->verticesDrawn, renderer->polygonsDrawn);
    frame.drawing3DTime = ClockSeconds() - start;
}

void Render2DFront() {
    if (!ActiveRenderer()) return;
    FrameTiming& frame = GetFrameTiming();
    float start = ClockSeconds();
    DrawScene2D(GetDisplayMapping().global3DDepth, true);
    DrawVirtualControls();
    FlushDrawBatch();
    DrawPhysicsDebug();
    DrawPrintText();
    DrawAdvert();
    DrawTextInputOverlay();
    // Added to the back pass's time, so Render2DBack must run first.
    frame.drawing2DTime += ClockSeconds() - start;
}

void ClearScreen() {
    Renderer* renderer = ActiveRenderer();
    if (!renderer) return;
    DiscardDrawBatch();
    const DisplayMapping& d = GetDisplayMapping();
    // Without a display offset one clear fills the target; otherwise it is cleared to the border
    // colour and the clear-colour area is drawn over it only when the two colours differ.
    if (d.displayOffsetX == 0.0f && d.displayOffsetY == 0.0f) {
        renderer->ClearRenderTarget(d.clearColor[0], d.clearColor[1], d.clearColor[2], 0.0f);
        return;
    }
    renderer->ClearRenderTarget(d.borderColor[0], d.borderColor[1], d.borderColor[2], 0.0f);
    if (d.borderColor[0] != d.clearColor[0] || d.borderColor[1] != d.clearColor[1] ||
        d.borderColor[2] != d.clearColor[2]) {
        DrawClearColorArea(d.clearColor[0], d.clearColor[1], d.clearColor[2]);
    }
}

void SwapFrame() {
    FrameTiming& frame = GetFrameTiming();
    ClearFrameResumed();
    UpdateInputState();
    UpdateTimer();
    PollNotifications();
    UpdateMusicStreams();

    float start = ClockSeconds();
    if (Renderer* renderer = ActiveRenderer()) {
        renderer->Swap();
        // No compositor flush on this platform (none is known to pace presentation).
        ReleaseUnheldModifierKeys();
        // While an image render target is set the screen is not cleared after the swap.
        if (!GetDisplayMapping().renderImageSet) {
            ClearScreen();
            frame.screenCleared = 1;
        }
        UpdateVideoFrames();
    }
    frame.presentTime = ClockSeconds() - start;

    // Runs after presentTime is taken, so the limiter's wait is not counted there; the timer is
    // refreshed again so EndFrameTiming sees the wait.
    RunFrameLimiter();
    UpdateTimer();
    EndFrameTiming(GetElapsedSeconds());
}

void SyncFrame() {
    UpdateFrame(0.0f);
    RenderFrame();
    SwapFrame();
}

void SetVSync(int mode) {
    Renderer* renderer = ActiveRenderer();
    if (!renderer) return;
    GetFrameTiming().vsync = false;
    // In a window under a compositor that paces presentation the compositor waits instead.
    int interval = mode;
    if (IsDesktopCompositionOn()) interval = 0;
    ApplySwapInterval(interval);
    SetVSyncLimiter(mode);
}

void ApplySwapInterval(int interval) {
    Renderer* renderer = ActiveRenderer();
    if (!renderer) return;
    renderer->SetVSync(interval);
    float period = 0.0f;
    if (interval > 0 && !renderer->swapIntervalHonoured) {
        // Without this a refused interval leaves nothing pacing the frames: hundreds a second.
        int hz = GetNativeWindowRefreshRate(GetMainWindowHandle());
        // Example: interval 2 at 60 Hz gives a period of 2 / 60 ≈ 0.033 s; a refresh rate of 0 or
        // less counts as 60.
        period = static_cast<float>(interval) / static_cast<float>(hz > 0 ? hz : 60);
    }
    GetFrameTiming().vsyncFallbackPeriod = period;
}

} // namespace QEL
