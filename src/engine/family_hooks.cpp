#include "engine/family_hooks.h"

#include "media/music_file_player.h"
#include "media/music_ogg.h"
#include "media/sound_file.h"
#include "media/sound_instance.h"
#include "media/sound_system.h"

#include "net/network.h"
#include "net/network_listener.h"
#include "net/network_message.h"
#include "net/socket_table.h"
#include "net/udp_listener.h"
#include "scene3d/camera.h"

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

void CreateDefaultCamera() {
    CreateCameraOne();
}

void Scene3DStartUp() {}

void ResetScene3D() {
    DeleteAllCameras();
}

void Scene3DCleanUp() {
    DeleteAllCameras();
}

void UpdateCameraAspects(float aspect) {
    cCamera::UpdateAllAspects(aspect);
}

void SetCameraRenderTargetFlip(int on) {
    cCamera::SetAllRenderTargetFlip(on);
}

void UpdateScene3D(float) {}

void RenderShadowMap() {}

void DrawScene3D() {
    RefreshCurrentCameraConstants();
}

void ResetPhysics3D() {}

void MediaStartUp() {
    InitSoundManager();
}

void MediaShutdown() {
    ShutdownMusicPlayer();
    StopSoundInstances(0);
    DeleteAllMusicOGG();
    // The streaming thread ends before the voices, the list lock and the shared buffer go.
    ShutdownMusicStreamThread();
    ShutdownSoundSystem();
}

void ResetMedia() {
    ResetMusicFiles();
    ResetMusicOGG();
    DeleteSound(0);
}

void UpdateMusicStreams() {
    UpdateMusicStreamsOGG();
}

void MusicPlayerEvents(intptr_t param) {
    HandleMusicPlayerEvents(param);
}

void UpdateVideoFrames() {}

void DeleteNetworkObjects() {
    DeleteAllNetworks();
    DeleteAllBroadcastListeners();
    DeleteAllSockets();
    DeleteAllSocketListeners();
    DeleteAllUDPListeners();
}

void DeleteNetworkMessagesAndHttp() {
    DeleteAllNetworkMessages();
}

void DeleteAllZipFiles() {}

void InputStartUp() {}

void InputShutdown() {}

void ClearKeyArrays() {}

void CreateTextInputOverlay() {}

void UpdateInputState() {
    // Step 3 of the input upkeep: the sounds.
    UpdateSounds();
}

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
