#pragma once
// Virtual resolution and display mapping: scripts place everything in virtual units (y down);
// the display aspect gives the shape of the visible area, which is letterboxed or pillarboxed
// inside the render target. This file keeps the mapping state, derives the display rectangle,
// scissor, viewport and 2D projection from it, and converts between virtual units, target pixels
// and window pixels. Main thread only.
//
// The renderer and the families above the core take part through DisplayHooks, which the engine
// fills at start-up; an empty hook is skipped.

#include "foundation/maths.h"

#include <cstdint>

namespace QEL {

struct DisplayMapping {
    int32_t virtualWidth = 0; // start-up sets 100 x 100 (render mode 3 leaves 0 x 0)
    int32_t virtualHeight = 0;
    float displayAspect = 0.6666667f;
    bool aspectFollowsDevice = false;
    int32_t windowWidth = 0;
    int32_t windowHeight = 0;
    int32_t deviceWidth = 0;
    int32_t deviceHeight = 0;
    // The visible area inside the target, in whole pixels, and one border band in virtual units.
    float displayWidth = 0.0f;
    float displayHeight = 0.0f;
    float displayOffsetX = 0.0f;
    float displayOffsetY = 0.0f;
    float virtualOffsetX = 0.0f;
    float virtualOffsetY = 0.0f;
    // Display aspect ÷ (virtual width ÷ virtual height).
    float aspectCorrection = 0.6666667f;
    int32_t scissorX = 0;
    int32_t scissorY = 0;
    int32_t scissorWidth = 0;
    int32_t scissorHeight = 0;
    bool scriptScissor = false;
    float scriptScissorX1 = 0.0f;
    float scriptScissorY1 = 0.0f;
    float scriptScissorX2 = 0.0f;
    float scriptScissorY2 = 0.0f;
    Mat4 ortho2D;
    float viewOffsetX = 0.0f;
    float viewOffsetY = 0.0f;
    float viewZoom = 1.0f;
    int32_t viewZoomMode = 0;
    int32_t global3DDepth = 5000;
    float clearColor[3] = {0.0f, 0.0f, 0.0f};
    float borderColor[3] = {0.0f, 0.0f, 0.0f};
    int32_t resolutionMode = 0;

    // What the mapping needs to know of the target; the engine sets the renderer's members, the
    // 2D scene the render image.
    bool hasRenderer = false;
    bool topLeftOrigin = false; // target rows start at the top
    bool renderToImageFlipsY = false;
    int32_t clipSpaceMode = 0;
    bool renderImageSet = false;
    int32_t renderImageWidth = 0;
    int32_t renderImageHeight = 0;
};

DisplayMapping& GetDisplayMapping();

// The calls the mapping makes into the renderer and the families above the core.
struct DisplayHooks {
    void (*setScissor)(uint16_t x, uint16_t y, uint16_t width, uint16_t height) = nullptr;
    void (*setViewport)(uint16_t x, uint16_t y, uint16_t width, uint16_t height) = nullptr;
    // "qel_Ortho" takes the 2D projection.
    void (*setOrthoConstant)(const float* m16) = nullptr;
    // "qel_resolution" takes the device size.
    void (*setResolutionConstant)(float width, float height) = nullptr;
    // The window's client area changed size: reads the new client size into width and height and
    // tells the renderer; false when there is no window or renderer to ask.
    bool (*resizeRendererWindow)(int& width, int& height) = nullptr;
    void (*rendererWindowSizeChanged)() = nullptr;
    // Every camera's aspect (3D scene).
    void (*updateCameraAspects)(float aspect) = nullptr;
    // Every camera's render-target flip (3D scene): 1 when a frame buffer becomes the target on a
    // renderer whose render-to-image flips rows, 0 when the screen is the target again.
    void (*setCameraRenderTargetFlip)(int on) = nullptr;
    // The print text after a display change; with virtualResolution the print size follows the
    // virtual width when the script has not set one (2D scene).
    void (*refreshPrintText)(bool virtualResolution) = nullptr;
    // The four physics walls around the virtual screen: moved to it, or destroyed (2D physics).
    void (*rebuildPhysicsWalls)() = nullptr;
    void (*destroyPhysicsWalls)() = nullptr;
};

DisplayHooks& GetDisplayHooks();

// ---- the mapping --------------------------------------------------------------------------------

// The visible area of aspect inside a targetWidth x targetHeight target: the full target in one
// direction, the other rounded to the parity of the target's size so the two bands are equal.
struct DisplayArea {
    double width = 0.0;
    double height = 0.0;
    double offsetX = 0.0;
    double offsetY = 0.0;
};
DisplayArea ComputeDisplayArea(int targetWidth, int targetHeight, float aspect);

// Derives the display rectangle, offsets, scissor, viewport and 2D projection from the target
// size and the display aspect (nothing without a renderer).
void RecalculateDisplay();
// Negates the y scale and translation of the 2D projection and stores it in "qel_Ortho" (a frame
// buffer bound on a renderer whose render-to-image flips rows).
void FlipProjection2DY();

// SETVIRTUALRESOLUTION (works without a renderer too).
void SetVirtualResolution(int width, int height);
// SETDISPLAYASPECT: 0 means the virtual shape, negative the device shape from now on.
void SetDisplayAspect(float aspect);
// UPDATEDEVICESIZE: 0 in either size asks the window for its client size.
void UpdateDeviceSize(int width, int height);
// SETSCISSOR in virtual units; all 0 turns every scissor off (the letterbox one too).
void SetScriptScissor(float x1, float y1, float x2, float y2);
// Forgets the script's scissor (master reset).
void ClearScriptScissor();
// SETCLEARCOLOR: the border follows while it equals the clear colour.
void SetClearColor(int red, int green, int blue);
void SetBorderColor(int red, int green, int blue);

// ---- conversions ------------------------------------------------------------------------------
// Target pixels are rounded to the nearest integer (halves to even). A mapping without a visible
// area (no renderer yet) converts to 0 rather than dividing by nothing.

float VirtualUnitsPerPixelX();
float VirtualUnitsPerPixelY();
int32_t VirtualToTargetX(float x);
int32_t VirtualToTargetY(float y);
int32_t VirtualToDeviceX(float x);
int32_t VirtualToDeviceY(float y);
float WindowToVirtualX(int x);
float WindowToVirtualY(int y);

float WorldToScreenX(float x);
float WorldToScreenY(float y);
float ScreenToWorldX(float x);
float ScreenToWorldY(float y);

} // namespace QEL
