#include "interpreter/script_program.h"

#include "interpreter/show_error_message.h"
#include "platform/plugin_library.h"

#include <cstdarg>

namespace QEL {

ScriptProgram::ScriptProgram() = default;

ScriptProgram::~ScriptProgram() {
    UnloadProgram();
}

void ScriptProgram::UnloadProgram() {
    // Before the code and the type table that the walk and the frees read.
    FreePendingLocals();

    // Debugger breakpoints and watches are singly linked lists owned here, so each node is deleted
    // on its own.
    while (breakpoints) {
        Breakpoint* next = breakpoints->next;
        delete breakpoints;
        breakpoints = next;
    }
    while (watches) {
        Watch* next = watches->next;
        delete watches;
        watches = next;
    }

    instructions.reset();
    runLoopCache.reset();

    // Each loaded library is closed before the plugin table holding its handle is released.
    for (uint32_t i = 0; plugins && i < pluginCount; ++i)
        if (plugins[i].library) ClosePluginLibrary(plugins[i].library);
    plugins.reset();
    pluginCount = 0;

    includeFiles.reset();
    strings.reset();

    labels.reset();
    intVariables.reset();
    floatVariables.reset();
    stringVariables.reset();
    // Instances and arrays are freed while the type table they refer to still exists.
    for (uint32_t i = 0; typeVariables && i < typeVariableCount; ++i) FreeTypeInstance(&typeVariables[i]);
    typeVariables.reset();
    for (uint32_t i = 0; arrayVariables && i < arrayVariableCount; ++i) FreeArray(&arrayVariables[i]);
    arrayVariables.reset();
    intVariableNames.reset();
    floatVariableNames.reset();
    stringVariableNames.reset();
    typeVariableNames.reset();
    arrayVariableNames.reset();

    types.reset();
    functions.reset();

    // Zeroing the counts makes the bounds checks in GetCurrentLine and IncludeFileName fail, so
    // they report nothing after an unload.
    instructionCount = 0;
    includeFileCount = 0;
    stringCount = 0;
    typeCount = 0;
    labelCount = 0;
    intVariableCount = floatVariableCount = stringVariableCount = typeVariableCount = arrayVariableCount = 0;
    functionCount = 0;
    programCounter = 0;
    valueStackPointer = 0;
    stringStackPointer = 0;
    // -1 marks that there is no active call frame.
    framePointer = -1;
    stringFramePointer = -1;
    budget = kInitialBudget;
    gosubDepth = 0;
    callDepth = 0;
    selectedFrame = 0;
    lastStopLine = -1;
    lastStopDepth = -1;
}

const char* ScriptProgram::GetCurrentIncludeFile() const {
    // Uses programCounter - 1, the instruction before the counter. A counter of 0, or one at or
    // past instructionCount, gives an empty name.
    if (programCounter <= 0 || static_cast<uint32_t>(programCounter) >= instructionCount || !instructions ||
        !includeFiles)
        return "";
    return IncludeFileName(instructions[programCounter - 1].file);
}

const char* ScriptProgram::IncludeFileName(int32_t file) const {
    if (!includeFiles || file < 0 || static_cast<uint32_t>(file) >= includeFileCount) return "";
    return includeFiles[file].get();
}

int ScriptProgram::GetCurrentLine() const {
    if (programCounter <= 0 || static_cast<uint32_t>(programCounter) >= instructionCount || !instructions)
        return 0;
    return instructions[programCounter - 1].line;
}

void ScriptProgram::RuntimeError(const char* message) {
    Utf8String text;
    text.Format("%s in %s at line %d", message ? message : "", GetCurrentIncludeFile(), GetCurrentLine());
    ShowErrorMessage(text.GetText());
}

// Formats the variadic arguments first, then goes through RuntimeError so that the file and line
// are appended.
void ScriptProgram::RuntimeErrorF(const char* format, ...) {
    Utf8String message;
    va_list args;
    va_start(args, format);
    message.FormatV(format, args);
    va_end(args);
    RuntimeError(message.GetText());
}

int ScriptProgram::EndChildProgram() {
    // Nothing in this player starts a program inside another, so there is never one to end.
    return 1;
}

} // namespace QEL
