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

// What a refused command leaves: PushResult of the result type's empty value (0, 0.0, an empty
// string); nothing for a command without a result.
template <class R>
void PushRefused(ScriptProgram& program) {
    if constexpr (std::is_same_v<R, int> || std::is_same_v<R, float> || std::is_same_v<R, char*>)
        CommandCallDetail::PushResult<R>(program, R{});
}

constexpr std::array<CommandThunk, 2296> kRefusedResults = [] {
    std::array<CommandThunk, 2296> table{};
#define QEL_COMMAND(opcode, key, result, args, group)                                                        \
    if constexpr ((opcode) > 0) table[opcode] = &PushRefused<result>;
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
    if (opcode < 0 || opcode >= static_cast<int32_t>(kRefusedResults.size())) return;
    if (const CommandThunk push = kRefusedResults[static_cast<uint32_t>(opcode)]) push(program);
}

} // namespace QEL
