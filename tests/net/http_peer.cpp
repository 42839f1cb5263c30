/*
 * Starts the HTTP test servers inside the first namespace of a namespace pair and reads back the
 * requests they record. The constructor launches python3 on the server script with a home folder
 * under the temp folder. It then polls every 20 ms, for up to 60 seconds, for a "ready" file; if
 * the pair, the process or the wait fails it keeps a reason instead of setting ok. Each request
 * leaves numbered files under requests/: a .head file whose first line is the request line and
 * whose other lines are headers, and a .body file. The fixture's SetUp skips every test while the
 * shared peer is not ok.
 */
#include "http_peer.h"

#include "foundation/folders.h"

#include <strings.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

namespace NetTest {

// A line matches when its first key.size() characters equal the key in any case and the next
// character is ':'. So "Host" matches "host: a" but not "Hostname: a". At most one leading space
// is stripped: "Host:  a" gives " a".
std::string RecordedRequest::Header(const std::string& key) const {
    for (const std::string& line : headLines) {
        if (line.size() > key.size() && line[key.size()] == ':' &&
            strncasecmp(line.c_str(), key.c_str(), key.size()) == 0) {
            std::string value = line.substr(key.size() + 1);
            return value.empty() || value[0] != ' ' ? value : value.substr(1);
        }
    }
    return "";
}

// Uses the same match as Header, so a header sent twice counts 2.
int RecordedRequest::CountHeader(const std::string& key) const {
    int count = 0;
    for (const std::string& line : headLines) {
        if (line.size() > key.size() && line[key.size()] == ':' &&
            strncasecmp(line.c_str(), key.c_str(), key.size()) == 0)
            ++count;
    }
    return count;
}

HttpPeer::HttpPeer() {
    if (!pair_.Ok()) {
        reason_ = pair_.Reason();
        return;
    }
    std::vector<std::string> env = QELTest::OwnHomeEnvironment(folder_ / "home", "");
    server_ = std::make_unique<QELTest::ChildProcess>(
        std::vector<std::string>{"ip", "netns", "exec", pair_.Name(0), "python3", QEL_HTTP_TEST_SERVER,
                                 folder_.Path()},
        env, folder_ / "server.log");
    // Making the certificates takes a moment on a loaded machine.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The loop gives up early when the process has already exited, so a crash shows its output at
    // once rather than after the full minute.
    while (!std::filesystem::exists(folder_ / "ready")) {
        if (!server_->Running() || std::chrono::steady_clock::now() > end) {
            reason_ = "the test servers did not start: " + server_->Output();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ok_ = true;
}

// Resetting in the body ends the child before folder_ and pair_ are destroyed.
HttpPeer::~HttpPeer() {
    server_.reset();
}

void HttpPeer::RunIn(const std::function<void()>& body) const {
    pair_.RunIn(0, body);
}

bool HttpPeer::ServeFile(const std::string& name, const std::string& bytes) const {
    return QELTest::WriteFile(folder_ / ("files/" + name), bytes);
}

int HttpPeer::RequestCount() const {
    int count = 0;
    std::error_code error;
    // With the error_code overload, a missing requests folder gives an empty range, so the count
    // is 0.
    for (const auto& entry : std::filesystem::directory_iterator(folder_ / "requests", error)) {
        if (entry.path().extension() == ".head") ++count;
    }
    return count;
}

namespace {

std::string Stem(const QELTest::TempDir& folder, int n) {
    char stem[32];
    // For example, n = 7 gives "<folder>/requests/000007".
    std::snprintf(stem, sizeof(stem), "requests/%06d", n);
    return folder / stem;
}

} // namespace

std::string HttpPeer::LastRequestStem() const {
    // The count doubles as the last number, so this relies on requests being numbered 1 to count
    // with no gaps.
    return Stem(folder_, RequestCount());
}

RecordedRequest HttpPeer::LastRequest() const {
    return Request(RequestCount());
}

RecordedRequest HttpPeer::Request(int n) const {
    RecordedRequest request;
    // With no requests, LastRequest passes 0 and gets a request whose fields are all empty.
    if (n <= 0) return request;
    const std::string stem = Stem(folder_, n);
    std::istringstream head(QELTest::ReadFile(stem + ".head"));
    std::getline(head, request.requestLine);
    for (std::string line; std::getline(head, line);) request.headLines.push_back(line);
    request.body = QELTest::ReadFile(stem + ".body");
    return request;
}

HttpPeer* HttpPeerTest::peer_ = nullptr;

void HttpPeerTest::SetUp() {
    // GTEST_SKIP returns from SetUp only, so a derived SetUp must check for the skip itself.
    if (!peer_->Ok()) GTEST_SKIP() << peer_->Reason();
    QEL::SetReadFolder(temp_.Path().c_str());
    QEL::SetCompanyFolderName(nullptr);
    QEL::MakeWritePath();
}

void HttpPeerTest::TearDown() {
    // Undoes SetUp in reverse order.
    QEL::RestoreWritePath();
    QEL::SetReadFolder(nullptr);
}

} // namespace NetTest
