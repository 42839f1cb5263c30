#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// Every test runs with its home inside a temporary folder, never the real one.
TEST(TestHome, HomeAndDataFoldersAreTemporary) {
    const std::string home = QELTest::TestHome();
    ASSERT_FALSE(home.empty());
    EXPECT_EQ(std::string(std::getenv("HOME")), home);
    EXPECT_EQ(std::string(std::getenv("XDG_DATA_HOME")), home + "/data");
}
