/*
 * Tests cNetworkListener and the script socket-listener commands built on it, using loopback
 * clients from the NetTest helpers. The listener accepts on its own thread and puts each
 * connection on a pending list. GetNewConnection pops from that list newest first and returns
 * nullptr when it is empty. Because accepting is asynchronous, the tests poll with bounded waits
 * before taking a connection. The cases cover Stop and Join, listening again after a join, a
 * refused second listen, how the address text picks the family, bind failures, what deleting a
 * listener destroys, and the command-level ID tables.
 */
#include "net/network_listener.h"

#include "commands/command_handlers.h"
#include "net/qel_socket.h"
#include "net/socket_table.h"

#include "loopback_peer.h"
#include "report_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace QEL;
using NetTest::CloseFd;
using NetTest::ConnectTo;
using NetTest::FreePort;

// Waits (bounded) until the listener holds a pending connection and takes it.
QELSocket* TakeConnection(cNetworkListener& listener, int timeoutMs = 20000) {
    // Polls every 5 ms, so the default 20000 ms allows up to 4000 attempts; the first non-null
    // socket ends the wait.
    for (int waited = 0; waited < timeoutMs; waited += 5) {
        if (QELSocket* socket = listener.GetNewConnection()) return socket;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Callers wrap the result in a unique_ptr and assert on it, so a timeout fails the test
    // instead of hanging it.
    return nullptr;
}

// Waits (at most 20 s: the accept thread may be slow to run on a loaded machine) until the
// listener holds that many accepted connections.
bool WaitPending(cNetworkListener& listener, int count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Uses less-than rather than equality, so more arrivals than asked for still count as success.
    while (listener.GetPendingCount() < count) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(NetworkListener, HandsOutTheNewestConnectionFirst) {
    NetTest::ReportLog log;
    int port = FreePort();
    cNetworkListener listener;
    // AcceptConnections returns 1 once the listener is bound and its thread runs, and 0 on any
    // failure, as the tests below show.
    ASSERT_EQ(listener.AcceptConnections("127.0.0.1", static_cast<uint32_t>(port)), 1);
    EXPECT_EQ(listener.GetNewConnection(), nullptr);

    int first = ConnectTo(port);
    // Waiting until the first client is pending before connecting the second fixes the accept
    // order, so the newest-first check is deterministic.
    ASSERT_TRUE(WaitPending(listener, 1));
    int second = ConnectTo(port);
    ASSERT_TRUE(WaitPending(listener, 2));
    // The pending list is last in, first out: a is the second client's connection and b the
    // first's.
    std::unique_ptr<QELSocket> a(listener.GetNewConnection());
    std::unique_ptr<QELSocket> b(listener.GetNewConnection());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(listener.GetNewConnection(), nullptr);
    // The accepted socket's remote port equals the client's local port, which tells the two
    // connections apart.
    EXPECT_EQ(static_cast<int>(a->GetRemotePort()), NetTest::LocalPort(second));
    EXPECT_EQ(static_cast<int>(b->GetRemotePort()), NetTest::LocalPort(first));
    EXPECT_STREQ(a->GetRemoteIP(), "127.0.0.1");
    // A handed-out socket no longer links into the pending list.
    EXPECT_EQ(a->m_pNextPending, nullptr);
    EXPECT_TRUE(a->IsConnected());

    // The handed-out socket is a working link.
    ASSERT_TRUE(a->SendInt(9) && a->Flush());
    std::string bytes;
    EXPECT_TRUE(NetTest::ReadExactly(second, bytes, 4));
    CloseFd(first);
    CloseFd(second);
    EXPECT_TRUE(log.Warnings().empty());
}

TEST(NetworkListener, StopEndsTheThreadAndKeepsPendingConnections) {
    int port = FreePort();
    cNetworkListener listener;
    ASSERT_EQ(listener.AcceptConnections("anyip4", static_cast<uint32_t>(port)), 1);
    int client = ConnectTo(port);
    ASSERT_TRUE(WaitPending(listener, 1));

    // Unwoken, the thread would wait for the next connection for ever.
    auto start = std::chrono::steady_clock::now();
    // Stop must wake the blocked accept; Join then waits for the thread to finish.
    listener.Stop();
    listener.Join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "Stop wakes the accept";
    EXPECT_FALSE(listener.IsRunning());
    // After Stop, new connects are refused, yet the connection already accepted stays queued and
    // can still be taken.
    EXPECT_FALSE(NetTest::CanConnect(port)) << "the listening socket is closed";
    std::unique_ptr<QELSocket> kept(listener.GetNewConnection());
    EXPECT_TRUE(kept);
    CloseFd(client);

    // Once joined it may listen again.
    ASSERT_EQ(listener.AcceptConnections("anyip4", static_cast<uint32_t>(port)), 1);
    client = ConnectTo(port);
    std::unique_ptr<QELSocket> again(TakeConnection(listener));
    EXPECT_TRUE(again);
    CloseFd(client);
}

TEST(NetworkListener, ListeningTwiceIsAnErrorThatChangesNothing) {
    NetTest::ReportLog log;
    int port = FreePort();
    cNetworkListener listener;
    // A null address text is accepted. The second call is refused with an error and leaves the
    // port and the accept thread as they were.
    ASSERT_EQ(listener.AcceptConnections(nullptr, static_cast<uint32_t>(port)), 1);
    EXPECT_EQ(listener.AcceptConnections("anyip4", 1234), 0);
    EXPECT_EQ(log.Errors(), std::vector<std::string>{"Failed to listen on port 1234, this socket is already "
                                                     "listening on port " +
                                                     std::to_string(port)});
    EXPECT_EQ(listener.GetPort(), static_cast<uint32_t>(port));
    int client = ConnectTo(port);
    std::unique_ptr<QELSocket> taken(TakeConnection(listener));
    EXPECT_TRUE(taken) << "still listening";
    CloseFd(client);
}

TEST(NetworkListener, AddressTextsChooseTheFamily) {
    NetTest::ReportLog log;
    int port = FreePort();
    // "anyip6" is IPv6 only, so an IPv4 listener on the same port runs beside it.
    cNetworkListener v6, v4;
    ASSERT_EQ(v6.AcceptConnections("anyip6", static_cast<uint32_t>(port)), 1);
    ASSERT_EQ(v4.AcceptConnections("", static_cast<uint32_t>(port)), 1);
    int over6 = ConnectTo(port, true);
    int over4 = ConnectTo(port, false);
    std::unique_ptr<QELSocket> from6(TakeConnection(v6));
    std::unique_ptr<QELSocket> from4(TakeConnection(v4));
    ASSERT_TRUE(from6 && from4);
    EXPECT_STREQ(from6->GetRemoteIP(), "::1");
    EXPECT_STREQ(from4->GetRemoteIP(), "127.0.0.1");
    EXPECT_EQ(v6.GetNewConnection(), nullptr);
    EXPECT_EQ(v4.GetNewConnection(), nullptr);
    CloseFd(over6);
    CloseFd(over4);

    // A port above 65535 binds its low 16 bits; the listener keeps the value given.
    int other = FreePort();
    cNetworkListener wide;
    // Example: if other is 40000, the value passed is 105536; the socket binds port 40000 while
    // GetPort reports 105536.
    ASSERT_EQ(wide.AcceptConnections("::1", 65536u + static_cast<uint32_t>(other)), 1);
    EXPECT_EQ(wide.GetPort(), 65536u + static_cast<uint32_t>(other));
    EXPECT_TRUE(NetTest::CanConnect(other, true));
    EXPECT_TRUE(log.Warnings().empty());
}

TEST(NetworkListener, BindFailuresAreWarningsAndLeaveItIdle) {
    NetTest::ReportLog log;
    // PeerListener holds the port, so the bind fails.
    NetTest::PeerListener taken;
    cNetworkListener listener;
    EXPECT_EQ(listener.AcceptConnections("127.0.0.1", static_cast<uint32_t>(taken.Port())), 0);
    // Port 0 is irrelevant here, because the address fails before any port is chosen.
    EXPECT_EQ(listener.AcceptConnections("1.2.3.999", 0), 0)
        << "an address that does not parse fails the bind";
    // Both failures are warnings, not errors, and they leave the listener idle, which is why the
    // retry below is allowed.
    EXPECT_EQ(log.CountWarnings("Failed to bind listening socket"), 2);
    EXPECT_TRUE(log.Errors().empty());
    EXPECT_FALSE(listener.IsRunning());

    int port = FreePort();
    EXPECT_EQ(listener.AcceptConnections("127.0.0.1", static_cast<uint32_t>(port)), 1)
        << "idle: may try again";
}

TEST(NetworkListener, DeletingDeletesOnlyPendingConnections) {
    int port = FreePort();
    auto listener = std::make_unique<cNetworkListener>();
    ASSERT_EQ(listener->AcceptConnections("127.0.0.1", static_cast<uint32_t>(port)), 1);
    int handedOut = ConnectTo(port);
    std::unique_ptr<QELSocket> kept(TakeConnection(*listener));
    ASSERT_TRUE(kept);
    int pending = ConnectTo(port);
    ASSERT_TRUE(WaitPending(*listener, 1));
    // Destroying the listener closes sockets still pending, so their clients see end of stream.
    // Sockets already handed out belong to the caller and stay open.
    listener.reset();
    EXPECT_TRUE(NetTest::SeesEndOfStream(pending)) << "a pending connection goes with its listener";
    EXPECT_TRUE(kept->SendInt(1) && kept->Flush()) << "a handed-out one stays alive";
    std::string bytes;
    EXPECT_TRUE(NetTest::ReadExactly(handedOut, bytes, 4));
    CloseFd(handedOut);
    CloseFd(pending);
}

// Clearing both global tables before and after each test makes every test's first IDs 100001.
class SocketListenerCommands : public ::testing::Test {
protected:
    void SetUp() override {
        DeleteAllSocketListeners();
        DeleteAllSockets();
    }
    void TearDown() override {
        DeleteAllSocketListeners();
        DeleteAllSockets();
    }
    NetTest::ReportLog log_;
};

TEST_F(SocketListenerCommands, AcceptedConnectionsBecomeScriptSockets) {
    int port = FreePort();
    // ID 0 is refused with an error, returns 0 and creates nothing.
    EXPECT_EQ(CREATESOCKETLISTENER_L_L_S_L(0, "anyip4", port), 0);
    EXPECT_EQ(log_.CountErrors("Failed to create socket listener, ID must be greater than 0"), 1);

    int id = CREATESOCKETLISTENER_L_S_L("127.0.0.1", port);
    // The free-ID form returns the first free ID, 100001, in the emptied table.
    EXPECT_EQ(id, 100001) << "the free-ID form returns the ID";
    EXPECT_EQ(GETSOCKETLISTENERCONNECTION_L_L(id), 0) << "nothing waits yet";

    int client = ConnectTo(port);
    int socketId = 0;
    // Up to 600 polls of 5 ms, about 3 s, for the accept thread to queue the client.
    for (int i = 0; i < 600 && socketId == 0; ++i) {
        socketId = GETSOCKETLISTENERCONNECTION_L_L(id);
        if (socketId == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The socket gets its ID from the socket table, separate from the listener table, so both are
    // 100001.
    ASSERT_EQ(socketId, 100001) << "the socket table hands out its own IDs";
    EXPECT_EQ(GETSOCKETCONNECTED_L_L(socketId), 1);
    char* ip = GETSOCKETREMOTEIP_S_L(socketId);
    EXPECT_STREQ(ip, "127.0.0.1");
    // The command returns a new[]-allocated copy that the caller must delete[].
    delete[] ip;
    EXPECT_EQ(SENDSOCKETINTEGER_L_L_L(socketId, 42), 1);
    EXPECT_EQ(FLUSHSOCKET_L_L(socketId), 1);
    std::string bytes;
    EXPECT_TRUE(NetTest::ReadExactly(client, bytes, 4));

    // Deleting the listener leaves the socket it handed to the socket table connected.
    DELETESOCKETLISTENER_0_L(id);
    EXPECT_EQ(GETSOCKETCONNECTED_L_L(socketId), 1) << "the script's socket outlives the listener";
    CloseFd(client);

    log_.Clear();
    EXPECT_EQ(GETSOCKETLISTENERCONNECTION_L_L(id), 0);
    EXPECT_EQ(log_.Errors(),
              std::vector<std::string>{"Failed to get socket listener connection, listener ID " +
                                       std::to_string(id) + " does not exist"});
    log_.Clear();
    // Deleting an ID that no longer exists logs no error.
    DELETESOCKETLISTENER_0_L(id);
    EXPECT_TRUE(log_.Errors().empty());
}

TEST_F(SocketListenerCommands, FailedListenersAreNotKept) {
    NetTest::PeerListener taken;
    // A listener whose bind fails is not kept in the table, whether the ID is given or chosen.
    EXPECT_EQ(CREATESOCKETLISTENER_L_L_S_L(3, "127.0.0.1", taken.Port()), 0);
    EXPECT_EQ(SocketListenerTable().GetCount(), 0u);
    EXPECT_EQ(CREATESOCKETLISTENER_L_S_L("127.0.0.1", taken.Port()), 0);
    EXPECT_EQ(SocketListenerTable().GetCount(), 0u);
}

} // namespace
