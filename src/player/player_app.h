#pragma once
// The player application: one object for the whole process that decides at start whether it runs
// a standalone program ("media/bytecode.byc") or waits for the IDE, and whose per-frame step
// AppLoop drives everything between two runs. Main thread only.

#include "interpreter/script_program.h"
#include "player/ide_connection.h"
#include "player/waiting_screen.h"

namespace QEL {

struct EntryServices;

class PlayerApp {
public:
    // The states; the waiting screen shows the names of 0 to 5, 8 and 9.
    enum State {
        kIdle = 0,
        kInitialising = 1,
        kUnconnected = 2,
        kConnected = 3,
        kReceivingApp = 4,
        kWaiting = 5,
        kPaused = 6,
        kRunning = 7,
        kError = 8,
        kNetworkError = 9,
        kExitPrompt = 10,
    };

    PlayerApp();
    ~PlayerApp();
    PlayerApp(const PlayerApp&) = delete;
    PlayerApp& operator=(const PlayerApp&) = delete;

    // Once after engine start-up: a standalone program is loaded and runs from the next step.
    void AppBegin();
    // One step of the state machine.
    void AppLoop();
    // Once at shutdown.
    void AppEnd();
    // The window's close request.
    void AppQuit();
    // Ends the current program run (a standalone one ends the process).
    void StopApp();
    // Returns the engine to its start state between two runs.
    void ResetAppState();

    // The IDE's run (2) and run with debugging (8) from the waiting state.
    void StartIdeRun(bool debug);
    // The IDE's pause (4): the media paused, the paused state, the position reported.
    void PauseIdeRun();
    // Continue (step mode 0) and the steps into, over and out (1 to 3) from the paused state.
    void ResumeIdeRun(int stepMode);
    // After an error interrupted a debugged run: the last stop becomes the instruction executed
    // last, and the position is reported.
    void SendPausedAtCurrentLine();
    int GetDebug() const { return debug_; }
    int GetStepMode() const { return stepMode_; }

    int GetState() const { return state_; }
    bool IsStandalone() const { return standalone_ != 0; }
    ScriptProgram& GetProgram() { return program_; }
    // Discovery, the IDE link and the app download of the IDE-connected player.
    IdeConnection& GetIdeConnection() { return ide_; }
    // The texts of the last waiting pass.
    const WaitingTexts& GetWaitingTexts() const { return waitingTexts_; }
    // The screen the waiting passes draw (built only for the IDE-connected player with a renderer).
    WaitingScreen& GetWaitingScreen() { return waiting_; }

    // The process's exit status: 1 once a standalone program failed to load or stopped on an
    // error, else 0.
    int GetExitStatus() const { return exitStatus_; }

private:
    void AppLoopStep();
    void RunTimeSlice();
    void ExitPrompt();
    void ExitGestures();
    // Ends a waiting pass: the waiting screen with the state's texts, a 30 ms rest and a swap.
    void FinishWaitingStep(const WaitingTexts& texts);
    // The waiting screen with the state's texts; the power button stops the discovery threads
    // and quits.
    void DrawWaitingScreen(const WaitingTexts& texts);
    void EnterExitPrompt();
    void PauseForIde();

    int state_ = kIdle;
    int standalone_ = 0;
    int debug_ = 0;
    int stepMode_ = 0;
    int exitStatus_ = 0;
    // Exit gesture: time and position of the last fresh press (time 0: none).
    float pressTime_ = 0.0f;
    float pressX_ = 0.0f;
    float pressY_ = 0.0f;
    // Exit prompt: whether it was entered before, and the pointer state remembered then.
    bool promptEntered_ = false;
    int promptPointerState_ = 0;
    IdeConnection ide_;
    WaitingTexts waitingTexts_;
    WaitingScreen waiting_;
    ScriptProgram program_;
};

// The process's one player app.
PlayerApp& GetPlayerApp();

// Fills the entry point's services and the window procedure's player hooks with the engine and
// the player app (the program's main calls this before RunPlayerEntry).
void InstallPlayer(EntryServices& services);

} // namespace QEL
