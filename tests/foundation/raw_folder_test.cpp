// Raw folders by ID and the file chooser (with a stand-in dialog program on PATH).
#include "commands/command_handlers.h"
#include "foundation/raw_folder.h"

#include "foundation/file_test_fixture.h"
#include "support/fake_program.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using QELTest::FilesTest;
using QELTest::ReadFile;
using QELTest::ScopedEnv;
using QELTest::Take;
using QELTest::WriteFile;

using RawFolders = FilesTest;
namespace fs = std::filesystem;

// Two files and one subfolder are made outside the write area; b.png is written first, yet the
// expected names show the files listed sorted by name, with folders counted apart from files.
TEST_F(RawFolders, ListAnAbsoluteFolder) {
    const std::string folder = Outside() + "/pics";
    ASSERT_TRUE(WriteFile(folder + "/b.png", "b"));
    ASSERT_TRUE(WriteFile(folder + "/a.png", "a"));
    fs::create_directories(folder + "/thumbs");

    // The same folder is opened bare, with a trailing slash and with a "raw:" prefix; each must
    // give an id above 100000 and the same listing.
    for (const std::string& path : {folder, folder + "/", "raw:" + folder}) {
        int id = QEL::OPENRAWFOLDER_L_S(path.c_str());
        ASSERT_GT(id, 100000) << path;
        EXPECT_EQ(QEL::GETRAWFOLDERNUMFILES_L_L(id), 2);
        EXPECT_EQ(QEL::GETRAWFOLDERNUMFOLDERS_L_L(id), 1);
        EXPECT_EQ(Take(QEL::GETRAWFOLDERFILENAME_S_L_L(id, 0)), "a.png");
        EXPECT_EQ(Take(QEL::GETRAWFOLDERFILENAME_S_L_L(id, 1)), "b.png");
        EXPECT_EQ(Take(QEL::GETRAWFOLDERFOLDERNAME_S_L_L(id, 0)), "thumbs");
        // Index 2 is one past the last file and -1 is below the first; both give an empty name
        // with no error, since TakeErrors is empty at the end.
        EXPECT_EQ(Take(QEL::GETRAWFOLDERFILENAME_S_L_L(id, 2)), "");
        EXPECT_EQ(Take(QEL::GETRAWFOLDERFILENAME_S_L_L(id, -1)), "");
        EXPECT_EQ(Take(QEL::GETRAWFOLDERFOLDERNAME_S_L_L(id, 1)), "");
        QEL::CLOSERAWFOLDER_0_L(id);
        QEL::CLOSERAWFOLDER_0_L(id); // the second close does nothing
    }
    EXPECT_TRUE(TakeErrors().empty());
}

// An empty folder still opens with a nonzero id and zero counts, while a relative name and a
// missing absolute path both give 0, each adding its own error in call order.
TEST_F(RawFolders, FailuresAndMissingIds) {
    fs::create_directories(Outside() + "/empty");
    int id = QEL::OPENRAWFOLDER_L_S((Outside() + "/empty").c_str());
    ASSERT_NE(id, 0);
    EXPECT_EQ(QEL::GETRAWFOLDERNUMFILES_L_L(id), 0);
    EXPECT_EQ(QEL::GETRAWFOLDERNUMFOLDERS_L_L(id), 0);
    EXPECT_EQ(QEL::OPENRAWFOLDER_L_S("Windows"), 0);
    const std::string missing = Outside() + "/missing";
    EXPECT_EQ(QEL::OPENRAWFOLDER_L_S(missing.c_str()), 0);
    // Id 5 was never returned by OPENRAWFOLDER_L_S, so both lookups give 0 or an empty name and
    // each reports "Folder 5 does not exist".
    EXPECT_EQ(QEL::GETRAWFOLDERNUMFILES_L_L(5), 0);
    EXPECT_EQ(Take(QEL::GETRAWFOLDERFOLDERNAME_S_L_L(5, 0)), "");
    EXPECT_EQ(TakeErrors(),
              (std::vector<std::string>{"Failed to open folder \"Windows\", it must be an absolute path",
                                        "Failed to find files in folder \"" + missing +
                                            "\", the app may not have permission to access it",
                                        "Folder 5 does not exist", "Folder 5 does not exist"}));
}

// A stand-in zenity that records its arguments and runs the given shell lines.
class Chooser : public FilesTest {
protected:
    // The script goes into the temporary bin folder on PATH; it writes its arguments one per line
    // to args.txt, then runs body, so body's echo becomes the chosen path and its exit status the
    // dialog's result.
    void Install(const std::string& body) {
        ASSERT_TRUE(QELTest::WriteFakeProgram(bin_ / "zenity", bin_ / "args.txt", body));
    }
    std::string Args() const { return ReadFile(bin_.Path() + "/args.txt"); }

    QELTest::TempDir bin_;
    // Member order matters: bin_ must be built before path_ so PATH can name its folder, and
    // DISPLAY is set so the chooser finds a display and starts the dialog.
    ScopedEnv path_{"PATH", bin_.Path().c_str()};
    ScopedEnv display_{"DISPLAY", ":77"};
};

// The window hooks below are captureless lambdas, so they count their calls in these globals.
int g_before = 0;
int g_after = 0;

TEST_F(Chooser, AChosenFileIsCopiedIntoTheCurrentFolder) {
    const std::string chosen = Outside() + "/pics/cat.png";
    ASSERT_TRUE(WriteFile(chosen, "meow"));
    Install("echo " + chosen + "\n");
    QEL::SetFolder("media");
    g_before = g_after = 0;
    QEL::SetFileChooserWindowHooks([] { ++g_before; }, [] { ++g_after; });
    // "*.png" appears in the arguments as "File | *.png"; the chosen file is copied into the
    // "media" folder set above, only its bare name is returned, and each hook runs once around the
    // dialog.
    EXPECT_EQ(Take(QEL::CHOOSERAWFILE_S_S("*.png")), "cat.png");
    QEL::SetFileChooserWindowHooks(nullptr, nullptr);
    EXPECT_EQ(g_before, 1);
    EXPECT_EQ(g_after, 1);
    EXPECT_EQ(ReadFile(InWrite("media/cat.png")), "meow"); // the folder was made for it
    EXPECT_EQ(Args(), "--file-selection\n--title=Open File\n--file-filter=File | *.png\n");
    EXPECT_EQ(QEL::GETFILEEXISTS_L_S("cat.png"), 1);
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(Chooser, ModeOneGivesTheFullPathAndCopiesNothing) {
    const std::string chosen = Outside() + "/cat.png";
    ASSERT_TRUE(WriteFile(chosen, "meow"));
    Install("echo " + chosen + "\n");
    // In mode 1 the path the dialog printed is returned as is, and an empty pattern becomes the
    // "All Files | *" filter.
    EXPECT_EQ(Take(QEL::CHOOSERAWFILE_S_S_L("", 1)), chosen);
    EXPECT_FALSE(fs::exists(InWrite("cat.png")));
    EXPECT_EQ(Args(), "--file-selection\n--title=Open File\n--file-filter=All Files | *\n");
}

TEST_F(Chooser, CancelIsQuietAndAFailureIsAWarning) {
    // Exit status 1 is read as a cancel and raises no warning; status 5 also gives an empty
    // result, but adds a warning that carries the status.
    Install("exit 1\n");
    EXPECT_EQ(Take(QEL::CHOOSERAWFILE_S_S("*.png")), "");
    EXPECT_TRUE(Warnings().empty());
    Install("exit 5\n");
    EXPECT_EQ(Take(QEL::CHOOSERAWFILE_S_S("*.png")), "");
    EXPECT_EQ(Warnings(), std::vector<std::string>{"Open File Dialog Error: 5"});
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(Chooser, ThePatternIsCutTo90Bytes) {
    Install("exit 1\n");
    // "*.ext;" is repeated until the pattern reaches 120 bytes (20 copies). The chooser keeps the
    // first 90 bytes, which is 15 copies. The expected filter shows those 15 patterns separated by
    // single spaces, with no separator after the last.
    std::string pattern;
    while (pattern.size() < 120) pattern += "*.ext;";
    Take(QEL::CHOOSERAWFILE_S_S(pattern.c_str()));
    std::string expected;
    for (int i = 0; i < 15; ++i) expected += std::string(i ? " " : "") + "*.ext"; // 15 x 6 = 90 bytes
    EXPECT_EQ(Args(), "--file-selection\n--title=Open File\n--file-filter=File | " + expected + "\n");
}

// With both DISPLAY and WAYLAND_DISPLAY unset, the call returns empty at once; args.txt is never
// written, so the dialog was not started, and no warning is raised.
TEST_F(Chooser, WithoutADisplayNothingIsChosenAtOnce) {
    Install("echo /etc/hostname\n");
    ScopedEnv noDisplay("DISPLAY", nullptr);
    ScopedEnv noWayland("WAYLAND_DISPLAY", nullptr);
    EXPECT_EQ(Take(QEL::CHOOSERAWFILE_S_S("")), "");
    EXPECT_FALSE(fs::exists(bin_.Path() + "/args.txt"));
    EXPECT_TRUE(Warnings().empty());
}

} // namespace
