// The per-draw cost of the OpenGL 2 back end (BindPipeline, BindShaderConstants, DrawVertices) on
// the real driver, with the GL calls each draw issues, and the CPU cost of the same unchanged
// draws recorded by the Vulkan back end (items keep their pipeline reference and descriptor sets;
// the frame's submission and the CPU driver's rendering are not timed). Needs a display (run
// under xvfb-run).
#include "platform/gl_context.h"
#include "platform/window.h"
#include "renderer/opengl2/gl_functions.h"
#include "renderer/opengl2/opengl2_renderer.h"
#include "renderer/shader.h"
#include "renderer/vulkan/vulkan_renderer.h"

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace QEL;

namespace {

// Nine floats per vertex: position, RGBA colour and texture coordinates. sizeof(Vertex) is the
// stride given to CreateVertices.
struct Vertex {
    float x, y, z, r, g, b, a, u, v;
};

// A white 0.2-unit square in triangle-strip order: top-left, bottom-left, top-right, bottom-right,
// with UVs covering the whole image.
const Vertex kQuad[4] = {{-0.1f, 0.1f, 0, 1, 1, 1, 1, 0, 0},
                         {-0.1f, -0.1f, 0, 1, 1, 1, 1, 0, 1},
                         {0.1f, 0.1f, 0, 1, 1, 1, 1, 1, 0},
                         {0.1f, -0.1f, 0, 1, 1, 1, 1, 1, 1}};

// The smallest TextureSource that works: a fixed image and a bounds constant set once to (1, 1, 0,
// 0).
class Stage : public TextureSource {
public:
    explicit Stage(ImageHandle texture) : texture_(texture) { bounds_.SetVector4(1, 1, 0, 0); }
    ImageHandle GetTexture() const override { return texture_; }
    // Returns a pointer into the stage, so a Stage must outlive every draw that uses it.
    QELShaderConstantValue* GetTextureBoundsConstant() override { return &bounds_; }

private:
    ImageHandle texture_;
    QELShaderConstantValue bounds_;
};

// The GL state shared by the three GL benchmarks. TheScene builds it once.
struct Scene {
    NativeWindow* window = nullptr;
    OpenGL2Renderer* renderer = nullptr;
    VertexHandle quad = nullptr;
    ImageHandle images[2] = {nullptr, nullptr};
    VertexLayout layout;

    // Returns false when no window can be made or window setup fails. Default shaders are set up
    // only after the renderer is active.
    bool Start() {
        window = CreateGLTestWindow(256, 256);
        if (!window) return false;
        renderer = new OpenGL2Renderer();
        renderer->Init();
        if (renderer->SetupWindow(nullptr, window, 256, 256) != 0) return false;
        renderer->Setup();
        SetActiveRenderer(renderer);
        renderer->SetViewport(0, 0, 256, 256);
        InitDefaultShaders();
        SetupSpriteVertexLayout(&layout, GetDefaultShaders().texColor);
        // The layout comes from the texColor shader and is then switched to a strip to match the
        // four-vertex quad.
        layout.primitive = kPrimitiveTriangleStrip;
        renderer->CreateVertices(sizeof(Vertex), &quad);
        renderer->SetVertices(quad, kQuad, 4);
        // Two 16 by 16 images of all-zero bytes; having two lets alternating draws change the
        // bound texture.
        std::uint8_t pixels[16 * 16 * 4] = {};
        for (ImageHandle& image : images)
            renderer->CreateImage2D(kImageFormatRGBA8, 16, 16, pixels, 0, &image);
        return true;
    }

    // Undoes Start in reverse order: images and vertices are deleted before the renderer, and the
    // renderer before its window.
    void Stop() {
        for (ImageHandle image : images) renderer->DeleteImage(image, 1);
        renderer->DeleteVertices(quad);
        DestroyDefaultShaders();
        SetActiveRenderer(nullptr);
        delete renderer;
        DestroyNativeWindow(window);
    }
};

Scene& TheScene() {
    static Scene scene;
    // The static initializer runs Start only on the first call. Later calls reuse the result and
    // print the message again on failure.
    static bool started = scene.Start();
    if (!started) std::fprintf(stderr, "no display\n");
    return scene;
}

// Draws of one item after another with the same shader and state: only the texture stage and
// the draw reach the GL when the image alternates.
void DrawItems(benchmark::State& state, bool alternateImages, bool alternateStates) {
    Scene& scene = TheScene();
    if (!scene.renderer) {
        state.SkipWithError("no display");
        return;
    }
    RenderState states[2];
    // states[0] keeps the defaults, and states[1] adds source-alpha blending. Alternating between
    // them changes pipeline state on every draw.
    states[1].flags |= kRenderBlend | kBlendSrcAlpha | (kBlendOneMinusSrcAlpha << kRenderDstBlendShift);
    Stage stages[2] = {Stage(scene.images[0]), Stage(scene.images[1])};
    cShader* shader = GetDefaultShaders().texColor;
    // A snapshot of the global GL call counter. The difference at the end counts the calls made by
    // this benchmark.
    std::uint64_t calls = g_glCallCount;
    std::uint64_t draws = 0;
    for (auto _ : state) {
        for (int i = 0; i < 256; ++i) {
            // i & 1 alternates 0, 1, 0, 1, so each draw differs from the one before it when
            // alternation is on.
            int which = i & 1;
            TextureSource* stage = &stages[alternateImages ? which : 0];
            TextureStageList list{&stage, 1};
            // The last argument is null, so no pipeline reference is kept between draws, unlike
            // the Vulkan case.
            scene.renderer->BindPipeline(nullptr, shader, &states[alternateStates ? which : 0], &scene.layout,
                                         nullptr);
            scene.renderer->BindShaderConstants(nullptr, shader, nullptr, nullptr, &list, nullptr);
            scene.renderer->DrawVertices(nullptr, scene.quad, -1);
        }
        draws += 256;
        // Waits for the GL to finish the batch, so the time includes driver work. It adds one call
        // per iteration, which is subtracted below.
        g_gl.Finish();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(draws));
    // GL calls per draw, the glFinish of each batch aside.
    state.counters["gl_calls_per_draw"] =
        static_cast<double>(g_glCallCount - calls - state.iterations()) / static_cast<double>(draws);
}

void BM_DrawSameState(benchmark::State& state) {
    DrawItems(state, false, false);
}
void BM_DrawAlternatingImages(benchmark::State& state) {
    DrawItems(state, true, false);
}
void BM_DrawAlternatingImagesAndBlending(benchmark::State& state) {
    DrawItems(state, true, true);
}

// 256 items with the same shader, state and image, each drawn once per frame.
void BM_VulkanDrawSameState(benchmark::State& state) {
    // The GL scene is torn down first and renderer set to null. This makes any later GL benchmark
    // skip and stops main from calling Stop twice.
    Scene& gl = TheScene();
    if (gl.renderer) gl.Stop();
    gl.renderer = nullptr;
    NativeWindowDesc desc;
    desc.title = "QEL Vulkan draw bench";
    desc.clientWidth = 256;
    desc.clientHeight = 256;
    desc.api = WindowGraphicsApi::Vulkan;
    NativeWindow* window = CreateNativeWindow(desc);
    VulkanTestOptions& options = GetVulkanTestOptions();
    // Lets the renderer run on a CPU device when no GPU is present.
    options.allowCpuDevice = true;
    auto* renderer = new VulkanRenderer();
    if (!window || renderer->Init() != 0 || renderer->SetupWindow(nullptr, window, 256, 256) != 0 ||
        renderer->Setup() != 0) {
        state.SkipWithError("no Vulkan");
        return;
    }
    // VSync is off, so the untimed Swap does not wait for the display.
    renderer->SetVSync(0);
    SetActiveRenderer(renderer);
    InitDefaultShaders();
    VertexLayout layout;
    SetupSpriteVertexLayout(&layout, GetDefaultShaders().texColor);
    layout.primitive = kPrimitiveTriangleStrip;
    VertexHandle quad = nullptr;
    renderer->CreateVertices(sizeof(Vertex), &quad);
    renderer->SetVertices(quad, kQuad, 4);
    std::uint8_t pixels[16 * 16 * 4] = {};
    ImageHandle image = nullptr;
    renderer->CreateImage2D(kImageFormatRGBA8, 16, 16, pixels, 0, &image);
    Stage stage(image);
    TextureSource* stagePointer = &stage;
    TextureStageList list{&stagePointer, 1};
    RenderState renderState;
    cShader* shader = GetDefaultShaders().texColor;
    // Each item index gets its own pipeline reference and binding data, kept across iterations.
    // From the second frame on, every item reuses what it recorded: the unchanged-draw case.
    PipelineRef pipelines[256] = {};
    ShaderBindingData bindings[256] = {};
    std::uint64_t draws = 0;
    for (auto _ : state) {
        for (int i = 0; i < 256; ++i) {
            renderer->BindPipeline(nullptr, shader, &renderState, &layout, &pipelines[i]);
            renderer->BindShaderConstants(nullptr, shader, nullptr, nullptr, &list, &bindings[i]);
            renderer->DrawVertices(nullptr, quad, -1);
        }
        draws += 256;
        // Swap submits the frame, and the CPU driver renders it, outside the timed region.
        state.PauseTiming();
        renderer->Swap();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(draws));
    // The binding data is freed before the renderer is cleaned up and deleted.
    for (ShaderBindingData binding : bindings) renderer->DeleteShaderBindingData(binding);
    renderer->DeleteImage(image, 1);
    renderer->DeleteVertices(quad);
    DestroyDefaultShaders();
    SetActiveRenderer(nullptr);
    renderer->CleanUp();
    delete renderer;
    DestroyNativeWindow(window);
}

BENCHMARK(BM_DrawSameState);
BENCHMARK(BM_DrawAlternatingImages);
BENCHMARK(BM_DrawAlternatingImagesAndBlending);
BENCHMARK(BM_VulkanDrawSameState);

} // namespace

// A custom main so the shared GL scene is stopped after all benchmarks run, and only if it is
// still live.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (TheScene().renderer) TheScene().Stop();
    benchmark::Shutdown();
    return 0;
}
