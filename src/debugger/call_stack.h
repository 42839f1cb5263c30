#pragma once
// The call stack as the IDE shows it for a paused program: one "Frame" pair per call frame,
// innermost first ("n:function:file:line"), then the main level ("n:<Main>:file:line"). Frame
// numbers are the ones the IDE selects for the watches (ResolveWatchScope).

#include "interpreter/script_program.h"

namespace QEL {

// Sends nothing for a program without debug information.
void SendCallStack(const ScriptProgram& program);

} // namespace QEL
