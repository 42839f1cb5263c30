// Entry point of the player: wires the engine and the player app into the start-up sequence and
// the message loop, then runs them. The command line is ignored.
#include "core/entry_point.h"
#include "core/window_hooks.h"

int main() {
    QEL::EntryServices services;
    return QEL::RunPlayerEntry(services);
}
