#include "foundation/parallel_chunks.h"
#include "foundation/processors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace QEL;

namespace {

// Every chunk runs once per call, also when calls come back to back, nest inside a chunk, or come
// from two threads at once (the second then runs alone).
TEST(ParallelChunks, EveryChunkRunsOnceWhateverTheCaller) {
    SetProcessorCountOverride(8);
    ASSERT_GT(ParallelChunkThreads(), 1u);
    auto check = [](std::uint32_t chunks, bool nested) {
        std::vector<std::atomic<int>> runs(chunks);
        std::vector<std::atomic<int>> inner(chunks);
        auto body = [&](std::uint32_t chunk) {
            runs[chunk].fetch_add(1);
            if (!nested) return;
            auto count = [&](std::uint32_t) { inner[chunk].fetch_add(1); };
            RunParallelChunks(3, count);
        };
        RunParallelChunks(chunks, body);
        for (std::uint32_t c = 0; c < chunks; ++c) {
            EXPECT_EQ(runs[c].load(), 1) << c;
            EXPECT_EQ(inner[c].load(), nested ? 3 : 0) << c;
        }
    };
    for (int repeat = 0; repeat < 200; ++repeat) check(13, false);
    check(0, false);
    check(1, false);
    check(7, true);
    std::thread other([&] {
        for (int repeat = 0; repeat < 100; ++repeat) check(9, false);
    });
    for (int repeat = 0; repeat < 100; ++repeat) check(11, false);
    other.join();
    SetProcessorCountOverride(0);
}

} // namespace
