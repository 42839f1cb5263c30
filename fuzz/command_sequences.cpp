// libFuzzer target: random command sequences with hostile arguments (command_generator.h), run by
// the real interpreter on an engine started without a window (render mode 3). The input chooses
// the error mode (0 or 1), creation commands whose IDs are kept in globals, then calls of any
// command on those IDs or on hostile constants; texts name a sprite sheet, a file the program may
// delete and a missing one, and stretches of the program may run in error mode 2. No command may
// crash, hang, end the program (a command that throws outside those stretches or makes the run fail
// is a fault) or leak: each input ends with the master reset, after which nothing it made may be
// left unreachable.
// rendered_command_sequences.cpp runs the same programs on OpenGL 2 with frames between the calls.
#include "command_generator.h"

#include "engine/engine_startup.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QELFuzz::PrepareEngineProcess("qel-fuzz-commands");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    QEL::StartEngine(nullptr, 3, 0);
    QEL::ResetEngineDefaults();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QELFuzz::GeneratorOptions options;
    options.mediaFiles = true;
    options.errorStretches = true;
    QELFuzz::RunGeneratedProgram(data, size, options);
    return 0;
}
