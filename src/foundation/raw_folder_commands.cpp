// Raw folders by ID and the file chooser.
#include "commands/command_handlers.h"
#include "commands/command_text.h"
#include "foundation/app_errors.h"
#include "foundation/folders.h"
#include "foundation/id_table.h"
#include "foundation/raw_folder.h"
#include "foundation/utf8_string.h"
#include "platform/file_chooser.h"
#include "platform/file_system.h"

#include <cstring>
#include <memory>

namespace QEL {
namespace {

// Patterns longer than this are cut to this many bytes before the dialog is shown.
constexpr size_t kMaxPatternBytes = 90;

// Built on first use, so any command or DeleteAllRawFolders may come first.
IdTable<cRawFolder>& RawFolders() {
    static IdTable<cRawFolder> folders(128);
    return folders;
}

// Both hooks stay null until the window layer sets them; a null hook is skipped.
FileChooserWindowHook g_beforeDialog = nullptr;
FileChooserWindowHook g_afterDialog = nullptr;

// A name that is already valid UTF-8 is kept as it is; any other is passed through Utf8String's
// constructor and its text is returned.
std::string Utf8Name(const std::string& name) {
    if (Utf8String::IsValidUtf8(name.c_str())) return name;
    return Utf8String(name.c_str()).GetText();
}

// Reports an unknown ID and returns null; the getters then answer 0 or an empty text.
cRawFolder* FindRawFolder(int id) {
    cRawFolder* folder = RawFolders().Find(static_cast<std::uint32_t>(id));
    if (!folder) ReportErrorF("Folder %d does not exist", id);
    return folder;
}

// Shows the window again whatever the dialog's outcome, also when a report unwinds the caller.
struct WindowRestore {
    ~WindowRestore() {
        if (g_afterDialog) g_afterDialog();
    }
};

} // namespace

bool cRawFolder::Open(const char* path) {
    // Both lists are cleared first, so a failed open leaves an empty listing rather than an older
    // one.
    m_Folders.clear();
    m_Files.clear();
    // A null path is read as empty, which then fails the absolute-path check.
    if (!path) path = "";
    if (std::strncmp(path, "raw:", 4) == 0) path += 4;
    if (!IsAbsolutePath(path)) {
        ReportErrorF("Failed to open folder \"%s\", it must be an absolute path", path);
        return false;
    }
    std::vector<FolderEntry> entries;
    if (!ListFolderEntries(RawSystemPath(path).c_str(), entries)) {
        ReportErrorF("Failed to find files in folder \"%s\", the app may not have permission to access it",
                     path);
        return false;
    }
    // Each entry goes to the folder or the file list by its flag, keeping the order in which it
    // was listed.
    for (const FolderEntry& entry : entries) {
        (entry.isFolder ? m_Folders : m_Files).push_back(Utf8Name(entry.name));
    }
    return true;
}

const char* cRawFolder::GetFileName(unsigned index) const {
    return index < m_Files.size() ? m_Files[index].c_str() : nullptr;
}

const char* cRawFolder::GetFolderName(unsigned index) const {
    return index < m_Folders.size() ? m_Folders[index].c_str() : nullptr;
}

void DeleteAllRawFolders() {
    IdTable<cRawFolder>& folders = RawFolders();
    // Every folder is deleted before the table is cleared, so no ID is left pointing at a freed
    // folder.
    for (cRawFolder* folder = folders.First(); folder; folder = folders.Next()) delete folder;
    folders.Clear();
}

void SetFileChooserWindowHooks(FileChooserWindowHook beforeDialog, FileChooserWindowHook afterDialog) {
    g_beforeDialog = beforeDialog;
    g_afterDialog = afterDialog;
}

void GetFileChooserWindowHooks(FileChooserWindowHook& beforeDialog, FileChooserWindowHook& afterDialog) {
    beforeDialog = g_beforeDialog;
    afterDialog = g_afterDialog;
}

bool ChooseRawFile(Utf8String& result, const char* pattern, int mode) {
    // Clearing first means that every false return leaves the result empty.
    result.Clear();
    std::string patterns = pattern ? pattern : "";
    if (patterns.size() > kMaxPatternBytes) patterns.resize(kMaxPatternBytes);
    // An empty pattern is shown as "All Files" with "*.*".
    const char* filterName = patterns.empty() ? "All Files" : "File";
    if (patterns.empty()) patterns = "*.*";

    FileChooserOutcome outcome;
    {
        // A throw from the before hook skips the after hook; once the guard exists, the after hook
        // runs on any exit from this block.
        if (g_beforeDialog) g_beforeDialog();
        WindowRestore restore;
        outcome = ShowOpenFileChooser(filterName, patterns.c_str());
    }
    if (!outcome.chosen) {
        // A cancel with error code 0 is silent; any other code is only a warning.
        if (outcome.errorCode != 0) ReportWarningF("Open File Dialog Error: %d", outcome.errorCode);
        return false;
    }
    // Mode 1 returns the chosen path as it is, with no copy.
    if (mode == 1) {
        result.Assign(outcome.path.c_str());
        return true;
    }
    // Both separators count; e.g. "C:\pics\a.png" gives the name "a.png", and a path without one
    // is its own name.
    size_t separator = outcome.path.find_last_of("/\\");
    std::string name = separator == std::string::npos ? outcome.path : outcome.path.substr(separator + 1);
    // The folder is made first so the script can open the copy by the name it gets back; a copy
    // that still fails gives no name rather than one that cannot be opened.
    std::string target = GetWriteFolder() + GetCurrentFolder() + name;
    // A false return here ends the call without a warning of its own.
    if (!CreatePathRecursive(target.c_str())) return false;
    if (!CopyFileReplacing(outcome.path.c_str(), target.c_str())) {
        ReportWarningF("Failed to copy the chosen file to \"%s\"", target.c_str());
        return false;
    }
    // The write folder has gained a file, so its cached listing is marked stale.
    MarkFolderListingStale();
    result.Assign(name.c_str());
    return true;
}

// ---- commands ---------------------------------------------------------------------------------

int OPENRAWFOLDER_L_S(const char* path) {
    // An ID is taken before anything is opened; 0 means that none is free.
    std::uint32_t id = RawFolders().FindFreeId(IdTableBase::kHighestAutomaticId);
    if (id == 0) {
        ReportError("Failed to open folder, no free IDs found");
        return 0;
    }
    // The unique_ptr holds the folder until it is inserted, so a failed Open frees it and the ID
    // stays unused.
    auto folder = std::make_unique<cRawFolder>();
    if (!folder->Open(path)) return 0;
    RawFolders().Insert(folder.release(), id);
    return static_cast<int>(id);
}

void CLOSERAWFOLDER_0_L(int id) {
    // Whatever Erase hands back is deleted; no report is made here for an unknown ID.
    delete RawFolders().Erase(static_cast<std::uint32_t>(id));
}

int GETRAWFOLDERNUMFILES_L_L(int id) {
    cRawFolder* folder = FindRawFolder(id);
    return folder ? static_cast<int>(folder->GetFileCount()) : 0;
}

int GETRAWFOLDERNUMFOLDERS_L_L(int id) {
    cRawFolder* folder = FindRawFolder(id);
    return folder ? static_cast<int>(folder->GetFolderCount()) : 0;
}

char* GETRAWFOLDERFILENAME_S_L_L(int id, int index) {
    cRawFolder* folder = FindRawFolder(id);
    // A negative index becomes a large unsigned index, so it falls past the end of the list.
    return NewCommandText(folder ? folder->GetFileName(static_cast<unsigned>(index)) : "");
}

char* GETRAWFOLDERFOLDERNAME_S_L_L(int id, int index) {
    cRawFolder* folder = FindRawFolder(id);
    return NewCommandText(folder ? folder->GetFolderName(static_cast<unsigned>(index)) : "");
}

char* CHOOSERAWFILE_S_S_L(const char* pattern, int mode) {
    Utf8String result;
    ChooseRawFile(result, pattern, mode);
    // Any failure gives an empty text, because ChooseRawFile clears the result first.
    return NewCommandText(result.GetText());
}

char* CHOOSERAWFILE_S_S(const char* pattern) {
    // Without a mode the chosen file is copied into the write folder.
    return CHOOSERAWFILE_S_S_L(pattern, 0);
}

} // namespace QEL
