// Native windows and displays on SDL2.
#include "platform/linux/sdl_window.h"
#include "platform/window.h"

#include <SDL.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace QEL {

// Wraps the SDL window with the settings that must survive PrepareNativeWindowFor recreating it:
// icon, maximum size and topmost are reapplied from here.
struct NativeWindow {
    SDL_Window* sdl = nullptr;
    WindowGraphicsApi api = WindowGraphicsApi::None;
    // Last requested state: 0 restore, 1 maximize, 2 minimize; it records the request, not what
    // the window manager did.
    int showRequest = 0;
    bool topmost = false;
    int maxWidth = 0;
    int maxHeight = 0;
    // RGBA pixels, 4 bytes each, iconWidth by iconHeight; empty means no icon.
    std::vector<uint8_t> icon;
    int iconWidth = 0;
    int iconHeight = 0;
};

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Mesa's driver, loaded while SDL picks a multisampled visual, keeps a few blocks it never frees
// and unloads itself before exit; the leak checker could not name it, so it does not track them.
struct DriverAllocationScope {
    // Leak tracking is off for the lifetime of one scope object, that is for one window creation
    // attempt.
    DriverAllocationScope() { __lsan_disable(); }
    ~DriverAllocationScope() { __lsan_enable(); }
};
#else
// Without the sanitizer the scope does nothing.
struct DriverAllocationScope {};
#endif

// 0 not tried, 1 open, -1 no display.
int g_videoState = 0;
// Why the window system did not open, in the system's words.
std::string g_openError;
// Every live window, so CloseWindowSystem can destroy them all; DestroyNativeWindow removes
// entries.
std::vector<NativeWindow*> g_windows;
// Set only by SetPrimaryNativeWindow and cleared when that window is destroyed.
NativeWindow* g_primary = nullptr;

Uint32 ApiFlag(WindowGraphicsApi api) {
    switch (api) {
    case WindowGraphicsApi::OpenGL:
        return SDL_WINDOW_OPENGL;
    case WindowGraphicsApi::Vulkan:
        return SDL_WINDOW_VULKAN;
    // None adds no interface flag: a plain window.
    case WindowGraphicsApi::None:
        break;
    }
    return 0;
}

ScreenRect FromSDL(const SDL_Rect& r) {
    // Right and bottom are one past the edge: x 10 and w 100 give left 10, right 110.
    return ScreenRect{r.x, r.y, r.x + r.w, r.y + r.h};
}

void ApplyIcon(NativeWindow* window) {
    if (!window->sdl || window->icon.empty()) return;
    // The surface wraps the bytes in icon without copying them, with a row pitch of width * 4.
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormatFrom(window->icon.data(), window->iconWidth, window->iconHeight, 32,
                                           window->iconWidth * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface) return;
    SDL_SetWindowIcon(window->sdl, surface);
    SDL_FreeSurface(surface);
}

// Makes the SDL window for the given interface, falling back from Vulkan to OpenGL to none so
// that a window exists whenever the display allows one; the renderer decides what it can use.
SDL_Window* MakeSDLWindow(const char* title, int x, int y, int w, int h, Uint32 flags,
                          WindowGraphicsApi& api) {
    const WindowGraphicsApi order[] = {WindowGraphicsApi::Vulkan, WindowGraphicsApi::OpenGL,
                                       WindowGraphicsApi::None};
    // The requested interface sets where the fallback starts: Vulkan tries all three, OpenGL tries
    // OpenGL then none, None only none. api is updated to the one that worked.
    size_t start = api == WindowGraphicsApi::Vulkan ? 0 : api == WindowGraphicsApi::OpenGL ? 1 : 2;
    for (size_t i = start; i < 3; ++i) {
        [[maybe_unused]] DriverAllocationScope driverAllocations;
        SDL_Window* sdl = SDL_CreateWindow(title, x, y, w, h, flags | ApiFlag(order[i]));
        if (sdl) {
            api = order[i];
            return sdl;
        }
    }
    return nullptr;
}

} // namespace

// Null for a null window, so callers can pass a window unchecked.
SDL_Window* GetSDLWindow(NativeWindow* window) {
    return window ? window->sdl : nullptr;
}

bool OpenWindowSystem() {
    // The outcome is kept: after a failure later calls return false at once until
    // CloseWindowSystem resets the state.
    if (g_videoState != 0) return g_videoState > 0;
    // Closing the window is a request the engine answers itself, not an automatic quit.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // A click that activates the window is a click too, as the game expects; SDL drops it otherwise.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    g_videoState = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 ? 1 : -1;
    // SDL_GetError is read right after the failed start, before other calls can replace it.
    g_openError = g_videoState > 0 ? "" : SDL_GetError();
    if (g_videoState > 0) {
        // Without a display SDL falls back to drivers that show nothing; a window there could
        // never be seen or closed, so that counts as no display unless it was asked for by name.
        const char* driver = SDL_GetCurrentVideoDriver();
        const char* asked = SDL_getenv("SDL_VIDEODRIVER");
        bool invisible = driver && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0);
        // Running with SDL_VIDEODRIVER=dummy keeps the dummy driver, since it was asked for by
        // name; the names are compared without case.
        if (invisible && !(asked && SDL_strcasecmp(asked, driver) == 0)) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            g_videoState = -1;
            g_openError = std::string("only the ") + driver + " video driver started";
            if (const char* why = SDL_GetError(); why && *why) g_openError += std::string(" (") + why + ")";
        }
    }
    return g_videoState > 0;
}

std::string WindowSystemError() {
    return g_openError;
}

void CloseWindowSystem() {
    // Also resets a failed state, so the next OpenWindowSystem tries again.
    if (g_videoState <= 0) {
        g_videoState = 0;
        return;
    }
    while (!g_windows.empty()) DestroyNativeWindow(g_windows.back());
    // Runs only after every window is gone, while their subsystem was still up.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    g_videoState = 0;
}

bool IsWindowSystemOpen() {
    return g_videoState > 0;
}

bool GetPrimaryDesktopRect(ScreenRect& out) {
    if (g_videoState <= 0) return false;
    SDL_Rect r;
    // Display 0 is taken as the primary display.
    if (SDL_GetDisplayBounds(0, &r) != 0) return false;
    out = FromSDL(r);
    return true;
}

// The bounding box of every display's bounds: displays (0,0,1920,1080) and (1920,-200,3200,824)
// give (0,-200,3200,1080). Displays whose bounds cannot be read are skipped; false if none can.
bool GetVirtualScreenRect(ScreenRect& out) {
    if (g_videoState <= 0) return false;
    int count = SDL_GetNumVideoDisplays();
    bool any = false;
    for (int i = 0; i < count; ++i) {
        SDL_Rect r;
        if (SDL_GetDisplayBounds(i, &r) != 0) continue;
        ScreenRect s = FromSDL(r);
        if (!any) {
            out = s;
            any = true;
        } else {
            out.left = std::min(out.left, s.left);
            out.top = std::min(out.top, s.top);
            out.right = std::max(out.right, s.right);
            out.bottom = std::max(out.bottom, s.bottom);
        }
    }
    return any;
}

bool GetNearestDisplayRect(NativeWindow* window, ScreenRect& out) {
    if (!window || !window->sdl) return false;
    int index = SDL_GetWindowDisplayIndex(window->sdl);
    SDL_Rect r;
    // A window whose display SDL cannot tell falls back to the primary display.
    if (index < 0 || SDL_GetDisplayBounds(index, &r) != 0) return GetPrimaryDesktopRect(out);
    out = FromSDL(r);
    return true;
}

int GetNativeWindowRefreshRate(NativeWindow* window) {
    if (!IsWindowSystemOpen()) return 0;
    // Without a window display 0 is used; 0 is returned whenever the mode cannot be read.
    int index = window && window->sdl ? SDL_GetWindowDisplayIndex(window->sdl) : 0;
    SDL_DisplayMode mode;
    if (index < 0 || SDL_GetCurrentDisplayMode(index, &mode) != 0) return 0;
    return mode.refresh_rate;
}

NativeWindow* CreateNativeWindow(const NativeWindowDesc& desc) {
    if (!OpenWindowSystem()) return nullptr;
    // Created hidden and shown afterwards unless desc.hidden, so ShowNativeWindow also raises it.
    // Sizes below 1 become 1, and window->api may differ from desc.api after the fallback.
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (desc.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (desc.borderless) flags |= SDL_WINDOW_BORDERLESS;
    WindowGraphicsApi api = desc.api;
    SDL_Window* sdl =
        MakeSDLWindow(desc.title ? desc.title : "", desc.x, desc.y, std::max(1, desc.clientWidth),
                      std::max(1, desc.clientHeight), flags, api);
    if (!sdl) return nullptr;
    auto* window = new NativeWindow;
    window->sdl = sdl;
    window->api = api;
    g_windows.push_back(window);
    if (!desc.hidden) ShowNativeWindow(window);
    return window;
}

void DestroyNativeWindow(NativeWindow* window) {
    if (!window) return;
    // A destroyed primary window leaves GetPrimaryNativeWindow returning null.
    if (g_primary == window) g_primary = nullptr;
    g_windows.erase(std::remove(g_windows.begin(), g_windows.end(), window), g_windows.end());
    if (window->sdl) SDL_DestroyWindow(window->sdl);
    delete window;
}

// Switches the interface by creating a new SDL window with the new flag, without fallback, then
// destroying the old one; on failure the old window is left as it was. The SDL window ID changes,
// so events still queued for the old ID are dropped by Translate.
bool PrepareNativeWindowFor(NativeWindow* window, WindowGraphicsApi api) {
    if (!window || !window->sdl) return false;
    if (window->api == api) return true;

    SDL_Window* old = window->sdl;
    Uint32 oldFlags = SDL_GetWindowFlags(old);
    int x, y, w, h;
    SDL_GetWindowPosition(old, &x, &y);
    SDL_GetWindowSize(old, &w, &h);
    // Copied because the title pointer belongs to the old window, which is destroyed below.
    std::string title = SDL_GetWindowTitle(old);

    // Only resizable and borderless carry over as creation flags; the new window starts hidden.
    Uint32 flags = SDL_WINDOW_HIDDEN | (oldFlags & (SDL_WINDOW_RESIZABLE | SDL_WINDOW_BORDERLESS));
    SDL_Window* sdl = SDL_CreateWindow(title.c_str(), x, y, w, h, flags | ApiFlag(api));
    if (!sdl) return false;
    window->sdl = sdl;
    window->api = api;
    SDL_DestroyWindow(old);

    ApplyIcon(window);
    if (window->maxWidth > 0) SDL_SetWindowMaximumSize(sdl, window->maxWidth, window->maxHeight);
    if (window->topmost) SDL_SetWindowAlwaysOnTop(sdl, SDL_TRUE);
    // Shown only if the old window was visible; a maximized or minimized state is reapplied after
    // showing.
    if (!(oldFlags & SDL_WINDOW_HIDDEN)) {
        SDL_ShowWindow(sdl);
        if (oldFlags & SDL_WINDOW_MAXIMIZED) SDL_MaximizeWindow(sdl);
        if (oldFlags & SDL_WINDOW_MINIMIZED) SDL_MinimizeWindow(sdl);
    }
    return true;
}

WindowGraphicsApi GetNativeWindowApi(NativeWindow* window) {
    return window ? window->api : WindowGraphicsApi::None;
}

uint32_t GetNativeWindowId(NativeWindow* window) {
    // 0 for no window; otherwise the same ID the event translation puts into WindowEvent.windowId.
    return window && window->sdl ? SDL_GetWindowID(window->sdl) : 0;
}

void ShowNativeWindow(NativeWindow* window) {
    if (!window || !window->sdl) return;
    SDL_ShowWindow(window->sdl);
    SDL_RaiseWindow(window->sdl);
}

ScreenRect GetNativeWindowFrame(NativeWindow* window) {
    ScreenRect frame;
    if (!window || !window->sdl) return frame;
    int top = 0, left = 0, bottom = 0, right = 0;
    // Holds border thickness per side, not screen coordinates; all 0 when SDL cannot report
    // borders.
    if (SDL_GetWindowBordersSize(window->sdl, &top, &left, &bottom, &right) != 0) return frame;
    frame.left = left;
    frame.top = top;
    frame.right = right;
    frame.bottom = bottom;
    return frame;
}

ScreenRect GetNativeWindowOuterRect(NativeWindow* window) {
    ScreenRect r;
    if (!window || !window->sdl) return r;
    int x, y, w, h;
    SDL_GetWindowPosition(window->sdl, &x, &y);
    SDL_GetWindowSize(window->sdl, &w, &h);
    ScreenRect frame = GetNativeWindowFrame(window);
    // Adds the borders around the client area: at x 100, y 50, size 800 by 600, a top border of 30
    // and 1 on the other sides give 99, 20, 901, 651.
    r.left = x - frame.left;
    r.top = y - frame.top;
    r.right = x + w + frame.right;
    r.bottom = y + h + frame.bottom;
    return r;
}

void GetNativeWindowClientSize(NativeWindow* window, int& width, int& height) {
    width = height = 0;
    if (window && window->sdl) SDL_GetWindowSize(window->sdl, &width, &height);
}

void GetNativeWindowClientPosition(NativeWindow* window, int& x, int& y) {
    x = y = 0;
    if (window && window->sdl) SDL_GetWindowPosition(window->sdl, &x, &y);
}

void SetNativeWindowClientPosition(NativeWindow* window, int x, int y) {
    if (window && window->sdl) SDL_SetWindowPosition(window->sdl, x, y);
}

void SetNativeWindowClientSize(NativeWindow* window, int width, int height) {
    if (window && window->sdl) SDL_SetWindowSize(window->sdl, std::max(1, width), std::max(1, height));
}

void SetNativeWindowTitle(NativeWindow* window, const char* utf8) {
    if (window && window->sdl) SDL_SetWindowTitle(window->sdl, utf8 ? utf8 : "");
}

std::string GetNativeWindowTitle(NativeWindow* window) {
    return window && window->sdl ? std::string(SDL_GetWindowTitle(window->sdl)) : std::string();
}

void SetNativeWindowResizable(NativeWindow* window, bool resizable) {
    if (window && window->sdl) SDL_SetWindowResizable(window->sdl, resizable ? SDL_TRUE : SDL_FALSE);
}

bool IsNativeWindowResizable(NativeWindow* window) {
    return window && window->sdl && (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_RESIZABLE);
}

void SetNativeWindowBorderless(NativeWindow* window, bool borderless) {
    if (window && window->sdl) SDL_SetWindowBordered(window->sdl, borderless ? SDL_FALSE : SDL_TRUE);
}

bool IsNativeWindowBorderless(NativeWindow* window) {
    return window && window->sdl && (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_BORDERLESS);
}

void SetNativeWindowMaximumSize(NativeWindow* window, int width, int height) {
    if (!window || !window->sdl) return;
    // Stored so a recreated window gets the same limit; a width of 0 is not reapplied.
    window->maxWidth = width;
    window->maxHeight = height;
    SDL_SetWindowMaximumSize(window->sdl, width, height);
}

void SetNativeWindowTopmost(NativeWindow* window, bool topmost) {
    // An unchanged request makes no SDL call.
    if (!window || !window->sdl || window->topmost == topmost) return;
    window->topmost = topmost;
    SDL_SetWindowAlwaysOnTop(window->sdl, topmost ? SDL_TRUE : SDL_FALSE);
}

void MaximizeNativeWindow(NativeWindow* window) {
    if (!window || !window->sdl) return;
    window->showRequest = 1;
    SDL_MaximizeWindow(window->sdl);
}

void MinimizeNativeWindow(NativeWindow* window) {
    if (!window || !window->sdl) return;
    window->showRequest = 2;
    SDL_MinimizeWindow(window->sdl);
}

void RestoreNativeWindow(NativeWindow* window) {
    if (!window || !window->sdl) return;
    window->showRequest = 0;
    SDL_RestoreWindow(window->sdl);
}

bool IsNativeWindowMaximized(NativeWindow* window) {
    return window && window->sdl && (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_MAXIMIZED);
}

bool IsNativeWindowMinimized(NativeWindow* window) {
    return window && window->sdl && (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_MINIMIZED);
}

// The last request, which can differ from what IsNativeWindowMaximized or IsNativeWindowMinimized
// report.
int GetNativeWindowShowRequest(NativeWindow* window) {
    return window ? window->showRequest : 0;
}

void SetNativeWindowIcon(NativeWindow* window, const uint8_t* rgba, int width, int height) {
    if (!window || !rgba || width <= 0 || height <= 0) return;
    // Copies width * height * 4 bytes from rgba; the copy is reapplied when the window is
    // recreated.
    window->icon.assign(rgba, rgba + static_cast<size_t>(width) * height * 4);
    window->iconWidth = width;
    window->iconHeight = height;
    ApplyIcon(window);
}

void SetPrimaryNativeWindow(NativeWindow* window) {
    g_primary = window;
}
NativeWindow* GetPrimaryNativeWindow() {
    return g_primary;
}

void ShowNativeMessageBox(NativeWindow* owner, const char* title, const char* text, bool error) {
    if (!title) title = "";
    if (!text) text = "";
    Uint32 flags = error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    // When SDL cannot show the box, title and text go to standard error instead.
    if (SDL_ShowSimpleMessageBox(flags, title, text, owner ? owner->sdl : nullptr) != 0) {
        std::fprintf(stderr, "[%s] %s\n", title, text);
        std::fflush(stderr);
    }
}

// This backend always reports composition as off.
bool IsDesktopCompositionOn() {
    return false;
}

} // namespace QEL
