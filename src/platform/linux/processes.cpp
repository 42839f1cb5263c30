/*
 * Starts, watches and kills child processes through posix_spawn, and opens files or links through
 * xdg-open. Started children and openers are kept in two pid sets guarded by one mutex, and the
 * entry points reap ended entries without blocking so they do not linger as zombies. A program
 * name without a slash is looked up only in absolute PATH folders.
 */
#include "platform/processes.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <set>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace QEL {
namespace {

// The children this player started and has not reaped yet.
std::mutex g_childrenLock;
std::set<int> g_children;
// Openers run in the background; they are reaped whenever the process commands run.
std::set<int> g_openers;

// Reaps every process of the set that has ended.
void ReapEnded(std::set<int>& processes) {
    for (auto it = processes.begin(); it != processes.end();) {
        int status = 0;
        pid_t done = waitpid(*it, &status, WNOHANG);
        // ECHILD means the pid is no longer this process's child, so it is dropped as well.
        if (done == *it || (done < 0 && errno == ECHILD)) {
            it = processes.erase(it);
        } else {
            ++it;
        }
    }
}

int Spawn(const std::string& program, const std::vector<std::string>& argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Sockets, files and pipes of the player stay the player's.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::vector<char*> words;
    // posix_spawn takes non-const words but does not change them; the strings outlive the call.
    for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
    words.push_back(nullptr);
    pid_t child = 0;
    int result = posix_spawn(&child, program.c_str(), &actions, nullptr, words.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // 0 means the spawn failed.
    return result == 0 && child > 0 ? static_cast<int>(child) : 0;
}

} // namespace

std::string FindProgramInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path || name.empty()) return std::string();
    std::string folders = path;
    size_t start = 0;
    // The <= lets an empty entry after a final colon be visited, where it is then skipped.
    // Example: "/bin::/usr/bin" gives "/bin", "" and "/usr/bin".
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        std::string folder = folders.substr(start, end - start);
        start = end + 1;
        if (folder.empty() || folder[0] != '/') continue; // never the working folder
        std::string candidate = folder + "/" + name;
        struct stat info {};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::string();
}

// Quotes group spaces: "a b" c gives [a b, c]. A run of backslashes is literal unless a quote
// follows it; then 2n backslashes give n and the quote toggles quoting, while 2n+1 give n and a
// literal quote. Example: a\\\"b gives a\"b. A bare "" still yields an empty word.
std::vector<std::string> SplitCommandLine(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (size_t i = 0; i < line.size();) {
        char c = line[i];
        if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
            ++i;
            continue;
        }
        inWord = true;
        if (c == '\\') {
            size_t count = 0;
            while (i < line.size() && line[i] == '\\') {
                ++count;
                ++i;
            }
            if (i < line.size() && line[i] == '"') {
                word.append(count / 2, '\\');
                if (count % 2) {
                    word += '"';
                    ++i;
                }
            } else {
                word.append(count, '\\');
            }
            continue;
        }
        if (c == '"') {
            quoted = !quoted;
        } else {
            word += c;
        }
        ++i;
    }
    if (inWord) words.push_back(word);
    return words;
}

int StartChildProcess(const std::string& program, const std::vector<std::string>& argv) {
    if (program.empty() || argv.empty()) return 0;
    std::string path = program.find('/') == std::string::npos ? FindProgramInPath(program) : program;
    if (path.empty()) return 0;
    std::lock_guard<std::mutex> lock(g_childrenLock);
    // Children nobody asks about any more would stay zombies until the player ends.
    ReapEnded(g_openers);
    ReapEnded(g_children);
    int pid = Spawn(path, argv);
    if (pid > 0) g_children.insert(pid);
    return pid;
}

bool IsProcessRunning(int pid) {
    if (pid <= 0) return false;
    std::lock_guard<std::mutex> lock(g_childrenLock);
    ReapEnded(g_openers);
    // waitpid returning 0 means the child is still running; any other result means it ended or
    // cannot be waited for, so it is dropped.
    if (g_children.count(pid)) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == 0) return true;
        g_children.erase(pid);
        return false;
    }
    // Another process: signal 0 only asks whether it exists.
    return kill(pid, 0) == 0 || errno == EPERM;
}

void KillChildProcess(int pid) {
    if (pid <= 0) return;
    std::lock_guard<std::mutex> lock(g_childrenLock);
    // Only this player's own children are killed. The blocking wait afterwards, retried on EINTR,
    // reaps the child at once.
    if (!g_children.count(pid)) return;
    kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    g_children.erase(pid);
}

bool OpenWithDesktop(const std::string& target) {
    std::string opener = FindProgramInPath("xdg-open");
    if (opener.empty()) return false;
    std::lock_guard<std::mutex> lock(g_childrenLock);
    ReapEnded(g_openers);
    int pid = Spawn(opener, {"xdg-open", target});
    // Opener pids are not returned to the caller; they are kept only so they can be reaped later.
    if (pid > 0) g_openers.insert(pid);
    return pid > 0;
}

} // namespace QEL
