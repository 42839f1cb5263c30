// Test main: every test executable runs with HOME, XDG_DATA_HOME, XDG_CONFIG_HOME,
// XDG_CACHE_HOME and XDG_RUNTIME_DIR inside one temporary folder, removed at exit.
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace QELTest {
namespace {
std::unique_ptr<TempDir> g_home;
std::string g_home_path;
} // namespace

const std::string& TestHome() {
    return g_home_path;
}

} // namespace QELTest

int main(int argc, char** argv) {
    using namespace QELTest;
    g_home = std::make_unique<TempDir>();
    g_home_path = g_home->Path();
    std::filesystem::create_directories(g_home_path + "/data");
    std::filesystem::create_directories(g_home_path + "/config");
    std::filesystem::create_directories(g_home_path + "/runtime");
    std::filesystem::permissions(g_home_path + "/runtime", std::filesystem::perms::owner_all);
    setenv("HOME", g_home_path.c_str(), 1);
    setenv("XDG_DATA_HOME", (g_home_path + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (g_home_path + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (g_home_path + "/runtime").c_str(), 1);
    // Mesa finds its shader cache through the password file, not HOME; the test presets point it
    // at one cache in the build folder, shared by all test processes, and a test run by hand gets
    // the temporary one.
    setenv("XDG_CACHE_HOME", (g_home_path + "/cache").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (g_home_path + "/Documents").c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    g_home.reset();
    return result;
}
