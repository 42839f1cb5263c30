#include "core/entry_point.h"

#include "core/main_window.h"
#include "core/setup_file.h"
#include "core/window_hooks.h"
#include "foundation/app_errors.h"
#include "foundation/folders.h"
#include "platform/events.h"
#include "platform/message_box.h"

#include <chrono>
#include <string>
#include <thread>

namespace QEL {
namespace {

bool g_bytecodeAtStart = false;
bool g_engineStarted = false;
bool g_quitRequested = false;
bool g_inAppLoop = false;
// An uncaught exception ended the run: the process reports failure.
bool g_failed = false;

constexpr const char* kStandaloneBytecode = "media/bytecode.byc";

// Shutdown steps must all run even when one of them reports in the throwing error mode.
template <class F>
void Guarded(F&& step) {
    try {
        step();
    } catch (...) {
        g_failed = true;
    }
}

void Shutdown(const EntryServices& services) {
    if (services.appEnd) Guarded(services.appEnd);
    // No touch library is loaded on this platform, so there is none to release.
    if (services.engineCleanUp) Guarded(services.engineCleanUp);
    DestroyMainWindow();
    CloseWindowSystem();
    CloseEventQueue();
}

// The step when the queue is empty: the deferred position save, then one frame (or, while the
// camera's capture screen is open, the screen drawn and a 10 ms rest).
void IdleStep() {
    FlushWindowPositionSave();
    WindowHooks& hooks = GetWindowHooks();
    if (hooks.isCapturingImage && hooks.isCapturingImage() != 0) {
        if (hooks.drawCaptureScreen) hooks.drawCaptureScreen();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else if (hooks.appLoop) {
        RunAppLoopStep();
    } else {
        // Nothing paces the loop without a per-frame step: wait for the next event instead.
        WaitForWindowEvent(10);
    }
}

} // namespace

void RequestQuit() {
    PostQuitEvent();
}

bool IsBytecodeAtStart() {
    return g_bytecodeAtStart;
}
bool IsEngineStarted() {
    return g_engineStarted;
}
bool IsQuitRequested() {
    return g_quitRequested;
}
bool IsInAppLoop() {
    return g_inAppLoop;
}

void RunAppLoopStep() {
    WindowHooks& hooks = GetWindowHooks();
    if (!hooks.appLoop || g_inAppLoop) return;
    struct InStep {
        InStep() { g_inAppLoop = true; }
        ~InStep() { g_inAppLoop = false; }
    } inStep;
    hooks.appLoop();
}

void ShowUncaughtException(const char* prefix) {
    std::string text =
        std::string(prefix ? prefix : "") + "Uncaught exception: \n\n" + DescribeCaughtException();
    ShowPlatformMessageBox("Error", text.c_str(), MessageBoxIcon::Error);
    g_quitRequested = true;
    g_failed = true;
}

int RunPlayerEntry(const EntryServices& services) {
    g_bytecodeAtStart = g_engineStarted = g_quitRequested = g_inAppLoop = g_failed = false;
    OpenEventQueue();
    // Whatever waits from before the start (a quit request included) is not for this run.
    WindowEvent stale;
    while (PollWindowEvent(stale)) {}

    // The store library beside the player is not part of this platform: nothing is called.
    // Start-up runs inside the guard as a whole: a report that throws this early (the error mode
    // is still the throwing default until engine start-up) ends the run like any other.
    try {
        InitFilePaths();

        PreloadedHeader header;
        if (GetFileExists(kStandaloneBytecode)) {
            g_bytecodeAtStart = true;
            if (services.preloadBytecode && services.preloadBytecode(kStandaloneBytecode, header)) {
                SetCompanyFolderName(header.companyFolder.c_str());
                InitFilePaths();
            }
        }

        NativeWindow* window = nullptr;
        if (header.renderMode != kRenderModeNoWindow) {
            SetupOptions setup = ReadSetupFile();
            WindowGraphicsApi api =
                header.renderMode == 1 ? WindowGraphicsApi::Vulkan : WindowGraphicsApi::OpenGL;
            window = CreateMainWindow(setup.width, setup.height, "", -1, -1, setup.fullScreen, api);
        }

        if (services.startEngine) services.startEngine(window, header.renderMode, header.renderValue);
        g_engineStarted = true;
        if (services.appBegin) services.appBegin();
    } catch (...) {
        ShowUncaughtException("");
    }

    for (;;) {
        if (g_quitRequested) {
            Shutdown(services);
            int status = g_failed ? 1 : 0;
            // The run is over: nothing of it is started or pending any more.
            g_engineStarted = g_quitRequested = g_inAppLoop = g_failed = false;
            return status;
        }
        WindowEvent event;
        if (PollWindowEvent(event)) {
            if (event.type == WindowEventType::Quit) g_quitRequested = true;
            MainWindowProc(event);
            continue;
        }
        try {
            IdleStep();
        } catch (...) {
            ShowUncaughtException("");
        }
    }
}

} // namespace QEL
