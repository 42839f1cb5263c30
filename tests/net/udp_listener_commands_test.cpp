// UDP and broadcast listener commands run as assembled programs against plain sockets on loopback.
// A program stops at YIELDSYNC so that the peer can act between its slices.
#include "interpreter/run_program_support.h"

#include "commands/command_handlers.h"
#include "net/network_message.h"
#include "net/udp_listener.h"
#include "udp_peer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using QELTest::ScriptRun;

// Replaces every occurrence of each key in turn, resuming the search just past the inserted value
// so that a value containing its own key is not matched again. For example, "PUSHINT $PORT" with
// {"$PORT", "40000"} becomes "PUSHINT 40000". Keys are applied in the order given.
std::string Fill(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [key, value] : values) {
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    }
    return text;
}

// Returns the four bytes of the value as they lie in memory, so the host's byte order decides how
// the sent integers are laid out. The string keeps any zero bytes because its length is given
// explicitly.
std::string Le32(uint32_t value) {
    return std::string(reinterpret_cast<const char*>(&value), 4);
}

// Copies the float's bit pattern through memcpy rather than a pointer cast, then sends it as four
// bytes in the same way as an integer.
std::string FloatBytes(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return Le32(bits);
}

// Each test runs once per address family, and the parameter is true for IPv6. SetUp and TearDown
// empty the listener and message tables, so IDs handed out in one test do not carry over into the
// next. SetUp also picks a port that is free on both families.
class UdpListenerPrograms : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        QEL::DeleteAllUDPListeners();
        QEL::DeleteAllBroadcastListeners();
        QEL::DeleteAllNetworkMessages();
        port_ = NetTest::FreeUdpPort();
        ASSERT_NE(port_, 0);
    }
    void TearDown() override {
        QEL::DeleteAllUDPListeners();
        QEL::DeleteAllBroadcastListeners();
        QEL::DeleteAllNetworkMessages();
    }
    // The program with the loopback address of the family and the listener's port filled in.
    std::string Program(const char* text) const {
        return Fill(text, {{"$ADDR", GetParam() ? "::1" : "127.0.0.1"}, {"$PORT", std::to_string(port_)}});
    }
    int port_ = 0;
};

TEST_P(UdpListenerPrograms, ReadsWhatAPeerSentAndEchoesItByteForByte) {
    const bool ipv6 = GetParam();
    NetTest::UdpPeer peer(ipv6);
    ASSERT_TRUE(peer.Ok());
    ScriptRun run;
    // The program stops at YIELDSYNC after creating the listener and making one read, so that
    // first read sees an empty queue. After the peer sends, it reads the fields in order, echoes
    // the message back and then reads from it once more.
    ASSERT_TRUE(run.Load(Program(R"(
.int listener
.int before
.int msg
.int i
.float f
.str s
.int b
.str ip
.int port
.int client
.int gone
PUSHSTR "$ADDR"
PUSHINT $PORT
CREATEUDPLISTENER_L_S_L
STOREGINT listener
LOADGINT listener
GETUDPNETWORKMESSAGE_L_L
STOREGINT before
YIELDSYNC
LOADGINT listener
GETUDPNETWORKMESSAGE_L_L
STOREGINT msg
LOADGINT msg
GETNETWORKMESSAGEINTEGER_L_L
STOREGINT i
LOADGINT msg
GETNETWORKMESSAGEFLOAT_F_L
STOREGFLOAT f
LOADGINT msg
GETNETWORKMESSAGESTRING_S_L
STOREGSTR s
LOADGINT msg
GETNETWORKMESSAGEBYTE_L_L
STOREGINT b
LOADGINT msg
GETNETWORKMESSAGEFROMIP_S_L
STOREGSTR ip
LOADGINT msg
GETNETWORKMESSAGEFROMPORT_L_L
STOREGINT port
LOADGINT msg
GETNETWORKMESSAGEFROMCLIENT_L_L
STOREGINT client
LOADGINT listener
LOADGINT msg
LOADGSTR ip
LOADGINT port
SENDUDPNETWORKMESSAGE_0_L_L_S_L
LOADGINT msg
GETNETWORKMESSAGEINTEGER_L_L
STOREGINT gone
END
)")));
    // Run returns 0 when the program stops at YIELDSYNC and 3 once it reaches END, as each later
    // run in this file expects. With no ID given, the listener takes 100001.
    ASSERT_EQ(run.Run(), 0) << run.LastError();
    ASSERT_EQ(run.Int("listener"), 100001);
    EXPECT_EQ(run.Int("before"), 0);
    EXPECT_TRUE(run.Errors().empty());

    // The bytes are a four-byte integer -5, a four-byte float 2.5, a string written as a four-byte
    // length 6 followed by its six bytes, and a last byte 0xC8 that reads back as the unsigned
    // 200.
    const std::string sent =
        Le32(static_cast<uint32_t>(-5)) + FloatBytes(2.5f) + Le32(6) + "h\xC3\xA9llo" + "\xC8";
    ASSERT_TRUE(peer.SendTo(port_, sent));
    ASSERT_EQ(run.Run(), 3) << run.LastError();
    EXPECT_EQ(run.Int("msg"), 100001);
    EXPECT_EQ(run.Int("i"), -5);
    EXPECT_EQ(run.Float("f"), 2.5f);
    EXPECT_EQ(run.Str("s"), "h\xC3\xA9llo");
    EXPECT_EQ(run.Int("b"), 200);
    EXPECT_EQ(run.Str("ip"), peer.Address());
    EXPECT_EQ(run.Int("port"), peer.Port());
    // A datagram from a plain socket belongs to no network client, so the client field reads 0.
    EXPECT_EQ(run.Int("client"), 0);

    // The echo carries the received bytes (not from the read position) from the listener's port.
    std::string echoed;
    int from = 0;
    ASSERT_TRUE(peer.Receive(echoed, &from));
    EXPECT_EQ(echoed, sent);
    EXPECT_EQ(from, port_);
    // Sending consumes the message: its ID no longer exists, so the later integer read returns 0
    // and reports exactly one error.
    EXPECT_EQ(run.Int("gone"), 0);
    EXPECT_EQ(run.Errors(),
              std::vector<std::string>{"Failed to get message integer, Message ID 100001 does not exist"});
}

TEST_P(UdpListenerPrograms, OversizedAndEmptyDatagramsKeepTheQueueInOrder) {
    const bool ipv6 = GetParam();
    NetTest::UdpPeer first(ipv6), second(ipv6);
    ASSERT_TRUE(first.Ok() && second.Ok());
    ScriptRun run;
    ASSERT_TRUE(run.Load(Program(R"(
.int listener
.int whole
.int tooLong
.int next
.int nextByte
.int alone
.int empty
.int emptyPort
.str emptyIp
.int later
.int laterByte
.int laterPort
.int none
PUSHINT 7
PUSHSTR "$ADDR"
PUSHINT $PORT
CREATEUDPLISTENER_L_L_S_L
STOREGINT listener
YIELDSYNC
PUSHINT 7
GETUDPNETWORKMESSAGE_L_L
STOREGINT whole
PUSHINT 7
GETUDPNETWORKMESSAGE_L_L
STOREGINT tooLong
PUSHINT 7
GETUDPNETWORKMESSAGE_L_L
STOREGINT next
LOADGINT next
GETNETWORKMESSAGEBYTE_L_L
STOREGINT nextByte
YIELDSYNC
PUSHINT 7
GETUDPNETWORKMESSAGE_L_L
STOREGINT alone
YIELDSYNC
PUSHINT 7
GETUDPNETWORKMESSAGE_L_L
STOREGINT empty
LOADGINT empty
GETNETWORKMESSAGEFROMPORT_L_L
STOREGINT emptyPort
LOADGINT empty
GETNETWORKMESSAGEFROMIP_S_L
STOREGSTR emptyIp
PUSHINT 7
GETUDPNETWORKMESSAGE_L_L
STOREGINT later
LOADGINT later
GETNETWORKMESSAGEBYTE_L_L
STOREGINT laterByte
LOADGINT later
GETNETWORKMESSAGEFROMPORT_L_L
STOREGINT laterPort
PUSHINT 7
GETUDPNETWORKMESSAGE_L_L
STOREGINT none
END
)")));
    // The listener takes the explicit ID 7, and the program addresses it by that number rather
    // than through the stored variable.
    ASSERT_EQ(run.Run(), 0) << run.LastError();
    ASSERT_EQ(run.Int("listener"), 7);

    // A 1400-byte datagram arrives whole, while one of 1401 bytes is dropped with a warning. The
    // one-byte datagram sent after them must still come out third in the queue.
    ASSERT_TRUE(first.SendTo(port_, std::string(1400, 'a')));
    ASSERT_TRUE(first.SendTo(port_, std::string(1401, 'b')));
    ASSERT_TRUE(first.SendTo(port_, "\x09"));
    ASSERT_EQ(run.Run(), 0) << run.LastError();
    ASSERT_NE(run.Int("whole"), 0);
    const QEL::NetworkMessage* whole =
        QEL::NetworkMessageTable().Find(static_cast<uint32_t>(run.Int("whole")));
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->GetSize(), 1400u);
    EXPECT_EQ(whole->GetBuffer()[1399], 'a');
    EXPECT_EQ(run.Int("tooLong"), 0);
    EXPECT_EQ(run.reports.Warnings(), std::vector<std::string>{"Failed to receive UDP packet"});
    EXPECT_NE(run.Int("next"), 0) << "the datagram after the dropped one still comes";
    EXPECT_EQ(run.Int("nextByte"), 9);

    // An empty datagram alone is not waiting; once another follows, it comes first, with its sender.
    ASSERT_TRUE(first.SendTo(port_, ""));
    // With only the empty datagram queued, the read returns 0.
    ASSERT_EQ(run.Run(), 0) << run.LastError();
    EXPECT_EQ(run.Int("alone"), 0);
    ASSERT_TRUE(second.SendTo(port_, "\x07"));
    // Once the second peer's byte arrives, the empty message is read first, carrying the first
    // peer's port and address. The byte from the second peer follows, and then the queue is empty
    // (0).
    ASSERT_EQ(run.Run(), 3) << run.LastError();
    ASSERT_NE(run.Int("empty"), 0);
    EXPECT_EQ(QEL::NetworkMessageTable().Find(static_cast<uint32_t>(run.Int("empty")))->GetSize(), 0u);
    EXPECT_EQ(run.Int("emptyPort"), first.Port());
    EXPECT_EQ(run.Str("emptyIp"), first.Address());
    EXPECT_EQ(run.Int("laterByte"), 7);
    EXPECT_EQ(run.Int("laterPort"), second.Port());
    EXPECT_EQ(run.Int("none"), 0);
    EXPECT_TRUE(run.Errors().empty());
}

TEST_P(UdpListenerPrograms, BroadcastListenerDropsAnEmptyDatagramAndKeepsEachSender) {
    // A broadcast listener bound to the loopback address hears plain datagrams to it.
    const bool ipv6 = GetParam();
    NetTest::UdpPeer first(ipv6), second(ipv6);
    ASSERT_TRUE(first.Ok() && second.Ok());
    ScriptRun run;
    ASSERT_TRUE(run.Load(Program(R"(
.int listener
.int dropped
.int one
.int two
.int none
.int onePort
.int twoPort
.str twoIp
.int twoByte
PUSHSTR "$ADDR"
PUSHINT $PORT
CREATEBROADCASTLISTENER_L_S_L
STOREGINT listener
YIELDSYNC
LOADGINT listener
GETBROADCASTMESSAGE_L_L
STOREGINT dropped
LOADGINT listener
GETBROADCASTMESSAGE_L_L
STOREGINT one
LOADGINT listener
GETBROADCASTMESSAGE_L_L
STOREGINT two
LOADGINT listener
GETBROADCASTMESSAGE_L_L
STOREGINT none
LOADGINT one
GETNETWORKMESSAGEFROMPORT_L_L
STOREGINT onePort
LOADGINT two
GETNETWORKMESSAGEFROMPORT_L_L
STOREGINT twoPort
LOADGINT two
GETNETWORKMESSAGEFROMIP_S_L
STOREGSTR twoIp
LOADGINT two
GETNETWORKMESSAGEBYTE_L_L
STOREGINT twoByte
END
)")));
    ASSERT_EQ(run.Run(), 0) << run.LastError();
    ASSERT_NE(run.Int("listener"), 0);
    // The first read meets the empty datagram and returns 0. The next two reads return consecutive
    // message IDs for the two one-byte datagrams, each with its own sender, and a fourth read
    // returns 0.
    ASSERT_TRUE(first.SendTo(port_, ""));
    ASSERT_TRUE(first.SendTo(port_, "\x01"));
    ASSERT_TRUE(second.SendTo(port_, "\x02"));
    ASSERT_EQ(run.Run(), 3) << run.LastError();
    EXPECT_EQ(run.Int("dropped"), 0);
    EXPECT_NE(run.Int("one"), 0);
    EXPECT_EQ(run.Int("two"), run.Int("one") + 1);
    EXPECT_EQ(run.Int("none"), 0);
    EXPECT_EQ(run.Int("onePort"), first.Port());
    EXPECT_EQ(run.Int("twoPort"), second.Port());
    EXPECT_EQ(run.Str("twoIp"), second.Address());
    EXPECT_EQ(run.Int("twoByte"), 2);
    EXPECT_TRUE(run.Errors().empty());
    EXPECT_TRUE(run.reports.Warnings().empty());
}

// Parameter false names the instances IPv4 and true names them IPv6 in the test output.
INSTANTIATE_TEST_SUITE_P(Families, UdpListenerPrograms, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "IPv6" : "IPv4";
                         });

// One program that leaves one integer result; the errors it reports.
struct ErrorCase {
    // Shown by SCOPED_TRACE when a case fails.
    const char* name;
    // Program lines spliced between the declarations and a final STOREGINT i, so the code must
    // leave exactly one integer on the stack.
    std::string code;
    // The value expected in i. Because i starts at 7, a case expecting 0 shows that a value was
    // actually stored.
    int32_t result;
    // Every error the run reports, in order; an empty vector means none.
    std::vector<std::string> errors;
};

TEST(UdpListenerCommands, RefusedArgumentsAndMissingIds) {
    QEL::DeleteAllUDPListeners();
    QEL::DeleteAllNetworkMessages();
    // One port serves every case, and listeners created by earlier cases stay in place because
    // nothing is deleted between cases.
    const std::string port = std::to_string(NetTest::FreeUdpPort());
    const std::vector<ErrorCase> cases = {
        {"broadcast port 0",
         "PUSHINT 0\nCREATEBROADCASTLISTENER_L_L",
         0,
         {"Failed to create broadcast listener, port must be between 1 and 65535"}},
        {"broadcast port 65536",
         "PUSHSTR \"anyip4\"\nPUSHINT 65536\nCREATEBROADCASTLISTENER_L_S_L",
         0,
         {"Failed to create broadcast listener, port must be between 1 and 65535"}},
        {"UDP port 0",
         "PUSHSTR \"127.0.0.1\"\nPUSHINT 0\nCREATEUDPLISTENER_L_S_L",
         0,
         {"Failed to create UDP listener, port must be between 1 and 65535"}},
        {"UDP port 65536",
         "PUSHINT 3\nPUSHSTR \"127.0.0.1\"\nPUSHINT 65536\nCREATEUDPLISTENER_L_L_S_L",
         0,
         {"Failed to create UDP listener, port must be between 1 and 65535"}},
        {"unbindable address",
         "PUSHSTR \"10.255.255.254\"\nPUSHINT " + port + "\nCREATEUDPLISTENER_L_S_L",
         0,
         {"Failed to create UDP listener"}},
        {"used ID, then ID 0",
         "PUSHINT 0\nPUSHSTR \"127.0.0.1\"\nPUSHINT " + port +
             "\nCREATEUDPLISTENER_L_L_S_L\nPOP\n"
             "PUSHINT 0\nPUSHSTR \"::1\"\nPUSHINT " +
             port + "\nCREATEUDPLISTENER_L_L_S_L\nPOP\nPUSHINT 0\nGETUDPNETWORKMESSAGE_L_L",
         0,
         {"Failed to create UDP listener, a listener with ID 0 already exists"}},
        // A group text binds the unspecified address and joins the group.
        {"group text",
         "PUSHSTR \"FF02::51:454C\"\nPUSHINT " + port + "\nCREATEUDPLISTENER_L_S_L",
         100001,
         {}},
        {"missing listener",
         "PUSHINT 9\nGETUDPNETWORKMESSAGE_L_L",
         0,
         {"Failed to get UDP message, Listener ID 9 does not exist"}},
        {"missing broadcast listener",
         "PUSHINT 9\nGETBROADCASTMESSAGE_L_L",
         0,
         {"Failed to get broadcast message, Listener ID 9 does not exist"}},
        {"send: listener checked first",
         "PUSHINT 9\nPUSHINT 5\nPUSHSTR \"127.0.0.1\"\nPUSHINT 1\nSENDUDPNETWORKMESSAGE_0_L_L_S_L\nPUSHINT 0",
         0,
         {"Failed to send UDP message, listener 9 does not exist"}},
        {"send: missing message",
         "PUSHINT 0\nPUSHINT 5\nPUSHSTR \"127.0.0.1\"\nPUSHINT 1\nSENDUDPNETWORKMESSAGE_0_L_L_S_L\nPUSHINT 0",
         0,
         {"Failed to send UDP message, message 5 does not exist"}},
        // Port 0 sends nothing and says nothing, and the message is gone.
        {"send to port 0",
         "PUSHINT 0\nCREATENETWORKMESSAGE_L_0\nDUP\nSTOREGINT m\nPUSHSTR \"127.0.0.1\"\nPUSHINT "
         "0\nSENDUDPNETWORKMESSAGE_0_L_L_S_L\nLOADGINT m\nGETNETWORKMESSAGEFROMPORT_L_L",
         0,
         {"Failed to get message port, Message ID 100001 does not exist"}},
        {"deleting missing listeners is silent",
         "PUSHINT 77\nDELETEUDPLISTENER_0_L\nPUSHINT 77\n"
         "DELETEBROADCASTLISTENER_0_L\nPUSHINT 1",
         1,
         {}},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptRun run;
        // Each case's code is wrapped with the globals i (starting at 7) and m, and the run must
        // reach END (3) in a single call.
        ASSERT_TRUE(run.Load(".int i = 7\n.int m\n" + c.code + "\nSTOREGINT i\nEND\n"));
        ASSERT_EQ(run.Run(), 3) << run.LastError();
        EXPECT_EQ(run.Int("i"), c.result);
        EXPECT_EQ(run.Errors(), c.errors);
    }
    // After all cases, only the two listeners that succeeded remain, at ID 0 and the group
    // listener. No broadcast listener was ever created.
    EXPECT_NE(QEL::UDPListenerTable().Find(0), nullptr) << "ID 0 holds the first listener";
    EXPECT_EQ(QEL::UDPListenerTable().GetCount(), 2u);
    EXPECT_EQ(QEL::BroadcastListenerTable().GetCount(), 0u);
    QEL::DeleteAllUDPListeners();
    QEL::DeleteAllNetworkMessages();
}

TEST(UdpListenerCommands, ListenersOnThePortLimitsAreAccepted) {
    // Port 1 needs privileges to bind: only its argument check is seen here, through 65535.
    QEL::DeleteAllBroadcastListeners();
    QELTest::CapturedReports reports;
    // With no address given, the broadcast create still takes port 65535. If it fails, the last
    // warning is printed with the failure.
    int high = QEL::CREATEBROADCASTLISTENER_L_L(65535);
    EXPECT_NE(high, 0) << (reports.Warnings().empty() ? "" : reports.Warnings().back());
    EXPECT_NE(QEL::CREATEBROADCASTLISTENER_L_S_L("anyip6", 65535), 0)
        << "address reuse lets both share the port";
    // Deleting everything must leave the broadcast table empty.
    QEL::DeleteAllBroadcastListeners();
    EXPECT_EQ(QEL::BroadcastListenerTable().GetCount(), 0u);
}

} // namespace
