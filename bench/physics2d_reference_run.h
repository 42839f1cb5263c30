#pragma once
// Runs the outside reference program on a neutral scene for the physics benchmarks.

#include "scene_file.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace QELBench {

// The reference's states of the scene; false when it failed.
inline bool ReferenceStates(const Physics2DReference::Scene& scene, Physics2DReference::States& states) {
    char folder[] = "/tmp/qel-physics-bench-XXXXXX";
    if (!mkdtemp(folder)) return false;
    std::string in = std::string(folder) + "/scene.txt", out = std::string(folder) + "/states.txt";
    std::ofstream(in) << Physics2DReference::WriteScene(scene);
    const char* argv[] = {QEL_PHYSICS2D_REFERENCE, "scene", in.c_str(), out.c_str(), nullptr};
    pid_t pid = 0;
    bool ok = false;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        std::ifstream file(out);
        std::stringstream text;
        text << file.rdbuf();
        ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
             Physics2DReference::ParseStates(text.str(), states);
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
    rmdir(folder);
    return ok;
}

} // namespace QELBench
