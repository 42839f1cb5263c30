// Digest throughput over a memory-block-sized buffer and the cost of one noise sample.
#include "foundation/noise.h"
#include "foundation/sha.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace QEL;

namespace {

// Byte i is i * 131 + 7 cut to its low eight bits, so the input is varied but the same on every
// run; for example index 1 gives 138 and index 2 gives 269 - 256 = 13.
std::vector<unsigned char> Input(size_t n) {
    std::vector<unsigned char> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(i * 131 + 7);
    return bytes;
}

// The returned text is freed with delete[] by the unique_ptr on every iteration, so the cost of
// that free is timed along with the digest.
template <char* (*Digest)(const unsigned char*, uint32_t)>
void BM_Digest(benchmark::State& state) {
    const std::vector<unsigned char> bytes = Input(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        std::unique_ptr<char[]> text(Digest(bytes.data(), static_cast<uint32_t>(bytes.size())));
        benchmark::DoNotOptimize(text.get());
    }
    // The bytes processed are the iterations times the buffer size, so the report reads as
    // throughput over 1 MiB inputs.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK_TEMPLATE(BM_Digest, Sha1Text)->Arg(1 << 20);
BENCHMARK_TEMPLATE(BM_Digest, Sha256Text)->Arg(1 << 20);
BENCHMARK_TEMPLATE(BM_Digest, Sha512Text)->Arg(1 << 20);

void BM_Noise2D(benchmark::State& state) {
    // Each call moves the point by 0.013 and scales the other axes by 0.7 and 1.3, so no two
    // samples share coordinates.
    float x = 0.1f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Noise2D(x, x * 0.7f));
        x += 0.013f;
    }
}
BENCHMARK(BM_Noise2D);

void BM_Noise3D(benchmark::State& state) {
    float x = 0.1f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Noise3D(x, x * 0.7f, x * 1.3f));
        x += 0.013f;
    }
}
BENCHMARK(BM_Noise3D);

void BM_Fractal3D8Octaves(benchmark::State& state) {
    // The settings and the octave count stay the same on every call; only the sample point moves.
    const NoiseSettings settings = {0.5f, 1.0f, 2.0f, 0.5f};
    float x = 0.1f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Fractal3D(settings, 8, x, x * 0.7f, x * 1.3f));
        x += 0.013f;
    }
}
BENCHMARK(BM_Fractal3D8Octaves);

} // namespace

BENCHMARK_MAIN();
