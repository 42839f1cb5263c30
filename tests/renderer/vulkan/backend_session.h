/*
 * Builds a window and renderer for the chosen Backend, then runs Init, SetupWindow and Setup in
 * that order. The first nonzero result stops the constructor with Ready() false, but whatever was
 * already made stays owned and the destructor still frees it. Only a full start makes the renderer
 * active and loads the default shaders. The destructor resets the Vulkan test options for either
 * back end, so settings made here never reach the next session. Copying is deleted because the
 * object owns raw pointers.
 */
#pragma once
// One render back end (OpenGL 2 on llvmpipe, or Vulkan on lavapipe with validation on) started on
// a square window of its own, made active, with the default shaders; undone in reverse order.

#include "platform/gl_context.h"
#include "renderer/opengl2/opengl2_renderer.h"
#include "renderer/shader.h"
#include "renderer/shader_table.h"
#include "renderer/vulkan/vulkan_test_support.h"

namespace QELTest {

enum class Backend { OpenGL2, Vulkan };

class Started {
public:
    Started(Backend backend, int size) {
        using namespace QEL;
        if (backend == Backend::OpenGL2) {
            window_ = CreateGLTestWindow(size, size, 200, 0);
            if (!window_) return;
            renderer_ = new OpenGL2Renderer();
        } else {
            window_ = CreateVulkanTestWindow("QEL parity test", size, size, 300, 0);
            if (!window_) return;
            // These are set before the renderer is constructed, so they are in place when Init
            // runs; the destructor returns them to their defaults.
            GetVulkanTestOptions().allowCpuDevice = true;
            GetVulkanTestOptions().validation = true;
            renderer_ = new VulkanRenderer();
        }
        if (renderer_->Init() != 0 || renderer_->SetupWindow(nullptr, window_, size, size) != 0 ||
            renderer_->Setup() != 0) {
            return;
        }
        SetActiveRenderer(renderer_);
        renderer_->SetViewport(0, 0, size, size);
        InitDefaultShaders();
        ready_ = true;
    }
    ~Started() {
        using namespace QEL;
        if (renderer_) {
            DeleteAllScriptShaders();
            DestroyDefaultShaders();
            SetActiveRenderer(nullptr);
            renderer_->CleanUp();
            delete renderer_;
        }
        GetVulkanTestOptions() = VulkanTestOptions{};
        if (window_) DestroyNativeWindow(window_);
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
    bool Ready() const { return ready_; }
    QEL::Renderer* renderer() const { return renderer_; }

private:
    QEL::NativeWindow* window_ = nullptr;
    QEL::Renderer* renderer_ = nullptr;
    bool ready_ = false;
};

} // namespace QELTest
