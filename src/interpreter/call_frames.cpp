/*
 * Walks call frames outwards by following each frame's saved caller pointers, taking the
 * instruction just before each return index as the call that made the frame.
 */
#include "interpreter/call_frames.h"

#include "interpreter/core_opcodes.h"

namespace QEL {
namespace {

constexpr int32_t kCallOpcode = FindCoreOpcodeByMnemonic("CALL");

} // namespace

const FunctionInfo* FindFunctionByEntry(const ScriptProgram& program, int32_t entry) {
    for (uint32_t i = 0; program.functions && i < program.functionCount; ++i)
        if (program.functions[i].entry == entry) return &program.functions[i];
    return nullptr;
}

// With the stack pointer at 10, limit_ is 8, so the innermost frame may start at 7 at most,
// keeping its slots 7 to 9 below the pointer.
CallFrameWalker::CallFrameWalker(const ScriptProgram& program)
    : program_(program), frame_(program.framePointer), stringFrame_(program.stringFramePointer),
      limit_(program.valueStackPointer - 2) {}

bool CallFrameWalker::Next(CallFrame& out) {
    if (frame_ < 0 || frame_ >= limit_ || !program_.instructions) return false;
    const StackSlot* slots = program_.valueStack + frame_;
    int32_t returnIndex = slots[0].i;
    // The return index points just past its call, so 0 has no call before it.
    if (returnIndex < 1 || static_cast<uint32_t>(returnIndex) > program_.instructionCount) return false;
    const Instruction& call = program_.instructions[returnIndex - 1];
    if (call.opcode != kCallOpcode) return false;
    out.frame = frame_;
    out.stringFrame = stringFrame_;
    out.callIndex = static_cast<uint32_t>(returnIndex - 1);
    out.function = FindFunctionByEntry(program_, call.a);
    // Each saved frame pointer must lie below this one, so a cyclic or stale value ends the walk
    // instead of looping.
    limit_ = frame_;
    frame_ = slots[1].i;
    stringFrame_ = slots[2].i;
    return true;
}

} // namespace QEL
