/*
 * Converts IPv4 text, resolves host names and picks a multicast interface, using the C resolver
 * calls inet_aton, inet_ntop, getaddrinfo and getifaddrs. Addresses come back as raw network-order
 * bytes, in the same layout as SocketAddress.bytes.
 */
#include "platform/socket_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace QEL {

bool ParseIPv4Text(const char* text, uint8_t out[4]) {
    if (!text) return false;
    in_addr address{};
    // inet_aton also accepts short forms: "127.1" gives 127.0.0.1.
    if (inet_aton(text, &address) == 0) return false;
    std::memcpy(out, &address.s_addr, 4);
    return true;
}

bool FormatIPv4Text(const uint8_t address[4], char* out, size_t size) {
    in_addr value{};
    std::memcpy(&value.s_addr, address, 4);
    char text[INET_ADDRSTRLEN];
    if (!inet_ntop(AF_INET, &value, text, sizeof(text))) return false;
    size_t length = std::strlen(text);
    if (length + 1 > size) return false;
    std::memcpy(out, text, length + 1);
    return true;
}

bool GetLocalHostName(char* out, size_t size) {
    if (!out || size == 0) return false;
    // gethostname may leave no terminator when it truncates the name, so the last byte is forced
    // to 0.
    if (gethostname(out, size) != 0) return false;
    out[size - 1] = 0;
    return true;
}

bool ResolveHostAddresses(const char* name, AddressFamily family, std::vector<SocketAddress>& out) {
    out.clear();
    if (!name) return false;
    addrinfo hints{};
    hints.ai_family = family == AddressFamily::IPv6 ? AF_INET6 : AF_INET;
    // The stream and TCP hints keep getaddrinfo from listing each address once per socket type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* result = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &result) != 0 || !result) return false;
    for (addrinfo* entry = result; entry; entry = entry->ai_next) {
        SocketAddress address;
        if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
            const auto* v4 = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
            address.family = AddressFamily::IPv4;
            std::memcpy(address.bytes, &v4->sin_addr.s_addr, 4);
        } else if (entry->ai_family == AF_INET6 && entry->ai_addrlen >= sizeof(sockaddr_in6)) {
            const auto* v6 = reinterpret_cast<const sockaddr_in6*>(entry->ai_addr);
            address.family = AddressFamily::IPv6;
            std::memcpy(address.bytes, &v6->sin6_addr, 16);
            address.scopeId = v6->sin6_scope_id;
        } else {
            continue;
        }
        out.push_back(address);
    }
    freeaddrinfo(result);
    // No port is set; each entry keeps SocketAddress's default port. False when no entry had a
    // usable family.
    return !out.empty();
}

uint32_t DefaultMulticastInterface() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return 0;
    uint32_t index = 0;
    // The loop stops at the first interface that is up, multicast-capable and not loopback, and
    // that carries an IPv6 address. When if_nametoindex fails it gives 0, and the search goes on;
    // 0 is also the result when nothing matches.
    for (ifaddrs* entry = list; entry && index == 0; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET6) continue;
        unsigned flags = entry->ifa_flags;
        if (!(flags & IFF_UP) || !(flags & IFF_MULTICAST) || (flags & IFF_LOOPBACK)) continue;
        index = if_nametoindex(entry->ifa_name);
    }
    freeifaddrs(list);
    return index;
}

} // namespace QEL
