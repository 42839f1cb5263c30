// Reading text files line by line through cFile against std::getline on the same file.
// Argument: line length in bytes. The file (about 8 MB) lies in a temporary folder and is opened
// with a "raw:" path, so no read or write folder is built.
#include "foundation/file.h"
#include "foundation/utf8_string.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

constexpr size_t kFileBytes = 8 << 20;

std::string MakeFile(size_t lineLength) {
    const char* base = std::getenv("TMPDIR");
    std::string path = std::string(base && *base ? base : "/tmp") + "/qelbench-lines-" +
                       std::to_string(getpid()) + "-" + std::to_string(lineLength) + ".txt";
    std::ofstream out(path, std::ios::binary);
    std::string line(lineLength, 'x');
    line += "\r\n";
    for (size_t written = 0; written < kFileBytes; written += line.size()) out << line;
    return path;
}

void BM_ReadLine(benchmark::State& state) {
    std::string path = MakeFile(static_cast<size_t>(state.range(0)));
    std::string name = "raw:" + path;
    QEL::Utf8String text;
    size_t lines = 0;
    for (auto _ : state) {
        QEL::cFile file;
        file.OpenToRead(name.c_str());
        while (!file.IsEOF()) {
            file.ReadLine(text);
            ++lines;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
    state.counters["lines"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
    std::remove(path.c_str());
}

void BM_StdGetline(benchmark::State& state) {
    std::string path = MakeFile(static_cast<size_t>(state.range(0)));
    std::string line;
    size_t lines = 0;
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        while (std::getline(in, line)) ++lines;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
    state.counters["lines"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
    std::remove(path.c_str());
}

} // namespace

BENCHMARK(BM_ReadLine)->Arg(40)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdGetline)->Arg(40)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
