#pragma once
// Engine start-up in a test: each test starts the engine in the render mode it needs and shuts
// it down again. Windows are real (Xvfb in test runs); tests that need one skip without a display.
#include "core/display_mapping.h"
#include "core/main_window.h"
#include "core/window_hooks.h"
#include "engine/engine_startup.h"
#include "foundation/app_errors.h"
#include "foundation/folders.h"
#include "platform/events.h"
#include "platform/window.h"
#include "renderer/renderer.h"
#include "renderer/vulkan/vulkan_renderer.h"
#include "renderer/vulkan/vulkan_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace QELTest {

class EngineTest : public testing::Test {
protected:
    void SetUp() override {
        Reports().clear();
        // Each test starts from the mapping a fresh process has, whatever ran before it.
        QEL::GetDisplayMapping() = QEL::DisplayMapping();
        QEL::InitFilePaths();
        QEL::InstallErrorHandler([](const char* m) { Reports().push_back(std::string("error:") + m); });
        QEL::InstallWarningHandler([](const char* m) { Reports().push_back(std::string("warning:") + m); });
    }

    void TearDown() override {
        if (started_) QEL::EngineCleanUp();
        QEL::InstallErrorHandler(nullptr);
        QEL::InstallWarningHandler(nullptr);
        QEL::ClearMainWindowHandle();
        QEL::DestroyMainWindow();
        QEL::SetErrorMode(1);
    }

    // Starts the engine; with a window of width x height for modes other than 3 (false when
    // there is no display to make one on).
    bool Start(int renderMode, int width = 320, int height = 240) {
        QEL::NativeWindow* window = nullptr;
        if (renderMode != 3) {
            if (!QEL::OpenWindowSystem()) return false;
            QEL::OpenEventQueue();
            window = QEL::CreateMainWindow(width, height, "", -1, -1, false);
            if (!window) return false;
        }
        QEL::StartEngine(window, renderMode, 0);
        started_ = true;
        return true;
    }

    // Ends what Start began as the player ends: the engine's clean-up, then the window; the next
    // Start begins from a fresh process's display mapping.
    void Stop() {
        QEL::EngineCleanUp();
        started_ = false;
        QEL::ClearMainWindowHandle();
        QEL::DestroyMainWindow();
        QEL::GetDisplayMapping() = QEL::DisplayMapping();
    }

    // The body with the engine started on OpenGL 2 (mode 2), then on Vulkan (mode 1, lavapipe
    // admitted by the test switch, validation on), each with a fresh window of width x height.
    // Skips without a display.
    void ForEachBackend(int width, int height, const std::function<void()>& body) {
        for (int mode : {2, 1}) {
            SCOPED_TRACE(mode == 2 ? "OpenGL 2" : "Vulkan");
            if (mode == 1) {
                KeepVulkanLibrariesLoaded();
                QEL::GetVulkanTestOptions().allowCpuDevice = true;
                QEL::GetVulkanTestOptions().validation = true;
            }
            if (!Start(mode, width, height)) GTEST_SKIP() << "no display";
            ASSERT_NE(QEL::ActiveRenderer(), nullptr);
            Reports().clear();
            body();
            for (const std::string& r : Reports())
                EXPECT_EQ(r.find("validation message"), std::string::npos) << r;
            Stop();
            QEL::GetVulkanTestOptions() = QEL::VulkanTestOptions{};
        }
    }

    static std::vector<std::string>& Reports() {
        static std::vector<std::string> reports;
        return reports;
    }
    static bool Reported(const std::string& text) {
        for (const std::string& r : Reports())
            if (r == text) return true;
        return false;
    }

    bool started_ = false;
};

} // namespace QELTest
