#include "commands/command_handlers.h"
#include "file_test_fixture.h"
#include "foundation/zip_archive.h"
#include "support/run_tool.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <thread>
#include <unistd.h>

using namespace QEL;
using namespace QELTest;

namespace {

// Archives made by Python's zipfile: argv[1] is the archive, then name=text pairs ("d/" alone is a
// folder entry); names starting with "@" are stored, the rest deflated.
const char* kMakeZip = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for pair in sys.argv[2:]:
        name, _, text = pair.partition('=')
        method = zipfile.ZIP_STORED if name.startswith('@') else zipfile.ZIP_DEFLATED
        z.writestr(zipfile.ZipInfo(name.lstrip('@')) if method == zipfile.ZIP_STORED else name,
                   text, compress_type=method)
)";

// argv[1] is the archive, argv[2] the number of one-byte entries e0000, e0001, ...
const char* kMakeMany = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for i in range(int(sys.argv[2])):
        z.writestr('e%04d' % i, 'x')
)";

// Prints every entry of argv[1] as name, method, date_time and bytes; "bad" when testzip fails.
const char* kListZip = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    if z.testzip() is not None: print('bad')
    for i in z.infolist():
        print(i.filename, i.compress_type, i.date_time, z.read(i.filename).decode())
)";

class ZipCommands : public FilesTest {
protected:
    void TearDown() override {
        StopZipExtraction();
        CloseAllZipFiles();
        FilesTest::TearDown();
    }

    std::string Run(std::vector<std::string> words, int* statusOut = nullptr) {
        int status = 0;
        std::string output = RunTool(words, status, scratch_.Path());
        if (statusOut)
            *statusOut = status;
        else
            EXPECT_EQ(status, 0) << output;
        return output;
    }

    std::string Python(const char* script, std::vector<std::string> args) {
        args.insert(args.begin(), {"/usr/bin/python3", "-c", script});
        return Run(args);
    }

    // Waits (bounded) until the background extraction has ended.
    bool WaitComplete() {
        for (int i = 0; i < 2000; ++i) {
            if (GETZIPEXTRACTCOMPLETE_L_0()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    TempDir scratch_;
};

TEST_F(ZipCommands, WrittenArchivesStoreCompressedFormatsAndPassOtherTools) {
    ASSERT_TRUE(WriteFile(InWrite("a.JPG"), "jpeg bytes"));
    ASSERT_TRUE(WriteFile(InWrite("b.txt"), std::string(5000, 'b')));
    ASSERT_TRUE(WriteFile(InWrite("c"), "no extension"));
    ASSERT_TRUE(WriteFile(InRead("p.png"), "png from the read folder"));
    int id = CREATEZIP_L_S("/zips/out.zip");
    ASSERT_GT(id, 0);
    ADDZIPENTRY_0_L_S_S(id, "a.JPG", "a.JPG");
    ADDZIPENTRY_0_L_S_S(id, "b.txt", "dir/b.txt");
    ADDZIPENTRY_0_L_S_S(id, "c", "c");
    ADDZIPENTRY_0_L_S_S(id, "p.png", "x.txt");
    CLOSEZIP_0_L(id);
    EXPECT_TRUE(TakeErrors().empty());

    const std::string archive = InWrite("zips/out.zip");
    int status = -1;
    std::string tested = Run({"unzip", "-t", archive}, &status);
    EXPECT_EQ(status, 0) << tested;
    // Method 0 stored, 8 deflated; the DOS date and time fields are 0.
    EXPECT_EQ(Python(kListZip, {archive}), "a.JPG 0 (1980, 0, 0, 0, 0, 0) jpeg bytes\n"
                                           "dir/b.txt 8 (1980, 0, 0, 0, 0, 0) " +
                                               std::string(5000, 'b') +
                                               "\n"
                                               "c 8 (1980, 0, 0, 0, 0, 0) no extension\n"
                                               "x.txt 0 (1980, 0, 0, 0, 0, 0) png from the read folder\n");
}

TEST_F(ZipCommands, StoredExtensionsAreComparedInLowerCase) {
    for (const char* stored : {"a.mp3", "a.M4A", "x/y.jpg", "a.png", "a.gif", "a.wav", "a.ogg", "a.mpg",
                               "a.MPEG", "a.mp4", "a.m4v", "a.dat", "a.zip"}) {
        EXPECT_TRUE(IsStoredZipExtension(stored)) << stored;
    }
    for (const char* deflated : {"a.txt", "c", "a.png.txt", "a.jpeg", "png"}) {
        EXPECT_FALSE(IsStoredZipExtension(deflated)) << deflated;
    }
}

TEST_F(ZipCommands, ExtractsArchivesFromOtherToolsToIdenticalBytes) {
    const std::string archive = Outside() + "/made.zip";
    Python(kMakeZip, {archive, "d/", "d/a.txt=deflated text", "@s.bin=stored bytes"});
    EXTRACTZIP_0_S_S(("raw:" + archive).c_str(), "out");
    EXPECT_EQ(ReadFile(InWrite("out/d/a.txt")), "deflated text");
    EXPECT_EQ(ReadFile(InWrite("out/s.bin")), "stored bytes");

    // A destination written with backslashes.
    EXTRACTZIP_0_S_S(("raw:" + archive).c_str(), "out\\sub");
    EXPECT_EQ(ReadFile(InWrite("out/sub/d/a.txt")), "deflated text");

    // zip -P: encrypted entries, one stored by zip's own choice (-0) and one deflated, with the
    // data-descriptor flag that makes the check byte come from the time.
    const std::string plain = scratch_ / "plain";
    std::filesystem::create_directories(plain);
    ASSERT_TRUE(WriteFile(plain + "/t.txt", std::string(20000, 'z') + "end"));
    ASSERT_TRUE(WriteFile(plain + "/u.txt", "short"));
    Run({"sh", "-c",
         "cd '" + plain + "' && zip -q -P secret '" + Outside() + "/enc.zip' t.txt && zip -q -0 -P secret '" +
             Outside() + "/enc.zip' u.txt"});
    EXTRACTZIP_0_S_S_S(("raw:" + Outside() + "/enc.zip").c_str(), ("raw:" + Outside() + "/dec").c_str(),
                       "secret");
    EXPECT_EQ(ReadFile(Outside() + "/dec/t.txt"), std::string(20000, 'z') + "end");
    EXPECT_EQ(ReadFile(Outside() + "/dec/u.txt"), "short");
    EXPECT_TRUE(TakeErrors().empty());

    // A wrong password is reported and leaves no file. The header's random bytes pass the one-byte
    // check for 1 wrong password in 256; the CRC then refuses the data.
    EXTRACTZIP_0_S_S_S(("raw:" + Outside() + "/enc.zip").c_str(), "wrong", "guess");
    EXPECT_FALSE(std::filesystem::exists(InWrite("wrong/t.txt")));
    EXPECT_FALSE(std::filesystem::exists(InWrite("wrong/u.txt")));
    std::vector<std::string> errors = TakeErrors();
    ASSERT_EQ(errors.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const std::string entry = i == 0 ? "t.txt" : "u.txt";
        EXPECT_TRUE(errors[i] == "Failed to extract zip file - Wrong password for entry: " + entry ||
                    errors[i] == "Failed to extract zip file - Data error in entry: " + entry)
            << errors[i];
    }
}

TEST_F(ZipCommands, ReportsEveryFailureWithItsMessage) {
    ASSERT_TRUE(WriteFile(InWrite("src.txt"), "x"));
    CREATEZIP_0_L_S(3, "three.zip");
    CREATEZIP_0_L_S(3, "again.zip");
    ADDZIPENTRY_0_L_S_S(3, "missing.txt", "m");
    ADDZIPENTRY_0_L_S_S(4, "src.txt", "s");
    CLOSEZIP_0_L(3);
    CLOSEZIP_0_L(3);
    // A folder cannot be opened as the archive: the ID is still taken, with nothing behind it.
    CREATEZIP_0_L_S(5, ("raw:" + Outside()).c_str());
    ADDZIPENTRY_0_L_S_S(5, "src.txt", "s");
    CLOSEZIP_0_L(5);
    // A source that fails while it is read.
    CREATEZIP_0_L_S(6, "six.zip");
    ADDZIPENTRY_0_L_S_S(6, "raw:/proc/self/mem", "mem");
    CLOSEZIP_0_L(6);
    EXTRACTZIP_0_S_S("nowhere.zip", "out");
    ASSERT_TRUE(WriteFile(InWrite("junk.zip"), "not a zip file at all"));
    EXTRACTZIP_0_S_S("junk.zip", "out");
    EXPECT_EQ(TakeErrors(),
              (std::vector<std::string>{
                  "Failed to create zip file 3 - ID already exists",
                  "Could not find file missing.txt",
                  "Failed to add item to zip file, item could not be opened for reading",
                  "Failed to add zip file entry to ID 4 - ID does not exist",
                  "Failed to close zip file 3 - ID does not exist",
                  "Failed to open zip file",
                  "Failed to add item to zip file, zip file has not been created",
                  "Failed to add item to zip file, item could not be read",
                  "Failed to extract zip file - Could not find file at path: nowhere.zip",
                  "Failed to extract zip file - Could not open the zip file: " + InWrite("junk.zip"),
              }));
}

// In the throwing error mode the failed open ends the command, and the ID is taken all the same:
// the archive object belongs to the table, not to the command that threw.
TEST_F(ZipCommands, AFailedOpenThatThrowsStillTakesTheId) {
    SetErrorMode(2);
    EXPECT_THROW(CREATEZIP_0_L_S(5, ("raw:" + Outside()).c_str()), int);
    SetErrorMode(1);
    CLOSEZIP_0_L(5);
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"Failed to open zip file"});
}

TEST_F(ZipCommands, AnEntryThatCannotBeWrittenIsReportedAndTheRestExtracted) {
    const std::string archive = Outside() + "/blocked.zip";
    // A name longer than the 511 bytes read of it is cut there, and too long for a file name.
    const std::string longName(600, 'x');
    Python(kMakeZip, {archive, "a=first", longName + "=long", "b=second"});
    std::filesystem::create_directories(InWrite("out/a"));
    EXTRACTZIP_0_S_S(("raw:" + archive).c_str(), "out");
    const std::string cannotWrite = "Failed to extract zip file - Could not write extracted file";
    EXPECT_EQ(
        TakeErrors(),
        (std::vector<std::string>{
            "Failed to open file for writing " + InWrite("out/a"), cannotWrite,
            "Failed to open file for writing " + InWrite("out/" + longName.substr(0, 511)), cannotWrite}));
    EXPECT_EQ(ReadFile(InWrite("out/b")), "second");
}

TEST_F(ZipCommands, RefusesEntryNamesThatLeaveTheDestination) {
    const std::string archive = Outside() + "/evil.zip";
    Python(kMakeZip, {archive, "../up.txt=a", "/abs.txt=b", "\\back.txt=c", "C:drive.txt=d",
                      "raw:" + Outside() + "/raw.txt=e", "in/../../x.txt=f", "ok..txt=g"});
    for (const std::string& destination :
         {std::string("safe"), "raw:" + Outside() + "/dest", std::string()}) {
        EXTRACTZIP_0_S_S(("raw:" + archive).c_str(), destination.c_str());
        EXPECT_EQ(TakeErrors().size(), 6u) << destination;
    }
    EXPECT_EQ(ReadFile(InWrite("safe/ok..txt")), "g");
    EXPECT_EQ(ReadFile(Outside() + "/dest/ok..txt"), "g");
    EXPECT_FALSE(std::filesystem::exists(Outside() + "/raw.txt"));
    EXPECT_FALSE(std::filesystem::exists(Outside() + "/up.txt"));
    EXPECT_FALSE(std::filesystem::exists(InWrite("up.txt")));
    EXPECT_FALSE(std::filesystem::exists("/abs.txt"));
}

TEST_F(ZipCommands, AnEntryLargerThanItsStatedSizeIsRefused) {
    const std::string archive = Outside() + "/bomb.zip";
    Python(kMakeZip, {archive, "big=" + std::string(100000, 'a')});
    // Both headers now say 10 bytes: the local one (size at offset 22) and the central
    // directory's record (at offset 24).
    std::string bytes = ReadFile(archive);
    const std::string ten("\x0a\0\0\0", 4);
    ASSERT_EQ(bytes.compare(0, 4, "PK\x03\x04"), 0);
    bytes.replace(22, 4, ten);
    size_t record = bytes.find("PK\x01\x02");
    ASSERT_NE(record, std::string::npos);
    bytes.replace(record + 24, 4, ten);
    ASSERT_TRUE(WriteFile(archive, bytes));
    EXTRACTZIP_0_S_S(("raw:" + archive).c_str(), "out");
    EXPECT_EQ(TakeErrors(),
              std::vector<std::string>{"Failed to extract zip file - Data error in entry: big"});
    EXPECT_FALSE(std::filesystem::exists(InWrite("out/big")));
}

TEST_F(ZipCommands, ACorruptEntryIsReportedAndItsFileRemoved) {
    const std::string archive = Outside() + "/crc.zip";
    Python(kMakeZip, {archive, "@bad.txt=original text", "@good.txt=fine"});
    std::string bytes = ReadFile(archive);
    size_t at = bytes.find("original");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'O';
    ASSERT_TRUE(WriteFile(archive, bytes));
    EXTRACTZIP_0_S_S(("raw:" + archive).c_str(), "out");
    EXPECT_EQ(TakeErrors(),
              std::vector<std::string>{"Failed to extract zip file - Data error in entry: bad.txt"});
    EXPECT_FALSE(std::filesystem::exists(InWrite("out/bad.txt")));
    EXPECT_EQ(ReadFile(InWrite("out/good.txt")), "fine");
}

// The background extraction is held inside an entry by a FIFO standing where that entry's file
// goes: opening it for writing waits for the test to read.
class ZipAsync : public ZipCommands {
protected:
    void SetUp() override {
        ZipCommands::SetUp();
        archive_ = Outside() + "/four.zip";
        Python(kMakeZip, {archive_, "e0=zero", "e1=one", "e2=two", "e3=three"});
        std::filesystem::create_directories(InWrite("async"));
        ASSERT_EQ(mkfifo(InWrite("async/e1").c_str(), 0600), 0);
    }

    // Reads the held entry's bytes through the FIFO, letting the extraction go on.
    std::string Drain() {
        int fd = open(InWrite("async/e1").c_str(), O_RDONLY);
        std::string got;
        char buffer[64];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
            got.append(buffer, static_cast<size_t>(n));
        close(fd);
        return got;
    }

    bool WaitProgress(float value) {
        for (int i = 0; i < 2000; ++i) {
            if (GETZIPEXTRACTPROGRESS_F_0() == value) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    std::string archive_;
};

TEST_F(ZipAsync, ProgressCountsEntriesAndASecondStartIsIgnored) {
    EXPECT_EQ(GETZIPEXTRACTCOMPLETE_L_0(), 1);
    EXTRACTZIPASYNC_0_S_S_S(("raw:" + archive_).c_str(), "async", "");
    EXPECT_TRUE(WaitProgress(2.0f + 98.0f * 1 / 4));
    EXPECT_EQ(GETZIPEXTRACTCOMPLETE_L_0(), 0);
    EXTRACTZIPASYNC_0_S_S_S(("raw:" + archive_).c_str(), "second", "");
    EXPECT_EQ(Drain(), "one");
    ASSERT_TRUE(WaitComplete());
    EXPECT_EQ(GETZIPEXTRACTPROGRESS_F_0(), 100.0f);
    EXPECT_EQ(ReadFile(InWrite("async/e3")), "three");
    EXPECT_FALSE(std::filesystem::exists(InWrite("second")));
}

TEST_F(ZipAsync, CancelTakesEffectBetweenEntries) {
    EXTRACTZIPASYNC_0_S_S_S(("raw:" + archive_).c_str(), "async", nullptr);
    ASSERT_TRUE(WaitProgress(2.0f + 98.0f * 1 / 4));
    CANCELZIPEXTRACT_0_0();
    EXPECT_EQ(Drain(), "one");
    ASSERT_TRUE(WaitComplete());
    EXPECT_EQ(GETZIPEXTRACTPROGRESS_F_0(), 2.0f + 98.0f * 1 / 4);
    EXPECT_EQ(ReadFile(InWrite("async/e0")), "zero");
    EXPECT_FALSE(std::filesystem::exists(InWrite("async/e2")));
    EXPECT_TRUE(TakeErrors().empty());
}

// The archive and the destination are where the script said when the extraction started: the
// script changing folders meanwhile moves and loses nothing.
TEST_F(ZipAsync, FolderChangesWhileItRunsMoveNothing) {
    constexpr int kEntries = 4000;
    std::filesystem::create_directories(InWrite("media"));
    Python(kMakeMany, {InWrite("media/data.zip"), std::to_string(kEntries)});
    ASSERT_EQ(SETFOLDER_L_S("media"), 1);
    EXTRACTZIPASYNC_0_S_S_S("data.zip", "out", "");
    const std::string deep(60, 'a');
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!GETZIPEXTRACTCOMPLETE_L_0() && std::chrono::steady_clock::now() < end) {
        SETFOLDER_L_S("/");
        SETFOLDER_L_S(deep.c_str());
    }
    ASSERT_TRUE(WaitComplete());
    EXPECT_EQ(GETZIPEXTRACTPROGRESS_F_0(), 100.0f);
    EXPECT_TRUE(TakeErrors().empty());
    int found = 0;
    for (const auto& entry : std::filesystem::directory_iterator(InWrite("media/out")))
        found += entry.is_regular_file();
    EXPECT_EQ(found, kEntries);
    EXPECT_FALSE(std::filesystem::exists(InWrite("out")));
    EXPECT_FALSE(std::filesystem::exists(InWrite(deep + "/out")));
}

} // namespace
