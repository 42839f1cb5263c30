// The read and write folders and the rules that turn script paths into system paths.
#include "foundation/folders.h"
#include "foundation/utf8_string.h"

#include "foundation/file_test_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using QEL::cFile;
using QELTest::FilesTest;
using QELTest::ReadFile;
using QELTest::WriteFile;

using Folders = FilesTest;
namespace fs = std::filesystem;

// Returns only the first line of the file, without its line ending, or the marker "<not found>"
// when cFile cannot open it; the tests compare against that marker to tell a missing file from an
// empty one.
std::string ReadAll(const char* name) {
    cFile file;
    if (!file.OpenToRead(name)) return "<not found>";
    QEL::Utf8String text;
    file.ReadLine(text);
    return text.GetText();
}

// ASSERT_TRUE in a void helper returns from this helper only, so a failed open skips the write but
// lets the calling test go on to its own checks.
void WriteLine(const char* name, const char* line) {
    cFile file;
    ASSERT_TRUE(file.OpenToWrite(name));
    file.WriteLine(line);
}

// The write folder is DataHome()/QELApps/, then an optional company folder, then the app folder,
// each with a trailing '/'.
TEST_F(Folders, WriteFolderLayout) {
    const std::string apps = DataHome() + "/QELApps/";
    EXPECT_EQ(QEL::GetWriteFolder(), apps + "test_foundation/");
    EXPECT_TRUE(fs::is_directory(QEL::GetWriteFolder()));
    EXPECT_EQ(QEL::GetAppName(), "test_foundation");

    // A new company name changes nothing until InitFilePaths or MakeWritePath rebuilds the path;
    // each '.' and '/' in it then becomes '_', so "My Co./Games" gives "My Co__Games".
    QEL::SetCompanyFolderName("My Co./Games");
    EXPECT_EQ(QEL::GetWriteFolder(), apps + "test_foundation/"); // only the next build takes it
    QEL::InitFilePaths();
    EXPECT_EQ(QEL::GetWriteFolder(), apps + "My Co__Games/test_foundation/");

    // The name is cut to its first 30 characters, "A company name that is far too", which also
    // drops the tab and '*' past that point.
    QEL::SetCompanyFolderName("A company name that is far too long\t*");
    QEL::MakeWritePath();
    EXPECT_EQ(QEL::GetWriteFolder(), apps + "A company name that is far too/test_foundation/");
    const std::string saved = QEL::GetWriteFolder();

    // Unlike the company name, the app name takes effect at once: the folder is made, a media
    // subfolder is created and the current folder becomes "media/".
    QEL::SetAppFolderName("demo.2");
    EXPECT_EQ(QEL::GetWriteFolder(), saved + "demo_2/");
    EXPECT_EQ(QEL::GetCurrentFolder(), "media/");
    EXPECT_TRUE(fs::is_directory(saved + "demo_2/media"));
    EXPECT_EQ(QEL::GetAppName(), "demo_2");

    // The folder form and the app name differ: '.', ':' and '\\' become '_' in both, but the space
    // and '*' are dropped only from the folder name.
    QEL::SetAppFolderName("a.b:c Space\\Race*");
    EXPECT_EQ(QEL::GetWriteFolder(), saved + "a_b_cSpace_Race/");
    EXPECT_EQ(QEL::GetAppName(), "a_b_c Space_Race*");

    // An empty name is rejected with a reported error and leaves the write folder as it was.
    QEL::SetAppFolderName("");
    EXPECT_EQ(TakeErrors(),
              std::vector<std::string>{"Failed to set app name, must have a length greater than 0."});
    EXPECT_EQ(QEL::GetWriteFolder(), saved + "a_b_cSpace_Race/");

    // Restoring returns to the company-level folder without the app part, yet the app name set
    // earlier is still reported.
    QEL::RestoreWritePath();
    EXPECT_EQ(QEL::GetWriteFolder(), saved);
    QEL::Utf8String name;
    QEL::CopyAppName(name);
    EXPECT_STREQ(name.GetText(), "a_b_c Space_Race*");
}

TEST_F(Folders, ReadFolderIsTheSetFolderWithATrailingSeparator) {
    EXPECT_EQ(QEL::GetReadFolder().back(), '/');
    EXPECT_TRUE(fs::is_directory(QEL::GetReadFolder()));
    EXPECT_NE(QEL::GetReadFolder(), QEL::GetWriteFolder());
}

// The shipped file lives only in the read folder; writing puts a copy with "\r\n" line endings in
// the write folder, reads prefer that copy, and deleting it makes the shipped file visible again.
TEST_F(Folders, ReadingLooksInTheWriteFolderFirst) {
    ASSERT_TRUE(WriteFile(InRead("media/level.txt"), "shipped"));
    QEL::SetFolder("media");
    EXPECT_EQ(ReadAll("level.txt"), "shipped");
    WriteLine("level.txt", "saved");
    EXPECT_EQ(ReadFile(InWrite("media/level.txt")), "saved\r\n");
    EXPECT_EQ(ReadFile(InRead("media/level.txt")), "shipped");
    EXPECT_EQ(ReadAll("level.txt"), "saved");
    QEL::DeleteFile("level.txt");
    EXPECT_EQ(ReadAll("level.txt"), "shipped");
    EXPECT_TRUE(TakeErrors().empty());
}

// A leading '/' or '\\' starts at the root instead of the current folder, and '\\' works as a
// separator anywhere.
TEST_F(Folders, ScriptPathForms) {
    ASSERT_TRUE(WriteFile(InRead("root.txt"), "root"));
    ASSERT_TRUE(WriteFile(InRead("media/sub/x.txt"), "sub"));
    QEL::SetFolder("media");
    EXPECT_EQ(ReadAll("/root.txt"), "root");
    EXPECT_EQ(ReadAll("sub\\x.txt"), "sub");
    EXPECT_EQ(ReadAll("sub/x.txt"), "sub");
    EXPECT_EQ(ReadAll("\\root.txt"), "root");

    WriteLine("/top.txt", "t");
    EXPECT_TRUE(fs::exists(InWrite("top.txt")));
    WriteLine("new\\deep\\n.txt", "n"); // folders are made on demand
    EXPECT_TRUE(fs::exists(InWrite("media/new/deep/n.txt")));
    EXPECT_TRUE(TakeErrors().empty());
}

// From "media/", "../x.txt" does not reach the root copy of x.txt: the read fails with a reported
// error, the write lands in media/x.txt, and "a\\..\\..\\b.txt" maps to media/b.txt.
TEST_F(Folders, DotDotPathsAreCutToTheirLastComponent) {
    ASSERT_TRUE(WriteFile(InRead("x.txt"), "x"));
    QEL::SetFolder("media");
    EXPECT_EQ(ReadAll("../x.txt"), "<not found>");
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"Could not find file ../x.txt"});
    WriteLine("../../x.txt", "w");
    EXPECT_TRUE(fs::exists(InWrite("media/x.txt")));
    EXPECT_EQ(QEL::MapToWriteFolder("a\\..\\..\\b.txt"), InWrite("media/b.txt"));
}

// For each current folder and each path that tries to climb out, both mapped paths must keep their
// root as a leading prefix after lexical normalisation.
TEST_F(Folders, NoScriptPathReachesOutsideTheRoots) {
    const std::string write = QEL::GetWriteFolder();
    const std::string read = QEL::GetReadFolder();
    for (const char* current : {"", "media"}) {
        // Resetting to the root first makes SetFolder(current) start from a known place, since
        // relative folders are joined onto the current one.
        QEL::SetFolder("");
        QEL::SetFolder(current);
        for (const char* path : {"..", "/..", "./..", "\\..", "x/../..", "../../../../etc/passwd", "/./.."}) {
            for (const auto& [root, mapped] : {std::pair{write, QEL::MapToWriteFolder(path)},
                                               std::pair{read, QEL::MapToReadFolder(path)}}) {
                fs::path normal = fs::path(mapped).lexically_normal();
                fs::path base = fs::path(root).lexically_normal();
                // The roots end in '/', so their last path element is empty; a mismatch stopping
                // at that element still counts as inside the root.
                auto [end, unused] = std::mismatch(base.begin(), base.end(), normal.begin(), normal.end());
                (void)unused;
                EXPECT_TRUE(end == base.end() || end->empty()) << path << " -> " << mapped;
            }
        }
    }
    // A file next to the write folder stays out of reach.
    ASSERT_TRUE(WriteFile(write + "../secret.txt", "secret"));
    // A file written beside the write folder cannot be read through "../", "/.." is not reported
    // as an existing file, and deleting ".." leaves the write folder in place.
    EXPECT_EQ(ReadAll("../secret.txt"), "<not found>");
    EXPECT_FALSE(QEL::GetFileExists("/.."));
    QEL::DeleteFile("..");
    EXPECT_TRUE(fs::exists(write));
}

// The "raw:" prefix takes an absolute system path as is, reading and writing outside both roots,
// and accepts '\\' separators.
TEST_F(Folders, RawPathsAreAbsoluteSystemPaths) {
    const std::string outside = Outside() + "/data/x.txt";
    const std::string raw = "raw:" + outside;
    WriteLine(raw.c_str(), "raw");
    EXPECT_EQ(ReadFile(outside), "raw\r\n");
    EXPECT_EQ(ReadAll(raw.c_str()), "raw");
    std::string backslashed = "raw:" + Outside() + "\\data\\x.txt";
    EXPECT_EQ(ReadAll(backslashed.c_str()), "raw");
    TakeErrors();

    // A relative path after "raw:" fails: reading reports "Could not find file", while opening to
    // write reports that the path must be absolute.
    EXPECT_EQ(ReadAll("raw:x.txt"), "<not found>");
    cFile file;
    EXPECT_FALSE(file.OpenToWrite("raw:x.txt"));
    EXPECT_EQ(TakeErrors(), (std::vector<std::string>{"Could not find file raw:x.txt",
                                                      "Invalid path \"x.txt\", must be absolute"}));
    // A drive form is no absolute path here and is never found for reading.
    EXPECT_FALSE(QEL::GetFileExists("C:/x.txt"));
}

// On success ResolveReadPath returns 1 and replaces the string with the full system path in the
// read folder; on failure it returns 0 and leaves the string untouched.
TEST_F(Folders, ResolveReadPathGivesTheSystemPath) {
    ASSERT_TRUE(WriteFile(InRead("media/bytecode.byc"), "code"));
    QEL::Utf8String path("media/bytecode.byc");
    EXPECT_EQ(QEL::ResolveReadPath(path), 1);
    EXPECT_EQ(std::string(path.GetText()), InRead("media/bytecode.byc"));
    QEL::Utf8String missing("media/none.byc");
    EXPECT_EQ(QEL::ResolveReadPath(missing), 0);
    EXPECT_STREQ(missing.GetText(), "media/none.byc");
    EXPECT_TRUE(TakeErrors().empty()); // the existence tests never report

    // GetFileExists is false for a folder with or without a trailing separator, for an empty path
    // and for a null pointer.
    EXPECT_FALSE(QEL::GetFileExists("media/"));
    EXPECT_FALSE(QEL::GetFileExists("media")); // a folder is not a file
    EXPECT_FALSE(QEL::GetFileExists(""));
    EXPECT_FALSE(QEL::GetFileExists(nullptr));
}

// A path is absolute when it starts with '/' or '\\', with or without the "raw:" prefix; drive
// forms such as "C:/x", a bare "raw:", empty and null are not.
TEST_F(Folders, AbsolutePathRule) {
    struct Case {
        const char* path;
        bool absolute;
    };
    const Case cases[] = {
        {"/data", true},    {"raw:/data", true}, {"\\data", true}, {"raw:\\\\server\\share", true},
        {"//server", true}, {"data/x", false},   {"C:", false},    {"C:/x", false},
        {"raw:", false},    {"", false},         {nullptr, false}, {"raw:x.txt", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QEL::IsAbsolutePath(c.path), c.absolute) << (c.path ? c.path : "(null)");
    }
}

// Each row gives the starting folder, the SetFolder argument, the expected result and the folder
// after the call; a rejected call returns 0 and keeps the old folder.
TEST_F(Folders, SetFolderMovesTheCurrentFolder) {
    struct Case {
        const char* from;
        const char* text;
        int result;
        const char* current;
    };
    const Case cases[] = {
        {"media/", "/sub\\dir\\", 1, "sub/dir/"},
        {"media/", "sub", 1, "media/sub/"},
        {"sub/dir/", "..", 1, "sub/"},
        {"sub/", "..", 1, ""},
        {"", "..", 1, ""},
        {"media/", "", 1, ""},
        {"media/", "/", 1, ""},
        {"media/", "a..b", 0, "media/"},
        {"media/", "../x", 0, "media/"},
        {"media/", "C:/x", 0, "media/"},
    };
    for (const Case& c : cases) {
        // Each row starts from the root and then moves to its own starting folder, so rows do not
        // depend on each other.
        QEL::SetFolder("");
        if (*c.from) QEL::SetFolder(c.from);
        ASSERT_EQ(QEL::GetCurrentFolder(), c.from);
        EXPECT_EQ(QEL::SetFolder(c.text), c.result) << c.text;
        EXPECT_EQ(QEL::GetCurrentFolder(), c.current) << c.text;
    }
    EXPECT_EQ(TakeErrors(),
              (std::vector<std::string>{
                  "Invalid path for SetFolder, must not traverse backwards up the directory tree using ../",
                  "Invalid path for SetFolder, must not traverse backwards up the directory tree using ../",
                  "Invalid path for SetFolder, must be a relative path"}));
}

// Everything up to the last separator is created as folders; the part after it is taken as a file
// name and not made, so a trailing separator creates every component.
TEST_F(Folders, CreatePathRecursive) {
    const std::string base = Outside();
    EXPECT_EQ(QEL::CreatePathRecursive((base + "/a/b/c.txt").c_str()), 1);
    EXPECT_TRUE(fs::is_directory(base + "/a/b"));
    EXPECT_FALSE(fs::exists(base + "/a/b/c.txt"));
    EXPECT_EQ(QEL::CreatePathRecursive((base + "\\w\\v\\").c_str()), 1);
    EXPECT_TRUE(fs::is_directory(base + "/w/v"));
    // An empty path returns 0 without reporting an error.
    EXPECT_EQ(QEL::CreatePathRecursive(""), 0);
    EXPECT_TRUE(TakeErrors().empty());

    // An empty folder name between "//" fails with an error, but the folders before it have
    // already been made, as the check on "d" shows.
    EXPECT_EQ(QEL::CreatePathRecursive((base + "/d//e/").c_str()), 0);
    EXPECT_TRUE(fs::is_directory(base + "/d"));
    ASSERT_TRUE(WriteFile(base + "/file", "f"));
    EXPECT_EQ(QEL::CreatePathRecursive((base + "/file/x/").c_str()), 0);
    EXPECT_EQ(QEL::CreatePathRecursive("relative/x/"), 0);
    EXPECT_EQ(
        TakeErrors(),
        (std::vector<std::string>{
            "Invalid path \"" + base + "/d//e/\", folder names must have at least one character",
            "Failed to create path \"" + base + "/file/x\", the app may not have permission to create it",
            "Invalid path \"relative/x/\", must be absolute"}));
}

// Writing a file and changing the current folder both mark the folder listing stale; only
// RebuildFolderListing clears the mark.
TEST_F(Folders, WritesMarkTheListingStale) {
    QEL::RebuildFolderListing();
    EXPECT_FALSE(QEL::IsFolderListingStale());
    WriteLine("new.txt", "x");
    EXPECT_TRUE(QEL::IsFolderListingStale());
    QEL::RebuildFolderListing();
    QEL::SetFolder("media");
    EXPECT_TRUE(QEL::IsFolderListingStale());
}

} // namespace
