// libFuzzer target: the bytecode loader on arbitrary bytes. Every input must be refused or loaded
// without reading or writing out of bounds, leaking, or exhausting memory.
#include "interpreter/bytecode_loader.h"
#include "foundation/app_errors.h"
#include "interpreter/bytecode_verifier.h"
#include "interpreter/script_program.h"
#include "platform/message_box.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {
void Silent(const char*, const char*, QEL::MessageBoxIcon) {}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QEL::SetErrorMode(0);
    QEL::SetMessageBoxProvider(&Silent);
    // Keep single inputs far below the fuzzer's memory limit: the allocator keeps what earlier
    // inputs freed, and sanitizer redzones roughly double the cost of small objects.
    QEL::SetGlobalMemoryLimit(8u << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto program = std::make_unique<QEL::ScriptProgram>();
    QEL::PreloadBytecodeFromMemory(*program, data, size);
    program->UnloadProgram();
    QEL::LoadBytecodeFromMemory(*program, data, size);
    return 0;
}
