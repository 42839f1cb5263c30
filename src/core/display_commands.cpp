// Script commands of the virtual resolution, display mapping, view and colours.
#include "commands/command_handlers.h"
#include "core/display_mapping.h"
#include "foundation/app_errors.h"
#include "platform/window.h"

#include <cstdint>

namespace QEL {
namespace {

// Set once the notice below has been shown, so the notice appears at most once per run.
bool g_intendedSizeShown = false;

// Reinterprets the int's bits as unsigned so the shifts and masks below work on raw bits. For
// example, -1 becomes 0xFFFFFFFF.
uint32_t Channel(int value) {
    return static_cast<uint32_t>(value);
}

} // namespace

void SETVIRTUALRESOLUTION_0_L_L(int width, int height) {
    SetVirtualResolution(width, height);
}

int GETVIRTUALWIDTH_L_0() {
    return GetDisplayMapping().virtualWidth;
}

int GETVIRTUALHEIGHT_L_0() {
    return GetDisplayMapping().virtualHeight;
}

void SETDISPLAYASPECT_0_F(float aspect) {
    SetDisplayAspect(aspect);
}

float GETDISPLAYASPECT_F_0() {
    return GetDisplayMapping().displayAspect;
}

void UPDATEDEVICESIZE_0_L_L(int width, int height) {
    UpdateDeviceSize(width, height);
}

int GETDEVICEWIDTH_L_0() {
    return GetDisplayMapping().deviceWidth;
}

int GETDEVICEHEIGHT_L_0() {
    return GetDisplayMapping().deviceHeight;
}

int GETWINDOWWIDTH_L_0() {
    return GetDisplayMapping().windowWidth;
}

int GETWINDOWHEIGHT_L_0() {
    return GetDisplayMapping().windowHeight;
}

int GETMAXDEVICEWIDTH_L_0() {
    ScreenRect desktop;
    // Gives 0 when the primary desktop rectangle cannot be read.
    return GetPrimaryDesktopRect(desktop) ? desktop.Width() : 0;
}

int GETMAXDEVICEHEIGHT_L_0() {
    ScreenRect desktop;
    return GetPrimaryDesktopRect(desktop) ? desktop.Height() : 0;
}

// Both sizes are ignored.
void SETINTENDEDDEVICESIZE_0_L_L(int, int) {
    if (g_intendedSizeShown) return;
    g_intendedSizeShown = true;
    ShowMessageBox(
        "SetIntendedDeviceSize() has been removed from Orvalis and no longer does anything, it should "
        "be removed from your code");
}

void SETRESOLUTIONMODE_0_L(int mode) {
    // The mode is clamped to 0 or 1: -3 gives 0 and 5 gives 1.
    GetDisplayMapping().resolutionMode = mode < 0 ? 0 : (mode > 1 ? 1 : mode);
}

float GETSCREENBOUNDSLEFT_F_0() {
    // Example: virtual width 1024 with offset X 32 gives left -32 and right 1056, so the offset
    // widens the bounds on both sides.
    return -GetDisplayMapping().virtualOffsetX;
}

float GETSCREENBOUNDSRIGHT_F_0() {
    const DisplayMapping& d = GetDisplayMapping();
    return static_cast<float>(d.virtualWidth) + d.virtualOffsetX;
}

float GETSCREENBOUNDSTOP_F_0() {
    return -GetDisplayMapping().virtualOffsetY;
}

float GETSCREENBOUNDSBOTTOM_F_0() {
    const DisplayMapping& d = GetDisplayMapping();
    return static_cast<float>(d.virtualHeight) + d.virtualOffsetY;
}

// The desktop has no unsafe area.
float GETSCREENBOUNDSSAFELEFT_F_0() {
    return GETSCREENBOUNDSLEFT_F_0();
}

float GETSCREENBOUNDSSAFERIGHT_F_0() {
    return GETSCREENBOUNDSRIGHT_F_0();
}

float GETSCREENBOUNDSSAFETOP_F_0() {
    return GETSCREENBOUNDSTOP_F_0();
}

float GETSCREENBOUNDSSAFEBOTTOM_F_0() {
    return GETSCREENBOUNDSBOTTOM_F_0();
}

void SETSCISSOR_0_F_F_F_F(float x1, float y1, float x2, float y2) {
    SetScriptScissor(x1, y1, x2, y2);
}

void SETVIEWOFFSET_0_F_F(float x, float y) {
    DisplayMapping& d = GetDisplayMapping();
    // Both offsets are stored as given, with no clamp, unlike the zoom.
    d.viewOffsetX = x;
    d.viewOffsetY = y;
    // The walls would no longer frame what is shown.
    if (GetDisplayHooks().destroyPhysicsWalls) GetDisplayHooks().destroyPhysicsWalls();
}

void SETVIEWZOOM_0_F(float zoom) {
    // Zoom is floored at 0.001, so a zero or negative zoom is never stored. A NaN fails the
    // comparison and also becomes 0.001.
    GetDisplayMapping().viewZoom = zoom > 0.001f ? zoom : 0.001f;
    if (GetDisplayHooks().destroyPhysicsWalls) GetDisplayHooks().destroyPhysicsWalls();
}

void SETVIEWZOOMMODE_0_L(int mode) {
    // Any non-zero mode is stored as 1.
    GetDisplayMapping().viewZoomMode = mode == 0 ? 0 : 1;
}

float GETVIEWOFFSETX_F_0() {
    return GetDisplayMapping().viewOffsetX;
}

float GETVIEWOFFSETY_F_0() {
    return GetDisplayMapping().viewOffsetY;
}

float GETVIEWZOOM_F_0() {
    return GetDisplayMapping().viewZoom;
}

float WORLDTOSCREENX_F_F(float x) {
    return WorldToScreenX(x);
}

float WORLDTOSCREENY_F_F(float y) {
    return WorldToScreenY(y);
}

float SCREENTOWORLDX_F_F(float x) {
    return ScreenToWorldX(x);
}

float SCREENTOWORLDY_F_F(float y) {
    return ScreenToWorldY(y);
}

void SETGLOBAL3DDEPTH_0_L(int depth) {
    GetDisplayMapping().global3DDepth = depth;
}

// The draw list always sorts the same way; these are accepted and have no effect.
void SETSORTCREATED_0_L(int) {}
void SETSORTDEPTH_0_L(int) {}
void SETSORTTEXTURES_0_L(int) {}
void SETSORTTRANSPARENTDEPTH_0_L(int) {}
void SETTRANSITIONMODE_0_L(int) {}

int GETCLIPSPACEMODE_L_0() {
    const DisplayMapping& d = GetDisplayMapping();
    // Gives 0 when no renderer is present, whatever clipSpaceMode holds.
    return d.hasRenderer ? d.clipSpaceMode : 0;
}

void SETCLEARCOLOR_0_L_L_L(int red, int green, int blue) {
    SetClearColor(red, green, blue);
}

void SETBORDERCOLOR_0_L_L_L(int red, int green, int blue) {
    SetBorderColor(red, green, blue);
}

int MAKECOLOR_L_L_L_L(int red, int green, int blue) {
    // Red is the low byte and alpha the high byte, so (255, 128, 0) gives 0xFF0080FF with alpha
    // 255. Channels are shifted without masking, so each one is taken to be 0 to 255.
    return static_cast<int>(0xFF000000u | (Channel(blue) << 16) | (Channel(green) << 8) | Channel(red));
}

int MAKECOLOR_L_L_L_L_L(int red, int green, int blue, int alpha) {
    return static_cast<int>((Channel(alpha) << 24) | (Channel(blue) << 16) | (Channel(green) << 8) |
                            Channel(red));
}

int GETCOLORRED_L_L(int color) {
    // The GETCOLOR functions reverse the MAKECOLOR layout: 0xFF0080FF gives red 255, green 128,
    // blue 0 and alpha 255.
    return static_cast<int>(Channel(color) & 0xFFu);
}

int GETCOLORGREEN_L_L(int color) {
    return static_cast<int>((Channel(color) >> 8) & 0xFFu);
}

int GETCOLORBLUE_L_L(int color) {
    return static_cast<int>((Channel(color) >> 16) & 0xFFu);
}

int GETCOLORALPHA_L_L(int color) {
    return static_cast<int>((Channel(color) >> 24) & 0xFFu);
}

} // namespace QEL
