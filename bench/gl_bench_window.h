#pragma once
// The OpenGL 2 back end on a square test window for the benchmarks that draw on the display:
// made the active renderer with the default shaders, the display mapped by the caller's
// setScreen, the 2D projection and the viewport set.

#include "core/display_mapping.h"
#include "platform/gl_context.h"
#include "platform/window.h"
#include "renderer/opengl2/opengl2_renderer.h"
#include "renderer/shader.h"

#include <functional>

namespace QELBench {

struct GLBenchWindow {
    QEL::NativeWindow* window = nullptr;
    QEL::OpenGL2Renderer* renderer = nullptr;
};

// False (nothing left behind) without a display.
inline bool OpenGLBenchWindow(int size, const std::function<void()>& setScreen, GLBenchWindow& out) {
    out.window = QEL::CreateGLTestWindow(size, size);
    if (!out.window) return false;
    out.renderer = new QEL::OpenGL2Renderer();
    if (out.renderer->Init() != 0 || out.renderer->SetupWindow(nullptr, out.window, size, size) != 0 ||
        out.renderer->Setup() != 0) {
        delete out.renderer;
        QEL::DestroyNativeWindow(out.window);
        out = GLBenchWindow();
        return false;
    }
    QEL::SetActiveRenderer(out.renderer);
    QEL::InitDefaultShaders();
    QEL::DisplayMapping& d = QEL::GetDisplayMapping();
    d.topLeftOrigin = out.renderer->topLeftOrigin != 0;
    setScreen();
    QEL::ShaderGlobals().ortho.SetMatrix4(d.ortho2D.m);
    out.renderer->SetViewport(0, 0, size, size);
    return true;
}

// After the caller freed what it drew with: the shaders, the renderer and the window go.
inline void CloseGLBenchWindow(GLBenchWindow& gl) {
    QEL::DestroyDefaultShaders();
    QEL::SetActiveRenderer(nullptr);
    gl.renderer->CleanUp();
    delete gl.renderer;
    QEL::DestroyNativeWindow(gl.window);
    gl = GLBenchWindow();
}

} // namespace QELBench
