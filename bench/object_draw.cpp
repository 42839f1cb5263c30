// 10,000 boxes (1,000 transparent, half behind the camera): UpdateAll + DrawAll of the object
// manager on a counting renderer, against Irrlicht 1.8's scene manager on its null driver with
// the same scene (bench_object_draw_irrlicht, run as a child); one run each, ratio printed. A
// second line moves the camera a little every frame (both sides), so every view answer is new.
// With --gl (under xvfb-run): static boxes drawn by the OpenGL 2 back end on Mesa, GL calls per
// object for two scene sizes (flat when equal), uniform uploads and allocations per frame.
//   build/release/bench/bench_object_draw
//   xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" build/release/bench/bench_object_draw --gl
#include "allocation_counter.h"

#include "platform/gl_context.h"
#include "platform/window.h"
#include "renderer/generated_shaders.h"
#include "renderer/opengl2/gl_functions.h"
#include "renderer/opengl2/opengl2_renderer.h"
#include "renderer/shader.h"
#include "scene3d/camera.h"
#include "scene3d/object3d.h"
#include "support/recording_renderer.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace QEL;

namespace {

constexpr int kBoxes = 10000;

// Box i of the shared layout: a 100 x 10 grid across, alternately in front of and behind the eye;
// the front half lies inside the view.
Vec3 Place(int i) {
    return Vec3(float(i % 100) * 2.5f - 125.0f, float((i / 100) % 10) * 2.5f - 12.5f,
                (i % 2 ? 1.0f : -1.0f) * (150.0f + float(i / 1000) * 4.0f));
}

// Boxes of the layout in order, or only those in front of the eye.
void MakeBoxes(std::vector<std::unique_ptr<cObject3D>>& boxes, int count, bool withTransparent,
               bool inFront = false) {
    for (int i = 0; i < count; ++i) {
        auto box = std::make_unique<cObject3D>();
        box->CreateBox(2, 2, 2);
        const Vec3 p = Place(inFront ? 2 * i + 1 : i);
        box->SetPosition(p.x, p.y, p.z);
        if (withTransparent && i % 10 == 0) box->SetTransparency(1);
        ObjectManager().AddObject(box.get());
        boxes.push_back(std::move(box));
    }
}

void LookAlongZ(cCamera& camera) {
    camera.SetRange(1.0f, 1000.0f);
    camera.SetPosition(0, 0, 0);
    camera.LookAt(0, 0, 1, 0);
    SetCurrentCamera(&camera);
}

void Frame() {
    RefreshCurrentCameraConstants();
    ObjectManager().UpdateAll(1.0f / 60.0f);
    ObjectManager().DrawAll();
}

// The eye of frame i in the moving scene: a small sway across and back, always looking along +z,
// so the boxes in view stay about the same while the planes change every frame.
float SwayX(int frame) {
    const int step = frame % 40;
    return 0.01f * float(step < 20 ? step : 40 - step);
}

double IrrlichtNs(bool moving) {
    const std::string program = std::string(QEL_BENCH_IRRLICHT) + (moving ? " --moving" : "");
    FILE* child = popen((program + " 2>/dev/null").c_str(), "r");
    if (!child) return -1;
    // Irrlicht prints its banner first; the time is the last line.
    char line[256] = {};
    double ns = -1;
    while (std::fgets(line, sizeof line, child)) ns = std::atof(line);
    return pclose(child) == 0 ? ns : -1;
}

// Counts the calls and keeps the draws' records; mesh shaders are generated text, never compiled.
class CountingRenderer : public QELTest::RecordingRenderer {
public:
    cShader* Generate3DShader(const MeshShaderFeatures* mesh) override {
        if (!mesh) return nullptr;
        cShader* shader = NewGeneratedShader(
            GenerateMeshShaderTexts(*mesh, GetShaderLightingSettings(), ShaderDialect::OpenGL2), nullptr);
        if (!shader->IsTemplate()) shader->flags |= kShaderValid;
        return shader;
    }
    cShader* GenerateInternal3DShader(cShader* base, int, int vertexLights, int pixelLights, int shadows,
                                      int normalMap) override {
        if (!base) return nullptr;
        cShader* shader = NewGeneratedShader(
            GenerateLightingVariantTexts(base->vertexSource.GetText(), base->pixelSource.GetText(),
                                         base->flags, vertexLights, pixelLights, shadows, normalMap,
                                         GetShaderLightingSettings(), ShaderDialect::OpenGL2),
            base);
        shader->flags |= kShaderValid;
        return shader;
    }
};

int Counting(bool moving) {
    CountingRenderer renderer;
    renderer.keepVertices = false;
    SetActiveRenderer(&renderer);
    cCamera camera;
    LookAlongZ(camera);
    std::vector<std::unique_ptr<cObject3D>> boxes;
    MakeBoxes(boxes, kBoxes, true);
    auto move = [&](int frame) {
        if (!moving) return;
        camera.SetPosition(SwayX(frame), 0, 0);
        camera.LookAt(SwayX(frame), 0, 1, 0);
    };
    // A moving camera first draws the boxes its sway brings into view: one whole sway settles them.
    const int warmUp = moving ? 40 : 10;
    for (int i = 0; i < warmUp; ++i) {
        renderer.Reset();
        move(i);
        Frame();
    }
    constexpr int kFrames = 200;
    const std::uint64_t allocations = g_allocations.load();
    std::uint32_t draws = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) {
        renderer.Reset();
        move(warmUp + i);
        Frame();
        draws = std::uint32_t(renderer.draws.size());
    }
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / kFrames;
    const double perFrameAllocations = double(g_allocations.load() - allocations) / kFrames;
    for (auto& box : boxes) ObjectManager().RemoveObject(box.get());
    boxes.clear();
    SetCurrentCamera(nullptr);
    SetActiveRenderer(nullptr);
    const double irrlicht = IrrlichtNs(moving);
    std::printf("%d boxes (1,000 transparent, half behind the camera), UpdateAll + DrawAll on a counting "
                "renderer, %s\n",
                kBoxes, moving ? "the camera moving every frame" : "a still camera");
    std::printf(
        "  ours %.0f us/frame (%u draws, %.1f allocations/frame); Irrlicht 1.8 null driver %.0f us/frame\n",
        ns / 1e3, draws, perFrameAllocations, irrlicht / 1e3);
    if (irrlicht > 0) std::printf("  ours/Irrlicht %.2fx of the time (goal <= 0.7x)\n", ns / irrlicht);
    return irrlicht > 0 ? 0 : 1;
}

int OpenGL() {
    NativeWindow* window = CreateGLTestWindow(256, 256);
    if (!window) {
        std::printf("no display\n");
        return 1;
    }
    auto* renderer = new OpenGL2Renderer();
    renderer->Init();
    if (renderer->SetupWindow(nullptr, window, 256, 256) != 0) return 1;
    renderer->Setup();
    SetActiveRenderer(renderer);
    renderer->SetViewport(0, 0, 256, 256);
    cCamera camera;
    LookAlongZ(camera);
    camera.SetAspect(1.0f);
    camera.SetFOV(120.0f); // every box in front of the eye is in view
    std::printf("static boxes on OpenGL 2 (Mesa), per frame after the first:\n");
    for (int count : {1, 1000, 4000}) {
        for (bool transparent : {false, true}) {
            std::vector<std::unique_ptr<cObject3D>> boxes;
            MakeBoxes(boxes, count, transparent, true);
            for (int i = 0; i < 3; ++i) Frame();
            constexpr int kFrames = 20;
            const std::uint64_t calls = g_glCallCount;
            const std::uint64_t uploads = renderer->GetStats().uniformUploads;
            const std::uint64_t allocations = g_allocations.load();
            int drawn = 0;
            for (int i = 0; i < kFrames; ++i) {
                Frame();
                drawn = ObjectManager().drawnCount;
            }
            const double perFrameCalls = double(g_glCallCount - calls) / kFrames;
            std::printf("  %d boxes%s: %d offered, %.2f GL calls per box, %.1f uniform uploads and %.1f "
                        "allocations per frame\n",
                        count, transparent ? " (every tenth transparent)" : "", drawn, perFrameCalls / count,
                        double(renderer->GetStats().uniformUploads - uploads) / kFrames,
                        double(g_allocations.load() - allocations) / kFrames);
            for (auto& box : boxes) ObjectManager().RemoveObject(box.get());
        }
    }
    SetCurrentCamera(nullptr);
    SetActiveRenderer(nullptr);
    delete renderer;
    DestroyNativeWindow(window);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--gl") == 0) return OpenGL();
    const int still = Counting(false);
    return Counting(true) | still;
}
