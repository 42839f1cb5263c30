#pragma once
// Zip archives: archives written entry by entry (ZipFile, kept by ID) and whole-archive extraction,
// on the caller's thread or on the one background ZipExtracter. The container format and deflate
// come from minizip and zlib; entries are read raw and inflated here, so that the traditional
// cipher (zip_cipher.h) and the CRC check are ours.

#include "foundation/folders.h"
#include "foundation/id_table.h"
#include "foundation/qel_thread.h"

#include <atomic>
#include <string>

namespace QEL {

// An archive being written: the zip library's writer handle, null when it failed to open or is
// closed. Deleting it finishes the archive.
class ZipFile {
public:
    ZipFile() = default;
    ~ZipFile();
    ZipFile(const ZipFile&) = delete;
    ZipFile& operator=(const ZipFile&) = delete;

    // "raw:" plus an absolute path, or a script path in the write folder; missing folders are made
    // and an existing file is replaced. Reports "Failed to open zip file" when the library refuses.
    void Open(const char* path);
    // Level -1 (the library's default) to 9; a source with one of the stored extensions is stored.
    void AddEntry(const char* sourcePath, const char* name, int level);
    void Close();
    bool IsOpen() const { return handle_ != nullptr; }

private:
    void* handle_ = nullptr;
};

IdTable<ZipFile>& GetZipTable();
// Master reset: every archive is finished and deleted.
void CloseAllZipFiles();

// True when the source file's extension (from its last '.', compared in lower case) names a format
// that is already compressed, which is stored rather than deflated.
bool IsStoredZipExtension(const char* sourcePath);

// Where an extraction reads and writes, settled on the thread that starts it: the archive found by
// the read rules and the folders the targets are mapped into. A background extraction uses only
// these copies, so the script changing folders meanwhile moves nothing.
struct ZipExtractionPaths {
    std::string requested;     // the archive path as given
    std::string archive;       // its system path; empty when it was not found
    std::string destination;   // the destination folder as given
    WritePathSnapshot folders; // the write folder and the current folder at the start
};
ZipExtractionPaths ResolveZipExtraction(const char* path, const char* destination);

// Extracts every entry of the archive into the destination folder (script paths). progress and
// stopper serve the background form: progress goes 0, 1, then 2 + 98 * i / n per entry, then 100;
// a stop request ends the extraction between entries. True when it ran to the end.
bool ExtractZip(const ZipExtractionPaths& paths, const char* password, std::atomic<float>* progress = nullptr,
                const QELThread* stopper = nullptr);
bool ExtractZip(const char* path, const char* destination, const char* password);

// The one background extraction thread of the process.
class ZipExtracter : public QELThread {
public:
    ~ZipExtracter() override;
    unsigned Run() override;

    // Ignored while an extraction runs.
    void Begin(const char* path, const char* destination, const char* password);
    float GetProgress() const { return progress_.load(std::memory_order_relaxed); }

private:
    ZipExtractionPaths paths_;
    std::string password_;
    std::atomic<float> progress_{0.0f};
};

ZipExtracter& GetZipExtracter();
// Shutdown: a running extraction is cancelled and waited for.
void StopZipExtraction();

} // namespace QEL
