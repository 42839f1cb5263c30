/*
 * Finds the running executable and the user's home, data, documents and pictures folders on Linux.
 * Each user folder comes from an environment variable holding an absolute path, else from the home
 * folder plus a fixed suffix, and is created with its parents before it is returned. Home comes
 * from HOME, else from the password database.
 */
#include "platform/paths.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace QEL {
namespace {

bool IsAbsolute(const char* path) {
    return path && path[0] == '/';
}

// A lone "/" stays, so root is kept; "/home/u//" becomes "/home/u".
void StripTrailingSlashes(std::string& path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
}

// $HOME, else the password database's home of this user.
bool GetHomeFolder(std::string& out) {
    const char* home = std::getenv("HOME");
    if (IsAbsolute(home)) {
        out = home;
        StripTrailingSlashes(out);
        return true;
    }
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it gives no size, so 16384 bytes are used instead.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || !result) return false;
    if (!IsAbsolute(result->pw_dir)) return false;
    out = result->pw_dir;
    StripTrailingSlashes(out);
    return true;
}

// mkdir -p with the user's umask; true when the folder exists afterwards.
bool MakeFolders(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
    size_t slash = path.find_last_of('/');
    // Creates the parents first, through recursion; a slash at index 0 stops at the root.
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash))) return false;
    // EEXIST covers a folder made by someone else after the first stat; the second stat confirms
    // that it is a folder.
    if (mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) {
        return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    return false;
}

// The folder named by an environment variable holding an absolute path, else home + fallback.
bool GetUserFolder(const char* variable, const char* fallbackBelowHome, std::string& out) {
    std::string folder;
    const char* value = std::getenv(variable);
    if (IsAbsolute(value)) {
        folder = value;
    } else {
        if (!GetHomeFolder(folder)) return false;
        folder += fallbackBelowHome;
    }
    StripTrailingSlashes(folder);
    if (!MakeFolders(folder)) return false;
    out = folder;
    return true;
}

} // namespace

std::string GetExecutablePath() {
    // readlink neither ends the text with a null nor reports truncation, so a result that fills
    // the buffer may be cut short; the buffer is doubled and the read tried again.
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return std::string();
        if (static_cast<size_t>(length) < buffer.size()) return std::string(buffer.data(), length);
        buffer.resize(buffer.size() * 2);
    }
}

bool GetLocalAppDataFolder(std::string& out) {
    // Example: XDG_DATA_HOME unset and HOME "/home/u/" give "/home/u/.local/share".
    return GetUserFolder("XDG_DATA_HOME", "/.local/share", out);
}

bool GetDocumentsFolder(std::string& out) {
    return GetUserFolder("XDG_DOCUMENTS_DIR", "/Documents", out);
}

bool GetPicturesFolder(std::string& out) {
    return GetUserFolder("XDG_PICTURES_DIR", "/Pictures", out);
}

} // namespace QEL
