// Model loading against the import library alone, in one process:
//  1. LOADOBJECTWITHCHILDREN's load of Debian's BCN_Epileptic.X and 2CylinderEngine.glb against
//     aiImportFileExWithProperties with the same steps and property (goal: at most 10% added);
//  2. the engine's OBJ reader against the library's OBJ import of a 1,000,000-triangle file made
//     here (goal: at most 0.5 of the library's time).
// Run by hand: build/release/bench/bench_model_import
#include "bench_support.h"
#include "scene3d/object3d.h"
#include "scene3d/object_import.h"

#include <assimp/cimport.h>
#include <assimp/scene.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::string kModels = "/usr/share/assimp/models/";

std::vector<std::unique_ptr<QEL::cObject3D>> gChildren;

std::uint32_t KeepChild(QEL::cObject3D* child) {
    gChildren.emplace_back(child);
    return std::uint32_t(gChildren.size());
}

// The fastest of a few rounds of count runs, in CPU seconds per run.
template <class Run>
double Best(int count, Run run) {
    double best = 1e30;
    for (int round = 0; round < 5; ++round) {
        const double start = QELBench::CpuSeconds();
        for (int i = 0; i < count; ++i) run();
        best = std::min(best, (QELBench::CpuSeconds() - start) / count);
    }
    return best;
}

double LibraryImport(const std::string& path, unsigned steps) {
    aiPropertyStore* properties = aiCreatePropertyStore();
    aiSetImportPropertyInteger(properties, AI_CONFIG_PP_SBP_REMOVE,
                               aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    const double seconds = Best(5, [&] {
        const aiScene* scene = aiImportFileExWithProperties(path.c_str(), steps, nullptr, properties);
        if (!scene) std::fprintf(stderr, "import failed: %s\n", aiGetErrorString());
        aiReleaseImport(scene);
    });
    aiReleasePropertyStore(properties);
    return seconds;
}

// A grid of quads split into triangles, with positions, texture coordinates and normals.
std::string WriteObj(const std::string& folder, int side) {
    const std::string path = folder + "/grid.obj";
    std::FILE* out = std::fopen(path.c_str(), "w");
    for (int z = 0; z <= side; ++z) {
        for (int x = 0; x <= side; ++x) {
            std::fprintf(out, "v %.4f %.4f %.4f\nvt %.5f %.5f\nvn 0 1 0\n", x * 0.1,
                         ((x * 7 + z * 3) % 11) * 0.01, z * 0.1, double(x) / side, double(z) / side);
        }
    }
    for (int z = 0; z < side; ++z) {
        for (int x = 0; x < side; ++x) {
            const int a = z * (side + 1) + x + 1, b = a + 1, c = a + side + 1, d = c + 1;
            std::fprintf(out, "f %d/%d/%d %d/%d/%d %d/%d/%d\nf %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, a, c, c,
                         c, b, b, b, b, b, b, c, c, c, d, d, d);
        }
    }
    std::fclose(out);
    return path;
}

} // namespace

int main() {
    std::printf("LOADOBJECTWITHCHILDREN against the import library alone (CPU seconds per load):\n");
    for (const char* model : {"X/BCN_Epileptic.X", "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb"}) {
        const std::string path = kModels + model;
        const double library = LibraryImport(path, QEL::ModelImportSteps(true));
        const std::string scriptPath = "raw:" + path;
        const double ours = Best(5, [&] {
            QEL::cObject3D object;
            object.LoadModel(scriptPath.c_str(), 1, 0.0f, KeepChild);
            gChildren.clear();
        });
        std::printf("  %-60s library %.5f  load %.5f  added %+.1f%% (goal <= 10%%)\n", model, library, ours,
                    100.0 * (ours - library) / library);
    }

    char folder[] = "/tmp/qelbench-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::string obj = WriteObj(folder, 708); // 1,002,528 triangles
    const double library = LibraryImport(obj, 0);
    const std::string scriptPath = "raw:" + obj;
    const double ours = Best(1, [&] {
        QEL::cObject3D object;
        object.LoadModel(scriptPath.c_str(), 0, 0.0f, nullptr);
    });
    std::printf(
        "OBJ of 1,002,528 triangles: library %.3f s, engine reader %.3f s, ratio %.2f (goal <= 0.5)\n",
        library, ours, ours / library);
    std::remove(obj.c_str());
    rmdir(folder);
    return 0;
}
