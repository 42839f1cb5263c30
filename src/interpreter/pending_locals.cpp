// Frees the type and array locals of the calls still pending when a program is unloaded: a
// program stopped by an error, the end instruction, the debugger or a spent slice never ran its
// functions' FREELTYPE/FREELARRAY. Nothing is recorded per call; the frames are walked and each
// function's code tells which of its slots hold such locals.

#include "interpreter/call_frames.h"
#include "interpreter/core_opcodes.h"
#include "interpreter/script_program.h"

#include <algorithm>
#include <vector>

namespace QEL {
namespace {

constexpr int32_t Op(std::string_view mnemonic) {
    return FindCoreOpcodeByMnemonic(mnemonic);
}
constexpr int32_t kReserve = Op("RESERVE");
constexpr int32_t kNewLocalType = Op("NEWLTYPE");
constexpr int32_t kNewLocalArray = Op("NEWLARRAY");

enum class LocalKind : uint8_t { Type, Array };

struct OwnedLocal {
    int32_t offset; // from the frame pointer
    LocalKind kind;
};

// The slots of a function's frame that its NEWLTYPE and NEWLARRAY fill, found by following its
// code from the entry (jumps, case tests and gosubs, not into the functions it calls) up to its
// returns. Only slots its entry RESERVE cleared count: RESERVE zeroes whole slots, so one whose
// local is not made yet (or was freed, which nulls it) reads null. A slot made as both kinds is
// left alone.
std::vector<OwnedLocal> FindOwnedLocals(const ScriptProgram& p, int32_t entry) {
    std::vector<OwnedLocal> found;
    const uint32_t n = p.instructionCount;
    if (entry < 0 || static_cast<uint32_t>(entry) >= n || p.instructions[entry].opcode != kReserve)
        return found;
    const int32_t reserved = p.instructions[entry].a;

    std::vector<bool> seen(n, false);
    std::vector<uint32_t> pending{static_cast<uint32_t>(entry)};
    auto follow = [&](int64_t index) {
        if (index >= 0 && index < n && !seen[static_cast<uint32_t>(index)])
            pending.push_back(static_cast<uint32_t>(index));
    };
    auto label = [&](int32_t number) {
        if (number >= 0 && static_cast<uint32_t>(number) < p.labelCount && p.labels) follow(p.labels[number]);
    };
    while (!pending.empty()) {
        uint32_t i = pending.back();
        pending.pop_back();
        if (seen[i]) continue;
        seen[i] = true;
        const Instruction& instruction = p.instructions[i];
        switch (instruction.opcode) {
        case kNewLocalType:
        case kNewLocalArray:
            if (instruction.a >= 3 && instruction.a < 3 + reserved)
                found.push_back({instruction.a,
                                 instruction.opcode == kNewLocalType ? LocalKind::Type : LocalKind::Array});
            break;
        case Op("RETFUNC"):
        case Op("RETURN"):
        case Op("END"):
        case Op("ILLEGAL"):
        case Op("BADCONTINUE"):
        case Op("BADEXIT"):
        case Op("BADEXITFUNCTION"):
            continue;
        case Op("JMP"):
            follow(instruction.a);
            continue;
        case Op("JMPLABEL"):
            label(instruction.a);
            continue;
        case Op("JNZ"):
        case Op("JZ"):
        case Op("CASEINT"):
        case Op("CASEFLOAT"):
        case Op("CASESTR"):
            follow(instruction.a);
            break;
        case Op("GOSUB"):
            label(instruction.a);
            break;
        default:
            break;
        }
        follow(int64_t{i} + 1);
    }

    std::sort(found.begin(), found.end(), [](const OwnedLocal& a, const OwnedLocal& b) {
        return a.offset != b.offset ? a.offset < b.offset : a.kind < b.kind;
    });
    found.erase(std::unique(found.begin(), found.end(),
                            [](const OwnedLocal& a, const OwnedLocal& b) {
                                return a.offset == b.offset && a.kind == b.kind;
                            }),
                found.end());
    std::vector<OwnedLocal> owned;
    for (size_t k = 0; k < found.size(); ++k) {
        bool twoKinds = (k > 0 && found[k - 1].offset == found[k].offset) ||
                        (k + 1 < found.size() && found[k + 1].offset == found[k].offset);
        if (!twoKinds) owned.push_back(found[k]);
    }
    return owned;
}

} // namespace

void ScriptProgram::FreePendingLocals() {
    if (!instructions || framePointer < 0) return;
    struct Layout {
        int32_t entry;
        std::vector<OwnedLocal> locals;
    };
    std::vector<Layout> layouts; // by function entry: recursion repeats a few functions
    // A frame's slots lie below the frame inside it (the innermost: below the stack pointer).
    int32_t top = std::min(valueStackPointer, kValueStackSize);
    CallFrameWalker walker(*this);
    CallFrame frame;
    while (walker.Next(frame)) {
        const int32_t entry = instructions[frame.callIndex].a;
        auto layout =
            std::find_if(layouts.begin(), layouts.end(), [&](const Layout& l) { return l.entry == entry; });
        if (layout == layouts.end())
            layout = layouts.insert(layouts.end(), {entry, FindOwnedLocals(*this, entry)});
        for (const OwnedLocal& local : layout->locals) {
            if (frame.frame + local.offset >= top) continue;
            StackSlot& slot = valueStack[frame.frame + local.offset];
            if (local.kind == LocalKind::Type && slot.type) {
                FreeTypeInstance(slot.type);
                delete slot.type;
            } else if (local.kind == LocalKind::Array && slot.array) {
                FreeArray(slot.array);
                delete slot.array;
            }
            slot.pointer = nullptr;
        }
        top = frame.frame;
    }
}

} // namespace QEL
