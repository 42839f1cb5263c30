// The shadow pass with 1,000 box casters on Mesa's OpenGL (llvmpipe; run under xvfb-run), in
// each mode, against a minimal raw OpenGL program that draws the same boxes twice into a 1024 x
// 1024 depth texture with one matrix uniform each. Goal: mode 1 at most 1.2x the raw program.
#include "commands/command_handlers.h"
#include "platform/gl_context.h"
#include "platform/window.h"
#include "renderer/opengl2/gl_functions.h"
#include "renderer/opengl2/opengl2_renderer.h"
#include "renderer/shader.h"
#include "renderer/shader_table.h"
#include "scene3d/camera.h"
#include "scene3d/lights.h"
#include "scene3d/mesh.h"
#include "scene3d/object3d.h"
#include "scene3d/shadows.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

using namespace QEL;

namespace {

// The casters fill the 40 x 25 grid that main builds; each timed figure is the mean over kFrames
// frames.
constexpr int kCasters = 1000;
constexpr int kFrames = 20;

// Wall time from a monotonic clock, so the rasterising that each frame's Finish waits for is
// counted too.
double WallSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Returns the shader object without checking its compile status; the caller attaches it to the
// program.
GLuint Compile(GLenum kind, const char* text) {
    GLuint shader = g_gl.CreateShader(kind);
    g_gl.ShaderSource(shader, 1, &text, nullptr);
    g_gl.CompileShader(shader);
    return shader;
}

// The raw program: one buffer of the box, a depth texture and frame buffer, two passes of
// kCasters draws with a product matrix each (computed on the CPU, as the engine's back end does).
double RawPasses(const cMesh& box, const std::vector<std::unique_ptr<cObject3D>>& casters,
                 const Mat4& shadowProj) {
    GLuint texture = 0, frameBuffer = 0, buffers[2] = {};
    g_gl.GenTextures(1, &texture);
    g_gl.BindTexture(GL_TEXTURE_2D, texture);
    // A 1024 x 1024 24-bit depth texture with no initial data, used as the frame buffer's only
    // attachment.
    g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 1024, 1024, 0, GL_DEPTH_COMPONENT,
                    GL_UNSIGNED_INT, nullptr);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    g_gl.GenFramebuffers(1, &frameBuffer);
    g_gl.BindFramebuffer(GL_FRAMEBUFFER_EXT, frameBuffer);
    g_gl.FramebufferTexture2D(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, texture, 0);
    // The frame buffer has no colour attachment, so draw and read buffers are set to none, as an
    // OpenGL 2 frame buffer needs to be complete.
    g_gl.DrawBuffer(GL_NONE);
    g_gl.ReadBuffer(GL_NONE);

    const GLuint program = g_gl.CreateProgram();
    g_gl.AttachShader(program,
                      Compile(GL_VERTEX_SHADER, "attribute vec3 position; uniform mat4 m;"
                                                "void main() { gl_Position = m * vec4(position, 1.0); }"));
    g_gl.AttachShader(program, Compile(GL_FRAGMENT_SHADER, "void main() { gl_FragColor = vec4(1.0); }"));
    // The binding comes before LinkProgram so that position lands on attribute 0, the one
    // VertexAttribPointer below describes.
    g_gl.BindAttribLocation(program, 0, "position");
    g_gl.LinkProgram(program);
    g_gl.UseProgram(program);
    const GLint matrix = g_gl.GetUniformLocation(program, "m");

    const float* positions = box.GetAttribute(kMeshPosition)->Floats();
    // The indices are narrowed to 16 bits to draw with GL_UNSIGNED_SHORT, which holds only while
    // the mesh has at most 65,536 vertices.
    std::vector<std::uint16_t> indices(box.indices.begin(), box.indices.end());
    g_gl.GenBuffers(2, buffers);
    g_gl.BindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    // 12 bytes per vertex, three position floats, matching the stride of 12 given to
    // VertexAttribPointer.
    g_gl.BufferData(GL_ARRAY_BUFFER, box.vertexCount * 12, positions, GL_STATIC_DRAW);
    g_gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    g_gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, indices.size() * 2, indices.data(), GL_STATIC_DRAW);
    g_gl.EnableVertexAttribArray(0);
    g_gl.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    g_gl.Enable(GL_DEPTH_TEST);
    g_gl.Viewport(0, 0, 1024, 1024);

    // Setup is done, so the timing covers only the clears, matrices and draws.
    const double start = WallSeconds();
    for (int frame = 0; frame < kFrames; ++frame) {
        // Depth is cleared once per frame, so both passes write into the same texture contents.
        g_gl.Clear(GL_DEPTH_BUFFER_BIT);
        for (int pass = 0; pass < 2; ++pass) {
            // Pass 0 maps depth into 0 to 0.01 and pass 1 into the full 0 to 1, giving two
            // distinct passes over the same casters.
            g_gl.DepthRange(0.0, pass == 0 ? 0.01 : 1.0);
            for (const auto& caster : casters) {
                Mat4 m;
                // The world matrix is rebuilt from the caster's rotation, position and scale for
                // every draw and combined with shadowProj on the CPU, so each draw uploads one
                // finished matrix.
                m.MakeWorld(caster->GetWorldRotation(), caster->GetWorldPosition(), caster->GetWorldScale());
                m.PreMultiply(shadowProj);
                g_gl.UniformMatrix4fv(matrix, 1, GL_FALSE, m.m);
                g_gl.DrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_SHORT,
                                  nullptr);
            }
        }
        // Finish makes each frame wait for the queued draws, so the timing covers the rendering
        // and not just the calls.
        g_gl.Finish();
    }
    const double seconds = (WallSeconds() - start) / kFrames;
    // The depth range and every binding are restored before the objects are deleted.
    g_gl.DepthRange(0.0, 1.0);
    g_gl.DisableVertexAttribArray(0);
    g_gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    g_gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    g_gl.DeleteBuffers(2, buffers);
    g_gl.UseProgram(0);
    g_gl.DeleteProgram(program);
    g_gl.BindFramebuffer(GL_FRAMEBUFFER_EXT, 0);
    g_gl.DeleteFramebuffers(1, &frameBuffer);
    g_gl.DeleteTextures(1, &texture);
    return seconds;
}

} // namespace

int main() {
    NativeWindow* window = CreateGLTestWindow(256, 256);
    if (!window) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    auto* renderer = new OpenGL2Renderer();
    renderer->Init();
    // A failed window setup ends the program with status 1.
    if (renderer->SetupWindow(nullptr, window, 256, 256) != 0) return 1;
    renderer->Setup();
    SetActiveRenderer(renderer);
    renderer->SetViewport(0, 0, 256, 256);
    // Shaders, global constants, camera one, lights and shadows are set up before any caster
    // exists or a shadow pass runs.
    InitDefaultShaders();
    ResetGlobalShaderConstants(renderer->topLeftOrigin, 256, 256);
    CreateCameraOne();
    LightsStartUp();
    ResetShadows();

    // A 40 x 25 grid of half-unit boxes in camera 1's view, so that every one casts in every pass.
    std::vector<std::unique_ptr<cObject3D>> casters;
    // Casters go in 40 columns 0.6 apart from x = -12 and rows 0.6 apart from z = -7; for example,
    // i = 999 is column 39 and row 24, at x = 11.4 and z = 7.4.
    for (int i = 0; i < kCasters; ++i) {
        auto object = std::make_unique<cObject3D>();
        auto* mesh = new cMesh(object.get());
        mesh->CreateBox(0.5f, 0.5f, 0.5f);
        object->AddMesh(mesh);
        object->SetPosition(static_cast<float>(i % 40) * 0.6f - 12.0f, 0.25f,
                            static_cast<float>(i / 40) * 0.6f - 7.0f);
        // Without this flag the object would not take part in the shadow pass.
        object->objectFlags |= kObjectCastShadow;
        // The manager only gets a pointer; casters keeps ownership, and the objects are removed
        // from the manager before the list is cleared.
        ObjectManager().AddObject(object.get());
        casters.push_back(std::move(object));
    }
    RefreshCurrentCameraConstants();

    double modes[4] = {};
    int polygons[4] = {};
    // Each of modes 0 to 3 gets one untimed pass and then kFrames timed ones; the polygon count is
    // read after the last timed pass.
    for (int mode = 0; mode <= 3; ++mode) {
        SETSHADOWMAPPINGMODE_0_L(mode);
        RenderShadowPass(); // targets and shaders made outside the timing
        g_gl.Finish();
        const double start = WallSeconds();
        for (int frame = 0; frame < kFrames; ++frame) {
            RenderShadowPass();
            g_gl.Finish();
        }
        modes[mode] = (WallSeconds() - start) / kFrames;
        polygons[mode] = GETSHADOWPOLYGONSDRAWN_L_0();
    }
    // The same draws as the raw program: casters inside the box are culled from the first pass
    // above, so here every caster skips the view test and draws in both passes.
    SETSHADOWMAPPINGMODE_0_L(1);
    for (auto& object : casters) object->SetScreenCulling(0);
    RenderShadowPass();
    g_gl.Finish();
    double start = WallSeconds();
    for (int frame = 0; frame < kFrames; ++frame) {
        RenderShadowPass();
        g_gl.Finish();
    }
    const double unculled = (WallSeconds() - start) / kFrames;
    const int unculledPolygons = GETSHADOWPOLYGONSDRAWN_L_0();
    Mat4 shadowProj;
    // The 16 values of the projection the engine used for the last mode-1 pass are copied, so the
    // raw program draws with the same projection.
    std::copy(ShaderGlobals().shadowProj.GetValues(), ShaderGlobals().shadowProj.GetValues() + 16,
              shadowProj.m);
    // Every caster's box is built the same way, so the first caster's mesh serves as the raw
    // program's single vertex buffer.
    const double raw = RawPasses(*casters[0]->GetMesh(0), casters, shadowProj);

    for (int mode = 0; mode <= 3; ++mode)
        std::printf("mode %d: %.3f ms a pass, %d polygons\n", mode, modes[mode] * 1e3, polygons[mode]);
    std::printf("mode 1 without culling: %.3f ms a pass, %d polygons\n", unculled * 1e3, unculledPolygons);
    std::printf("raw OpenGL, two passes of %d boxes into 1024^2 depth: %.3f ms; mode 1 ratio %.2fx, without "
                "culling %.2fx (goal <= 1.2x)\n",
                kCasters, raw * 1e3, modes[1] / raw, unculled / raw);

    // Shadow mapping is switched off before the casters and shaders are torn down.
    SETSHADOWMAPPINGMODE_0_L(0);
    for (auto& object : casters) ObjectManager().RemoveObject(object.get());
    casters.clear();
    DeleteAllCameras();
    DeleteAllScriptShaders();
    DestroyDefaultShaders();
    // Each round restarts from the list head and deletes the first shader that is not a variant;
    // when only variants remain, the head itself is deleted, and the loop ends once the list is
    // empty.
    while (cShader* shader = GetShaderListHead()) {
        // A variant goes with its template.
        while (shader && shader->templateShader) shader = shader->next;
        delete (shader ? shader : GetShaderListHead());
    }
    // The active renderer is cleared before CleanUp and delete, so no global pointer is left to a
    // freed renderer.
    SetActiveRenderer(nullptr);
    renderer->CleanUp();
    delete renderer;
    DestroyNativeWindow(window);
    return 0;
}
