#pragma once
// The real player binary in a child process with its own home and its own network namespace, and
// its window seen through the X display. Every wait is bounded; a child still running at the end
// is killed.

#include <sys/types.h>

#include <string>
#include <vector>

namespace QELTest {

class PlayerProcess {
public:
    // home: the child's HOME (its write folder lies below home/data); display: the DISPLAY to
    // give it, empty for none.
    PlayerProcess(const std::string& home, const std::string& display);
    ~PlayerProcess();
    PlayerProcess(const PlayerProcess&) = delete;
    PlayerProcess& operator=(const PlayerProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    // Waits for the exit; true with the exit status when the child ended within the time.
    bool WaitExit(int timeoutMs, int& status);
    bool Running();
    void Signal(int signal);
    // Standard error so far.
    std::string Output() const;

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    std::string logPath_;
};

struct XWindowInfo {
    unsigned long id = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool overrideRedirect = false;
};

// A connection to the test's X display.
class XDisplay {
public:
    XDisplay();
    ~XDisplay();
    bool Open() const { return display_ != nullptr; }
    int ScreenWidth() const;
    int ScreenHeight() const;
    // The top-level window named "QEL" that belongs to the process, within the time.
    bool FindPlayerWindow(pid_t pid, int timeoutMs, XWindowInfo& info);
    // The window's place on the screen and its size.
    bool Geometry(unsigned long id, XWindowInfo& info);
    // What a window manager sends when the user closes the window.
    void RequestClose(unsigned long id);
    void Move(unsigned long id, int x, int y);

private:
    void* display_ = nullptr;
};

// The player's write folder for a child started with this home.
std::string PlayerWriteFolder(const std::string& home);

} // namespace QELTest
