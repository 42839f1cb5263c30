#pragma once
// Watches: expressions the IDE shows while the program is paused, kept on the program
// (ScriptProgram::watches, newest first, caseless texts) and evaluated afresh in the scope of the
// selected call frame at every send. Evaluation only reads the program.
//
// Expression grammar: a name (a variable of the scope or the globals, or a decimal number), then
// any sequence of "[i]" or "[i, j]" indexes on arrays, ".field" on type instances and one final
// ".length" on an array; each index is itself an expression. Only spaces are skipped.
//
// The evaluation steps return 0 when `value` holds a value and 1 when it holds a message, and add
// the bytes of the expression they understood to `consumed`; an expression is valid only when
// the result is 0 and everything was consumed.

#include "foundation/utf8_string.h"
#include "interpreter/script_program.h"

#include <cstdint>

namespace QEL {

// Where names are looked up: a function's locals at the frame pointers, then the globals; no
// function means the main level (globals only).
struct WatchScope {
    const FunctionInfo* function = nullptr;
    int32_t frame = -1;
    int32_t stringFrame = -1;
};

Watch* AddWatch(ScriptProgram& program, const char* expression);
void RemoveWatch(ScriptProgram& program, const char* expression);

// The scope of the program's selected frame (0 or less the innermost, counting outwards; beyond
// the outermost call the main level).
WatchScope ResolveWatchScope(const ScriptProgram& program);

// Sends the "Variable" pair of one watch, or of every watch when `watch` is null; nothing for a
// program without debug information.
void SendWatchValues(const ScriptProgram& program, const Watch* watch);

int EvaluateWatch(const ScriptProgram& program, const WatchScope& scope, const char* expression,
                  Utf8String& value, int& consumed);
// `rest` is the expression after the array's or the instance's name.
int EvaluateArrayWatch(const ScriptProgram& program, const WatchScope& scope, const ScriptArray* array,
                       const char* rest, Utf8String& value, int& consumed);
int EvaluateTypeWatch(const ScriptProgram& program, const WatchScope& scope, const TypeInstance* instance,
                      const char* rest, Utf8String& value, int& consumed);

} // namespace QEL
