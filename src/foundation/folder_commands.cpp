// Script commands that make and remove folders, move the current folder, report the roots, and
// list the current folder merged from the read and the write folder.
#include "commands/command_handlers.h"
#include "commands/command_text.h"
#include "foundation/app_errors.h"
#include "foundation/folders.h"
#include "foundation/utf8_string.h"
#include "platform/file_system.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace QEL {
namespace {

constexpr int kInReadFolder = 1;
constexpr int kInWriteFolder = 2;

struct ListEntry {
    std::string name; // UTF-8, without any path
    int flags = 0;    // kInReadFolder, kInWriteFolder or both
};

// One list (files or folders) with its walk.
struct EntryList {
    std::vector<ListEntry> entries;
    int cursor = -1; // the entry last returned by first/next; -1 for none
    int mode = 2;    // 0 read folder, 1 write folder, anything else all

    static bool Matches(const ListEntry& entry, int mode) {
        if (mode == 0) return entry.flags & kInReadFolder;
        if (mode == 1) return entry.flags & kInWriteFolder;
        return true;
    }

    int Count(int countMode) const {
        return static_cast<int>(
            std::count_if(entries.begin(), entries.end(),
                          [countMode](const ListEntry& e) { return Matches(e, countMode); }));
    }

    // Moves the cursor to the next matching entry after index from; returns its name or "".
    const char* WalkFrom(int from) {
        for (int i = from; i < static_cast<int>(entries.size()); ++i) {
            if (Matches(entries[static_cast<size_t>(i)], mode)) {
                cursor = i;
                return entries[static_cast<size_t>(i)].name.c_str();
            }
        }
        cursor = -1;
        return "";
    }
    // The walk's first entry in the given mode, and the one after the last returned.
    const char* First(int walkMode) {
        mode = walkMode;
        return WalkFrom(0);
    }
    const char* Next() { return cursor < 0 ? "" : WalkFrom(cursor + 1); }
};

struct FolderListing {
    EntryList files;
    EntryList folders;
};

FolderListing& Listing() {
    static FolderListing listing;
    return listing;
}

bool HasSpecialCharacters(const char* name) {
    return std::strpbrk(name, "/\\:") || std::strstr(name, "..");
}

bool IsRaw(const char* name) {
    return std::strncmp(name, "raw:", 4) == 0;
}

// The entries of a folder as UTF-8 names (names that are not UTF-8 are converted).
std::vector<FolderEntry> ListUtf8(const std::string& folder) {
    std::vector<FolderEntry> entries;
    ListFolderEntries(folder.c_str(), entries);
    for (FolderEntry& entry : entries) {
        if (!Utf8String::IsValidUtf8(entry.name.c_str()))
            entry.name = Utf8String(entry.name.c_str()).GetText();
    }
    return entries;
}

void RebuildIfStale() {
    if (IsFolderListingStale()) RebuildFolderListing();
}

// Entries of the write pass are merged into the list made by the read pass: a name in both is one
// entry. The order is the write folder's own entries, then the read folder's, each reversed.
void MergeWritePass(std::vector<ListEntry>& list, const std::vector<std::string>& writeNames) {
    std::unordered_map<std::string, size_t> index;
    for (size_t i = 0; i < list.size(); ++i) index.emplace(list[i].name, i);
    std::vector<ListEntry> writeOnly;
    for (const std::string& name : writeNames) {
        auto found = index.find(name);
        if (found != index.end()) {
            list[found->second].flags |= kInWriteFolder;
        } else {
            writeOnly.push_back(ListEntry{name, kInWriteFolder});
        }
    }
    std::reverse(writeOnly.begin(), writeOnly.end());
    list.insert(list.begin(), writeOnly.begin(), writeOnly.end());
}

} // namespace

void RebuildFolderListing() {
    ClearFolderListingStale();
    FolderListing& listing = Listing();
    listing.files.entries.clear();
    listing.folders.entries.clear();
    listing.files.cursor = -1;
    listing.folders.cursor = -1;

    for (const FolderEntry& entry : ListUtf8(GetReadFolder() + GetCurrentFolder())) {
        EntryList& list = entry.isFolder ? listing.folders : listing.files;
        list.entries.push_back(ListEntry{entry.name, kInReadFolder});
    }
    std::reverse(listing.files.entries.begin(), listing.files.entries.end());
    std::reverse(listing.folders.entries.begin(), listing.folders.entries.end());

    std::vector<std::string> writeFiles;
    std::vector<std::string> writeFolders;
    for (const FolderEntry& entry : ListUtf8(GetWriteFolder() + GetCurrentFolder())) {
        (entry.isFolder ? writeFolders : writeFiles).push_back(entry.name);
    }
    MergeWritePass(listing.files.entries, writeFiles);
    MergeWritePass(listing.folders.entries, writeFolders);
}

int MakeFolder(const char* name) {
    if (!name || !*name) return 0;
    if (IsRaw(name)) {
        CreatePathRecursive((RawSystemPath(name + 4) + "/").c_str());
        return 1;
    }
    if (HasSpecialCharacters(name)) {
        ReportError(
            "Invalid folder name for MakeFolder, it must not contain the special characters / : \\ ..");
        return 0;
    }
    std::string path = MapToWriteFolder(name) + "/";
    MarkFolderListingStale();
    CreatePathRecursive(path.c_str());
    return 1;
}

void DeleteFolder(const char* name) {
    if (!name || !*name) return;
    if (IsRaw(name)) {
        RemoveFolderUtf8(RawSystemPath(name + 4).c_str());
        return;
    }
    if (HasSpecialCharacters(name)) {
        ReportError(
            "Invalid folder name for DeleteFolder, it must not contain the special characters / : \\ ..");
        return;
    }
    std::string folder = GetWriteFolder() + GetCurrentFolder();
    if (GetPathKind(folder.c_str()) != 1) return;
    RemoveFolderUtf8((folder + name).c_str());
    MarkFolderListingStale();
}

// ---- commands ---------------------------------------------------------------------------------

int MAKEFOLDER_L_S(const char* name) {
    return MakeFolder(name);
}
void DELETEFOLDER_0_S(const char* name) {
    DeleteFolder(name);
}

int SETFOLDER_L_S(const char* folder) {
    return SetFolder(folder);
}
int SETCURRENTDIR_L_S(const char* folder) {
    return SetFolder(folder);
}

char* GETFOLDER_S_0() {
    return NewCommandText(GetCurrentFolder().c_str());
}
char* GETCURRENTDIR_S_0() {
    return GETFOLDER_S_0();
}
char* GETREADPATH_S_0() {
    return NewCommandText(GetReadFolder().c_str());
}
char* GETWRITEPATH_S_0() {
    return NewCommandText(GetWriteFolder().c_str());
}

// The write folder is always the one the folder rules build; the request is accepted and ignored.
void SETRAWWRITEPATH_0_S(const char*) {}

int GETFILECOUNT_L_L(int mode) {
    RebuildIfStale();
    return Listing().files.Count(mode);
}
int GETFILECOUNT_L_0() {
    return GETFILECOUNT_L_L(2);
}

int GETFOLDERCOUNT_L_L(int mode) {
    RebuildIfStale();
    return Listing().folders.Count(mode);
}
int GETFOLDERCOUNT_L_0() {
    return GETFOLDERCOUNT_L_L(2);
}

char* GETFIRSTFILE_S_L(int mode) {
    RebuildIfStale();
    return NewCommandText(Listing().files.First(mode));
}
char* GETFIRSTFILE_S_0() {
    return GETFIRSTFILE_S_L(2);
}

char* GETNEXTFILE_S_0() {
    return NewCommandText(Listing().files.Next());
}

char* GETFIRSTFOLDER_S_L(int mode) {
    RebuildIfStale();
    return NewCommandText(Listing().folders.First(mode));
}
char* GETFIRSTFOLDER_S_0() {
    return GETFIRSTFOLDER_S_L(2);
}

char* GETNEXTFOLDER_S_0() {
    return NewCommandText(Listing().folders.Next());
}

int COUNTWINDOWSDRIVES_L_0() {
    return __builtin_popcount(GetDriveLetterMask());
}

char* GETWINDOWSDRIVE_S_L(int index) {
    std::uint32_t mask = GetDriveLetterMask();
    if (index < 0) return NewCommandText("");
    int seen = 0;
    for (int letter = 0; letter < 26; ++letter) {
        if (!(mask & (1u << letter))) continue;
        if (seen++ == index) {
            char drive[3] = {static_cast<char>('A' + letter), ':', 0};
            return NewCommandText(drive);
        }
    }
    return NewCommandText("");
}

} // namespace QEL
