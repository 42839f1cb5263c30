// The network, client and variable commands: their checks in order, the IDs they choose, the
// messages for a missing network, and what closing does to an open client iteration.
#include "commands/command_handlers.h"
#include "net/network.h"
#include "network_peer.h"
#include "report_log.h"
#include "support/net_namespace.h"
#include "test_network.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using NetTest::WaitFor;

// The shared base supplies log, which collects the errors and warnings each test compares.
class NetworkCommands : public NetTest::NetworkTestBase {
protected:
    // A host record in the table, its thread idle, so no socket is opened.
    int AddTestHost() {
        auto* network = new NetTest::TestNetwork(true, "host");
        network->Start();
        // The table chooses the ID. IdsClosingLatencyAndIterations expects 100001 for the first
        // host, then 100002, and 100001 again after DeleteAllNetworks.
        uint32_t id = QEL::NetworkTable().FindFreeId(2147483647);
        QEL::NetworkTable().Insert(network, id);
        return static_cast<int>(id);
    }
};

// Each case must return 0 and report exactly the listed error, or nothing.
TEST_F(NetworkCommands, HostAndJoinCheckTheirArgumentsInOrder) {
    struct Case {
        const char* what;
        std::function<int()> call;
        const char* error; // nullptr: nothing reported
    };
    // Some cases break two rules, so the reported message shows which check runs first. Port 1024
    // with portv6 99999 reports the IPv4 range, so port is tested before portv6. A join by address
    // with port 0 and an empty name reports the name.
    std::vector<Case> cases = {
        {"host without a network name", [] { return QEL::HOSTNETWORK_L_S_S_L_L(nullptr, "c", 2000, 0); },
         nullptr},
        {"host with an empty client name and no port",
         [] { return QEL::HOSTNETWORK_L_S_S_L_L("n", "", 0, 0); },
         "Failed to host network, client name must be non-zero"},
        {"host with no port", [] { return QEL::HOSTNETWORK_L_S_S_L_L("n", "c", 0, -1); },
         "Failed to host network, either port or portv6 must be greater than 0"},
        {"three-argument host with port 0", [] { return QEL::HOSTNETWORK_L_S_S_L("n", "c", 0); },
         "Failed to host network, either port or portv6 must be greater than 0"},
        {"host on port 1024", [] { return QEL::HOSTNETWORK_L_S_S_L_L("n", "c", 1024, 99999); },
         "Failed to host network, port must be between 1025 and 65535"},
        {"host on portv6 65536", [] { return QEL::HOSTNETWORK_L_S_S_L_L("n", "c", 0, 65536); },
         "Failed to host network, portv6 must be between 1025 and 65535"},
        {"join without a client name", [] { return QEL::JOINNETWORK_L_S_S("n", nullptr); }, nullptr},
        {"join by name with an empty client name", [] { return QEL::JOINNETWORK_L_S_S("n", ""); },
         "Failed to join network, client name must be non-zero"},
        {"join by address tests the name before the port",
         [] { return QEL::JOINNETWORK_L_S_L_S("127.0.0.1", 0, ""); },
         "Failed to join network, client name must be non-zero"},
        {"join by address on port 0", [] { return QEL::JOINNETWORK_L_S_L_S("127.0.0.1", 0, "c"); },
         "Failed to join network, port must be between 1 and 65535"},
        {"join by address on port 65536", [] { return QEL::JOINNETWORK_L_S_L_S("127.0.0.1", 65536, "c"); },
         "Failed to join network, port must be between 1 and 65535"},
    };
    // log is cleared for each case so the comparison sees only that call's reports. SCOPED_TRACE
    // names the failing case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.Clear();
        EXPECT_EQ(c.call(), 0);
        std::vector<std::string> expected;
        if (c.error) expected.push_back(c.error);
        EXPECT_EQ(log.Errors(), expected);
    }
    // No case may leave a network in the table, including the cases with a null name that report
    // nothing.
    EXPECT_EQ(QEL::NetworkTable().GetCount(), 0u);
}

// Every command given an unknown ID must report its own prefix plus a common suffix and return a
// neutral value.
TEST_F(NetworkCommands, MissingNetworksReportAndGiveNeutralResults) {
    const int id = 4242;
    struct Case {
        const char* message;
        std::function<std::string()> call; // the result as text
    };
    // Turns any numeric result into text so all cases compare alike: an integer 0 gives "0" and a
    // float 0 gives "0.000000" through std::to_string.
    auto number = [](auto value) { return std::to_string(value); };
    std::vector<Case> cases = {
        {"Failed to close network",
         [&] {
             // Commands with no result map to an empty string, which the check below accepts.
             QEL::CLOSENETWORK_0_L(id);
             return std::string();
         }},
        {"Failed to check network is active", [&] { return number(QEL::ISNETWORKACTIVE_L_L(id)); }},
        {"Failed to set network latency",
         [&] {
             QEL::SETNETWORKLATENCY_0_L_L(id, 5);
             return std::string();
         }},
        {"Failed to restart accepting network clients",
         [&] {
             QEL::SETNETWORKALLOWCLIENTS_0_L(id);
             return std::string();
         }},
        {"Failed to stop accepting network clients",
         [&] {
             QEL::SETNETWORKNOMORECLIENTS_0_L(id);
             return std::string();
         }},
        {"Failed to delete network client",
         [&] {
             QEL::DELETENETWORKCLIENT_0_L_L(id, 2);
             return std::string();
         }},
        {"Failed to check disconnected network client",
         [&] { return number(QEL::GETNETWORKCLIENTDISCONNECTED_L_L_L(id, 2)); }},
        {"Failed to get network client float",
         [&] { return number(QEL::GETNETWORKCLIENTFLOAT_F_L_L_S(id, 1, "v")); }},
        {"Failed to get network client integer",
         [&] { return number(QEL::GETNETWORKCLIENTINTEGER_L_L_L_S(id, 1, "v")); }},
        {"Failed to get network client IP",
         [&] { return NetTest::TakeText(QEL::GETNETWORKCLIENTIP_S_L_L(id, 1)); }},
        {"Failed to get network client name",
         [&] { return NetTest::TakeText(QEL::GETNETWORKCLIENTNAME_S_L_L(id, 1)); }},
        {"Failed to get network client ping", [&] { return number(QEL::GETNETWORKCLIENTPING_F_L_L(id, 1)); }},
        {"Failed to get network client user data",
         [&] { return number(QEL::GETNETWORKCLIENTUSERDATA_L_L_L_L(id, 1, 0)); }},
        {"Failed to get first network client", [&] { return number(QEL::GETNETWORKFIRSTCLIENT_L_L(id)); }},
        {"Failed to network local client ID", [&] { return number(QEL::GETNETWORKMYCLIENTID_L_L(id)); }},
        {"Failed to get next network client", [&] { return number(QEL::GETNETWORKNEXTCLIENT_L_L(id)); }},
        {"Failed to get number of network clients",
         [&] { return number(QEL::GETNETWORKNUMCLIENTS_L_L(id)); }},
        {"Failed to get network server ID", [&] { return number(QEL::GETNETWORKSERVERID_L_L(id)); }},
        {"Failed to get network server IP",
         [&] { return NetTest::TakeText(QEL::GETNETWORKSERVERIP_S_L(id)); }},
        {"Failed to kick network client",
         [&] {
             // The client ID 2 does not matter here, since the network check comes first.
             QEL::KICKNETWORKCLIENT_0_L_L(id, 2);
             return std::string();
         }},
        {"Failed to set network client user data",
         [&] {
             QEL::SETNETWORKCLIENTUSERDATA_0_L_L_L_L(id, 1, 0, 5);
             return std::string();
         }},
        {"Failed to set network local float",
         [&] {
             QEL::SETNETWORKLOCALFLOAT_0_L_S_F(id, "v", 1.0f);
             return std::string();
         }},
        {"Failed to set network local integer",
         [&] {
             QEL::SETNETWORKLOCALINTEGER_0_L_S_L(id, "v", 1);
             return std::string();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        log.Clear();
        std::string result = c.call();
        // Empty covers void and text results, "0" covers integers and "0.000000" covers floats.
        EXPECT_TRUE(result.empty() || result == "0" || result == "0.000000") << result;
        EXPECT_EQ(log.Errors(),
                  std::vector<std::string>{std::string(c.message) + ", Network ID 4242 does not exist"});
    }
    // GETNETWORKEXISTS is the only query here that answers a missing network with 0 and reports
    // nothing.
    log.Clear();
    EXPECT_EQ(QEL::GETNETWORKEXISTS_L_L(id), 0);
    EXPECT_TRUE(log.Errors().empty());
}

// Uses hosts inserted straight into the table, so IDs, latency, local variables and closing are
// checked without any peer.
TEST_F(NetworkCommands, IdsClosingLatencyAndIterations) {
    int first = AddTestHost();
    EXPECT_EQ(first, 100001);
    auto* network = QEL::NetworkTable().Find(static_cast<uint32_t>(first));
    // Expected storage: 0 becomes 1, 5000 becomes 1000, -1 also becomes 1000, and 40 stays 40.
    for (auto [given, expected] :
         std::vector<std::pair<int, uint32_t>>{{0, 1}, {5000, 1000}, {-1, 1000}, {40, 40}}) {
        QEL::SETNETWORKLATENCY_0_L_L(first, given);
        EXPECT_EQ(network->GetLatency(), expected) << given;
    }
    // The host's own record answers like any other; an unknown client reads as disconnected.
    EXPECT_EQ(QEL::GETNETWORKEXISTS_L_L(first), 1);
    // A host is its own client 1.
    EXPECT_EQ(QEL::GETNETWORKMYCLIENTID_L_L(first), 1);
    EXPECT_EQ(QEL::GETNETWORKCLIENTDISCONNECTED_L_L_L(first, 77), 1);
    EXPECT_EQ(QEL::GETNETWORKCLIENTDISCONNECTED_L_L_L(first, 1), 0);
    QEL::SETNETWORKLOCALFLOAT_0_L_S_F(first, "f", 1.5f);
    QEL::SETNETWORKLOCALFLOAT_0_L_S_F_L(first, "f", 2.5f, 1); // the mode counts only when created
    // Both reads give 2.5: the second set replaced the value, and an ordinary variable keeps its
    // value after being read.
    EXPECT_EQ(QEL::GETNETWORKCLIENTFLOAT_F_L_L_S(first, 1, "f"), 2.5f);
    EXPECT_EQ(QEL::GETNETWORKCLIENTFLOAT_F_L_L_S(first, 1, "f"), 2.5f);
    // Created with mode 1, which these checks show makes a read-once variable: the first read
    // gives 3 and the next gives 0.
    QEL::SETNETWORKLOCALINTEGER_0_L_S_L_L(first, "once", 3, 1);
    EXPECT_EQ(QEL::GETNETWORKCLIENTINTEGER_L_L_L_S(first, 1, "once"), 3);
    EXPECT_EQ(QEL::GETNETWORKCLIENTINTEGER_L_L_L_S(first, 1, "once"), 0);
    QEL::SETNETWORKCLIENTUSERDATA_0_L_L_L_L(first, 1, 4, 9);
    EXPECT_EQ(QEL::GETNETWORKCLIENTUSERDATA_L_L_L_L(first, 1, 4), 9);
    log.Clear();
    // Slot 4 is accepted, but slot 5 fails on both set and get, and each reports one error.
    QEL::SETNETWORKCLIENTUSERDATA_0_L_L_L_L(first, 1, 5, 9);
    EXPECT_EQ(QEL::GETNETWORKCLIENTUSERDATA_L_L_L_L(first, 1, 5), 0);
    EXPECT_EQ(log.Errors().size(), 2u);

    int second = AddTestHost();
    EXPECT_EQ(second, 100002);
    // Starts a client iteration on the second host at its own client 1 and leaves it open for the
    // close below.
    EXPECT_EQ(QEL::GETNETWORKFIRSTCLIENT_L_L(second), 1);
    log.Clear();
    // Closing with that iteration still open gives the warning. The second close reports the
    // missing ID because the first close removed the network.
    QEL::CLOSENETWORK_0_L(second);
    EXPECT_EQ(
        log.Warnings(),
        std::vector<std::string>{"Closed network before completing GetNextClient loop, could cause a crash"});
    QEL::CLOSENETWORK_0_L(second);
    EXPECT_EQ(log.Errors(),
              std::vector<std::string>{"Failed to close network, Network ID 100002 does not exist"});
    EXPECT_EQ(QEL::GETNETWORKEXISTS_L_L(second), 0);

    // With the table empty, numbering starts over at 100001.
    QEL::DeleteAllNetworks();
    EXPECT_EQ(AddTestHost(), 100001);
}

TEST_F(NetworkCommands, AJoinThatFindsNothingEndsItsThread) {
    NetTest::RefusingPort refusing;
    // A join to a refusing port still returns an ID at once. Its thread then ends on its own after
    // warning about the failed connect.
    int net = QEL::JOINNETWORK_L_S_L_S("127.0.0.1", refusing.Port(), "me");
    ASSERT_EQ(net, 100001);
    ASSERT_TRUE(WaitFor([&] { return QEL::ISNETWORKACTIVE_L_L(net) == 0; }));
    EXPECT_GE(log.CountWarnings("Failed to connect to server IP"), 1);
    log.Clear();
    // Longer than the 39-byte address field: no truncated address is ever tried.
    int tooLong = QEL::JOINNETWORK_L_S_L_S("1111:2222:3333:4444:5555:6666:127.0.0.10", 80, "me");
    ASSERT_TRUE(WaitFor([&] { return QEL::ISNETWORKACTIVE_L_L(tooLong) == 0; }));
    // The overlong address gives exactly one warning.
    EXPECT_EQ(log.Warnings(), std::vector<std::string>{"Failed to connect to server IP"});
    // A client network has nothing to start or stop accepting, and no server address yet.
    log.Clear();
    QEL::SETNETWORKNOMORECLIENTS_0_L(net);
    QEL::SETNETWORKALLOWCLIENTS_0_L(net);
    EXPECT_TRUE(log.Errors().empty());
    EXPECT_EQ(QEL::GETNETWORKNUMCLIENTS_L_L(net), 0);
    // Before any server reply, the client counts 0 clients and already gives server ID 1.
    EXPECT_EQ(QEL::GETNETWORKSERVERID_L_L(net), 1);
}

// Hosts inside namespace 0, routed through loopback. portv6 gets the free port and port -5 is not
// above 0, so only an IPv6 listener should exist.
TEST_F(NetworkCommands, HostingOnIPv6OnlyAndSwitchingAcceptingOffAndOn) {
    NetTest::NamespacePair spaces(false);
    if (!spaces.Ok()) GTEST_SKIP() << spaces.Reason();
    ASSERT_TRUE(spaces.RouteThroughLoopback(0));
    int port = 0;
    int net = 0;
    bool reachable4 = true;
    bool reachable6 = false;
    spaces.RunIn(0, [&] {
        // The free port is taken inside the namespace because each network namespace has its own
        // port space.
        port = NetTest::FreePort();
        net = QEL::HOSTNETWORK_L_S_S_L_L("n", "host", -5, port);
        // WaitFor retries until the listener thread accepts. The IPv4 check is then made once and
        // must fail.
        reachable6 = WaitFor([&] { return NetTest::CanConnect(port, true); });
        reachable4 = NetTest::CanConnect(port);
    });
    ASSERT_NE(net, 0);
    EXPECT_TRUE(reachable6);
    EXPECT_FALSE(reachable4);
    EXPECT_EQ(QEL::ISNETWORKACTIVE_L_L(net), 1);
    // The host's own server IP reads as empty text.
    EXPECT_EQ(NetTest::TakeText(QEL::GETNETWORKSERVERIP_S_L(net)), "");

    bool stopped = false;
    bool again = false;
    spaces.RunIn(0, [&] {
        QEL::SETNETWORKNOMORECLIENTS_0_L(net);
        // Stopping must make IPv6 connects fail before the allow loop starts.
        stopped = WaitFor([&] { return !NetTest::CanConnect(port, true); });
        // While the stopped listener's thread still runs, allowing changes nothing: ask until it takes.
        again = WaitFor([&] {
            // Each retry sends the allow command again until a connect succeeds.
            QEL::SETNETWORKALLOWCLIENTS_0_L(net);
            return NetTest::CanConnect(port, true);
        });
    });
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(again);
    EXPECT_EQ(QEL::ISNETWORKACTIVE_L_L(net), 1);
}

} // namespace
