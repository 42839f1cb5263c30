// The engine's QR encoder against libqrencode's QRcode_encodeString on the same texts: versions
// 1, 10, 25 and 40 filled with mixed-case 8-bit text at levels L and H. Goal: at most 1.0 x the
// library's time per symbol.
#include "scene2d/qr_encoder.h"

#include <benchmark/benchmark.h>
#include <qrencode.h>

#include <string>

namespace {

// The longest text of the pattern that the version holds at the level (8-bit mode throughout).
std::string TextFor(int version, int level) {
    static const std::string pattern = "The quick brown fox jumps over the lazy dog; ";
    std::uint8_t modules[QEL::kQRResultBytes];
    std::string text;
    for (int length = 1;; ++length) {
        std::string next;
        for (int i = 0; i < length; ++i) next += pattern[std::size_t(i) % pattern.size()];
        if (QEL::EncodeQRSymbol(level, version, next.c_str(), length, modules) < 0) return text;
        text = next;
    }
}

QRecLevel LibraryLevel(int level) {
    return level == 0 ? QR_ECLEVEL_L : QR_ECLEVEL_H;
}

void Engine(benchmark::State& state) {
    const int version = static_cast<int>(state.range(0));
    const int level = static_cast<int>(state.range(1));
    const std::string text = TextFor(version, level);
    std::uint8_t modules[QEL::kQRResultBytes];
    for (auto _ : state) {
        const int side =
            QEL::EncodeQRSymbol(level, version, text.c_str(), static_cast<int>(text.size()), modules);
        benchmark::DoNotOptimize(side);
        benchmark::DoNotOptimize(modules);
    }
}

void Library(benchmark::State& state) {
    const int version = static_cast<int>(state.range(0));
    const int level = static_cast<int>(state.range(1));
    const std::string text = TextFor(version, level);
    for (auto _ : state) {
        QRcode* code = QRcode_encodeString(text.c_str(), version, LibraryLevel(level), QR_MODE_8, 1);
        if (!code || code->version != version) {
            state.SkipWithError("the library chose another version");
            QRcode_free(code);
            break;
        }
        benchmark::DoNotOptimize(code->data);
        QRcode_free(code);
    }
}

void Arguments(benchmark::internal::Benchmark* b) {
    for (int version : {1, 10, 25, 40})
        for (int level : {0, 3}) b->Args({version, level});
}

BENCHMARK(Engine)->Apply(Arguments);
BENCHMARK(Library)->Apply(Arguments);

} // namespace

BENCHMARK_MAIN();
