#pragma once
// Programs that tests start as child processes: standard output goes to /dev/null and standard
// error to a file the test can read. Every wait is bounded; a child still running when its object
// goes is killed.

#include <sys/types.h>

#include <string>
#include <vector>

namespace QELTest {

// Starts words[0] from PATH with the other words as arguments and env as its environment (this
// process's when null), standard error written to stderrPath; -1 when it cannot start.
pid_t SpawnProgram(const std::vector<std::string>& words, const std::vector<std::string>* env,
                   const std::string& stderrPath);

// This process's environment with HOME and the XDG data and runtime folders moved into home
// (the folders are made here), no Wayland display, and DISPLAY as given (none when empty).
std::vector<std::string> OwnHomeEnvironment(const std::string& home, const std::string& display);

// The running executable's path (for tests that run one of their own cases in a child); empty
// when it cannot be read.
std::string SelfExecutablePath();

class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& words, const std::vector<std::string>& env,
                 const std::string& stderrPath);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    // Waits for the exit; true with the exit status (128 + signal when killed) when the child
    // ended within the time.
    bool WaitExit(int timeoutMs, int& status);
    bool Running();
    void Signal(int signal);
    // Standard error so far, and whether it shows the text within the time.
    std::string Output() const;
    bool OutputHas(const std::string& text, int timeoutMs) const;

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    std::string stderrPath_;
};

} // namespace QELTest
