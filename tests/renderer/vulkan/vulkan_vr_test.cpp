// VR images: a plugin asks for the Vulkan objects behind an image through the command table;
// the mipmap, double-listing and middle-of-a-render cases; the messages under another renderer.
#include "vulkan_test_support.h"

#include "commands/command_handlers.h"
#include "interpreter/command_table.h"
#include "renderer/opengl2/opengl2_renderer.h"
#include "scene2d/image.h"

#include <dlfcn.h>

#include <cstdlib>

namespace {

using QELTest::CapturedReports;

// Image table ID shared by every test here; the expected messages spell it out as 41, so they must
// change with it.
constexpr int kImageId = 41;

// A script image with its own renderer texture, in the image table.
QEL::cImage* AddImage(QEL::Renderer* renderer, std::uint32_t flags, bool withData) {
    auto* image = new QEL::cImage();
    image->id = kImageId;
    // One 16 x 16 RGBA8 image is 16 * 16 * 4 = 1024 bytes; they are passed only when withData is
    // set, otherwise the texture is created with nullptr as its pixels.
    std::vector<std::uint8_t> data(16 * 16 * 4, 0x5A);
    // The test treats 0 as success; the renderer writes the new texture handle through
    // &image->texture.
    EXPECT_EQ(renderer->CreateImage2D(QEL::kImageFormatRGBA8, 16, 16, withData ? data.data() : nullptr, flags,
                                      &image->texture),
              0);
    // Listing the image under kImageId is what lets the commands and the plugin find it by ID.
    QEL::ImageTable().Insert(image, kImageId);
    return image;
}

// The image is not taken out of the table here; deleting it with its id set does that. The
// renderer releases the texture first, and the handle is cleared before the delete.
void RemoveImage(QEL::Renderer* renderer, QEL::cImage* image) {
    renderer->DeleteImage(image->texture, 0);
    image->texture = nullptr;
    delete image;
}

TEST(VulkanVRImages, OtherRenderersAndMissingImagesAreReported) {
    CapturedReports capture;
    QEL::OpenGL2Renderer gl;
    QEL::SetActiveRenderer(&gl);
    // Image 77 is not in the table; although gl is not Vulkan, the message names the missing
    // image, so the existence check is reported before the renderer check.
    QEL::SETVRIMAGE_0_L_L(77, 1);
    EXPECT_EQ(CapturedReports::LastError(), "Failed to set VR image 77, image does not exist");
    EXPECT_EQ(QEL::GETVULKANVRIMAGEDATA_0_L(77), nullptr);
    EXPECT_EQ(CapturedReports::LastError(), "Failed to get Vulkan VR image 77, image does not exist");
    auto* image = new QEL::cImage();
    image->texture = reinterpret_cast<QEL::ImageHandle>(&gl); // any non-null texture: never used
    image->id = kImageId; // so deleting it leaves the table, which later tests empty
    QEL::ImageTable().Insert(image, kImageId);
    // Cleared so the whole-vector check on Errors below sees only the get failure; set and reset
    // report to Warnings, not Errors.
    CapturedReports::Errors().clear();
    QEL::SETVRIMAGE_0_L_L(kImageId, 1);
    QEL::RESETVRIMAGES_0_0();
    EXPECT_EQ(CapturedReports::Warnings(),
              (std::vector<std::string>{"Failed to set VR image 41, the current renderer is not Vulkan",
                                        "Failed to reset VR images, the current renderer is not Vulkan"}));
    // Unlike set and reset, a failed get is an error and returns nullptr.
    EXPECT_EQ(QEL::GETVULKANVRIMAGEDATA_0_L(kImageId), nullptr);
    EXPECT_EQ(
        CapturedReports::Errors(),
        std::vector<std::string>{"Failed to get Vulkan VR image 41, the current renderer is not Vulkan"});
    // The borrowed pointer to gl is cleared before the image is deleted.
    image->texture = nullptr;
    delete image;
    // gl is a local that goes out of scope, so the active renderer must not keep pointing at it.
    QEL::SetActiveRenderer(nullptr);
}

// Loads the VR plugin for each test and hands it QEL::FindCommandByName, which it uses to reach
// the renderer's commands; fetch_ is the plugin's entry point that returns an image record.
class VulkanVR : public QELTest::VulkanTest {
protected:
    void SetUp() override {
        QELTest::VulkanTest::SetUp();
        // When the Vulkan base is skipped or failed, the plugin is not loaded and plugin_ stays
        // null, which TearDown checks.
        if (IsSkipped() || HasFatalFailure()) return;
        // RTLD_NOW resolves every symbol at load, so a plugin with unresolved symbols fails here
        // rather than in mid-test.
        plugin_ = dlopen(QEL_VULKAN_VR_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(plugin_, nullptr);
        auto receive = reinterpret_cast<void (*)(void*)>(dlsym(plugin_, "ReceiveQELPtr"));
        fetch_ = reinterpret_cast<void* (*)(int)>(dlsym(plugin_, "FetchVRImageData"));
        ASSERT_TRUE(receive && fetch_);
        // This must run before any fetch_ call: without the lookup function the plugin has no way
        // to reach the commands.
        receive(reinterpret_cast<void*>(&QEL::FindCommandByName));
    }
    void TearDown() override {
        if (plugin_) dlclose(plugin_);
        QELTest::VulkanTest::TearDown();
    }

    void* plugin_ = nullptr;
    // Returns a record the caller frees with std::free, or nullptr after reporting an error.
    void* (*fetch_)(int) = nullptr;
};

TEST_F(VulkanVR, APluginReceivesTheRenderersHandles) {
    QEL::cImage* image = AddImage(renderer_, 0x4, true);
    auto* texture = static_cast<QEL::VulkanImage*>(image->texture);
    QEL::SETVRIMAGE_0_L_L(kImageId, 1);
    // Setting the same ID again lists the image a second time instead of being ignored, so the
    // count goes to 2.
    QEL::SETVRIMAGE_0_L_L(kImageId, 1);
    EXPECT_EQ(renderer_->VRImageCount(), 2u);
    renderer_->Swap();
    auto* record = static_cast<QEL::VulkanVRImageData*>(fetch_(kImageId));
    ASSERT_NE(record, nullptr);
    // The record holds each Vulkan handle as a 64-bit integer, and the image is the texture's
    // current one.
    EXPECT_EQ(record->image, reinterpret_cast<std::uint64_t>(texture->Current()->image));
    EXPECT_EQ(record->device, reinterpret_cast<std::uint64_t>(renderer_->Device()));
    EXPECT_EQ(record->physicalDevice, reinterpret_cast<std::uint64_t>(renderer_->PhysicalDevice()));
    EXPECT_EQ(record->instance, reinterpret_cast<std::uint64_t>(renderer_->Instance()));
    EXPECT_EQ(record->queue, reinterpret_cast<std::uint64_t>(renderer_->GraphicsQueue()));
    EXPECT_EQ(record->queueFamilyIndex, static_cast<std::uint32_t>(renderer_->GraphicsFamily()));
    EXPECT_EQ(record->width, 16u);
    EXPECT_EQ(record->height, 16u);
    EXPECT_EQ(record->format, 37u);
    EXPECT_EQ(record->sampleCount, 1u);
    std::free(record);
    // After the fetch the current image is left in the transfer-source state; RESETVRIMAGES
    // returns it to shader-read.
    EXPECT_EQ(texture->Current()->state, QEL::kVkStateTransferSrc);
    QEL::RESETVRIMAGES_0_0();
    EXPECT_EQ(texture->Current()->state, QEL::kVkStateShaderRead);
    renderer_->Swap();
    // One call with 0 removes both listings: the count goes from 2 to 0.
    QEL::SETVRIMAGE_0_L_L(kImageId, 0);
    EXPECT_EQ(renderer_->VRImageCount(), 0u);
    EXPECT_EQ(fetch_(kImageId), nullptr);
    EXPECT_EQ(CapturedReports::LastError(), "Failed to get VR image data, it has not been set as a VR image");
    RemoveImage(renderer_, image);
    CapturedReports::Errors().clear();
}

TEST_F(VulkanVR, MipmapsAndOpenRenderPassesAreRefused) {
    QEL::cImage* mipmapped = AddImage(renderer_, QEL::kImageMipmapped, false);
    QEL::SETVRIMAGE_0_L_L(kImageId, 1);
    EXPECT_EQ(CapturedReports::LastError(), "Cannot enable VR mode on this image as it contains mipmaps");
    EXPECT_EQ(renderer_->VRImageCount(), 0u);
    RemoveImage(renderer_, mipmapped);

    QEL::cImage* image = AddImage(renderer_, 0x4, true);
    QEL::SETVRIMAGE_0_L_L(kImageId, 1);
    // BindPipeline with only nulls serves to open a render pass; the assert checks that drawing
    // has started.
    renderer_->BindPipeline(nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(renderer_->IsDrawingStarted());
    EXPECT_EQ(fetch_(kImageId), nullptr);
    EXPECT_EQ(
        CapturedReports::LastError(),
        "Cannot get VR image data in the middle of a render, please use SetRenderToImage to end the current "
        "render pass and then get the image data before doing any new rendering");
    QEL::RESETVRIMAGES_0_0();
    EXPECT_EQ(
        CapturedReports::LastError(),
        "Cannot reset VR images in the middle of a render, please use SetRenderToImage to end the current "
        "render pass and then reset the image data before doing any new rendering");
    // Swap ends the open render before the texture is deleted.
    renderer_->Swap();
    RemoveImage(renderer_, image);
    CapturedReports::Errors().clear();
}

} // namespace
