// Script commands that change the main window: size and full-screen state, position, title,
// resizability, maximize, minimize and restore. Each does nothing in a run without window.
#include "commands/command_handlers.h"
#include "core/main_window.h"
#include "core/window_hooks.h"

#include <algorithm>

namespace QEL {
namespace {

// 1 while the window is in the full-screen form that SETWINDOWSIZE made.
int g_fullScreen = 0;
// Left and top of the outer window when it last went full screen.
int g_savedLeft = 0;
int g_savedTop = 0;
// The device size as first read by a size command.
int g_cachedDeviceWidth = 0;
int g_cachedDeviceHeight = 0;

void FillDeviceSizeCache() {
    WindowHooks& hooks = GetWindowHooks();
    if (g_cachedDeviceWidth == 0 && hooks.getDeviceWidth) g_cachedDeviceWidth = hooks.getDeviceWidth();
    if (g_cachedDeviceHeight == 0 && hooks.getDeviceHeight) g_cachedDeviceHeight = hooks.getDeviceHeight();
}

// Windowed: resizable exactly when the window flags allow it.
void ApplyWindowedStyle(NativeWindow* window) {
    SetNativeWindowBorderless(window, false);
    SetNativeWindowResizable(window, (GetWindowFlags() & kWindowFlagAllowResize) != 0);
}

void GoFullScreen(NativeWindow* window) {
    if (g_fullScreen) return;
    g_fullScreen = 1;
    ScreenRect outer = GetNativeWindowOuterRect(window);
    g_savedLeft = outer.left;
    g_savedTop = outer.top;
    ScreenRect monitor;
    if (!GetNearestDisplayRect(window, monitor)) return;
    if (!IsNativeWindowBorderless(window)) {
        SetNativeWindowResizable(window, false);
        SetNativeWindowBorderless(window, true);
        OnCompositionChanged();
        int w, h;
        GetNativeWindowClientSize(window, w, h);
        // A window already of the monitor's size would see no change and keep its old form.
        if (w == monitor.Width() && h == monitor.Height()) SetNativeWindowClientSize(window, w - 1, h - 1);
    }
    SetNativeWindowClientPosition(window, monitor.left, monitor.top);
    SetNativeWindowClientSize(window, monitor.Width(), monitor.Height());
}

void GoWindowed(NativeWindow* window, int w, int h, int allowOverSize) {
    ScreenRect desktop;
    bool haveDesktop = GetPrimaryDesktopRect(desktop);
    if (w < 0) w = 0;
    if (h < 0) h = 0;
    if (w == 0) w = g_cachedDeviceWidth;
    if (h == 0) h = g_cachedDeviceHeight;
    if (w == 0 && haveDesktop) w = desktop.Width();
    if (h == 0 && haveDesktop) h = desktop.Height();
    if (!allowOverSize && haveDesktop) FitSizeToArea(w, h, desktop.Width() - 15, desktop.Height() - 80);
    w = std::max(w, 1);
    h = std::max(h, 1);

    ScreenRect outer = GetNativeWindowOuterRect(window);
    int left = g_fullScreen ? g_savedLeft : outer.left;
    int top = g_fullScreen ? g_savedTop : outer.top;
    ScreenRect screen;
    if (GetVirtualScreenRect(screen)) {
        if (left + w > screen.right) left = screen.right - w;
        if (top + h > screen.bottom) top = screen.bottom - h;
        left = std::max(left, screen.left);
        top = std::max(top, screen.top);
    }

    if (IsNativeWindowBorderless(window)) {
        ApplyWindowedStyle(window);
        OnCompositionChanged();
    }
    // The outer top-left goes to (left, top); the client area is w × h inside the frame.
    ScreenRect frame = GetNativeWindowFrame(window);
    SetNativeWindowClientSize(window, w, h);
    SetNativeWindowClientPosition(window, left + frame.left, top + frame.top);
    g_fullScreen = 0;
}

} // namespace

void SETWINDOWSIZE_0_L_L_L_L(int width, int height, int fullScreen, int allowOverSize) {
    NativeWindow* window = GetMainWindowHandle();
    if (!window) return;
    FillDeviceSizeCache();
    if (fullScreen != 0) {
        if (g_fullScreen) return;
        GoFullScreen(window);
    } else {
        GoWindowed(window, width, height, allowOverSize);
    }

    // The swap interval may depend on the form of the window; the frame limiter then stands aside.
    WindowHooks& hooks = GetWindowHooks();
    if (hooks.vsyncRequested && hooks.vsyncRequested() && hooks.hasRenderer && hooks.hasRenderer()) {
        bool compositorPaces = IsDesktopCompositionOn() && !g_fullScreen;
        if (hooks.setVSync) hooks.setVSync(compositorPaces ? 0 : 1);
        if (hooks.setFrameLimiterMode) hooks.setFrameLimiterMode(2);
    }
}

void SETWINDOWSIZE_0_L_L_L(int width, int height, int fullScreen) {
    SETWINDOWSIZE_0_L_L_L_L(width, height, fullScreen, 0);
}

void SETWINDOWPOSITION_0_L_L(int x, int y) {
    NativeWindow* window = GetMainWindowHandle();
    if (!window || IsNativeWindowBorderless(window)) return;
    ScreenRect frame = GetNativeWindowFrame(window);
    SetNativeWindowClientPosition(window, x + frame.left, y + frame.top);
}

void SETWINDOWTITLE_0_S(const char* title) {
    NativeWindow* window = GetMainWindowHandle();
    if (!window) return;
    SetNativeWindowTitle(window, title ? title : "");
}

void SETWINDOWALLOWRESIZE_0_L(int allow) {
    NativeWindow* window = GetMainWindowHandle();
    if (!window) return;
    uint32_t flags = GetWindowFlags();
    SetWindowFlags(allow ? (flags | kWindowFlagAllowResize) : (flags & ~kWindowFlagAllowResize));
    if (!IsNativeWindowBorderless(window)) SetNativeWindowResizable(window, allow != 0);
}

void MAXIMIZEWINDOW_0_0() {
    NativeWindow* window = GetMainWindowHandle();
    if (!window || IsNativeWindowBorderless(window)) return;
    MaximizeNativeWindow(window);
}

void MINIMIZEAPP_0_0() {
    NativeWindow* window = GetMainWindowHandle();
    if (!window) return;
    MinimizeNativeWindow(window);
}

void RESTOREAPP_0_0() {
    NativeWindow* window = GetMainWindowHandle();
    if (!window) return;
    RestoreNativeWindow(window);
}

} // namespace QEL
