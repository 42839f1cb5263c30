// The player app in IDE mode, in process over an engine without a window: its waiting passes,
// the run's end with and without the IDE, and shutdown in the middle of a transfer.
#include "player/player_app.h"

#include "engine/engine_startup.h"
#include "foundation/app_errors.h"
#include "net/qel_socket.h"

#include "ide_peer.h"
#include "ide_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

namespace {

using IdeTest::IdePeer;
using IdeTest::UInt32Bytes;
using QEL::PlayerApp;

class PlayerAppIdeTest : public IdeTest::PlayerAppFixture {
protected:
    // Connects a test IDE and sends it the app; the player ends in state 5.
    void Deliver(IdePeer& peer, const std::string& name) {
        ASSERT_TRUE(DriveTo({PlayerApp::kUnconnected})) << "state " << app_->GetState();
        ASSERT_TRUE(ConnectPeer(peer, IdeTest::kPlayerIPv4, 5690));
        bool peerOk = false;
        ASSERT_TRUE(SendAppWhileDriving(peer, name, peerOk));
        ASSERT_TRUE(peerOk);
        ASSERT_EQ(app_->GetState(), PlayerApp::kWaiting);
    }
};

TEST_F(PlayerAppIdeTest, WithoutAProgramThePlayerWaitsForTheIde) {
    EXPECT_FALSE(app_->IsStandalone());
    EXPECT_EQ(app_->GetState(), PlayerApp::kInitialising);
    ASSERT_TRUE(DriveTo({PlayerApp::kUnconnected}));
    ASSERT_TRUE(Drive([] { return true; }));
    EXPECT_EQ(app_->GetWaitingTexts().name, "UNCONNECTED");
    EXPECT_EQ(app_->GetWaitingTexts().hint1, "To exit a running app, simply press the");
    IdeTest::Announcement heard;
    EXPECT_TRUE(hear4_->Next(heard, 3000));
}

TEST_F(PlayerAppIdeTest, AnEndedRunReloadsTheAppWhileTheIdeStaysAndRestartsDiscoveryOnceItIsGone) {
    IdePeer peer;
    Deliver(peer, "cycle");
    if (HasFatalFailure()) return;
    const std::string appFolder = AppFolder("cycle");

    app_->StopApp();
    EXPECT_EQ(app_->GetState(), PlayerApp::kWaiting) << "the link lives: waiting for the next run";
    EXPECT_GT(app_->GetProgram().instructionCount, 0u) << "loaded again";
    EXPECT_EQ(QEL::GetWriteFolder(), appFolder);
    EXPECT_EQ(QEL::GetCurrentFolder(), "media/");

    // The IDE goes while an app would be running: the link is dropped, the app would run on.
    peer.Close();
    QEL::IdeConnection& ide = app_->GetIdeConnection();
    for (int i = 0; i < 300 && ide.GetLink(); ++i) {
        ide.ServeLinkWhileRunning();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(ide.GetLink(), nullptr);

    app_->StopApp();
    EXPECT_EQ(app_->GetState(), PlayerApp::kInitialising) << "no link: discovery starts again";
    EXPECT_EQ(QEL::GetWriteFolder(), baseWriteFolder_);
    EXPECT_EQ(app_->GetProgram().instructionCount, 0u);
    ASSERT_TRUE(DriveTo({PlayerApp::kUnconnected}));

    pair_.RunIn(0, [&] { app_->AppEnd(); });
    EXPECT_FALSE(ide.GetDiscovery().AnyAnnouncing());
    EXPECT_FALSE(ide.GetDiscovery().AnyListening());
}

TEST_F(PlayerAppIdeTest, ShutdownEndsATransferThatHasStalled) {
    ASSERT_TRUE(DriveTo({PlayerApp::kUnconnected}));
    IdePeer peer;
    ASSERT_TRUE(ConnectPeer(peer, IdeTest::kPlayerIPv4, 5690));
    std::vector<uint32_t> requested;
    bool peerOk = false;
    std::thread ide([&] {
        // Half of the only file, then silence.
        const std::vector<IdeTest::AppFile> offer{{1, "bytecode.byc", std::string(4000, 'x')}};
        peerOk = peer.SendName("stalled") && peer.SendOffer(offer) && peer.ReadRequest(requested) &&
                 peer.SendRaw(UInt32Bytes(12) + "bytecode.byc" + UInt32Bytes(4000) + std::string(2000, 'x'));
    });
    bool receiving = Drive([&] {
        return app_->GetState() == PlayerApp::kReceivingApp && app_->GetWaitingTexts().hint1 == "50%";
    });
    ide.join();
    ASSERT_TRUE(peerOk);
    ASSERT_TRUE(receiving) << "state " << app_->GetState() << " " << app_->GetWaitingTexts().hint1;

    auto ended = std::async(std::launch::async, [&] { app_->AppEnd(); });
    bool done = ended.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!done) peer.Close(); // let a stuck shutdown go before failing
    ended.wait();
    EXPECT_TRUE(done) << "shutdown waited for a transfer that never ends";
    EXPECT_EQ(app_->GetIdeConnection().GetLink(), nullptr);
    EXPECT_TRUE(peer.SeesClose(3000));
}

} // namespace
