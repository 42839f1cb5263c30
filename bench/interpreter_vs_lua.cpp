// The fast run loop against Lua 5.4 on the same algorithms: recursive fib(27), nested integer
// loops (3,000 x 3,000 with a multiply and a remainder), filling and sorting 1,000,000 integers,
// and building a string by 100,000 appends. Our programs are written in the assembler's text the
// way the compiler lays such code out; the Lua scripts (bench/lua/) time themselves with os.clock.
//
// The debug run loop (no breakpoints, no step) runs the same programs, against Lua with an empty
// line hook, the nearest thing Lua has to running under a debugger.
//
// Run without arguments it prints one comparison table (both sides measured in the same run, CPU
// time) and then the Google Benchmark cases of our side.
#include "bcasm/assembler.h"
#include "foundation/app_errors.h"
#include "interpreter/bytecode_loader.h"
#include "interpreter/script_program.h"
#include "lua_runner.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

namespace {

const char* kFib = R"(
.int n = 27
.int result
        PUSHINT 0
        LOADGINT n
        CALL fib
        POP
        STOREGINT result
        END
fib:    LOADLINT -1
        PUSHINT 2
        LTI
        JZ recurse
        LOADLINT -1
        STORELINT -2
        RETFUNC
recurse: PUSHINT 0
        LOADLINT -1
        PUSHINT 1
        SUBI
        CALL fib
        POP
        PUSHINT 0
        LOADLINT -1
        PUSHINT 2
        SUBI
        CALL fib
        POP
        ADDI
        STORELINT -2
        RETFUNC
)";

const char* kLoops = R"(
.int s
.int i
.int j
        PUSHINT 0
        STOREGINT s
        PUSHINT 1
        STOREGINT i
itop:   LOADGINT i
        PUSHINT 3000
        GTI
        JNZ iend
        PUSHINT 1
        STOREGINT j
jtop:   LOADGINT j
        PUSHINT 3000
        GTI
        JNZ jend
        LOADGINT s
        LOADGINT i
        LOADGINT j
        MULI
        ADDI
        PUSHINT 1000003
        MODI
        STOREGINT s
        PUSHINT 1
        ADDGINT j
        JMP jtop
jend:   PUSHINT 1
        ADDGINT i
        JMP itop
iend:   END
)";

const char* kSort = R"(
.array a int[999999]
.int i
        PUSHINT 0
        STOREGINT i
top:    LOADGINT i
        PUSHINT 999999
        GTI
        JNZ done
        LOADGARRAY a
        LOADGINT i
        LOADGINT i
        PUSHINT 2003
        MULI
        PUSHINT 1000003
        MODI
        ASETINT
        PUSHINT 1
        ADDGINT i
        JMP top
done:   LOADGARRAY a
        SORT 0
        END
)";

const char* kAppend = R"(
.str s
.int i
        PUSHINT 1
        STOREGINT i
top:    LOADGINT i
        PUSHINT 100000
        GTI
        JNZ done
        LOADGSTR s
        PUSHSTR "x"
        CONCAT
        STOREGSTR s
        PUSHINT 1
        ADDGINT i
        JMP top
done:   END
)";

struct Case {
    const char* name;
    const char* program;
    const char* script;
};
const Case kCases[] = {
    {"fib(27)", kFib, "fib.lua"},
    {"loops 3000x3000", kLoops, "loops.lua"},
    {"fill+sort 1e6", kSort, "sort.lua"},
    {"append 100000", kAppend, "append.lua"},
};

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::unique_ptr<QEL::ScriptProgram> LoadProgram(const char* text) {
    QEL::BytecodeWriter writer;
    std::string error;
    if (!QEL::AssembleBytecode(text, "bench.qel", writer, error)) {
        std::fprintf(stderr, "assembler: %s\n", error.c_str());
        return nullptr;
    }
    std::string bytes = writer.Build();
    auto program = std::make_unique<QEL::ScriptProgram>();
    if (!QEL::LoadBytecodeFromMemory(*program, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
        return nullptr;
    return program;
}

// Runs the program to its end; the CPU seconds of the run loop alone, or -1 on failure.
double RunOurs(const char* text, bool debug = false) {
    std::unique_ptr<QEL::ScriptProgram> program = LoadProgram(text);
    if (!program) return -1;
    double start = CpuSeconds();
    int result = 0;
    while (result == 0) result = debug ? program->RunProgramDebug(0) : program->RunProgram();
    double seconds = CpuSeconds() - start;
    return result == 3 ? seconds : -1;
}

// The seconds the Lua script reports for itself, or -1; with the hook, an empty function runs at
// every new line.
double RunLua(const char* script, bool lineHook = false) {
    return RunLuaScript(QEL_BENCH_LUA_DIR, script,
                        lineHook ? "-e 'debug.sethook(function() end, \"l\")'" : "");
}

void PrintComparison() {
    std::printf("%-18s %12s %12s %10s\n", "algorithm", "ours (ms)", "Lua (ms)", "ours/Lua");
    for (const Case& c : kCases) {
        double ours = RunOurs(c.program);
        double lua = RunLua(c.script);
        if (ours < 0 || lua <= 0) {
            std::printf("%-18s %12s %12s %10s\n", c.name, ours < 0 ? "failed" : "", lua <= 0 ? "failed" : "",
                        "");
            continue;
        }
        std::printf("%-18s %12.1f %12.1f %10.2f\n", c.name, ours * 1e3, lua * 1e3, ours / lua);
    }
    std::printf("\n%-18s %12s %12s %10s %14s %12s\n", "algorithm", "debug (ms)", "fast (ms)", "debug/fast",
                "Lua+hook (ms)", "debug/Lua+h");
    for (const Case& c : kCases) {
        double debug = RunOurs(c.program, true);
        double fast = RunOurs(c.program);
        double hooked = RunLua(c.script, true);
        if (debug < 0 || fast <= 0 || hooked <= 0) {
            std::printf("%-18s failed\n", c.name);
            continue;
        }
        std::printf("%-18s %12.1f %12.1f %10.2f %14.1f %12.2f\n", c.name, debug * 1e3, fast * 1e3,
                    debug / fast, hooked * 1e3, debug / hooked);
    }
    std::fflush(stdout);
}

void Run(benchmark::State& state, const char* text, bool debug) {
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<QEL::ScriptProgram> program = LoadProgram(text);
        state.ResumeTiming();
        int result = 0;
        while (result == 0) result = debug ? program->RunProgramDebug(0) : program->RunProgram();
        if (result != 3) state.SkipWithError("the program failed");
        state.PauseTiming();
        program.reset();
        state.ResumeTiming();
    }
}

void Ours(benchmark::State& state, const char* text) {
    Run(state, text, false);
}
void Debug(benchmark::State& state, const char* text) {
    Run(state, text, true);
}

BENCHMARK_CAPTURE(Ours, fib27, kFib)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, loops3000, kLoops)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, fillSort1e6, kSort)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, append100000, kAppend)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Debug, fib27, kFib)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Debug, loops3000, kLoops)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Debug, fillSort1e6, kSort)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Debug, append100000, kAppend)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QEL::SetErrorMode(1);
    PrintComparison();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
