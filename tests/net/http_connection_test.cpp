// HTTP connections and their commands against real HTTP and TLS servers in a namespace of the
// test's own; curl's command-line tool is the reference client where the wire form matters.
#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "foundation/folders.h"
#include "net/http_connection.h"
#include "platform/http_client.h"

#include "http_peer.h"
#include "report_log.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

using namespace QEL;
using NetTest::RecordedRequest;

// Command results are new[] buffers or null. The text is copied, the buffer freed, and null
// becomes "".
std::string TakeText(char* text) {
    std::string copy(text ? text : "");
    delete[] text;
    return copy;
}

// The same seed always gives the same bytes. Each char is one generator output cast to char.
std::string RandomBytes(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

// Polls until the connection's worker has ended (bounded).
bool WaitComplete(int id, int timeoutMs = 20000) {
    // A missing id also reads 0 (see the last test), so a wrong id waits out the whole timeout and
    // returns false.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (GETHTTPFILECOMPLETE_L_L(id) == 0) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(HttpHost, OnlyAWholeHostIsAccepted) {
    // Accepted: names in any case, a short numeric form and a bracketed IPv6 literal.
    for (const char* host : {"127.0.0.1", "Example.COM", "127.1", "[::1]", "a-b.c"}) {
        EXPECT_TRUE(HttpHostIsValid(host)) << host;
    }
    // Refused: empty text, spaces, a port, user info, a path, a query, a fragment, a backslash and
    // an unclosed bracket.
    for (const char* host : {"", "bad host", "x:80", "u@h", "h/p", "h?q", "h#f", "[::1", "h\\p"}) {
        EXPECT_FALSE(HttpHostIsValid(host)) << host;
    }
}

class HttpConnectionTest : public NetTest::HttpPeerTest {
protected:
    void SetUp() override {
        HttpPeerTest::SetUp();
        // When the base fixture skips there may be no server, so nothing else is set up.
        if (IsSkipped()) return;
        // Certificate checks use the test server's CA file.
        SetHttpTestCaFile(peer_->CaFile().c_str());
    }
    void TearDown() override {
        // Connections, and so their workers, are deleted before the CA setting is cleared and the
        // servers stop.
        DeleteAllHttpConnections();
        SetHttpTestCaFile(nullptr);
        HttpPeerTest::TearDown();
    }

    // A connection to the plain server (or another host and secure value).
    static int Connected(const char* host = "127.0.0.1", int secure = 0) {
        // Secure 0 is plain HTTP. A SETHTTPHOST result other than 1 fails the test at once.
        int id = CREATEHTTPCONNECTION_L_0();
        EXPECT_EQ(SETHTTPHOST_L_L_S_L(id, host, secure), 1);
        return id;
    }

    // The body runs inside the server's namespace, so the 127.0.0.x addresses reach the test
    // servers.
    void Run(const std::function<void()>& body) { peer_->RunIn(body); }

    // Waits until the server has recorded this many requests (bounded).
    static bool WaitForRequest(int count) {
        // Lets a test confirm that an async request reached the server before it is cut off.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (peer_->RequestCount() < count) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    NetTest::ReportLog log_;
};

TEST_F(HttpConnectionTest, GetAndFormPostCarryPathHeadersAndCredentials) {
    Run([&] {
        int id = CREATEHTTPCONNECTION_L_0();
        // The password holds a colon; the Authorization header shows it sent whole, after the
        // separating colon.
        ASSERT_EQ(SETHTTPHOST_L_L_S_L_S_S(id, "127.0.0.1", 0, "user", "pa:ss"), 1);

        // No body makes a GET. The path and query go out as given, with their percent escapes
        // intact.
        EXPECT_EQ(TakeText(SENDHTTPREQUEST_S_L_S(id, "/path/x.php?a=1&b=%20c")), "hello GET");
        RecordedRequest get = peer_->LastRequest();
        EXPECT_EQ(get.requestLine, "GET /path/x.php?a=1&b=%20c HTTP/1.1");
        // A GET carries no Content-Type. It has a fixed User-Agent and no Expect header.
        EXPECT_EQ(get.Header("Content-Type"), "");
        // Python's base64 of "user:pa:ss".
        EXPECT_EQ(get.Header("Authorization"), "Basic dXNlcjpwYTpzcw==");
        EXPECT_EQ(get.Header("User-Agent"), "InternetConnection");
        EXPECT_EQ(get.CountHeader("Expect"), 0);

        // Adding the same header twice replaces the value, and headers stay on the connection for
        // later requests.
        ADDHTTPHEADER_0_L_S_S(id, "X-Token", "one");
        ADDHTTPHEADER_0_L_S_S(id, "X-Token", "two");
        EXPECT_EQ(TakeText(SENDHTTPREQUEST_S_L_S_S(id, "/form", "a=1&b=2")), "hello POST");
        RecordedRequest post = peer_->LastRequest();
        EXPECT_EQ(post.requestLine, "POST /form HTTP/1.1");
        EXPECT_EQ(post.Header("Content-Type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(post.body, "a=1&b=2");
        EXPECT_EQ(post.Header("X-Token"), "two");
        EXPECT_EQ(post.CountHeader("X-Token"), 1);

        // A caller's Content-Type replaces the form default instead of being added beside it.
        ADDHTTPHEADER_0_L_S_S(id, "Content-Type", "application/json");
        TakeText(SENDHTTPREQUEST_S_L_S_S(id, "/json", "{}"));
        post = peer_->LastRequest();
        EXPECT_EQ(post.Header("Content-Type"), "application/json");
        EXPECT_EQ(post.CountHeader("Content-Type"), 1);

        // Removing the header drops it from every later request.
        REMOVEHTTPHEADER_0_L_S(id, "X-Token");
        TakeText(SENDHTTPREQUEST_S_L_S(id, "/again"));
        EXPECT_EQ(peer_->LastRequest().CountHeader("X-Token"), 0);
    });
    EXPECT_TRUE(log_.Warnings().empty());
}

// The head lines of a request, sorted, without Host (curl's tool names the port).
std::vector<std::string> SortedHead(const RecordedRequest& r) {
    std::vector<std::string> lines;
    for (const std::string& line : r.headLines) {
        // rfind from position 0 tests only for a prefix.
        if (line.rfind("Host:", 0) != 0) lines.push_back(line);
    }
    // Sorted because the two clients send their headers in different orders.
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST_F(HttpConnectionTest, RequestsMatchCurlsToolOnTheWire) {
    std::vector<RecordedRequest> ours;
    Run([&] {
        int id = Connected();
        TakeText(SENDHTTPREQUEST_S_L_S(id, "/same?q=1"));
        ours.push_back(peer_->LastRequest());
        TakeText(SENDHTTPREQUEST_S_L_S_S(id, "/same", "a=1&b=2"));
        ours.push_back(peer_->LastRequest());
    });
    // curl runs in the same namespace with the same User-Agent. --compressed makes its
    // Accept-Encoding comparable, and --noproxy '*' keeps proxy settings out. A system result of 0
    // means curl exited successfully.
    const std::string curl = "ip netns exec " + peer_->NamespaceName() +
                             " curl -s -o /dev/null --noproxy '*' --compressed -A InternetConnection ";
    ASSERT_EQ(std::system((curl + "'http://127.0.0.1/same?q=1'").c_str()), 0);
    RecordedRequest get = peer_->LastRequest();
    ASSERT_EQ(std::system((curl + "-d 'a=1&b=2' http://127.0.0.1/same").c_str()), 0);
    RecordedRequest post = peer_->LastRequest();
    // Each of curl's requests was taken right after its call, so the pairs line up in order.
    EXPECT_EQ(ours[0].requestLine, get.requestLine);
    EXPECT_EQ(SortedHead(ours[0]), SortedHead(get));
    EXPECT_EQ(ours[1].requestLine, post.requestLine);
    EXPECT_EQ(SortedHead(ours[1]), SortedHead(post));
    EXPECT_EQ(ours[1].body, post.body);
}

TEST_F(HttpConnectionTest, HeadersWithLineBreaksAreRefused) {
    Run([&] {
        int id = Connected();
        // A line break in a value or a name refuses the header: neither is sent, and each logs one
        // warning.
        ADDHTTPHEADER_0_L_S_S(id, "X-A", "v\r\nX-Injected: 1");
        ADDHTTPHEADER_0_L_S_S(id, "X-B\n", "v");
        TakeText(SENDHTTPREQUEST_S_L_S(id, "/h"));
        RecordedRequest r = peer_->LastRequest();
        EXPECT_EQ(r.CountHeader("X-Injected"), 0);
        EXPECT_EQ(r.CountHeader("X-A"), 0);
    });
    EXPECT_EQ(log_.Warnings().size(), 2u);
}

TEST_F(HttpConnectionTest, RepliesKeepStatusTypeAndDecodedBody) {
    Run([&] {
        int id = Connected();
        // A 404 still returns its body, and the status is kept.
        EXPECT_EQ(TakeText(SENDHTTPREQUEST_S_L_S(id, "/404")), "missing");
        EXPECT_EQ(GETHTTPSTATUSCODE_L_L(id), 404);

        // Find gives a pointer into the connection table so the content type can be read directly.
        cHTTPConnection* c = HttpConnectionTable().Find(static_cast<uint32_t>(id));
        TakeText(SENDHTTPREQUEST_S_L_S(id, "/type149"));
        // "text/" plus 144 characters is 149, which fits. 150 does not fit and, like a reply with
        // no type, leaves the 149-character value.
        EXPECT_EQ(std::string(c->GetContentType()), "text/" + std::string(144, 'a'));
        // One that does not fit, or none, leaves the last one in place.
        TakeText(SENDHTTPREQUEST_S_L_S(id, "/type150"));
        EXPECT_EQ(std::strlen(c->GetContentType()), 149u);
        TakeText(SENDHTTPREQUEST_S_L_S(id, "/notype"));
        EXPECT_EQ(std::strlen(c->GetContentType()), 149u);

        // Its Content-Length counts the compressed bytes only.
        std::string body = TakeText(SENDHTTPREQUEST_S_L_S(id, "/gzip"));
        // 500000 decoded bytes come back, and the request offered gzip.
        EXPECT_EQ(body.size(), 500000u);
        EXPECT_EQ(body.substr(0, 12), "012345678901");
        EXPECT_EQ(peer_->LastRequest().Header("Accept-Encoding").find("gzip") != std::string::npos, true);
        EXPECT_EQ(GETHTTPFILEPROGRESS_F_L(id), 100.0f);

        EXPECT_EQ(TakeText(SENDHTTPREQUEST_S_L_S(id, "/nul")), "abc");
        // The redirect is followed: the final body comes back and the status is 200.
        EXPECT_EQ(TakeText(SENDHTTPREQUEST_S_L_S(id, "/redirect")), "hello GET");
        EXPECT_EQ(GETHTTPSTATUSCODE_L_L(id), 200);
    });
    EXPECT_TRUE(log_.Warnings().empty());
}

TEST_F(HttpConnectionTest, AsyncRequestPollsRefusesASecondStartAndEnds) {
    Run([&] {
        int id = Connected();
        // Before any async request, ready reads -1 and complete reads 1.
        EXPECT_EQ(GETHTTPRESPONSEREADY_L_L(id), -1);
        EXPECT_EQ(GETHTTPFILECOMPLETE_L_L(id), 1);

        ASSERT_EQ(SENDHTTPREQUESTASYNC_L_L_S(id, "/trickle?n=20"), 1);
        // While the worker runs, ready is 0 and the response is empty.
        EXPECT_EQ(GETHTTPRESPONSEREADY_L_L(id), 0);
        EXPECT_EQ(TakeText(GETHTTPRESPONSE_S_L(id)), "");
        // A second start is refused and logs the one warning counted at the end.
        EXPECT_EQ(SENDHTTPREQUESTASYNC_L_L_S(id, "/text"), 0);
        EXPECT_EQ(
            log_.CountWarnings("Cannot send HTTP whilst an async request or download is still in progress, "
                               "wait for GetHTTPResponseReady() or GetHTTPFileComplete() to return 1"),
            1);
        // Without a length the progress stays 0 until the end (it reaches 100 as the body ends,
        // a moment before the request counts as ready).
        while (GETHTTPRESPONSEREADY_L_L(id) == 0) {
            // Progress is exact here: only 0 or 100 is allowed.
            const float progress = GETHTTPFILEPROGRESS_F_L(id);
            EXPECT_TRUE(progress == 0.0f || progress == 100.0f) << progress;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(GETHTTPRESPONSEREADY_L_L(id), 1);
        EXPECT_EQ(TakeText(GETHTTPRESPONSE_S_L(id)), std::string(20, '.'));
        EXPECT_EQ(GETHTTPFILEPROGRESS_F_L(id), 100.0f);

        // A synchronous request leaves the held response alone.
        TakeText(SENDHTTPREQUEST_S_L_S(id, "/404"));
        // The held async response stays, while the status code follows the synchronous 404.
        EXPECT_EQ(TakeText(GETHTTPRESPONSE_S_L(id)), std::string(20, '.'));
        EXPECT_EQ(GETHTTPSTATUSCODE_L_L(id), 404);

        // An empty server path ends at once with no response and no message.
        ASSERT_EQ(SENDHTTPREQUESTASYNC_L_L_S(id, ""), 1);
        // An empty path starts and ends with no response. The single warning at the end is the
        // refused start, not this.
        ASSERT_TRUE(WaitComplete(id));
        EXPECT_EQ(GETHTTPRESPONSEREADY_L_L(id), -1);
    });
    EXPECT_EQ(log_.Warnings().size(), 1u);
}

TEST_F(HttpConnectionTest, CloseAndDeleteDuringATransferWaitForTheWorker) {
    Run([&] {
        int id = Connected();
        // The count is taken first, so the wait below proves the async request reached the server.
        int requests = peer_->RequestCount();
        ASSERT_EQ(SENDHTTPREQUESTASYNC_L_L_S(id, "/trickle"), 1);
        ASSERT_TRUE(WaitForRequest(requests + 1));
        // The server would trickle for a minute (past the test's time-out): Close stops the worker.
        CLOSEHTTPCONNECTION_0_L(id);
        // Close returns only after the worker ends, so complete already reads 1 and there is no
        // response.
        EXPECT_EQ(GETHTTPFILECOMPLETE_L_L(id), 1);
        EXPECT_EQ(GETHTTPRESPONSEREADY_L_L(id), -1);
        // Closed: the next start is refused until the host is set again.
        EXPECT_EQ(SENDHTTPREQUESTASYNC_L_L_S(id, "/text"), 0);
        // Setting the host again reopens the connection for requests.
        ASSERT_EQ(SETHTTPHOST_L_L_S_L(id, "127.0.0.1", 0), 1);
        EXPECT_EQ(TakeText(SENDHTTPREQUEST_S_L_S(id, "/text")), "hello GET");

        requests = peer_->RequestCount();
        // A raw: target in the temporary folder.
        ASSERT_EQ(GETHTTPFILE_L_L_S_S(id, "/trickle", ("raw:" + temp_ / "never.bin").c_str()), 1);
        ASSERT_TRUE(WaitForRequest(requests + 1));
        // Deleting the connection in the middle of a download removes the id from the table.
        DELETEHTTPCONNECTION_0_L(id);
        EXPECT_EQ(HttpConnectionTable().Find(static_cast<uint32_t>(id)), nullptr);
        // A stopped download leaves nothing behind.
        EXPECT_TRUE(std::filesystem::is_empty(temp_.Path()));
    });
}

TEST_F(HttpConnectionTest, DownloadsMatchTheServedFileAndFailuresKeepTheOldFile) {
    // 3 MiB plus 17 bytes, random with seed 7.
    const std::string served = RandomBytes(3 * 1024 * 1024 + 17, 7);
    ASSERT_TRUE(peer_->ServeFile("data.bin", served));
    // The sub folder does not exist yet; the download creates it.
    const std::string target = temp_ / "sub/data.bin";
    Run([&] {
        int id = Connected();
        ASSERT_EQ(GETHTTPFILE_L_L_S_S(id, "/files/data.bin", ("raw:" + target).c_str()), 1);
        ASSERT_TRUE(WaitComplete(id));
        // The body goes to the file, so the response text is empty.
        EXPECT_EQ(GETHTTPRESPONSEREADY_L_L(id), 1);
        EXPECT_EQ(TakeText(GETHTTPRESPONSE_S_L(id)), "");
        EXPECT_EQ(GETHTTPFILEPROGRESS_F_L(id), 100.0f);
        EXPECT_EQ(std::string(HttpConnectionTable().Find(static_cast<uint32_t>(id))->GetContentType()),
                  "application/octet-stream");
        EXPECT_TRUE(QELTest::ReadFile(target) == served);

        // Nothing listens here: the send fails and the older file stays whole.
        int other = Connected("127.0.0.5", 2);
        ASSERT_EQ(GETHTTPFILE_L_L_S_S(other, "/files/data.bin", ("raw:" + target).c_str()), 1);
        ASSERT_TRUE(WaitComplete(other));
        EXPECT_EQ(GETHTTPRESPONSEREADY_L_L(other), -1);
        EXPECT_TRUE(QELTest::ReadFile(target) == served);
        // Exactly one entry in sub: the failed download left no extra file beside the target.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp_ / "sub"), {}), 1);
    });
    ASSERT_EQ(log_.Warnings().size(), 1u);
    // The single warning starts with the failed-send text and its error number.
    EXPECT_EQ(log_.Warnings()[0].rfind("Failed to send request with error 7: ", 0), 0u) << log_.Warnings()[0];
}

TEST_F(HttpConnectionTest, DownloadPathsFollowTheWriteFolderRules) {
    ASSERT_TRUE(peer_->ServeFile("small.txt", "small"));
    Run([&] {
        int id = Connected();
        // A name without raw: is mapped into the write folder, and the parent segments do not
        // climb above it.
        ASSERT_EQ(GETHTTPFILE_L_L_S_S(id, "/files/small.txt", "../../escape.txt"), 1);
        ASSERT_TRUE(WaitComplete(id));
        EXPECT_EQ(GETHTTPRESPONSEREADY_L_L(id), 1);
    });
    // The file lands at the write folder's escape.txt.
    EXPECT_EQ(QELTest::ReadFile(MapToWriteFolder("escape.txt")), "small");
}

// The multipart body as the upload must send it, built by hand.
std::string ExpectedUpload(const std::string& parts, const std::string& fileName, const std::string& data) {
    // The fixed boundary line. The Content-Type header gives the boundary without its two leading
    // dashes.
    const std::string d = "--------------------AaB03x\r\n";
    return parts + d + "Content-Disposition: form-data; name=\"myfile\"; filename=\"" + fileName +
           "\"\r\nContent-Type: application/x-zip-compressed\r\n\r\n" + data +
           "\r\n--------------------AaB03x--\r\n";
}

// One form field part, built the way the upload writes it.
std::string Part(const std::string& name, const std::string& value) {
    return "--------------------AaB03x\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
           value + "\r\n";
}

// Each part of a recorded multipart request as "name filename length" lines, read by Python.
std::string ParsedByEmailPackage(const std::string& stem) {
    // Skips the request line of the .head file and takes the first Content-Type header. It
    // prefixes that header to the body to form a MIME message, then prints each part's name,
    // filename (None if absent) and decoded length.
    const std::string script =
        "import sys, email, email.policy\n"
        "head = open(sys.argv[1]).read().split('\\n')[1:]\n"
        "ctype = [l.split(': ', 1)[1] for l in head if l.lower().startswith('content-type:')][0]\n"
        "body = open(sys.argv[2], 'rb').read()\n"
        "msg = email.message_from_bytes(b'Content-Type: ' + ctype.encode() + b'\\r\\n\\r\\n' + body,\n"
        "                               policy=email.policy.HTTP)\n"
        "for part in msg.iter_parts():\n"
        "    print(part.get_param('name', header='content-disposition'), part.get_filename(),\n"
        "          len(part.get_payload(decode=True)))\n";
    // The script is wrapped in double quotes for the shell and uses only single quotes inside.
    const std::string command = "python3 -c \"" + script + "\" " + stem + ".head " + stem + ".body";
    std::FILE* pipe = popen(command.c_str(), "r");
    // An empty result makes the following comparison fail.
    if (!pipe) return "";
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof(buffer), pipe)) out += buffer;
    pclose(pipe);
    return out;
}

TEST_F(HttpConnectionTest, UploadsSendTheMultipartBodyByteForByte) {
    const std::string data = RandomBytes(45000, 3);
    ASSERT_TRUE(QELTest::WriteFile(temp_ / "save.zip", data));
    ASSERT_TRUE(QELTest::WriteFile(temp_ / "empty.zip", ""));
    struct Case {
        const char* postData;
        std::string parts;
    };
    // A pair with an empty value, an empty name or no "=" is dropped. Only the first "=" splits,
    // and empty post data leaves just the file part.
    const Case cases[] = {
        {"a=1&b=2", Part("a", "1") + Part("b", "2")},
        {"a=&b=2", Part("b", "2")},
        {"=1&b=2", Part("b", "2")},
        {"a&b=2", Part("b", "2")},
        {"x=1=2", Part("x", "1=2")},
        {"", ""},
    };
    Run([&] {
        int id = CREATEHTTPCONNECTION_L_0();
        ASSERT_EQ(SETHTTPHOST_L_L_S_L_S_S(id, "127.0.0.1", 0, "u", "p"), 1);
        // The connection's text/plain Content-Type is replaced by the single multipart one.
        ADDHTTPHEADER_0_L_S_S(id, "Content-Type", "text/plain");
        for (const Case& c : cases) {
            ASSERT_EQ(
                SENDHTTPFILE_L_L_S_S_S(id, "/upload", c.postData, ("raw:" + temp_ / "save.zip").c_str()), 1);
            ASSERT_TRUE(WaitComplete(id));
            EXPECT_EQ(TakeText(GETHTTPRESPONSE_S_L(id)), "hello POST");
            RecordedRequest r = peer_->LastRequest();
            const std::string expected = ExpectedUpload(c.parts, "save.zip", data);
            EXPECT_TRUE(r.body == expected) << c.postData;
            // Content-Length equals the exact byte count of the expected body.
            EXPECT_EQ(r.Header("Content-Length"), std::to_string(expected.size()));
            EXPECT_EQ(r.Header("Content-Type"), "multipart/form-data; boundary=------------------AaB03x");
            EXPECT_EQ(r.CountHeader("Content-Type"), 1);
            EXPECT_EQ(r.Header("Referer"), "The Agent");
            // The credentials set with the host also go out on uploads.
            EXPECT_EQ(r.Header("Authorization"), "Basic dTpw");
            EXPECT_EQ(GETHTTPFILEPROGRESS_F_L(id), 100.0f);
        }
        // Python's email package reads the last body (the pairs a=1&b=2 would give the same parts).
        EXPECT_EQ(ParsedByEmailPackage(peer_->LastRequestStem()), "myfile save.zip 45000\n");
        // The last case above had no fields, so a=1&b=2 is sent again for Python to parse its two
        // one-byte parts.
        ASSERT_EQ(SENDHTTPFILE_L_L_S_S_S(id, "/upload", "a=1&b=2", ("raw:" + temp_ / "save.zip").c_str()), 1);
        ASSERT_TRUE(WaitComplete(id));
        EXPECT_EQ(ParsedByEmailPackage(peer_->LastRequestStem()),
                  "a None 1\nb None 1\nmyfile save.zip 45000\n");

        // Null post data counts as empty, and an empty file gives an empty file part.
        ASSERT_EQ(SENDHTTPFILE_L_L_S_S_S(id, "/upload", nullptr, ("raw:" + temp_ / "empty.zip").c_str()), 1);
        ASSERT_TRUE(WaitComplete(id));
        EXPECT_TRUE(peer_->LastRequest().body == ExpectedUpload("", "empty.zip", ""));
    });
    EXPECT_TRUE(log_.Warnings().empty());
}

TEST_F(HttpConnectionTest, UploadNamesAreQuotedSafelyAndTheBoundaryNeverAppearsInTheData) {
    // The data contains the default boundary line, so another boundary must be chosen.
    const std::string data = "before --------------------AaB03x after";
    ASSERT_TRUE(QELTest::WriteFile(temp_ / "a\"b.zip", data));
    Run([&] {
        int id = Connected();
        // A double quote in the field name or the file name is sent as %22.
        ASSERT_EQ(SENDHTTPFILE_L_L_S_S_S(id, "/upload", "n\"x=1", ("raw:" + temp_ / "a\"b.zip").c_str()), 1);
        ASSERT_TRUE(WaitComplete(id));
        RecordedRequest r = peer_->LastRequest();
        const std::string type = r.Header("Content-Type");
        const std::string prefix = "multipart/form-data; boundary=";
        ASSERT_EQ(type.rfind(prefix, 0), 0u);
        const std::string boundary = type.substr(prefix.size());
        EXPECT_NE(boundary, "------------------AaB03x");
        // The boundary that is chosen does not occur anywhere in the data.
        EXPECT_EQ(data.find(boundary), std::string::npos);
        const std::string d = "--" + boundary + "\r\n";
        EXPECT_EQ(r.body, d + "Content-Disposition: form-data; name=\"n%22x\"\r\n\r\n1\r\n" + d +
                              "Content-Disposition: form-data; name=\"myfile\"; filename=\"a%22b.zip\"\r\n"
                              "Content-Type: application/x-zip-compressed\r\n\r\n" +
                              data + "\r\n--" + boundary + "--\r\n");
    });
}

TEST_F(HttpConnectionTest, UploadProgressReaches99Point9BeforeTheReplyAnd100After) {
    ASSERT_TRUE(QELTest::WriteFile(temp_ / "p.zip", RandomBytes(100000, 5)));
    Run([&] {
        int id = Connected();
        // The server holds the reply body back for long enough to see the request ended.
        ASSERT_EQ(SENDHTTPFILE_L_L_S_S_S(id, "/upload?bodydelay=3", "", ("raw:" + temp_ / "p.zip").c_str()),
                  1);
        // bodydelay=3 holds the reply body back, so the loop sees the upload finished but
        // unanswered.
        bool saw = false;
        while (GETHTTPFILECOMPLETE_L_L(id) == 0) {
            // An exact compare: progress reads 99.9 once the request is sent and before the reply.
            saw = saw || GETHTTPFILEPROGRESS_F_L(id) == 99.9f;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(saw);
        // 100 only once the reply has arrived.
        EXPECT_EQ(GETHTTPFILEPROGRESS_F_L(id), 100.0f);
        EXPECT_EQ(GETHTTPRESPONSEREADY_L_L(id), 1);
    });
}

TEST_F(HttpConnectionTest, CloseDuringAnUploadEndsItWithoutAResponse) {
    // 20 << 20 is 20 MiB, more than the socket buffers hold.
    ASSERT_TRUE(QELTest::WriteFile(temp_ / "big.zip", RandomBytes(20 << 20, 9)));
    Run([&] {
        int id = Connected();
        // The server never reads the body, so the upload stalls once the socket buffers are full.
        ASSERT_EQ(SENDHTTPFILE_L_L_S_S_S(id, "/slowaccept", "", ("raw:" + temp_ / "big.zip").c_str()), 1);
        while (GETHTTPFILEPROGRESS_F_L(id) == 0.0f) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Close once the upload is under way; the worker stops before reaching 99.
        CLOSEHTTPCONNECTION_0_L(id);
        EXPECT_EQ(GETHTTPFILECOMPLETE_L_L(id), 1);
        EXPECT_EQ(GETHTTPRESPONSEREADY_L_L(id), -1);
        EXPECT_LT(GETHTTPFILEPROGRESS_F_L(id), 99.0f);
    });
}

TEST_F(HttpConnectionTest, OversizedBodiesAndUploadsAreRefused) {
    // A sparse file: its size counts, not its disk space.
    const std::string huge = temp_ / "huge.zip";
    // ftruncate to 1 << 31 = 2147483648 bytes gives the size without writing data.
    std::FILE* file = std::fopen(huge.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(ftruncate(fileno(file), off_t(1) << 31), 0);
    std::fclose(file);
    Run([&] {
        int id = Connected();
        // The start returns 1. The size check fails in the worker, which logs the 2GB warning and
        // leaves no response.
        ASSERT_EQ(SENDHTTPFILE_L_L_S_S_S(id, "/upload", "", ("raw:" + huge).c_str()), 1);
        ASSERT_TRUE(WaitComplete(id));
        EXPECT_EQ(GETHTTPRESPONSEREADY_L_L(id), -1);

        const std::string limit = std::to_string(cHTTPConnection::kMaxMemoryBody);
        // A body of exactly kMaxMemoryBody bytes is held in memory. One byte more fails with the
        // response warning.
        EXPECT_EQ(TakeText(SENDHTTPREQUEST_S_L_S(id, ("/big?n=" + limit).c_str())).size(),
                  cHTTPConnection::kMaxMemoryBody);
        ASSERT_EQ(SENDHTTPREQUESTASYNC_L_L_S(
                      id, ("/big?n=" + std::to_string(cHTTPConnection::kMaxMemoryBody + 1)).c_str()),
                  1);
        ASSERT_TRUE(WaitComplete(id, 60000));
        EXPECT_EQ(GETHTTPRESPONSEREADY_L_L(id), -1);
    });
    EXPECT_EQ(log_.CountWarnings("Cannot send HTTP file, uploads must be smaller than 2GB"), 1);
    EXPECT_EQ(log_.CountWarnings("Failed to received HTTP response."), 1);
}

TEST_F(HttpConnectionTest, UploadFailuresAreReported) {
    Run([&] {
        int id = CREATEHTTPCONNECTION_L_0();
        // Before a host is set, the upload returns 0 and logs an error.
        EXPECT_EQ(SENDHTTPFILE_L_L_S_S_S(id, "/upload", "", "x.zip"), 0);
        ASSERT_EQ(SETHTTPHOST_L_L_S_L(id, "127.0.0.1", 0), 1);
        // An empty file name returns 0 and logs an error.
        EXPECT_EQ(SENDHTTPFILE_L_L_S_S_S(id, "/upload", "", ""), 0);
        // A missing file still starts, returning 1. The open fails in the worker as a warning, and
        // no response follows.
        ASSERT_EQ(SENDHTTPFILE_L_L_S_S_S(id, "/upload", "", ("raw:" + temp_ / "missing.zip").c_str()), 1);
        ASSERT_TRUE(WaitComplete(id));
        EXPECT_EQ(GETHTTPRESPONSEREADY_L_L(id), -1);
    });
    const std::vector<std::string> errors = log_.Errors();
    // Three errors are logged, and the first two are checked by text.
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0],
              "Cannot send HTTP file as Connect() has not been called or failed to complete successfully");
    EXPECT_EQ(errors[1], "Cannot send HTTP file, filename is empty");
    EXPECT_EQ(log_.CountWarnings("Cannot send HTTP file, failed to open file for reading"), 1);
}

TEST_F(HttpConnectionTest, CertificateChecksFollowTheVerifyMode) {
    struct Case {
        const char* host;
        int mode;
        bool accepted;
    };
    // 127.0.0.2 shows the CA's certificate for another name, 127.0.0.3 a self-signed one.
    const Case cases[] = {
        {"127.0.0.1", 1, true},  {"127.0.0.2", 1, false}, {"127.0.0.2", 0, true},
        {"127.0.0.3", 1, false}, {"127.0.0.3", 0, false}, {"127.0.0.2", 5, false},
    };
    Run([&] {
        for (const Case& c : cases) {
            int id = CREATEHTTPCONNECTION_L_0();
            SETHTTPVERIFYCERTIFICATE_0_L_L(id, c.mode);
            ASSERT_EQ(SETHTTPHOST_L_L_S_L(id, c.host, 1), 1);
            // Cleared for each case, so the one-warning check covers only this request.
            log_.Clear();
            const std::string body = TakeText(SENDHTTPREQUEST_S_L_S(id, "/secure"));
            EXPECT_EQ(body, c.accepted ? "hello GET" : "") << c.host << " mode " << c.mode;
            if (!c.accepted) {
                ASSERT_EQ(log_.Warnings().size(), 1u);
                EXPECT_EQ(log_.Warnings()[0].rfind("Failed to send request with error ", 0), 0u);
            }
        }
        // Secure 2 is plain HTTP on port 443; a redirect never leaves https for http.
        int plain = Connected("127.0.0.4", 2);
        // Plain HTTP on port 443 reaches 127.0.0.4.
        EXPECT_EQ(TakeText(SENDHTTPREQUEST_S_L_S(plain, "/p")), "hello GET");
        int secure = Connected("127.0.0.1", 1);
        log_.Clear();
        // A redirect from https to http is refused: the body is empty and one warning is logged.
        EXPECT_EQ(TakeText(SENDHTTPREQUEST_S_L_S(secure, "/tohttp")), "");
        EXPECT_EQ(log_.Warnings().size(), 1u);
    });
}

TEST_F(HttpConnectionTest, CommandsReportMissingIdsAndNumberFromTheFirstFreeId) {
    // This runs outside the namespace; no call here reaches a server.
    const int first = CREATEHTTPCONNECTION_L_0();
    // Ids start at 100001 and count up.
    EXPECT_EQ(first, 100001);
    EXPECT_EQ(CREATEHTTPCONNECTION_L_0(), 100002);
    EXPECT_EQ(TakeText(SENDHTTPREQUEST_S_L_S(5, "/x")), "");
    // A missing id reads 0 here too and logs under the response-ready message.
    EXPECT_EQ(GETHTTPFILECOMPLETE_L_L(5), 0);
    EXPECT_EQ(SETHTTPHOST_L_L_S_L(5, "", 0), 0);
    // An empty host on an existing id is an error, while a host that fails the check is only a
    // warning.
    EXPECT_EQ(SETHTTPHOST_L_L_S_L(first, "", 0), 0);
    EXPECT_EQ(SETHTTPHOST_L_L_S_L(first, "bad host/x", 0), 0);
    // Deleting a missing id logs nothing; the error count stays at four.
    DELETEHTTPCONNECTION_0_L(5);
    const std::vector<std::string> errors = log_.Errors();
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_EQ(errors[0], "Failed to send HTTP request, HTTP ID 5 does not exist");
    EXPECT_EQ(errors[1], "Failed to get HTTP response ready, HTTP ID 5 does not exist");
    EXPECT_EQ(errors[2], "Failed to set HTTP host, HTTP ID 5 does not exist");
    EXPECT_EQ(errors[3], "Failed to set HTTP host, host must be non-zero");
    EXPECT_EQ(log_.CountWarnings("Failed to connect to connect to bad host/x"), 1);
    // Once every connection is deleted, numbering restarts at the first free id.
    DeleteAllHttpConnections();
    EXPECT_EQ(CREATEHTTPCONNECTION_L_0(), 100001);
}

} // namespace
