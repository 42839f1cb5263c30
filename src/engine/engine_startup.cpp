#include "engine/engine_startup.h"

#include "commands/command_handlers.h"
#include "core/display_mapping.h"
#include "core/engine_timer.h"
#include "core/frame_timing.h"
#include "core/input.h"
#include "core/main_window.h"
#include "core/platform_services.h"
#include "core/window_hooks.h"
#include "engine/advert.h"
#include "engine/family_hooks.h"
#include "engine/frame.h"
#include "engine/master_reset.h"
#include "engine/virtual_controls.h"
#include "foundation/app_errors.h"
#include "foundation/file.h"
#include "foundation/folders.h"
#include "foundation/memblock.h"
#include "foundation/random.h"
#include "foundation/raw_folder.h"
#include "foundation/zip_archive.h"
#include "platform/window.h"
#include "renderer/opengl2/opengl2_renderer.h"
#include "renderer/renderer.h"
#include "renderer/shader.h"
#include "renderer/shader_table.h"

#include <cstdint>

namespace QEL {
namespace {

int g_renderMode = -1;

// ---- hooks of the display mapping ----------------------------------------------------------------

void HookSetScissor(uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
    if (Renderer* renderer = ActiveRenderer()) renderer->SetScissor(x, y, width, height);
}

void HookSetViewport(uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
    if (Renderer* renderer = ActiveRenderer()) renderer->SetViewport(x, y, width, height);
}

void HookSetOrtho(const float* m16) {
    ShaderGlobals().ortho.SetMatrix4(m16);
}

void HookSetResolution(float width, float height) {
    ShaderGlobals().resolution.SetVector2(width, height);
}

bool HookResizeRendererWindow(int& width, int& height) {
    Renderer* renderer = ActiveRenderer();
    NativeWindow* window = GetMainWindowHandle();
    if (!renderer || !window) return false;
    GetNativeWindowClientSize(window, width, height);
    if (renderer->ResizeWindow(nullptr, window, width, height) != 0)
        ReportError("Failed to resize renderer window");
    return true;
}

void HookRendererWindowSizeChanged() {
    if (Renderer* renderer = ActiveRenderer()) renderer->WindowSizeChanged();
}

// ---- hooks of the window procedure -----------------------------------------------------------------

bool HookHasRenderer() {
    return ActiveRenderer() != nullptr;
}

void HookForcePresent() {
    if (Renderer* renderer = ActiveRenderer()) renderer->ForcePresent();
}

void HookSetVSyncInterval(int interval) {
    ApplySwapInterval(interval);
}

bool HookVSyncRequested() {
    return GetFrameTiming().vsync;
}

void HookSetLimiterMode(int mode) {
    GetFrameTiming().limiterMode = mode;
}

int HookDeviceWidth() {
    return GetDisplayMapping().deviceWidth;
}

int HookDeviceHeight() {
    return GetDisplayMapping().deviceHeight;
}

// The renderer's members that the display mapping reads.
void PublishRenderer(Renderer* renderer) {
    SetActiveRenderer(renderer);
    DisplayMapping& d = GetDisplayMapping();
    d.hasRenderer = renderer != nullptr;
    d.topLeftOrigin = renderer && renderer->topLeftOrigin != 0;
    d.renderToImageFlipsY = renderer && renderer->flippedRenderTargets != 0;
    d.clipSpaceMode = renderer ? renderer->clipSpaceZeroToOne : 0;
}

void DropRenderer(Renderer* renderer) {
    delete renderer;
    PublishRenderer(nullptr);
}

// Init of a new renderer; deleted and null when it fails.
Renderer* Initialised(Renderer* renderer) {
    if (renderer && renderer->Init() != 0) {
        delete renderer;
        return nullptr;
    }
    return renderer;
}

// Platform services. Timer resolution, the media framework, COM and the socket library need
// no start on this platform.
void PlatformInit() {
    InputStartUp();
    ResetTimerBase();
}

void PlatformShutdown() {
    InputShutdown();
    MediaShutdown();
}

// The input family hit-tests presses at world coordinates; the banner is placed on the screen.
bool HookAdvertHitTest(float worldX, float worldY) {
    return HandleAdvertPress(WorldToScreenX(worldX), WorldToScreenY(worldY));
}

} // namespace

int GetEngineRenderMode() {
    return g_renderMode;
}

void InstallEngineHooks() {
    DisplayHooks& display = GetDisplayHooks();
    display.setScissor = HookSetScissor;
    display.setViewport = HookSetViewport;
    display.setOrthoConstant = HookSetOrtho;
    display.setResolutionConstant = HookSetResolution;
    display.resizeRendererWindow = HookResizeRendererWindow;
    display.rendererWindowSizeChanged = HookRendererWindowSizeChanged;
    display.updateCameraAspects = UpdateCameraAspects;
    display.setCameraRenderTargetFlip = SetCameraRenderTargetFlip;
    display.refreshPrintText = RefreshPrintText;
    display.rebuildPhysicsWalls = RebuildPhysicsWalls;
    display.destroyPhysicsWalls = DestroyPhysicsWalls;

    WindowHooks& window = GetWindowHooks();
    window.hasRenderer = HookHasRenderer;
    window.forcePresent = HookForcePresent;
    window.setVSync = HookSetVSyncInterval;
    window.vsyncRequested = HookVSyncRequested;
    window.setFrameLimiterMode = HookSetLimiterMode;
    window.updateDeviceSize = UpdateDeviceSize;
    window.getDeviceWidth = HookDeviceWidth;
    window.getDeviceHeight = HookDeviceHeight;
    InstallInputWindowHooks(window);
    InstallPlatformServiceWindowHooks(window);
    GetInputHooks().advertHitTest = HookAdvertHitTest;
    InstallVirtualControlHooks();
    SetAdvertLinkOpener(OPENBROWSER_0_S);
    InstallSpriteAdvertBanner();
    window.handleMusicPlayerEvents = MusicPlayerEvents;
}

void SeedTimerAndRandom() {
    PlatformInit();
    SeedRandom(static_cast<uint32_t>(ReadPerformanceCounter()));
    MediaStartUp();
    // The first frame time is measured from here.
    UpdateTimer();
    GetFrameTiming().previousFrameEnd = GetElapsedSeconds();
    SetErrorMode(1);
}

void SetupRenderer(NativeWindow* window, int renderMode, int) {
    if (window) SetMainWindowHandle(window);
    PublishRenderer(nullptr);
    Renderer* renderer = nullptr;
    switch (renderMode) {
    case 0: {
        // What a failed Vulkan start reports must not throw: OpenGL 2 is tried next.
        int savedMode = GetErrorMode();
        SetErrorMode(1);
        renderer = Initialised(CreateVulkanRenderer());
        SetErrorMode(savedMode);
        if (renderer) {
            RendererReport("Info", __FILE__, __LINE__, "Using Vulkan");
            break;
        }
        renderer = Initialised(new OpenGL2Renderer());
        if (!renderer) {
            RendererReport("Error", __FILE__, __LINE__, "No supported renderer found");
            return;
        }
        RendererReport("Info", __FILE__, __LINE__, "Using OpenGL2");
        break;
    }
    case 1:
        renderer = Initialised(CreateVulkanRenderer());
        if (!renderer) {
            ReportError("Failed to initialise Vulkan");
            return;
        }
        break;
    case 2:
        renderer = Initialised(new OpenGL2Renderer());
        if (!renderer) {
            ReportError("Failed to initialise OpenGL2");
            return;
        }
        break;
    default:
        ReportError("Unknown render mode parameter");
        return;
    }

    NativeWindow* target = GetMainWindowHandle();
    int clientWidth = 0;
    int clientHeight = 0;
    if (target) GetNativeWindowClientSize(target, clientWidth, clientHeight);
    DisplayMapping& d = GetDisplayMapping();
    d.windowWidth = clientWidth;
    d.windowHeight = clientHeight;
    if (renderer->SetupWindow(nullptr, target, clientWidth, clientHeight) != 0) {
        ReportError("Failed to setup renderer window");
        delete renderer;
        return;
    }
    d.deviceWidth = renderer->surfaceWidth;
    d.deviceHeight = renderer->surfaceHeight;
    if (d.deviceHeight > 0) {
        UpdateCameraAspects(static_cast<float>(d.deviceWidth) / static_cast<float>(d.deviceHeight));
    }
    if (renderer->Setup() != 0) {
        ReportError("Failed to setup renderer");
        delete renderer;
        return;
    }
    PublishRenderer(renderer);
}

void InitEngineCommon() {
    Renderer* renderer = ActiveRenderer();
    if (!renderer) return;
    InitDefaultShaders();
    renderer->SetAntialiasMode(0);
    // The walls are placed from the display's aspect correction.
    RecalculateDisplay();
    Physics2DStartUp();
    CreateDefaultCamera();
    Scene2DStartUp();
    ResetPrintAndKeys();
    ResetSunAndAmbientConstants();
    Scene3DStartUp();
    CreateTextInputOverlay();
    SetVSync(1);
}

void StartEngine(NativeWindow* window, int renderMode, int renderValue) {
    g_renderMode = renderMode;
    InstallEngineHooks();
    InstallFamilyHooks();
    if (renderMode == 3) {
        // No window, no renderer and none of the objects that need one.
        ResetTimerBase();
        MakeWritePath();
        ClearMainWindowHandle();
        SeedTimerAndRandom();
        return;
    }
    GetDisplayMapping().virtualWidth = 100;
    GetDisplayMapping().virtualHeight = 100;
    ResetTimerBase();
    SetMainWindowHandle(window);
    MakeWritePath();
    SeedTimerAndRandom();
    SetupRenderer(window, renderMode, renderValue);
    // Without a renderer (reported above) start-up ends here: every default that follows needs one.
    InitEngineCommon();
}

void EngineCleanUp() {
    StopZipExtraction();
    DeleteAllFiles();
    DeleteAllRawFolders();
    DeleteNetworkObjects();
    // Every other family frees what the program made too, so that the sanitizer's leak check at
    // the end of a run reports only real leaks.
    DeleteNetworkMessagesAndHttp();
    DeleteAllZipFiles();
    DeleteAllMemblocks();
    ResetAdverts();
    // What the program left goes here, in the order a master reset deletes it: 3D physics worlds
    // before the objects whose bodies they hold, tweens and skeletons after the sprites and texts.
    // 3D before 2D: the shadow maps' frame buffers sit on the list the 2D clean-up empties, and
    // objects, the sky box and 3D particles hold 2D images.
    Physics3DCleanUp();
    Scene3DCleanUp();
    Scene2DCleanUp();
    ResetAnim2D();
    DeleteAllScriptShaders();
    PlatformShutdown();
    Physics2DCleanUp();
    if (Renderer* renderer = ActiveRenderer()) {
        DestroyDefaultShaders();
        renderer->CleanUp();
        DropRenderer(renderer);
    }
    ClearVulkanExtensionLists();
}

} // namespace QEL
