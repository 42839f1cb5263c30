/*
 * Tests conversion between 16-byte IPv6 addresses and text in both directions. FromGroups builds
 * the bytes from eight 16-bit groups. Tables give either the expected result or a refusal, and
 * every refusal must leave the caller's buffer untouched. Prefilling the buffer with 'x' or 0xAA
 * is what reveals any write. The formatter writes lower case, drops leading zeros, compresses zero
 * runs and refuses the IPv4-mapped and IPv4-compatible forms. The parser accepts either case and
 * refuses malformed or dotted forms, and a round-trip test ties the two together.
 */
#include "net/ipv6_text.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace {

using Bytes = std::array<uint8_t, 16>;

Bytes FromGroups(std::array<unsigned, 8> groups) {
    Bytes bytes{};
    for (int i = 0; i < 8; ++i) {
        // Each group is stored high byte first: 0x2001 becomes 0x20, 0x01. The uint8_t cast keeps
        // the low 8 bits.
        bytes[2 * i] = uint8_t(groups[i] >> 8);
        bytes[2 * i + 1] = uint8_t(groups[i]);
    }
    return bytes;
}

struct ToTextCase {
    std::array<unsigned, 8> groups;
    const char* text; // null: refused
};

TEST(IPv6AddressToText, FormatsGroupsAndRefusesEmbeddedIPv4) {
    // When two zero runs are equally long, the first one is compressed ("2001:db8::1:0:0:1"). A
    // lone zero group stays written out ("2001:db8:0:1:1:1:1:1").
    const ToTextCase cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0}, "::"},
        {{0, 0, 0, 0, 0, 0, 0, 1}, "::1"},
        {{0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}, "2001:db8::1:0:0:1"},
        {{0x2001, 0xdb8, 0, 1, 1, 1, 1, 1}, "2001:db8:0:1:1:1:1:1"},
        {{0xfe80, 0, 0, 0, 0, 0, 0, 1}, "fe80::1"},
        {{0xff02, 0, 0, 0, 0, 0, 0x51, 0x454c}, "ff02::51:454c"},
        {{1, 0, 0, 0, 0, 0, 0, 0}, "1::"},
        {{0xfd00, 0xabcd, 0, 0, 0, 0, 0, 2}, "fd00:abcd::2"},
        {{0, 0, 0, 0, 0, 0xffff, 0xc000, 0x0201}, nullptr}, // IPv4-mapped 192.0.2.1
        {{0, 0, 0, 0, 0, 0, 0xc000, 0x0201}, nullptr},      // IPv4-compatible
        {{0, 0, 0, 0, 0, 0xfffe, 0xc000, 0x0201}, "::fffe:c000:201"},
    };
    for (const auto& c : cases) {
        Bytes bytes = FromGroups(c.groups);
        char text[65];
        // The 'x' fill shows whether a refused conversion wrote anything.
        std::memset(text, 'x', sizeof(text));
        char* result = QEL::IPv6AddressToText(bytes.data(), text, sizeof(text));
        if (!c.text) {
            EXPECT_EQ(result, nullptr) << c.groups[5];
            EXPECT_EQ(text[0], 'x') << "refused conversion must leave the buffer alone";
        } else {
            ASSERT_EQ(result, text) << c.text;
            EXPECT_STREQ(text, c.text);
        }
    }
}

TEST(IPv6AddressToText, TextMustFitTheBuffer) {
    Bytes loopback = FromGroups({0, 0, 0, 0, 0, 0, 0, 1});
    char small[4] = {'a', 'b', 'c', 0};
    // "::1" needs 4 bytes with its terminator, so a size of 3 is refused and the buffer keeps
    // "abc".
    EXPECT_EQ(QEL::IPv6AddressToText(loopback.data(), small, 3), nullptr);
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(QEL::IPv6AddressToText(loopback.data(), small, 4), small);
    EXPECT_STREQ(small, "::1");

    // The longest text there is fits 65 bytes.
    Bytes widest = FromGroups({0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff});
    char text[65];
    ASSERT_NE(QEL::IPv6AddressToText(widest.data(), text, sizeof(text)), nullptr);
    // That is 39 characters plus the terminator, well within 65.
    EXPECT_STREQ(text, "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff");
}

struct ToAddressCase {
    const char* text;
    bool ok;
    std::array<unsigned, 8> groups;
};

TEST(TextToIPv6Address, ParsesTheTextFormsAndRefusesTheRest) {
    // A group may have extra leading zeros as long as its value fits 16 bits ("00001" passes,
    // "10000" fails). "::" may appear only once and is refused when eight groups are already
    // present. A colon at either end without its pair is refused too.
    const ToAddressCase cases[] = {
        {"FF02::51:454C", true, {0xff02, 0, 0, 0, 0, 0, 0x51, 0x454c}},
        {"ff02::51:454c", true, {0xff02, 0, 0, 0, 0, 0, 0x51, 0x454c}},
        {"::", true, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"::1", true, {0, 0, 0, 0, 0, 0, 0, 1}},
        {"1::", true, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"00001::", true, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"1:2:3:4:5:6:7:8", true, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"2001:db8::1:0:0:1", true, {0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}},
        {"10000::", false, {}},
        {"1::2::3", false, {}},
        {"1:2:3:4:5:6:7:8:9", false, {}},
        {"1:2:3:4:5:6:7:8::", false, {}},
        {"1:2:3:4:5:6:7", false, {}},
        {"1:", false, {}},
        {":1", false, {}},
        {"::ffff:1.2.3.4", false, {}},
        {"", false, {}},
        {"1:::2", false, {}},
        {"12g::", false, {}},
        {"localhost", false, {}},
    };
    for (const auto& c : cases) {
        Bytes out;
        // The 0xAA fill makes any partial write on a refused parse visible.
        out.fill(0xAA);
        int result = QEL::TextToIPv6Address(c.text, out.data());
        if (c.ok) {
            EXPECT_EQ(result, 1) << c.text;
            EXPECT_EQ(out, FromGroups(c.groups)) << c.text;
        } else {
            EXPECT_EQ(result, 0) << c.text;
            Bytes untouched;
            untouched.fill(0xAA);
            EXPECT_EQ(out, untouched) << c.text;
        }
    }
}

TEST(TextToIPv6Address, RoundTripsWithTheFormatter) {
    // Only texts already in the formatter's form come back unchanged; "FF02::51:454C" would return
    // in lower case.
    for (const char* text :
         {"::", "::1", "fe80::1", "2001:db8::1:0:0:1", "ff02::51:454c", "1:2:3:4:5:6:7:8"}) {
        Bytes bytes{};
        ASSERT_EQ(QEL::TextToIPv6Address(text, bytes.data()), 1) << text;
        char back[65];
        ASSERT_NE(QEL::IPv6AddressToText(bytes.data(), back, sizeof(back)), nullptr) << text;
        EXPECT_STREQ(back, text);
    }
}

} // namespace
