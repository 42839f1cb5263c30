// Conversion of arrays and type instances from and to JSON, with the exact output layout.
#include "interpreter_test_support.h"

#include "foundation/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <memory>

namespace {

using QEL::ArrayFloats;
using QEL::ArrayInts;
using QEL::ArrayStrings;
using QEL::ArrayTypes;
using QEL::BytecodeWriter;
using QEL::ScriptArray;
using QEL::TypeInstance;
using QEL::Utf8String;
using QELTest::CapturedReports;

// Fixture that keeps arrays and type instances in deques, so their addresses stay fixed, and frees
// both kinds in TearDown.
class JSONConversion : public testing::Test {
protected:
    void SetUp() override {
        BytecodeWriter w = QELTest::MinimalProgram();
        // Type 0: Point { x int }. Type 1: Record { name string @1, x int @0 ... } declared as
        // x, name, _id, ratio, pos (a Point), list (int[0]).
        BytecodeWriter::Type point;
        point.fields.push_back({1, 0, 0, {}, "x"});
        BytecodeWriter::Type record;
        // Fields are pushed in storage order, and the third value gives the declaration order that
        // the comment above lists. Field(t, n) indexes the storage order, so index 0 is name and
        // index 1 is x.
        record.fields.push_back({3, 0, 1, {}, "name"});
        record.fields.push_back({1, 0, 0, {}, "x"});
        record.fields.push_back({1, 0, 2, {}, "_id"});
        record.fields.push_back({2, 0, 3, {}, "ratio"});
        record.fields.push_back({4, 0, 4, {}, "pos"});
        record.fields.push_back({11, 0, 5, {0}, "list"});
        // Type 2 has no fields and is used to show the empty-object layout.
        BytecodeWriter::Type empty;
        w.types = {point, record, empty};
        program = QELTest::NewProgram();
        ASSERT_EQ(QELTest::Load(*program, w), 1);
    }
    void TearDown() override {
        for (ScriptArray& a : arrays) program->FreeArray(&a);
        for (TypeInstance& t : instances) program->FreeTypeInstance(&t);
    }

    ScriptArray* Dim(uint32_t leaf, std::vector<int32_t> bounds, uint32_t type = 0) {
        arrays.push_back(ScriptArray{});
        // Unlike the array-runtime fixture, the result of DimArray is not checked here.
        program->DimArray(&arrays.back(), static_cast<uint32_t>(bounds.size()), bounds.data(), leaf, type);
        return &arrays.back();
    }
    TypeInstance* Instance(int32_t type) {
        instances.push_back(TypeInstance{});
        program->ConstructTypeInstance(&instances.back(), type);
        return &instances.back();
    }
    // Field uses the instance's own typeIndex, so it works on nested instances as well; the field
    // index follows program->types order.
    template <class T>
    T* Field(TypeInstance* t, uint32_t field) {
        return reinterpret_cast<T*>(t->fields + program->types[t->typeIndex].fields[field].offset);
    }
    void FromJSON(ScriptArray* a, const char* text) {
        // The parsed root is owned here and freed on return. A failed ASSERT only leaves this
        // helper, not the test.
        std::unique_ptr<QEL::JSONElement> root(QEL::ParseJSON(text));
        ASSERT_NE(root, nullptr);
        program->ArrayFromJSON(a, root.get());
    }
    void FromJSON(TypeInstance* t, const char* text) {
        std::unique_ptr<QEL::JSONElement> root(QEL::ParseJSON(text));
        ASSERT_NE(root, nullptr);
        program->TypeInstanceFromJSON(t, root.get());
    }
    std::string ToJSON(const ScriptArray* a) {
        Utf8String out;
        program->ArrayToJSON(a, out, 0);
        return out.GetText();
    }
    std::string ToJSON(const TypeInstance* t) {
        Utf8String out;
        program->TypeInstanceToJSON(t, out, 0);
        return out.GetText();
    }

    std::unique_ptr<QEL::ScriptProgram> program;
    std::deque<ScriptArray> arrays;
    std::deque<TypeInstance> instances;
};

TEST_F(JSONConversion, ArraysFromJSONByKind) {
    CapturedReports reports;
    ScriptArray* ints = Dim(1, {-1});
    // The array grows from empty to the JSON length. Numbers truncate toward zero (1.9 to 1, -2.9
    // to -2), "7" is parsed, true becomes 1 and null becomes 0.
    FromJSON(ints, "[1.9, \"7\", true, null, -2.9]");
    ASSERT_EQ(ints->count, 5u);
    EXPECT_EQ(std::vector<int32_t>(ArrayInts(ints), ArrayInts(ints) + 5),
              (std::vector<int32_t>{1, 7, 1, 0, -2}));
    ScriptArray* strings = Dim(3, {0});
    // Numbers keep their JSON text, such as "1.9", and null becomes an empty string.
    FromJSON(strings, "[1.9, \"7\", true, null, 3]");
    ASSERT_EQ(strings->count, 5u);
    const char* expected[] = {"1.9", "7", "true", "", "3"};
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(ArrayStrings(strings)[i]->GetText(), expected[i]);
    ScriptArray* floats = Dim(2, {3});
    // The count follows the JSON, 2, even though the array was dimensioned with 4 elements.
    FromJSON(floats, "[\"2.5\", false]");
    ASSERT_EQ(floats->count, 2u);
    EXPECT_EQ(ArrayFloats(floats)[0], 2.5f);

    // Arrays of arrays and of types, with elements of the wrong JSON kind reset.
    ScriptArray* grid = Dim(1, {-1, -1});
    // The 5 is not an array, so element 1 is reset to an empty sub-array while the count stays 3.
    FromJSON(grid, "[[1, 2], 5, [3]]");
    ASSERT_EQ(grid->count, 3u);
    EXPECT_EQ(QEL::ArraySubArrays(grid)[0]->count, 2u);
    EXPECT_EQ(ArrayInts(QEL::ArraySubArrays(grid)[2])[0], 3);
    ScriptArray* points = Dim(4, {-1}, 0);
    // The key "X" matches field x regardless of case. The element given 1 is not an object, so it
    // is reset and x reads 0.
    FromJSON(points, "[{\"X\": 4}, 1]");
    ASSERT_EQ(points->count, 2u);
    EXPECT_EQ(*Field<int32_t>(ArrayTypes(points)[0], 0), 4);
    EXPECT_EQ(*Field<int32_t>(ArrayTypes(points)[1], 0), 0);

    std::unique_ptr<QEL::JSONElement> object(QEL::ParseJSON("{\"a\": 1}"));
    // A root of the wrong kind leaves the array untouched and raises a warning rather than an
    // error.
    program->ArrayFromJSON(ints, object.get());
    EXPECT_EQ(ints->count, 5u);
    ASSERT_EQ(CapturedReports::Warnings().size(), 1u);
    EXPECT_EQ(CapturedReports::Warnings()[0], "Cannot convert JSON Object to an QEL array");
}

TEST_F(JSONConversion, ArraysToJSONLayout) {
    ScriptArray* ints = Dim(1, {2});
    for (int i = 0; i < 3; ++i) ArrayInts(ints)[i] = i + 1;
    EXPECT_EQ(ToJSON(ints), "[1, 2, 3]");
    ScriptArray* floats = Dim(2, {3});
    ArrayFloats(floats)[0] = 0.5f;
    ArrayFloats(floats)[1] = NAN;
    ArrayFloats(floats)[2] = INFINITY;
    ArrayFloats(floats)[3] = 1e20f;
    // NaN and infinity become null, and 1e20 prints as 1e+20.
    EXPECT_EQ(ToJSON(floats), "[0.5, null, null, 1e+20]");
    ScriptArray* strings = Dim(3, {0});
    ArrayStrings(strings)[0]->Assign("a\\b\n\r\t\"\x01\x1f\xC3\xA9");
    EXPECT_EQ(ToJSON(strings), "[\"a\\\\b\\n\\r\\t\\\"\\u0001\\u001F\xC3\xA9\"]");
    // Every escaped text reads back as itself.
    ScriptArray* back = Dim(3, {-1});
    FromJSON(back, ToJSON(strings).c_str());
    EXPECT_STREQ(ArrayStrings(back)[0]->GetText(), ArrayStrings(strings)[0]->GetText());

    // Arrays of types and of arrays print one element per line, indented four spaces and separated
    // by ", \n". Scalar arrays stay on one line.
    EXPECT_EQ(ToJSON(Dim(4, {-1}, 0)), "[\n]");
    ScriptArray* points = Dim(4, {1}, 0);
    *Field<int32_t>(ArrayTypes(points)[0], 0) = 1;
    *Field<int32_t>(ArrayTypes(points)[1], 0) = 2;
    EXPECT_EQ(ToJSON(points), "[\n    {\n        \"x\": 1\n    }, \n    {\n        \"x\": 2\n    }\n]");
    ScriptArray* grid = Dim(1, {1, 0});
    EXPECT_EQ(ToJSON(grid), "[\n    [0], \n    [0]\n]");
}

TEST_F(JSONConversion, TypesToJSONInDeclarationOrder) {
    TypeInstance* record = Instance(1);
    *Field<int32_t>(record, 1) = 5;
    Field<Utf8String>(record, 0)->Assign("a\"b");
    *Field<int32_t>(record, 2) = 9;
    *Field<float>(record, 3) = 0.25f;
    // The output follows the third tuple value rather than the storage order, so x comes first.
    // "_id" is written as "id".
    EXPECT_EQ(ToJSON(record), "{\n"
                              "    \"x\": 5, \n"
                              "    \"name\": \"a\\\"b\", \n"
                              "    \"id\": 9, \n"
                              "    \"ratio\": 0.25, \n"
                              "    \"pos\": {\n"
                              "        \"x\": 0\n"
                              "    }, \n"
                              "    \"list\": [0]\n"
                              "}");
    EXPECT_EQ(ToJSON(Instance(2)), "{\n}");
}

TEST_F(JSONConversion, TypesFromJSON) {
    CapturedReports reports;
    TypeInstance* record = Instance(1);
    // "NAME" matches name regardless of case, "42abc" reads as 42, true becomes 1.0, and the
    // unknown "extra" is skipped without a warning.
    FromJSON(record, "{\"NAME\": 3.5, \"x\": -2.9, \"id\": \"42abc\", \"ratio\": true, \"pos\": {\"x\": 8}, "
                     "\"extra\": 1}");
    EXPECT_STREQ(Field<Utf8String>(record, 0)->GetText(), "3.5");
    EXPECT_EQ(*Field<int32_t>(record, 1), -2);
    EXPECT_EQ(*Field<int32_t>(record, 2), 42);
    EXPECT_EQ(*Field<float>(record, 3), 1.0f);
    EXPECT_EQ(*reinterpret_cast<int32_t*>(Field<TypeInstance>(record, 4)->fields), 8);
    // An absent array member empties the array; "_id" prefers its own name.
    EXPECT_EQ(Field<ScriptArray>(record, 5)->count, 0u);
    // When both "_id" and "id" are present, "_id" wins and sets 1. A null x resets x to 0.
    FromJSON(record, "{\"_id\": 1, \"id\": 2, \"list\": [4, 5], \"x\": null}");
    EXPECT_EQ(*Field<int32_t>(record, 2), 1);
    EXPECT_EQ(*Field<int32_t>(record, 1), 0);
    EXPECT_EQ(Field<ScriptArray>(record, 5)->count, 2u);
    EXPECT_TRUE(CapturedReports::Warnings().empty());

    std::unique_ptr<QEL::JSONElement> array(QEL::ParseJSON("[1]"));
    // An array root leaves every field unchanged and only warns.
    program->TypeInstanceFromJSON(record, array.get());
    EXPECT_EQ(*Field<int32_t>(record, 2), 1); // unchanged, not reset
    ASSERT_EQ(CapturedReports::Warnings().size(), 1u);
    EXPECT_EQ(CapturedReports::Warnings()[0], "Cannot convert JSON Array to an QEL type");
    // A nested member of the wrong kind raises the same warning.
    FromJSON(record, "{\"pos\": [1]}");
    EXPECT_EQ(CapturedReports::Warnings().back(), "Cannot convert JSON Array to an QEL type");
}

} // namespace
