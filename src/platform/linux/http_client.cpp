// HTTP requests over libcurl's multi interface, turned into pull calls: the write callback fills a
// bounded queue that Read drains (pausing the transfer while it is full), and the read callback
// takes streamed body bytes that Write queues (pausing the transfer while it is empty).
#include "platform/http_client.h"

#include "platform/system_library.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <strings.h>

namespace QEL {
namespace {

// libcurl, opened by the first request instead of linked: with TLS, Kerberos, LDAP, SSH and the
// rest it brings two dozen libraries that a program making no request would map at start-up.
#define QEL_CURL_FUNCTIONS(X)                                                                                \
    X(curl_easy_cleanup)                                                                                     \
    X(curl_easy_getinfo)                                                                                     \
    X(curl_easy_init)                                                                                        \
    X(curl_easy_pause)                                                                                       \
    X(curl_easy_setopt)                                                                                      \
    X(curl_easy_strerror)                                                                                    \
    X(curl_global_init)                                                                                      \
    X(curl_multi_add_handle)                                                                                 \
    X(curl_multi_cleanup)                                                                                    \
    X(curl_multi_info_read)                                                                                  \
    X(curl_multi_init)                                                                                       \
    X(curl_multi_perform)                                                                                    \
    X(curl_multi_poll)                                                                                       \
    X(curl_multi_remove_handle)                                                                              \
    X(curl_multi_strerror)                                                                                   \
    X(curl_multi_wakeup)                                                                                     \
    X(curl_slist_append)                                                                                     \
    X(curl_slist_free_all)                                                                                   \
    X(curl_url)                                                                                              \
    X(curl_url_cleanup)                                                                                      \
    X(curl_url_set)

// One pointer per function in the list above, typed with decltype of libcurl's own declaration so
// that each call is checked against the header's signature; all stay null until OpenCurl resolves
// them.
struct CurlFunctions {
#define QEL_CURL_POINTER(function) decltype(&::function) function = nullptr;
    QEL_CURL_FUNCTIONS(QEL_CURL_POINTER)
#undef QEL_CURL_POINTER
};

// Called only after LoadCurl returned true.
CurlFunctions libcurl;

// The && stops resolving at the first name that is missing. On any miss the whole table is reset,
// so no half-filled set of pointers stays behind.
bool OpenCurl() {
    void* library = OpenSystemLibrary("libcurl.so.4");
    bool found = true;
#define QEL_CURL_RESOLVE(function)                                                                           \
    found = found && ResolveSystemFunction(library, #function, libcurl.function);
    QEL_CURL_FUNCTIONS(QEL_CURL_RESOLVE)
#undef QEL_CURL_RESOLVE
    if (!found) libcurl = CurlFunctions{};
    return found;
}

bool LoadCurl() {
    // A function-local static runs OpenCurl once, on the first call from any thread; a failure is
    // remembered and never retried.
    static const bool loaded = OpenCurl();
    return loaded;
}

// Body bytes held between the library and Read before the transfer pauses.
constexpr std::size_t kMaxQueued = 1u << 20;
// Given to libcurl as its receive buffer size, so one OnBody call brings at most this many bytes.
constexpr long kReceiveBufferSize = 256 * 1024;
// Passed as CURLOPT_MAXREDIRS.
constexpr long kMaxRedirects = 10;

std::mutex gInitMutex;
// Guarded by gInitMutex. It stays false after a failed curl_global_init, so the next
// HttpLibraryInit tries again.
bool gInitDone = false;
std::mutex gCaMutex;
// An empty path leaves libcurl's default CA store in use; otherwise Open passes it as
// CURLOPT_CAINFO. It is read only through TestCaFile, which returns a copy taken under gCaMutex.
std::string gTestCaFile;

std::string TestCaFile() {
    std::lock_guard<std::mutex> lock(gCaMutex);
    return gTestCaFile;
}

// Compares only the names before the first colon, ignoring case. A line without a colon never
// matches. Example: "Expect:" and "expect: 100" both have their colon at index 6, so they match;
// "Host:" and "Expect:" fail at once because their colons sit at different places.
bool SameHeaderName(const std::string& a, const std::string& b) {
    const std::size_t ca = a.find(':');
    const std::size_t cb = b.find(':');
    if (ca == std::string::npos || ca != cb) return false;
    return strncasecmp(a.data(), b.data(), ca) == 0;
}

} // namespace

// State shared by the three callbacks, which libcurl calls from inside curl_multi_perform in
// Drive, and by the pull methods that read and refill it between those calls.
struct HttpRequest::Transfer {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headers = nullptr;
    bool added = false;
    bool done = false;
    // Meaningful only once done is set; it holds the result carried by the CURLMSG_DONE message.
    CURLcode result = CURLE_OK;
    bool headReceived = false;
    bool sawLocation = false;
    // libcurl writes a text for the failing step here; an empty first character means there is no
    // text, and Drive then falls back to curl_easy_strerror.
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // Bytes before inPos have already gone to Read. OnBody empties the vector only once all of it
    // has been read.
    std::vector<char> in;
    std::size_t inPos = 0;
    bool receivePaused = false;

    bool streamed = false;
    // A copy of the chunk from the last Write; outPos counts the bytes OnSendBody has handed to
    // libcurl.
    std::vector<char> out;
    std::size_t outPos = 0;
    bool outFinished = false;
    bool sendPaused = false;
    // Set on the first read-callback call, which tells Send that libcurl is ready to take body
    // bytes.
    bool bodyWanted = false;

    std::size_t Queued() const { return in.size() - inPos; }
};

namespace {

// The final reply's head is in when a head ends whose status the library will not follow (a
// redirect is a 3xx status with a Location line).
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    // A status line starts a new reply, so a Location seen in an earlier reply of a redirect chain
    // is forgotten.
    auto* t = static_cast<HttpRequest::Transfer*>(user);
    const size_t n = size * count;
    if (n >= 5 && std::strncmp(data, "HTTP/", 5) == 0) {
        t->sawLocation = false;
    } else if (n >= 9 && strncasecmp(data, "location:", 9) == 0) {
        t->sawLocation = true;
    } else if (n <= 2 && (n == 0 || data[0] == '\r' || data[0] == '\n')) {
        long code = 0;
        libcurl.curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
        const bool followed = code >= 300 && code < 400 && code != 304 && t->sawLocation;
        if (code >= 200 && !followed) t->headReceived = true;
    }
    return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<HttpRequest::Transfer*>(user);
    const size_t n = size * count;
    // Body bytes only ever follow the final head.
    t->headReceived = true;
    // The limit is checked before appending, so the queue can pass kMaxQueued by one delivery.
    // After a pause libcurl delivers the same data again once Read resumes the transfer, so
    // nothing is lost.
    if (t->Queued() >= kMaxQueued) {
        t->receivePaused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    // Resetting only when fully drained lets a partly read queue keep its consumed prefix, while a
    // drained one does not grow across deliveries.
    if (t->inPos == t->in.size()) {
        t->in.clear();
        t->inPos = 0;
    }
    t->in.insert(t->in.end(), data, data + n);
    return n;
}

// Copies as much of the current chunk as fits in libcurl's buffer. With nothing left it pauses
// until Write or EndRequest resumes the transfer, or, after EndRequest, returns 0 to end the body.
size_t OnSendBody(char* buffer, size_t size, size_t count, void* user) {
    auto* t = static_cast<HttpRequest::Transfer*>(user);
    t->bodyWanted = true;
    const size_t left = t->out.size() - t->outPos;
    if (left == 0) {
        if (t->outFinished) return 0;
        t->sendPaused = true;
        return CURL_READFUNC_PAUSE;
    }
    const size_t n = std::min(left, size * count);
    std::memcpy(buffer, t->out.data() + t->outPos, n);
    t->outPos += n;
    return n;
}

} // namespace

bool HttpLibraryInit() {
    std::lock_guard<std::mutex> lock(gInitMutex);
    if (!gInitDone) gInitDone = LoadCurl() && libcurl.curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return gInitDone;
}

bool HttpHostIsValid(const char* host) {
    if (!host || !*host) return false;
    // The whole text must be the host: no user, port, path, query or fragment smuggled in. Only
    // a bracketed IPv6 address holds a colon.
    const bool bracketed = host[0] == '[';
    if (std::strpbrk(host, bracketed ? "/?#@\\" : "/?#@\\:")) return false;
    if (bracketed && host[std::strlen(host) - 1] != ']') return false;
    // The check needs libcurl's URL parser, so while the library cannot be loaded every host is
    // rejected.
    if (!HttpLibraryInit()) return false;
    CURLU* url = libcurl.curl_url();
    if (!url) return false;
    const std::string text = std::string("http://") + host + "/";
    const bool ok = libcurl.curl_url_set(url, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK;
    libcurl.curl_url_cleanup(url);
    return ok;
}

void SetHttpTestCaFile(const char* path) {
    std::lock_guard<std::mutex> lock(gCaMutex);
    // A null path clears the file and restores the default store.
    gTestCaFile = path ? path : "";
}

void HttpCanceller::Cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    // Waking the request breaks its curl_multi_poll wait, so Drive sees the flag at once instead
    // of after up to 1000 ms.
    if (current_) current_->Wake();
}

void HttpCanceller::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The flag stays set until Reset; while it is set, Register refuses every new request.
    cancelled_ = false;
}

bool HttpCanceller::IsCancelled() {
    std::lock_guard<std::mutex> lock(mutex_);
    return cancelled_;
}

bool HttpCanceller::Register(HttpRequest* request) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (cancelled_) return false;
    // Only one request is tracked, and a later registration replaces the earlier one.
    current_ = request;
    return true;
}

void HttpCanceller::Unregister(HttpRequest* request) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the request still registered is cleared, so an older request being destroyed leaves a
    // newer registration in place.
    if (current_ == request) current_ = nullptr;
}

HttpRequest::HttpRequest(HttpCanceller& canceller) : canceller_(canceller) {}

HttpRequest::~HttpRequest() {
    // Unregistering first, under the canceller's mutex, keeps Cancel from calling Wake on a
    // request that is being torn down. The easy handle leaves the multi handle before either is
    // cleaned up, and the header list is freed only after the easy handle that used it.
    canceller_.Unregister(this);
    if (!transfer_) return;
    if (transfer_->added) libcurl.curl_multi_remove_handle(transfer_->multi, transfer_->easy);
    if (transfer_->easy) libcurl.curl_easy_cleanup(transfer_->easy);
    if (transfer_->multi) libcurl.curl_multi_cleanup(transfer_->multi);
    libcurl.curl_slist_free_all(transfer_->headers);
    delete transfer_;
}

void HttpRequest::Wake() {
    if (transfer_ && transfer_->multi) libcurl.curl_multi_wakeup(transfer_->multi);
}

void HttpRequest::Fail(int code, const char* text) {
    errorCode_ = code;
    errorText_ = text ? text : "";
}

bool HttpRequest::Open(const HttpRequestSettings& s) {
    // Open succeeds at most once per request. After a failure, transfer_ keeps whatever was
    // created, so the destructor frees it.
    if (transfer_) return false;
    if (!HttpLibraryInit()) {
        Fail(CURLE_FAILED_INIT, "The HTTP library could not be loaded");
        return false;
    }
    auto* t = new Transfer();
    transfer_ = t;
    t->easy = libcurl.curl_easy_init();
    t->multi = libcurl.curl_multi_init();
    if (!t->easy || !t->multi) {
        Fail(CURLE_FAILED_INIT, libcurl.curl_easy_strerror(CURLE_FAILED_INIT));
        return false;
    }
    if (!canceller_.Register(this)) {
        Fail(CURLE_ABORTED_BY_CALLBACK, "The connection was closed");
        return false;
    }
    CURL* e = t->easy;
    std::string url = std::string(s.tls ? "https://" : "http://") + s.host + ":" + std::to_string(s.port);
    if (s.path.empty() || s.path[0] != '/') url += '/';
    url += s.path;

    // "Expect: 100-continue" is never sent (the body goes at once); a later line of a name replaces an
    // earlier one.
    std::vector<std::string> lines{"Expect:"};
    // Example: the headers "Accept: a" and "accept: b" leave only "accept: b". A caller's own
    // Expect line would replace the empty one.
    for (const std::string& line : s.headers) {
        auto same = [&line](const std::string& other) { return SameHeaderName(line, other); };
        lines.erase(std::remove_if(lines.begin(), lines.end(), same), lines.end());
        lines.push_back(line);
    }
    for (const std::string& line : lines) {
        curl_slist* next = libcurl.curl_slist_append(t->headers, line.c_str());
        if (!next) {
            Fail(CURLE_OUT_OF_MEMORY, libcurl.curl_easy_strerror(CURLE_OUT_OF_MEMORY));
            return false;
        }
        t->headers = next;
    }

    CURLcode r = CURLE_OK;
    // Keeps the first failing code; later options are still set, but their results are ignored.
    auto set = [&r](CURLcode code) {
        if (r == CURLE_OK) r = code;
    };
    set(libcurl.curl_easy_setopt(e, CURLOPT_URL, url.c_str()));
    set(libcurl.curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L));
    set(libcurl.curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer));
    set(libcurl.curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L));
    set(libcurl.curl_easy_setopt(e, CURLOPT_USERAGENT, "InternetConnection"));
    set(libcurl.curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
    set(libcurl.curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, ""));
    set(libcurl.curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers));
    set(libcurl.curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, s.connectTimeoutMs));
    set(libcurl.curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L));
    set(libcurl.curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects));
    set(libcurl.curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, s.tls ? "https" : "http,https"));
    set(libcurl.curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https"));
    set(libcurl.curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBufferSize));
    set(libcurl.curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L));
    set(libcurl.curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, s.verifyName ? 2L : 0L));
    // libcurl copies string options, so the local ca and url may end before the transfer does.
    const std::string ca = TestCaFile();
    if (!ca.empty()) set(libcurl.curl_easy_setopt(e, CURLOPT_CAINFO, ca.c_str()));
    if (!s.referrer.empty()) set(libcurl.curl_easy_setopt(e, CURLOPT_REFERER, s.referrer.c_str()));
    set(libcurl.curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader));
    set(libcurl.curl_easy_setopt(e, CURLOPT_HEADERDATA, t));
    set(libcurl.curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody));
    set(libcurl.curl_easy_setopt(e, CURLOPT_WRITEDATA, t));
    // Streamed bodies are posted with their declared length and taken from OnSendBody. For a fixed
    // body, the size is set before COPYPOSTFIELDS, so libcurl copies exactly bodyLength bytes,
    // zero bytes included, and s.body need not outlive Open.
    if (s.streamed) {
        t->streamed = true;
        set(libcurl.curl_easy_setopt(e, CURLOPT_POST, 1L));
        set(libcurl.curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                                     static_cast<curl_off_t>(s.streamedLength)));
        set(libcurl.curl_easy_setopt(e, CURLOPT_READFUNCTION, OnSendBody));
        set(libcurl.curl_easy_setopt(e, CURLOPT_READDATA, t));
    } else if (s.post) {
        set(libcurl.curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(s.bodyLength)));
        set(libcurl.curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, s.body ? s.body : ""));
    } else {
        set(libcurl.curl_easy_setopt(e, CURLOPT_HTTPGET, 1L));
    }
    if (r != CURLE_OK) {
        Fail(r, libcurl.curl_easy_strerror(r));
        return false;
    }
    return true;
}

template <class Done>
bool HttpRequest::Drive(Done done) {
    Transfer* t = transfer_;
    if (!t || !t->added) return false;
    for (;;) {
        if (done()) return true;
        // A finished transfer returns true; the caller looks at what it left.
        if (t->done) {
            if (t->result == CURLE_OK) return true;
            Fail(t->result, t->errorBuffer[0] ? t->errorBuffer : libcurl.curl_easy_strerror(t->result));
            return false;
        }
        if (canceller_.IsCancelled()) {
            Fail(CURLE_ABORTED_BY_CALLBACK, "The connection was closed");
            return false;
        }
        int running = 0;
        CURLMcode m = libcurl.curl_multi_perform(t->multi, &running);
        if (m != CURLM_OK) {
            Fail(CURLE_RECV_ERROR, libcurl.curl_multi_strerror(m));
            return false;
        }
        int left = 0;
        // With only one easy handle on this multi handle, any CURLMSG_DONE belongs to this
        // transfer.
        while (CURLMsg* msg = libcurl.curl_multi_info_read(t->multi, &left)) {
            if (msg->msg == CURLMSG_DONE) {
                t->done = true;
                t->result = msg->data.result;
            }
        }
        if (t->done || done()) continue;
        // A transfer paused for the caller would wait forever on its socket.
        if (t->receivePaused || t->sendPaused) {
            Fail(CURLE_SEND_ERROR, "The transfer stalled");
            return false;
        }
        libcurl.curl_multi_poll(t->multi, nullptr, 0, 1000, nullptr);
    }
}

bool HttpRequest::Send() {
    Transfer* t = transfer_;
    if (!t || t->added) return false;
    CURLMcode m = libcurl.curl_multi_add_handle(t->multi, t->easy);
    if (m != CURLM_OK) {
        Fail(CURLE_FAILED_INIT, libcurl.curl_multi_strerror(m));
        return false;
    }
    t->added = true;
    // A streamed request returns as soon as libcurl asks for body bytes, so the following Write
    // has a taker, or as soon as the server answers early.
    if (t->streamed) return Drive([t] { return t->bodyWanted || t->headReceived; });
    return Drive([t] { return t->headReceived; });
}

bool HttpRequest::Write(const char* data, std::size_t count) {
    Transfer* t = transfer_;
    // Write is refused before Send and after EndRequest.
    if (!t || !t->streamed || !t->added || t->outFinished) return false;
    t->out.assign(data, data + count);
    t->outPos = 0;
    if (t->sendPaused) {
        t->sendPaused = false;
        libcurl.curl_easy_pause(t->easy, CURLPAUSE_CONT);
    }
    // The server may answer before taking the whole body; the body then goes nowhere.
    return Drive([t] { return t->outPos == t->out.size() || t->headReceived; });
}

// An empty chunk with outFinished set makes the next OnSendBody return 0, which ends the body; the
// call then waits for the final reply head.
bool HttpRequest::EndRequest() {
    Transfer* t = transfer_;
    if (!t || !t->streamed || !t->added) return false;
    t->out.clear();
    t->outPos = 0;
    t->outFinished = true;
    if (t->sendPaused) {
        t->sendPaused = false;
        libcurl.curl_easy_pause(t->easy, CURLPAUSE_CONT);
    }
    return Drive([t] { return t->headReceived; });
}

// libcurl reports the code of the last reply it got, so after redirects this is the final reply's
// code; before any reply it is 0.
std::uint32_t HttpRequest::GetStatusCode() const {
    long code = 0;
    if (transfer_ && transfer_->easy)
        libcurl.curl_easy_getinfo(transfer_->easy, CURLINFO_RESPONSE_CODE, &code);
    return static_cast<std::uint32_t>(code);
}

// Stays -1 when the reply gave no length or nothing was received.
std::int64_t HttpRequest::GetContentLength() const {
    curl_off_t length = -1;
    if (transfer_ && transfer_->easy) {
        libcurl.curl_easy_getinfo(transfer_->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    }
    return length;
}

std::string HttpRequest::GetContentType() const {
    char* type = nullptr;
    if (transfer_ && transfer_->easy)
        libcurl.curl_easy_getinfo(transfer_->easy, CURLINFO_CONTENT_TYPE, &type);
    // The text belongs to libcurl and is copied before returning; with no Content-Type the result
    // is empty.
    return type ? type : "";
}

// Returns -1 on failure or before Send, 0 at the end of the body, otherwise the count of bytes
// copied. Example: with 10000 bytes queued and size 4096, three calls return 4096, 4096 and 1808.
long HttpRequest::Read(char* buffer, std::size_t size) {
    Transfer* t = transfer_;
    if (!t || !t->added) return -1;
    if (t->Queued() == 0) {
        // A paused receive must be resumed first; otherwise no bytes could arrive and Drive would
        // report a stall.
        if (t->receivePaused) {
            t->receivePaused = false;
            libcurl.curl_easy_pause(t->easy, CURLPAUSE_CONT);
        }
        if (!Drive([t] { return t->Queued() > 0; })) return -1;
        // Drive returned true with nothing queued, so the transfer finished and the body has
        // ended.
        if (t->Queued() == 0) return 0;
    }
    const std::size_t n = std::min(size, t->Queued());
    std::memcpy(buffer, t->in.data() + t->inPos, n);
    t->inPos += n;
    return static_cast<long>(n);
}

} // namespace QEL
