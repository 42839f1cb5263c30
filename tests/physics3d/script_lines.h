#pragma once
// Command lines for assembled programs: "KEY arg arg -> name" becomes the pushes, the command and
// the store into a global of the command's result kind (declared on first use). Arguments with a
// '.' are floats, quoted ones strings, the rest integers.

#include "interpreter/run_program_support.h"

#include <set>
#include <sstream>
#include <string>

namespace QELTest {

inline std::string ScriptLines(const std::string& lines) {
    std::istringstream in(lines);
    std::string declarations, body, line;
    std::set<std::string> declared;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key, word;
        if (!(words >> key)) continue;
        std::string result;
        while (words >> word) {
            if (word == "->") {
                words >> result;
                break;
            }
            if (word.front() == '"') {
                body += "PUSHSTR " + word + "\n";
            } else if (word.find('.') != std::string::npos) {
                body += "PUSHFLOAT " + word + "\n";
            } else {
                body += "PUSHINT " + word + "\n";
            }
        }
        body += key + "\n";
        if (result.empty()) continue;
        const char kind = key[key.find('_') + 1];
        const std::string type = kind == 'F' ? "float" : kind == 'S' ? "str" : "int";
        if (declared.insert(result).second) declarations += "." + type + " " + result + "\n";
        body += std::string(kind == 'F'   ? "STOREGFLOAT "
                            : kind == 'S' ? "STOREGSTR "
                                          : "STOREGINT ") +
                result + "\n";
    }
    return declarations + body + "END\n";
}

// Loads and runs the lines to their end; false with the reason when that fails.
inline testing::AssertionResult RunLines(ScriptRun& run, const std::string& lines) {
    if (testing::AssertionResult loaded = run.Load(ScriptLines(lines)); !loaded) return loaded;
    const int result = run.RunToEnd();
    if (result != 3)
        return testing::AssertionFailure() << "run ended with " << result << ": " << run.LastError();
    return testing::AssertionSuccess();
}

} // namespace QELTest
