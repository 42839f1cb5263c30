/*
 * Tests the pointer array's growth, reserving, removal, release and move. It also tests the sparse
 * slot array, which tracks its highest non-null slot as slots are set and cleared.
 */
#include "foundation/ptr_array.h"

#include <gtest/gtest.h>

#include <vector>

using QEL::PtrArray;
using QEL::SparsePtrArray;

TEST(PtrArray, GrowsByHalfFromTwo) {
    PtrArray<int> array;
    EXPECT_EQ(array.GetCapacity(), 0u);
    int values[20];
    std::vector<unsigned> capacities;
    for (int i = 0; i < 13; ++i) {
        values[i] = i;
        array.PushBack(&values[i]);
        if (capacities.empty() || capacities.back() != array.GetCapacity()) {
            capacities.push_back(array.GetCapacity());
        }
    }
    // The first push gives 2, and each later growth adds half the old capacity, rounded down:
    // 2+1=3, 3+1=4, 4+2=6, 6+3=9, 9+4=13.
    EXPECT_EQ(capacities, (std::vector<unsigned>{2, 3, 4, 6, 9, 13}));
    ASSERT_EQ(array.GetCount(), 13u);
    for (unsigned i = 0; i < 13; ++i) EXPECT_EQ(array[i], &values[i]);
    int sum = 0;
    for (int* value : array) sum += *value;
    // The values 0 to 12 sum to 78, which shows that range-for visits every element once.
    EXPECT_EQ(sum, 78);
}

TEST(PtrArray, ReserveAndRemoveAt) {
    PtrArray<int> array;
    int a = 1, b = 2, c = 3, d = 4;
    // Even a request for 0 gives the minimum capacity of 2.
    array.Reserve(0);
    EXPECT_EQ(array.GetCapacity(), 2u);
    array.Reserve(10);
    EXPECT_EQ(array.GetCapacity(), 10u);
    for (int* p : {&a, &b, &c, &d}) array.PushBack(p);
    array.Reserve(1); // shrinks, but never below the count
    EXPECT_EQ(array.GetCapacity(), 4u);
    EXPECT_EQ(array[3], &d);

    // Removing from the middle shifts later pointers down and keeps their order.
    array.RemoveAt(1);
    ASSERT_EQ(array.GetCount(), 3u);
    EXPECT_EQ(array[0], &a);
    EXPECT_EQ(array[1], &c);
    EXPECT_EQ(array[2], &d);
    array.RemoveAt(2); // the last one
    array.RemoveAt(7); // past the count: ignored
    ASSERT_EQ(array.GetCount(), 2u);
    EXPECT_EQ(array.Back(), &c);

    // Releases the storage, so the array ends at count and capacity 0, and the next push starts
    // again from capacity 2.
    QEL::FreeArrayStorage(array);
    EXPECT_EQ(array.GetCount(), 0u);
    EXPECT_EQ(array.GetCapacity(), 0u);
    array.RemoveAt(0); // empty: nothing
    array.PushBack(&a);
    EXPECT_EQ(array.GetCapacity(), 2u);

    // The source is left empty after the move.
    PtrArray<int> moved(std::move(array));
    EXPECT_EQ(moved.GetCount(), 1u);
    EXPECT_EQ(array.GetCount(), 0u);
}

// An empty sparse array already has capacity 1 and reports -1 as its highest used slot.
TEST(SparsePtrArray, TracksTheHighestUsedSlot) {
    int a = 1, b = 2;
    SparsePtrArray<int> slots;
    EXPECT_EQ(slots.GetCapacity(), 1u);
    EXPECT_EQ(slots.GetHighestUsed(), -1);

    // Setting slot 5 grows the capacity to index plus one, that is 6.
    slots.Set(5, &a);
    EXPECT_EQ(slots.GetCapacity(), 6u);
    EXPECT_EQ(slots.GetHighestUsed(), 5);
    EXPECT_EQ(slots.Get(5), &a);
    EXPECT_EQ(slots.Get(2), nullptr);
    // Clearing the highest slot scans down for the next non-null one, and gives -1 when none is
    // left.
    slots.Set(5, nullptr);
    EXPECT_EQ(slots.GetHighestUsed(), -1);

    slots.Set(1, &b);
    slots.Set(5, &a);
    // Here the scan down from 5 stops at slot 1, which still holds b.
    slots.Set(5, nullptr);
    EXPECT_EQ(slots.GetHighestUsed(), 1);
    slots.Set(0, &a);
    slots.Set(1, nullptr);
    EXPECT_EQ(slots.GetHighestUsed(), 0);

    // Clearing at or beyond the capacity changes nothing.
    slots.Set(6, nullptr);
    slots.Set(100, nullptr);
    EXPECT_EQ(slots.GetCapacity(), 6u);
    EXPECT_EQ(slots.GetHighestUsed(), 0);
    // Reading past the capacity gives null rather than failing.
    EXPECT_EQ(slots.Get(100), nullptr);

    // Reserve only grows.
    slots.Reserve(3);
    EXPECT_EQ(slots.GetCapacity(), 6u);
    slots.Reserve(9);
    EXPECT_EQ(slots.GetCapacity(), 9u);
    EXPECT_EQ(slots.Get(0), &a);
    EXPECT_EQ(slots.Get(8), nullptr);

    slots.Set(0xFFFFFFFFu, &a); // cannot be tracked: ignored rather than overflowing
    EXPECT_EQ(slots.GetCapacity(), 9u);
}
