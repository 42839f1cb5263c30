/*
 * Converts 16-byte IPv6 addresses to text and back. The writer builds the whole text in a local
 * buffer and copies it out only when it fits. The parser fills a local 16-byte array and copies it
 * only on success, so a refusal never touches the caller's buffer.
 */
#include "net/ipv6_text.h"

#include <cstdio>
#include <cstring>

namespace QEL {

char* IPv6AddressToText(const uint8_t address[16], char* destination, size_t size) {
    if (!address || !destination) return nullptr;
    unsigned words[8];
    for (int i = 0; i < 8; ++i) words[i] = (unsigned(address[2 * i]) << 8) | address[2 * i + 1];

    // The refused forms are words[0..4] zero with words[5] 0xffff, or with words[5] zero and
    // words[6] non-zero. "::1" and "::" still pass because words[6] is zero.
    bool leadingFiveZero = words[0] == 0 && words[1] == 0 && words[2] == 0 && words[3] == 0 && words[4] == 0;
    if (leadingFiveZero && words[5] == 0xffff) return nullptr;
    if (leadingFiveZero && words[5] == 0 && words[6] != 0) return nullptr;

    // The first longest run of at least two zero groups becomes "::".
    int bestBase = -1, bestLength = 0, base = -1, length = 0;
    for (int i = 0; i < 8; ++i) {
        if (words[i] == 0) {
            if (base < 0) base = i, length = 0;
            ++length;
            // Strictly greater keeps the first of equally long runs, so 2001:db8:0:0:1:0:0:1 gives
            // "2001:db8::1:0:0:1".
            if (length > bestLength) bestBase = base, bestLength = length;
        } else {
            base = -1;
        }
    }
    if (bestLength < 2) bestBase = -1;

    // Eight four-digit groups, seven colons and the terminator need 40 bytes at most.
    char text[48];
    char* out = text;
    for (int i = 0; i < 8; ++i) {
        if (bestBase >= 0 && i >= bestBase && i < bestBase + bestLength) {
            // The run's first group writes one ':' and the next written group adds its own, giving
            // "::". A run ending at the last group needs the trailing ':' added after the loop, so
            // 1:0:0:0:0:0:0:0 gives "1::".
            if (i == bestBase) *out++ = ':';
            continue;
        }
        if (i != 0) *out++ = ':';
        out += std::snprintf(out, 6, "%x", words[i]);
    }
    if (bestBase >= 0 && bestBase + bestLength == 8) *out++ = ':';
    *out = 0;

    size_t needed = static_cast<size_t>(out - text) + 1;
    if (needed > size) return nullptr;
    std::memcpy(destination, text, needed);
    return destination;
}

int TextToIPv6Address(const char* text, uint8_t destination[16]) {
    if (!text || !destination) return 0;
    uint8_t bytes[16] = {};
    uint8_t* out = bytes;
    uint8_t* const end = bytes + 16;
    uint8_t* gap = nullptr;
    const char* in = text;

    // A leading colon must be doubled. The second colon is left for the loop, which records it as
    // the gap.
    if (*in == ':' && *++in != ':') return 0;
    bool sawDigit = false;
    unsigned value = 0;
    char ch;
    while ((ch = *in++) != 0) {
        int digit = -1;
        if (ch >= '0' && ch <= '9')
            digit = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            digit = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            digit = ch - 'A' + 10;
        if (digit >= 0) {
            value = (value << 4) | unsigned(digit);
            if (value > 0xffff) return 0;
            sawDigit = true;
            continue;
        }
        if (ch != ':') return 0;
        // A colon right after another colon marks the "::" position. A second such position, ":::"
        // included, is refused.
        if (!sawDigit) {
            if (gap) return 0;
            gap = out;
            continue;
        }
        // A single trailing colon is refused, while a trailing "::" ends the loop as a gap.
        if (*in == 0) return 0;
        if (out + 2 > end) return 0;
        *out++ = uint8_t(value >> 8);
        *out++ = uint8_t(value);
        sawDigit = false;
        value = 0;
    }
    if (sawDigit) {
        if (out + 2 > end) return 0;
        *out++ = uint8_t(value >> 8);
        *out++ = uint8_t(value);
    }
    if (gap) {
        // "::" must stand for at least one zero group. The groups written after the gap move to
        // the end and the bytes between are zeroed: "1::2" puts 00 01 at bytes 0-1 and 00 02 at
        // bytes 14-15.
        if (out == end) return 0;
        long moved = out - gap;
        std::memmove(end - moved, gap, static_cast<size_t>(moved));
        std::memset(gap, 0, static_cast<size_t>(end - moved - gap));
        out = end;
    }
    if (out != end) return 0;
    std::memcpy(destination, bytes, 16);
    return 1;
}

} // namespace QEL
