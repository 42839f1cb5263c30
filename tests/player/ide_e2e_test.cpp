// The real player binary in IDE mode (no "media/bytecode.byc"), started with `ip netns exec` in a
// network namespace of its own without a display, found and fed by the test IDE from a second
// namespace. The player learns its addresses from its host name, which the namespace's hosts file
// maps to the namespace's addresses.
#include "ide_peer.h"
#include "ide_test_support.h"

#include "support/child_process.h"
#include "support/net_namespace.h"
#include "support/temp_dir.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using IdeTest::Announcement;
using IdeTest::AnnouncementListener;
using IdeTest::AppFile;
using IdeTest::IdePeer;
using Clock = std::chrono::steady_clock;

// The player inside a namespace, with its own home; killed if still running at the end.
class NamespacedPlayer : public QELTest::ChildProcess {
public:
    NamespacedPlayer(const std::string& netns, const std::string& home)
        : ChildProcess({"ip", "netns", "exec", netns, QEL_PLAYER_BINARY},
                       QELTest::OwnHomeEnvironment(home, ""), home + "/player-stderr.txt") {}
    // Asks the player to quit as the system does and waits for its exit status.
    bool Terminate(int timeoutMs, int& status) {
        if (!Started()) return false;
        Signal(SIGTERM);
        return WaitExit(timeoutMs, status);
    }
};

std::string HostName() {
    char name[256] = {};
    gethostname(name, sizeof(name) - 1);
    return name;
}

// Connects to the announced port; the player may announce a moment before its listener accepts,
// so a refused connect is tried again at each of the next announcements.
bool ConnectWhenAccepting(const NetTest::NamespacePair& pair, AnnouncementListener& hear, Announcement& a,
                          IdePeer& peer) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        bool connected = false;
        pair.RunIn(1, [&] { connected = peer.Connect(a); });
        if (connected) return true;
        if (!hear.Next(a, 3000)) return false;
    }
    return false;
}

std::string ReadWhenComplete(const std::string& path, size_t size, int timeoutMs) {
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string bytes;
    do {
        bytes = QELTest::ReadFile(path);
        if (bytes.size() == size) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (Clock::now() < end);
    return bytes;
}

TEST(IdeEndToEnd, ThePlayerIsFoundReceivesAndLoadsAnAppAndAnnouncesItselfAgainAfterwards) {
    NetTest::NamespacePair pair;
    if (!pair.Ok()) GTEST_SKIP() << "no network namespaces: " << pair.Reason();
    ASSERT_TRUE(
        pair.SetHosts(0, "127.0.0.1 localhost\n10.77.0.1 " + HostName() + "\nfd77::1 " + HostName() + "\n"));
    std::unique_ptr<AnnouncementListener> hear4;
    std::unique_ptr<AnnouncementListener> hear6;
    unsigned index = pair.InterfaceIndex(1);
    pair.RunIn(1, [&] {
        hear4 = std::make_unique<AnnouncementListener>(false, index);
        hear6 = std::make_unique<AnnouncementListener>(true, index);
    });
    ASSERT_TRUE(hear4->Ok() && hear6->Ok());

    QELTest::TempDir home;
    NamespacedPlayer player(pair.Name(0), home.Path());
    ASSERT_TRUE(player.Started());
    const std::string apps = home.Path() + "/data/QELApps/qelplayer/";

    // Found on both families.
    Announcement a4;
    Announcement a6;
    ASSERT_TRUE(hear4->Next(a4, 8000)) << player.Output();
    ASSERT_TRUE(hear6->Next(a6, 3000)) << player.Output();
    EXPECT_EQ(a4.payload, std::string("\x3A\x16\x00\x00", 4));
    EXPECT_EQ(a4.senderAddress, "10.77.0.1");
    EXPECT_EQ(a6.payload, std::string("\x3C\x16\x00\x00", 4));

    // An app: its files land in the app's media folder and it loads, so the player waits quietly
    // on the open link.
    const std::string bytecode = IdeTest::AppBytecode();
    {
        IdePeer peer;
        ASSERT_TRUE(ConnectWhenAccepting(pair, *hear4, a4, peer));
        std::vector<uint32_t> requested;
        const std::vector<AppFile> files = {{7, "bytecode.byc", bytecode}, {9, "/notes/readme.txt", "hello"}};
        ASSERT_TRUE(peer.SendName("e2e.app") && peer.SendApp(files, &requested)) << player.Output();
        EXPECT_EQ(requested, (std::vector<uint32_t>{7, 9}));
        EXPECT_EQ(ReadWhenComplete(apps + "e2e_app/media/bytecode.byc", bytecode.size(), 3000), bytecode);
        EXPECT_EQ(ReadWhenComplete(apps + "e2e_app/notes/readme.txt", 5, 3000), "hello");
        EXPECT_FALSE(peer.SeesClose(1500)) << "the link stays open while the app waits";
        EXPECT_EQ(player.Output().find("[message box"), std::string::npos) << player.Output();

        // The IDE goes: the player announces itself again.
        hear4->Drain();
        peer.Close();
        ASSERT_TRUE(hear4->Next(a4, 5000)) << player.Output();
    }

    // An app that does not load: the loader's message appears, and the player holds the link in
    // its error state until the IDE goes.
    {
        IdePeer peer;
        ASSERT_TRUE(ConnectWhenAccepting(pair, *hear4, a4, peer));
        const std::string truncated = bytecode.substr(0, bytecode.size() - 8);
        ASSERT_TRUE(peer.SendName("e2e.broken") && peer.SendApp({{1, "bytecode.byc", truncated}}));
        EXPECT_TRUE(player.OutputHas("[message box", 5000)) << player.Output();
        EXPECT_FALSE(peer.SeesClose(1000));
        hear4->Drain();
        peer.Close();
        EXPECT_TRUE(hear4->Next(a4, 5000)) << player.Output();
    }

    int status = -1;
    ASSERT_TRUE(player.Terminate(5000, status)) << player.Output();
    EXPECT_EQ(status, 0) << player.Output();
    EXPECT_EQ(player.Output().find("Forcing a thread to terminate"), std::string::npos) << player.Output();
}

// The test IDE debugs an app in the real player: a run with debugging stops at a breakpoint in a
// function with its watches and frames, steps, pauses, runs to the end, and the player waits
// for the next run.
TEST(IdeEndToEnd, ADebugSessionStopsStepsPausesAndRunsToTheEnd) {
    NetTest::NamespacePair pair;
    if (!pair.Ok()) GTEST_SKIP() << "no network namespaces: " << pair.Reason();
    ASSERT_TRUE(
        pair.SetHosts(0, "127.0.0.1 localhost\n10.77.0.1 " + HostName() + "\nfd77::1 " + HostName() + "\n"));
    std::unique_ptr<AnnouncementListener> hear4;
    unsigned index = pair.InterfaceIndex(1);
    pair.RunIn(1, [&] { hear4 = std::make_unique<AnnouncementListener>(false, index); });
    ASSERT_TRUE(hear4->Ok());
    QELTest::TempDir home;
    NamespacedPlayer player(pair.Name(0), home.Path());
    ASSERT_TRUE(player.Started());
    Announcement a4;
    ASSERT_TRUE(hear4->Next(a4, 8000)) << player.Output();

    IdePeer peer;
    ASSERT_TRUE(ConnectWhenAccepting(pair, *hear4, a4, peer));
    ASSERT_TRUE(peer.SendName("e2e.debug") &&
                peer.SendApp({{1, "bytecode.byc", IdeTest::DebugApp("200000", 1, " 1| BREAK_0_0\n")}}))
        << player.Output();
    peer.StartReading();
    auto texts = [&] {
        std::vector<std::string> out;
        for (const IdeTest::PlayerMessage& m : peer.TakeMessages()) {
            std::string t = std::to_string(m.code) + " " + m.text;
            if (m.code == 4) t += " " + m.text2;
            if (m.code == 5) t += " " + std::to_string(m.line);
            out.push_back(t);
        }
        return out;
    };
    // Waits for the answer to a ping sent now: the player has read every command before it.
    auto upToPing = [&] {
        EXPECT_TRUE(peer.SendCommand(0));
        IdeTest::PlayerMessage reply;
        EXPECT_TRUE(peer.WaitForCode(0, reply)) << player.Output();
    };
    IdeTest::PlayerMessage message;
    upToPing(); // the app has loaded: the player answers

    ASSERT_TRUE(peer.SendRaw(IdeTest::BreakpointBytes(5, "lib/other.qel", 7) + IdeTest::WatchBytes(12, "g") +
                             IdeTest::WatchBytes(12, "k") + IdeTest::CommandBytes(8)));
    ASSERT_TRUE(peer.WaitForMessages(7)) << player.Output();
    EXPECT_EQ(texts(),
              (std::vector<std::string>{"4 Log hello:log", "5 lib/other.qel 7", "4 Variable k:4",
                                        "4 Variable g:5", "4 Frame 0:B:lib/other.qel:7",
                                        "4 Frame 1:A:lib/other.qel:20", "4 Frame 2:<Main>:main.qel:3"}));

    // Step over within B, then out into A.
    ASSERT_TRUE(peer.SendCommand(10));
    ASSERT_TRUE(peer.WaitForMessages(6));
    EXPECT_EQ(texts(),
              (std::vector<std::string>{"5 lib/other.qel 8", "4 Variable k:4", "4 Variable g:5",
                                        "4 Frame 0:B:lib/other.qel:8", "4 Frame 1:A:lib/other.qel:20",
                                        "4 Frame 2:<Main>:main.qel:3"}));
    ASSERT_TRUE(peer.SendCommand(11));
    ASSERT_TRUE(peer.WaitForMessages(5));
    EXPECT_EQ(texts(),
              (std::vector<std::string>{"5 lib/other.qel 20", "4 Variable k:<Not Found>", "4 Variable g:5",
                                        "4 Frame 0:A:lib/other.qel:20", "4 Frame 1:<Main>:main.qel:3"}));

    // Continue and pause at once: the pause reports where the program stands.
    ASSERT_TRUE(
        peer.SendRaw(IdeTest::WatchBytes(13, "k") + IdeTest::CommandBytes(7) + IdeTest::CommandBytes(4)));
    ASSERT_TRUE(peer.WaitForCode(5, message)) << player.Output();
    EXPECT_FALSE(message.text.empty());
    upToPing();
    texts();
    // Set a global while paused: the echo (its colon as code 1), then the watch it begins with.
    ASSERT_TRUE(
        peer.SendRaw(IdeTest::SetVariableBytes("G", "6:x") + IdeTest::SetVariableBytes("nosuch", "1")));
    upToPing();
    EXPECT_EQ(texts(), (std::vector<std::string>{"4 Variable G:6\x01x", "4 Variable g:6"}));

    // Continue to the end: the app is loaded again and waits; a new debug run logs again.
    ASSERT_TRUE(peer.SendRaw(IdeTest::CommandBytes(7)));
    bool waitingAgain = false;
    for (int attempt = 0; attempt < 100 && !waitingAgain; ++attempt) {
        ASSERT_TRUE(peer.SendCommand(8));
        upToPing();
        for (const std::string& t : texts()) waitingAgain |= t == "4 Log hello:log";
    }
    EXPECT_TRUE(waitingAgain) << player.Output();
    ASSERT_TRUE(peer.SendCommand(3));
    upToPing();
    EXPECT_EQ(player.Output().find("[message box"), std::string::npos) << player.Output();

    peer.Close();
    int status = -1;
    ASSERT_TRUE(player.Terminate(5000, status)) << player.Output();
    EXPECT_EQ(status, 0) << player.Output();
}

} // namespace
