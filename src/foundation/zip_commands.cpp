// Script commands over zip archives. Messages built by concatenation print IDs as unsigned
// decimals.
#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "foundation/zip_archive.h"

#include <string>

namespace QEL {
namespace {

ZipFile* ZipFor(int id, const char* before) {
    ZipFile* zip = GetZipTable().Find(static_cast<std::uint32_t>(id));
    if (!zip) ReportErrorWithId(before, id, " - ID does not exist");
    return zip;
}

} // namespace

int CREATEZIP_L_S(const char* path) {
    const std::uint32_t id = GetZipTable().FindFreeId(IdTableBase::kHighestAutomaticId);
    if (id == 0) {
        ReportError("Failed to create zip file - No free IDs found");
        return 0;
    }
    CREATEZIP_0_L_S(static_cast<int>(id), path);
    return static_cast<int>(id);
}

void CREATEZIP_0_L_S(int id, const char* path) {
    if (GetZipTable().Find(static_cast<std::uint32_t>(id))) {
        ReportErrorWithId("Failed to create zip file ", id, " - ID already exists");
        return;
    }
    // A failed open still takes the ID, with no archive behind it, until it is closed. The table
    // takes the object first: a report that throws (error mode 2) leaves it there, not lost.
    ZipFile* zip = new ZipFile();
    GetZipTable().Insert(zip, static_cast<std::uint32_t>(id));
    zip->Open(path);
}

void ADDZIPENTRY_0_L_S_S(int id, const char* sourcePath, const char* name) {
    if (ZipFile* zip = ZipFor(id, "Failed to add zip file entry to ID ")) zip->AddEntry(sourcePath, name, -1);
}

void CLOSEZIP_0_L(int id) {
    if (!ZipFor(id, "Failed to close zip file ")) return;
    delete GetZipTable().Erase(static_cast<std::uint32_t>(id));
}

void EXTRACTZIP_0_S_S(const char* path, const char* destination) {
    ExtractZip(path, destination, nullptr);
}

void EXTRACTZIP_0_S_S_S(const char* path, const char* destination, const char* password) {
    ExtractZip(path, destination, password);
}

void EXTRACTZIPASYNC_0_S_S_S(const char* path, const char* destination, const char* password) {
    GetZipExtracter().Begin(path, destination, password);
}

void CANCELZIPEXTRACT_0_0() {
    GetZipExtracter().Stop();
}

int GETZIPEXTRACTCOMPLETE_L_0() {
    return GetZipExtracter().IsRunning() ? 0 : 1;
}

float GETZIPEXTRACTPROGRESS_F_0() {
    return GetZipExtracter().GetProgress();
}

} // namespace QEL
