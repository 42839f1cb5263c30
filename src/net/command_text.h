#pragma once
// String results of the network commands: new[] copies that the interpreter frees.

#include <cstring>

namespace QEL {

inline char* NewCommandText(const char* text) {
    if (!text) text = "";
    size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

} // namespace QEL
