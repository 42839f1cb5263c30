#include "foundation/zip_archive.h"

#include "foundation/app_errors.h"
#include "foundation/file.h"
#include "foundation/folders.h"
#include "foundation/zip_cipher.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace QEL {
namespace {

// Both copy loops move data in blocks of this size and never hold a whole file.
constexpr unsigned kCopyBlock = 16000;
constexpr unsigned kMaxEntryName = 512;

// ---- the zip library's file callbacks: every stream through OpenFileUtf8 ----------------------

voidpf OpenStream(voidpf, const void* name, int mode) {
    const char* how = "rb";
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ) {
        how = "rb";
    } else if (mode & ZLIB_FILEFUNC_MODE_EXISTING) {
        how = "r+b";
    } else if (mode & ZLIB_FILEFUNC_MODE_CREATE) {
        how = "wb";
    }
    return name ? OpenFileUtf8(static_cast<const char*>(name), how) : nullptr;
}

uLong ReadStream(voidpf, voidpf stream, void* buffer, uLong size) {
    return static_cast<uLong>(std::fread(buffer, 1, size, static_cast<std::FILE*>(stream)));
}

uLong WriteStream(voidpf, voidpf stream, const void* buffer, uLong size) {
    return static_cast<uLong>(std::fwrite(buffer, 1, size, static_cast<std::FILE*>(stream)));
}

ZPOS64_T TellStream(voidpf, voidpf stream) {
    off_t at = ftello(static_cast<std::FILE*>(stream));
    return at < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(at);
}

long SeekStream(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    int whence = origin == ZLIB_FILEFUNC_SEEK_CUR   ? SEEK_CUR
                 : origin == ZLIB_FILEFUNC_SEEK_END ? SEEK_END
                                                    : SEEK_SET;
    if (offset > static_cast<ZPOS64_T>(LLONG_MAX)) return -1;
    return fseeko(static_cast<std::FILE*>(stream), static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}

int CloseStream(voidpf, voidpf stream) {
    return std::fclose(static_cast<std::FILE*>(stream));
}

int StreamError(voidpf, voidpf stream) {
    return std::ferror(static_cast<std::FILE*>(stream));
}

zlib_filefunc64_def FileFunctions() {
    zlib_filefunc64_def functions{};
    functions.zopen64_file = OpenStream;
    functions.zread_file = ReadStream;
    functions.zwrite_file = WriteStream;
    functions.ztell64_file = TellStream;
    functions.zseek64_file = SeekStream;
    functions.zclose_file = CloseStream;
    functions.zerror_file = StreamError;
    return functions;
}

// ---- extraction ---------------------------------------------------------------------------------

void SetProgress(std::atomic<float>* progress, float value) {
    if (progress) progress->store(value, std::memory_order_relaxed);
}

// Entry names that would leave the destination folder, or turn the target into an absolute or
// "raw:" path, are refused: the archive comes from outside and must not choose where files go.
bool IsSafeEntryName(const char* name) {
    if (name[0] == 0 || name[0] == '/' || name[0] == '\\') return false;
    if (std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') return false;
    if (strncasecmp(name, "raw:", 4) == 0) return false;
    const char* component = name;
    for (const char* p = name;; ++p) {
        if (*p == '/' || *p == '\\' || *p == 0) {
            if (p - component == 2 && component[0] == '.' && component[1] == '.') return false;
            if (*p == 0) break;
            component = p + 1;
        }
    }
    return true;
}

std::string TargetPath(const char* destination, const char* name) {
    std::string target = destination ? destination : "";
    std::replace(target.begin(), target.end(), '\\', '/');
    if (!target.empty() && target.back() != '/') target += '/';
    return target + name;
}

// One entry's raw bytes, decrypted and inflated as they are read, with the CRC of what came out.
class EntryReader {
public:
    EntryReader(unzFile archive, const unz_file_info64& info) : archive_(archive), info_(info) {}
    ~EntryReader() {
        if (inflating_) inflateEnd(&stream_);
    }

    // Decrypts the encryption header when there is one; false for a wrong password.
    bool Begin(const char* password, int method) {
        method_ = method;
        if (method_ == Z_DEFLATED) {
            if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) return false;
            inflating_ = true;
        }
        if (!(info_.flag & 1)) return true;
        cipher_ = std::make_unique<ZipCipher>(password);
        unsigned char header[ZipCipher::kHeaderSize];
        if (unzReadCurrentFile(archive_, header, sizeof header) != static_cast<int>(sizeof header))
            return false;
        cipher_->Decrypt(header, sizeof header);
        // Archives with a data descriptor (flag bit 3) check against the high byte of the DOS time.
        unsigned char check = (info_.flag & 8) ? static_cast<unsigned char>(info_.dosDate >> 8)
                                               : static_cast<unsigned char>(info_.crc >> 24);
        return header[ZipCipher::kHeaderSize - 1] == check;
    }

    // Up to capacity plain bytes; 0 at the end, -1 on a data error.
    int Read(unsigned char* out, unsigned capacity) {
        if (method_ != Z_DEFLATED) {
            int got = unzReadCurrentFile(archive_, out, capacity);
            if (got < 0) return -1;
            if (cipher_) cipher_->Decrypt(out, static_cast<size_t>(got));
            crc_ = crc32(crc_, out, static_cast<uInt>(got));
            return got;
        }
        stream_.next_out = out;
        stream_.avail_out = capacity;
        while (stream_.avail_out > 0 && !ended_) {
            if (stream_.avail_in == 0) {
                int got = unzReadCurrentFile(archive_, input_, sizeof input_);
                if (got < 0) return -1;
                if (got == 0) return -1; // the raw data ended before the deflate stream
                if (cipher_) cipher_->Decrypt(input_, static_cast<size_t>(got));
                stream_.next_in = input_;
                stream_.avail_in = static_cast<uInt>(got);
            }
            int result = inflate(&stream_, Z_NO_FLUSH);
            if (result == Z_STREAM_END) {
                ended_ = true;
            } else if (result != Z_OK) {
                return -1;
            }
        }
        unsigned produced = capacity - stream_.avail_out;
        crc_ = crc32(crc_, out, produced);
        // Data beyond the size the archive states is a damaged or hostile entry, not more file.
        written_ += produced;
        if (written_ > info_.uncompressed_size) return -1;
        return static_cast<int>(produced);
    }

    bool CrcMatches() const { return crc_ == info_.crc; }

private:
    unzFile archive_;
    const unz_file_info64& info_;
    int method_ = 0;
    std::unique_ptr<ZipCipher> cipher_;
    z_stream stream_{};
    bool inflating_ = false;
    bool ended_ = false;
    ZPOS64_T written_ = 0;
    uLong crc_ = crc32(0, nullptr, 0);
    unsigned char input_[kCopyBlock];
};

// Extracts the archive's current entry. Failures are reported here; the loop goes on either way.
void ExtractEntry(unzFile archive, const ZipExtractionPaths& paths, const char* password) {
    unz_file_info64 info{};
    char name[kMaxEntryName];
    if (unzGetCurrentFileInfo64(archive, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) return;
    // The library leaves a name that fills the buffer unterminated.
    name[sizeof name - 1] = 0;
    if (!IsSafeEntryName(name)) {
        ReportErrorF("Failed to extract zip file - Refused entry name: %s", name);
        return;
    }
    // Entries are opened raw: the library's own decryption is unusable, so decryption, inflating
    // and the CRC check happen in EntryReader.
    int method = 0;
    int level = 0;
    if (unzOpenCurrentFile2(archive, &method, &level, 1) != UNZ_OK) {
        unzCloseCurrentFile(archive);
        return;
    }
    if ((method != 0 && method != Z_DEFLATED) || ((info.flag & 1) && (!password || !*password))) {
        unzCloseCurrentFile(archive);
        return;
    }
    std::string target = TargetPath(paths.destination.c_str(), name);
    if (target.back() == '/') {
        unzCloseCurrentFile(archive);
        return;
    }
    // Written as the absolute path it names with the folders of the start.
    target = "raw:" + (std::strncmp(target.c_str(), "raw:", 4) == 0
                           ? RawSystemPath(target.c_str() + 4)
                           : MapToWriteFolder(target.c_str(), paths.folders));
    EntryReader reader(archive, info);
    if (!reader.Begin(password, method)) {
        ReportErrorF("Failed to extract zip file - Wrong password for entry: %s", name);
        unzCloseCurrentFile(archive);
        return;
    }
    cFile out;
    if (!out.OpenToWrite(target.c_str())) {
        ReportError("Failed to extract zip file - Could not write extracted file");
        unzCloseCurrentFile(archive);
        return;
    }
    std::vector<unsigned char> buffer(kCopyBlock);
    bool good = true;
    for (;;) {
        int got = reader.Read(buffer.data(), kCopyBlock);
        if (got < 0) {
            good = false;
            break;
        }
        if (got == 0) break;
        out.WriteData(reinterpret_cast<const char*>(buffer.data()), static_cast<std::uint32_t>(got));
    }
    out.Close();
    unzCloseCurrentFile(archive);
    // A damaged entry or a wrong password that passed the one-byte check leaves no bad file behind.
    if (!good || !reader.CrcMatches()) {
        ReportErrorF("Failed to extract zip file - Data error in entry: %s", name);
        DeleteFile(target.c_str());
    }
}

} // namespace

// ---- writing ----------------------------------------------------------------------------------

ZipFile::~ZipFile() {
    Close();
}

void ZipFile::Open(const char* path) {
    Close();
    if (!path) path = "";
    std::string system =
        std::strncmp(path, "raw:", 4) == 0 ? RawSystemPath(path + 4) : MapToWriteFolder(path);
    if (!CreatePathRecursive(system.c_str())) return;
    zlib_filefunc64_def functions = FileFunctions();
    handle_ = zipOpen2_64(system.c_str(), APPEND_STATUS_CREATE, nullptr, &functions);
    if (!handle_) ReportError("Failed to open zip file");
}

bool IsStoredZipExtension(const char* sourcePath) {
    static const char* const kStored[] = {".mp3", ".m4a",  ".jpg", ".png", ".gif", ".wav", ".ogg",
                                          ".mpg", ".mpeg", ".mp4", ".m4v", ".dat", ".zip"};
    const char* dot = sourcePath ? std::strrchr(sourcePath, '.') : nullptr;
    if (!dot) return false;
    for (const char* extension : kStored) {
        if (strcasecmp(dot, extension) == 0) return true;
    }
    return false;
}

void ZipFile::AddEntry(const char* sourcePath, const char* name, int level) {
    level = std::clamp(level, -1, 9);
    if (IsStoredZipExtension(sourcePath)) level = 0;
    if (!handle_) {
        ReportError("Failed to add item to zip file, zip file has not been created");
        return;
    }
    cFile source;
    if (!source.OpenToRead(sourcePath)) {
        ReportError("Failed to add item to zip file, item could not be opened for reading");
        return;
    }
    // No time stamp: with dosDate 0 the library converts tmz_date, and a month of -1 makes both
    // the date and the time fields 0.
    zip_fileinfo info{};
    info.tmz_date.tm_mon = static_cast<uInt>(-1);
    if (zipOpenNewFileInZip64(handle_, name ? name : "", &info, nullptr, 0, nullptr, 0, nullptr,
                              level == 0 ? 0 : Z_DEFLATED, level, 0) != ZIP_OK) {
        ReportError("Failed to add item to zip file, item could not be opened for reading");
    }
    std::vector<char> buffer(kCopyBlock);
    for (;;) {
        int got = source.ReadData(buffer.data(), kCopyBlock);
        if (got <= 0) {
            // Nothing read before the end of the file is a read error: the entry ends here.
            if (!source.IsEOF()) ReportError("Failed to add item to zip file, item could not be read");
            break;
        }
        if (zipWriteInFileInZip(handle_, buffer.data(), static_cast<unsigned>(got)) != ZIP_OK) {
            ReportError("Failed to write data stream to zip file");
            break;
        }
    }
    source.Close();
    zipCloseFileInZip(handle_);
}

void ZipFile::Close() {
    if (!handle_) return;
    zipClose(handle_, nullptr);
    handle_ = nullptr;
}

IdTable<ZipFile>& GetZipTable() {
    static IdTable<ZipFile> table(16);
    return table;
}

void CloseAllZipFiles() {
    GetZipTable().DestroyWithItems();
}

// ---- extraction ---------------------------------------------------------------------------------

ZipExtractionPaths ResolveZipExtraction(const char* path, const char* destination) {
    ZipExtractionPaths paths;
    paths.requested = path ? path : "";
    if (!ResolveReadPath(paths.requested.c_str(), paths.archive)) paths.archive.clear();
    paths.destination = destination ? destination : "";
    paths.folders = TakeWritePathSnapshot();
    return paths;
}

bool ExtractZip(const char* path, const char* destination, const char* password) {
    return ExtractZip(ResolveZipExtraction(path, destination), password);
}

bool ExtractZip(const ZipExtractionPaths& paths, const char* password, std::atomic<float>* progress,
                const QELThread* stopper) {
    SetProgress(progress, 0.0f);
    const std::string& resolved = paths.archive;
    if (resolved.empty()) {
        ReportErrorF("Failed to extract zip file - Could not find file at path: %s", paths.requested.c_str());
        return false;
    }
    if (stopper && stopper->IsStopRequested()) return false;
    SetProgress(progress, 1.0f);
    zlib_filefunc64_def functions = FileFunctions();
    unzFile archive = unzOpen2_64(resolved.c_str(), &functions);
    if (!archive) {
        ReportError(("Failed to extract zip file - Could not open the zip file: " + resolved).c_str());
        return false;
    }
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(archive, &global) != UNZ_OK) {
        ReportError("Failed to extract zip file - File may be corrupt");
        unzClose(archive);
        return false;
    }
    const ZPOS64_T count = global.number_entry;
    // An archive without entries has no first entry to move to.
    if (count > 0 && unzGoToFirstFile(archive) != UNZ_OK) {
        ReportError("Failed to extract zip file - File may be corrupt");
        unzClose(archive);
        return false;
    }
    for (ZPOS64_T i = 0; i < count; ++i) {
        SetProgress(progress, static_cast<float>(i) / static_cast<float>(count) * 98.0f + 2.0f);
        ExtractEntry(archive, paths, password);
        if (i + 1 < count && unzGoToNextFile(archive) != UNZ_OK) {
            ReportError("Failed to extract zip file - Error moving to the next zip entry");
            break;
        }
        if (stopper && stopper->IsStopRequested()) {
            unzClose(archive);
            return false;
        }
    }
    unzClose(archive);
    SetProgress(progress, 100.0f);
    return true;
}

ZipExtracter::~ZipExtracter() {
    Stop();
    Join();
}

void ZipExtracter::Begin(const char* path, const char* destination, const char* password) {
    if (IsRunning()) return;
    // The previous thread has ended its body; join it before its strings change.
    Join();
    paths_ = ResolveZipExtraction(path, destination);
    password_ = password ? password : "";
    progress_.store(0.0f, std::memory_order_relaxed);
    Start();
}

unsigned ZipExtracter::Run() {
    if (paths_.requested.empty()) return 0;
    ExtractZip(paths_, password_.empty() ? nullptr : password_.c_str(), &progress_, this);
    paths_.requested.clear();
    return 0;
}

ZipExtracter& GetZipExtracter() {
    static ZipExtracter extracter;
    return extracter;
}

void StopZipExtraction() {
    ZipExtracter& extracter = GetZipExtracter();
    extracter.Stop();
    extracter.Join();
}

} // namespace QEL
