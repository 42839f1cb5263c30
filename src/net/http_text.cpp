/*
 * Percent-encodes and decodes text by fixed character tables, and wraps both as script commands
 * that return new command text. The encoder walks UTF-8 code points, escaping the listed ASCII
 * ones and keeping the rest. The decoder walks bytes, turning accepted escapes back into bytes and
 * dropping non-ASCII bytes and rejected escapes.
 */
#include "net/http_text.h"

#include "commands/command_handlers.h"
#include "commands/command_text.h"
#include "foundation/utf8_string.h"

namespace QEL {
namespace {

// Tab, LF, CR, space and the ASCII punctuation ranges. All are below 128, so two hex digits always
// hold them.
bool IsEscaped(int c) {
    return c == 9 || c == 10 || c == 13 || c == 32 || (c >= 33 && c <= 47) || (c >= 58 && c <= 64) ||
           (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
}

// The byte an escape stands for, or 0 when the escape is dropped.
char EscapedByte(unsigned char high, unsigned char low) {
    const bool digit = low >= '0' && low <= '9';
    if (high == '0') {
        if (low == '9') return '\t';
        if (low == 'A') return '\n';
        if (low == 'D') return '\r';
        return 0;
    }
    if (high < '2' || high > '7') return 0;
    const char last = high == '7' ? 'E' : 'F';
    // Only upper-case hex letters count. "%41" gives 4*16+1 = 65, while "%4a" and "%7F" (the 7 row
    // stops at E) give 0 and are dropped.
    if (!digit && !(low >= 'A' && low <= last)) return 0;
    const int value = (high - '0') * 16 + (digit ? low - '0' : low - 'A' + 10);
    return static_cast<char>(value);
}

} // namespace

void HTTPEncode(const char* text, Utf8String& out) {
    out.Clear();
    if (!text) return;
    static const char kHex[] = "0123456789ABCDEF";
    const char* p = text;
    while (*p) {
        int consumed = 0;
        const int c = Utf8String::DecodeChar(p, &consumed);
        // An undecodable byte still advances one byte and is skipped by the c < 0 test, so the
        // loop always ends.
        p += consumed > 0 ? consumed : 1;
        if (c < 0) continue;
        if (IsEscaped(c)) {
            const char escape[4] = {'%', kHex[c >> 4], kHex[c & 15], 0};
            out.AppendAscii(escape);
        } else {
            out.AppendCodepoint(c);
        }
    }
}

void HTTPDecode(const char* text, Utf8String& out) {
    out.Clear();
    if (!text) return;
    for (const char* p = text; *p; ++p) {
        // Both following bytes are skipped even when the escape is dropped. A '%' with fewer than
        // two bytes after it is kept as a plain byte.
        if (*p == '%' && p[1] && p[2]) {
            const char c = EscapedByte(static_cast<unsigned char>(p[1]), static_cast<unsigned char>(p[2]));
            if (c) out.AppendByte(c);
            p += 2;
            continue;
        }
        if (static_cast<unsigned char>(*p) < 128) out.AppendByte(*p);
    }
}

char* HTTPENCODE_S_S(const char* text) {
    Utf8String out;
    HTTPEncode(text, out);
    return NewCommandText(out.GetText(), out.GetByteLength());
}

char* HTTPDECODE_S_S(const char* text) {
    Utf8String out;
    HTTPDecode(text, out);
    return NewCommandText(out.GetText(), out.GetByteLength());
}

} // namespace QEL
