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

#define code (cache->code.get())
#define constants (cache->constants.get())
#define vLimit (cache->valueLimit)
#define sLimit (cache->stringLimit)
#define vs (valueStack)
#define ss (stringStack)
#define gInt (intVariables.get())
#define gFloat (floatVariables.get())
#define gStr (stringVariables.get())
#define gType (typeVariables.get())
#define gArray (arrayVariables.get())

int ScriptProgram::RunProgramDebug(int stepMode) {
    // clang-format off
    static const void* const kLabels[kHandlerCommand + 1] = {
        &&op_unknown, &&op_1, &&op_2, &&op_3, &&op_4, &&op_5, &&op_6, &&op_7,
        &&op_8, &&op_9, &&op_10, &&op_11, &&op_12, &&op_13, &&op_14, &&op_15,
        &&op_16, &&op_17, &&op_18, &&op_19, &&op_20, &&op_21, &&op_22, &&op_23,
        &&op_24, &&op_25, &&op_26, &&op_27, &&op_28, &&op_29, &&op_30, &&op_31,
        &&op_32, &&op_33, &&op_34, &&op_35, &&op_36, &&op_37, &&op_38, &&op_39,
        &&op_40, &&op_41, &&op_42, &&op_43, &&op_44, &&op_45, &&op_46, &&op_47,
        &&op_48, &&op_49, &&op_50, &&op_51, &&op_52, &&op_53, &&op_54, &&op_55,
        &&op_56, &&op_57, &&op_58, &&op_59, &&op_60, &&op_61, &&op_62, &&op_63,
        &&op_64, &&op_65, &&op_66, &&op_67, &&op_68, &&op_69, &&op_70, &&op_71,
        &&op_72, &&op_73, &&op_74, &&op_75, &&op_76, &&op_77, &&op_78, &&op_79,
        &&op_80, &&op_81, &&op_82, &&op_83, &&op_84, &&op_85, &&op_86, &&op_87,
        &&op_88, &&op_89, &&op_90, &&op_91, &&op_92, &&op_93, &&op_94, &&op_95,
        &&op_96, &&op_97, &&op_98, &&op_99, &&op_100, &&op_101, &&op_102, &&op_103,
        &&op_104, &&op_105, &&op_106, &&op_107, &&op_108, &&op_109, &&op_110, &&op_111,
        &&op_112, &&op_113, &&op_114, &&op_115, &&op_116, &&op_117, &&op_118, &&op_119,
        &&op_120, &&op_121, &&op_122, &&op_123, &&op_124, &&op_125, &&op_126, &&op_127,
        &&op_128, &&op_129, &&op_130, &&op_131, &&op_132, &&op_133, &&op_134, &&op_135,
        &&op_136, &&op_137, &&op_138, &&op_139, &&op_140, &&op_141, &&op_142, &&op_143,
        &&op_144, &&op_145, &&op_146, &&op_147, &&op_148, &&op_149, &&op_150, &&op_151,
        &&op_152, &&op_153, &&op_154, &&op_155, &&op_156, &&op_157, &&op_158, &&op_159,
        &&op_160, &&op_161, &&op_unknown, &&op_unknown, &&op_unknown, &&op_165, &&op_166, &&op_unknown,
        &&op_unknown, &&op_unknown, &&op_unknown, &&op_171, &&op_172, &&op_173, &&op_174, &&op_unknown,
        &&op_command,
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

#define QEL_OP(n) op_##n:
#define QEL_OP_COMMAND                                                                                       \
    op_command:
#define QEL_OP_UNRECOGNISED                                                                                  \
    op_unknown:
#define QEL_A (ip->a)
#define QEL_B (ip->b)
#define QEL_PC() static_cast<int32_t>(ip - code + 1)
#define QEL_OPCODE() (instructions[ip - code].opcode)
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
#define QEL_NEXT()                                                                                           \
    do {                                                                                                     \
        ++ip;                                                                                                \
        QEL_DISPATCH();                                                                                      \
    } while (0)
#define QEL_JUMP(index)                                                                                      \
    do {                                                                                                     \
        ip = code + (index);                                                                                 \
        QEL_DISPATCH();                                                                                      \
    } while (0)
#define QEL_SAVE()                                                                                           \
    do {                                                                                                     \
        programCounter = QEL_PC();                                                                           \
        valueStackPointer = static_cast<int32_t>(sp - vs);                                                   \
        stringStackPointer = static_cast<int32_t>(ssp - ss);                                                 \
        framePointer = static_cast<int32_t>(fp - vs);                                                        \
        stringFramePointer = static_cast<int32_t>(sfp - ss);                                                 \
    } while (0)
#define QEL_LOAD()                                                                                           \
    do {                                                                                                     \
        sp = vs + valueStackPointer;                                                                         \
        ssp = ss + stringStackPointer;                                                                       \
    } while (0)
#define QEL_RETURN(result)                                                                                   \
    do {                                                                                                     \
        QEL_SAVE();                                                                                          \
        return result;                                                                                       \
    } while (0)
#define QEL_CHECK_STACKS()                                                                                   \
    do {                                                                                                     \
        if (__builtin_expect(static_cast<uint64_t>(sp - vs) > static_cast<uint64_t>(vLimit) ||               \
                                 static_cast<uint64_t>(ssp - ss) > static_cast<uint64_t>(sLimit),            \
                             0))                                                                             \
            goto stack_fault;                                                                                \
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

#undef QEL_OP
#undef QEL_OP_COMMAND
#undef QEL_OP_UNRECOGNISED
#undef QEL_A
#undef QEL_B
#undef QEL_PC
#undef QEL_OPCODE
#undef QEL_DISPATCH
#undef QEL_NEXT
#undef QEL_JUMP
#undef QEL_SAVE
#undef QEL_LOAD
#undef QEL_RETURN
#undef QEL_CHECK_STACKS
#undef QEL_PATCH
#undef code
#undef constants
#undef vLimit
#undef sLimit
#undef vs
#undef ss
#undef gInt
#undef gFloat
#undef gStr
#undef gType
#undef gArray
}

} // namespace QEL
