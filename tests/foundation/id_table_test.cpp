#include "foundation/id_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

using QEL::IdTable;
using QEL::IdTableBase;
using QEL::IdValueTable;

namespace {

struct Item {
    explicit Item(int v) : value(v) {}
    int value;
};

// Counts deletions through the virtual destructor of a derived item.
struct Base {
    virtual ~Base() = default;
};
struct Counted : Base {
    explicit Counted(int* counter) : deletions(counter) {}
    ~Counted() override { ++*deletions; }
    int* deletions;
};

} // namespace

TEST(IdTable, BucketCountIsThePowerOfTwoAtOrAboveTheRequest) {
    struct Case {
        std::uint32_t requested, buckets;
    };
    for (Case c : {Case{0, 2}, Case{1, 2}, Case{2, 2}, Case{3, 4}, Case{512, 512}, Case{513, 1024},
                   Case{0x7FFFFFFFu, 0x80000000u}, Case{0xFFFFFFFFu, 0x80000000u}}) {
        EXPECT_EQ(IdTableBase::BucketCountFor(c.requested), c.buckets) << c.requested;
    }
    IdTable<Item> table(100);
    EXPECT_EQ(table.GetBucketCount(), 128u);
    table.Resize(5);
    EXPECT_EQ(table.GetBucketCount(), 8u);
}

TEST(IdTable, AutomaticIdsStartAbove100000AndFollowTheHighestInsertedId) {
    IdTable<Item> table(16);
    Item a(1), b(2);
    EXPECT_EQ(table.GetLastId(), 100000u);
    EXPECT_EQ(table.FindFreeId(0x7FFFFFFF), 100001u);
    table.Insert(&a, 100001);
    EXPECT_EQ(table.FindFreeId(0x7FFFFFFF), 100002u);

    table.Insert(&b, 5); // a low caller-chosen ID does not move the automatic IDs
    EXPECT_EQ(table.FindFreeId(0x7FFFFFFF), 100002u);
    table.Insert(&b, 200000);
    EXPECT_EQ(table.FindFreeId(0x7FFFFFFF), 200001u);

    table.Insert(&b, 0x80000000u); // negative as a script integer: automatic IDs start over
    EXPECT_EQ(table.GetLastId(), 100000u);
    EXPECT_EQ(table.FindFreeId(0x7FFFFFFF), 100002u); // 100,001 is still taken

    table.Clear();
    EXPECT_EQ(table.FindFreeId(0x7FFFFFFF), 100001u);
    EXPECT_EQ(table.GetCount(), 0u);
}

TEST(IdTable, FindFreeIdWrapsAtTheLimitAndTreatsNullItemsAsFree) {
    IdTable<Item> table(4);
    Item a(1);
    // Limit below the last ID: search 1..limit.
    table.Insert(&a, 1);
    table.Insert(&a, 2);
    EXPECT_EQ(table.FindFreeId(10), 3u);
    for (std::uint32_t id = 3; id <= 10; ++id) table.Insert(&a, id);
    EXPECT_EQ(table.FindFreeId(10), 0u);
    EXPECT_EQ(table.FindFreeId(0), 0u);

    // A node holding no item does not block its ID.
    EXPECT_EQ(table.Erase(4), &a);
    table.Insert(nullptr, 4);
    EXPECT_EQ(table.FindFreeId(10), 4u);
    EXPECT_EQ(table.Find(4), nullptr);

    // Wraps from the limit back to 1 and stops after a full turn.
    IdTable<Item> wrap(4);
    wrap.Insert(&a, 100001);
    EXPECT_EQ(wrap.FindFreeId(100001), 1u);
}

TEST(IdTable, FindInsertEraseByIdAndShadowing) {
    IdTable<Item> table(8);
    Item a(1), b(2), c(3);
    EXPECT_EQ(table.Find(7), nullptr); // empty table
    EXPECT_EQ(table.Erase(7), nullptr);

    // Many IDs in few buckets: chains work.
    std::vector<std::unique_ptr<Item>> items;
    for (int i = 1; i <= 100; ++i) {
        items.push_back(std::make_unique<Item>(i));
        table.Insert(items.back().get(), static_cast<std::uint32_t>(i * 37));
    }
    for (int i = 1; i <= 100; ++i) {
        ASSERT_NE(table.Find(static_cast<std::uint32_t>(i * 37)), nullptr);
        EXPECT_EQ(table.Find(static_cast<std::uint32_t>(i * 37))->value, i);
    }
    EXPECT_EQ(table.Find(36), nullptr);
    EXPECT_EQ(table.GetCount(), 100u);
    EXPECT_EQ(table.Erase(36), nullptr); // absent: nothing changes
    EXPECT_EQ(table.GetCount(), 100u);

    // A second insert of an ID shadows the first until it is erased.
    table.Insert(&a, 5000);
    table.Insert(&b, 5000);
    EXPECT_EQ(table.Find(5000), &b);
    EXPECT_EQ(table.Erase(5000), &b);
    EXPECT_EQ(table.Find(5000), &a);
    EXPECT_EQ(table.Erase(5000), &a);
    EXPECT_EQ(table.Find(5000), nullptr);
    EXPECT_EQ(table.GetCount(), 100u);

    table.Insert(&c, 0xFFFFFFFFu); // ID -1
    EXPECT_EQ(table.Find(0xFFFFFFFFu), &c);
}

TEST(IdTable, NamesAreHashedWithSignExtendedBytesAndMatchedByLengthThenBytes) {
    // FNV-1a with the byte 0xE9 entering as 0xFFFFFFE9.
    std::uint32_t expected = (0x811C9DC5u ^ 0xFFFFFFE9u) * 16777619u;
    std::uint32_t length = 0;
    EXPECT_EQ(IdTableBase::HashName("\xE9", &length), expected);
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(IdTableBase::HashName("", &length), 0x811C9DC5u);

    IdTable<Item> table(2); // two buckets: names collide
    Item a(1), b(2), c(3), e(4);
    table.InsertByName(&a, "caf\xC3\xA9");
    table.InsertByName(&b, "cafe");
    table.InsertByName(&c, "caf");
    table.InsertByName(&e, "");
    table.InsertByName(&a, nullptr); // ignored
    EXPECT_EQ(table.GetCount(), 4u);
    EXPECT_EQ(table.GetLastId(), 100000u);
    EXPECT_EQ(table.FindByName("caf\xC3\xA9"), &a);
    EXPECT_EQ(table.FindByName("cafe"), &b);
    EXPECT_EQ(table.FindByName("caf"), &c);
    EXPECT_EQ(table.FindByName(""), &e);
    EXPECT_EQ(table.FindByName("Cafe"), nullptr);
    EXPECT_EQ(table.FindByName(nullptr), nullptr);

    // Name nodes and ID nodes never answer for each other.
    EXPECT_EQ(table.Find(0), nullptr);
    EXPECT_EQ(table.EraseByName("cafe"), &b);
    EXPECT_EQ(table.FindByName("cafe"), nullptr);
    EXPECT_EQ(table.EraseByName("cafe"), nullptr);
    EXPECT_EQ(table.EraseByName(""), &e);
    EXPECT_EQ(table.GetCount(), 2u);
}

TEST(IdTable, IterationToleratesErasingTheItemInHand) {
    // Few buckets and many items, so chains and bucket changes are both crossed.
    for (std::uint32_t buckets : {2u, 16u, 1024u}) {
        IdTable<Item> table(buckets);
        for (int i = 1; i <= 200; ++i) table.Insert(new Item(i), static_cast<std::uint32_t>(i * 7919));
        std::set<int> seen;
        for (Item* item = table.First(); item; item = table.Next()) {
            EXPECT_TRUE(seen.insert(item->value).second) << "visited twice: " << item->value;
            if (item->value % 3 != 0) delete table.Erase(static_cast<std::uint32_t>(item->value * 7919));
        }
        EXPECT_EQ(seen.size(), 200u) << buckets;
        EXPECT_EQ(table.GetCount(), 66u);
        // The survivors are exactly the multiples of 3.
        std::set<int> left;
        for (Item* item = table.First(); item; item = table.Next()) left.insert(item->value);
        EXPECT_EQ(left.size(), 66u);
        EXPECT_TRUE(left.count(3) && !left.count(1));
        for (Item* item = table.First(); item; item = table.Next()) delete item;
    }
}

TEST(IdTable, IterationSkipsNullItemsAndSurvivesErasingOtherNodes) {
    Item a(1), b(2), c(3);
    const std::uint32_t ids[] = {2, 4, 6, 3};
    IdTable<Item> table(2);
    table.Insert(&a, 2);
    table.Insert(nullptr, 4); // a node without item in the middle of a chain
    table.Insert(&b, 6);
    table.Insert(&c, 3);
    std::multiset<int> values;
    for (Item* item = table.First(); item; item = table.Next()) values.insert(item->value);
    EXPECT_EQ(values, (std::multiset<int>{1, 2, 3}));

    // Erasing every other node, the one the iterator stands on included, ends the loop cleanly.
    Item* first = table.First();
    ASSERT_NE(first, nullptr);
    for (std::uint32_t id : ids) {
        if (table.Find(id) != first) table.Erase(id);
    }
    EXPECT_EQ(table.GetCount(), 1u);
    EXPECT_EQ(table.Next(), nullptr);

    IdTable<Item> empty(4);
    EXPECT_EQ(empty.First(), nullptr);
    EXPECT_EQ(empty.Next(), nullptr);
}

TEST(IdTable, DestroyWithItemsDeletesThroughTheVirtualDestructor) {
    int deletions = 0;
    IdTable<Base> table(8);
    for (std::uint32_t id = 1; id <= 10; ++id) table.Insert(new Counted(&deletions), id);
    table.InsertByName(new Counted(&deletions), "named");
    table.DestroyWithItems();
    EXPECT_EQ(deletions, 11);
    EXPECT_EQ(table.GetCount(), 0u);
    EXPECT_EQ(table.Find(1), nullptr);
    EXPECT_EQ(table.FindFreeId(0x7FFFFFFF), 100001u);
}

TEST(IdValueTable, StoresValuesWithZeroMeaningNone) {
    IdValueTable table(16);
    for (std::uint32_t id = 1; id <= 6; ++id) table.Insert(1000 + id, id);
    table.Insert(42, 7);
    table.Insert(0, 8);
    table.InsertByName(9, "u_color");
    EXPECT_EQ(table.Find(7), 42u);
    EXPECT_EQ(table.Find(8), 0u);
    EXPECT_EQ(table.Find(9), 0u);
    EXPECT_EQ(table.FindByName("u_color"), 9u);
    EXPECT_EQ(table.FindByName("u_other"), 0u);
    EXPECT_EQ(table.FindFreeId(10), 8u); // the node holding 0 counts as free

    std::multiset<std::uint32_t> values;
    for (std::uint32_t v = table.First(); v; v = table.Next()) values.insert(v);
    EXPECT_EQ(values, (std::multiset<std::uint32_t>{9, 42, 1001, 1002, 1003, 1004, 1005, 1006}));

    EXPECT_EQ(table.Erase(7), 42u);
    EXPECT_EQ(table.EraseByName("u_color"), 9u);
    EXPECT_EQ(table.GetCount(), 7u);
}
