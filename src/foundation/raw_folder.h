#pragma once
// Raw folders: snapshots of the names in any absolute system folder, outside the read and write
// folders, kept in the raw-folder table by ID. And the file chooser, which returns a chosen file's
// path or copies the file into the write folder's current folder.

#include <string>
#include <vector>

namespace QEL {

class Utf8String;

class cRawFolder {
public:
    // Lists an absolute folder ("raw:" allowed); reports and returns false when it cannot.
    bool Open(const char* path);

    unsigned GetFileCount() const { return static_cast<unsigned>(m_Files.size()); }
    unsigned GetFolderCount() const { return static_cast<unsigned>(m_Folders.size()); }
    // Null past the end.
    const char* GetFileName(unsigned index) const;
    const char* GetFolderName(unsigned index) const;

private:
    std::vector<std::string> m_Folders; // UTF-8 names without path, "." and ".." never stored
    std::vector<std::string> m_Files;
};

// Shows the open-file dialog (pattern such as "*.png;*.jpg", empty for every file). Mode 1: the
// result is the chosen file's full path. Other modes: the file is copied into the write folder's
// current folder and the result is its name. False (result empty) when nothing was chosen.
bool ChooseRawFile(Utf8String& result, const char* pattern, int mode);

// Called around the dialog so the window layer can minimise a full-screen window and show it again.
using FileChooserWindowHook = void (*)();
void SetFileChooserWindowHooks(FileChooserWindowHook beforeDialog, FileChooserWindowHook afterDialog);
void GetFileChooserWindowHooks(FileChooserWindowHook& beforeDialog, FileChooserWindowHook& afterDialog);

// Deletes every raw folder of the table (master reset and shutdown).
void DeleteAllRawFolders();

} // namespace QEL
