// A script deforming a 10,000-vertex mesh each frame: 10,000 SETMESHMEMBLOCKVERTEXPOSITION calls
// through the fast run loop, then SETOBJECTMESHFROMMEMBLOCK, against Lua 5.4 writing the same
// floats with string.pack into a table (bench/lua/mesh_deform.lua). The mesh rebuild uploads to
// the OpenGL 2 back end on the real driver when a display is there (run under xvfb-run), else
// it is timed without a renderer. Run without arguments it prints the comparison, then the
// Google Benchmark cases.
#include "bcasm/assembler.h"
#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "foundation/memblock.h"
#include "interpreter/bytecode_loader.h"
#include "interpreter/script_program.h"
#include "lua_runner.h"
#include "platform/gl_context.h"
#include "platform/window.h"
#include "renderer/opengl2/opengl2_renderer.h"
#include "renderer/shader.h"
#include "scene3d/object_table.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

using namespace QEL;

namespace {

// Object 1 holds the grid; memblock 2 holds the copy of its mesh that the script writes into.
constexpr int kObject = 1;
constexpr int kBlock = 2;

// Writes vertex i of memblock 2 (the literal 2 must stay equal to kBlock) as (x, x * 0.5, 1), with
// x growing by 0.001 each step; vertex 1000, for example, gets about (1.0, 0.5, 1).
const char* kDeform = R"(
.int i
.float x
        PUSHINT 0
        STOREGINT i
        PUSHFLOAT 0
        STOREGFLOAT x
top:    LOADGINT i
        PUSHINT 10000
        LTI
        JZ done
        PUSHINT 2
        LOADGINT i
        LOADGFLOAT x
        LOADGFLOAT x
        PUSHFLOAT 0.5
        MULF
        PUSHFLOAT 1
        SETMESHMEMBLOCKVERTEXPOSITION_0_L_L_F_F_F
        PUSHFLOAT 0.001
        ADDGFLOAT x
        PUSHINT 1
        ADDGINT i
        JMP top
done:   END
)";

// Process CPU time, so work on any thread of the process is counted too.
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Stores the value in native byte order; memcpy lets the offset be unaligned.
void Put32(unsigned char* at, std::uint32_t value) {
    std::memcpy(at, &value, 4);
}

// A 100 x 100 grid with position, normal and uv, indexed, made into object 1; its mesh copied
// into memblock 2.
bool MakeGrid() {
    // 100 x 100 vertices make 99 x 99 quads of 6 indices each, so 58,806 indices. Each attribute
    // record is a 4-byte head plus its name field (12, 8 and 4 bytes, 36 in all), and 8 floats per
    // vertex give a stride of 32. The total is 24 + 36 + 320,000 + 235,224 = 555,284 bytes.
    constexpr std::uint32_t n = 100, vertices = n * n, indices = (n - 1) * (n - 1) * 6;
    constexpr std::uint32_t records = 16 + 12 + 8, stride = 32;
    const std::uint32_t size = 24 + records + stride * vertices + 4 * indices;
    auto* block = new cMemblock(99, size);
    unsigned char* d = block->data;
    Put32(d, vertices);
    Put32(d + 4, indices);
    Put32(d + 8, 3);
    // Records start after the 24-byte head: byte 1 is the component count, byte 3 the name field's
    // length, and the name follows at 4. The next record starts 4 + length further on.
    unsigned char* r = d + 24;
    const struct {
        std::uint8_t components, length;
        const char* name;
    } attributes[] = {{3, 12, "position"}, {3, 8, "normal"}, {2, 4, "uv"}};
    for (const auto& a : attributes) {
        r[1] = a.components;
        r[3] = a.length;
        std::memcpy(r + 4, a.name, std::strlen(a.name));
        r += 4 + a.length;
    }
    // Vertex z * 100 + x lies at (x, 0, z) with normal (0, 1, 0), and its uv runs from 0 to 1
    // across the grid.
    auto* f = reinterpret_cast<float*>(r);
    for (std::uint32_t z = 0; z < n; ++z) {
        for (std::uint32_t x = 0; x < n; ++x) {
            const float v[8] = {float(x), 0, float(z), 0, 1, 0, x / 99.0f, z / 99.0f};
            std::memcpy(f, v, sizeof v);
            f += 8;
        }
    }
    auto* index = reinterpret_cast<unsigned char*>(f);
    // Two triangles per quad; the first quad gives 0, 100, 1 and 1, 100, 101.
    for (std::uint32_t z = 0; z + 1 < n; ++z) {
        for (std::uint32_t x = 0; x + 1 < n; ++x) {
            const std::uint32_t a = z * n + x;
            for (std::uint32_t k : {a, a + n, a + 1, a + 1, a + n, a + n + 1}) {
                Put32(index, k);
                index += 4;
            }
        }
    }
    // The hand-built block goes in as memblock 99, object 1 is made from it, and its mesh 1 is
    // copied out to memblock 2. The script therefore writes into the layout the engine produces
    // itself.
    GetMemblockTable().Insert(block, 99);
    CREATEOBJECTFROMMESHMEMBLOCK_0_L_L(kObject, 99);
    CREATEMEMBLOCKFROMOBJECTMESH_0_L_L_L(kBlock, kObject, 1);
    return GetObjectPtr(kObject) && FindMemblock(kBlock);
}

struct Display {
    NativeWindow* window = nullptr;
    OpenGL2Renderer* renderer = nullptr;
    // Returns false when there is no window or the window setup fails; the renderer is made active
    // only when both succeed, and otherwise the rebuild runs without one.
    bool Start() {
        window = CreateGLTestWindow(64, 64);
        if (!window) return false;
        renderer = new OpenGL2Renderer();
        renderer->Init();
        if (renderer->SetupWindow(nullptr, window, 64, 64) != 0) return false;
        renderer->Setup();
        SetActiveRenderer(renderer);
        return true;
    }
};

// Null when the text does not assemble (the error is printed) or the bytes do not load.
std::unique_ptr<ScriptProgram> LoadProgram(const char* text) {
    BytecodeWriter writer;
    std::string error;
    if (!AssembleBytecode(text, "bench.qel", writer, error)) {
        std::fprintf(stderr, "assembler: %s\n", error.c_str());
        return nullptr;
    }
    const std::string bytes = writer.Build();
    auto program = std::make_unique<ScriptProgram>();
    if (!LoadBytecodeFromMemory(*program, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
        return nullptr;
    return program;
}

// One frame's accessor loop: the CPU seconds of the run, or -1 on failure.
double RunDeform() {
    std::unique_ptr<ScriptProgram> program = LoadProgram(kDeform);
    if (!program) return -1;
    const double start = CpuSeconds();
    int result = 0;
    while (result == 0) result = program->RunProgram();
    const double seconds = CpuSeconds() - start;
    return result == 3 ? seconds : -1;
}

// Rebuilds mesh 1 of object 1 from memblock 2, uploading it when a renderer is active.
double RunRebuild() {
    const double start = CpuSeconds();
    SETOBJECTMESHFROMMEMBLOCK_0_L_L_L(kObject, 1, kBlock);
    return CpuSeconds() - start;
}

// Alternates 50 deform and rebuild frames and averages each. The ratio is Lua over ours, so 1.5 ms
// against 0.5 ms prints 3.00, and above 1 means ours is faster.
void PrintComparison(bool display) {
    constexpr int kFrames = 50;
    double deform = 0, rebuild = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
        const double seconds = RunDeform();
        if (seconds < 0) {
            std::printf("the accessor loop failed\n");
            return;
        }
        deform += seconds;
        rebuild += RunRebuild();
    }
    deform /= kFrames;
    rebuild /= kFrames;
    const double lua = RunLuaScript(QEL_BENCH_LUA_DIR, "mesh_deform.lua");
    std::printf("%-32s %12s %12s %10s\n", "per frame", "ours (ms)", "Lua (ms)", "Lua/ours");
    if (lua > 0) {
        std::printf("%-32s %12.3f %12.3f %10.2f\n", "10,000 vertex positions", deform * 1e3, lua * 1e3,
                    lua / deform);
    } else {
        std::printf("%-32s %12.3f %12s\n", "10,000 vertex positions", deform * 1e3, "failed");
    }
    std::printf("%-32s %12.3f   (%s)\n", "SETOBJECTMESHFROMMEMBLOCK", rebuild * 1e3,
                display ? "uploaded to OpenGL 2" : "no display: without a renderer");
    std::fflush(stdout);
}

// Each iteration reloads the program with timing paused, so the previous program is also freed
// outside the timed part.
void Deform(benchmark::State& state) {
    std::unique_ptr<ScriptProgram> program = LoadProgram(kDeform);
    for (auto _ : state) {
        state.PauseTiming();
        program = LoadProgram(kDeform);
        state.ResumeTiming();
        int result = 0;
        while (result == 0) result = program->RunProgram();
        if (result != 3) state.SkipWithError("the program failed");
    }
}
void Rebuild(benchmark::State& state) {
    // Rebuilds from whatever positions the last deform run left in memblock 2.
    for (auto _ : state) SETOBJECTMESHFROMMEMBLOCK_0_L_L_L(kObject, 1, kBlock);
}
BENCHMARK(Deform)->Unit(benchmark::kMicrosecond);
BENCHMARK(Rebuild)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    SetErrorMode(1);
    Display display;
    // The display is started before the grid is made, so with a display object 1 is created while
    // the OpenGL 2 renderer is active.
    const bool shown = display.Start();
    if (!MakeGrid()) {
        std::fprintf(stderr, "could not make the grid: %s\n", "see the reports above");
        return 1;
    }
    PrintComparison(shown);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
