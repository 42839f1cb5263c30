#pragma once
// The keyboard focus, the pointer, the modifier state and the screen are one per X display: tests
// that use them (xdotool, cursor warps, focus changes, pixels read from the server) take this lock
// so that such suites run outside CTest take turns. Under CTest they also run alone (see
// QEL_DISPLAY_EXCLUSIVE_TESTS in tests/CMakeLists.txt), as any test that shows a window takes
// the focus.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace QELTest {

class DisplayInputLock {
public:
    DisplayInputLock() = default;
    DisplayInputLock(const DisplayInputLock&) = delete;
    DisplayInputLock& operator=(const DisplayInputLock&) = delete;
    ~DisplayInputLock() { Release(); }

    // An exclusive lock per display, waited for at most 60 seconds.
    bool Acquire() {
        const char* display = std::getenv("DISPLAY");
        std::string name = std::string("/tmp/qel-test-input-") + (display ? display : "") + ".lock";
        fd_ = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0) return false;
        for (int waited = 0; waited < 6000; ++waited) {
            if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    void Release() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

} // namespace QELTest
