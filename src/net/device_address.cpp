/*
 * Finds the device's own addresses by resolving its host name and choosing among the results. For
 * IPv4 it takes the first address outside the loopback text, and for IPv6 it takes the best-ranked
 * address from RankIPv6Text. Each choice falls back to the loopback text when nothing qualifies.
 */
#include "net/device_address.h"

#include "foundation/utf8_string.h"
#include "net/ipv6_text.h"

#include <cstring>

namespace QEL {
namespace {

constexpr size_t kHostNameSize = 256;

} // namespace

int RankIPv6Text(const char* text) {
    // Compares prefixes only, so the text must use lowercase hex digits for "fe", "fd" and "fc" to
    // match.
    if (std::strncmp(text, "::1", 3) == 0 || std::strncmp(text, "ff", 2) == 0) return -1;
    if (std::strncmp(text, "fe", 2) == 0) return 1;
    if (std::strncmp(text, "fd", 2) == 0 || std::strncmp(text, "fc", 2) == 0) return 2;
    return 3;
}

void ChooseDeviceIPv4Address(const std::vector<SocketAddress>& addresses, Utf8String& out) {
    for (const SocketAddress& address : addresses) {
        if (address.family != AddressFamily::IPv4) continue;
        char text[16];
        if (!FormatIPv4Text(address.bytes, text, sizeof(text))) continue;
        // Only the first nine characters are compared: 127.0.1.1 counts as the device's address.
        if (std::strncmp(text, "127.0.0.1", 9) != 0) {
            out.Assign(text);
            return;
        }
    }
    out.Assign("127.0.0.1");
}

void ChooseDeviceIPv6Address(const std::vector<SocketAddress>& addresses, Utf8String& out) {
    out.Clear();
    // bestRank starts at 0, so loopback and multicast (rank -1) are never chosen. The strict >
    // keeps the first address among equals: a global address found after a link-local one replaces
    // it, but a second global address does not.
    int bestRank = 0;
    for (const SocketAddress& address : addresses) {
        if (address.family != AddressFamily::IPv6) continue;
        char text[65];
        if (!IPv6AddressToText(address.bytes, text, sizeof(text))) continue;
        int rank = RankIPv6Text(text);
        if (rank > bestRank) {
            out.Assign(text);
            bestRank = rank;
        }
    }
    if (out.IsEmpty()) out.Assign("::1");
}

bool FindDeviceIPv4Address(Utf8String& out) {
    char name[kHostNameSize];
    if (!GetLocalHostName(name, sizeof(name))) return false;
    std::vector<SocketAddress> addresses;
    if (!ResolveHostAddresses(name, AddressFamily::IPv4, addresses)) return false;
    ChooseDeviceIPv4Address(addresses, out);
    return true;
}

bool FindDeviceIPv6Address(Utf8String& out) {
    char name[kHostNameSize];
    if (!GetLocalHostName(name, sizeof(name))) return false;
    // Cleared only once the host name is known, so a later resolve failure returns false with
    // empty text.
    out.Clear();
    std::vector<SocketAddress> addresses;
    if (!ResolveHostAddresses(name, AddressFamily::IPv6, addresses)) return false;
    ChooseDeviceIPv6Address(addresses, out);
    return true;
}

} // namespace QEL
