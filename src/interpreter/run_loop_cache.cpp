/*
 * Prepares the decoded program the fast run loop executes and proves how far its stack pointers
 * can move between tests. PossibleOpcodes gathers every opcode an instruction can hold once
 * patches run. StepOf and Excursion walk the instructions in order to find the largest rise and
 * fall between checking instructions, from which BuildRunLoopCache derives the stack limits, or it
 * rejects the bytecode. It then decodes each record, installs fused handlers when fuse is set, and
 * prepares the string constants. SetOpcode and PatchInstruction keep the array and the decoded
 * records in step.
 */
#include "interpreter/run_loop_cache.h"

#include "interpreter/bytecode_format.h"
#include "interpreter/command_call.h"
#include "interpreter/core_opcodes.h"
#include "interpreter/run_ops.h"
#include "interpreter/script_program.h"

#include "commands/command_handlers.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <unordered_set>
#include <vector>

namespace QEL {
namespace {

// What one instruction does to the two stacks before the loop next tests them: values and
// strings popped, then pushed. A checking instruction tests both stack pointers once its part
// before the test is done, and a new unchecked stretch starts after it.
struct StackStep {
    int64_t valuePops = 0;
    int64_t valuePushes = 0;
    int64_t textPops = 0;
    int64_t textPushes = 0;
    // Set only by Checked. The pops and pushes of a checking instruction still count toward the
    // stretch that ends at its test.
    bool checks = false;
};

// A command's stack effect follows from its function type. Each const char* parameter pops a text
// and any other parameter pops a value. An int or float result pushes a value, a char* result
// pushes a text, and any other result pushes nothing. For int f(const char*, int, float) that is
// one text and two values popped, and one value pushed.
template <class R, class... Args>
constexpr StackStep CommandStep(R (*)(Args...)) {
    StackStep step;
    ((std::is_same_v<Args, const char*> ? ++step.textPops : ++step.valuePops), ...);
    if constexpr (std::is_same_v<R, int> || std::is_same_v<R, float>) step.valuePushes = 1;
    if constexpr (std::is_same_v<R, char*>) step.textPushes = 1;
    return step;
}

// Filled once, on the first call, from the command list. Opcodes the list does not name keep an
// empty step, which counts as neither stack work nor a test.
const std::array<StackStep, 2296>& CommandSteps() {
    static const std::array<StackStep, 2296> steps = [] {
        std::array<StackStep, 2296> table{};
#define QEL_COMMAND(opcode, key, result, args, group)                                                        \
    if constexpr ((opcode) > 0) table[opcode] = CommandStep(&key);
#include "commands/command_list.inc"
#undef QEL_COMMAND
        return table;
    }();
    return steps;
}

StackStep Values(int64_t pops, int64_t pushes) {
    return {pops, pushes, 0, 0, false};
}
// Takes the text counts first and the value counts after, the reverse of the field order: Texts(0,
// 1, 2, 0) pops two values and pushes one text.
StackStep Texts(int64_t pops, int64_t pushes, int64_t valuePops = 0, int64_t valuePushes = 0) {
    return {valuePops, valuePushes, pops, pushes, false};
}
StackStep Checked(int64_t valuePops = 0, int64_t valuePushes = 0) {
    return {valuePops, valuePushes, 0, 0, true};
}

// Command opcodes take their step from the table. The other opcodes are grouped by the stack work
// they do before the next test, and any opcode not listed falls to the default as a checking
// instruction.
StackStep StepOf(const ScriptProgram& p, int32_t opcode, int32_t a, int32_t b) {
    if (opcode >= Bytecode::kFirstCommandOpcode && opcode <= Bytecode::kMaxOpcode)
        return CommandSteps()[opcode];
    switch (opcode) {
    case 4:
    case 39:
    case 40:
    case 42:
    case 43:
    case 154:
        return {};
    case 5:
    case 6:
    case 8:
    case 9:
    case 11:
    case 12:
    case 13:
    case 14:
    case 16:
    case 17:
    case 18:
    case 19:
        return Values(0, 1);
    case 7:
    case 10:
    case 15:
        return Texts(0, 1);
    case 20:
    case 22:
    case 23:
    case 60:
    case 63:
    case 64:
    case 73:
    case 74:
    case 75:
    case 76:
    case 81:
    case 82:
    case 83:
    case 84:
    case 114:
    case 115:
    case 119:
    case 120:
    case 146:
    case 147:
    case 153:
        return Values(1, 0);
    case 21:
    case 116:
    case 121:
        return Texts(1, 0);
    case 24:
    case 25:
    case 27:
    case 28:
    case 67:
    case 69:
    case 70:
    case 89:
    case 90:
    case 91:
    case 92:
    case 93:
    case 94:
    case 96:
    case 97:
    case 98:
    case 99:
    case 100:
    case 102:
    case 103:
    case 105:
    case 106:
    case 107:
    case 108:
    case 109:
    case 110:
    case 128:
    case 129:
    case 130:
    case 131:
    case 132:
    case 133:
    case 134:
    case 135:
    case 136:
    case 137:
    case 138:
    case 139:
    case 165:
        return Values(2, 1);
    case 26:
        return Texts(0, 1, 2, 0);
    case 29:
    case 30:
    case 32:
    case 33:
    case 44:
    case 71:
    case 72:
    case 95:
    case 101:
    case 104:
    case 111:
        return Values(1, 1);
    case 31:
        return Texts(0, 1, 1, 0);
    case 45:
        // The pop count depends on the operand: a = 3 pops four values.
        return Values(static_cast<int64_t>(a) + 1, 0);
    case 46:
    case 50:
    case 51:
    case 53:
    case 54:
    case 61:
    case 65:
    case 79:
    case 80:
    case 87:
    case 88:
    case 117:
    case 118:
    case 125:
    case 126:
        return Values(2, 0);
    case 52:
    case 66:
    case 127:
    case 156:
    case 157:
    case 158:
    case 160:
        return Texts(1, 0, 1, 0);
    case 55:
    case 56:
    case 58:
    case 59:
    case 62:
    case 77:
    case 78:
    case 85:
    case 86:
    case 122:
    case 123:
        return Values(3, 0);
    case 57:
    case 124:
        return Texts(1, 0, 2, 0);
    case 68:
    case 166:
        return Texts(1, 0, 1, 1);
    case 112:
        return Texts(2, 1);
    case 113:
        return Values(1, 2);
    case 140:
    case 141:
    case 142:
    case 143:
    case 144:
    case 145:
        return Texts(2, 0, 0, 1);
    case 159:
    case 161:
        return Texts(0, 1, 1, 0);
    case 155: {
        StackStep step;
        // A plugin or command that cannot be found counts as doing nothing. The counts follow the
        // rules CallPluginCommand pops by: strings from the text stack, integers and floats from
        // the value stack, and nothing for any other type.
        if (a < 0 || static_cast<uint32_t>(a) >= p.pluginCount || !p.plugins) return step;
        const PluginInfo& plugin = p.plugins[a];
        if (!plugin.commands || b < 0 || b >= plugin.commandCount) return step;
        const PluginCommand& command = plugin.commands[b];
        for (uint32_t k = 0; k < command.parameterCount && k < Bytecode::kMaxPluginParameters; ++k) {
            if (command.parameterTypes[k] == Bytecode::kPluginString)
                ++step.textPops;
            else if (command.parameterTypes[k] == Bytecode::kPluginInteger ||
                     command.parameterTypes[k] == Bytecode::kPluginFloat)
                ++step.valuePops;
        }
        if (command.returnType == Bytecode::kPluginString)
            step.textPushes = 1;
        else if (command.returnType == Bytecode::kPluginInteger ||
                 command.returnType == Bytecode::kPluginFloat)
            step.valuePushes = 1;
        return step;
    }
    // Checking instructions, with what they do before their test.
    case 34:
        return Checked(0, 1);
    case 35:
        return Checked(1, 0);
    case 36:
        return Checked(0, 3);
    case 37:
        return Checked(3, 0);
    case 49:
    case 150:
    case 151:
    case 152:
        return Checked(1, 0);
    case 38:
    case 41:
    case 47:
    case 48:
    case 148:
    case 149:
    case 171:
    case 172:
    case 173:
    case 174:
        return Checked();
    default:
        // Errors and unassigned opcodes end the slice.
        return Checked();
    }
}

// Lists the opcodes whose a operand is an offset from the value frame; UsesTextFrame does the same
// for the string frame. BuildRunLoopCache holds exactly these operands to the guard slots.
bool UsesValueFrame(int32_t opcode) {
    switch (opcode) {
    case 13:
    case 14:
    case 16:
    case 17:
    case 39:
    case 40:
    case 42:
    case 43:
    case 75:
    case 76:
    case 83:
    case 84:
    case 119:
    case 120:
        return true;
    default:
        return false;
    }
}
bool UsesTextFrame(int32_t opcode) {
    return opcode == 15 || opcode == 121;
}

// The opcodes instruction i may hold while the program runs: its own, and whatever a patch
// instruction may write there (a patched-in patch may write further ones).
std::vector<std::vector<int32_t>> PossibleOpcodes(const ScriptProgram& p) {
    uint32_t n = p.instructionCount;
    std::vector<std::vector<int32_t>> possible(n);
    // Each work item is an index and opcode pair. The list starts with every instruction's own
    // opcode.
    std::vector<std::pair<uint32_t, int32_t>> work;
    std::unordered_set<uint64_t> seen;
    for (uint32_t i = 0; i < n; ++i) work.emplace_back(i, p.instructions[i].opcode);
    while (!work.empty()) {
        auto [index, opcode] = work.back();
        work.pop_back();
        // Packs the pair into one key with the index in the high half: index 7 with opcode 12
        // becomes 7 * 2^32 + 12. A pair seen before is dropped, which ends chains of patches that
        // write each other.
        if (!seen.insert((static_cast<uint64_t>(index) << 32) | static_cast<uint32_t>(opcode)).second)
            continue;
        // Every own opcode is added, so a list with a single entry holds exactly the instruction's
        // own opcode. In longer lists the own opcode need not come first, since pairs come off the
        // back.
        possible[index].push_back(opcode);
        // A patch uses its record's a as the target index and its b as the opcode to write. A
        // patch that is itself patched in keeps this record's operands, because SetOpcode changes
        // only the opcode.
        const Instruction& ins = p.instructions[index];
        // The loader verified that a patch target is an instruction before the end instruction.
        if ((opcode == 153 || opcode == 154) && ins.a >= 0 && static_cast<uint32_t>(ins.a) < n)
            work.emplace_back(static_cast<uint32_t>(ins.a), ins.b);
    }
    return possible;
}

// The largest rise and fall of one stack pointer over any stretch of instructions that runs
// without a test.
struct Excursion {
    // up is the largest rise above the lowest point since the last restart, and down the largest
    // fall below the highest. Both stay as maxima over the whole program across restarts.
    int64_t up = 0;
    int64_t down = 0;
    // current, lowest and highest are measured from the pointer at the last test, which counts as
    // 0.
    int64_t current = 0;
    int64_t lowest = 0;
    int64_t highest = 0;

    // From a restart, Pop(2) and then Push(1) take current to -2 and back to -1, with down 2,
    // lowest -2 and up 1.
    void Pop(int64_t k) {
        current -= k;
        down = std::max(down, highest - current);
        lowest = std::min(lowest, current);
    }
    void Push(int64_t k) {
        current += k;
        // The rise is measured from the lowest point, not from 0, so up is at least highest, and
        // limit + up bounds any pointer in the stretch.
        up = std::max(up, current - lowest);
        highest = std::max(highest, current);
    }
    void Restart() { current = lowest = highest = 0; }
};

std::string Message(const char* format, uint32_t value) {
    char buffer[160];
    // Output longer than 159 characters is cut off by snprintf.
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// ---- fusion ----------------------------------------------------------------------------------

enum Opcode : int32_t {
    kPushInt = 5,
    kPushStr = 7,
    kLoadGInt = 8,
    kLoadGStr = 10,
    kLoadLInt = 13,
    kLoadLStr = 15,
    kAddGInt = 73,
    kAddLInt = 75,
    kSubGInt = 81,
    kSubLInt = 83,
    kAddI = 89,
    kSubI = 90,
    kMulI = 91,
    kDivI = 92,
    kModI = 93,
    kConcat = 112,
    kStoreGInt = 114,
    kStoreGStr = 116,
    kStoreLInt = 119,
    kStoreLStr = 121,
    kLessThan = 128, // 128 to 133: <, <=, >, >=, =, <>
    kNotEqual = 133,
    kJumpIfNotZero = 146,
    kJumpIfZero = 147,
    kJump = 148,
};

int32_t Negate(int32_t v) {
    // Negates through unsigned arithmetic so that it wraps: Negate(5) is -5, and Negate(INT32_MIN)
    // is INT32_MIN. A subtraction folded into a wrapping add still gives the right result, since x
    // - INT32_MIN and x + INT32_MIN agree modulo 2^32.
    return static_cast<int32_t>(0u - static_cast<uint32_t>(v));
}

// The fused handler for the sequence starting at instruction i, or 0; b receives the operand the
// handler reads from the first record; divisor tells that the second record is to carry the
// reciprocal of the constant divisor b.
uint32_t FusedHandler(const ScriptProgram& p, const std::vector<std::vector<int32_t>>& possible, uint32_t i,
                      int32_t& b, bool& divisor) {
    uint32_t n = p.instructionCount;
    // Only instructions that no patch can change take part.
    auto op = [&](uint32_t k) -> int32_t {
        uint32_t j = i + k;
        // Returns 0 past the last instruction or for an instruction a patch may change. Since 0
        // matches no pattern, a fused sequence never runs off the end and never covers patchable
        // code.
        return j < n && possible[j].size() == 1 ? p.instructions[j].opcode : 0;
    };
    auto a = [&](uint32_t k) { return p.instructions[i + k].a; };
    int32_t op0 = op(0), op1 = op(1);
    if (op0 == 0 || op1 == 0) return 0;

    int32_t op2 = op(2), op3 = op(3);
    // Matches a load, then a second load of the same kind or a constant push, then a comparison
    // and a conditional jump.
    if ((op0 == kLoadGInt || op0 == kLoadLInt) && (op1 == kPushInt || op1 == op0) && op2 >= kLessThan &&
        op2 <= kNotEqual && (op3 == kJumpIfNotZero || op3 == kJumpIfZero)) {
        // Maps each relation to its opposite: < with >=, <= with >, and == with !=.
        static const uint32_t kInverse[6] = {3, 2, 1, 0, 5, 4};
        uint32_t comparison = static_cast<uint32_t>(op2 - kLessThan);
        // A jump on zero is taken when the comparison is false, so the fused handler tests the
        // opposite relation. LoadGInt, PushInt, > and JumpIfZero give comparison 2, which becomes
        // 1 (<=) and selects kFusedCompareGlobalConst + 1.
        if (op3 == kJumpIfZero) comparison = kInverse[comparison];
        uint32_t base = op0 == kLoadGInt
                            ? (op1 == kPushInt ? kFusedCompareGlobalConst : kFusedCompareGlobalGlobal)
                            : (op1 == kPushInt ? kFusedCompareLocalConst : kFusedCompareLocalLocal);
        return base + comparison;
    }
    // Matches a load of s, then a constant or another string, then a concatenation and a store
    // back into s. The load and the store must name the same variable.
    if (op2 == kConcat &&
        ((op0 == kLoadGStr && op3 == kStoreGStr) || (op0 == kLoadLStr && op3 == kStoreLStr)) &&
        a(3) == a(0)) {
        // s = s + s appends the string to itself: left to the plain handlers.
        if (op1 == kPushStr) return op0 == kLoadGStr ? kFusedAppendGlobalConst : kFusedAppendLocalConst;
        if (op1 == op0 && a(1) != a(0))
            return op0 == kLoadGStr ? kFusedAppendGlobalGlobal : kFusedAppendLocalLocal;
    }

    // Matches a constant push, an arithmetic instruction and a store. The four handlers of a group
    // follow each other, so first plus 0 to 3 selects add, multiply, divide or remainder. A
    // subtraction becomes an add of the negated constant.
    if (op0 == kPushInt && (op2 == kStoreGInt || op2 == kStoreLInt)) {
        int32_t k = a(0);
        uint32_t first = op2 == kStoreGInt ? kFusedAddConstStoreGlobal : kFusedAddConstStoreLocal;
        switch (op1) {
        case kAddI:
            b = k;
            return first;
        case kSubI:
            b = Negate(k);
            return first;
        case kMulI:
            b = k;
            return first + 1;
        case kDivI:
            b = k;
            // divisor makes the builder write the reciprocal into the divide record.
            divisor = true;
            return first + 2;
        case kModI:
            b = k;
            divisor = true;
            return first + 3;
        default:
            break;
        }
    }
    // Matches a constant push followed by one arithmetic instruction. A push followed by anything
    // else is not fused.
    if (op0 == kPushInt) {
        int32_t k = a(0);
        switch (op1) {
        case kAddGInt:
            b = k;
            return kFusedAddConstGlobal;
        case kSubGInt:
            b = Negate(k);
            return kFusedAddConstGlobal;
        case kAddLInt:
            b = k;
            return kFusedAddConstLocal;
        case kSubLInt:
            b = Negate(k);
            return kFusedAddConstLocal;
        case kAddI:
            b = k;
            return kFusedAddConst;
        case kSubI:
            b = Negate(k);
            return kFusedAddConst;
        case kMulI:
            b = k;
            return kFusedMulConst;
        case kDivI:
            b = k;
            divisor = true;
            return kFusedDivConst;
        case kModI:
            b = k;
            divisor = true;
            return kFusedModConst;
        default:
            return 0;
        }
    }
    // Two loads of the same kind are both pushed by one handler.
    if ((op0 == kLoadGInt || op0 == kLoadLInt) && op1 == op0)
        return op0 == kLoadGInt ? kFusedPushGlobals : kFusedPushLocals;
    // Matches a load followed by an integer add, subtract or multiply applied to the top slot.
    if (op0 == kLoadGInt || op0 == kLoadLInt) {
        bool global = op0 == kLoadGInt;
        switch (op1) {
        case kAddI:
            return global ? kFusedAddGlobal : kFusedAddLocal;
        case kSubI:
            return global ? kFusedSubGlobal : kFusedSubLocal;
        case kMulI:
            return global ? kFusedMulGlobal : kFusedMulLocal;
        default:
            return 0;
        }
    }
    return 0;
}

} // namespace

// All command opcodes share one handler, which learns the command from the record's a field. Core
// opcodes from 1 index the label table directly, and 0, negative or too large opcodes get label 0.
const void* RunLoopCache::HandlerOf(int32_t opcode) const {
    if (opcode >= Bytecode::kFirstCommandOpcode && opcode <= Bytecode::kMaxOpcode)
        return labels[kHandlerCommand];
    if (opcode >= 1 && opcode < Bytecode::kFirstCommandOpcode) return labels[opcode];
    return labels[0];
}

// Rewrites the instruction and its decoded record together. The record is decoded as
// BuildRunLoopCache decodes a plain instruction, so any fused handler or reciprocal it held is
// replaced.
void RunLoopCache::SetOpcode(ScriptProgram& program, uint32_t index, int32_t opcode) {
    Instruction& ins = program.instructions[index];
    ins.opcode = opcode;
    FastInstruction& fast = code[index];
    fast.handler = HandlerOf(opcode);
    bool command = opcode >= Bytecode::kFirstCommandOpcode && opcode <= Bytecode::kMaxOpcode;
    fast.a = command ? opcode : ins.a;
    fast.b = ins.b;
}

// Without a cache only the array changes. A cache built later decodes from the array, so it still
// sees the patch.
void PatchInstruction(ScriptProgram& program, uint32_t index, int32_t opcode) {
    if (program.runLoopCache)
        program.runLoopCache->SetOpcode(program, index, opcode);
    else
        program.instructions[index].opcode = opcode;
}

// On a failed check this returns nullptr with message set.
std::unique_ptr<RunLoopCache> BuildRunLoopCache(const ScriptProgram& p, const void* const* labels,
                                                std::string& message, bool fuse) {
    auto cache = std::make_unique<RunLoopCache>();
    cache->labels = labels;
    uint32_t n = p.instructionCount;

    // ---- stack limits ----
    std::vector<std::vector<int32_t>> possible = PossibleOpcodes(p);
    Excursion values, texts;
    for (uint32_t i = 0; i < n; ++i) {
        const Instruction& ins = p.instructions[i];
        StackStep step;
        // With a single possible opcode the instruction's own step is used, checks included.
        if (possible[i].size() == 1) {
            step = StepOf(p, possible[i][0], ins.a, ins.b);
        } else {
            // Several possible opcodes: the worst of them, tested nowhere.
            for (int32_t opcode : possible[i]) {
                StackStep s = StepOf(p, opcode, ins.a, ins.b);
                step.valuePops = std::max(step.valuePops, s.valuePops);
                step.valuePushes = std::max(step.valuePushes, s.valuePushes);
                step.textPops = std::max(step.textPops, s.textPops);
                step.textPushes = std::max(step.textPushes, s.textPushes);
            }
        }
        // Pops are applied before pushes, so a step that pops two and pushes one registers a fall
        // of two.
        values.Pop(step.valuePops);
        values.Push(step.valuePushes);
        texts.Pop(step.textPops);
        texts.Push(step.textPushes);
        // The check restarts both stretches after this instruction's own stack work.
        if (step.checks) {
            values.Restart();
            texts.Restart();
        }
        for (int32_t opcode : possible[i]) {
            // Frame offsets stay within the guard slots around the stacks.
            bool valueFrame = UsesValueFrame(opcode);
            bool textFrame = UsesTextFrame(opcode);
            // An offset must lie strictly inside the guard slots: with 16 slots below, -15 passes
            // and -16 is refused. Every possible opcode is tested, since a patch can turn the same
            // operand into a frame offset.
            if ((valueFrame && (ins.a <= -ScriptProgram::kValueStackGuardBelow ||
                                ins.a >= ScriptProgram::kValueStackGuardAbove)) ||
                (textFrame && (ins.a <= -ScriptProgram::kStringStackGuardBelow ||
                               ins.a >= ScriptProgram::kStringStackGuardAbove))) {
                message = Message("Bytecode error, instruction %u has an invalid operand", i);
                return nullptr;
            }
        }
    }
    // At a test a pointer stands at most at the limit, and the stretch after it rises by at most
    // up, so it stays within the stack and its guard slots above. With 64 guard slots and up =
    // 100, the limit is 36 below the stack size; with up at most 64, it is the stack size itself.
    int64_t valueLimit = std::min<int64_t>(ScriptProgram::kValueStackSize,
                                           int64_t(ScriptProgram::kValueStackSize) +
                                               ScriptProgram::kValueStackGuardAbove - values.up);
    int64_t stringLimit = std::min<int64_t>(ScriptProgram::kStringStackSize,
                                            int64_t(ScriptProgram::kStringStackSize) +
                                                ScriptProgram::kStringStackGuardAbove - texts.up);
    // Falls are held to the guard slots below, since a stretch may start at 0. A limit under half
    // the stack means excursions too large to accept.
    if (values.down >= ScriptProgram::kValueStackGuardBelow ||
        texts.down >= ScriptProgram::kStringStackGuardBelow ||
        valueLimit < ScriptProgram::kValueStackSize / 2 ||
        stringLimit < ScriptProgram::kStringStackSize / 2) {
        message = "Bytecode error, the program uses its stacks in a way the compiler never produces";
        return nullptr;
    }
    cache->valueLimit = static_cast<int32_t>(valueLimit);
    cache->stringLimit = static_cast<int32_t>(stringLimit);

    // ---- decoded instructions ----
    cache->code.reset(new FastInstruction[n + 1]);
    // Decodes n + 1 records, so the record at index n, which PossibleOpcodes does not track, gets
    // a handler as well.
    for (uint32_t i = 0; i <= n; ++i) {
        const Instruction& ins = p.instructions[i];
        bool command = ins.opcode >= Bytecode::kFirstCommandOpcode && ins.opcode <= Bytecode::kMaxOpcode;
        // A command record carries its opcode in a so the shared command handler can tell commands
        // apart. Other records carry their operand.
        cache->code[i] = {cache->HandlerOf(ins.opcode), command ? ins.opcode : ins.a, ins.b};
    }
    // compareSlot keeps the fused handler chosen at each index, 0 where there is none, for the
    // jump pass below.
    std::vector<uint32_t> compareSlot(fuse ? n : 0, 0);
    for (uint32_t i = 0; fuse && i < n; ++i) {
        // b starts as the instruction's own operand, so handlers that take no constant keep it.
        int32_t b = p.instructions[i].b;
        bool divisor = false;
        if (uint32_t fused = FusedHandler(p, possible, i, b, divisor)) {
            cache->code[i].handler = labels[fused];
            cache->code[i].b = b;
            // The divide instruction reads no operands: its record holds the reciprocal.
            if (divisor) StoreReciprocal(cache->code[i + 1], RunOps::Reciprocal(b));
            compareSlot[i] = fused;
        }
    }
    // A jump straight to a fused compare and branch takes its test along.
    for (uint32_t i = 0; fuse && i < n; ++i) {
        const Instruction& ins = p.instructions[i];
        if (ins.opcode != kJump || possible[i].size() != 1 || ins.a < 0 || static_cast<uint32_t>(ins.a) >= n)
            continue;
        uint32_t slot = compareSlot[static_cast<uint32_t>(ins.a)];
        // There are 24 such handlers: four operand forms times six relations. The jump takes the
        // jump-compare handler at the same offset. Jumps a patch may change, or that lead anywhere
        // else, keep the plain jump.
        if (slot >= kFusedCompareGlobalConst && slot < kFusedCompareGlobalConst + 24)
            cache->code[i].handler = labels[kFusedJumpCompareGlobalConst + (slot - kFusedCompareGlobalConst)];
    }

    // ---- string constants, validated once ----
    cache->constants.reset(new Utf8String[p.stringCount ? p.stringCount : 1]);
    for (uint32_t i = 0; i < p.stringCount; ++i) cache->constants[i].Assign(p.strings[i].get());
    return cache;
}

} // namespace QEL
