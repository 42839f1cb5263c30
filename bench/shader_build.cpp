// Shader building for the Vulkan back end: every built-in shader and 50 generated lighting
// variants converted from the engine dialect, compiled to SPIR-V and reflected in-process, against
// glslangValidator -V (glslang-tools) compiling the same converted texts from files. Goal: at most
// half its time. Prints one comparison (both sides in the same run, wall time), then runs the
// Google Benchmark case of the in-process build.
#include "foundation/app_errors.h"
#include "renderer/builtin_shader_sources.h"
#include "renderer/generated_shaders.h"
#include "renderer/vulkan/vulkan_glsl.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One vertex text and one pixel text, converted, compiled and counted together as one shader pair.
struct Pair {
    std::string vertex;
    std::string pixel;
};

// The twelve listed built-in pairs come first and the 50 generated variants are appended after
// them, which is why main reports size minus 50 as the built-in count.
std::vector<Pair> Sources() {
    using namespace QEL;
    std::vector<Pair> pairs = {
        {DefaultColorVertexSource(), DefaultColorPixelSource()},
        {SpriteVertexShaderSource(), DefaultTexColorPixelSource()},
        {SpriteVertexShaderSource(), DefaultFontPixelSource(ShaderDialect::Vulkan)},
        {QuadVertexShaderSource(), DefaultQuadPixelSource()},
        {ShadowVertexSource(), ShadowPixelSource()},
        {ShadowAlphaMaskVertexSource(), ShadowAlphaMaskPixelSource()},
        {ShadowBoneVertexSource(30, false), ShadowPixelSource()},
        {ShadowBoneVertexSource(30, true), ShadowAlphaMaskPixelSource()},
        {ParticlesTexVertexSource(), ParticlesTexPixelSource()},
        {ParticlesColorVertexSource(), ParticlesColorPixelSource()},
        {SkyBoxVertexSource(ShaderDialect::Vulkan), SkyBoxPixelSource()},
        {SkyBoxSunVertexSource(ShaderDialect::Vulkan), SkyBoxSunPixelSource()},
    };
    // Every variant shares this one mesh feature set (lit, with UVs, first stage, object fog);
    // only the lighting settings and variant arguments change from one iteration to the next.
    MeshShaderFeatures mesh;
    mesh.lit = mesh.uv = mesh.stage[0] = mesh.objectFog = true;
    ShaderLightingSettings settings;
    settings.fogMode = 1;
    // The settings cycle with i: for example, i = 13 gives shadow mapping mode 1, smoothing 3,
    // variant arguments 4 and 3, and a shadow flag of 1 because the mode is nonzero.
    for (int i = 0; i < 50; ++i) {
        settings.shadowMappingMode = i % 4;
        settings.shadowSmoothing = i % 5;
        // The base texts are regenerated each iteration because the settings they depend on change
        // every time.
        GeneratedShaderTexts base = GenerateMeshShaderTexts(mesh, settings, ShaderDialect::Vulkan);
        GeneratedShaderTexts variant = GenerateLightingVariantTexts(
            base.vertex, base.pixel, base.flags, i % 9, i % 5, settings.shadowMappingMode ? 1 : 0, 0,
            settings, ShaderDialect::Vulkan);
        pairs.push_back({variant.vertex, variant.pixel});
    }
    return pairs;
}

// Runs once, outside any timing, so the validator compiles exactly the texts the in-process build
// produces; a failed conversion ends the program with status 1 rather than dropping a pair.
std::vector<Pair> Converted(const std::vector<Pair>& sources) {
    std::vector<Pair> out;
    for (const Pair& p : sources) {
        Pair c;
        if (!QEL::AddLayoutDefinitions(p.vertex.c_str(), p.pixel.c_str(), &c.vertex, &c.pixel, "v", "p")) {
            std::fprintf(stderr, "conversion failed\n");
            std::exit(1);
        }
        out.push_back(c);
    }
    return out;
}

// Converted, compiled and reflected; the words' total keeps the work from being dropped.
size_t BuildInProcess(const std::vector<Pair>& sources) {
    size_t words = 0;
    for (const Pair& p : sources) {
        std::string vertex, pixel, log;
        QEL::AddLayoutDefinitions(p.vertex.c_str(), p.pixel.c_str(), &vertex, &pixel, "v", "p");
        // Both stages of every pair are compiled; a failed compile prints glslang's log and ends
        // the program, so the total never counts a partial build.
        for (auto stage : {QEL::SpirvStage::Vertex, QEL::SpirvStage::Pixel}) {
            std::vector<std::uint32_t> code;
            if (!QEL::CompileGLSLToSPIRV(stage, stage == QEL::SpirvStage::Vertex ? vertex : pixel, &code,
                                         &log)) {
                std::fprintf(stderr, "compile failed: %s\n", log.c_str());
                std::exit(1);
            }
            QEL::SpirvReflection reflection;
            int error = 0;
            QEL::ReflectSPIRV(code.data(), code.size(), &reflection, &error);
            words += code.size() + reflection.bindings.size();
        }
    }
    return words;
}

// The files are written before the clock starts, so only the compiler runs are timed, one process
// per stage: pair 3, for example, becomes s3.vert and s3.frag, compiled to s3.vert.spv and
// s3.frag.spv.
double BuildWithValidator(const std::vector<Pair>& converted, const std::string& folder) {
    std::vector<std::string> files;
    for (size_t i = 0; i < converted.size(); ++i) {
        for (int s = 0; s < 2; ++s) {
            std::string file = folder + "/s" + std::to_string(i) + (s ? ".frag" : ".vert");
            // The temporary stream is closed at the end of the statement, so each file is complete
            // before any validator run reads it.
            std::ofstream(file) << (s ? converted[i].pixel : converted[i].vertex);
            files.push_back(file);
        }
    }
    auto start = Clock::now();
    for (const std::string& file : files) {
        std::string command =
            "glslangValidator -V --target-env vulkan1.0 -o " + file + ".spv " + file + " >/dev/null";
        // A nonzero status from the shell or the validator ends the program, so the figure never
        // covers a partial build.
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "glslangValidator failed on %s\n", file.c_str());
            std::exit(1);
        }
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_ShaderBuildInProcess(benchmark::State& state) {
    std::vector<Pair> sources = Sources();
    for (auto _ : state) benchmark::DoNotOptimize(BuildInProcess(sources));
    // Items are shader pairs, so the reported rate is pairs built per second.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sources.size()));
}
BENCHMARK(BM_ShaderBuildInProcess)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    std::vector<Pair> sources = Sources();
    std::vector<Pair> converted = Converted(sources);
    char folder[] = "/tmp/qel-shader-bench-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    BuildInProcess(sources); // glslang's one-time start-up is not part of a build
    auto start = Clock::now();
    // The second, timed run sees the same sources as the warm-up, so only steady-state building is
    // measured.
    BuildInProcess(sources);
    double ours = std::chrono::duration<double>(Clock::now() - start).count();
    double theirs = BuildWithValidator(converted, folder);
    // Removes the folder along with every .spv the validator wrote.
    std::system((std::string("rm -rf ") + folder).c_str());
    std::printf("%zu shader pairs (%zu built-in, 50 generated variants)\n", sources.size(),
                sources.size() - 50);
    std::printf("in-process convert + compile + reflect: %8.1f ms\n", ours * 1000.0);
    std::printf("glslangValidator -V on the converted texts: %8.1f ms\n", theirs * 1000.0);
    // A ratio below 1 means the in-process build was faster; 0.5 means twice as fast.
    std::printf("ratio: %.2f (goal: at most 0.5)\n", ours / theirs);
    // Google Benchmark is initialised only after the comparison is printed, so its command-line
    // flags affect only the registered case.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
