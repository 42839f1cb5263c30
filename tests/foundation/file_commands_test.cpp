// The file commands as C++ functions: IDs, messages, reads and writes through the file table.
#include "commands/command_handlers.h"
#include "foundation/file.h"
#include "foundation/memblock.h"

#include "foundation/file_test_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using QELTest::FilesTest;
using QELTest::ReadFile;
using QELTest::Take;
using QELTest::WriteFile;

using FileCommands = FilesTest;
namespace fs = std::filesystem;

TEST_F(FileCommands, AutomaticIdsAndFailedOpens) {
    // A failed open returns 0 instead of an ID and reports the missing file by name.
    EXPECT_EQ(QEL::OPENTOREAD_L_S("nope.txt"), 0);
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"Could not find file nope.txt"});
    // In a fresh fixture, automatic IDs begin at 100001 and go up by one for each open that
    // succeeds.
    int first = QEL::OPENTOWRITE_L_S("a.txt");
    EXPECT_EQ(first, 100001); // the failed open used no ID
    EXPECT_EQ(QEL::OPENTOWRITE_L_S_L("b.txt", 0), 100002);
    EXPECT_EQ(QEL::FILEISOPEN_L_L(first), 1);
    QEL::CLOSEFILE_0_L(first);
    EXPECT_EQ(QEL::FILEISOPEN_L_L(first), 0);
    // Once closed, the ID is unknown: its position reads 0, the write does nothing and READLINE
    // returns empty text. The error list then holds four identical reports.
    EXPECT_EQ(QEL::GETFILEPOS_L_L(first), 0);
    QEL::WRITEINTEGER_0_L_L(first, 1);
    EXPECT_EQ(Take(QEL::READLINE_S_L(first)), "");
    EXPECT_EQ(TakeErrors(), std::vector<std::string>(4, "File 100001 does not exist"));
}

TEST_F(FileCommands, ChosenIds) {
    ASSERT_TRUE(WriteFile(InRead("a.txt"), "A"));
    QEL::OPENTOREAD_0_L_S(7, "a.txt");
    // A second open on ID 7 fails in either mode, and neither attempt replaces the open file or
    // creates b.txt.
    QEL::OPENTOREAD_0_L_S(7, "a.txt");
    QEL::OPENTOWRITE_0_L_S(7, "b.txt");
    // ID 0 is refused with its own message, for reading and writing alike.
    QEL::OPENTOREAD_0_L_S(0, "a.txt");
    QEL::OPENTOWRITE_0_L_S_L(0, "a.txt", 1);
    EXPECT_EQ(TakeErrors(),
              (std::vector<std::string>{"Failed to open file for reading, File 7 already exists",
                                        "Failed to open file for writing, File 7 already exists",
                                        "Failed to open file for reading, ID must be greater than 0",
                                        "Failed to open file for writing, ID must be greater than 0"}));
    EXPECT_EQ(QEL::READBYTE_L_L(7), 'A'); // the first file stayed open and unchanged
    EXPECT_FALSE(fs::exists(InWrite("b.txt")));

    QEL::OPENTOWRITE_0_L_S(-5, "neg.txt"); // kept as its unsigned value
    EXPECT_EQ(QEL::FILEISOPEN_L_L(-5), 1);
    QEL::CLOSEFILE_0_L(-5);
    EXPECT_EQ(QEL::FILEEOF_L_L(-5), 1); // so a read loop stops
    // The single report comes from FILEEOF, the one call made after the close.
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"File -5 does not exist"});
}

TEST_F(FileCommands, ReadingLinesUntilTheEnd) {
    ASSERT_TRUE(WriteFile(InRead("two.txt"), "first\r\nsecond\r\n"));
    int id = QEL::OPENTOREAD_L_S("two.txt");
    ASSERT_NE(id, 0);
    std::vector<std::string> lines;
    // FILEEOF turns true only after a read has met the end, so a third pass collects an empty line
    // after the final CR LF. The guard caps a loop that would never end at 10 reads.
    for (int guard = 0; guard < 10 && !QEL::FILEEOF_L_L(id); ++guard)
        lines.push_back(Take(QEL::READLINE_S_L(id)));
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "second", ""}));
    // The size counts both CR LF pairs: 5 + 2 + 6 + 2 = 15.
    EXPECT_EQ(QEL::GETFILESIZE_L_L(id), 15);
}

TEST_F(FileCommands, ValuesThroughTheTable) {
    int id = QEL::OPENTOWRITE_L_S("v.bin");
    // WRITEBYTE keeps only the low byte, so 300 reads back as 44 and -1 as 255.
    QEL::WRITEBYTE_0_L_L(id, 300);
    QEL::WRITEBYTE_0_L_L(id, -1);
    QEL::WRITEINTEGER_0_L_L(id, -2);
    QEL::WRITEFLOAT_0_L_F(id, 1.0f);
    QEL::WRITESTRING_0_L_S(id, "s");
    QEL::WRITESTRING2_0_L_S(id, "s2");
    QEL::WRITELINE_0_L_S(id, "line");
    // Each of the three null-string writes writes nothing and adds one report, in call order.
    QEL::WRITELINE_0_L_S(id, nullptr);
    QEL::WRITESTRING_0_L_S(id, nullptr);
    QEL::WRITESTRING2_0_L_S(id, nullptr);
    EXPECT_EQ(TakeErrors(),
              (std::vector<std::string>{"Failed to write line, the string has not been assigned a value",
                                        "Failed to write string, the string has not been assigned a value",
                                        "Failed to write string, the string has not been assigned a value"}));
    // Reading from a handle opened for writing returns empty text and reports the mode.
    EXPECT_EQ(Take(QEL::READLINE_S_L(id)), "");
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"Cannot read from file opened for writing"});
    QEL::CLOSEFILE_0_L(id);
    EXPECT_EQ(ReadFile(InWrite("v.bin")),
              std::string("\x2C\xFF\xFE\xFF\xFF\xFF\x00\x00\x80\x3Fs\0\x02\0\0\0s2line\r\n", 24));

    id = QEL::OPENTOREAD_L_S("v.bin");
    EXPECT_EQ(QEL::READBYTE_L_L(id), 44);
    EXPECT_EQ(QEL::READBYTE_L_L(id), 255);
    EXPECT_EQ(QEL::READINTEGER_L_L(id), -2);
    EXPECT_EQ(QEL::READFLOAT_F_L(id), 1.0f);
    EXPECT_EQ(Take(QEL::READSTRING_S_L(id)), "s");
    EXPECT_EQ(Take(QEL::READSTRING2_S_L(id)), "s2");
    // Position 18 is the sum of what was read: two single bytes, the integer, the float, "s" with
    // its zero byte, and the four-byte length plus "s2", which is 1+1+4+4+2+6.
    EXPECT_EQ(QEL::GETFILEPOS_L_L(id), 18);
    // Seeking to 2 skips the two single bytes and lands on the integer, so it reads -2 again.
    QEL::SETFILEPOS_0_L_L(id, 2);
    EXPECT_EQ(QEL::READINTEGER_L_L(id), -2);
    // A write on a read handle is refused with its own message.
    QEL::WRITEBYTE_0_L_L(id, 1);
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"Cannot write to file opened for reading"});
}

TEST_F(FileCommands, AppendFlag) {
    ASSERT_TRUE(WriteFile(InWrite("log.txt"), "old"));
    // Only a positive flag appends. Flags 0 and -1 both truncate, so after the first pass the file
    // holds just the new byte.
    for (int append : {1, 0, -1}) {
        int id = QEL::OPENTOWRITE_L_S_L("log.txt", append);
        QEL::WRITEBYTE_0_L_L(id, 'n');
        QEL::CLOSEFILE_0_L(id);
        EXPECT_EQ(ReadFile(InWrite("log.txt")), append > 0 ? "oldn" : "n") << append;
    }
}

TEST_F(FileCommands, ExistsAndDelete) {
    ASSERT_TRUE(WriteFile(InRead("shipped.txt"), "s"));
    ASSERT_TRUE(WriteFile(InWrite("saved.txt"), "s"));
    const std::string raw = Outside() + "/raw.txt";
    ASSERT_TRUE(WriteFile(raw, "r"));
    EXPECT_EQ(QEL::GETFILEEXISTS_L_S("shipped.txt"), 1);
    EXPECT_EQ(QEL::GETFILEEXISTS_L_S("saved.txt"), 1);
    // The "raw:" prefix makes the rest an absolute system path, here outside both roots.
    EXPECT_EQ(QEL::GETFILEEXISTS_L_S(("raw:" + raw).c_str()), 1);
    EXPECT_EQ(QEL::GETFILEEXISTS_L_S("none.txt"), 0);

    QEL::DELETEFILE_0_S("shipped.txt"); // only in the read folder: stays
    QEL::DELETEFILE_0_S("saved.txt");
    QEL::DELETEFILE_0_S(("raw:" + raw).c_str());
    // Deleting a missing file or an empty name is silent.
    QEL::DELETEFILE_0_S("none.txt");
    QEL::DELETEFILE_0_S("");
    EXPECT_TRUE(TakeErrors().empty());
    EXPECT_TRUE(fs::exists(InRead("shipped.txt")));
    EXPECT_FALSE(fs::exists(InWrite("saved.txt")));
    EXPECT_FALSE(fs::exists(raw));

    // A name ending in either kind of slash is refused, with one report per call.
    QEL::DELETEFILE_0_S("folder/");
    QEL::DELETEFILE_0_S("folder\\");
    EXPECT_EQ(TakeErrors(),
              std::vector<std::string>(
                  2, "Invalid path for DeleteFile file, must not end in a forward or backward slash"));
}

TEST_F(FileCommands, FileFromMemblock) {
    int block = QEL::CREATEMEMBLOCK_L_L(3);
    QEL::SETMEMBLOCKBYTE_0_L_L_L(block, 0, 'a');
    QEL::SETMEMBLOCKBYTE_0_L_L_L(block, 2, 'c');
    ASSERT_TRUE(WriteFile(InWrite("out/block.bin"), "older and longer"));
    // The memblock replaces the longer existing file entirely, and the byte that was never set
    // reads back as zero.
    QEL::CREATEFILEFROMMEMBLOCK_0_S_L("out/block.bin", block);
    EXPECT_EQ(ReadFile(InWrite("out/block.bin")), std::string("a\0c", 3));
    // A zero-size memblock still creates an empty file.
    int empty = QEL::CREATEMEMBLOCK_L_L(0);
    QEL::CREATEFILEFROMMEMBLOCK_0_S_L("empty.bin", empty);
    EXPECT_TRUE(fs::exists(InWrite("empty.bin")));
    EXPECT_EQ(fs::file_size(InWrite("empty.bin")), 0u);
    EXPECT_TRUE(TakeErrors().empty());

    // An unknown memblock gives one report. A relative raw path gives two: the path error, then
    // the failed open for writing.
    QEL::CREATEFILEFROMMEMBLOCK_0_S_L("x.bin", 12345);
    QEL::CREATEFILEFROMMEMBLOCK_0_S_L("raw:x.bin", block);
    EXPECT_EQ(TakeErrors(), (std::vector<std::string>{
                                "Failed to create file x.bin from memblock 12345, memblock does not exist",
                                "Invalid path \"x.bin\", must be absolute",
                                "Failed to create file raw:x.bin from memblock " + std::to_string(block) +
                                    ", could not open file for writing"}));
    // The fixture's TearDown does not clear memblocks, so the test deletes its own.
    QEL::DeleteAllMemblocks();
}

TEST_F(FileCommands, HelpersByName) {
    ASSERT_TRUE(WriteFile(InRead("shipped.txt"), "12345"));
    ASSERT_TRUE(WriteFile(InWrite("saved.txt"), "12"));
    // The lookup by name finds files in either root. A missing name gives 0 and one report.
    EXPECT_EQ(QEL::GetFileSizeByName("shipped.txt"), 5u);
    EXPECT_EQ(QEL::GetFileSizeByName("saved.txt"), 2u);
    EXPECT_EQ(QEL::GetFileSizeByName("none.txt"), 0u);
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"Could not find file none.txt"});

    QEL::SetFileModifiedTime("saved.txt", 1609459200); // 2021-01-01 00:00:00 UTC
    std::int64_t seconds = 0;
    ASSERT_TRUE(QEL::GetFileModifiedTime64("saved.txt", seconds));
    EXPECT_EQ(seconds, 1609459200);
    int low = 0;
    // The int form returns the same seconds, which fit in 32 bits for this value.
    ASSERT_TRUE(QEL::GetFileModifiedTime("saved.txt", low));
    EXPECT_EQ(low, 1609459200);

    std::int64_t shipped = 0;
    ASSERT_TRUE(QEL::GetFileModifiedTime64("shipped.txt", shipped));
    QEL::SetFileModifiedTime("shipped.txt", 1000); // only in the read folder: keeps its time
    ASSERT_TRUE(QEL::GetFileModifiedTime64("shipped.txt", seconds));
    EXPECT_EQ(seconds, shipped);

    // A missing file or a name ending in a slash returns false without any report, and on failure
    // the int form sets its output to 0.
    EXPECT_FALSE(QEL::GetFileModifiedTime64("none.txt", seconds));
    EXPECT_FALSE(QEL::GetFileModifiedTime64("saved.txt/", seconds));
    EXPECT_FALSE(QEL::GetFileModifiedTime("none.txt", low));
    EXPECT_EQ(low, 0);
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(FileCommands, AThrowingErrorModeLeaksNothing) {
    // Error mode 2 makes a report throw an int, so each failing command below leaves by exception
    // instead of returning.
    QEL::SetErrorMode(2);
    EXPECT_THROW(QEL::OPENTOREAD_L_S("nope.txt"), int);
    EXPECT_THROW(QEL::OPENTOREAD_0_L_S(3, "nope.txt"), int);
    // /dev/full accepts the open but fails writes, so the buffered integer is lost only when the
    // close flushes it.
    int id = QEL::OPENTOWRITE_L_S("raw:/dev/full");
    ASSERT_NE(id, 0);
    QEL::WRITEINTEGER_0_L_L(id, 1);
    EXPECT_THROW(QEL::CLOSEFILE_0_L(id), int); // the lost write is reported, the file is gone
    QEL::SetErrorMode(1);
    // Back in mode 1, the ID is gone: the close removed it from the table even though it threw.
    EXPECT_EQ(QEL::FILEISOPEN_L_L(id), 0);
}

TEST_F(FileCommands, DeleteAllFilesClosesEverything) {
    int a = QEL::OPENTOWRITE_L_S("a.txt");
    QEL::WRITESTRING_0_L_S(a, "kept");
    // DeleteAllFiles closes every open file and keeps the bytes already written, including
    // WRITESTRING's zero byte. It also restarts automatic IDs at 100001.
    QEL::DeleteAllFiles();
    EXPECT_EQ(ReadFile(InWrite("a.txt")), std::string("kept\0", 5));
    EXPECT_EQ(QEL::OPENTOWRITE_L_S("b.txt"), 100001);
}

} // namespace
