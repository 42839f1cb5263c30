/*
 * Converts between address text and SocketAddress. Connect addresses pick the family by the
 * presence of ':', bind addresses first check for empty text and the "anyip4"/"anyip6" names, and
 * AddressToText formats by family.
 */
#include "net/address_text.h"

#include "net/ipv6_text.h"

#include <cstring>

namespace QEL {

SocketAddress ConnectAddressFromText(const char* text, uint32_t port) {
    SocketAddress address;
    // Only the low 16 bits are kept: port 70000 becomes 4464.
    address.port = static_cast<uint16_t>(port);
    if (text && std::strchr(text, ':')) {
        address.family = AddressFamily::IPv6;
        TextToIPv6Address(text, address.bytes);
    } else {
        address.family = AddressFamily::IPv4;
        // Unparsable IPv4 text falls back to 255.255.255.255.
        if (!ParseIPv4Text(text, address.bytes)) std::memset(address.bytes, 0xFF, 4);
    }
    return address;
}

SocketAddress BindAddressFromText(const char* text, uint32_t port) {
    // Null, empty and "anyip4" all yield a default-constructed address carrying only the port.
    if (!text || !*text || std::strcmp(text, "anyip4") == 0) {
        SocketAddress address;
        address.port = static_cast<uint16_t>(port);
        return address;
    }
    if (std::strcmp(text, "anyip6") == 0) {
        SocketAddress address;
        address.family = AddressFamily::IPv6;
        address.port = static_cast<uint16_t>(port);
        return address;
    }
    return ConnectAddressFromText(text, port);
}

void AddressToText(const SocketAddress& address, char* out, size_t size) {
    if (!out || size == 0) return;
    // The output is emptied first, so a failed format leaves an empty string.
    out[0] = 0;
    if (address.family == AddressFamily::IPv6) {
        if (!IPv6AddressToText(address.bytes, out, size)) out[0] = 0;
    } else if (!FormatIPv4Text(address.bytes, out, size)) {
        out[0] = 0;
    }
}

} // namespace QEL
