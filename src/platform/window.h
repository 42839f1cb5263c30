#pragma once
// The native top-level window and the displays it lives on. Coordinates are screen pixels; a
// rectangle is given by its edges (right and bottom exclusive).
//
// The window system is opened on demand: without a display every query fails and no window can
// be made, which callers treat as a run without window.

#include <cstdint>
#include <string>

namespace QEL {

struct ScreenRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

// A window owned by the platform layer; only platform/linux sees what is inside.
struct NativeWindow;

// Connects to the display. True when windows can be made; later calls return the first answer.
bool OpenWindowSystem();
// Why the last OpenWindowSystem failed, in the system's words; empty after a success.
std::string WindowSystemError();
// Destroys any window left and disconnects from the display.
void CloseWindowSystem();
bool IsWindowSystemOpen();

// The primary display's full rectangle (what the desktop window covers).
bool GetPrimaryDesktopRect(ScreenRect& out);
// The bounding rectangle of every display.
bool GetVirtualScreenRect(ScreenRect& out);
// The rectangle of the display that holds most of the window.
bool GetNearestDisplayRect(NativeWindow* window, ScreenRect& out);

// The refresh rate in Hz of the display that holds most of the window (the primary display
// without a window); 0 when the system does not report one.
int GetNativeWindowRefreshRate(NativeWindow* window);

// How a window draws; the renderer needs the matching kind.
enum class WindowGraphicsApi { None, OpenGL, Vulkan };

struct NativeWindowDesc {
    const char* title = "";
    // Top-left of the client area.
    int x = 0;
    int y = 0;
    int clientWidth = 1;
    int clientHeight = 1;
    bool resizable = true;
    // No frame or caption: the full-screen form.
    bool borderless = false;
    // Made but not shown until ShowNativeWindow.
    bool hidden = false;
    WindowGraphicsApi api = WindowGraphicsApi::OpenGL;
};

// Null when the window cannot be made (no display, or the system refused).
NativeWindow* CreateNativeWindow(const NativeWindowDesc& desc);
void DestroyNativeWindow(NativeWindow* window);

// Makes the window usable by the given graphics interface. A window is made for one interface;
// for another it is rebuilt in place (same handle, place, size, title, icon and state).
// False when that fails; the window then stays as it was.
bool PrepareNativeWindowFor(NativeWindow* window, WindowGraphicsApi api);
WindowGraphicsApi GetNativeWindowApi(NativeWindow* window);

// The window's id in the event stream (WindowEvent::windowId).
uint32_t GetNativeWindowId(NativeWindow* window);

void ShowNativeWindow(NativeWindow* window);

// Outer rectangle: the client area grown by the frame the window manager draws (no frame when
// there is no window manager or the window is borderless).
ScreenRect GetNativeWindowOuterRect(NativeWindow* window);
// The frame's thickness on each side (all 0 when unknown or borderless).
ScreenRect GetNativeWindowFrame(NativeWindow* window);
void GetNativeWindowClientSize(NativeWindow* window, int& width, int& height);
// Client top-left in screen pixels.
void GetNativeWindowClientPosition(NativeWindow* window, int& x, int& y);
void SetNativeWindowClientPosition(NativeWindow* window, int x, int y);
void SetNativeWindowClientSize(NativeWindow* window, int width, int height);

void SetNativeWindowTitle(NativeWindow* window, const char* utf8);
std::string GetNativeWindowTitle(NativeWindow* window);

void SetNativeWindowResizable(NativeWindow* window, bool resizable);
bool IsNativeWindowResizable(NativeWindow* window);
void SetNativeWindowBorderless(NativeWindow* window, bool borderless);
bool IsNativeWindowBorderless(NativeWindow* window);
void SetNativeWindowMaximumSize(NativeWindow* window, int width, int height);
void SetNativeWindowTopmost(NativeWindow* window, bool topmost);

// Requests to the window manager; they take effect when it acts on them.
void MaximizeNativeWindow(NativeWindow* window);
void MinimizeNativeWindow(NativeWindow* window);
void RestoreNativeWindow(NativeWindow* window);
bool IsNativeWindowMaximized(NativeWindow* window);
bool IsNativeWindowMinimized(NativeWindow* window);
// The last show request made through this layer: 0 normal, 1 maximized, 2 minimized.
int GetNativeWindowShowRequest(NativeWindow* window);

// Icon from 8-bit RGBA pixels, rows top to bottom.
void SetNativeWindowIcon(NativeWindow* window, const uint8_t* rgba, int width, int height);

// The main window of the process: message boxes are owned by it. Set and cleared by the core.
void SetPrimaryNativeWindow(NativeWindow* window);
NativeWindow* GetPrimaryNativeWindow();

// A modal box with an OK button over the owner window (none: a free-standing box); returns when
// the user closes it. Falls back to standard error when no box can be shown.
void ShowNativeMessageBox(NativeWindow* owner, const char* title, const char* text, bool error);

// Whether a compositor that paces presentation itself is known to be running. This platform
// has no such query, so it answers false.
bool IsDesktopCompositionOn();

} // namespace QEL
