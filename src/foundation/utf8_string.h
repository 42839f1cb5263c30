#pragma once
// The engine string: an owned, zero-terminated UTF-8 buffer that also keeps its character count,
// so scripts can index by character while storage stays byte-oriented. C text handed in that is
// not UTF-8 is taken as Windows-1252 and converted. Nothing here reports errors: out-of-range
// indices, null arguments and over-long results are ignored as each operation documents.
//
// Character indices are 0-based; searches that find nothing give -1.

#include <cstdarg>
#include <cstdint>

namespace QEL {

class Utf8String {
public:
    // No string may grow past this many bytes.
    static constexpr unsigned kMaxByteLength = 100000000;
    // "No limit" for the optional limits of IsValidUtf8 and ConvertToUtf8.
    static constexpr unsigned kNoLimit = 0xFFFFFFFFu;

    Utf8String() = default;
    // With a reserve above 0 that covers valid UTF-8 text, the buffer gets reserve + 1 bytes;
    // otherwise as Assign.
    explicit Utf8String(const char* text, unsigned reserve = 0);
    Utf8String(const Utf8String& other);
    Utf8String(Utf8String&& other) noexcept;
    Utf8String& operator=(const Utf8String& other);
    Utf8String& operator=(Utf8String&& other) noexcept;
    ~Utf8String();

    // ---- storage and access ------------------------------------------------------------------

    // Replaces the contents; null frees the buffer, empty or over-long text empties the string.
    void Assign(const char* text);
    // As Assign on at most the first n bytes.
    void AssignN(const char* text, unsigned n);
    // As Assign for text already known to be UTF-8 (no test, no conversion).
    void AssignUnchecked(const char* text);
    // Copies text, counts and cache pair; a source without text frees this buffer.
    void AssignString(const Utf8String& other);
    // Empties the text but keeps the buffer.
    void Clear();
    // Frees the buffer; every field becomes 0.
    void Free();
    // Capacity rule: grows to 1.5 x need when full, halves when holding under a third of it.
    void Reserve(unsigned length, bool keep);

    // Never null: a string without text gives a shared empty C text.
    const char* GetText() const { return m_iByteLength ? m_pData : ""; }
    unsigned GetByteLength() const { return m_iByteLength; }
    int GetLength() const { return m_iNumChars; }
    unsigned GetCapacity() const { return m_iBufferSize; }
    bool IsEmpty() const { return m_iByteLength == 0; }
    bool IsNull() const { return m_pData == nullptr; }
    // Pure ASCII: character indices and byte offsets coincide.
    bool IsAscii() const { return static_cast<unsigned>(m_iNumChars) == m_iByteLength; }
    // The cache pair (character index, byte offset); (0, 0) when reset.
    unsigned GetCachedCharIndex() const { return m_iCachedCharIndex; }
    unsigned GetCachedByteOffset() const { return m_iCachedByteOffset; }

    // The byte sign-extended; 0 past the end.
    int ByteAt(unsigned index) const;
    // The code point at a character index; 0 past the end, U+FFFD for a malformed sequence.
    // May store the cache pair.
    int CharAt(int index);
    // As CharAt, reading the cache pair without storing it.
    int PeekCharAt(int index) const;
    // Byte offset of a character index (clamped to the last character); may store the cache pair.
    unsigned GetByteOffset(int index);
    // As GetByteOffset, reading the cache pair without storing it.
    unsigned ComputeByteOffset(int index) const;

    // Decimal value as atoi; 0 for an empty string.
    int ToInt() const;
    // Value as atof narrowed to float; 0 for an empty string.
    float ToFloat() const;

    // ---- appending, inserting and deleting ----------------------------------------------------
    // Each is ignored when the result would be empty or longer than kMaxByteLength.

    Utf8String& AppendString(const Utf8String& other);
    Utf8String& Append(const char* text);
    Utf8String& AppendN(const char* text, unsigned n);
    Utf8String& AppendUnchecked(const char* text);
    Utf8String& AppendAscii(const char* text);
    Utf8String& AppendChar(int c);  // 1 to 127 only
    Utf8String& AppendByte(char c); // 1 to 127 only
    Utf8String& AppendCodepoint(int codepoint);
    Utf8String& AppendInt(int value);
    Utf8String& AppendUInt(unsigned value);
    Utf8String& AppendFloat(float value);
    Utf8String& Prepend(const char* text);
    Utf8String& PrependString(const Utf8String& other);
    Utf8String& InsertCodepointAt(int index, int codepoint);
    Utf8String& DeleteCharAt(int index);

    // printf-style replacement of the contents; the format is converted when not UTF-8.
    Utf8String& Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    Utf8String& FormatV(const char* format, va_list args);
    // Removes backslash escapes in place (\" \/ \\ \b \f \n \r \t \uXXXX); a \u escape without
    // four hexadecimal digits is dropped.
    Utf8String& Unescape();
    // Scrambles or unscrambles (the same call) every byte within its UTF-8 class.
    void XorScramble(unsigned char key);

    // ---- comparison ------------------------------------------------------------------------

    // -1, 0 or 1 by unsigned bytes.
    int CompareString(const Utf8String& other) const;
    int Compare(const char* text) const;
    // Negative, 0 or positive over at most n characters.
    int CompareN(const char* text, int n) const;
    // -1, 0 or 1 by fully case-folded code points.
    int CompareCaseless(const char* text) const;
    int CompareCaselessString(const Utf8String& other) const;
    int CompareCaselessN(const char* text, int n) const;

    // ---- search ----------------------------------------------------------------------------

    int FindChar(int codepoint) const;
    int RevFindChar(int codepoint) const;
    int CountChar(int codepoint) const;
    // First occurrence at or after the start.
    int FindString(const char* needle, bool caseless = false, int start = 0) const;
    // Occurrences at or after the start, overlapping ones included.
    int FindStringCount(const char* needle, bool caseless = false, int start = 0) const;
    // Last occurrence beginning at or before the start (negative: the last character).
    int FindStringReverse(const char* needle, bool caseless = false, int start = -1) const;

    // ---- tokens ----------------------------------------------------------------------------

    // Fields between single delimiters, empty ones included.
    int CountTokens2(int delimiter) const;
    // Maximal runs of characters not in the delimiter set.
    int CountTokens(const char* delimiters) const;
    // Field number (from 1) into out; returns out's byte length.
    int GetToken2(int delimiter, int field, Utf8String& out) const;
    // Token number (from 1) into out; returns out's byte length (0 and out untouched when absent).
    int GetToken(const char* delimiters, int token, Utf8String& out) const;
    // The token as a new[] C text owned by the caller (empty when absent).
    char* GetTokenCopy(const char* delimiters, int token) const;
    // Fields into a new[] array owned by the caller (release with delete[]); returns the count.
    int Split(int delimiter, Utf8String** outArray) const;

    // ---- editing ---------------------------------------------------------------------------

    // Non-overlapping, left to right, at most maxCount times (negative: all).
    Utf8String& Replace(const char* find, const char* put, int maxCount = -1);
    // A put of 0 ends the string at the first occurrence.
    Utf8String& ReplaceChar(int find, int put);
    // Removes set characters from both ends.
    Utf8String& Trim(const char* set);
    // Removes set characters everywhere.
    Utf8String& Strip(const char* set);
    Utf8String& StripNonAscii();
    // length < 0: to the end. out is left unchanged when there is nothing to take.
    void SubString(Utf8String& out, int start, int length = -1) const;
    void RemoveLastChars(int count);
    // Ends the string before the last occurrence of the code point.
    void TruncateAtLast(int codepoint);
    Utf8String& Lower();
    Utf8String& Upper();

    // ---- encoding helpers ------------------------------------------------------------------

    // Bit-pattern test of UTF-8 form up to the terminator or either limit; outChars receives the
    // characters passed, outBytes the bytes passed.
    static bool IsValidUtf8(const char* text, int* outChars = nullptr, unsigned maxBytes = kNoLimit,
                            unsigned maxChars = kNoLimit, unsigned* outBytes = nullptr);
    // Windows-1252 to UTF-8; returns a new[] buffer owned by the caller. outSourceBytes (source
    // bytes taken) is also the result's character count.
    static char* ConvertToUtf8(const char* text, unsigned* outBytes = nullptr,
                               unsigned* outSourceBytes = nullptr, unsigned maxSourceBytes = kNoLimit);
    // Code point of one strict UTF-8 sequence, or -1; outConsumed receives the bytes looked at.
    static int DecodeChar(const char* p, int* outConsumed = nullptr);
    // Writes 0 to 4 bytes (0 above U+10FFFF or for a negative value).
    static int EncodeChar(int codepoint, char* out);
    // Characters by lead-byte stepping up to the terminator; outBytes receives the bytes passed.
    static int CountUtf8Chars(const char* text, unsigned* outBytes = nullptr);
    // 0 to 15 for a hexadecimal digit, 255 otherwise.
    static unsigned HexDigitValue(int c);

private:
    void ResetCache() {
        m_iCachedByteOffset = 0;
        m_iCachedCharIndex = 0;
    }
    void SetCache(int index, unsigned offset);
    // Takes ownership of a new[] buffer holding byteLength bytes and a terminator.
    void Adopt(char* buffer, unsigned capacity, unsigned byteLength, int numChars);
    void AdoptMapped(char* buffer, unsigned capacity, unsigned byteLength, int numChars);
    void AssignValidated(const char* text, unsigned byteLength, int numChars);
    // AssignValidated into out, safe when the text lies in out's own buffer.
    static void AssignSlice(Utf8String& out, const char* text, unsigned byteLength, int numChars);
    void AppendValidated(const char* text, unsigned byteLength, int numChars);
    void PrependValidated(const char* text, unsigned byteLength, int numChars);
    // Hands text of known length to store as it stands when it is valid UTF-8, else converted from
    // Windows-1252.
    void StoreAsUtf8(const char* text, unsigned length,
                     void (Utf8String::*store)(const char*, unsigned, int));
    // What Assign and AssignUnchecked share: null frees, text inside the own buffer is copied
    // first, empty or overlong text empties; anything else goes to store(text, byte length).
    template <class Store>
    void AssignChecked(const char* text, Store store);
    void EmptyForOverlong();
    bool IsOwnBuffer(const char* text) const;

    char* m_pData = nullptr;
    int32_t m_iNumChars = 0;
    uint32_t m_iByteLength = 0;
    uint32_t m_iBufferSize = 0;
    uint16_t m_iCachedByteOffset = 0;
    uint16_t m_iCachedCharIndex = 0;
};

// Script type instances store strings in 24-byte fields.
static_assert(sizeof(Utf8String) == 24, "Utf8String layout is part of the type-instance layout");

// Free forms of the two static helpers, for callers outside the class.
inline int CountUtf8Chars(const char* text, unsigned* outBytes = nullptr) {
    return Utf8String::CountUtf8Chars(text, outBytes);
}
inline unsigned HexDigitValue(int c) {
    return Utf8String::HexDigitValue(c);
}

// Unicode case mapping of one code point (ASCII by itself, the rest by table).
// Full case folding into 1 to 3 code points; returns how many were written.
int FoldCaseChar(int codepoint, int out[3]);
// Simple lower-case mapping.
int LowerCaseChar(int codepoint);
// Full upper-case mapping into 1 to 3 code points; returns how many were written.
int UpperCaseChar(int codepoint, int out[3]);

} // namespace QEL
