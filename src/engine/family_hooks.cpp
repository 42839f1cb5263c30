#include "engine/family_hooks.h"

#include "net/network_listener.h"
#include "net/network_message.h"
#include "net/socket_table.h"

// Families fill in their bodies; an empty body is a family not built yet.

namespace QEL {

Renderer* CreateVulkanRenderer() {
    return nullptr;
}

void ClearVulkanExtensionLists() {}

void Scene2DStartUp() {}

void ResetPrintText() {}

void RefreshPrintText(bool) {}

void ResetScene2DDefaults() {}

void DeleteScene2DObjects() {}

void ResetScene2DSettings() {}

void Scene2DCleanUp() {}

void UpdateAnimatedImages() {}

void UpdateScene2D(float) {}

void DrawScene2D(int, bool) {}

void FlushDrawBatch() {}

void DiscardDrawBatch() {}

void DrawClearColorArea(float, float, float) {}

void DrawPrintText() {}

void ResetPrint() {}

void Physics2DStartUp() {}

void ResetPhysics2D() {}

void StepPhysics2D(float) {}

void DrawPhysicsDebug() {}

void RebuildPhysicsWalls() {}

void DestroyPhysicsWalls() {}

void UpdateAnim2D(float) {}

void ResetAnim2D() {}

void CreateDefaultCamera() {}

void Scene3DStartUp() {}

void ResetScene3D() {}

void UpdateCameraAspects(float) {}

void UpdateScene3D(float) {}

void RenderShadowMap() {}

void DrawScene3D() {}

void ResetPhysics3D() {}

void MediaStartUp() {}

void MediaShutdown() {}

void ResetMedia() {}

void UpdateMusicStreams() {}

void UpdateVideoFrames() {}

void PauseAppMedia() {
    StopAppSounds();
    PauseAppMusic();
    PauseAppVideo();
}

void ResumeAppMedia() {
    ResumeAppMusic();
    ResumeAppVideo();
}

void StopAppSounds() {}

void PauseAppMusic() {}

void ResumeAppMusic() {}

void PauseAppVideo() {}

void ResumeAppVideo() {}

void DeleteNetworkObjects() {
    DeleteAllSockets();
    DeleteAllSocketListeners();
}

void DeleteNetworkMessagesAndHttp() {
    DeleteAllNetworkMessages();
}

void DeleteAllZipFiles() {}

void InputStartUp() {}

void InputShutdown() {}

void ClearKeyArrays() {}

void CreateTextInputOverlay() {}

void UpdateInputState() {}

void ReleaseUnheldModifierKeys() {}

void DrawVirtualControls() {}

void DrawTextInputOverlay() {}

void ResetInput() {}

void ResetPlatformServices() {}

void ClearFrameResumed() {}

void PollNotifications() {}

void ResetAdverts() {}

void UpdateHouseAdvert() {}

void DrawAdvert() {}

void PrintLine(const char*) {}

bool GetPointerPressed() {
    return false;
}

bool GetPointerHeld() {
    return false;
}

float GetPointerX() {
    return 0.0f;
}

float GetPointerY() {
    return 0.0f;
}

bool GetJoystickExitButtonsDown() {
    return false;
}

} // namespace QEL
