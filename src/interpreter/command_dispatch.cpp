#include "commands/command_handlers.h"
#include "interpreter/command_call.h"

#include <array>
#include <cstdint>
#include <type_traits>

namespace QEL {
namespace {

// CallCommand of every command opcode, generated from the manifest; null for the other indices.
constexpr std::array<CommandThunk, 2296> kThunkTable = [] {
    std::array<CommandThunk, 2296> table{};
#define QEL_COMMAND(opcode, key, result, args, group)                                                        \
    if constexpr ((opcode) > 0) table[opcode] = &CallCommand<&key>;
#include "commands/command_list.inc"
#undef QEL_COMMAND
    return table;
}();

enum class ResultKind : uint8_t { None, Int, Float, Text };

template <class R>
constexpr ResultKind ResultKindOf() {
    if constexpr (std::is_same_v<R, int>) return ResultKind::Int;
    if constexpr (std::is_same_v<R, float>) return ResultKind::Float;
    if constexpr (std::is_same_v<R, char*>) return ResultKind::Text;
    return ResultKind::None;
}

constexpr std::array<ResultKind, 2296> kResultKinds = [] {
    std::array<ResultKind, 2296> table{};
#define QEL_COMMAND(opcode, key, result, args, group)                                                        \
    if constexpr ((opcode) > 0) table[opcode] = ResultKindOf<result>();
#include "commands/command_list.inc"
#undef QEL_COMMAND
    return table;
}();

} // namespace

const CommandThunk* const kCommandThunks = kThunkTable.data();

void PushRefusedResult(ScriptProgram& program) {
    const int32_t failed = program.programCounter - 1;
    if (!program.instructions || failed < 0 || static_cast<uint32_t>(failed) >= program.instructionCount)
        return;
    const int32_t opcode = program.instructions[failed].opcode;
    if (opcode < 0 || opcode >= static_cast<int32_t>(kResultKinds.size())) return;
    switch (kResultKinds[static_cast<uint32_t>(opcode)]) {
    case ResultKind::Int:
        program.PushInt(0);
        break;
    case ResultKind::Float:
        program.PushFloat(0.0f);
        break;
    case ResultKind::Text:
        program.stringStack[program.stringStackPointer++].Clear();
        break;
    case ResultKind::None:
        break;
    }
}

} // namespace QEL
