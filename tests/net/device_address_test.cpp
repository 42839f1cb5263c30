/*
 * Checks how the device's own IPv4 and IPv6 address text is chosen from a list of resolved socket
 * addresses. It also checks that the two commands answer with text that parses, or with nothing.
 * V4 and V6 build the inputs. Each chooser writes into a string preset to "unchanged", so every
 * case also shows that the output is always replaced.
 */
#include "net/device_address.h"

#include "commands/command_handlers.h"
#include "foundation/utf8_string.h"
#include "net/ipv6_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using QEL::AddressFamily;
using QEL::SocketAddress;

// Fills only the first four bytes and keeps the default family, which the IPv4 chooser accepts as
// IPv4.
SocketAddress V4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    SocketAddress address;
    address.bytes[0] = a;
    address.bytes[1] = b;
    address.bytes[2] = c;
    address.bytes[3] = d;
    return address;
}

// Sets the family to IPv6 and parses the text into the 16 address bytes. A parse that does not
// return 1 fails the test and names the text.
SocketAddress V6(const char* text) {
    SocketAddress address;
    address.family = AddressFamily::IPv6;
    EXPECT_EQ(QEL::TextToIPv6Address(text, address.bytes), 1) << text;
    return address;
}

TEST(DeviceAddress, IPv4SkipsOnlyTextsBeginningWithTheLoopbackAddress) {
    struct Case {
        std::vector<SocketAddress> resolved;
        const char* expected;
    };
    const Case cases[] = {
        {{V4(127, 0, 0, 1)}, "127.0.0.1"},
        {{}, "127.0.0.1"},
        {{V4(127, 0, 0, 1), V4(192, 0, 2, 7), V4(10, 0, 0, 1)}, "192.0.2.7"},
        {{V4(127, 0, 0, 10), V4(10, 0, 0, 1)}, "10.0.0.1"},
        {{V4(127, 0, 1, 1), V4(10, 0, 0, 1)}, "127.0.1.1"},
        {{V6("fd00::1"), V4(10, 1, 2, 3)}, "10.1.2.3"},
    };
    for (const Case& c : cases) {
        QEL::Utf8String out("unchanged");
        QEL::ChooseDeviceIPv4Address(c.resolved, out);
        EXPECT_STREQ(out.GetText(), c.expected);
    }
}

TEST(DeviceAddress, IPv6PrefersGlobalThenUniqueLocalThenLinkLocal) {
    struct Case {
        std::vector<SocketAddress> resolved;
        const char* expected;
    };
    // The highest rank wins and the first entry wins a tie: fe80::1 beats fe80::2, and 2001:db8::9
    // beats ::a. Loopback and multicast never qualify and leave "::1"; IPv4 entries are ignored.
    const Case cases[] = {
        {{}, "::1"},
        {{V6("::1"), V6("ff02::1")}, "::1"},
        {{V6("fe80::1"), V6("fd00::2")}, "fd00::2"},
        {{V6("fe80::1"), V6("fe80::2")}, "fe80::1"},
        {{V6("fc00::5"), V6("2001:db8::9"), V6("2001:db8::a")}, "2001:db8::9"},
        {{V4(10, 0, 0, 1), V6("fe80::3")}, "fe80::3"},
        {{V6("::ffff:0:0")}, "::1"}, // an IPv4-mapped entry cannot be written and is passed over
    };
    for (const Case& c : cases) {
        QEL::Utf8String out("unchanged");
        QEL::ChooseDeviceIPv6Address(c.resolved, out);
        EXPECT_STREQ(out.GetText(), c.expected);
    }
    // Rank values: -1 means never chosen, then 1 for link-local, 2 for unique local and 3 for
    // global.
    EXPECT_EQ(QEL::RankIPv6Text("::1"), -1);
    EXPECT_EQ(QEL::RankIPv6Text("ff02::51:454c"), -1);
    EXPECT_EQ(QEL::RankIPv6Text("fe80::1"), 1);
    EXPECT_EQ(QEL::RankIPv6Text("fd00::1"), 2);
    EXPECT_EQ(QEL::RankIPv6Text("2001:db8::1"), 3);
}

TEST(DeviceAddress, CommandsAnswerWithAddressTextOrNothing) {
    // Each command returns a buffer from new[]. The text is copied into std::string before
    // delete[] frees it.
    char* v4 = QEL::GETDEVICEIP_S_0();
    char* v6 = QEL::GETDEVICEIPV6_S_0();
    std::string ip4(v4), ip6(v6);
    delete[] v4;
    delete[] v6;
    uint8_t bytes[16];
    // An empty answer is allowed, since a machine may have no such address; any text given must
    // parse.
    if (!ip4.empty()) {
        EXPECT_TRUE(QEL::ParseIPv4Text(ip4.c_str(), bytes)) << ip4;
    }
    if (!ip6.empty()) {
        EXPECT_EQ(QEL::TextToIPv6Address(ip6.c_str(), bytes), 1) << ip6;
    }
}

} // namespace
