#pragma once
// Numeric socket addresses, dotted IPv4 text and the host's own name and addresses.
// Names are never looked up except the host's own name (for its device addresses).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace QEL {

enum class AddressFamily : uint8_t { IPv4 = 4, IPv6 = 6 };

// A numeric address: bytes in network order (IPv4 uses the first four), the port in host order.
struct SocketAddress {
    AddressFamily family = AddressFamily::IPv4;
    uint8_t bytes[16] = {};
    uint16_t port = 0;
    uint32_t scopeId = 0;
};

// Parses IPv4 text the way the classic inet_addr does (also "127.1", hex and octal parts).
// Returns false and leaves out alone when the text does not parse.
bool ParseIPv4Text(const char* text, uint8_t out[4]);

// Writes the dotted text of an IPv4 address; false when it does not fit (16 bytes always do).
bool FormatIPv4Text(const uint8_t address[4], char* out, size_t size);

// The host's own name; false when it cannot be obtained or does not fit.
bool GetLocalHostName(char* out, size_t size);

// Resolves a host name to its addresses of one family (stream sockets, TCP, no flags), in the
// resolver's order. False when resolving fails or finds nothing.
bool ResolveHostAddresses(const char* name, AddressFamily family, std::vector<SocketAddress>& out);

// The interface that IPv6 link-local multicast leaves through when no scope is given: the first
// interface that is up, multicast-capable, not loopback and holds an IPv6 address. 0 when none.
uint32_t DefaultMulticastInterface();

} // namespace QEL
