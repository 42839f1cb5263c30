#pragma once
// Render tests that draw pixels run on both back ends: OpenGL 2 on llvmpipe, then Vulkan on
// lavapipe (the CPU device admitted by the test switch, validation on), each on a fresh window
// with the renderer active and the default shaders made. The test's own checks run on both, and
// the frames it read back must agree: per channel at most 2 apart, but for 0.5 % of the values
// (edges fall apart between the two rasterisers). Skipped without a display.

#include "platform/gl_context.h"
#include "renderer/gl_test_support.h"
#include "renderer/vulkan/vulkan_test_support.h"

#include <algorithm>
#include <functional>
#include <memory>

namespace QELTest {

enum class RenderBackend { OpenGL2, Vulkan };

inline const char* BackendName(RenderBackend backend) {
    return backend == RenderBackend::OpenGL2 ? "OpenGL 2" : "Vulkan";
}

class RenderTest : public testing::Test {
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 64;

    // Run after the back end started and before it stops, once per back end.
    virtual void SetUpScene() {}
    virtual void TearDownScene() {}

    // The body once per back end; then the frames each run read are compared in order.
    void ForEachBackend(const std::function<void()>& body) {
        std::vector<std::vector<std::uint8_t>> frames[2];
        for (RenderBackend backend : {RenderBackend::OpenGL2, RenderBackend::Vulkan}) {
            SCOPED_TRACE(BackendName(backend));
            if (!Start(backend)) {
                Stop();
                GTEST_SKIP() << "no display";
            }
            frames_.clear();
            // What starting reported (Vulkan lists its layers) is not the body's.
            CapturedReports::Errors().clear();
            CapturedReports::Warnings().clear();
            SetUpScene();
            if (!HasFatalFailure()) body();
            TearDownScene();
            frames[backend == RenderBackend::Vulkan].swap(frames_);
            Stop();
        }
        ASSERT_EQ(frames[0].size(), frames[1].size()) << "frames read";
        for (std::size_t i = 0; i < frames[0].size(); ++i) {
            ASSERT_EQ(frames[0][i].size(), frames[1][i].size()) << "frame " << i;
            const size_t differences = CountDifferences(frames[0][i], frames[1][i], 2);
            const size_t allowed = std::max(frames[0][i].size() / 200, edgeValues_);
            EXPECT_LE(differences, allowed) << "frame " << i << " differs between the back ends";
            if (differences > allowed) WriteFrames(frames[0][i], frames[1][i], i);
        }
    }

    // The display mapped onto this window at its size, as the engine maps it once a renderer runs.
    void MapDisplayToWindow() { MapDisplayTo(renderer_, kWidth, kHeight); }

    // The window's pixels, top row first; each read is kept for the comparison.
    std::vector<std::uint8_t> Screen(int x = 0, int y = 0, int width = kWidth, int height = kHeight) {
        std::vector<std::uint8_t> frame = ReadScreenPixels(renderer_, x, y, width, height);
        frames_.push_back(frame);
        return frame;
    }

    // One pixel of a top-row-first RGBA buffer as 0xRRGGBBAA.
    static std::uint32_t PixelAt(const std::vector<std::uint8_t>& rgba, int width, int x, int y) {
        size_t at = (static_cast<size_t>(y) * width + x) * 4;
        return static_cast<std::uint32_t>(rgba[at]) << 24 | static_cast<std::uint32_t>(rgba[at + 1]) << 16 |
               static_cast<std::uint32_t>(rgba[at + 2]) << 8 | rgba[at + 3];
    }

    // Values of a frame that may differ when a test's edges need more than the usual 0.5 %.
    size_t edgeValues_ = 0;
    RenderBackend backend_ = RenderBackend::OpenGL2;
    QEL::Renderer* renderer_ = nullptr;
    QEL::NativeWindow* window_ = nullptr;
    // Where the window is placed (tests that look at the screen move it out of others' way).
    int windowX_ = 0;
    int windowY_ = 0;

private:
    // Both frames of a pair that differ, as "parity-<suite>.<test>-<i>-gl.pam" and "-vk.pam" in the
    // working folder (square frames; a part read is written at its own size when it is square).
    static void WriteFrames(const std::vector<std::uint8_t>& gl, const std::vector<std::uint8_t>& vk,
                            size_t i) {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        const std::string name =
            std::string("parity-") + info->test_suite_name() + "." + info->name() + "-" + std::to_string(i);
        int side = 1;
        while (static_cast<size_t>(side + 1) * (side + 1) * 4 <= gl.size()) ++side;
        if (static_cast<size_t>(side) * side * 4 != gl.size()) return;
        WritePam(name + "-gl.pam", RgbaImage{side, side, gl});
        WritePam(name + "-vk.pam", RgbaImage{side, side, vk});
    }

    bool Start(RenderBackend backend) {
        backend_ = backend;
        capture_ = std::make_unique<CaptureReports>();
        if (backend == RenderBackend::OpenGL2) {
            window_ = QEL::CreateGLTestWindow(kWidth, kHeight, windowX_, windowY_);
            if (!window_) return false;
            renderer_ = new QEL::OpenGL2Renderer();
        } else {
            window_ = CreateVulkanTestWindow("QEL render test", kWidth, kHeight, windowX_, windowY_);
            if (!window_) return false;
            QEL::GetVulkanTestOptions().allowCpuDevice = true;
            QEL::GetVulkanTestOptions().validation = true;
            renderer_ = new QEL::VulkanRenderer();
        }
        EXPECT_EQ(renderer_->Init(), 0) << CapturedReports::LastError();
        EXPECT_EQ(renderer_->SetupWindow(nullptr, window_, kWidth, kHeight), 0)
            << CapturedReports::LastError();
        EXPECT_EQ(renderer_->Setup(), 0) << CapturedReports::LastError();
        QEL::SetActiveRenderer(renderer_);
        renderer_->SetViewport(0, 0, kWidth, kHeight);
        QEL::InitDefaultShaders();
        return true;
    }

    void Stop() {
        if (renderer_) {
            DestroyAllShaders();
            QEL::SetActiveRenderer(nullptr);
            renderer_->CleanUp();
            delete renderer_;
            renderer_ = nullptr;
        }
        if (backend_ == RenderBackend::Vulkan && capture_) {
            EXPECT_EQ(ValidationMessages(), std::vector<std::string>());
        }
        QEL::GetVulkanTestOptions() = QEL::VulkanTestOptions{};
        capture_.reset();
        if (window_) QEL::DestroyNativeWindow(window_);
        window_ = nullptr;
    }

    std::unique_ptr<CaptureReports> capture_;
    std::vector<std::vector<std::uint8_t>> frames_;
};

} // namespace QELTest
