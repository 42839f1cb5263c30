// The first command's headless run, with stand-ins for the build, Xvfb and the player: the last
// frame reaches the caller's folder only when the run succeeds, with the mode the caller's umask
// gives, and a failed run keeps the frame an earlier run left there.
#include "support/child_process.h"
#include "support/fake_program.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class RunExampleScript : public testing::Test {
protected:
    void SetUp() override {
        const fs::path source = QEL_SOURCE_DIR;
        fs::create_directories(root_ / "scripts");
        fs::copy_file(source / "scripts/run-example.sh", root_ / "scripts/run-example.sh");
        fs::copy_file(source / "scripts/env.sh", root_ / "scripts/env.sh");
        const std::string args = dir_ / "args.txt";
        ASSERT_TRUE(QELTest::WriteFakeProgram(root_ / "scripts/install-deps.sh", args, "exit 0\n"));
        ASSERT_TRUE(QELTest::WriteFakeProgram(bin_ / "cmake", args, "exit 0\n"));
        // Xvfb's wrapper runs the command after its options.
        ASSERT_TRUE(QELTest::WriteFakeProgram(bin_ / "xvfb-run", args,
                                              "while [ \"$1\" != ./qelplayer ]; do shift; done\n"
                                              "exec \"$@\"\n"));
        // The player writes a frame to the path on the second line of its snapshot file (after
        // "raw:") and then succeeds or fails as the test says.
        fs::create_directories(root_ / "build/release/examples");
        ASSERT_TRUE(QELTest::WriteFile(root_ / "build/release/examples/bricks.byc", "bytecode"));
        ASSERT_TRUE(QELTest::WriteFakeProgram(root_ / "build/release/app/qelplayer", args,
                                              "shot=$(sed -n 2p media/snapshot.txt)\n"
                                              "printf new > \"${shot#raw:}\"\n"
                                              "exit $(cat '" +
                                                  dir_ / "player-status" + "')\n"));
        fs::create_directories(caller_);
    }

    // Runs the script from the caller's folder with the given player status and umask; the
    // script's status.
    int Run(int playerStatus, const std::string& umask = "022") {
        EXPECT_TRUE(QELTest::WriteFile(dir_ / "player-status", std::to_string(playerStatus)));
        std::vector<std::string> env = QELTest::OwnHomeEnvironment(dir_ / "home", "");
        for (std::string& entry : env) {
            if (entry.rfind("PATH=", 0) == 0) entry = "PATH=" + bin_.string() + ":" + entry.substr(5);
        }
        QELTest::ChildProcess child({"/bin/sh", "-c", "umask \"$2\" && cd \"$0\" && exec bash \"$1\"",
                                     caller_.string(), (root_ / "scripts/run-example.sh").string(), umask},
                                    env, dir_ / "script-output.txt");
        int status = -1;
        EXPECT_TRUE(child.Started() && child.WaitExit(120000, status)) << child.Output();
        return status;
    }

    QELTest::TempDir dir_;
    fs::path root_ = dir_ / "checkout";
    fs::path bin_ = dir_ / "bin";
    fs::path caller_ = dir_ / "caller";
};

TEST_F(RunExampleScript, TheFrameReplacesAnEarlierOneOnlyWhenTheRunSucceeds) {
    const fs::path shot = caller_ / "qel-bricks.png";
    ASSERT_TRUE(QELTest::WriteFile(shot, "old"));
    EXPECT_NE(Run(1), 0);
    EXPECT_EQ(QELTest::ReadFile(shot), "old");
    EXPECT_EQ(Run(0), 0);
    EXPECT_EQ(QELTest::ReadFile(shot), "new");
    // Nothing else is left in the caller's folder.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(caller_)) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"qel-bricks.png"});
}

// The frame is the caller's file like any other it makes: its mode is what the caller's umask gives.
TEST_F(RunExampleScript, TheFrameTakesTheModeOfTheCallersUmask) {
    const fs::path shot = caller_ / "qel-bricks.png";
    struct Case {
        const char* umask;
        fs::perms mode;
    } cases[] = {{"022", fs::perms(0644)},
                 {"027", fs::perms(0640)},
                 {"077", fs::perms(0600)},
                 {"002", fs::perms(0664)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.umask);
        EXPECT_EQ(Run(0, c.umask), 0);
        EXPECT_EQ(fs::status(shot).permissions() & fs::perms::all, c.mode);
    }
}

} // namespace
