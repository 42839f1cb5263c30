#pragma once
// Other programs: finding them on PATH, starting them with an argument vector (never through a
// shell), watching and ending the ones this player started, and handing a file or an address to
// the desktop's opener (xdg-open).

#include <string>
#include <vector>

namespace QEL {

// The program's path in one of the absolute folders of $PATH; empty when not installed.
std::string FindProgramInPath(const std::string& name);

// A command line split by the Windows rules: spaces and tabs separate arguments, double quotes
// group (2n backslashes before a quote give n and the quote groups; 2n + 1 give n and a literal
// quote; other backslashes are literal).
std::vector<std::string> SplitCommandLine(const std::string& line);

// Starts program (a path; a name without '/' is looked up on PATH) with argv as its arguments
// (argv[0] included). The child keeps standard input, output and error; every other descriptor
// is closed in it. The child's process ID, or 0 when it could not start.
int StartChildProcess(const std::string& program, const std::vector<std::string>& argv);

// True while a child this player started runs. A process it did not start is looked at without
// being touched; IDs of 0 or less never reach the system.
bool IsProcessRunning(int pid);

// Ends a child this player started (SIGKILL) and reaps it; anything else is left alone.
void KillChildProcess(int pid);

// Hands the text to xdg-open as its one argument; false when no opener is installed or it could
// not start. The opener is reaped later, without waiting for it.
bool OpenWithDesktop(const std::string& target);

} // namespace QEL
