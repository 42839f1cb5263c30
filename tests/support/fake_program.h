#pragma once
// Stand-in programs for tests that run a system tool found on PATH.

#include "support/temp_dir.h"

#include <filesystem>
#include <string>

namespace QELTest {

// Writes an executable shell script at path that records its arguments, one a line, in argsFile
// and then runs the shell lines of body. False when it cannot be written.
inline bool WriteFakeProgram(const std::string& path, const std::string& argsFile, const std::string& body) {
    if (!WriteFile(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + argsFile +
                             "\"\n" + body))
        return false;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return true;
}

} // namespace QELTest
