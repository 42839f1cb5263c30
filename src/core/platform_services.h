#pragma once
// Platform services the engine and the player reach besides the script commands: the pause and
// resume flags that window activation drives, and the allowed screen orientations. The commands
// themselves (processes, clipboard, shell, dates, device facts) are in
// platform_service_commands.cpp over platform/processes.h, clipboard.h and device_info.h.

namespace QEL {

struct WindowHooks;

// Window deactivation sets the paused flag; every activation after the first sets the resumed
// and the frame resumed flags (the first activation after start is not a resume).
void OnAppPaused();
void OnAppResumed();
// The frame resumed flag, not cleared (the player restarts its IDE keep-alive clock on it);
// SWAP clears it at the start of every frame.
bool GetFrameResumed();
void ClearFrameResumedFlag();
// Fills the activation entries of the window hooks.
void InstallPlatformServiceWindowHooks(WindowHooks& hooks);

// Master reset: all four orientations allowed (the current one stays), the orientation-set flag
// cleared.
void ResetPlatformServiceState();
bool GetOrientationSet();

} // namespace QEL
