#pragma once
// Bytes as the engine's peers put values on the wire: little-endian.

#include <cstdint>
#include <string>

namespace QELTest {

inline std::string UInt32Bytes(uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

} // namespace QELTest
