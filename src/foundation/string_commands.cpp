// The script's string functions. Positions seen by scripts are 1-based character positions with 0
// for "not found". Most commands copy their text into a temporary Utf8String first, so text that
// is not UTF-8 is read as Windows-1252; the "raw" ones work on the bytes as they are.
#include "commands/command_handlers.h"
#include "commands/command_text.h"
#include "foundation/app_errors.h"
#include "foundation/utf8_string.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace QEL {
namespace {

// Passes the byte length, not the character count, to NewCommandText.
char* NewText(const Utf8String& s) {
    return NewCommandText(s.GetText(), s.GetByteLength());
}

char* Formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a new[]-allocated text of exactly the right size. The first vsnprintf, given a null
// buffer, only measures the length, and va_copy is needed because a va_list cannot be read twice.
// An encoding failure (a negative length) gives an empty text.
char* Formatted(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length < 0) {
        va_end(args);
        return NewCommandText("");
    }
    char* out = new char[length + 1];
    std::vsnprintf(out, length + 1, format, args);
    va_end(args);
    return out;
}

// Every command passes its text arguments through this, so a null argument behaves as an empty
// text.
const char* Safe(const char* text) {
    return text ? text : "";
}

// The first character of a delimiter text; 0 for an empty text, -1 for a malformed sequence.
int FirstChar(const char* text) {
    return Utf8String::DecodeChar(Safe(text));
}

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The output has four characters per started group of three bytes, plus a terminator. A count of 5
// gives (5 + 2) / 3 * 4 = 8: one full group and a two-byte tail padded with one '='.
char* Base64(const unsigned char* bytes, size_t count) {
    const size_t length = (count + 2) / 3 * 4;
    char* out = new char[length + 1];
    size_t o = 0;
    size_t i = 0;
    // Each full group of three bytes becomes a 24-bit value, read six bits at a time, highest bits
    // first.
    for (; i + 3 <= count; i += 3) {
        const uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        out[o++] = kBase64Alphabet[(v >> 18) & 63];
        out[o++] = kBase64Alphabet[(v >> 12) & 63];
        out[o++] = kBase64Alphabet[(v >> 6) & 63];
        out[o++] = kBase64Alphabet[v & 63];
    }
    // A one-byte tail yields two characters and two '='; a two-byte tail yields three characters
    // and one '='.
    if (count - i == 1) {
        const uint32_t v = uint32_t(bytes[i]) << 16;
        out[o++] = kBase64Alphabet[(v >> 18) & 63];
        out[o++] = kBase64Alphabet[(v >> 12) & 63];
        out[o++] = '=';
        out[o++] = '=';
    } else if (count - i == 2) {
        const uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8);
        out[o++] = kBase64Alphabet[(v >> 18) & 63];
        out[o++] = kBase64Alphabet[(v >> 12) & 63];
        out[o++] = kBase64Alphabet[(v >> 6) & 63];
        out[o++] = '=';
    }
    out[o] = 0;
    return out;
}

// strtol's result as a 32-bit long: values beyond the range saturate.
int StrtolInt(const char* text, int base) {
    // Where long is 64 bits, strtol can return values outside int, and those are clamped. A text
    // with no digits gives 0.
    const long v = std::strtol(text, nullptr, base);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

} // namespace

// ---- lengths, characters and numbers ----

int LEN_L_S(const char* text) {
    // Counts characters rather than bytes; BYTELEN_L_S counts bytes.
    return CountUtf8Chars(Safe(text));
}

int BYTELEN_L_S(const char* text) {
    return static_cast<int>(std::strlen(Safe(text)));
}

int ASC_L_S(const char* text) {
    // The code point of the first character, with 0 for an empty text and -1 when the first
    // character is malformed.
    return Utf8String::DecodeChar(Safe(text));
}

char* CHR_S_L(int codepoint) {
    // Code point 0 gives an empty text rather than a terminator inside one, and an encoding
    // failure (n of 0 or less) also gives an empty text.
    if (codepoint == 0) return NewCommandText("");
    char bytes[4];
    const int n = Utf8String::EncodeChar(codepoint, bytes);
    return NewCommandText(bytes, n > 0 ? static_cast<size_t>(n) : 0);
}

char* STR_S_L(int value) {
    return Formatted("%d", value);
}

char* STR_S_F(float value) {
    return Formatted("%f", static_cast<double>(value));
}

char* STR_S_F_L(float value, int decimals) {
    // Counts outside 0 to 30 become 30 rather than being rejected.
    if (decimals < 0 || decimals > 30) decimals = 30;
    return Formatted("%.*f", decimals, static_cast<double>(value));
}

char* HEX_S_L(int value) {
    // Negative values print as their 32-bit two's-complement pattern, so -1 gives FFFFFFFF.
    return Formatted("%X", static_cast<unsigned>(value));
}

char* BIN_S_L(int value) {
    const uint32_t v = static_cast<uint32_t>(value);
    char digits[33];
    int n = 0;
    int bit = 31;
    while (bit > 0 && !(v >> bit & 1)) --bit;
    for (; bit >= 0; --bit) digits[n++] = (v >> bit & 1) ? '1' : '0';
    return NewCommandText(digits, n);
}

int VAL_L_S(const char* text) {
    return Utf8String(Safe(text)).ToInt();
}

int VAL_L_S_L(const char* text, int base) {
    // A null or empty text gives 0 before strtol is reached; strtol stops at the first character
    // that is not valid in the base.
    if (!text || !*text) return 0;
    return StrtolInt(text, base);
}

float VALFLOAT_F_S(const char* text) {
    return Utf8String(Safe(text)).ToFloat();
}

// ---- pieces of a text ----

char* LEFT_S_S_L(const char* text, int count) {
    const Utf8String s(Safe(text));
    Utf8String out;
    // Takes count characters, starting from the first character.
    s.SubString(out, 0, count);
    return NewText(out);
}

char* RIGHT_S_S_L(const char* text, int count) {
    const Utf8String s(Safe(text));
    // A count of 0 gives an empty text, and a negative or too-large count gives the whole text.
    // Otherwise "hello" with a count of 2 starts at character index 3 and yields "lo".
    if (count == 0) return NewCommandText("");
    if (count < 0 || count >= s.GetLength()) return NewText(s);
    Utf8String out;
    s.SubString(out, s.GetLength() - count, -1);
    return NewText(out);
}

char* MID_S_S_L_L(const char* text, int position, int length) {
    // Position 0 is reported as an error and negative positions are treated as 1; the 1-based
    // position then becomes the 0-based SubString start.
    if (position == 0) {
        ReportError("Invalid position passed to Mid(), must be greater then 0.");
        return NewCommandText("");
    }
    if (position < 0) position = 1;
    const Utf8String s(Safe(text));
    Utf8String out;
    s.SubString(out, position - 1, length);
    return NewText(out);
}

char* UPPER_S_S(const char* text) {
    Utf8String s(Safe(text));
    s.Upper();
    return NewText(s);
}

char* LOWER_S_S(const char* text) {
    Utf8String s(Safe(text));
    s.Lower();
    return NewText(s);
}

char* SPACES_S_L(int count) {
    // Zero and negative counts are both reported as errors.
    if (count <= 0) {
        ReportError("Negative valued passed into the Spaces command");
        return NewCommandText("");
    }
    // No engine string holds more; a longer result would reach the script empty anyway.
    if (static_cast<unsigned>(count) > Utf8String::kMaxByteLength) return NewCommandText("");
    char* out = new char[static_cast<size_t>(count) + 1];
    std::memset(out, ' ', static_cast<size_t>(count));
    out[count] = 0;
    return out;
}

char* TRIMSTRING_S_S_S(const char* text, const char* characters) {
    Utf8String s(Safe(text));
    s.Trim(Safe(characters));
    return NewText(s);
}

char* STRIPSTRING_S_S_S(const char* text, const char* characters) {
    Utf8String s(Safe(text));
    s.Strip(Safe(characters));
    return NewText(s);
}

char* TRUNCATESTRING_S_S_S(const char* text, const char* character) {
    Utf8String s(Safe(text));
    // Only a valid, non-empty first character truncates; an empty or malformed delimiter leaves
    // the text unchanged.
    const int c = FirstChar(character);
    if (c > 0) s.TruncateAtLast(c);
    return NewText(s);
}

char* REPLACESTRING_S_S_S_S_L(const char* text, const char* find, const char* put, int maximum) {
    Utf8String s(Safe(text));
    s.Replace(Safe(find), Safe(put), maximum);
    return NewText(s);
}

// ---- comparison and search ----

int COMPARESTRING_L_S_S(const char* text, const char* other) {
    // Returns 1 for texts that are equal ignoring case, 0 otherwise.
    return Utf8String(Safe(text)).CompareCaseless(Safe(other)) == 0 ? 1 : 0;
}

int COMPARESTRING_L_S_S_L_L(const char* text, const char* other, int ignoreCase, int maximum) {
    const Utf8String s(Safe(text));
    int result;
    // A negative maximum compares the whole texts; otherwise the N variants limit the comparison
    // by maximum. Either way the command returns 1 for equal.
    if (ignoreCase == 0)
        result = maximum < 0 ? s.Compare(Safe(other)) : s.CompareN(Safe(other), maximum);
    else
        result = maximum < 0 ? s.CompareCaseless(Safe(other)) : s.CompareCaselessN(Safe(other), maximum);
    return result == 0 ? 1 : 0;
}

int FINDSTRING_L_S_S(const char* text, const char* find) {
    // Adding 1 turns the 0-based index into a 1-based position and turns a not-found -1 into 0.
    return Utf8String(Safe(text)).FindString(Safe(find), true, 0) + 1;
}

int FINDSTRING_L_S_S_L_L(const char* text, const char* find, int ignoreCase, int start) {
    // The 1-based start becomes 0-based, and a start of 0 or less searches from the beginning.
    const int from = start > 0 ? start - 1 : 0;
    return Utf8String(Safe(text)).FindString(Safe(find), ignoreCase != 0, from) + 1;
}

int FINDSTRINGCOUNT_L_S_S(const char* text, const char* find) {
    // Counts case-sensitively from the start of the text.
    return Utf8String(Safe(text)).FindStringCount(Safe(find), true, 0);
}

int FINDSTRINGCOUNT_L_S_S_L_L(const char* text, const char* find, int ignoreCase, int start) {
    const int from = start > 0 ? start - 1 : 0;
    return Utf8String(Safe(text)).FindStringCount(Safe(find), ignoreCase != 0, from);
}

int FINDSTRINGREVERSE_L_S_S(const char* text, const char* find) {
    // -1 starts the search at the last character.
    return Utf8String(Safe(text)).FindStringReverse(Safe(find), true, -1) + 1;
}

int FINDSTRINGREVERSE_L_S_S_L_L(const char* text, const char* find, int ignoreCase, int start) {
    // A start of 0 or less, or past the end, searches from the last character.
    const int from = start > 0 ? start - 1 : -1;
    return Utf8String(Safe(text)).FindStringReverse(Safe(find), ignoreCase != 0, from) + 1;
}

// ---- tokens ----

int COUNTSTRINGTOKENS_L_S_S(const char* text, const char* delimiters) {
    // Any character of delimiters separates tokens.
    return Utf8String(Safe(text)).CountTokens(Safe(delimiters));
}

int COUNTSTRINGTOKENS2_L_S_S(const char* text, const char* delimiter) {
    // Only the first character of delimiter is used, as decoded by FirstChar.
    return Utf8String(Safe(text)).CountTokens2(FirstChar(delimiter));
}

char* GETSTRINGTOKEN_S_S_S_L(const char* text, const char* delimiters, int token) {
    char* copy = Utf8String(Safe(text)).GetTokenCopy(Safe(delimiters), token);
    // A null from GetTokenCopy becomes an empty text, so the script always receives a string.
    return copy ? copy : NewCommandText("");
}

char* GETSTRINGTOKEN2_S_S_S_L(const char* text, const char* delimiter, int field) {
    Utf8String out;
    Utf8String(Safe(text)).GetToken2(FirstChar(delimiter), field, out);
    return NewText(out);
}

// ---- Base64 ----

char* STRINGTOBASE64_S_S(const char* text) {
    const char* t = Safe(text);
    // Encodes the text's bytes as they are, without conversion, up to the terminator.
    return Base64(reinterpret_cast<const unsigned char*>(t), std::strlen(t));
}

char* HEXTOBASE64_S_S(const char* hex) {
    const char* h = Safe(hex);
    const size_t count = std::strlen(h) / 2; // a final odd digit is ignored
    // At least one byte is allocated even when there is no pair.
    unsigned char* bytes = new unsigned char[count ? count : 1];
    for (size_t i = 0; i < count; ++i) {
        // Each pair of characters is parsed as hexadecimal. A pair that is not fully hexadecimal
        // parses as far as it can, so "4z" gives 4 and "zz" gives 0.
        const char pair[3] = {h[2 * i], h[2 * i + 1], 0};
        bytes[i] = static_cast<unsigned char>(std::strtol(pair, nullptr, 16));
    }
    char* out = Base64(bytes, count);
    delete[] bytes;
    return out;
}

// ---- plugin interface: strings cross the plugin boundary with one allocator ----

char* CREATESTRING_S_L(int size) {
    // Zero or negative sizes give null, and nothrow new returns null instead of throwing when
    // memory runs out.
    if (size <= 0) return nullptr;
    return new (std::nothrow) char[static_cast<size_t>(size)];
}

void DELETESTRING_0_S(const char* text) {
    // Frees a text allocated with new[], such as one from CREATESTRING_S_L; deleting a null
    // pointer does nothing.
    delete[] const_cast<char*>(text);
}

} // namespace QEL
