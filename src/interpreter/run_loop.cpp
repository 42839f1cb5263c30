// RunProgram: the fast interpreter. One call runs one time slice: instructions until the budget is
// spent, the program yields (SYNC or SWAP), fails or ends. Dispatch is direct threading over the
// decoded instructions of the run-loop cache (computed goto); the opcode bodies are shared with the
// debug loop through opcode_bodies.inc. There is no test per instruction: stack pointers are
// tested where control transfers, within limits that the cache proved enough (run_loop_cache.h).
#include "commands/command_handlers.h"
#include "interpreter/bytecode_format.h"
#include "interpreter/command_call.h"
#include "interpreter/run_loop_cache.h"
#include "interpreter/run_ops.h"
#include "interpreter/script_program.h"
#include "interpreter/show_error_message.h"

#include <cmath>
#include <string>

#if !defined(__GNUC__)
#error "the run loop dispatches with computed goto (GCC or Clang)"
#endif

namespace QEL {

// The cache is reused only while it was built for the same label table; the fuse flag takes no
// part in that test. When a build fails, the message from BuildRunLoopCache is shown, any earlier
// cache stays in place, and nullptr tells the caller to stop.
RunLoopCache* ScriptProgram::PrepareRunLoop(const void* const* handlers, bool fuse) {
    if (runLoopCache && runLoopCache->labels == handlers) return runLoopCache.get();
    std::string message;
    std::unique_ptr<RunLoopCache> cache = BuildRunLoopCache(*this, handlers, message, fuse);
    if (!cache) {
        ShowErrorMessage(message.c_str());
        return nullptr;
    }
    runLoopCache = std::move(cache);
    return runLoopCache.get();
}

#include "interpreter/run_loop_macros.inc"

// The returns written in this body are 0 when the budget runs out and the program can go on, 1
// after an error has been reported, and 3 when the counter already stands past the end
// instruction.
int ScriptProgram::RunProgram() {
    // clang-format off
    static const void* const kLabels[kHandlerCount] = {
        QEL_CORE_OPCODE_LABELS,
        &&cmp_gk_0, &&cmp_gk_1, &&cmp_gk_2, &&cmp_gk_3, &&cmp_gk_4, &&cmp_gk_5,
        &&cmp_gg_0, &&cmp_gg_1, &&cmp_gg_2, &&cmp_gg_3, &&cmp_gg_4, &&cmp_gg_5,
        &&cmp_lk_0, &&cmp_lk_1, &&cmp_lk_2, &&cmp_lk_3, &&cmp_lk_4, &&cmp_lk_5,
        &&cmp_ll_0, &&cmp_ll_1, &&cmp_ll_2, &&cmp_ll_3, &&cmp_ll_4, &&cmp_ll_5,
        &&add_const_global, &&add_const_local, &&add_const, &&mul_const, &&div_const, &&mod_const,
        &&add_const_store_global, &&mul_const_store_global, &&div_const_store_global, &&mod_const_store_global,
        &&add_const_store_local, &&mul_const_store_local, &&div_const_store_local, &&mod_const_store_local,
        &&add_global, &&sub_global, &&mul_global, &&add_local, &&sub_local, &&mul_local,
        &&push_globals, &&push_locals,
        &&jmp_cmp_gk_0, &&jmp_cmp_gk_1, &&jmp_cmp_gk_2, &&jmp_cmp_gk_3, &&jmp_cmp_gk_4, &&jmp_cmp_gk_5,
        &&jmp_cmp_gg_0, &&jmp_cmp_gg_1, &&jmp_cmp_gg_2, &&jmp_cmp_gg_3, &&jmp_cmp_gg_4, &&jmp_cmp_gg_5,
        &&jmp_cmp_lk_0, &&jmp_cmp_lk_1, &&jmp_cmp_lk_2, &&jmp_cmp_lk_3, &&jmp_cmp_lk_4, &&jmp_cmp_lk_5,
        &&jmp_cmp_ll_0, &&jmp_cmp_ll_1, &&jmp_cmp_ll_2, &&jmp_cmp_ll_3, &&jmp_cmp_ll_4, &&jmp_cmp_ll_5,
        &&append_global_const, &&append_global_global, &&append_local_const, &&append_local_local,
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
    // kLabels is a single static table, so the cache is built on the first slice and found again
    // by PrepareRunLoop on every later one.
    RunLoopCache* cache = PrepareRunLoop(kLabels);
    if (!cache) return 1;

    // After the end instruction the program counter stands one past it: the program has ended.
    if (static_cast<uint32_t>(programCounter) > instructionCount) {
        if (static_cast<uint32_t>(programCounter) == instructionCount + 1) return 3;
        RuntimeError(RunOps::kBadProgramCounter);
        return 1;
    }
    // Stack pointers start at 0, while frame pointers also accept -1. Anything lower is underflow.
    if (valueStackPointer < 0 || stringStackPointer < 0 || framePointer < -1 || stringFramePointer < -1) {
        RuntimeError(RunOps::kStackUnderflow);
        return 1;
    }
    // Inside the slice the pointers are tested only where control transfers. A pointer already
    // past its limit on entry must therefore be refused here, or the stretch before the first test
    // could run past what the cache allowed for.
    if (valueStackPointer > vLimit || stringStackPointer > sLimit || framePointer > vLimit ||
        stringFramePointer > sLimit) {
        RuntimeError(RunOps::kStackOverflow);
        return 1;
    }

    // The stored indices become raw pointers for the slice. Every exit that can resume must turn
    // them back into indices, as slice_over does, or the next slice would start from stale values.
    const FastInstruction* ip = code + programCounter; // the executing instruction
    StackSlot* sp = vs + valueStackPointer;
    Utf8String* ssp = ss + stringStackPointer;
    StackSlot* fp = vs + framePointer;
    Utf8String* sfp = ss + stringFramePointer;
    // Each dispatch decrements counter before it jumps, and the slice ends once counter goes
    // negative. With budget 3 the first three dispatches leave 2, 1 and 0 and run three
    // instructions; the fourth finds -1 and leaves ip on the fourth instruction. A budget of 0
    // runs nothing and returns 0.
    int32_t counter = budget; // read once: a change made during the slice counts from the next

#define QEL_DISPATCH()                                                                                       \
    do {                                                                                                     \
        if (__builtin_expect(--counter < 0, 0)) goto slice_over;                                             \
        goto * ip->handler;                                                                                  \
    } while (0)
// Patch instructions in the opcode bodies go through the cache, so the instruction array and the
// decoded record change together. Writing only the array would leave the old handler running.
#define QEL_PATCH(index, opcode) cache->SetOpcode(*this, static_cast<uint32_t>(index), (opcode))

    // The first dispatch is counted like every other one. It enters the handler of the instruction
    // at programCounter.
    QEL_DISPATCH();

#include "interpreter/opcode_bodies.inc"

    // ---- fused handlers (see RunLoopHandler) ----

    // Runs the plain handler of the first instruction when the budget holds fewer than k.
#define QEL_NEED(k)                                                                                          \
    do {                                                                                                     \
        if (__builtin_expect(counter < (k)-1, 0)) goto * cache->labels[instructions[ip - code].opcode];      \
        counter -= (k)-1;                                                                                    \
    } while (0)
// A fused handler stands for k instructions. The dispatch has already counted one, and QEL_NEED
// takes the other k - 1, so budgets come out as they would with plain handlers. When fewer remain,
// it runs the plain handler of the first instruction alone, found through the opcode in the
// instruction array. For k = 4 and counter 2 after the dispatch, 2 < 3 sends the sequence to its
// plain load.
#define QEL_COMPARE_BRANCH(label, left, right, relation)                                                     \
    label:                                                                                                   \
    QEL_NEED(4);                                                                                             \
    if ((left)relation(right)) {                                                                             \
        ip += 3;                                                                                             \
        QEL_CHECK_STACKS();                                                                                  \
        QEL_JUMP(ip->a);                                                                                     \
    }                                                                                                        \
    ip += 4;                                                                                                 \
    QEL_DISPATCH();
// Each compare-and-branch covers a load, then a second load or a constant push, a comparison and a
// conditional jump. The cache has already turned the relation so that, when it holds, the jump is
// taken. ip += 3 stands on the jump record, whose a is the target. The four instructions leave the
// stack pointers where they were, and the check runs because the jump transfers control. Labels 0
// to 5 follow the order <, <=, >, >=, ==, !=.
#define QEL_COMPARE_BRANCHES(form, left, right)                                                              \
    QEL_COMPARE_BRANCH(cmp_##form##_0, left, right, <)                                                       \
    QEL_COMPARE_BRANCH(cmp_##form##_1, left, right, <=)                                                      \
    QEL_COMPARE_BRANCH(cmp_##form##_2, left, right, >)                                                       \
    QEL_COMPARE_BRANCH(cmp_##form##_3, left, right, >=)                                                      \
    QEL_COMPARE_BRANCH(cmp_##form##_4, left, right, ==)                                                      \
    QEL_COMPARE_BRANCH(cmp_##form##_5, left, right, !=)
// Reads the operand of the k-th instruction of the fused sequence as a global integer index. The
// local form uses the operand as an offset from fp, and the cache keeps that offset within the
// guard slots.
#define QEL_GLOBAL_INT(k) gInt[static_cast<uint32_t>(ip[k].a)]
#define QEL_LOCAL_INT(k) fp[ip[k].a].i

    // The jump back to a loop's test: the jump's stack check covers the test's jump as well (the
    // stack pointers do not move in between).
#define QEL_JUMP_COMPARE(label, left, right, relation)                                                       \
    label:                                                                                                   \
    QEL_NEED(5);                                                                                             \
    QEL_CHECK_STACKS();                                                                                      \
    {                                                                                                        \
        const FastInstruction* test = code + ip->a;                                                          \
        if ((left)relation(right)) QEL_JUMP(test[3].a);                                                      \
        ip = test + 4;                                                                                       \
    }                                                                                                        \
    QEL_DISPATCH();
// Each jump-compare handler sits on a plain jump whose target starts a fused compare-and-branch.
// It runs the jump and the four tested instructions, hence QEL_NEED(5). A true relation goes to
// the target of the test's conditional jump; a false one continues after the test at test + 4, not
// after the jump.
#define QEL_JUMP_COMPARES(form, left, right)                                                                 \
    QEL_JUMP_COMPARE(jmp_cmp_##form##_0, left, right, <)                                                     \
    QEL_JUMP_COMPARE(jmp_cmp_##form##_1, left, right, <=)                                                    \
    QEL_JUMP_COMPARE(jmp_cmp_##form##_2, left, right, >)                                                     \
    QEL_JUMP_COMPARE(jmp_cmp_##form##_3, left, right, >=)                                                    \
    QEL_JUMP_COMPARE(jmp_cmp_##form##_4, left, right, ==)                                                    \
    QEL_JUMP_COMPARE(jmp_cmp_##form##_5, left, right, !=)
// Operands come from the test's records, not the jump's. fp is still the jump's frame, which is
// also the test's frame because nothing runs in between.
#define QEL_TEST_GLOBAL_INT(k) gInt[static_cast<uint32_t>(test[k].a)]
#define QEL_TEST_LOCAL_INT(k) fp[test[k].a].i

    // These 24 labels must keep the order of the compare-and-branch labels, because the cache
    // picks a jump-compare handler by the same offset from its first label.
    QEL_JUMP_COMPARES(gk, QEL_TEST_GLOBAL_INT(0), test[1].a)
    QEL_JUMP_COMPARES(gg, QEL_TEST_GLOBAL_INT(0), QEL_TEST_GLOBAL_INT(1))
    QEL_JUMP_COMPARES(lk, QEL_TEST_LOCAL_INT(0), test[1].a)
    QEL_JUMP_COMPARES(ll, QEL_TEST_LOCAL_INT(0), QEL_TEST_LOCAL_INT(1))
#undef QEL_JUMP_COMPARE
#undef QEL_JUMP_COMPARES
#undef QEL_TEST_GLOBAL_INT
#undef QEL_TEST_LOCAL_INT

push_globals:
    // Two loads and two pushes with no stack test here; the excursion the cache allowed for
    // between tests covers them.
    QEL_NEED(2);
    sp[0].i = QEL_GLOBAL_INT(0);
    sp[1].i = QEL_GLOBAL_INT(1);
    sp += 2;
    ip += 2;
    QEL_DISPATCH();
push_locals:
    QEL_NEED(2);
    sp[0].i = QEL_LOCAL_INT(0);
    sp[1].i = QEL_LOCAL_INT(1);
    sp += 2;
    ip += 2;
    QEL_DISPATCH();

    // The constant forms compare against the push record's operand, ip[1].a, taken as a plain
    // integer.
    QEL_COMPARE_BRANCHES(gk, QEL_GLOBAL_INT(0), ip[1].a)
    QEL_COMPARE_BRANCHES(gg, QEL_GLOBAL_INT(0), QEL_GLOBAL_INT(1))
    QEL_COMPARE_BRANCHES(lk, QEL_LOCAL_INT(0), ip[1].a)
    QEL_COMPARE_BRANCHES(ll, QEL_LOCAL_INT(0), QEL_LOCAL_INT(1))

add_const_global:
    // Stands for a constant push followed by add-to-global. b holds the constant, which the cache
    // has already negated when the second instruction subtracted, so one wrapping add serves both.
    // The second record's operand names the global, and the stack ends where it started.
    QEL_NEED(2);
    QEL_GLOBAL_INT(1) = RunOps::AddWrap(QEL_GLOBAL_INT(1), ip->b);
    ip += 2;
    QEL_DISPATCH();
add_const_local:
    QEL_NEED(2);
    QEL_LOCAL_INT(1) = RunOps::AddWrap(QEL_LOCAL_INT(1), ip->b);
    ip += 2;
    QEL_DISPATCH();
// A constant push and an integer add or subtract fold into the top slot in place. The push and the
// pop cancel, so sp does not move.
add_const:
    QEL_NEED(2);
    sp[-1].i = RunOps::AddWrap(sp[-1].i, ip->b);
    ip += 2;
    QEL_DISPATCH();
mul_const:
    QEL_NEED(2);
    sp[-1].i = RunOps::MulWrap(sp[-1].i, ip->b);
    ip += 2;
    QEL_DISPATCH();
div_const:
    QEL_NEED(2);
    // A zero constant fails before anything changes. ip moves onto the divide record and sp drops
    // by one: that is where a plain push and divide would stand after popping both operands, one
    // up for the constant that was never pushed and two down.
    if (ip->b == 0) {
        ++ip;
        --sp;
        QEL_SAVE();
        RuntimeError("Integer division by 0");
        return 1;
    }
    // The divide record no longer holds its own operands. The cache wrote the reciprocal of b into
    // it, and QuotientBy uses that reciprocal together with b.
    sp[-1].i = RunOps::QuotientBy(sp[-1].i, ip->b, LoadReciprocal(ip[1]));
    ip += 2;
    QEL_DISPATCH();
mod_const:
    QEL_NEED(2);
    if (ip->b == 0) {
        ++ip;
        --sp;
        QEL_SAVE();
        RuntimeError("Division by 0");
        return 1;
    }
    sp[-1].i = RunOps::RemainderBy(sp[-1].i, ip->b, LoadReciprocal(ip[1]));
    ip += 2;
    QEL_DISPATCH();
    // The value below the constant, combined with it and stored: nothing stays on the stack.
#define QEL_CONST_STORE(label, target, result)                                                               \
    label:                                                                                                   \
    QEL_NEED(3);                                                                                             \
    {                                                                                                        \
        int32_t v = (--sp)->i;                                                                               \
        target = (result);                                                                                   \
    }                                                                                                        \
    ip += 3;                                                                                                 \
    QEL_DISPATCH();
// Covers a constant push, an arithmetic instruction and a store. v is the value under the constant
// and is popped at once, so sp ends one lower, just as the three plain instructions leave it. On a
// zero divisor ip stands on the divide record and sp is already one down, again matching a plain
// divide after it has popped both operands.
#define QEL_CONST_DIVIDE_STORE(label, target, result, message)                                               \
    label:                                                                                                   \
    QEL_NEED(3);                                                                                             \
    {                                                                                                        \
        int32_t v = (--sp)->i;                                                                               \
        if (ip->b == 0) {                                                                                    \
            ++ip;                                                                                            \
            QEL_SAVE();                                                                                      \
            RuntimeError(message);                                                                           \
            return 1;                                                                                        \
        }                                                                                                    \
        target = (result);                                                                                   \
    }                                                                                                        \
    ip += 3;                                                                                                 \
    QEL_DISPATCH();

    // The order is add, multiply, divide, remainder, which the cache reaches by adding 0 to 3 to
    // the first label of each group. Operand 2 is the store record's index.
    QEL_CONST_STORE(add_const_store_global, QEL_GLOBAL_INT(2), RunOps::AddWrap(v, ip->b))
    QEL_CONST_STORE(mul_const_store_global, QEL_GLOBAL_INT(2), RunOps::MulWrap(v, ip->b))
    QEL_CONST_DIVIDE_STORE(div_const_store_global, QEL_GLOBAL_INT(2),
                           RunOps::QuotientBy(v, ip->b, LoadReciprocal(ip[1])), "Integer division by 0")
    QEL_CONST_DIVIDE_STORE(mod_const_store_global, QEL_GLOBAL_INT(2),
                           RunOps::RemainderBy(v, ip->b, LoadReciprocal(ip[1])), "Division by 0")
    QEL_CONST_STORE(add_const_store_local, QEL_LOCAL_INT(2), RunOps::AddWrap(v, ip->b))
    QEL_CONST_STORE(mul_const_store_local, QEL_LOCAL_INT(2), RunOps::MulWrap(v, ip->b))
    QEL_CONST_DIVIDE_STORE(div_const_store_local, QEL_LOCAL_INT(2),
                           RunOps::QuotientBy(v, ip->b, LoadReciprocal(ip[1])), "Integer division by 0")
    QEL_CONST_DIVIDE_STORE(mod_const_store_local, QEL_LOCAL_INT(2),
                           RunOps::RemainderBy(v, ip->b, LoadReciprocal(ip[1])), "Division by 0")
#undef QEL_CONST_STORE
#undef QEL_CONST_DIVIDE_STORE

add_global:
    // The loaded global is the right operand and the top slot the left one, so sub_global computes
    // top minus global. The load's push and the operation's pop cancel.
    QEL_NEED(2);
    sp[-1].i = RunOps::AddWrap(sp[-1].i, QEL_GLOBAL_INT(0));
    ip += 2;
    QEL_DISPATCH();
sub_global:
    QEL_NEED(2);
    sp[-1].i = RunOps::SubWrap(sp[-1].i, QEL_GLOBAL_INT(0));
    ip += 2;
    QEL_DISPATCH();
mul_global:
    QEL_NEED(2);
    sp[-1].i = RunOps::MulWrap(sp[-1].i, QEL_GLOBAL_INT(0));
    ip += 2;
    QEL_DISPATCH();
add_local:
    QEL_NEED(2);
    sp[-1].i = RunOps::AddWrap(sp[-1].i, QEL_LOCAL_INT(0));
    ip += 2;
    QEL_DISPATCH();
sub_local:
    QEL_NEED(2);
    sp[-1].i = RunOps::SubWrap(sp[-1].i, QEL_LOCAL_INT(0));
    ip += 2;
    QEL_DISPATCH();
mul_local:
    QEL_NEED(2);
    sp[-1].i = RunOps::MulWrap(sp[-1].i, QEL_LOCAL_INT(0));
    ip += 2;
    QEL_DISPATCH();
    // s = s + text appends in place: the same text as copying out, concatenating and storing back.
append_global_const:
    // Stands for a load, a push or second load, a concatenation and a store: four instructions. A
    // negative constant index appends nothing, leaving the string as it was.
    QEL_NEED(4);
    if (ip[1].a >= 0) gStr[static_cast<uint32_t>(ip->a)].AppendString(constants[ip[1].a]);
    ip += 4;
    QEL_DISPATCH();
append_global_global:
    QEL_NEED(4);
    // The cache fuses this only when the two indices differ, so the appended text is never the
    // target string itself.
    gStr[static_cast<uint32_t>(ip->a)].AppendString(gStr[static_cast<uint32_t>(ip[1].a)]);
    ip += 4;
    QEL_DISPATCH();
append_local_const:
    QEL_NEED(4);
    // The local forms reach both strings through sfp by their offsets.
    if (ip[1].a >= 0) sfp[ip->a].AppendString(constants[ip[1].a]);
    ip += 4;
    QEL_DISPATCH();
append_local_local:
    QEL_NEED(4);
    sfp[ip->a].AppendString(sfp[ip[1].a]);
    ip += 4;
    QEL_DISPATCH();

#undef QEL_NEED
#undef QEL_COMPARE_BRANCH
#undef QEL_COMPARE_BRANCHES
#undef QEL_GLOBAL_INT
#undef QEL_LOCAL_INT

// The registers are stored back as indices so the next call can rebuild them.
slice_over:
    // The instruction at ip has not run: the next slice starts with it.
    programCounter = static_cast<int32_t>(ip - code);
    valueStackPointer = static_cast<int32_t>(sp - vs);
    stringStackPointer = static_cast<int32_t>(ssp - ss);
    framePointer = static_cast<int32_t>(fp - vs);
    stringFramePointer = static_cast<int32_t>(sfp - ss);
    return 0;

// Reached when a stack test fails. The registers are saved before the error is reported. A pointer
// below the first slot of either stack means underflow; anything else is reported as overflow.
stack_fault:
    QEL_SAVE();
    RuntimeError(sp < vs || ssp < ss ? RunOps::kStackUnderflow : RunOps::kStackOverflow);
    return 1;

#undef QEL_DISPATCH
#undef QEL_PATCH
}

#include "interpreter/run_loop_macros_end.inc"

} // namespace QEL
