// Broadcast listeners in a namespace pair hear the engine's broadcaster from the other side: IPv4
// broadcasts on "anyip4", the engine's IPv6 group on "anyip6". The listener is made by a program
// running inside the second namespace; the broadcasters run inside the first.
#include "interpreter/run_program_support.h"

#include "net/broadcaster.h"
#include "net/network_message.h"
#include "net/udp_listener.h"
#include "support/net_namespace.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using QEL::Broadcaster;
using QELTest::ScriptRun;

// Both broadcasters send to this port and the listener binds to it.
constexpr int kPort = 45998;

// Waits (bounded) for the next broadcast message into the global named; then yields.
std::string AwaitMessage(const std::string& global) {
    // Labels are built from the global's name so two waits can sit in one program. The loop polls
    // the listener, jumps out on a non-zero message handle, and otherwise sleeps and retries while
    // tries is below 500; tries is never reset, so the 500 tries are shared by every wait in the
    // program.
    const std::string wait = "wait_" + global, got = "got_" + global;
    return wait + ":\nLOADGINT listener\nGETBROADCASTMESSAGE_L_L\nSTOREGINT " + global + "\nLOADGINT " +
           global + "\nJNZ " + got +
           "\nPUSHINT 10\nSLEEP_0_L\nPUSHINT 1\nADDGINT tries\nLOADGINT tries\nPUSHINT 500\nLTI\nJNZ " +
           wait + "\n" + got + ":\nYIELDSYNC\n";
}

class BroadcastListenerPrograms : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (!pair_.Ok()) GTEST_SKIP() << "no network namespaces: " << pair_.Reason();
        // Listeners and messages are engine-wide, so they are cleared before and after each test
        // to keep handles from leaking between tests.
        QEL::DeleteAllBroadcastListeners();
        QEL::DeleteAllNetworkMessages();
    }
    void TearDown() override {
        QEL::DeleteAllBroadcastListeners();
        QEL::DeleteAllNetworkMessages();
    }

    // A broadcaster inside the first namespace that sends the byte once.
    std::unique_ptr<Broadcaster> Announce(int byte) {
        auto broadcaster = std::make_unique<Broadcaster>();
        QEL::NetworkPacket payload;
        payload.AddByte(byte);
        // The parameter picks the family here, as it picks "anyip6" or "anyip4" for the listener.
        broadcaster->SetData(GetParam() ? 1 : 0, kPort, &payload, 1000, 1);
        // Started inside the first namespace so its datagrams come from the other side of the
        // pair.
        pair_.RunIn(0, [&] { broadcaster->Start(); });
        return broadcaster;
    }

    NetTest::NamespacePair pair_;
};

TEST_P(BroadcastListenerPrograms, HearsTwoAnnouncementsInArrivalOrderEachWithItsSender) {
    ScriptRun run;
    ASSERT_TRUE(
        run.Load(".int listener\n.int tries\n.int one\n.int two\n.int none\n.int oneByte\n.int twoByte\n"
                 ".int onePort\n.int twoPort\n.str oneIp\n.str twoIp\n"
                 "PUSHSTR \"" +
                 std::string(GetParam() ? "anyip6" : "anyip4") + "\"\nPUSHINT " + std::to_string(kPort) +
                 "\nCREATEBROADCASTLISTENER_L_S_L\nSTOREGINT listener\n"
                 "LOADGINT listener\nGETBROADCASTMESSAGE_L_L\nSTOREGINT none\nYIELDSYNC\n" +
                 AwaitMessage("one") + AwaitMessage("two") +
                 "LOADGINT listener\nGETBROADCASTMESSAGE_L_L\nSTOREGINT none\n"
                 "LOADGINT one\nGETNETWORKMESSAGEBYTE_L_L\nSTOREGINT oneByte\n"
                 "LOADGINT two\nGETNETWORKMESSAGEBYTE_L_L\nSTOREGINT twoByte\n"
                 "LOADGINT one\nGETNETWORKMESSAGEFROMPORT_L_L\nSTOREGINT onePort\n"
                 "LOADGINT two\nGETNETWORKMESSAGEFROMPORT_L_L\nSTOREGINT twoPort\n"
                 "LOADGINT one\nGETNETWORKMESSAGEFROMIP_S_L\nSTOREGSTR oneIp\n"
                 "LOADGINT two\nGETNETWORKMESSAGEFROMIP_S_L\nSTOREGSTR twoIp\nEND\n"));
    int result = -1;
    // Only this first run is inside the second namespace, where the listener's socket is made; it
    // stops at the first YIELDSYNC having found no message yet.
    ASSERT_TRUE(pair_.RunIn(1, [&] { result = run.Run(); }));
    ASSERT_EQ(result, 0) << run.LastError();
    ASSERT_NE(run.Int("listener"), 0) << run.LastError();
    EXPECT_EQ(run.Int("none"), 0);

    // The second broadcaster starts only once the first one's datagram has been taken.
    auto first = Announce(0xA1);
    // Each later run resumes the program and returns 0 at its next yield once a message has
    // arrived, or when the tries run out.
    ASSERT_EQ(run.Run(), 0) << run.LastError();
    ASSERT_NE(run.Int("one"), 0) << "the first announcement never came";
    auto second = Announce(0xB2);
    ASSERT_EQ(run.Run(), 0) << run.LastError();
    ASSERT_NE(run.Int("two"), 0) << "the second announcement never came";
    // The last run reaches END, which reports 3, after checking that no third message came.
    ASSERT_EQ(run.Run(), 3) << run.LastError();

    EXPECT_EQ(run.Int("none"), 0);
    EXPECT_EQ(run.Int("oneByte"), 0xA1);
    EXPECT_EQ(run.Int("twoByte"), 0xB2);
    EXPECT_NE(run.Int("onePort"), 0);
    EXPECT_NE(run.Int("twoPort"), 0);
    EXPECT_NE(run.Int("onePort"), run.Int("twoPort")) << "each broadcaster sends from a port of its own";
    if (GetParam()) {
        EXPECT_NE(run.Str("oneIp").find(':'), std::string::npos) << run.Str("oneIp");
    } else {
        // An IPv4 broadcast arrives from the first namespace's address.
        EXPECT_EQ(run.Str("oneIp"), NetTest::NamespacePair::Address4(0));
    }
    EXPECT_EQ(run.Str("twoIp"), run.Str("oneIp"));
    EXPECT_TRUE(run.Errors().empty());
    EXPECT_TRUE(run.reports.Warnings().empty());
}

INSTANTIATE_TEST_SUITE_P(Families, BroadcastListenerPrograms, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             // The parameter becomes the test name suffix, IPv4 or IPv6.
                             return param.param ? "IPv6" : "IPv4";
                         });

} // namespace
