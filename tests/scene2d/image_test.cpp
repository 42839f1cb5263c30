// Image objects: the root rules, sub-images at any depth, users, the image table and lists, and
// the pixel tests; with real textures where the renderer takes part.
#include "renderer/gl_test_support.h"
#include "scene2d/image.h"

#include <gtest/gtest.h>

#include <set>

using namespace QEL;
using namespace QELTest;

namespace {

// Counts the images on the global list by walking listNext from the head.
size_t ImagesAlive() {
    size_t count = 0;
    for (cImage* image = GetImageListHead(); image; image = image->listNext) ++count;
    return count;
}

// Compares addresses only and never reads through wanted, so the tests pass pointers to images
// already deleted.
bool IsAlive(const cImage* wanted) {
    for (cImage* image = GetImageListHead(); image; image = image->listNext) {
        if (image == wanted) return true;
    }
    return false;
}

// A listed sub-image of the parent, as a sub-image load makes one.
cImage* MakeListedChild(cImage* parentImage, std::uint32_t imageId = 0) {
    // Sets the parent and the UV-bounds flag before registering the child with its parent; a
    // nonzero imageId also enters it in the image table.
    auto* child = new cImage();
    child->parent = parentImage;
    child->flags |= kImageUsesUVBounds;
    parentImage->AddSubImageChild(child);
    if (imageId) {
        child->id = imageId;
        ImageTable().Insert(child, imageId);
    }
    return child;
}

// Records each user hook call so a test can check who was told about a deleted image.
struct HookLog {
    std::vector<std::pair<cSprite*, cImage*>> sprites;
    std::vector<std::pair<cText*, cImage*>> texts;
    std::vector<cImage*> frameBuffers;
    std::vector<cImage*> fonts;
};

// The hooks are lambdas without captures, so they reach the log through this function-local
// static.
HookLog& Log() {
    static HookLog log;
    return log;
}

class ImageObjects : public testing::Test {
protected:
    void SetUp() override {
        // Each test starts with an empty log and hooks that record into it; the count of images
        // already alive becomes the baseline.
        Log() = HookLog();
        ImageUserHooks& hooks = GetImageUserHooks();
        hooks.spriteImageDeleted = [](cSprite* sprite, cImage* image) {
            Log().sprites.emplace_back(sprite, image);
        };
        hooks.textImageDeleted = [](cText* text, cImage* image) { Log().texts.emplace_back(text, image); };
        hooks.deleteFrameBuffersOf = [](cImage* image) { Log().frameBuffers.push_back(image); };
        hooks.fontImageDeleted = [](cImage* image) { Log().fonts.push_back(image); };
        baseline_ = ImagesAlive();
    }
    void TearDown() override {
        // Deleting every image before the hooks are reset keeps their calls going to the log, and
        // the list must then be back to its baseline.
        DeleteAllImages();
        GetImageUserHooks() = ImageUserHooks();
        ResetImageDefaults();
        EXPECT_EQ(ImagesAlive(), baseline_);
    }
    size_t baseline_ = 0;
};

// These are distinct addresses that are never read; the hooks here only store them.
cSprite* FakeSprite(std::uintptr_t n) {
    return reinterpret_cast<cSprite*>(n * 16);
}
cText* FakeText(std::uintptr_t n) {
    return reinterpret_cast<cText*>(n * 16);
}

} // namespace

TEST_F(ImageObjects, NewImagesTakeTheDefaultsAndASerial) {
    // minFilter 0 gives flags of 40; magFilter 0 as well adds 16, giving 56.
    GetImageDefaults().minFilter = 0;
    std::int32_t serial = GetImageCreationCounter();
    cImage image;
    EXPECT_EQ(image.flags, 40u);
    // Each new image takes the current counter as its serial and raises the counter by one.
    EXPECT_EQ(image.creationSerial, serial);
    EXPECT_EQ(GetImageCreationCounter(), serial + 1);
    // A new image goes to the head of the image list.
    EXPECT_EQ(GetImageListHead(), &image);
    const float* bounds = image.uvBounds.GetValues();
    EXPECT_EQ(bounds[0], 1.0f);
    EXPECT_EQ(bounds[2], 0.0f);
    GetImageDefaults().magFilter = 0;
    cImage nearest;
    EXPECT_EQ(nearest.flags, 56u);
}

TEST_F(ImageObjects, SubImagesAnswerForTheirRoot) {
    cImage atlas;
    atlas.texture = nullptr;
    atlas.width = atlas.textureWidth = 256;
    atlas.height = atlas.textureHeight = 128;
    cImage* child = MakeListedChild(&atlas);
    cImage* grandchild = MakeListedChild(child);
    // The grandchild's own textureWidth is ignored, because size and texture come from the root.
    grandchild->textureWidth = 8;
    EXPECT_EQ(grandchild->GetRoot(), &atlas);
    EXPECT_EQ(grandchild->GetTextureWidth(), 256u);
    EXPECT_EQ(grandchild->GetTextureHeight(), 128u);
    EXPECT_EQ(grandchild->GetTexture(), atlas.GetTexture());

    // A rectangle of the child, in pixels of the root texture.
    child->SetUV(0.5f, 0.25f, 1.0f, 1.0f);
    cImage glyph;
    glyph.SetSubImageRect(child, 16, 8, 32, 16);
    EXPECT_FLOAT_EQ(glyph.uMin, 16.0f / 256 + 0.5f);
    EXPECT_FLOAT_EQ(glyph.vMax, 24.0f / 128 + 0.25f);
    EXPECT_EQ(glyph.width, 32u);
    EXPECT_EQ(glyph.textureHeight, 16u);
    EXPECT_TRUE(glyph.flags & kImageUsesUVBounds);
    // Bound 0 equals the rectangle's width in u, 32 / 256; a new image starts it at 1.
    EXPECT_FLOAT_EQ(glyph.uvBounds.GetValues()[0], 32.0f / 256);
    // A parent below the image itself would make a loop: refused.
    child->SetSubImageRect(grandchild, 0, 0, 1, 1);
    EXPECT_EQ(child->parent, &atlas);
}

TEST_F(ImageObjects, DestroyingAnAtlasTakesItsSubImagesAndTheirIds) {
    auto* atlas = new cImage();
    atlas->id = 10;
    ImageTable().Insert(atlas, 10);
    cImage* withId = MakeListedChild(atlas, 11);
    cImage* withoutId = MakeListedChild(atlas);
    cImage* deep = MakeListedChild(withId, 12); // a sub-image of a sub-image
    cImage* deeper = MakeListedChild(deep);
    cImage glyph; // an unlisted rectangle of a sub-image outlives it, without a parent
    // The root needs a texture size for the glyph's UV sums.
    atlas->textureWidth = atlas->textureHeight = 64;
    glyph.SetSubImageRect(deep, 0, 0, 4, 4);

    // Deleting the atlas takes its listed sub-images at every depth and frees ids 10 to 12.
    DeleteImageById(10);
    for (std::uint32_t gone : {10u, 11u, 12u}) EXPECT_EQ(ImageTable().Find(gone), nullptr) << gone;
    for (const cImage* image : {withId, withoutId, deep, deeper}) EXPECT_FALSE(IsAlive(image));
    EXPECT_EQ(glyph.parent, nullptr);
    EXPECT_EQ(glyph.GetTexture(), nullptr);
    // There is one frame-buffer call each for the atlas and its four listed sub-images; the
    // unlisted glyph is not among them.
    EXPECT_EQ(Log().frameBuffers.size(), 5u);
}

TEST_F(ImageObjects, DestroyingASubImageLeavesTheAtlas) {
    cImage atlas;
    auto* entry = new SubImageEntry();
    entry->name.Assign("ship");
    atlas.subImages = entry;
    cImage* child = MakeListedChild(&atlas, 20);
    cImage* other = MakeListedChild(&atlas);
    // Deleting a listed sub-image by id leaves the atlas, its entry list and its sibling.
    DeleteImageById(20);
    EXPECT_TRUE(IsAlive(&atlas));
    EXPECT_EQ(atlas.subImages, entry);
    EXPECT_TRUE(IsAlive(other));
    EXPECT_FALSE(IsAlive(child));

    cImage glyph;
    atlas.textureWidth = atlas.textureHeight = 16;
    {
        cImage shortLived;
        shortLived.SetSubImageRect(&atlas, 0, 0, 2, 2);
    }
    glyph.SetSubImageRect(&atlas, 0, 0, 2, 2);
    delete other;
}

TEST_F(ImageObjects, UsersAreKeptOnceAndToldWhenTheImageGoes) {
    auto* image = new cImage();
    image->AddSpriteUser(FakeSprite(1), 7);
    // Users are keyed by serial.
    image->AddSpriteUser(FakeSprite(2), 7); // the same serial: the first entry stays
    image->AddSpriteUser(FakeSprite(3), 8);
    image->AddTextUser(FakeText(4), 100001);
    EXPECT_EQ(image->spriteUsers->GetCount(), 2u);
    EXPECT_EQ(image->spriteUsers->Find(7), FakeSprite(1));
    // Removing serial 8 drops sprite 3, so only sprite 1 and text 4 are told when the image goes,
    // each once, along with one font hook call.
    image->RemoveSpriteUser(8);
    image->RemoveTextUser(99); // absent: nothing
    EXPECT_TRUE(image->HasUsers());
    delete image;
    ASSERT_EQ(Log().sprites.size(), 1u);
    EXPECT_EQ(Log().sprites[0].first, FakeSprite(1));
    EXPECT_EQ(Log().sprites[0].second, image);
    ASSERT_EQ(Log().texts.size(), 1u);
    EXPECT_EQ(Log().texts[0].first, FakeText(4));
    ASSERT_EQ(Log().fonts.size(), 1u);
}

TEST_F(ImageObjects, AlphaMaskBits) {
    cImage root;
    EXPECT_EQ(root.GetAlphaMaskBit(0, 0), 255); // no mask: opaque
    root.width = root.textureWidth = 4;
    root.height = root.textureHeight = 2;
    std::vector<std::uint8_t> pixels(4 * 2 * 4, 255);
    pixels[(1 * 4 + 2) * 4 + 3] = 128; // (2, 1): at the threshold, not above
    pixels[(0 * 4 + 1) * 4 + 3] = 129; // (1, 0): above
    root.RebuildAlphaMask(pixels.data());
    EXPECT_TRUE(root.hasTransparency);
    EXPECT_NE(root.GetAlphaMaskBit(1, 0), 0);
    EXPECT_EQ(root.GetAlphaMaskBit(2, 1), 0);
    EXPECT_NE(root.GetAlphaMaskBit(3, 1), 0);
    // Coordinates outside 0..3 by 0..1 read as transparent.
    EXPECT_EQ(root.GetAlphaMaskBit(4, 0), 0);
    EXPECT_EQ(root.GetAlphaMaskBit(-1, 0), 0);

    // A sub-image starting at (2, 1) of the root sees the root's pixel there as its (0, 0).
    cImage sub;
    // The sub-image's (0, 0) is root pixel (2, 1), alpha 128, and its (1, 0) is root pixel (3, 1).
    sub.SetSubImageRect(&root, 2, 1, 2, 1);
    EXPECT_EQ(sub.GetAlphaMaskBit(0, 0), 0);
    EXPECT_NE(sub.GetAlphaMaskBit(1, 0), 0);
}

TEST_F(ImageObjects, AutomaticIdsStartAgainAfterDeletingAll) {
    for (std::uint32_t n = 0; n < 3; ++n) {
        // Automatic ids start at 100001, so the three images take 100001 to 100003.
        std::uint32_t imageId = ImageTable().FindFreeId(2147483647);
        auto* image = new cImage();
        image->id = imageId;
        ImageTable().Insert(image, imageId);
    }
    EXPECT_EQ(ImageTable().FindFreeId(2147483647), 100004u);
    DeleteAllImages();
    EXPECT_EQ(ImageTable().GetCount(), 0u);
    // Deleting all images empties the table, and the free-id search starts over.
    EXPECT_EQ(ImageTable().FindFreeId(2147483647), 100001u);
    DeleteImageById(5); // missing: nothing
}

TEST_F(ImageObjects, AnimatedListLinksOnce) {
    cImage first;
    auto* second = new cImage();
    first.LinkAnimated();
    // Linking twice keeps one entry, and the newest image is the head.
    second->LinkAnimated();
    second->LinkAnimated();
    EXPECT_EQ(GetAnimatedImageListHead(), second);
    EXPECT_EQ(second->animatedNext, &first);
    // Deleting the image unlinks it and leaves first with no previous entry.
    delete second;
    EXPECT_EQ(GetAnimatedImageListHead(), &first);
    EXPECT_EQ(first.animatedPrev, nullptr);
}

// With the real renderer: textures, read-back and the alpha mask built from it.
class ImageTextures : public GLTest {};

TEST_F(ImageTextures, PixelsOfRootsAndSubImagesComeBackFromTheTexture) {
    auto* atlas = new cImage();
    atlas->width = atlas->textureWidth = 4;
    atlas->height = atlas->textureHeight = 4;
    std::vector<std::uint8_t> pixels(4 * 4 * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i);
    // Bytes count up from 0, and every alpha is 255 except that of pixel 5, at (1, 1), which is 0.
    for (size_t p = 0; p < 16; ++p) pixels[p * 4 + 3] = p == 5 ? 0 : 255;
    // CreateImage2D returns 0 on success.
    ASSERT_EQ(renderer_->CreateImage2D(kImageFormatRGBA8, 4, 4, pixels.data(), 0, &atlas->texture), 0);

    std::uint8_t* read = nullptr;
    // GetRawData returns the byte count and a buffer from new[] that the caller frees.
    ASSERT_EQ(atlas->GetRawData(&read), 64);
    EXPECT_EQ(std::vector<std::uint8_t>(read, read + 64), pixels);
    delete[] read;

    cImage* sub = MakeListedChild(atlas);
    // UV 0.25 to 0.75 and 0.5 to 1 on the 4x4 root cover columns 1 and 2 and rows 2 and 3. The
    // sub's pixel (0, 0) is root (1, 2), and its pixel 3, at (1, 1), is root (2, 3).
    sub->SetUV(0.25f, 0.5f, 0.75f, 1.0f);
    sub->width = sub->textureWidth = 2;
    sub->height = sub->textureHeight = 2;
    sub->unlisted = false;
    ASSERT_EQ(sub->GetRawData(&read), 16);
    EXPECT_EQ(read[0], pixels[(2 * 4 + 1) * 4]);
    EXPECT_EQ(read[4 * 3], pixels[(3 * 4 + 2) * 4]);
    delete[] read;

    // The mask is made for the root from its read-back pixels; pixel (1, 1) is transparent.
    sub->CreateAlphaMask();
    ASSERT_NE(atlas->alphaMask, nullptr);
    EXPECT_TRUE(atlas->hasTransparency);
    EXPECT_EQ(atlas->GetAlphaMaskBit(1, 1), 0);
    EXPECT_NE(atlas->GetAlphaMaskBit(2, 1), 0);

    // A partial upload through the image reaches its texture.
    std::uint8_t patch[4] = {9, 8, 7, 6};
    // Pixel (3, 3) is the last of 16 and takes bytes 60 to 63.
    atlas->UpdateTextureRegion(3, 3, 1, 1, patch);
    ASSERT_EQ(atlas->GetRawData(&read), 64);
    EXPECT_EQ(read[60], 9);
    EXPECT_EQ(read[63], 6);
    delete[] read;

    // The texture goes with the root (and is unbound from every unit first).
    std::uint32_t name = renderer_->GetImageTextureID(atlas->texture);
    // Bound to unit 3 so that the delete has to unbind it.
    renderer_->BindTextureToUnit(static_cast<GLImage*>(atlas->texture), 3);
    delete atlas;
    for (std::uint32_t bound : renderer_->GetStateCache().unitTextures) EXPECT_NE(bound, name);
    EXPECT_EQ(g_gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ImageTextures, AnImageIsATextureStage) {
    cImage image;
    std::uint8_t green[4] = {0, 255, 0, 255};
    image.width = image.height = image.textureWidth = image.textureHeight = 1;
    ASSERT_EQ(renderer_->CreateImage2D(kImageFormatRGBA8, 1, 1, green, 0, &image.texture), 0);
    cImage sub;
    sub.SetSubImageUV(&image, 1, 1, 0.0f, 0.0f, 1.0f, 1.0f);
    // cImage serves as a TextureSource; a sub-image hands out the root's texture and its own
    // bounds.
    TextureSource* stage = &sub;
    EXPECT_EQ(stage->GetTexture(), image.texture);
    EXPECT_EQ(stage->GetTextureBoundsConstant(), &sub.uvBounds);
}
