#pragma once
// Byte classes of stored UTF-8 text, shared by the Utf8String sources.

namespace QEL {

inline bool IsContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// Bytes a lead byte announces when walking forwards through stored text.
inline unsigned ForwardStep(unsigned char b) {
    switch (b >> 4) {
    case 0xC:
    case 0xD:
        return 2;
    case 0xE:
        return 3;
    case 0xF:
        return 4;
    default:
        return 1;
    }
}

} // namespace QEL
