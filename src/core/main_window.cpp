/*
 * Creates, places and destroys the engine's one native window, and turns its events into calls on
 * the window hooks. CreateMainWindow chooses a centred place, the caller's position, a rectangle
 * from the position file, or the whole desktop. It creates the window hidden, shows it and
 * corrects the place by the frame. It also installs message-box and file-chooser hooks that
 * minimise a borderless window around those dialogs, and DestroyMainWindow removes them.
 * MainWindowProc marks moves and resizes so that FlushWindowPositionSave writes the outer
 * rectangle later. The created window and the engine's handle are kept apart.
 */
#include "core/main_window.h"

#include "core/entry_point.h"
#include "core/window_hooks.h"
#include "core/window_icon.h"
#include "foundation/folders.h"
#include "foundation/le_bytes.h"
#include "foundation/raw_folder.h"
#include "platform/events.h"
#include "platform/gl_context.h"
#include "platform/message_box.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace QEL {
namespace {

// Read when the window is created; changing the flags later does not alter an existing window.
uint32_t g_windowFlags = kDefaultWindowFlags;
// Non-null once created; CreateMainWindow then returns it instead of making another.
NativeWindow* g_createdWindow = nullptr;
// Set only through SetMainWindowHandle; touch availability checks it.
NativeWindow* g_engineWindow = nullptr;
// Follows size messages and is reset at creation; while set, focus changes switch the topmost
// state.
bool g_maximized = false;
// Set by moves and resizes and cleared by a flush or by destroying; only FlushWindowPositionSave
// writes the position file.
bool g_positionSavePending = false;
// Put back when the window's boxes are removed.
MessageBoxProvider g_replacedProvider = nullptr;
bool g_providerInstalled = false;

// The largest size the window may take (the system's own limit for the tracking size).
constexpr int kMaxWindowSize = 8192;
// Saved rectangles and saved windows are at least this large.
constexpr int kMinSavedSize = 100;

// Message boxes over the window. A full-screen (borderless) window would cover the box, so it is
// minimised while the box is up.
void WindowMessageBox(const char* title, const char* text, MessageBoxIcon icon);

void InstallWindowMessageBoxes() {
    if (g_providerInstalled) return;
    // Setting returns the old provider, so installing and checking happen in one step.
    MessageBoxProvider previous = SetMessageBoxProvider(&WindowMessageBox);
    if (previous) {
        // Someone else chose how boxes are shown (a test, a tool): keep theirs.
        SetMessageBoxProvider(previous);
        return;
    }
    g_replacedProvider = previous;
    g_providerInstalled = true;
}

void RemoveWindowMessageBoxes() {
    // Only undoes this file's own install, so a provider kept at install time is never replaced
    // here.
    if (!g_providerInstalled) return;
    SetMessageBoxProvider(g_replacedProvider);
    g_providerInstalled = false;
}

void CallAppQuit() {
    WindowHooks& hooks = GetWindowHooks();
    // Without an appQuit hook, the quit goes straight to RequestQuit.
    if (hooks.appQuit) {
        hooks.appQuit();
    } else {
        RequestQuit();
    }
}

bool HasRenderer() {
    WindowHooks& hooks = GetWindowHooks();
    // A missing hook counts as no renderer.
    return hooks.hasRenderer && hooks.hasRenderer();
}

bool IsCapturingImage() {
    WindowHooks& hooks = GetWindowHooks();
    return hooks.isCapturingImage && hooks.isCapturingImage() != 0;
}

// The size message: the maximized flag, the topmost state, the new device size, and one frame so
// that the picture follows the new size.
void OnSizeMessage(NativeWindow* window, bool maximized) {
    WindowHooks& hooks = GetWindowHooks();
    g_maximized = maximized;
    // A maximised window is made topmost; a restored or minimised one is not.
    SetNativeWindowTopmost(window, maximized);
    // Runs before the early return, so the device size follows even when no frame runs.
    if (hooks.updateDeviceSize) hooks.updateDeviceSize(0, 0);
    // No step runs from inside the app loop, before the engine starts, or while the image capture
    // screen is up.
    if (IsInAppLoop() || !IsEngineStarted() || IsCapturingImage()) return;
    if (HasRenderer() && hooks.forcePresent) hooks.forcePresent();
    // An exception from the step is reported here instead of leaving the event handler.
    try {
        RunAppLoopStep();
    } catch (...) {
        ShowUncaughtException("(WM_SIZING) ");
    }
}

void OnActivate(NativeWindow* window, bool active) {
    WindowHooks& hooks = GetWindowHooks();
    if (active) {
        if (g_maximized) SetNativeWindowTopmost(window, true);
        if (hooks.onAppResumed) hooks.onAppResumed();
        return;
    }
    // On losing focus, all three main buttons are reported up, so a button held while switching
    // away is not left down.
    if (hooks.onMouseLeftButton) hooks.onMouseLeftButton(0, 0);
    if (hooks.onMouseRightButton) hooks.onMouseRightButton(0, 0);
    if (hooks.onMouseMiddleButton) hooks.onMouseMiddleButton(0, 0);
    if (g_maximized) SetNativeWindowTopmost(window, false);
    if (hooks.onAppPaused) hooks.onAppPaused();
    // Alt+Tab leaves the Alt key down as far as the engine knows.
    if (hooks.onKeyUp) hooks.onKeyUp(18);
}

void OnMouseButton(int button, bool down) {
    WindowHooks& hooks = GetWindowHooks();
    int state = down ? 1 : 0;
    // Button numbers 1 to 5; 4 goes to the B hook and 5 to the A hook.
    switch (button) {
    case 1:
        if (hooks.onMouseLeftButton) hooks.onMouseLeftButton(0, state);
        break;
    case 2:
        if (hooks.onMouseRightButton) hooks.onMouseRightButton(0, state);
        break;
    case 3:
        if (hooks.onMouseMiddleButton) hooks.onMouseMiddleButton(0, state);
        break;
    case 4: // the first extra button
        if (hooks.onMouseExtraButtonB) hooks.onMouseExtraButtonB(0, state);
        break;
    case 5: // the second extra button
        if (hooks.onMouseExtraButtonA) hooks.onMouseExtraButtonA(0, state);
        break;
    default:
        break;
    }
}

void WindowMessageBox(const char* title, const char* text, MessageBoxIcon icon) {
    NativeWindow* window = g_createdWindow;
    // Only a borderless window is minimised; a framed one stays up behind the box.
    bool coverAll = window && IsNativeWindowBorderless(window);
    if (coverAll) MinimizeNativeWindow(window);
    // The final argument is true only for the Error icon; every other icon is shown alike.
    ShowNativeMessageBox(window, title, text, icon == MessageBoxIcon::Error);
    if (coverAll) RestoreNativeWindow(window);
}

// The file chooser's dialog, likewise: a full-screen window is minimised around it (the chooser
// runs on the main thread only).
bool g_minimisedForChooser = false;

void BeforeFileChooser() {
    NativeWindow* window = g_createdWindow;
    // Remembered so that AfterFileChooser restores only what this call minimised.
    g_minimisedForChooser = window && IsNativeWindowBorderless(window);
    if (g_minimisedForChooser) MinimizeNativeWindow(window);
}

void AfterFileChooser() {
    if (g_minimisedForChooser && g_createdWindow) RestoreNativeWindow(g_createdWindow);
    // Cleared each time, so an unpaired AfterFileChooser does nothing.
    g_minimisedForChooser = false;
}

} // namespace

// ---- window flags -------------------------------------------------------------------------------

uint32_t GetWindowFlags() {
    return g_windowFlags;
}
void SetWindowFlags(uint32_t flags) {
    g_windowFlags = flags;
}

// ---- size and place -----------------------------------------------------------------------------

void FitSizeToArea(int& width, int& height, int availableWidth, int availableHeight) {
    // Non-positive sizes, or an area of zero height, are left untouched.
    if (width <= 0 || height <= 0 || availableHeight == 0) return;
    float shape = static_cast<float>(width) / static_cast<float>(height);
    float availableShape = static_cast<float>(availableWidth) / static_cast<float>(availableHeight);
    // Compares aspect ratios to find the limiting side; example: 1920x1080 into 1265x1000 gives
    // 1.78 > 1.265, so it becomes 1265x711.
    if (shape > availableShape) {
        if (width > availableWidth) {
            height = static_cast<int>(static_cast<float>(height) *
                                      (static_cast<float>(availableWidth) / static_cast<float>(width)));
            width = availableWidth;
        }
    } else if (height > availableHeight) {
        width = static_cast<int>(static_cast<float>(width) *
                                 (static_cast<float>(availableHeight) / static_cast<float>(height)));
        height = availableHeight;
    }
}

WindowPlacement AutomaticPlacement(int width, int height, const ScreenRect& desktop) {
    WindowPlacement p;
    p.width = std::max(width, 1);
    p.height = std::max(height, 1);
    // Leaves 15 pixels of width and 80 of height of the desktop unused.
    FitSizeToArea(p.width, p.height, desktop.Width() - 15, desktop.Height() - 80);
    // Example: an 800x600 window on a 1920x1080 desktop at 0,0 goes to x = 560 and y = (1080 - 600
    // - 50) / 2 = 215.
    p.x = desktop.left + (desktop.right - p.width - desktop.left) / 2;
    p.y = desktop.top + (desktop.bottom - p.height - desktop.top - 50) / 2;
    if (p.x + p.width > desktop.right) p.x = desktop.right - p.width;
    if (p.y + p.height > desktop.bottom) p.y = desktop.bottom - p.height;
    // Clamped to 0, not to the desktop's left or top.
    if (p.x < 0) p.x = 0;
    if (p.y < 0) p.y = 0;
    return p;
}

WindowPlacement PlacementFromSavedRect(const int32_t saved[4], const ScreenRect& virtualScreen) {
    // 64-bit arithmetic: the file is outside input and its values may be anything.
    int64_t left = saved[0], right = saved[1], top = saved[2], bottom = saved[3];
    // Example: left 100 and right 50 give width 100, the minimum; anything over 8192 is cut to
    // 8192.
    int64_t width = std::max<int64_t>(right - left, kMinSavedSize);
    int64_t height = std::max<int64_t>(bottom - top, kMinSavedSize);
    width = std::min<int64_t>(width, kMaxWindowSize);
    height = std::min<int64_t>(height, kMaxWindowSize);
    // Pulled back so the right and bottom edges stay on the virtual screen; the left and top clamp
    // below wins when the window is larger than the screen.
    if (left + width > virtualScreen.right) left = virtualScreen.right - width;
    if (top + height > virtualScreen.bottom) top = virtualScreen.bottom - height;
    WindowPlacement p;
    p.x = static_cast<int>(std::max<int64_t>(left, virtualScreen.left));
    p.y = static_cast<int>(std::max<int64_t>(top, virtualScreen.top));
    p.width = static_cast<int>(width);
    p.height = static_cast<int>(height);
    // The size includes the frame; CreateMainWindow subtracts the frame for such placements.
    p.outer = true;
    return p;
}

// ---- the position file ----------------------------------------------------------------------------

bool ReadWindowPosition(int32_t saved[4]) {
    std::string path;
    // False when no readable path resolves.
    if (!ResolveReadPath(kWindowPositionFile, path)) return false;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    unsigned char bytes[16] = {};
    size_t got = std::fread(bytes, 1, sizeof bytes, file);
    std::fclose(file);
    // A short file reads as zeros from where it ends.
    for (size_t i = got; i < sizeof bytes; ++i) bytes[i] = 0;
    // The file order is left, right, top, bottom, each as little-endian 32 bits; the cast keeps
    // negative coordinates.
    for (int i = 0; i < 4; ++i) saved[i] = static_cast<int32_t>(LoadLe32(bytes + 4 * i));
    return true;
}

void SaveWindowPosition() {
    // Nothing is saved before the engine starts or when there is no window.
    if (!IsEngineStarted() || !g_createdWindow) return;
    ScreenRect r = GetNativeWindowOuterRect(g_createdWindow);
    // Windows of 100 pixels or less on either side are not saved, matching the minimum applied on
    // reading.
    if (r.Width() <= kMinSavedSize || r.Height() <= kMinSavedSize) return;
    unsigned char bytes[16];
    StoreLe32(bytes + 0, static_cast<uint32_t>(r.left));
    StoreLe32(bytes + 4, static_cast<uint32_t>(r.right));
    StoreLe32(bytes + 8, static_cast<uint32_t>(r.top));
    StoreLe32(bytes + 12, static_cast<uint32_t>(r.bottom));
    std::string path = MapToWriteFolder(kWindowPositionFile);
    // Gives up silently when no write path exists or creating it fails.
    if (path.empty() || !CreatePathRecursive(path.c_str())) return;
    // Written beside and moved into place, so that a failed write never leaves a short file.
    std::string temporary = path + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) return;
    bool ok = std::fwrite(bytes, 1, sizeof bytes, file) == sizeof bytes;
    // fclose is checked too, since buffered bytes are written on close.
    ok = std::fclose(file) == 0 && ok;
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) std::remove(temporary.c_str());
}

// ---- the window -------------------------------------------------------------------------------

void LoadWindowIcon(std::vector<uint8_t>& rgba, int& width, int& height) {
    // Falls back to the built-in icon when icon.ico does not load.
    if (LoadIconFile("icon.ico", kWindowIconSize, rgba, width, height)) return;
    MakeBuiltInIcon(kWindowIconSize, rgba, width, height);
}

NativeWindow* CreateMainWindow(int width, int height, const char* /*title*/, int x, int y, bool fullScreen,
                               WindowGraphicsApi api) {
    // A second call returns the first window and ignores every argument.
    if (g_createdWindow) return g_createdWindow;
    std::vector<uint8_t> icon;
    int iconWidth = 0, iconHeight = 0;
    LoadWindowIcon(icon, iconWidth, iconHeight);

    // On failure, returns null without changing any of this file's state.
    if (!OpenWindowSystem()) return nullptr;
    // The pixel format is fixed when the window is made; SDL keeps it for a later rebuild for OpenGL.
    ApplyGLPixelFormat(4);
    ScreenRect desktop;
    if (!GetPrimaryDesktopRect(desktop)) return nullptr;

    WindowPlacement place = AutomaticPlacement(width, height, desktop);
    // The caller's position is used only when both coordinates are given; -1 for either keeps the
    // centred place.
    if (x != -1 && y != -1) {
        place.x = x;
        place.y = y;
    }
    int32_t saved[4];
    ScreenRect virtualScreen;
    // A saved rectangle overrides both the automatic and the caller's position when the window is
    // not full screen.
    if (!fullScreen && ReadWindowPosition(saved)) {
        // Falls back to the primary desktop when the virtual screen rectangle is unavailable.
        if (!GetVirtualScreenRect(virtualScreen)) virtualScreen = desktop;
        place = PlacementFromSavedRect(saved, virtualScreen);
    }
    if (fullScreen) {
        // Full screen covers the primary desktop's size at 0,0, with outer false, so no frame is
        // subtracted.
        place = WindowPlacement{0, 0, desktop.Width(), desktop.Height(), false};
    }

    NativeWindowDesc desc;
    desc.title = "QEL";
    desc.x = place.x;
    desc.y = place.y;
    desc.clientWidth = place.width;
    desc.clientHeight = place.height;
    // A full-screen window is never resizable.
    desc.resizable = !fullScreen && (g_windowFlags & kWindowFlagAllowResize) != 0;
    desc.borderless = fullScreen;
    // Created hidden so the maximum size and icon are set before it appears.
    desc.hidden = true;
    desc.api = api;
    NativeWindow* window = CreateNativeWindow(desc);
    if (!window) return nullptr;

    SetNativeWindowMaximumSize(window, kMaxWindowSize, kMaxWindowSize);
    SetNativeWindowIcon(window, icon.data(), iconWidth, iconHeight);
    ShowNativeWindow(window);

    // The window manager draws its frame once the window is shown. A saved rectangle is the outer
    // one; an automatic place puts the outer top-left where the client's would be.
    ScreenRect frame = GetNativeWindowFrame(window);
    // A frame of all zeros, as a borderless window may report, skips the adjustment.
    if (frame.left || frame.top || frame.right || frame.bottom) {
        if (place.outer) {
            // Example: a saved outer 800x600 with frame sides 1, 1, 30 and 1 gives a client of
            // 798x569.
            SetNativeWindowClientSize(window, place.width - frame.left - frame.right,
                                      place.height - frame.top - frame.bottom);
        }
        // Moves the client so that the outer top-left lands on the placement's point.
        SetNativeWindowClientPosition(window, place.x + frame.left, place.y + frame.top);
    }

    g_createdWindow = window;
    g_maximized = false;
    SetPrimaryNativeWindow(window);
    InstallWindowMessageBoxes();
    SetFileChooserWindowHooks(BeforeFileChooser, AfterFileChooser);
    return window;
}

void DestroyMainWindow() {
    if (!g_createdWindow) return;
    RemoveWindowMessageBoxes();
    SetFileChooserWindowHooks(nullptr, nullptr);
    // Clears the engine handle only when it points at this window, so a different handle set by a
    // caller survives.
    if (g_engineWindow == g_createdWindow) g_engineWindow = nullptr;
    DestroyNativeWindow(g_createdWindow);
    g_createdWindow = nullptr;
    // A pending save is dropped, since no window remains to measure.
    g_positionSavePending = false;
}

NativeWindow* GetCreatedMainWindow() {
    return g_createdWindow;
}

void SetMainWindowHandle(NativeWindow* window) {
    g_engineWindow = window;
}
void ClearMainWindowHandle() {
    g_engineWindow = nullptr;
}
NativeWindow* GetMainWindowHandle() {
    return g_engineWindow;
}

// ---- the window procedure ---------------------------------------------------------------------------

void MainWindowProc(const WindowEvent& event) {
    WindowHooks& hooks = GetWindowHooks();
    NativeWindow* window = g_createdWindow;
    switch (event.type) {
    case WindowEventType::SizeChanged:
        // Moves and size changes only mark the save; the file is written at a flush, not on every
        // event of a drag.
        g_positionSavePending = true;
        // The window is asked whether it is maximised, since a size change can come either way.
        OnSizeMessage(window, IsNativeWindowMaximized(window));
        break;
    case WindowEventType::Maximized:
        OnSizeMessage(window, true);
        break;
    case WindowEventType::Minimized:
    case WindowEventType::Restored:
        OnSizeMessage(window, false);
        break;
    case WindowEventType::Moved:
        g_positionSavePending = true;
        break;
    case WindowEventType::FocusGained:
        OnActivate(window, true);
        break;
    case WindowEventType::FocusLost:
        OnActivate(window, false);
        break;
    case WindowEventType::Close:
        // The program's frames, which act on the quit, do not run while the capture screen is open.
        if (IsCapturingImage() && hooks.closeCaptureScreen) hooks.closeCaptureScreen();
        CallAppQuit();
        break;
    case WindowEventType::KeyDown:
        if (hooks.translateKeyDown) hooks.translateKeyDown(static_cast<uint32_t>(event.key));
        // Key 0 is still translated but not passed on as a key press.
        if (event.key != 0 && hooks.onKeyDown) hooks.onKeyDown(static_cast<uint32_t>(event.key));
        break;
    case WindowEventType::KeyUp:
        if (hooks.translateKeyUp) hooks.translateKeyUp(static_cast<uint32_t>(event.key));
        if (event.key != 0 && hooks.onKeyUp) hooks.onKeyUp(static_cast<uint32_t>(event.key));
        break;
    case WindowEventType::Character:
        if (hooks.onCharacter) hooks.onCharacter(event.character);
        break;
    case WindowEventType::MouseMove:
        if (hooks.onMouseMove) hooks.onMouseMove(0, event.x, event.y);
        break;
    case WindowEventType::MouseButton:
        // While capturing, only left-button presses reach the capture screen; all other button
        // events are dropped.
        if (IsCapturingImage()) {
            if (event.button == 1 && event.down && hooks.captureScreenClick)
                hooks.captureScreenClick(event.x, event.y);
            break;
        }
        OnMouseButton(event.button, event.down);
        break;
    case WindowEventType::MouseWheel:
        // Wheel deltas are divided by 40: a delta of 120 gives 3.0.
        if (hooks.onMouseWheel) hooks.onMouseWheel(0, event.wheel / 40.0f);
        break;
    case WindowEventType::TouchDown:
        if (hooks.onTouchPressed)
            hooks.onTouchPressed(static_cast<uint32_t>(event.touchId), event.x, event.y);
        break;
    case WindowEventType::TouchMove:
        if (hooks.onTouchMoved) hooks.onTouchMoved(static_cast<uint32_t>(event.touchId), event.x, event.y);
        break;
    case WindowEventType::TouchUp:
        if (hooks.onTouchReleased)
            hooks.onTouchReleased(static_cast<uint32_t>(event.touchId), event.x, event.y);
        break;
    case WindowEventType::App:
        // Music player events get the event's parameter and video events get none; other kinds are
        // ignored.
        if (event.appKind == kAppMessageMusicPlayer && hooks.handleMusicPlayerEvents) {
            hooks.handleMusicPlayerEvents(event.appParam);
        } else if (event.appKind == kAppMessageVideo && hooks.handleVideoEvents) {
            hooks.handleVideoEvents();
        }
        break;
    case WindowEventType::None:
    case WindowEventType::Quit:
    case WindowEventType::Exposed:
    case WindowEventType::Other:
        break;
    }
}

bool IsMainWindowMaximized() {
    return g_maximized;
}

bool IsWindowPositionSavePending() {
    return g_positionSavePending;
}

void FlushWindowPositionSave() {
    if (!g_positionSavePending) return;
    // Cleared before saving, so a failed save is not retried until the next move or resize.
    g_positionSavePending = false;
    SaveWindowPosition();
}

void OnCompositionChanged() {
    WindowHooks& hooks = GetWindowHooks();
    // This platform knows no compositor that paces presentation itself, so nothing changes.
    if (!IsDesktopCompositionOn()) return;
    if (!HasRenderer() || !hooks.vsyncRequested || !hooks.vsyncRequested() || !hooks.setVSync) return;
    // Vsync is turned off only when composition is on, a renderer exists and vsync was requested.
    hooks.setVSync(0);
}

WindowHooks& GetWindowHooks() {
    // A function-local static made on first use, so hooks can be set before anything else here
    // runs.
    static WindowHooks hooks;
    return hooks;
}

} // namespace QEL
