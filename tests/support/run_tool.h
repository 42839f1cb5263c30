#pragma once
// System tools (sox, oggenc, python3, ...) run to their end from a test, their output read back.

#include "support/child_process.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace QELTest {

// Runs words[0] from PATH with the other words as arguments to its end (bounded); its standard
// output and error both go to the returned text, by way of a file in scratchFolder. The status is
// -1 when it could not start or did not end within a minute.
inline std::string RunTool(const std::vector<std::string>& words, int& status,
                           const std::string& scratchFolder) {
    std::vector<std::string> shell = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 1>&2"};
    shell.insert(shell.end(), words.begin(), words.end());
    ChildProcess child(shell, {}, scratchFolder + "/tool-output.txt");
    status = -1;
    if (!child.Started() || !child.WaitExit(60000, status)) status = -1;
    return child.Output();
}

// The number after "key=" in a tool's output (NaN when absent).
inline double ValueAfter(const std::string& output, const std::string& key) {
    const size_t at = output.find(key + "=");
    return at == std::string::npos ? std::nan("")
                                   : std::strtod(output.c_str() + at + key.size() + 1, nullptr);
}

} // namespace QELTest
