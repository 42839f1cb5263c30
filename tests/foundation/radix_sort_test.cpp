/*
 * Tests the stable key sort on tiny, random, signed, floating-point, already sorted and
 * caller-defined records. Each record carries a payload that marks its starting place, so results
 * are compared with std::stable_sort and stability can be checked. The sort's return value is 0
 * for a null pointer or a zero count and 1 in every other case shown here.
 */
#include "foundation/radix_sort.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

using QEL::RadixSortByKey;
using QEL::SortRecord;

namespace {

// Gives each record its position as payload, so payloads show where equal keys started.
std::vector<SortRecord> Records(std::initializer_list<std::uint32_t> keys) {
    std::vector<SortRecord> records;
    for (std::uint32_t key : keys) records.push_back({key, records.size()});
    return records;
}

// Flipping the sign bit makes unsigned order match signed order: INT32_MIN maps to 0, -1 to
// 0x7FFFFFFF and 0 to 0x80000000.
std::uint32_t IntKey(std::int32_t v) {
    return static_cast<std::uint32_t>(v) ^ 0x80000000u;
}
// A negative float has all its bits flipped, so larger magnitudes sort lower, and a positive one
// has only its sign bit flipped. So -0.0 maps to 0x7FFFFFFF, just below +0.0 at 0x80000000.
std::uint32_t FloatKey(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits & 0x80000000u ? bits ^ 0xFFFFFFFFu : bits ^ 0x80000000u;
}

} // namespace

TEST(RadixSortByKey, SmallCasesAreStable) {
    // A null pointer returns 0 whatever the count.
    EXPECT_EQ(RadixSortByKey(static_cast<SortRecord*>(nullptr), 5), 0);
    std::vector<SortRecord> one = Records({42});
    EXPECT_EQ(RadixSortByKey(one.data(), 0), 0);
    EXPECT_EQ(RadixSortByKey(one.data(), 1), 1);
    EXPECT_EQ(one[0].key, 42u);

    std::vector<SortRecord> records = Records({3, 1, 3, 2});
    EXPECT_EQ(RadixSortByKey(records.data(), 4), 1);
    std::vector<std::uint32_t> keys, payloads;
    for (const SortRecord& r : records) {
        keys.push_back(r.key);
        payloads.push_back(static_cast<std::uint32_t>(r.payload));
    }
    EXPECT_EQ(keys, (std::vector<std::uint32_t>{1, 2, 3, 3}));
    EXPECT_EQ(payloads, (std::vector<std::uint32_t>{1, 3, 0, 2})); // the two 3s in their earlier order
}

TEST(RadixSortByKey, MatchesStableSortOnRandomKeys) {
    std::mt19937 random(1234);
    // Key spreads: full range, few distinct keys (stability), and keys that differ only in one
    // byte (passes that can be skipped, with the result ending in the scratch array).
    const std::uint32_t masks[] = {0xFFFFFFFFu, 0x7u, 0xFF00u, 0xFF00FF00u, 0x00FF0000u};
    for (std::uint32_t mask : masks) {
        SCOPED_TRACE(mask);
        std::vector<SortRecord> records(20000);
        // The payload is the index, so comparing payloads checks that equal keys keep their input
        // order.
        for (std::size_t i = 0; i < records.size(); ++i) records[i] = {static_cast<std::uint32_t>(random()) & mask, i};
        std::vector<SortRecord> expected = records;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const SortRecord& a, const SortRecord& b) { return a.key < b.key; });
        ASSERT_EQ(RadixSortByKey(records.data(), static_cast<std::uint32_t>(records.size())), 1);
        for (std::size_t i = 0; i < records.size(); ++i) {
            ASSERT_EQ(records[i].key, expected[i].key) << i;
            ASSERT_EQ(records[i].payload, expected[i].payload) << i;
        }
    }
}

TEST(RadixSortByKey, IntAndFloatKeyFormsOrderAsNumbers) {
    const std::int32_t ints[] = {5, -1, 0, INT32_MIN, INT32_MAX, -7};
    std::vector<SortRecord> records;
    for (std::int32_t v : ints)
        records.push_back({IntKey(v), static_cast<std::uintptr_t>(static_cast<std::uint32_t>(v))});
    RadixSortByKey(records.data(), static_cast<std::uint32_t>(records.size()));
    std::vector<std::int32_t> sorted;
    for (const SortRecord& r : records) sorted.push_back(static_cast<std::int32_t>(r.payload));
    EXPECT_EQ(sorted, (std::vector<std::int32_t>{INT32_MIN, -7, -1, 0, 5, INT32_MAX}));

    const float floats[] = {1.5f, -0.0f, 0.0f, -2.0f, -1e30f, 3e-40f};
    records.clear();
    for (std::size_t i = 0; i < 6; ++i) records.push_back({FloatKey(floats[i]), i});
    RadixSortByKey(records.data(), 6);
    std::vector<std::size_t> order;
    for (const SortRecord& r : records) order.push_back(r.payload);
    // Payload indexes in value order are -1e30, -2, -0.0, 0.0, the tiny positive 3e-40 and 1.5.
    EXPECT_EQ(order, (std::vector<std::size_t>{4, 3, 1, 2, 5, 0})); // -0.0 before 0.0
}

TEST(RadixSortByKey, AlreadySortedInputIsNeverWritten) {
    // The records sit on a read-only page: any write, even of the same bytes, would fault.
    const std::size_t pageBytes = 4096;
    void* page = mmap(nullptr, pageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    auto* records = static_cast<SortRecord*>(page);
    const std::uint32_t n = pageBytes / sizeof(SortRecord);
    // Keys are i/3, so 0,0,0,1,1,1 and so on: already ascending, with runs of equal keys that
    // stability must keep.
    for (std::uint32_t i = 0; i < n; ++i) records[i] = {i / 3, i}; // ascending with equal runs
    // The page is made read-only only after the records are written to it.
    ASSERT_EQ(mprotect(page, pageBytes, PROT_READ), 0);
    EXPECT_EQ(RadixSortByKey(records, n), 1);
    munmap(page, pageBytes);
}

namespace {
// A caller's own record type with the key first.
struct DrawEntry {
    // The key must be a uint32 at the start of the record. The rest of the record is carried along
    // unchanged.
    std::uint32_t key;
    const char* name;
};
} // namespace

TEST(RadixSortByKey, SortsCallerRecordTypes) {
    DrawEntry entries[] = {{IntKey(10), "back"}, {IntKey(-3), "front"}, {IntKey(10), "back2"}};
    EXPECT_EQ(RadixSortByKey(entries, 3), 1);
    EXPECT_STREQ(entries[0].name, "front");
    EXPECT_STREQ(entries[1].name, "back");
    // The two entries with key 10 keep their input order.
    EXPECT_STREQ(entries[2].name, "back2");
}
