/*
 * POSIX versions of the file-system helpers: querying a path's kind and write time, making or
 * removing one folder or file, opening stdio streams, listing folders and copying files. Each
 * entry point treats a null or empty path as failure before it calls the system. Opens ask for
 * close-on-exec, so spawned programs do not inherit the descriptors.
 */
#include "platform/file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QEL {
namespace {

bool Empty(const char* path) {
    return !path || !*path;
}

// Writes the whole buffer, repeating after signals and partial writes.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace

FileSystemKind QueryPathKind(const char* path) {
    if (Empty(path)) return FileSystemKind::Nothing;
    struct stat info {};
    if (stat(path, &info) != 0) return FileSystemKind::Nothing;
    // Anything that exists and is not a directory counts as a file, devices and sockets included.
    // stat follows symlinks.
    return S_ISDIR(info.st_mode) ? FileSystemKind::Folder : FileSystemKind::File;
}

bool MakeOneFolder(const char* path) {
    // Only one level is made, and the 0777 mode is narrowed by the process umask.
    return !Empty(path) && mkdir(path, 0777) == 0;
}

bool RemoveEmptyFolder(const char* path) {
    return !Empty(path) && rmdir(path) == 0;
}

bool DeleteOneFile(const char* path) {
    return !Empty(path) && unlink(path) == 0;
}

std::FILE* OpenStdioFile(const char* path, const char* mode) {
    if (Empty(path) || Empty(mode)) return nullptr;
    // Opening a pipe to read blocks until a writer appears (and every existence check opens to
    // read); readers only ever want files.
    struct stat before {};
    // Write modes skip this check. A missing path gets through, so fopen can report it.
    if (mode[0] == 'r' && stat(path, &before) == 0 &&
        (S_ISFIFO(before.st_mode) || S_ISSOCK(before.st_mode))) {
        errno = EINVAL;
        return nullptr;
    }
    // The added "e" asks glibc's fopen for O_CLOEXEC.
    std::string closeOnExecMode = std::string(mode) + "e";
    std::FILE* file = std::fopen(path, closeOnExecMode.c_str());
    if (!file) return nullptr;
    struct stat info {};
    // A directory can be opened read-only, so it is checked after opening and reported as EISDIR.
    if (fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode)) {
        std::fclose(file);
        errno = EISDIR;
        return nullptr;
    }
    return file;
}

bool ListFolderEntries(const char* folder, std::vector<FolderEntry>& out) {
    out.clear();
    if (Empty(folder)) return false;
    // Opening by descriptor gives fstatat a base directory for the entry names.
    int folderFd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return false;
    DIR* dir = fdopendir(folderFd);
    if (!dir) {
        close(folderFd);
        return false;
    }
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        bool isFolder = entry->d_type == DT_DIR;
        // Entries of unknown type and symlinks are stat'ed with links followed. A link to a folder
        // then counts as a folder, and a broken link as a file.
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat info {};
            isFolder = fstatat(dirfd(dir), name, &info, 0) == 0 && S_ISDIR(info.st_mode);
        }
        out.push_back(FolderEntry{name, isFolder});
    }
    closedir(dir);
    // Names sort by byte value, so "B" comes before "a".
    std::sort(out.begin(), out.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return true;
}

bool CopyFileReplacing(const char* from, const char* to) {
    if (Empty(from) || Empty(to)) return false;
    int source = open(from, O_RDONLY | O_CLOEXEC);
    if (source < 0) return false;
    struct stat info {};
    if (fstat(source, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(source);
        return false;
    }
    // The copy is written to a unique temporary file beside the target and then renamed over it,
    // so the target is only replaced by a complete copy.
    std::string temporary = std::string(to) + ".copy-XXXXXX";
    int target = mkostemp(temporary.data(), O_CLOEXEC);
    if (target < 0) {
        close(source);
        return false;
    }
    // Permission bits come from the source; owner and times are not copied.
    bool ok = fchmod(target, info.st_mode & 0777) == 0;
    char buffer[65536];
    while (ok) {
        ssize_t got = read(source, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ok = false;
        // A zero read means end of file. A failed read has already set ok false, and the loop
        // stops.
        if (got <= 0) break;
        ok = WriteAll(target, buffer, static_cast<size_t>(got));
    }
    close(source);
    if (close(target) != 0) ok = false;
    // On any failure the temporary file is removed and an existing target is left as it was.
    if (ok) ok = rename(temporary.c_str(), to) == 0;
    if (!ok) unlink(temporary.c_str());
    return ok;
}

bool GetPathWriteTime(const char* path, std::int64_t& seconds) {
    if (Empty(path)) return false;
    struct stat info {};
    if (stat(path, &info) != 0) return false;
    // Only whole seconds are returned; the nanoseconds are dropped.
    seconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    return true;
}

bool SetPathWriteTime(const char* path, std::int64_t seconds) {
    if (Empty(path)) return false;
    timespec times[2]{};
    // UTIME_OMIT leaves the access time alone, and the modification time is set to whole seconds.
    // Flag 0 follows symlinks.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = 0;
    return utimensat(AT_FDCWD, path, times, 0) == 0;
}

std::uint32_t GetDriveLetterMask() {
    // This platform has no drive letters, so no bits are set.
    return 0;
}

} // namespace QEL
