// RunProgramDebug: the interpreter the IDE's debugging runs use. It executes the same opcode bodies
// as the fast loop (opcode_bodies.inc) over the same decoded program without fusion, and adds its
// checks before every instruction: the value stack bound, the breakpoint bits and the step test.
// A stop reports through the paused-at hook the player installs, then leaves the program counter
// on the stopped instruction, so the next slice starts with it.
#include "commands/command_handlers.h"
#include "interpreter/bytecode_format.h"
#include "interpreter/command_call.h"
#include "interpreter/run_loop_cache.h"
#include "interpreter/run_ops.h"
#include "interpreter/script_program.h"
#include "interpreter/show_error_message.h"

#include <cmath>

namespace QEL {
namespace {

PausedAtHook g_pausedAtHook = nullptr;

// Every instruction starts with at least this many free value slots.
constexpr uint32_t kDebugValueStackLimit = 32750;

} // namespace

void InstallPausedAtHook(PausedAtHook hook) {
    g_pausedAtHook = hook;
}

#include "interpreter/run_loop_macros.inc"

int ScriptProgram::RunProgramDebug(int stepMode) {
    // clang-format off
    static const void* const kLabels[kHandlerCommand + 1] = {
        QEL_CORE_OPCODE_LABELS,
    };
    // clang-format on

    if (!instructions) {
        ShowErrorMessage("Tried to run a program without loading it");
        return 1;
    }
    if (instructionCount == 0) {
        ShowErrorMessage("Tried to run a program without any instructions");
        return 1;
    }
    selectedFrame = 0;
    // Any other mode stops only at breakpoints.
    const int32_t step = stepMode >= 1 && stepMode <= 3 ? stepMode : 0;
    // Jump targets are verified at load and return addresses where they are taken, so only the
    // counter a slice starts from can be out of range.
    if (static_cast<uint32_t>(programCounter) > instructionCount) {
        RuntimeError(RunOps::kBadProgramCounter);
        return 1;
    }
    RunLoopCache* cache = PrepareRunLoop(kLabels, false);
    if (!cache) return 1;
    if (stringStackPointer < 0 || framePointer < -1 || stringFramePointer < -1 ||
        stringStackPointer > sLimit || framePointer > vLimit || stringFramePointer > sLimit) {
        RuntimeError(RunOps::kStackUnderflow);
        return 1;
    }

    const FastInstruction* ip = code + programCounter;
    StackSlot* sp = vs + valueStackPointer;
    Utf8String* ssp = ss + stringStackPointer;
    StackSlot* fp = vs + framePointer;
    Utf8String* sfp = ss + stringFramePointer;
    int32_t counter = budget;
    const bool checkEach = step != 0 || breakpoints != nullptr;

    // The value-stack test also catches a pointer below the stack (taken as unsigned). Only a
    // breakpoint request can set an instruction's breakpoint bit (a stopped bit alone does
    // nothing), so without requests and without a step no instruction needs its flags read.
#define QEL_DISPATCH()                                                                                       \
    do {                                                                                                     \
        if (__builtin_expect(--counter < 0, 0)) goto slice_over;                                             \
        if (__builtin_expect(static_cast<uint32_t>(sp - vs) > kDebugValueStackLimit, 0)) goto stack_bound;   \
        if (__builtin_expect(checkEach, 0)) goto debug_check;                                                \
        goto * ip->handler;                                                                                  \
    } while (0)
#define QEL_PATCH(index, opcode) PatchInstruction(*this, static_cast<uint32_t>(index), (opcode))

    QEL_DISPATCH();

#include "interpreter/opcode_bodies.inc"

debug_check : {
    Instruction& in = instructions[ip - code];
    if (in.flags & kInstructionBreakpoint) {
        // A breakpoint stops every other arrival: the stop arms the stopped bit, the resumed
        // fetch clears it.
        if (in.flags & kInstructionStopped) {
            in.flags &= ~kInstructionStopped;
        } else {
            in.flags |= kInstructionStopped;
            goto debug_stop;
        }
    }
    if (step != 0 && in.line != lastStopLine &&
        (step == 1 || (step == 2 && callDepth == lastStopDepth) || (step == 3 && callDepth < lastStopDepth)))
        goto debug_stop;
    goto * ip->handler;
}

debug_stop : {
    const Instruction& in = instructions[ip - code];
    lastStopLine = in.line;
    lastStopDepth = callDepth;
    // The report sees the stopped instruction as the one executing (its frame, file and line).
    QEL_SAVE();
    if (g_pausedAtHook) g_pausedAtHook(*this, IncludeFileName(in.file), in.line);
    programCounter = static_cast<int32_t>(ip - code);
    return 2;
}

slice_over:
    // The instruction at ip has not run: the next slice starts with it.
    QEL_SAVE();
    programCounter = static_cast<int32_t>(ip - code);
    return 0;

stack_bound:
    // Reported at the instruction before the one about to run.
    QEL_SAVE();
    programCounter = static_cast<int32_t>(ip - code);
    RuntimeError(RunOps::kStackOverflow);
    return 1;

stack_fault:
    QEL_SAVE();
    RuntimeError(sp < vs || ssp < ss ? RunOps::kStackUnderflow : RunOps::kStackOverflow);
    return 1;

#undef QEL_DISPATCH
#undef QEL_PATCH
}

#include "interpreter/run_loop_macros_end.inc"

} // namespace QEL
