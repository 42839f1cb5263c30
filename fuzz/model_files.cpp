// libFuzzer target: the engine's own model readers, ".vzo" and OBJ (the first byte picks, and
// also the height an OBJ model is scaled to), each through the object's file path; the meshes
// read then get their collision tree. A half-read file must leave a usable object.
#include "fuzz_files.h"
#include "scene3d/object3d.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QELFuzz::SilenceReports();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool obj = data[0] & 1;
    const std::string file = QELFuzz::FuzzFile(obj ? "model.obj" : "model.vzo");
    if (!QELFuzz::WriteBytes(file, data + 1, size - 1)) return 0;
    QEL::cObject3D object;
    if (obj) {
        object.LoadOBJ(("raw:" + file).c_str(), static_cast<float>(data[0] >> 1));
    } else {
        object.LoadVZO(("raw:" + file).c_str());
    }
    object.RebuildCollisionTree();
    return 0;
}
