// libFuzzer target: IDE set-variable and watch texts on a program paused inside a function that
// has locals of every kind, under globals of every kind, arrays of one to three dimensions and
// nested types. The input is an expression, a zero byte, and a value; every text must be assigned
// or refused without reading or writing out of bounds.
#include "debugger/watch_assign.h"
#include "bcasm/assembler.h"
#include "debugger/breakpoints.h"
#include "debugger/watches.h"
#include "foundation/app_errors.h"
#include "interpreter/bytecode_loader.h"
#include "interpreter/script_program.h"
#include "platform/message_box.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

const char* kProgram = R"(
.type Pos
.field x int
.field f float
.endtype
.type T
.field score int
.field title string
.field pos Pos
.field list int[3]
.field marks Pos[2, 2]
.endtype
.int score = 1
.float speed = 1.5
.str name = "x"
.array a int[10]
.array m float[2, 3]
.array cube string[1, 1, 1]
.array ts T[2]
.array empty int[-1]
.typevar t T
.function F f
.var p int -1
.var score int 3
.var s string 0
.var la int[] 4
.var lt T 5
.var far string 50
.endfunction
.file "main.qel"
PUSHINT 0
CALL f
POP
END
f: RESERVE 3, 1
.line 20
PUSHINT 9
STORELINT 3
RELEASE 3, 1
RETFUNC
)";

void Silent(const char*, const char*, QEL::MessageBoxIcon) {}
void Paused(QEL::ScriptProgram&, const char*, int) {}
void Pair(const char*, const char*) {}

std::unique_ptr<QEL::ScriptProgram> PausedProgram() {
    QEL::BytecodeWriter writer;
    std::string error;
    if (!QEL::AssembleBytecode(kProgram, "main.qel", writer, error)) std::abort();
    std::string bytes = writer.Build();
    auto program = std::make_unique<QEL::ScriptProgram>();
    if (QEL::LoadBytecodeFromMemory(*program, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) !=
        1)
        std::abort();
    QEL::AddBreakpoint(*program, "main.qel", 20);
    int result = 0;
    for (int i = 0; i < 100 && result == 0; ++i) result = program->RunProgramDebug(0);
    if (result != 2) std::abort();
    QEL::AddWatch(*program, "a");
    QEL::AddWatch(*program, "t.pos");
    QEL::AddWatch(*program, "");
    return program;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QEL::SetErrorMode(0);
    QEL::SetMessageBoxProvider(&Silent);
    QEL::InstallPausedAtHook(&Paused);
    QEL::InstallDebugLogHandler(&Pair);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::unique_ptr<QEL::ScriptProgram> program = PausedProgram();
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t split = input.find('\0');
    std::string expression = input.substr(0, split);
    std::string value = split == std::string::npos ? std::string() : input.substr(split + 1);
    for (int32_t frame : {0, 1}) {
        program->selectedFrame = frame;
        QEL::SetVariableFromIde(*program, expression.c_str(), value.c_str());
        QEL::Utf8String text;
        int consumed = 0;
        QEL::EvaluateWatch(*program, QEL::ResolveWatchScope(*program), expression.c_str(), text, consumed);
    }
    return 0;
}
