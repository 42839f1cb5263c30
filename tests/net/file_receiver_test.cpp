/*
 * Drives the file receiver over a real loopback TCP link, with the test acting as the sending side
 * through a raw peer descriptor. The peer writes an offer of records (id, name, size, modified
 * time), reads back the ids the receiver asks for, then writes each asked file as name, length and
 * data. The receiver decides what to ask for by comparing the offer with files already in the
 * app's media folder. It writes what arrives, stamps it with the offered time and reports progress
 * and success. The fixture points the folders at temporary directories, and tear-down destroys the
 * receiver before the sender it may use.
 */
#include "net/file_receiver.h"

#include "foundation/app_errors.h"
#include "foundation/file.h"
#include "foundation/folders.h"
#include "net/qel_socket.h"
#include "platform/plugin_library.h"

#include "loopback_peer.h"
#include "report_log.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using NetTest::CloseFd;
using NetTest::ReadExactly;
using NetTest::UInt32Bytes;
using NetTest::WriteAll;
using QEL::cFileReceiver;
using QEL::QELSocket;

// Fixed modification time in seconds, shared by offers and local files. Small offsets from it make
// one side newer.
constexpr int kTime = 1600000000;

// One record of the offer. Size 0 is never asked for, and modified is compared with the local
// file's time.
struct Offer {
    uint32_t id;
    std::string name;
    uint32_t size;
    int modified;
};

// A 4-byte length followed by the bytes, with no terminator; "a.txt" gives length 5 and then five
// bytes.
std::string StringBytes(const std::string& text) {
    return UInt32Bytes(static_cast<uint32_t>(text.size())) + text;
}

// A record count, then for each record its id, its prefixed name, its size and its time, cast to
// uint32 for the wire. An empty list is just the 4-byte count 0.
std::string OfferBytes(const std::vector<Offer>& records) {
    std::string bytes = UInt32Bytes(static_cast<uint32_t>(records.size()));
    for (const Offer& r : records) {
        bytes += UInt32Bytes(r.id) + StringBytes(r.name) + UInt32Bytes(r.size) +
                 UInt32Bytes(static_cast<uint32_t>(r.modified));
    }
    return bytes;
}

// The length comes from data, not from the offer, so a record can carry fewer bytes than were
// offered, as the empty-record test does.
std::string FileBytes(const std::string& name, const std::string& data) {
    return StringBytes(name) + UInt32Bytes(static_cast<uint32_t>(data.size())) + data;
}

class FileReceiverTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Reads go to a temporary folder and the write path is built before any receiver starts,
        // since received names resolve through these folders.
        QEL::SetReadFolder(read_.Path().c_str());
        QEL::SetCompanyFolderName(nullptr);
        QEL::MakeWritePath();
        QEL::SetAppFolderName("received");
    }
    void TearDown() override {
        // The receiver goes first because a sender it does not own must outlive it. The folder
        // settings are restored last.
        receiver_.reset();
        sender_.reset();
        CloseFd(peer_);
        QEL::RestoreWritePath();
        QEL::SetFolder("");
        QEL::SetReadFolder(nullptr);
    }

    // Connects a sender socket to a plain peer and starts the receiver on it.
    void Start(bool owned) {
        // Connects with a 2000 ms timeout. Accept then yields the raw descriptor the test writes
        // to as the sender.
        auto socket = std::make_unique<QELSocket>();
        ASSERT_TRUE(socket->Connect("127.0.0.1", listener_.Port(), 2000));
        peer_ = listener_.Accept();
        ASSERT_GE(peer_, 0);
        receiver_ = std::make_unique<cFileReceiver>();
        receiver_->SetSender(socket.get(), owned);
        // When owned, the receiver takes the socket and release stops the unique_ptr from deleting
        // it a second time. When not owned, sender_ keeps it so tests can read from it after the
        // file phase.
        if (owned) {
            socket.release();
        } else {
            sender_ = std::move(socket);
        }
        // Start comes last, because SetSender is refused once the receiver is running.
        receiver_->Start();
    }

    // The request the receiver sends: the ids it wants.
    std::vector<uint32_t> ReadRequest() {
        std::string bytes;
        // A count and then that many 4-byte ids, copied in host order. Any short read returns the
        // single id 0xFFFFFFFF, which no expected list holds, so the comparison fails.
        if (!ReadExactly(peer_, bytes, 4)) return {0xFFFFFFFFu};
        uint32_t count;
        std::memcpy(&count, bytes.data(), 4);
        std::vector<uint32_t> ids(count);
        if (count > 0 && !ReadExactly(peer_, bytes, 4u * count)) return {0xFFFFFFFFu};
        if (count > 0) std::memcpy(ids.data(), bytes.data(), 4u * count);
        return ids;
    }

    bool WaitFinished(int timeoutMs = 5000) {
        // Checks every 5 ms; the 5000 ms default allows 1000 checks.
        for (int waited = 0; waited < timeoutMs; waited += 5) {
            if (receiver_->IsFinished()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Plain names land in media/ under the write folder. Names starting with "/" land directly
    // under the write folder, as InApp maps them.
    std::string InMedia(const std::string& name) const { return QEL::GetWriteFolder() + "media/" + name; }
    std::string InApp(const std::string& name) const { return QEL::GetWriteFolder() + name; }

    // A local file in the app's media folder with a given time.
    void Local(const std::string& name, const std::string& data, int modified) {
        ASSERT_TRUE(QELTest::WriteFile(InMedia(name), data));
        // The file is written by its full path, but its time is set and later read by the bare
        // name. The tests expect both to reach the same media file.
        QEL::SetFileModifiedTime(name.c_str(), modified);
    }

    static int ModifiedTime(const std::string& name) {
        // Stays 0 when the time cannot be read.
        int seconds = 0;
        QEL::GetFileModifiedTime(name.c_str(), seconds);
        return seconds;
    }

    NetTest::ReportLog log_;
    NetTest::PeerListener listener_;
    int peer_ = -1;
    std::unique_ptr<QELSocket> sender_;
    std::unique_ptr<cFileReceiver> receiver_;

private:
    QELTest::TempDir read_;
    QELTest::TempDir data_;
    // Members are built in declaration order, so data_ exists before XDG_DATA_HOME points at it.
    // The override lasts for the fixture's whole life, SetUp and TearDown included.
    QELTest::ScopedEnv dataHome_{"XDG_DATA_HOME", data_.Path().c_str()};
};

TEST_F(FileReceiverTest, AnEmptyOfferEndsAtOnce) {
    Start(false);
    // An offer with zero records: the receiver sends back no request at all and ends with progress
    // 100.
    ASSERT_TRUE(WriteAll(peer_, OfferBytes({})));
    ASSERT_TRUE(WaitFinished());
    EXPECT_TRUE(receiver_->IsSuccessful());
    EXPECT_EQ(NetTest::ReadFor(peer_, 100), "") << "nothing is sent back";
    EXPECT_FLOAT_EQ(receiver_->GetProgress(), 100.0f);
}

TEST_F(FileReceiverTest, UpToDateFilesAreNotAskedFor) {
    Local("same.txt", "12345", kTime);
    Start(false);
    ASSERT_TRUE(WriteAll(peer_, OfferBytes({{1, "same.txt", 5, kTime}, {2, "older.txt", 0, kTime}})));
    // A non-empty offer that wants nothing still gets a request with count 0. same.txt matches in
    // size and time, and older.txt has size 0.
    EXPECT_EQ(ReadRequest(), std::vector<uint32_t>{});
    ASSERT_TRUE(WaitFinished());
    EXPECT_TRUE(receiver_->IsSuccessful());
    EXPECT_EQ(NetTest::ReadFor(peer_, 100), "");
}

TEST_F(FileReceiverTest, AsksForMissingResizedAndNewerFilesAndWritesThem) {
    const std::string plugin = std::string("/Plugins/Tool/") + QEL::kPluginLibraryFileName;
    Local("same.txt", "12345", kTime);
    Local("newer.txt", "abc", kTime);
    Local("resized.txt", "abcdef", kTime + 100);
    const std::vector<Offer> offer = {
        {10, "same.txt", 5, kTime},        // same size, same time: kept
        {11, "newer.txt", 3, kTime + 1},   // one second newer remotely
        {12, "resized.txt", 4, kTime},     // another size, even though older
        {13, "sub/missing.txt", 7, kTime}, // missing, in a folder still to be made
        {14, "empty.txt", 0, kTime},       // size 0 is never asked for
        {15, plugin, 6, kTime},            // this platform's plugin library
        {16, "/Plugins/Tool/readme.txt", 3, kTime},
        {17, "/plugins/lower.txt", 2, kTime}, // the folder test is case-sensitive
        {18, "raw:/tmp/outside.txt", 3, kTime},
        {19, "../escape.txt", 3, kTime},
        {20, "a/../../escape.txt", 3, kTime},
        {21, "", 3, kTime},
    };
    Start(false);
    // The pause lets the worker reach its read of the offer, where progress must still be 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FLOAT_EQ(receiver_->GetProgress(), 0.0f) << "0 while the offer is read";
    ASSERT_TRUE(WriteAll(peer_, OfferBytes(offer)));
    // 10 matches, 14 has size 0 and 16 is under /Plugins/ without being the plugin library. 18 to
    // 21 are a raw: path, two parent escapes and an empty name. 17 passes because lower-case
    // /plugins/ is not that folder.
    ASSERT_EQ(ReadRequest(), (std::vector<uint32_t>{11, 12, 13, 15, 17}));

    // Files are sent in the order the ids were asked for.
    ASSERT_TRUE(WriteAll(peer_, FileBytes("newer.txt", "xyz") + FileBytes("resized.txt", "wxyz") +
                                    FileBytes("sub/missing.txt", "missing") + FileBytes(plugin, "plugin") +
                                    FileBytes("/plugins/lower.txt", "lo")));
    ASSERT_TRUE(WaitFinished());
    EXPECT_TRUE(receiver_->IsSuccessful());
    EXPECT_FLOAT_EQ(receiver_->GetProgress(), 100.0f);
    EXPECT_EQ(QELTest::ReadFile(InMedia("newer.txt")), "xyz");
    EXPECT_EQ(QELTest::ReadFile(InMedia("resized.txt")), "wxyz");
    EXPECT_EQ(QELTest::ReadFile(InMedia("sub/missing.txt")), "missing");
    EXPECT_EQ(QELTest::ReadFile(InApp("Plugins/Tool/") + QEL::kPluginLibraryFileName), "plugin");
    EXPECT_EQ(QELTest::ReadFile(InApp("plugins/lower.txt")), "lo");
    EXPECT_EQ(ModifiedTime("newer.txt"), kTime + 1);
    // The local copy was 100 s newer, but the size alone caused the request, and the file takes
    // the offered time.
    EXPECT_EQ(ModifiedTime("resized.txt"), kTime);
    EXPECT_EQ(ModifiedTime("sub/missing.txt"), kTime);
    EXPECT_FALSE(std::filesystem::exists("/tmp/outside.txt"));
    EXPECT_TRUE(log_.Errors().empty());

    // The link stays open and in step: the IDE's protocol follows on it.
    ASSERT_TRUE(WriteAll(peer_, UInt32Bytes(77)));
    EXPECT_EQ(sender_->RecvUInt(), 77u);
}

TEST_F(FileReceiverTest, ProgressRisesWithTheData) {
    Start(false);
    ASSERT_TRUE(WriteAll(peer_, OfferBytes({{1, "big.bin", 4000, kTime}})));
    ASSERT_EQ(ReadRequest(), std::vector<uint32_t>{1});
    // 1000 of the 4000 bytes gives 25 percent.
    ASSERT_TRUE(WriteAll(peer_, StringBytes("big.bin") + UInt32Bytes(4000) + std::string(1000, 'a')));
    float progress = 0.0f;
    // Stops once progress reaches 25 or after 400 × 5 ms = 2 s.
    for (int i = 0; i < 400 && progress < 25.0f; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        progress = receiver_->GetProgress();
    }
    EXPECT_FLOAT_EQ(progress, 25.0f);
    EXPECT_FALSE(receiver_->IsFinished());
    // The remaining 3000 bytes complete the file at 4000 bytes.
    ASSERT_TRUE(WriteAll(peer_, std::string(3000, 'b')));
    ASSERT_TRUE(WaitFinished());
    EXPECT_TRUE(receiver_->IsSuccessful());
    EXPECT_EQ(std::filesystem::file_size(InMedia("big.bin")), 4000u);
}

TEST_F(FileReceiverTest, ALinkThatClosesMidFileLeavesThePartStamped) {
    // Owned sender: closing the peer ends the link that the receiver reads from.
    Start(true);
    ASSERT_TRUE(WriteAll(peer_, OfferBytes({{1, "cut.bin", 100, kTime}, {2, "next.bin", 5, kTime}})));
    ASSERT_EQ(ReadRequest(), (std::vector<uint32_t>{1, 2}));
    ASSERT_TRUE(WriteAll(peer_, StringBytes("cut.bin") + UInt32Bytes(100) + std::string(40, 'c')));
    // The pause lets the 40 bytes reach the file before the peer closes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    CloseFd(peer_);
    peer_ = -1;
    ASSERT_TRUE(WaitFinished());
    EXPECT_FALSE(receiver_->IsSuccessful());
    // Progress reads 100 after a failure too, so only IsSuccessful tells the two endings apart.
    EXPECT_FLOAT_EQ(receiver_->GetProgress(), 100.0f);
    EXPECT_EQ(QELTest::ReadFile(InMedia("cut.bin")), std::string(40, 'c'));
    // The partial file keeps its 40 bytes and still gets the offered time. The second file is
    // never created.
    EXPECT_EQ(ModifiedTime("cut.bin"), kTime);
    EXPECT_FALSE(std::filesystem::exists(InMedia("next.bin")));
}

TEST_F(FileReceiverTest, FileRecordsMustCarryTheOfferedNames) {
    Start(false);
    ASSERT_TRUE(WriteAll(peer_, OfferBytes({{1, "asked.txt", 3, kTime}})));
    ASSERT_EQ(ReadRequest(), std::vector<uint32_t>{1});
    // The record's name differs from the one asked for, so the transfer fails and neither path is
    // written.
    ASSERT_TRUE(WriteAll(peer_, FileBytes("../../evil.txt", "bad")));
    ASSERT_TRUE(WaitFinished());
    EXPECT_FALSE(receiver_->IsSuccessful());
    EXPECT_FALSE(std::filesystem::exists(InMedia("asked.txt")));
    EXPECT_FALSE(std::filesystem::exists(InMedia("evil.txt")));
    EXPECT_FALSE(std::filesystem::exists(QEL::GetWriteFolder() + "../evil.txt"));
}

TEST_F(FileReceiverTest, AFileThatCannotBeWrittenFailsTheTransferButKeepsTheLinkInStep) {
    // A directory at the file's path makes the open fail.
    std::filesystem::create_directories(InMedia("blocked.txt"));
    Start(false);
    ASSERT_TRUE(WriteAll(peer_, OfferBytes({{1, "blocked.txt", 4, kTime}, {2, "fine.txt", 4, kTime}})));
    ASSERT_EQ(ReadRequest(), (std::vector<uint32_t>{1, 2}));
    ASSERT_TRUE(
        WriteAll(peer_, FileBytes("blocked.txt", "nope") + FileBytes("fine.txt", "good") + UInt32Bytes(5)));
    ASSERT_TRUE(WaitFinished());
    EXPECT_FALSE(receiver_->IsSuccessful()) << "a file not written is not received";
    EXPECT_EQ(QELTest::ReadFile(InMedia("fine.txt")), "good");
    EXPECT_EQ(log_.Errors().size(), 1u) << "the file layer reports the failed open";
    EXPECT_EQ(sender_->RecvUInt(), 5u) << "the failed file's data was read off the link";
}

TEST_F(FileReceiverTest, ReportsOnTheWorkerNeverThrowEvenInTheThrowingErrorMode) {
    std::filesystem::create_directories(InMedia("blocked.txt"));
    Start(false);
    // The throwing error mode is switched on while the worker runs. Its reports must still only
    // log.
    QEL::SetErrorMode(2);
    ASSERT_TRUE(WriteAll(peer_, OfferBytes({{1, "blocked.txt", 4, kTime}})));
    ASSERT_EQ(ReadRequest(), std::vector<uint32_t>{1});
    ASSERT_TRUE(WriteAll(peer_, FileBytes("blocked.txt", "nope")));
    // The result is kept before mode 1 is restored, so a failed ASSERT cannot leave mode 2 set for
    // later tests.
    bool finished = WaitFinished();
    QEL::SetErrorMode(1);
    ASSERT_TRUE(finished);
    EXPECT_FALSE(receiver_->IsSuccessful());
    EXPECT_EQ(log_.Errors().size(), 1u);
}

TEST_F(FileReceiverTest, AnEmptyFileRecordEmptiesTheFileWithoutAStamp) {
    Local("shrink.txt", "old contents", kTime - 50);
    Start(false);
    // 3 bytes are offered but the record carries 0.
    ASSERT_TRUE(WriteAll(peer_, OfferBytes({{4, "shrink.txt", 3, kTime}})));
    ASSERT_EQ(ReadRequest(), std::vector<uint32_t>{4});
    ASSERT_TRUE(WriteAll(peer_, FileBytes("shrink.txt", "")));
    ASSERT_TRUE(WaitFinished());
    EXPECT_TRUE(receiver_->IsSuccessful());
    EXPECT_EQ(std::filesystem::file_size(InMedia("shrink.txt")), 0u);
    // The emptied file keeps the time of its write rather than the offered one.
    EXPECT_NE(ModifiedTime("shrink.txt"), kTime);
}

TEST_F(FileReceiverTest, RefusesChangesWhileRunningAndStopsOnRequest) {
    Start(true);
    QELSocket other;
    // Both calls log one error each while the receiver runs and change nothing.
    receiver_->SetSender(&other, false);
    receiver_->Reset();
    EXPECT_EQ(log_.Errors(), (std::vector<std::string>{
                                 "Cannot change file receiver sender whilst it is running, you must wait "
                                 "for IsFinished() to return true",
                                 "Cannot reset the file receiver whilst it is running, you must wait for "
                                 "IsFinished() to return true"}));
    EXPECT_FALSE(receiver_->IsFinished());

    // Blocked in its first receive: Stop closes the owned sender to wake it (unwoken, it would wait
    // for the silent sender for ever).
    auto start = std::chrono::steady_clock::now();
    // The limit of 10 s is well under the 20 s poll, so a Stop that did not wake the blocked
    // receive would fail here.
    receiver_->Stop();
    ASSERT_TRUE(WaitFinished(20000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_FALSE(receiver_->IsSuccessful());

    log_.Clear();
    // A null sender is refused even when marked owned.
    receiver_->SetSender(nullptr, true);
    EXPECT_EQ(log_.Errors(),
              std::vector<std::string>{"Failed to set sender for file receiver, invalid pointer"});
    // Reset after the end logs nothing new, so the count stays at 1.
    receiver_->Reset();
    EXPECT_EQ(log_.Errors().size(), 1u);
}

TEST_F(FileReceiverTest, WithoutASenderItConnectsOrFails) {
    cFileReceiver receiver;
    // With no sender and no address set, Start tries to connect, fails with one warning and
    // finishes unsuccessfully.
    receiver.Start();
    for (int i = 0; i < 400 && !receiver.IsFinished(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(receiver.IsFinished());
    EXPECT_FALSE(receiver.IsSuccessful());
    EXPECT_EQ(log_.CountWarnings("Failed to connect file receiver"), 1);

    // Given an address, Start dials it itself, and the listener accepts that connection.
    receiver.SetConnectAddress("127.0.0.1", static_cast<uint32_t>(listener_.Port()), 2000);
    receiver.Start();
    int peer = listener_.Accept();
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(WriteAll(peer, OfferBytes({{3, "dialled.txt", 2, kTime}})));
    std::string request;
    // 8 bytes: the count 1 plus the single id.
    ASSERT_TRUE(ReadExactly(peer, request, 8));
    ASSERT_TRUE(WriteAll(peer, FileBytes("dialled.txt", "ok")));
    for (int i = 0; i < 400 && !receiver.IsFinished(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(receiver.IsSuccessful());
    // The sender the receiver dialled itself is closed once the files are written, so the peer
    // reads end of stream.
    EXPECT_TRUE(NetTest::SeesEndOfStream(peer)) << "an owned sender is closed after the file phase";
    CloseFd(peer);
    EXPECT_EQ(QELTest::ReadFile(InMedia("dialled.txt")), "ok");
}

} // namespace
