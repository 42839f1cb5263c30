// The folder commands and the folder listing merged from the read and the write folder.
#include "commands/command_handlers.h"

#include "foundation/file_test_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using QELTest::FilesTest;
using QELTest::Take;
using QELTest::WriteFile;

using FolderCommands = FilesTest;
namespace fs = std::filesystem;

// The names a first/next walk returns, at most 100.
std::vector<std::string> Walk(char* (*first)(int), char* (*next)(), int mode) {
    std::vector<std::string> names;
    // A walk ends at the first empty name, which is how both first and next commands signal the
    // end. The cap of 100 stops a walk that never returns empty.
    for (std::string name = Take(first(mode)); !name.empty() && names.size() < 100; name = Take(next())) {
        names.push_back(name);
    }
    return names;
}

std::vector<std::string> WalkFiles(int mode) {
    return Walk(QEL::GETFIRSTFILE_S_L, QEL::GETNEXTFILE_S_0, mode);
}

std::vector<std::string> WalkFolders(int mode) {
    return Walk(QEL::GETFIRSTFOLDER_S_L, QEL::GETNEXTFOLDER_S_0, mode);
}

TEST_F(FolderCommands, TheListingMergesBothFolders) {
    ASSERT_TRUE(WriteFile(InRead("media/a.txt"), "r"));
    ASSERT_TRUE(WriteFile(InWrite("media/a.txt"), "w"));
    ASSERT_TRUE(WriteFile(InWrite("media/b.txt"), "w"));
    fs::create_directories(InRead("media/shipped"));
    fs::create_directories(InRead("media/both"));
    fs::create_directories(InWrite("media/both"));
    fs::create_directories(InWrite("media/saves"));
    // The counts and walks below are taken inside the current folder set here.
    EXPECT_EQ(QEL::SETFOLDER_L_S("media"), 1);

    // With no argument the listing merges both roots. Mode 0 covers only the read folder and mode
    // 1 only the write folder. A name present in both, like a.txt, counts once.
    EXPECT_EQ(QEL::GETFILECOUNT_L_0(), 2);
    EXPECT_EQ(QEL::GETFILECOUNT_L_L(0), 1);
    EXPECT_EQ(QEL::GETFILECOUNT_L_L(1), 2);
    // The walk order is the listing's own, not alphabetical. Here names only in the write folder
    // come first, and a name in both roots comes last.
    EXPECT_EQ(WalkFiles(2), (std::vector<std::string>{"b.txt", "a.txt"}));
    EXPECT_EQ(WalkFiles(0), (std::vector<std::string>{"a.txt"}));
    EXPECT_EQ(Take(QEL::GETFIRSTFILE_S_0()), "b.txt");

    EXPECT_EQ(QEL::GETFOLDERCOUNT_L_0(), 3);
    EXPECT_EQ(QEL::GETFOLDERCOUNT_L_L(0), 2);
    EXPECT_EQ(QEL::GETFOLDERCOUNT_L_L(1), 2);
    EXPECT_EQ(WalkFolders(2), (std::vector<std::string>{"saves", "shipped", "both"}));
    EXPECT_EQ(WalkFolders(1), (std::vector<std::string>{"saves", "both"}));
    EXPECT_EQ(Take(QEL::GETFIRSTFOLDER_S_0()), "saves");
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(FolderCommands, WalksEndQuietly) {
    // Before any first command, a next command returns empty text.
    EXPECT_EQ(Take(QEL::GETNEXTFILE_S_0()), ""); // before any first command
    EXPECT_EQ(Take(QEL::GETNEXTFOLDER_S_0()), "");
    ASSERT_TRUE(WriteFile(InWrite("only.txt"), "x"));
    EXPECT_EQ(Take(QEL::GETFIRSTFILE_S_L(1)), "only.txt");
    EXPECT_EQ(Take(QEL::GETNEXTFILE_S_0()), "");
    EXPECT_EQ(Take(QEL::GETNEXTFILE_S_0()), "");
    // When the chosen root holds nothing, the first command returns empty text at once.
    EXPECT_EQ(Take(QEL::GETFIRSTFILE_S_L(0)), ""); // nothing in the read folder
    EXPECT_EQ(Take(QEL::GETFIRSTFOLDER_S_0()), "");
}

TEST_F(FolderCommands, AWriteMakesTheNextCountSeeItButNotARunningWalk) {
    ASSERT_TRUE(WriteFile(InWrite("a.txt"), "x"));
    ASSERT_TRUE(WriteFile(InWrite("b.txt"), "x"));
    EXPECT_EQ(QEL::GETFILECOUNT_L_0(), 2);
    EXPECT_EQ(Take(QEL::GETFIRSTFILE_S_0()), "b.txt");
    // Writing through the file table marks the listing stale, but the walk already under way keeps
    // its old entries and never shows c.txt.
    int id = QEL::OPENTOWRITE_L_S("c.txt");
    QEL::CLOSEFILE_0_L(id);
    EXPECT_EQ(Take(QEL::GETNEXTFILE_S_0()), "a.txt");
    EXPECT_EQ(Take(QEL::GETNEXTFILE_S_0()), "");
    // The next count rebuilds the listing, sees 3 files, and ends the old walk.
    EXPECT_EQ(QEL::GETFILECOUNT_L_0(), 3);
    EXPECT_EQ(Take(QEL::GETNEXTFILE_S_0()), ""); // the rebuild ended the walk
    QEL::DELETEFILE_0_S("a.txt");
    // DELETEFILE also makes the next count rebuild, so the count drops back to 2.
    EXPECT_EQ(QEL::GETFILECOUNT_L_0(), 2);
}

TEST_F(FolderCommands, NamesComeBackAsUtf8) {
    ASSERT_TRUE(WriteFile(InWrite("caf\xC3\xA9.txt"), "x"));
    ASSERT_TRUE(WriteFile(InWrite("latin\xE9.txt"), "x")); // not UTF-8 on disk
    // A name that is not valid UTF-8 on disk comes back converted to UTF-8.
    EXPECT_EQ(WalkFiles(2), (std::vector<std::string>{"latin\xC3\xA9.txt", "caf\xC3\xA9.txt"}));
}

TEST_F(FolderCommands, MakeFolder) {
    QEL::SETFOLDER_L_S("media");
    EXPECT_EQ(QEL::MAKEFOLDER_L_S("levels"), 1);
    EXPECT_TRUE(fs::is_directory(InWrite("media/levels")));
    EXPECT_EQ(QEL::MAKEFOLDER_L_S(""), 0);
    // Slashes, a colon and any "..", even inside a name, are refused with the same message.
    for (const char* bad : {"a/b", "a\\b", "c:", "..", "x..y"}) EXPECT_EQ(QEL::MAKEFOLDER_L_S(bad), 0) << bad;
    EXPECT_EQ(
        TakeErrors(),
        std::vector<std::string>(
            5, "Invalid folder name for MakeFolder, it must not contain the special characters / : \\ .."));
    const std::string raw = "raw:" + Outside() + "/x/y";
    // A raw path creates every missing level, here both x and y.
    EXPECT_EQ(QEL::MAKEFOLDER_L_S(raw.c_str()), 1);
    EXPECT_TRUE(fs::is_directory(Outside() + "/x/y"));

    ASSERT_TRUE(WriteFile(InWrite("media/taken"), "file"));
    EXPECT_EQ(QEL::MAKEFOLDER_L_S("taken"), 1); // something is there already: counts as present
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(FolderCommands, DeleteFolderRemovesOnlyEmptyWriteFolders) {
    fs::create_directories(InWrite("empty"));
    fs::create_directories(InWrite("full"));
    fs::create_directories(InRead("shipped"));
    ASSERT_TRUE(WriteFile(InWrite("full/f.txt"), "x"));
    QEL::DELETEFOLDER_0_S("empty");
    QEL::DELETEFOLDER_0_S("full");
    QEL::DELETEFOLDER_0_S("shipped");
    QEL::DELETEFOLDER_0_S("missing");
    // None of these calls reports anything. Only the empty write folder is removed; the full
    // folder, the folder only in the read root and the missing one are left as they are.
    EXPECT_TRUE(TakeErrors().empty());
    EXPECT_FALSE(fs::exists(InWrite("empty")));
    EXPECT_TRUE(fs::exists(InWrite("full/f.txt")));
    EXPECT_TRUE(fs::exists(InRead("shipped")));

    // A name containing a slash or ".." is refused with a report.
    QEL::DELETEFOLDER_0_S("../full");
    EXPECT_EQ(TakeErrors(),
              std::vector<std::string>{"Invalid folder name for DeleteFolder, it must not contain the "
                                       "special characters / : \\ .."});
    fs::create_directories(Outside() + "/gone");
    // A raw path removes a folder outside both roots.
    QEL::DELETEFOLDER_0_S(("raw:" + Outside() + "/gone").c_str());
    EXPECT_FALSE(fs::exists(Outside() + "/gone"));
}

TEST_F(FolderCommands, CurrentFolderAndRoots) {
    QEL::SETFOLDER_L_S("media");
    EXPECT_EQ(QEL::SETFOLDER_L_S("sub"), 1);
    // The folder is given relative to the roots with a trailing slash, and GETCURRENTDIR returns
    // the same text.
    EXPECT_EQ(Take(QEL::GETFOLDER_S_0()), "media/sub/");
    EXPECT_EQ(Take(QEL::GETCURRENTDIR_S_0()), "media/sub/");
    // A bare ".." goes up one level, while ".." followed by a name is refused and returns 0.
    EXPECT_EQ(QEL::SETCURRENTDIR_L_S(".."), 1);
    EXPECT_EQ(Take(QEL::GETFOLDER_S_0()), "media/");
    EXPECT_EQ(QEL::SETCURRENTDIR_L_S("../x"), 0);
    TakeErrors();
    EXPECT_EQ(Take(QEL::GETREADPATH_S_0()), QEL::GetReadFolder());
    EXPECT_EQ(Take(QEL::GETWRITEPATH_S_0()), QEL::GetWriteFolder());
    // The command and GetWriteFolder still agree after SETRAWWRITEPATH, because both are read
    // afterwards.
    QEL::SETRAWWRITEPATH_0_S("/tmp");
    EXPECT_EQ(Take(QEL::GETWRITEPATH_S_0()), QEL::GetWriteFolder());
}

TEST_F(FolderCommands, ThereAreNoDriveLettersHere) {
    // Here the drive count is 0, and every index, in range or not, gives empty text.
    EXPECT_EQ(QEL::COUNTWINDOWSDRIVES_L_0(), 0);
    for (int index : {-1, 0, 1, 26}) EXPECT_EQ(Take(QEL::GETWINDOWSDRIVE_S_L(index)), "") << index;
}

} // namespace
