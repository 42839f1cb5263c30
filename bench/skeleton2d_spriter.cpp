// Spriter-style skeleton files: a generated file (50 bones, 40 object timelines, 20 animations of
// 60 keys, 40 small PNGs) loaded whole (parse and build) against python3's json.load of the same
// file, both in CPU time per load; then 100 skeletons of that file updated and drawn per frame,
// beside the Spine-style figure of bench_skeleton2d_update (run as a child when it is built).
#include "anim2d/skeleton2d.h"
#include "bench_support.h"
#include "core/display_mapping.h"
#include "foundation/app_errors.h"
#include "renderer/shader.h"
#include "scene2d/image_load.h"
#include "support/recording_renderer.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace QEL;

namespace {

// A file of 50 bones, 40 objects and 20 animations of 60 keys, loaded 10 times for the load
// figure, then 100 skeletons updated and drawn for 300 frames.
constexpr int kBones = 50;
constexpr int kObjects = 40;
constexpr int kAnimations = 20;
constexpr int kKeys = 60;
constexpr int kLoads = 10;
constexpr int kSkeletons = 100;
constexpr int kFrames = 300;

// A 1 x 1 opaque red PNG.
const unsigned char kPng[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d,
                              0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
                              0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00,
                              0x0c, 0x49, 0x44, 0x41, 0x54, 0x08, 0xd7, 0x63, 0xf8, 0xcf, 0xc0, 0x00,
                              0x00, 0x03, 0x01, 0x01, 0x00, 0x18, 0xdd, 0x8d, 0xb0, 0x00, 0x00, 0x00,
                              0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Any failure to open, write the full size or close the file ends the program with status 1.
void WriteBytes(const std::string& path, const void* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// Timelines 0 to 49 drive the bones and 50 to 89 the objects, and each mainline key refers to
// every one of them.
std::string Generate() {
    std::string j = R"({"folder":[{"file":[)";
    for (int i = 0; i < kObjects; ++i)
        j += (i ? "," : "") + std::string(R"({"name":"i)") + std::to_string(i) +
             R"(.png","width":16,"height":8,"pivot_x":0.5,"pivot_y":0.5})";
    j += R"(]}],"entity":[{"obj_info":[)";
    for (int b = 0; b < kBones; ++b)
        j += (b ? "," : "") + std::string(R"({"type":"bone","name":"b)") + std::to_string(b) + R"(","w":50})";
    j += R"(],"animation":[)";
    // Keys fall every 30 time units, so the last of the 60 lands at 1770, inside the length of
    // 2000.
    const int length = 2000;
    for (int a = 0; a < kAnimations; ++a) {
        j += (a ? "," : "") + std::string(R"({"name":"a)") + std::to_string(a) + R"(","length":)" +
             std::to_string(length) + R"(,"mainline":{"key":[)";
        for (int k = 0; k < kKeys; ++k) {
            j += (k ? "," : "") + std::string(R"({"time":)") + std::to_string(k * 30) + R"(,"bone_ref":[)";
            for (int b = 0; b < kBones; ++b) {
                j += (b ? "," : "") + std::string(R"({"timeline":)") + std::to_string(b);
                if (b > 0) j += R"(,"parent":)" + std::to_string((b - 1) / 2);
                j += "}";
            }
            j += R"(],"object_ref":[)";
            for (int o = 0; o < kObjects; ++o)
                j += (o ? "," : "") + std::string(R"({"timeline":")") + std::to_string(kBones + o) +
                     R"(","parent":)" + std::to_string(o) + "}";
            j += "]}";
        }
        j += R"(]},"timeline":[)";
        for (int t = 0; t < kBones + kObjects; ++t) {
            const bool bone = t < kBones;
            // Only bone timelines carry "obj", the bone's index in obj_info.
            j += (t ? "," : "") + std::string(R"({"name":"t)") + std::to_string(t) + "\"" +
                 (bone ? R"(,"obj":)" + std::to_string(t) : std::string()) + R"(,"key":[)";
            for (int k = 0; k < kKeys; ++k) {
                // The values vary with key and timeline: k = 2 and t = 3 give x 17, y 6 and angle
                // 77.
                const std::string values = R"("x":)" + std::to_string((k * 7 + t) % 40) + R"(,"y":)" +
                                           std::to_string((k * 3) % 20) + R"(,"angle":)" +
                                           std::to_string((k * 37 + t) % 360) + R"(,"scale_x":1.5)";
                j += (k ? "," : "") + std::string(R"({"time":)") + std::to_string(k * 30) +
                     (bone ? R"(,"bone":{)" + values + "}}"
                           : R"(,"object":{"folder":0,"file":)" + std::to_string(t - kBones) + "," + values +
                                 R"(,"a":0.8}})");
            }
            j += "]}";
        }
        j += "]}";
    }
    return j + "]}]}";
}

// The "update and draw" figure of the Spine-style benchmark in ms per frame, or -1.
double SpineFigure(const char* self) {
    std::string dir(self);
    // Keeps the path up to and including its last slash; a path with no slash gives an empty
    // directory, since npos + 1 wraps to 0, and the child is then looked up by name alone.
    dir = dir.substr(0, dir.rfind('/') + 1);
    std::FILE* p = popen((dir + "bench_skeleton2d_update 2>/dev/null").c_str(), "r");
    if (!p) return -1.0;
    char line[256];
    double figure = -1.0;
    while (std::fgets(line, sizeof line, p))
        if (std::sscanf(line, "bones, 30 slots, update and draw: %lf", &figure) == 1) break;
    pclose(p);
    return figure;
}

} // namespace

int main(int, char** argv) {
    SetErrorMode(0);
    QELTest::RecordingRenderer renderer;
    // The renderer records draws without keeping vertices, so drawing costs CPU time only.
    renderer.keepVertices = false;
    SetActiveRenderer(&renderer);
    InitDefaultShaders();
    InstallImageLoaderHooks();
    DisplayMapping& d = GetDisplayMapping();
    d.hasRenderer = true;
    d.deviceWidth = 100;
    d.deviceHeight = 100;
    // A 100 x 100 device and virtual resolution give the drawing code a display mapping without a
    // real window.
    SetVirtualResolution(100, 100);

    char folder[] = "/tmp/bench-spriter-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::string dir(folder);
    // The PNGs are written beside the JSON, where the folder's file names refer to them.
    for (int i = 0; i < kObjects; ++i) WriteBytes(dir + "/i" + std::to_string(i) + ".png", kPng, sizeof kPng);
    const std::string json = Generate();
    WriteBytes(dir + "/s.json", json.data(), json.size());
    const std::string file = "raw:" + dir + "/s.json";

    double start = QELBench::CpuSeconds();
    std::size_t attachments = 0;
    // Each load goes into a fresh skeleton that is destroyed at the end of its iteration; only the
    // attachment count of the last one is kept.
    for (int i = 0; i < kLoads; ++i) {
        Skeleton2D s;
        s.LoadFromSpriterFile(file.c_str(), 1.0f);
        attachments = s.attachments.size();
    }
    const double ours = (QELBench::CpuSeconds() - start) / kLoads;
    // sys.argv[1] is the file and sys.argv[2] the number of loads.
    const std::string py =
        "python3 -c \"import json,sys\nfor _ in range(int(sys.argv[2])): json.load(open(sys.argv[1]))\" " +
        dir + "/s.json ";
    const double pyLoads = QELBench::RunChild(py + std::to_string(kLoads));
    // A run with 0 loads costs the interpreter's start-up and import alone, so subtracting it
    // leaves only the loads.
    const double pyNone = QELBench::RunChild(py + "0");
    const double python = (pyLoads - pyNone) / kLoads;
    std::printf("file of %.1f MB, %zu attachments: our load %.1f ms, python3 json.load %.1f ms, ratio %.2f "
                "(goal < 1)\n",
                static_cast<double>(json.size()) / 1e6, attachments, ours * 1e3, python * 1e3, ours / python);

    std::vector<std::unique_ptr<Skeleton2D>> all;
    for (int i = 0; i < kSkeletons; ++i) {
        all.push_back(std::make_unique<Skeleton2D>());
        all.back()->LoadFromSpriterFile(file.c_str(), 1.0f);
        // Every skeleton plays animation a0.
        all.back()->PlayAnimation("a0", 0.0f, 1, 0.0f);
    }
    start = QELBench::CpuSeconds();
    for (int f = 0; f < kFrames; ++f) {
        // The recording is reset every frame, so it holds only the current frame's draws.
        renderer.Reset();
        for (auto& s : all) {
            s->Update(0.016f);
            s->Draw();
        }
    }
    const double perFrame = (QELBench::CpuSeconds() - start) / kFrames * 1e3;
    // The skeletons are freed before the child benchmark runs.
    all.clear();
    const double spine = SpineFigure(argv[0]);
    std::printf("%d skeletons x %d bones, %d slots, update and draw: %.3f ms per frame; Spine-style %.3f ms, "
                "ratio %.2f (goal <= 1.5)\n",
                kSkeletons, kBones, kObjects, perFrame, spine, spine > 0 ? perFrame / spine : 0.0);
    // Removes the folder, the JSON and its PNGs.
    std::system(("rm -rf " + dir).c_str());
    DestroyDefaultShaders();
    SetActiveRenderer(nullptr);
    return 0;
}
