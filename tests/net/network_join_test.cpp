// Two real script networks talking: a host in one namespace and clients that find it by name in the
// other (over IPv4 and over IPv6), and clients that join by address inside one namespace. These
// run on the real clock.
#include "commands/command_handlers.h"
#include "net/network.h"
#include "net/network_message.h"
#include "network_peer.h"
#include "report_log.h"
#include "support/announcement_socket.h"
#include "support/net_namespace.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using NetTest::Bytes;
using NetTest::WaitFor;

// Takes the next received message: its from-client id and its first integer.
bool NextMessage(int network, int& from, int& value) {
    // An ID of 0 means no message is waiting. Otherwise the sender and first integer are read,
    // then the message is deleted, so each call consumes one message.
    int id = QEL::GETNETWORKMESSAGE_L_L(network);
    if (id == 0) return false;
    from = QEL::GETNETWORKMESSAGEFROMCLIENT_L_L(id);
    value = QEL::GETNETWORKMESSAGEINTEGER_L_L(id);
    QEL::DELETENETWORKMESSAGE_0_L(id);
    return true;
}

// to is the recipient client ID. The test below uses 0 to reach every other client.
void SendInt(int network, int to, int value) {
    int message = QEL::CREATENETWORKMESSAGE_L_0();
    QEL::ADDNETWORKMESSAGEINTEGER_0_L_L(message, value);
    QEL::SENDNETWORKMESSAGE_0_L_L_L(network, to, message);
}

using NetworkJoin = NetTest::NetworkTestBase;

// port and portv6 go to HOSTNETWORK. A value not above 0, such as -5, leaves that family out.
struct Family {
    const char* name;
    int port;
    int portv6;
};

TEST_F(NetworkJoin, ClientsFindTheHostByNameInEitherFamily) {
    NetTest::NamespacePair spaces;
    if (!spaces.Ok()) GTEST_SKIP() << spaces.Reason();
    int freePort = 0;
    // One port serves both passes because DeleteAllNetworks at the end of a pass removes the first
    // host.
    spaces.RunIn(0, [&] { freePort = NetTest::FreePort(); });
    for (Family family : {Family{"IPv4", freePort, 0}, Family{"IPv6", -5, freePort}}) {
        SCOPED_TRACE(family.name);
        int host = 0;
        int c1 = 0;
        int c2 = 0;
        int wrongCase = 0;
        int trailingSpace = 0;
        spaces.RunIn(0,
                     [&] { host = QEL::HOSTNETWORK_L_S_S_L_L("game", "host", family.port, family.portv6); });
        ASSERT_NE(host, 0);
        QEL::SETNETWORKLOCALINTEGER_0_L_S_L(host, "h", 1);
        spaces.RunIn(1, [&] {
            // The two near-miss joins start before the real client and are checked at the end of
            // the pass.
            wrongCase = QEL::JOINNETWORK_L_S_S("Game", "nobody");
            trailingSpace = QEL::JOINNETWORK_L_S_S("game ", "nobody");
            c1 = QEL::JOINNETWORK_L_S_S("game", "first");
        });
        // Server ID 1 is known at once. Client IDs follow join order, so c1 waits for 2 and c2 for
        // 3.
        EXPECT_EQ(QEL::GETNETWORKSERVERID_L_L(c1), 1);
        ASSERT_TRUE(WaitFor([&] { return QEL::GETNETWORKMYCLIENTID_L_L(c1) == 2; }));
        QEL::SETNETWORKLOCALINTEGER_0_L_S_L(c1, "c", 2);
        spaces.RunIn(1, [&] { c2 = QEL::JOINNETWORK_L_S_S("game", "first"); }); // names need not differ
        ASSERT_TRUE(WaitFor([&] { return QEL::GETNETWORKMYCLIENTID_L_L(c2) == 3; }));

        // Variables both ways and on to the third client.
        ASSERT_TRUE(WaitFor([&] { return QEL::GETNETWORKCLIENTINTEGER_L_L_L_S(host, 2, "c") == 2; }));
        ASSERT_TRUE(WaitFor([&] { return QEL::GETNETWORKCLIENTINTEGER_L_L_L_S(c1, 1, "h") == 1; }));
        ASSERT_TRUE(WaitFor([&] { return QEL::GETNETWORKCLIENTINTEGER_L_L_L_S(c2, 2, "c") == 2; }));
        QEL::SETNETWORKLOCALINTEGER_0_L_S_L(c1, "c", 5);
        ASSERT_TRUE(WaitFor([&] { return QEL::GETNETWORKCLIENTINTEGER_L_L_L_S(c2, 2, "c") == 5; }));
        EXPECT_EQ(NetTest::TakeText(QEL::GETNETWORKCLIENTNAME_S_L_L(c2, 1)), "host");
        EXPECT_EQ(NetTest::TakeText(QEL::GETNETWORKCLIENTNAME_S_L_L(c1, 3)), "first");
        EXPECT_EQ(QEL::GETNETWORKNUMCLIENTS_L_L(c1), 3);
        // The expected addresses are the ones the namespace pair uses for each family: host .1 or
        // ::1, client .2 or ::2.
        EXPECT_EQ(NetTest::TakeText(QEL::GETNETWORKSERVERIP_S_L(c1)),
                  family.port > 0 ? "10.77.0.1" : "fe80::1");
        EXPECT_EQ(NetTest::TakeText(QEL::GETNETWORKCLIENTIP_S_L_L(host, 2)),
                  family.port > 0 ? "10.77.0.2" : "fe80::2");

        // User messages to everybody, to the host and to one client, stamped with the sender.
        SendInt(c1, 0, 10);
        // c1 sends 10 to everyone and 11 only to the host. c2 must see just the broadcast, stamped
        // from client 2.
        SendInt(c1, 1, 11);
        int from = 0;
        int value = 0;
        ASSERT_TRUE(WaitFor([&] { return NextMessage(c2, from, value); }));
        EXPECT_EQ(from, 2);
        EXPECT_EQ(value, 10);
        // The host sends 12 to client 3 alone, and c2 sees it stamped from 1.
        SendInt(host, 3, 12);
        ASSERT_TRUE(WaitFor([&] { return NextMessage(c2, from, value); }));
        EXPECT_EQ(from, 1);
        EXPECT_EQ(value, 12);
        // The host reads the broadcast and then the direct message, in the order c1 sent them.
        ASSERT_TRUE(WaitFor([&] { return NextMessage(host, from, value); }));
        EXPECT_EQ(value, 10);
        ASSERT_TRUE(WaitFor([&] { return NextMessage(host, from, value); }));
        EXPECT_EQ(from, 2);
        EXPECT_EQ(value, 11);
        // A sender never receives its own broadcast.
        EXPECT_FALSE(NextMessage(c1, from, value));

        // Pings reach every peer's table.
        ASSERT_TRUE(WaitFor([&] { return QEL::GETNETWORKCLIENTPING_F_L_L(c1, 3) > 0.0f; }, 20000));

        // Leaving: the others hear of it; kicking: the kicked client's thread ends.
        QEL::CLOSENETWORK_0_L(c2);
        // Closing c2 must show client 3 as disconnected on both the host and c1.
        ASSERT_TRUE(WaitFor([&] { return QEL::GETNETWORKCLIENTDISCONNECTED_L_L_L(host, 3) == 1; }));
        ASSERT_TRUE(WaitFor([&] { return QEL::GETNETWORKCLIENTDISCONNECTED_L_L_L(c1, 3) == 1; }));
        QEL::KICKNETWORKCLIENT_0_L_L(host, 2);
        ASSERT_TRUE(WaitFor([&] { return QEL::ISNETWORKACTIVE_L_L(c1) == 0; }));
        EXPECT_EQ(QEL::GETNETWORKCLIENTDISCONNECTED_L_L_L(host, 2), 1);

        // Names compare byte for byte: neither near miss found the host.
        EXPECT_EQ(QEL::GETNETWORKMYCLIENTID_L_L(wrongCase), 0);
        EXPECT_EQ(QEL::GETNETWORKMYCLIENTID_L_L(trailingSpace), 0);
        EXPECT_EQ(QEL::ISNETWORKACTIVE_L_L(trailingSpace), 1);
        // Clears every network so the next family starts from fresh IDs with the port released.
        QEL::DeleteAllNetworks();
    }
}

// One host with an empty name listens on the same port for both families. Clients join it by IPv4
// and IPv6 literal inside namespace 0.
TEST_F(NetworkJoin, ByAddressAndALostHost) {
    NetTest::NamespacePair spaces(false);
    if (!spaces.Ok()) GTEST_SKIP() << spaces.Reason();
    ASSERT_TRUE(spaces.RouteThroughLoopback(0));
    int port = 0;
    int host = 0;
    int c4 = 0;
    int c6 = 0;
    spaces.RunIn(0, [&] {
        port = NetTest::FreePort();
        host = QEL::HOSTNETWORK_L_S_S_L_L("", "host", port, port);
    });
    ASSERT_NE(host, 0);
    // Each try checks both families from inside namespace 0, since the port exists only there.
    ASSERT_TRUE(WaitFor([&] {
        bool up = false;
        spaces.RunIn(0, [&] { up = NetTest::CanConnect(port) && NetTest::CanConnect(port, true); });
        return up;
    }));
    spaces.RunIn(0, [&] { c4 = QEL::JOINNETWORK_L_S_L_S("127.0.0.1", port, "four"); });
    ASSERT_TRUE(WaitFor([&] { return QEL::GETNETWORKMYCLIENTID_L_L(c4) == 2; }));
    spaces.RunIn(0, [&] { c6 = QEL::JOINNETWORK_L_S_L_S("::1", port, "six"); });
    ASSERT_TRUE(WaitFor([&] { return QEL::GETNETWORKMYCLIENTID_L_L(c6) == 3; }));
    ASSERT_TRUE(WaitFor([&] { return QEL::GETNETWORKNUMCLIENTS_L_L(c4) == 3; }));
    EXPECT_EQ(NetTest::TakeText(QEL::GETNETWORKCLIENTNAME_S_L_L(c4, 3)), "six");
    // The server IP is reported as the address the client joined with.
    EXPECT_EQ(NetTest::TakeText(QEL::GETNETWORKSERVERIP_S_L(c6)), "::1");

    // A message that arrived before the host went stays readable after.
    SendInt(host, 0, 7);
    int from = 0;
    int value = 0;
    // c6 receiving the broadcast shows it was sent before the host closes. c4's copy is read only
    // after the close.
    ASSERT_TRUE(WaitFor([&] { return NextMessage(c6, from, value); }));
    QEL::SETNETWORKLOCALINTEGER_0_L_S_L(host, "after", 1);
    // Waiting for a later variable on c4 shows that c4 took in the host's traffic after message 7
    // before the close.
    ASSERT_TRUE(WaitFor([&] { return QEL::GETNETWORKCLIENTINTEGER_L_L_L_S(c4, 1, "after") == 1; }));
    // Closing the host must end both client threads and clear their client lists.
    QEL::CLOSENETWORK_0_L(host);
    for (int client : {c4, c6}) {
        ASSERT_TRUE(WaitFor([&] { return QEL::ISNETWORKACTIVE_L_L(client) == 0; }));
        EXPECT_EQ(QEL::GETNETWORKNUMCLIENTS_L_L(client), 0);
        EXPECT_EQ(QEL::GETNETWORKCLIENTDISCONNECTED_L_L_L(client, 1), 1);
        // The other client's ID is 3 for c4, which is 2, and 2 for c6, which is 3.
        EXPECT_EQ(QEL::GETNETWORKCLIENTDISCONNECTED_L_L_L(client, client == c4 ? 3 : 2), 1);
    }
    // Message 7 is still queued on c4 after its network stopped.
    ASSERT_TRUE(NextMessage(c4, from, value));
    EXPECT_EQ(from, 1);
    EXPECT_EQ(value, 7);
    // Both clients report this warning, so there are at least 2.
    EXPECT_GE(log.CountWarnings("Server disconnected whilst trying to check shared variables"), 2);
}

// Reads announcement datagrams until the wanted one came twice; collects every payload.
std::vector<std::string> Announcements(int fd, const std::string& wanted, int timeoutMs = 10000) {
    // WaitFor calls the lambda repeatedly. Each datagram is kept, and the loop stops after the
    // second copy of wanted or at timeoutMs, returning whatever arrived.
    std::vector<std::string> seen;
    int matches = 0;
    WaitFor(
        [&] {
            char buffer[2048];
            // MSG_DONTWAIT keeps the predicate from blocking, so WaitFor's timeout still applies.
            ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got >= 0) {
                seen.emplace_back(buffer, static_cast<size_t>(got));
                if (seen.back() == wanted) ++matches;
            }
            return matches >= 2;
        },
        timeoutMs);
    return seen;
}

TEST_F(NetworkJoin, AnnouncesOnlyTheFamiliesGivenAndNoNameTooLong) {
    NetTest::NamespacePair spaces;
    if (!spaces.Ok()) GTEST_SKIP() << spaces.Reason();
    int v4 = -1;
    int v6 = -1;
    unsigned index = spaces.InterfaceIndex(1);
    spaces.RunIn(1, [&] {
        // Both sockets are opened inside namespace 1. The IPv6 one is tied to that namespace's
        // interface index.
        v4 = NetTest::OpenAnnouncementSocket(false, 45631, 0);
        v6 = NetTest::OpenAnnouncementSocket(true, 45632, index);
    });
    ASSERT_GE(v4, 0);
    ASSERT_GE(v6, 0);
    spaces.RunIn(0, [&] {
        // A v6-only host on 2000, a 505-byte name on 2001, and a 504-byte name on 2002, all in
        // namespace 0.
        QEL::HOSTNETWORK_L_S_S_L_L("v6 only", "host", -5, 2000);
        QEL::HOSTNETWORK_L_S_S_L(std::string(505, 'n').c_str(), "host", 2001);
        QEL::HOSTNETWORK_L_S_S_L(std::string(504, 'm').c_str(), "host", 2002);
    });
    // An announcement payload is Bytes().Str(name) followed by U32(port).
    std::string v6only = Bytes().Str("v6 only").U32(2000);
    std::string longest = Bytes().Str(std::string(504, 'm')).U32(2002);
    std::vector<std::string> six = Announcements(v6, v6only);
    std::vector<std::string> four = Announcements(v4, longest);
    // Exactly two copies are expected because Announcements stops at the second.
    EXPECT_EQ(std::count(six.begin(), six.end(), v6only), 2);
    EXPECT_EQ(std::count(four.begin(), four.end(), longest), 2);
    // Every IPv4 datagram must be the 504-byte one. So neither the v6-only host nor the 505-byte
    // name is announced over IPv4.
    for (const std::string& payload : four) EXPECT_EQ(payload, longest);
    close(v4);
    close(v6);
}

} // namespace
