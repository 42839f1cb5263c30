#pragma once
// Assembler texts with source lines written in front of statements: "N| statement" becomes a
// .line directive and the statement, so any number of statements may share line N.

#include <regex>
#include <sstream>
#include <string>

namespace QELTest {

inline std::string WithLines(const std::string& text) {
    static const std::regex numbered(R"(^\s*(\d+)\|(.*)$)");
    std::istringstream in(text);
    std::string out;
    std::string line;
    std::smatch match;
    while (std::getline(in, line)) {
        if (std::regex_match(line, match, numbered)) {
            out += ".line " + match[1].str() + "\n" + match[2].str() + "\n";
        } else {
            out += line + "\n";
        }
    }
    return out;
}

} // namespace QELTest
