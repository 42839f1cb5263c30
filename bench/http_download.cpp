// HTTP downloads from Python's http.server on loopback, against curl's command-line tool on the
// same files: a 200 MB file to a file, and a 95 MB file to memory (in-memory bodies stop at
// 100,000,000 bytes). The server listens on port 80, so it runs in a network namespace made here
// (root needed). Counters: MB/s through bytes_per_second, and for the file mode the growth of the
// process's peak resident size over the runs (flat when the body is streamed to disk).
#include "net/http_connection.h"
#include "platform/http_client.h"

#include "support/child_process.h"
#include "support/net_namespace.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr std::size_t kFileBytes = 200u << 20;
constexpr std::size_t kMemoryBytes = 95u << 20;

struct Server {
    NetTest::NamespacePair pair{false};
    QELTest::TempDir folder;
    std::unique_ptr<QELTest::ChildProcess> process;
    bool ok = false;

    Server() {
        if (!pair.Ok()) return;
        std::string block(1 << 20, 'q');
        for (auto [name, size] : {std::pair{"file.bin", kFileBytes}, std::pair{"memory.bin", kMemoryBytes}}) {
            std::ofstream out(folder / name, std::ios::binary);
            for (std::size_t i = 0; i < size; i += block.size())
                out.write(block.data(), std::streamsize(block.size()));
        }
        process = std::make_unique<QELTest::ChildProcess>(
            std::vector<std::string>{"ip", "netns", "exec", pair.Name(0), "python3", "-m", "http.server",
                                     "80", "--bind", "127.0.0.1", "--directory", folder.Path()},
            std::vector<std::string>{"PATH=/usr/bin:/bin"}, folder / "server.log");
        // Up when curl gets a file from it (bounded).
        for (int i = 0; i < 200 && !ok; ++i) {
            ok = Curl("memory.bin", "/dev/null") == 0;
            if (!ok) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    int Curl(const std::string& name, const std::string& out) const {
        const std::string command = "ip netns exec " + pair.Name(0) + " curl -s --noproxy '*' -o " + out +
                                    " http://127.0.0.1/" + name;
        return std::system(command.c_str());
    }
};

Server& TheServer() {
    static Server server;
    return server;
}

long PeakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_CurlTool(benchmark::State& state, const char* name, std::size_t bytes) {
    Server& server = TheServer();
    if (!server.ok) {
        state.SkipWithError("no server (network namespaces need root)");
        return;
    }
    for (auto _ : state) {
        if (server.Curl(name, server.folder / "curl.out") != 0) state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_CurlToolFile(benchmark::State& state) {
    BM_CurlTool(state, "file.bin", kFileBytes);
}

void BM_CurlToolMemorySize(benchmark::State& state) {
    BM_CurlTool(state, "memory.bin", kMemoryBytes);
}

void BM_GetFileToFile(benchmark::State& state) {
    Server& server = TheServer();
    if (!server.ok) {
        state.SkipWithError("no server (network namespaces need root)");
        return;
    }
    const std::string target = "raw:" + (server.folder / "ours.out");
    const long before = PeakRssKb();
    for (auto _ : state) {
        bool done = false;
        server.pair.RunIn(0, [&] {
            QEL::cHTTPConnection connection;
            if (!connection.Connect("127.0.0.1", 0, nullptr, nullptr)) return;
            if (!connection.GetFile("/file.bin", target.c_str(), nullptr)) return;
            while (!connection.GetFileComplete()) std::this_thread::sleep_for(std::chrono::microseconds(200));
            done = connection.GetResponseReady() == 1;
        });
        if (!done) state.SkipWithError("download failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
    state.counters["peak_rss_growth_MB"] = static_cast<double>(PeakRssKb() - before) / 1024.0;
}

void BM_SendRequestToMemory(benchmark::State& state) {
    Server& server = TheServer();
    if (!server.ok) {
        state.SkipWithError("no server (network namespaces need root)");
        return;
    }
    for (auto _ : state) {
        std::size_t size = 0;
        server.pair.RunIn(0, [&] {
            QEL::cHTTPConnection connection;
            if (!connection.Connect("127.0.0.1", 0, nullptr, nullptr)) return;
            std::unique_ptr<char[]> body(connection.SendRequest("/memory.bin", nullptr));
            if (body) size = std::strlen(body.get());
        });
        if (size != kMemoryBytes) state.SkipWithError("request failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMemoryBytes));
}

// File mode first, so its peak resident size is measured before the memory mode raises it.
BENCHMARK(BM_GetFileToFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CurlToolFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SendRequestToMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CurlToolMemorySize)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

BENCHMARK_MAIN();
