#pragma once
// The text assembler of tools/bcasm (its format is described in tools/bcasm/README.md): turns a
// program text into a BytecodeWriter, and a loaded writer's instructions back into text.

#include "bcasm/bytecode_writer.h"

#include <string>

namespace QEL {

// Assembles the text; sourceName is the default include-file name. On failure returns false with
// "line N: reason" in error.
bool AssembleBytecode(const std::string& text, const std::string& sourceName, BytecodeWriter& out,
                      std::string& error);

// One instruction as assembler text, e.g. "PUSHINT 5" or "PRINT_0_S" (numeric operands).
std::string DisassembleInstruction(int32_t opcode, int32_t a, int32_t b);

} // namespace QEL
