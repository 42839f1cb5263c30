/*
 * Keeps the read, write and current folders in one shared state and turns script paths into
 * absolute system paths below them. MakeWritePath builds the read folder from the executable's
 * location and the write folder below the local application-data folder, then saves it.
 * RebuildWritePath and RestoreWritePath switch between the app-level write folder and that saved
 * one. SetFolder moves the relative current folder, and MapToRoot joins a root, the current folder
 * and a script path. Existence checks try a "raw:" path first, then the write folder, then the
 * read folder. Every change that alters what a listing would show sets listingStale.
 */
#include "foundation/folders.h"

#include "foundation/app_errors.h"
#include "foundation/file.h"
#include "foundation/path_text.h"
#include "foundation/utf8_string.h"
#include "platform/file_system.h"
#include "platform/paths.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace QEL {
namespace {

// Used only where CutToFolderNameLength runs: the executable folder name and the company name,
// never the app level.
constexpr int kMaxFolderNameChars = 30;

// savedWriteFolder holds what MakeWritePath built, readFolderOverride is empty unless
// SetReadFolder set it, and currentFolder is relative, either empty or ending in '/'.
struct FolderState {
    std::string readFolder;
    std::string writeFolder;
    std::string savedWriteFolder;
    std::string executableFolderName;
    std::string readFolderOverride;
    Utf8String appName;
    std::string appNameText; // appName as std::string for GetAppName
    Utf8String companyName;
    std::string currentFolder;
    // Also set by the zip extraction's worker.
    std::atomic<bool> listingStale{true};
};

// A function-local static, so the state is built on first use, whichever function asks first.
FolderState& State() {
    static FolderState state;
    return state;
}

bool Empty(const char* text) {
    return !text || !*text;
}

bool StartsWithRaw(const char* text) {
    return text && std::strncmp(text, "raw:", 4) == 0;
}

// The size guard keeps a lone "/" intact, while "/x/y//" becomes "/x/y".
void StripTrailingSlashes(std::string& folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
}

// Cuts a name to its first kMaxFolderNameChars characters.
void CutToFolderNameLength(Utf8String& name) {
    // A 35-character name gives extra 5, leaving 30; names of 30 or fewer give extra of 0 or less
    // and are left alone.
    int extra = name.GetLength() - kMaxFolderNameChars;
    if (extra > 0) name.RemoveLastChars(extra);
}

// The executable-name rule, also used for the app level of the write folder (without the cut).
std::string SanitizedFolderName(const char* text, bool cut) {
    Utf8String name(text);
    // Both slash kinds become '_' so the name can never add a folder level.
    name.ReplaceChar('\\', '_').ReplaceChar('/', '_').Strip(".: \t*");
    if (cut) CutToFolderNameLength(name);
    return name.GetText();
}

// Lexically, whether a path relative to a root climbs above it. Only a trailing ".." can remain
// after the "../" cut, so this guards names such as "..", "./.." or "/..".
bool ClimbsAboveRoot(const std::string& relative) {
    // Depth counts the levels entered so far; each ".." leaves one, and going below zero means the
    // path escapes the root.
    int depth = 0;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        std::string_view part(relative.data() + start, end - start);
        start = end + 1;
        // Example: "a/.." goes to depth 1 and back to 0, so it stays; ".." drops to -1 at once and
        // climbs.
        if (part == "..") {
            if (--depth < 0) return true;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
    }
    return false;
}

std::string MapToRoot(const char* scriptPath, const std::string& root, const std::string& currentFolder) {
    std::string path = scriptPath ? scriptPath : "";
    Backslashes(path);
    // Any "../" keeps only the text after the last '/': "x/../y.txt" becomes "y.txt". A leading
    // '/' is dropped by this cut, so the result lies below the current folder.
    if (path.find("../") != std::string::npos) path = path.substr(path.rfind('/') + 1);
    // With current folder "media/", "a.png" gives "media/a.png" and "/a.png" gives "a.png".
    std::string relative = !path.empty() && path[0] == '/' ? path.substr(1) : currentFolder + path;
    // A climbing path maps to the root itself instead.
    if (ClimbsAboveRoot(relative)) relative.clear();
    return root + relative;
}

// The local application-data folder, or false when the system cannot give it.
bool LocalAppData(std::string& folder) {
    if (!GetLocalAppDataFolder(folder)) return false;
    StripTrailingSlashes(folder);
    return true;
}

std::string WriteFolderBase(const std::string& appData) {
    FolderState& s = State();
    // Yields <data>/QELApps/[company/]<executable>/, always ending in '/'.
    std::string folder = appData + "/QELApps/";
    if (!s.companyName.IsEmpty()) {
        folder += s.companyName.GetText();
        folder += '/';
    }
    folder += s.executableFolderName;
    folder += '/';
    return folder;
}

void CreateWriteFolder() {
    FolderState& s = State();
    // On failure the error is reported but writeFolder is kept as built.
    if (!CreatePathRecursive(s.writeFolder.c_str())) {
        ReportErrorF("Failed to create write path: %s", s.writeFolder.c_str());
    }
    Backslashes(s.writeFolder);
}

bool OpensForReading(const std::string& systemPath) {
    std::FILE* file = OpenFileUtf8(systemPath.c_str(), "rb");
    if (!file) return false;
    std::fclose(file);
    return true;
}

// The tests shared by the write-folder and read-folder existence checks.
bool IsPlainScriptFileName(const char* path) {
    // Raw names, empty names and names ending in a separator are never plain script files.
    if (Empty(path) || StartsWithRaw(path) || EndsWithSeparator(path)) return false;
    // A ':' would make the path a drive or device form, not a path below a root.
    if (std::strchr(path, ':')) return false;
    return !std::strstr(path, "../") && !std::strstr(path, "..\\");
}

} // namespace

// ---- building the folders ----------------------------------------------------------------------

void MakeWritePath() {
    FolderState& s = State();
    // Example: "/opt/game/Run.bin" gives folder "/opt/game/" and base name "Run".
    std::string executable = GetExecutablePath();
    size_t slash = executable.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : executable.substr(0, slash + 1);
    std::string baseName = slash == std::string::npos ? executable : executable.substr(slash + 1);
    size_t dot = baseName.rfind('.');
    // dot > 0 keeps a leading-dot name such as ".run" whole.
    if (dot != std::string::npos && dot > 0) baseName.erase(dot);
    // With no slash in the executable path, the process working folder stands in for the
    // executable's folder.
    if (folder.empty()) {
        std::error_code error;
        folder = std::filesystem::current_path(error).string() + "/";
    }

    // An override from SetReadFolder wins over the executable's folder.
    s.readFolder = s.readFolderOverride.empty() ? folder : s.readFolderOverride;
    Backslashes(s.readFolder);
    if (s.readFolder.empty() || s.readFolder.back() != '/') s.readFolder += '/';
    // The base name becomes the app name only while none is set, so a name from SetAppFolderName
    // survives a later MakeWritePath.
    if (s.appName.IsEmpty()) {
        s.appName.Assign(baseName.c_str());
        s.appNameText = s.appName.GetText();
    }

    std::string appData;
    // Without an application-data folder, the write folder goes below the read folder instead.
    if (!LocalAppData(appData)) {
        appData = s.readFolder;
        StripTrailingSlashes(appData);
    }
    s.executableFolderName = SanitizedFolderName(baseName.c_str(), true);
    s.writeFolder = WriteFolderBase(appData);
    CreateWriteFolder();
    // Saved before any app level is added, so RestoreWritePath returns to the executable-level
    // folder.
    s.savedWriteFolder = s.writeFolder;
    s.listingStale = true;
}

void InitFilePaths() {
    MakeWritePath();
}

void RebuildWritePath() {
    FolderState& s = State();
    std::string appData;
    // Unlike MakeWritePath, there is no fallback here: the write folder stays as it was.
    if (!LocalAppData(appData)) return;
    s.writeFolder = WriteFolderBase(appData);
    if (!s.appName.IsEmpty()) {
        // The app level is sanitized but not cut to kMaxFolderNameChars.
        s.writeFolder += SanitizedFolderName(s.appName.GetText(), false);
        s.writeFolder += '/';
    }
    CreateWriteFolder();
    s.listingStale = true;
}

void RestoreWritePath() {
    FolderState& s = State();
    // Before any MakeWritePath, savedWriteFolder is empty and the write folder is kept.
    if (!s.savedWriteFolder.empty()) s.writeFolder = s.savedWriteFolder;
    s.listingStale = true;
}

void SetAppFolderName(const char* name) {
    if (Empty(name)) {
        ReportError("Failed to set app name, must have a length greater than 0.");
        return;
    }
    FolderState& s = State();
    s.appName.Assign(name);
    s.appName.ReplaceChar('/', '_').ReplaceChar('\\', '_').ReplaceChar('.', '_').ReplaceChar(':', '_');
    s.appNameText = s.appName.GetText();
    RebuildWritePath();
    // The current folder is cleared first because MakeFolder maps "media" through the current
    // folder; otherwise "media" would be made inside the old current folder.
    SetFolder("");
    MakeFolder("media");
    SetFolder("media");
}

void SetCompanyFolderName(const char* name) {
    Utf8String& company = State().companyName;
    company.Assign(name ? name : "");
    company.ReplaceChar('/', '_').ReplaceChar('\\', '_').ReplaceChar('.', '_').ReplaceChar(':', '_');
    // The company name is cut like the executable folder name, and WriteFolderBase leaves the
    // level out while it is empty.
    company.Strip("\t*");
    CutToFolderNameLength(company);
}

void CopyAppName(Utf8String& out) {
    out.AssignString(State().appName);
}

const std::string& GetAppName() {
    return State().appNameText;
}

void SetReadFolder(const char* folder) {
    std::string& override = State().readFolderOverride;
    override = folder ? folder : "";
    Backslashes(override);
    // The trailing '/' lets MakeWritePath use the override directly as a root.
    if (!override.empty() && override.back() != '/') override += '/';
}

const std::string& GetReadFolder() {
    return State().readFolder;
}
const std::string& GetWriteFolder() {
    return State().writeFolder;
}
const std::string& GetCurrentFolder() {
    return State().currentFolder;
}

int SetFolder(const char* folder) {
    FolderState& s = State();
    if (Empty(folder)) {
        s.currentFolder.clear();
        s.listingStale = true;
        return 1;
    }
    if (std::strcmp(folder, "..") == 0) {
        std::string& current = s.currentFolder;
        size_t first = current.find('/');
        // "a/b/" has a '/' before its end, so it drops the last '/' and cuts after the previous
        // one, giving "a/". "a/" has nothing after its first '/', so it is cleared.
        if (first != std::string::npos && first + 1 < current.size()) {
            current.pop_back();
            current.erase(current.rfind('/') + 1);
        } else {
            current.clear();
        }
        s.listingStale = true;
        return 1;
    }
    // ':' would name a drive or device, so only relative paths are taken.
    if (std::strchr(folder, ':')) {
        ReportError("Invalid path for SetFolder, must be a relative path");
        return 0;
    }
    // Any ".." other than the exact "..", such as "../x" or "a..b", is refused.
    if (std::strstr(folder, "..")) {
        ReportError(
            "Invalid path for SetFolder, must not traverse backwards up the directory tree using ../");
        return 0;
    }
    std::string text = folder;
    // A leading separator restarts from the root before the rest is appended.
    if (text[0] == '/' || text[0] == '\\') {
        s.currentFolder.clear();
        text.erase(0, 1);
    }
    Backslashes(text);
    if (!EndsWithSeparator(folder)) text += '/';
    s.currentFolder += text;
    s.listingStale = true;
    return 1;
}

// ---- script paths to system paths ---------------------------------------------------------------

std::string MapToReadFolder(const char* path) {
    return MapToRoot(path, State().readFolder, State().currentFolder);
}
std::string MapToWriteFolder(const char* path) {
    return MapToRoot(path, State().writeFolder, State().currentFolder);
}

// Copies of both strings, so a worker holding the snapshot is unaffected by later SetFolder or
// write-folder changes.
WritePathSnapshot TakeWritePathSnapshot() {
    return {State().writeFolder, State().currentFolder};
}
std::string MapToWriteFolder(const char* path, const WritePathSnapshot& snapshot) {
    return MapToRoot(path, snapshot.writeFolder, snapshot.currentFolder);
}

void MapToReadFolder(Utf8String& path) {
    path.Assign(MapToReadFolder(path.GetText()).c_str());
}
void MapToWriteFolder(Utf8String& path) {
    path.Assign(MapToWriteFolder(path.GetText()).c_str());
}

std::string RawSystemPath(const char* textAfterPrefix) {
    std::string path = textAfterPrefix ? textAfterPrefix : "";
    Backslashes(path);
    return path;
}

bool ResolveReadPath(const char* path, std::string& systemPath) {
    // The order gives precedence: a file the app wrote hides a shipped file of the same script
    // path in the read folder.
    if (RawFileExists(path)) {
        systemPath = RawSystemPath(path + 4);
        return true;
    }
    if (WriteFolderFileExists(path)) {
        systemPath = MapToWriteFolder(path);
        return true;
    }
    if (ReadFolderFileExists(path)) {
        systemPath = MapToReadFolder(path);
        return true;
    }
    return false;
}

// systemPath is assigned only on success, so path is untouched when nothing is found.
int ResolveReadPath(Utf8String& path) {
    std::string systemPath;
    if (!ResolveReadPath(path.GetText(), systemPath)) return 0;
    path.Assign(systemPath.c_str());
    return 1;
}

bool GetFileExists(const char* path) {
    if (Empty(path)) return false;
    return RawFileExists(path) || WriteFolderFileExists(path) || ReadFolderFileExists(path);
}

bool RawFileExists(const char* path) {
    if (Empty(path) || EndsWithSeparator(path) || !StartsWithRaw(path)) return false;
    // A "raw:" name counts only when its rest starts with '/' or '\'.
    if (!IsAbsolutePath(path)) return false;
    return OpensForReading(RawSystemPath(path + 4));
}

bool WriteFolderFileExists(const char* path) {
    return IsPlainScriptFileName(path) && OpensForReading(MapToWriteFolder(path));
}

bool ReadFolderFileExists(const char* path) {
    return IsPlainScriptFileName(path) && OpensForReading(MapToReadFolder(path));
}

bool IsAbsolutePath(const char* path) {
    if (Empty(path)) return false;
    if (StartsWithRaw(path)) path += 4;
    return path[0] == '/' || path[0] == '\\';
}

int CreatePathRecursive(const char* path) {
    if (Empty(path)) return 0;
    // A "raw:" prefix is refused here; callers such as MakeFolder pass RawSystemPath of the text
    // after it.
    if (!IsAbsolutePath(path) || StartsWithRaw(path)) {
        ReportErrorF("Invalid path \"%s\", must be absolute", path);
        return 0;
    }
    std::string copy = path;
    Backslashes(copy);
    // Each '/' after the root ends one folder to ensure: "/a/b/c.txt" ensures "/a" and "/a/b". The
    // text after the last '/' is never made.
    size_t start = 1; // after the root '/'
    for (;;) {
        size_t slash = copy.find('/', start);
        if (slash == std::string::npos) return 1;
        // Two slashes in a row would name an empty folder.
        if (slash == start) {
            ReportErrorF("Invalid path \"%s\", folder names must have at least one character", copy.c_str());
            return 0;
        }
        std::string folder = copy.substr(0, slash);
        // Only a missing path (kind 0) is created; a folder or a file already there is passed
        // over.
        if (GetPathKind(folder.c_str()) == 0 && !CreateFolderUtf8(folder.c_str())) {
            ReportErrorF("Failed to create path \"%s\", the app may not have permission to create it",
                         folder.c_str());
            return 0;
        }
        start = slash + 1;
    }
}

int GetPathKind(const char* path) {
    return static_cast<int>(QueryPathKind(path));
}

bool CreateFolderUtf8(const char* path) {
    return MakeOneFolder(path);
}

void RemoveFolderUtf8(const char* path) {
    RemoveEmptyFolder(path);
}

bool IsFolderListingStale() {
    return State().listingStale;
}
// listingStale is atomic, so the zip extraction's worker can set it while the interpreter's thread
// reads it.
void MarkFolderListingStale() {
    State().listingStale = true;
}

void ClearFolderListingStale() {
    State().listingStale = false;
}

} // namespace QEL
