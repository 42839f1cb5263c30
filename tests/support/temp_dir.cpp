/*
 * Scratch folders for tests and whole-file helpers. The constructor makes a unique folder with
 * mkdtemp, and the destructor removes it with everything inside, ignoring errors.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace QELTest {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/qeltest-XXXXXX";
    // mkdtemp needs a writable, NUL-terminated buffer, since it replaces the trailing XXXXXX in
    // place.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::error_code ec;
    // A failure to create the folders is ignored here. It surfaces as the stream failing to open
    // below, which makes the result false.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // For a file that cannot be opened, nothing is inserted, so the result is the empty string.
    s << in.rdbuf();
    return s.str();
}

} // namespace QELTest
