// Utf8String storage: buffer growth, assignment, appending, the character-index cache, the
// Windows-1252 conversion, the UTF-8 decoder and encoder, formatting, escapes and scrambling.
#include "foundation/utf8_string.h"

#include "foundation/utf8_bytes.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace QEL {

namespace {

// Windows-1252 bytes 0x80 to 0x9F; 0 marks the five bytes the code page leaves undefined.
constexpr uint16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The validity test for text whose length (to its terminator) is already known: ASCII runs are
// checked eight bytes at a time, which the open-ended test cannot do without reading past the end.
bool IsValidKnownLength(const char* text, unsigned length, int& chars) {
    // Returns false at the first bad sequence and leaves chars untouched then; only the lead and
    // continuation bit patterns are checked, so overlong forms and surrogates pass.
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    unsigned i = 0;
    int count = 0;
    while (i < length) {
        // The eight-byte word test runs only while at least eight bytes remain; the tail is always
        // checked byte by byte.
        if (i + 8 <= length) {
            uint64_t word;
            memcpy(&word, p + i, 8);
            // All eight high bits clear means eight ASCII bytes. Zero bytes are not looked for,
            // since the length already ends the text.
            if (!(word & 0x8080808080808080ull)) {
                i += 8;
                count += 8;
                continue;
            }
        }
        // Byte by byte up to the next word boundary, so mixed text pays one failed word test per
        // eight bytes at most.
        const unsigned stop = length - i < 8 ? length : i + 8;
        while (i < stop) {
            const unsigned b = p[i];
            ++count;
            if (b < 0x80) {
                ++i;
                continue;
            }
            // k is the number of continuation bytes the lead byte announces; 0 covers a stray
            // continuation byte and leads from 0xF8 up, which both make the text invalid.
            const unsigned k = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 0;
            // Rejects a sequence that would run past the length: with length 5 at i 3, a
            // three-byte lead (k 2) needs index 5, and 2 >= 5 - 3 fails.
            if (k == 0 || k >= length - i) return false;
            for (unsigned j = 1; j <= k; ++j)
                if (!IsContinuation(p[i + j])) return false;
            i += k + 1;
        }
    }
    chars = count;
    return true;
}

// Keeps a possibly aliasing C text alive while the string rebuilds its buffer.
struct OwnedCopy {
    char* text;
    // Copies the terminator too, so the copy is a complete C text independent of the string's
    // buffer.
    explicit OwnedCopy(const char* source) {
        size_t n = strlen(source);
        text = new char[n + 1];
        memcpy(text, source, n + 1);
    }
    ~OwnedCopy() { delete[] text; }
    OwnedCopy(const OwnedCopy&) = delete;
    OwnedCopy& operator=(const OwnedCopy&) = delete;
};

} // namespace

// ---- construction ----------------------------------------------------------------------------

Utf8String::Utf8String(const char* text, unsigned reserve) {
    // The sized buffer is used only for a reserve between 1 and kMaxByteLength that also holds the
    // whole valid text; every other case, invalid text included, goes through Assign.
    if (text && reserve > 0 && reserve <= kMaxByteLength) {
        int chars = 0;
        unsigned bytes = 0;
        if (IsValidUtf8(text, &chars, kNoLimit, kNoLimit, &bytes) && reserve >= bytes) {
            // One byte beyond the reserve holds the terminator, which the memcpy below copies
            // along with the text.
            m_pData = new char[reserve + 1];
            m_iBufferSize = reserve + 1;
            memcpy(m_pData, text, bytes + 1);
            m_iByteLength = bytes;
            m_iNumChars = chars;
            return;
        }
    }
    Assign(text);
}

Utf8String::Utf8String(const Utf8String& other) {
    // The fields start at zero, so AssignString allocates from nothing.
    AssignString(other);
}

Utf8String::Utf8String(Utf8String&& other) noexcept
    : m_pData(other.m_pData), m_iNumChars(other.m_iNumChars), m_iByteLength(other.m_iByteLength),
      m_iBufferSize(other.m_iBufferSize), m_iCachedByteOffset(other.m_iCachedByteOffset),
      m_iCachedCharIndex(other.m_iCachedCharIndex) {
    // The source is left as a null string, the same state Free gives.
    other.m_pData = nullptr;
    other.m_iNumChars = 0;
    other.m_iByteLength = 0;
    other.m_iBufferSize = 0;
    other.ResetCache();
}

Utf8String& Utf8String::operator=(const Utf8String& other) {
    AssignString(other);
    return *this;
}

Utf8String& Utf8String::operator=(Utf8String&& other) noexcept {
    if (this != &other) {
        // This buffer is freed before the swap, so the source ends with the zeroed fields rather
        // than the old contents.
        Free();
        std::swap(m_pData, other.m_pData);
        std::swap(m_iNumChars, other.m_iNumChars);
        std::swap(m_iByteLength, other.m_iByteLength);
        std::swap(m_iBufferSize, other.m_iBufferSize);
        std::swap(m_iCachedByteOffset, other.m_iCachedByteOffset);
        std::swap(m_iCachedCharIndex, other.m_iCachedCharIndex);
    }
    return *this;
}

Utf8String::~Utf8String() {
    Free();
}

void Utf8String::Free() {
    delete[] m_pData;
    m_pData = nullptr;
    m_iNumChars = 0;
    m_iByteLength = 0;
    m_iBufferSize = 0;
    ResetCache();
}

bool Utf8String::IsOwnBuffer(const char* text) const {
    // Compared as integers: pointers into different objects have no defined order.
    auto t = reinterpret_cast<uintptr_t>(text);
    auto b = reinterpret_cast<uintptr_t>(m_pData);
    // The whole allocated buffer counts, not just the text, so a pointer past the terminator but
    // inside the capacity is also treated as own.
    return m_pData && t >= b && t < b + m_iBufferSize;
}

void Utf8String::SetCache(int index, unsigned offset) {
    // Both halves are 16-bit fields; a pair that does not fit is replaced by the reset pair (0,
    // 0), which is always correct since character 0 starts at byte 0.
    if (index >= 0 && index <= 65534 && offset <= 65535) {
        m_iCachedCharIndex = static_cast<uint16_t>(index);
        m_iCachedByteOffset = static_cast<uint16_t>(offset);
    } else {
        ResetCache();
    }
}

// ---- capacity --------------------------------------------------------------------------------

void Utf8String::Reserve(unsigned length, bool keep) {
    // At least three bytes are ever asked for, so a tiny string still gets a buffer of four.
    uint64_t need = length < 3 ? 3 : length;
    // Never cut kept text short, whatever the caller asks.
    if (keep && need < m_iByteLength) need = m_iByteLength;
    uint64_t capacity;
    // Shrinking happens only below a third: with a buffer of 300, a need of 99 halves it to 150
    // while a need of 100 keeps it. It halves once per call.
    if (need < m_iBufferSize) {
        if (3 * need >= m_iBufferSize) return;
        capacity = m_iBufferSize / 2;
    } else {
        // A need equal to the buffer size still grows it, as the terminator needs one byte more; a
        // need of 10 gives 15.
        capacity = need + need / 2;
    }
    if (capacity == m_iBufferSize) return;
    char* buffer = new char[capacity];
    // Kept text is copied with its terminator; a halved buffer still fits it because the need is
    // under a third of the old size.
    if (keep && m_pData) {
        memcpy(buffer, m_pData, m_iByteLength + 1);
    } else {
        // Without keep the new buffer only holds an empty C text; the length fields are not
        // changed here, so the caller must set them.
        buffer[0] = 0;
    }
    delete[] m_pData;
    m_pData = buffer;
    m_iBufferSize = static_cast<uint32_t>(capacity);
}

// ---- assignment ------------------------------------------------------------------------------

void Utf8String::EmptyForOverlong() {
    // Unlike Free this leaves a non-null empty string: a buffer of three bytes or less is replaced
    // by four, one of ten or more is halved, and four to nine is reused.
    if (m_iBufferSize <= 3) {
        delete[] m_pData;
        m_pData = new char[4];
        m_iBufferSize = 4;
    } else if (m_iBufferSize >= 10) {
        delete[] m_pData;
        m_iBufferSize /= 2;
        m_pData = new char[m_iBufferSize];
    }
    m_pData[0] = 0;
    m_iNumChars = 0;
    m_iByteLength = 0;
    ResetCache();
}

void Utf8String::AssignValidated(const char* text, unsigned byteLength, int numChars) {
    // A byte length over the limit empties the string instead of storing part of the text.
    if (byteLength > kMaxByteLength) {
        EmptyForOverlong();
        return;
    }
    // Reserve without keep may free the old buffer, so text must not lie inside it; AssignChecked
    // and AssignN copy such text first.
    Reserve(byteLength, false);
    memcpy(m_pData, text, byteLength);
    m_pData[byteLength] = 0;
    m_iByteLength = byteLength;
    m_iNumChars = numChars;
    // The old cache pair described the old text.
    ResetCache();
}

void Utf8String::StoreAsUtf8(const char* text, unsigned length,
                             void (Utf8String::*store)(const char*, unsigned, int)) {
    int chars = 0;
    // Valid text is stored exactly as given, with the character count from the test.
    if (IsValidKnownLength(text, length, chars)) {
        (this->*store)(text, length, chars);
        return;
    }
    unsigned bytes = 0, taken = 0;
    // Otherwise each source byte is read as Windows-1252, and the source byte count doubles as the
    // character count, since each byte becomes one character.
    char* converted = ConvertToUtf8(text, &bytes, &taken, length);
    (this->*store)(converted, bytes, static_cast<int>(taken));
    // The store has already copied the converted bytes, so the temporary buffer can go.
    delete[] converted;
}

template <class Store>
void Utf8String::AssignChecked(const char* text, Store store) {
    // Assigning the string's own text leaves it unchanged.
    if (text && text == m_pData) return;
    if (!text) {
        Free();
        return;
    }
    // A pointer into the own buffer but not at its start would be freed by Reserve before it is
    // copied, so it is copied aside first.
    if (IsOwnBuffer(text)) {
        OwnedCopy copy(text);
        AssignChecked(copy.text, store);
        return;
    }
    // The scan stops at one byte past the limit, enough to tell over-long text without reading the
    // rest.
    size_t len = strnlen(text, kMaxByteLength + 1);
    // Empty text goes the same way as over-long text, so "" gives a non-null empty string while
    // null gives a null one.
    if (len == 0 || len > kMaxByteLength) {
        EmptyForOverlong();
        return;
    }
    store(text, static_cast<unsigned>(len));
}

void Utf8String::Assign(const char* text) {
    AssignChecked(text, [this](const char* checked, unsigned length) {
        StoreAsUtf8(checked, length, &Utf8String::AssignValidated);
    });
}

void Utf8String::AssignN(const char* text, unsigned n) {
    // Unlike Assign, empty text or n of 0 frees the buffer.
    if (!text || n == 0 || text[0] == 0) {
        Free();
        return;
    }
    // An n above the limit empties the string even when the text itself is shorter.
    if (n > kMaxByteLength) {
        EmptyForOverlong();
        return;
    }
    if (IsOwnBuffer(text)) {
        Utf8String copy;
        // The temporary copy lives until the end of this statement, long enough for the nested
        // AssignN to take its bytes before the result is moved in.
        copy.AssignN(OwnedCopy(text).text, n);
        *this = std::move(copy);
        return;
    }
    // The length stops at the terminator or at n, whichever comes first.
    StoreAsUtf8(text, static_cast<unsigned>(strnlen(text, n)), &Utf8String::AssignValidated);
}

void Utf8String::AssignUnchecked(const char* text) {
    AssignChecked(text, [this](const char* checked, unsigned length) {
        // The character count comes from lead-byte stepping, not from a validity test.
        AssignValidated(checked, length, CountUtf8Chars(checked));
    });
}

void Utf8String::AssignString(const Utf8String& other) {
    if (&other == this) return;
    if (!other.m_pData) {
        Free();
        return;
    }
    // Reserve without keep drops the old text; the memcpy copies the terminator as well.
    Reserve(other.m_iByteLength, false);
    memcpy(m_pData, other.m_pData, other.m_iByteLength + 1);
    m_iByteLength = other.m_iByteLength;
    m_iNumChars = other.m_iNumChars;
    // The cache pair is copied because it holds for identical text.
    m_iCachedByteOffset = other.m_iCachedByteOffset;
    m_iCachedCharIndex = other.m_iCachedCharIndex;
}

void Utf8String::Clear() {
    // A null string stays null; an allocated one keeps its capacity.
    if (m_pData) m_pData[0] = 0;
    m_iNumChars = 0;
    m_iByteLength = 0;
    ResetCache();
}

void Utf8String::Adopt(char* buffer, unsigned capacity, unsigned byteLength, int numChars) {
    // The old buffer is freed first, so the caller must have finished reading it, as
    // PrependValidated has.
    delete[] m_pData;
    m_pData = buffer;
    m_iBufferSize = capacity;
    m_iByteLength = byteLength;
    m_iNumChars = numChars;
    ResetCache();
}

// ---- access ----------------------------------------------------------------------------------

int Utf8String::ByteAt(unsigned index) const {
    if (!m_pData || index >= m_iByteLength) return 0;
    // Sign-extended: a byte 0xC3 gives -61, never 195.
    return static_cast<signed char>(m_pData[index]);
}

unsigned Utf8String::ComputeByteOffset(int index) const {
    const int n = m_iNumChars;
    const unsigned len = m_iByteLength;
    if (n == 0 || index <= 0) return 0;
    // For pure ASCII the index is the offset, capped at the byte length.
    if (static_cast<unsigned>(n) == len) return static_cast<unsigned>(index) < len ? index : len;
    const int c = m_iCachedCharIndex;
    // A cache hit needs no walk. The reset pair never hits here because index 0 has already
    // returned.
    if (index == c) return m_iCachedByteOffset;
    // Indices past the end are clamped to the last character.
    if (index >= n) index = n - 1;

    const auto* p = reinterpret_cast<const unsigned char*>(m_pData);
    unsigned offset;
    int steps;
    bool forwards;
    // d is the walk length from the cached pair.
    int d = c > index ? c - index : index - c;
    // The cache is walked from when it is nearer than the start or nearer than the end.
    if (d < index || d < n - index) {
        offset = m_iCachedByteOffset;
        steps = d;
        forwards = c <= index;
    } else if (index < n - index) {
        offset = 0;
        steps = index;
        forwards = true;
    } else {
        // The end walk first backs up to the lead byte of the last character, which is character n
        // - 1; for "aéb" (61 C3 A9 62) it stops at offset 3 and index 2 needs no further steps.
        offset = len;
        do {
            --offset;
        } while (offset > 0 && IsContinuation(p[offset]));
        steps = n - 1 - index;
        forwards = false;
    }
    if (forwards) {
        while (steps-- > 0 && offset < len) offset += ForwardStep(p[offset]);
        if (offset > len) offset = len;
    } else {
        // Each backward step skips continuation bytes until it reaches the previous lead byte or
        // byte 0.
        while (steps-- > 0 && offset > 0) {
            do {
                --offset;
            } while (offset > 0 && IsContinuation(p[offset]));
        }
    }
    return offset;
}

unsigned Utf8String::GetByteOffset(int index) {
    const int n = m_iNumChars;
    if (n == 0 || index <= 0) return 0;
    if (index >= n) index = n - 1;
    unsigned offset = ComputeByteOffset(index);
    // Only indices at least six from either end are stored, and only when both values fit the
    // 16-bit fields; shorter walks from either end are left uncached.
    if (index >= 6 && index <= 65534 && index < n - 5 && offset <= 65535) {
        m_iCachedCharIndex = static_cast<uint16_t>(index);
        m_iCachedByteOffset = static_cast<uint16_t>(offset);
    }
    return offset;
}

namespace {
// Decoder of CharAt: U+FFFD where DecodeChar fails.
inline int CharAtOffset(const char* p) {
    // DecodeChar gives -1 for a malformed or overlong sequence or a surrogate, which becomes
    // U+FFFD.
    int c = Utf8String::DecodeChar(p);
    return c < 0 ? 0xFFFD : c;
}
} // namespace

int Utf8String::CharAt(int index) {
    if (index < 0 || index >= m_iNumChars) return 0;
    // For ASCII text the byte at the index is the character, so no offset is looked up.
    if (IsAscii()) return static_cast<unsigned char>(m_pData[index]);
    // GetByteOffset may store the cache pair, which is why this method is not const.
    return CharAtOffset(m_pData + GetByteOffset(index));
}

int Utf8String::PeekCharAt(int index) const {
    if (index < 0 || index >= m_iNumChars) return 0;
    if (IsAscii()) return static_cast<unsigned char>(m_pData[index]);
    return CharAtOffset(m_pData + ComputeByteOffset(index));
}

int Utf8String::ToInt() const {
    if (!m_pData || m_iByteLength == 0) return 0;
    // atoi's rule, saturating at the int range rather than wrapping.
    long long value = strtoll(m_pData, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int>(value);
}

float Utf8String::ToFloat() const {
    if (!m_pData || m_iByteLength == 0) return 0.0f;
    return static_cast<float>(strtod(m_pData, nullptr));
}

// ---- appending -------------------------------------------------------------------------------

void Utf8String::AppendValidated(const char* text, unsigned byteLength, int numChars) {
    // The sum is taken in 64 bits so it cannot wrap before the limit test.
    uint64_t total = uint64_t(m_iByteLength) + byteLength;
    // An append that would pass the limit is dropped whole, not cut short.
    if (byteLength == 0 || total > kMaxByteLength) return;
    // Appends only grow the buffer.
    if (total >= m_iBufferSize) Reserve(static_cast<unsigned>(total), true);
    memcpy(m_pData + m_iByteLength, text, byteLength);
    m_iByteLength = static_cast<uint32_t>(total);
    m_pData[m_iByteLength] = 0;
    // Bytes before the old end do not move, so the cache pair stays correct.
    m_iNumChars += numChars;
}

Utf8String& Utf8String::AppendString(const Utf8String& other) {
    // Appending the string to itself leaves it unchanged.
    if (&other == this || !other.m_pData) return *this;
    AppendValidated(other.m_pData, other.m_iByteLength, other.m_iNumChars);
    return *this;
}

Utf8String& Utf8String::Append(const char* text) {
    // The string's own text is ignored as well.
    if (!text || text == m_pData) return *this;
    // The temporary copy lives until the recursive call returns.
    if (IsOwnBuffer(text)) return Append(OwnedCopy(text).text);
    size_t len = strnlen(text, kMaxByteLength + 1);
    // This test uses the raw length; converted text can be longer, and AppendValidated tests the
    // converted length again.
    if (len == 0 || len + m_iByteLength > kMaxByteLength) return *this;
    StoreAsUtf8(text, static_cast<unsigned>(len), &Utf8String::AppendValidated);
    return *this;
}

Utf8String& Utf8String::AppendN(const char* text, unsigned n) {
    if (!text || n == 0 || text == m_pData) return *this;
    // Text inside the own buffer is copied, at most n bytes with a terminator, before the
    // recursive call.
    if (IsOwnBuffer(text)) {
        size_t len = strnlen(text, n);
        char* copy = new char[len + 1];
        memcpy(copy, text, len);
        copy[len] = 0;
        AppendN(copy, n);
        delete[] copy;
        return *this;
    }
    size_t len = strnlen(text, n);
    if (len == 0 || len + m_iByteLength > kMaxByteLength) return *this;
    StoreAsUtf8(text, static_cast<unsigned>(len), &Utf8String::AppendValidated);
    return *this;
}

Utf8String& Utf8String::AppendUnchecked(const char* text) {
    if (!text || !text[0]) return *this;
    if (IsOwnBuffer(text)) return AppendUnchecked(OwnedCopy(text).text);
    unsigned bytes = 0;
    // Counts bytes and characters by lead-byte stepping; an over-long total is dropped by
    // AppendValidated.
    int chars = CountUtf8Chars(text, &bytes);
    AppendValidated(text, bytes, chars);
    return *this;
}

Utf8String& Utf8String::AppendAscii(const char* text) {
    if (!text || !text[0]) return *this;
    if (IsOwnBuffer(text)) return AppendAscii(OwnedCopy(text).text);
    size_t len = strnlen(text, kMaxByteLength + 1);
    if (len > kMaxByteLength) return *this;
    // Each byte is counted as one character, so the text must be ASCII for the count to stay
    // right.
    AppendValidated(text, static_cast<unsigned>(len), static_cast<int>(len));
    return *this;
}

Utf8String& Utf8String::AppendChar(int c) {
    // Only 1 to 127, so one byte is one character.
    if (c < 1 || c > 127) return *this;
    char b = static_cast<char>(c);
    AppendValidated(&b, 1, 1);
    return *this;
}

Utf8String& Utf8String::AppendByte(char c) {
    // Where char is signed, bytes from 0x80 up are negative and rejected here.
    if (c < 1) return *this;
    AppendValidated(&c, 1, 1);
    return *this;
}

Utf8String& Utf8String::AppendCodepoint(int codepoint) {
    if (codepoint < 1 || codepoint > 0x10FFFF) return *this;
    char bytes[4];
    // EncodeChar writes one to four bytes, which always form one character.
    int k = EncodeChar(codepoint, bytes);
    AppendValidated(bytes, static_cast<unsigned>(k), 1);
    return *this;
}

Utf8String& Utf8String::AppendInt(int value) {
    // 16 bytes hold "-2147483648" and its terminator.
    char buffer[16];
    int n = snprintf(buffer, sizeof(buffer), "%d", value);
    // Decimal digits and a sign are ASCII, so the byte count is also the character count.
    AppendValidated(buffer, static_cast<unsigned>(n), n);
    return *this;
}

Utf8String& Utf8String::AppendUInt(unsigned value) {
    char buffer[16];
    int n = snprintf(buffer, sizeof(buffer), "%u", value);
    AppendValidated(buffer, static_cast<unsigned>(n), n);
    return *this;
}

Utf8String& Utf8String::AppendFloat(float value) {
    // %f of the largest float is 46 characters.
    char buffer[64];
    // %f writes six decimals.
    int n = snprintf(buffer, sizeof(buffer), "%f", static_cast<double>(value));
    AppendValidated(buffer, static_cast<unsigned>(n), n);
    return *this;
}

void Utf8String::PrependValidated(const char* text, unsigned byteLength, int numChars) {
    uint64_t total = uint64_t(m_iByteLength) + byteLength;
    if (byteLength == 0 || total > kMaxByteLength) return;
    // The new buffer holds at least the total plus a terminator: a 15-byte buffer holding 10 bytes
    // with 3 prepended gets 16.
    uint32_t capacity = static_cast<uint32_t>(total > m_iBufferSize ? total : m_iBufferSize) + 1;
    char* buffer = new char[capacity];
    memcpy(buffer, text, byteLength);
    // The old buffer is read before Adopt frees it, so text that lies inside it is still intact
    // here.
    if (m_iByteLength) memcpy(buffer + byteLength, m_pData, m_iByteLength);
    buffer[total] = 0;
    // Adopt resets the cache, as every old offset moved.
    Adopt(buffer, capacity, static_cast<unsigned>(total), m_iNumChars + numChars);
}

Utf8String& Utf8String::Prepend(const char* text) {
    if (!text || text == m_pData) return *this;
    // The old buffer is read before it is freed, so text inside it needs no copy.
    size_t len = strnlen(text, kMaxByteLength + 1);
    // As in Append, the limit is tested on the raw length and again after any conversion.
    if (len == 0 || len + m_iByteLength > kMaxByteLength) return *this;
    StoreAsUtf8(text, static_cast<unsigned>(len), &Utf8String::PrependValidated);
    return *this;
}

Utf8String& Utf8String::PrependString(const Utf8String& other) {
    // Unlike AppendString, the string itself may be passed: both copies are read before the old
    // buffer is freed, so "ab" becomes "abab".
    if (!other.m_pData) return *this;
    PrependValidated(other.m_pData, other.m_iByteLength, other.m_iNumChars);
    return *this;
}

Utf8String& Utf8String::InsertCodepointAt(int index, int codepoint) {
    // An index at or past the end appends, and AppendCodepoint does its own range test.
    if (codepoint == 0 || index < 0) return *this;
    if (index >= m_iNumChars) return AppendCodepoint(codepoint);
    if (codepoint < 0 || codepoint > 0x10FFFF) return *this;
    char bytes[4];
    unsigned k = static_cast<unsigned>(EncodeChar(codepoint, bytes));
    if (uint64_t(m_iByteLength) + k > kMaxByteLength) return *this;
    // The offset is taken before Reserve; a new buffer keeps the same offsets.
    unsigned offset = ComputeByteOffset(index);
    // With keep, Reserve preserves the text even when it halves the buffer.
    Reserve(m_iByteLength + k, true);
    // The tail moves with its terminator, opening k bytes at the offset.
    memmove(m_pData + offset + k, m_pData + offset, m_iByteLength - offset + 1);
    memcpy(m_pData + offset, bytes, k);
    m_iByteLength += k;
    m_iNumChars += 1;
    // The inserted character sits at the index and offset just used, so that pair is correct.
    SetCache(index, offset);
    return *this;
}

Utf8String& Utf8String::DeleteCharAt(int index) {
    if (index < 0 || index >= m_iNumChars) return *this;
    unsigned offset = GetByteOffset(index);
    // The byte count of the character comes from its lead byte; a sequence cut short by the end is
    // clamped below.
    unsigned k = ForwardStep(static_cast<unsigned char>(m_pData[offset]));
    if (offset + k > m_iByteLength) k = m_iByteLength - offset;
    // The tail moves back with its terminator.
    memmove(m_pData + offset, m_pData + offset + k, m_iByteLength - offset - k + 1);
    m_iByteLength -= k;
    m_iNumChars -= 1;
    // The next character now starts at the freed offset, so the pair (index, offset) still holds.
    SetCache(index, offset);
    return *this;
}

// ---- formatting, escapes, scrambling ---------------------------------------------------------

Utf8String& Utf8String::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
    return *this;
}

Utf8String& Utf8String::FormatV(const char* format, va_list args) {
    if (!format) return *this;
    char* converted = nullptr;
    // A format that is not valid UTF-8 is converted from Windows-1252 before use.
    if (!IsValidUtf8(format)) {
        converted = ConvertToUtf8(format);
        format = converted;
    }
    va_list measure;
    va_copy(measure, args);
    // The measuring pass uses a copy of the arguments, since a va_list can be walked only once.
    int length = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // A formatting error frees the string; a result over the limit leaves it unchanged.
    if (length < 0) {
        Free();
    } else if (static_cast<unsigned>(length) <= kMaxByteLength) {
        // Formatted aside first: an argument may be this string's own text.
        char small[256];
        // Results up to 255 bytes are formatted on the stack, longer ones on the heap.
        char* out = static_cast<unsigned>(length) < sizeof(small) ? small : new char[length + 1];
        vsnprintf(out, static_cast<size_t>(length) + 1, format, args);
        // The old text is dropped only after formatting, as an argument may point into it.
        Reserve(static_cast<unsigned>(length), false);
        memcpy(m_pData, out, static_cast<size_t>(length) + 1);
        if (out != small) delete[] out;
        m_iByteLength = static_cast<uint32_t>(length);
        // The count uses lead-byte stepping; bytes from the arguments are not validated or
        // converted.
        m_iNumChars = CountUtf8Chars(m_pData);
        ResetCache();
    }
    delete[] converted;
    return *this;
}

Utf8String& Utf8String::Unescape() {
    if (!m_pData || m_iByteLength == 0) return *this;
    char* p = m_pData;
    const unsigned len = m_iByteLength;
    unsigned r = 0, w = 0;
    while (r < len) {
        char c = p[r];
        if (c != '\\') {
            p[w++] = c;
            ++r;
            continue;
        }
        if (r + 1 >= len) break; // a lone backslash at the end gives nothing
        char e = p[r + 1];
        // Both the backslash and the escape letter are consumed.
        r += 2;
        switch (e) {
        case 'b':
            p[w++] = 0x08;
            break;
        case 'f':
            p[w++] = 0x0C;
            break;
        case 'n':
            p[w++] = 0x0A;
            break;
        case 'r':
            p[w++] = 0x0D;
            break;
        case 't':
            p[w++] = 0x09;
            break;
        case 'u': {
            // A malformed escape (fewer than four hexadecimal digits) is dropped together with
            // the digits it has; whatever follows them is kept. \u0000 is dropped as well, since
            // the text cannot hold a zero byte.
            unsigned value = 0, digits = 0;
            // At most four digits are read; a non-digit or the end of the text stops early.
            while (digits < 4 && r < len) {
                unsigned h = HexDigitValue(static_cast<unsigned char>(p[r]));
                if (h > 15) break;
                value = value * 16 + h;
                ++digits;
                ++r;
            }
            if (digits == 4 && value != 0) w += EncodeChar(static_cast<int>(value), p + w);
            break;
        }
        default:
            p[w++] = e;
            break; // \" \/ \\ and any other character stand for themselves
        }
    }
    p[w] = 0;
    m_iByteLength = w;
    // The count is recomputed because escapes change characters and bytes unevenly.
    m_iNumChars = CountUtf8Chars(p);
    ResetCache();
    // With keep, the buffer is halved when the text shrank below a third of it.
    Reserve(w, true);
    return *this;
}

void Utf8String::XorScramble(unsigned char key) {
    if (!m_pData) return;
    for (unsigned i = 0; i < m_iByteLength; ++i) {
        // Each byte keeps its class bits and XORs only its payload bits, so leads stay leads of
        // the same length and continuation bytes stay continuation bytes; the character count is
        // unchanged.
        unsigned b = static_cast<unsigned char>(m_pData[i]);
        unsigned r;
        if (b < 0x80)
            r = (b ^ key) & 0x7F;
        else if (b < 0xC0)
            r = 0x80 | ((b ^ key) & 0x3F);
        else if (b < 0xE0)
            r = 0xC0 | ((b ^ key) & 0x1F);
        else if (b < 0xF0)
            r = 0xE0 | ((b ^ key) & 0x0F);
        else if (b < 0xF8)
            r = 0xF0 | ((b ^ key) & 0x07);
        else
            r = b;
        // A result of 0 would end the text early, so that byte is kept; with key 0x41 an 'A' stays
        // 'A'. Applying the same key again restores every byte.
        if (r == 0) r = b;
        m_pData[i] = static_cast<char>(r);
    }
}

// ---- encoding helpers ------------------------------------------------------------------------

bool Utf8String::IsValidUtf8(const char* text, int* outChars, unsigned maxBytes, unsigned maxChars,
                             unsigned* outBytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    unsigned i = 0, chars = 0;
    // Null text is invalid with both counts 0.
    bool valid = p != nullptr;
    while (valid && i < maxBytes && chars < maxChars) {
        unsigned b = p[i];
        if (b == 0) break;
        if (b < 0x80) {
            ++i;
            ++chars;
            continue;
        }
        unsigned k;
        if ((b & 0xE0) == 0xC0)
            k = 1;
        else if ((b & 0xF0) == 0xE0)
            k = 2;
        else if ((b & 0xF8) == 0xF0)
            k = 3;
        else {
            valid = false;
            break;
        }
        // A sequence that would cross maxBytes fails; a zero byte within a cut sequence fails the
        // continuation test below, so the terminator is never passed.
        if (k >= maxBytes - i) {
            valid = false;
            break;
        }
        for (unsigned j = 1; j <= k; ++j) {
            if (!IsContinuation(p[i + j])) {
                valid = false;
                break;
            }
        }
        if (!valid) break;
        i += k + 1;
        ++chars;
    }
    // Both counts are written on failure too, covering the bytes and characters before the bad
    // sequence.
    if (outChars) *outChars = static_cast<int>(chars);
    if (outBytes) *outBytes = i;
    return valid;
}

char* Utf8String::ConvertToUtf8(const char* text, unsigned* outBytes, unsigned* outSourceBytes,
                                unsigned maxSourceBytes) {
    // Null text converts as empty text.
    const auto* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    unsigned taken = 0;
    size_t size = 0;
    // The first pass only sizes the output: undefined bytes take one byte for '?', table entries
    // two or three, and 0xA0 to 0xFF two, since those bytes equal their code points.
    for (; taken < maxSourceBytes && p[taken]; ++taken) {
        unsigned b = p[taken];
        if (b < 0x80)
            size += 1;
        else if (b < 0xA0)
            size += kCp1252High[b - 0x80] == 0 ? 1 : (kCp1252High[b - 0x80] < 0x800 ? 2 : 3);
        else
            size += 2;
    }
    // For "caf\xE9" the size is 5 (63 61 66 C3 A9) plus the terminator, with 4 source bytes taken.
    char* out = new char[size + 1];
    size_t w = 0;
    for (unsigned i = 0; i < taken; ++i) {
        unsigned b = p[i];
        if (b < 0x80) {
            out[w++] = static_cast<char>(b);
        } else if (b < 0xA0 && kCp1252High[b - 0x80] == 0) {
            out[w++] = '?';
        } else {
            int cp = b < 0xA0 ? kCp1252High[b - 0x80] : static_cast<int>(b);
            w += EncodeChar(cp, out + w);
        }
    }
    out[w] = 0;
    if (outBytes) *outBytes = static_cast<unsigned>(w);
    if (outSourceBytes) *outSourceBytes = taken;
    return out;
}

int Utf8String::DecodeChar(const char* text, int* outConsumed) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    // A lead byte reads only continuation bytes, stopping at the first other byte, so a terminator
    // ends the read.
    int b = p[0];
    int consumed = 1;
    int result = -1;
    if (b < 0x80) {
        result = b;
    } else if (b >= 0xC2 && b <= 0xF4) {
        int need = b <= 0xDF ? 1 : (b <= 0xEF ? 2 : 3);
        int cp = b & (b <= 0xDF ? 0x1F : (b <= 0xEF ? 0x0F : 0x07));
        bool complete = true;
        for (int i = 1; i <= need; ++i) {
            if (!IsContinuation(p[i])) {
                complete = false;
                break;
            }
            // For E2 82 AC: 0x2, then 0x82, then 0x20AC.
            cp = (cp << 6) | (p[i] & 0x3F);
            ++consumed;
        }
        if (complete) {
            if (need == 1)
                result = cp;
            else if (need == 2)
                result = (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) ? -1 : cp;
            else
                result = (cp <= 0xFFFF || cp > 0x10FFFF) ? -1 : cp;
        }
    }
    if (outConsumed) *outConsumed = consumed;
    return result;
}

int Utf8String::EncodeChar(int codepoint, char* out) {
    // Nothing is written for a value out of range.
    if (codepoint < 0 || codepoint > 0x10FFFF) return 0;
    auto cp = static_cast<unsigned>(codepoint);
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        // For 0xE9: 0xC0 | 3 gives C3 and 0x80 | 0x29 gives A9.
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

int Utf8String::CountUtf8Chars(const char* text, unsigned* outBytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    unsigned i = 0;
    int chars = 0;
    while (p[i]) {
        unsigned b = p[i];
        // The step comes from the high nibble alone: E gives 3, F gives 4, and every other byte
        // from 0x80, stray continuation bytes included, gives 2, so "\xA9x" counts as one
        // character.
        unsigned step = b < 0x80 ? 1 : ((b >> 4) == 0xE ? 3 : ((b >> 4) == 0xF ? 4 : 2));
        ++chars;
        ++i;
        // A sequence cut short by the terminator ends the count there.
        for (unsigned j = 1; j < step && p[i]; ++j) ++i;
    }
    if (outBytes) *outBytes = i;
    return chars;
}

unsigned Utf8String::HexDigitValue(int c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    // 255 lies outside 0 to 15, so callers test for a value above 15.
    return 255;
}

} // namespace QEL
