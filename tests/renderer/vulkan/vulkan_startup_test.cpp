// Start-up of the Vulkan back end: loading the loader and its entry points, the device and
// queue-family choice, the script's extension lists, and the engine's fallback when the only
// device is a CPU implementation.
#include "vulkan_test_support.h"

#include "commands/command_handlers.h"
#include "engine/engine_startup.h"
#include "platform/gl_context.h"
#include "platform/vulkan_loader.h"
#include "renderer/opengl2/opengl2_renderer.h"
#include "renderer/vulkan/vulkan_factory.h"

#include <memory>

namespace {

using QELTest::CapturedReports;
using QELTest::Contains;

// ChoosePhysicalDevice takes a list of device types, its length and whether a CPU device may be
// chosen, and returns an index or -1. A CPU device counts only when that flag is true, so the list
// holding only a CPU device gives -1 without it and 0 with it. A CPU device first and an
// integrated one second gives 1. A discrete device first gives 0. An empty null list gives -1 even
// when a CPU device is allowed.
TEST(VulkanChoice, PhysicalDeviceSkipsCpuImplementations) {
    const VkPhysicalDeviceType cpuOnly[] = {VK_PHYSICAL_DEVICE_TYPE_CPU};
    const VkPhysicalDeviceType cpuThenIntegrated[] = {VK_PHYSICAL_DEVICE_TYPE_CPU,
                                                      VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU};
    const VkPhysicalDeviceType discreteThenIntegrated[] = {VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU,
                                                           VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU};
    EXPECT_EQ(QEL::ChoosePhysicalDevice(cpuOnly, 1, false), -1);
    EXPECT_EQ(QEL::ChoosePhysicalDevice(cpuOnly, 1, true), 0);
    EXPECT_EQ(QEL::ChoosePhysicalDevice(cpuThenIntegrated, 2, false), 1);
    EXPECT_EQ(QEL::ChoosePhysicalDevice(discreteThenIntegrated, 2, false), 0);
    EXPECT_EQ(QEL::ChoosePhysicalDevice(nullptr, 0, true), -1);
}

TEST(VulkanChoice, QueueFamilies) {
    constexpr VkQueueFlags G = VK_QUEUE_GRAPHICS_BIT, C = VK_QUEUE_COMPUTE_BIT, T = VK_QUEUE_TRANSFER_BIT;
    struct Case {
        std::vector<VkQueueFlags> families;
        std::int32_t graphics;
        std::int32_t transfer;
    } cases[] = {
        {{G | C | T}, 0, 0},           // one family serves both
        {{G | C | T, T}, 0, 1},        // a transfer-only family wins
        {{T, G | C | T, C | T}, 1, 0}, // transfer-only beats a compute family that also transfers
        {{G | C | T, C | T}, 0, 1},    // else the last non-graphics family with transfer
        {{G | C | T, G | T}, 1, 0},    // graphics is the last graphics family
        {{C}, -1, -1},                 // no graphics
    };
    for (const Case& c : cases) {
        std::vector<VkQueueFamilyProperties> table;
        for (VkQueueFlags f : c.families) table.push_back(VkQueueFamilyProperties{f, 1, 0, {1, 1, 1}});
        // -2 is never an expected answer, so a family index the function failed to write cannot
        // pass as -1 or as a real index.
        std::int32_t graphics = -2, transfer = -2;
        QEL::ChooseQueueFamilies(table.data(), static_cast<std::uint32_t>(table.size()), &graphics,
                                 &transfer);
        EXPECT_EQ(graphics, c.graphics);
        EXPECT_EQ(transfer, c.transfer);
    }
}

TEST(VulkanStartUp, OnlyACpuDeviceRefusesVulkan) {
    QELTest::KeepVulkanLibrariesLoaded();
    CapturedReports capture;
    // Resetting the options restores the defaults, which do not admit the CPU device, and undoes
    // whatever an earlier test set. Init's 2 is the result this test expects for a refused
    // CPU-only device.
    QEL::GetVulkanTestOptions() = QEL::VulkanTestOptions{};
    QEL::VulkanRenderer renderer;
    EXPECT_EQ(renderer.Init(), 2);
    // Contains compares whole strings, so this warning must read exactly "Found 1 GPUs".
    EXPECT_TRUE(Contains(CapturedReports::Warnings(), "Found 1 GPUs"));
    std::string gpu;
    // rfind(prefix, 0) == 0 is a prefix test. If several lines match, the last matching warning is
    // the one kept.
    for (const auto& w : CapturedReports::Warnings()) {
        if (w.rfind("GPU: 0, name: ", 0) == 0) gpu = w;
    }
    // llvmpipe's name carries its LLVM version and vector width, which vary by machine.
    EXPECT_EQ(gpu.rfind("GPU: 0, name: llvmpipe (LLVM ", 0), 0u) << gpu;
    // The last nine characters must be ", type: 4", which is VK_PHYSICAL_DEVICE_TYPE_CPU in the
    // Vulkan standard.
    EXPECT_EQ(gpu.substr(gpu.size() - 9), ", type: 4") << gpu;
    // The refusal shows only in the return value and the warnings, never as an error.
    EXPECT_TRUE(CapturedReports::Errors().empty());
}

TEST(VulkanStartUp, EngineFallsBackToOpenGLOrReportsTheFailure) {
    // The main window is made for OpenGL, the fallback's interface.
    QELTest::KeepVulkanLibrariesLoaded();
    QEL::NativeWindow* window = QEL::CreateGLTestWindow(32, 32);
    if (!window) GTEST_SKIP() << "no display";
    // Default options leave the CPU device refused, so asking for Vulkan must fail.
    QEL::GetVulkanTestOptions() = QEL::VulkanTestOptions{};
    {
        CapturedReports capture;
        // Asked with 1, the engine does not fall back: no renderer becomes active and an error is
        // reported. Asked with 0 below, it uses OpenGL2.
        QEL::SetupRenderer(window, 1, 0);
        EXPECT_EQ(QEL::ActiveRenderer(), nullptr);
        EXPECT_TRUE(Contains(CapturedReports::Errors(), "Failed to initialise Vulkan"));
    }
    {
        CapturedReports capture;
        QEL::SetupRenderer(window, 0, 0);
        EXPECT_TRUE(Contains(CapturedReports::Warnings(), "Using OpenGL2"));
        ASSERT_NE(QEL::ActiveRenderer(), nullptr);
        EXPECT_EQ(QEL::ActiveRenderer()->GetRendererType(), QEL::kRendererOpenGL2);
        QEL::Renderer* renderer = QEL::ActiveRenderer();
        // The engine's active pointer is cleared before the renderer is cleaned up and deleted, so
        // the engine never points at a freed renderer.
        QEL::SetActiveRenderer(nullptr);
        renderer->CleanUp();
        delete renderer;
    }
    QEL::DestroyNativeWindow(window);
}

TEST(VulkanStartUp, TheEngineStartsVulkanOnItsMainWindow) {
    QELTest::KeepVulkanLibrariesLoaded();
    QEL::NativeWindow* window = QEL::CreateGLTestWindow(48, 32);
    if (!window) GTEST_SKIP() << "no display";
    CapturedReports capture;
    // Both switches stay set until the reset at the end, because Swap and CleanUp also run under
    // them.
    QEL::GetVulkanTestOptions().allowCpuDevice = true;
    QEL::GetVulkanTestOptions().validation = true;
    QEL::SetupRenderer(window, 1, 0);
    QEL::Renderer* renderer = QEL::ActiveRenderer();
    ASSERT_NE(renderer, nullptr) << CapturedReports::LastError();
    EXPECT_EQ(renderer->GetRendererType(), QEL::kRendererVulkan);
    // The window made for OpenGL was rebuilt for Vulkan in place.
    EXPECT_EQ(QEL::GetNativeWindowApi(window), QEL::WindowGraphicsApi::Vulkan);
    // The surface takes the window's client width, 48.
    EXPECT_EQ(renderer->surfaceWidth, 48);
    // One cleared and presented frame shows that the rebuilt window can present, and that doing so
    // raises no validation message.
    renderer->ClearRenderTarget(1.0f, 0.0f, 0.0f, 1.0f);
    renderer->Swap();
    QEL::SetActiveRenderer(nullptr);
    renderer->CleanUp();
    delete renderer;
    EXPECT_EQ(QELTest::ValidationMessages(), std::vector<std::string>());
    QEL::GetVulkanTestOptions() = QEL::VulkanTestOptions{};
    QEL::DestroyNativeWindow(window);
}

// No window is needed, since both cases fail inside Init while the loader and its entry points are
// being loaded.
TEST(VulkanStartUp, LoaderFailuresStopTheStart) {
    CapturedReports capture;
    QEL::GetVulkanTestOptions().allowCpuDevice = true;
    struct Case {
        const char* library;
        QEL::RendererResult code;
        const char* message;
    } cases[] = {
        {"/nonexistent/libvulkan.so.1", 3, "Vulkan DLL not found"},
        {QEL_VULKAN_STUB_LOADER, 6, "Vulkan function vkCreateDevice not found"},
    };
    for (const Case& c : cases) {
        // Errors are cleared in each round so that the comparison below sees only this case's
        // messages.
        CapturedReports::Errors().clear();
        // Forgetting the entry points loaded by earlier tests makes Init load them again from the
        // chosen library.
        QEL::ResetVulkanFunctions();
        // The missing path stops the start with code 3. The stub library loads, but lacks
        // vkCreateDevice and gives code 6.
        QEL::SetVulkanLoaderLibraryForTesting(c.library);
        {
            // The renderer is scoped so that it is destroyed before the errors are compared. That
            // makes the comparison also prove that destroying it reports nothing more.
            QEL::VulkanRenderer renderer;
            EXPECT_EQ(renderer.Init(), c.code) << c.library;
        }
        // Exactly one error is allowed per case.
        EXPECT_EQ(CapturedReports::Errors(), std::vector<std::string>{c.message});
    }
    // The real loader, fresh entry points and default options are restored for the tests that
    // follow.
    QEL::SetVulkanLoaderLibraryForTesting(nullptr);
    QEL::ResetVulkanFunctions();
    QEL::GetVulkanTestOptions() = QEL::VulkanTestOptions{};
}

// The answers each back end gives before it is started.
TEST(RendererAnswers, ConstantsOfBothBackEnds) {
    // The array elements are const, so each case is read by const reference, and the unique_ptrs
    // free both renderers at the end of the test.
    const struct {
        std::unique_ptr<QEL::Renderer> renderer;
        std::int32_t type;
        const char* name;
        std::int32_t flag;
    } kCases[] = {
        {std::make_unique<QEL::OpenGL2Renderer>(), QEL::kRendererOpenGL2, "OpenGL", 0},
        {std::unique_ptr<QEL::Renderer>(QEL::NewVulkanRenderer()), QEL::kRendererVulkan, "Vulkan", 1}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.renderer->GetRendererType(), c.type);
        EXPECT_STREQ(c.renderer->GetRendererName(), c.name);
        EXPECT_EQ(c.renderer->GetFeatureFlagA(), c.flag);
        EXPECT_EQ(c.renderer->GetFeatureFlagB(), c.flag);
        EXPECT_EQ(c.renderer->GetFeatureValue(), 2);
    }
}

// The extension lists are shared state that a script fills. ClearVulkanExtensions empties them, so
// the test starts empty and leaves nothing behind.
TEST(VulkanExtensions, ScriptListsMapDropAndKeepNamesOnce) {
    QEL::ClearVulkanExtensions();
    // Device names ending in "_NV_external_memory…" become their KHR names and
    // VK_NV_dedicated_allocation is dropped. VK_KHR_external_memory, reached both directly and by
    // mapping, is kept once.
    QEL::ADDVULKANDEVICEEXTENSIONS_0_S(
        "VK_NV_external_memory VK_NV_dedicated_allocation VK_KHR_external_memory");
    QEL::ADDVULKANDEVICEEXTENSIONS_0_S("VK_NV_external_memory_win32");
    // "VK_A  VK_A" repeats VK_A, and the result keeps it once, as the expected list below shows.
    QEL::ADDVULKANINSTANCEEXTENSIONS_0_S("VK_A  VK_A VK_NV_external_memory");
    std::unique_ptr<QEL::Renderer> made(QEL::NewVulkanRenderer());
    auto* renderer = static_cast<QEL::VulkanRenderer*>(made.get());
    EXPECT_EQ(renderer->RequestedDeviceExtensions(),
              (std::vector<std::string>{"VK_KHR_external_memory", "VK_KHR_external_memory_win32"}));
    // Two spaces give one empty piece; instance names are not mapped.
    EXPECT_EQ(renderer->RequestedInstanceExtensions(),
              (std::vector<std::string>{"VK_A", "", "VK_NV_external_memory"}));
    QEL::ClearVulkanExtensions();
    std::unique_ptr<QEL::Renderer> empty(QEL::NewVulkanRenderer());
    // After clearing, a newly made renderer requests no device extensions.
    EXPECT_TRUE(static_cast<QEL::VulkanRenderer*>(empty.get())->RequestedDeviceExtensions().empty());
}

// VulkanStarted has nothing of its own; each test runs on the started, active renderer made by
// VulkanTest's SetUp.
class VulkanStarted : public QELTest::VulkanTest {};

TEST_F(VulkanStarted, CapabilitiesQueuesAndDeviceExtensions) {
    EXPECT_EQ(renderer_->GetRendererName(), std::string("Vulkan"));
    EXPECT_EQ(renderer_->invertedDepth, 1);
    EXPECT_EQ(renderer_->topLeftOrigin, 1);
    EXPECT_EQ(renderer_->flippedRenderTargets, 0);
    EXPECT_GT(renderer_->maxImageSize, 0);
    EXPECT_GT(renderer_->maxVaryingFloats, 0);
    // The devices these tests run on have no separate transfer family, so by ChooseQueueFamilies'
    // rules transfer shares the graphics family.
    EXPECT_EQ(renderer_->GraphicsFamily(), renderer_->TransferFamily());
    ASSERT_FALSE(renderer_->DeviceExtensionNames().empty());
    // The swapchain extension always leads the device's list.
    EXPECT_EQ(renderer_->DeviceExtensionNames()[0], std::string("VK_KHR_swapchain"));
    // The native device handed out is the physical device handle, not the logical device.
    EXPECT_EQ(renderer_->GetNativeDevice(), static_cast<void*>(renderer_->PhysicalDevice()));
}

} // namespace

namespace {

TEST_F(VulkanStarted, ValidationMessagesAreReportedAfterTheDriverCall) {
    EXPECT_TRUE(QELTest::Contains(CapturedReports::Warnings(), "Adding validation layers"));
    // A buffer of size 0 breaks a rule the layer checks.
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    VkBuffer buffer = VK_NULL_HANDLE;
    QEL::vkCreateBuffer(renderer_->Device(), &info, nullptr, &buffer);
    // Whether the driver creates the buffer despite the bad size is not assumed; it is destroyed
    // only if created.
    if (buffer) QEL::vkDestroyBuffer(renderer_->Device(), buffer, nullptr);
    // Messages wait until ReportValidationMessages is called, so none appear right after the
    // driver calls.
    EXPECT_TRUE(QELTest::ValidationMessages().empty());
    renderer_->ReportValidationMessages();
    std::vector<std::string> messages = QELTest::ValidationMessages();
    ASSERT_FALSE(messages.empty());
    // "----E" marks the message as an error.
    EXPECT_EQ(messages[0].rfind("validation message: ----E : Validation : ", 0), 0u) << messages[0];
    // The message lands among the errors, which are cleared so the fixture's TearDown, requiring
    // no validation message, still passes.
    CapturedReports::Errors().clear();
}

} // namespace
