// Lookups in an IdTable against std::unordered_map on the same IDs, in the same random order.
// Arguments: item count, bucket count (the families use fixed counts such as 512 or 32768).
#include "foundation/id_table.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

// Only each object's address goes into the containers; value is never read.
struct Object {
    int value;
};

// Automatic IDs from 100,001 plus a few caller-chosen low ones, looked up in a shuffled order.
std::vector<std::uint32_t> MakeIds(std::uint32_t count) {
    std::vector<std::uint32_t> ids;
    // Every tenth item gets the low ID i / 10 + 1 and the rest get 100001 + i; for example i = 0
    // gives 1, i = 10 gives 2 and i = 3 gives 100004.
    for (std::uint32_t i = 0; i < count; ++i) ids.push_back(i % 10 == 0 ? i / 10 + 1 : 100001 + i);
    return ids;
}

std::vector<std::uint32_t> LookupOrder(const std::vector<std::uint32_t>& ids) {
    std::vector<std::uint32_t> order;
    // Four copies of the IDs are shuffled with a fixed seed and resized to 4096, so both
    // containers meet the same sequence and every argument set times the same number of lookups.
    for (int round = 0; round < 4; ++round) order.insert(order.end(), ids.begin(), ids.end());
    std::shuffle(order.begin(), order.end(), std::mt19937(42));
    order.resize(4096);
    return order;
}

void IdTableFind(benchmark::State& state) {
    auto count = static_cast<std::uint32_t>(state.range(0));
    std::vector<std::uint32_t> ids = MakeIds(count);
    std::vector<Object> objects(count);
    // The second argument is the table's bucket count; the map receives the same number through
    // reserve, which counts elements rather than buckets.
    QEL::IdTable<Object> table(static_cast<std::uint32_t>(state.range(1)));
    for (std::uint32_t i = 0; i < count; ++i) table.Insert(&objects[i], ids[i]);
    std::vector<std::uint32_t> order = LookupOrder(ids);
    for (auto _ : state) {
        for (std::uint32_t id : order) benchmark::DoNotOptimize(table.Find(id));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * order.size()));
}

void UnorderedMapFind(benchmark::State& state) {
    auto count = static_cast<std::uint32_t>(state.range(0));
    std::vector<std::uint32_t> ids = MakeIds(count);
    std::vector<Object> objects(count);
    std::unordered_map<std::uint32_t, Object*> map;
    map.reserve(static_cast<std::size_t>(state.range(1)));
    for (std::uint32_t i = 0; i < count; ++i) map.emplace(ids[i], &objects[i]);
    std::vector<std::uint32_t> order = LookupOrder(ids);
    for (auto _ : state) {
        for (std::uint32_t id : order) {
            auto found = map.find(id);
            // The found pointer, or null on a miss, is kept so that the lookup is not optimised
            // away.
            benchmark::DoNotOptimize(found == map.end() ? nullptr : found->second);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * order.size()));
}

// The bucket count of 512 is paired with 100 to 10000 items and 32768 with 10000 and 100000, so
// 10000 items are timed under both bucket counts.
void Arguments(benchmark::internal::Benchmark* bench) {
    bench->Args({100, 512})
        ->Args({1000, 512})
        ->Args({10000, 512})
        ->Args({10000, 32768})
        ->Args({100000, 32768});
}

} // namespace

BENCHMARK(IdTableFind)->Apply(Arguments);
BENCHMARK(UnorderedMapFind)->Apply(Arguments);

BENCHMARK_MAIN();
