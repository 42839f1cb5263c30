// Script commands on path text alone: simplifying, joining and the absolute-path test. They take
// script paths and system paths alike, with or without "raw:", and never touch the disk.
#include "commands/command_handlers.h"
#include "commands/command_text.h"
#include "foundation/app_errors.h"
#include "foundation/folders.h"
#include "foundation/path_text.h"

#include <string>
#include <vector>

namespace QEL {
namespace {

std::string SimplifyPath(const char* path) {
    if (!path || !*path) return std::string();
    std::string result;
    std::string text = path;
    if (text.compare(0, 4, "raw:") == 0) {
        result = "raw:";
        text.erase(0, 4);
    }
    const std::string original = text;

    // The prefix that makes the path absolute: "/", a drive ("C:/") or a server ("\\server/").
    bool absolute = true;
    std::string rest;
    if (!text.empty() && text[0] == '/') {
        result += '/';
        rest = text.substr(1);
    } else if (text.size() >= 2 && text[1] == ':') {
        result += text.substr(0, 1) + ":/";
        // A drive without a separator after the colon ("C:name") is read as "C:/name".
        size_t start = text.size() > 2 && (text[2] == '/' || text[2] == '\\') ? 3 : 2;
        rest = text.substr(start);
    } else if (text.compare(0, 2, "\\\\") == 0) {
        size_t separator = text.find_first_of("/\\", 2);
        if (separator == std::string::npos) return result + text;
        result += text.substr(0, separator) + "/";
        rest = text.substr(separator + 1);
    } else {
        absolute = false;
        rest = text;
    }
    if (rest.empty()) return result;

    Backslashes(rest);
    if (rest[0] == '/' || rest.find("//") != std::string::npos) {
        ReportErrorF("Invalid path \"%s\", folder names must have at least one character", original.c_str());
        return std::string();
    }

    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t slash = rest.find('/', start);
        std::string part = rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!absolute) {
                parts.push_back(part);
            }
        } else {
            parts.push_back(part);
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) result += '/';
        result += parts[i];
    }
    return result;
}

} // namespace

char* SIMPLIFYPATH_S_S(const char* path) {
    return NewCommandText(SimplifyPath(path));
}

char* JOINPATHS_S_S_S(const char* first, const char* second) {
    std::string a = first ? first : "";
    std::string b = second ? second : "";
    Backslashes(a);
    Backslashes(b);
    std::string joined;
    if (!a.empty() && a.back() == '/') {
        joined = a + (!b.empty() && b[0] == '/' ? b.substr(1) : b);
    } else if (!b.empty() && b[0] == '/') {
        joined = a + b;
    } else {
        joined = a + "/" + b;
    }
    return NewCommandText(SimplifyPath(joined.c_str()));
}

int ISABSOLUTEPATH_L_S(const char* path) {
    return IsAbsolutePath(path) ? 1 : 0;
}

} // namespace QEL
