#pragma once
// Vulkan render tests on Mesa's CPU driver (lavapipe) under the X display (Xvfb in test runs),
// with the validation layer on: every test ends with no validation message. The CPU device is
// admitted by the renderer's test switch. Skipped without a display.

#include "foundation/app_errors.h"
#include "platform/window.h"
#include "renderer/draw_test_support.h"
#include "renderer/vulkan/vulkan_renderer.h"
#include "support/captured_reports.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <string>
#include <vector>

namespace QELTest {

inline std::vector<std::string> ValidationMessages() {
    std::vector<std::string> found;
    for (const auto* list : {&CapturedReports::Errors(), &CapturedReports::Warnings()}) {
        for (const auto& m : *list) {
            if (m.find("validation message") != std::string::npos) found.push_back(m);
        }
    }
    return found;
}

inline bool Contains(const std::vector<std::string>& list, const std::string& text) {
    for (const auto& m : list) {
        if (m == text) return true;
    }
    return false;
}

// The loader unloads the driver and the validation layer with the instance; kept loaded, what
// they never free stays attributable to them (and suppressible) when the leak checker runs.
inline void KeepVulkanLibrariesLoaded() {
    static const bool kept = [] {
        for (const char* name : {"libvulkan_lvp.so", "libVkLayer_khronos_validation.so"}) {
            dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        }
        return true;
    }();
    (void)kept;
}

inline QEL::NativeWindow* CreateVulkanTestWindow(const char* title, int width, int height, int x = 0,
                                                 int y = 0) {
    KeepVulkanLibrariesLoaded();
    if (!QEL::OpenWindowSystem()) return nullptr;
    QEL::NativeWindowDesc desc;
    desc.title = title;
    desc.x = x;
    desc.y = y;
    desc.clientWidth = width;
    desc.clientHeight = height;
    desc.resizable = true;
    desc.api = QEL::WindowGraphicsApi::Vulkan;
    return QEL::CreateNativeWindow(desc);
}

// A window with the Vulkan back end started on it (validation on) and made active.
class VulkanTest : public testing::Test {
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;

    void SetUp() override {
        window_ = CreateVulkanTestWindow(title_.c_str(), width_, height_, windowX_, windowY_);
        if (!window_) GTEST_SKIP() << "no display";
        capture_ = new CapturedReports();
        QEL::VulkanTestOptions& options = QEL::GetVulkanTestOptions();
        options.allowCpuDevice = true;
        options.validation = true;
        options.hideHostVisibleDeviceMemory = hideHostVisible_;
        renderer_ = new QEL::VulkanRenderer();
        ASSERT_EQ(renderer_->Init(), 0) << CapturedReports::LastError();
        ASSERT_EQ(renderer_->SetupWindow(nullptr, window_, width_, height_), 0)
            << CapturedReports::LastError();
        ASSERT_EQ(renderer_->Setup(), 0) << CapturedReports::LastError();
        QEL::SetActiveRenderer(renderer_);
    }

    void TearDown() override {
        if (renderer_) {
            QEL::SetActiveRenderer(nullptr);
            renderer_->CleanUp();
            delete renderer_;
            renderer_ = nullptr;
        }
        QEL::GetVulkanTestOptions() = QEL::VulkanTestOptions{};
        if (capture_) {
            EXPECT_EQ(ValidationMessages(), std::vector<std::string>());
        }
        delete capture_;
        capture_ = nullptr;
        if (window_) QEL::DestroyNativeWindow(window_);
        window_ = nullptr;
    }

    // The window's pixels through the renderer, top row first, RGBA.
    std::vector<std::uint8_t> Screen(int x = 0, int y = 0, int width = kWidth, int height = kHeight) {
        return ReadScreenPixels(renderer_, x, y, width, height);
    }

    std::vector<std::uint8_t> ImageData(QEL::ImageHandle image) {
        std::uint8_t* data = nullptr;
        std::uint32_t size = renderer_->GetImageData(&image, &data);
        std::vector<std::uint8_t> out(data, data + size);
        delete[] data;
        return out;
    }

    static size_t ListLength(const QEL::VulkanImage* image) {
        size_t n = 0;
        for (; image; image = image->next) ++n;
        return n;
    }
    static size_t ListLength(const QEL::VulkanVertices* record) {
        size_t n = 0;
        for (; record; record = record->next) ++n;
        return n;
    }

    std::string title_ = "QEL Vulkan test";
    // The window's size (tests that compare with reference frames take theirs).
    int width_ = kWidth;
    int height_ = kHeight;
    // Where the window is placed (tests that look at the screen move it out of others' way).
    int windowX_ = 0;
    int windowY_ = 0;
    bool hideHostVisible_ = false;
    QEL::NativeWindow* window_ = nullptr;
    QEL::VulkanRenderer* renderer_ = nullptr;
    CapturedReports* capture_ = nullptr;
};

} // namespace QELTest
