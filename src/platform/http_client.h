#pragma once
// HTTP and HTTPS requests over the system's HTTP library, in the pull form the engine's connection
// expects: open a request, send it (the whole body, or a body streamed in by Write), then query
// the reply's head and read its body in chunks. Redirects are followed (a bounded number, never
// from https to http); compressed replies arrive decoded; the system proxy settings apply.
//
// A request belongs to one connection's HttpCanceller: Cancel, from any thread, makes every call
// in progress or to come on the connection's requests fail, as closing a connection handle does.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace QEL {

// Starts the HTTP library once for the process; false when it could not be started.
bool HttpLibraryInit();
// Whether the text can stand as the host of an address (a name, IPv4 or bracketed IPv6).
bool HttpHostIsValid(const char* host);
// Tests only: a file of CA certificates that HTTPS checks trust in place of the system's; null or
// empty goes back to the system's.
void SetHttpTestCaFile(const char* path);

struct HttpRequestSettings {
    std::string host;
    int port = 80;
    bool tls = false;
    // Off accepts a certificate for another name; the chain is always checked.
    bool verifyName = true;
    long connectTimeoutMs = 6000;
    bool post = false;
    std::string path;
    std::string referrer;
    // "Name: value" lines; a later line replaces an earlier one of the same name (any case).
    std::vector<std::string> headers;
    // A body sent with Send; ignored when the body is streamed.
    const char* body = nullptr;
    std::size_t bodyLength = 0;
    // A body of this many bytes, given by Write after Send and ended by EndRequest.
    bool streamed = false;
    std::uint64_t streamedLength = 0;
};

class HttpRequest;

class HttpCanceller {
public:
    void Cancel();
    // Allows requests again (a new connection).
    void Reset();
    bool IsCancelled();

private:
    friend class HttpRequest;
    bool Register(HttpRequest* request);
    void Unregister(HttpRequest* request);

    std::mutex mutex_;
    bool cancelled_ = false;
    HttpRequest* current_ = nullptr;
};

class HttpRequest {
public:
    explicit HttpRequest(HttpCanceller& canceller);
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // Prepares the request; false when the library refuses it.
    bool Open(const HttpRequestSettings& settings);
    // Connects and sends the head and a whole body, then waits for the reply's head. With a
    // streamed body it returns once the server is ready for the body.
    bool Send();
    // Streamed body: the next bytes; false when they could not be sent.
    bool Write(const char* data, std::size_t count);
    // Ends a streamed body and waits for the reply's head.
    bool EndRequest();

    std::uint32_t GetStatusCode() const;
    // -1 when the reply gives none.
    std::int64_t GetContentLength() const;
    // Empty when the reply gives none.
    std::string GetContentType() const;

    // Bytes of the decoded body copied into buffer, 0 at its end, -1 on failure.
    long Read(char* buffer, std::size_t size);

    // The last failure: the library's code and its text.
    int GetErrorCode() const { return errorCode_; }
    const std::string& GetErrorText() const { return errorText_; }

    // Internal to the library's callbacks.
    struct Transfer;

private:
    friend class HttpCanceller;
    void Wake();
    // Runs the transfer until done() holds or it ends; false when it failed or was cancelled.
    template <class Done>
    bool Drive(Done done);
    void Fail(int code, const char* text);

    HttpCanceller& canceller_;
    Transfer* transfer_ = nullptr;
    int errorCode_ = 0;
    std::string errorText_;
};

} // namespace QEL
