// Start-up: the player running a one-frame program (an OpenGL window, one SYNC, END) from launch
// to exit, against bench_startup_floor, a bare SDL2 + OpenGL program that opens the same 1,024 x
// 768 4-sample window, clears, swaps and exits. Both run on the display of the environment (run
// under xvfb-run), in pairs whose order alternates, after one warm-up run each; each run's wall
// time, processor time and peak resident memory (the kernel's figures for the finished child). Prints
// medians and the medians of the per-pair ratios of times and differences of peaks; on a loaded
// machine the processor time ratio is the steadier one.
//
//   bench_startup [pairs]   (15 by default)
//
// Goal: a wall ratio of at most 1.15 and a peak within 20 MiB of the floor's.
#include "bcasm/assembler.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Run {
    double wallSeconds = 0.0;
    double cpuSeconds = 0.0;
    double peakMiB = 0.0;
    bool ok = false;
};

// Runs the program with HOME and XDG_DATA_HOME moved into home, its output dropped.
Run RunOnce(const std::string& program, const std::string& home) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_DATA_HOME=", 0) != 0) env.push_back(entry);
    }
    env.push_back("HOME=" + home);
    env.push_back("XDG_DATA_HOME=" + home + "/data");
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};

    Run run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) return run;
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execve(argv[0], argv, envp.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return run;
    run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0.0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0);
}

void Row(const char* name, const std::vector<double>& values) {
    std::printf("%-28s %9.3f %9.3f %9.3f\n", name, Median(values),
                *std::min_element(values.begin(), values.end()),
                *std::max_element(values.begin(), values.end()));
}

} // namespace

int main(int argc, char** argv) {
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "no DISPLAY: run under xvfb-run\n");
        return 1;
    }
    char pattern[] = "/tmp/qel-startup-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string home = pattern;
    const std::string media = home + "/data/QELApps/qelplayer/media/";
    std::filesystem::create_directories(media);
    QEL::BytecodeWriter writer;
    std::string error;
    if (!QEL::AssembleBytecode(".render 2\n    SYNC_0_0\n    END\n", "main.qel", writer, error) ||
        !writer.Save(media + "bytecode.byc")) {
        std::fprintf(stderr, "the program was not written: %s\n", error.c_str());
        return 1;
    }

    const std::string player = QEL_BENCH_PLAYER;
    const std::string floor = QEL_BENCH_FLOOR;
    bool ok = RunOnce(player, home).ok && RunOnce(floor, home).ok;
    std::vector<double> playerWall, floorWall, ratio, cpuRatio, playerPeak, floorPeak, difference;
    for (int i = 0; ok && i < pairs; ++i) {
        Run a, b;
        if (i % 2 == 0) {
            a = RunOnce(player, home);
            b = RunOnce(floor, home);
        } else {
            b = RunOnce(floor, home);
            a = RunOnce(player, home);
        }
        ok = a.ok && b.ok;
        playerWall.push_back(a.wallSeconds);
        floorWall.push_back(b.wallSeconds);
        ratio.push_back(a.wallSeconds / b.wallSeconds);
        cpuRatio.push_back(a.cpuSeconds / b.cpuSeconds);
        playerPeak.push_back(a.peakMiB);
        floorPeak.push_back(b.peakMiB);
        difference.push_back(a.peakMiB - b.peakMiB);
    }
    std::filesystem::remove_all(home);
    if (!ok) {
        std::fprintf(stderr, "a run failed (the player or the floor did not exit with 0)\n");
        return 1;
    }
    std::printf("start-up, %d pairs: the player's one-frame program against the bare SDL2 + OpenGL window\n",
                pairs);
    std::printf("%-28s %9s %9s %9s\n", "", "median", "min", "max");
    Row("player wall s", playerWall);
    Row("floor wall s", floorWall);
    Row("wall ratio (pairs)", ratio);
    Row("cpu ratio (pairs)", cpuRatio);
    Row("player peak MiB", playerPeak);
    Row("floor peak MiB", floorPeak);
    Row("peak difference MiB (pairs)", difference);
    std::printf("goal: wall ratio <= 1.15, peak difference <= 20 MiB\n");
    return 0;
}
