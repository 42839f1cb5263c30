/*
 * Keeps one process-wide mapping state and hook table, and from them works out where the virtual
 * screen lands inside the render target. The setters for virtual resolution, display aspect and
 * device size store their inputs and then call RecalculateDisplay. It letterboxes through
 * ComputeDisplayArea and fills in the display rectangle, scissor, viewport and 2D projection,
 * passing each to the renderer through its hook. The conversion functions read the fields that
 * RecalculateDisplay last wrote, so they match what is drawn only after it has run. The script
 * scissor is kept in virtual units and is mapped again on every recalculation.
 */
#include "core/display_mapping.h"

#include "foundation/saturating_cast.h"

#include <cmath>
#include <cstdint>
#include <utility>

namespace QEL {
namespace {

// Handed out by reference through GetDisplayMapping, so the engine writes the target fields
// (renderer, render image, view) straight into it.
DisplayMapping g_display;
DisplayHooks g_hooks;

// Pixel positions from script coordinates, which may be huge or not finite.
int32_t RoundToInt(double value) {
    return SaturatingRound<int32_t>(value);
}

// v itself when whole; else floor(v) when it has the parity of size, the next integer otherwise.
double RoundToParity(double value, int size) {
    double whole = std::floor(value);
    if (whole == value) return value;
    bool wholeEven = (static_cast<int64_t>(whole) & 1) == 0;
    bool sizeEven = (size & 1) == 0;
    return wholeEven == sizeEven ? whole : whole + 1.0;
}

// Only the low 16 bits reach the renderer hooks; the stored scissor keeps the full 32-bit values.
uint16_t ToPixel16(int32_t value) {
    return static_cast<uint16_t>(value);
}

// A bound render image replaces the device as the target for every size RecalculateDisplay works
// out.
void TargetSize(int& width, int& height) {
    if (g_display.renderImageSet) {
        width = g_display.renderImageWidth;
        height = g_display.renderImageHeight;
    } else {
        width = g_display.deviceWidth;
        height = g_display.deviceHeight;
    }
}

// Target rows run bottom-up on a renderer without a top-left origin, reversed while a render
// image is bound on one that flips render-to-image.
bool RowsRunBottomUp() {
    bool bottomUp = !g_display.topLeftOrigin;
    if (g_display.renderImageSet && g_display.renderToImageFlipsY) bottomUp = !bottomUp;
    return bottomUp;
}

// The 32-bit values are stored before the hook is called, so the mapping keeps them even when no
// hook is set.
void ApplyScissor(int32_t x, int32_t y, int32_t width, int32_t height) {
    g_display.scissorX = x;
    g_display.scissorY = y;
    g_display.scissorWidth = width;
    g_display.scissorHeight = height;
    if (g_hooks.setScissor)
        g_hooks.setScissor(ToPixel16(x), ToPixel16(y), ToPixel16(width), ToPixel16(height));
}

// Called after RecalculateDisplay, so the print text and physics walls see the new display
// rectangle.
void RefreshAfterDisplayChange(bool virtualResolution) {
    if (g_hooks.refreshPrintText) g_hooks.refreshPrintText(virtualResolution);
    if (g_hooks.rebuildPhysicsWalls) g_hooks.rebuildPhysicsWalls();
}

// One axis of the view: zoom mode 1 zooms about the middle of the virtual screen, any other mode
// about its origin.
float WorldToScreenAxis(float v, int32_t virtualSize, float viewOffset) {
    const DisplayMapping& d = g_display;
    if (d.viewZoomMode == 1) {
        float half = static_cast<float>(virtualSize) / 2.0f;
        return (v - half - viewOffset) * d.viewZoom + half;
    }
    return (v - viewOffset) * d.viewZoom;
}

float ScreenToWorldAxis(float v, int32_t virtualSize, float viewOffset) {
    const DisplayMapping& d = g_display;
    if (d.viewZoomMode == 1) {
        float half = static_cast<float>(virtualSize) / 2.0f;
        return (v - half) / d.viewZoom + half + viewOffset;
    }
    return v / d.viewZoom + viewOffset;
}

} // namespace

DisplayMapping& GetDisplayMapping() {
    return g_display;
}

DisplayHooks& GetDisplayHooks() {
    return g_hooks;
}

DisplayArea ComputeDisplayArea(int targetWidth, int targetHeight, float aspect) {
    DisplayArea area;
    area.width = targetWidth;
    area.height = targetHeight;
    // With no size or a non-positive or NaN aspect, the whole target is the area and there are no
    // bands.
    if (targetWidth <= 0 || targetHeight <= 0 || !(aspect > 0.0f)) return area;
    double a = aspect;
    double targetAspect = static_cast<double>(targetWidth) / static_cast<double>(targetHeight);
    // A wider aspect keeps the full width and adds bands top and bottom; a narrower one keeps the
    // full height. Example: a 1280 x 720 target with aspect 4/3 gives width RoundToParity(960,
    // 1280) = 960 and offsetX 160.
    if (a > targetAspect) {
        // Parity keeps both bands whole. For example, 480.4 in a 1281-high target becomes 481,
        // leaving two bands of 400.
        area.height = RoundToParity(targetWidth / a, targetHeight);
        area.offsetY = (targetHeight - area.height) * 0.5;
    } else if (a < targetAspect) {
        area.width = RoundToParity(targetHeight * a, targetWidth);
        area.offsetX = (targetWidth - area.width) * 0.5;
    }
    return area;
}

void RecalculateDisplay() {
    DisplayMapping& d = g_display;
    if (!d.hasRenderer) return;
    int width = 0;
    int height = 0;
    TargetSize(width, height);
    DisplayArea area = ComputeDisplayArea(width, height, d.displayAspect);

    float virtualWidth = static_cast<float>(d.virtualWidth);
    float virtualHeight = static_cast<float>(d.virtualHeight);
    // Skipped when the virtual height is 0, which leaves the earlier correction in place.
    if (virtualHeight > 0.0f) d.aspectCorrection = d.displayAspect / (virtualWidth / virtualHeight);

    // The display fields are set before the scissor below, because SetScriptScissor maps through
    // VirtualToTargetX/Y, which read them.
    d.displayWidth = static_cast<float>(RoundToInt(area.width));
    d.displayHeight = static_cast<float>(RoundToInt(area.height));
    d.displayOffsetX = static_cast<float>(RoundToInt(area.offsetX));
    d.displayOffsetY = static_cast<float>(RoundToInt(area.offsetY));
    // One band's width in virtual units. For example, a virtual width of 100 in a 960-pixel area
    // with a 160-pixel band gives about 16.67.
    d.virtualOffsetX = d.displayWidth > 0.0f ? virtualWidth / d.displayWidth * d.displayOffsetX : 0.0f;
    d.virtualOffsetY = d.displayHeight > 0.0f ? virtualHeight / d.displayHeight * d.displayOffsetY : 0.0f;

    // A script scissor is replayed from its stored virtual corners, so it follows the new display
    // rectangle; otherwise the scissor clips to the letterbox area.
    if (d.scriptScissor) {
        SetScriptScissor(d.scriptScissorX1, d.scriptScissorY1, d.scriptScissorX2, d.scriptScissorY2);
    } else {
        int32_t x = static_cast<int32_t>(d.displayOffsetX);
        int32_t y = static_cast<int32_t>(d.displayOffsetY);
        // The width runs to the rounded far edge minus the rounded offset, so the right and bottom
        // edges land on the same pixels as the display area.
        ApplyScissor(x, y, RoundToInt(area.width + area.offsetX) - x,
                     RoundToInt(area.height + area.offsetY) - y);
    }
    // The viewport always covers the whole target, bands included; the scissor and projection
    // place the virtual screen inside it.
    if (g_hooks.setViewport) g_hooks.setViewport(0, 0, ToPixel16(width), ToPixel16(height));

    // The projection spans the whole target in virtual units. With virtual 100, display 960 and
    // offset 160 in a 1280 target: left −16.67 and right 100/960·1280 − 16.67 = 116.67, so virtual
    // 0..100 falls on the display area.
    float unitsX = d.displayWidth > 0.0f ? virtualWidth / d.displayWidth : 0.0f;
    float unitsY = d.displayHeight > 0.0f ? virtualHeight / d.displayHeight : 0.0f;
    float left = -d.virtualOffsetX;
    float right = unitsX * static_cast<float>(width) - d.virtualOffsetX;
    // Bottom is larger than top, so virtual y grows downwards on screen.
    float bottom = virtualHeight + d.virtualOffsetY;
    float top = virtualHeight + d.virtualOffsetY - unitsY * static_cast<float>(height);
    d.ortho2D.MakeOrtho(left, right, bottom, top, 0.0f, 1.0f);
    // Same negation as FlipProjection2DY, applied here so that a recalculation while a flipping
    // render image is bound keeps the flip.
    if (d.renderImageSet && d.renderToImageFlipsY) {
        d.ortho2D.m[5] = -d.ortho2D.m[5];
        d.ortho2D.m[13] = -d.ortho2D.m[13];
    }
    if (g_hooks.setOrthoConstant) g_hooks.setOrthoConstant(d.ortho2D.m);
}

void FlipProjection2DY() {
    g_display.ortho2D.m[5] = -g_display.ortho2D.m[5];
    g_display.ortho2D.m[13] = -g_display.ortho2D.m[13];
    if (g_hooks.setOrthoConstant) g_hooks.setOrthoConstant(g_display.ortho2D.m);
}

void SetVirtualResolution(int width, int height) {
    DisplayMapping& d = g_display;
    // Sizes below 1 become 1, which keeps the divisions below away from 0. This also resets the
    // display aspect to the virtual shape.
    d.virtualWidth = width < 1 ? 1 : width;
    d.virtualHeight = height < 1 ? 1 : height;
    d.displayAspect = static_cast<float>(d.virtualWidth) / static_cast<float>(d.virtualHeight);
    RecalculateDisplay();
    RefreshAfterDisplayChange(true);
}

void SetDisplayAspect(float aspect) {
    DisplayMapping& d = g_display;
    if (!d.hasRenderer) return;
    // A positive aspect is used as given and stops any earlier device-following.
    d.aspectFollowsDevice = false;
    if (aspect == 0.0f) {
        // Example: a virtual screen of 100 x 100 gives 1.0.
        aspect = static_cast<float>(d.virtualWidth) / static_cast<float>(d.virtualHeight);
    } else if (aspect < 0.0f) {
        // With no device height yet, the current aspect is kept, but it still follows the device
        // from the next UpdateDeviceSize on.
        aspect = d.deviceHeight > 0 ? static_cast<float>(d.deviceWidth) / static_cast<float>(d.deviceHeight)
                                    : d.displayAspect;
        d.aspectFollowsDevice = true;
    }
    d.displayAspect = aspect;
    RecalculateDisplay();
    RefreshAfterDisplayChange(false);
}

void UpdateDeviceSize(int width, int height) {
    DisplayMapping& d = g_display;
    int oldDeviceWidth = d.deviceWidth;
    int oldDeviceHeight = d.deviceHeight;
    int oldWindowWidth = d.windowWidth;
    int oldWindowHeight = d.windowHeight;
    // The device and window sizes both take the new size, each falling back to its own earlier
    // value below.
    d.deviceWidth = d.windowWidth = width;
    d.deviceHeight = d.windowHeight = height;

    if (width == 0 || height == 0) {
        int clientWidth = 0;
        int clientHeight = 0;
        // The client size is used only when the hook says it could read it; otherwise the zeros
        // fall through to the restore below.
        if (g_hooks.resizeRendererWindow && g_hooks.resizeRendererWindow(clientWidth, clientHeight)) {
            d.deviceWidth = d.windowWidth = clientWidth;
            d.deviceHeight = d.windowHeight = clientHeight;
        }
    }
    // A minimised window keeps its last size.
    if (d.deviceWidth == 0 || d.deviceHeight == 0) {
        d.deviceWidth = oldDeviceWidth;
        d.deviceHeight = oldDeviceHeight;
    }
    if (d.windowWidth == 0 || d.windowHeight == 0) {
        d.windowWidth = oldWindowWidth;
        d.windowHeight = oldWindowHeight;
    }

    if (d.hasRenderer && g_hooks.rendererWindowSizeChanged) g_hooks.rendererWindowSizeChanged();
    // While a render image is bound, the image is the target, so the resolution constant is left
    // alone.
    if (!d.renderImageSet && g_hooks.setResolutionConstant) {
        g_hooks.setResolutionConstant(static_cast<float>(d.deviceWidth), static_cast<float>(d.deviceHeight));
    }
    if (d.deviceHeight > 0) {
        float deviceAspect = static_cast<float>(d.deviceWidth) / static_cast<float>(d.deviceHeight);
        if (g_hooks.updateCameraAspects) g_hooks.updateCameraAspects(deviceAspect);
        // A device-following aspect (SetDisplayAspect with a negative value) is updated here,
        // before the recalculation.
        if (d.aspectFollowsDevice) d.displayAspect = deviceAspect;
    }
    // With an unchanged device size nothing is recalculated; the aspect cannot have changed
    // either, since it follows the same device shape.
    if (d.deviceWidth != oldDeviceWidth || d.deviceHeight != oldDeviceHeight) RecalculateDisplay();
}

void SetScriptScissor(float x1, float y1, float x2, float y2) {
    DisplayMapping& d = g_display;
    if (!d.hasRenderer) return;
    // The raw corners are stored before any reordering, so RecalculateDisplay can replay them
    // against a later display rectangle.
    d.scriptScissorX1 = x1;
    d.scriptScissorY1 = y1;
    d.scriptScissorX2 = x2;
    d.scriptScissorY2 = y2;
    d.scriptScissor = true;
    if (x1 == 0.0f && y1 == 0.0f && x2 == 0.0f && y2 == 0.0f) {
        ApplyScissor(0, 0, 0, 0);
        return;
    }
    if (x1 > x2) std::swap(x1, x2);
    bool bottomUp = RowsRunBottomUp();
    // For a screen target with virtual height 100 and display height 720 (offset 0): top-down rows
    // map y1 = 10, y2 = 50 to rows 72 and 360. On bottom-up rows the swap makes y1 = 50, giving
    // row 360, and y2 = 10, giving 648. Either way the height is 288.
    if ((!bottomUp && y1 > y2) || (bottomUp && y1 < y2)) std::swap(y1, y2);
    int32_t x = VirtualToTargetX(x1);
    int32_t y = VirtualToTargetY(y1);
    ApplyScissor(x, y, SaturatingDifference<int32_t>(VirtualToTargetX(x2), x),
                 SaturatingDifference<int32_t>(VirtualToTargetY(y2), y));
}

// Only forgets the corners; the letterbox scissor comes back at the next RecalculateDisplay.
void ClearScriptScissor() {
    g_display.scriptScissor = false;
    g_display.scriptScissorX1 = g_display.scriptScissorY1 = 0.0f;
    g_display.scriptScissorX2 = g_display.scriptScissorY2 = 0.0f;
}

void SetClearColor(int red, int green, int blue) {
    DisplayMapping& d = g_display;
    // Checked before the change: a border equal to the old clear colour takes on the new one.
    // After SetBorderColor sets a different colour, it stays until the two match again.
    bool borderFollows = d.borderColor[0] == d.clearColor[0] && d.borderColor[1] == d.clearColor[1] &&
                         d.borderColor[2] == d.clearColor[2];
    // Channels are taken as unsigned, as the packed colours are.
    d.clearColor[0] = static_cast<float>(static_cast<uint32_t>(red)) / 255.0f;
    d.clearColor[1] = static_cast<float>(static_cast<uint32_t>(green)) / 255.0f;
    d.clearColor[2] = static_cast<float>(static_cast<uint32_t>(blue)) / 255.0f;
    if (borderFollows) {
        for (int i = 0; i < 3; ++i) d.borderColor[i] = d.clearColor[i];
    }
}

void SetBorderColor(int red, int green, int blue) {
    g_display.borderColor[0] = static_cast<float>(static_cast<uint32_t>(red)) / 255.0f;
    g_display.borderColor[1] = static_cast<float>(static_cast<uint32_t>(green)) / 255.0f;
    g_display.borderColor[2] = static_cast<float>(static_cast<uint32_t>(blue)) / 255.0f;
}

// ---- conversions ------------------------------------------------------------------------------

float VirtualUnitsPerPixelX() {
    // Returns 0 before any visible area exists. For example, a virtual width of 100 over 960
    // pixels gives about 0.104 units per pixel.
    float pixels = std::nearbyint(g_display.displayWidth);
    return pixels > 0.0f ? static_cast<float>(g_display.virtualWidth) / pixels : 0.0f;
}

float VirtualUnitsPerPixelY() {
    float pixels = std::nearbyint(g_display.displayHeight);
    return pixels > 0.0f ? static_cast<float>(g_display.virtualHeight) / pixels : 0.0f;
}

int32_t VirtualToTargetX(float x) {
    const DisplayMapping& d = g_display;
    float virtualWidth = static_cast<float>(d.virtualWidth);
    if (d.renderImageSet) {
        // A render image covers the whole projection, bands included, so the span adds both bands.
        // With virtual 100, band 16.67 and a 1280-wide image, x = 0 maps to 16.67/133.33·1280 =
        // 160.
        float span = 2.0f * d.virtualOffsetX + virtualWidth;
        return span > 0.0f
                   ? RoundToInt((d.virtualOffsetX + x) / span * static_cast<float>(d.renderImageWidth))
                   : 0;
    }
    return virtualWidth > 0.0f ? RoundToInt(x / virtualWidth * d.displayWidth + d.displayOffsetX) : 0;
}

int32_t VirtualToTargetY(float y) {
    const DisplayMapping& d = g_display;
    float virtualHeight = static_cast<float>(d.virtualHeight);
    if (d.renderImageSet) {
        float span = 2.0f * d.virtualOffsetY + virtualHeight;
        return span > 0.0f
                   ? RoundToInt((d.virtualOffsetY + y) / span * static_cast<float>(d.renderImageHeight))
                   : 0;
    }
    if (!(virtualHeight > 0.0f)) return 0;
    // A screen target with bottom-up rows counts from the bottom. For example, with virtual 100
    // and display 720 at offset 0, y = 10 gives row 648.
    float rowY = d.topLeftOrigin ? y : virtualHeight - y;
    return RoundToInt(rowY / virtualHeight * d.displayHeight + d.displayOffsetY);
}

int32_t VirtualToDeviceX(float x) {
    const DisplayMapping& d = g_display;
    if (d.virtualWidth <= 0 || d.deviceWidth <= 0) return 0;
    // Maps to target pixels as VirtualToTargetX does, then scales by the window-to-device size
    // ratio.
    float target = x / static_cast<float>(d.virtualWidth) * d.displayWidth + d.displayOffsetX;
    return RoundToInt(target * static_cast<float>(d.windowWidth) / static_cast<float>(d.deviceWidth));
}

int32_t VirtualToDeviceY(float y) {
    const DisplayMapping& d = g_display;
    if (d.virtualHeight <= 0 || d.deviceHeight <= 0) return 0;
    float target = y / static_cast<float>(d.virtualHeight) * d.displayHeight + d.displayOffsetY;
    return RoundToInt(target * static_cast<float>(d.windowHeight) / static_cast<float>(d.deviceHeight));
}

float WindowToVirtualX(int x) {
    const DisplayMapping& d = g_display;
    if (d.windowWidth <= 0 || !(d.displayWidth > 0.0f)) return 0.0f;
    // The inverse of VirtualToDeviceX. With equal window and device widths, a display of 960 at
    // offset 160 and virtual 100, window x = 640 gives (640 − 160)/960·100 = 50.
    float target =
        static_cast<float>(x) * static_cast<float>(d.deviceWidth) / static_cast<float>(d.windowWidth);
    return (target - d.displayOffsetX) / d.displayWidth * static_cast<float>(d.virtualWidth);
}

float WindowToVirtualY(int y) {
    const DisplayMapping& d = g_display;
    if (d.windowHeight <= 0 || !(d.displayHeight > 0.0f)) return 0.0f;
    float target =
        static_cast<float>(y) * static_cast<float>(d.deviceHeight) / static_cast<float>(d.windowHeight);
    return (target - d.displayOffsetY) / d.displayHeight * static_cast<float>(d.virtualHeight);
}

float WorldToScreenX(float x) {
    // Example for zoom mode 1, virtual 100 and zoom 2: world 75 gives (75 − 50)·2 + 50 = 100 on
    // screen.
    return WorldToScreenAxis(x, g_display.virtualWidth, g_display.viewOffsetX);
}

float WorldToScreenY(float y) {
    return WorldToScreenAxis(y, g_display.virtualHeight, g_display.viewOffsetY);
}

float ScreenToWorldX(float x) {
    // Undoes WorldToScreenAxis: screen 100 with the same settings gives (100 − 50)/2 + 50 = 75.
    return ScreenToWorldAxis(x, g_display.virtualWidth, g_display.viewOffsetX);
}

float ScreenToWorldY(float y) {
    return ScreenToWorldAxis(y, g_display.virtualHeight, g_display.viewOffsetY);
}

} // namespace QEL
