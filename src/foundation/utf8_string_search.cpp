// Utf8String operations that work on characters: comparison, search, counting, tokens,
// splitting, replacing, trimming, stripping, substrings and cutting.
#include "foundation/utf8_string.h"

#include "foundation/utf8_bytes.h"

#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace QEL {

namespace {

// Offset of the character after the one at `offset`, never past `length`.
inline unsigned NextOffset(const char* p, unsigned offset, unsigned length) {
    // ForwardStep sizes the step from the lead byte alone, so at a lead byte whose sequence runs
    // past the end the step is clamped to length, and loops bounded by length still end.
    unsigned next = offset + ForwardStep(static_cast<unsigned char>(p[offset]));
    return next < length ? next : length;
}

// Steps back to the lead byte of the character before `offset`, skipping continuation bytes;
// offset must be above 0. For "aé" (bytes 61 C3 A9) an offset of 3 goes to 2, a continuation byte,
// then stops at 1. It never goes below 0.
inline unsigned PrevOffset(const char* p, unsigned offset) {
    do {
        --offset;
    } while (offset > 0 && IsContinuation(static_cast<unsigned char>(p[offset])));
    return offset;
}

// Characters that start in p[from, to).
inline int CharsIn(const char* p, unsigned from, unsigned to) {
    int chars = 0;
    // Each character has exactly one non-continuation byte, so counting those bytes counts
    // characters: for 61 C3 A9 the range [0, 3) gives 2.
    for (unsigned i = from; i < to; ++i) chars += !IsContinuation(static_cast<unsigned char>(p[i]));
    return chars;
}

// The byte offset of the next occurrence of a code point at or after `from`, or -1. Stored text
// has UTF-8 form, so a match of the canonical encoding always starts a character and decodes to
// that code point; surrogates never decode and so never occur.
long FindCodepoint(const char* p, unsigned length, unsigned from, int codepoint) {
    // Zero, negative and out-of-range code points can never be found, and neither can any search
    // that starts at or past the end.
    if (codepoint <= 0 || codepoint > 0x10FFFF || from >= length) return -1;
    if (codepoint >= 0xD800 && codepoint <= 0xDFFF) return -1;
    if (codepoint < 0x80) {
        // ASCII bytes never occur inside a multi-byte sequence, so a plain byte scan finds only
        // whole characters.
        const void* hit = memchr(p + from, codepoint, length - from);
        return hit ? static_cast<const char*>(hit) - p : -1;
    }
    char bytes[4];
    int k = Utf8String::EncodeChar(codepoint, bytes);
    // The match is searched over the remaining bytes only, so the returned offset is from the
    // start of p, not from `from`.
    const void* hit = memmem(p + from, length - from, bytes, static_cast<size_t>(k));
    return hit ? static_cast<const char*>(hit) - p : -1;
}

// Writes p[0, length) to out with each occurrence of a code point at or after `from` replaced by
// put, and a terminator; returns the bytes written. out may be p itself when put is no longer
// than find.
unsigned ReplaceCodepoint(const char* p, unsigned length, unsigned from, int find, unsigned findLength,
                          const char* put, unsigned putLength, char* out) {
    // memmove rather than memcpy because out and p may be the same buffer; then the bytes before
    // `from` are moved onto themselves.
    memmove(out, p, from);
    unsigned r = from, w = from;
    long at;
    // Each match copies the gap since the last match, then put, and resumes after the found
    // character. With put no longer than find, w never passes r, so writing into p does not
    // disturb bytes not yet read.
    while ((at = FindCodepoint(p, length, r, find)) >= 0) {
        unsigned q = static_cast<unsigned>(at);
        memmove(out + w, p + r, q - r);
        w += q - r;
        memcpy(out + w, put, putLength);
        w += putLength;
        r = q + findLength;
    }
    // The tail after the last match is copied before the terminator is written.
    memmove(out + w, p + r, length - r);
    w += length - r;
    out[w] = 0;
    return w;
}

// Byte count of a code point's UTF-8 form, used as the step past a match so a search resumes on
// the next character.
inline unsigned EncodedLength(int codepoint) {
    char bytes[4];
    return static_cast<unsigned>(Utf8String::EncodeChar(codepoint, bytes));
}

// Outside C text made UTF-8: tested, and converted from Windows-1252 when it is not. Text that
// lies inside the buffer of the string about to be edited is copied first.
struct CheckedText {
    // Points at either the caller's text or `owned`; `bytes` excludes the terminator and `chars`
    // counts characters.
    const char* text = nullptr;
    unsigned bytes = 0;
    int chars = 0;
    // Set only when a copy or conversion was made; freed by the destructor.
    char* owned = nullptr;

    explicit CheckedText(const char* source, const char* ownBuffer = nullptr, unsigned ownCapacity = 0) {
        if (!source) return;
        // Both limits are off, so any length of valid text is accepted, and the character and byte
        // counts come back through the out-parameters.
        if (Utf8String::IsValidUtf8(source, &chars, Utf8String::kNoLimit, Utf8String::kNoLimit, &bytes)) {
            auto s = reinterpret_cast<uintptr_t>(source);
            auto b = reinterpret_cast<uintptr_t>(ownBuffer);
            // A source inside the string's own buffer would be overwritten while the edit reads
            // it, so it is copied first, terminator included (bytes + 1).
            if (ownBuffer && s >= b && s < b + ownCapacity) {
                owned = new char[bytes + 1];
                memcpy(owned, source, bytes + 1);
                text = owned;
            } else {
                text = source;
            }
        } else {
            unsigned taken = 0;
            // Text that is not valid UTF-8 is converted into a new buffer; the third out-parameter
            // gives the character count.
            owned = Utf8String::ConvertToUtf8(source, &bytes, &taken);
            chars = static_cast<int>(taken);
            text = owned;
        }
    }
    // Copying is deleted so the owned buffer is freed exactly once.
    ~CheckedText() { delete[] owned; }
    CheckedText(const CheckedText&) = delete;
    CheckedText& operator=(const CheckedText&) = delete;
};

// The characters of a delimiter or trim set.
class CharSet {
public:
    // Malformed sequences in the set are skipped; ASCII characters go to a table and the rest to a
    // list, repeats included.
    explicit CharSet(const CheckedText& set) {
        for (unsigned i = 0; i < set.bytes;) {
            int used = 1;
            int c = Utf8String::DecodeChar(set.text + i, &used);
            i += static_cast<unsigned>(used);
            if (c < 0) continue;
            if (c < 128)
                m_ascii[c] = true;
            else
                m_others.push_back(c);
        }
    }
    bool Has(int c) const {
        // A negative decode result, as for a malformed sequence, is never a member.
        if (c < 0) return false;
        if (c < 128) return m_ascii[c];
        // Non-ASCII members are checked by a linear scan of the list.
        for (int o : m_others)
            if (o == c) return true;
        return false;
    }

private:
    // Indexed directly by ASCII code point.
    bool m_ascii[128] = {};
    // Non-ASCII members in input order, repeats kept.
    std::vector<int> m_others;
};

// Boyer-Moore-Horspool byte search; the table is built per call.
class Horspool {
public:
    // Only the pointer is kept, so the needle must outlive this object.
    Horspool(const char* needle, unsigned length)
        : m_needle(reinterpret_cast<const unsigned char*>(needle)), m_length(length) {
        for (unsigned& s : m_shift) s = length;
        // Every byte but the last gets its distance from its last occurrence to the needle's end;
        // bytes absent from the needle keep the full length. For "abca" that gives a 3, b 2, c 1,
        // and 4 for everything else.
        for (unsigned i = 0; i + 1 < length; ++i) m_shift[m_needle[i]] = length - 1 - i;
    }

    // First match starting at or after `from` in text[0, length), or -1.
    long Find(const char* haystack, unsigned length, unsigned from) const {
        const auto* text = reinterpret_cast<const unsigned char*>(haystack);
        const unsigned m = m_length;
        // An empty needle or one longer than the haystack never matches; the check also keeps
        // length - m from wrapping below.
        if (m == 0 || m > length) return -1;
        unsigned i = from;
        while (i <= length - m) {
            unsigned j = m - 1;
            // The window is compared right to left; reaching j == 0 with equal bytes is a full
            // match at i.
            while (text[i + j] == m_needle[j]) {
                if (j == 0) return i;
                --j;
            }
            // `matched` counts the equal bytes to the right of the mismatch at j.
            unsigned matched = m - 1 - j;
            // The Horspool shift comes from the window's last byte; the mismatching byte's shift,
            // less the bytes already matched, replaces it when that is larger.
            unsigned shift = m_shift[text[i + m - 1]];
            unsigned badChar = m_shift[text[i + j]];
            if (badChar > matched && badChar - matched > shift) shift = badChar - matched;
            i += shift;
        }
        return -1;
    }

    // Occurrences at or after `from`, overlapping ones included.
    int Count(const char* haystack, unsigned length, unsigned from) const {
        int count = 0;
        long at;
        while ((at = Find(haystack, length, from)) >= 0) {
            ++count;
            // The next search starts one needle-shift past the match, not past its end.
            from = static_cast<unsigned>(at) + m_shift[m_needle[m_length - 1]];
        }
        return count;
    }

private:
    // Borrowed, not copied.
    const unsigned char* m_needle;
    unsigned m_length;
    // Indexed by byte value; filled by the constructor.
    unsigned m_shift[256];
};

// Decodes text into its stream of fully case-folded code points.
class FoldStream {
public:
    // The text must be NUL-terminated; the stream stops at the terminator.
    explicit FoldStream(const char* text) : m_p(reinterpret_cast<const unsigned char*>(text)) {}

    // 1 with the next folded code point, 0 at the end, -1 at a malformed sequence.
    int Next(int& codepoint) {
        // One character can fold to up to three code points, and the ones still buffered are
        // handed out before the next character is decoded.
        if (m_pos < m_count) {
            codepoint = m_folded[m_pos++];
            return 1;
        }
        if (*m_p == 0) return 0;
        int used = 1;
        int c = Utf8String::DecodeChar(reinterpret_cast<const char*>(m_p), &used);
        // The position is not advanced, so every later call also returns -1.
        if (c < 0) return -1;
        m_p += used;
        // Counts source characters, not folded code points.
        ++m_chars;
        m_count = FoldCaseChar(c, m_folded);
        m_pos = 1;
        codepoint = m_folded[0];
        return 1;
    }
    // Every folded code point of the characters read so far has been given out.
    bool Drained() const { return m_pos == m_count; }
    int Chars() const { return m_chars; }

private:
    const unsigned char* m_p;
    int m_folded[3] = {};
    int m_count = 0;
    int m_pos = 0;
    int m_chars = 0;
};

// Caseless comparison of two UTF-8 texts; a limit of 0 or more ends it with 0 as soon as either
// side has used that many characters with everything equal so far.
int CompareFolded(const char* a, const char* b, int limit) {
    // The two texts are read in step, one folded code point at a time.
    FoldStream sa(a), sb(b);
    for (;;) {
        int ca = 0, cb = 0;
        int ra = sa.Next(ca);
        // A malformed sequence in a makes a the lower, and one in b makes b the lower; a is
        // checked first.
        if (ra < 0) return -1;
        int rb = sb.Next(cb);
        if (rb < 0) return 1;
        // When one side ends first it is the lower; both ending together means equal.
        if (ra == 0 || rb == 0) return ra == rb ? 0 : (ra == 0 ? -1 : 1);
        // The first differing folded code point decides by numeric value.
        if (ca != cb) return ca < cb ? -1 : 1;
        // The limit is only tested once a character's folded points are all used, so a character
        // that folds to several points is compared in full. With limit 2, "ABx" against "abY"
        // returns 0 after "AB" and "ab".
        if (limit >= 0 && ((sa.Drained() && sa.Chars() >= limit) || (sb.Drained() && sb.Chars() >= limit)))
            return 0;
    }
}

// True when the folded needle is a prefix of the folded text.
bool FoldedPrefix(const char* needle, const char* text) {
    // The needle is used up first for a match; the end of the text or a malformed sequence in
    // either text means no match. The match may end partway through the folding of a text
    // character.
    FoldStream sn(needle), st(text);
    for (;;) {
        int cn = 0, ct = 0;
        int rn = sn.Next(cn);
        if (rn == 0) return true;
        if (rn < 0 || st.Next(ct) <= 0 || cn != ct) return false;
    }
}

// Full case folding of text[0, length), malformed sequences dropped.
std::string FoldText(const char* text, unsigned length) {
    std::string out;
    // The reserve is a guess at the folded size; the string grows by itself if folding expands
    // further.
    out.reserve(length + length / 4 + 4);
    for (unsigned i = 0; i < length;) {
        int used = 1;
        int c = Utf8String::DecodeChar(text + i, &used);
        i += static_cast<unsigned>(used);
        if (c < 0) continue;
        int folded[3];
        int k = FoldCaseChar(c, folded);
        for (int j = 0; j < k; ++j) {
            char bytes[4];
            out.append(bytes, static_cast<size_t>(Utf8String::EncodeChar(folded[j], bytes)));
        }
    }
    return out;
}

inline int Sign(int v) {
    // memcmp and strcmp may return any magnitude; this reduces it to -1, 0 or 1.
    return (v > 0) - (v < 0);
}

} // namespace

void Utf8String::AssignSlice(Utf8String& out, const char* text, unsigned byteLength, int numChars) {
    // When the slice comes from out's own buffer it is first built in a separate string and moved
    // in, so out's buffer stays untouched until the bytes have been copied out of it.
    if (out.IsOwnBuffer(text)) {
        Utf8String slice;
        slice.AssignValidated(text, byteLength, numChars);
        out = std::move(slice);
    } else {
        out.AssignValidated(text, byteLength, numChars);
    }
}

// ---- comparison ------------------------------------------------------------------------------

int Utf8String::CompareString(const Utf8String& other) const {
    // A null string orders before any non-null one; two null strings are equal.
    if (!m_pData || !other.m_pData) return (m_pData != nullptr) - (other.m_pData != nullptr);
    // One extra byte brings a terminator into the comparison, so a prefix orders first: "ab"
    // against "abc" compares 0 with 'c'.
    unsigned n = (m_iByteLength < other.m_iByteLength ? m_iByteLength : other.m_iByteLength) + 1;
    return Sign(memcmp(m_pData, other.m_pData, n));
}

int Utf8String::Compare(const char* text) const {
    if (!m_pData || !text) return (m_pData != nullptr) - (text != nullptr);
    // When this string is ASCII the other text is compared as it is, without checking or
    // converting it.
    if (IsAscii()) return Sign(strcmp(m_pData, text));
    CheckedText other(text);
    return Sign(strcmp(m_pData, other.text));
}

int Utf8String::CompareN(const char* text, int n) const {
    if (!m_pData || !text) return (m_pData != nullptr) - (text != nullptr);
    if (n <= 0) return 0;
    // In an ASCII string n characters are n bytes; this result is returned as strncmp gives it,
    // without Sign.
    if (IsAscii()) return strncmp(m_pData, text, static_cast<size_t>(n));
    if (IsValidUtf8(text)) {
        size_t bytes;
        // n is counted in this string's characters. Asking for more characters than it has
        // includes the terminator, so a longer other text compares greater; otherwise the bytes
        // stop at character n, e.g. 1 byte for n = 1 in "aé".
        if (n == m_iNumChars)
            bytes = m_iByteLength;
        else if (n > m_iNumChars)
            bytes = size_t(m_iByteLength) + 1;
        else
            bytes = ComputeByteOffset(n);
        return strncmp(m_pData, text, bytes);
    }
    unsigned converted = 0;
    // Conversion is limited to n characters, and only the converted bytes are compared.
    char* other = ConvertToUtf8(text, &converted, nullptr, static_cast<unsigned>(n));
    int result = strncmp(m_pData, other, converted);
    delete[] other;
    return result;
}

int Utf8String::CompareCaseless(const char* text) const {
    if (!m_pData || !text) return (m_pData != nullptr) - (text != nullptr);
    // An empty side orders before a non-empty one without any folding.
    if (m_iByteLength == 0 || !text[0]) return (m_iByteLength != 0) - (text[0] != 0);
    CheckedText other(text);
    // A limit of -1 compares to the end of both texts.
    return CompareFolded(m_pData, other.text, -1);
}

int Utf8String::CompareCaselessString(const Utf8String& other) const {
    if (!m_pData || !other.m_pData) return (m_pData != nullptr) - (other.m_pData != nullptr);
    if (m_iByteLength == 0 || other.m_iByteLength == 0)
        return (m_iByteLength != 0) - (other.m_iByteLength != 0);
    return CompareFolded(m_pData, other.m_pData, -1);
}

int Utf8String::CompareCaselessN(const char* text, int n) const {
    // n of zero or less means equal, tested before the null checks, so it holds even for null.
    if (n <= 0) return 0;
    if (!m_pData || !text) return (m_pData != nullptr) - (text != nullptr);
    CheckedText other(text);
    return CompareFolded(m_pData, other.text, n);
}

// ---- search ----------------------------------------------------------------------------------

int Utf8String::FindChar(int codepoint) const {
    if (!m_pData || m_iByteLength == 0) return -1;
    long at = FindCodepoint(m_pData, m_iByteLength, 0, codepoint);
    if (at < 0) return -1;
    // The result is a character index; in an ASCII string it equals the byte offset.
    return IsAscii() ? static_cast<int>(at) : CharsIn(m_pData, 0, static_cast<unsigned>(at));
}

int Utf8String::RevFindChar(int codepoint) const {
    if (!m_pData || m_iByteLength == 0) return -1;
    long last = -1;
    // ASCII code points can be found scanning backwards; other ones are found by scanning forward
    // over every match and keeping the last one.
    if (codepoint > 0 && codepoint < 0x80) {
        const void* hit = memrchr(m_pData, codepoint, m_iByteLength);
        if (hit) last = static_cast<const char*>(hit) - m_pData;
    } else {
        // A code point that cannot be found stops the loop at its first search, leaving last at
        // -1.
        unsigned step = EncodedLength(codepoint);
        for (long at = 0;
             (at = FindCodepoint(m_pData, m_iByteLength, static_cast<unsigned>(at), codepoint)) >= 0;
             at += step)
            last = at;
    }
    if (last < 0) return -1;
    return IsAscii() ? static_cast<int>(last) : CharsIn(m_pData, 0, static_cast<unsigned>(last));
}

int Utf8String::CountChar(int codepoint) const {
    if (!m_pData || m_iByteLength == 0) return 0;
    // Matches do not overlap: each search resumes after the encoded length of the one found. A
    // code point that cannot be found gives 0.
    unsigned step = EncodedLength(codepoint);
    int count = 0;
    for (long at = 0; (at = FindCodepoint(m_pData, m_iByteLength, static_cast<unsigned>(at), codepoint)) >= 0;
         at += step)
        ++count;
    return count;
}

int Utf8String::FindString(const char* needle, bool caseless, int start) const {
    if (!m_pData || m_iByteLength == 0 || !needle || !needle[0]) return -1;
    // start is a character index; a negative one starts at 0.
    if (start < 0) start = 0;
    if (start >= m_iNumChars) return -1;
    unsigned offset = ComputeByteOffset(start);
    if (caseless) {
        Utf8String folded(needle);
        for (int index = start; index < m_iNumChars; ++index) {
            // Every character position from start is tried in turn as the start of a caseless
            // prefix match.
            if (FoldedPrefix(folded.GetText(), m_pData + offset)) return index;
            offset = NextOffset(m_pData, offset, m_iByteLength);
        }
        return -1;
    }
    CheckedText text(needle);
    // A needle with more bytes than remain past offset cannot match.
    if (text.bytes > m_iByteLength - offset) return -1;
    long at = Horspool(text.text, text.bytes).Find(m_pData, m_iByteLength, offset);
    if (at < 0) return -1;
    // The byte offset of the match becomes a character index: start plus the characters between
    // offset and the match.
    return IsAscii() ? static_cast<int>(at) : start + CharsIn(m_pData, offset, static_cast<unsigned>(at));
}

int Utf8String::FindStringCount(const char* needle, bool caseless, int start) const {
    if (!m_pData || m_iByteLength == 0 || !needle || !needle[0]) return 0;
    if (start < 0) start = 0;
    if (start >= m_iNumChars) return 0;
    unsigned offset = ComputeByteOffset(start);
    CheckedText text(needle);
    if (caseless) {
        // Both texts are folded in full and counted as bytes, so overlapping caseless matches are
        // counted too.
        std::string hay = FoldText(m_pData + offset, m_iByteLength - offset);
        std::string pin = FoldText(text.text, text.bytes);
        // A needle made only of malformed sequences folds to nothing and counts 0.
        if (pin.empty()) return 0;
        return Horspool(pin.data(), static_cast<unsigned>(pin.size()))
            .Count(hay.data(), static_cast<unsigned>(hay.size()), 0);
    }
    return Horspool(text.text, text.bytes).Count(m_pData, m_iByteLength, offset);
}

int Utf8String::FindStringReverse(const char* needle, bool caseless, int start) const {
    if (!m_pData || m_iByteLength == 0 || !needle || !needle[0]) return -1;
    // A start outside the string begins at the last character.
    if (start < 0 || start >= m_iNumChars) start = m_iNumChars - 1;
    CheckedText text(needle);
    unsigned offset = ComputeByteOffset(start);
    for (int index = start;; --index) {
        // The case-sensitive test stops at this string's terminator, so a needle that runs past
        // the end fails.
        bool match = caseless ? FoldedPrefix(text.text, m_pData + offset)
                              : strncmp(m_pData + offset, text.text, text.bytes) == 0;
        if (match) return index;
        // The walk ends at the first character without a match.
        if (index == 0 || offset == 0) return -1;
        offset = PrevOffset(m_pData, offset);
    }
}

// ---- tokens ----------------------------------------------------------------------------------

int Utf8String::CountTokens2(int delimiter) const {
    if (!m_pData || m_iByteLength == 0) return 0;
    // The count is occurrences plus one, so empty fields count: "a,,b" with ',' gives 3. A
    // delimiter that cannot be found, or none at all, gives 1.
    if (delimiter <= 0) return 1;
    return CountChar(delimiter) + 1;
}

int Utf8String::GetToken2(int delimiter, int field, Utf8String& out) const {
    if (!m_pData || m_iByteLength == 0) return 0;
    // Fields are numbered from 1; 0 or less means the first.
    if (field <= 0) field = 1;
    if (delimiter <= 0) {
        out.AssignString(*this);
        return static_cast<int>(out.m_iByteLength);
    }
    unsigned step = EncodedLength(delimiter);
    unsigned begin = 0;
    // Skips field - 1 delimiters; with fewer of them, out is cleared and 0 returned.
    for (int f = 1; f < field; ++f) {
        long at = FindCodepoint(m_pData, m_iByteLength, begin, delimiter);
        if (at < 0) {
            out.Clear();
            return 0;
        }
        begin = static_cast<unsigned>(at) + step;
    }
    long at = FindCodepoint(m_pData, m_iByteLength, begin, delimiter);
    // The field ends at the next delimiter or the end of the text. For "a,,b" and field 3, begin
    // is 3 and end is 4, giving "b".
    unsigned end = at < 0 ? m_iByteLength : static_cast<unsigned>(at);
    int chars = IsAscii() ? static_cast<int>(end - begin) : CharsIn(m_pData, begin, end);
    AssignSlice(out, m_pData + begin, end - begin, chars);
    // The return value is the field's byte length, so an empty field also returns 0.
    return static_cast<int>(out.m_iByteLength);
}

int Utf8String::CountTokens(const char* delimiters) const {
    // Delimiter runs are skipped as one, so no token is empty: "  a b " with " " counts 2.
    if (!m_pData || m_iByteLength == 0) return 0;
    if (!delimiters || !delimiters[0]) return 1;
    CheckedText text(delimiters);
    CharSet set(text);
    int count = 0;
    bool inToken = false;
    for (unsigned i = 0; i < m_iByteLength; i = NextOffset(m_pData, i, m_iByteLength)) {
        // Bytes that do not decode are never in the set, so they count as token content.
        bool delimiter = set.Has(DecodeChar(m_pData + i));
        if (!delimiter && !inToken) ++count;
        inToken = !delimiter;
    }
    return count;
}

int Utf8String::GetToken(const char* delimiters, int token, Utf8String& out) const {
    if (!m_pData || m_iByteLength == 0) return 0;
    // Tokens are numbered from 1; anything lower means the first.
    if (token < 1) token = 1;
    if (!delimiters || !delimiters[0]) {
        out.AssignString(*this);
        return static_cast<int>(out.m_iByteLength);
    }
    CheckedText text(delimiters);
    CharSet set(text);
    int count = 0;
    unsigned i = 0;
    while (i < m_iByteLength) {
        // Delimiters between tokens are skipped one character at a time.
        if (set.Has(DecodeChar(m_pData + i))) {
            i = NextOffset(m_pData, i, m_iByteLength);
            continue;
        }
        unsigned begin = i;
        int chars = 0;
        // The token runs to the next delimiter or the end, counting characters on the way.
        while (i < m_iByteLength && !set.Has(DecodeChar(m_pData + i))) {
            i = NextOffset(m_pData, i, m_iByteLength);
            ++chars;
        }
        if (++count == token) {
            AssignSlice(out, m_pData + begin, i - begin, chars);
            return static_cast<int>(out.m_iByteLength);
        }
    }
    // With fewer tokens, out is left as it was.
    return 0;
}

char* Utf8String::GetTokenCopy(const char* delimiters, int token) const {
    Utf8String found;
    GetToken(delimiters, token, found);
    unsigned length = found.m_iByteLength;
    // The copy, terminator included, is allocated with new[] and belongs to the caller.
    char* copy = new char[length + 1];
    memcpy(copy, found.GetText(), length + 1);
    return copy;
}

int Utf8String::Split(int delimiter, Utf8String** outArray) const {
    if (!outArray) return 0;
    *outArray = nullptr;
    if (!m_pData || m_iByteLength == 0) return 0;
    int occurrences = delimiter <= 0 ? 0 : CountChar(delimiter);
    // The caller owns the array and frees it with delete[]; empty fields are included.
    auto* fields = new Utf8String[occurrences + 1];
    if (occurrences == 0) {
        fields[0].AssignString(*this);
    } else {
        unsigned step = EncodedLength(delimiter);
        unsigned begin = 0;
        for (int f = 0; f <= occurrences; ++f) {
            long at = FindCodepoint(m_pData, m_iByteLength, begin, delimiter);
            unsigned end = at < 0 ? m_iByteLength : static_cast<unsigned>(at);
            int chars = IsAscii() ? static_cast<int>(end - begin) : CharsIn(m_pData, begin, end);
            fields[f].AssignValidated(m_pData + begin, end - begin, chars);
            // After the last field this points past the end, but the loop ends before it is used.
            begin = end + step;
        }
    }
    *outArray = fields;
    return occurrences + 1;
}

// ---- editing ---------------------------------------------------------------------------------

Utf8String& Utf8String::Replace(const char* find, const char* put, int maxCount) {
    // A negative maxCount replaces every match; zero replaces none.
    if (!m_pData || m_iByteLength == 0 || !find || !find[0] || !put || maxCount == 0) return *this;
    // find and put may point into this string's buffer, which the edit rewrites, so such text is
    // copied first.
    CheckedText from(find, m_pData, m_iBufferSize);
    CheckedText to(put, m_pData, m_iBufferSize);
    // A needle longer than the text cannot match.
    if (from.bytes == 0 || from.bytes > m_iByteLength) return *this;
    const unsigned limit = maxCount < 0 ? UINT_MAX : static_cast<unsigned>(maxCount);
    const unsigned length = m_iByteLength;
    Horspool search(from.text, from.bytes);
    unsigned count = 0, r = 0, w = 0;
    long at;
    if (to.bytes <= from.bytes) {
        // The write position never passes the read position, so the search ahead is unharmed.
        while (count < limit && (at = search.Find(m_pData, length, r)) >= 0) {
            unsigned q = static_cast<unsigned>(at);
            memmove(m_pData + w, m_pData + r, q - r);
            w += q - r;
            // Each match is replaced at w, then reading resumes after the match.
            memcpy(m_pData + w, to.text, to.bytes);
            w += to.bytes;
            r = q + from.bytes;
            ++count;
        }
        // With no match, the text and counts stay as they were.
        if (count == 0) return *this;
        memmove(m_pData + w, m_pData + r, length - r);
        w += length - r;
        m_pData[w] = 0;
        m_iByteLength = w;
    } else {
        // The new buffer starts at one and a half times the length, and at least large enough for
        // one replacement and a terminator.
        uint64_t capacity = length + length / 2;
        if (capacity < uint64_t(length) + to.bytes + 1) capacity = uint64_t(length) + to.bytes + 1;
        char* buffer = new char[capacity];
        // Grows by half, or straight to the need when that is larger; only the w bytes written so
        // far are copied across.
        auto ensure = [&](uint64_t need) {
            if (need <= capacity) return;
            uint64_t grown = capacity + capacity / 2;
            if (grown < need) grown = need;
            char* bigger = new char[grown];
            memcpy(bigger, buffer, w);
            delete[] buffer;
            buffer = bigger;
            capacity = grown;
        };
        while (count < limit && (at = search.Find(m_pData, length, r)) >= 0) {
            unsigned q = static_cast<unsigned>(at);
            // Checked before each write, so a result past kMaxByteLength leaves the string
            // unchanged.
            if (uint64_t(w) + (q - r) + to.bytes > kMaxByteLength) {
                delete[] buffer; // the result would pass the limit: unchanged
                return *this;
            }
            ensure(uint64_t(w) + (q - r) + to.bytes + 1);
            memcpy(buffer + w, m_pData + r, q - r);
            w += q - r;
            memcpy(buffer + w, to.text, to.bytes);
            w += to.bytes;
            r = q + from.bytes;
            ++count;
        }
        // The tail is checked against the limit as well before the old buffer is given up.
        if (count == 0 || uint64_t(w) + (length - r) > kMaxByteLength) {
            delete[] buffer;
            return *this;
        }
        ensure(uint64_t(w) + (length - r) + 1);
        memcpy(buffer + w, m_pData + r, length - r);
        w += length - r;
        buffer[w] = 0;
        delete[] m_pData;
        m_pData = buffer;
        m_iBufferSize = static_cast<uint32_t>(capacity);
        m_iByteLength = w;
    }
    // Each replacement changes the count by put's characters less find's; replacing a
    // one-character "é" with "ae" three times adds 3.
    m_iNumChars += (to.chars - from.chars) * static_cast<int>(count);
    ResetCache();
    return *this;
}

Utf8String& Utf8String::ReplaceChar(int find, int put) {
    // find must be a code point from 1 to 0x10FFFF; a put of 0 truncates at the first find.
    if (!m_pData || m_iByteLength == 0 || find <= 0 || find > 0x10FFFF || put < 0) return *this;
    const unsigned length = m_iByteLength;
    // An ASCII string holds no code point of 0x80 or above, so nothing can match.
    if (IsAscii() && find >= 0x80) return *this;
    if (IsAscii() && put < 0x80) {
        // Truncating at the first find byte; an ASCII string's character count equals its length.
        if (put == 0) {
            const void* hit = memchr(m_pData, find, length);
            if (!hit) return *this;
            unsigned at = static_cast<unsigned>(static_cast<const char*>(hit) - m_pData);
            m_pData[at] = 0;
            m_iByteLength = at;
            m_iNumChars = static_cast<int>(at);
            ResetCache();
            return *this;
        }
        // A byte-for-byte swap keeps every offset and count, so neither the count nor the cache
        // changes.
        for (unsigned i = 0; i < length; ++i)
            if (m_pData[i] == static_cast<char>(find)) m_pData[i] = static_cast<char>(put);
        return *this;
    }
    if (put > 0x10FFFF) return *this;
    if (put == 0) {
        // Cut at the first occurrence of find, counting the characters kept before it.
        long at = FindCodepoint(m_pData, length, 0, find);
        if (at < 0) return *this;
        m_iNumChars = CharsIn(m_pData, 0, static_cast<unsigned>(at));
        m_iByteLength = static_cast<uint32_t>(at);
        m_pData[at] = 0;
        ResetCache();
        return *this;
    }
    char putBytes[4];
    const unsigned putLength = static_cast<unsigned>(EncodeChar(put, putBytes));
    const unsigned findLength = EncodedLength(find);
    // Not longer, so the rewrite works in place, starting at the first match; one character
    // replaces one, so the character count stays the same.
    if (putLength <= findLength) {
        const long first = FindCodepoint(m_pData, length, 0, find);
        if (first < 0) return *this;
        m_iByteLength = ReplaceCodepoint(m_pData, length, static_cast<unsigned>(first), find, findLength,
                                         putBytes, putLength, m_pData);
        // With equal encoded lengths every byte offset is the same, so the cache is kept.
        if (putLength != findLength) ResetCache();
        return *this;
    }
    // Occurrences are counted first so the new buffer can be sized in one step; 2 matches of 'a'
    // turned into '€' in a 5-byte text give total 9 and capacity 10.
    int occurrences = CountChar(find);
    if (occurrences == 0) return *this;
    uint64_t total = length + uint64_t(occurrences) * (putLength - findLength);
    if (total > kMaxByteLength) return *this;
    uint64_t capacity = length + length / 2;
    if (capacity < total + 1) capacity = total + 1;
    char* buffer = new char[capacity];
    unsigned w = ReplaceCodepoint(m_pData, length, 0, find, findLength, putBytes, putLength, buffer);
    delete[] m_pData;
    m_pData = buffer;
    m_iBufferSize = static_cast<uint32_t>(capacity);
    m_iByteLength = w;
    ResetCache();
    return *this;
}

Utf8String& Utf8String::Trim(const char* characters) {
    if (!m_pData || m_iByteLength == 0 || !characters || !characters[0]) return *this;
    // The set may lie inside this string's buffer, which the memmove below rewrites.
    CheckedText text(characters, m_pData, m_iBufferSize);
    CharSet set(text);
    const unsigned length = m_iByteLength;
    unsigned begin = 0;
    int removed = 0;
    // Set characters are removed from the front one at a time.
    while (begin < length && set.Has(DecodeChar(m_pData + begin))) {
        begin = NextOffset(m_pData, begin, length);
        ++removed;
    }
    unsigned end = length;
    while (end > begin) {
        // Then from the back, stopping at the first non-member or at the front cut.
        unsigned last = PrevOffset(m_pData, end);
        if (last < begin || !set.Has(DecodeChar(m_pData + last))) break;
        end = last;
        ++removed;
    }
    // With nothing removed the string stays as it was.
    if (begin == 0 && end == length) return *this;
    memmove(m_pData, m_pData + begin, end - begin);
    m_pData[end - begin] = 0;
    m_iByteLength = end - begin;
    m_iNumChars -= removed;
    ResetCache();
    return *this;
}

// Removes set characters wherever they occur, compacting the rest in place.
Utf8String& Utf8String::Strip(const char* characters) {
    if (!m_pData || m_iByteLength == 0 || !characters || !characters[0]) return *this;
    CheckedText text(characters, m_pData, m_iBufferSize);
    CharSet set(text);
    const unsigned length = m_iByteLength;
    unsigned w = 0;
    int kept = 0;
    for (unsigned r = 0; r < length;) {
        // The next offset is taken before any bytes move; w never passes r.
        unsigned next = NextOffset(m_pData, r, length);
        if (!set.Has(DecodeChar(m_pData + r))) {
            memmove(m_pData + w, m_pData + r, next - r);
            w += next - r;
            ++kept;
        }
        r = next;
    }
    m_pData[w] = 0;
    m_iByteLength = w;
    m_iNumChars = kept;
    ResetCache();
    Reserve(w, true);
    return *this;
}

Utf8String& Utf8String::StripNonAscii() {
    if (!m_pData || m_iByteLength == 0) return *this;
    unsigned w = 0;
    for (unsigned r = 0; r < m_iByteLength; ++r)
        if (static_cast<unsigned char>(m_pData[r]) < 0x80) m_pData[w++] = m_pData[r];
    m_pData[w] = 0;
    m_iByteLength = w;
    m_iNumChars = static_cast<int>(w);
    ResetCache();
    Reserve(w, true);
    return *this;
}

void Utf8String::SubString(Utf8String& out, int start, int length) const {
    // out stays unchanged when it is this string, when this string is null or empty, or when
    // length is 0.
    if (&out == this || !m_pData || m_iByteLength == 0 || length == 0) return;
    if (start < 0) start = 0;
    if (start >= m_iNumChars) return;
    const int available = m_iNumChars - start;
    // A negative length, or one past the end, takes the rest of the string.
    const int count = (length < 0 || length >= available) ? available : length;
    unsigned begin, end;
    if (IsAscii()) {
        begin = static_cast<unsigned>(start);
        end = begin + static_cast<unsigned>(count);
    } else {
        begin = ComputeByteOffset(start);
        // The end is found the cheapest way: the string's end, a walk forward from begin when few
        // characters remain to skip, or otherwise ComputeByteOffset. With 8 available, a count of
        // 3 walks and a count of 6 calls it.
        if (count == available) {
            end = m_iByteLength;
        } else if (count <= available - count) {
            end = begin;
            for (int i = 0; i < count; ++i) end = NextOffset(m_pData, end, m_iByteLength);
        } else {
            end = ComputeByteOffset(start + count);
        }
    }
    out.AssignValidated(m_pData + begin, end - begin, count);
}

void Utf8String::RemoveLastChars(int count) {
    if (count < 1 || !m_pData || m_iByteLength == 0) return;
    // Removing as many characters as there are, or more, empties the string.
    if (count >= m_iNumChars) {
        Clear();
        return;
    }
    const int keep = m_iNumChars - count;
    unsigned end;
    if (IsAscii()) {
        end = static_cast<unsigned>(keep);
    } else if (count < keep) {
        end = m_iByteLength;
        for (int i = 0; i < count && end > 0; ++i) end = PrevOffset(m_pData, end);
    } else {
        end = ComputeByteOffset(keep);
    }
    m_pData[end] = 0;
    m_iByteLength = end;
    m_iNumChars = keep;
    // A cached position before the cut still points into the kept text, so only one past it is
    // reset.
    if (m_iCachedCharIndex >= keep) ResetCache();
}

// Cuts at the last occurrence, removing it and everything after it; with no occurrence the string
// stays unchanged.
void Utf8String::TruncateAtLast(int codepoint) {
    if (!m_pData || m_iByteLength == 0) return;
    long last = -1;
    if (codepoint > 0 && codepoint < 0x80) {
        const void* hit = memrchr(m_pData, codepoint, m_iByteLength);
        if (hit) last = static_cast<const char*>(hit) - m_pData;
    } else {
        unsigned step = EncodedLength(codepoint);
        for (long at = 0;
             (at = FindCodepoint(m_pData, m_iByteLength, static_cast<unsigned>(at), codepoint)) >= 0;
             at += step)
            last = at;
    }
    if (last < 0) return;
    // The character count before the cut becomes the new length in characters.
    m_iNumChars = IsAscii() ? static_cast<int>(last) : CharsIn(m_pData, 0, static_cast<unsigned>(last));
    m_iByteLength = static_cast<uint32_t>(last);
    m_pData[last] = 0;
    ResetCache();
}

} // namespace QEL
