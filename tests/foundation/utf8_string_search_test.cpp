// Utf8String character operations: comparison, search, tokens, splitting, replacing, trimming,
// cutting and Unicode case mapping.
#include "foundation/utf8_string.h"
#include "utf8_string_check.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using QEL::Utf8String;
using QELTest::Bytes;
using QELTest::ExpectConsistent;

namespace {

// The bytes are built with AppendCodepoint, so the search test's texts come from the class's own
// encoder.
std::string Encode(const std::vector<int>& codepoints) {
    Utf8String s;
    for (int c : codepoints) s.AppendCodepoint(c);
    return Bytes(s);
}

// A random text over a small alphabet of 1- to 4-byte characters, so that searches hit often.
std::vector<int> RandomText(std::mt19937& random, int length) {
    // There is one code point for each UTF-8 length: a and b take 1 byte, 0xE9 takes 2, 0x20AC
    // takes 3 and 0x1F600 takes 4.
    const int alphabet[] = {'a', 'b', 0xE9, 0x20AC, 0x1F600};
    std::vector<int> text;
    for (int i = 0; i < length; ++i) text.push_back(alphabet[random() % 5]);
    return text;
}

// This is the reference match on code points: it is false when the needle would run past the end
// of the text, and otherwise every code point must agree.
bool MatchesAt(const std::vector<int>& text, const std::vector<int>& needle, size_t at) {
    if (at + needle.size() > text.size()) return false;
    for (size_t i = 0; i < needle.size(); ++i)
        if (text[at + i] != needle[i]) return false;
    return true;
}

} // namespace

// Compare gives -1, 0 or 1 from unsigned bytes; a null string equals a null argument and sorts
// below any text.
TEST(Utf8StringCompare, ByteWiseAndNullRules) {
    Utf8String abc("abc"), none;
    EXPECT_EQ(abc.Compare("abc"), 0);
    EXPECT_EQ(abc.Compare("abd"), -1);
    EXPECT_EQ(abc.Compare("ab"), 1);
    EXPECT_EQ(abc.Compare("\xC3\xA9"), -1); // unsigned bytes
    EXPECT_EQ(none.Compare(nullptr), 0);
    EXPECT_EQ(none.Compare("a"), -1);
    EXPECT_EQ(abc.Compare(nullptr), 1);
    EXPECT_EQ(none.CompareString(abc), -1);
    EXPECT_EQ(abc.CompareString(none), 1);
    EXPECT_EQ(abc.CompareString(Utf8String("abc")), 0);
    EXPECT_EQ(Utf8String("ab\xC3\xA9").CompareString(Utf8String("abz")), 1);

    Utf8String e("\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(e.Compare("\xE9t\xE9"), 0); // converted from Windows-1252 first

    // CompareN compares at most the given number of characters: 2 matches "ab", 3 reaches c
    // against z, and 0 gives equal.
    EXPECT_EQ(abc.CompareN("abzz", 2), 0);
    EXPECT_LT(abc.CompareN("abzz", 3), 0);
    EXPECT_EQ(abc.CompareN("xyz", 0), 0);
    EXPECT_EQ(e.CompareN("\xC3\xA9t\xC3\xA9zz", 3), 0);
    EXPECT_NE(e.CompareN("\xC3\xA9t\xC3\xA9zz", 4), 0); // the terminator takes part past the count
    // With a count of 2 only "ét" is compared, so the third character, which differs, is ignored.
    EXPECT_EQ(e.CompareN("\xC3\xA9tx", 2), 0);
    EXPECT_EQ(e.CompareN("\xE9t\xE9zz", 3), 0);
}

// Each row is checked against a C string and again against a Utf8String filled the same way, so
// both entry points must agree.
TEST(Utf8StringCompare, Caseless) {
    struct Case {
        const char* a;
        const char* b;
        int result;
    };
    // Full folding lets one character match several, so ß matches two letters and the ffi ligature
    // matches three.
    const Case cases[] = {
        {"\xC3\x9F", "ss", 0}, // sharp s against ss
        {"\xC3\x9F", "SS", 0},
        {"Stra\xC3\x9F"
         "e",
         "STRASSE", 0},
        {"\xEF\xAC\x83", "ffi", 0}, // U+FB03 against ffi
        {"\xEF\xAC\x83", "FFI", 0},
        {"\xE1\xBA\x9E", "ss", 0},                   // capital sharp s folds to ss
        {"\xCE\xA3\xCE\xB9", "\xCF\x83\xCE\x99", 0}, // Greek sigma and iota
        {"\xD0\x96", "\xD0\xB6", 0},                 // Cyrillic zhe
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", 0}, // Deseret
        {"abc", "ABD", -1},
        {"abd", "ABC", 1},
        {"ab", "ABC", -1},
        {"abc", "AB", 1},
        {"a\xC0\x80", "a", -1}, // malformed in this string
        {"ab", "a\xC0\x80", 1}, // ... in the other
    };
    for (const Case& c : cases) {
        Utf8String a;
        a.AssignUnchecked(c.a);
        EXPECT_EQ(a.CompareCaseless(c.b), c.result) << c.a << " / " << c.b;
        Utf8String b;
        b.AssignUnchecked(c.b);
        EXPECT_EQ(a.CompareCaselessString(b), c.result) << c.a << " / " << c.b;
    }
    // A null string equals only null and sorts below any text, and an empty string sorts below any
    // nonempty one.
    Utf8String none, empty(""), x("x");
    EXPECT_EQ(none.CompareCaseless(nullptr), 0);
    EXPECT_EQ(none.CompareCaseless("x"), -1);
    EXPECT_EQ(x.CompareCaseless(nullptr), 1);
    EXPECT_EQ(empty.CompareCaseless(""), 0);
    EXPECT_EQ(empty.CompareCaseless("x"), -1);
    EXPECT_EQ(x.CompareCaseless(""), 1);
    EXPECT_EQ(Utf8String("\xC3\xA9").CompareCaseless("\xC9"), 0); // É as Windows-1252

    Utf8String hello("HELLO world");
    // The count is in characters: 5 covers HELLO against hello, and 7 reaches w against t, so this
    // side is greater.
    EXPECT_EQ(hello.CompareCaselessN("hello there", 5), 0);
    EXPECT_EQ(hello.CompareCaselessN("hello there", 7), 1);
    EXPECT_EQ(hello.CompareCaselessN("zzz", 0), 0);
    EXPECT_EQ(none.CompareCaselessN("zzz", 0), 0);
    // A count of 1 takes the single ß, whose fold covers both letters of "ss", so the result is
    // equal.
    EXPECT_EQ(Utf8String("\xC3\x9F"
                         "x")
                  .CompareCaselessN("ss", 1),
              0);
}

TEST(Utf8StringSearch, CharactersAndCounts) {
    // Results are 0-based character indexes, so l is at 2 although it starts at byte 3; é is at 1
    // and again at 12.
    Utf8String s("h\xC3\xA9llo w\xC3\xB6rld \xC3\xA9!");
    EXPECT_EQ(s.FindChar('l'), 2);
    EXPECT_EQ(s.FindChar(0xE9), 1);
    EXPECT_EQ(s.RevFindChar(0xE9), 12);
    EXPECT_EQ(s.RevFindChar('l'), 9);
    EXPECT_EQ(s.FindChar('z'), -1);
    // 0xD800 is a surrogate, which UTF-8 cannot hold, so it is never found.
    EXPECT_EQ(s.FindChar(0xD800), -1);
    EXPECT_EQ(s.CountChar('l'), 3);
    EXPECT_EQ(s.CountChar(0xE9), 2);
    EXPECT_EQ(Utf8String().CountChar('a'), 0);
    Utf8String ascii("a/b/c");
    EXPECT_EQ(ascii.FindChar('/'), 1);
    EXPECT_EQ(ascii.RevFindChar('/'), 3);
    EXPECT_EQ(ascii.FindChar(0xE9), -1);
}

// In FindString the second argument turns on caseless matching and the third is a 0-based starting
// character; the result is a character index or -1.
TEST(Utf8StringSearch, FindStringBasics) {
    Utf8String hello("HELLO");
    EXPECT_EQ(hello.FindString("ll", true), 2);
    EXPECT_EQ(hello.FindString("ll", false), -1);
    EXPECT_EQ(hello.FindString("LLO", false, 2), 2);
    EXPECT_EQ(hello.FindString("LLO", false, 3), -1); // longer than the rest of the text
    // A negative start searches from 0; a start at the end, an empty needle or a null needle finds
    // nothing.
    EXPECT_EQ(hello.FindString("H", false, -4), 0);
    EXPECT_EQ(hello.FindString("H", false, 5), -1);
    EXPECT_EQ(hello.FindString("", false), -1);
    EXPECT_EQ(hello.FindString(nullptr, true), -1);
    EXPECT_EQ(Utf8String().FindString("a"), -1);

    Utf8String text("na\xC3\xAFve caf\xC3\xA9 CAF\xC3\x89");
    // Index 6 counts the two-byte ï as one character.
    EXPECT_EQ(text.FindString("caf\xC3\xA9"), 6);
    EXPECT_EQ(text.FindString("caf\xE9"), 6); // needle converted from Windows-1252
    // The caseless search from index 7 skips the first café and matches CAFÉ at 11.
    EXPECT_EQ(text.FindString("caf\xC3\xA9", true, 7), 11);
    EXPECT_EQ(text.FindString("\xC3\xAF"), 2);
    // A caseless match must cover the whole needle, not only as many characters of the text.
    Utf8String ss("ssxy");
    EXPECT_EQ(ss.FindString("\xC3\x9F\xC3\x9F", true), -1);
    EXPECT_EQ(ss.FindString("\xC3\x9F", true), 0);
    // A single ß in the text matches the two-letter needle, and the result is the index of ß.
    EXPECT_EQ(Utf8String("xx\xC3\x9F").FindString("SS", true), 2);

    // Matches may overlap, so "aaaa" holds "aa" at 0, 1 and 2; starting at 2 leaves one, and a
    // needle longer than the text gives 0.
    EXPECT_EQ(Utf8String("aaaa").FindStringCount("aa"), 3);
    EXPECT_EQ(Utf8String("abab").FindStringCount("ab"), 2);
    EXPECT_EQ(Utf8String("aaaa").FindStringCount("aa", false, 2), 1);
    EXPECT_EQ(Utf8String("aaaa").FindStringCount("aaaaa"), 0);
    // The ß in "Straße" makes one caseless match of SS, and "strasse" makes the second.
    EXPECT_EQ(Utf8String("Stra\xC3\x9F"
                         "e strasse")
                  .FindStringCount("SS", true),
              2);
    // From index 1, "aA" at 1 and "Aa" at 2 both match without case.
    EXPECT_EQ(Utf8String("AaAa").FindStringCount("aa", true, 1), 2);

    Utf8String path("a/b/c/d");
    // FindStringReverse returns the last match at or before the start: from 4 it finds the slash
    // at 3, and from 99 it searches from the end.
    EXPECT_EQ(path.FindStringReverse("/"), 5);
    EXPECT_EQ(path.FindStringReverse("/", false, 4), 3);
    EXPECT_EQ(path.FindStringReverse("/", false, 99), 5);
    EXPECT_EQ(path.FindStringReverse("A/", true, 2), 0);
    EXPECT_EQ(path.FindStringReverse("x"), -1);
    EXPECT_EQ(text.FindStringReverse("CAF\xC3\xA9", true), 11);
    // From index 10 the match at 11 is out of reach, leaving café at 6.
    EXPECT_EQ(text.FindStringReverse("CAF\xC3\xA9", true, 10), 6);
}

// The byte searches against a character-by-character reference on random non-ASCII text.
TEST(Utf8StringSearch, SearchesAgreeWithReference) {
    // The fixed seed makes every run produce the same 400 rounds, so a reported round number can
    // be replayed.
    std::mt19937 random(99);
    for (int round = 0; round < 400; ++round) {
        std::vector<int> text = RandomText(random, 1 + static_cast<int>(random() % 40));
        std::vector<int> needle = RandomText(random, 1 + static_cast<int>(random() % 3));
        const Utf8String s(Encode(text).c_str());
        const std::string n = Encode(needle);
        const int length = static_cast<int>(text.size());
        // The start ranges from -1 to length, covering a negative start, every index and one past
        // the end.
        const int start = static_cast<int>(random() % (length + 2)) - 1;

        int first = -1, count = 0, last = -1;
        // The reference follows the rules shown above: a forward search with a negative start
        // begins at 0.
        const int from = start < 0 ? 0 : start;
        for (int i = from; i < length; ++i) {
            if (!MatchesAt(text, needle, static_cast<size_t>(i))) continue;
            if (first < 0) first = i;
            ++count;
        }
        // The reverse reference begins at the last index when the start is negative or at or past
        // the length.
        const int reverseFrom = (start < 0 || start >= length) ? length - 1 : start;
        for (int i = reverseFrom; i >= 0 && last < 0; --i)
            if (MatchesAt(text, needle, static_cast<size_t>(i))) last = i;

        // Every character in the alphabet is lowercase or has no case, so the caseless searches
        // must match the exact reference too.
        ASSERT_EQ(s.FindString(n.c_str(), false, start), first) << round;
        ASSERT_EQ(s.FindString(n.c_str(), true, start), first) << round;
        ASSERT_EQ(s.FindStringCount(n.c_str(), false, start), count) << round;
        ASSERT_EQ(s.FindStringCount(n.c_str(), true, start), count) << round;
        ASSERT_EQ(s.FindStringReverse(n.c_str(), false, start), last) << round;
        ASSERT_EQ(s.FindStringReverse(n.c_str(), true, start), last) << round;
    }
}

TEST(Utf8StringTokens, FieldsAndTokens) {
    Utf8String s("a,,b");
    // CountTokens2 counts every field, including the empty one, while CountTokens skips empty
    // runs.
    EXPECT_EQ(s.CountTokens2(','), 3);
    EXPECT_EQ(s.CountTokens(","), 2);
    Utf8String out("untouched");
    // GetToken2 takes a 1-based field, writes it to out and returns its length in characters. An
    // empty or missing field empties out and returns 0. Delimiter 0 returns the whole text.
    EXPECT_EQ(s.GetToken2(',', 2, out), 0);
    EXPECT_STREQ(out.GetText(), "");
    EXPECT_EQ(s.GetToken2(',', 3, out), 1);
    EXPECT_STREQ(out.GetText(), "b");
    EXPECT_EQ(s.GetToken2(',', -3, out), 1);
    EXPECT_STREQ(out.GetText(), "a");
    EXPECT_EQ(s.GetToken2(0, 2, out), 4);
    EXPECT_STREQ(out.GetText(), "a,,b");
    out.Assign("keep");
    EXPECT_EQ(s.GetToken2(',', 5, out), 0);
    EXPECT_EQ(out.GetByteLength(), 0u);

    out.Assign("keep");
    // GetToken also returns the length, but a missing token leaves out untouched, unlike
    // GetToken2.
    EXPECT_EQ(s.GetToken(",", 2, out), 1);
    EXPECT_STREQ(out.GetText(), "b");
    out.Assign("keep");
    EXPECT_EQ(s.GetToken(",", 5, out), 0);
    EXPECT_STREQ(out.GetText(), "keep");
    // An empty delimiter set gives the whole text as one token of 4 characters.
    EXPECT_EQ(s.GetToken("", 1, out), 4);
    EXPECT_STREQ(out.GetText(), "a,,b");

    Utf8String words("  one \xE2\x80\xA2two\xE2\x80\xA2 three  ");
    // Every character in the set separates tokens, so the spaces and the three-byte bullets around
    // the words leave three tokens.
    EXPECT_EQ(words.CountTokens(" \xE2\x80\xA2"), 3);
    EXPECT_EQ(words.GetToken(" \xE2\x80\xA2", 2, out), 3);
    EXPECT_STREQ(out.GetText(), "two");
    // With only the bullet as the delimiter, the third field keeps its surrounding spaces: 8
    // characters and 8 bytes.
    EXPECT_EQ(words.CountTokens2(0x2022), 3);
    EXPECT_EQ(words.GetToken2(0x2022, 3, out), 8);
    EXPECT_STREQ(out.GetText(), " three  ");
    EXPECT_EQ(out.GetLength(), 8);
    EXPECT_EQ(Utf8String().CountTokens(","), 0);
    EXPECT_EQ(Utf8String().CountTokens2(','), 0);
    // A null delimiter set and the invalid code point -1 both leave the whole text as one token.
    EXPECT_EQ(words.CountTokens(nullptr), 1);
    EXPECT_EQ(words.CountTokens2(-1), 1);

    // GetTokenCopy returns a new[] buffer that the caller deletes; a missing token gives an empty
    // buffer rather than null.
    char* copy = words.GetTokenCopy(" \xE2\x80\xA2", 3);
    EXPECT_STREQ(copy, "three");
    delete[] copy;
    copy = words.GetTokenCopy(" ", 9);
    EXPECT_STREQ(copy, "");
    delete[] copy;

    // The output may be the string itself.
    Utf8String self("x;y;z");
    self.GetToken2(';', 2, self);
    EXPECT_STREQ(self.GetText(), "y");
    self.Assign("x;y;z");
    self.GetToken(";", 3, self);
    EXPECT_STREQ(self.GetText(), "z");
    ExpectConsistent(self);
}

TEST(Utf8StringTokens, Split) {
    Utf8String* fields = nullptr;
    // Split returns the field count and hands back a new[] array of one Utf8String per field,
    // freed with delete[]; empty fields are kept.
    EXPECT_EQ(Utf8String("a,,\xC3\xA9").Split(',', &fields), 3);
    ASSERT_NE(fields, nullptr);
    EXPECT_STREQ(fields[0].GetText(), "a");
    EXPECT_STREQ(fields[1].GetText(), "");
    EXPECT_EQ(Bytes(fields[2]), "\xC3\xA9");
    EXPECT_EQ(fields[2].GetLength(), 1);
    delete[] fields;

    EXPECT_EQ(Utf8String("abc").Split(';', &fields), 1);
    EXPECT_STREQ(fields[0].GetText(), "abc");
    delete[] fields;
    // Delimiter 0 leaves the text as one field; an empty text gives 0 fields and sets the pointer
    // to null.
    EXPECT_EQ(Utf8String("a;b").Split(0, &fields), 1);
    EXPECT_STREQ(fields[0].GetText(), "a;b");
    delete[] fields;
    EXPECT_EQ(Utf8String("").Split(',', &fields), 0);
    EXPECT_EQ(fields, nullptr);

    // Two adjacent euros leave an empty field between them, and the trailing euro leaves an empty
    // last field, so there are four fields.
    EXPECT_EQ(Utf8String("x\xE2\x82\xAC\xE2\x82\xACy\xE2\x82\xAC").Split(0x20AC, &fields), 4);
    EXPECT_STREQ(fields[0].GetText(), "x");
    EXPECT_STREQ(fields[2].GetText(), "y");
    EXPECT_STREQ(fields[3].GetText(), "");
    delete[] fields;
}

TEST(Utf8StringEdit, Replace) {
    struct Case {
        const char* text;
        const char* find;
        const char* put;
        int max;
        const char* result;
    };
    // Each row holds the text, the find text, the replacement, the maximum count (-1 for all) and
    // the result. Matches do not overlap: in "aaa" the first "aa" is replaced and the single "a"
    // left over stays, giving "ba". A maximum of 0 replaces nothing.
    const Case cases[] = {
        {"abab", "ab", "abab", -1, "abababab"}, // no re-scan of inserted text
        {"a-b-c", "-", "+", 1, "a+b-c"},
        {"a-b-c", "-", "", -1, "abc"},
        {"a--b--c", "--", "\xE2\x80\x94", -1,
         "a\xE2\x80\x94"
         "b\xE2\x80\x94"
         "c"},
        {"caf\xC3\xA9 caf\xC3\xA9", "\xC3\xA9", "e", -1, "cafe cafe"},
        {"caf\xC3\xA9", "\xE9", "E", -1, "cafE"}, // find converted from Windows-1252
        {"aaa", "aa", "b", -1, "ba"},
        {"abc", "x", "y", -1, "abc"},
        {"abc", "abcd", "y", -1, "abc"},
        {"abc", "b", "y", 0, "abc"},
        {"xyx", "x", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80", -1,
         "\xF0\x9F\x98\x80\xF0\x9F\x98\x80y\xF0\x9F\x98\x80"
         "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        Utf8String s(c.text);
        s.Replace(c.find, c.put, c.max);
        EXPECT_EQ(Bytes(s), Bytes(c.result)) << c.text << " " << c.find;
        ExpectConsistent(s);
    }
    Utf8String s("abc");
    // A null or empty find text and a null replacement leave the text alone, and Replace returns
    // the string, so the calls chain.
    s.Replace("b", nullptr).Replace(nullptr, "x").Replace("", "x");
    EXPECT_STREQ(s.GetText(), "abc");
    s.Replace(s.GetText() + 1, "x"); // find inside the string's own buffer
    EXPECT_STREQ(s.GetText(), "ax");

    // Many growing replacements move through several buffer sizes.
    std::string commas(5000, ',');
    Utf8String many(commas.c_str());
    // 5000 one-byte commas become 10000 two-byte characters, which is 20000 bytes.
    many.Replace(",", "\xC3\xA9\xC3\xA9");
    EXPECT_EQ(many.GetLength(), 10000);
    ExpectConsistent(many);
}

TEST(Utf8StringEdit, ReplaceChar) {
    struct Case {
        const char* text;
        int find;
        int put;
        const char* result;
    };
    // Each row holds the text, the code point to find, the replacement and the result. A
    // replacement may change the byte width, and a replacement of 0 cuts the text at the first
    // match. A replacement past 0x10FFFF changes nothing, and find 0 matches nothing.
    const Case cases[] = {
        {"a/b/c", '/', '\\', "a\\b\\c"},
        {"a/b/c", '/', 0, "a"},
        {"a/b/c", 0xE9, 'x', "a/b/c"},
        {"a/b", '/', 0x20AC,
         "a\xE2\x82\xAC"
         "b"},
        {"\xC3\xA9t\xC3\xA9", 0xE9, 'e', "ete"},
        {"\xC3\xA9t\xC3\xA9", 0xE9, 0xF6, "\xC3\xB6t\xC3\xB6"},
        {"\xC3\xA9t\xC3\xA9", 't', 0x1F600, "\xC3\xA9\xF0\x9F\x98\x80\xC3\xA9"},
        {"\xC3\xA9t\xC3\xA9", 't', 0, "\xC3\xA9"},
        {"\xC3\xA9t", 0xE9, 0x110000, "\xC3\xA9t"},
        {"abc", 0, 'x', "abc"},
    };
    for (const Case& c : cases) {
        Utf8String s(c.text);
        s.ReplaceChar(c.find, c.put);
        EXPECT_EQ(Bytes(s), Bytes(c.result)) << c.text << " " << c.find;
        ExpectConsistent(s);
    }
}

TEST(Utf8StringEdit, TrimStripAndCut) {
    Utf8String s("  \xC2\xA0hi there\xC2\xA0 ");
    // Trim removes any listed character from both ends only, here spaces and the two-byte no-break
    // space; the inner space stays.
    s.Trim(" \xC2\xA0");
    EXPECT_STREQ(s.GetText(), "hi there");
    EXPECT_EQ(s.GetLength(), 8);
    Utf8String only(" \t \t");
    only.Trim(" \t");
    // A text made only of trim characters becomes empty with a length of 0.
    EXPECT_EQ(only.GetByteLength(), 0u);
    EXPECT_EQ(only.GetLength(), 0);
    Utf8String none("abc");
    none.Trim("");
    EXPECT_STREQ(none.GetText(), "abc");

    Utf8String strip("a-b\xE2\x80\x94"
                     "c-\xC3\xA9");
    // Strip removes the listed characters everywhere, and the em dash counts as one three-byte
    // character in the set.
    strip.Strip("-\xE2\x80\x94");
    EXPECT_EQ(Bytes(strip), "abc\xC3\xA9");
    EXPECT_EQ(strip.GetLength(), 4);
    ExpectConsistent(strip);
    strip.StripNonAscii();
    EXPECT_STREQ(strip.GetText(), "abc");
    EXPECT_EQ(strip.GetLength(), 3);
    // Stripping 300 of 301 bytes also shrinks the buffer below 300 bytes.
    Utf8String shrink(std::string(300, '.').append("x").c_str());
    shrink.Strip(".");
    EXPECT_STREQ(shrink.GetText(), "x");
    EXPECT_LT(shrink.GetCapacity(), 300u);
    ExpectConsistent(shrink);

    Utf8String text("h\xC3\xA9llo w\xC3\xB6rld");
    Utf8String out("unchanged");
    // SubString takes a 0-based start and a character count; a start past the end or a count of 0
    // leaves out unchanged.
    text.SubString(out, 20, 2);
    EXPECT_STREQ(out.GetText(), "unchanged");
    text.SubString(out, 0, 0);
    EXPECT_STREQ(out.GetText(), "unchanged");
    text.SubString(out, 1, 4);
    EXPECT_EQ(Bytes(out), "\xC3\xA9llo");
    EXPECT_EQ(out.GetLength(), 4);
    text.SubString(out, 6);
    EXPECT_EQ(Bytes(out), "w\xC3\xB6rld");
    // A negative start is treated as 0, and a count past the end stops at the last character.
    text.SubString(out, -3, 2);
    EXPECT_EQ(Bytes(out), "h\xC3\xA9");
    text.SubString(out, 7, 100);
    EXPECT_EQ(Bytes(out), "\xC3\xB6rld");
    text.SubString(out, 2, 8);
    EXPECT_EQ(Bytes(out), "llo w\xC3\xB6rl");
    ExpectConsistent(out);

    Utf8String cut(text);
    // RemoveLastChars counts characters: 4 removes "örld", 0 removes nothing, and 7 empties the
    // text.
    cut.RemoveLastChars(4);
    EXPECT_EQ(Bytes(cut), "h\xC3\xA9llo w");
    cut.RemoveLastChars(0);
    EXPECT_EQ(cut.GetLength(), 7);
    cut.RemoveLastChars(7);
    EXPECT_EQ(cut.GetLength(), 0);
    EXPECT_STREQ(cut.GetText(), "");

    Utf8String path("a/b/c");
    // TruncateAtLast cuts at the last occurrence of the character, dropping it and everything
    // after it; a character that is missing changes nothing.
    path.TruncateAtLast('/');
    EXPECT_STREQ(path.GetText(), "a/b");
    path.TruncateAtLast('x');
    EXPECT_STREQ(path.GetText(), "a/b");
    Utf8String euro("1\xE2\x82\xAC"
                    "2\xE2\x82\xAC"
                    "3");
    euro.TruncateAtLast(0x20AC);
    EXPECT_EQ(Bytes(euro), "1\xE2\x82\xAC"
                           "2");
    EXPECT_EQ(euro.GetLength(), 3);
}

TEST(Utf8StringCase, LowerAndUpper) {
    struct Case {
        const char* text;
        const char* lower;
        const char* upper;
    };
    // Each row holds the text, its Lower result and its Upper result. Upper uses full mappings and
    // may add characters. Lower maps one character to one but may change the byte width. Both drop
    // malformed bytes.
    const Case cases[] = {
        {"Hello, World", "hello, world", "HELLO, WORLD"},
        {"\xC4\xB0", "i", "\xC4\xB0"}, // U+0130: simple lower mapping
        {"stra\xC3\x9F"
         "e",
         "stra\xC3\x9F"
         "e",
         "STRASSE"}, // U+00DF upper is two characters
        {"\xC3\x80\xC3\x89\xC3\x8E", "\xC3\xA0\xC3\xA9\xC3\xAE", "\xC3\x80\xC3\x89\xC3\x8E"},
        {"\xCE\x90", "\xCE\x90", "\xCE\x99\xCC\x88\xCC\x81"}, // U+0390 upper is three
        {"\xEF\xAC\x83", "\xEF\xAC\x83", "FFI"},
        {"\xE2\x84\xA6", "\xCF\x89", "\xE2\x84\xA6"}, // Ohm sign lowers to omega
        {"\xC8\xBA", "\xE2\xB1\xA5", "\xC8\xBA"},     // lower grows from 2 to 3 bytes
        {"\xE1\x8E\xA0\xEA\xAD\xB0", "\xEA\xAD\xB0\xEA\xAD\xB0", "\xE1\x8E\xA0\xE1\x8E\xA0"}, // Cherokee
        {"a\xC0\x80z", "az", "AZ"}, // malformed dropped
    };
    for (const Case& c : cases) {
        Utf8String lower, upper;
        lower.AssignUnchecked(c.text);
        upper.AssignUnchecked(c.text);
        lower.Lower();
        upper.Upper();
        EXPECT_EQ(Bytes(lower), Bytes(c.lower)) << c.text;
        EXPECT_EQ(Bytes(upper), Bytes(c.upper)) << c.text;
        ExpectConsistent(lower);
        ExpectConsistent(upper);
    }
    // ß uppercases to two characters, so the stored length grows to 2.
    Utf8String sharp("\xC3\x9F");
    sharp.Upper();
    EXPECT_EQ(sharp.GetLength(), 2);
    Utf8String many;
    for (int i = 0; i < 200; ++i) many.AppendCodepoint(0x390); // output outgrows its first buffer
    many.Upper();
    // Each 0x390 uppercases to three characters, so 200 become 600.
    EXPECT_EQ(many.GetLength(), 600);
    ExpectConsistent(many);
}

TEST(Utf8StringCase, CharacterMappings) {
    int out[3];
    // FoldCaseChar writes up to three code points into out and returns how many it wrote.
    ASSERT_EQ(QEL::FoldCaseChar(0xDF, out), 2);
    EXPECT_EQ(out[0], 's');
    EXPECT_EQ(out[1], 's');
    ASSERT_EQ(QEL::FoldCaseChar(0xFB03, out), 3);
    EXPECT_EQ(out[2], 'i');
    ASSERT_EQ(QEL::FoldCaseChar(0x130, out), 2); // full folding: i and combining dot
    EXPECT_EQ(out[1], 0x307);
    // Single-character folds return 1: 0x345 folds to 0x3B9 and 0x13F8 to 0x13F0.
    ASSERT_EQ(QEL::FoldCaseChar(0x345, out), 1);
    EXPECT_EQ(out[0], 0x3B9);
    ASSERT_EQ(QEL::FoldCaseChar(0x13F8, out), 1);
    EXPECT_EQ(out[0], 0x13F0);
    ASSERT_EQ(QEL::UpperCaseChar(0x1F80, out), 2); // full upper of a Greek ypogegrammeni
    EXPECT_EQ(out[0], 0x1F08);
    EXPECT_EQ(out[1], 0x399);
    ASSERT_EQ(QEL::UpperCaseChar(0x1E943, out), 1);
    EXPECT_EQ(out[0], 0x1E921);
    // LowerCaseChar maps one code point to one, and a letter that is already lowercase comes back
    // unchanged.
    EXPECT_EQ(QEL::LowerCaseChar(0x1E921), 0x1E943);
    EXPECT_EQ(QEL::LowerCaseChar(0x10400), 0x10428);
    EXPECT_EQ(QEL::LowerCaseChar('Q'), 'q');
    EXPECT_EQ(QEL::LowerCaseChar('q'), 'q');

    // Characters outside the tables, and those the tables leave at 0, map to themselves; so do
    // mappings that later Unicode versions added inside or outside the ranges.
    for (int cp : {0x4E2D, 0x10D0, 0x1C90, 0x2C2F, 0xA7C0, 0x10FFFF, 0xD7})
        EXPECT_EQ(QEL::LowerCaseChar(cp), cp) << std::hex << cp;
    // Each of these unmapped characters gives a count of 1 with itself as the output, from both
    // UpperCaseChar and FoldCaseChar.
    for (int cp : {0x4E2D, 0x10D0, 0x2C5F, 0x1F600, 0xF7}) {
        ASSERT_EQ(QEL::UpperCaseChar(cp, out), 1);
        EXPECT_EQ(out[0], cp) << std::hex << cp;
        ASSERT_EQ(QEL::FoldCaseChar(cp, out), 1);
        EXPECT_EQ(out[0], cp) << std::hex << cp;
    }
}
