#include "engine/master_reset.h"

#include "commands/command_handlers.h"
#include "core/display_mapping.h"
#include "core/frame_timing.h"
#include "engine/family_hooks.h"
#include "engine/frame.h"
#include "foundation/app_errors.h"
#include "foundation/file.h"
#include "foundation/folders.h"
#include "foundation/memblock.h"
#include "foundation/random.h"
#include "foundation/raw_folder.h"
#include "foundation/zip_archive.h"
#include "renderer/renderer.h"
#include "renderer/shader.h"
#include "renderer/shader_table.h"

namespace QEL {
namespace {

// The display aspect a new program starts with (2 : 3).
constexpr float kDefaultDisplayAspect = 0.6666667f;

void ResetFogConstants() {
    // Fog colour (161, 186, 209) and the range 50 to 700.
    ShaderGlobals().fogColor1.SetVector3(161.0f / 255.0f, 186.0f / 255.0f, 209.0f / 255.0f);
    ShaderGlobals().fogRange.SetVector2(50.0f, -4.0f / (700.0f - 50.0f));
}

} // namespace

void ResetSunAndAmbientConstants() {
    GlobalShaderConstants& g = ShaderGlobals();
    g.lightDir.SetVector3(-0.3714f, -0.7428f, 0.5571f);
    g.lightColor.SetVector3(1.0f, 1.0f, 1.0f);
    g.lightAmbient.SetVector3(0.3f, 0.3f, 0.3f);
}

void ResetPrintAndKeys() {
    ResetPrintText();
    ClearKeyArrays();
}

void ResetForAppRestart() {
    RestoreWritePath();
}

void ResetEngineDefaults() {
    Renderer* renderer = ActiveRenderer();
    DisplayMapping& display = GetDisplayMapping();

    // A background extraction would go on writing into the old app's folders.
    StopZipExtraction();

    ResetAdverts();
    ResetScene2DDefaults();
    RestoreWritePath();
    if (renderer) renderer->SetPresentMode(1);
    SETWINDOWTITLE_0_S("Orvalis Player");
    SETWINDOWSIZE_0_L_L_L(1024, 768, 0);
    SetVSync(1);
    SetErrorMode(1);
    SetVirtualResolution(100, 100);
    if (renderer) renderer->SetAntialiasMode(0);

    ClearScriptScissor();
    SetVirtualResolution(100, 100);
    SetDisplayAspect(kDefaultDisplayAspect);
    ResetPlatformServices();
    SetClearColor(0, 0, 0);
    SetBorderColor(0, 0, 0);
    ResetMedia();

    // Every object of every family; each table starts its automatic IDs at 100,001 again.
    DeleteScene2DObjects();
    DeleteAllFiles();
    DeleteAllRawFolders();
    DeleteNetworkObjects();
    DeleteNetworkMessagesAndHttp();
    DeleteAllZipFiles();
    DeleteAllMemblocks();
    ResetAnim2D();
    ResetPhysics3D();
    ResetScene3D();
    if (renderer) CreateDefaultCamera();
    DeleteAllScriptShaders();
    ResetSunAndAmbientConstants();
    ResetFogConstants();
    ResetPhysics2D();

    ResetPrint();
    ResetScene2DSettings();
    // Scripts that do not seed draw the same integers after every reset.
    ResetLcg();
    display.viewOffsetX = 0.0f;
    display.viewOffsetY = 0.0f;
    display.viewZoom = 1.0f;
    display.viewZoomMode = 0;

    // 60 frames a second on top of vertical sync until the script changes it.
    FrameTiming& frame = GetFrameTiming();
    frame.limiterMode = kLimiterSleepThenSpin;
    frame.syncPeriod = 1.0f / 60.0f;

    SetFolder("/media");
    RebuildFolderListing();

    frame.updateTime = 0.0f;
    frame.drawing2DTime = 0.0f;
    frame.presentTime = 0.0f;
    ResetInput();
}

} // namespace QEL
