/*
 * Checks where the platform layer finds the executable, the local app-data folder and the
 * documents folder. XDG variables are followed when absolute, HOME gives the fallbacks, and a
 * missing folder is created. A getter that cannot give a folder returns false and leaves its
 * output string as it was.
 */
#include "platform/paths.h"

#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using QELTest::ScopedEnv;

TEST(PlatformPaths, ExecutablePathIsThisTestProgram) {
    std::string path = QEL::GetExecutablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path[0], '/');
    // Holds only when the test binary is named test_platform.
    EXPECT_EQ(std::filesystem::path(path).filename().string(), "test_platform");
}

TEST(PlatformPaths, LocalAppDataFolderFollowsXdgDataHomeAndIsCreated) {
    QELTest::TempDir dir;
    std::string data = dir / "deep/data/";
    ScopedEnv env("XDG_DATA_HOME", data.c_str());
    std::string folder;
    ASSERT_TRUE(QEL::GetLocalAppDataFolder(folder));
    // The trailing slash is dropped, and the missing parent folders are made too.
    EXPECT_EQ(folder, dir / "deep/data"); // no trailing separator
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST(PlatformPaths, FoldersFallBackToTheHomeFolder) {
    QELTest::TempDir dir;
    ScopedEnv home("HOME", dir.Path().c_str());
    // A relative XDG_DATA_HOME is ignored, so HOME/.local/share is used. An unset
    // XDG_DOCUMENTS_DIR gives HOME/Documents.
    ScopedEnv data("XDG_DATA_HOME", "relative/is/ignored");
    ScopedEnv docs("XDG_DOCUMENTS_DIR", nullptr);
    std::string folder;
    ASSERT_TRUE(QEL::GetLocalAppDataFolder(folder));
    EXPECT_EQ(folder, dir / ".local/share");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    ASSERT_TRUE(QEL::GetDocumentsFolder(folder));
    EXPECT_EQ(folder, dir / "Documents");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST(PlatformPaths, AFileInTheWayMeansNoFolder) {
    QELTest::TempDir dir;
    // A regular file already at the documents path means no folder can be made there.
    ASSERT_TRUE(QELTest::WriteFile(dir / "blocked", "x"));
    std::string blocked = dir / "blocked";
    ScopedEnv env("XDG_DOCUMENTS_DIR", blocked.c_str());
    std::string folder = "unchanged";
    EXPECT_FALSE(QEL::GetDocumentsFolder(folder));
    EXPECT_EQ(folder, "unchanged");
}

} // namespace
