#pragma once
// The two bytecode readers (format: docs/bytecode-format.md).
//
// PreloadBytecode reads the version, the header (company folder name, render mode) and the plugin
// section, loading the plugin libraries; it runs before the window exists. LoadBytecode reads the
// whole file and leaves the program ready to run; it skips the plugin section when plugins are
// already loaded. Both expect an empty program (constructed, or after UnloadProgram) apart from
// the plugins PreloadBytecode may have loaded, and both return 1 on success and 0 on failure.
// LoadBytecode shows every reason through ShowErrorMessage; what was built before a failure stays
// in the program until UnloadProgram.

#include <cstddef>
#include <cstdint>

namespace QEL {

class ScriptProgram;

// path: a script path, found by the read rules of cFile::OpenToRead.
int PreloadBytecode(ScriptProgram& program, const char* path);
int LoadBytecode(ScriptProgram& program, const char* path);

// The same readers over bytes already in memory (tests, fuzzing, received apps).
int PreloadBytecodeFromMemory(ScriptProgram& program, const uint8_t* data, size_t size);
int LoadBytecodeFromMemory(ScriptProgram& program, const uint8_t* data, size_t size);

} // namespace QEL
