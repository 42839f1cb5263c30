// cFile: byte layout of values, line and string reads, modes, appends and lost writes.
#include "foundation/file.h"
#include "foundation/utf8_string.h"

#include "foundation/file_test_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace {

using QEL::cFile;
using QEL::Utf8String;
using QELTest::FilesTest;
using QELTest::ReadFile;
using QELTest::WriteFile;

using FileClass = FilesTest;

TEST_F(FileClass, WritesByteExactLittleEndianValues) {
    cFile file;
    ASSERT_TRUE(file.OpenToWrite("values.bin"));
    file.WriteInteger(-2);
    file.WriteFloat(1.0f);
    file.WriteByte(0xAB);
    // WriteLine ends each line with CR LF, so an empty line takes two bytes.
    file.WriteLine("");
    file.WriteLine("ab");
    // WriteString ends with a zero byte. WriteString2 instead puts a four-byte length first, so
    // even an empty one takes four bytes.
    file.WriteString("");
    file.WriteString("h\xC3\xA9");
    file.WriteString2("");
    file.WriteString2("xyz");
    file.WriteData("\x01\x00\x02", 3);
    file.WriteLine(nullptr); // nothing
    // GetSize already counts bytes not yet flushed: 4+4+1+2+4+1+4+4+7+3 = 34. The null WriteLine
    // adds nothing.
    EXPECT_EQ(file.GetSize(), 34u);
    file.Close();

    const std::string expected("\xFE\xFF\xFF\xFF"
                               "\x00\x00\x80\x3F"
                               "\xAB"
                               "\r\n"
                               "ab\r\n"
                               "\0"
                               "h\xC3\xA9\0"
                               "\0\0\0\0"
                               "\x03\0\0\0xyz"
                               "\x01\x00\x02",
                               34);
    EXPECT_EQ(ReadFile(InWrite("values.bin")), expected);

    ASSERT_TRUE(file.OpenToRead("values.bin"));
    Utf8String text;
    EXPECT_EQ(file.ReadInteger(), -2);
    EXPECT_EQ(file.ReadFloat(), 1.0f);
    EXPECT_EQ(file.ReadByte(), 0xAB);
    // ReadLine returns the byte length of the text it read, without the line ending.
    EXPECT_EQ(file.ReadLine(text), 0);
    EXPECT_EQ(file.ReadLine(text), 2);
    EXPECT_STREQ(text.GetText(), "ab");
    EXPECT_EQ(file.ReadString(text), 0);
    EXPECT_EQ(file.ReadString(text), 3);
    EXPECT_STREQ(text.GetText(), "h\xC3\xA9");
    EXPECT_EQ(file.ReadString2(text), 0);
    EXPECT_EQ(file.ReadString2(text), 3);
    EXPECT_STREQ(text.GetText(), "xyz");
    char data[3];
    EXPECT_EQ(file.ReadData(data, 3), 3);
    EXPECT_EQ(std::string(data, 3), std::string("\x01\x00\x02", 3));
    // Nothing left: values read as 0.
    EXPECT_EQ(file.ReadByte(), 0);
    EXPECT_EQ(file.ReadInteger(), 0);
    EXPECT_EQ(file.ReadFloat(), 0.0f);
    EXPECT_TRUE(file.IsEOF());
    // Reading past the end returns zeros without reporting.
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(FileClass, ReadsLinesAsTheFileHoldsThem) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines; // every ReadLine until the end-of-file indicator
    };
    // These cases cover the following: a CR inside a line stays, a zero byte ends the text while
    // the read goes on to the LF, and bytes that are not UTF-8 come back converted to UTF-8. A
    // final line ending is followed by one more empty read, and an empty file gives a single empty
    // line.
    const Case cases[] = {
        {"abc\r\n", {"abc", ""}},
        {"\r\n", {"", ""}},
        {"a\rb\n", {"a\rb", ""}},
        {"\r\r\nabc\r\r\n", {"", "abc", ""}},
        {"one\r\ntwo", {"one", "two"}},
        {std::string("a\0b\nnext\n", 9), {"a", "next", ""}},
        {"\xE9t\xE9\n", {"\xC3\xA9t\xC3\xA9", ""}},
        {"", {""}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteFile(InRead("lines.txt"), c.bytes));
        cFile file;
        ASSERT_TRUE(file.OpenToRead("lines.txt"));
        std::vector<std::string> lines;
        Utf8String text;
        // IsEOF turns true only after a read has met the end, and the guard stops a loop that
        // never ends.
        for (int guard = 0; guard < 10 && !file.IsEOF(); ++guard) {
            int length = file.ReadLine(text);
            // In every case the returned length equals the stored byte length, even when UTF-8
            // conversion makes the text longer than the file bytes.
            EXPECT_EQ(length, static_cast<int>(text.GetByteLength()));
            lines.push_back(text.GetText());
        }
        EXPECT_EQ(lines, c.lines) << "bytes: " << c.bytes;
    }
}

TEST_F(FileClass, ALastLineEndingInLineFeedLeavesTheEndUnseen) {
    ASSERT_TRUE(WriteFile(InRead("last.txt"), "abc\n"));
    cFile file;
    ASSERT_TRUE(file.OpenToRead("last.txt"));
    Utf8String text;
    EXPECT_EQ(file.ReadLine(text), 3);
    EXPECT_EQ(file.GetPos(), 4);
    // The read stops just after the LF at position 4, so the end has not yet been met. Only the
    // next, empty read meets it.
    EXPECT_FALSE(file.IsEOF());
    EXPECT_EQ(file.ReadLine(text), 0);
    EXPECT_TRUE(file.IsEOF());
}

TEST_F(FileClass, LongLinesReadWholeAndStopJustAfterTheirLineFeed) {
    // Lengths on either side of 256, and much larger ones, must all come back whole.
    for (size_t length : {255u, 256u, 257u, 300u, 4096u, 100001u}) {
        std::string line(length, 'x');
        line[length / 2] = 'y';
        ASSERT_TRUE(WriteFile(InRead("long.txt"), line + "\r\nrest"));
        cFile file;
        ASSERT_TRUE(file.OpenToRead("long.txt"));
        Utf8String text;
        EXPECT_EQ(file.ReadLine(text), static_cast<int>(length));
        EXPECT_EQ(std::string(text.GetText()), line);
        // The position is the line plus its two-byte CR LF, so the next read starts exactly at
        // "rest", which is 4 bytes.
        EXPECT_EQ(file.GetPos(), static_cast<int>(length + 2));
        EXPECT_EQ(file.ReadLine(text), 4);
    }
}

TEST_F(FileClass, TextsLongerThanAStringMayHoldReadAsEmptyAndKeepTheirPlace) {
    const size_t tooLong = QEL::Utf8String::kMaxByteLength + 1;
    {
        std::ofstream out(InRead("huge.txt"), std::ios::binary);
        out.write("ab\0cd\n", 6); // the text ends at the zero byte
        const std::string chunk(1 << 20, 'y');
        // The filler goes out in 1 MiB pieces, the last cut to what remains, so the second line is
        // exactly tooLong bytes with no zero byte or LF.
        for (size_t written = 0; written < tooLong; written += chunk.size()) {
            out.write(chunk.data(), static_cast<std::streamsize>(std::min(chunk.size(), tooLong - written)));
        }
        out << "\nend\n";
    }
    cFile file;
    ASSERT_TRUE(file.OpenToRead("huge.txt"));
    Utf8String text;
    // The text stops at the zero byte, giving 2, but the read still consumes all 6 bytes through
    // the LF.
    EXPECT_EQ(file.ReadLine(text), 2);
    EXPECT_STREQ(text.GetText(), "ab");
    EXPECT_EQ(file.ReadLine(text), 0); // over 100,000,000 bytes: empty
    // The oversized line is consumed along with its LF: 6 bytes for the first line, tooLong bytes
    // of filler and 1 for the LF.
    EXPECT_EQ(file.GetPos(), static_cast<int>(6 + tooLong + 1));
    EXPECT_EQ(file.ReadLine(text), 3);
    EXPECT_STREQ(text.GetText(), "end");
}

TEST_F(FileClass, ZeroTerminatedStringsToTheEndOfTheFile) {
    ASSERT_TRUE(WriteFile(InRead("s.bin"), std::string("ab\0", 3) + std::string(1000, 'c')));
    cFile file;
    ASSERT_TRUE(file.OpenToRead("s.bin"));
    Utf8String text;
    EXPECT_EQ(file.ReadString(text), 2);
    // The read stops after the zero byte, so position 3 is the two text bytes plus the terminator.
    EXPECT_EQ(file.GetPos(), 3);
    EXPECT_EQ(file.ReadString(text), 1000); // no zero byte: every byte that is left
    // A further read returns 0, and only now is the end marked.
    EXPECT_EQ(file.ReadString(text), 0);
    EXPECT_TRUE(file.IsEOF());
}

TEST_F(FileClass, LengthPrefixedStringsNeverReadPastTheFile) {
    // A prefix that asks for more than the file holds gives what is there and meets the end of the
    // file, however large it is, so a loop reading records until the end stops after the last.
    struct Case {
        std::string bytes;
        std::string text;
        bool atEnd;
    };
    const std::string abc = "abc";
    // The first four bytes are a little-endian length. Extra bytes after the text stay unread, so
    // the end is not reached. A length past the file gives the bytes that are there and meets the
    // end. A zero length reads nothing and does not meet the end. A file shorter than the prefix
    // gives empty text at the end.
    const Case cases[] = {
        {std::string("\x05\0\0\0hello", 9), "hello", false},
        {std::string("\x05\0\0\0hello!", 10), "hello", false},
        {std::string("\x0A\0\0\0", 4) + abc, "abc", true},
        {std::string("\xE8\x03\0\0", 4) + abc, "abc", true}, // 1000 announced, 3 there
        {std::string("\0\0\x01\0", 4) + abc, "abc", true},   // 65,536
        {std::string("\x01\0\x01\0", 4) + abc, "abc", true}, // 65,537
        {std::string("\xFF\xFF\xFF\x7F", 4) + abc, "abc", true},
        {std::string("\xFF\xFF\xFF\xFF", 4) + abc, "abc", true},
        {std::string("\xFF\xFF\xFF\xFF", 4), "", true},
        {std::string("\0\0\0\0", 4), "", false},
        {std::string("\x04\0\0\0\xE9t\xE9!", 8), "\xC3\xA9t\xC3\xA9!", false},
        {std::string("\x02\0", 2), "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        ASSERT_TRUE(WriteFile(InRead("s2.bin"), c.bytes));
        cFile file;
        ASSERT_TRUE(file.OpenToRead("s2.bin"));
        Utf8String text;
        EXPECT_EQ(file.ReadString2(text), static_cast<int>(c.text.size()));
        EXPECT_EQ(std::string(text.GetText()), c.text);
        EXPECT_EQ(file.IsEOF(), c.atEnd);
    }
}

TEST_F(FileClass, PartialValuesAtTheEndReadAsZero) {
    ASSERT_TRUE(WriteFile(InRead("p.bin"), "\x01\x02"));
    cFile file;
    ASSERT_TRUE(file.OpenToRead("p.bin"));
    // Two bytes are too few for a four-byte integer, so the read gives 0 instead of a value built
    // from them, and it meets the end.
    EXPECT_EQ(file.ReadInteger(), 0);
    EXPECT_TRUE(file.IsEOF());
}

TEST_F(FileClass, AppendingKeepsTheContentsAndWritesAtTheEnd) {
    ASSERT_TRUE(WriteFile(InWrite("log.txt"), "old"));
    cFile file;
    ASSERT_TRUE(file.OpenToWrite("log.txt", true));
    // In append mode writes go to the end even after Seek(0), so 'A' follows the old text.
    file.Seek(0);
    file.WriteByte('A');
    file.Close();
    EXPECT_EQ(ReadFile(InWrite("log.txt")), "oldA");

    // Opening without append empties the file even when nothing is written.
    ASSERT_TRUE(file.OpenToWrite("log.txt", false));
    file.Close();
    EXPECT_EQ(ReadFile(InWrite("log.txt")), "");
}

TEST_F(FileClass, SizeAndPosition) {
    ASSERT_TRUE(WriteFile(InRead("ten.bin"), "0123456789"));
    cFile file;
    // A cFile that was never opened reports size 0, position 0 and end-of-file.
    EXPECT_EQ(file.GetSize(), 0u);
    EXPECT_EQ(file.GetPos(), 0);
    EXPECT_TRUE(file.IsEOF());
    ASSERT_TRUE(file.OpenToRead("ten.bin"));
    file.Seek(4);
    EXPECT_EQ(file.GetSize(), 10u);
    EXPECT_EQ(file.GetPos(), 4);
    EXPECT_EQ(file.ReadByte(), '4');
}

TEST_F(FileClass, WrongModesAndClosedFilesReport) {
    ASSERT_TRUE(WriteFile(InRead("r.txt"), "abc"));
    cFile file;
    Utf8String text;
    char data[4];
    EXPECT_EQ(file.ReadByte(), 0);
    EXPECT_EQ(file.ReadFloat(), 0.0f);
    file.WriteInteger(1);
    EXPECT_TRUE(TakeErrors().empty()); // silent on a closed object
    // ReadData, ReadLine and ReadString2 instead return -1, with one report each.
    EXPECT_EQ(file.ReadData(data, 4), -1);
    EXPECT_EQ(file.ReadLine(text), -1);
    EXPECT_EQ(file.ReadString2(text), -1);
    EXPECT_EQ(TakeErrors(),
              (std::vector<std::string>{"cFile::ReadData() cannot not read from file, file not open",
                                        "Cannot read from file, file not open",
                                        "Cannot read from file, file not open"}));

    ASSERT_TRUE(file.OpenToRead("r.txt"));
    file.WriteInteger(7);
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"Cannot write to file opened for reading"});
    // OpenToWrite on an object open for reading switches it to writing. ReadInteger then returns
    // 0, ReadString returns -1, and each reports the writing mode.
    ASSERT_TRUE(file.OpenToWrite("w.txt"));
    EXPECT_EQ(file.ReadInteger(), 0);
    EXPECT_EQ(file.ReadString(text), -1);
    EXPECT_EQ(TakeErrors(), (std::vector<std::string>{"Cannot read from file opened for writing",
                                                      "Cannot read from file opened for writing"}));
}

TEST_F(FileClass, OpeningAgainClosesTheOldFileUnlessTheNameIsEmpty) {
    ASSERT_TRUE(WriteFile(InRead("a.txt"), "a"));
    cFile file;
    ASSERT_TRUE(file.OpenToRead("a.txt"));
    // An empty or null name is refused before the open file is touched, so that file stays open
    // and nothing is reported.
    EXPECT_FALSE(file.OpenToRead(""));
    EXPECT_FALSE(file.OpenToWrite(nullptr));
    EXPECT_TRUE(file.IsOpen());
    EXPECT_TRUE(TakeErrors().empty());
    // A real name that cannot be found closes the previous file first, then fails with one report.
    EXPECT_FALSE(file.OpenToRead("missing.txt"));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"Could not find file missing.txt"});
}

TEST_F(FileClass, ALostWriteIsReportedOnceAndNeverLooksLikeSuccess) {
    cFile file;
    ASSERT_TRUE(file.OpenToWrite("raw:/dev/full"));
    file.WriteInteger(1); // sits in the buffer
    // The close flushes, meets the full device, and reports the system's error text once.
    file.Close();
    EXPECT_EQ(TakeErrors(),
              std::vector<std::string>{"Failed to write to file /dev/full: No space left on device"});

    ASSERT_TRUE(file.OpenToWrite("raw:/dev/full"));
    std::string big(1 << 20, 'x');
    file.WriteData(big.data(), static_cast<std::uint32_t>(big.size())); // too big to buffer
    // A write too large for the buffer goes straight to the device and reports at once.
    EXPECT_EQ(TakeErrors(),
              std::vector<std::string>{"Failed to write to file /dev/full: No space left on device"});
    // Once a write has been lost on this open file, the later write, Flush and Close report
    // nothing more.
    file.WriteData(big.data(), static_cast<std::uint32_t>(big.size()));
    file.Flush();
    file.Close();
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(FileClass, PathsLongerThanTheOldFixedBuffers) {
    std::string deep;
    for (int i = 0; i < 40; ++i) deep += "folder_level_" + std::to_string(i) + "/";
    std::string name = deep + "file.txt"; // well over 260 bytes
    cFile file;
    // None of the 40 levels exists beforehand, so opening for writing creates the folders on the
    // way.
    ASSERT_TRUE(file.OpenToWrite(name.c_str()));
    file.WriteLine("deep");
    file.Close();
    ASSERT_TRUE(file.OpenToRead(name.c_str()));
    Utf8String text;
    EXPECT_EQ(file.ReadLine(text), 4);
    EXPECT_TRUE(TakeErrors().empty());
}

} // namespace
