// The HTTP commands reached through their opcodes: an assembled program run by the real loop
// against the plain test server, polling an asynchronous request as a game would.
#include "interpreter/run_program_support.h"

#include "http_peer.h"
#include "net/http_connection.h"

#include <gtest/gtest.h>

namespace {

TEST(HttpProgram, RequestsPollsAndEncodesThroughTheCommandOpcodes) {
    NetTest::NoProxy noProxy;
    NetTest::HttpPeer peer;
    if (!peer.Ok()) GTEST_SKIP() << peer.Reason();
    QELTest::ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.int id
.int started
.int ready
.int status
.str body
.str async
.str enc
.str dec
.float progress
    CREATEHTTPCONNECTION_L_0
    STOREGINT id
    LOADGINT id
    PUSHSTR "127.0.0.1"
    PUSHINT 0
    PUSHSTR "user"
    PUSHSTR "pass"
    SETHTTPHOST_L_L_S_L_S_S
    STOREGINT started
    LOADGINT id
    PUSHSTR "/program?x=1"
    PUSHSTR "a=1"
    SENDHTTPREQUEST_S_L_S_S
    STOREGSTR body
    LOADGINT id
    PUSHSTR "/404"
    SENDHTTPREQUESTASYNC_L_L_S
    STOREGINT started
poll:
    LOADGINT id
    GETHTTPRESPONSEREADY_L_L
    STOREGINT ready
    LOADGINT ready
    JZ poll
    LOADGINT id
    GETHTTPSTATUSCODE_L_L
    STOREGINT status
    LOADGINT id
    GETHTTPRESPONSE_S_L
    STOREGSTR async
    LOADGINT id
    GETHTTPFILEPROGRESS_F_L
    STOREGFLOAT progress
    PUSHSTR "a b/c"
    HTTPENCODE_S_S
    STOREGSTR enc
    LOADGSTR enc
    HTTPDECODE_S_S
    STOREGSTR dec
    LOADGINT id
    DELETEHTTPCONNECTION_0_L
END
)"));
    int result = 0;
    peer.RunIn([&] {
        // The program spins on its poll; slices end by budget until it has ended (bounded).
        for (int i = 0; i < 200000 && result == 0; ++i) result = run.Run();
    });
    ASSERT_EQ(result, 3) << run.LastError();
    EXPECT_EQ(run.Str("body"), "hello POST");
    EXPECT_EQ(run.Int("started"), 1);
    EXPECT_EQ(run.Int("ready"), 1);
    EXPECT_EQ(run.Int("status"), 404);
    EXPECT_EQ(run.Str("async"), "missing");
    EXPECT_EQ(run.Float("progress"), 100.0f);
    EXPECT_EQ(run.Str("enc"), "a%20b%2Fc");
    EXPECT_EQ(run.Str("dec"), "a b/c");
    EXPECT_EQ(QEL::HttpConnectionTable().GetCount(), 0u);
    EXPECT_TRUE(run.Errors().empty());
}

} // namespace
