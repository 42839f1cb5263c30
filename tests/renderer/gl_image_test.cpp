// The OpenGL 2 back end's textures and render targets on the real driver.
#include "renderer/gl_test_support.h"

#include <numeric>

using namespace QEL;
using namespace QELTest;

namespace {

// Fixture that keeps every image and frame buffer a test makes, so that TearDown can delete them
// while the renderer still exists. Frame buffers are deleted before the images they may draw into.
class GLImages : public GLTest {
protected:
    // Deletion only happens when renderer_ is set. GLTest::TearDown runs afterwards in both cases,
    // so the base fixture's own cleanup is never skipped.
    void TearDown() override {
        if (renderer_) {
            for (FrameBufferHandle target : targets_) renderer_->DeleteFrameBuffer(target);
            for (ImageHandle image : images_) renderer_->DeleteImage(image, 1);
        }
        GLTest::TearDown();
    }

    // Creates a 2D image through the back end and expects status 0. The handle is pushed whatever
    // the status, so a failed creation leaves its initial nullptr in images_.
    ImageHandle Make(ImageFormat format, int width, int height, const std::uint8_t* data,
                     std::uint32_t flags = 0) {
        ImageHandle image = nullptr;
        EXPECT_EQ(renderer_->CreateImage2D(format, width, height, data, flags, &image), 0);
        images_.push_back(image);
        return image;
    }

    // GetImageData returns the byte count and hands back a buffer allocated with new[]. This
    // helper copies that buffer into a vector and frees it with delete[]. When it returns 0 and a
    // null pointer, as it does for a null handle, the range is empty and so is the vector.
    std::vector<std::uint8_t> Read(ImageHandle image) {
        std::uint8_t* data = nullptr;
        std::uint32_t bytes = renderer_->GetImageData(&image, &data);
        std::vector<std::uint8_t> out(data, data + bytes);
        delete[] data;
        return out;
    }

    // A texture parameter of the image (bound on unit 0 through the back end first).
    GLint Parameter(ImageHandle image, GLenum name) {
        // Binding through the renderer, not the raw GL, keeps the renderer's state cache in step
        // with what the GL has bound.
        renderer_->BindTextureToUnit(static_cast<GLImage*>(image), 0);
        GLint value = 0;
        // The query reads whatever is bound to GL_TEXTURE_2D on the active unit. It only reports
        // this image's parameter if the bind above left unit 0 active.
        g_gl.GetTexParameteriv(GL_TEXTURE_2D, name, &value);
        return value;
    }

    // Handles released in TearDown. Images created without Make are pushed here by the test
    // itself.
    std::vector<ImageHandle> images_;
    std::vector<FrameBufferHandle> targets_;
};

// Fills a buffer with a fixed pattern: byte i is (i * 7 + seed) truncated to 8 bits. Seed 3 gives
// 3, 10, 17, ..., and index 37 gives 262 mod 256 = 6. A different seed keeps a patch
// distinguishable from the image under it.
std::vector<std::uint8_t> Pattern(size_t bytes, int seed) {
    std::vector<std::uint8_t> out(bytes);
    for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return out;
}

} // namespace

TEST_F(GLImages, CreatedAndPartlyUpdatedImagesReadBackTheSameBytes) {
    struct Case {
        ImageFormat format;
        int bytesPerPixel;
    };
    // Each format runs once with its bytes per pixel, which sizes both the pattern and every patch
    // offset.
    for (Case c : {Case{kImageFormatRGBA8, 4}, Case{kImageFormatR8, 1}}) {
        SCOPED_TRACE(c.bytesPerPixel);
        const int width = 13; // odd widths check the row alignment
        const int height = 7;
        // The 13 x 7 image is 91 bytes for R8 and 364 for RGBA8. The expected layout has no row
        // padding, so both upload and read-back must be tightly packed.
        std::vector<std::uint8_t> pixels = Pattern(static_cast<size_t>(width) * height * c.bytesPerPixel, 3);
        ImageHandle image = Make(c.format, width, height, pixels.data());
        EXPECT_EQ(Read(image), pixels);

        // A 5 x 3 rectangle at (4, 2).
        std::vector<std::uint8_t> patch = Pattern(static_cast<size_t>(5) * 3 * c.bytesPerPixel, 101);
        // Updates level 0 at x 4, y 2, with width 5 and height 3.
        ASSERT_EQ(renderer_->UpdateSubImage2D(image, 0, 4, 2, 5, 3, patch.data()), 0);
        // Mirrors the update into the expected pixels one row at a time. Patch row y lands on
        // image row y + 2 from column 4; for RGBA8, patch row 0 starts at byte (2 * 13 + 4) * 4 =
        // 120.
        for (int y = 0; y < 3; ++y) {
            std::copy_n(patch.begin() + static_cast<std::ptrdiff_t>(y) * 5 * c.bytesPerPixel,
                        5 * c.bytesPerPixel,
                        pixels.begin() + (static_cast<std::ptrdiff_t>(y + 2) * width + 4) * c.bytesPerPixel);
        }
        // The whole image is compared, so bytes outside the rectangle must be unchanged as well.
        EXPECT_EQ(Read(image), pixels);
    }
}

TEST_F(GLImages, ReadBackSizesAndRefusals) {
    // Read-back size is width * height * bytes per pixel even with no initial data: 16 * 8 = 128
    // bytes for R8 and 512 for RGBA8.
    EXPECT_EQ(Read(Make(kImageFormatR8, 16, 8, nullptr)).size(), 128u);
    EXPECT_EQ(Read(Make(kImageFormatRGBA8, 16, 8, nullptr)).size(), 512u);
    // Floating-point formats are not offered; a texture made anyway is 8-bit RGBA.
    EXPECT_EQ(Read(Make(kImageFormatRGBA16F, 4, 4, nullptr)).size(), 64u);

    // The pointer starts non-null so the test can see GetImageData clear it on refusal. It is
    // never dereferenced.
    std::uint8_t* data = reinterpret_cast<std::uint8_t*>(1);
    ImageHandle none = nullptr;
    EXPECT_EQ(renderer_->GetImageData(&none, &data), 0u);
    EXPECT_EQ(data, nullptr);
    // A null pointer to the handle is also refused with 0 bytes.
    EXPECT_EQ(renderer_->GetImageData(nullptr, &data), 0u);
    // Image and data are both null here, and the result is the null-argument status rather than
    // kRendererImageDataNull.
    EXPECT_EQ(renderer_->UpdateSubImage2D(nullptr, 0, 0, 0, 1, 1, nullptr), kRendererNullArgument);
    EXPECT_EQ(renderer_->GetImageTextureID(nullptr), 0u);
}

TEST_F(GLImages, SupportedFormats) {
    // Each of these formats must be reported as supported.
    for (ImageFormat format : {kImageFormatR8, kImageFormatRGBA8, kImageFormatDepth16, kImageFormatDepth24}) {
        EXPECT_TRUE(renderer_->IsImageFormatSupported(format)) << format;
    }
    // These values are refused without logging anything, as the empty error list checked
    // afterwards shows.
    for (int format : {1, 3, 4, 5, 6, 7, 8, 11}) {
        EXPECT_FALSE(renderer_->IsImageFormatSupported(static_cast<ImageFormat>(format))) << format;
    }
    EXPECT_TRUE(Errors().empty());
    // Besides returning false, an unrecognised value logs exactly one error that names it.
    EXPECT_FALSE(renderer_->IsImageFormatSupported(static_cast<ImageFormat>(12)));
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "Image format 12 is not recognised");
}

TEST_F(GLImages, MipmapFlagsChooseTheMinificationFilter) {
    std::vector<std::uint8_t> pixels(16 * 16 * 4, 200);
    ImageHandle mipmapped = Make(kImageFormatRGBA8, 16, 16, pixels.data(), kImageGenerateMipmaps);
    // The stored flags are not the flags passed in; the test pins the exact stored value.
    EXPECT_EQ(static_cast<GLImage*>(mipmapped)->flags, 3u);
    EXPECT_EQ(Parameter(mipmapped, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    ImageHandle nearest =
        Make(kImageFormatRGBA8, 16, 16, pixels.data(), kImageGenerateMipmaps | kImageMinNearest);
    // Adding kImageMinNearest switches both the level filter and the mip selection to nearest.
    EXPECT_EQ(Parameter(nearest, GL_TEXTURE_MIN_FILTER), GL_NEAREST_MIPMAP_NEAREST);
    // Without kImageGenerateMipmaps the stored flags are 0, and the min filter is plain GL_LINEAR.
    ImageHandle plain = Make(kImageFormatRGBA8, 16, 16, pixels.data(), kImageMagNearest | kImageRepeatU);
    EXPECT_EQ(static_cast<GLImage*>(plain)->flags, 0u);
    EXPECT_EQ(Parameter(plain, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    // kImageMagNearest still reaches the GL even though it is absent from the stored flags.
    EXPECT_EQ(Parameter(plain, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    // The U bit sets both directions here.
    EXPECT_EQ(Parameter(plain, GL_TEXTURE_WRAP_T), GL_REPEAT);

    // The min filter setter keeps the magnification filter.
    renderer_->SetImageMinFilter(plain, 0);
    // On an image without mipmaps, min filter mode 0 gives GL_NEAREST.
    EXPECT_EQ(Parameter(plain, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(Parameter(plain, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    // The same mode 0 on a mipmapped image yields the mipmap form, so the setter takes the image's
    // mipmap state into account, not only the mode.
    renderer_->SetImageMinFilter(mipmapped, 0);
    EXPECT_EQ(Parameter(mipmapped, GL_TEXTURE_MIN_FILTER), GL_NEAREST_MIPMAP_NEAREST);
}

TEST_F(GLImages, RepeatNeedsAPowerOfTwo) {
    // A width of 100 is not a power of two but a height of 64 is, so only the U direction can be
    // refused.
    ImageHandle wide = Make(kImageFormatRGBA8, 100, 64, nullptr);
    renderer_->SetImageWrapU(wide, 1);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0],
              "Cannot set image wrap mode to repeat on an image that is not a power of two in size "
              "when using OpenGL2");
    // The refused call leaves wrap S at clamp to edge.
    EXPECT_EQ(Parameter(wide, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    renderer_->SetImageWrapV(wide, 1); // the height is a power of two
    EXPECT_EQ(Parameter(wide, GL_TEXTURE_WRAP_T), GL_REPEAT);
    // The error count is still one, because the accepted V call logs nothing.
    EXPECT_EQ(Errors().size(), 1u);

    ImageHandle square = Make(kImageFormatRGBA8, 128, 128, nullptr);
    renderer_->SetImageWrapU(square, 1);
    EXPECT_EQ(Parameter(square, GL_TEXTURE_WRAP_S), GL_REPEAT);
    // Mode 0 returns the square image's S wrap to clamp to edge.
    renderer_->SetImageWrapU(square, 0);
    EXPECT_EQ(Parameter(square, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
}

TEST_F(GLImages, MissingMipLevelIsRefused) {
    ImageHandle image = Make(kImageFormatRGBA8, 8, 8, nullptr);
    std::uint8_t pixel[4] = {1, 2, 3, 4};
    // The image was made without mipmaps, so only level 0 exists. Level 1 is refused, and the
    // message gives the level count.
    EXPECT_EQ(renderer_->UpdateSubImage2D(image, 1, 0, 0, 1, 1, pixel), kRendererMipLevelMissing);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "Image mipmap level 1 does not exist, image has 1 mip levels");
    // A valid level with null data gets its own status.
    EXPECT_EQ(renderer_->UpdateSubImage2D(image, 0, 0, 0, 1, 1, nullptr), kRendererImageDataNull);
}

TEST_F(GLImages, DepthImagesAre24BitWithoutMipmaps) {
    ImageHandle depth = nullptr;
    // The request asks for mipmaps, nearest magnification, repeat and an extra bit.
    ASSERT_EQ(renderer_->CreateDepthImage2D(kImageFormatDepth32F, 32, 32,
                                            kImageGenerateMipmaps | kImageMagNearest | kImageRepeatU | 0x100,
                                            &depth),
              0);
    // CreateDepthImage2D bypasses Make, so the handle is recorded here for TearDown.
    images_.push_back(depth);
    // The stored flags keep kGLImageDepth, kImageMagNearest and 0x100, but drop the mipmap and
    // repeat bits.
    EXPECT_EQ(static_cast<GLImage*>(depth)->flags, kGLImageDepth | kImageMagNearest | 0x100u);
    renderer_->BindTextureToUnit(static_cast<GLImage*>(depth), 0);
    GLint bits = 0;
    // Reads the texture name bound on the active unit, which must match the name GetImageTextureID
    // reports.
    g_gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &bits);
    EXPECT_EQ(static_cast<GLuint>(bits), renderer_->GetImageTextureID(depth));
    // Linear min filter shows no mipmaps were made, and clamp shows repeat was dropped. Compare
    // mode GL_NONE means sampling returns the stored depth rather than a comparison result.
    EXPECT_EQ(Parameter(depth, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(Parameter(depth, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(Parameter(depth, GL_TEXTURE_COMPARE_MODE), GL_NONE);
}

TEST_F(GLImages, RenderingIntoATargetAndBack) {
    // The image is mipmapped so the test can check that leaving the target regenerates level 1.
    ImageHandle colour = Make(kImageFormatRGBA8, 8, 8, nullptr, kImageGenerateMipmaps);
    FrameBufferHandle target = nullptr;
    ASSERT_EQ(renderer_->CreateFrameBuffer(colour, nullptr, 1, &target), 0);
    targets_.push_back(target);
    // Creating a frame buffer does not leave it bound in the cache.
    EXPECT_EQ(renderer_->GetStateCache().frameBuffer, nullptr); // the window stays bound

    ASSERT_EQ(renderer_->BindFrameBuffer(nullptr, target), 0);
    renderer_->SetViewport(0, 0, 8, 8);
    // Clears to (1, 0.5, 0, 1). Red reads 255, and green is 0.5 * 255 = 127.5, which may store as
    // 127 or 128; hence the tolerance of 1.
    renderer_->ClearRenderTarget(1, 0.5f, 0, 1);
    // Back on the window, the target's mipmaps are made from what was rendered.
    ASSERT_EQ(renderer_->BindFrameBuffer(nullptr, nullptr), 0);
    std::vector<std::uint8_t> level0 = Read(colour);
    // 8 * 8 * 4 = 256 bytes.
    ASSERT_EQ(level0.size(), 256u);
    EXPECT_EQ(level0[0], 255);
    EXPECT_NEAR(level0[1], 128, 1);
    std::uint8_t level1[4 * 4 * 4] = {};
    // Reads level 1 of whatever is bound to GL_TEXTURE_2D. Level 1 of an 8 x 8 image is 4 x 4,
    // hence the 64-byte buffer.
    g_gl.GetTexImage(GL_TEXTURE_2D, 1, GL_RGBA, GL_UNSIGNED_BYTE, level1);
    // Averaging a uniform clear gives the same colour, so red and alpha stay 255 at level 1.
    EXPECT_EQ(level1[0], 255);
    EXPECT_EQ(level1[3], 255);

    // Deleting the bound target leaves the window bound.
    ASSERT_EQ(renderer_->BindFrameBuffer(nullptr, target), 0);
    renderer_->DeleteFrameBuffer(target);
    // Cleared so TearDown does not delete the same target a second time.
    targets_.clear();
    EXPECT_EQ(renderer_->GetStateCache().frameBuffer, nullptr);
    GLint bound = -1;
    // Both the cache and the GL's own binding are checked, since either could be left stale.
    g_gl.GetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &bound);
    EXPECT_EQ(bound, 0);
}

TEST_F(GLImages, IncompleteTargetReportsItsStatusName) {
    // A depth texture cannot take colour.
    ImageHandle depth = nullptr;
    // Creates an 8 x 8 depth image with flags 0.
    ASSERT_EQ(renderer_->CreateDepthImage2D(kImageFormatDepth24, 8, 8, 0, &depth), 0);
    images_.push_back(depth);
    FrameBufferHandle target = nullptr;
    // A depth texture given as the colour attachment cannot complete the frame buffer.
    EXPECT_EQ(renderer_->CreateFrameBuffer(depth, nullptr, 0, &target), kRendererFrameBufferIncomplete);
    ASSERT_NE(target, nullptr); // stays in the slot for the caller to delete
    targets_.push_back(target);
    // Two errors in order: first the status name, then the generic message carrying the numeric
    // status.
    ASSERT_EQ(Errors().size(), 2u);
    EXPECT_EQ(Errors()[0], "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT");
    EXPECT_EQ(Errors()[1],
              "CreateFrameBuffer error: " + std::to_string(GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT));
    // Unlike a successful creation, the incomplete target is left bound in the cache.
    EXPECT_EQ(renderer_->GetStateCache().frameBuffer, static_cast<GLFrameBuffer*>(target));
}

// Deleting a texture unbinds it in the GL; the cache must say so too, or a later texture that
// reuses the name would look bound already.
TEST_F(GLImages, DeletedTextureLeavesNoStaleBinding) {
    std::uint8_t red[4] = {255, 0, 0, 255};
    ImageHandle image = nullptr;
    // Creating the image binds it on unit 0 in the cache, as the next check requires.
    ASSERT_EQ(renderer_->CreateImage2D(kImageFormatRGBA8, 1, 1, red, 0, &image), 0);
    ASSERT_NE(renderer_->GetStateCache().unitTextures[0], 0u);
    renderer_->DeleteImage(image, 0);
    // The cache entry for unit 0 is zeroed.
    EXPECT_EQ(renderer_->GetStateCache().unitTextures[0], 0u);
    GLint bound = -1;
    g_gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    // The GL's own binding on the active unit is zero as well.
    EXPECT_EQ(bound, 0);
}

TEST_F(GLImages, ExternalTexturesAreWrapped) {
    GLuint texture = 0;
    // The texture name is made directly in the GL, not through the renderer.
    g_gl.GenTextures(1, &texture);
    ImageHandle wrapped = nullptr;
    // A 4 x 2 RG8 wrapper. For two-channel data the wrapper stores GL_LUMINANCE_ALPHA as its GL
    // format.
    ASSERT_EQ(renderer_->WrapExternalImage2D(4, 2, kImageFormatRG8, texture, &wrapped), 0);
    images_.push_back(wrapped);
    EXPECT_EQ(static_cast<GLImage*>(wrapped)->format, static_cast<std::uint32_t>(GL_LUMINANCE_ALPHA));
    // The wrapper reports the external name unchanged.
    EXPECT_EQ(renderer_->GetImageTextureID(wrapped), texture);
    EXPECT_EQ(renderer_->UnbindAllTextures(), 0);
    // After unbinding all units, the cached active unit is -1 rather than any real unit.
    EXPECT_EQ(renderer_->GetStateCache().activeUnit, -1);
}
