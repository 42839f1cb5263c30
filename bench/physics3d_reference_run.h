#pragma once
// Runs the 3D physics reference program's "time" mode on a scene for the benchmarks.

#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

namespace QELBench {

// The reference's output for the scene; empty when it could not run.
inline std::string ReferenceTimes3D(const std::string& scene) {
    char path[] = "/tmp/qel-physics3d-bench-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return {};
    close(fd);
    std::ofstream(path) << scene;
    const std::string command = std::string(QEL_PHYSICS3D_REFERENCE) + " time " + path;
    std::string output;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        pclose(pipe);
    }
    std::remove(path);
    return output;
}

} // namespace QELBench
