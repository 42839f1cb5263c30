#pragma once
// Stable ascending sort of 16-byte key records by their unsigned 32-bit key: four byte passes,
// least significant byte first. The 2D draw list relies on the stability to draw sprites of equal
// depth in creation order.
//
// Callers form keys so that ascending unsigned order is the order they want: a signed integer v
// gives v ^ 0x80000000; a float gives its bits ^ 0xFFFFFFFF when negative, else ^ 0x80000000;
// negating the value first gives a descending order.

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

namespace QEL {

// The standard record: the key first, then the object pointer or value carried along.
struct SortRecord {
    std::uint32_t key;
    std::uintptr_t payload;
};
static_assert(sizeof(SortRecord) == 16);

// Sorts n records in place; 1 after sorting, 0 for null records or n = 0. Records already in order
// are left untouched, without any copy or allocation (the common case from one frame to the next);
// otherwise one temporary array is allocated for the call. Works on any trivially copyable record
// type with a 32-bit unsigned member named key.
// The same with the caller's scratch array of at least n records, so that a caller sorting every
// frame allocates nothing.
template <class Record>
int RadixSortByKey(Record* records, std::uint32_t n, Record* scratch);

template <class Record>
int RadixSortByKey(Record* records, std::uint32_t n) {
    if (!records || n == 0) return 0;
    std::uint32_t i = 1;
    while (i < n && records[i - 1].key <= records[i].key) ++i;
    if (i == n) return 1;
    std::unique_ptr<Record[]> scratch = std::make_unique_for_overwrite<Record[]>(n);
    return RadixSortByKey(records, n, scratch.get());
}

template <class Record>
int RadixSortByKey(Record* records, std::uint32_t n, Record* scratch) {
    static_assert(std::is_trivially_copyable_v<Record>);
    static_assert(std::is_same_v<decltype(Record::key), std::uint32_t>);
    if (!records || !scratch || n == 0) return 0;

    // Records already in order (the common case) cost one compare each and nothing more; an
    // unordered array usually shows it within its first few records.
    std::uint32_t i = 1;
    while (i < n && records[i - 1].key <= records[i].key) ++i;
    if (i == n) return 1;

    std::uint32_t counts[4][256] = {};
    for (i = 0; i < n; ++i) {
        std::uint32_t key = records[i].key;
        ++counts[0][key & 0xFF];
        ++counts[1][(key >> 8) & 0xFF];
        ++counts[2][(key >> 16) & 0xFF];
        ++counts[3][key >> 24];
    }

    // Running sums into start positions; a byte that is the same in every record needs no pass.
    bool needed[4];
    for (int pass = 0; pass < 4; ++pass) {
        std::uint32_t start = 0;
        needed[pass] = true;
        for (std::uint32_t& count : counts[pass]) {
            if (count == n) needed[pass] = false;
            std::uint32_t next = start + count;
            count = start;
            start = next;
        }
    }

    Record* from = records;
    Record* to = scratch;
    for (int pass = 0; pass < 4; ++pass) {
        if (!needed[pass]) continue;
        std::uint32_t* starts = counts[pass];
        const int shift = pass * 8;
        for (i = 0; i < n; ++i) to[starts[(from[i].key >> shift) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    if (from != records) {
        for (i = 0; i < n; ++i) records[i] = from[i];
    }
    return 1;
}

// The non-template entry for the standard record.
int RadixSortByKey(SortRecord* records, std::uint32_t n);

} // namespace QEL
