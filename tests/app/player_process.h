#pragma once
// The real player binary in a child process with its own home and its own network namespace, and
// its window seen through the X display. Every wait is bounded; a child still running at the end
// is killed.

#include "support/child_process.h"

#include <sys/types.h>

#include <string>

namespace QELTest {

class PlayerProcess : public ChildProcess {
public:
    // home: the child's HOME (its write folder lies below home/data); display: the DISPLAY to
    // give it, empty for none.
    PlayerProcess(const std::string& home, const std::string& display);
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
    // The top-level window named "QEL" (or, once the IDE-connected player has named it, "Orvalis
    // Player") that belongs to the process, within the time.
    bool FindPlayerWindow(pid_t pid, int timeoutMs, XWindowInfo& info);
    std::string Title(unsigned long id);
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
