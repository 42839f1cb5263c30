#pragma once
#include <string>

namespace QELTest {

// A folder made with mkdtemp below TMPDIR (or /tmp), removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Writes bytes to a file, making its parent folders; returns false on failure.
bool WriteFile(const std::string& path, const std::string& bytes);
// Reads a whole file; an empty string when it cannot be read.
std::string ReadFile(const std::string& path);

// The folder of the running test's home (set up by the test main).
const std::string& TestHome();

} // namespace QELTest
