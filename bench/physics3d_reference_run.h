#pragma once
// Runs the 3D physics reference program's "time" mode on a scene for the benchmarks.

#include "scene3d/object3d.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

namespace QELBench {

inline std::string Hex(float f) {
    char text[48];
    std::snprintf(text, sizeof text, "%a", static_cast<double>(f));
    return text;
}

// A 30-unit dynamic box object at the place, its line added to the reference's scene.
inline std::unique_ptr<QEL::cObject3D> BoxBody3D(int id, float x, float y, float z, std::string& scene) {
    auto box = std::make_unique<QEL::cObject3D>();
    auto* mesh = new QEL::cMesh(box.get());
    mesh->CreateBox(30, 30, 30);
    box->AddMesh(mesh);
    box->SetPosition(x, y, z);
    scene += "body " + std::to_string(id) + " dynamic " + Hex(x) + " " + Hex(y) + " " + Hex(z) +
             " 0 0 0 box " + Hex(30) + " " + Hex(30) + " " + Hex(30) + "\n";
    return box;
}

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
