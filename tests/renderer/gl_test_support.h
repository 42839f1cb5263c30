#pragma once
// Render tests on the real Mesa OpenGL driver: a window on the X display (Xvfb in test runs)
// with the OpenGL 2 back end started on it, as the engine starts it. Skipped without a display.
// Errors, warnings and message boxes are captured instead of shown.

#include "core/display_mapping.h"
#include "foundation/app_errors.h"
#include "platform/gl_context.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "renderer/draw_test_support.h"
#include "renderer/opengl2/gl_functions.h"
#include "renderer/opengl2/opengl2_renderer.h"
#include "renderer/render_reference.h"
#include "renderer/shader.h"
#include "renderer/shader_table.h"
#include "support/captured_reports.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace QELTest {

inline std::vector<std::string>& Errors() {
    return CapturedReports::Errors();
}
inline std::vector<std::string>& Warnings() {
    return CapturedReports::Warnings();
}
// The texts of the message boxes shown.
inline std::vector<std::string>& Boxes() {
    static std::vector<std::string> boxes;
    return boxes;
}
inline void RecordBox(const char*, const char* text, QEL::MessageBoxIcon) {
    Boxes().emplace_back(text ? text : "");
}

// Errors and warnings go to the lists above (error mode 1), and so do message boxes.
class CaptureReports {
public:
    CaptureReports() {
        Boxes().clear();
        previousBox_ = QEL::SetMessageBoxProvider(&RecordBox);
    }
    ~CaptureReports() { QEL::SetMessageBoxProvider(previousBox_); }
    CaptureReports(const CaptureReports&) = delete;
    CaptureReports& operator=(const CaptureReports&) = delete;

private:
    CapturedReports reports_;
    QEL::MessageBoxProvider previousBox_ = nullptr;
};

// The display mapped onto a renderer's window of the given size, as the engine maps it once a
// renderer runs.
inline void MapDisplayTo(const QEL::Renderer* renderer, int width, int height) {
    QEL::DisplayMapping& d = QEL::GetDisplayMapping();
    d.hasRenderer = true;
    d.topLeftOrigin = renderer->topLeftOrigin != 0;
    d.renderToImageFlipsY = renderer->flippedRenderTargets != 0;
    d.deviceWidth = width;
    d.deviceHeight = height;
    QEL::SetVirtualResolution(width, height);
}

// Destroys every shader still on the shader list (tests make some of their own).
inline void DestroyAllShaders() {
    QEL::DeleteAllScriptShaders();
    QEL::DestroyDefaultShaders();
    while (QEL::cShader* shader = QEL::GetShaderListHead()) {
        // A variant is destroyed with its template; start from a shader that is no variant.
        while (shader && shader->templateShader) shader = shader->next;
        delete (shader ? shader : QEL::GetShaderListHead());
    }
}

// A window of the given size with the OpenGL 2 back end started on it and made active.
class GLTest : public testing::Test {
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 64;

    void SetUp() override {
        window_ = QEL::CreateGLTestWindow(kWidth, kHeight, windowX_, windowY_);
        if (!window_) GTEST_SKIP() << "no display";
        capture_ = new CaptureReports();
        renderer_ = new QEL::OpenGL2Renderer();
        ASSERT_EQ(renderer_->Init(), 0);
        ASSERT_EQ(renderer_->SetupWindow(nullptr, window_, kWidth, kHeight), 0);
        ASSERT_EQ(renderer_->Setup(), 0);
        QEL::SetActiveRenderer(renderer_);
        renderer_->SetViewport(0, 0, kWidth, kHeight);
    }

    // The display mapped onto this window at its size, as the engine maps it once a renderer runs.
    void MapDisplayToWindow() { MapDisplayTo(renderer_, kWidth, kHeight); }

    void TearDown() override {
        if (renderer_) {
            DestroyAllShaders();
            QEL::SetActiveRenderer(nullptr);
            delete renderer_;
            renderer_ = nullptr;
        }
        delete capture_;
        capture_ = nullptr;
        if (window_) QEL::DestroyNativeWindow(window_);
        window_ = nullptr;
    }

    // The window's pixels, top row first.
    std::vector<std::uint8_t> Screen(int x = 0, int y = 0, int width = kWidth, int height = kHeight) {
        return ReadScreenPixels(renderer_, x, y, width, height);
    }

    // One pixel of a top-row-first RGBA buffer as 0xRRGGBBAA.
    static std::uint32_t PixelAt(const std::vector<std::uint8_t>& rgba, int width, int x, int y) {
        size_t at = (static_cast<size_t>(y) * width + x) * 4;
        return static_cast<std::uint32_t>(rgba[at]) << 24 | static_cast<std::uint32_t>(rgba[at + 1]) << 16 |
               static_cast<std::uint32_t>(rgba[at + 2]) << 8 | rgba[at + 3];
    }

    // Where the window is placed (tests that look at the screen move it out of others' way).
    int windowX_ = 0;
    int windowY_ = 0;
    QEL::NativeWindow* window_ = nullptr;
    QEL::OpenGL2Renderer* renderer_ = nullptr;
    CaptureReports* capture_ = nullptr;
};

} // namespace QELTest
