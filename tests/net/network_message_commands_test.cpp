// The network message commands run as assembled programs: IDs, payload limits, copies, and the
// hand-over of messages to and from a network in the table of networks.
#include "interpreter/run_program_support.h"

#include "net/network.h"
#include "net/network_message.h"
#include "test_network.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using QELTest::ScriptRun;

// Both tables are cleared around each test so message and network IDs start at 100001.
class NetworkMessagePrograms : public ::testing::Test {
protected:
    void SetUp() override {
        QEL::DeleteAllNetworkMessages();
        QEL::DeleteAllNetworks();
    }
    void TearDown() override {
        QEL::DeleteAllNetworkMessages();
        QEL::DeleteAllNetworks();
    }
};

TEST_F(NetworkMessagePrograms, IdsPayloadLimitsAndCopies) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.int a
.int b
.int c
.int n
.int byte
.int int
.str empty
.str text
.float float
.int copy
.int copyByte
.int copyClient
.int sourceNext
PUSHINT 1
PUSHINT 2
CREATENETWORKMESSAGE_L_0
STOREGINT a
CREATENETWORKMESSAGE_L_0
STOREGINT b
LOADGINT a
DELETENETWORKMESSAGE_0_L
CREATENETWORKMESSAGE_L_0
STOREGINT c
POP
POP
LOADGINT b
PUSHINT 300
ADDNETWORKMESSAGEBYTE_0_L_L
LOADGINT b
PUSHINT -7
ADDNETWORKMESSAGEINTEGER_0_L_L
LOADGINT b
PUSHSTR ""
ADDNETWORKMESSAGESTRING_0_L_S
LOADGINT b
PUSHSTR "xyz"
ADDNETWORKMESSAGESTRING_0_L_S
LOADGINT b
PUSHFLOAT 1.5
ADDNETWORKMESSAGEFLOAT_0_L_F
LOADGINT b
GETNETWORKMESSAGEBYTE_L_L
STOREGINT byte
LOADGINT b
GETNETWORKMESSAGEINTEGER_L_L
STOREGINT int
LOADGINT b
COPYNETWORKMESSAGE_L_L
STOREGINT copy
LOADGINT b
GETNETWORKMESSAGESTRING_S_L
STOREGSTR empty
LOADGINT b
GETNETWORKMESSAGESTRING_S_L
STOREGSTR text
LOADGINT b
GETNETWORKMESSAGEFLOAT_F_L
STOREGFLOAT float
LOADGINT copy
GETNETWORKMESSAGEBYTE_L_L
STOREGINT copyByte
LOADGINT copy
GETNETWORKMESSAGEFROMCLIENT_L_L
STOREGINT copyClient
LOADGINT b
GETNETWORKMESSAGEBYTE_L_L
STOREGINT sourceNext
fill:
    LOADGINT c
    PUSHINT 1
    ADDNETWORKMESSAGEINTEGER_0_L_L
    PUSHINT 1
    ADDGINT n
    LOADGINT n
    PUSHINT 349
    LTI
    JNZ fill
LOADGINT c
PUSHINT 9
ADDNETWORKMESSAGEBYTE_0_L_L
LOADGINT c
PUSHINT 5
ADDNETWORKMESSAGEINTEGER_0_L_L
LOADGINT c
PUSHFLOAT 5.0
ADDNETWORKMESSAGEFLOAT_0_L_F
LOADGINT c
PUSHSTR ""
ADDNETWORKMESSAGESTRING_0_L_S
LOADGINT c
PUSHINT 8
ADDNETWORKMESSAGEBYTE_0_L_L
END
)"));
    // RunToEnd returns 3 once the program reaches END.
    ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
    EXPECT_EQ(run.Int("a"), 100001);
    EXPECT_EQ(run.Int("b"), 100002);
    // Deleting 100001 leaves a gap; the next create gets 100003, so IDs keep rising.
    EXPECT_EQ(run.Int("c"), 100003) << "a deleted ID is not reused";
    // 300 is stored as a single byte, 300 - 256 = 44.
    EXPECT_EQ(run.Int("byte"), 44);
    EXPECT_EQ(run.Int("int"), -7);
    EXPECT_EQ(run.Str("empty"), "");
    EXPECT_EQ(run.Str("text"), "xyz");
    EXPECT_EQ(run.Float("float"), 1.5f);
    EXPECT_EQ(run.Int("copy"), 100004);
    // The copy's position starts at 0 even though the source had already read a byte and an int.
    EXPECT_EQ(run.Int("copyByte"), 44) << "a copy reads from the start";
    EXPECT_EQ(run.Int("copyClient"), 0);
    const QEL::NetworkMessage* b = QEL::NetworkMessageTable().Find(100002);
    ASSERT_NE(b, nullptr);
    // 1 byte + 4 int + 4 empty-string count + 4+3 for "xyz" + 4 float = 20 bytes written. The
    // sourceNext read after the copy moves one byte past the written size, to 21, because reads
    // are bounded by capacity, not size.
    EXPECT_EQ(b->GetPos(), 1u + 4 + 4 + 7 + 4 + 1) << "the source kept its position through the copy";
    const QEL::NetworkMessage* c = QEL::NetworkMessageTable().Find(100003);
    ASSERT_NE(c, nullptr);
    // The fill loop adds 349 ints, 1396 bytes, and byte 9 makes 1397. Int 5, float 5.0 and the
    // empty string's count each need 4 bytes and are refused; byte 8 still fits, giving 1398.
    EXPECT_EQ(c->GetSize(), 1398u) << "the int, float and string were refused, both bytes fit";
    EXPECT_EQ(c->GetBuffer()[1396], 9);
    EXPECT_EQ(c->GetBuffer()[1397], 8);
    const std::string intText =
        "Failed to add int to packet, amount of total data exceeds the maximum packet size of 1400";
    EXPECT_EQ(run.Errors(),
              (std::vector<std::string>{intText, intText,
                                        "Failed to add string to packet, amount of total data exceeds "
                                        "the maximum packet size of 1400"}));
}

TEST_F(NetworkMessagePrograms, MissingMessageIdsAreReportedByEachCommand) {
    struct Case {
        const char* code;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"PUSHINT 5\nPUSHINT 1\nADDNETWORKMESSAGEBYTE_0_L_L",
         "Failed to add message byte, Message ID 5 does not exist"},
        {"PUSHINT 5\nPUSHINT 1\nADDNETWORKMESSAGEINTEGER_0_L_L",
         "Failed to add message integer, Message ID 5 does not exist"},
        {"PUSHINT 5\nPUSHFLOAT 1.0\nADDNETWORKMESSAGEFLOAT_0_L_F",
         "Failed to add message float, Message ID 5 does not exist"},
        {"PUSHINT 5\nPUSHSTR \"x\"\nADDNETWORKMESSAGESTRING_0_L_S",
         "Failed to add message string, Message ID 5 does not exist"},
        {"PUSHINT 5\nGETNETWORKMESSAGEBYTE_L_L\nPOP",
         "Failed to get message byte, Message ID 5 does not exist"},
        {"PUSHINT 5\nGETNETWORKMESSAGEINTEGER_L_L\nPOP",
         "Failed to get message integer, Message ID 5 does not exist"},
        {"PUSHINT 5\nGETNETWORKMESSAGEFLOAT_F_L\nPOP",
         "Failed to get message float, Message ID 5 does not exist"},
        {"PUSHINT 5\nGETNETWORKMESSAGESTRING_S_L\nPOPSTR",
         "Failed to get message string, Message ID 5 does not exist"},
        {"PUSHINT 5\nGETNETWORKMESSAGEFROMCLIENT_L_L\nPOP",
         "Failed to get message IP, Message ID 5 does not exist"},
        {"PUSHINT 5\nGETNETWORKMESSAGEFROMIP_S_L\nPOPSTR",
         "Failed to get message IP, Message ID 5 does not exist"},
        {"PUSHINT 5\nGETNETWORKMESSAGEFROMPORT_L_L\nPOP",
         "Failed to get message port, Message ID 5 does not exist"},
        {"PUSHINT 5\nCOPYNETWORKMESSAGE_L_L\nPOP",
         "Failed to copy network message, Message ID 5 does not exist"},
        {"PUSHINT 5\nDELETENETWORKMESSAGE_0_L", nullptr},
        {"PUSHINT 5\nGETNETWORKMESSAGE_L_L\nPOP", "Failed to get network message, network 5 does not exist"},
        // The network is checked first: with both missing only the network is reported.
        {"PUSHINT 5\nPUSHINT 0\nPUSHINT 6\nSENDNETWORKMESSAGE_0_L_L_L",
         "Failed to send network message, network 5 does not exist"},
    };
    // A fresh ScriptRun per case, so each program sees an empty message table and ID 5 is missing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ScriptRun run;
        ASSERT_TRUE(run.Load(std::string(c.code) + "\nEND\n"));
        ASSERT_EQ(run.Run(), 3);
        // DELETENETWORKMESSAGE on a missing ID is silent; every other command logs exactly one
        // error.
        EXPECT_EQ(run.Errors(), c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{});
        // Even on failure each command pops its arguments and pushes a result the snippet pops, so
        // the value stack ends empty.
        EXPECT_EQ(run.program->valueStackPointer, 0);
    }
}

TEST_F(NetworkMessagePrograms, SendAndGetHandMessagesToTheNetwork) {
    auto* network = new NetTest::TestNetwork(true);
    const uint32_t peer = network->AddPeer("peer");
    ASSERT_EQ(peer, 2u);
    // The network is registered under the first free ID, 100001, which the script's net variable
    // assumes.
    const uint32_t id = QEL::NetworkTable().FindFreeId(2147483647);
    QEL::NetworkTable().Insert(network, id);
    ASSERT_EQ(id, 100001u);

    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.int net = 100001
.int m
.int gone
.int nothing
.int got
.int value
.int from
.str ip
.int port
CREATENETWORKMESSAGE_L_0
STOREGINT m
LOADGINT m
PUSHINT 11
ADDNETWORKMESSAGEINTEGER_0_L_L
LOADGINT net
PUSHINT 2
LOADGINT m
SENDNETWORKMESSAGE_0_L_L_L
LOADGINT m
GETNETWORKMESSAGEINTEGER_L_L
STOREGINT gone
LOADGINT net
PUSHINT 1
CREATENETWORKMESSAGE_L_0
SENDNETWORKMESSAGE_0_L_L_L
LOADGINT net
PUSHINT 42
CREATENETWORKMESSAGE_L_0
SENDNETWORKMESSAGE_0_L_L_L
LOADGINT net
PUSHINT 0
PUSHINT 123
SENDNETWORKMESSAGE_0_L_L_L
LOADGINT net
GETNETWORKMESSAGE_L_L
STOREGINT nothing
YIELDSYNC
LOADGINT net
GETNETWORKMESSAGE_L_L
STOREGINT got
LOADGINT got
GETNETWORKMESSAGEINTEGER_L_L
STOREGINT value
LOADGINT got
GETNETWORKMESSAGEFROMCLIENT_L_L
STOREGINT from
LOADGINT got
GETNETWORKMESSAGEFROMIP_S_L
STOREGSTR ip
LOADGINT got
GETNETWORKMESSAGEFROMPORT_L_L
STOREGINT port
END
)"));
    // Run returns 0 when the script stops at YIELDSYNC; the second Run below resumes after it and
    // reaches END.
    ASSERT_EQ(run.Run(), 0) << run.LastError();
    // Sending hands the message to the network and removes its ID, so reading it afterwards fails
    // and yields 0.
    EXPECT_EQ(run.Int("gone"), 0);
    // Nothing has been received before the yield, so GETNETWORKMESSAGE returns 0.
    EXPECT_EQ(run.Int("nothing"), 0);
    EXPECT_EQ(run.Errors(),
              (std::vector<std::string>{"Failed to get message integer, Message ID 100001 does not exist",
                                        "Failed to send network message, message 123 does not exist"}));
    EXPECT_EQ(run.reports.Warnings(),
              std::vector<std::string>{
                  "Invalid client ID detected in network SendMessage(), message will be ignored"});
    // The three created IDs are all gone, including those the network did not queue.
    EXPECT_EQ(QEL::NetworkMessageTable().GetCount(), 0u) << "every sent ID is gone, also the dropped ones";

    // The message to the own id was deleted; the unknown id's message is queued all the same.
    auto sent = network->TakeSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]->m_iToClientID, 2u);
    // Reads from the start, whatever position the message was left at.
    sent[0]->SetPos(0);
    EXPECT_EQ(sent[0]->GetInt(), 11);
    EXPECT_EQ(sent[1]->m_iToClientID, 42u);

    // A message the network thread received.
    auto* received = new QEL::NetworkMessage();
    received->AddInt(77);
    received->m_iFromClientID = peer;
    network->PushReceived(received);
    ASSERT_EQ(run.Run(), 3) << run.LastError();
    // 100004 follows the three IDs the script created before the yield.
    EXPECT_EQ(run.Int("got"), 100004);
    EXPECT_EQ(run.Int("value"), 77);
    EXPECT_EQ(run.Int("from"), 2);
    // The from-IP and from-port are reported empty and 0 for this message, which set neither.
    EXPECT_EQ(run.Str("ip"), "");
    EXPECT_EQ(run.Int("port"), 0);
    // The script took the only received message, so the network's queue is empty.
    EXPECT_EQ(network->GetMessage(), nullptr);
}

} // namespace
