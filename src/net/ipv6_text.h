#pragma once
// IPv6 addresses as text and back. IPv4 addresses use the platform's dotted-text routines.

#include <cstddef>
#include <cstdint>

namespace QEL {

// Writes the RFC 4291 text of a 16-byte address in network order: the first longest run of two or
// more zero groups as "::", other groups in lower-case hex. Addresses with an embedded IPv4 tail
// (::ffff:a.b.c.d and ::a.b.c.d forms) are refused. Returns the destination, or null when refused
// or when the text and its terminator do not fit; the destination is then unchanged.
char* IPv6AddressToText(const uint8_t address[16], char* destination, size_t size);

// Parses IPv6 text (hex groups of either case, at most one "::", no dotted IPv4 tail; a group may
// have any number of digits while its value fits 16 bits). Returns 1 and fills the destination, or
// 0 and leaves it unchanged.
int TextToIPv6Address(const char* text, uint8_t destination[16]);

} // namespace QEL
