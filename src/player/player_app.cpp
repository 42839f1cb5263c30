#include "player/player_app.h"

#include "commands/command_handlers.h"
#include "core/display_mapping.h"
#include "core/entry_point.h"
#include "core/frame_timing.h"
#include "core/main_window.h"
#include "core/platform_services.h"
#include "core/window_hooks.h"
#include "engine/engine_startup.h"
#include "engine/family_hooks.h"
#include "engine/frame.h"
#include "engine/master_reset.h"
#include "foundation/app_errors.h"
#include "foundation/folders.h"
#include "foundation/utf8_string.h"
#include "interpreter/bytecode_loader.h"
#include "interpreter/command_call.h"
#include "renderer/renderer.h"

#include <atomic>
#include <string>

namespace QEL {
namespace {

// The app the engine's report callbacks and the paused-at hook forward to (plain function
// pointers carry no app of their own).
std::atomic<PlayerApp*> g_reportingApp{nullptr};

void OnEngineError(const char* text) {
    if (PlayerApp* app = g_reportingApp.load(std::memory_order_acquire))
        app->GetIdeConnection().SendIdeError(text);
}

void OnEngineWarning(const char* text) {
    if (PlayerApp* app = g_reportingApp.load(std::memory_order_acquire))
        app->GetIdeConnection().SendIdeWarning(text);
}

void OnEngineDebugInfo(const char* kind, const char* text) {
    if (PlayerApp* app = g_reportingApp.load(std::memory_order_acquire))
        app->GetIdeConnection().SendIdeDebugInfo(kind, text);
}

void OnProgramPaused(ScriptProgram& program, const char* includeFile, int line) {
    if (PlayerApp* app = g_reportingApp.load(std::memory_order_acquire))
        app->GetIdeConnection().SendIdePausedAt(program, includeFile, line);
}

constexpr const char* kBytecodeName = "bytecode.byc";
constexpr int kWaitingSleepMs = 30;
// Exit gesture: held for more than this long in the top band of the screen.
constexpr float kExitHoldSeconds = 2.0f;

float Now() {
    return TIMER_F_0();
}

// ---- entry services ---------------------------------------------------------------------------

bool PreloadStandalone(const char* path, PreloadedHeader& header) {
    ScriptProgram& program = GetPlayerApp().GetProgram();
    int ok = PreloadBytecode(program, path);
    header.companyFolder = program.companyFolderName.GetText();
    header.renderMode = program.renderMode;
    header.renderValue = program.reservedHeaderValue;
    return ok != 0;
}

void AppBeginEntry() {
    GetPlayerApp().AppBegin();
}

void AppEndEntry() {
    GetPlayerApp().AppEnd();
}

void AppLoopEntry() {
    GetPlayerApp().AppLoop();
}

void AppQuitEntry() {
    GetPlayerApp().AppQuit();
}

} // namespace

PlayerApp& GetPlayerApp() {
    static PlayerApp app;
    return app;
}

void InstallPlayer(EntryServices& services) {
    services.preloadBytecode = PreloadStandalone;
    services.startEngine = StartEngine;
    services.engineCleanUp = EngineCleanUp;
    services.appBegin = AppBeginEntry;
    services.appEnd = AppEndEntry;
    WindowHooks& hooks = GetWindowHooks();
    hooks.appLoop = AppLoopEntry;
    hooks.appQuit = AppQuitEntry;
    InstallEngineHooks();
}

PlayerApp::PlayerApp() {
    ide_.AttachApp(this);
}

PlayerApp::~PlayerApp() {
    PlayerApp* self = this;
    g_reportingApp.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

void PlayerApp::AppBegin() {
    // Standalone and connected alike: without a link the reports go nowhere.
    g_reportingApp.store(this, std::memory_order_release);
    InstallErrorHandler(OnEngineError);
    InstallWarningHandler(OnEngineWarning);
    InstallDebugLogHandler(OnEngineDebugInfo);
    InstallPausedAtHook(OnProgramPaused);

    SETCURRENTDIR_L_S("");
    MAKEFOLDER_L_S("media");
    SETCURRENTDIR_L_S("media");
    const DisplayMapping& display = GetDisplayMapping();
    if (display.deviceHeight > 0) {
        SETDISPLAYASPECT_0_F(static_cast<float>(display.deviceWidth) /
                             static_cast<float>(display.deviceHeight));
    }

    debug_ = 0;
    stepMode_ = 0;
    // An app sent by the IDE brings its plugins into its write folder; a standalone program's lie
    // beside the player.
    program_.pluginsFromWriteFolder = !IsBytecodeAtStart();
    if (GETFILEEXISTS_L_S(kBytecodeName) == 1) {
        SETWINDOWALLOWRESIZE_0_L(0);
        standalone_ = 1;
        state_ = kRunning;
        if (!LoadBytecode(program_, kBytecodeName)) {
            // The loader has shown why.
            exitStatus_ = 1;
            RequestQuit();
        }
    } else {
        standalone_ = 0;
        state_ = kInitialising;
        SETWINDOWTITLE_0_S("Orvalis Player");
        SETWINDOWALLOWRESIZE_0_L(1);
        SETORIENTATIONALLOWED_0_L_L_L_L(1, 1, 1, 1);
        if (ActiveRenderer()) {
            waiting_.Build();
            waiting_.Layout();
        }
    }
}

void PlayerApp::AppEnd() {
    // A transfer still running is ended before its link goes.
    ide_.Shutdown();
    waiting_.Free();
}

void PlayerApp::AppQuit() {
    RequestQuit();
}

void PlayerApp::AppLoop() {
    ide_.BeginPass();
    // A long stop of the frame loop (an inactive window, a debugger pause) never counts against
    // the IDE link.
    if (GetFrameResumed()) ide_.RestartKeepAlive();
    AppLoopStep();
    ide_.PublishPass(state_, program_);
}

void PlayerApp::AppLoopStep() {
    switch (state_) {
    case kIdle:
        FinishWaitingStep(
            {"IDLE", "To exit a running app, simply press the", "top of the screen for 2 seconds"});
        return;
    case kInitialising:
    case kUnconnected:
    case kConnected:
    case kReceivingApp:
    case kWaiting:
    case kError:
    case kNetworkError: {
        WaitingTexts texts;
        if (ide_.Step(state_, program_, texts)) FinishWaitingStep(texts);
        return;
    }
    case kPaused:
    case kRunning:
        // The program runs on without the IDE once the link is gone.
        if (!standalone_) ide_.ServeLinkWhileRunning();
        // The help page covers the program, which waits (the IDE is still served) until it closes.
        if (waiting_.IsHelpShown()) {
            FinishWaitingStep(
                {"WAITING", "To exit a running app, simply press the", "top of the screen for 5 seconds"});
            return;
        }
        if (state_ == kRunning) {
            RunTimeSlice();
            return;
        }
        SleepMilliseconds(kWaitingSleepMs);
        ExitGestures();
        return;
    case kExitPrompt:
        ExitPrompt();
        return;
    default:
        return;
    }
}

void PlayerApp::FinishWaitingStep(const WaitingTexts& texts) {
    DrawWaitingScreen(texts);
    SleepMilliseconds(kWaitingSleepMs);
    SwapFrame();
}

void PlayerApp::DrawWaitingScreen(const WaitingTexts& texts) {
    waitingTexts_ = texts;
    waiting_.Update(
        [](void* context) {
            // The discovery threads end before the quit, so none outlives the player.
            static_cast<PlayerApp*>(context)->ide_.StopDiscovery();
            RequestQuit();
        },
        this);
    waiting_.SetStatusTexts(texts.name, texts.hint1, texts.hint2);
}

void PlayerApp::RunTimeSlice() {
    int result = 0;
    try {
        // The debug run loop serves runs the IDE starts with debugging; a standalone run never
        // debugs.
        result = debug_ ? program_.RunProgramDebug(stepMode_) : program_.RunProgram();
    } catch (...) {
        // An engine error in the throwing error mode ends the slice; it is reported like a
        // runtime error, with the include file and line. Any other exception (out of memory, for
        // one) is reported the same way with its own cause.
        std::string text = "Error: " + DescribeCaughtException();
        program_.RuntimeError(text.c_str());
        if (standalone_) {
            EnterExitPrompt();
        } else if (debug_) {
            // A debugged run pauses on the error; going on continues after the failed instruction,
            // which leaves the value it gives when refused in the other modes.
            PushRefusedResult(program_);
            SendPausedAtCurrentLine();
            PauseForIde();
        } else {
            StopApp();
        }
        return;
    }
    switch (result) {
    case 1:
        if (standalone_) {
            EnterExitPrompt();
        } else {
            StopApp();
        }
        return;
    case 2:
        PauseForIde();
        ExitGestures();
        return;
    case 3:
        StopApp();
        return;
    default:
        ExitGestures();
        return;
    }
}

void PlayerApp::PauseForIde() {
    PauseAppMedia();
    state_ = kPaused;
}

void PlayerApp::StartIdeRun(bool debug) {
    SETWINDOWALLOWRESIZE_0_L(0);
    debug_ = debug ? 1 : 0;
    stepMode_ = 0;
    state_ = kRunning;
}

void PlayerApp::PauseIdeRun() {
    // The last stop stays as it was: a step after this pause compares with the stop before it.
    PauseForIde();
    ide_.SendIdePausedAt(program_, program_.GetCurrentIncludeFile(), program_.GetCurrentLine());
}

void PlayerApp::ResumeIdeRun(int stepMode) {
    stepMode_ = stepMode;
    ResumeAppMedia();
    state_ = kRunning;
}

void PlayerApp::SendPausedAtCurrentLine() {
    program_.lastStopLine = program_.GetCurrentLine();
    program_.lastStopDepth = program_.callDepth;
    ide_.SendIdePausedAt(program_, program_.GetCurrentIncludeFile(), program_.GetCurrentLine());
}

void PlayerApp::EnterExitPrompt() {
    exitStatus_ = 1;
    state_ = kExitPrompt;
    // Without a window no press can ever come: the process ends with the failure instead.
    if (!GetMainWindowHandle()) RequestQuit();
}

void PlayerApp::ExitPrompt() {
    if (!promptEntered_) {
        promptEntered_ = true;
        promptPointerState_ = GetPointerHeld() ? 1 : 0;
    }
    if (GetPointerPressed()) {
        // A press that was already down when the prompt first showed needs one more press.
        if (promptPointerState_ == 0) StopApp();
        promptPointerState_ = 0;
    }
    PrintLine("Tap/click the screen to exit");
    RenderFrame();
    SleepMilliseconds(kWaitingSleepMs);
    SwapFrame();
}

void PlayerApp::ExitGestures() {
    // A standalone program is left by closing the window; the gestures end only IDE runs.
    if (standalone_) return;
    if (GetJoystickExitButtonsDown() && program_.EndChildProgram() == 1) {
        StopApp();
        return;
    }
    if (GetPointerPressed()) {
        pressX_ = GetPointerX();
        pressY_ = GetPointerY();
        pressTime_ = Now();
    }
    if (pressTime_ == 0.0f) return;
    const DisplayMapping& display = GetDisplayMapping();
    float dx = GetPointerX() - pressX_;
    float dy = GetPointerY() - pressY_;
    float radius = static_cast<float>(display.virtualWidth) / 20.0f;
    bool inTopBand = GetPointerY() < static_cast<float>(display.virtualHeight) / 12.5f;
    if (GetPointerHeld() && inTopBand && dx * dx + dy * dy <= radius * radius) {
        if (Now() - pressTime_ > kExitHoldSeconds) {
            pressTime_ = 0.0f;
            if (program_.EndChildProgram() == 1) StopApp();
        }
        return;
    }
    pressTime_ = 0.0f;
}

void PlayerApp::StopApp() {
    if (standalone_) {
        RequestQuit();
        return;
    }
    ResetAppState();
    if (waiting_.IsBuilt()) waiting_.Layout();
    if (ide_.HasLiveLink()) {
        // The IDE is still there: the app is loaded again and waits for its next run.
        LoadBytecode(program_, kBytecodeName);
        state_ = kWaiting;
        return;
    }
    ResetForAppRestart();
    state_ = kInitialising;
}

void PlayerApp::ResetAppState() {
    SETCLEARCOLOR_0_L_L_L(0, 0, 0);
    SETVIEWOFFSET_0_F_F(0.0f, 0.0f);
    DELETEADVERT_0_0();
    Utf8String appName;
    CopyAppName(appName);
    ResetEngineDefaults();
    SetAppFolderName(appName.GetText());
    UpdateFrame(0.0f);
    SETWINDOWALLOWRESIZE_0_L(1);
    program_.UnloadProgram();
}

} // namespace QEL
