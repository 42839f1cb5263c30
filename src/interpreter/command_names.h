#pragma once
// The command keys and their opcodes, straight from the manifest, without the handlers: what the
// assembler and disassembly need. The table with handler addresses is command_table.h.

#include <array>
#include <cstdint>
#include <string_view>

namespace QEL {

struct CommandName {
    std::string_view key;
    int32_t opcode; // 0 for the rows reached only by plugins
};

inline constexpr CommandName kCommandNames[] = {
#define QEL_COMMAND(opcode, key, result, args, group) {#key, opcode},
#include "commands/command_list.inc"
#undef QEL_COMMAND
};

inline constexpr uint32_t kCommandCount = sizeof(kCommandNames) / sizeof(kCommandNames[0]);

// The opcode of a command key (exact), or -1 when there is no such key; 0 for plugin-only keys.
constexpr int32_t FindCommandOpcode(std::string_view key) {
    for (const CommandName& c : kCommandNames)
        if (c.key == key) return c.opcode;
    return -1;
}

namespace CommandNameDetail {
inline constexpr auto kKeyByOpcode = [] {
    std::array<std::string_view, 2296> table{};
    for (const CommandName& c : kCommandNames)
        if (c.opcode > 0 && c.opcode < 2296) table[static_cast<uint32_t>(c.opcode)] = c.key;
    return table;
}();
} // namespace CommandNameDetail

// The key of a command opcode (176 to 2295), or empty.
constexpr std::string_view GetCommandKeyForOpcode(int32_t opcode) {
    if (opcode < 0 || opcode >= 2296) return {};
    return CommandNameDetail::kKeyByOpcode[static_cast<uint32_t>(opcode)];
}

} // namespace QEL
