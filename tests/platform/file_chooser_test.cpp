/*
 * Runs ShowOpenFileChooser against scripts named zenity or kdialog in a folder that is the whole
 * PATH. Each script writes its arguments, one per line, to args.txt and then runs the body the
 * test gives it. Tests set or clear DISPLAY and WAYLAND_DISPLAY to decide whether a dialog is
 * tried at all. They then check the FileChooserOutcome (chosen, path, errorCode) and the exact
 * argument vector the dialog saw.
 */
#include "platform/file_chooser.h"

#include "support/fake_program.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using QELTest::ScopedEnv;

// A stand-in dialog program on PATH: records its arguments, then behaves as the script says.
void InstallFakeDialog(const QELTest::TempDir& dir, const std::string& name, const std::string& body) {
    // An ASSERT inside a void helper ends only this helper, not the calling test.
    ASSERT_TRUE(QELTest::WriteFakeProgram(dir / ("bin/" + name), dir / "args.txt", body));
}

TEST(PlatformFileChooser, WithoutADisplayNothingIsChosenAtOnce) {
    QELTest::TempDir dir;
    InstallFakeDialog(dir, "zenity", "echo /etc/hostname\n");
    std::string path = dir / "bin";
    ScopedEnv pathEnv("PATH", path.c_str());
    // With neither display variable set, no dialog is started, and errorCode is 0, the same as for
    // a cancel.
    ScopedEnv display("DISPLAY", nullptr);
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    QEL::FileChooserOutcome outcome = QEL::ShowOpenFileChooser("File", "*.png");
    EXPECT_FALSE(outcome.chosen);
    EXPECT_EQ(outcome.errorCode, 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "args.txt")); // the program never ran
}

TEST(PlatformFileChooser, WithoutADialogProgramNothingIsChosen) {
    QELTest::TempDir dir;
    std::filesystem::create_directories(dir / "bin");
    std::string path = dir / "bin";
    ScopedEnv pathEnv("PATH", path.c_str());
    // A display is set but bin holds no dialog program, so nothing runs, and errorCode still stays
    // 0.
    ScopedEnv display("DISPLAY", ":77");
    QEL::FileChooserOutcome outcome = QEL::ShowOpenFileChooser("File", "*.png");
    EXPECT_FALSE(outcome.chosen);
    EXPECT_EQ(outcome.errorCode, 0);
}

TEST(PlatformFileChooser, ZenityGetsAnArgumentVectorAndItsAnswerIsTaken) {
    QELTest::TempDir dir;
    // The path and the filter hold shell syntax that must reach the dialog and come back as
    // literal text.
    ASSERT_TRUE(QELTest::WriteFile(dir / "pics/cat $(x).png", "png"));
    InstallFakeDialog(dir, "zenity", "printf '%s\\n' '" + dir.Path() + "/pics/cat $(x).png'\n");
    std::string path = dir / "bin";
    ScopedEnv pathEnv("PATH", path.c_str());
    ScopedEnv display("DISPLAY", ":77");
    // The filter is split at semicolons, trimmed and joined with single spaces after the label.
    // The title is always Open File, whatever label is given.
    QEL::FileChooserOutcome outcome = QEL::ShowOpenFileChooser("File", "*.png;*.jpg; $(touch pwned)");
    ASSERT_TRUE(outcome.chosen);
    EXPECT_EQ(outcome.path, dir / "pics/cat $(x).png");
    EXPECT_EQ(QELTest::ReadFile(dir / "args.txt"),
              "--file-selection\n--title=Open File\n--file-filter=File | *.png *.jpg $(touch pwned)\n");
    // No file named pwned means nothing evaluated the $(...) in the filter.
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST(PlatformFileChooser, KdialogIsTheSecondChoiceAndAllFilesIsStar) {
    QELTest::TempDir dir;
    ASSERT_TRUE(QELTest::WriteFile(dir / "a.txt", "a"));
    InstallFakeDialog(dir, "kdialog", "echo " + dir.Path() + "/a.txt\n");
    std::string path = dir / "bin";
    ScopedEnv pathEnv("PATH", path.c_str());
    ScopedEnv display("DISPLAY", nullptr);
    // Only WAYLAND_DISPLAY is set and no zenity exists, so kdialog is used. It starts in HOME, and
    // the filter *.* is passed as * with the label after a bar.
    ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0");
    ScopedEnv home("HOME", dir.Path().c_str());
    QEL::FileChooserOutcome outcome = QEL::ShowOpenFileChooser("All Files", "*.*");
    ASSERT_TRUE(outcome.chosen);
    EXPECT_EQ(outcome.path, dir / "a.txt");
    EXPECT_EQ(QELTest::ReadFile(dir / "args.txt"),
              "--title\nOpen File\n--getopenfilename\n" + dir.Path() + "\n*|All Files\n");
}

TEST(PlatformFileChooser, CancelFailureAndMissingFile) {
    struct Case {
        const char* body;
        int errorCode;
    };
    // Exit 1 is a cancel and reports 0, while any other exit code is passed through. A printed
    // path that does not exist is not chosen. A process killed by a signal reports 128 plus the
    // signal number, here 137.
    const Case cases[] = {
        {"exit 1\n", 0},                 // a plain cancel
        {"exit 5\n", 5},                 // the dialog failed
        {"echo /no/such/file.png\n", 0}, // only an existing file counts
        {"kill -9 $$\n", 128 + 9},       // killed
    };
    for (const Case& c : cases) {
        QELTest::TempDir dir;
        InstallFakeDialog(dir, "zenity", c.body);
        std::string path = dir / "bin";
        ScopedEnv pathEnv("PATH", path.c_str());
        ScopedEnv display("DISPLAY", ":77");
        QEL::FileChooserOutcome outcome = QEL::ShowOpenFileChooser("File", "*.png");
        EXPECT_FALSE(outcome.chosen) << c.body;
        EXPECT_EQ(outcome.errorCode, c.errorCode) << c.body;
    }
}

} // namespace
