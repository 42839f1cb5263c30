#include "commands/command_handlers.h"
#include "interpreter/command_call.h"

#include <array>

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

} // namespace

const CommandThunk* const kCommandThunks = kThunkTable.data();

} // namespace QEL
