/*
 * Checks the POSIX file-system calls against real paths in a per-test TempDir. The tests confirm
 * that each call reports failure with false or nullptr rather than acting on the wrong kind of
 * path. They also confirm that listings and write times come back in a fixed form: sorted names
 * with a folder flag, and whole Unix seconds.
 */
#include "platform/file_system.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace {

using QEL::FileSystemKind;

TEST(PlatformFileSystem, KindsAndFolderMaking) {
    QELTest::TempDir dir;
    std::string folder = dir / "sub";
    EXPECT_EQ(QEL::QueryPathKind(folder.c_str()), FileSystemKind::Nothing);
    EXPECT_TRUE(QEL::MakeOneFolder(folder.c_str()));
    // MakeOneFolder returns false when the folder already exists, not only when creation fails.
    EXPECT_FALSE(QEL::MakeOneFolder(folder.c_str())); // already there
    EXPECT_EQ(QEL::QueryPathKind(folder.c_str()), FileSystemKind::Folder);
    ASSERT_TRUE(QELTest::WriteFile(folder + "/f.txt", "x"));
    EXPECT_EQ(QEL::QueryPathKind((folder + "/f.txt").c_str()), FileSystemKind::File);

    EXPECT_FALSE(QEL::RemoveEmptyFolder(folder.c_str())); // not empty
    EXPECT_FALSE(QEL::DeleteOneFile(folder.c_str()));     // never a folder
    EXPECT_TRUE(QEL::DeleteOneFile((folder + "/f.txt").c_str()));
    EXPECT_TRUE(QEL::RemoveEmptyFolder(folder.c_str()));
    EXPECT_EQ(QEL::QueryPathKind(folder.c_str()), FileSystemKind::Nothing);
    // Both an empty path and a null path are reported as Nothing, not as an error.
    EXPECT_EQ(QEL::QueryPathKind(""), FileSystemKind::Nothing);
    EXPECT_EQ(QEL::QueryPathKind(nullptr), FileSystemKind::Nothing);
}

TEST(PlatformFileSystem, StreamsNeverOpenFolders) {
    QELTest::TempDir dir;
    // A folder is refused in read mode and in append mode alike.
    EXPECT_EQ(QEL::OpenStdioFile(dir.Path().c_str(), "rb"), nullptr);
    EXPECT_EQ(QEL::OpenStdioFile(dir.Path().c_str(), "ab"), nullptr);
    std::string name = dir / "f.bin";
    std::FILE* file = QEL::OpenStdioFile(name.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // A regular file opens normally, and the written bytes land on disk after fclose.
    EXPECT_EQ(std::fwrite("abc", 1, 3, file), 3u);
    std::fclose(file);
    EXPECT_EQ(QELTest::ReadFile(name), "abc");
}

// A pipe with no writer would block the open (and every file command that tests existence).
TEST(PlatformFileSystem, StreamsNeverReadPipes) {
    QELTest::TempDir dir;
    std::string pipe = dir / "pipe";
    // A named pipe with no process at the other end.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // The pipe is refused in both read-only and read-write modes.
    for (const char* mode : {"rb", "r+b"}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(QEL::OpenStdioFile(pipe.c_str(), mode), nullptr);
    }
}

TEST(PlatformFileSystem, ListingIsSortedAndMarksFolders) {
    QELTest::TempDir dir;
    ASSERT_TRUE(QELTest::WriteFile(dir / "b.txt", ""));
    ASSERT_TRUE(QELTest::WriteFile(dir / "a.txt", ""));
    // A name with non-ASCII bytes is expected last, after c and link, so the order is by bytes
    // rather than by letters.
    ASSERT_TRUE(QELTest::WriteFile(dir / "\xC3\xA9t\xC3\xA9.txt", ""));
    std::filesystem::create_directory(dir / "c");
    // A symlink to a folder is listed under its own name with isFolder set, so the flag follows
    // the link.
    std::filesystem::create_directory_symlink(dir / "c", dir / "link");
    std::vector<QEL::FolderEntry> entries;
    ASSERT_TRUE(QEL::ListFolderEntries(dir.Path().c_str(), entries));
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].name, "a.txt");
    EXPECT_EQ(entries[1].name, "b.txt");
    EXPECT_EQ(entries[2].name, "c");
    EXPECT_TRUE(entries[2].isFolder);
    EXPECT_EQ(entries[3].name, "link");
    EXPECT_TRUE(entries[3].isFolder);
    EXPECT_EQ(entries[4].name, "\xC3\xA9t\xC3\xA9.txt");
    EXPECT_FALSE(entries[4].isFolder);
    // A failed listing also leaves entries empty, so nothing from the earlier call survives.
    EXPECT_FALSE(QEL::ListFolderEntries((dir / "missing").c_str(), entries));
    EXPECT_TRUE(entries.empty());
}

TEST(PlatformFileSystem, CopyReplacesTheWholeFileAndLeavesNothingBehind) {
    QELTest::TempDir dir;
    // The source is far longer than the target's old contents, so any leftover old bytes or a
    // short copy would show in the comparison.
    ASSERT_TRUE(QELTest::WriteFile(dir / "from.bin", std::string(200000, 'n')));
    ASSERT_TRUE(QELTest::WriteFile(dir / "to.bin", "old contents"));
    EXPECT_TRUE(QEL::CopyFileReplacing((dir / "from.bin").c_str(), (dir / "to.bin").c_str()));
    EXPECT_EQ(QELTest::ReadFile(dir / "to.bin"), std::string(200000, 'n'));
    EXPECT_FALSE(QEL::CopyFileReplacing((dir / "missing").c_str(), (dir / "to.bin").c_str()));
    // A folder as the source fails, as does a destination inside a folder that does not exist.
    EXPECT_FALSE(QEL::CopyFileReplacing(dir.Path().c_str(), (dir / "x").c_str())); // a folder
    EXPECT_FALSE(QEL::CopyFileReplacing((dir / "from.bin").c_str(), (dir / "no/such/folder").c_str()));
    size_t count = 0;
    for (auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        (void)entry;
        ++count;
    }
    // Only from.bin and to.bin may remain after one successful copy and three failed ones.
    EXPECT_EQ(count, 2u); // no temporary copy left over
}

TEST(PlatformFileSystem, WriteTimesRoundTripInUnixSeconds) {
    QELTest::TempDir dir;
    std::string name = dir / "t.txt";
    ASSERT_TRUE(QELTest::WriteFile(name, "x"));
    ASSERT_TRUE(QEL::SetPathWriteTime(name.c_str(), 1609459200)); // 2021-01-01 00:00:00 UTC
    std::int64_t seconds = 0;
    // Reading back must give exactly the value set, with no sub-second or time-zone shift.
    ASSERT_TRUE(QEL::GetPathWriteTime(name.c_str(), seconds));
    EXPECT_EQ(seconds, 1609459200);
    EXPECT_FALSE(QEL::GetPathWriteTime((dir / "missing").c_str(), seconds));
    EXPECT_FALSE(QEL::SetPathWriteTime((dir / "missing").c_str(), 0));
}

TEST(PlatformFileSystem, NoDriveLettersOnThisPlatform) {
    // POSIX has no drive letters, so the mask is 0.
    EXPECT_EQ(QEL::GetDriveLetterMask(), 0u);
}

} // namespace
