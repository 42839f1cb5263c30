// Arrays and type instances at run time: dimensioning, the resize rules, resetting, deep copies,
// searches and sort keys, on a program loaded through the real loader.
#include "interpreter_test_support.h"

#include "interpreter/script_array.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <vector>

namespace {

using QEL::ArrayFloats;
using QEL::ArrayInts;
using QEL::ArrayStrings;
using QEL::ArraySubArrays;
using QEL::ArrayTypes;
using QEL::BytecodeWriter;
using QEL::MakeArrayTypeWord;
using QEL::ScriptArray;
using QEL::TypeInstance;
using QELTest::CapturedReports;

// Fixture that loads a minimal program with two types, so that DimArray can build type instances.
// Every array it makes sits in a deque, which keeps element addresses fixed across push_back; the
// pointers the helpers hand out rely on that.
class ArrayRuntime : public testing::Test {
protected:
    void SetUp() override {
        BytecodeWriter w = QELTest::MinimalProgram();
        // Type 0: Item { id int, name string, tags string[1] }; type 1: Box { item Item, grid int[1, 2] }
        BytecodeWriter::Type item;
        item.fields.push_back({1, 0, 0, {}, "id"});
        item.fields.push_back({3, 0, 1, {}, "name"});
        item.fields.push_back({13, 0, 2, {1}, "tags"});
        BytecodeWriter::Type box;
        box.fields.push_back({4, 0, 0, {}, "item"});
        box.fields.push_back({11, 0, 1, {1, 2}, "grid"});
        // The order in w.types gives the type indices the tests use: Item is 0, which is Dim's
        // default type, and Box is 1.
        w.types = {item, box};
        program = QELTest::NewProgram();
        ASSERT_EQ(QELTest::Load(*program, w), 1);
    }
    void TearDown() override {
        // Every array made through NewArray is freed here, so the tests never free their own
        // arrays.
        for (ScriptArray& a : arrays) program->FreeArray(&a);
    }

    // Returns a value-initialised, undimensioned array with no type word; ResizeArray rejects such
    // an array (see the unknown case below).
    ScriptArray* NewArray() {
        arrays.push_back(ScriptArray{});
        return &arrays.back();
    }
    // Bounds are upper bounds, one per dimension, so {9} gives 10 elements and {-1} gives an empty
    // array. EXPECT rather than ASSERT lets the pointer still be returned when DimArray fails.
    ScriptArray* Dim(uint32_t leaf, std::vector<int32_t> bounds, uint32_t type = 0) {
        ScriptArray* a = NewArray();
        EXPECT_TRUE(program->DimArray(a, static_cast<uint32_t>(bounds.size()), bounds.data(), leaf, type));
        return a;
    }
    // The bound is size minus 1, so {1, 3, 5} is dimensioned with bound 2 and holds three ints.
    ScriptArray* Ints(std::vector<int32_t> values) {
        ScriptArray* a = Dim(1, {static_cast<int32_t>(values.size()) - 1});
        for (size_t i = 0; i < values.size(); ++i) ArrayInts(a)[i] = values[i];
        return a;
    }

    std::unique_ptr<QEL::ScriptProgram> program;
    std::deque<ScriptArray> arrays;
};

TEST_F(ArrayRuntime, DimensionsAndRedimensions) {
    CapturedReports reports;
    ScriptArray* a = Dim(1, {9});
    EXPECT_EQ(a->count, 10u);
    EXPECT_EQ(a->typeWord, MakeArrayTypeWord(1, 1, 1, 0));
    for (int i = 0; i < 10; ++i) ArrayInts(a)[i] = i + 1;
    int32_t five = 4;
    // Redimensioning with the same leaf keeps the leading values: element 4 still holds 5, written
    // as i + 1 with i = 4.
    ASSERT_TRUE(program->DimArray(a, 1, &five, 1, 0));
    ASSERT_EQ(a->count, 5u);
    EXPECT_EQ(ArrayInts(a)[4], 5);
    // Another kind starts from an empty array.
    ASSERT_TRUE(program->DimArray(a, 1, &five, 2, 0));
    EXPECT_EQ(ArrayFloats(a)[0], 0.0f);

    int32_t empty = -1;
    // A bound of -1 releases the storage entirely rather than keeping capacity.
    ASSERT_TRUE(program->DimArray(a, 1, &empty, 2, 0));
    EXPECT_EQ(a->count, 0u);
    EXPECT_EQ(a->capacity, 0);
    EXPECT_EQ(a->storage, nullptr);
    int32_t bad = -2;
    EXPECT_FALSE(program->DimArray(a, 1, &bad, 2, 0));
    EXPECT_EQ(CapturedReports::LastError(), "Array size cannot be less than -1 in  at line 0");

    // With bounds {1, 2} the outer array holds 2 elements, and each is a sub-array of 3 strings
    // with its own type word.
    ScriptArray* grid = Dim(3, {1, 2});
    ASSERT_EQ(grid->count, 2u);
    EXPECT_EQ(QEL::GetArrayKind(grid), 5u);
    EXPECT_EQ(ArraySubArrays(grid)[1]->count, 3u);
    EXPECT_EQ(ArraySubArrays(grid)[1]->typeWord, MakeArrayTypeWord(3, 1, 3, 0));

    // A type whose fields are a nested type and a two-dimensional array.
    ScriptArray* boxes = Dim(4, {0}, 1);
    TypeInstance* box = ArrayTypes(boxes)[0];
    ASSERT_NE(box->fields, nullptr);
    // Type fields are raw bytes addressed through the loaded field offsets. DimArray also
    // dimensions the nested grid field to its declared bounds {1, 2}, giving 2 outer and 3 inner
    // elements.
    auto* nestedGrid = reinterpret_cast<ScriptArray*>(box->fields + program->types[1].fields[1].offset);
    EXPECT_EQ(nestedGrid->count, 2u);
    EXPECT_EQ(ArraySubArrays(nestedGrid)[0]->count, 3u);
}

TEST_F(ArrayRuntime, ResizeKeepsClearsAndBoundsTheCount) {
    CapturedReports reports;
    ScriptArray* a = Dim(1, {4}); // capacity 5
    for (int i = 0; i < 5; ++i) ArrayInts(a)[i] = 9;
    // With the count lowered to 3, growing to 8 keeps elements 0 to 2 and zeroes everything from
    // the count on, including elements 3 and 4 that held 9.
    a->count = 3;
    ASSERT_TRUE(program->ResizeArray(a, 8));
    EXPECT_EQ(a->capacity, 8);
    EXPECT_EQ(a->count, 3u);
    std::vector<int32_t> got(ArrayInts(a), ArrayInts(a) + 8);
    EXPECT_EQ(got, (std::vector<int32_t>{9, 9, 9, 0, 0, 0, 0, 0}));

    ScriptArray* s = Dim(3, {9});
    *ArrayStrings(s)[3] = QEL::Utf8String("kept");
    *ArrayStrings(s)[4] = QEL::Utf8String("gone");
    // Shrinking to capacity 4 clips the count from 10 to 4: element 3 survives and element 4 is
    // dropped.
    ASSERT_TRUE(program->ResizeArray(s, 4));
    EXPECT_EQ(s->capacity, 4);
    EXPECT_EQ(s->count, 4u); // the count never stays above the capacity
    EXPECT_STREQ(ArrayStrings(s)[3]->GetText(), "kept");

    ScriptArray* sub = Dim(1, {0, 1});
    // New sub-arrays made by growing copy the type word of element 0 and start empty.
    ArraySubArrays(sub)[0]->typeWord = MakeArrayTypeWord(1, 1, 1, 0);
    ASSERT_TRUE(program->ResizeArray(sub, 3));
    EXPECT_EQ(ArraySubArrays(sub)[2]->typeWord, ArraySubArrays(sub)[0]->typeWord);
    EXPECT_EQ(ArraySubArrays(sub)[2]->count, 0u);

    // Resizing to 0 leaves no capacity and clips the count to 0.
    ASSERT_TRUE(program->ResizeArray(sub, 0));
    EXPECT_EQ(sub->capacity, 0);
    EXPECT_EQ(sub->count, 0u);

    ScriptArray* unknown = NewArray();
    // ResizeArray fails on an array with no type word, reports a runtime error and leaves the
    // capacity at 0.
    EXPECT_FALSE(program->ResizeArray(unknown, 4));
    EXPECT_EQ(CapturedReports::LastError(),
              "Failed to resize array as it is an unknown type, must be a bug in the compiler in  at line 0");
    EXPECT_EQ(unknown->capacity, 0);
}

TEST_F(ArrayRuntime, ResetEmptiesElements) {
    ScriptArray* f = Dim(2, {5});
    // ResetArray clears only the first count elements: with count 2, element 1 becomes 0 while
    // element 2 keeps 1.5.
    f->count = 2;
    for (int i = 0; i < 6; ++i) ArrayFloats(f)[i] = 1.5f;
    program->ResetArray(f);
    EXPECT_EQ(ArrayFloats(f)[1], 0.0f);
    EXPECT_EQ(ArrayFloats(f)[2], 1.5f); // beyond the count
    ScriptArray* items = Dim(4, {1}, 0);
    TypeInstance* item = ArrayTypes(items)[1];
    *reinterpret_cast<int32_t*>(item->fields + program->types[0].fields[0].offset) = 7;
    auto* tags = reinterpret_cast<ScriptArray*>(item->fields + program->types[0].fields[2].offset);
    // Freeing the nested tags array shows that a reset of type elements dimensions nested arrays
    // again, and also zeroes their scalar fields.
    program->FreeArray(tags);
    program->ResetArray(items);
    EXPECT_EQ(*reinterpret_cast<int32_t*>(item->fields + program->types[0].fields[0].offset), 0);
    EXPECT_EQ(tags->count, 2u); // dimensioned again to its declared bounds
}

TEST_F(ArrayRuntime, CopyReusesStorageWithinOneAndAHalf) {
    ScriptArray* source = Dim(1, {9});
    for (int i = 0; i < 10; ++i) ArrayInts(source)[i] = i;
    ScriptArray* reused = Dim(1, {14});
    void* storage = reused->storage;
    // The destination keeps its storage when its capacity is at most one and a half times the
    // source count: 15 against 10 is reused, while 16 against 10 is reallocated to exactly 10.
    program->CopyArray(source, reused);
    EXPECT_EQ(reused->storage, storage);
    EXPECT_EQ(reused->capacity, 15);
    EXPECT_EQ(reused->count, 10u);
    EXPECT_EQ(ArrayInts(reused)[9], 9);
    ScriptArray* reallocated = Dim(1, {15});
    program->CopyArray(source, reallocated);
    EXPECT_EQ(reallocated->capacity, 10);

    // Deep copies of strings in types.
    ScriptArray* items = Dim(4, {0}, 0);
    auto* name =
        reinterpret_cast<QEL::Utf8String*>(ArrayTypes(items)[0]->fields + program->types[0].fields[1].offset);
    name->Assign("first");
    // Copying into an undimensioned array gives a deep copy, so assigning the original's name
    // afterwards leaves the copy's text unchanged.
    ScriptArray* copy = NewArray();
    program->CopyArray(items, copy);
    name->Assign("changed");
    auto* copied =
        reinterpret_cast<QEL::Utf8String*>(ArrayTypes(copy)[0]->fields + program->types[0].fields[1].offset);
    EXPECT_STREQ(copied->GetText(), "first");
}

TEST_F(ArrayRuntime, BinarySearchAndFind) {
    ScriptArray* a = Ints({1, 3, 5});
    // The second argument is a field offset, 0 for plain ints. With a last argument of 1, a
    // missing value yields its insertion index: 4 goes to 2 and 9 to 3. With 0 it yields -1, and a
    // value that is present yields its index either way.
    EXPECT_EQ(program->ArrayBinarySearchInt(a, 0, 4, 1), 2);
    EXPECT_EQ(program->ArrayBinarySearchInt(a, 0, 4, 0), -1);
    EXPECT_EQ(program->ArrayBinarySearchInt(a, 0, 5, 0), 2);
    EXPECT_EQ(program->ArrayBinarySearchInt(a, 0, 0, 1), 0);
    EXPECT_EQ(program->ArrayBinarySearchInt(a, 0, 9, 1), 3);
    // Searching a float in an int array finds nothing and returns -1.
    EXPECT_EQ(program->ArrayBinarySearchFloat(a, 0, 1.0f, 0), -1); // wrong kind
    ScriptArray* empty = Dim(1, {-1});
    EXPECT_EQ(program->ArrayBinarySearchInt(empty, 0, 4, 1), 0);
    EXPECT_EQ(program->ArrayBinarySearchInt(empty, 0, 4, 0), -1);
    // The linear find returns the first match, index 0, of the two 4s.
    EXPECT_EQ(program->ArrayFindInt(Ints({4, 2, 4}), 0, 4), 0);

    ScriptArray* f = Dim(2, {1});
    ArrayFloats(f)[0] = NAN;
    ArrayFloats(f)[1] = 2.0f;
    // NaN never compares equal, so it is never found even when it is stored.
    EXPECT_EQ(program->ArrayFindFloat(f, 0, NAN), -1);
    EXPECT_EQ(program->ArrayFindFloat(f, 0, 2.0f), 1);

    ScriptArray* items = Dim(4, {2}, 0);
    uint32_t nameOffset = program->types[0].fields[1].offset;
    const char* names[] = {"apple", "kiwi", "pear"};
    for (int i = 0; i < 3; ++i)
        reinterpret_cast<QEL::Utf8String*>(ArrayTypes(items)[i]->fields + nameOffset)->Assign(names[i]);
    // String searches over type elements compare the field at nameOffset. "banana" with 1 gives
    // insertion index 1, between "apple" and "kiwi".
    EXPECT_EQ(program->ArrayBinarySearchString(items, nameOffset, "kiwi", 0), 1);
    EXPECT_EQ(program->ArrayBinarySearchString(items, nameOffset, "banana", 1), 1);
    EXPECT_EQ(program->ArrayFindString(items, nameOffset, "pear"), 2);
    // The find is case-sensitive, so "Pear" is not found.
    EXPECT_EQ(program->ArrayFindString(items, nameOffset, "Pear"), -1);
}

TEST(ArraySortHelpers, KeysAndComparators) {
    // The three values fit flipping the sign bit, which puts INT32_MIN first and 0 at 0x80000000
    // in unsigned order.
    EXPECT_EQ(QEL::IntSortKey(INT32_MIN), 0u);
    EXPECT_EQ(QEL::IntSortKey(-1), 0x7FFFFFFFu);
    EXPECT_EQ(QEL::IntSortKey(0), 0x80000000u);
    EXPECT_LT(QEL::FloatSortKey(-1.0f), QEL::FloatSortKey(-0.0f));
    EXPECT_LT(QEL::FloatSortKey(-0.0f), QEL::FloatSortKey(0.0f));
    EXPECT_LT(QEL::FloatSortKey(0.0f), QEL::FloatSortKey(1.0f));
    // Float keys order -1 < -0 < 0 < 1 < infinity < NaN.
    EXPECT_LT(QEL::FloatSortKey(INFINITY), QEL::FloatSortKey(NAN));

    QEL::Utf8String upper("A"), lower("a"), b("b");
    std::vector<QEL::Utf8String*> v = {&b, &lower, &upper};
    // The comparators take pointers to element pointers, as qsort passes them. The case-sensitive
    // order puts "A" before "a" and "b" last, and the no-case comparator treats "A" and "a" as
    // equal.
    std::qsort(v.data(), v.size(), sizeof(v[0]), QEL::CompareStringsForSort);
    EXPECT_EQ(v[0], &upper);
    EXPECT_EQ(v[2], &b);
    QEL::Utf8String* pair[2] = {&upper, &lower};
    EXPECT_EQ(QEL::CompareStringsNoCaseForSort(&pair[0], &pair[1]), 0);
    EXPECT_EQ(QEL::CompareStringsForSort(&pair[0], &pair[1]), -1);
}

} // namespace
