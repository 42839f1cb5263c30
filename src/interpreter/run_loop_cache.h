#pragma once
// What the fast run loop prepares once per loaded program before its first slice:
//
// - the instructions decoded into handler addresses (direct threading), so a dispatch is one
//   indirect jump with no opcode table lookup and no range test: opcodes that are not assigned,
//   or out of range, decode to the "unrecognised" handler;
// - the string table as engine strings, so that pushing a constant copies validated text;
// - the stack limits that let the loop test its stack pointers only where control transfers,
//   instead of at every push and pop.
//
// Stack safety without per-push checks: the stacks have guard slots on both sides. The loop
// tests both stack pointers at every checked transfer (jumps when taken, calls, returns, local
// reservation and release, case tests, initialiser lists); between two such points execution runs
// straight on through instructions whose stack effects are fixed. The preparation walks every run
// of instructions between checked ones and finds how far any stretch of it can move the
// pointers up or down; the limits are set so that no such stretch leaves the guarded storage.
// Frame offsets are bounded by the guards likewise.
//
// Instruction patching (opcodes 153 and 154) can change what an instruction is: every opcode a
// patch may write is taken into account (the loader verified their operands), and patched
// instructions are never fused.

#include "foundation/utf8_string.h"
#include "interpreter/script_types.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace QEL {

class ScriptProgram;

// One decoded instruction: the handler to jump to and the operands (for a command opcode, A holds
// the opcode).
struct FastInstruction {
    const void* handler;
    int32_t a;
    int32_t b;
};

// A reciprocal of a constant divisor kept in the operands of a divide instruction's record.
inline void StoreReciprocal(FastInstruction& record, uint64_t reciprocal) {
    std::memcpy(&record.a, &reciprocal, sizeof reciprocal);
}
inline uint64_t LoadReciprocal(const FastInstruction& record) {
    uint64_t reciprocal;
    std::memcpy(&reciprocal, &record.a, sizeof reciprocal);
    return reciprocal;
}
static_assert(sizeof(FastInstruction) == 16 &&
              offsetof(FastInstruction, b) == offsetof(FastInstruction, a) + 4);

// Handler slots of the fast loop's label table: 0 to 175 the core opcodes (0 and unassigned ones
// hold the "unrecognised" handler), then the shared command handler, then the fused handlers.
//
// A fused handler runs a common sequence of instructions as one step; it sits on the first
// instruction of the sequence, reads the others' operands from the following decoded records,
// counts every instruction against the budget (falling back to the plain handler when fewer are
// left) and reports a failure at the instruction that fails. Entering the sequence anywhere else
// runs the plain handlers, so jumps into it behave as before. The record of the first
// instruction may carry a precomputed operand in B.
enum RunLoopHandler : uint32_t {
    kHandlerCommand = 176,
    // Integer compare and branch: LOAD x, (PUSHINT k | LOAD y), compare, JZ/JNZ. Six comparisons
    // (jump when <, <=, >, >=, =, <>; JZ inverts the comparison) for each operand form.
    kFusedCompareGlobalConst,                                 // LOADGINT x, PUSHINT k
    kFusedCompareGlobalGlobal = kFusedCompareGlobalConst + 6, // LOADGINT x, LOADGINT y
    kFusedCompareLocalConst = kFusedCompareGlobalGlobal + 6,  // LOADLINT x, PUSHINT k
    kFusedCompareLocalLocal = kFusedCompareLocalConst + 6,    // LOADLINT x, LOADLINT y
    // PUSHINT k, ADDGINT/SUBGINT x (B: k or -k); the same on a local.
    kFusedAddConstGlobal = kFusedCompareLocalLocal + 6,
    kFusedAddConstLocal,
    // PUSHINT k, then ADDI/SUBI (B: k or -k), MULI, DIVI or MODI on the value below.
    kFusedAddConst,
    kFusedMulConst,
    kFusedDivConst,
    kFusedModConst,
    // PUSHINT k, ADDI/SUBI (B: k or -k), MULI, DIVI or MODI, then STOREGINT x or STORELINT x.
    kFusedAddConstStoreGlobal,
    kFusedMulConstStoreGlobal,
    kFusedDivConstStoreGlobal,
    kFusedModConstStoreGlobal,
    kFusedAddConstStoreLocal,
    kFusedMulConstStoreLocal,
    kFusedDivConstStoreLocal,
    kFusedModConstStoreLocal,
    // LOADGINT x or LOADLINT x, then ADDI, SUBI or MULI.
    kFusedAddGlobal,
    kFusedSubGlobal,
    kFusedMulGlobal,
    kFusedAddLocal,
    kFusedSubLocal,
    kFusedMulLocal,
    // LOADGINT x, LOADGINT y (or both LOADLINT): two pushes.
    kFusedPushGlobals,
    kFusedPushLocals,
    // JMP to a fused compare and branch (a loop's jump back to its test): the test runs at once.
    // Laid out as the compare and branch slots.
    kFusedJumpCompareGlobalConst,
    kFusedJumpCompareGlobalGlobal = kFusedJumpCompareGlobalConst + 6,
    kFusedJumpCompareLocalConst = kFusedJumpCompareGlobalGlobal + 6,
    kFusedJumpCompareLocalLocal = kFusedJumpCompareLocalConst + 6,
    // s = s + text: LOADGSTR s, (PUSHSTR k | LOADGSTR t), CONCAT, STOREGSTR s, and on locals.
    kFusedAppendGlobalConst = kFusedJumpCompareLocalLocal + 6,
    kFusedAppendGlobalGlobal,
    kFusedAppendLocalConst,
    kFusedAppendLocalLocal,
    kHandlerCount,
};

struct RunLoopCache {
    const void* const* labels = nullptr;     // the loop's label table, by handler slot
    std::unique_ptr<FastInstruction[]> code; // instruction count + 1 (the end instruction)
    std::unique_ptr<Utf8String[]> constants; // the string table
    // Highest stack pointers a checked transfer accepts.
    int32_t valueLimit = 0;
    int32_t stringLimit = 0;

    // Gives instruction index the opcode (the program's instruction and its decoded form).
    void SetOpcode(ScriptProgram& program, uint32_t index, int32_t opcode);
    // The handler of an opcode in the plain (unfused) decoding.
    const void* HandlerOf(int32_t opcode) const;
};

// Gives instruction index the opcode and keeps the fast loop's decoded form, when there is one, in
// step: the patch instructions of any other loop go through here.
void PatchInstruction(ScriptProgram& program, uint32_t index, int32_t opcode);

// Builds the cache of a loaded program for a loop's label table. On a program that cannot run
// safely it returns null with the reason in message. Without fuse, every instruction keeps its
// plain handler.
std::unique_ptr<RunLoopCache> BuildRunLoopCache(const ScriptProgram& program, const void* const* labels,
                                                std::string& message, bool fuse = true);

} // namespace QEL
