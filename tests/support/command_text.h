#pragma once
// String results of commands in tests.

#include <string>

namespace QELTest {

// Takes a new[] text returned by a command (null reads as empty).
inline std::string TakeCommandText(char* text) {
    std::string copy = text ? text : "";
    delete[] text;
    return copy;
}

} // namespace QELTest
