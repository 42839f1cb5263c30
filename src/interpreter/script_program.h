#pragma once
// ScriptProgram: a loaded bytecode program with everything the interpreter needs to run it: the
// instructions and program counter, the tables read from the file, the globals, the value and
// string stacks with their frames, the time-slice budget and the debugger's state. The player
// holds one for its whole life: LoadBytecode fills it, the run loops execute it, UnloadProgram
// empties it again. Main thread only.
//
// Safety contract with the run loops: LoadBytecode verifies every operand that can be checked
// without running the program (bytecode_verifier.h), so the loops need no per-instruction checks
// of global, string, type, label or jump indices or of field offsets. What only running can tell
// (stack depths, frame offsets, the references on the stack) stays the loops' business.

#include "foundation/utf8_string.h"
#include "interpreter/script_types.h"

#include <cstdint>
#include <memory>

namespace QEL {

class JSONElement;
class ScriptProgram;
struct RunLoopCache;

// Called by the debug run loop when it stops, with the stopped instruction's include file and
// line, before it returns 2 (the player's paused-at report). Main thread only.
using PausedAtHook = void (*)(ScriptProgram& program, const char* includeFile, int line);
void InstallPausedAtHook(PausedAtHook hook);

class ScriptProgram {
public:
    static constexpr int32_t kValueStackSize = 32768;
    static constexpr int32_t kStringStackSize = 1024;
    // Guard slots around each stack: the fast loop tests its stack pointers only where control
    // transfers, so a malformed program may stray this far past either end in between
    // (run_loop_cache.h).
    static constexpr int32_t kValueStackGuardBelow = 1024;
    static constexpr int32_t kValueStackGuardAbove = 4096;
    static constexpr int32_t kStringStackGuardBelow = 256;
    static constexpr int32_t kStringStackGuardAbove = 256;
    static constexpr int32_t kInitialBudget = 200000;
    static constexpr int32_t kYieldedBudget = 10000000;

    ScriptProgram();
    ~ScriptProgram();
    ScriptProgram(const ScriptProgram&) = delete;
    ScriptProgram& operator=(const ScriptProgram&) = delete;

    // Frees the loaded program, the locals of calls still pending included (however the program
    // stopped), and returns to the state after construction, keeping the company folder name,
    // render mode, reserved header value, version and debug flag.
    void UnloadProgram();

    // The include file and line of the instruction being executed (the one before the program
    // counter); "" and 0 when there is none.
    const char* GetCurrentIncludeFile() const;
    int GetCurrentLine() const;
    // The name of include file `file`; "" for an index outside the table.
    const char* IncludeFileName(int32_t file) const;

    // Reports "<message> in <file> at line <line>" through ShowErrorMessage; never throws.
    void RuntimeError(const char* message);
    // printf-style form of RuntimeError.
    void RuntimeErrorF(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Ends a child program; this player never starts one, so it always returns 1.
    int EndChildProgram();

    // The run loops (built on this state): 0 slice over, 1 runtime error, 2 paused, 3 ended.
    int RunProgram();
    // The debug loop (run_loop_debug.cpp): the fast loop's effects plus breakpoints and steps
    // (mode 0 none, 1 into, 2 over, 3 out); a stop reports through the paused-at hook.
    int RunProgramDebug(int stepMode);
    // A loop's decoded program and stack limits, built on its first slice (run_loop.cpp); null
    // with the reason shown when the program cannot run safely. The debug loop decodes unfused.
    RunLoopCache* PrepareRunLoop(const void* const* handlers, bool fuse = true);

    // ---- types and arrays (script_array.cpp) ---------------------------------------------------
    // Operations that can fail report through RuntimeError and return false; the run loop then
    // ends the slice with result 1.

    void ConstructTypeInstance(TypeInstance* instance, int32_t typeIndex);
    void FreeTypeInstance(TypeInstance* instance);
    void ResetTypeInstance(TypeInstance* instance);
    void CopyTypeInstance(TypeInstance* source, TypeInstance* destination);

    bool DimArray(ScriptArray* array, uint32_t dimensions, const int32_t* bounds, uint32_t leafKind,
                  uint32_t typeIndex);
    // Bounds from the value stack: the first at (stack pointer - dimensions); pops nothing.
    bool DimArrayFromStack(ScriptArray* array, uint32_t dimensions, uint32_t leafKind, uint32_t typeIndex);
    // Sets the capacity, constructing or destroying elements; the count is kept within it.
    bool ResizeArray(ScriptArray* array, uint32_t capacity);
    void ResetArray(ScriptArray* array);
    void FreeArray(ScriptArray* array);
    void CopyArray(ScriptArray* source, ScriptArray* destination);

    // keyOffset: the key field's offset inside an element's field block (arrays of types only).
    int ArrayBinarySearchInt(const ScriptArray* array, uint32_t keyOffset, int32_t value,
                             int insertMode) const;
    int ArrayBinarySearchFloat(const ScriptArray* array, uint32_t keyOffset, float value,
                               int insertMode) const;
    int ArrayBinarySearchString(const ScriptArray* array, uint32_t keyOffset, const char* value,
                                int insertMode) const;
    int ArrayFindInt(const ScriptArray* array, uint32_t keyOffset, int32_t value) const;
    int ArrayFindFloat(const ScriptArray* array, uint32_t keyOffset, float value) const;
    int ArrayFindString(const ScriptArray* array, uint32_t keyOffset, const char* value) const;

    // ---- JSON (script_json.cpp) ------------------------------------------------------------------

    void ArrayFromJSON(ScriptArray* array, const JSONElement* element);
    void ArrayToJSON(const ScriptArray* array, Utf8String& out, uint32_t depth) const;
    void TypeInstanceFromJSON(TypeInstance* instance, const JSONElement* element);
    void TypeInstanceToJSON(const TypeInstance* instance, Utf8String& out, uint32_t depth) const;

    // ---- plugins (plugin_call.cpp) ---------------------------------------------------------------

    // The plugin-call instruction: pops the command's arguments, calls it and pushes its result. A
    // command that does not exist or did not load is a runtime error (false) and is never called.
    bool CallPluginCommand(int32_t pluginIndex, int32_t commandIndex);

    // ---- stacks ----------------------------------------------------------------------------------

    void PushInt(int32_t v) { valueStack[valueStackPointer++].i = v; }
    void PushFloat(float v) { valueStack[valueStackPointer++].f = v; }
    int32_t PopInt() { return valueStack[--valueStackPointer].i; }
    float PopFloat() { return valueStack[--valueStackPointer].f; }
    // Assigns into the next string-stack object (its buffer is reused).
    void PushString(const char* text) { stringStack[stringStackPointer++].Assign(text); }
    // The popped object stays readable until the next push.
    Utf8String& PopString() { return stringStack[--stringStackPointer]; }

    // ---- state -----------------------------------------------------------------------------------

    int32_t version = 0;
    int32_t debugFlag = 0;
    int32_t gosubDepth = 0;
    int32_t callDepth = 0;
    int32_t selectedFrame = 0;
    int32_t lastStopLine = -1;
    int32_t lastStopDepth = -1;

    Utf8String companyFolderName;
    int32_t renderMode = 0;
    int32_t reservedHeaderValue = 0;

    Breakpoint* breakpoints = nullptr;
    Watch* watches = nullptr;

    int32_t programCounter = 0;
    uint32_t instructionCount = 0;
    std::unique_ptr<Instruction[]> instructions; // instructionCount + 1, the last the end instruction

    uint32_t pluginCount = 0;
    std::unique_ptr<PluginInfo[]> plugins;
    // Where "/Plugins/..." is looked for: the read folder for a standalone program, the write
    // folder for one sent by the IDE. Set by the player when it begins.
    bool pluginsFromWriteFolder = false;

    uint32_t includeFileCount = 0;
    std::unique_ptr<std::unique_ptr<char[]>[]> includeFiles;
    uint32_t stringCount = 0;
    std::unique_ptr<std::unique_ptr<char[]>[]> strings;

    uint32_t typeCount = 0;
    std::unique_ptr<TypeStruct[]> types;
    uint32_t labelCount = 0;
    std::unique_ptr<int32_t[]> labels;

    uint32_t intVariableCount = 0;
    uint32_t floatVariableCount = 0;
    uint32_t stringVariableCount = 0;
    uint32_t typeVariableCount = 0;
    uint32_t arrayVariableCount = 0;
    std::unique_ptr<int32_t[]> intVariables;
    std::unique_ptr<float[]> floatVariables;
    std::unique_ptr<Utf8String[]> stringVariables;
    std::unique_ptr<TypeInstance[]> typeVariables;
    std::unique_ptr<ScriptArray[]> arrayVariables;
    // Present only in debug files (debug flag > 0), otherwise null.
    std::unique_ptr<Utf8String[]> intVariableNames;
    std::unique_ptr<Utf8String[]> floatVariableNames;
    std::unique_ptr<Utf8String[]> stringVariableNames;
    std::unique_ptr<Utf8String[]> typeVariableNames;
    std::unique_ptr<Utf8String[]> arrayVariableNames;

    int32_t valueStackPointer = 0;
    int32_t framePointer = -1;
    int32_t stringStackPointer = 0;
    int32_t stringFramePointer = -1;
    StackSlot valueStackStorage[kValueStackGuardBelow + kValueStackSize + kValueStackGuardAbove];
    Utf8String stringStackStorage[kStringStackGuardBelow + kStringStackSize + kStringStackGuardAbove];
    StackSlot* const valueStack = valueStackStorage + kValueStackGuardBelow;
    Utf8String* const stringStack = stringStackStorage + kStringStackGuardBelow;

    // Present only in debug files, otherwise null.
    uint32_t functionCount = 0;
    std::unique_ptr<FunctionInfo[]> functions;

    int32_t budget = kInitialBudget;

    // Another program run inside this one; this player never fills it.
    ScriptProgram* childProgram = nullptr;

    // Owned by the fast run loop; dropped by UnloadProgram.
    std::shared_ptr<RunLoopCache> runLoopCache;

private:
    // Frees the type and array locals of the calls pending on the stack (pending_locals.cpp).
    void FreePendingLocals();
    bool ResizeArrayStorage(ScriptArray* array, uint32_t capacity);
    void DestroyElements(ScriptArray* array, uint32_t from, uint32_t to);
    bool DimArrayLevel(ScriptArray* array, uint32_t dimensions, const int32_t* bounds, uint32_t leafKind,
                       uint32_t typeIndex);
};

} // namespace QEL
