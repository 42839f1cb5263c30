// Entry point of the player: wires the engine and the player app into the start-up sequence and
// the message loop, then runs them. The command line is ignored.
#include "core/entry_point.h"
#include "core/window_hooks.h"
#include "player/player_app.h"

int main() {
    QEL::EntryServices services;
    QEL::InstallPlayer(services);
    int status = QEL::RunPlayerEntry(services);
    // A standalone program that failed ends the process with a failure status as well.
    return status != 0 ? status : QEL::GetPlayerApp().GetExitStatus();
}
