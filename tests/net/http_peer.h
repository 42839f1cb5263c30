#pragma once
// The HTTP and HTTPS test servers (http_test_server.py) running in a network namespace of their
// own, so that their fixed ports never meet the machine's. Code that talks to them runs through
// RunIn. The servers record every request they get.

#include "support/child_process.h"
#include "support/net_namespace.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace NetTest {

struct RecordedRequest {
    std::string requestLine;
    // Head lines in their order, "Key: value".
    std::vector<std::string> headLines;
    std::string body;
    // The value of the first head line of the key (any case); empty when there is none.
    std::string Header(const std::string& key) const;
    int CountHeader(const std::string& key) const;
};

// The proxy variables stand for the system's proxy settings; tests talk to their servers directly.
struct NoProxy {
    QELTest::ScopedEnv http{"http_proxy", nullptr};
    QELTest::ScopedEnv https{"https_proxy", nullptr};
    QELTest::ScopedEnv httpsUpper{"HTTPS_PROXY", nullptr};
    QELTest::ScopedEnv all{"all_proxy", nullptr};
    QELTest::ScopedEnv allUpper{"ALL_PROXY", nullptr};
};

class HttpPeer {
public:
    HttpPeer();
    ~HttpPeer();

    // False (with the reason) when the servers cannot run here: tests then skip.
    bool Ok() const { return ok_; }
    const std::string& Reason() const { return reason_; }

    // The servers' namespace, for `ip netns exec`.
    const std::string& NamespaceName() const { return pair_.Name(0); }
    // Runs the body inside the servers' namespace (threads it starts stay there).
    void RunIn(const std::function<void()>& body) const;

    // Puts a file where the plain server serves it as /files/<name>.
    bool ServeFile(const std::string& name, const std::string& bytes) const;
    // The CA certificate the TLS servers' certificates chain to.
    std::string CaFile() const { return folder_ / "ca.pem"; }
    // Requests recorded so far, and the last one (bounded wait for its files).
    int RequestCount() const;
    RecordedRequest LastRequest() const;
    // Request number n, from 1.
    RecordedRequest Request(int n) const;
    // The files of the last request: <stem>.head and <stem>.body.
    std::string LastRequestStem() const;

private:
    NamespacePair pair_{false};
    QELTest::TempDir folder_;
    std::unique_ptr<QELTest::ChildProcess> server_;
    bool ok_ = false;
    std::string reason_;
};

// A test suite sharing one HttpPeer, with the write folder in a temporary folder. A derived SetUp
// calls this one first and returns when the test was skipped.
class HttpPeerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { peer_ = new HttpPeer(); }
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
    }
    void SetUp() override;
    void TearDown() override;

    NoProxy noProxy_;
    QELTest::TempDir temp_;
    static HttpPeer* peer_;
};

} // namespace NetTest
