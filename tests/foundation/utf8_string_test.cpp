// Utf8String storage and encoding: assignment and conversion, limits, the index cache,
// appends and edits, the decoder and encoder, formatting, escapes and scrambling.
#include "foundation/utf8_string.h"
#include "utf8_string_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using QEL::Utf8String;
using QELTest::Bytes;
using QELTest::ExpectConsistent;

TEST(Utf8StringStorage, EmptyNullAndCapacityRules) {
    Utf8String s;
    EXPECT_TRUE(s.IsNull());
    EXPECT_STREQ(s.GetText(), "");
    s.Assign("");
    EXPECT_FALSE(s.IsNull());
    // Assigning an empty text gives a non-null string with a 4-byte buffer. Assigning null then
    // frees the buffer, so the capacity drops back to 0.
    EXPECT_EQ(s.GetCapacity(), 4u);
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_EQ(s.GetByteLength(), 0u);
    s.Assign(nullptr);
    EXPECT_TRUE(s.IsNull());
    EXPECT_EQ(s.GetCapacity(), 0u);

    // Growth by half of the need; halving only below a third.
    s.Reserve(10, false);
    // Reserve grows to the need plus half of it: 10 + 5 = 15. Then 15 + 7 = 22.
    EXPECT_EQ(s.GetCapacity(), 15u);
    s.Reserve(15, false);
    EXPECT_EQ(s.GetCapacity(), 22u);
    // A need of 8 is not below a third of 22 (7), so the buffer keeps its size. A need of 4 is
    // below it, so 22 is halved to 11.
    s.Reserve(8, false);
    EXPECT_EQ(s.GetCapacity(), 22u);
    s.Reserve(4, false);
    EXPECT_EQ(s.GetCapacity(), 11u);

    // Emptying by assignment: a large buffer halves, a small one stays.
    Utf8String big(std::string(40, 'x').c_str());
    unsigned before = big.GetCapacity();
    big.Assign("");
    // The 40-byte buffer counts as large, so emptying it by assignment halves the capacity.
    EXPECT_EQ(big.GetCapacity(), before / 2);
    Utf8String small("abcde");
    // 5 + 5/2 = 7.
    small.Reserve(5, false); // capacity 7: stays
    EXPECT_EQ(small.GetCapacity(), 7u);
    small.Assign("");
    EXPECT_EQ(small.GetCapacity(), 7u);

    // Repeated appends reallocate a logarithmic number of times.
    Utf8String grow;
    int reallocations = 0;
    unsigned capacity = 0;
    for (int i = 0; i < 10000; ++i) {
        grow.AppendChar('a');
        if (grow.GetCapacity() != capacity) ++reallocations;
        capacity = grow.GetCapacity();
    }
    // Growing by half each time, 1.5^23 is already above 10000, so roughly 23 reallocations are
    // expected. The bound of 30 leaves room for small starting sizes.
    EXPECT_LT(reallocations, 30);
    EXPECT_EQ(grow.GetLength(), 10000);
}

TEST(Utf8StringStorage, ReserveConstructorAndCopies) {
    // The second argument is a byte count to reserve. The text still goes through the same
    // conversion as Assign.
    Utf8String reserved("abc", 10);
    EXPECT_EQ(reserved.GetCapacity(), 11u);
    EXPECT_STREQ(reserved.GetText(), "abc");
    Utf8String converted("\xE9t\xE9", 10); // not UTF-8: as Assign
    EXPECT_EQ(Bytes(converted), "\xC3\xA9t\xC3\xA9");

    Utf8String a("h\xC3\xA9llo");
    // Fills the index cache before copying, so the copy is made from a string with a cached
    // position. Its length must still count 5 characters.
    a.CharAt(3);
    Utf8String b(a);
    EXPECT_EQ(b.Compare("h\xC3\xA9llo"), 0);
    EXPECT_EQ(b.GetLength(), 5);
    b.Append("!");
    EXPECT_STREQ(a.GetText(), "h\xC3\xA9llo");
    Utf8String c(std::move(b));
    // A moved-from string is left null, not merely empty.
    EXPECT_TRUE(b.IsNull());
    EXPECT_STREQ(c.GetText(), "h\xC3\xA9llo!");
    a = c;
    EXPECT_STREQ(a.GetText(), "h\xC3\xA9llo!");
    Utf8String none;
    // Assigning a null string makes the target null as well, not an empty string.
    a.AssignString(none);
    EXPECT_TRUE(a.IsNull());
}

TEST(Utf8StringStorage, Windows1252Conversion) {
    Utf8String s("A\x80"
                 "B");
    EXPECT_EQ(Bytes(s), "A\xE2\x82\xAC"
                        "B");
    EXPECT_EQ(s.GetLength(), 3);
    EXPECT_EQ(s.GetByteLength(), 5u);

    struct Case {
        unsigned char byte;
        int codepoint;
    };
    // Bytes that Windows-1252 leaves undefined become '?'. The others map to their code points,
    // with 0xA0 and above taken as the same Latin-1 value.
    const Case cases[] = {{0x81, '?'},    {0x8D, '?'},    {0x8F, '?'},    {0x90, '?'},    {0x9D, '?'},
                          {0x80, 0x20AC}, {0x83, 0x0192}, {0x8A, 0x0160}, {0x99, 0x2122}, {0x9F, 0x0178},
                          {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0xFF, 0x00FF}};
    for (const Case& c : cases) {
        char text[2] = {static_cast<char>(c.byte), 0};
        Utf8String t(text);
        EXPECT_EQ(t.GetLength(), 1) << int(c.byte);
        EXPECT_EQ(t.CharAt(0), c.codepoint) << int(c.byte);
    }

    // Every byte value converts to exactly one well-formed character.
    std::string all;
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    unsigned bytes = 0, taken = 0;
    // The returned buffer is allocated with new[] and owned by the caller. `bytes` receives the
    // output length and `taken` the number of input bytes consumed.
    char* converted = Utf8String::ConvertToUtf8(all.c_str(), &bytes, &taken);
    int chars = 0;
    EXPECT_TRUE(Utf8String::IsValidUtf8(converted, &chars));
    // The loop starts at 1, so 255 bytes go in and exactly 255 characters come out.
    EXPECT_EQ(chars, 255);
    EXPECT_EQ(taken, 255u);
    EXPECT_EQ(bytes, strlen(converted));
    delete[] converted;

    // Long texts are tested in words: a stray byte anywhere, or a sequence cut by the end, still
    // makes the whole text Windows-1252.
    struct Long {
        const char* in;
        const char* out;
        int chars;
    };
    // Counts for the cut cases: the 17 ASCII letters plus 0xC3 converted alone give 18. For the
    // cut emoji, five é fall apart into 10 bytes, plus 10 ASCII characters and 3 stray bytes,
    // giving 23.
    const Long longCases[] = {
        {"abcdefgh\xC3\xA9ijklmnop", "abcdefgh\xC3\xA9ijklmnop", 17},
        {"abcdefghijklmnop\xE9", "abcdefghijklmnop\xC3\xA9", 17},
        {"abcdefghijklmnopq\xC3", "abcdefghijklmnopq\xC3\x83", 18},
        {"abcdefghijklmnop\xE2\x82", "abcdefghijklmnop\xC3\xA2\xE2\x80\x9A", 18},
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 12345678 \xF0\x9F\x98\x80", nullptr, 16},
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 12345678 \xF0\x9F\x98", nullptr, 23},
    };
    for (const Long& c : longCases) {
        Utf8String t(c.in);
        if (c.out) {
            EXPECT_EQ(Bytes(t), Bytes(c.out)) << c.in;
        }
        EXPECT_EQ(t.GetLength(), c.chars) << c.in;
        ExpectConsistent(t);
    }

    // Appends and prepends convert too; AppendN converts only its n bytes.
    Utf8String t("x");
    // Only the first 0xFC is taken by AppendN. It becomes ü, which makes 4 characters in all.
    t.Append("\xE9").Prepend("\xE0").AppendN("\xFC\xFCzz", 1);
    EXPECT_EQ(Bytes(t), "\xC3\xA0x\xC3\xA9\xC3\xBC");
    EXPECT_EQ(t.GetLength(), 4);
    ExpectConsistent(t);
}

TEST(Utf8StringStorage, AssignVariants) {
    Utf8String s("keep");
    s.AssignN("abcdef", 3);
    EXPECT_STREQ(s.GetText(), "abc");
    // A count past the terminator stops at the terminator.
    s.AssignN("ab", 10);
    EXPECT_STREQ(s.GetText(), "ab");
    // The three bytes are not valid UTF-8, so they are converted, and 0xE9 becomes two bytes.
    s.AssignN("ab\xE9zz", 3);
    EXPECT_EQ(Bytes(s), "ab\xC3\xA9");
    // A zero count makes the string null. A count above kMaxByteLength instead leaves it empty but
    // non-null.
    s.AssignN("abc", 0);
    EXPECT_TRUE(s.IsNull());
    s.Assign("x");
    s.AssignN("abc", Utf8String::kMaxByteLength + 1);
    EXPECT_FALSE(s.IsNull());
    EXPECT_EQ(s.GetByteLength(), 0u);

    // AssignUnchecked skips conversion, yet the character count is still computed: 3 characters
    // from 5 bytes.
    s.AssignUnchecked("\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(s.GetLength(), 3);

    // Text from inside the string's own buffer.
    s.Assign("hello world");
    // The source points into the string's own buffer. The result shows the text is read before the
    // buffer is rewritten.
    s.Assign(s.GetText() + 6);
    EXPECT_STREQ(s.GetText(), "world");
    s.Assign(s.GetText());
    EXPECT_STREQ(s.GetText(), "world");
    s.AssignN(s.GetText() + 1, 3);
    EXPECT_STREQ(s.GetText(), "orl");

    // Clear keeps the string non-null, unlike assigning null.
    s.Clear();
    EXPECT_FALSE(s.IsNull());
    EXPECT_STREQ(s.GetText(), "");
    EXPECT_EQ(s.GetLength(), 0);
}

TEST(Utf8StringStorage, ByteLimit) {
    const unsigned limit = Utf8String::kMaxByteLength;
    std::string text(limit, 'x');
    Utf8String s(text.c_str());
    ASSERT_EQ(s.GetByteLength(), limit);
    // Each of these edits would push the byte length past the limit, so every one is refused.
    // Length and byte length both stay at the limit.
    s.Append("y");
    s.AppendChar('y');
    s.AppendCodepoint(0xE9);
    s.AppendInt(1);
    s.Prepend("y");
    s.InsertCodepointAt(3, 'y');
    EXPECT_EQ(s.GetByteLength(), limit);
    EXPECT_EQ(s.GetLength(), static_cast<int>(limit));

    text.push_back('x');
    // One byte over the limit empties the string instead of truncating it. The result is non-null,
    // and the large buffer is not kept.
    s.Assign(text.c_str());
    EXPECT_EQ(s.GetByteLength(), 0u);
    EXPECT_FALSE(s.IsNull());
    EXPECT_LT(s.GetCapacity(), limit);

    // Converted text that would pass the limit empties the string as well.
    std::string latin(limit / 2 + 1, '\xE9');
    s.Assign("abc");
    s.Assign(latin.c_str());
    EXPECT_EQ(s.GetByteLength(), 0u);
}

TEST(Utf8StringStorage, AppendRules) {
    Utf8String s("ab");
    // Appending the string to itself, by object or by a pointer to its own start, leaves "ab"
    // unchanged. AppendUnchecked below does double it.
    s.AppendString(s);
    s.Append(s.GetText());
    EXPECT_STREQ(s.GetText(), "ab");
    // A pointer into the middle of the buffer is copied before the buffer can move.
    s.Append(s.GetText() + 1);
    EXPECT_STREQ(s.GetText(), "abb");
    s.AppendUnchecked(s.GetText());
    EXPECT_STREQ(s.GetText(), "abbabb");

    s.Assign("x");
    // Each of these is refused and nothing is added: a char of 128 or above, a zero char or code
    // point, a code point above U+10FFFF, and a lone non-ASCII byte.
    s.AppendChar(128).AppendChar(0).AppendCodepoint(0).AppendCodepoint(0x110000).AppendByte('\xE9');
    s.AppendN("abc", 0).Append(nullptr).AppendUnchecked("").AppendAscii("");
    EXPECT_STREQ(s.GetText(), "x");
    // AppendFloat writes six decimals, so 1.5 becomes "1.500000". AppendUInt covers the full
    // unsigned range.
    s.AppendChar('y').AppendByte('z').AppendCodepoint(0x1F600).AppendInt(-12).AppendUInt(4294967295u);
    s.AppendFloat(1.5f).AppendAscii("!");
    EXPECT_EQ(Bytes(s), "xyz\xF0\x9F\x98\x80-124294967295"
                        "1.500000!");
    ExpectConsistent(s);

    Utf8String p("world");
    Utf8String hello("hello ");
    p.PrependString(hello);
    EXPECT_STREQ(p.GetText(), "hello world");
    // Prepending the string to itself does double it, unlike the self-append above.
    p.PrependString(p);
    EXPECT_STREQ(p.GetText(), "hello worldhello world");
    Utf8String empty;
    empty.Prepend("a");
    EXPECT_STREQ(empty.GetText(), "a");
}

TEST(Utf8StringStorage, AccessAndNumbers) {
    Utf8String s("\xC3\xA9");
    EXPECT_EQ(s.GetLength(), 1);
    EXPECT_EQ(s.GetByteLength(), 2u);
    // Out-of-range character indexes, negative or past the end, return 0.
    EXPECT_EQ(s.CharAt(1), 0);
    EXPECT_EQ(s.CharAt(-1), 0);
    // ByteAt works on bytes and returns a signed char. Index 2 is the terminator.
    EXPECT_EQ(s.ByteAt(1), static_cast<signed char>(0xA9));
    EXPECT_EQ(s.ByteAt(2), 0);
    Utf8String malformed;
    malformed.AssignUnchecked("a\xC0\x80");
    // An overlong sequence stored through AssignUnchecked reads back as U+FFFD.
    EXPECT_EQ(malformed.CharAt(1), 0xFFFD);

    struct Case {
        const char* text;
        int i;
        float f;
    };
    // ToInt skips leading spaces and stops at the first non-digit, so "3.75" gives 3 and "1e3"
    // gives 1. ToFloat reads the fraction and the exponent.
    const Case cases[] = {{"42abc", 42, 42.0f},
                          {"-7", -7, -7.0f},
                          {"  12", 12, 12.0f},
                          {"3.75", 3, 3.75f},
                          {"1e3", 1, 1000.0f},
                          {"abc", 0, 0.0f},
                          {"", 0, 0.0f},
                          // Beyond the int range the nearest limit, never a wrapped value.
                          {"99999999999", 2147483647, 99999999999.0f},
                          {"-99999999999", -2147483647 - 1, -99999999999.0f},
                          {"2147483648", 2147483647, 2147483648.0f}};
    for (const Case& c : cases) {
        Utf8String t(c.text);
        EXPECT_EQ(t.ToInt(), c.i) << c.text;
        EXPECT_FLOAT_EQ(t.ToFloat(), c.f) << c.text;
    }
    EXPECT_EQ(Utf8String().ToInt(), 0);
}

TEST(Utf8StringStorage, CacheOnlyWithinItsWindow) {
    Utf8String s;
    for (int i = 0; i < 100; ++i) s.AppendCodepoint(0xE9);
    // Each é takes two bytes, so character 10 starts at byte offset 20.
    EXPECT_EQ(s.CharAt(10), 0xE9);
    EXPECT_EQ(s.GetCachedCharIndex(), 10u);
    EXPECT_EQ(s.GetCachedByteOffset(), 20u);
    EXPECT_EQ(s.CharAt(97), 0xE9); // 97 is not below 100 - 5
    EXPECT_EQ(s.GetCachedCharIndex(), 10u);
    s.CharAt(5); // the first six are never cached
    EXPECT_EQ(s.GetCachedCharIndex(), 10u);
    // PeekCharAt reads without moving the cached pair.
    s.PeekCharAt(50);
    EXPECT_EQ(s.GetCachedCharIndex(), 10u);
    s.AppendCodepoint(0x20AC); // appending keeps the pair
    EXPECT_EQ(s.GetCachedCharIndex(), 10u);
    s.DeleteCharAt(3);
    // Deleting before the cached position moves the cache to the deletion point: character 3 at
    // byte 6.
    EXPECT_EQ(s.GetCachedCharIndex(), 3u);
    EXPECT_EQ(s.GetCachedByteOffset(), 6u);
    s.Prepend("x");
    EXPECT_EQ(s.GetCachedCharIndex(), 0u);
    // The last character is U+20AC, three bytes long, so its offset is the byte length minus 3.
    EXPECT_EQ(s.GetByteOffset(1000), s.GetByteLength() - 3); // clamped to the last character
}

// Random walks, inserts and deletes against a code-point reference keep offsets and the cache true.
TEST(Utf8StringStorage, OffsetsAndCacheAgainstReference) {
    // A fixed seed makes every run take the same steps.
    std::mt19937 random(1234);
    // The pool covers one-, two-, three- and four-byte encodings, including U+FFFD and the highest
    // code point.
    const int pool[] = {'a', 'Z', 0xE9, 0x3A9, 0x20AC, 0xFFFD, 0x1F600, 0x10FFFF};
    Utf8String s;
    std::vector<int> reference;
    for (int i = 0; i < 300; ++i) {
        int c = pool[random() % 8];
        s.AppendCodepoint(c);
        reference.push_back(c);
    }
    for (int step = 0; step < 4000; ++step) {
        const int n = static_cast<int>(reference.size());
        // Indexes run from -1 to n, so each step can also hit both out-of-range edges.
        const int index = static_cast<int>(random() % (n + 2)) - 1;
        switch (random() % 6) {
        case 0: {
            int c = pool[random() % 8];
            s.InsertCodepointAt(index, c);
            // An insert at or past the end appends. A negative index changes nothing.
            if (index >= 0) reference.insert(reference.begin() + (index < n ? index : n), c);
            break;
        }
        case 1:
            s.DeleteCharAt(index);
            if (index >= 0 && index < n) reference.erase(reference.begin() + index);
            break;
        case 2: {
            // The const view checks PeekCharAt separately from CharAt, which may update the cache.
            const Utf8String& view = s;
            ASSERT_EQ(view.PeekCharAt(index), index >= 0 && index < n ? reference[index] : 0);
            break;
        }
        default:
            ASSERT_EQ(s.CharAt(index), index >= 0 && index < n ? reference[index] : 0) << step;
        }
        ASSERT_EQ(s.GetLength(), static_cast<int>(reference.size()));
        // The full consistency check is costly, so it runs every 97th step and once at the end.
        if (step % 97 == 0) ExpectConsistent(s);
    }
    ExpectConsistent(s);
}

TEST(Utf8StringStorage, InsertAndDelete) {
    Utf8String s("ac");
    // Index 9 is past the end, so é is appended. 0x110000, 0 and index -1 are refused.
    s.InsertCodepointAt(1, 'b').InsertCodepointAt(9, 0xE9).InsertCodepointAt(0, 0x110000);
    s.InsertCodepointAt(0, 0).InsertCodepointAt(-1, 'x');
    EXPECT_EQ(Bytes(s), "abc\xC3\xA9");
    s.InsertCodepointAt(0, 0x1F600);
    EXPECT_EQ(s.GetLength(), 5);
    // After the first two deletions the string is "abc". The next DeleteCharAt(3) is past the end
    // and does nothing, as does -1.
    s.DeleteCharAt(0).DeleteCharAt(3).DeleteCharAt(3).DeleteCharAt(-1);
    EXPECT_STREQ(s.GetText(), "abc");
    ExpectConsistent(s);
}

TEST(Utf8StringEncoding, Decoder) {
    struct Case {
        const char* bytes;
        int codepoint;
        int consumed;
    };
    // A rejected sequence returns -1. `consumed` reports how many bytes to skip: 1 for a bad lead
    // or a lead followed by a non-continuation byte, otherwise the length its lead announced.
    const Case cases[] = {
        {"A", 'A', 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        {"\xC0\x80", -1, 1},         // overlong two-byte lead
        {"\xE0\x80\x80", -1, 3},     // overlong
        {"\xED\xA0\x80", -1, 3},     // surrogate
        {"\xF0\x8F\xBF\xBF", -1, 4}, // overlong four-byte
        {"\xF4\x90\x80\x80", -1, 4}, // above U+10FFFF
        {"\xF5\x80\x80\x80", -1, 1},
        {"\x80", -1, 1},
        {"\xC3(", -1, 1},
        {"\xE2\x82", -1, 2}, // cut short by the terminator
    };
    for (const Case& c : cases) {
        int consumed = 0;
        EXPECT_EQ(Utf8String::DecodeChar(c.bytes, &consumed), c.codepoint) << Bytes(c.bytes);
        EXPECT_EQ(consumed, c.consumed) << Bytes(c.bytes);
    }
}

TEST(Utf8StringEncoding, EncoderRoundTripsAndBounds) {
    char out[4];
    // Code points outside 0 to U+10FFFF write nothing and return 0 bytes.
    EXPECT_EQ(Utf8String::EncodeChar(0x110000, out), 0);
    EXPECT_EQ(Utf8String::EncodeChar(-5, out), 0);
    EXPECT_EQ(Utf8String::EncodeChar(0xD800, out), 3); // encoded like any three-byte value
    for (int cp : {1, 0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF}) {
        // Zero-initialized, so the decoder finds a terminator after the encoded bytes.
        char buffer[5] = {};
        int k = Utf8String::EncodeChar(cp, buffer);
        int consumed = 0;
        EXPECT_EQ(Utf8String::DecodeChar(buffer, &consumed), cp);
        EXPECT_EQ(consumed, k);
    }
}

TEST(Utf8StringEncoding, ValidityCountsAndHexDigits) {
    int chars = 0;
    unsigned bytes = 0;
    EXPECT_TRUE(Utf8String::IsValidUtf8("ab\xC3\xA9", &chars));
    EXPECT_EQ(chars, 3);
    // The third argument is a byte limit. With 3, the two-byte sequence at bytes 2 and 3 is cut.
    EXPECT_FALSE(Utf8String::IsValidUtf8("ab\xC3\xA9", &chars, 3)); // sequence crosses the limit
    // The fourth argument stops after 2 characters, and `bytes` receives how far that reached.
    EXPECT_TRUE(Utf8String::IsValidUtf8("ab\xC3\xA9", &chars, Utf8String::kNoLimit, 2, &bytes));
    EXPECT_EQ(chars, 2);
    EXPECT_EQ(bytes, 2u);
    EXPECT_TRUE(Utf8String::IsValidUtf8("\xC0\x80"));     // bit patterns only
    EXPECT_TRUE(Utf8String::IsValidUtf8("\xED\xA0\x80")); // surrogate passes too
    // With a byte limit of 2, the 0xE9 after "ok" is never examined.
    EXPECT_TRUE(Utf8String::IsValidUtf8("ok\xE9", nullptr, 2));
    for (const char* bad : {"\x80", "\xF8\x80\x80\x80\x80", "\xC3", "\xE2\x82", "a\xC3z", "\xFF"})
        EXPECT_FALSE(Utf8String::IsValidUtf8(bad)) << Bytes(bad);

    // 1 + 2 + 3 + 4 bytes give 10 bytes and 4 characters.
    EXPECT_EQ(QEL::CountUtf8Chars("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", &bytes), 4);
    EXPECT_EQ(bytes, 10u);
    // The cut three-byte sequence counts as one character of 2 bytes, so the total is 3 bytes.
    EXPECT_EQ(QEL::CountUtf8Chars("a\xE2\x82", &bytes), 2); // never steps past the terminator
    EXPECT_EQ(bytes, 3u);
    EXPECT_EQ(QEL::CountUtf8Chars(nullptr), 0);

    const char* digits = "0123456789abcdefABCDEF";
    // Lowercase a-f sit at positions 10-15 and uppercase A-F at 16-21, so 6 is subtracted from
    // those.
    for (int i = 0; digits[i]; ++i) EXPECT_EQ(QEL::HexDigitValue(digits[i]), unsigned(i < 16 ? i : i - 6));
    for (int c : {int('g'), int('G'), int('/'), int(':'), int('@'), int('`'), int(' '), 0, 0xE9})
        EXPECT_EQ(QEL::HexDigitValue(c), 255u);
}

TEST(Utf8StringText, Format) {
    Utf8String s("old");
    s.Format("%d-%s-%.2f", 5, "\xC3\xA9", 1.25);
    EXPECT_EQ(Bytes(s), "5-\xC3\xA9-1.25");
    // "5-é-1.25" is 9 bytes but 8 characters.
    EXPECT_EQ(s.GetLength(), 8);
    s.Format("\xE9"); // a format that is not UTF-8 is converted
    EXPECT_EQ(Bytes(s), "\xC3\xA9");
    EXPECT_EQ(s.GetLength(), 1);
    const std::string longText(1000, 'q');
    s.Format("<%s>", longText.c_str());
    // Output of 1002 bytes shows Format is not cut to a small fixed buffer.
    EXPECT_EQ(s.GetByteLength(), 1002u);
    s.Assign("ab");
    // The arguments point into the string being formatted, so they must be read before the string
    // is rewritten.
    s.Format("%s%s", s.GetText(), s.GetText()); // arguments may be the string's own text
    EXPECT_STREQ(s.GetText(), "abab");
    ExpectConsistent(s);
}

TEST(Utf8StringText, Unescape) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"a\\u00e9b", "a\xC3\xA9"
                      "b"},
        {"\\\"\\/\\\\\\b\\f\\n\\r\\t", "\"/\\\b\f\n\r\t"},
        {"\\u20ACx", "\xE2\x82\xAC"
                     "x"},
        {"\\uD83D", "\xED\xA0\xBD"}, // surrogates are not paired
        {"\\q\\\xC3\xA9", "q\xC3\xA9"},
        {"abc\\", "abc"},
        {"x\\u", "x"},
        {"\\u12G4", "G4"}, // a malformed escape is dropped with its digits
        {"\\u12", ""},
        {"\\u0000z", "z"}, // no zero byte inside the text
        {"plain \xC3\xA9", "plain \xC3\xA9"},
    };
    for (const Case& c : cases) {
        Utf8String s(c.in);
        s.Unescape();
        EXPECT_EQ(Bytes(s), Bytes(c.out)) << c.in;
        ExpectConsistent(s);
    }
    Utf8String s("a\\u00e9b");
    s.Unescape();
    EXPECT_EQ(s.GetLength(), 3);
    EXPECT_EQ(s.GetByteLength(), 4u);
}

TEST(Utf8StringText, XorScrambleIsItsOwnInverseOverEveryByte) {
    std::string all;
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    // Groups bytes by UTF-8 role: ASCII, continuation, two-, three- and four-byte leads, and the
    // rest.
    auto classOf = [](unsigned char b) {
        return b < 0x80 ? 0 : b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : 5;
    };
    // Every key is tried. Each byte must stay non-zero and in its class, and a second scramble
    // with the same key must restore the original bytes.
    for (int key = 0; key < 256; ++key) {
        Utf8String s;
        s.AssignUnchecked(all.c_str());
        s.XorScramble(static_cast<unsigned char>(key));
        ASSERT_EQ(s.GetByteLength(), 255u);
        for (unsigned i = 0; i < 255; ++i) {
            auto b = static_cast<unsigned char>(s.ByteAt(i));
            ASSERT_NE(b, 0);
            ASSERT_EQ(classOf(b), classOf(static_cast<unsigned char>(all[i])));
        }
        s.XorScramble(static_cast<unsigned char>(key));
        ASSERT_EQ(Bytes(s), all) << key;
    }
    Utf8String text("Name_\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    text.XorScramble(0x5A);
    // Because byte classes are kept, valid UTF-8 stays valid. "Name_" plus é, € and the emoji is
    // still 8 characters.
    EXPECT_TRUE(Utf8String::IsValidUtf8(text.GetText()));
    EXPECT_EQ(text.GetLength(), 8);
}
