#pragma once
// The optional setup file "setup.vzc": plain text, one "key=value" a line. Only "width=",
// "height=" and "fullscreen=" take effect; "title=" and "resolutionmode=" are read and ignored.

#include <string_view>

namespace QEL {

inline constexpr const char* kSetupFileName = "setup.vzc";

struct SetupOptions {
    int width = 1024;
    int height = 768;
    // Exactly 1 in the file: a borderless window over the desktop.
    bool fullScreen = false;
};

// Applies one line: a key counts only at the very start of the line, with its exact case.
void ApplySetupLine(std::string_view line, SetupOptions& options);
// Applies every line of a text; the last line of a key wins.
void ApplySetupText(std::string_view text, SetupOptions& options);
// The defaults, changed by "setup.vzc" when the file exists (write folder first, then read folder)
// and can be read.
SetupOptions ReadSetupFile();

// The integer rule of the file: leading white space, an optional sign, then digits up to the
// first other character; no digits give 0. No range check: larger values wrap.
int ParseSetupInteger(std::string_view value);

} // namespace QEL
