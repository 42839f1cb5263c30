// RadixSortByKey against std::stable_sort on the same 16-byte records, from 10^4 to 10^6 records:
// random keys, and keys already in order (the common frame-to-frame case of the draw list).
#include "foundation/radix_sort.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using QEL::SortRecord;

// A closure type, so that the standard sort inlines the comparison.
constexpr auto KeyBefore = [](const SortRecord& a, const SortRecord& b) { return a.key < b.key; };

std::vector<SortRecord> MakeRecords(std::size_t n, bool ordered) {
    std::mt19937 random(7);
    std::vector<SortRecord> records(n);
    for (std::size_t i = 0; i < n; ++i) records[i] = {static_cast<std::uint32_t>(random()), i};
    if (ordered) std::stable_sort(records.begin(), records.end(), KeyBefore);
    return records;
}

// Times sort on a fresh copy of the records in each iteration.
template <bool Ordered, class Sort>
void TimeSort(benchmark::State& state, Sort sort) {
    const std::vector<SortRecord> source = MakeRecords(static_cast<std::size_t>(state.range(0)), Ordered);
    std::vector<SortRecord> work(source.size());
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(source.begin(), source.end(), work.begin());
        state.ResumeTiming();
        sort(work);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}

template <bool Ordered>
void Radix(benchmark::State& state) {
    TimeSort<Ordered>(state, [](std::vector<SortRecord>& work) {
        QEL::RadixSortByKey(work.data(), static_cast<std::uint32_t>(work.size()));
    });
}

template <bool Ordered>
void StableSort(benchmark::State& state) {
    TimeSort<Ordered>(
        state, [](std::vector<SortRecord>& work) { std::stable_sort(work.begin(), work.end(), KeyBefore); });
}

} // namespace

BENCHMARK(Radix<false>)->Name("RadixSortByKey/random")->RangeMultiplier(10)->Range(10000, 1000000);
BENCHMARK(StableSort<false>)->Name("StableSort/random")->RangeMultiplier(10)->Range(10000, 1000000);
BENCHMARK(Radix<true>)->Name("RadixSortByKey/ordered")->RangeMultiplier(10)->Range(10000, 1000000);
BENCHMARK(StableSort<true>)->Name("StableSort/ordered")->RangeMultiplier(10)->Range(10000, 1000000);

BENCHMARK_MAIN();
