// Zip archives against Info-ZIP's tools on the same 100 MB data set (half text, half PNG images
// of noise): extracting an archive made by `zip` against `unzip -o -q`, and writing an archive of
// the files against `zip -q`. Both sides read and write the same temporary folder; the ratios are
// printed at the end (goals: at most 0.8 of unzip's time, at most 1.0 of zip's).
#include "foundation/app_errors.h"
#include "foundation/zip_archive.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

// Handed to posix_spawnp, so the tools run with this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kTextFiles = 50;       // 1 MB each
constexpr int kImageFiles = 25;      // about 2 MB each
// The raw image is 820 x 820 x 3 = 2,017,200 bytes plus one filter byte for each of the 820 rows.
// The data is random, so deflate hardly shrinks it.
constexpr unsigned kImageSide = 820; // RGB: 820 x 820 x 3 + filter bytes

// Keyed by the names passed to Record ("extract", "unzip", "write", "zip"); main reads these for
// the ratios.
std::map<std::string, double> g_seconds; // best time of each benchmark

struct DataSet {
    fs::path root;
    fs::path files;   // the source files
    fs::path archive; // made by zip
    std::vector<std::string> names;
};

uint32_t g_random = 12345;
// A linear congruential step, wrapping mod 2^32. The fixed seed makes the data set the same on
// every run.
uint32_t NextRandom() {
    g_random = g_random * 1664525u + 1013904223u;
    return g_random;
}

// Writes the most significant byte first: 820 = 0x334 becomes 00 00 03 34.
void PutBe32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift);
}

// The length counts only the data. The CRC covers the 4-byte type and the data but not the length,
// and `type` must hold at least 4 characters.
void PutChunk(std::string& out, const char* type, const std::string& data) {
    PutBe32(out, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    PutBe32(out, static_cast<uint32_t>(
                     crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// Each row is a filter byte 0 followed by 2,460 random bytes. Because 2,460 / 4 = 615, the min
// never trims for this side. The rows are zlib-compressed at level 6 into one IDAT chunk.
std::string NoisePng() {
    std::string rows;
    for (unsigned y = 0; y < kImageSide; ++y) {
        rows += '\0';
        for (unsigned x = 0; x < kImageSide * 3; x += 4) {
            uint32_t r = NextRandom();
            rows.append(reinterpret_cast<const char*>(&r), std::min(4u, kImageSide * 3 - x));
        }
    }
    std::vector<Bytef> packed(compressBound(static_cast<uLong>(rows.size())));
    uLongf packedSize = static_cast<uLongf>(packed.size());
    compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(rows.data()),
              static_cast<uLong>(rows.size()), 6);
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    PutBe32(header, kImageSide);
    PutBe32(header, kImageSide);
    // Bit depth 8, colour type 2 (RGB), and zero compression, filter and interlace methods.
    // Brace-initialising keeps the zero bytes, so the header is 5 bytes.
    header += std::string{8, 2, 0, 0, 0};
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", std::string(reinterpret_cast<const char*>(packed.data()), packedSize));
    PutChunk(png, "IEND", "");
    return png;
}

// Appends words until the text reaches 1 MiB (1,048,576 bytes), so it may overshoot by one word.
// About one separator in twelve is a newline.
std::string Text() {
    static const char* const kWords[] = {"player", "sprite", "engine",  "frame",  "image",
                                         "sound",  "zip",    "archive", "script", "value",
                                         "window", "text",   "the",     "of",     "and"};
    std::string text;
    while (text.size() < (1u << 20)) {
        text += kWords[NextRandom() % 15];
        text += (NextRandom() % 12 == 0) ? '\n' : ' ';
    }
    return text;
}

// Searches PATH for words[0] and waits for it to finish. Returns the exit status, or -1 if the
// spawn failed or the tool did not exit normally.
int RunTool(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Built once, on the first call from any benchmark before its timed loop, so making the files and
// the reference archive is never timed. The folder name carries the process ID, so concurrent runs
// do not share files.
DataSet& Data() {
    static DataSet data = [] {
        DataSet d;
        const char* base = std::getenv("TMPDIR");
        d.root = fs::path(base && *base ? base : "/tmp") / ("qelbench-zip-" + std::to_string(getpid()));
        d.files = d.root / "files";
        fs::create_directories(d.files);
        for (int i = 0; i < kTextFiles; ++i) d.names.push_back("text" + std::to_string(i) + ".txt");
        for (int i = 0; i < kImageFiles; ++i) d.names.push_back("image" + std::to_string(i) + ".png");
        for (const std::string& name : d.names) {
            std::ofstream(d.files / name, std::ios::binary) << (name.ends_with(".png") ? NoisePng() : Text());
        }
        d.archive = d.root / "zip-made.zip";
        // -j stores each file under its bare name, the same names BM_WriteZip gives its entries.
        std::vector<std::string> words = {"zip", "-q", "-j", d.archive.string()};
        for (const std::string& name : d.names) words.push_back((d.files / name).string());
        RunTool(words);
        return d;
    }();
    return data;
}

// Hands the measured time to Google Benchmark and keeps the smallest time seen under each name for
// the ratios in main.
void Record(benchmark::State& state, const char* name, double seconds) {
    state.SetIterationTime(seconds);
    auto it = g_seconds.find(name);
    if (it == g_seconds.end() || seconds < it->second) g_seconds[name] = seconds;
}

template <class F>
double Timed(F&& f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ExtractZip(benchmark::State& state) {
    DataSet& d = Data();
    const std::string out = (d.root / "ours").string();
    for (auto _ : state) {
        // The old output is removed outside Timed, so each pass extracts into an empty folder and
        // the removal is not counted.
        fs::remove_all(out);
        Record(state, "extract", Timed([&] {
                   QEL::ExtractZip(("raw:" + d.archive.string()).c_str(), ("raw:" + out).c_str(), nullptr);
               }));
    }
}

void BM_UnzipTool(benchmark::State& state) {
    DataSet& d = Data();
    const std::string out = (d.root / "unzip").string();
    for (auto _ : state) {
        fs::remove_all(out);
        // -o overwrites without asking, and -d names the destination folder.
        Record(state, "unzip", Timed([&] { RunTool({"unzip", "-o", "-q", d.archive.string(), "-d", out}); }));
    }
}

void BM_WriteZip(benchmark::State& state) {
    DataSet& d = Data();
    const std::string archive = (d.root / "ours.zip").string();
    for (auto _ : state) {
        // Removed first, so each pass writes a new archive instead of finding the last one.
        fs::remove(archive);
        Record(state, "write", Timed([&] {
                   QEL::ZipFile zip;
                   zip.Open(("raw:" + archive).c_str());
                   for (const std::string& name : d.names) {
                       zip.AddEntry(("raw:" + (d.files / name).string()).c_str(), name.c_str(), -1);
                   }
                   zip.Close();
               }));
    }
}

void BM_ZipTool(benchmark::State& state) {
    DataSet& d = Data();
    const std::string archive = (d.root / "tool.zip").string();
    std::vector<std::string> words = {"zip", "-q", "-j", archive};
    for (const std::string& name : d.names) words.push_back((d.files / name).string());
    for (auto _ : state) {
        // Without this removal zip would update the existing archive instead of writing a new one.
        // The argument list is built outside the loop, so only the spawn and zip's own work are
        // timed.
        fs::remove(archive);
        Record(state, "zip", Timed([&] { RunTool(words); }));
    }
}

} // namespace

// With manual time, the reported time is what Record set, which excludes the folder removals. Each
// case runs three times, and the best of the three goes into the ratios.
BENCHMARK(BM_ExtractZip)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_UnzipTool)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_WriteZip)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_ZipTool)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

int main(int argc, char** argv) {
    QEL::SetErrorMode(0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Each ratio is printed only when both of its benchmarks ran, since a filter may skip one. For
    // example, 0.4 s against 0.6 s prints 0.67.
    if (g_seconds.count("extract") && g_seconds.count("unzip")) {
        std::printf("extract / unzip: %.2f (goal at most 0.8)\n", g_seconds["extract"] / g_seconds["unzip"]);
    }
    if (g_seconds.count("write") && g_seconds.count("zip")) {
        std::printf("write / zip: %.2f (goal at most 1.0)\n", g_seconds["write"] / g_seconds["zip"]);
    }
    std::error_code ignored;
    // Errors in removing the folder are ignored.
    fs::remove_all(Data().root, ignored);
    return 0;
}
