/*
 * Local notifications are stored as one file per id in the write folder, and these tests drive the
 * script commands that write, read, cancel and expire them. SetUp points the read folder at a
 * fresh temporary directory and builds the write path from it. TearDown deletes every file an id
 * from 1 to 100 could use. Plant writes the on-disk layout directly, so the queries can be checked
 * against files the setter never wrote. That layout is a little-endian 32-bit due time, a
 * little-endian 32-bit message length, then the message bytes.
 */
#include "commands/command_handlers.h"
#include "core/local_notifications.h"
#include "foundation/date_time.h"
#include "foundation/folders.h"
#include "support/captured_reports.h"
#include "support/command_text.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

using namespace QEL;
using namespace QELTest;

namespace {

// Puts the low byte first; each cast keeps only the low 8 bits of its shift, so 0x01020304 gives
// the bytes 04 03 02 01.
std::string Le32(std::uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
}

class LocalNotifications : public testing::Test {
protected:
    void SetUp() override {
        SetReadFolder(dir_.Path().c_str());
        MakeWritePath();
    }
    void TearDown() override {
        // Removing a file that does not exist is not an error here, so every id in range is swept
        // whether or not a test used it.
        for (int id = 1; id <= 100; ++id) std::filesystem::remove(File(id));
        SetReadFolder(nullptr);
    }

    static std::string File(int id) { return GetWriteFolder() + "qel_notification_" + std::to_string(id); }

    // A notification file written as another run of the player left it.
    static void Plant(int id, int due, std::uint32_t length, const std::string& bytes) {
        // The stored length may disagree with the bytes that follow, which
        // AStoredLengthIsCappedAtTheFile relies on.
        ASSERT_TRUE(WriteFile(File(id), Le32(static_cast<std::uint32_t>(due)) + Le32(length) + bytes));
    }

    TempDir dir_;
    CapturedReports reports_{1};
};

TEST_F(LocalNotifications, FilesHoldTheDueTimeAndMessage) {
    const int due = CurrentUnixTime() + 3600;
    // The message is 11 bytes, since the accented letter takes two, so the file is 8 header bytes
    // plus 11, which gives 19. The fourth argument does not appear in the file.
    SETLOCALNOTIFICATION_0_L_L_S_S(7, due, "Caf\xC3\xA9 opens", "unused");
    int status = -1;
    std::string read = RunTool({"/usr/bin/python3", "-c",
                                "import struct, sys\n"
                                "data = open(sys.argv[1], 'rb').read()\n"
                                "due, n = struct.unpack('<iI', data[:8])\n"
                                "print(due, n, data[8:8 + n].decode(), len(data))",
                                File(7)},
                               status, dir_.Path());
    EXPECT_EQ(read, std::to_string(due) + " 11 Caf\xC3\xA9 opens 19\n");
    EXPECT_EQ(GETLOCALNOTIFICATIONEXISTS_L_L(7), 1);
    EXPECT_EQ(GETLOCALNOTIFICATIONTIME_L_L(7), due);
    EXPECT_EQ(TakeCommandText(GETLOCALNOTIFICATIONMESSAGE_S_L(7)), "Caf\xC3\xA9 opens");

    // Setting an existing id replaces both its due time and its message. Cancelling twice leaves
    // no error, as the empty error list at the end shows.
    SETLOCALNOTIFICATION_0_L_L_S(7, due + 5, "replaced");
    EXPECT_EQ(GETLOCALNOTIFICATIONTIME_L_L(7), due + 5);
    EXPECT_EQ(TakeCommandText(GETLOCALNOTIFICATIONMESSAGE_S_L(7)), "replaced");
    CANCELLOCALNOTIFICATION_0_L(7);
    CANCELLOCALNOTIFICATION_0_L(7);
    EXPECT_EQ(GETLOCALNOTIFICATIONEXISTS_L_L(7), 0);
    EXPECT_EQ(GETLOCALNOTIFICATIONTIME_L_L(7), 0);
    EXPECT_EQ(TakeCommandText(GETLOCALNOTIFICATIONMESSAGE_S_L(7)), "");

    // A time already past writes nothing.
    SETLOCALNOTIFICATION_0_L_L_S(8, CurrentUnixTime() - 1, "late");
    EXPECT_FALSE(std::filesystem::exists(File(8)));
    EXPECT_TRUE(reports_.Errors().empty());
}

TEST_F(LocalNotifications, AStoredLengthIsCappedAtTheFile) {
    // A stored length of 1000000 over 3 bytes yields those 3 bytes, while a length of 2 over the
    // same bytes yields only "ab".
    Plant(3, CurrentUnixTime() + 100, 1000000, "abc");
    EXPECT_EQ(TakeCommandText(GETLOCALNOTIFICATIONMESSAGE_S_L(3)), "abc");
    Plant(4, CurrentUnixTime() + 100, 2, "abc");
    EXPECT_EQ(TakeCommandText(GETLOCALNOTIFICATIONMESSAGE_S_L(4)), "ab");
}

TEST_F(LocalNotifications, ExpiryPollsAtMostEveryFiveSecondsOfScriptTime) {
    const int past = CurrentUnixTime() - 10;
    const int future = CurrentUnixTime() + 3600;
    Plant(1, past, 0, "");
    Plant(100, future, 0, "");
    // The first call scans at once: id 1 (past) is deleted and id 100 (future) is kept.
    ExpireLocalNotifications(1000.0f);
    EXPECT_EQ(GETLOCALNOTIFICATIONEXISTS_L_L(1), 0);
    EXPECT_EQ(GETLOCALNOTIFICATIONEXISTS_L_L(100), 1);

    Plant(2, past, 0, "");
    // At 1004.9 fewer than 5 seconds have passed since the scan at 1000, so nothing is looked at.
    // At 1005.0 exactly 5 have passed and the scan runs.
    ExpireLocalNotifications(1004.9f);
    EXPECT_EQ(GETLOCALNOTIFICATIONEXISTS_L_L(2), 1) << "expired, but not yet looked at";
    ExpireLocalNotifications(1005.0f);
    EXPECT_EQ(GETLOCALNOTIFICATIONEXISTS_L_L(2), 0);

    // The script timer was reset: the next poll looks at once.
    Plant(2, past, 0, "");
    // 0.5 is below the time of the last scan, and that alone triggers a scan.
    ExpireLocalNotifications(0.5f);
    EXPECT_EQ(GETLOCALNOTIFICATIONEXISTS_L_L(2), 0);
    EXPECT_EQ(GETLOCALNOTIFICATIONEXISTS_L_L(100), 1);
}

TEST_F(LocalNotifications, IdsOutsideOneToHundredAreReported) {
    for (int id : {0, 101}) {
        // Each of the six calls below reports the range error once, for six errors per id, and
        // none of them creates a file.
        SETLOCALNOTIFICATION_0_L_L_S_S(id, CurrentUnixTime() + 100, "m", "");
        SETLOCALNOTIFICATION_0_L_L_S(id, CurrentUnixTime() + 100, "m");
        CANCELLOCALNOTIFICATION_0_L(id);
        EXPECT_EQ(GETLOCALNOTIFICATIONEXISTS_L_L(id), 0);
        EXPECT_EQ(GETLOCALNOTIFICATIONTIME_L_L(id), 0);
        EXPECT_EQ(TakeCommandText(GETLOCALNOTIFICATIONMESSAGE_S_L(id)), "");
        EXPECT_EQ(reports_.TakeErrors(),
                  std::vector<std::string>(6, "Local notification ID must be in the range 1 to 100"));
        EXPECT_FALSE(std::filesystem::exists(File(id)));
    }
}

} // namespace
