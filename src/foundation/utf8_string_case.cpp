// Unicode case mapping of the engine string: per-character fold, lower and upper mappings over
// static range tables, and Utf8String::Lower / Upper.
#include "foundation/utf8_string.h"

#include <cstring>

namespace QEL {

namespace {

struct CaseRange {
    uint32_t first;
    uint32_t last;
    const uint32_t* entries;
};

#include "foundation/unicode_case_data.inc"

template <size_t N>
uint32_t LookUp(const CaseRange (&ranges)[N], int codepoint) {
    auto cp = static_cast<uint32_t>(codepoint);
    if (cp < ranges[0].first || cp > ranges[N - 1].last) return 0;
    // Last range whose start is at or below the code point.
    size_t lo = 0, hi = N;
    while (hi - lo > 1) {
        size_t mid = (lo + hi) / 2;
        if (ranges[mid].first <= cp)
            lo = mid;
        else
            hi = mid;
    }
    const CaseRange& r = ranges[lo];
    return cp <= r.last ? r.entries[cp - r.first] : 0;
}

// Unpacks a fold or upper entry into 1 to 3 code points.
int Unpack(uint32_t entry, int codepoint, int out[3]) {
    switch (entry >> 30) {
    case 0:
        out[0] = entry ? static_cast<int>(entry) : codepoint;
        return 1;
    case 1:
        out[0] = static_cast<int>(entry & 0x7FFF);
        out[1] = static_cast<int>((entry >> 15) & 0x7FFF);
        return 2;
    default:
        out[0] = static_cast<int>(entry & 0x3FF);
        out[1] = static_cast<int>((entry >> 10) & 0x3FF);
        out[2] = static_cast<int>((entry >> 20) & 0x3FF);
        return 3;
    }
}

// Rebuilds text character by character into a new buffer, mapping each decoded character to up
// to three code points; malformed sequences are dropped. `slack` is the free room kept for one
// character's output.
template <typename MapFn>
void RebuildMapped(const char* text, unsigned length, unsigned slack, MapFn map, char*& outBuffer,
                   unsigned& outCapacity, unsigned& outLength, int& outChars) {
    unsigned capacity = length / 4 < slack ? length + slack : length + length / 4;
    char* buffer = new char[capacity];
    unsigned w = 0;
    int chars = 0;
    unsigned r = 0;
    while (r < length) {
        int used = 1;
        int c = Utf8String::DecodeChar(text + r, &used);
        r += static_cast<unsigned>(used);
        if (c < 0) continue;
        int mapped[3];
        int k = map(c, mapped);
        for (int i = 0; i < k; ++i) {
            if (capacity - w < slack) {
                unsigned grow = capacity / 4 > slack ? capacity / 4 : slack;
                char* bigger = new char[capacity + grow];
                memcpy(bigger, buffer, w);
                delete[] buffer;
                buffer = bigger;
                capacity += grow;
            }
            w += static_cast<unsigned>(Utf8String::EncodeChar(mapped[i], buffer + w));
            ++chars;
        }
    }
    buffer[w] = 0;
    outBuffer = buffer;
    outCapacity = capacity;
    outLength = w;
    outChars = chars;
}

} // namespace

int FoldCaseChar(int codepoint, int out[3]) {
    if (codepoint < 0x80) {
        out[0] = (codepoint >= 'A' && codepoint <= 'Z') ? codepoint + 32 : codepoint;
        return 1;
    }
    return Unpack(LookUp(kFoldRanges, codepoint), codepoint, out);
}

int LowerCaseChar(int codepoint) {
    if (codepoint < 0x80) return (codepoint >= 'A' && codepoint <= 'Z') ? codepoint + 32 : codepoint;
    uint32_t entry = LookUp(kLowerRanges, codepoint);
    return entry ? static_cast<int>(entry) : codepoint;
}

int UpperCaseChar(int codepoint, int out[3]) {
    if (codepoint < 0x80) {
        out[0] = (codepoint >= 'a' && codepoint <= 'z') ? codepoint - 32 : codepoint;
        return 1;
    }
    return Unpack(LookUp(kUpperRanges, codepoint), codepoint, out);
}

void Utf8String::AdoptMapped(char* buffer, unsigned capacity, unsigned length, int chars) {
    // Case mapping can grow the text (up to three times for upper case): past the limit the
    // string stays as it was.
    if (length > kMaxByteLength) {
        delete[] buffer;
        return;
    }
    Adopt(buffer, capacity, length, chars);
}

Utf8String& Utf8String::Lower() {
    if (!m_pData || m_iByteLength == 0) return *this;
    if (IsAscii()) {
        for (unsigned i = 0; i < m_iByteLength; ++i) {
            char c = m_pData[i];
            if (c >= 'A' && c <= 'Z') m_pData[i] = static_cast<char>(c + 32);
        }
        return *this;
    }
    char* buffer;
    unsigned capacity, length;
    int chars;
    RebuildMapped(
        m_pData, m_iByteLength, 5,
        [](int c, int out[3]) {
            out[0] = LowerCaseChar(c);
            return 1;
        },
        buffer, capacity, length, chars);
    AdoptMapped(buffer, capacity, length, chars);
    return *this;
}

Utf8String& Utf8String::Upper() {
    if (!m_pData || m_iByteLength == 0) return *this;
    if (IsAscii()) {
        for (unsigned i = 0; i < m_iByteLength; ++i) {
            char c = m_pData[i];
            if (c >= 'a' && c <= 'z') m_pData[i] = static_cast<char>(c - 32);
        }
        return *this;
    }
    char* buffer;
    unsigned capacity, length;
    int chars;
    RebuildMapped(m_pData, m_iByteLength, 7, UpperCaseChar, buffer, capacity, length, chars);
    AdoptMapped(buffer, capacity, length, chars);
    return *this;
}

} // namespace QEL
