// libFuzzer target: a mesh set from a memory block of arbitrary bytes; a block it takes is written
// back into a new block, which a second mesh must take too, and both get collision trees.
#include "fuzz_files.h"
#include "scene3d/mesh.h"
#include "scene3d/object3d.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QELFuzz::SilenceReports();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QEL::cObject3D object;
    auto* mesh = new QEL::cMesh(&object);
    object.AddMesh(mesh);
    const bool taken = mesh->SetFromMemblock(size, data);
    object.RebuildCollisionTree();
    if (!taken) return 0;
    std::uint32_t written = 0;
    std::uint8_t* bytes = nullptr;
    if (!mesh->CreateMemblock(written, bytes)) return 0;
    std::unique_ptr<std::uint8_t[]> block(bytes);
    auto* copy = new QEL::cMesh(&object);
    object.AddMesh(copy);
    if (!copy->SetFromMemblock(written, block.get())) std::abort();
    object.RebuildCollisionTree();
    return 0;
}
