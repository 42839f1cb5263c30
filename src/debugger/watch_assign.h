#pragma once
// Setting a variable from the IDE: a watch expression names the variable (a local of the selected
// frame's function or a global, then any chain of "[i]", "[i, j]" and ".field" suffixes) and the
// value arrives as text, converted to the integer, float or string stored there.
//
// The assignment steps return 0 when they wrote the value and 1 when they wrote nothing, and add
// the bytes of the expression they used to `consumed`. A step writes before anyone checks that
// the whole expression was used, so a write followed by leftover text stands; the caller treats
// the command as failed all the same.

#include "debugger/watches.h"
#include "foundation/utf8_string.h"
#include "interpreter/script_program.h"

namespace QEL {

// The IDE's set-variable command: assigns in the selected frame's scope and answers with
// "Variable" pairs (the echo and every watch the expression begins with, or the expression's
// current value after a failure). Does nothing for a program without debug information.
void SetVariableFromIde(ScriptProgram& program, const char* expression, const char* value);

int AssignWatch(ScriptProgram& program, const WatchScope& scope, const char* expression,
                const Utf8String& value, int& consumed);
// `rest` is the expression after the array's or the instance's name.
int AssignArrayWatch(ScriptProgram& program, const WatchScope& scope, ScriptArray* array, const char* rest,
                     const Utf8String& value, int& consumed);
int AssignTypeWatch(ScriptProgram& program, const WatchScope& scope, TypeInstance* instance, const char* rest,
                    const Utf8String& value, int& consumed);

} // namespace QEL
