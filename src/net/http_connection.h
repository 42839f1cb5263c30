#pragma once
// cHTTPConnection: the engine's HTTP and HTTPS client. One host at a time (port 80, or 443 when
// secure is non-zero; secure 1 alone asks for TLS), one request at a time: a synchronous request
// on the caller's thread, or an asynchronous request, download or multipart upload on the
// connection's worker thread, which the script polls.
//
// While the worker runs only the polls, Close and the destructor act; everything that would change
// what the worker reads refuses with a warning. The worker publishes the response before its
// running flag clears, so a poll that sees the worker ended sees the final response.

#include "foundation/id_table.h"
#include "foundation/qel_thread.h"
#include "platform/http_client.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace QEL {

struct HTTPHeader {
    std::string key;
    std::string value;
};

class cHTTPConnection : public QELThread {
public:
    // Bodies kept in memory larger than this fail as a failed read would.
    static constexpr std::size_t kMaxMemoryBody = 100000000;

    cHTTPConnection();
    ~cHTTPConnection() override;

    bool Connect(const char* host, int secure, const char* user, const char* password);
    void Close();
    void Stop() override;
    void SetTimeout(int ms) { connectTimeout_ = ms < 0 ? 0 : ms; }
    void SetVerifyCertificate(int mode) { verifyMode_ = mode; }
    // A port other than 80 or 443 for the engine's own servers (0: by the secure value); applies
    // to the next request.
    void SetPort(int port) { port_ = port; }
    void AddHeader(const char* key, const char* value);
    void RemoveHeader(const char* key);

    // The body as a new[] text the caller frees with delete[], or null.
    char* SendRequest(const char* serverPath, const char* postData);
    bool SendRequestASync(const char* serverPath, const char* postData);
    bool GetFile(const char* serverPath, const char* localFile, const char* postData);
    bool SendFile(const char* serverPath, const char* postData, const char* uploadFile);

    int GetResponseReady() const;
    // The held response (not a copy), or null; null while the worker runs.
    const char* GetResponse() const;
    bool GetFileComplete() const { return !IsRunning(); }
    float GetProgress() const { return progress_.load(std::memory_order_relaxed); }
    std::uint32_t GetStatusCode() const { return statusCode_.load(std::memory_order_relaxed); }
    // Never null; valid until the next call on this thread.
    const char* GetContentType();

    unsigned Run() override;

private:
    struct DownloadTarget;
    std::unique_ptr<char[]> SendRequestInternal();
    std::unique_ptr<char[]> SendFileInternal();
    // Progress and status back to 0; false (with the warning when not connected) when there is
    // nothing to send.
    bool BeginWork(const char* notConnected);
    // Opens the request and sends its head (and a whole body); false after reporting a failure.
    bool OpenAndSend(HttpRequest& request, const HttpRequestSettings& settings);
    HttpRequestSettings BaseSettings() const;
    void AddAuthorization(HttpRequestSettings& settings) const;
    void AddCustomHeaders(HttpRequestSettings& settings);
    // Status code, Content-Length (0 when none) and Content-Type of the reply.
    std::int64_t QueryReply(const HttpRequest& request);
    std::unique_ptr<char[]> ReadBody(HttpRequest& request, std::int64_t contentLength, DownloadTarget* target,
                                     bool countProgress);
    void ReportSendFailure(const HttpRequest& request);
    void ResetForStart();
    // The checks and set-up shared by the asynchronous request and the download.
    bool StartTransfer(const char* notConnected, const char* serverPath, const char* postData,
                       const char* localFile, bool download);
    void SetProgress(float value) { progress_.store(value, std::memory_order_relaxed); }

    HttpCanceller canceller_;
    bool hasConnection_ = false;
    std::string host_;
    int secure_ = 0;
    std::atomic<bool> connected_{false};
    // The script may change these while a worker runs; they apply to the next connection or request.
    std::atomic<int> connectTimeout_{6000};
    int appliedTimeout_ = 6000;
    std::atomic<int> verifyMode_{1};
    std::atomic<int> port_{0};
    std::unique_ptr<char[]> response_;
    std::atomic<float> progress_{0.0f};
    std::atomic<std::uint32_t> statusCode_{0};
    std::mutex contentTypeMutex_;
    char contentType_[150] = {};
    char contentTypeCopy_[150] = {};
    bool download_ = false;
    std::string serverPath_;
    std::string localFile_;
    std::string uploadFile_;
    std::string postData_;
    std::string user_;
    std::string password_;
    IdTable<HTTPHeader> headers_{1024};
};

// The script's connection table (commands) and the master reset's delete-all.
IdTable<cHTTPConnection>& HttpConnectionTable();
void DeleteAllHttpConnections();

// Multipart upload body pieces, exposed for tests.
namespace HttpUpload {
// The name=value pairs of post data that add a part.
std::string BuildPreamble(const std::string& postData, const std::string& uploadFile,
                          const std::string& boundary);
std::string BuildClosing(const std::string& boundary);
// The file name sent for an upload path: after the last slash or backslash.
std::string FileNameOf(const std::string& uploadFile);
} // namespace HttpUpload

} // namespace QEL
