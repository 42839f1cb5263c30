#pragma once
// The device's own IPv4 and IPv6 addresses as text, from the addresses its host name resolves to.

#include "platform/socket_address.h"

#include <vector>

namespace QEL {

class Utf8String;

// The first resolved IPv4 address whose text does not begin with "127.0.0.1", else "127.0.0.1".
// False, with the text unchanged, when the host name or its addresses cannot be obtained.
bool FindDeviceIPv4Address(Utf8String& out);
// The first resolved IPv6 address of the best kind (global, then unique-local, then link-local;
// never loopback or multicast), else "::1". The text is emptied once the host name is known; false
// when the host name or its addresses cannot be obtained.
bool FindDeviceIPv6Address(Utf8String& out);

// The choices of the two functions above among already resolved addresses.
void ChooseDeviceIPv4Address(const std::vector<SocketAddress>& addresses, Utf8String& out);
void ChooseDeviceIPv6Address(const std::vector<SocketAddress>& addresses, Utf8String& out);
// Rank of an IPv6 text by its beginning: -1 loopback or multicast, 1 link-local, 2 unique-local,
// 3 anything else.
int RankIPv6Text(const char* text);

} // namespace QEL
