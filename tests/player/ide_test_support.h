#pragma once
// What the in-process tests of the IDE-connected player share: two network namespaces (the player
// in the first, the test IDE in the second), device addresses and an engine clock that the test
// controls, the IDE's announcement listeners, message boxes caught instead of shown, and a driver
// that runs the player's passes inside its namespace until a state is reached.

#include "bcasm/assembler.h"
#include "engine/engine_startup.h"
#include "foundation/app_errors.h"
#include "foundation/folders.h"
#include "foundation/utf8_string.h"
#include "platform/message_box.h"
#include "player/ide_connection.h"
#include "player/player_app.h"
#include "support/net_namespace.h"
#include "support/numbered_lines.h"

#include "ide_peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace IdeTest {

using Clock = std::chrono::steady_clock;

inline const char* kPlayerIPv4 = "10.77.0.1";
inline const char* kPlayerIPv6 = "fd77::1";

// A small valid app.
inline std::string AppBytecode() {
    QEL::BytecodeWriter writer;
    std::string error;
    EXPECT_TRUE(
        QEL::AssembleBytecode(".render 3\n.int score = 0\n    PUSHINT 5\n    STOREGINT score\n    END\n",
                              "main.qel", writer, error))
        << error;
    return writer.Build();
}

// The main program (main.qel) logs, calls A(4) at line 3 and counts to `limit` in a loop (lines
// 4 to 6); A (lib/other.qel line 19 on) calls B at line 20; B's body is lines 6 to 8.
inline std::string DebugApp(const std::string& limit, int debug = 1, const std::string& before = "") {
    std::string text = ".debug " + std::to_string(debug) + "\n.int g = 5\n.int count\n.int limit = " + limit +
                       "\n" + R"(
.function A a
.var n int -1
.var local int 3
.endfunction
.function B b
.var k int -1
.var x int 3
.endfunction
.file "main.qel"
)" + before + R"(
 1| PUSHINT 1
 1| STOREGINT count
 2| PUSHSTR "hello:log"
 2| LOG_0_S
 3| PUSHINT 4
 3| CALL a
 3| POP
 4| top: LOADGINT count
 4| LOADGINT limit
 4| LTI
 4| JZ done
 5| PUSHINT 1
 5| ADDGINT count
 6| JMP top
 7| done: END
.file "lib/other.qel"
19| a: RESERVE 1, 0
19| LOADLINT -1
19| STORELINT 3
20| LOADLINT -1
20| CALL b
20| POP
21| RELEASE 1, 0
21| RETFUNC
 6| b: RESERVE 1, 0
 7| PUSHINT 9
 7| STORELINT 3
 8| RELEASE 1, 0
 8| RETFUNC
)";
    QEL::BytecodeWriter writer;
    std::string error;
    EXPECT_TRUE(QEL::AssembleBytecode(QELTest::WithLines(text), "main.qel", writer, error)) << error;
    return writer.Build();
}

inline std::vector<std::string>& Boxes() {
    static std::vector<std::string> boxes;
    return boxes;
}

inline void CatchBox(const char*, const char* text, QEL::MessageBoxIcon) {
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    Boxes().push_back(text);
}

class IdeFixture : public testing::Test {
protected:
    void SetUp() override {
        if (!pair_.Ok()) GTEST_SKIP() << "no network namespaces: " << pair_.Reason();
        QEL::InitFilePaths();
        baseWriteFolder_ = QEL::GetWriteFolder();
        Boxes().clear();
        previousBox_ = QEL::SetMessageBoxProvider(&CatchBox);
        unsigned index = pair_.InterfaceIndex(1);
        pair_.RunIn(1, [&] {
            hear4_ = std::make_unique<AnnouncementListener>(false, index);
            hear6_ = std::make_unique<AnnouncementListener>(true, index);
        });
        ASSERT_TRUE(hear4_->Ok() && hear6_->Ok());
    }

    void TearDown() override {
        if (!pair_.Ok()) return;
        QEL::SetMessageBoxProvider(previousBox_);
    }

    // Gives the connection the test's addresses and clock.
    void UseTestSources(QEL::IdeConnection& ide) {
        QEL::IdeConnection::Sources sources;
        sources.deviceAddresses = [this](QEL::Utf8String& ipv4, QEL::Utf8String& ipv6) {
            std::lock_guard<std::mutex> guard(addressLock_);
            ipv4.Assign(address4_.c_str());
            ipv6.Assign(address6_.c_str());
        };
        sources.now = [this] { return clock_; };
        sources.frameTime = [this] { return tick_; };
        ide.SetSources(sources);
    }

    void SetAddresses(const std::string& ipv4, const std::string& ipv6) {
        std::lock_guard<std::mutex> guard(addressLock_);
        address4_ = ipv4;
        address6_ = ipv6;
    }

    // One pass of the player; the state after it.
    virtual int Pass() = 0;

    // Runs passes inside the player's namespace, the clock advancing by the tick each time, until
    // `done` holds (true) or the time is up (false). Every state change is kept in visited_.
    bool Drive(const std::function<bool()>& done, int timeoutMs = 6000) {
        bool reached = false;
        pair_.RunIn(0, [&] {
            auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
            while (Clock::now() < end) {
                clock_ += tick_;
                int state = Pass();
                if (visited_.empty() || visited_.back() != state) visited_.push_back(state);
                if (done()) {
                    reached = true;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        });
        return reached;
    }
    bool DriveTo(std::initializer_list<int> states, int timeoutMs = 6000) {
        std::vector<int> wanted(states);
        return Drive([&] { return std::find(wanted.begin(), wanted.end(), LastState()) != wanted.end(); },
                     timeoutMs);
    }
    int LastState() const { return visited_.empty() ? -1 : visited_.back(); }

    // The IDE sends the name and a one-file app from a thread while the player is driven until it
    // waits with the app, fails or starts over; false when it did none of these in time. peerOk
    // tells whether every send went through.
    bool SendAppWhileDriving(IdePeer& peer, const std::string& name, bool& peerOk,
                             const std::string& bytecode = AppBytecode()) {
        return SendFilesWhileDriving(peer, name, peerOk, {{1, "bytecode.byc", bytecode}});
    }
    // The same with the app's files as given.
    bool SendFilesWhileDriving(IdePeer& peer, const std::string& name, bool& peerOk,
                               const std::vector<AppFile>& files) {
        peerOk = false;
        std::thread ide([&] { peerOk = peer.SendName(name) && peer.SendApp(files); });
        bool settled =
            DriveTo({QEL::PlayerApp::kWaiting, QEL::PlayerApp::kError, QEL::PlayerApp::kInitialising});
        ide.join();
        return settled;
    }

    // Connects a test IDE from the second namespace.
    bool ConnectPeer(IdePeer& peer, const std::string& address, uint16_t port, unsigned scope = 0) {
        bool connected = false;
        pair_.RunIn(1, [&] { connected = peer.Connect(address, port, scope); });
        return connected;
    }

    // The app's folder below the write folder as it was before any app name was set.
    std::string AppFolder(const std::string& folderName) const { return baseWriteFolder_ + folderName + "/"; }

    NetTest::NamespacePair pair_;
    std::string baseWriteFolder_;
    QEL::MessageBoxProvider previousBox_ = nullptr;
    std::unique_ptr<AnnouncementListener> hear4_;
    std::unique_ptr<AnnouncementListener> hear6_;
    std::mutex addressLock_;
    std::string address4_ = kPlayerIPv4;
    std::string address6_ = kPlayerIPv6;
    float clock_ = 1.0f;
    float tick_ = 0.03f;
    std::vector<int> visited_;
};

// The player app in process over an engine without a window, begun inside the player's namespace.
class PlayerAppFixture : public IdeFixture {
protected:
    void SetUp() override {
        IdeFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        QEL::StartEngine(nullptr, 3, 0);
        started_ = true;
        app_ = std::make_unique<QEL::PlayerApp>();
        UseTestSources(app_->GetIdeConnection());
        pair_.RunIn(0, [&] { app_->AppBegin(); });
    }
    void TearDown() override {
        app_.reset();
        if (started_) QEL::EngineCleanUp();
        QEL::SetErrorMode(1);
        QEL::SetErrorMainThread();
        IdeFixture::TearDown();
    }
    int Pass() override {
        // The passes run on a thread inside the player's namespace: it stands for the main thread,
        // the only one whose reports throw in error mode 2.
        QEL::SetErrorMainThread();
        app_->AppLoop();
        return app_->GetState();
    }

    bool started_ = false;
    std::unique_ptr<QEL::PlayerApp> app_;
};

} // namespace IdeTest
