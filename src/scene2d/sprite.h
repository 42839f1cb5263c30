#pragma once
// cSprite: a textured, coloured quad placed by its offset point (the rotation and scale origin,
// measured from the top-left corner), with depth, flips, UV settings, a transparency mode, a
// shader, animation frames, an optional scissor and the physics members the 2D physics fills.
//
// sprite.cpp       the record, construction, clone, destruction and the transform setters
// sprite_images.cpp  images, image users, colour, transparency and shader choice
// sprite_animation.cpp  animation frames
// sprite_draw.cpp  corners, UVs, immediate drawing, batched quads, screen and hit tests
//
// Coordinates are virtual units; angles are kept in radians within [0, 2π). A new sprite tracks
// its image users: it is in the user table of every image it shows, so a deleted image clears
// itself from the sprite. Main thread only.

#include "foundation/utf8_string.h"
#include "renderer/renderer.h"
#include "scene2d/sprite_hooks.h"

#include <cstddef>
#include <cstdint>

namespace QEL {

class cShader;
class QELShaderConstantValue;
class b2Body;
class b2Shape;
class b2Contact;
struct b2ContactEdge;

// Flag bits of a sprite.
inline constexpr std::uint32_t kSpriteVisible = 0x1;
inline constexpr std::uint32_t kSpriteActive = 0x2;
inline constexpr std::uint32_t kSpriteWidthAuto = 0x4;
inline constexpr std::uint32_t kSpriteHeightAuto = 0x8;
inline constexpr std::uint32_t kSpriteScissorOn = 0x10;
inline constexpr std::uint32_t kSpriteLayoutDirty = 0x20;
inline constexpr std::uint32_t kSpriteColorDirty = 0x40;
inline constexpr std::uint32_t kSpriteOffsetSet = 0x80;
inline constexpr std::uint32_t kSpriteLoop = 0x100;
inline constexpr std::uint32_t kSpritePlaying = 0x200;
inline constexpr std::uint32_t kSpriteImageShared = 0x400;
inline constexpr std::uint32_t kSpriteShaderSet = 0x800;
inline constexpr std::uint32_t kSpritePlacedByCorner = 0x1000;
inline constexpr std::uint32_t kSpriteFollowsView = 0x2000;
inline constexpr std::uint32_t kSpriteFlipH = 0x4000;
inline constexpr std::uint32_t kSpriteFlipV = 0x8000;
inline constexpr std::uint32_t kSpriteSnap = 0x10000;
inline constexpr std::uint32_t kSpriteTrackImages = 0x20000;
inline constexpr std::uint32_t kSpriteTransparencySet = 0x40000;
inline constexpr std::uint32_t kSpritePixelScissorOn = 0x80000;
inline constexpr std::uint32_t kSpriteDefaultFlags = 0x22163;

// The render-state word of a new sprite: the default without blending, depth test or culling.
inline constexpr std::uint32_t kSpriteRenderStateFlags = 0x21400;

// Image stages a sprite can hold: 0 the main image, 1 to 7 additional images.
inline constexpr std::uint32_t kSpriteStageCount = 8;

// The 36-byte 2D vertex.
struct SpriteVertex {
    float x, y, z;
    float r, g, b, a;
    float u, v;
};
static_assert(sizeof(SpriteVertex) == 36);

// One animation frame: a UV rectangle of an image with its pixel size.
struct SpriteFrame {
    float uL = 0.0f, vT = 0.0f, uR = 0.0f, vB = 0.0f;
    std::int32_t width = 0;
    std::int32_t height = 0;
    cImage* image = nullptr; // null once that image was deleted
};

// The images whose sprite-user tables hold a sprite, each once. The sprite leaves exactly these,
// whatever changed its images since it entered them; an image being destroyed drops out as it
// tells the sprite. Two fit inline, more go on the heap.
class SpriteImageUses {
public:
    SpriteImageUses() = default;
    SpriteImageUses(const SpriteImageUses&) = delete;
    SpriteImageUses& operator=(const SpriteImageUses&) = delete;
    ~SpriteImageUses() {
        if (items_ != inline_) delete[] items_;
    }

    bool Contains(const cImage* image) const;
    void Add(cImage* image);
    // False when the image was not there.
    bool Remove(const cImage* image);
    void Clear() { count_ = 0; }
    std::uint32_t Count() const { return count_; }
    cImage* operator[](std::uint32_t index) const { return items_[index]; }

private:
    cImage* inline_[2] = {};
    cImage** items_ = inline_;
    std::uint32_t count_ = 0;
    std::uint32_t capacity_ = 2;
};

// The last distance query's result (collision queries fill it).
struct SpriteDistanceResult {
    float point1[2] = {0.0f, 0.0f};
    float point2[2] = {0.0f, 0.0f};
    float distance = 0.0f;
    std::int32_t iterations = 0;
};

// What drawing reads of the display mapping, gathered once for a pass over many sprites:
// the display stretch, the view's world-to-screen mapping per axis (screen = (world - shift) *
// zoom + centre), the screen bounds, the units per device pixel for snapping and the pixels per
// unit of the pixels-drawn count, which gathers here until AddPixelsToFrame.
struct SpriteDrawContext {
    float stretch = 1.0f;
    float shiftX = 0.0f, shiftY = 0.0f, zoom = 1.0f, centreX = 0.0f, centreY = 0.0f;
    float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f;
    float unitX = 0.0f, unitY = 0.0f;
    float pixelsPerUnitX = 0.0f, pixelsPerUnitY = 0.0f;
    std::uint32_t pixelsDrawn = 0;

    static SpriteDrawContext Current();
    float ScreenX(float worldX) const { return (worldX - shiftX) * zoom + centreX; }
    float ScreenY(float worldY) const { return (worldY - shiftY) * zoom + centreY; }
    void AddPixelsToFrame();
};

class cSprite {
public:
    // Without image: 10 wide, height by the display's aspect, offset at the centre, top-left at 0.
    cSprite();
    // Showing a shared image (null: none) at its pixel size.
    explicit cSprite(cImage* image);
    // Showing an image loaded from the file and owned by the sprite.
    explicit cSprite(const Utf8String& fileName);
    // The clone: see sprite.cpp. The ID is left for the creating command.
    explicit cSprite(const cSprite& source);
    cSprite& operator=(const cSprite&) = delete;
    ~cSprite();

    // ---- placement (sprite.cpp) ----
    void SetDepth(int newDepth);
    void SetPosition(float newX, float newY);
    void SetPositionByOffset(float newX, float newY);
    void SetX(float newX);
    void SetY(float newY);
    void SetAngle(float degrees);
    void SetAngleRad(float radians);
    void SetSize(float newWidth, float newHeight, bool rebuildShape = true);
    void SetScaleByOffset(float sx, float sy);
    void SetScale(float sx, float sy);
    void SetOffset(float ox, float oy);
    void SetFlip(bool horizontal, bool vertical);
    void SetScissor(float x1, float y1, float x2, float y2);
    void SetPixelScissor(int x, int y, int w, int h);
    void SetUV(float u1, float v1, float u2, float v2, float u3, float v3, float u4, float v4);
    void SetUVScale(float su, float sv);
    void FixToSkeleton2D(Skeleton2D* newSkeleton, Bone2D* newBone, int zOrder);
    void Update(float dt);
    void SyncFromBody();
    // The collision radius by the rectangle rule, or by the shapes through the physics hooks.
    void UpdateCollisionRadius();

    float GetX() const { return x - offsetX; }
    float GetY() const { return y - offsetY; }
    float GetXByOffset() const { return x; }
    float GetYByOffset() const { return y; }
    float GetScaleX() const { return width / unscaledWidth; }
    float GetScaleY() const { return height / unscaledHeight; }

    // ---- images, colour, transparency, shader (sprite_images.cpp) ----
    void SetColor(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a);
    void SetColorFloat(float r, float g, float b, float a);
    void SetRed(std::uint32_t value);
    void SetGreen(std::uint32_t value);
    void SetBlue(std::uint32_t value);
    void SetRedFloat(float value);
    void SetGreenFloat(float value);
    void SetBlueFloat(float value);
    void SetAlpha(std::uint32_t value);
    void SetAlphaFloat(float value);
    void SetTransparency(int mode);
    void ApplyTransparency(int mode);
    void UpdateAutoTransparency();
    void SetBlendModes(int source, int destination);
    void SetImage(cImage* newImage, bool rebuildShape = false);
    void SetImageFromFile(const Utf8String& fileName, bool rebuildShape = false);
    void SwitchImage(cImage* newImage, bool rebuildShape = false);
    void SetAdditionalImage(cImage* newImage, int stage);
    void SetManageImages(bool on);
    void ReleaseImageIfUnused(cImage* old);
    void SetGlyph(cFontGlyph* newGlyph, float scale);
    void SetShader(cShader* newShader);
    void OnImageDeleted(cImage* deleted);
    cImage* GetImage() const { return image; }
    cImage* GetStage(std::uint32_t stage) const {
        return stage < kSpriteStageCount ? stages[stage] : nullptr;
    }
    int GetHighestStage() const { return highestStage; }
    bool HasAdditionalImages() const { return highestStage > 0; }
    bool ReadsSpriteUniforms() const;

    // ---- animation (sprite_animation.cpp) ----
    void AddAnimationFrame(cImage* frameImage);
    void SetAnimation(int frameWidth, int frameHeight, int count);
    void AppendAnimationFrames(cImage* sheet, int frameWidth, int frameHeight, int count);
    void ClearAnimationFrames();
    void PlayAnimation(float fps, bool loop, int first, int last);
    void ResumeAnimation();
    void SetSpeed(float fps);
    void SetFrame(int n);
    void UpdateAnimation(float dt);

    // ---- geometry and drawing (sprite_draw.cpp) ----
    void Draw();
    // Writes the quad (no renderer call); nothing for an invisible sprite.
    void FillQuadVertices(SpriteVertex* quad);
    bool IsOnScreen() const;
    // The same with the display read once by the caller (the draw list's passes).
    void FillQuadVertices(SpriteVertex* quad, SpriteDrawContext& context) const;
    bool IsOnScreen(const SpriteDrawContext& context) const;
    bool GetHitTest(float wx, float wy) const;
    void GetScissorPixels(int* outX, int* outY, int* outWidth, int* outHeight) const;
    void UpdateVisualRadius();
    float GetWorldXFromSprite(float lx, float ly) const;
    float GetWorldYFromSprite(float lx, float ly) const;
    float GetXFromWorld(float wx, float wy) const;
    float GetYFromWorld(float wx, float wy) const;
    int GetPixelFromX(float px) const;
    int GetPixelFromY(float py) const;
    float GetXFromPixel(int px) const;
    float GetYFromPixel(int py) const;

    // ---- the record ----
    // What every frame reads comes first, laid out by cache line
    // so that tens of thousands of sprites stay cheap to walk: line 0 serves the update and the
    // screen test, lines 1 and 2 the quad.
    std::uint32_t flags = kSpriteDefaultFlags;
    std::int32_t depth = 10;
    std::int32_t frameCount = 0;
    std::int32_t currentFrame = 0;
    b2Body* body = nullptr;
    b2Contact* lastContact = nullptr;
    Bone2D* bone = nullptr;
    float x = 0.0f, y = 0.0f;
    float visualRadius = 2.0f;
    float depthValue = 0.001f;
    float width = 1.0f, height = 1.0f;

    float offsetX = 0.0f, offsetY = 0.0f;
    float angle = 0.0f;
    // Sine and cosine of cachedAngle, refreshed when the angle is seen to differ.
    mutable float cachedAngle = 0.0f, cachedSin = 0.0f, cachedCos = 1.0f;
    float red = 1.0f, green = 1.0f, blue = 1.0f, alpha = 1.0f;
    cImage* image = nullptr; // the main image: shared, or ownedImage
    cShader* shader = nullptr;
    std::int32_t highestStage = -1;
    float uvBorder = 0.0f;

    float uvOffsetU = 0.0f, uvOffsetV = 0.0f;
    float uvScaleU = 1.0f, uvScaleV = 1.0f;
    SpriteFrame* frames = nullptr;
    RenderState renderState;
    bool customUVs = false;
    std::uint8_t blendByte = 0x10;
    std::uint8_t transparencyMode = 0;
    std::uint32_t creationSerial = 0;
    std::uint32_t id = 0;
    // Links of the list of every live sprite (sprite.cpp).
    cSprite* livePrevious = nullptr;
    cSprite* liveNext = nullptr;
    // Items the draw list holds for this sprite; a destroyed sprite takes them out.
    std::uint32_t drawListItems = 0;

    PipelineRef pipeline = nullptr;
    ShaderBindingData binding = nullptr;
    VertexLayout layout;
    SpriteVertex* vertices = nullptr; // 4, made at the first immediate draw
    cImage* stages[kSpriteStageCount] = {};
    TextureSource* stageSources[kSpriteStageCount] = {};
    QELShaderConstantValue* positionConstant = nullptr;
    QELShaderConstantValue* sizeConstant = nullptr;
    ShaderConstantTable* itemConstants = nullptr; // holds the two constants while they exist
    Utf8String name;
    float unscaledWidth = 1.0f, unscaledHeight = 1.0f;
    float baseCircleRadius = 0.0f; // the main circle shape's radius at scale 1 (metres)
    float collisionRadius = 2.0f;
    Skeleton2D* skeleton = nullptr;
    cFontGlyph* glyph = nullptr;
    std::uint32_t imageId = 0;
    float scissorX1 = 0.0f, scissorY1 = 0.0f, scissorX2 = 0.0f, scissorY2 = 0.0f;
    float uvs[8] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f};
    std::int32_t group = 0;
    std::uint32_t categoryBits = 1;
    std::uint32_t collisionMask = 0xFFFF;
    float* pendingPoints = nullptr; // owned by the physics code (new[])
    std::uint32_t pendingPointCount = 0;
    // Animation.
    std::int32_t frameCapacity = 0;
    std::int32_t currentFrameWidth = 0;
    std::int32_t currentFrameHeight = 0;
    std::int32_t firstFrame = 0;
    std::int32_t lastFrame = 0;
    float frameTimer = 0.0f;
    float secondsPerFrame = 0.0f;
    // Physics (owned through the physics hooks).
    b2Shape* mainShape = nullptr;
    b2Shape** extraShapes = nullptr;
    std::int32_t extraShapeCount = 0;
    std::int32_t shapeKind = 0;
    SpriteDistanceResult distance;
    b2ContactEdge* contactIterator = nullptr;
    float gravityScale = 1.0f;
    bool initiallyAwake = true;
    bool allowSleep = true;
    // The images this sprite is a user of (only while it tracks its images).
    SpriteImageUses imageUses;
    // The image the sprite loaded itself. It lives while the sprite shows it as its main image or
    // in a frame, and goes with the sprite: an animation that shows another image for a while
    // comes back to it. Never in an image table or registered as a user.
    cImage* ownedImage = nullptr;

private:
    void CommonInit();
    // What destruction frees; a constructor that throws frees the same, so nothing is left.
    void Release();
    // Runs a constructor's steps, then lists the sprite; a throw releases it instead.
    template <class Steps>
    void Complete(Steps steps);
    void ReplaceBody(bool position, bool angleChanged);
    void SetStage(std::uint32_t stage, cImage* newImage);
    // Destroys the owned image once neither the main image nor a frame shows it, or at once.
    void DropOwnedImageIfUnshown();
    void DestroyOwnedImage();
    void CloneResources(const cSprite& source);
    void AfterImageChange(bool rebuildShape);
    bool StagesOrFramesShow(const cImage* candidate) const;
    // Enters the image's users while the sprite tracks its images; leaves one image's users, or
    // those of every image it entered.
    void UseImage(cImage* used);
    void LeaveImage(cImage* used);
    void LeaveAllImages();
    void RemoveFrameImageUsers();
    void FollowFrameSize(int frameWidth, int frameHeight, bool rebuildShape);
    int CutGrid(cImage* sheet, int frameWidth, int frameHeight, int count, SpriteFrame* into);
    void WriteCorners(SpriteVertex* quad, const SpriteDrawContext& context) const;
    void WriteColor(SpriteVertex* quad) const;
    void WriteUVs(SpriteVertex* quad) const;
    void AddPixelsDrawn(SpriteDrawContext& context) const;
    void MakeSpriteConstants(bool wanted);
};

// The blending and depth of a render-state word for transparency mode 0 (opaque), 1 (alpha
// blending), 2 (additive) or 3 (customBlend's factors, source in the high nibble); other modes
// change nothing.
void ApplyTransparencyToWord(std::uint32_t& word, int mode, std::uint8_t customBlend);

// The creation-serial counter's next value, and the once-per-run clone warning's state.
std::uint32_t GetSpriteCreationCounter();
void ResetSpriteCloneWarning();

// Physics units per virtual unit (the physics hook, 0.2 without physics), and the display's
// stretch: display aspect ÷ (virtual width ÷ virtual height).
float SpritePhysicsScale();
float SpriteDisplayStretch();

// The one shared vertex object of immediate sprite draws; deleted at clean-up.
void DeleteSpriteVertexObject();
// Two triangles per quad of four vertices: 4k, 4k+1, 4k+2, 4k+2, 4k+1, 4k+3. Index is
// std::uint16_t or, for batches past 65,536 vertices, std::uint32_t.
template <class Index>
void FillQuadIndices(Index* indices, std::size_t quads) {
    for (std::size_t k = 0; k < quads; ++k) {
        const auto base = static_cast<Index>(k * 4);
        Index* quad = indices + k * 6;
        quad[0] = base;
        quad[1] = static_cast<Index>(base + 1);
        quad[2] = static_cast<Index>(base + 2);
        quad[3] = static_cast<Index>(base + 2);
        quad[4] = static_cast<Index>(base + 1);
        quad[5] = static_cast<Index>(base + 3);
    }
}

} // namespace QEL
