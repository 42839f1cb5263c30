#pragma once
// Read and write folders and the rules that turn script paths into system paths.
//
// Scripts never see system paths. Two roots exist: the read folder (the executable's folder, where
// the app's shipped files lie) and the write folder (below the user's local application-data
// folder: <data>/QELApps/[company/]<executable>/[app/]), where everything the app writes goes. A
// relative script path lies below the current folder ("media/" while an app runs), a leading '/'
// means the root of both folders, '\' is read as '/', a path holding "../" is cut to its last
// component, and "raw:" followed by an absolute system path ("raw:/home/me/x.txt") bypasses the
// folders. Reading looks in the write folder first, writing always goes to the write folder.
//
// Entry points for the rest of the engine:
//   start-up        InitFilePaths(); when the bytecode header names a company,
//                   SetCompanyFolderName(name) and InitFilePaths() again.
//   IDE apps        SetAppFolderName(app name): the write folder gains the app level and "media/"
//                   becomes the current folder.
//   master reset    RestoreWritePath(); SetFolder(""); SetFolder("media"); RebuildFolderListing().
//   reading a file  a cFile (foundation/file.h) opened with the script path, or ResolveReadPath()
//                   for the system path of an existing file ("media/bytecode.byc",
//                   "/Plugins/<name>/...").
//   writing a file  a cFile opened for writing ("/window_position.dat"), or MapToWriteFolder() and
//                   CreatePathRecursive() for the system path.
//
// The process's working folder is never changed (worker threads share it): the current folder is
// engine state and every path handed to the system is absolute. The state has no lock: the
// interpreter's thread changes it; the file receiver's worker only reads it while the player waits,
// and the zip extraction's worker maps its paths with a snapshot taken when it starts.

#include <string>

namespace QEL {

class Utf8String;

// ---- building the folders ----------------------------------------------------------------------

// Builds the read folder, the executable folder name and the write folder, creates the write
// folder and saves it for RestoreWritePath.
void MakeWritePath();
// The start-up step of the entry point: MakeWritePath.
void InitFilePaths();
// Rebuilds the write folder with the app level (when an app name is set) and creates it.
void RebuildWritePath();
// Puts back the write folder as MakeWritePath last built it.
void RestoreWritePath();
// Sets the app name ('/', '\', '.' and ':' become '_'), rebuilds the write folder and makes its
// "media" folder the current folder. An empty name is reported and changes nothing.
void SetAppFolderName(const char* name);
// Sets the company level used by the next MakeWritePath; null or empty removes it.
void SetCompanyFolderName(const char* name);
// The current app name (the executable's base name until SetAppFolderName).
void CopyAppName(Utf8String& out);
const std::string& GetAppName();

// Points the read folder somewhere other than the executable's folder (tests, tools); null or
// empty goes back to the executable's folder. Takes effect at the next MakeWritePath.
void SetReadFolder(const char* folder);

// The roots (absolute, ending in '/') and the current folder (relative, empty or ending in '/').
const std::string& GetReadFolder();
const std::string& GetWriteFolder();
const std::string& GetCurrentFolder();

// Changes the current folder: a relative folder is appended, a leading '/' starts from the root,
// ".." goes up one level. Refuses ':' and any other "..". Returns 1 when done, 0 when refused.
int SetFolder(const char* folder);

// ---- script paths to system paths ---------------------------------------------------------------

// Turns a script path into a system path below the read or the write folder (no "raw:" handling).
void MapToReadFolder(Utf8String& path);
void MapToWriteFolder(Utf8String& path);
std::string MapToReadFolder(const char* path);
std::string MapToWriteFolder(const char* path);

// The write folder and the current folder as they stand now, for a worker thread, which maps its
// paths as they were when its work began and never reads the live state.
struct WritePathSnapshot {
    std::string writeFolder;
    std::string currentFolder;
};
WritePathSnapshot TakeWritePathSnapshot();
std::string MapToWriteFolder(const char* path, const WritePathSnapshot& snapshot);

// Turns a script path into the system path of an existing file: "raw:" absolute file, else the
// write folder, else the read folder. Returns 1 when found, 0 (path untouched) when not.
int ResolveReadPath(Utf8String& path);
bool ResolveReadPath(const char* path, std::string& systemPath);

// The existence tests behind ResolveReadPath. A name ending in a separator is never a file.
bool GetFileExists(const char* path);
bool RawFileExists(const char* path);
bool WriteFolderFileExists(const char* path);
bool ReadFolderFileExists(const char* path);

// The system path of a "raw:" name: the text after the prefix with '\' read as '/'.
std::string RawSystemPath(const char* textAfterPrefix);

// The absolute-path rule: after an optional "raw:", the path begins with '/' (or '\', read as '/').
bool IsAbsolutePath(const char* path);

// Creates every missing folder of an absolute system path; the part after the last '/' is a file
// name and is not made. Reports and returns 0 on failure; 1 when every folder exists afterwards.
int CreatePathRecursive(const char* path);

// What exists at a system path: 0 nothing, 1 folder, 2 file.
int GetPathKind(const char* path);
bool CreateFolderUtf8(const char* path);
// Removes one empty folder; failure is ignored.
void RemoveFolderUtf8(const char* path);

// ---- folder listing ---------------------------------------------------------------------------

// Set by every change that may alter what the folder listing shows: the current folder or the
// write folder changes, a file is opened for writing or deleted, a folder is made or removed.
// Any thread may set it.
bool IsFolderListingStale();
void MarkFolderListingStale();
// Cleared by the folder listing when it rebuilds.
void ClearFolderListingStale();

// Makes a folder in the write folder's current folder, or a "raw:" absolute folder with its parents.
int MakeFolder(const char* name);
// Removes an empty folder from the write folder's current folder, or a "raw:" absolute folder.
void DeleteFolder(const char* name);
// Lists the current folder of both roots again (the master reset calls this).
void RebuildFolderListing();

} // namespace QEL
