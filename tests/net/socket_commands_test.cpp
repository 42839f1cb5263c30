/*
 * Drives the script-facing socket commands through the socket table, with real loopback peers on
 * the other end. Every test starts and ends with DeleteAllSockets, so IDs restart at 100001 and no
 * socket carries over. Connected issues an auto-ID connect, waits for GETSOCKETCONNECTED to reach
 * 1 and accepts the peer into peer_. The tests cover ID checks and handout, connect outcomes seen
 * as 0, 1 or -1, the byte layout of sends, and reads that take only complete values. They also
 * cover the per-command error for a missing ID, and one ID holding two sockets, where the newest
 * hides the older until it is deleted.
 */
#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "net/socket_table.h"

#include "loopback_peer.h"
#include "report_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace QEL;
using NetTest::CloseFd;
using NetTest::ReadExactly;
using NetTest::UInt32Bytes;
using NetTest::WriteAll;

// Takes ownership of a string that a command returned from new[], frees it, and treats null as
// empty.
std::string TakeText(char* text) {
    std::string copy(text ? text : "");
    delete[] text;
    return copy;
}

// Polls GETSOCKETCONNECTED until it leaves 0 (bounded: about 20 s, for a loaded machine).
int WaitForOutcome(int id) {
    for (int i = 0; i < 4000; ++i) {
        // The tests read 1 as connected and -1 as failed; 0 means the connect is still pending.
        int state = GETSOCKETCONNECTED_L_L(id);
        if (state != 0) return state;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

bool WaitForBytes(int id, int count) {
    for (int i = 0; i < 4000; ++i) {
        // This polls every 5 ms, for up to 4000 rounds, until at least count bytes wait on the
        // socket.
        if (GETSOCKETBYTESAVAILABLE_L_L(id) >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

class SocketCommands : public ::testing::Test {
protected:
    // This resets IDs to 100001 and drops any socket left behind, so ID assertions hold in every
    // test.
    void SetUp() override { DeleteAllSockets(); }
    void TearDown() override { DeleteAllSockets(); }

    // A script socket connected to a loopback peer; the peer's descriptor in peer_.
    int Connected() {
        int id = CONNECTSOCKET_L_S_L_L("127.0.0.1", listener_.Port(), 2000);
        // The auto-ID connect returns before the connect finishes, so the peer is accepted only
        // after the state reads 1.
        if (id == 0 || WaitForOutcome(id) != 1) return 0;
        peer_ = listener_.Accept();
        return peer_ >= 0 ? id : 0;
    }

    NetTest::ReportLog log_;
    NetTest::PeerListener listener_;
    int peer_ = -1;

public:
    // TearDown has already deleted the sockets when this closes the peer's descriptor.
    ~SocketCommands() override { CloseFd(peer_); }
};

TEST_F(SocketCommands, IdsAreCheckedAndHandedOutFrom100001) {
    // The explicit-ID form rejects 0 and reports it.
    EXPECT_EQ(CONNECTSOCKET_L_L_S_L_L(0, "127.0.0.1", listener_.Port(), 1000), 0);
    EXPECT_EQ(log_.CountErrors("Failed to create socket, socket ID must be greater than 0"), 1);

    // With an explicit ID, the result is a success flag of 1, not the ID.
    EXPECT_EQ(CONNECTSOCKET_L_L_S_L_L(5, "127.0.0.1", listener_.Port(), 1000), 1);
    EXPECT_EQ(GETSOCKETEXISTS_L_L(5), 1) << "the socket exists before its connect has finished";
    // Auto IDs count up from 100001 and do not collide with the explicit ID 5.
    EXPECT_EQ(CONNECTSOCKET_L_S_L_L("127.0.0.1", listener_.Port(), 1000), 100001);
    EXPECT_EQ(CONNECTSOCKET_L_S_L_L("127.0.0.1", listener_.Port(), 1000), 100002);

    std::string tooLong(65, '1');
    EXPECT_EQ(CONNECTSOCKET_L_S_L_L(tooLong.c_str(), 80, 1000), 0);
    EXPECT_EQ(log_.CountErrors("Invalid IP address used to connect socket."), 1);
    // The three sockets are 5, 100001 and 100002.
    EXPECT_EQ(SocketTable().GetCount(), 3u) << "a refused address leaves no socket behind";
    // Nor when the report ends the run (the leak checker watches the socket).
    const int mode = GetErrorMode();
    // In mode 2 the error report throws. The table must still not keep the socket, and the saved
    // mode is restored afterwards.
    SetErrorMode(2);
    EXPECT_ANY_THROW(CONNECTSOCKET_L_L_S_L_L(7, tooLong.c_str(), 80, 1000));
    SetErrorMode(mode);
    EXPECT_EQ(SocketTable().GetCount(), 3u);

    // A negative script integer is a valid unsigned ID.
    EXPECT_EQ(CONNECTSOCKET_L_L_S_L_L(-2, "127.0.0.1", listener_.Port(), 1000), 1);
    EXPECT_EQ(GETSOCKETEXISTS_L_L(-2), 1);

    // The master reset deletes every socket and restarts the IDs.
    DeleteAllSockets();
    EXPECT_EQ(GETSOCKETEXISTS_L_L(5), 0);
    // After the reset, numbering starts again at 100001.
    EXPECT_EQ(CONNECTSOCKET_L_S_L_L("127.0.0.1", listener_.Port(), 1000), 100001);
}

TEST_F(SocketCommands, ConnectOutcomeShowsInTheConnectedState) {
    NetTest::RefusingPort refusing;
    int id = CONNECTSOCKET_L_S_L_L("127.0.0.1", refusing.Port(), 300);
    ASSERT_NE(id, 0);
    // State 0 means the connect is still pending, yet the remote IP can already be read.
    EXPECT_EQ(GETSOCKETCONNECTED_L_L(id), 0);
    EXPECT_EQ(TakeText(GETSOCKETREMOTEIP_S_L(id)), "127.0.0.1");
    EXPECT_EQ(WaitForOutcome(id), -1);
    EXPECT_EQ(log_.CountWarnings("Failed to connect to 127.0.0.1"), 1);
    EXPECT_EQ(TakeText(GETSOCKETREMOTEIP_S_L(id)), "127.0.0.1") << "kept after a failed connect";

    // A time-out of -1 keeps it connecting; sends are misuse meanwhile; deleting does not wait.
    int forever = CONNECTSOCKET_L_S_L_L("127.0.0.1", refusing.Port(), -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(GETSOCKETCONNECTED_L_L(forever), 0);
    // A send on a socket that is still connecting fails with 0 and counts as the socket-level
    // misuse error.
    EXPECT_EQ(SENDSOCKETINTEGER_L_L_L(forever, 1), 0);
    EXPECT_EQ(log_.CountErrors("Tried to send int on an unconnected socket"), 1);
    auto start = std::chrono::steady_clock::now();
    DELETESOCKET_0_L(forever);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(GETSOCKETEXISTS_L_L(forever), 0);
}

TEST_F(SocketCommands, SendsReachTheWireOnFlush) {
    int id = Connected();
    ASSERT_NE(id, 0);
    EXPECT_EQ(SENDSOCKETINTEGER_L_L_L(id, 1), 1);
    EXPECT_EQ(SENDSOCKETSTRING_L_L_S(id, "abc"), 1);
    // A byte keeps its low 8 bits: 300 - 256 = 44, which is 0x2C on the wire.
    EXPECT_EQ(SENDSOCKETBYTE_L_L_L(id, 300), 1);
    EXPECT_EQ(SENDSOCKETFLOAT_L_L_F(id, -2.0f), 1);
    EXPECT_EQ(FLUSHSOCKET_L_L(id), 1);
    std::string bytes;
    // 4 bytes for the int, 4 + 3 for the string, 1 for the byte and 4 for the float, 16 bytes in
    // all.
    ASSERT_TRUE(ReadExactly(peer_, bytes, 16));
    EXPECT_EQ(bytes, std::string("\x01\x00\x00\x00\x03\x00\x00\x00"
                                 "abc\x2C\x00\x00\x00\xC0",
                                 16));
    EXPECT_TRUE(log_.Errors().empty());
}

TEST_F(SocketCommands, ReadsTakeOnlyValuesThatHaveFullyArrived) {
    int id = Connected();
    ASSERT_NE(id, 0);
    ASSERT_TRUE(WriteAll(peer_, std::string("\x07\x00\x00", 3)));
    ASSERT_TRUE(WaitForBytes(id, 3));
    // With 3 of an integer's 4 bytes waiting, the integer, float and string reads each return
    // their empty value and consume nothing.
    EXPECT_EQ(GETSOCKETINTEGER_L_L(id), 0);
    EXPECT_EQ(GETSOCKETFLOAT_F_L(id), 0.0f);
    EXPECT_EQ(TakeText(GETSOCKETSTRING_S_L(id)), "");
    EXPECT_EQ(GETSOCKETBYTESAVAILABLE_L_L(id), 3) << "an incomplete value stays waiting";

    ASSERT_TRUE(WriteAll(peer_, std::string("\x00\xFF\xC8", 3)));
    ASSERT_TRUE(WaitForBytes(id, 6));
    // The 4 bytes 07 00 00 00 give 7, which leaves FF and C8 waiting.
    EXPECT_EQ(GETSOCKETINTEGER_L_L(id), 7);
    EXPECT_EQ(GETSOCKETBYTESAVAILABLE_L_L(id), 2);
    EXPECT_EQ(GETSOCKETBYTE_L_L(id), -1) << "bytes read back signed";
    // 0xC8 is 200, read signed as 200 - 256 = -56.
    EXPECT_EQ(GETSOCKETBYTE_L_L(id), -56);
    // With nothing waiting, the byte read returns 0.
    EXPECT_EQ(GETSOCKETBYTE_L_L(id), 0) << "nothing waiting";

    float value = 2.5f;
    ASSERT_TRUE(WriteAll(peer_, &value, 4));
    ASSERT_TRUE(WaitForBytes(id, 4));
    EXPECT_EQ(GETSOCKETFLOAT_F_L(id), 2.5f);

    // With only the count of a string waiting, the read waits for the body.
    ASSERT_TRUE(WriteAll(peer_, UInt32Bytes(10)));
    ASSERT_TRUE(WaitForBytes(id, 4));
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        WriteAll(peer_, std::string("0123456789"));
    });
    // Unlike the partial integer above, a complete count makes the read wait until all 10 body
    // bytes arrive, 100 ms later.
    EXPECT_EQ(TakeText(GETSOCKETSTRING_S_L(id)), "0123456789");
    writer.join();
    EXPECT_EQ(GETSOCKETCONNECTED_L_L(id), 1);
}

TEST_F(SocketCommands, MissingIdsReportTheirCommandsMessage) {
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    const Case cases[] = {
        {[] { FLUSHSOCKET_L_L(-9); }, "Failed to flush socket, socket ID -9 does not exist"},
        {[] { GETSOCKETBYTESAVAILABLE_L_L(-9); },
         "Failed to get socket bytes available, socket ID -9 does not exist"},
        {[] { GETSOCKETBYTE_L_L(-9); }, "Failed to get socket byte, socket ID -9 does not exist"},
        {[] { GETSOCKETINTEGER_L_L(-9); }, "Failed to get socket integer, socket ID -9 does not exist"},
        {[] { GETSOCKETFLOAT_F_L(-9); }, "Failed to get socket float, socket ID -9 does not exist"},
        {[] { delete[] GETSOCKETSTRING_S_L(-9); },
         "Failed to get socket string, socket ID -9 does not exist"},
        {[] { GETSOCKETCONNECTED_L_L(-9); },
         "Failed to get socket connected status, socket ID -9 does not exist"},
        {[] { delete[] GETSOCKETREMOTEIP_S_L(-9); },
         "Failed to get socket remote IP, socket ID -9 does not exist"},
        {[] { SENDSOCKETBYTE_L_L_L(-9, 1); }, "Failed to send socket byte, socket ID -9 does not exist"},
        {[] { SENDSOCKETINTEGER_L_L_L(-9, 1); },
         "Failed to send socket integer, socket ID -9 does not exist"},
        {[] { SENDSOCKETFLOAT_L_L_F(-9, 1); }, "Failed to send socket float, socket ID -9 does not exist"},
        {[] { SENDSOCKETSTRING_L_L_S(-9, "x"); },
         "Failed to send socket string, socket ID -9 does not exist"},
    };
    for (const Case& c : cases) {
        log_.Clear();
        c.call();
        // Each command reports exactly one error, which names the command and the missing ID.
        EXPECT_EQ(log_.Errors(), std::vector<std::string>{c.message});
    }
    log_.Clear();
    // Deleting a missing ID does nothing and reports nothing.
    DELETESOCKET_0_L(-9);
    EXPECT_EQ(GETSOCKETEXISTS_L_L(-9), 0);
    EXPECT_TRUE(log_.Errors().empty()) << "DELETESOCKET and GETSOCKETEXISTS are silent";
}

TEST_F(SocketCommands, ASecondSocketUnderOneIdShadowsTheFirst) {
    NetTest::PeerListener other;
    ASSERT_EQ(CONNECTSOCKET_L_L_S_L_L(7, "127.0.0.1", listener_.Port(), 2000), 1);
    ASSERT_EQ(WaitForOutcome(7), 1);
    // A second connect under ID 7 succeeds while the first socket is still connected there, and
    // goes to another address.
    ASSERT_EQ(CONNECTSOCKET_L_L_S_L_L(7, "127.0.0.2", other.Port(), 300), 1);
    EXPECT_EQ(TakeText(GETSOCKETREMOTEIP_S_L(7)), "127.0.0.2");
    DELETESOCKET_0_L(7);
    // Deleting ID 7 removes only the newest socket; the first shows through again, with its
    // address and connection intact.
    EXPECT_EQ(TakeText(GETSOCKETREMOTEIP_S_L(7)), "127.0.0.1");
    EXPECT_EQ(GETSOCKETCONNECTED_L_L(7), 1) << "the first socket kept its connection";
}

} // namespace
