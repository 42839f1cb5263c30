#pragma once
// Files and folders by absolute UTF-8 path. None of these calls changes the process's working
// folder; every stream and descriptor they open is close-on-exec.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace QEL {

enum class FileSystemKind { Nothing = 0, Folder = 1, File = 2 };

// What exists at the path (symbolic links are followed).
FileSystemKind QueryPathKind(const char* path);

// Makes one folder; false when it cannot be made (also when something already exists there).
bool MakeOneFolder(const char* path);
// Removes one empty folder; false when it is not there, not empty or not removable.
bool RemoveEmptyFolder(const char* path);
// Deletes one file; never removes a folder.
bool DeleteOneFile(const char* path);

// Opens a buffered stream with an stdio mode ("rb", "wb", "ab", ...). A folder is never opened,
// in any mode, so that a successful open always means a file; a pipe or socket is never opened to
// read, which would block until a writer appears.
std::FILE* OpenStdioFile(const char* path, const char* mode);

struct FolderEntry {
    std::string name; // the entry's name, without any path
    bool isFolder = false;
};
// Lists a folder without "." and "..", sorted by name in byte order (the system's own order is
// arbitrary). False when the folder cannot be listed.
bool ListFolderEntries(const char* folder, std::vector<FolderEntry>& out);

// Copies a file over any file of the destination name. The copy is written beside the destination
// and renamed into place, so the destination is either the old file or the whole new one.
bool CopyFileReplacing(const char* from, const char* to);

// Last-write time of a file or folder in seconds since 1970-01-01 00:00 UTC.
bool GetPathWriteTime(const char* path, std::int64_t& seconds);
// Sets only the last-write time (the access time is kept).
bool SetPathWriteTime(const char* path, std::int64_t seconds);

// Bit mask of drive letters in use (bit 0 for A). This platform has no drive letters: 0.
std::uint32_t GetDriveLetterMask();

} // namespace QEL
