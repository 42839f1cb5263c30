// Images: formats and sizes, staged uploads and read-back (whole, partial, and updates of an
// image the frame uses), the bounds errors, mipmap levels, samplers and deferred deletion.
#include "vulkan_test_support.h"

namespace {

using QELTest::CapturedReports;

// Deterministic bytes: seed + 7*i wrapping at 256, so seed 1 gives 1, 8, 15 and so on. Different
// seeds keep an upload and a patch apart.
std::vector<std::uint8_t> Pattern(size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(seed + i * 7);
    return data;
}

TEST(VulkanImageFormats, TwelveFormatsAndTheirSizes) {
    const struct {
        VkFormat format;
        std::int32_t bytes;
    } expected[] = {
        {VK_FORMAT_R8_UNORM, 1},   {VK_FORMAT_R8G8_UNORM, 2},          {VK_FORMAT_R8G8B8A8_UNORM, 4},
        {VK_FORMAT_R16_SFLOAT, 2}, {VK_FORMAT_R16G16_SFLOAT, 4},       {VK_FORMAT_R16G16B16A16_SFLOAT, 8},
        {VK_FORMAT_R32_SFLOAT, 4}, {VK_FORMAT_R32G32_SFLOAT, 8},       {VK_FORMAT_R32G32B32A32_SFLOAT, 16},
        {VK_FORMAT_D16_UNORM, 2},  {VK_FORMAT_X8_D24_UNORM_PACK32, 4}, {VK_FORMAT_D32_SFLOAT, 4},
    };
    // f is used both as the enum value and as the table index, so the table must list formats in
    // enum order. Value 12 is one past the end and must be refused.
    for (int f = 0; f < 12; ++f) {
        VkFormat format;
        std::int32_t bytes;
        ASSERT_TRUE(QEL::VulkanImageFormatInfo(static_cast<QEL::ImageFormat>(f), &format, &bytes));
        EXPECT_EQ(format, expected[f].format);
        EXPECT_EQ(bytes, expected[f].bytes);
    }
    VkFormat format;
    std::int32_t bytes;
    EXPECT_FALSE(QEL::VulkanImageFormatInfo(static_cast<QEL::ImageFormat>(12), &format, &bytes));
}

class VulkanImages : public QELTest::VulkanTest {};

TEST_F(VulkanImages, ReadBackEqualsUploadForEveryColourFormat) {
    // Covers every colour format from 0 to kImageFormatRGBA32F. Each image is 5x3 texels, so the
    // data is 15 * bytes long, for example 120 bytes for RGBA16F at 8 bytes a texel.
    for (int f = 0; f <= QEL::kImageFormatRGBA32F; ++f) {
        auto format = static_cast<QEL::ImageFormat>(f);
        ASSERT_TRUE(renderer_->IsImageFormatSupported(format)) << f;
        VkFormat vkFormat;
        std::int32_t bytes;
        QEL::VulkanImageFormatInfo(format, &vkFormat, &bytes);
        std::vector<std::uint8_t> data =
            Pattern(static_cast<size_t>(5 * 3 * bytes), static_cast<std::uint8_t>(f));
        // Floats built from the pattern could be NaNs, which a copy keeps bit for bit anyway.
        QEL::ImageHandle image = nullptr;
        ASSERT_EQ(renderer_->CreateImage2D(format, 5, 3, data.data(), 0, &image), 0);
        // Right after the upload the staged data answers without the GPU; after a frame, the GPU.
        EXPECT_EQ(ImageData(image), data) << f;
        renderer_->Swap();
        EXPECT_EQ(ImageData(image), data) << f;
        renderer_->DeleteImage(image, 0);
    }
    // Depth images: made, never written, read as zeros.
    for (int f = QEL::kImageFormatDepth16; f <= QEL::kImageFormatDepth32F; ++f) {
        QEL::ImageHandle depth = nullptr;
        ASSERT_EQ(renderer_->CreateDepthImage2D(static_cast<QEL::ImageFormat>(f), 4, 4, 0, &depth), 0) << f;
        std::vector<std::uint8_t> zeros = ImageData(depth);
        EXPECT_EQ(zeros, std::vector<std::uint8_t>(zeros.size(), 0));
        // The non-empty check keeps the all-zero comparison above from passing on an empty read.
        EXPECT_FALSE(zeros.empty());
        renderer_->DeleteImage(depth, 0);
    }
    renderer_->Swap();
}

// An 8x8 RGBA8 image has 32-byte rows. The 3x2 patch at x 4, y 5 has 12-byte rows; its first row
// lands at byte ((5 * 8) + 4) * 4 = 176.
TEST_F(VulkanImages, PartialUpdatesLandInTheirRectangle) {
    std::vector<std::uint8_t> data = Pattern(8 * 8 * 4, 1);
    QEL::ImageHandle image = nullptr;
    ASSERT_EQ(renderer_->CreateImage2D(QEL::kImageFormatRGBA8, 8, 8, data.data(), 0, &image), 0);
    renderer_->Swap();
    std::vector<std::uint8_t> patch = Pattern(3 * 2 * 4, 200);
    // The arguments are level 0, x 4, y 5, width 3, height 2, the same order the bounds error
    // message shows.
    ASSERT_EQ(renderer_->UpdateSubImage2D(image, 0, 4, 5, 3, 2, patch.data()), 0);
    for (int row = 0; row < 2; ++row) {
        std::copy(patch.begin() + row * 12, patch.begin() + row * 12 + 12,
                  data.begin() + ((5 + row) * 8 + 4) * 4);
    }
    // The image is read both before and after the Swap, so the patch must be right in both the
    // staged answer and the GPU's.
    EXPECT_EQ(ImageData(image), data);
    renderer_->Swap();
    EXPECT_EQ(ImageData(image), data);

    // A partial update of a version never written starts from the undefined layout.
    QEL::ImageHandle blank = nullptr;
    // Created with null data, the 4x4 RGBA8 image reads as 64 zero bytes.
    ASSERT_EQ(renderer_->CreateImage2D(QEL::kImageFormatRGBA8, 4, 4, nullptr, 0, &blank), 0);
    EXPECT_EQ(ImageData(blank), std::vector<std::uint8_t>(64, 0));
    // A 2x1 patch at the origin covers the first 8 bytes. Only those are compared, because nothing
    // here defines the rest of that version.
    ASSERT_EQ(renderer_->UpdateSubImage2D(blank, 0, 0, 0, 2, 1, patch.data()), 0);
    renderer_->Swap();
    std::vector<std::uint8_t> read = ImageData(blank);
    ASSERT_EQ(read.size(), 64u);
    EXPECT_EQ(std::vector<std::uint8_t>(read.begin(), read.begin() + 8),
              std::vector<std::uint8_t>(patch.begin(), patch.begin() + 8));
}

TEST_F(VulkanImages, AWholeUpdateOfAnImageTheFrameUsesMakesANewVersion) {
    std::vector<std::uint8_t> first = Pattern(4 * 4 * 4, 3);
    std::vector<std::uint8_t> second = Pattern(4 * 4 * 4, 90);
    QEL::ImageHandle handle = nullptr;
    ASSERT_EQ(renderer_->CreateImage2D(QEL::kImageFormatRGBA8, 4, 4, first.data(), 0, &handle), 0);
    renderer_->Swap();
    auto* image = static_cast<QEL::VulkanImage*>(handle);
    // What binding it for a draw does: the frame being recorded uses the current version.
    QEL::VulkanImageVersion* used = image->Current();
    // Marking the version as used by hand stands in for a draw binding it this frame.
    used->flags |= QEL::kVkVersionUsedThisFrame;
    ASSERT_EQ(renderer_->UpdateSubImage2D(handle, 0, 0, 0, 4, 4, second.data()), 0);
    // A whole-image update of a version in use leaves it alone and adds a second version with its
    // own id, which becomes current.
    EXPECT_EQ(image->versions.size(), 2u);
    EXPECT_NE(image->Current(), used);
    EXPECT_NE(image->Current()->id, used->id);
    renderer_->Swap();
    EXPECT_EQ(ImageData(handle), second);
    // A partial update of the version in use copies it into a new one first.
    image->Current()->flags |= QEL::kVkVersionUsedThisFrame;
    QEL::VulkanImageVersion* before = image->Current();
    std::vector<std::uint8_t> pixel = {1, 2, 3, 4};
    ASSERT_EQ(renderer_->UpdateSubImage2D(handle, 0, 3, 3, 1, 1, pixel.data()), 0);
    EXPECT_NE(image->Current(), before);
    // Texel (3,3) of a 4x4 RGBA8 image starts at byte (3 * 4 + 3) * 4 = 60, the last 4 bytes.
    std::copy(pixel.begin(), pixel.end(), second.end() - 4);
    renderer_->Swap();
    EXPECT_EQ(ImageData(handle), second);
}

TEST_F(VulkanImages, BoundsAndLevelErrors) {
    std::vector<std::uint8_t> data = Pattern(16 * 16 * 4, 5);
    QEL::ImageHandle image = nullptr;
    ASSERT_EQ(renderer_->CreateImage2D(QEL::kImageFormatRGBA8, 16, 16, data.data(),
                                       QEL::kImageGenerateMipmaps, &image),
              0);
    // A 16x16 image with generated mipmaps has levels 16, 8, 4, 2 and 1, which makes 5.
    EXPECT_EQ(static_cast<QEL::VulkanImage*>(image)->mipLevels, 5);
    // A level of an image that makes its own mipmaps is ignored.
    EXPECT_EQ(renderer_->UpdateSubImage2D(image, 2, 0, 0, 4, 4, data.data()), 0);
    EXPECT_TRUE(CapturedReports::Errors().empty());
    CapturedReports::Errors().clear();
    // A width of 17 overruns the 16-texel image. The call returns 50 and reports two lines: the
    // sizes first, then the reason.
    EXPECT_EQ(renderer_->UpdateSubImage2D(image, 0, 0, 0, 17, 16, data.data()), 50);
    EXPECT_EQ(CapturedReports::Errors(),
              (std::vector<std::string>{"Mip level: 0, Image size: 16x16, Data offset: 0x0, Data size: 17x16",
                                        "Image data does not fit in image bounds"}));
    QEL::ImageHandle plain = nullptr;
    // kImageMipmapped on 4x4 gives levels 4, 2 and 1. Level 3 is past them and returns 51, as the
    // message says.
    ASSERT_EQ(renderer_->CreateImage2D(QEL::kImageFormatRGBA8, 4, 4, nullptr, QEL::kImageMipmapped, &plain),
              0);
    CapturedReports::Errors().clear();
    EXPECT_EQ(renderer_->UpdateSubImage2D(plain, 3, 0, 0, 1, 1, data.data()), 51);
    EXPECT_EQ(CapturedReports::LastError(), "Image mipmap level 3 does not exist, image has 3 mip levels");
    // A zero width is rejected with 2 before any bounds check.
    EXPECT_EQ(renderer_->UpdateSubImage2D(plain, 0, 0, 0, 0, 1, data.data()), 2);
    EXPECT_EQ(CapturedReports::LastError(), "Tried to update an image with zero size");
    // Empty images and images beyond the device's limit never reach the driver.
    QEL::ImageHandle refused = nullptr;
    // A zero width and a width one past maxImageSize both return 21, and the output handle stays
    // null.
    EXPECT_EQ(renderer_->CreateImage2D(QEL::kImageFormatRGBA8, 0, 4, nullptr, 0, &refused), 21);
    EXPECT_EQ(renderer_->CreateImage2D(QEL::kImageFormatRGBA8, renderer_->maxImageSize + 1, 1, nullptr, 0,
                                       &refused),
              21);
    EXPECT_EQ(CapturedReports::LastError(), "vkCreateImage error: -2");
    EXPECT_EQ(refused, nullptr);
    // Format 9 is the 16-bit depth entry in the format table, so the colour image call refuses it
    // with 59.
    EXPECT_EQ(renderer_->CreateImage2D(static_cast<QEL::ImageFormat>(9), 4, 4, nullptr, 0, &plain), 59);
    EXPECT_EQ(CapturedReports::LastError(), "Image format 9 is not recognised");
    QEL::ImageHandle depth = nullptr;
    ASSERT_EQ(renderer_->CreateDepthImage2D(QEL::kImageFormatDepth32F, 4, 4, 0, &depth), 0);
    // Depth images can only be written by the GPU, so a CPU update returns 2.
    EXPECT_EQ(renderer_->UpdateSubImage2D(depth, 0, 0, 0, 1, 1, data.data()), 2);
    EXPECT_EQ(CapturedReports::LastError(),
              "Cannot update image data on depth images, only modifications by the GPU are allowed");
    renderer_->Swap();
    renderer_->Swap();
    CapturedReports::Errors().clear();
}

// Passing the handle from a same-format, same-size image back in reuses that image, so the handle
// does not change.
TEST_F(VulkanImages, SameShapeIsReusedAndSamplersAreShared) {
    std::vector<std::uint8_t> data = Pattern(4 * 4 * 4, 7);
    QEL::ImageHandle a = nullptr, b = nullptr;
    ASSERT_EQ(renderer_->CreateImage2D(QEL::kImageFormatRGBA8, 4, 4, data.data(), QEL::kImageRepeatU, &a), 0);
    QEL::ImageHandle kept = a;
    ASSERT_EQ(renderer_->CreateImage2D(QEL::kImageFormatRGBA8, 4, 4, data.data(), 0, &a), 0);
    EXPECT_EQ(a, kept);
    ASSERT_EQ(renderer_->CreateImage2D(QEL::kImageFormatRGBA8, 8, 8, nullptr, QEL::kImageRepeatU, &b), 0);
    auto* imageA = static_cast<QEL::VulkanImage*>(a);
    auto* imageB = static_cast<QEL::VulkanImage*>(b);
    // Sampler lookups are compared across images. a and b share one sampler, a magnification
    // filter of 0 gives b a different one, and 1 brings back the shared one.
    VkSampler sampler = renderer_->GetImageSampler(imageA);
    EXPECT_NE(sampler, VK_NULL_HANDLE);
    EXPECT_EQ(renderer_->GetImageSampler(imageB), sampler);
    renderer_->SetImageMagFilter(b, 0);
    EXPECT_NE(renderer_->GetImageSampler(imageB), sampler);
    renderer_->SetImageMagFilter(b, 1);
    EXPECT_EQ(renderer_->GetImageSampler(imageB), sampler);
    // Depth cannot be filtered linearly here: its sampler is the nearest one whatever the flags say.
    QEL::ImageHandle depth = nullptr, nearest = nullptr;
    ASSERT_EQ(renderer_->CreateDepthImage2D(QEL::kImageFormatDepth32F, 4, 4, 0, &depth), 0);
    ASSERT_EQ(renderer_->CreateImage2D(
                  QEL::kImageFormatRGBA8, 4, 4, nullptr,
                  QEL::kImageMinNearest | QEL::kImageMagNearest | QEL::kImageMipmapNearest, &nearest),
              0);
    VkSampler depthSampler = renderer_->GetImageSampler(static_cast<QEL::VulkanImage*>(depth));
    EXPECT_NE(depthSampler, VK_NULL_HANDLE);
    EXPECT_EQ(depthSampler, renderer_->GetImageSampler(static_cast<QEL::VulkanImage*>(nearest)));
}

TEST_F(VulkanImages, DeletedImagesGoAtTheSecondSwapAfterTheirLastUse) {
    size_t before = ListLength(renderer_->ImageList());
    QEL::ImageHandle image = nullptr;
    std::vector<std::uint8_t> data = Pattern(16, 1);
    ASSERT_EQ(renderer_->CreateImage2D(QEL::kImageFormatRGBA8, 2, 2, data.data(), 0, &image), 0);
    // Marking the current version as used makes the delete wait on the frame.
    static_cast<QEL::VulkanImage*>(image)->Current()->flags |= QEL::kVkVersionUsedThisFrame;
    renderer_->DeleteImage(image, 0);
    // After DeleteImage the image stays in the list, and it is still there after the first Swap.
    // It leaves at the second Swap.
    EXPECT_EQ(ListLength(renderer_->ImageList()), before + 1);
    renderer_->Swap();
    EXPECT_EQ(ListLength(renderer_->ImageList()), before + 1);
    renderer_->Swap();
    EXPECT_EQ(ListLength(renderer_->ImageList()), before);
}

} // namespace
