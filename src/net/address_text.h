#pragma once
// Address texts as the engine reads them: text holding ':' is IPv6, other text dotted IPv4;
// "anyip4" (or no text) and "anyip6" name the any addresses where a socket binds. Host names are
// never looked up.

#include "platform/socket_address.h"

#include <cstddef>
#include <cstdint>

namespace QEL {

// The longest address text a socket keeps, terminator included.
inline constexpr size_t kAddressTextSize = 65;

// Where a connect goes. IPv6 text that does not parse gives the unspecified address, IPv4 text
// that does not parse the all-ones address; the port is the low 16 bits.
SocketAddress ConnectAddressFromText(const char* text, uint32_t port);

// Where a listener binds: no text or "anyip4" the IPv4 any address, "anyip6" the IPv6 one;
// otherwise as ConnectAddressFromText.
SocketAddress BindAddressFromText(const char* text, uint32_t port);

// The text of an address (IPv6 as IPv6AddressToText, IPv4 dotted); empty when it has none.
void AddressToText(const SocketAddress& address, char* out, size_t size);

} // namespace QEL
