#pragma once
// The player's start-up sequence and message loop. The program's main fills EntryServices with
// the engine and player operations (which sit above the core), and WindowHooks with the per-frame
// step and the rest (core/window_hooks.h), then hands over to RunPlayerEntry.

#include "platform/window.h"

#include <string>

namespace QEL {

// What the pre-read of a standalone program's header reached.
struct PreloadedHeader {
    std::string companyFolder;
    int renderMode = 0;
    int renderValue = 0;
};

struct EntryServices {
    // Pre-reads "media/bytecode.byc" into the player's program: the header and the plugins.
    // Fills what it reached even on failure; returns true on success.
    bool (*preloadBytecode)(const char* path, PreloadedHeader& header) = nullptr;
    // Engine start-up and clean-up.
    void (*startEngine)(NativeWindow* window, int renderMode, int renderValue) = nullptr;
    void (*engineCleanUp)() = nullptr;
    // The player app's start and end (its per-frame step is WindowHooks::appLoop).
    void (*appBegin)() = nullptr;
    void (*appEnd)() = nullptr;
};

// Start-up, the message loop until the quit request, and shutdown. Returns the process's exit
// status: 0, or 1 after an uncaught exception ended the run.
int RunPlayerEntry(const EntryServices& services);

// Posts the quit request: the message loop shuts down on its next pass. Nothing else happens at
// once, so callers simply return.
void RequestQuit();

// Render mode 3: no window and no renderer.
constexpr int kRenderModeNoWindow = 3;

// The entry point's process-wide flags.
bool IsBytecodeAtStart(); // "media/bytecode.byc" existed at start-up
bool IsEngineStarted();   // engine start-up has returned
bool IsQuitRequested();   // the loop has taken the quit request, or an uncaught exception was shown
bool IsInAppLoop();       // inside a per-frame step

// Runs one per-frame step with the in-step flag set around it (no step when already inside one).
// Exceptions pass to the caller.
void RunAppLoopStep();
// In the catch block of an uncaught exception: shows "<prefix>Uncaught exception: " and what it says
// happened (the last error text for the engine's own) in a box titled "Error" and ends the run at
// the next loop pass, with a failure status.
void ShowUncaughtException(const char* prefix);

} // namespace QEL
