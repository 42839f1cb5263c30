// The JSON reader: what it accepts (leniently), what it refuses and with which message.
#include "interpreter_test_support.h"

#include "foundation/json.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>

#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using QEL::JSONArray;
using QEL::JSONElement;
using QEL::JSONNumber;
using QEL::JSONObject;
using QELTest::CapturedReports;

// Wraps the raw tree from ParseJSON so every test frees it; a failed parse gives a null pointer
// here.
std::unique_ptr<JSONElement> Parse(const std::string& text) {
    return std::unique_ptr<JSONElement>(QEL::ParseJSON(text.c_str()));
}

// One refused input and the exact text that must be the last error reported for it.
struct FailCase {
    const char* text;
    const char* message;
};

class JSONFails : public testing::TestWithParam<FailCase> {};

// Each case must both return null and leave its message as the newest error, so a parse that
// reports twice would fail on the message.
TEST_P(JSONFails, WithItsMessage) {
    CapturedReports reports;
    EXPECT_EQ(Parse(GetParam().text), nullptr);
    EXPECT_EQ(CapturedReports::LastError(), GetParam().message);
}

// The first four inputs fail the root check: empty text, a bare number, a bare string, and bytes
// before the bracket. A tab after a number is refused, although spaces are accepted ("-7 ," in the
// next test). An unfinished number or string ("[1", "{\"a\": 1") reports the end of the string
// rather than the end of the array or object. The last case shows that an error deep in nesting
// still gives the innermost construct's message.
INSTANTIATE_TEST_SUITE_P(
    Messages, JSONFails,
    testing::Values(
        FailCase{"", "Failed to parse JSON file, must begin with an object or array"},
        FailCase{"  42", "Failed to parse JSON file, must begin with an object or array"},
        FailCase{"\"text\"", "Failed to parse JSON file, must begin with an object or array"},
        FailCase{"\xEF\xBB\xBF[1]", "Failed to parse JSON file, must begin with an object or array"},
        FailCase{"[,1]", "Invalid JSON, unexpected character in array element"},
        FailCase{"[+1]", "Invalid JSON, unexpected character in array element"},
        FailCase{"[.5]", "Invalid JSON, unexpected character in array element"},
        FailCase{"[tru]", "Invalid JSON, unexpected character in array element"},
        FailCase{"[1 x]", "Invalid JSON, unexpected character in number"},
        FailCase{"[1\t]", "Invalid JSON, unexpected character in number"},
        FailCase{"[1", "Invalid JSON, unexpected end of string"},
        FailCase{"[", "Invalid JSON, unexpected end of array"},
        FailCase{"[\"a\" ", "Invalid JSON, unexpected end of array element"},
        FailCase{"[\"abc", "Invalid JSON, unexpected end of string"},
        FailCase{"[\"ab\\", "Invalid JSON, unexpected end of string"},
        FailCase{"{", "Invalid JSON, unexpected end of object"},
        FailCase{"{x:1}", "Invalid JSON, unexpected character in object"},
        FailCase{"{\"a\" 1}", "Invalid JSON, unexpected end of object key pair"},
        FailCase{"{\"a\": nul}", "Invalid JSON, unexpected character in object key pair"},
        FailCase{"{\"a\": |}", "Invalid JSON, unexpected character in object key pair"},
        FailCase{"{\"a\": 1", "Invalid JSON, unexpected end of string"},
        FailCase{"{\"a\": \"b\"", "Invalid JSON, unexpected end of object key pair"},
        FailCase{"{\"a\":", "Invalid JSON, unexpected end of object key pair"},
        FailCase{"[[[{\"a\": [1, {\"b\": x}]}]]]", "Invalid JSON, unexpected character in object key pair"}));

// Leading spaces and a newline are skipped before the root. Every number keeps a float and an
// integer reading. A form with a point or an exponent is not an integer and keeps 0 as its
// integer, even when it is whole, as 1e3 is.
TEST(JSONReader, NumbersKeepBothReadings) {
    CapturedReports reports;
    auto root = Parse("  \n[1, 2.5, 1e3, -7 , 99999999999]");
    ASSERT_NE(root, nullptr);
    auto* array = static_cast<JSONArray*>(root.get());
    ASSERT_EQ(array->m_iNumElements, 5u);
    struct Expect {
        int isInt;
        float value;
        int integer;
    } expected[] = {{1, 1.0f, 1}, {0, 2.5f, 0}, {0, 1000.0f, 0}, {1, -7.0f, -7}};
    for (int i = 0; i < 4; ++i) {
        auto* n = static_cast<JSONNumber*>(array->GetElement(i));
        ASSERT_EQ(n->GetType(), QEL::kJSONNumber);
        EXPECT_EQ(n->m_bIsInt, expected[i].isInt) << i;
        EXPECT_EQ(n->m_fValue, expected[i].value) << i;
        EXPECT_EQ(n->m_iValue, expected[i].integer) << i;
    }
    // GetElement answers null, not an error, for an index past the end or below zero.
    EXPECT_EQ(array->GetElement(5), nullptr);
    EXPECT_EQ(array->GetElement(-1), nullptr);
}

// Runs a plain decimal reading does not take keep the C conversions' readings: a lone sign is 0,
// out-of-range values are infinities or 0, a too-large integer is cut to 32 bits as it always was.
TEST(JSONReader, NumberRunsOutsideThePlainForms) {
    CapturedReports reports;
    // Nine runs give nine elements, so "1 2" and "3-4" each become one element (1 and 3), while "1
    // x" in the failure table is refused. For 2147483648 the float is exact but the integer wraps
    // to INT32_MIN. 99999999999999999999 reads as 1e20f and -1.
    auto root = Parse("[-, 1e400, -1e400, 1e-400, 2147483648, 99999999999999999999, 1 2, 3-4, 0.1]");
    ASSERT_NE(root, nullptr);
    auto* array = static_cast<JSONArray*>(root.get());
    const float inf = std::numeric_limits<float>::infinity();
    struct Expect {
        int isInt;
        float value;
        int integer;
    } expected[] = {{1, 0.0f, 0},   {0, inf, 0},  {0, -inf, 0}, {0, 0.0f, 0}, {1, 2147483648.0f, INT32_MIN},
                    {1, 1e20f, -1}, {1, 1.0f, 1}, {1, 3.0f, 3}, {0, 0.1f, 0}};
    // std::size(expected) is 9, matching the run count worked out above.
    ASSERT_EQ(array->m_iNumElements, std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        auto* n = static_cast<JSONNumber*>(array->GetElement(static_cast<int>(i)));
        ASSERT_EQ(n->GetType(), QEL::kJSONNumber);
        EXPECT_EQ(n->m_bIsInt, expected[i].isInt) << i;
        EXPECT_EQ(n->m_fValue, expected[i].value) << i;
        EXPECT_EQ(n->m_iValue, expected[i].integer) << i;
    }
}

// Three lenient readings are checked here. A trailing comma adds no element. Text after a string
// element up to the next comma is skipped, and so is text after the closing bracket. In the
// object, both pairs with key "A" are kept, giving 4 pairs, and the trailing comma is accepted.
TEST(JSONReader, LenientSeparatorsAndTrailingText) {
    CapturedReports reports;
    auto trailing = Parse("[1,2,]");
    ASSERT_NE(trailing, nullptr);
    EXPECT_EQ(static_cast<JSONArray*>(trailing.get())->m_iNumElements, 2u);
    auto skipped = Parse("[\"a\" junk, 1 ] and more text");
    ASSERT_NE(skipped, nullptr);
    EXPECT_EQ(static_cast<JSONArray*>(skipped.get())->m_iNumElements, 2u);
    auto object = Parse("{\"A\": true, \"A\": false, \"n\": null, \"s\": \"caf\\u00e9\", }");
    ASSERT_NE(object, nullptr);
    auto* o = static_cast<JSONObject*>(object.get());
    EXPECT_EQ(o->m_iNumPairs, 4u);
    // Lookup ignores case, and with the duplicated key it finds the first pair (true), not the
    // later false.
    auto* a = o->GetElement("a");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(static_cast<QEL::JSONBool*>(a)->m_bValue);
    EXPECT_EQ(o->GetElement("n")->GetType(), QEL::kJSONUndefined);
    EXPECT_STREQ(static_cast<QEL::JSONString*>(o->GetElement("S"))->m_sValue.GetText(), "caf\xC3\xA9");
    EXPECT_EQ(o->GetElement("missing"), nullptr);
    EXPECT_STREQ(QEL::GetJSONTypeName(o->GetType()), "Object");
    EXPECT_STREQ(QEL::GetJSONTypeName(7), "Unknown");
    // None of the lenient forms reports an error.
    EXPECT_TRUE(CapturedReports::Errors().empty());
}

// 100000 opening brackets would recurse far past any stack; the parser stops at its depth limit
// with a report instead.
TEST(JSONReader, DeepNestingIsAnErrorNotAStackOverflow) {
    CapturedReports reports;
    std::string deep(100000, '[');
    EXPECT_EQ(Parse(deep), nullptr);
    EXPECT_EQ(CapturedReports::LastError(), "Invalid JSON, too many nested arrays and objects");
    // Exactly kMaxJSONDepth levels still parse, so the limit is inclusive.
    std::string fine = std::string(QEL::kMaxJSONDepth, '[') + std::string(QEL::kMaxJSONDepth, ']');
    EXPECT_NE(Parse(fine), nullptr);
}

TEST(JSONReader, ThrowingErrorModeFreesThePartialTree) {
    // In error mode 2 the report throws; what was built must not leak (ASan checks).
    CapturedReports reports(2);
    // The x at the fourth level makes the report throw an int after two arrays and an object were
    // already allocated; the throw must unwind through them without leaking.
    EXPECT_THROW(Parse("[1, [2, {\"a\": [3, x]}]]"), int);
}

TEST(JSONReader, LoadsFiles) {
    CapturedReports reports;
    QELTest::TempDir dir;
    ASSERT_TRUE(QELTest::WriteFile(dir / "data.json", "{\"v\": [1, 2]}"));
    // The path takes the raw: prefix; the same form appears in the size message below.
    std::unique_ptr<JSONElement> root(QEL::LoadJSONFile(("raw:" + (dir / "data.json")).c_str()));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetType(), QEL::kJSONObject);
    // A missing file gives null.
    EXPECT_EQ(QEL::LoadJSONFile(("raw:" + (dir / "none.json")).c_str()), nullptr);
}

TEST(JSONReader, RefusesFilesLargerThanItsLimit) {
    CapturedReports reports;
    QELTest::TempDir dir;
    // Sparse: 4,294,967,295 bytes that take no room, the largest size the file layer gives.
    for (std::uint64_t size : {std::uint64_t(100000001), std::uint64_t(4294967295u)}) {
        // The file is rewritten on each pass, so the size always starts from one byte before
        // truncate extends it.
        ASSERT_TRUE(QELTest::WriteFile(dir / "big.json", "["));
        // truncate pads the single bracket with zero bytes up to the size, sparsely, so neither
        // size uses disk space.
        ASSERT_EQ(truncate((dir / "big.json").c_str(), static_cast<off_t>(size)), 0);
        EXPECT_EQ(QEL::LoadJSONFile(("raw:" + (dir / "big.json")).c_str()), nullptr);
        // TakeErrors also empties the list, so each pass must produce exactly one message. That
        // message gives the size without separators and the limit with commas.
        EXPECT_EQ(CapturedReports::TakeErrors(),
                  std::vector<std::string>{"Failed to load JSON file raw:" + (dir / "big.json") +
                                           ", file size " + std::to_string(size) +
                                           " is greater than the max JSON size of 100,000,000 bytes"});
    }
}

} // namespace
