// The script network's protocol against a raw peer written from the message tables with plain
// sockets: the joining client against a raw host on loopback, and the host against raw clients
// inside a namespace of the test's own (a host always announces itself).
#include "commands/command_handlers.h"
#include "net/network.h"
#include "net/network_message.h"
#include "network_peer.h"
#include "report_log.h"
#include "support/net_namespace.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using NetTest::Bytes;
using NetTest::RawPeer;
using NetTest::WaitFor;

// The next message the network received: its from-client id and payload ("" when none waits).
bool NextMessage(int network, int& from, std::string& payload) {
    int id = QEL::GETNETWORKMESSAGE_L_L(network);
    if (id == 0) return false;
    QEL::NetworkMessage* message = QEL::NetworkMessageTable().Find(static_cast<uint32_t>(id));
    from = static_cast<int>(message->m_iFromClientID);
    payload.assign(reinterpret_cast<const char*>(message->GetBuffer()), message->GetSize());
    QEL::DELETENETWORKMESSAGE_0_L(id);
    return true;
}

class NetworkProtocol : public NetTest::NetworkTestBase {
protected:
    NetTest::ManualNetworkClock clock;
};

TEST_F(NetworkProtocol, ClientAgainstARawHost) {
    NetTest::PeerListener listener;
    int net = QEL::JOINNETWORK_L_S_L_S("127.0.0.1", listener.Port(), "me");
    ASSERT_EQ(net, 100001);
    QEL::SETNETWORKLOCALINTEGER_0_L_S_L(net, "mine", 42);
    RawPeer host(listener.Accept(10000));
    ASSERT_TRUE(host.Ok());
    EXPECT_EQ(host.Next(Bytes().Str("me")), Bytes().Str("me").Text());
    EXPECT_EQ(QEL::GETNETWORKMYCLIENTID_L_L(net), 0);
    EXPECT_EQ(QEL::GETNETWORKSERVERID_L_L(net), 1);
    EXPECT_EQ(QEL::ISNETWORKACTIVE_L_L(net), 1);

    // Handshake: status and id, then the host's records, the host's own first.
    host.Send(Bytes()
                  .U32(1)
                  .U32(2)
                  .U32(2)
                  .U32(1)
                  .Str("host")
                  .U32(2)
                  .SnapInt("a", 0, 5)
                  .SnapFloat("f", 0, 1.5f)
                  .U32(3)
                  .Str("other")
                  .U32(0));
    ASSERT_TRUE(WaitFor([&] { return QEL::GETNETWORKMYCLIENTID_L_L(net) == 2; }));
    EXPECT_EQ(QEL::GETNETWORKNUMCLIENTS_L_L(net), 3);
    EXPECT_EQ(QEL::GETNETWORKFIRSTCLIENT_L_L(net), 2);
    EXPECT_EQ(QEL::GETNETWORKNEXTCLIENT_L_L(net), 1);
    EXPECT_EQ(QEL::GETNETWORKNEXTCLIENT_L_L(net), 3);
    EXPECT_EQ(QEL::GETNETWORKNEXTCLIENT_L_L(net), 0);
    EXPECT_EQ(NetTest::TakeText(QEL::GETNETWORKCLIENTNAME_S_L_L(net, 1)), "host");
    EXPECT_EQ(QEL::GETNETWORKCLIENTINTEGER_L_L_L_S(net, 1, "a"), 5);
    EXPECT_EQ(QEL::GETNETWORKCLIENTFLOAT_F_L_L_S(net, 1, "f"), 1.5f);
    EXPECT_EQ(NetTest::TakeText(QEL::GETNETWORKSERVERIP_S_L(net)), "127.0.0.1");

    // A variable set before the reply is defined once the client has its id.
    std::string define = Bytes().U32(2).U32(1).DefInt("mine", 0, 42);
    EXPECT_EQ(host.Next(define), define);

    // Variables for unknown owners are skipped whole; the messages after them read correctly.
    host.Send(Bytes()
                  .U32(3)
                  .U32(99)
                  .U32(2)
                  .U32(0)
                  .U32(7)
                  .U32(1)
                  .U32(8)
                  .U32(2)
                  .U32(98)
                  .U32(1)
                  .DefInt("z", 0, 1)
                  .U32(9) // not a host message: consumed alone
                  .U32(1)
                  .U32(4)
                  .Str("late")
                  .U32(3)
                  .U32(1)
                  .U32(1)
                  .U32(0)
                  .U32(6)
                  .U32(5)
                  .U32(3)
                  .U32(0) // dropped
                  .U32(5)
                  .U32(3)
                  .U32(3)
                  .Raw("abc")
                  .U32(4)
                  .U32(2) // self
                  .U32(0)
                  .U32(2)
                  .U32(1)
                  .F32(0.25f)
                  .U32(3)
                  .F32(0.5f));
    EXPECT_EQ(host.Next(4), Bytes().U32(0).Text()); // the ping answer
    ASSERT_TRUE(WaitFor([&] { return QEL::GETNETWORKCLIENTPING_F_L_L(net, 3) == 0.5f; }));
    EXPECT_EQ(log.CountWarnings("Received variable update for non existant client"), 2);
    EXPECT_EQ(log.CountWarnings("Received disconnect message for self"), 1);
    EXPECT_EQ(NetTest::TakeText(QEL::GETNETWORKCLIENTNAME_S_L_L(net, 4)), "late");
    EXPECT_EQ(QEL::GETNETWORKCLIENTINTEGER_L_L_L_S(net, 1, "a"), 6);
    EXPECT_EQ(QEL::GETNETWORKCLIENTPING_F_L_L(net, 1), 0.25f);
    int from = 0;
    std::string payload;
    ASSERT_TRUE(NextMessage(net, from, payload));
    EXPECT_EQ(from, 3);
    EXPECT_EQ(payload, "abc");
    EXPECT_FALSE(NextMessage(net, from, payload));

    // A left client is marked; its record stays.
    host.Send(Bytes().U32(4).U32(3).U32(5).U32(1).U32(2).Raw("hi"));
    ASSERT_TRUE(WaitFor([&] { return QEL::GETNETWORKCLIENTDISCONNECTED_L_L_L(net, 3) == 1; }));
    EXPECT_EQ(QEL::GETNETWORKCLIENTDISCONNECTED_L_L_L(net, 1), 0);

    // Keep-alives: one every 2 s while answered; none answered for 20 s ends the client.
    clock.Advance(2.5);
    EXPECT_EQ(host.Next(4), Bytes().U32(7).Text());
    host.Send(Bytes().U32(6));
    ASSERT_TRUE(WaitFor([&] {
        clock.Advance(0.5);
        return !host.Next(4, 20).empty();
    }));
    clock.Advance(21.0);
    ASSERT_TRUE(WaitFor([&] { return QEL::ISNETWORKACTIVE_L_L(net) == 0; }));
    EXPECT_EQ(QEL::GETNETWORKNUMCLIENTS_L_L(net), 0);
    EXPECT_EQ(QEL::GETNETWORKCLIENTDISCONNECTED_L_L_L(net, 1), 1);
    EXPECT_EQ(QEL::GETNETWORKCLIENTDISCONNECTED_L_L_L(net, 4), 1);
    ASSERT_TRUE(NextMessage(net, from, payload));
    EXPECT_EQ(payload, "hi");
    QEL::CLOSENETWORK_0_L(net);
}

TEST_F(NetworkProtocol, ClientClosesOnAnOversizedMessageAndSaysWhenLeaving) {
    NetTest::PeerListener listener;
    int net = QEL::JOINNETWORK_L_S_L_S("127.0.0.1", listener.Port(), "me");
    RawPeer host(listener.Accept(10000));
    ASSERT_EQ(host.Next(6).size(), 6u);
    host.Send(Bytes().U32(1).U32(2).U32(1).U32(1).Str("host").U32(0));
    ASSERT_TRUE(WaitFor([&] { return QEL::GETNETWORKMYCLIENTID_L_L(net) == 2; }));
    QEL::CLOSENETWORK_0_L(net);
    EXPECT_EQ(host.Next(4), Bytes().U32(6).Text());
    EXPECT_TRUE(host.Closed());

    int second = QEL::JOINNETWORK_L_S_L_S("127.0.0.1", listener.Port(), "me");
    RawPeer host2(listener.Accept(10000));
    ASSERT_EQ(host2.Next(6).size(), 6u);
    host2.Send(Bytes().U32(1).U32(2).U32(1).U32(1).Str("host").U32(0).U32(5).U32(1).U32(1401));
    EXPECT_TRUE(host2.Closed());
    ASSERT_TRUE(WaitFor([&] { return QEL::ISNETWORKACTIVE_L_L(second) == 0; }));

    // Status 0 keeps the connection with own id 0; the cycles go on.
    int third = QEL::JOINNETWORK_L_S_L_S("127.0.0.1", listener.Port(), "me");
    RawPeer host3(listener.Accept(10000));
    ASSERT_EQ(host3.Next(6).size(), 6u);
    host3.Send(Bytes().U32(0).U32(6));
    ASSERT_TRUE(
        log.WaitForWarning("Failed to connect to specified network, client name is not unique", 10000));
    EXPECT_EQ(QEL::GETNETWORKMYCLIENTID_L_L(third), 0);
    EXPECT_EQ(QEL::ISNETWORKACTIVE_L_L(third), 1);
}

// A namespace with loopback up and default routes through it, where a host may announce.
class HostProtocol : public NetworkProtocol {
protected:
    void SetUp() override {
        NetworkProtocol::SetUp();
        spaces = std::make_unique<NetTest::NamespacePair>(false);
        if (!spaces->Ok()) GTEST_SKIP() << spaces->Reason();
        ASSERT_TRUE(spaces->RouteThroughLoopback(0));
    }
    void TearDown() override {
        NetworkProtocol::TearDown();
        spaces.reset();
    }
    int Connect(int port) {
        int fd = -1;
        spaces->RunIn(0, [&] { fd = NetTest::ConnectTo(port); });
        return fd;
    }
    // Hosts "game" as "host" on a free port inside the namespace; the network's ID.
    int Host(int& port) {
        int net = 0;
        spaces->RunIn(0, [&] {
            port = NetTest::FreePort();
            net = QEL::HOSTNETWORK_L_S_S_L("game", "host", port);
        });
        return net;
    }
    // The first peer, once the host's listener takes connections.
    bool ConnectFirst(RawPeer& peer, int port) {
        return WaitFor([&] {
            peer.Adopt(Connect(port));
            return peer.Ok();
        });
    }
    std::unique_ptr<NetTest::NamespacePair> spaces;
};

TEST_F(HostProtocol, HostAgainstRawClients) {
    int port = 0;
    int net = Host(port);
    ASSERT_NE(net, 0);
    EXPECT_EQ(QEL::GETNETWORKMYCLIENTID_L_L(net), 1);
    QEL::SETNETWORKLOCALINTEGER_0_L_S_L(net, "score", 7);
    QEL::SETNETWORKLOCALFLOAT_0_L_S_F(net, "speed", 2.5f);

    RawPeer alpha;
    ASSERT_TRUE(ConnectFirst(alpha, port));
    alpha.Send(Bytes().Str("alpha"));
    std::string welcome = Bytes()
                              .U32(1)
                              .U32(2)
                              .U32(1)
                              .U32(1)
                              .Str("host")
                              .U32(2)
                              .SnapInt("score", 0, 7)
                              .SnapFloat("speed", 0, 2.5f);
    EXPECT_EQ(alpha.Next(welcome), welcome);

    RawPeer beta(Connect(port));
    beta.Send(Bytes().Str("beta"));
    std::string welcome2 = Bytes()
                               .U32(1)
                               .U32(3)
                               .U32(2)
                               .U32(1)
                               .Str("host")
                               .U32(2)
                               .SnapInt("score", 0, 7)
                               .SnapFloat("speed", 0, 2.5f)
                               .U32(2)
                               .Str("alpha")
                               .U32(0);
    EXPECT_EQ(beta.Next(welcome2), welcome2);
    std::string joined = Bytes().U32(1).U32(3).Str("beta");
    EXPECT_EQ(alpha.Next(joined), joined);
    EXPECT_EQ(NetTest::TakeText(QEL::GETNETWORKCLIENTIP_S_L_L(net, 2)), "127.0.0.1");

    // A client's definitions reach the host's record and go on to the others under its id.
    alpha.Send(Bytes().U32(2).U32(1).DefInt("x", 0, 11));
    std::string relayed = Bytes().U32(2).U32(2).U32(1).DefInt("x", 0, 11);
    EXPECT_EQ(beta.Next(relayed), relayed);
    EXPECT_EQ(QEL::GETNETWORKCLIENTINTEGER_L_L_L_S(net, 2, "x"), 11);

    // Codes a host does not handle are consumed; a keep-alive is answered at once.
    alpha.Send(Bytes().U32(1).U32(4).U32(9).U32(7));
    EXPECT_EQ(alpha.Next(4), Bytes().U32(6).Text());

    // A user message to everybody: the host's queue and the other clients, stamped with the sender.
    alpha.Send(Bytes().U32(5).U32(77).U32(0).U32(3).Raw("hey").U32(5).U32(0).U32(1).U32(0).U32(7));
    std::string user = Bytes().U32(5).U32(2).U32(3).Raw("hey");
    EXPECT_EQ(beta.Next(user), user);
    EXPECT_EQ(alpha.Next(4), Bytes().U32(6).Text()); // the size-0 message was dropped
    int from = 0;
    std::string payload;
    ASSERT_TRUE(WaitFor([&] { return NextMessage(net, from, payload); }));
    EXPECT_EQ(from, 2);
    EXPECT_EQ(payload, "hey");

    // To one client only; and from the host's script to everybody.
    alpha.Send(Bytes().U32(5).U32(0).U32(3).U32(2).Raw("b!"));
    std::string direct = Bytes().U32(5).U32(2).U32(2).Raw("b!");
    EXPECT_EQ(beta.Next(direct), direct);
    int message = QEL::CREATENETWORKMESSAGE_L_0();
    QEL::ADDNETWORKMESSAGEINTEGER_0_L_L(message, 5);
    QEL::SENDNETWORKMESSAGE_0_L_L_L(net, 0, message);
    std::string fromHost = Bytes().U32(5).U32(1).U32(4).U32(5);
    EXPECT_EQ(alpha.Next(fromHost), fromHost);
    EXPECT_EQ(beta.Next(fromHost), fromHost);

    // The host's own changes go to every client as updates.
    QEL::SETNETWORKLOCALINTEGER_0_L_S_L(net, "score", 8);
    std::string update = Bytes().U32(3).U32(1).U32(1).U32(0).U32(8);
    EXPECT_EQ(alpha.Next(update), update);
    EXPECT_EQ(beta.Next(update), update);

    // Pings every 2 s carry every record's last ping; the answer gives the client's.
    clock.Advance(2.5);
    std::string table = Bytes().U32(0).U32(3).U32(1).F32(0).U32(2).F32(0).U32(3).F32(0);
    EXPECT_EQ(alpha.Next(table), table);
    EXPECT_EQ(beta.Next(table), table);
    clock.Advance(0.25);
    alpha.Send(Bytes().U32(0));
    ASSERT_TRUE(WaitFor([&] { return QEL::GETNETWORKCLIENTPING_F_L_L(net, 2) == 0.25f; }));

    // An oversized user message closes that client; the others hear it left.
    alpha.Send(Bytes().U32(5).U32(0).U32(0).U32(1401));
    EXPECT_TRUE(alpha.Closed());
    std::string left = Bytes().U32(4).U32(2);
    EXPECT_EQ(beta.Next(left), left);
    EXPECT_EQ(QEL::GETNETWORKCLIENTDISCONNECTED_L_L_L(net, 2), 1);

    // Beta never answered its ping: after 20 s it is aborted and marked.
    clock.Advance(20.5);
    EXPECT_TRUE(beta.Closed());
    ASSERT_TRUE(WaitFor([&] { return QEL::GETNETWORKCLIENTDISCONNECTED_L_L_L(net, 3) == 1; }));
    // Deleted records go; ids are never reused.
    QEL::DELETENETWORKCLIENT_0_L_L(net, 2);
    ASSERT_TRUE(WaitFor([&] { return QEL::GETNETWORKNUMCLIENTS_L_L(net) == 2; }));
    RawPeer gamma(Connect(port));
    gamma.Send(Bytes().Str("gamma"));
    EXPECT_EQ(gamma.Next(8), Bytes().U32(1).U32(4).Text());
}

TEST_F(HostProtocol, NewcomersThatStallOrFloodHoldUpNobody) {
    int port = 0;
    int net = Host(port);
    ASSERT_NE(net, 0);
    RawPeer silent;
    ASSERT_TRUE(ConnectFirst(silent, port));
    RawPeer half(Connect(port));
    half.Send(Bytes().U32(100).Raw("only a part"));
    RawPeer flood(Connect(port));
    flood.Send(Bytes().U32(0x7FFFFFFF));
    flood.Send(std::string(2 << 20, 'x'));

    RawPeer good(Connect(port));
    good.Send(Bytes().Str("good"));
    EXPECT_EQ(good.Next(8), Bytes().U32(1).U32(2).Text());
    EXPECT_TRUE(flood.Closed());
    // A member that stops halfway through a message stalls only itself.
    good.Send(Bytes().U32(2).U32(1).U32(0x7FFFFFF0).Raw("part of a name"));
    RawPeer other(Connect(port));
    other.Send(Bytes().Str("other"));
    std::string welcome = Bytes().U32(1).U32(3).U32(2).U32(1).Str("host").U32(0).U32(2).Str("good").U32(0);
    EXPECT_EQ(other.Next(welcome), welcome);
    // A name that never completes is dropped at the deadline, and nobody hears of it.
    clock.Advance(21.0);
    EXPECT_TRUE(silent.Closed());
    EXPECT_TRUE(half.Closed());
    EXPECT_EQ(QEL::GETNETWORKNUMCLIENTS_L_L(net), 3);
    // A member whose unfinished message grows past the cap is closed and announced as gone.
    good.Send(std::string((1 << 20) + 64, 'x'));
    EXPECT_TRUE(WaitFor([&] { return QEL::GETNETWORKCLIENTDISCONNECTED_L_L_L(net, 2) == 1; }));
    std::string ping = Bytes().U32(0).U32(3).U32(1).F32(0).U32(2).F32(0).U32(3).F32(0);
    EXPECT_EQ(other.Next(ping), ping);
    EXPECT_EQ(other.Next(8), Bytes().U32(4).U32(2).Text());
}

// One message from the host's script, as a script's SENDNETWORKMESSAGE hands it over.
void SendFromHost(int network, uint32_t to, const std::string& payload) {
    auto* message = new QEL::NetworkMessage();
    message->AddData(payload.data(), static_cast<uint32_t>(payload.size()));
    QEL::NetworkTable().Find(static_cast<uint32_t>(network))->SendMessage(to, message);
}

TEST_F(HostProtocol, AClientThatStopsReadingIsDroppedAndHoldsUpNobody) {
    int port = 0;
    int net = Host(port);
    ASSERT_NE(net, 0);
    RawPeer stalled;
    ASSERT_TRUE(ConnectFirst(stalled, port));
    stalled.Send(Bytes().Str("stalled"));
    std::string welcome = Bytes().U32(1).U32(2).U32(1).U32(1).Str("host").U32(0);
    ASSERT_EQ(stalled.Next(welcome), welcome);
    RawPeer reader(Connect(port));
    reader.Send(Bytes().Str("reader"));
    std::string welcome2 =
        Bytes().U32(1).U32(3).U32(2).U32(1).Str("host").U32(0).U32(2).Str("stalled").U32(0);
    ASSERT_EQ(reader.Next(welcome2), welcome2);

    // Every frame the host's script sends full-size messages to the client that never reads and
    // one to the reader, who takes everything up to it: pings, relays and the news that the
    // stalled client left.
    const std::string full(QEL::Wire::kMaxUserPayload, 'f');
    bool pinged = false;
    bool left = false;
    for (uint32_t frame = 0; !left && frame < 2000; ++frame) {
        for (int k = 0; k < 50; ++k) SendFromHost(net, 2, full);
        const std::string mark = Bytes().U32(frame);
        SendFromHost(net, 3, mark);
        if (frame == 10) clock.Advance(2.5);
        for (bool marked = false; !marked;) {
            std::string code = reader.Next(4);
            ASSERT_EQ(code.size(), 4u) << "the reader was held up at frame " << frame;
            if (code == Bytes().U32(0).Text()) {
                std::string count = reader.Next(4);
                ASSERT_EQ(count, Bytes().U32(3).Text());
                ASSERT_EQ(reader.Next(24).size(), 24u);
                clock.Advance(0.25);
                reader.Send(Bytes().U32(0));
                pinged = true;
            } else if (code == Bytes().U32(4).Text()) {
                ASSERT_EQ(reader.Next(4), Bytes().U32(2).Text());
                left = true;
            } else {
                ASSERT_EQ(code, Bytes().U32(5).Text());
                ASSERT_EQ(reader.Next(8), Bytes().U32(1).U32(4).Text());
                marked = reader.Next(4) == mark;
                ASSERT_TRUE(marked) << "frame " << frame;
            }
        }
    }
    EXPECT_TRUE(pinged);
    EXPECT_TRUE(left);
    EXPECT_EQ(QEL::GETNETWORKCLIENTDISCONNECTED_L_L_L(net, 2), 1);
    EXPECT_EQ(QEL::GETNETWORKCLIENTDISCONNECTED_L_L_L(net, 3), 0);
    EXPECT_TRUE(WaitFor([&] { return QEL::GETNETWORKCLIENTPING_F_L_L(net, 3) == 0.25f; }));
}

TEST_F(HostProtocol, AJoinersSnapshotGoesBeyondTheSendLimitOnlyUntilItIsSent) {
    int port = 0;
    int net = Host(port);
    ASSERT_NE(net, 0);
    RawPeer reader;
    ASSERT_TRUE(ConnectFirst(reader, port));
    reader.Send(Bytes().Str("reader"));
    std::string welcome = Bytes().U32(1).U32(2).U32(1).U32(1).Str("host").U32(0);
    ASSERT_EQ(reader.Next(welcome), welcome);

    // About 8 MB of variables, which a later joiner's snapshot carries. They are set in batches
    // the reader takes before the next, so that no cycle sends it more than the cap; once it has
    // them all, the host sends them to nobody else.
    constexpr uint32_t kVariables = 2048;
    constexpr uint32_t kBatch = 128;
    auto name = [](uint32_t k) { return std::string(4000, 'v') + std::to_string(10000 + k); };
    for (uint32_t defined = 0; defined < kVariables;) {
        for (uint32_t k = defined; k < defined + kBatch; ++k)
            QEL::SETNETWORKLOCALINTEGER_0_L_S_L(net, name(k).c_str(), static_cast<int>(k));
        for (uint32_t end = defined + kBatch; defined < end;) {
            ASSERT_EQ(reader.Next(8), Bytes().U32(2).U32(1).Text());
            std::string count = reader.Next(4);
            ASSERT_EQ(count.size(), 4u);
            uint32_t n = 0;
            std::memcpy(&n, count.data(), 4);
            ASSERT_LE(defined + n, end);
            Bytes entries;
            for (uint32_t k = defined; k < defined + n; ++k) entries.DefInt(name(k), 0, static_cast<int>(k));
            ASSERT_TRUE(reader.Next(entries) == entries.Text());
            defined += n;
        }
    }

    RawPeer stalled(Connect(port));
    ASSERT_TRUE(stalled.Ok());
    // A receive buffer that never grows keeps short what the kernels take before the drop.
    int receiveBuffer = 128 << 10;
    setsockopt(stalled.Fd(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    stalled.Send(Bytes().Str("stalled"));
    Bytes snapshot;
    snapshot.U32(1).U32(3).U32(2).U32(1).Str("host").U32(kVariables);
    for (uint32_t k = 0; k < kVariables; ++k) snapshot.SnapInt(name(k), 0, static_cast<int>(k));
    snapshot.U32(2).Str("reader").U32(0);
    // Twice the cap, yet it comes whole.
    ASSERT_TRUE(stalled.Next(snapshot) == snapshot.Text());
    std::string joined = Bytes().U32(1).U32(3).Str("stalled");
    ASSERT_EQ(reader.Next(joined), joined);

    // The client read its whole snapshot and reads no more. Every frame the host's script sends it
    // full-size messages and the reader a mark, until the reader hears that the client left.
    const std::string full(QEL::Wire::kMaxUserPayload, 'f');
    constexpr size_t kFrameBytes = 50 * (12 + QEL::Wire::kMaxUserPayload);
    size_t queued = 0;
    bool left = false;
    for (uint32_t frame = 0; !left && frame < 2000; ++frame) {
        for (int k = 0; k < 50; ++k) SendFromHost(net, 3, full);
        queued += kFrameBytes;
        const std::string mark = Bytes().U32(frame);
        SendFromHost(net, 2, mark);
        for (bool marked = false; !marked && !left;) {
            std::string code = reader.Next(4);
            ASSERT_EQ(code.size(), 4u) << "the reader was held up at frame " << frame;
            if (code == Bytes().U32(4).Text()) {
                ASSERT_EQ(reader.Next(4), Bytes().U32(3).Text());
                left = true;
            } else {
                ASSERT_EQ(code, Bytes().U32(5).Text());
                ASSERT_EQ(reader.Next(8), Bytes().U32(1).U32(4).Text());
                marked = reader.Next(4) == mark;
                ASSERT_TRUE(marked) << "frame " << frame;
            }
        }
    }
    ASSERT_TRUE(left);
    EXPECT_EQ(QEL::GETNETWORKCLIENTDISCONNECTED_L_L_L(net, 3), 1);

    // What the kernels took before the drop still reaches the client; the rest was the backlog,
    // which the snapshot, long sent, no longer lets grow past the cap. The count of queued bytes
    // runs ahead of the drop by at most two frames.
    std::string taken = NetTest::ReadFor(stalled.Fd(), 30000);
    ASSERT_TRUE(stalled.Closed());
    ASSERT_LE(taken.size(), queued);
    size_t backlog = queued - taken.size();
    EXPECT_GT(backlog, QEL::cNetwork::kSendBacklogCap);
    EXPECT_LT(backlog, QEL::cNetwork::kSendBacklogCap + (1u << 20))
        << "with a snapshot of " << snapshot.Text().size() << " bytes";
}

} // namespace
