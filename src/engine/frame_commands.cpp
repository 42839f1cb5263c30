// Script commands of the frame and of the engine clock.
#include "commands/command_handlers.h"
#include "core/engine_timer.h"
#include "core/frame_timing.h"
#include "engine/frame.h"
#include "foundation/processors.h"
#include "renderer/renderer.h"

#include <cmath>

namespace QEL {

// Each wrapper here passes its script arguments straight to the frame functions, so SYNC is the
// same as UPDATE with a time of 0, then RENDER, then SWAP.
void SYNC_0_0() {
    SyncFrame();
}

void UPDATE_0_F(float time) {
    UpdateFrame(time);
}

void UPDATE2D_0_F(float time) {
    Update2D(time);
}

void UPDATE3D_0_F(float time) {
    Update3D(time);
}

void RENDER_0_0() {
    RenderFrame();
}

void RENDER2DBACK_0_0() {
    Render2DBack();
}

void RENDER3D_0_0() {
    Render3D();
}

void RENDER2DFRONT_0_0() {
    Render2DFront();
}

void SWAP_0_0() {
    SwapFrame();
}

void CLEARSCREEN_0_0() {
    ClearScreen();
}

void CLEARDEPTHBUFFER_0_0() {
    // Without an active renderer there is no depth buffer to clear, and the command does nothing;
    // FORCEPRESENT below behaves the same way.
    if (Renderer* renderer = ActiveRenderer()) renderer->ClearDepthBuffer();
}

void FORCEPRESENT_0_0() {
    if (Renderer* renderer = ActiveRenderer()) renderer->ForcePresent();
}

// Clearing is always on.
void ENABLECLEARCOLOR_0_L(int) {}
void ENABLECLEARDEPTH_0_L(int) {}

void SETVSYNC_0_L(int mode) {
    SetVSync(mode);
}

// The order matters: SetVSync also sets the limiter mode, so it runs first and the rate and mode
// given here are the ones that last.
void SETSYNCRATE_0_F_L(float rate, int mode) {
    SetVSync(0);
    SetSyncRate(rate, mode);
}

float SCREENFPS_F_0() {
    // This is the smoothed rate, not the inverse of the last frame time that GETFRAMETIME returns.
    return GetFrameTiming().smoothedFrameRate;
}

float GETFRAMETIME_F_0() {
    return GetFrameTiming().frameTime;
}

float GETUPDATETIME_F_0() {
    return GetFrameTiming().updateTime;
}

float GETDRAWINGSETUPTIME_F_0() {
    // The names map to FrameTiming fields: GETDRAWINGSETUPTIME reads drawing2DTime, and
    // GETDRAWINGTIME reads presentTime.
    return GetFrameTiming().drawing2DTime;
}

float GETDRAWING3DSETUPTIME_F_0() {
    return GetFrameTiming().drawing3DTime;
}

float GETDRAWINGTIME_F_0() {
    return GetFrameTiming().presentTime;
}

float TIMER_F_0() {
    // The clock is refreshed first, so the reading is taken now rather than at the last frame.
    UpdateTimer();
    return static_cast<float>(GetElapsedSeconds());
}

float GETRUNTIME_F_0() {
    return TIMER_F_0();
}

int GETSECONDS_L_0() {
    UpdateTimer();
    // Whole seconds are rounded down, so 2.9 s of run time reads 2.
    return static_cast<int>(std::floor(static_cast<float>(GetElapsedSeconds())));
}

int GETMILLISECONDS_L_0() {
    // The value comes from what UpdateTimer returns, so this call also refreshes the clock.
    return UpdateTimer();
}

void RESETTIMER_0_0() {
    ResetTimerKeepingFrame();
}

int GETNUMPROCESSORS_L_0() {
    return GetProcessorCount();
}

// A negative time waits not at all (it would otherwise be weeks, or forever for -1).
void SLEEP_0_L(int milliseconds) {
    SleepMilliseconds(milliseconds);
}

int GETPOLYGONSDRAWN_L_0() {
    return GetFrameTiming().polygonsDrawn;
}

int GETPIXELSDRAWN_L_0() {
    return GetFrameTiming().spritePixelsDrawn;
}

} // namespace QEL
