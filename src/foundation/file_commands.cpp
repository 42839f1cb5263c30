// Script commands over open files, kept in the file table by ID, and the file helpers by name.
#include "commands/command_handlers.h"
#include "commands/command_text.h"
#include "foundation/app_errors.h"
#include "foundation/file.h"
#include "foundation/folders.h"
#include "foundation/id_table.h"
#include "foundation/memblock.h"
#include "foundation/path_text.h"
#include "foundation/utf8_string.h"
#include "platform/file_system.h"

#include <cstring>
#include <memory>
#include <string>

namespace QEL {
namespace {

// Holds the open files by ID as raw pointers it owns: Insert takes them from a unique_ptr, and
// Erase or DeleteAllFiles hands them back for deleting. It is built on first use, so any command
// may reach it first.
IdTable<cFile>& Files() {
    static IdTable<cFile> files(512);
    return files;
}

// The file of an ID, or null after reporting that there is none.
cFile* FindFile(int id) {
    // The signed ID is looked up as its unsigned 32-bit value, but the report prints it signed, so
    // ID -1 reads as File -1.
    cFile* file = Files().Find(static_cast<std::uint32_t>(id));
    if (!file) ReportErrorF("File %d does not exist", id);
    return file;
}

bool OpenFile(cFile& file, bool write, const char* name, int append) {
    // Any append above 0 appends; 0 or a negative value truncates the file.
    return write ? file.OpenToWrite(name, append > 0) : file.OpenToRead(name);
}

int OpenWithNewId(bool write, const char* name, int append) {
    // An ID of 0 from the search means none is free, which is also why 0 is the failure value the
    // opening commands return.
    std::uint32_t id = Files().FindFreeId(IdTableBase::kHighestAutomaticId);
    if (id == 0) {
        ReportError(write ? "Failed to open file for writing, no free IDs found"
                          : "Failed to open file for reading, no free IDs found");
        return 0;
    }
    auto file = std::make_unique<cFile>();
    // On a failed open the unique_ptr frees the cFile and the ID stays free; a null or empty name
    // fails here without any report.
    if (!OpenFile(*file, write, name, append)) return 0;
    Files().Insert(file.release(), id);
    return static_cast<int>(id);
}

void OpenWithId(int id, bool write, const char* name, int append) {
    const char* verb = write ? "writing" : "reading";
    if (id == 0) {
        ReportErrorF("Failed to open file for %s, ID must be greater than 0", verb);
        return;
    }
    // An ID in use is never replaced: CloseFile must erase it first.
    if (Files().Find(static_cast<std::uint32_t>(id))) {
        ReportErrorF("Failed to open file for %s, File %d already exists", verb, id);
        return;
    }
    auto file = std::make_unique<cFile>();
    if (!OpenFile(*file, write, name, append)) return;
    Files().Insert(file.release(), static_cast<std::uint32_t>(id));
}

// The text a read produced, as a new C text (empty when the read failed).
template <class Read>
char* ReadText(int id, Read read) {
    cFile* file = FindFile(id);
    Utf8String text;
    // A missing file or a failed read leaves text empty, so the command returns a new text made
    // from the empty string.
    if (file) read(*file, text);
    return NewCommandText(text.GetText());
}

// Writes a text with write, after the report an unassigned (null) text gets.
template <class Write>
void WriteText(int id, const char* text, const char* unassigned, Write write) {
    // The null text is checked before the ID, so a null text with a missing file gives only the
    // unassigned report.
    if (!text) {
        ReportError(unassigned);
        return;
    }
    if (cFile* file = FindFile(id)) write(*file, text);
}

// The system path of a file that may be changed by name: a "raw:" file or one in the write folder.
bool ChangeablePath(const char* name, std::string& path) {
    // Only the raw form and the write folder are tried; a file found only by the read rules yields
    // false, so the callers leave it untouched. A trailing separator names a folder and is
    // refused.
    if (!name || !*name || EndsWithSeparator(name)) return false;
    if (RawFileExists(name)) {
        // name + 4 skips the raw: prefix before mapping to a system path.
        path = RawSystemPath(name + 4);
        return true;
    }
    if (WriteFolderFileExists(name)) {
        path = MapToWriteFolder(name);
        return true;
    }
    return false;
}

} // namespace

// ---- opening and closing ----------------------------------------------------------------------

int OPENTOREAD_L_S(const char* name) {
    return OpenWithNewId(false, name, 0);
}
void OPENTOREAD_0_L_S(int id, const char* name) {
    OpenWithId(id, false, name, 0);
}
int OPENTOWRITE_L_S(const char* name) {
    return OpenWithNewId(true, name, 0);
}
int OPENTOWRITE_L_S_L(const char* name, int append) {
    return OpenWithNewId(true, name, append);
}
void OPENTOWRITE_0_L_S(int id, const char* name) {
    OpenWithId(id, true, name, 0);
}
void OPENTOWRITE_0_L_S_L(int id, const char* name, int append) {
    OpenWithId(id, true, name, append);
}

void CLOSEFILE_0_L(int id) {
    if (!FindFile(id)) return;
    // Out of the table before closing: closing may report a lost write, which may throw.
    std::unique_ptr<cFile> file(Files().Erase(static_cast<std::uint32_t>(id)));
    // If Close throws, the unique_ptr still deletes the cFile during unwinding, and its destructor
    // does not close again because Close has already cleared the stream pointer.
    file->Close();
}

void DeleteAllFiles() {
    IdTable<cFile>& files = Files();
    // Each delete closes its file through the destructor, which swallows a throwing report, so a
    // lost write cannot stop the loop; Clear then drops the dangling pointers.
    for (cFile* file = files.First(); file; file = files.Next()) delete file;
    files.Clear();
}

// ---- state of an open file --------------------------------------------------------------------

int FILEISOPEN_L_L(int id) {
    cFile* file = FindFile(id);
    return file && file->IsOpen() ? 1 : 0;
}

int FILEEOF_L_L(int id) {
    cFile* file = FindFile(id);
    // A missing ID counts as end of file, so a read loop on it ends instead of spinning.
    return !file || file->IsEOF() ? 1 : 0;
}

int GETFILEPOS_L_L(int id) {
    cFile* file = FindFile(id);
    return file ? file->GetPos() : 0;
}

void SETFILEPOS_0_L_L(int id, int position) {
    if (cFile* file = FindFile(id)) file->Seek(position);
}

int GETFILESIZE_L_L(int id) {
    cFile* file = FindFile(id);
    return file ? static_cast<int>(file->GetSize()) : 0;
}

// ---- reading ----------------------------------------------------------------------------------

int READBYTE_L_L(int id) {
    cFile* file = FindFile(id);
    return file ? file->ReadByte() : 0;
}

int READINTEGER_L_L(int id) {
    cFile* file = FindFile(id);
    return file ? file->ReadInteger() : 0;
}

float READFLOAT_F_L(int id) {
    cFile* file = FindFile(id);
    return file ? file->ReadFloat() : 0.0f;
}

char* READLINE_S_L(int id) {
    return ReadText(id, [](cFile& file, Utf8String& text) { file.ReadLine(text); });
}

char* READSTRING_S_L(int id) {
    return ReadText(id, [](cFile& file, Utf8String& text) { file.ReadString(text); });
}

char* READSTRING2_S_L(int id) {
    return ReadText(id, [](cFile& file, Utf8String& text) { file.ReadString2(text); });
}

// ---- writing ----------------------------------------------------------------------------------

void WRITEBYTE_0_L_L(int id, int value) {
    // Only the low byte is written: 300 becomes 44.
    if (cFile* file = FindFile(id)) file->WriteByte(static_cast<std::uint8_t>(value & 0xFF));
}

void WRITEINTEGER_0_L_L(int id, int value) {
    if (cFile* file = FindFile(id)) file->WriteInteger(value);
}

void WRITEFLOAT_0_L_F(int id, float value) {
    if (cFile* file = FindFile(id)) file->WriteFloat(value);
}

void WRITELINE_0_L_S(int id, const char* text) {
    WriteText(id, text, "Failed to write line, the string has not been assigned a value",
              [](cFile& file, const char* t) { file.WriteLine(t); });
}

void WRITESTRING_0_L_S(int id, const char* text) {
    WriteText(id, text, "Failed to write string, the string has not been assigned a value",
              [](cFile& file, const char* t) { file.WriteString(t); });
}

void WRITESTRING2_0_L_S(int id, const char* text) {
    WriteText(id, text, "Failed to write string, the string has not been assigned a value",
              [](cFile& file, const char* t) { file.WriteString2(t); });
}

// ---- files by name ----------------------------------------------------------------------------

int GETFILEEXISTS_L_S(const char* name) {
    return GetFileExists(name) ? 1 : 0;
}

void DELETEFILE_0_S(const char* name) {
    DeleteFile(name);
}

void DeleteFile(const char* name) {
    // A null or empty name is ignored without a report, a name ending in a separator is reported,
    // and a file that cannot be changed by name is skipped silently.
    if (!name || !*name) return;
    if (EndsWithSeparator(name)) {
        ReportError("Invalid path for DeleteFile file, must not end in a forward or backward slash");
        return;
    }
    std::string path;
    if (!ChangeablePath(name, path)) return;
    DeleteOneFile(path.c_str());
    // Marks the folder listing stale after the delete, as opening a file for writing does.
    MarkFolderListingStale();
}

void CREATEFILEFROMMEMBLOCK_0_S_L(const char* name, int memblockId) {
    // Only for the messages, since %s must not receive a null; OpenToWrite refuses the empty name
    // silently, so that case gets only the memblock report below.
    if (!name) name = "";
    cMemblock* memblock = FindMemblock(static_cast<std::uint32_t>(memblockId));
    if (!memblock) {
        ReportErrorF("Failed to create file %s from memblock %d, memblock does not exist", name, memblockId);
        return;
    }
    cFile file;
    if (!file.OpenToWrite(name, false)) {
        ReportErrorF("Failed to create file %s from memblock %d, could not open file for writing", name,
                     memblockId);
        return;
    }
    file.WriteData(reinterpret_cast<const char*>(memblock->data), memblock->size);
    // Closed here, not by the destructor, so a lost write is reported where a throwing error mode
    // may throw; the destructor would swallow it.
    file.Close();
}

std::uint32_t GetFileSizeByName(const char* name) {
    cFile file;
    // A missing file reports through OpenToRead and gives 0; the local cFile is closed by its
    // destructor on return.
    if (!file.OpenToRead(name)) return 0;
    return file.GetSize();
}

bool GetFileModifiedTime64(const char* name, std::int64_t& seconds) {
    if (!name || !*name || EndsWithSeparator(name)) return false;
    std::string path;
    if (!ResolveReadPath(name, path)) return false;
    return GetPathWriteTime(path.c_str(), seconds);
}

bool GetFileModifiedTime(const char* name, int& seconds) {
    std::int64_t wide = 0;
    bool found = GetFileModifiedTime64(name, wide);
    // Keeps the low 32 bits, reinterpreted as signed: 4294967301 (2^32 + 5) gives 5, and times
    // from 2^31 to 2^32 - 1 come out negative.
    seconds = found ? static_cast<int>(static_cast<std::uint32_t>(wide)) : 0;
    return found;
}

void SetFileModifiedTime(const char* name, int seconds) {
    std::string path;
    // Nothing is reported when the name is empty, names a folder or is found only in the read
    // folder.
    if (!ChangeablePath(name, path)) return;
    SetPathWriteTime(path.c_str(), seconds);
}

} // namespace QEL
