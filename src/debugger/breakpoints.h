#pragma once
// Breakpoints set by the IDE by include-file name and source line: a mark (flags bit 0) on one
// instruction of the loaded program, read only by the debug run loop, and a list of the requests
// (ScriptProgram::breakpoints, newest first) so that they can be cleared again. The marks and the
// list go with the program when it is unloaded. Main thread only, between time slices.

#include "interpreter/script_program.h"

namespace QEL {

// Marks the first instruction of the line, or else of the nearest line after it that has code,
// at most 50 lines on, and records the request; warns when the file or such a line is missing.
void AddBreakpoint(ScriptProgram& program, const char* includeFile, int line);
// Clears the marks of every request for this file and line (as requested, not where the mark
// landed) and forgets them; warns only when the file is missing.
void RemoveBreakpoint(ScriptProgram& program, const char* includeFile, int line);

} // namespace QEL
