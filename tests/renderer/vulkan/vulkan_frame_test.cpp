// The window side and the frame: surface format and present-mode choice, frames that acquire,
// clear and present (seen in the X server's copy of the window), screen read-back, vertical
// sync and present-mode changes, and the rebuild after the window is resized.
#include "vulkan_test_support.h"

#include "support/display_lock.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using QELTest::CapturedReports;

// Runs a shell command and returns what it printed.
std::string RunShell(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

TEST(VulkanSurfaceChoice, FormatIsTheFirstUnormRgbaOrBgra) {
    const VkSurfaceFormatKHR srgbFirst[] = {{VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR},
                                            {VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}};
    const VkSurfaceFormatKHR rgbaOnly[] = {{VK_FORMAT_R8G8B8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}};
    const VkSurfaceFormatKHR neither[] = {
        {VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR},
        {VK_FORMAT_A2B10G10R10_UNORM_PACK32, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}};
    EXPECT_EQ(QEL::ChooseSurfaceFormat(srgbFirst, 2), 1);
    EXPECT_EQ(QEL::ChooseSurfaceFormat(rgbaOnly, 1), 0);
    EXPECT_EQ(QEL::ChooseSurfaceFormat(neither, 2), -1);
}

TEST(VulkanSurfaceChoice, PresentModeOrder) {
    const VkPresentModeKHR all[] = {VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR,
                                    VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_FIFO_RELAXED_KHR};
    const VkPresentModeKHR noMailbox[] = {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR};
    const VkPresentModeKHR fifoOnly[] = {VK_PRESENT_MODE_FIFO_KHR};
    struct Case {
        int requested;
        const VkPresentModeKHR* modes;
        std::uint32_t count;
        VkPresentModeKHR chosen;
    } cases[] = {
        {0, all, 4, VK_PRESENT_MODE_MAILBOX_KHR},   {1, all, 4, VK_PRESENT_MODE_MAILBOX_KHR},
        {2, all, 4, VK_PRESENT_MODE_FIFO_KHR},      {0, noMailbox, 2, VK_PRESENT_MODE_IMMEDIATE_KHR},
        {1, fifoOnly, 1, VK_PRESENT_MODE_FIFO_KHR}, {3, all, 4, VK_PRESENT_MODE_FIFO_RELAXED_KHR},
    };
    for (const Case& c : cases) EXPECT_EQ(QEL::ChoosePresentMode(c.requested, c.modes, c.count), c.chosen);
}

// These tests read the window back from the X server, so they keep it in a corner no other test
// uses, run with no other test beside them under CTest, and take the display lock outside it.
class VulkanFrame : public QELTest::VulkanTest {
protected:
    VulkanFrame() {
        title_ = "QEL Vulkan frame test " + std::to_string(getpid());
        windowX_ = 1100;
        windowY_ = 880;
    }

    void SetUp() override {
        ASSERT_TRUE(lock_.Acquire());
        QELTest::VulkanTest::SetUp();
    }
    void TearDown() override {
        QELTest::VulkanTest::TearDown();
        lock_.Release();
    }

    QELTest::DisplayInputLock lock_;

    std::string WindowId() {
        std::string id = RunShell("xdotool search --name '^" + title_ + "$' 2>/dev/null");
        return id.substr(0, id.find('\n'));
    }

    // The window's pixel at (x, y) as the X server shows it, 0xRRGGBB (-1 when unreadable).
    long ServerPixel(int x, int y) {
        std::string id = WindowId();
        if (id.empty()) return -1;
        std::string raw = RunShell("import -window " + id + " -crop 1x1+" + std::to_string(x) + "+" +
                                   std::to_string(y) + " -depth 8 rgb:- 2>/dev/null");
        if (raw.size() < 3) return -1;
        return static_cast<long>(static_cast<std::uint8_t>(raw[0])) << 16 |
               static_cast<long>(static_cast<std::uint8_t>(raw[1])) << 8 | static_cast<std::uint8_t>(raw[2]);
    }

    // Presents frames until the server shows the colour (bounded), as presentation reaches the
    // X server asynchronously.
    bool ServerShows(long colour) {
        for (int i = 0; i < 50; ++i) {
            if (ServerPixel(kWidth / 2, kHeight / 2) == colour) return true;
            renderer_->ClearRenderTarget(0.2f, 0.4f, 0.6f, 1.0f);
            renderer_->Swap();
        }
        return false;
    }
};

TEST_F(VulkanFrame, SurfaceTakesBgraUnormAndThreeImages) {
    EXPECT_EQ(renderer_->SurfaceFormat().format, VK_FORMAT_B8G8R8A8_UNORM);
    EXPECT_EQ(renderer_->surfaceWidth, kWidth);
    EXPECT_EQ(renderer_->surfaceHeight, kHeight);
    EXPECT_EQ(renderer_->SwapChainImageCount(), 3u);
    EXPECT_EQ(renderer_->ChosenPresentMode(), VK_PRESENT_MODE_FIFO_KHR);
    EXPECT_TRUE(renderer_->Flags() & QEL::VulkanRenderer::kFlagSwapChain);
}

TEST_F(VulkanFrame, AFrameThatDrawsNothingClearsAndPresents) {
    renderer_->ClearRenderTarget(0.2f, 0.4f, 0.6f, 1.0f);
    renderer_->Swap();
    EXPECT_TRUE(ServerShows(0x336699));
}

TEST_F(VulkanFrame, ScreenReadBackRunsAPendingClear) {
    // A clear with nothing drawn after it shows in the read-back, as on OpenGL.
    renderer_->ClearRenderTarget(0.2f, 0.4f, 0.6f, 1.0f);
    std::vector<std::uint8_t> cleared;
    for (int i = 0; i < 4; ++i) cleared.insert(cleared.end(), {51, 102, 153, 255});
    EXPECT_EQ(Screen(0, 0, 2, 2), cleared);
    // Binding a pipeline opens the screen pass, which loads what the clear left.
    renderer_->ClearDepthBuffer(); // no pass open: nothing
    renderer_->BindPipeline(nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(renderer_->IsDrawingStarted());
    renderer_->ClearDepthBuffer();
    std::vector<std::uint8_t> pixels = Screen();
    ASSERT_EQ(pixels.size(), static_cast<size_t>(kWidth * kHeight * 4));
    EXPECT_EQ(std::vector<std::uint8_t>(pixels.begin(), pixels.begin() + 4),
              (std::vector<std::uint8_t>{51, 102, 153, 255}));
    EXPECT_EQ(std::vector<std::uint8_t>(pixels.end() - 4, pixels.end()),
              (std::vector<std::uint8_t>{51, 102, 153, 255}));
    // A rectangle reaching outside the surface reads what is inside and zeros elsewhere.
    std::vector<std::uint8_t> corner = Screen(-1, -1, 2, 2);
    EXPECT_EQ(corner, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 51, 102, 153, 255}));
    // The frame goes on after the read-back, and what it drew is kept (the next pass loads it).
    renderer_->BindPipeline(nullptr, nullptr, nullptr, nullptr, nullptr);
    renderer_->Swap();
    // Another suite's window may cover this one meanwhile: the frame is presented again until the
    // server shows it.
    EXPECT_TRUE(ServerShows(0x336699));
}

TEST_F(VulkanFrame, VerticalSyncAndPresentModes) {
    renderer_->SetVSync(0);
    renderer_->Swap();
    EXPECT_EQ(renderer_->ChosenPresentMode(), VK_PRESENT_MODE_MAILBOX_KHR);
    renderer_->SetVSync(1);
    renderer_->Swap();
    EXPECT_EQ(renderer_->ChosenPresentMode(), VK_PRESENT_MODE_FIFO_KHR);

    renderer_->SetPresentMode(2);
    EXPECT_EQ(CapturedReports::LastError(), "Invalid present mode, ust be 0 or 1");
    EXPECT_EQ(renderer_->PresentMode(), 1);
    // Mode 0 presents a frame at the start of the next Swap.
    renderer_->SetPresentMode(0);
    EXPECT_EQ(renderer_->PresentMode(), 0);
    for (int i = 0; i < 3; ++i) renderer_->Swap();
    renderer_->SetPresentMode(1);
    EXPECT_TRUE(ServerShows(0x336699));
}

TEST_F(VulkanFrame, ResizeRebuildsAtTheNextPresentation) {
    std::string id = WindowId();
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(std::system(("xdotool windowsize " + id + " 120 90").c_str()), 0);
    renderer_->ResizeWindow(nullptr, window_, 120, 90);
    // Nothing is rebuilt before the presentation.
    EXPECT_EQ(renderer_->surfaceWidth, kWidth);
    for (int i = 0; i < 100 && renderer_->surfaceWidth != 120; ++i) {
        renderer_->WindowSizeChanged();
        renderer_->Swap();
    }
    EXPECT_EQ(renderer_->surfaceWidth, 120);
    EXPECT_EQ(renderer_->surfaceHeight, 90);
    EXPECT_TRUE(renderer_->Flags() & QEL::VulkanRenderer::kFlagSwapChain);
    renderer_->ClearRenderTarget(0.2f, 0.4f, 0.6f, 1.0f);
    renderer_->Swap();
    long shown = ServerPixel(110, 80);
    for (int i = 0; i < 50 && shown != 0x336699; ++i) {
        renderer_->Swap();
        shown = ServerPixel(110, 80);
    }
    EXPECT_EQ(shown, 0x336699);
}

} // namespace

namespace {

TEST_F(VulkanFrame, WithoutASurfaceFramesAreDroppedAndUploadsWait) {
    std::vector<std::uint8_t> data(4 * 4 * 4, 0x3C);
    QEL::ImageHandle image = nullptr;
    ASSERT_EQ(renderer_->CreateImage2D(QEL::kImageFormatRGBA8, 4, 4, data.data(), 0, &image), 0);
    renderer_->DestroySurface();
    EXPECT_EQ(CapturedReports::Warnings().back(), "Destroyed surface");
    EXPECT_FALSE(renderer_->Flags() & QEL::VulkanRenderer::kFlagSwapChain);
    renderer_->ClearRenderTarget(0.2f, 0.4f, 0.6f, 1.0f);
    renderer_->BindPipeline(nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(renderer_->IsDrawingStarted());
    renderer_->Swap();
    renderer_->Swap();
    auto* record = static_cast<QEL::VulkanImage*>(image);
    EXPECT_TRUE(record->flags & QEL::kVkImageUploadsPending);
    // A new surface brings the swap chain back; the first submitted frame records the upload.
    ASSERT_EQ(renderer_->ResizeWindow(nullptr, window_, kWidth, kHeight), 0);
    EXPECT_TRUE(renderer_->Flags() & QEL::VulkanRenderer::kFlagSwapChain);
    renderer_->Swap();
    EXPECT_FALSE(record->flags & QEL::kVkImageUploadsPending);
    EXPECT_EQ(ImageData(image), data);
    EXPECT_TRUE(ServerShows(0x336699));
}

} // namespace
