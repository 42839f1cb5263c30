// The network states of the IDE-connected player, in process: the player's discovery, listeners
// and link live in one network namespace, a test IDE in another.
#include "player/ide_connection.h"

#include "interpreter/script_program.h"
#include "net/qel_socket.h"
#include "player/player_app.h"

#include "ide_peer.h"
#include "ide_test_support.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using IdeTest::Announcement;
using IdeTest::AppFile;
using IdeTest::IdePeer;
using IdeTest::UInt32Bytes;
using QEL::PlayerApp;

// Holds the IdeConnection under test and the program it loads. Pass is the fixture's hook for one
// player pass. Each pass refreshes texts_, the strings the pass would draw, and drawn_, whether it
// drew. Every test drives the player only through passes, while the test IDE acts from its own
// thread or between passes.
class IdeConnectionTest : public IdeTest::IdeFixture {
protected:
    void SetUp() override {
        IdeFixture::SetUp();
        // Stops here when the base fixture skipped or failed, so that no connection is built on a
        // broken setup.
        if (IsSkipped() || HasFatalFailure()) return;
        ide_ = std::make_unique<QEL::IdeConnection>();
        UseTestSources(*ide_);
        program_ = std::make_unique<QEL::ScriptProgram>();
    }
    void TearDown() override {
        // The connection is destroyed before the base fixture tears down what it depends on.
        ide_.reset();
        IdeFixture::TearDown();
    }

    int Pass() override {
        // Starts from empty texts, so texts a pass does not set never carry over from an earlier
        // pass.
        texts_ = QEL::WaitingTexts();
        drawn_ = ide_->Step(state_, *program_, texts_);
        return state_;
    }

    // Waits for the player to listen, then connects a test IDE to its IPv4 port.
    void ConnectWhenListening(IdePeer& peer) {
        ASSERT_TRUE(DriveTo({PlayerApp::kUnconnected})) << "state " << state_;
        // Connects straight to the IPv4 listener at port 5690 without waiting for an announcement.
        ASSERT_TRUE(ConnectPeer(peer, IdeTest::kPlayerIPv4, 5690));
    }

    std::unique_ptr<QEL::IdeConnection> ide_;
    std::unique_ptr<QEL::ScriptProgram> program_;
    int state_ = PlayerApp::kInitialising;
    QEL::WaitingTexts texts_;
    bool drawn_ = false;
};

// Truncated integer percentage. For example, 1000 of 6000 bytes gives 16.67, shown as 16.
int ProgressOf(size_t received, size_t expected) {
    return static_cast<int>(static_cast<float>(received) * 100.0f / static_cast<float>(expected));
}

TEST_F(IdeConnectionTest, AnnouncesAcceptsReceivesAndLoadsTheApp) {
    ASSERT_TRUE(DriveTo({PlayerApp::kUnconnected}));
    EXPECT_EQ(visited_, (std::vector<int>{PlayerApp::kUnconnected}));
    EXPECT_EQ(texts_.name, "INITIALISING") << "the pass that moves on draws its own state";
    ASSERT_TRUE(Drive([] { return true; }));
    EXPECT_EQ(texts_.name, "UNCONNECTED");
    EXPECT_EQ(texts_.hint2, "top of the screen for 5 seconds");
    for (bool ipv6 : {false, true}) {
        // Both address families announce and listen when both addresses exist.
        EXPECT_TRUE(ide_->GetDiscovery().IsAnnouncing(ipv6));
        EXPECT_TRUE(ide_->GetDiscovery().IsListening(ipv6));
    }

    Announcement a4;
    Announcement a6;
    ASSERT_TRUE(hear4_->Next(a4, 3000));
    ASSERT_TRUE(hear6_->Next(a6, 3000));
    EXPECT_EQ(a4.payload, std::string("\x3A\x16\x00\x00", 4)) << "port 5690, little-endian";
    EXPECT_EQ(a4.senderAddress, IdeTest::kPlayerIPv4);
    EXPECT_EQ(a6.payload, std::string("\x3C\x16\x00\x00", 4)) << "port 5692, little-endian";

    IdePeer peer;
    bool connected = false;
    // The connect runs in namespace 1, on the test IDE's side of the pair.
    pair_.RunIn(1, [&] { connected = peer.Connect(a4); });
    ASSERT_TRUE(connected);

    const std::string bytecode = IdeTest::AppBytecode();
    const std::string level(5000, 'L');
    // Files 3 and 4 have names that would leave the app folder, one through a parent step and one
    // through a raw: prefix. Only files 1 and 2 may be requested.
    const std::vector<AppFile> files = {
        {1, "bytecode.byc", bytecode},
        {2, "levels/one.txt", level},
        {3, "../outside.txt", "x"},
        {4, "raw:/tmp/qel-ide-outside.txt", "x"},
    };
    std::atomic<bool> progressShown{false};
    bool peerOk = false;
    bool heldBack = true;
    std::vector<uint32_t> requested;
    // The IDE side runs on its own thread because each side waits for the other, while the main
    // thread keeps making passes.
    std::thread ide([&] {
        peerOk = peer.SendName("demo.2") && peer.SendOffer(files) && peer.ReadRequest(requested) &&
                 requested.size() == 2 && peer.SendFile(files[0]);
        // The second file waits until the player has shown how much has come so far.
        for (int i = 0; i < 500 && !progressShown; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Records whether the progress text appeared before the wait of up to 500 times 10 ms ran
        // out.
        heldBack = progressShown;
        peerOk = peerOk && peer.SendFile(files[1]);
    });
    // The percentage the player should show once only the first file has arrived.
    const std::string shareAfterFirst =
        std::to_string(ProgressOf(bytecode.size(), bytecode.size() + level.size())) + "%";
    bool settled = Drive([&] {
        // Progress counts as shown only when a pass in the receiving state shows that exact text.
        if (state_ == PlayerApp::kReceivingApp && texts_.hint1 == shareAfterFirst) progressShown = true;
        return state_ == PlayerApp::kWaiting || state_ == PlayerApp::kError;
    });
    ide.join();
    ASSERT_TRUE(settled) << "state " << state_;
    EXPECT_TRUE(peerOk);
    EXPECT_TRUE(heldBack) << "never showed " << shareAfterFirst;
    EXPECT_EQ(state_, PlayerApp::kWaiting) << (IdeTest::Boxes().empty() ? "" : IdeTest::Boxes().back());
    // visited_ lists each state entered in order: 2 is kUnconnected and 5 is kWaiting, with the
    // connected and receiving states between them.
    EXPECT_EQ(visited_, (std::vector<int>{2, 3, 4, 5}));
    EXPECT_EQ(requested, (std::vector<uint32_t>{1, 2}))
        << "names leaving the app's folder are never asked for";

    // The app name demo.2 gives the folder demo_2, so the dot does not survive into the folder
    // name.
    EXPECT_EQ(QEL::GetWriteFolder(), AppFolder("demo_2"));
    EXPECT_EQ(QELTest::ReadFile(AppFolder("demo_2") + "media/bytecode.byc"), bytecode);
    EXPECT_EQ(QELTest::ReadFile(AppFolder("demo_2") + "media/levels/one.txt"), level);
    // The raw: name was neither requested nor written anywhere.
    EXPECT_FALSE(std::filesystem::exists("/tmp/qel-ide-outside.txt"));
    EXPECT_GT(program_->instructionCount, 0u) << "the app is loaded";
    EXPECT_EQ(ide_->GetKeepAliveAnswered(), 1);
    ASSERT_NE(ide_->GetLink(), nullptr);

    // Once a link exists, discovery winds down over later passes, so this drives until both
    // announcing and listening have stopped.
    ASSERT_TRUE(Drive([&] {
        return !ide_->GetDiscovery().AnyAnnouncing() && !ide_->GetDiscovery().AnyListening();
    })) << "connected, the player neither announces nor listens";
    EXPECT_EQ(state_, PlayerApp::kWaiting);
    EXPECT_EQ(texts_.name, "WAITING");
    EXPECT_TRUE(drawn_);

    // The IDE goes: the link is dropped and the player announces itself again.
    peer.Close();
    // Losing the link leads back through kInitialising, where the link is already gone, to
    // kUnconnected.
    ASSERT_TRUE(DriveTo({PlayerApp::kInitialising}, 3000));
    EXPECT_EQ(ide_->GetLink(), nullptr);
    ASSERT_TRUE(DriveTo({PlayerApp::kUnconnected}));
    // Announcements heard before the close are thrown away, so Next has to wait for a fresh one.
    hear4_->Drain();
    EXPECT_TRUE(hear4_->Next(a4, 3000));
}

TEST_F(IdeConnectionTest, AFailedTransferOrAnAppThatDoesNotLoadShowsTheErrorState) {
    struct Case {
        const char* what;
        std::vector<AppFile> files;
        std::string sendAs; // a name for the first file record other than the offered one
        // When set, the test sends the record header and only half the data, then closes the link.
        bool closeInsideFile = false;
        // Expects a message box from the loader explaining why the app did not load.
        bool loaderShowsWhy = false;
        // The rest of the record stays on the link and reaches the IDE command reader, which may
        // end the link on what it reads there (a string count beyond any sensible length).
        bool restReadAsCommands = false;
    };
    const Case cases[] = {
        {"an app without bytecode.byc", {{1, "readme.txt", "hello"}}, "", false},
        {"a file that is no bytecode", {{1, "bytecode.byc", "this is no bytecode file"}}, "", false},
        {"a bytecode file cut short",
         {{1, "bytecode.byc", IdeTest::AppBytecode().substr(0, 40)}},
         "",
         false,
         true},
        {"a file sent under another name",
         {{1, "bytecode.byc", IdeTest::AppBytecode()}},
         "bytecode2.byc",
         false,
         false,
         true},
        {"a link that closes inside a file", {{1, "bytecode.byc", IdeTest::AppBytecode()}}, "", true},
    };
    // Gives each case its own app name, broken0, broken1 and so on.
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        visited_.clear();
        IdeTest::Boxes().clear();
        IdePeer peer;
        ConnectWhenListening(peer);
        // ASSERTs inside ConnectWhenListening end only that helper, so a fatal failure has to be
        // checked here.
        if (HasFatalFailure()) return;
        bool peerOk = false;
        std::thread ide([&] {
            std::vector<uint32_t> requested;
            peerOk = peer.SendName("broken" + std::to_string(index)) && peer.SendOffer(c.files) &&
                     peer.ReadRequest(requested) && requested.size() == 1;
            const AppFile& file = c.files[0];
            if (c.closeInsideFile) {
                // A file record by hand: name length, name, data length, then half of the promised
                // data.
                peerOk =
                    peerOk && peer.SendRaw(UInt32Bytes(static_cast<uint32_t>(file.name.size())) + file.name +
                                           UInt32Bytes(static_cast<uint32_t>(file.data.size())) +
                                           file.data.substr(0, file.data.size() / 2));
                peer.Close();
            } else {
                peerOk = peerOk && peer.SendFileAs(file, c.sendAs.empty() ? file.name : c.sendAs);
            }
        });
        // Three end states are accepted, so a wrong outcome ends the wait and fails on the EXPECT
        // below instead of timing out.
        bool settled = DriveTo({PlayerApp::kError, PlayerApp::kWaiting, PlayerApp::kInitialising});
        ide.join();
        ASSERT_TRUE(settled);
        EXPECT_TRUE(peerOk);
        EXPECT_EQ(state_, PlayerApp::kError);
        EXPECT_EQ(!IdeTest::Boxes().empty(), c.loaderShowsWhy);
        // A link that broke during the transfer is dropped on the next pass.
        if (c.closeInsideFile) {
            ASSERT_TRUE(DriveTo({PlayerApp::kInitialising}, 3000));
        }
        // After a broken link the player also passes through state 1, kInitialising, following the
        // error state 8.
        EXPECT_EQ(visited_,
                  c.closeInsideFile ? (std::vector<int>{2, 3, 4, 8, 1}) : (std::vector<int>{2, 3, 4, 8}));
        if (c.restReadAsCommands) {
            peer.Close();
            ASSERT_TRUE(DriveTo({PlayerApp::kInitialising}, 3000));
        } else if (!c.closeInsideFile) {
            // The error state is shown until the IDE goes.
            ASSERT_TRUE(Drive([&] { return drawn_; }));
            EXPECT_EQ(texts_.name, "ERROR");
            EXPECT_EQ(texts_.hint1, "Failed to receive app, stop the");
            EXPECT_EQ(texts_.hint2, "broadcast and try again");
            // While the error state is shown, the link is still held.
            EXPECT_NE(ide_->GetLink(), nullptr);
            peer.Close();
            ASSERT_TRUE(DriveTo({PlayerApp::kInitialising}, 3000));
        }
        EXPECT_EQ(ide_->GetLink(), nullptr);
        ++index;
    }
}

TEST_F(IdeConnectionTest, EmptyOrUnusableNamesAndEarlyClosesStartDiscoveryAgain) {
    struct Case {
        const char* what;
        std::string bytes;
        bool closeAfter;
    };
    // A zero count, an early close, a count far past any sensible length, and a name made only of
    // a space, a star and a tab are each rejected before any app state is taken.
    const Case cases[] = {
        {"an empty name", UInt32Bytes(0), false},
        {"a close before any byte", "", true},
        {"a close inside the name", UInt32Bytes(10) + "abc", true},
        {"a count over the longest string", UInt32Bytes(0xFFFFFFFFu) + "abcd", false},
        {"a name that leaves no folder name", UInt32Bytes(3) + " *\t", false},
    };
    QEL::Utf8String appName;
    // The app name is recorded so the test can check that no failed name replaces it.
    QEL::CopyAppName(appName);
    const std::string nameBefore = appName.GetText();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        visited_.clear();
        IdePeer peer;
        ConnectWhenListening(peer);
        if (HasFatalFailure()) return;
        if (!c.bytes.empty()) {
            ASSERT_TRUE(peer.SendRaw(c.bytes));
        }
        if (c.closeAfter) peer.Close();
        // kReceivingApp is accepted as an end state only so that a wrongly accepted name stops the
        // wait and fails on visited_.
        ASSERT_TRUE(DriveTo({PlayerApp::kInitialising, PlayerApp::kReceivingApp}));
        EXPECT_EQ(visited_, (std::vector<int>{2, 3, 1}));
        EXPECT_EQ(ide_->GetLink(), nullptr);
        // Only when the peer kept its side open is the player expected to close the link itself.
        if (!c.closeAfter) {
            EXPECT_TRUE(peer.SeesClose(3000)) << "the player drops the connection";
        }
        QEL::CopyAppName(appName);
        EXPECT_EQ(appName.GetText(), nameBefore) << "the app folder stays as it was";
        // The write folder also stays at the base folder.
        EXPECT_EQ(QEL::GetWriteFolder(), baseWriteFolder_);
    }
}

TEST_F(IdeConnectionTest, ANameThatArrivesInPiecesNeverHoldsUpTheLoop) {
    IdePeer peer;
    ConnectWhenListening(peer);
    if (HasFatalFailure()) return;
    const std::string name = "pieces";
    // Only the first 2 of the 4 count bytes are sent, leaving the player with half a length.
    ASSERT_TRUE(peer.SendRaw(UInt32Bytes(static_cast<uint32_t>(name.size())).substr(0, 2)));

    std::atomic<int> passesWhileStalled{0};
    bool gaveUp = false;
    bool peerOk = false;
    std::thread ide([&] {
        // The rest follows only once the player has made many passes without it (or, if a pass
        // blocked on the name, after a bounded wait, which fails the test).
        int waited = 0;
        // Waits up to 300 times 10 ms for 40 drawn passes in the connected state.
        while (passesWhileStalled < 40 && waited++ < 300)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        gaveUp = passesWhileStalled < 40;
        const std::vector<IdeTest::AppFile> app{{1, "bytecode.byc", IdeTest::AppBytecode()}};
        // The rest of the count and the name arrive in separate sends: the count's last 2 bytes
        // with pie, then ces.
        peerOk = peer.SendRaw(UInt32Bytes(static_cast<uint32_t>(name.size())).substr(2) + "pie") &&
                 peer.SendRaw("ces") && peer.SendApp(app);
    });
    bool settled = Drive([&] {
        // Counts only passes that finished and drew while the name was incomplete.
        if (state_ == PlayerApp::kConnected && drawn_) {
            ++passesWhileStalled;
            EXPECT_EQ(texts_.name, "CONNECTED");
        }
        return state_ == PlayerApp::kWaiting || state_ == PlayerApp::kError ||
               state_ == PlayerApp::kInitialising;
    });
    ide.join();
    ASSERT_TRUE(settled);
    EXPECT_FALSE(gaveUp) << "a pass waited for the rest of the name";
    EXPECT_TRUE(peerOk);
    EXPECT_EQ(state_, PlayerApp::kWaiting);
    // The name assembled from the pieces still names the app folder.
    EXPECT_EQ(QEL::GetWriteFolder(), AppFolder("pieces"));
}

TEST_F(IdeConnectionTest, AnAppNameNeverLeadsOutOfTheWriteFolder) {
    const char* names[] = {"../../escape", "/absolute/name", "sub\\dir", "raw:/tmp/qel-ide-raw",
                           "..",           "C:..\\x"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        IdePeer peer;
        ConnectWhenListening(peer);
        if (HasFatalFailure()) return;
        // An empty offer: nothing is written, and without bytecode.byc the app does not load.
        ASSERT_TRUE(peer.SendName(name) && peer.SendOffer({}));
        ASSERT_TRUE(DriveTo({PlayerApp::kError, PlayerApp::kWaiting, PlayerApp::kInitialising}));
        EXPECT_EQ(state_, PlayerApp::kError);
        const std::string& folder = QEL::GetWriteFolder();
        // The folder has to start with the base write folder.
        ASSERT_EQ(folder.compare(0, baseWriteFolder_.size(), baseWriteFolder_), 0) << folder;
        std::string level = folder.substr(baseWriteFolder_.size());
        // The rest holds exactly one slash, at its end, so the app folder is one level below the
        // base.
        EXPECT_EQ(level.find('/'), level.size() - 1) << "one folder level: " << level;
        EXPECT_EQ(level.find(".."), std::string::npos) << level;
        // The media folder is made even when nothing is offered.
        EXPECT_TRUE(std::filesystem::is_directory(folder + "media"));
        peer.Close();
        ASSERT_TRUE(DriveTo({PlayerApp::kInitialising}, 3000));
    }
    EXPECT_FALSE(std::filesystem::exists(baseWriteFolder_ + "../escape"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/qel-ide-raw"));
}

TEST_F(IdeConnectionTest, AnAddressChangeWhileUnconnectedRestartsDiscovery) {
    ASSERT_TRUE(DriveTo({PlayerApp::kUnconnected}));
    // The IPv4 address changes while the player is unconnected.
    SetAddresses("10.77.0.9", IdeTest::kPlayerIPv6);
    visited_.clear();
    ASSERT_TRUE(DriveTo({PlayerApp::kInitialising}, 3000));
    EXPECT_FALSE(drawn_) << "the pass that notices returns at once";
    EXPECT_FALSE(ide_->GetDiscovery().AnyAnnouncing()) << "stopped and waited for";
    EXPECT_FALSE(ide_->GetDiscovery().AnyListening());
    ASSERT_TRUE(DriveTo({PlayerApp::kUnconnected}));
    // Discovery comes back on the new address.
    EXPECT_STREQ(ide_->GetDiscoveryAddressIPv4().GetText(), "10.77.0.9");

    // The IPv6 address goes away: only the IPv4 pair starts again.
    SetAddresses("10.77.0.9", "");
    ASSERT_TRUE(DriveTo({PlayerApp::kInitialising}, 3000));
    ASSERT_TRUE(DriveTo({PlayerApp::kUnconnected}));
    EXPECT_TRUE(ide_->GetDiscovery().IsAnnouncing(false));
    EXPECT_TRUE(ide_->GetDiscovery().IsListening(false));
    EXPECT_FALSE(ide_->GetDiscovery().IsAnnouncing(true));
    EXPECT_FALSE(ide_->GetDiscovery().IsListening(true));
}

TEST_F(IdeConnectionTest, ADeviceWithOnlyAnIPv6AddressIsServedOverIPv6) {
    SetAddresses("", IdeTest::kPlayerIPv6);
    ASSERT_TRUE(DriveTo({PlayerApp::kUnconnected}));
    EXPECT_FALSE(ide_->GetDiscovery().IsAnnouncing(false));
    EXPECT_FALSE(ide_->GetDiscovery().IsListening(false));
    Announcement a6;
    ASSERT_TRUE(hear6_->Next(a6, 3000));
    // Port 5692 is the IPv6 listener's port.
    EXPECT_EQ(IdeTest::AnnouncedPort(a6), 5692u);
    Announcement a4;
    // Waits 1.2 s and expects no IPv4 announcement in that time.
    EXPECT_FALSE(hear4_->Next(a4, 1200)) << "no IPv4 announcement";

    IdePeer peer;
    bool connected = false;
    // Connects through the address and scope from the announcement, over IPv6.
    pair_.RunIn(1, [&] { connected = peer.Connect(a6); });
    ASSERT_TRUE(connected) << a6.senderAddress << "%" << a6.senderScope;
    bool peerOk = false;
    ASSERT_TRUE(SendAppWhileDriving(peer, "six", peerOk));
    EXPECT_TRUE(peerOk);
    EXPECT_EQ(state_, PlayerApp::kWaiting);
}

TEST_F(IdeConnectionTest, OfConnectionsWaitingTogetherTheNewestIPv4OneIsKept) {
    ASSERT_TRUE(DriveTo({PlayerApp::kUnconnected}));
    IdePeer older4;
    IdePeer over6;
    IdePeer newer4;
    ASSERT_TRUE(ConnectPeer(older4, IdeTest::kPlayerIPv4, 5690));
    ASSERT_TRUE(ConnectPeer(over6, IdeTest::kPlayerIPv6, 5692));
    // The pause makes newer4 clearly later than older4 in connection order.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(ConnectPeer(newer4, IdeTest::kPlayerIPv4, 5690));
    // The listeners' threads take all three before the player looks (bounded: 20 s).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ide_->GetDiscovery().GetPendingCount() < 3 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(ide_->GetDiscovery().GetPendingCount(), 3);
    // Taking the pending connections happens in this one pass, which keeps newer4 and closes the
    // other two.
    ASSERT_TRUE(DriveTo({PlayerApp::kConnected}));

    EXPECT_TRUE(older4.SeesClose(3000));
    EXPECT_TRUE(over6.SeesClose(3000));
    bool peerOk = false;
    ASSERT_TRUE(SendAppWhileDriving(newer4, "newest", peerOk));
    EXPECT_TRUE(peerOk);
    EXPECT_EQ(state_, PlayerApp::kWaiting);
}

TEST_F(IdeConnectionTest, WithoutAnAddressTheNetworkErrorCountsDownAndDiscoveryTriesAgain) {
    SetAddresses("", "");
    // Each pass moves the fixture's clock_ on by tick_ seconds.
    tick_ = 0.25f;
    // The clock value of the first pass driven below.
    const float start = clock_ + tick_;
    ASSERT_TRUE(DriveTo({PlayerApp::kNetworkError}, 3000));
    EXPECT_EQ(visited_, (std::vector<int>{1, 9}));
    EXPECT_GT(clock_ - start, 5.0f) << "state 1 gives up after more than 5 seconds";
    // With a tick of 0.25 s, the move falls between 5 and 5.25 clock seconds after the first pass.
    EXPECT_LE(clock_ - start, 5.0f + tick_);
    EXPECT_EQ(texts_.name, "INITIALISING") << "the pass that moves on still draws its own state";

    std::vector<std::string> countdown;
    ASSERT_TRUE(Drive([&] {
        EXPECT_EQ(texts_.name, "NETWORK ERROR");
        EXPECT_EQ(texts_.hint1, "The app may not have networking permissions");
        // Many passes show the same hint, so only changes are kept. That leaves one entry per
        // second of the countdown.
        if (countdown.empty() || countdown.back() != texts_.hint2) countdown.push_back(texts_.hint2);
        return state_ == PlayerApp::kInitialising;
    }));
    EXPECT_EQ(countdown,
              (std::vector<std::string>{"Trying again in 3 seconds", "Trying again in 2 seconds",
                                        "Trying again in 1 seconds", "Trying again in 0 seconds"}));
    // And again, for ever.
    ASSERT_TRUE(DriveTo({PlayerApp::kNetworkError}, 3000));
}

} // namespace
