#include "engine/family_hooks.h"

#include "net/network_listener.h"
#include "net/network_message.h"
#include "net/socket_table.h"
#include "scene2d/sprite_manager.h"

// Families fill in their bodies; an empty body is a family not built yet.

namespace QEL {

Renderer* CreateVulkanRenderer() {
    return nullptr;
}

void ClearVulkanExtensionLists() {}

void Scene2DStartUp() {
    InstallSpriteImageHooks();
}

void ResetPrintText() {}

void RefreshPrintText(bool) {}

void ResetScene2DDefaults() {}

void DeleteScene2DObjects() {
    DeleteSpritesAndImages();
}

void ResetScene2DSettings() {}

void Scene2DCleanUp() {
    SpriteCleanUp();
}

void UpdateAnimatedImages() {}

void UpdateScene2D(float time) {
    SpriteManager().Update(time);
}

void DrawScene2D(int depthLimit, bool front) {
    SpriteManager().DrawAll(depthLimit, front ? 1 : 2);
}

void FlushDrawBatch() {}

void DiscardDrawBatch() {}

void DrawClearColorArea(float red, float green, float blue) {
    DrawClearColorSprite(red, green, blue);
}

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
