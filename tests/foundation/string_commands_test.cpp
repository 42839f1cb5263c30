/*
 * Exercises the string command handlers, which return texts as heap buffers the caller must free.
 * Each returned buffer passes through Take, which frees it and copies it into a std::string. The
 * tests show that lengths and positions count UTF-8 characters, not bytes, and that search
 * positions start at 1. A few bad arguments produce messages, which are collected by
 * QELTest::CapturedReports and checked word for word.
 */
#include "commands/command_handlers.h"
#include "support/captured_reports.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

using namespace QEL;

namespace {

// Ownership is taken before anything else, so the buffer is freed with delete[] on every path; a
// null result becomes an empty string.
std::string Take(char* text) {
    std::unique_ptr<char[]> owned(text);
    return text ? std::string(text) : std::string();
}

} // namespace

TEST(StringCommands, LengthsAndCharacters) {
    const char* accented = "h\xC3\xA9llo"; // 5 characters, 6 bytes
    EXPECT_EQ(LEN_L_S(accented), 5);
    EXPECT_EQ(BYTELEN_L_S(accented), 6);
    EXPECT_EQ(LEN_L_S(""), 0);
    EXPECT_EQ(Take(CHR_S_L(233)), "\xC3\xA9");
    EXPECT_EQ(ASC_L_S("\xC3\xA9"), 233);
    EXPECT_EQ(ASC_L_S(""), 0);
    // An overlong two-byte encoding is malformed and gives -1, while an empty text gives 0.
    EXPECT_EQ(ASC_L_S("\xC0\x80"), -1);
    EXPECT_EQ(Take(CHR_S_L(0x1F600)), "\xF0\x9F\x98\x80");
    // Zero, values past the last code point 0x10FFFF and negative values all give an empty text.
    for (int bad : {0, 0x110000, -1, INT_MIN}) EXPECT_EQ(Take(CHR_S_L(bad)), "") << bad;
}

TEST(StringCommands, NumberTexts) {
    EXPECT_EQ(Take(STR_S_L(-42)), "-42");
    EXPECT_EQ(Take(STR_S_F(1.5f)), "1.500000");
    EXPECT_EQ(Take(STR_S_F_L(1.25f, 1)), "1.2"); // round-half-even of the exact binary value
    EXPECT_EQ(Take(STR_S_F_L(2.0f, 0)), "2");
    // A precision below 0 or above the supported range falls back to the same fixed number of
    // decimals in both cases, not to an error.
    EXPECT_EQ(Take(STR_S_F_L(0.5f, -1)), "0.500000000000000000000000000000");
    EXPECT_EQ(Take(STR_S_F_L(0.5f, 99)), "0.500000000000000000000000000000");
    // Negative numbers print as their 32-bit two's complement: -1 gives FFFFFFFF and 32 ones, and
    // INT_MIN gives a one followed by 31 zeros.
    EXPECT_EQ(Take(HEX_S_L(-1)), "FFFFFFFF");
    EXPECT_EQ(Take(HEX_S_L(255)), "FF");
    EXPECT_EQ(Take(BIN_S_L(5)), "101");
    EXPECT_EQ(Take(BIN_S_L(0)), "0");
    EXPECT_EQ(Take(BIN_S_L(-1)), std::string(32, '1'));
    EXPECT_EQ(Take(BIN_S_L(INT_MIN)), "1" + std::string(31, '0'));

    // Parsing stops at the first character that is not a digit, so "123abc" gives 123. With base 0
    // the prefix picks the base: "0x1A" is hexadecimal (26), and a leading 0 makes "017" octal
    // (15).
    EXPECT_EQ(VAL_L_S("123abc"), 123);
    EXPECT_EQ(VAL_L_S(""), 0);
    EXPECT_EQ(VAL_L_S_L("ff", 16), 255);
    EXPECT_EQ(VAL_L_S_L("0x1A", 0), 26);
    EXPECT_EQ(VAL_L_S_L("017", 0), 15);
    EXPECT_EQ(VAL_L_S_L("", 16), 0);
    // A value beyond 32 bits saturates as a 32-bit long would.
    EXPECT_EQ(VAL_L_S_L("ffffffffff", 16), INT_MAX);
    EXPECT_EQ(VAL_L_S_L("-99999999999", 10), INT_MIN);
    EXPECT_FLOAT_EQ(VALFLOAT_F_S("2.5e1"), 25.0f);
    EXPECT_EQ(VALFLOAT_F_S(""), 0.0f);
}

TEST(StringCommands, LeftRightMid) {
    QELTest::CapturedReports errors;
    // A negative or oversized count gives the whole text rather than an error; only a count of 0
    // gives empty.
    EXPECT_EQ(Take(LEFT_S_S_L("hello", 2)), "he");
    EXPECT_EQ(Take(LEFT_S_S_L("hello", -1)), "hello");
    EXPECT_EQ(Take(LEFT_S_S_L("hello", 99)), "hello");
    EXPECT_EQ(Take(LEFT_S_S_L("hello", 0)), "");
    EXPECT_EQ(Take(LEFT_S_S_L("", 3)), "");
    // RIGHT counts characters, so the last 4 of "héllo" include the whole two-byte é.
    EXPECT_EQ(Take(RIGHT_S_S_L("h\xC3\xA9llo", 4)), "\xC3\xA9llo");
    EXPECT_EQ(Take(RIGHT_S_S_L("hello", 0)), "");
    EXPECT_EQ(Take(RIGHT_S_S_L("hello", -1)), "hello");
    EXPECT_EQ(Take(RIGHT_S_S_L("hello", 99)), "hello");
    // MID positions start at 1 and length -1 means the rest of the text. A position below 1, such
    // as -5, is clamped to 1, giving "he". A position past the end gives empty.
    EXPECT_EQ(Take(MID_S_S_L_L("hello", 2, -1)), "ello");
    EXPECT_EQ(Take(MID_S_S_L_L("hello", 2, 3)), "ell");
    EXPECT_EQ(Take(MID_S_S_L_L("hello", -5, 2)), "he");
    EXPECT_EQ(Take(MID_S_S_L_L("hello", 6, 2)), "");
    EXPECT_EQ(Take(MID_S_S_L_L("hello", 2, 0)), "");
    EXPECT_TRUE(errors.TakeErrors().empty());
    // Position 0 alone is reported as an error and gives empty, while the earlier -5 passed
    // silently.
    EXPECT_EQ(Take(MID_S_S_L_L("hello", 0, 2)), "");
    EXPECT_EQ(errors.TakeErrors(),
              std::vector<std::string>{"Invalid position passed to Mid(), must be greater then 0."});
}

TEST(StringCommands, CaseSpacesTrimStripTruncateReplace) {
    QELTest::CapturedReports errors;
    // The upper case of ß expands to SS, so the result is one character longer than the input.
    EXPECT_EQ(Take(UPPER_S_S("stra\xC3\x9F"
                             "e")),
              "STRASSE");
    EXPECT_EQ(Take(LOWER_S_S("\xC3\x89T\xC3\x89")), "\xC3\xA9t\xC3\xA9");
    // Text that is not UTF-8 is read as Windows-1252.
    EXPECT_EQ(Take(UPPER_S_S("caf\xE9")), "CAF\xC3\x89");

    EXPECT_EQ(Take(SPACES_S_L(3)), "   ");
    EXPECT_TRUE(errors.TakeErrors().empty());
    // Zero and negative counts both return empty, but both report the same message, hence the two
    // copies expected below.
    EXPECT_EQ(Take(SPACES_S_L(0)), "");
    EXPECT_EQ(Take(SPACES_S_L(-4)), "");
    EXPECT_EQ(errors.TakeErrors(),
              std::vector<std::string>(2, "Negative valued passed into the Spaces command"));

    // TRIM removes the listed characters only at both ends, and STRIP removes them everywhere.
    EXPECT_EQ(Take(TRIMSTRING_S_S_S("--a-b--", "-")), "a-b");
    EXPECT_EQ(Take(TRIMSTRING_S_S_S("----", "-")), "");
    EXPECT_EQ(Take(STRIPSTRING_S_S_S("--a-b--", "-")), "ab");
    EXPECT_EQ(Take(TRUNCATESTRING_S_S_S("a/b/c", "/")), "a/b");
    // Of the set, only é occurs in the text, so the cut lands on its last occurrence and removes
    // the whole two-byte character and everything after it.
    EXPECT_EQ(Take(TRUNCATESTRING_S_S_S("a\xC3\xA9"
                                        "b\xC3\xA9"
                                        "c",
                                        "\xC3\xA9xyz")),
              "a\xC3\xA9"
              "b");
    // An empty delimiter set leaves the text unchanged.
    EXPECT_EQ(Take(TRUNCATESTRING_S_S_S("a/b/c", "")), "a/b/c");
    // Inserted text is not searched again, so "ab" in "abab" is replaced exactly twice; a count of
    // 1 replaces only the first match.
    EXPECT_EQ(Take(REPLACESTRING_S_S_S_S_L("abab", "ab", "abab", -1)), "abababab");
    EXPECT_EQ(Take(REPLACESTRING_S_S_S_S_L("a.b.c", ".", "::", 1)), "a::b.c");
    EXPECT_TRUE(errors.TakeErrors().empty());
}

TEST(StringCommands, CompareAndFind) {
    // The result is 1 for equal and 0 otherwise; the short form ignores case with full folding, so
    // ß matches SS.
    EXPECT_EQ(COMPARESTRING_L_S_S("Hello", "hELLO"), 1);
    EXPECT_EQ(COMPARESTRING_L_S_S("Hello", "help"), 0);
    EXPECT_EQ(COMPARESTRING_L_S_S("stra\xC3\x9F"
                                  "e",
                                  "STRASSE"),
              1);
    struct Case {
        const char *a, *b;
        int ignoreCase, maximum, equal;
    };
    // Each row holds a, b, the ignore-case flag, the maximum number of characters compared and the
    // expected result. A maximum of 0 compares nothing and gives equal. A maximum of 3 stops
    // before the fourth character, where the texts differ. -1 compares everything.
    const Case cases[] = {
        {"abc", "xyz", 0, 0, 1},   {"abc", "xyz", 1, 0, 1},  {"abcd", "abce", 0, 3, 1},
        {"abcd", "abce", 0, 4, 0}, {"abc", "ABC", 0, -1, 0}, {"abc", "ABC", 1, -1, 1},
        {"abcd", "ABCe", 1, 3, 1}, {"abc", "abc", 0, -1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(COMPARESTRING_L_S_S_L_L(c.a, c.b, c.ignoreCase, c.maximum), c.equal)
            << c.a << " " << c.b << " " << c.ignoreCase << " " << c.maximum;
    }

    // FINDSTRING returns a 1-based character position, or 0 when nothing matches. The short form
    // ignores case, but in the long form a third argument of 0 keeps case, so "ll" misses "HELLO".
    EXPECT_EQ(FINDSTRING_L_S_S("HELLO", "ll"), 3);
    EXPECT_EQ(FINDSTRING_L_S_S_L_L("HELLO", "ll", 0, 1), 0);
    EXPECT_EQ(FINDSTRING_L_S_S_L_L("HELLO", "ll", 1, 1), 3);
    // The fourth argument is the start position: from 3 the first "bc" is skipped, giving 5; any
    // negative start, even INT_MIN, searches from the beginning.
    EXPECT_EQ(FINDSTRING_L_S_S_L_L("abcabc", "bc", 0, 3), 5);
    EXPECT_EQ(FINDSTRING_L_S_S_L_L("abcabc", "bc", 0, -7), 2);
    EXPECT_EQ(FINDSTRING_L_S_S_L_L("abcabc", "bc", 0, INT_MIN), 2);
    EXPECT_EQ(FINDSTRING_L_S_S("abc", "zz"), 0);
    // Overlapping matches are counted, so "aa" occurs three times in "aaaa"; starting at position
    // 2 leaves two.
    EXPECT_EQ(FINDSTRINGCOUNT_L_S_S("aaaa", "aa"), 3);
    EXPECT_EQ(FINDSTRINGCOUNT_L_S_S("AaAa", "aa"), 3);
    EXPECT_EQ(FINDSTRINGCOUNT_L_S_S_L_L("AaAa", "aa", 0, 1), 0);
    EXPECT_EQ(FINDSTRINGCOUNT_L_S_S_L_L("aaaa", "aa", 0, 2), 2);
    // The reverse search returns the last match. When case is kept, only the first "abc" matches,
    // giving 1. From start 3 it searches back from position 3, while 99 and INT_MIN search from
    // the end.
    EXPECT_EQ(FINDSTRINGREVERSE_L_S_S("abcABC", "abc"), 4);
    EXPECT_EQ(FINDSTRINGREVERSE_L_S_S_L_L("abcABC", "abc", 0, 0), 1);
    EXPECT_EQ(FINDSTRINGREVERSE_L_S_S_L_L("abcabc", "abc", 0, 3), 1);
    EXPECT_EQ(FINDSTRINGREVERSE_L_S_S_L_L("abcabc", "abc", 0, 99), 4);
    EXPECT_EQ(FINDSTRINGREVERSE_L_S_S_L_L("abcabc", "abc", 0, INT_MIN), 4);
    // Positions count characters, not bytes.
    EXPECT_EQ(FINDSTRING_L_S_S("\xC3\xA9\xC3\xA9x", "x"), 3);
}

TEST(StringCommands, Tokens) {
    // COUNTSTRINGTOKENS skips empty fields and treats each listed character as a delimiter.
    // COUNTSTRINGTOKENS2 counts every field, including empty ones. With an empty delimiter the
    // whole text is one field, and an empty text has no fields.
    EXPECT_EQ(COUNTSTRINGTOKENS_L_S_S("a,,b", ","), 2);
    EXPECT_EQ(COUNTSTRINGTOKENS_L_S_S("a b;c", " ;"), 3);
    EXPECT_EQ(COUNTSTRINGTOKENS2_L_S_S("a,,b", ","), 3);
    EXPECT_EQ(COUNTSTRINGTOKENS2_L_S_S("a,,b", ""), 1);
    EXPECT_EQ(COUNTSTRINGTOKENS2_L_S_S("", ","), 0);
    // GETSTRINGTOKEN indexes only the nonempty tokens, so 2 gives "b". Index 0 also gives the
    // first token, and an index past the end gives empty.
    EXPECT_EQ(Take(GETSTRINGTOKEN_S_S_S_L("a,,b", ",", 2)), "b");
    EXPECT_EQ(Take(GETSTRINGTOKEN_S_S_S_L("a,,b", ",", 0)), "a");
    EXPECT_EQ(Take(GETSTRINGTOKEN_S_S_S_L("a,,b", ",", 5)), "");
    // GETSTRINGTOKEN2 keeps empty fields, so field 2 is the empty one and "b" is field 3. An index
    // past the end gives empty, and an empty delimiter returns the whole text.
    EXPECT_EQ(Take(GETSTRINGTOKEN2_S_S_S_L("a,,b", ",", 2)), "");
    EXPECT_EQ(Take(GETSTRINGTOKEN2_S_S_S_L("a,,b", ",", 3)), "b");
    EXPECT_EQ(Take(GETSTRINGTOKEN2_S_S_S_L("a,,b", ",", -3)), "a");
    EXPECT_EQ(Take(GETSTRINGTOKEN2_S_S_S_L("a,,b", ",", 5)), "");
    EXPECT_EQ(Take(GETSTRINGTOKEN2_S_S_S_L("a,,b", "", 2)), "a,,b");
    // A multi-byte delimiter is one character.
    EXPECT_EQ(Take(GETSTRINGTOKEN2_S_S_S_L("x\xC3\xA9y\xC3\xA9z", "\xC3\xA9", 2)), "y");
}

TEST(StringCommands, Base64) {
    struct Case {
        const char *in, *out;
    };
    // Inputs of one, two and three bytes show the padding: one byte ends in "==", two in "=" and
    // three need none; é is encoded from its two UTF-8 bytes.
    for (const Case& c : {Case{"", ""}, Case{"M", "TQ=="}, Case{"Ma", "TWE="}, Case{"Man", "TWFu"},
                          Case{"foobar", "Zm9vYmFy"}, Case{"\xC3\xA9", "w6k="}}) {
        EXPECT_EQ(Take(STRINGTOBASE64_S_S(c.in)), c.out) << c.in;
    }
    // Each pair of hexadecimal digits becomes one byte before encoding, so six digits give three
    // bytes and four Base64 characters.
    EXPECT_EQ(Take(HEXTOBASE64_S_S("4d616e")), "TWFu");
    EXPECT_EQ(Take(HEXTOBASE64_S_S("4D616E7")), "TWFu"); // a final odd digit is ignored
    EXPECT_EQ(Take(HEXTOBASE64_S_S("")), "");
    // Parsing stops at the first character that is not a hexadecimal digit: g1 is 0, 1g is 1.
    EXPECT_EQ(Take(HEXTOBASE64_S_S("g11g00")), "AAEA");
}

TEST(StringCommands, PluginStrings) {
    // A zero or negative size gives null. A positive size gives a buffer of that many bytes, here
    // exactly fitting "hello" plus its terminator. DELETESTRING also accepts null.
    EXPECT_EQ(CREATESTRING_S_L(0), nullptr);
    EXPECT_EQ(CREATESTRING_S_L(-5), nullptr);
    char* s = CREATESTRING_S_L(6);
    ASSERT_NE(s, nullptr);
    std::memcpy(s, "hello", 6);
    DELETESTRING_0_S(s);
    DELETESTRING_0_S(nullptr);
}
