// The IDE link's commands and reports with the player app in process: a test IDE (ide_peer.h,
// written from the protocol) runs, pauses, steps and watches an app over a real connection
// between two network namespaces, with the engine clock in the test's hands.
#include "player/player_app.h"

#include "commands/command_handlers.h"
#include "core/platform_services.h"
#include "engine/engine_startup.h"
#include "foundation/app_errors.h"
#include "platform/plugin_library.h"
#include "support/temp_dir.h"

#include "ide_peer.h"
#include "ide_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using IdeTest::IdePeer;
using IdeTest::PlayerMessage;
using QEL::PlayerApp;

using IdeTest::DebugApp;

const char* kForever = "2000000000";

class IdeDebugLinkTest : public IdeTest::PlayerAppFixture {
protected:
    void TearDown() override {
        peer_.Close();
        PlayerAppFixture::TearDown();
    }

    // Connects the test IDE, sends the app and starts reading; the player waits (state 5). Each
    // test names its app after itself: the player keeps the files of an app it has seen.
    void Deliver(const std::string& bytecode, std::vector<IdeTest::AppFile> more = {}) {
        ASSERT_TRUE(DriveTo({PlayerApp::kUnconnected})) << "state " << app_->GetState();
        ASSERT_TRUE(ConnectPeer(peer_, IdeTest::kPlayerIPv4, 5690));
        bool peerOk = false;
        const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        more.insert(more.begin(), {1, "bytecode.byc", bytecode});
        ASSERT_TRUE(SendFilesWhileDriving(peer_, name, peerOk, more));
        ASSERT_TRUE(peerOk);
        ASSERT_EQ(app_->GetState(), PlayerApp::kWaiting);
        peer_.StartReading();
    }

    // Assembles the program as "main.qel" and delivers it with the test plugin in its plugin
    // folder.
    void DeliverWithPlugin(const std::string& program) {
        QEL::BytecodeWriter writer;
        std::string error;
        ASSERT_TRUE(QEL::AssembleBytecode(program, "main.qel", writer, error)) << error;
        Deliver(writer.Build(), {{2, std::string("/Plugins/TestPlugin/") + QEL::kPluginLibraryFileName,
                                  QELTest::ReadFile(QEL_TEST_PLUGIN)}});
    }

    // Sends the bytes, then drives passes until `count` messages have come (true) or the time is
    // up.
    bool SendAndWait(const std::string& bytes, size_t count) {
        EXPECT_TRUE(peer_.SendRaw(bytes));
        return Drive([&] { return peer_.WaitForMessages(count, 0); });
    }
    // Sends the bytes and drives passes until the player is in the state.
    bool SendAndReach(const std::string& bytes, int state) {
        EXPECT_TRUE(peer_.SendRaw(bytes));
        return DriveTo({state});
    }
    // Sends the bytes and drives passes until the player has reported a stop (message 5).
    bool SendAndStop(const std::string& bytes) {
        EXPECT_TRUE(peer_.SendRaw(bytes));
        return Drive([&] { return peer_.HasCode(5); }) && app_->GetState() == PlayerApp::kPaused;
    }
    // Everything the player sent until it has answered two pings: the first is read with the
    // commands sent before it, in a pass whose slice may still report; the second, read in a
    // later pass, comes after all of that.
    std::vector<PlayerMessage> Settle() {
        std::vector<PlayerMessage> seen;
        for (int round = 0; round < 2; ++round) {
            EXPECT_TRUE(peer_.SendCommand(0));
            bool answered = false;
            EXPECT_TRUE(Drive([&] {
                for (const PlayerMessage& m : peer_.TakeMessages()) {
                    if (m.code == 0) {
                        answered = true;
                    } else {
                        seen.push_back(m);
                    }
                }
                return answered;
            })) << "the ping was not answered";
        }
        return seen;
    }

    static std::vector<std::string> Texts(const std::vector<PlayerMessage>& messages) {
        std::vector<std::string> texts;
        for (const PlayerMessage& m : messages) {
            std::string t = std::to_string(m.code) + " " + m.text;
            if (m.code == 4) t += " " + m.text2;
            if (m.code == 5) t += " " + std::to_string(m.line);
            texts.push_back(t);
        }
        return texts;
    }

    IdePeer peer_;
};

TEST_F(IdeDebugLinkTest, ADebugRunStopsAtABreakpointAndReportsWatchesFramesAndSteps) {
    Deliver(DebugApp("3"));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(peer_.SendRaw(IdeTest::BreakpointBytes(5, "LIB\\other.qel", 7) +
                              IdeTest::WatchBytes(12, "g") + IdeTest::WatchBytes(12, "k")));
    // Stored while waiting, sent at the stop.
    EXPECT_TRUE(Settle().empty());
    ASSERT_TRUE(SendAndReach(IdeTest::CommandBytes(8), PlayerApp::kPaused));
    EXPECT_EQ(Texts(Settle()), (std::vector<std::string>{
                                   "4 Log hello:log",
                                   "5 lib/other.qel 7",
                                   "4 Variable k:4",
                                   "4 Variable g:5",
                                   "4 Frame 0:B:lib/other.qel:7",
                                   "4 Frame 1:A:lib/other.qel:20",
                                   "4 Frame 2:<Main>:main.qel:3",
                               }));

    // A watch added while paused answers at once; selecting A's frame sends every value again.
    ASSERT_TRUE(peer_.SendRaw(IdeTest::WatchBytes(12, "n")));
    EXPECT_EQ(Texts(Settle()), (std::vector<std::string>{"4 Variable n:<Not Found>"}));
    ASSERT_TRUE(peer_.SendRaw(IdeTest::SelectFrameBytes(1)));
    EXPECT_EQ(Texts(Settle()),
              (std::vector<std::string>{"4 Variable n:4", "4 Variable k:<Not Found>", "4 Variable g:5"}));

    // Step out: back in A after the call, frame 0 again.
    ASSERT_TRUE(peer_.SendRaw(IdeTest::WatchBytes(13, "N") + IdeTest::WatchBytes(13, "k")));
    ASSERT_TRUE(SendAndStop(IdeTest::CommandBytes(11)));
    EXPECT_EQ(Texts(Settle()),
              (std::vector<std::string>{"5 lib/other.qel 20", "4 Variable g:5",
                                        "4 Frame 0:A:lib/other.qel:20", "4 Frame 1:<Main>:main.qel:3"}));
    // Step over to A's last line, then over its return: the rest runs at a lower depth, to the
    // end, and the app waits again.
    ASSERT_TRUE(SendAndStop(IdeTest::CommandBytes(10)));
    EXPECT_EQ(Texts(Settle()),
              (std::vector<std::string>{"5 lib/other.qel 21", "4 Variable g:5",
                                        "4 Frame 0:A:lib/other.qel:21", "4 Frame 1:<Main>:main.qel:3"}));
    ASSERT_TRUE(SendAndReach(IdeTest::CommandBytes(10), PlayerApp::kWaiting));
    EXPECT_TRUE(Settle().empty());
    EXPECT_EQ(app_->GetProgram().breakpoints, nullptr) << "the reloaded app starts clean";
}

TEST_F(IdeDebugLinkTest, CommandsActOnlyInTheirStates) {
    Deliver(DebugApp(kForever));
    if (HasFatalFailure()) return;
    // Waiting: continue, steps, pause and stop do nothing.
    for (uint32_t code : {7u, 9u, 10u, 11u, 4u, 3u}) ASSERT_TRUE(peer_.SendCommand(code));
    EXPECT_TRUE(Settle().empty());
    EXPECT_EQ(app_->GetState(), PlayerApp::kWaiting);

    ASSERT_TRUE(SendAndReach(IdeTest::CommandBytes(2), PlayerApp::kRunning));
    EXPECT_EQ(app_->GetDebug(), 0);
    // Running: run, run with debugging, continue and steps do nothing; ping is answered.
    for (uint32_t code : {2u, 8u, 7u, 9u}) ASSERT_TRUE(peer_.SendCommand(code));
    EXPECT_EQ(Texts(Settle()), (std::vector<std::string>{"4 Log hello:log"}));
    EXPECT_EQ(app_->GetState(), PlayerApp::kRunning);
    EXPECT_EQ(app_->GetStepMode(), 0);

    // A plain run pauses too, and reports where it is.
    ASSERT_TRUE(SendAndReach(IdeTest::CommandBytes(4), PlayerApp::kPaused));
    std::vector<PlayerMessage> paused = Settle();
    ASSERT_EQ(paused.size(), 2u);
    EXPECT_EQ(paused[0].code, 5u);
    EXPECT_EQ(paused[0].text, "main.qel");
    EXPECT_GE(paused[0].line, 3) << "the instruction before the counter, in program order";
    EXPECT_LE(paused[0].line, 6);
    EXPECT_EQ(Texts({paused[1]}),
              (std::vector<std::string>{"4 Frame 0:<Main>:main.qel:" + std::to_string(paused[0].line)}));
    // A warning now names the position; the same warning while waiting would not.
    ASSERT_TRUE(peer_.SendRaw(IdeTest::BreakpointBytes(5, "none.qel", 1)));
    EXPECT_EQ(Texts(Settle()),
              (std::vector<std::string>{"2 Failed to add breakpoint, could not find include file none.qel in "
                                        "main.qel at line " +
                                        std::to_string(paused[0].line)}));

    // A warning from another thread names the position the loop published after its last pass.
    std::thread worker([] { QEL::ReportWarning("from a worker"); });
    worker.join();
    EXPECT_EQ(Texts(Settle()), (std::vector<std::string>{"2 from a worker in main.qel at line " +
                                                         std::to_string(paused[0].line)}));

    ASSERT_TRUE(peer_.SendCommand(9));
    Settle();
    EXPECT_EQ(app_->GetStepMode(), 1);
    // Stop ends the run; the app is loaded again and waits.
    ASSERT_TRUE(SendAndReach(IdeTest::CommandBytes(3), PlayerApp::kWaiting));
    ASSERT_TRUE(peer_.SendRaw(IdeTest::BreakpointBytes(6, "none.qel", 1)));
    EXPECT_EQ(Texts(Settle()), (std::vector<std::string>{
                                   "2 Failed to remove breakpoint, could not find include file none.qel"}));

    // Disconnect while running: the link closes and the app runs on.
    ASSERT_TRUE(SendAndReach(IdeTest::CommandBytes(2), PlayerApp::kRunning));
    ASSERT_TRUE(peer_.SendCommand(99));
    ASSERT_TRUE(Drive([&] { return app_->GetIdeConnection().GetLink() == nullptr; }));
    EXPECT_EQ(app_->GetState(), PlayerApp::kRunning);
    EXPECT_TRUE(Drive([&] { return peer_.ReaderSawClose(); }));
}

// Setting a variable works while the app waits, runs and is paused; the reply is the echo, then
// every watch the expression begins with, and the program goes on with the stored value.
TEST_F(IdeDebugLinkTest, SetVariableActsWhileWaitingRunningAndPaused) {
    Deliver(DebugApp(kForever, 1, " 1| BREAK_0_0\n"));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(peer_.SendRaw(IdeTest::WatchBytes(12, "g") + IdeTest::WatchBytes(12, "gx") +
                              IdeTest::SetVariableBytes("G", "6:7")));
    EXPECT_EQ(Texts(Settle()), (std::vector<std::string>{"4 Variable G:6\x01"
                                                         "7",
                                                         "4 Variable g:6"}));
    EXPECT_EQ(app_->GetProgram().intVariables[0], 6);

    // Running: the loop ends once the limit it reads is lowered.
    ASSERT_TRUE(SendAndReach(IdeTest::CommandBytes(2), PlayerApp::kRunning));
    EXPECT_EQ(Texts(Settle()), (std::vector<std::string>{"4 Log hello:log"}));
    ASSERT_TRUE(peer_.SendRaw(IdeTest::SetVariableBytes("limit", "0")));
    ASSERT_TRUE(Drive([&] { return peer_.HasCode(4); }));
    EXPECT_EQ(Texts(peer_.TakeMessages()), (std::vector<std::string>{"4 Variable limit:0"}));
    ASSERT_TRUE(DriveTo({PlayerApp::kWaiting}));

    // Paused in B: its parameter k hides nothing, x is a local; a local out of B's scope fails.
    ASSERT_TRUE(peer_.SendRaw(IdeTest::BreakpointBytes(5, "lib/other.qel", 7)));
    ASSERT_TRUE(SendAndStop(IdeTest::CommandBytes(8)));
    Settle();
    ASSERT_TRUE(peer_.SendRaw(IdeTest::SetVariableBytes("x", "12") + IdeTest::SetVariableBytes("n", "1") +
                              IdeTest::SetVariableBytes("g.x", "8")));
    EXPECT_EQ(Texts(Settle()), (std::vector<std::string>{"4 Variable x:12"}));
    EXPECT_EQ(app_->GetProgram().intVariables[0], 8) << "a store before leftover text stands";
    ASSERT_TRUE(peer_.SendRaw(IdeTest::SelectFrameBytes(1)));
    Settle();
    ASSERT_TRUE(peer_.SendRaw(IdeTest::SetVariableBytes("n", "5")));
    EXPECT_EQ(Texts(Settle()), (std::vector<std::string>{"4 Variable n:5"}));
}

TEST_F(IdeDebugLinkTest, NothingIsReportedBeforeTheAppHasArrived) {
    ASSERT_TRUE(DriveTo({PlayerApp::kUnconnected}));
    ASSERT_TRUE(ConnectPeer(peer_, IdeTest::kPlayerIPv4, 5690));
    ASSERT_TRUE(DriveTo({PlayerApp::kConnected}));
    // From another thread and from the loop's: both see a state before the app has arrived.
    std::thread worker([] { QEL::ReportWarning("too early"); });
    worker.join();
    ASSERT_TRUE(Drive([] {
        QEL::ReportWarning("too early as well");
        return true;
    }));
    // Anything sent now would stand in front of the player's file request and spoil it.
    bool peerOk = false;
    ASSERT_TRUE(SendAppWhileDriving(peer_, "early", peerOk, DebugApp("3")));
    ASSERT_TRUE(peerOk);
    ASSERT_EQ(app_->GetState(), PlayerApp::kWaiting);
    peer_.StartReading();
    EXPECT_TRUE(Settle().empty());
    std::thread late([] { QEL::ReportWarning("now"); });
    late.join();
    EXPECT_EQ(Texts(Settle()), (std::vector<std::string>{"2 now"}));
}

TEST_F(IdeDebugLinkTest, InTheErrorStateOnlyThePingIsAnswered) {
    ASSERT_TRUE(DriveTo({PlayerApp::kUnconnected}));
    ASSERT_TRUE(ConnectPeer(peer_, IdeTest::kPlayerIPv4, 5690));
    bool peerOk = false;
    ASSERT_TRUE(SendAppWhileDriving(peer_, "broken", peerOk, "this is no bytecode"));
    ASSERT_EQ(app_->GetState(), PlayerApp::kError);
    peer_.StartReading();
    for (uint32_t code : {2u, 8u, 4u, 7u}) ASSERT_TRUE(peer_.SendCommand(code));
    // The failed load left empty tables behind: setting, watching and selecting find nothing.
    ASSERT_TRUE(peer_.SendRaw(IdeTest::WatchBytes(12, "g") + IdeTest::SelectFrameBytes(1) +
                              IdeTest::SetVariableBytes("g", "1") +
                              IdeTest::SetVariableBytes("g[1].x", "1")));
    EXPECT_TRUE(Settle().empty());
    EXPECT_EQ(app_->GetState(), PlayerApp::kError);
}

TEST_F(IdeDebugLinkTest, ACommandWaitsForItsWholePayloadWithoutHoldingUpTheLoop) {
    Deliver(DebugApp("3"));
    if (HasFatalFailure()) return;
    const std::string bytes = IdeTest::BreakpointBytes(5, "main.qel", 5);
    ASSERT_TRUE(peer_.SendRaw(bytes.substr(0, 4)));
    int passes = 0;
    ASSERT_TRUE(Drive([&] { return ++passes == 20; }));
    EXPECT_EQ(app_->GetProgram().breakpoints, nullptr);
    ASSERT_TRUE(peer_.SendRaw(bytes.substr(4, 6)));
    ASSERT_TRUE(Drive([&] { return ++passes == 40; }));
    EXPECT_EQ(app_->GetProgram().breakpoints, nullptr);
    ASSERT_TRUE(peer_.SendRaw(bytes.substr(10)));
    ASSERT_TRUE(Drive([&] { return app_->GetProgram().breakpoints != nullptr; }));
    // Every arrival at the breakpoint stops; continue goes on to the next.
    ASSERT_TRUE(SendAndReach(IdeTest::CommandBytes(8), PlayerApp::kPaused));
    EXPECT_EQ(app_->GetProgram().intVariables[1], 1);
    Settle();
    ASSERT_TRUE(SendAndStop(IdeTest::CommandBytes(7)));
    EXPECT_EQ(app_->GetProgram().intVariables[1], 2);
    ASSERT_TRUE(SendAndReach(IdeTest::CommandBytes(7), PlayerApp::kWaiting));
}

TEST_F(IdeDebugLinkTest, WithoutDebugInformationTheRunWarnsAndStopsReportOnlyThePosition) {
    Deliver(DebugApp("3", 0));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(
        peer_.SendRaw(IdeTest::BreakpointBytes(5, "main.qel", 5) + IdeTest::WatchBytes(12, "@Version")));
    ASSERT_TRUE(SendAndReach(IdeTest::CommandBytes(8), PlayerApp::kPaused));
    EXPECT_EQ(Texts(Settle()), (std::vector<std::string>{
                                   "2 Bytecode file does not having any debugging information, variables and "
                                   "call stack will be unavailable",
                                   "4 Log hello:log", "5 main.qel 5"}));
}

TEST_F(IdeDebugLinkTest, AnEngineErrorPausesADebuggedRunAndContinueGoesOnAfterIt) {
    // Line 8 fails in the throwing error mode (no memblock 99).
    Deliver(DebugApp("3", 1, R"(
 8| PUSHINT 2
 8| SETERRORMODE_0_L
 9| PUSHINT 99
 9| PUSHINT 0
 9| PUSHINT 1
 9| SETMEMBLOCKBYTE_0_L_L_L
)"));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(SendAndReach(IdeTest::CommandBytes(8), PlayerApp::kPaused));
    std::vector<PlayerMessage> messages = Settle();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages.front().code, 3u);
    EXPECT_NE(messages.front().text.find(" in main.qel at line 9"), std::string::npos)
        << messages.front().text;
    EXPECT_EQ(Texts({messages.back()}), (std::vector<std::string>{"4 Frame 0:<Main>:main.qel:9"}));
    EXPECT_EQ(app_->GetProgram().lastStopLine, 9);
    // Step into stops at the next line (9 is the last stop).
    ASSERT_TRUE(SendAndStop(IdeTest::CommandBytes(9)));
    std::vector<PlayerMessage> stepped = Settle();
    ASSERT_FALSE(stepped.empty());
    EXPECT_EQ(Texts({stepped.front()}), (std::vector<std::string>{"5 main.qel 1"}));
    ASSERT_TRUE(SendAndReach(IdeTest::CommandBytes(7), PlayerApp::kWaiting));
}

// Going on after a failed command that gives a value (an integer at line 9, a text at line 10)
// finds the value the command gives when refused in the other modes, where the program stores it.
TEST_F(IdeDebugLinkTest, ContinuingAfterAFailedCommandFindsItsRefusedValue) {
    Deliver(DebugApp("3", 1, R"(
 8| PUSHINT 2
 8| SETERRORMODE_0_L
 9| PUSHINT 99
 9| PUSHINT 0
 9| GETMEMBLOCKBYTE_L_L_L
 9| STOREGINT g
10| PUSHINT 99
10| GETIMAGEFILENAME_S_L
10| LOG_0_S
)"));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(SendAndReach(IdeTest::CommandBytes(8), PlayerApp::kPaused));
    std::vector<PlayerMessage> messages = Settle();
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.front().text.find(" in main.qel at line 9"), std::string::npos)
        << messages.front().text;
    ASSERT_TRUE(SendAndReach(IdeTest::CommandBytes(7), PlayerApp::kPaused));
    messages = Settle();
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.front().text.find(" in main.qel at line 10"), std::string::npos)
        << messages.front().text;
    EXPECT_EQ(app_->GetProgram().intVariables[0], 0) << "g holds the refused byte";
    EXPECT_EQ(app_->GetProgram().valueStackPointer, 0);
    EXPECT_EQ(app_->GetProgram().stringStackPointer, 1) << "the refused name waits for LOG";
    // The rest runs without an error to its end (LOG sends no empty text).
    ASSERT_TRUE(SendAndReach(IdeTest::CommandBytes(7), PlayerApp::kWaiting));
    EXPECT_EQ(Texts(Settle()), (std::vector<std::string>{"4 Log hello:log"}));
}

TEST_F(IdeDebugLinkTest, KeepAlivePingsEveryTwoSecondsAndAnUnansweredOneEndsTheLink) {
    Deliver(DebugApp("3"));
    if (HasFatalFailure()) return;
    tick_ = 0.25f;
    float start = clock_;
    ASSERT_TRUE(Drive([&] { return clock_ - start > 7.0f; }, 20000));
    EXPECT_GE(peer_.PingsReceived(), 2);
    EXPECT_LE(peer_.PingsReceived(), 3);
    ASSERT_NE(app_->GetIdeConnection().GetLink(), nullptr);

    peer_.SetAnswerPings(false);
    int pings = peer_.PingsReceived();
    ASSERT_TRUE(Drive([&] { return peer_.PingsReceived() > pings; }, 20000));
    float unanswered = clock_;
    ASSERT_TRUE(Drive([&] { return app_->GetIdeConnection().GetLink() == nullptr; }, 30000));
    EXPECT_GT(clock_ - unanswered, 9.5f);
    EXPECT_LT(clock_ - unanswered, 11.0f);
    EXPECT_TRUE(Drive([&] { return peer_.ReaderSawClose(); }));
}

// An app whose plugin comes with it: the plugin loads from the app's write folder, where the
// transfer put it, and its command works in the run and again in the run after the reload.
TEST_F(IdeDebugLinkTest, AnAppsPluginComesWithItAndWorksInEveryRun) {
    DeliverWithPlugin(R"(
.plugin TestPlugin
.command Join string string string
PUSHSTR "left"
PUSHSTR "right"
PLUGINCALL TestPlugin.Join
LOG_0_S
END
)");
    if (HasFatalFailure()) return;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        // The run logs the plugin's answer, ends, and the app is loaded again for the next one.
        ASSERT_TRUE(peer_.SendCommand(2));
        ASSERT_TRUE(Drive([&] { return peer_.HasCode(4) && app_->GetState() == PlayerApp::kWaiting; }));
        EXPECT_EQ(Texts(Settle()), (std::vector<std::string>{"4 Log left+right"}));
        EXPECT_EQ(app_->GetProgram().pluginCount, 1u);
    }
    EXPECT_TRUE(IdeTest::Boxes().empty()) << IdeTest::Boxes().front();
}

// A command that fails with an exception of its own (out of memory) and no engine error still
// says what happened, at its place.
TEST_F(IdeDebugLinkTest, AFailureWithoutAnEngineErrorSaysWhatHappened) {
    DeliverWithPlugin(R"(
.plugin TestPlugin
.command RunOutOfMemory none
.line 7
PLUGINCALL TestPlugin.RunOutOfMemory
END
)");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(SendAndReach(IdeTest::CommandBytes(2), PlayerApp::kRunning));
    ASSERT_TRUE(Drive([&] { return peer_.HasCode(3); }));
    std::vector<PlayerMessage> messages = Settle();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front().code, 3u);
    EXPECT_EQ(messages.front().text.rfind("Error: Out of memory in main.qel at line 7", 0), 0u)
        << messages.front().text;
}

// The IDE's continue resumes the app as the system's resume does: the script sees it once, and
// the next pass restarts the keep-alive clock, so a long pause never costs the link.
TEST_F(IdeDebugLinkTest, ContinueIsAResumeThatRestartsTheKeepAlive) {
    Deliver(DebugApp(kForever));
    if (HasFatalFailure()) return;
    // The window's first activation, which is no resume, and any resume before this test.
    QEL::OnAppResumed();
    QEL::GETRESUMED_L_0();
    QEL::ClearFrameResumedFlag();
    ASSERT_TRUE(SendAndReach(IdeTest::CommandBytes(2), PlayerApp::kRunning));
    ASSERT_TRUE(SendAndReach(IdeTest::CommandBytes(4), PlayerApp::kPaused));
    EXPECT_EQ(QEL::GETRESUMED_L_0(), 0);
    ASSERT_TRUE(SendAndReach(IdeTest::CommandBytes(7), PlayerApp::kRunning));
    EXPECT_EQ(QEL::GETRESUMED_L_0(), 1);
    EXPECT_EQ(QEL::GETRESUMED_L_0(), 0);

    // An unanswered ping 9.5 s old: the pass after the resume starts the clock afresh.
    QEL::IdeConnection& ide = app_->GetIdeConnection();
    ide.SetKeepAlive(0, clock_ - 9.5f);
    ASSERT_TRUE(Drive([] { return true; }));
    EXPECT_EQ(ide.GetKeepAliveAnswered(), 1);
    EXPECT_EQ(ide.GetKeepAliveTime(), clock_);
    EXPECT_NE(ide.GetLink(), nullptr);
    // The running program presents no frame here, which would clear the flag.
    QEL::ClearFrameResumedFlag();
}

} // namespace
