#include "core/setup_file.h"

#include "foundation/folders.h"

#include <cstdio>
#include <string>

namespace QEL {

int ParseSetupInteger(std::string_view value) {
    size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || (value[i] >= '\t' && value[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
    uint32_t result = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        result = result * 10u + static_cast<uint32_t>(value[i] - '0');
    }
    if (negative) result = 0u - result;
    return static_cast<int>(result);
}

void ApplySetupLine(std::string_view line, SetupOptions& options) {
    // Lines end at a line feed; a carriage return before it is not part of the value.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto value = [&](std::string_view key, std::string_view& out) {
        if (line.substr(0, key.size()) != key) return false;
        out = line.substr(key.size());
        return true;
    };
    std::string_view v;
    if (value("width=", v)) {
        options.width = ParseSetupInteger(v);
    } else if (value("height=", v)) {
        options.height = ParseSetupInteger(v);
    } else if (value("fullscreen=", v)) {
        options.fullScreen = ParseSetupInteger(v) == 1;
    }
    // "title=" and "resolutionmode=" have no effect, like every other line.
}

void ApplySetupText(std::string_view text, SetupOptions& options) {
    while (!text.empty()) {
        size_t end = text.find('\n');
        ApplySetupLine(text.substr(0, end), options);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

SetupOptions ReadSetupFile() {
    SetupOptions options;
    std::string path;
    if (!ResolveReadPath(kSetupFileName, path)) return options;
    // A file that cannot be opened or read counts as absent (the defaults stand).
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return options;
    std::string text;
    char buffer[4096];
    size_t got;
    // The file is a handful of short lines; more than this is not a setup file.
    constexpr size_t kMaxSetupBytes = 1 << 20;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() < kMaxSetupBytes) {
        text.append(buffer, got);
    }
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return options;
    ApplySetupText(text, options);
    return options;
}

} // namespace QEL
