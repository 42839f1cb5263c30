#pragma once
// Text for server paths and form data: whitespace and ASCII punctuation escaped as upper-case
// "%XX", and back. Both follow fixed tables rather than a published rule (a space is "%20", never
// "+"; the decoder takes upper-case escapes of printable ASCII, tab, LF and CR only and keeps ASCII).

namespace QEL {

class Utf8String;

void HTTPEncode(const char* text, Utf8String& out);
void HTTPDecode(const char* text, Utf8String& out);

} // namespace QEL
