/*
 * Manages images: each new image joins a global doubly linked list, and those given an ID also sit
 * in an ID table. A sub-image points to a parent image and reads its texture and texture size from
 * the root at the top of the chain; its UV rectangle lies inside that texture. Destruction tells
 * frame buffers, fonts, media, meshes, 3D particles, sprites and texts through hooks. It then
 * destroys listed sub-images, orphans unlisted ones, and frees the texture only for a root. Pixel
 * tests use a one-bit alpha mask kept on the root and built from the texture's raw data read back
 * from the renderer.
 */
#include "scene2d/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace QEL {

namespace {

cImage* g_imageHead = nullptr;
cImage* g_animatedHead = nullptr;
// Post-incremented into each image's creationSerial, so serials follow creation order starting at
// 0.
std::int32_t g_creationCounter = 0;
// Bumped for each new image and each dropped mask, so an image's alphaGeneration changes whenever
// its mask is dropped.
std::uint32_t g_alphaGenerations = 0;
ImageDefaults g_defaults;
ImageUserHooks g_hooks;

// The alpha test of the mask.
constexpr int kAlphaThreshold = 128;

// nearbyint under the default rounding mode breaks ties to even: 2.5 gives 2 and 3.5 gives 4.
int RoundHalfEven(float value) {
    return static_cast<int>(std::nearbyint(value));
}

} // namespace

ImageDefaults& GetImageDefaults() {
    return g_defaults;
}

void ResetImageDefaults() {
    g_defaults = ImageDefaults();
}

ImageUserHooks& GetImageUserHooks() {
    return g_hooks;
}

// ---- construction and destruction ---------------------------------------------------------------

cImage::cImage() : creationSerial(g_creationCounter++), alphaGeneration(++g_alphaGenerations) {
    // (1,1,0,0) is the whole texture, in SetUV's layout of spans followed by minimums. A default
    // filter of 0 means nearest sampling.
    uvBounds.SetVector4(1.0f, 1.0f, 0.0f, 0.0f);
    if (g_defaults.minFilter == 0) flags |= kImageMinNearest | kImageMipmapNearest;
    if (g_defaults.magFilter == 0) flags |= kImageMagNearest;
    // Pushed onto the front of the global list; the destructor unlinks it.
    listNext = g_imageHead;
    if (g_imageHead) g_imageHead->listPrev = this;
    g_imageHead = this;
}

cImage::~cImage() {
    // Set first, so RemoveSpriteUser, RemoveTextUser, RemoveSubImageChild and children's
    // DetachFromParent leave this image's lists alone while they are being torn down.
    beingDestroyed = true;
    // Erased only when the table entry is this image, so deleting an image outside the table never
    // removes another image's entry.
    if (id != 0 && ImageTable().Find(id) == this) ImageTable().Erase(id);
    if (g_hooks.deleteFrameBuffersOf) g_hooks.deleteFrameBuffersOf(this);
    if (g_hooks.fontImageDeleted) g_hooks.fontImageDeleted(this);
    if (g_hooks.mediaImageDeleted) g_hooks.mediaImageDeleted(this);
    if (g_hooks.meshImageDeleted) g_hooks.meshImageDeleted(this);
    if (g_hooks.particles3DImageDeleted) g_hooks.particles3DImageDeleted(this);

    // Sub-images below this one go with it, at any depth: listed ones are destroyed (those with
    // an ID through the table), the others lose their parent and so never reach a freed image.
    while (ChildNode* node = children_) {
        children_ = node->next;
        cImage* child = node->image;
        delete node;
        if (child->id != 0 && ImageTable().Find(child->id) == child) {
            DeleteImageById(child->id);
        } else {
            delete child;
        }
    }
    // Unlisted children are only cut loose; from then on GetRoot treats each as its own root.
    for (cImage* child : unlistedChildren_) child->parent = nullptr;
    unlistedChildren_.clear();
    DetachFromParent();

    // Each sprite user is told through the hook. The hook may call RemoveSpriteUser, which returns
    // early here, so the iteration is undisturbed.
    if (spriteUsers) {
        for (cSprite* sprite = spriteUsers->First(); sprite; sprite = spriteUsers->Next()) {
            if (g_hooks.spriteImageDeleted) g_hooks.spriteImageDeleted(sprite, this);
        }
        delete spriteUsers;
        spriteUsers = nullptr;
    }
    if (textUsers) {
        for (cText* text = textUsers->First(); text; text = textUsers->Next()) {
            if (g_hooks.textImageDeleted) g_hooks.textImageDeleted(text, this);
        }
        delete textUsers;
        textUsers = nullptr;
    }

    for (std::uint32_t i = 0; i < frameCount && frames; ++i) delete frames[i];
    delete[] frames;
    frames = nullptr;
    frameCount = frameCapacity = 0;

    if (letterImages) {
        // The letter arrays hold exactly 96 and 128 entries.
        for (int i = 0; i < 96; ++i) delete letterImages[i];
        delete[] letterImages;
        letterImages = nullptr;
    }
    if (extendedLetterImages) {
        for (int i = 0; i < 128; ++i) delete extendedLetterImages[i];
        delete[] extendedLetterImages;
        extendedLetterImages = nullptr;
    }

    while (SubImageEntry* entry = subImages) {
        subImages = entry->next;
        delete entry;
    }

    // Only a root owns a texture; a sub-image never deletes its parent's.
    if (!parent && texture) {
        if (Renderer* renderer = ActiveRenderer()) renderer->DeleteImage(texture, 1);
    }
    texture = nullptr;

    outlinePoints.clear();
    delete[] alphaMask;
    alphaMask = nullptr;

    // Unlinked from the global list. The head is moved only when this image is the head.
    if (listPrev) {
        listPrev->listNext = listNext;
    } else if (g_imageHead == this) {
        g_imageHead = listNext;
    }
    if (listNext) listNext->listPrev = listPrev;
    if (animatedLinked) {
        if (animatedPrev) {
            animatedPrev->animatedNext = animatedNext;
        } else if (g_animatedHead == this) {
            g_animatedHead = animatedNext;
        }
        if (animatedNext) animatedNext->animatedPrev = animatedPrev;
    }
}

// Leaves the parent's child list (a listed sub-image) or its list of unlisted children.
void cImage::DetachFromParent() {
    // A listed sub-image leaves the parent's child list. During the parent's destruction its
    // unlisted list is left alone, because the parent clears it itself. parent is not cleared
    // here.
    if (!parent) return;
    if (!unlisted) parent->RemoveSubImageChild(this);
    std::vector<cImage*>& others = parent->unlistedChildren_;
    if (!parent->beingDestroyed) others.erase(std::remove(others.begin(), others.end(), this), others.end());
}

// ---- the root rules -----------------------------------------------------------------------------

cImage* cImage::GetRoot() {
    // The Set*Sub* methods refuse cycles, so the climb always ends.
    cImage* root = this;
    while (root->parent) root = root->parent;
    return root;
}

const cImage* cImage::GetRoot() const {
    const cImage* root = this;
    while (root->parent) root = root->parent;
    return root;
}

// These three read the root, so a sub-image reports its root's texture and size, never its own
// fields.
ImageHandle cImage::GetTexture() const {
    return GetRoot()->texture;
}

std::uint32_t cImage::GetTextureWidth() const {
    return GetRoot()->textureWidth;
}

std::uint32_t cImage::GetTextureHeight() const {
    return GetRoot()->textureHeight;
}

// ---- users and children -------------------------------------------------------------------------

void cImage::AddSpriteUser(cSprite* sprite, std::uint32_t serial) {
    // The table is made on first use. A serial already present keeps its first sprite.
    if (!spriteUsers) spriteUsers = new IdTable<cSprite>(256);
    if (!spriteUsers->Find(serial)) spriteUsers->Insert(sprite, serial);
}

void cImage::RemoveSpriteUser(std::uint32_t serial) {
    if (beingDestroyed || !spriteUsers) return;
    spriteUsers->Erase(serial);
}

void cImage::AddTextUser(cText* text, std::uint32_t textId) {
    if (!textUsers) textUsers = new IdTable<cText>(256);
    if (!textUsers->Find(textId)) textUsers->Insert(text, textId);
}

void cImage::RemoveTextUser(std::uint32_t textId) {
    if (beingDestroyed || !textUsers) return;
    textUsers->Erase(textId);
}

bool cImage::HasUsers() const {
    return (spriteUsers && spriteUsers->GetCount() > 0) || (textUsers && textUsers->GetCount() > 0);
}

// Pushed onto the front with no duplicate check; RemoveSubImageChild removes only the first match.
void cImage::AddSubImageChild(cImage* child) {
    if (!child) return;
    children_ = new ChildNode{child, children_};
}

void cImage::RemoveSubImageChild(cImage* child) {
    if (beingDestroyed) return;
    for (ChildNode** link = &children_; *link; link = &(*link)->next) {
        if ((*link)->image == child) {
            ChildNode* node = *link;
            *link = node->next;
            delete node;
            return;
        }
    }
}

void cImage::SetUV(float u1, float v1, float u2, float v2) {
    uMin = u1;
    vMin = v1;
    uMax = u2;
    vMax = v2;
    // For example, u 0.25..0.75 and v 0..0.5 store (0.5, 0.5, 0.25, 0).
    uvBounds.SetVector4(uMax - uMin, vMax - vMin, uMin, vMin);
}

void cImage::SetSubImageRect(cImage* parentImage, int x, int y, int w, int h) {
    if (!parentImage) return;
    // Refused when this image is parentImage or any of its ancestors, since that would make a
    // cycle.
    for (const cImage* above = parentImage; above; above = above->parent) {
        if (above == this) return;
    }
    float rootWidth = static_cast<float>(parentImage->GetTextureWidth());
    float rootHeight = static_cast<float>(parentImage->GetTextureHeight());
    // A root with zero size would divide by zero.
    if (rootWidth <= 0.0f || rootHeight <= 0.0f) return;
    // Switching parents leaves the old parent's lists. Setting the same parent again adds no
    // duplicate entry.
    if (parent != parentImage) {
        DetachFromParent();
        parentImage->unlistedChildren_.push_back(this);
    }
    unlisted = true;
    // Pixel offsets are taken in root-texture units and shifted by the parent's minimum. With root
    // width 256, parent uMin 0.5, x 32 and w 64, u runs from 0.625 to 0.875.
    SetUV(static_cast<float>(x) / rootWidth + parentImage->uMin,
          static_cast<float>(y) / rootHeight + parentImage->vMin,
          static_cast<float>(x + w) / rootWidth + parentImage->uMin,
          static_cast<float>(y + h) / rootHeight + parentImage->vMin);
    flags |= kImageUsesUVBounds;
    parent = parentImage;
    // Negative sizes clamp to 0.
    textureWidth = width = static_cast<std::uint32_t>(std::max(w, 0));
    textureHeight = height = static_cast<std::uint32_t>(std::max(h, 0));
}

// Same as SetSubImageRect, but the UVs are used as given, with no parent offset.
void cImage::SetSubImageUV(cImage* parentImage, int w, int h, float u1, float v1, float u2, float v2) {
    if (!parentImage) return;
    for (const cImage* above = parentImage; above; above = above->parent) {
        if (above == this) return;
    }
    if (parent != parentImage) {
        DetachFromParent();
        parentImage->unlistedChildren_.push_back(this);
    }
    unlisted = true;
    SetUV(u1, v1, u2, v2);
    flags |= kImageUsesUVBounds;
    parent = parentImage;
    textureWidth = width = static_cast<std::uint32_t>(std::max(w, 0));
    textureHeight = height = static_cast<std::uint32_t>(std::max(h, 0));
}

void cImage::UpdateTextureRegion(int x, int y, int w, int h, const std::uint8_t* pixels) {
    // Uses this image's own texture rather than the root's, so an image without one does nothing.
    if (!texture) return;
    if (Renderer* renderer = ActiveRenderer()) renderer->UpdateSubImage2D(texture, 0, x, y, w, h, pixels);
}

// ---- pixel tests --------------------------------------------------------------------------------

int cImage::GetAlphaMaskBit(int x, int y) const {
    const cImage* image = this;
    float rootWidth = static_cast<float>(GetTextureWidth());
    float rootHeight = static_cast<float>(GetTextureHeight());
    // Adds each level's offset from its parent in root pixels. With root width 256, uMin 0.625
    // against a parent at 0.5 adds 32.
    while (image->parent) {
        x += RoundHalfEven((image->uMin - image->parent->uMin) * rootWidth);
        y += RoundHalfEven((image->vMin - image->parent->vMin) * rootHeight);
        image = image->parent;
    }
    // With no mask every point counts as a hit (255). Otherwise the result is the masked bit
    // itself, for example 8 for bit 3, so only nonzero versus 0 is meaningful.
    if (!image->alphaMask) return 255;
    // A point outside the root is no pixel of it.
    if (x < 0 || y < 0 || static_cast<std::uint32_t>(x) >= image->width ||
        static_cast<std::uint32_t>(y) >= image->height) {
        return 0;
    }
    std::uint32_t index = static_cast<std::uint32_t>(x) + static_cast<std::uint32_t>(y) * image->width;
    return image->alphaMask[index / 8] & (1u << (index % 8));
}

void cImage::DropAlphaMask() {
    delete[] alphaMask;
    alphaMask = nullptr;
    alphaGeneration = ++g_alphaGenerations;
}

void cImage::RebuildAlphaMask(const std::uint8_t* rgba) {
    DropAlphaMask();
    std::uint32_t pixels = width * height;
    // Zeroed at pixels/8+1 bytes, so 10x10 = 100 pixels take 13 bytes. With no pixel data the mask
    // stays all clear and hasTransparency false.
    alphaMask = new std::uint8_t[pixels / 8 + 1]();
    hasTransparency = false;
    if (!rgba) return;
    for (std::uint32_t i = 0; i < pixels; ++i) {
        std::uint8_t alpha = rgba[i * 4 + 3];
        // A pixel is set when alpha is 129 to 255; any alpha below 255 marks transparency.
        if (alpha > kAlphaThreshold) alphaMask[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
        if (alpha < 255) hasTransparency = true;
    }
}

void cImage::CreateAlphaMask() {
    // The mask lives on the root, where GetAlphaMaskBit reads it. An existing mask is kept.
    if (parent) {
        parent->CreateAlphaMask();
        return;
    }
    if (alphaMask) return;
    std::uint8_t* pixels = nullptr;
    std::int32_t bytes = GetRawData(&pixels);
    // Built only when the data is exactly 4 bytes per pixel of this root's width by height;
    // otherwise no mask is made and hits stay 255.
    if (pixels && static_cast<std::uint64_t>(bytes) == static_cast<std::uint64_t>(width) * height * 4) {
        RebuildAlphaMask(pixels);
    }
    delete[] pixels;
}

// The caller owns *out and frees it with delete[]. On any failure it returns 0 with *out null.
std::int32_t cImage::GetRawData(std::uint8_t** out) const {
    if (!out) return 0;
    *out = nullptr;
    Renderer* renderer = ActiveRenderer();
    ImageHandle handle = GetTexture();
    if (!renderer || !handle) return 0;
    std::uint8_t* whole = nullptr;
    std::uint32_t bytes = renderer->GetImageData(&handle, &whole);
    if (!whole || bytes == 0) {
        delete[] whole;
        return 0;
    }
    std::uint32_t textureW = GetTextureWidth();
    std::uint32_t textureH = GetTextureHeight();
    // When the sizes match the texture, the renderer's buffer is handed over whole.
    if (textureW == width && textureH == height) {
        *out = whole;
        return static_cast<std::int32_t>(bytes);
    }
    // A sub-image or a padded image: its rectangle of the texture, clipped to the texture.
    std::uint32_t x0 =
        static_cast<std::uint32_t>(std::max(0.0f, std::floor(static_cast<float>(textureW) * uMin)));
    std::uint32_t y0 =
        static_cast<std::uint32_t>(std::max(0.0f, std::floor(static_cast<float>(textureH) * vMin)));
    // Bytes per pixel come from the whole buffer: a 64x64 texture of 16384 bytes gives 4. A result
    // of 0 falls back to 4.
    std::uint32_t bytesPerPixel = bytes / std::max<std::uint32_t>(1, textureW * textureH);
    if (bytesPerPixel == 0) bytesPerPixel = 4;
    auto* rect = new std::uint8_t[static_cast<size_t>(width) * height * 4]();
    // Rows below the texture stay zero, and each row's copy is cut at the texture's right edge.
    for (std::uint32_t row = 0; row < height && y0 + row < textureH; ++row) {
        if (x0 >= textureW) break;
        std::uint32_t copy = std::min(width, textureW - x0) * bytesPerPixel;
        std::memcpy(rect + static_cast<size_t>(row) * width * bytesPerPixel,
                    whole + (static_cast<size_t>(y0 + row) * textureW + x0) * bytesPerPixel, copy);
    }
    delete[] whole;
    *out = rect;
    return static_cast<std::int32_t>(width * height * bytesPerPixel);
}

void cImage::LinkAnimated() {
    // Linking twice does nothing. Otherwise the image goes onto the front of the animated list.
    if (animatedLinked) return;
    animatedLinked = true;
    animatedPrev = nullptr;
    animatedNext = g_animatedHead;
    if (g_animatedHead) g_animatedHead->animatedPrev = this;
    g_animatedHead = this;
}

// ---- the image table and lists ------------------------------------------------------------------

IdTable<cImage>& ImageTable() {
    // Created on the first call, with 512 passed to the table.
    static IdTable<cImage> table(512);
    return table;
}

void DeleteImageById(std::uint32_t imageId) {
    // Erase returns the removed image, or null, which delete ignores. The destructor's own table
    // check then finds nothing.
    delete ImageTable().Erase(imageId);
}

void DeleteAllImages() {
    IdTable<cImage>& table = ImageTable();
    // Every image in the table is deleted, and the table is then cleared of any entries that
    // remain.
    for (cImage* image = table.First(); image; image = table.Next()) delete image;
    table.Clear();
}

cImage* GetImageListHead() {
    return g_imageHead;
}

cImage* GetAnimatedImageListHead() {
    return g_animatedHead;
}

std::int32_t GetImageCreationCounter() {
    return g_creationCounter;
}

} // namespace QEL
