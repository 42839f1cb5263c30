/*
 * Starts children with posix_spawnp, using file actions to point their standard output and
 * standard error elsewhere. Each ChildProcess owns one pid, and reaped_ records whether waitpid
 * has already collected it. Once reaped_ is set, the destructor, Signal and Running leave the pid
 * alone, and WaitExit returns false at once. WaitExit and OutputHas both poll until a deadline
 * rather than block.
 */
#include "support/child_process.h"

#include "support/temp_dir.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

// The process's own environment, passed on when no env is given and filtered by
// OwnHomeEnvironment.
extern char** environ;

namespace QELTest {

pid_t SpawnProgram(const std::vector<std::string>& words, const std::vector<std::string>* env,
                   const std::string& stderrPath) {
    // posix_spawnp wants mutable char pointers, so the words are copied and pointed into; the
    // copies must outlive the spawn call.
    std::vector<std::string> copies = words;
    std::vector<char*> argv;
    for (std::string& word : copies) argv.push_back(word.data());
    argv.push_back(nullptr);
    // With a null env this stays empty and envp is not used; environ is passed instead.
    std::vector<std::string> envCopies = env ? *env : std::vector<std::string>();
    std::vector<char*> envp;
    for (std::string& entry : envCopies) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Opened in the child only, truncated on every spawn, so Output shows just this run.
    posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // The pid is reset on failure because posix_spawnp does not promise a value for it then.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env ? envp.data() : environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::vector<std::string> OwnHomeEnvironment(const std::string& home, const std::string& display) {
    std::filesystem::create_directories(home + "/data");
    std::filesystem::create_directories(home + "/runtime");
    // Owner-only access (0700) on the runtime folder.
    std::filesystem::permissions(home + "/runtime", std::filesystem::perms::owner_all);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        bool drop = false;
        // rfind at 0 is a prefix test, and each name includes '=', so a variable such as HOMEPAGE
        // is kept.
        for (const char* name :
             {"HOME=", "XDG_DATA_HOME=", "XDG_RUNTIME_DIR=", "DISPLAY=", "WAYLAND_DISPLAY="})
            drop = drop || entry.rfind(name, 0) == 0;
        if (!drop) env.push_back(entry);
    }
    env.push_back("HOME=" + home);
    env.push_back("XDG_DATA_HOME=" + home + "/data");
    env.push_back("XDG_RUNTIME_DIR=" + home + "/runtime");
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    return env;
}

ChildProcess::ChildProcess(const std::vector<std::string>& words, const std::vector<std::string>& env,
                           const std::string& stderrPath)
    : pid_(SpawnProgram(words, &env, stderrPath)), stderrPath_(stderrPath) {}

ChildProcess::~ChildProcess() {
    // The child is killed, then waited for without a timeout, so it is not left behind as a
    // zombie.
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool ChildProcess::WaitExit(int timeoutMs, int& status) {
    if (pid_ <= 0) return false;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!reaped_) {
        int raw = 0;
        if (waitpid(pid_, &raw, WNOHANG) == pid_) {
            reaped_ = true;
            // A child killed by SIGKILL (9), for example, reports 128 + 9 = 137.
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            return true;
        }
        // The deadline is checked after the first poll, so a timeout of 0 still checks once.
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool ChildProcess::Running() {
    int status;
    // A child that has exited is reaped here, and its status is thrown away; a later WaitExit then
    // returns false.
    return pid_ > 0 && !reaped_ && !WaitExit(0, status);
}

void ChildProcess::Signal(int signal) {
    if (pid_ > 0 && !reaped_) kill(pid_, signal);
}

std::string ChildProcess::Output() const {
    return ReadFile(stderrPath_);
}

bool ChildProcess::OutputHas(const std::string& text, int timeoutMs) const {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (Output().find(text) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string SelfExecutablePath() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    path[n] = '\0';
    return path;
}

} // namespace QELTest
