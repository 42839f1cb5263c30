#pragma once
// String results of script commands: new[] copies with a terminator, which the caller frees with
// delete[].

#include <cstddef>
#include <cstring>
#include <string>

namespace QEL {

// The first length bytes of text.
inline char* NewCommandText(const char* text, size_t length) {
    char* copy = new char[length + 1];
    if (length) std::memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

// A copy of a C text; null gives "".
inline char* NewCommandText(const char* text) {
    if (!text) text = "";
    return NewCommandText(text, std::strlen(text));
}

inline char* NewCommandText(const std::string& text) {
    return NewCommandText(text.data(), text.size());
}

} // namespace QEL
