#include "engine/family_hooks.h"

#include "commands/command_handlers.h"
#include "core/input.h"
#include "core/local_notifications.h"
#include "core/platform_services.h"
#include "media/device_camera.h"
#include "media/music_file_player.h"
#include "media/music_ogg.h"
#include "media/sound_file.h"
#include "media/sound_instance.h"
#include "media/sound_system.h"
#include "media/video.h"

#include "anim2d/skeleton2d_commands.h"
#include "anim2d/tween_tables.h"
#include "core/display_mapping.h"
#include "engine/advert.h"
#include "engine/frame.h"
#include "engine/print_buffer.h"
#include "engine/virtual_controls.h"
#include "foundation/zip_archive.h"
#include "net/http_connection.h"
#include "net/network.h"
#include "net/network_listener.h"
#include "net/network_message.h"
#include "net/socket_table.h"
#include "net/udp_listener.h"
#include "physics2d/debug_draw.h"
#include "physics2d/physics_world.h"
#include "physics2d/sprite_physics.h"
#include "physics3d/physics_world3d.h"
#include "physics3d/vector3.h"
#include "renderer/shader.h"
#include "renderer/vulkan/vulkan_factory.h"
#include "scene2d/draw_batch.h"
#include "scene2d/edit_box.h"
#include "scene2d/font.h"
#include "scene2d/font_table.h"
#include "scene2d/frame_buffer.h"
#include "scene2d/image.h"
#include "scene2d/image_chooser.h"
#include "scene2d/image_load.h"
#include "scene2d/particle_emitter.h"
#include "scene2d/sprite_manager.h"
#include "scene2d/text.h"
#include "scene2d/text_input.h"
#include "scene2d/text_table.h"
#include "scene3d/camera.h"
#include "scene3d/lights.h"
#include "scene3d/object3d.h"
#include "scene3d/object_table.h"
#include "scene3d/object_tweens.h"
#include "scene3d/particles3d.h"
#include "scene3d/shadows.h"
#include "scene3d/sky_box.h"

// Families fill in their bodies; an empty body is a family not built yet.

namespace QEL {

Renderer* CreateVulkanRenderer() {
    return NewVulkanRenderer();
}

void ClearVulkanExtensionLists() {
    ClearVulkanExtensions();
}

namespace {

// The print text: made at start-up, drawn in the front pass, freed at clean-up.
cText* g_printText = nullptr;

float DefaultPrintSize() {
    return static_cast<float>(GetDisplayMapping().virtualWidth) / 30.0f;
}

} // namespace

void InstallFamilyHooks() {
    InstallSpriteImageHooks();
    InstallImageLoaderHooks();
    InstallFrameBufferHooks();
    GetRenderTargetHooks().clearScreen = ClearScreen;
    InstallTextHooks();
    InstallParticleHooks();
    InstallEditBoxHooks();
    InstallTextInputHooks();
    InstallSpritePhysics();
    InstallTweenHooks();
    InstallSkeletonHooks();
    InstallObjectTweenKinds();
    InstallParticle3DHooks();
}

void Scene2DStartUp() {
    DrawBatchStartUp();
    if (!g_printText) {
        g_printText = new cText(100);
        g_printText->SetDepth(0);
        SetNewDefaultFontsPrintText(g_printText);
    }
}

void ResetPrintText() {
    SetPrintSizeSet(false);
    if (!g_printText) return;
    g_printText->SetFontImage(nullptr);
    g_printText->SetAlignment(0);
    g_printText->SetColor(255, 255, 255, 255);
    g_printText->SetSize(DefaultPrintSize());
    g_printText->SetSpacing(0.0f);
    g_printText->SetPosition(0.0f, 0.0f);
    g_printText->FixToScreen(true);
}

void RefreshPrintText(bool virtualResolution) {
    // Every text, not only the print text: bitmap letters take their width from the aspect.
    cText::RefreshAll();
    if (g_printText && virtualResolution && !GetPrintSizeSet()) g_printText->SetSize(DefaultPrintSize());
}

void ResetScene2DDefaults() {
    ResetNewDefaultFonts();
    ResetImageDefaults();
    cText::SetDefaultFontImage(nullptr);
    cText::SetDefaultExtendedFontImage(nullptr);
    cText::RefreshAll();
}

void DeleteScene2DObjects() {
    DeleteAllEditBoxes();
    DeleteAllParticleEmitters();
    DeleteAllTexts();
    DeleteAllFonts();
    DeleteSpritesAndImages();
}

void ResetScene2DSettings() {
    GetImageDefaults().generateMipmaps = false;
}

void Scene2DCleanUp() {
    // The controls' sprites and pictures go while the renderer still exists.
    VirtualControlsCleanUp();
    DeleteAllEditBoxes();
    ReleaseEditBoxDefaults();
    TextInputOverlayCleanUp();
    ReleaseChosenImage();
    DeleteAllParticleEmitters();
    DeleteAllTexts();
    DeleteAllFonts();
    SetNewDefaultFontsPrintText(nullptr);
    delete g_printText;
    g_printText = nullptr;
    ReleaseDefaultFont();
    cText::ReleaseBuiltinImages();
    DeleteSpritesAndImages();
    SpriteCleanUp();
    DeleteAllFrameBuffers();
    DrawBatchCleanUp();
}

void UpdateAnimatedImages() {
    StepAnimatedImages();
}

void UpdateScene2D(float time) {
    SpriteManager().Update(time);
    UpdateParticleEmitters(time);
    UpdateTexts(time);
}

void DrawScene2D(int depthLimit, bool front) {
    SpriteManager().DrawAll(depthLimit, front ? 1 : 2);
}

void FlushDrawBatch() {
    DrawBatchFlush();
}

void DiscardDrawBatch() {
    DrawBatchDiscard();
}

void DrawClearColorArea(float red, float green, float blue) {
    DrawClearColorSprite(red, green, blue);
}

bool PrintTextExists() {
    return g_printText != nullptr;
}

void SetPrintTextColor(int red, int green, int blue, int alpha) {
    if (g_printText)
        g_printText->SetColor(static_cast<std::uint32_t>(red), static_cast<std::uint32_t>(green),
                              static_cast<std::uint32_t>(blue), static_cast<std::uint32_t>(alpha));
}

void SetPrintTextSize(float size) {
    if (g_printText) g_printText->SetSize(size);
}

void SetPrintTextSpacing(float spacing) {
    if (g_printText) g_printText->SetSpacing(spacing);
}

bool SetPrintTextFont(int fontId) {
    if (!g_printText) return false;
    cFont* font = fontId > 0 ? FindFont(fontId) : nullptr;
    if (fontId > 0 && !font) return false;
    g_printText->SetFont(font);
    return true;
}

void DrawPrintTextWith(const char* text) {
    if (!g_printText) return;
    g_printText->SetString(text);
    g_printText->Draw();
}

void DrawPrintText() {
    if (PrintTextExists()) DrawPrintTextWith(GetPrintBufferText());
    ClearPrintBuffer();
}

void ResetPrint() {
    ClearPrintBuffer();
    SetPrintSizeSet(false);
    if (PrintTextExists()) SetPrintTextColor(255, 255, 255, 255);
}

void Physics2DStartUp() {
    StartPhysics2D();
    PhysicsDebugDraw().SetShader(GetDefaultShaders().color);
}

void Physics2DCleanUp() {
    PhysicsDebugDraw().ReleaseRendererObjects();
    ShutdownPhysics2D();
}

void ResetPhysics2D() {
    ResetPhysicsWorld2D();
}

void StepPhysics2D(float time) {
    StepPhysicsWorld(time);
}

void DrawPhysicsDebug() {
    DrawPhysicsDebugFrame();
}

void RebuildPhysicsWalls() {
    RebuildWalls();
}

void DestroyPhysicsWalls() {
    DestroyWalls();
}

void UpdateAnim2D(float time) {
    UpdateAllSkeletons(time);
}

void ResetAnim2D() {
    DeleteAllSkeletons();
    DeleteAllTweensAndChains();
}

void CreateDefaultCamera() {
    CreateCameraOne();
    UpdateShadowParams();
}

void Scene3DStartUp() {
    LightsStartUp();
    ResetShadows();
}

void ResetScene3D() {
    ResetShadows();
    DeleteAllObjects();
    DeleteAllCameras();
    DeleteAllParticles3D();
    ResetLights();
    ResetSkyBox();
}

void Scene3DCleanUp() {
    // Renderer objects (depth maps, the sky's sphere and image, emitter buffers) go before the
    // renderer does.
    FreeShadowTargets();
    DeleteSkyBox();
    DeleteAllParticles3D();
    DeleteAllPointLights();
    DeleteAllObjects();
    DeleteAllCameras();
}

void UpdateCameraAspects(float aspect) {
    cCamera::UpdateAllAspects(aspect);
}

void SetCameraRenderTargetFlip(int on) {
    cCamera::SetAllRenderTargetFlip(on);
}

void UpdateScene3D(float step) {
    ObjectManager().UpdateAll(step);
    UpdateAllParticles3D(step);
}

void RenderShadowMap() {
    RefreshCurrentCameraConstants();
    RenderShadowPass();
}

void DrawScene3D() {
    RefreshCurrentCameraConstants();
    ObjectManager().DrawAll();
    DrawAllParticles3D();
}

void ResetPhysics3D() {
    // Vector3 handles belong to no world: they outlive every reset and go only at the end.
    DeleteAllPhysicsWorlds3D();
}

void Physics3DCleanUp() {
    ResetPhysics3D();
    Vector3Table().DestroyWithItems();
}

void MediaStartUp() {
    InitSoundManager();
    // Step 3 of the per-frame input update is the sound upkeep.
    GetInputHooks().updateSounds = UpdateSounds;
    InstallVideoAndCameraHooks();
}

void MediaShutdown() {
    // Their threads and voices go before the sound system.
    ResetVideo();
    ShutdownDeviceCamera();
    ShutdownMusicPlayer();
    StopSoundInstances(0);
    DeleteAllMusicOGG();
    // The streaming thread ends before the voices, the list lock and the shared buffer go.
    ShutdownMusicStreamThread();
    ShutdownSoundSystem();
}

void ResetMedia() {
    ResetVideo();
    ResetDeviceCamera();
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

void UpdateVideoFrames() {
    UpdateVideoFrame();
    UpdateDeviceCameraImage();
}

namespace {
// The IDE's pause holds the app's media until its resume.
bool g_pausedByDebugger = false;
} // namespace

void PauseAppMedia() {
    g_pausedByDebugger = true;
    StopAppSounds();
    PauseAppMusic();
    PauseAppVideo();
}

void ResumeAppMedia() {
    if (!g_pausedByDebugger) return;
    g_pausedByDebugger = false;
    ResumeAppMusic();
    ResumeAppVideo();
    // For the app, the end of the IDE's pause is a resume like the system's.
    OnAppResumed();
}

void StopAppSounds() {
    // As STOPSOUND with 0: every instance of every sound.
    StopSoundInstances(0);
}

namespace {
// The file music the IDE's pause stopped, to be resumed with the app.
bool g_musicPausedForIde = false;
} // namespace

void PauseAppMusic() {
    // A pause that ended in a stop rather than a resume is not carried into this one.
    g_musicPausedForIde = false;
    if (GETMUSICPLAYING_L_0() == 0) return;
    PAUSEMUSIC_0_0();
    g_musicPausedForIde = true;
}

void ResumeAppMusic() {
    if (!g_musicPausedForIde) return;
    g_musicPausedForIde = false;
    RESUMEMUSIC_0_0();
}

namespace {
// The video the IDE's pause stopped, to be resumed with the app.
bool g_videoPausedForIde = false;
} // namespace

void PauseAppVideo() {
    // A pause that ended in a stop rather than a resume is not carried into this one.
    g_videoPausedForIde = false;
    if (GETVIDEOPLAYING_L_0() == 0) return;
    PAUSEVIDEO_0_0();
    g_videoPausedForIde = true;
}

void ResumeAppVideo() {
    if (!g_videoPausedForIde) return;
    g_videoPausedForIde = false;
    PLAYVIDEO_0_0();
}

void DeleteNetworkObjects() {
    DeleteAllNetworks();
    DeleteAllBroadcastListeners();
    DeleteAllSockets();
    DeleteAllSocketListeners();
    DeleteAllUDPListeners();
}

void DeleteNetworkMessagesAndHttp() {
    DeleteAllNetworkMessages();
    DeleteAllHttpConnections();
}

void DeleteAllZipFiles() {
    CloseAllZipFiles();
}

void InputStartUp() {
    StartInput();
}

void InputShutdown() {
    ShutdownInput();
}

void ClearKeyArrays() {
    ClearKeyStates();
}

void CreateTextInputOverlay() {
    TextInputOverlayCreate();
}

void UpdateInputState() {
    UpdateInput();
}

void ReleaseUnheldModifierKeys() {
    ReleaseUnheldModifiers();
}

void DrawVirtualControls() {
    DrawAllVirtualControls();
}

void DrawTextInputOverlay() {
    TextInputOverlayDraw();
}

void ResetInput() {
    ResetInputState();
}

void ResetPlatformServices() {
    ResetPlatformServiceState();
}

void ClearFrameResumed() {
    ClearFrameResumedFlag();
}

void PollNotifications() {
    ExpireLocalNotifications(TIMER_F_0());
}

void ResetAdverts() {
    ResetHouseAdvert();
}

void UpdateHouseAdvert() {
    StepHouseAdvert();
}

void DrawAdvert() {
    DrawHouseAdvert();
}

void PrintLine(const char* text) {
    PRINT_0_S(text);
}

bool GetPointerPressed() {
    return IsPointerPressed();
}

bool GetPointerHeld() {
    return IsPointerHeld();
}

float GetPointerX() {
    return PointerX();
}

float GetPointerY() {
    return PointerY();
}

bool GetJoystickExitButtonsDown() {
    return JoystickExitButtonsDown();
}

} // namespace QEL
