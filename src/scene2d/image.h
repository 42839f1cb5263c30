#pragma once
// cImage: the engine's picture. A root image owns a renderer texture; a sub-image is a rectangle
// of another image (an atlas) and draws from its root's texture, found by walking up the parent
// chain. Every image is on the global image list; the script's images are also in ImageTable.
// An image knows the sprites and texts that draw it and tells them when it goes. Main thread only.
//
// Loading, saving and pixel processing build on this in their own files.

#include "foundation/id_table.h"
#include "foundation/utf8_string.h"
#include "renderer/renderer.h"
#include "renderer/shader_constant.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace QEL {

class cImage;
class cSprite;
class cText;

// A named rectangle of an atlas image, in pixels after the load scale.
struct SubImageEntry {
    Utf8String name;
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    SubImageEntry* next = nullptr;
};

// One frame of an animated image: the whole frame as RGBA, zlib-compressed.
struct AnimatedImageFrame {
    AnimatedImageFrame() = default;
    AnimatedImageFrame(const AnimatedImageFrame&) = delete;
    AnimatedImageFrame& operator=(const AnimatedImageFrame&) = delete;
    ~AnimatedImageFrame() { delete[] pixels; }

    std::uint8_t* pixels = nullptr; // null when compression failed
    std::uint32_t size = 0;
    float delay = 0.0f;
};

struct ImageOutlinePoint {
    float x = 0.0f;
    float y = 0.0f;
};

// Image kinds.
inline constexpr std::int32_t kImageKindRGBA = 0;
inline constexpr std::int32_t kImageKindDepth = 1;
inline constexpr std::int32_t kImageKindAlpha = 2;

// Image flag bits beyond the renderer's ImageFlags: the image is a sub-image or padded, so
// shaders must apply its UV bounds. Never passed to the renderer.
inline constexpr std::uint32_t kImageUsesUVBounds = 0x100;

// The defaults new textures take (SETDEFAULT... commands); restored by the master reset.
struct ImageDefaults {
    int magFilter = 1; // 0 nearest, 1 linear
    int minFilter = 1;
    int wrapU = 0; // 0 clamp, 1 repeat
    int wrapV = 0;
    bool generateMipmaps = false;
};
ImageDefaults& GetImageDefaults();
void ResetImageDefaults();

// What other families do when an image goes; each family installs its part when it starts.
struct ImageUserHooks {
    // The sprite drops the image as its main image and from its animation frames.
    void (*spriteImageDeleted)(cSprite* sprite, cImage* image) = nullptr;
    // The text drops the image as its font or extended font image and lays itself out again.
    void (*textImageDeleted)(cText* text, cImage* image) = nullptr;
    // Deletes every frame buffer whose colour or depth image is the image.
    void (*deleteFrameBuffersOf)(cImage* image) = nullptr;
    // A default font image of the texts falls back to the built-in one.
    void (*fontImageDeleted)(cImage* image) = nullptr;
    // Whether the image is the texts' default font or extended font image or a glyph page (never
    // unassigned).
    bool (*isDefaultFontImage)(const cImage* image) = nullptr;
    // The video and the camera stop uploading into the image.
    void (*mediaImageDeleted)(cImage* image) = nullptr;
    // Every 3D mesh stage holding the image is emptied.
    void (*meshImageDeleted)(cImage* image) = nullptr;
    // Every 3D particle emitter drawing the image drops it (falls back to the colour shader).
    void (*particles3DImageDeleted)(cImage* image) = nullptr;
};
ImageUserHooks& GetImageUserHooks();

class cImage : public TextureSource {
public:
    // An empty image at the head of the image list.
    cImage();
    cImage(const cImage&) = delete;
    cImage& operator=(const cImage&) = delete;
    ~cImage() override;

    // The root's texture and texture size: a sub-image answers for its root.
    ImageHandle GetTexture() const override;
    QELShaderConstantValue* GetTextureBoundsConstant() override { return &uvBounds; }
    std::uint32_t GetTextureWidth() const;
    std::uint32_t GetTextureHeight() const;
    cImage* GetRoot();
    const cImage* GetRoot() const;

    // The sets of sprites (keyed by the sprite's creation serial) and texts (by the text's ID)
    // that draw this image. A key already present keeps its entry; removals while the image is
    // being destroyed do nothing.
    void AddSpriteUser(cSprite* sprite, std::uint32_t serial);
    void RemoveSpriteUser(std::uint32_t serial);
    void AddTextUser(cText* text, std::uint32_t textId);
    void RemoveTextUser(std::uint32_t textId);
    bool HasUsers() const;

    // The sub-images made from this image (newest first); destroyed with it.
    void AddSubImageChild(cImage* child);
    void RemoveSubImageChild(cImage* child);

    // A rectangle of the parent (in the parent's pixels) or given texture coordinates; the child
    // is not entered in the parent's child list. A parent that is this image or below it is
    // refused.
    void SetSubImageRect(cImage* parentImage, int x, int y, int w, int h);
    void SetSubImageUV(cImage* parentImage, int w, int h, float u1, float v1, float u2, float v2);
    // Uploads a rectangle of level 0 into this image's own texture (nothing without one).
    void UpdateTextureRegion(int x, int y, int w, int h, const std::uint8_t* pixels);

    // Non-zero when the pixel (in this image's pixels) is opaque: 255 without a mask, 0 outside
    // the root.
    int GetAlphaMaskBit(int x, int y) const;
    // Makes sure the root has an alpha mask, built from its pixels read back.
    void CreateAlphaMask();
    // Rebuilds the mask and the has-transparency flag from width x height RGBA pixels.
    void RebuildAlphaMask(const std::uint8_t* rgba);
    // Drops the mask (made again on demand from the pixels) after they changed.
    void DropAlphaMask();
    // The image's pixels as RGBA rows from the top in a new[] buffer (the caller deletes it);
    // the byte count, 0 and no buffer when there is none.
    std::int32_t GetRawData(std::uint8_t** out) const;

    // Sets the UV rectangle and the bounds constant from it.
    void SetUV(float u1, float v1, float u2, float v2);

    // Loading (image_load.cpp). Load nearly always leaves a usable image: a file that cannot be
    // read shows the built-in "Missing" picture. Pixels are RGBA rows from the top.
    bool Load(const char* fileName, bool blackToTransparent);
    bool LoadFromUtf8String(const Utf8String& fileName, bool blackToTransparent);
    // A PNG held in memory (never read past size); rows of atlasTable (character, x, y, width,
    // height) become sub-image entries.
    bool LoadPngFromMemory(const std::uint8_t* png, std::size_t size, const std::int32_t* atlasTable,
                           int atlasRows, bool blackToTransparent);
    // Fits the pixels to the renderer (shrinking, power-of-two padding), rebuilds the alpha mask
    // and creates or refills the texture. Mode 0 RGBA, 2 alpha only (one byte a pixel). The
    // caller keeps its buffer.
    void LoadFromData(std::uint32_t newWidth, std::uint32_t newHeight, const std::uint8_t* pixels, int mode);
    // The root's has-transparency flag.
    bool HasTransparency() const { return GetRoot()->hasTransparency; }

    // Pixel work (image_edit.cpp). Each reads the root's texture back and writes through
    // LoadFromData or UpdateTextureRegion; a sub-image works on its rectangle of the root.
    void Resize(std::uint32_t newWidth, std::uint32_t newHeight); // sub-images are left alone
    // Copies a rectangle of the source (in its pixels) into this image; the rectangle is clipped
    // to the source.
    void CopyFrom(cImage* source, int x, int y, int w, int h);
    // A 1 x 1 image; components above 255 (as unsigned) become 255.
    void CreateColorImage(std::uint32_t red, std::uint32_t green, std::uint32_t blue, std::uint32_t alpha);
    // Channel destChannel (1 red ... 4 alpha) of this image from sourceChannel of the source;
    // a negative offset moves the read position in the source instead. The mask and the
    // has-transparency flag are rebuilt.
    void SetMaskFromImage(cImage* source, int destChannel, int sourceChannel, int offsetX, int offsetY);
    // Pixels of the colour become transparent, every other pixel opaque.
    void SetTransparentColor(int red, int green, int blue);
    // An empty colour (format other than 1) or depth (format 1) texture to render into.
    void CreateRenderImage(std::uint32_t newWidth, std::uint32_t newHeight, int format, bool mipmaps);
    // Loads the file scaled by (scaleX, scaleY); its atlas entries are scaled too.
    bool LoadImageResized(const char* fileName, float scaleX, float scaleY, int cacheMode);
    // Sampling of this image's texture until its next load; sub-images only report.
    void SetMagFilter(int mode);
    void SetMinFilter(int mode);
    void SetWrapU(int mode);
    void SetWrapV(int mode);
    // The fixed-width font cells of this image, made on first use: 96 for characters 32 to 127,
    // 128 for 128 to 255. From the sub-image entries named by character code when the image has
    // entries (missing ones are null), else a 16-column grid of 6 (8) rows.
    cImage** GetLetterImages();
    cImage** GetExtendedLetterImages();
    // The convex outline of the opaque pixels of a texture-coordinate rectangle, with at most
    // pointLimit points (alpha_outline.cpp); cached per rectangle, limit and alpha mask.
    const std::vector<ImageOutlinePoint>& GetAlphaOutline(float left, float top, float right, float bottom,
                                                          std::int32_t pointLimit);
    // Writes the pixels to a PNG (".png" in any case) or JPEG (anything else) file in the write
    // folder ("raw:" for an absolute path).
    void Save(const char* fileName);

    // Atlas files (image_atlas.cpp).
    // The entries of "<base> subimages.txt", else "<base>.atlas", else the built-in font tables.
    void ReadAtlasDescription();
    void SetSubImagesFromFile(const char* fileName);
    // Makes this image the named rectangle of the parent; quiet drops the messages.
    bool LoadSubImage(cImage* parentImage, const char* subName, bool quiet);

    // Joins the animated-image list (once).
    void LinkAnimated();
    bool IsAnimatedLinked() const { return animatedLinked; }

    std::uint32_t id = 0;
    std::int32_t creationSerial = 0;
    std::uint32_t textureWidth = 0;
    std::uint32_t textureHeight = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Utf8String name;
    cImage* parent = nullptr;
    float uMin = 0.0f;
    float vMin = 0.0f;
    float uMax = 1.0f;
    float vMax = 1.0f;
    // (u-max - u-min, v-max - v-min, u-min, v-min): "textureBoundsN" for this image's stage.
    QELShaderConstantValue uvBounds;
    SubImageEntry* subImages = nullptr;
    std::vector<ImageOutlinePoint> outlinePoints;
    std::int32_t outlinePointLimit = 0;
    std::uint8_t* alphaMask = nullptr;
    // Unique to this image's alpha mask: a new value with every change of the mask, so outlines
    // cut from it (by this image or its sub-images) know when they are stale.
    std::uint32_t alphaGeneration = 0;
    // The root's alphaGeneration the cached outline was cut from.
    std::uint32_t outlineGeneration = 0;
    float outlineRect[4] = {0, 0, 0, 0};
    bool padded = false;
    float loadScale = 1.0f;
    bool hasTransparency = false;
    std::int32_t kind = kImageKindRGBA;
    bool beingDestroyed = false;
    // Not in the parent's child list (letter images and rectangles of glyph pages).
    bool unlisted = false;
    cImage** letterImages = nullptr;         // 96, characters 32 to 127
    cImage** extendedLetterImages = nullptr; // 128, characters 128 to 255
    AnimatedImageFrame** frames = nullptr;
    std::uint32_t frameCount = 0;
    std::uint32_t currentFrame = 0;
    std::uint32_t frameCapacity = 0;
    float lastFrameTime = 0.0f;
    cImage* animatedPrev = nullptr;
    cImage* animatedNext = nullptr;
    IdTable<cSprite>* spriteUsers = nullptr;
    IdTable<cText>* textUsers = nullptr;
    cImage* listPrev = nullptr;
    cImage* listNext = nullptr;
    std::uint32_t flags = 0;
    ImageHandle texture = nullptr;

private:
    struct ChildNode {
        cImage* image;
        ChildNode* next;
    };

    void DetachFromParent();

    ChildNode* children_ = nullptr;
    // Sub-images that are not in the child list; told (detached) when this image goes.
    std::vector<cImage*> unlistedChildren_;
    bool animatedLinked = false;
};

// The script's images by ID (512 buckets). The table owns them.
IdTable<cImage>& ImageTable();
// Takes the image out of the table and destroys it; a missing ID does nothing.
void DeleteImageById(std::uint32_t id);
// Destroys every image of the table in its iteration order, then clears it (automatic IDs start
// again at 100,001).
void DeleteAllImages();

// Writes RGBA pixels as PNG or JPEG (quality 90) by the name's extension; see cImage::Save.
void SaveImageFile(const char* fileName, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height);
// (width << 16) | (height & 0xFFFF) of a PNG, JPEG or GIF file from its header; 0 on failure.
std::int32_t GetImageSizeFromFile(const char* fileName);
// Frees the image's sub-image entries.
void FreeSubImageEntries(cImage* image);
// The animated-image frame step, once per engine frame.
void StepAnimatedImages();

// The newest image of the global list (follow listNext), and of the animated-image list.
cImage* GetImageListHead();
cImage* GetAnimatedImageListHead();
// The value of the image creation counter (the next image's serial).
std::int32_t GetImageCreationCounter();

} // namespace QEL
