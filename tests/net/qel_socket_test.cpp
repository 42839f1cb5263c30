/*
 * Tests QELSocket against a real loopback peer. Link connects a socket to a NetTest listener and
 * keeps the accepted descriptor, so each test writes or reads raw bytes on one side and calls the
 * socket on the other. The tests pin down the 1400-byte send buffer and when its bytes reach the
 * wire, the byte layout of each value, and how receives wait for whole values. They also cover how
 * a closed or broken link turns every call into a quiet failure, which misuse is reported through
 * ReportLog, and how synchronous and asynchronous connects retry, time out and show their outcome
 * in IsConnected, IsConnecting and GetDisconnected.
 */
#include "net/qel_socket.h"

#include "foundation/utf8_string.h"
#include "loopback_peer.h"
#include "report_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

using NetTest::CloseFd;
using NetTest::ReadExactly;
using NetTest::ReadFor;
using NetTest::UInt32Bytes;
using NetTest::WriteAll;
using QEL::QELSocket;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A QELSocket connected to a plain loopback peer.
struct Link {
    NetTest::PeerListener listener;
    QELSocket socket;
    int peer = -1;

    explicit Link(bool ipv6 = false) : listener(ipv6) {
        const char* address = ipv6 ? "::1" : "127.0.0.1";
        // The 2000 ms time-out is the synchronous connect's limit. Accept is called only after a
        // connect has succeeded.
        if (socket.Connect(address, listener.Port(), 2000)) peer = listener.Accept();
    }
    // Tests that close the peer early set peer to -1 afterwards, so this destructor does not close
    // that descriptor number a second time.
    ~Link() { CloseFd(peer); }
};

TEST(QELSocket, SmallValuesStayBufferedUntilTheBufferWouldOverflow) {
    NetTest::ReportLog log;
    Link link;
    ASSERT_GE(link.peer, 0);
    // 350 values of 4 bytes each fill the 1400-byte buffer exactly, so nothing is sent yet.
    for (uint32_t i = 0; i < 350; ++i) ASSERT_TRUE(link.socket.SendUInt(i));
    EXPECT_EQ(ReadFor(link.peer, 100), "") << "350 values fill the 1400 bytes without a send";

    // The 351st value does not fit, so the full 1400 bytes go out first and this value starts the
    // next buffer.
    ASSERT_TRUE(link.socket.SendUInt(350));
    std::string bytes;
    ASSERT_TRUE(ReadExactly(link.peer, bytes, 1400));
    EXPECT_EQ(ReadFor(link.peer, 100), "") << "the 351st value stays behind";
    // Values arrive in send order, each as the 4 bytes that UInt32Bytes yields for it.
    for (uint32_t i = 0; i < 350; ++i) EXPECT_EQ(bytes.substr(4 * i, 4), UInt32Bytes(i));

    ASSERT_TRUE(link.socket.Flush());
    ASSERT_TRUE(ReadExactly(link.peer, bytes, 4));
    EXPECT_EQ(bytes, UInt32Bytes(350));
    EXPECT_TRUE(link.socket.Flush()) << "an empty buffer flushes as success";
    EXPECT_TRUE(log.Errors().empty());
}

TEST(QELSocket, EncodesEveryValueAsItLiesInMemory) {
    Link link;
    ASSERT_GE(link.peer, 0);
    ASSERT_TRUE(link.socket.SendChar(static_cast<char>(200)));
    ASSERT_TRUE(link.socket.SendInt(-1));
    ASSERT_TRUE(link.socket.SendFloat(1.5f));
    ASSERT_TRUE(link.socket.SendString(""));
    ASSERT_TRUE(link.socket.SendString("hello"));
    ASSERT_TRUE(link.socket.Flush());
    // One byte for the char, four each for the int and the float, and a four-byte count, low byte
    // first, before each string's bytes. An empty string is just its zero count: 1 + 4 + 4 + 4 +
    // (4 + 5) = 22 bytes.
    std::string expected("\xC8\xFF\xFF\xFF\xFF\x00\x00\xC0\x3F\x00\x00\x00\x00\x05\x00\x00\x00hello", 22);
    std::string bytes;
    ASSERT_TRUE(ReadExactly(link.peer, bytes, expected.size()));
    EXPECT_EQ(bytes, expected);
}

TEST(QELSocket, LargeDataGoesThroughTheBufferThenInWholeChunks) {
    Link link;
    ASSERT_GE(link.peer, 0);
    std::string data(3000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    // 3000 bytes go out as two whole 1400-byte sends, 2800 bytes in all; the last 200 stay
    // buffered.
    ASSERT_TRUE(link.socket.SendData(data.data(), static_cast<int>(data.size())));
    std::string bytes;
    ASSERT_TRUE(ReadExactly(link.peer, bytes, 2800));
    EXPECT_EQ(ReadFor(link.peer, 100), "") << "the last 200 bytes wait for a flush";
    ASSERT_TRUE(link.socket.Flush());
    std::string rest;
    ASSERT_TRUE(ReadExactly(link.peer, rest, 200));
    EXPECT_EQ(bytes + rest, data);
    // A size of 0 fails, as does a null string.
    EXPECT_FALSE(link.socket.SendData(data.data(), 0));
    EXPECT_FALSE(link.socket.SendString(nullptr));
}

TEST(QELSocket, ReceivesValuesAssembledFromPieces) {
    Link link;
    ASSERT_GE(link.peer, 0);
    // The peer writes 13 bytes at once, and the four receives take them apart: 4 for the uint, 4
    // for the int, 4 for the float, 1 for the char.
    ASSERT_TRUE(WriteAll(link.peer, std::string("\x01\x00\x00\x00\xFF\xFF\xFF\xFF\x00\x00\xC0\x3F\xC8", 13)));
    EXPECT_EQ(link.socket.RecvUInt(), 1u);
    EXPECT_EQ(link.socket.RecvInt(), -1);
    EXPECT_EQ(link.socket.RecvFloat(), 1.5f);
    // RecvChar hands back 200 here, so the char comes back as an unsigned value.
    EXPECT_EQ(link.socket.RecvChar(), 200);

    // Bytes that arrive one at a time, with a character split between two pieces.
    const std::string text = "h\xC3\xA9llo";
    // The writer sends one byte every 2 ms, so the receives must assemble each value across many
    // reads. One character of the text is two bytes, which end up split between pieces.
    std::thread writer([&] {
        std::string all = UInt32Bytes(7) + UInt32Bytes(static_cast<uint32_t>(text.size())) + text;
        for (char byte : all) {
            WriteAll(link.peer, &byte, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    EXPECT_EQ(link.socket.RecvInt(), 7);
    QEL::Utf8String out;
    // RecvString returns the byte count, 6, rather than a count of characters.
    EXPECT_EQ(link.socket.RecvString(out), 6);
    writer.join();
    EXPECT_STREQ(out.GetText(), text.c_str());

    ASSERT_TRUE(WriteAll(link.peer, UInt32Bytes(0) + std::string(10, 'x')));
    out.Assign("old");
    // A zero count yields an empty string and replaces the old text; the 10 bytes after it are not
    // taken.
    EXPECT_EQ(link.socket.RecvString(out), 0);
    EXPECT_STREQ(out.GetText(), "");
    // This polls for up to about 500 ms, until all 10 trailing bytes have reached the socket.
    for (int i = 0; i < 100 && link.socket.GetBytesAvailable() < 10; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(link.socket.GetBytesAvailable(), 10);
    char buffer[1500];
    // RecvData returns only the 10 bytes waiting, although the buffer holds 1500.
    EXPECT_EQ(link.socket.RecvData(buffer, sizeof(buffer)), 10);
    EXPECT_FALSE(link.socket.GetDisconnected());
}

TEST(QELSocket, BrokenStringsBreakTheLink) {
    NetTest::ReportLog log;
    {
        Link link;
        ASSERT_GE(link.peer, 0);
        // A count over the engine string limit breaks the link before any body is read.
        ASSERT_TRUE(WriteAll(link.peer, UInt32Bytes(100000001) + "abc"));
        QEL::Utf8String out;
        EXPECT_EQ(link.socket.RecvString(out), 0);
        EXPECT_TRUE(link.socket.GetDisconnected());
        EXPECT_STREQ(out.GetText(), "");
    }
    {
        Link link;
        ASSERT_GE(link.peer, 0);
        // The peer closes in the middle: the string keeps what came.
        ASSERT_TRUE(WriteAll(link.peer, UInt32Bytes(10) + "abcd"));
        CloseFd(link.peer);
        link.peer = -1;
        QEL::Utf8String out;
        EXPECT_EQ(link.socket.RecvString(out), 4);
        EXPECT_STREQ(out.GetText(), "abcd");
        EXPECT_TRUE(link.socket.GetDisconnected());
    }
    // Neither break counts as misuse: both report no error.
    EXPECT_TRUE(log.Errors().empty());
}

TEST(QELSocket, DisconnectedSocketsAnswerAtOnceAndSilently) {
    NetTest::ReportLog log;
    Link link;
    ASSERT_GE(link.peer, 0);
    CloseFd(link.peer);
    link.peer = -1;
    // The receive returns 0 on the peer's close, and the link is marked broken.
    EXPECT_EQ(link.socket.RecvChar(), 0) << "the peer's close breaks the link";
    ASSERT_TRUE(link.socket.GetDisconnected());
    // Whatever the break itself reported is dropped, so the checks below see only what later calls
    // report.
    log.Clear();

    char buffer[8];
    QEL::Utf8String out;
    EXPECT_FALSE(link.socket.SendChar(1));
    EXPECT_FALSE(link.socket.SendUInt(1));
    EXPECT_FALSE(link.socket.SendInt(1));
    EXPECT_FALSE(link.socket.SendFloat(1));
    EXPECT_FALSE(link.socket.SendString("x"));
    EXPECT_FALSE(link.socket.SendData(buffer, 8));
    EXPECT_FALSE(link.socket.Flush());
    EXPECT_EQ(link.socket.GetBytesAvailable(), 0);
    EXPECT_EQ(link.socket.RecvUInt(), 0u);
    EXPECT_EQ(link.socket.RecvInt(), 0);
    EXPECT_EQ(link.socket.RecvFloat(), 0.0f);
    EXPECT_EQ(link.socket.RecvString(out), 0);
    EXPECT_EQ(link.socket.RecvData(buffer, 8), 0);
    // Every call on a broken link fails with its zero or false result and reports neither errors
    // nor warnings.
    EXPECT_TRUE(log.Errors().empty());
    EXPECT_TRUE(log.Warnings().empty());
    EXPECT_TRUE(link.socket.GetDisconnected());
}

TEST(QELSocket, PeerCloseIsNoticedOnlyOnceTheWaitingBytesAreRead) {
    NetTest::ReportLog log;
    Link link;
    ASSERT_GE(link.peer, 0);
    EXPECT_FALSE(link.socket.CheckPeerClosed()) << "an open, silent link";
    ASSERT_TRUE(WriteAll(link.peer, "ab"));
    CloseFd(link.peer);
    link.peer = -1;
    auto deadline = Clock::now() + std::chrono::seconds(3);
    // This waits up to 3 s for both bytes to reach the socket, so the probe below runs while they
    // are still unread.
    while (link.socket.GetBytesAvailable() < 2 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(link.socket.CheckPeerClosed()) << "bytes still wait to be read";
    EXPECT_FALSE(link.socket.GetDisconnected());
    EXPECT_EQ(link.socket.RecvChar(), 'a');
    EXPECT_EQ(link.socket.RecvChar(), 'b');
    // Only once the last waiting byte has been read does the probe report the close, and it marks
    // the link broken too.
    EXPECT_TRUE(link.socket.CheckPeerClosed());
    EXPECT_TRUE(link.socket.GetDisconnected());
    EXPECT_TRUE(log.Errors().empty());

    QELSocket unconnected;
    // A socket that never connected gives false here and logs nothing, unlike the other calls on
    // it.
    EXPECT_FALSE(unconnected.CheckPeerClosed());
    EXPECT_TRUE(log.Errors().empty()) << "the probe is no misuse";
}

TEST(QELSocket, UnconnectedSocketsReportTheirMisuse) {
    NetTest::ReportLog log;
    QELSocket socket;
    char buffer[4];
    QEL::Utf8String out;
    struct Case {
        // Each call returns true only if it behaves as if it were connected. RecvString must
        // return -1 on an unconnected socket, so its lambda compares against -1 rather than 0.
        std::function<bool()> call;
        const char* message;
    };
    const Case cases[] = {
        {[&] { return socket.SendChar(1); }, "Tried to send char on an unconnected socket"},
        {[&] { return socket.SendUInt(1); }, "Tried to send uint on an unconnected socket"},
        {[&] { return socket.SendInt(1); }, "Tried to send int on an unconnected socket"},
        {[&] { return socket.SendFloat(1); }, "Tried to send float on an unconnected socket"},
        {[&] { return socket.SendString("x"); }, "Tried to send string on an unconnected socket"},
        {[&] { return socket.SendData(buffer, 4); }, "Tried to send data on an unconnected socket"},
        {[&] { return socket.Flush(); }, "Tried to flush data on an unconnected socket"},
        {[&] { return socket.GetBytesAvailable() != 0; },
         "Tried to get available bytes on an unconnected socket"},
        {[&] { return socket.RecvChar() != 0; }, "Tried to receive char on an unconnected socket"},
        {[&] { return socket.RecvUInt() != 0; }, "Tried to receive uint on an unconnected socket"},
        {[&] { return socket.RecvInt() != 0; }, "Tried to receive int on an unconnected socket"},
        {[&] { return socket.RecvFloat() != 0; }, "Tried to receive float on an unconnected socket"},
        {[&] { return socket.RecvString(out) != -1; }, "Tried to receive string on an unconnected socket"},
        {[&] { return socket.RecvData(buffer, 4) != 0; }, "Tried to receive data on an unconnected socket"},
    };
    for (const Case& c : cases) {
        log.Clear();
        EXPECT_FALSE(c.call()) << c.message;
        // Each misuse reports exactly one error, with the message for that call.
        EXPECT_EQ(log.Errors(), std::vector<std::string>{c.message});
    }
    // Misuse does not mark the socket as disconnected.
    EXPECT_FALSE(socket.GetDisconnected());

    Link link;
    ASSERT_GE(link.peer, 0);
    log.Clear();
    // A null buffer and a zero size are both rejected with the same error, even on a connected
    // link.
    EXPECT_EQ(link.socket.RecvData(nullptr, 4), 0);
    EXPECT_EQ(link.socket.RecvData(buffer, 0), 0);
    EXPECT_EQ(log.CountErrors("Invalid network buffer passed to RecvData()"), 2);
}

TEST(QELSocket, ConnectsByAddressFamilyAndLow16PortBits) {
    NetTest::ReportLog log;
    Link ipv6(true);
    ASSERT_GE(ipv6.peer, 0) << "::1 connects over IPv6";
    EXPECT_TRUE(ipv6.socket.IsConnected());
    EXPECT_STREQ(ipv6.socket.GetRemoteIP(), "::1");

    NetTest::PeerListener listener;
    QELSocket socket;
    // Only the low 16 port bits count: 65536 plus the listener's port reaches the same port, with
    // no warning.
    ASSERT_TRUE(socket.Connect("127.0.0.1", 65536 + listener.Port(), 2000));
    int peer = listener.Accept();
    EXPECT_GE(peer, 0);
    CloseFd(peer);
    EXPECT_EQ(log.Warnings().size(), 0u);
}

TEST(QELSocket, ConnectRefusesAddressesAndSecondConnects) {
    NetTest::ReportLog log;
    QELSocket socket;
    std::string tooLong(65, '1');
    // A 65-byte address is refused before any connect, in both the synchronous and the
    // asynchronous form, and so is a null address.
    EXPECT_FALSE(socket.Connect(tooLong.c_str(), 80, 100));
    EXPECT_FALSE(socket.ConnectASync(tooLong.c_str(), 80, 100));
    EXPECT_FALSE(socket.Connect(nullptr, 80, 100));
    EXPECT_EQ(log.CountErrors("Invalid IP address used to connect socket."), 3);
    // A refused address leaves the socket in its untouched state, not marked disconnected.
    EXPECT_FALSE(socket.GetDisconnected()) << "a refused connect changes nothing";

    // 64 bytes are accepted: the text then fails as an address, after the retries.
    log.Clear();
    std::string longest(64, '1');
    // 64 bytes pass the length check. The text then fails to connect, which is reported as a
    // warning after the retries within 300 ms.
    EXPECT_FALSE(socket.Connect(longest.c_str(), 80, 300));
    EXPECT_EQ(log.CountErrors("Invalid IP address used to connect socket."), 0);
    EXPECT_EQ(log.CountWarnings("Failed to connect to " + longest), 1);

    NetTest::PeerListener listener;
    QELSocket connected;
    ASSERT_TRUE(connected.Connect("127.0.0.1", listener.Port(), 2000));
    int peer = listener.Accept();
    log.Clear();
    // A second connect is refused while the first link is up, and the error names both addresses.
    EXPECT_FALSE(connected.Connect("127.0.0.2", listener.Port(), 2000));
    EXPECT_EQ(log.Errors(),
              std::vector<std::string>{"Failed to connect socket to 127.0.0.2, socket is already "
                                       "connected to 127.0.0.1, you must close a socket before "
                                       "connecting it again."});
    EXPECT_TRUE(connected.IsConnected()) << "the link stays intact";
    ASSERT_TRUE(connected.SendInt(5) && connected.Flush());
    std::string bytes;
    EXPECT_TRUE(ReadExactly(peer, bytes, 4));
    CloseFd(peer);

    connected.Close();
    EXPECT_TRUE(connected.GetDisconnected());
    // Close marks the socket disconnected, and after it the same object may connect again.
    EXPECT_TRUE(connected.Connect("127.0.0.1", listener.Port(), 2000)) << "accepted again after Close";
    EXPECT_FALSE(connected.GetDisconnected());
    CloseFd(listener.Accept());
}

TEST(QELSocket, RefusedConnectRetriesUntilItsDeadline) {
    NetTest::ReportLog log;
    NetTest::RefusingPort refusing;
    QELSocket socket;
    Clock::time_point start = Clock::now();
    // Against a port that refuses, the connect retries every 100 ms until 0.1 s before the 1000 ms
    // time-out, so it takes more than 0.8 s.
    EXPECT_FALSE(socket.Connect("127.0.0.1", refusing.Port(), 1000));
    double elapsed = SecondsSince(start);
    EXPECT_GT(elapsed, 0.8) << "retries every 100 ms until 0.1 s before the time-out";
    EXPECT_LT(elapsed, 2.0);
    // Only one warning is reported for all those retries.
    EXPECT_EQ(log.Warnings(), std::vector<std::string>{"Failed to connect to 127.0.0.1"});
    EXPECT_TRUE(socket.GetDisconnected());
    EXPECT_FALSE(socket.IsConnected());

    // A name is never looked up: it fails like any address that does not answer.
    log.Clear();
    // The name is handled like any address that does not answer, so it fails with the same
    // warning.
    EXPECT_FALSE(socket.Connect("localhost", refusing.Port(), 300));
    EXPECT_EQ(log.CountWarnings("Failed to connect to localhost"), 1);
}

TEST(QELSocket, TimeOutCancelsAConnectThatHangs) {
    NetTest::SilentPort silent;
    // A silent port needs a handshake that never completes; where loopback answers every connect,
    // there is nothing to time out.
    if (!silent.Ready()) GTEST_SKIP() << "loopback answers every handshake here; no hanging connect to test";
    NetTest::ReportLog log;
    {
        QELSocket socket;
        Clock::time_point start = Clock::now();
        EXPECT_FALSE(socket.Connect("127.0.0.1", silent.Port(), 400));
        // Not the system's own connect time-out of minutes: seconds allow a loaded machine.
        EXPECT_LT(SecondsSince(start), 10.0);
        // A time-out reports only the time-out warning, not the connect failure that an async
        // connect also reports below.
        EXPECT_EQ(log.Warnings(), std::vector<std::string>{"Socket Timeout Exceeded"});
        EXPECT_TRUE(socket.GetDisconnected());
    }
    log.Clear();
    {
        QELSocket socket;
        EXPECT_FALSE(socket.Connect("127.0.0.1", silent.Port(), 0)) << "time-out 0 fires at once";
        EXPECT_EQ(log.CountWarnings("Socket Timeout Exceeded"), 1);
    }
    log.Clear();
    {
        // Asynchronous: the time-out, then the failure, both as warnings; the flags tell the outcome.
        QELSocket socket;
        // The call returns true as soon as the connect has started. Both flags stay false until
        // its outcome is known.
        ASSERT_TRUE(socket.ConnectASync("127.0.0.1", silent.Port(), 300));
        EXPECT_FALSE(socket.IsConnected());
        EXPECT_FALSE(socket.GetDisconnected());
        EXPECT_TRUE(log.WaitForWarning("Failed to connect to 127.0.0.1", 3000));
        // The async path reports the time-out and then the failure, one warning each.
        EXPECT_EQ(log.CountWarnings("Socket Timeout Exceeded"), 1);
        EXPECT_TRUE(socket.GetDisconnected());
    }
    {
        // Deleting a socket whose connect would retry for days returns promptly.
        Clock::time_point start = Clock::now();
        auto socket = std::make_unique<QELSocket>();
        // 0xFFFFFFFF ms is about 49.7 days. Destroying the socket 50 ms in must end the pending
        // connect, not wait for it.
        ASSERT_TRUE(socket->ConnectASync("127.0.0.1", silent.Port(), 0xFFFFFFFFu));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        socket.reset();
        EXPECT_LT(SecondsSince(start), 10.0);
    }
}

TEST(QELSocket, AsyncConnectShowsItsOutcomeInTheFlags) {
    NetTest::ReportLog log;
    NetTest::PeerListener listener;
    QELSocket socket;
    ASSERT_TRUE(socket.ConnectASync("127.0.0.1", listener.Port(), 2000));
    // This polls for up to 2 s for the background connect to finish.
    for (int i = 0; i < 400 && !socket.IsConnected(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(socket.IsConnected());
    EXPECT_FALSE(socket.GetDisconnected());
    EXPECT_FALSE(socket.IsConnecting());
    int peer = listener.Accept();
    ASSERT_TRUE(socket.SendString("abc") && socket.Flush());
    std::string bytes;
    // Seven bytes: the four-byte count and then "abc".
    EXPECT_TRUE(ReadExactly(peer, bytes, 7));
    CloseFd(peer);

    NetTest::RefusingPort refusing;
    QELSocket failing;
    ASSERT_TRUE(failing.ConnectASync("127.0.0.1", refusing.Port(), 300));
    // Right after the call, a connect to the refusing port is still in progress.
    EXPECT_TRUE(failing.IsConnecting());
    EXPECT_TRUE(log.WaitForWarning("Failed to connect to 127.0.0.1", 3000));
    // The warning can appear before the flag is set, so this polls again for GetDisconnected.
    for (int i = 0; i < 400 && !failing.GetDisconnected(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(failing.GetDisconnected());
    EXPECT_FALSE(failing.IsConnected());
    // A failed connect keeps the address it was given.
    EXPECT_STREQ(failing.GetRemoteIP(), "127.0.0.1");
}

TEST(QELSocket, CloseFromAnotherThreadWakesABlockedReceive) {
    Link link;
    ASSERT_GE(link.peer, 0);
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        link.socket.Close();
    });
    // The receive blocks with nothing to read until the other thread's Close 100 ms later, then
    // returns 0.
    EXPECT_EQ(link.socket.RecvUInt(), 0u);
    closer.join();
    EXPECT_TRUE(link.socket.GetDisconnected());
    // The Close also shuts the link, so the peer sees end of stream.
    EXPECT_TRUE(NetTest::SeesEndOfStream(link.peer));
}

TEST(QELSocket, DeletingDiscardsUnflushedBytes) {
    NetTest::PeerListener listener;
    auto socket = std::make_unique<QELSocket>();
    ASSERT_TRUE(socket->Connect("127.0.0.1", listener.Port(), 2000));
    int peer = listener.Accept();
    // The string stays in the send buffer, since nothing has flushed it.
    ASSERT_TRUE(socket->SendString("never sent"));
    socket.reset();
    // The peer sees the close and none of the buffered bytes.
    EXPECT_TRUE(NetTest::SeesEndOfStream(peer)) << "the peer sees the close and no bytes";
    CloseFd(peer);
}

} // namespace
