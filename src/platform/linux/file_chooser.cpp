/*
 * Shows an open-file dialog by running zenity, or kdialog when zenity is not found, and returns
 * the path of the chosen regular file. The filter is rewritten into each program's syntax. The
 * program is spawned with its stdout on a pipe, and the printed path is checked with stat before
 * it is returned. Nothing runs unless an X11 or Wayland display is named in the environment.
 */
#include "platform/file_chooser.h"
#include "platform/processes.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace QEL {
namespace {

bool HasDisplay() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no display.
    return (x11 && *x11) || (wayland && *wayland);
}

// The pieces of text between separators (an empty text is one empty piece).
std::vector<std::string> SplitAt(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    // Using <= lets a trailing separator add a final empty piece, so "a;" gives "a" and "".
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// The wildcards as a space-separated list; the all-files forms become "*".
std::string WildcardList(const char* patterns) {
    std::string list;
    // Each piece is trimmed and empty pieces are skipped; for example, " *.png ; *.*;" gives
    // "*.png *".
    for (std::string one : SplitAt(patterns ? patterns : "", ';')) {
        while (!one.empty() && one.front() == ' ') one.erase(0, 1);
        while (!one.empty() && one.back() == ' ') one.pop_back();
        if (one.empty()) continue;
        if (one == "*.*") one = "*";
        if (!list.empty()) list += ' ';
        list += one;
    }
    // An empty or missing pattern list means all files.
    return list.empty() ? std::string("*") : list;
}

struct DialogRun {
    bool started = false;
    int exitCode = 0; // the exit status, or 128 + the signal number
    std::string output;
};

DialogRun RunDialog(const std::string& program, const std::vector<std::string>& args) {
    DialogRun run;
    int pipeFds[2];
    // O_CLOEXEC keeps both pipe ends out of the child, except the write end that dup2 places on
    // its stdout.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return run;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdin and stderr go to /dev/null, so only stdout reaches the pipe.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t child = 0;
    int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end before reading, so read reports end of file once the child's
    // stdout closes.
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return run;
    }
    run.started = true;

    char buffer[4096];
    // Reads until end of file and retries reads interrupted by signals; any other error ends the
    // output early.
    for (;;) {
        ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        run.output.append(buffer, static_cast<size_t>(got));
    }
    close(pipeFds[0]);

    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            // 0xFF00 decodes as an exit status of 255, so a lost child counts as a failed dialog,
            // not as a cancel.
            status = 0xFF00; // treat as a failed dialog
            break;
        }
    }
    if (WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.exitCode = 128 + WTERMSIG(status);
    }
    return run;
}

} // namespace

FileChooserOutcome ShowOpenFileChooser(const char* filterName, const char* patterns,
                                       const std::string& initialFolder) {
    FileChooserOutcome outcome;
    if (!HasDisplay()) return outcome;

    std::string name = filterName && *filterName ? filterName : "File";
    std::string wildcards = WildcardList(patterns);
    std::vector<std::string> args;
    std::string program = FindProgramInPath("zenity");
    if (!program.empty()) {
        args = {"zenity", "--file-selection", "--title=Open File",
                "--file-filter=" + name + " | " + wildcards};
        // Only absolute folders are passed to the dialog.
        if (!initialFolder.empty() && initialFolder[0] == '/')
            args.push_back("--filename=" + initialFolder + "/");
    } else {
        program = FindProgramInPath("kdialog");
        if (program.empty()) return outcome;
        const char* home = std::getenv("HOME");
        // kdialog always gets a starting path: the given folder, else HOME when it is absolute,
        // else /.
        std::string start = home && home[0] == '/' ? home : "/";
        if (!initialFolder.empty() && initialFolder[0] == '/') start = initialFolder;
        // kdialog's filter is "patterns|label", the reverse of zenity's "label | patterns".
        args = {"kdialog", "--title", "Open File", "--getopenfilename", start, wildcards + "|" + name};
    }

    DialogRun run = RunDialog(program, args);
    if (!run.started) {
        // -1 means the dialog program could not be started at all.
        outcome.errorCode = -1;
        return outcome;
    }
    // A cancel ends the dialog with status 1 and no path.
    if (run.exitCode != 0) {
        // Status 1 is reported as code 0 with chosen left false. Other statuses, including 128
        // plus a signal number, pass through unchanged.
        outcome.errorCode = run.exitCode == 1 ? 0 : run.exitCode;
        return outcome;
    }
    std::string path = run.output;
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    struct stat info {};
    // The output must be one absolute path to an existing regular file; anything else counts as no
    // choice.
    if (path.empty() || path[0] != '/' || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return outcome;
    }
    outcome.chosen = true;
    outcome.path = path;
    return outcome;
}

} // namespace QEL
