/*
 * Implements an HTTP client bound to one host that runs one request at a time, on the caller's
 * thread (SendRequest) or on its worker thread (SendRequestASync, GetFile, SendFile), plus the
 * table the script commands use. Each request builds settings from BaseSettings, authorization and
 * custom headers. OpenAndSend, QueryReply and ReadBody then fetch the reply into memory or, for a
 * download, into a DownloadTarget file. Uploads stream a multipart body. Stop clears connected_
 * and cancels canceller_ from any thread. The worker leaves response_, the status code, progress
 * and content type for callers to read.
 */
#include "net/http_connection.h"

#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "foundation/file.h"
#include "foundation/folders.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <unistd.h>

namespace QEL {
namespace {

constexpr const char* kBusyMessage =
    "Cannot send HTTP whilst an async request or download is still in progress, "
    "wait for GetHTTPResponseReady() or GetHTTPFileComplete() to return 1";
constexpr const char* kReadFailed = "Failed to received HTTP response.";
constexpr std::size_t kChunk = 20000;
// A reply's stated length sizes the buffer up front only this far; beyond it the buffer grows
// with what really arrives.
constexpr std::size_t kMaxUpFront = 16u << 20;
constexpr const char* kBoundary = "------------------AaB03x";
// Uploads are described by 32-bit sizes.
constexpr std::uint64_t kMaxUploadTotal = 0x7fffffffu;

bool HasLineBreak(const char* text) {
    // Either CR or LF counts; used to keep header keys and values on a single line.
    return std::strpbrk(text, "\r\n") != nullptr;
}

// Quotes, CR and LF cannot stand in a quoted part or file name; they go percent-encoded.
std::string QuotedName(const std::string& name) {
    // Example: the name a"b becomes a%22b; every other byte is copied unchanged.
    std::string out;
    for (char c : name) {
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

std::string MakeBoundary() {
    std::random_device device;
    char text[16];
    // Masked to 24 bits, so %06x always prints exactly six hex digits.
    std::snprintf(text, sizeof(text), "%06x", device() & 0xffffffu);
    return std::string("------------------") + text;
}

// Whether the file holds the text anywhere (read in chunks, overlapping by the text's length).
bool FileContains(const std::string& systemPath, const std::string& needle) {
    std::FILE* file = OpenFileUtf8(systemPath.c_str(), "rb");
    // A file that cannot be opened counts as not containing the text.
    if (!file) return false;
    std::string window;
    std::vector<char> chunk(1u << 16);
    bool found = false;
    for (;;) {
        const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), file);
        if (n == 0) break;
        window.append(chunk.data(), n);
        // The window keeps the last needle-length bytes of the previous read, so a match split
        // across two reads is still found. Example: with a 24-byte needle, 24 bytes carry over
        // into the next search.
        if (window.find(needle) != std::string::npos) {
            found = true;
            break;
        }
        if (window.size() > needle.size()) window.erase(0, window.size() - needle.size());
    }
    std::fclose(file);
    return found;
}

} // namespace

// A download goes to a temporary file beside its target and replaces the target only once the
// whole body has arrived, so a failure never leaves a half file in place of an older one.
struct cHTTPConnection::DownloadTarget {
    std::string path;
    std::string temporary;
    std::FILE* file = nullptr;
    bool failed = false;

    ~DownloadTarget() { Discard(); }

    bool Open(const std::string& scriptPath) {
        // A name with the raw: prefix is used as a system path; any other name is mapped into the
        // write folder.
        path = scriptPath.compare(0, 4, "raw:") == 0 ? RawSystemPath(scriptPath.c_str() + 4)
                                                     : MapToWriteFolder(scriptPath.c_str());
        // Missing parent folders are created first.
        if (!CreatePathRecursive(path.c_str())) return false;
        if (GetPathKind(path.c_str()) == 1) {
            ReportError(("Failed to open file for writing " + path).c_str());
            return false;
        }
        // A fresh name beside the target, created with the usual permissions.
        std::random_device device;
        std::string name;
        int fd = -1;
        // O_EXCL makes the open fail when the name exists, so an existing file is never reused or
        // truncated. Up to 8 random names are tried, and any error other than EEXIST stops the
        // attempts at once.
        for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
            char suffix[24];
            std::snprintf(suffix, sizeof(suffix), ".download-%08x", device());
            name = path + suffix;
            fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno != EEXIST) break;
        }
        if (fd >= 0) file = fdopen(fd, "wb");
        if (!file) {
            // fdopen failed: the descriptor is closed and the file just created is removed, so
            // nothing is left beside the target.
            if (fd >= 0) {
                close(fd);
                unlink(name.c_str());
            }
            ReportError(("Failed to open file for writing " + path).c_str());
            return false;
        }
        // Discard unlinks only a recorded temporary name, so the name is recorded only once the
        // file exists.
        temporary = name;
        MarkFolderListingStale();
        return true;
    }

    bool Write(const char* data, std::size_t count) {
        if (failed) return false;
        // The first short write latches failed and every later write is refused, so Commit never
        // renames a partial file over the target.
        if (std::fwrite(data, 1, count, file) != count) failed = true;
        return !failed;
    }

    bool Commit() {
        std::FILE* f = file;
        file = nullptr;
        // fclose can fail while flushing buffered data; that also counts as a failed download.
        if (std::fclose(f) != 0) failed = true;
        // rename replaces the target. On success the temporary name is cleared, so the
        // destructor's Discard leaves the new file alone.
        if (!failed && std::rename(temporary.c_str(), path.c_str()) == 0) {
            temporary.clear();
            return true;
        }
        failed = true;
        return false;
    }

    void Discard() {
        // Also runs from the destructor after Commit; with file null and the name cleared, it then
        // does nothing.
        if (file) std::fclose(file);
        file = nullptr;
        if (!temporary.empty()) unlink(temporary.c_str());
        temporary.clear();
    }
};

cHTTPConnection::cHTTPConnection() = default;

cHTTPConnection::~cHTTPConnection() {
    // The worker is stopped and joined before the headers are freed, because a running request
    // reads them.
    Stop();
    Join();
    headers_.DestroyWithItems();
}

bool cHTTPConnection::Connect(const char* host, int secure, const char* user, const char* password) {
    if (!host) return false;
    if (IsRunning()) {
        ReportWarning("Cannot make a new HTTP connection whilst an async request or download is still in "
                      "progress, wait for GetHTTPResponseReady() or GetHTTPFileComplete() to return 1");
        return false;
    }
    if (!HttpLibraryInit()) {
        ReportWarning("Failed to initialise internet handler");
        return false;
    }
    // Credentials are replaced on every call, even when the host is unchanged and the existing
    // connection is kept.
    user_ = user ? user : "";
    password_ = password ? password : "";
    // Same host and TLS mode: the existing state is reused without the host check or a timeout
    // refresh.
    if (hasConnection_ && host_ == host && secure_ == secure) return true;
    if (hasConnection_) Close();
    secure_ = secure;
    if (!HttpHostIsValid(host)) {
        ReportWarning((std::string("Failed to connect to connect to ") + host).c_str());
        return false;
    }
    // appliedTimeout_ is what BaseSettings gives to each request, and connectTimeout_ is copied
    // into it only here.
    appliedTimeout_ = connectTimeout_;
    // Stop, which Close also calls, cancels canceller_; Connect resets it before marking the
    // connection usable.
    canceller_.Reset();
    host_ = host;
    hasConnection_ = true;
    connected_.store(true);
    return true;
}

void cHTTPConnection::Stop() {
    // Clearing connected_ makes the worker's later steps return null without warnings. The shared
    // canceller carries the cancel to the request in progress.
    QELThread::Stop();
    connected_.store(false);
    canceller_.Cancel();
}

void cHTTPConnection::Close() {
    // Waits for the worker, so Close blocks until a running transfer has ended.
    Stop();
    Join();
    hasConnection_ = false;
    host_.clear();
}

void cHTTPConnection::AddHeader(const char* key, const char* value) {
    if (IsRunning()) {
        ReportWarning("Cannot change HTTP headers whilst an async request or download is still in progress, "
                      "wait for GetHTTPResponseReady() or GetHTTPFileComplete() to return 1");
        return;
    }
    if (!key) return;
    if (!value) value = "";
    // A line break would let the text add head lines of its own.
    if (HasLineBreak(key) || HasLineBreak(value)) {
        ReportWarning("Cannot set HTTP header, the key and value must not contain line breaks");
        return;
    }
    // Keys are unique in headers_, so adding an existing key replaces its value.
    HTTPHeader* header = headers_.FindByName(key);
    if (!header) {
        header = new HTTPHeader{key, ""};
        headers_.InsertByName(header, key);
    }
    header->value = value;
}

void cHTTPConnection::RemoveHeader(const char* key) {
    if (IsRunning()) {
        ReportWarning("Cannot change HTTP headers whilst an async request or download is still in progress, "
                      "wait for GetHTTPResponseReady() or GetHTTPFileComplete() to return 1");
        return;
    }
    if (!key) return;
    delete headers_.EraseByName(key);
}

void cHTTPConnection::ResetForStart() {
    // Clears the previous body, so GetResponseReady gives -1 instead of an old reply if the new
    // request yields nothing.
    response_.reset();
    SetProgress(0.0f);
    statusCode_.store(0);
}

char* cHTTPConnection::SendRequest(const char* serverPath, const char* postData) {
    if (!serverPath) return nullptr;
    if (IsRunning()) {
        ReportWarning(kBusyMessage);
        return nullptr;
    }
    // The connected_ check is left to BeginWork in SendRequestInternal, which gives its own
    // warning.
    serverPath_ = serverPath;
    postData_ = postData ? postData : "";
    uploadFile_.clear();
    download_ = false;
    // Runs on the calling thread, and the caller takes ownership of the released buffer.
    return SendRequestInternal().release();
}

bool cHTTPConnection::StartTransfer(const char* notConnected, const char* serverPath, const char* postData,
                                    const char* localFile, bool download) {
    if (!connected_.load()) {
        ReportWarning(notConnected);
        return false;
    }
    if (IsRunning()) {
        ReportWarning(kBusyMessage);
        return false;
    }
    ResetForStart();
    serverPath_ = serverPath ? serverPath : "";
    postData_ = postData ? postData : "";
    // localFile_ is replaced only for downloads; download_ decides whether it is used.
    if (download) localFile_ = localFile ? localFile : "";
    uploadFile_.clear();
    download_ = download;
    // All settings are written before Start, because Run reads them on the worker thread.
    Start();
    return true;
}

bool cHTTPConnection::SendRequestASync(const char* serverPath, const char* postData) {
    return StartTransfer(
        "Cannot send HTTP request as SetHTTPHost has not been called or failed to complete successfully",
        serverPath, postData, nullptr, false);
}

bool cHTTPConnection::GetFile(const char* serverPath, const char* localFile, const char* postData) {
    return StartTransfer(
        "Cannot send HTTP request as Connect() has not been called or failed to complete successfully",
        serverPath, postData, localFile, true);
}

bool cHTTPConnection::SendFile(const char* serverPath, const char* postData, const char* uploadFile) {
    if (!connected_.load()) {
        ReportError(
            "Cannot send HTTP file as Connect() has not been called or failed to complete successfully");
        return false;
    }
    if (IsRunning()) {
        ReportWarning(
            "Cannot send HTTP file whilst an async request or download is still in progress, wait for "
            "GetHTTPResponseReady() or GetHTTPFileComplete() to return 1");
        return false;
    }
    if (!uploadFile || !*uploadFile) {
        ReportError("Cannot send HTTP file, filename is empty");
        return false;
    }
    ResetForStart();
    serverPath_ = serverPath ? serverPath : "";
    localFile_.clear();
    postData_ = postData ? postData : "";
    uploadFile_ = uploadFile;
    download_ = false;
    Start();
    return true;
}

int cHTTPConnection::GetResponseReady() const {
    // 0 while the worker runs, 1 when a body was stored, -1 when none was. Before any request it
    // is -1.
    if (IsRunning()) return 0;
    return response_ ? 1 : -1;
}

const char* cHTTPConnection::GetResponse() const {
    if (IsRunning()) return nullptr;
    return response_.get();
}

const char* cHTTPConnection::GetContentType() {
    std::lock_guard<std::mutex> lock(contentTypeMutex_);
    // Copies under the lock into a second buffer, so the worker cannot change the text while the
    // caller reads it. The returned pointer is overwritten by the next call.
    std::memcpy(contentTypeCopy_, contentType_, sizeof(contentType_));
    return contentTypeCopy_;
}

unsigned cHTTPConnection::Run() {
    std::unique_ptr<char[]> result;
    // Reports may throw in a strict error mode; nothing may leave the worker.
    try {
        // A non-empty uploadFile_ selects an upload; SendRequestASync and GetFile clear it.
        result = uploadFile_.empty() ? SendRequestInternal() : SendFileInternal();
    } catch (...) {
        result.reset();
    }
    // Stored after the work has finished; the getters return it only once IsRunning is false.
    response_ = std::move(result);
    return 0;
}

HttpRequestSettings cHTTPConnection::BaseSettings() const {
    HttpRequestSettings s;
    s.host = host_;
    // A set port wins. Example: port_ 0 with secure_ 1 gives 443 with TLS, and port_ 0 with
    // secure_ 0 gives 80.
    s.port = port_ > 0 ? port_.load() : secure_ != 0 ? 443 : 80;
    s.tls = secure_ == 1;
    s.verifyName = verifyMode_ != 0;
    s.connectTimeoutMs = appliedTimeout_;
    s.path = serverPath_;
    return s;
}

void cHTTPConnection::AddAuthorization(HttpRequestSettings& s) const {
    if (user_.empty() && password_.empty()) return;
    const std::string pair = user_ + ":" + password_;
    // The encoded text is released with delete[]. A null result leaves the header without the
    // encoded part.
    char* encoded = STRINGTOBASE64_S_S(pair.c_str());
    s.headers.push_back(std::string("Authorization: Basic ") + (encoded ? encoded : ""));
    delete[] encoded;
}

void cHTTPConnection::AddCustomHeaders(HttpRequestSettings& s) {
    // Walks headers_ with the table's own First/Next cursor.
    for (HTTPHeader* h = headers_.First(); h; h = headers_.Next())
        s.headers.push_back(h->key + ": " + h->value);
}

void cHTTPConnection::ReportSendFailure(const HttpRequest& request) {
    std::string text = "Failed to send request with error " + std::to_string(request.GetErrorCode());
    if (!request.GetErrorText().empty()) text += ": " + request.GetErrorText();
    ReportWarning(text.c_str());
}

std::int64_t cHTTPConnection::QueryReply(const HttpRequest& request) {
    // The status code is stored first, so it can be read even when the body read fails.
    statusCode_.store(request.GetStatusCode());
    const std::int64_t length = request.GetContentLength();
    const std::string type = request.GetContentType();
    // A missing type, or one too long for the buffer, leaves the previous content type in place.
    if (!type.empty() && type.size() < sizeof(contentType_)) {
        std::lock_guard<std::mutex> lock(contentTypeMutex_);
        std::memcpy(contentType_, type.c_str(), type.size() + 1);
    }
    // An unknown or negative length becomes 0, which ReadBody treats as no size hint and no
    // progress steps.
    return length > 0 ? length : 0;
}

bool cHTTPConnection::BeginWork(const char* notConnected) {
    SetProgress(0.0f);
    statusCode_.store(0);
    // An empty path fails without a warning.
    if (serverPath_.empty()) return false;
    if (!connected_.load()) {
        ReportWarning(notConnected);
        return false;
    }
    return true;
}

bool cHTTPConnection::OpenAndSend(HttpRequest& request, const HttpRequestSettings& settings) {
    if (!request.Open(settings)) {
        // Once connected_ is false the failure follows a Stop, so no warning is raised.
        if (connected_.load()) ReportWarning("Failed to open HTTP request");
        return false;
    }
    if (!connected_.load()) return false;
    if (!request.Send()) {
        if (connected_.load()) ReportSendFailure(request);
        return false;
    }
    return true;
}

std::unique_ptr<char[]> cHTTPConnection::SendRequestInternal() {
    if (!BeginWork("Cannot send HTTP request as no host is set, or Close() has been called")) return nullptr;
    DownloadTarget target;
    if (download_ && !target.Open(localFile_)) {
        ReportWarning("Cannot download file, failed to open local file for writing.");
        return nullptr;
    }
    HttpRequestSettings s = BaseSettings();
    // Any non-empty post data makes the request a POST with a form content type; empty data makes
    // it not a POST.
    s.post = !postData_.empty();
    s.body = postData_.data();
    s.bodyLength = postData_.size();
    AddAuthorization(s);
    if (s.post) s.headers.emplace_back("Content-Type: application/x-www-form-urlencoded");
    AddCustomHeaders(s);

    HttpRequest request(canceller_);
    if (!OpenAndSend(request, s)) return nullptr;
    // connected_ is checked again after each blocking step, so a Stop during that step returns
    // null without further work.
    if (!connected_.load()) return nullptr;
    const std::int64_t length = QueryReply(request);
    if (!connected_.load()) return nullptr;
    return ReadBody(request, length, download_ ? &target : nullptr, true);
}

std::unique_ptr<char[]> cHTTPConnection::ReadBody(HttpRequest& request, std::int64_t contentLength,
                                                  DownloadTarget* target, bool countProgress) {
    std::unique_ptr<char[]> buffer;
    std::size_t capacity = 0;
    std::size_t total = 0;
    if (!target && contentLength > 0) {
        // A memory body is sized in advance from the stated length, capped at kMaxUpFront, plus
        // one byte for the terminator. Example: a 1000-byte reply gets 1001 bytes.
        capacity = static_cast<std::size_t>(std::min<std::int64_t>(contentLength, kMaxUpFront)) + 1;
        buffer.reset(new char[capacity]);
    }
    // thread_local gives each thread its own chunk, since a blocking request on one thread and a
    // worker on another may read at the same time.
    static thread_local char chunk[kChunk];
    for (;;) {
        const long n = request.Read(chunk, kChunk);
        if (n == 0) break;
        // kMaxMemoryBody caps only bodies kept in memory; file downloads have no cap in this loop.
        const bool tooLarge = !target && total + static_cast<std::size_t>(n > 0 ? n : 0) > kMaxMemoryBody;
        const bool writeFailed = n > 0 && target && !target->Write(chunk, static_cast<std::size_t>(n));
        if (n < 0 || tooLarge || writeFailed) {
            if (connected_.load()) ReportWarning(kReadFailed);
            return nullptr;
        }
        const std::size_t next = total + static_cast<std::size_t>(n);
        if (!target) {
            if (capacity <= next) {
                // Grows by at least a chunk, and geometrically so a long body is not copied over
                // and over.
                std::size_t grown = std::max(next + kChunk, std::min(capacity * 2, kMaxMemoryBody + 1));
                std::unique_ptr<char[]> larger(new char[grown]);
                if (total) std::memcpy(larger.get(), buffer.get(), total);
                buffer = std::move(larger);
                capacity = grown;
            }
            std::memcpy(buffer.get() + total, chunk, static_cast<std::size_t>(n));
        }
        total = next;
        // Example: 5000 bytes of a 20000-byte stated length gives 25.
        if (countProgress && contentLength > 0) {
            const float percent = static_cast<float>(total) * 100.0f / static_cast<float>(contentLength);
            SetProgress(std::min(percent, 100.0f));
        }
    }
    // Reaches 100 at the end even when the reply stated no length.
    SetProgress(100.0f);
    // A Stop that ended the read early gives null even though the loop ended on a zero read.
    if (!connected_.load()) return nullptr;
    if (target && !target->Commit()) {
        ReportWarning(kReadFailed);
        return nullptr;
    }
    if (!buffer) {
        buffer.reset(new char[1]);
        capacity = 1;
    }
    // A memory body is terminated after its last byte; capacity always exceeds total here. A
    // download instead returns a one-byte empty string as its success marker.
    buffer[target ? 0 : total] = 0;
    return buffer;
}

// ---- uploads -------------------------------------------------------------------------------------

namespace HttpUpload {

std::string FileNameOf(const std::string& uploadFile) {
    // Either separator counts. Example: "a/b\\c.zip" gives "c.zip".
    const std::size_t cut = uploadFile.find_last_of("/\\");
    return cut == std::string::npos ? uploadFile : uploadFile.substr(cut + 1);
}

std::string BuildPreamble(const std::string& postData, const std::string& uploadFile,
                          const std::string& boundary) {
    const std::string delimiter = "--" + boundary + "\r\n";
    std::string out;
    std::size_t start = 0;
    for (;;) {
        // postData is split on '&' into name=value pairs, and each value is copied as it is.
        // Example: "a=1&b=&c=3" yields parts for a and c, since b has an empty value.
        const std::size_t end = std::min(postData.find('&', start), postData.size());
        const std::string pair = postData.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        const std::string name = pair.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : pair.substr(equals + 1);
        if (!name.empty() && !value.empty()) {
            out += delimiter + "Content-Disposition: form-data; name=\"" + QuotedName(name) + "\"\r\n\r\n" +
                   value + "\r\n";
        }
        if (end >= postData.size()) break;
        start = end + 1;
    }
    // The file part always comes last, named "myfile", with the file's base name and a fixed
    // content type. The file's bytes follow it directly.
    out += delimiter + "Content-Disposition: form-data; name=\"myfile\"; filename=\"" +
           QuotedName(FileNameOf(uploadFile)) + "\"\r\nContent-Type: application/x-zip-compressed\r\n\r\n";
    return out;
}

std::string BuildClosing(const std::string& boundary) {
    // CRLF ends the file data, followed by the closing delimiter.
    return "\r\n--" + boundary + "--\r\n";
}

} // namespace HttpUpload

std::unique_ptr<char[]> cHTTPConnection::SendFileInternal() {
    if (!BeginWork("Cannot send HTTP file as no host is set, or Close() has been called")) return nullptr;
    cFile file;
    std::string systemPath;
    // Opened through cFile for reading. The system path is resolved separately for sizing and for
    // the boundary scan.
    if (!file.OpenToRead(uploadFile_.c_str()) || !ResolveReadPath(uploadFile_.c_str(), systemPath)) {
        ReportWarning("Cannot send HTTP file, failed to open file for reading");
        return nullptr;
    }
    std::error_code error;
    const std::uint64_t fileSize = std::filesystem::file_size(systemPath, error);
    if (error) {
        ReportWarning("Cannot send HTTP file, failed to open file for reading");
        return nullptr;
    }

    // Generated boundaries have the fixed one's length, so the total is known before choosing.
    std::string boundary = kBoundary;
    std::string preamble = HttpUpload::BuildPreamble(postData_, uploadFile_, boundary);
    std::string closing = HttpUpload::BuildClosing(boundary);
    // Example: a 300-byte preamble, a 10000-byte file and a 30-byte closing give a Content-Length
    // of 10330.
    const std::uint64_t totalLength = preamble.size() + fileSize + closing.size();
    if (totalLength > kMaxUploadTotal) {
        ReportWarning("Cannot send HTTP file, uploads must be smaller than 2GB");
        return nullptr;
    }
    // The boundary must not appear inside the body it delimits.
    if (postData_.find(boundary) != std::string::npos || FileContains(systemPath, boundary)) {
        // Random boundaries are drawn until one appears in neither the post data nor the file;
        // each attempt scans the file again.
        do {
            boundary = MakeBoundary();
        } while (postData_.find(boundary) != std::string::npos || FileContains(systemPath, boundary));
        // The rebuilt parts keep the sizes used for totalLength.
        preamble = HttpUpload::BuildPreamble(postData_, uploadFile_, boundary);
        closing = HttpUpload::BuildClosing(boundary);
    }

    HttpRequestSettings s = BaseSettings();
    s.post = true;
    // Streamed: the body is written piece by piece with request.Write after Send, not passed in
    // the settings.
    s.streamed = true;
    s.streamedLength = totalLength;
    s.referrer = "The Agent";
    s.headers.push_back("Content-Length: " + std::to_string(totalLength));
    AddAuthorization(s);
    AddCustomHeaders(s);
    s.headers.push_back("Content-Type: multipart/form-data; boundary=" + boundary);

    HttpRequest request(canceller_);
    if (!OpenAndSend(request, s)) return nullptr;
    if (!request.Write(preamble.data(), preamble.size())) {
        ReportWarningF("Failed to send initial data: %d", request.GetErrorCode());
        return nullptr;
    }
    std::uint64_t sent = preamble.size();
    static thread_local char chunk[kChunk];
    while (!file.IsEOF()) {
        // A Stop between chunks ends the loop, and the check after the loop reports the abort.
        if (IsStopRequested()) break;
        const int n = file.ReadData(chunk, kChunk);
        if (n > 0) {
            if (!request.Write(chunk, static_cast<std::size_t>(n))) {
                ReportWarningF("Failed to send file data: %d", request.GetErrorCode());
                return nullptr;
            }
            sent += static_cast<std::uint64_t>(n);
            SetProgress(static_cast<float>(sent) * 100.0f / static_cast<float>(totalLength));
        }
        // A read of zero or less ends the loop, as end of file does.
        if (n <= 0 || file.IsEOF()) break;
    }
    file.Close();
    if (IsStopRequested()) {
        ReportWarning("Could not upload file, upload aborted by user");
        return nullptr;
    }
    if (!request.Write(closing.data(), closing.size())) {
        ReportWarningF("Failed to send final data: %d", request.GetErrorCode());
        return nullptr;
    }
    if (!request.EndRequest()) {
        if (connected_.load()) ReportWarningF("Failed to close request: %d", request.GetErrorCode());
        return nullptr;
    }
    // Held just under 100 while the reply is read; ReadBody counts no progress here and sets 100
    // itself at the end.
    SetProgress(99.9f);
    if (!connected_.load()) return nullptr;
    const std::int64_t length = QueryReply(request);
    if (!connected_.load()) return nullptr;
    return ReadBody(request, length, nullptr, false);
}

// ---- the script's table --------------------------------------------------------------------------

IdTable<cHTTPConnection>& HttpConnectionTable() {
    // A function-local static, created on first use and shared by every script command.
    static IdTable<cHTTPConnection> table(32);
    return table;
}

void DeleteAllHttpConnections() {
    HttpConnectionTable().DestroyWithItems();
}

} // namespace QEL
