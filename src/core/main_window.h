#pragma once
// The player's one top-level window: its size and place (requested size fitted to the desktop,
// or the place saved in "/window_position.dat"), its icon and caption, and the window procedure
// that turns window events into engine input and keeps frames coming while the window changes.

#include "platform/window.h"

#include <cstdint>
#include <vector>

namespace QEL {

struct WindowEvent;

// ---- window flags (a bit set shared with the orientation command) ------------------------------

constexpr uint32_t kWindowFlagPortrait = 1;
constexpr uint32_t kWindowFlagPortraitUpsideDown = 2;
constexpr uint32_t kWindowFlagLandscape = 4;
constexpr uint32_t kWindowFlagLandscapeOther = 8;
constexpr uint32_t kWindowFlagAllowResize = 16;
constexpr uint32_t kDefaultWindowFlags = 31;

uint32_t GetWindowFlags();
void SetWindowFlags(uint32_t flags);

// ---- size and place ---------------------------------------------------------------------------

struct WindowPlacement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // The rectangle is the outer window rectangle (from the position file), not the client area.
    bool outer = false;
};

// Shrinks width × height, keeping its shape, until it fits availableWidth × availableHeight; never
// enlarges it.
void FitSizeToArea(int& width, int& height, int availableWidth, int availableHeight);

// The automatic client size and place on a desktop: the size raised to at least 1, fitted into the
// desktop less 15 pixels of width and 80 of height, centred horizontally and 25 pixels above the
// vertical centre, kept on the desktop.
WindowPlacement AutomaticPlacement(int width, int height, const ScreenRect& desktop);

// The outer rectangle saved in the position file (left, right, top, bottom), at least 100 × 100,
// kept inside the virtual screen.
WindowPlacement PlacementFromSavedRect(const int32_t saved[4], const ScreenRect& virtualScreen);

// ---- the position file ------------------------------------------------------------------------

// The file's script name.
inline constexpr const char* kWindowPositionFile = "/window_position.dat";

// Reads the four integers (left, right, top, bottom) of the position file; values the file is too
// short for read as 0. False when there is no file or it cannot be opened.
bool ReadWindowPosition(int32_t saved[4]);
// Saves the main window's outer rectangle when the engine has started and the window is larger
// than 100 × 100 pixels.
void SaveWindowPosition();

// ---- the window -------------------------------------------------------------------------------

// Creates and shows the main window: client size width × height (x and y of -1: placed
// automatically; the saved place wins when there is one), or a borderless window over the primary
// display for full screen. The title is not used: the caption is "QEL". Null when no window can be
// made (no display). The window is made for the given graphics interface.
NativeWindow* CreateMainWindow(int width, int height, const char* title, int x, int y, bool fullScreen,
                               WindowGraphicsApi api = WindowGraphicsApi::OpenGL);
// Destroys the window CreateMainWindow made (at the end of the run).
void DestroyMainWindow();
// The window CreateMainWindow made, whether or not the engine has taken it.
NativeWindow* GetCreatedMainWindow();

// The engine's window handle, which window commands and message boxes use; set and cleared by
// engine start-up.
void SetMainWindowHandle(NativeWindow* window);
void ClearMainWindowHandle();
NativeWindow* GetMainWindowHandle();

// The window icon: "icon.ico" from the working folder at 16 × 16 when it decodes, else the
// built-in icon. Pixels are RGBA, rows top to bottom.
void LoadWindowIcon(std::vector<uint8_t>& rgba, int& width, int& height);

// ---- the window procedure -----------------------------------------------------------------------

// Handles one event of the queue (called by the message loop for every event it takes).
void MainWindowProc(const WindowEvent& event);

// The maximized flag: set by every size change.
bool IsMainWindowMaximized();

// Moves and size changes mark the position for saving; the message loop saves it once the queue
// is empty, i.e. when the move or resize has ended.
bool IsWindowPositionSavePending();
void FlushWindowPositionSave();

// Chooses the swap interval after a change of desktop composition (only with a renderer, a
// compositor known to the platform and a script that asked for vertical sync).
void OnCompositionChanged();

} // namespace QEL
