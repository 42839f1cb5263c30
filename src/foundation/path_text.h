#pragma once
// Path text helpers shared by the folder rules and the file and path commands: both separators
// are accepted in script paths and '\' is read as '/'.

#include <cstring>
#include <string>

namespace QEL {

inline bool EndsWithSeparator(const char* text) {
    const size_t length = std::strlen(text);
    return length > 0 && (text[length - 1] == '/' || text[length - 1] == '\\');
}

inline void Backslashes(std::string& text) {
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
}

} // namespace QEL
