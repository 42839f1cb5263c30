#pragma once
// Shared helpers of the interpreter tests: capturing reported errors and warnings, and loading
// programs built with the BytecodeWriter through the real loader.

#include "bcasm/bytecode_writer.h"
#include "foundation/app_errors.h"
#include "interpreter/bytecode_loader.h"
#include "interpreter/script_program.h"
#include "support/captured_reports.h"

#include <memory>
#include <string>
#include <vector>

namespace QELTest {

// The program is large (fixed stacks): keep it on the heap.
inline std::unique_ptr<QEL::ScriptProgram> NewProgram() {
    return std::make_unique<QEL::ScriptProgram>();
}

inline int Load(QEL::ScriptProgram& program, const QEL::BytecodeWriter& writer) {
    std::string bytes = writer.Build();
    return QEL::LoadBytecodeFromMemory(program, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

inline int Load(QEL::ScriptProgram& program, const std::string& bytes) {
    return QEL::LoadBytecodeFromMemory(program, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// A writer holding one end instruction: the smallest program that loads.
inline QEL::BytecodeWriter MinimalProgram() {
    QEL::BytecodeWriter w;
    w.includeFiles.push_back("main.qel");
    w.Emit(174, 0, 0, 1, 0);
    return w;
}

} // namespace QELTest
