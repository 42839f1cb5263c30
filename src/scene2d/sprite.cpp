/*
 * Creates, clones, places and destroys cSprite objects, and keeps every constructed sprite in a
 * doubly linked list threaded through the sprites so that a destroyed shader can be cleared from
 * each one using it. Each constructor runs CommonInit, then its own steps inside Complete, which
 * releases the sprite if a step throws and links it into the list only on success. The clone
 * copies plain fields first, then CloneResources reloads the owned image and remaps frames onto
 * it. The placement setters store x and y as the offset point (the corner is x - offsetX), keep
 * the corner fixed when the sprite was placed by corner, and pass changes to the physics and
 * animation code through global hook tables whose entries are checked for null before each call.
 */
#include "scene2d/sprite.h"

#include "core/display_mapping.h"
#include "foundation/app_errors.h"
#include "renderer/shader.h"
#include "renderer/shader_constant.h"
#include "scene2d/image.h"
#include "scene2d/sprite_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace QEL {

namespace {

// Floor for widths, heights and scales, so a size or scale of zero or below becomes a tiny
// positive value and the later division by width or height never divides by zero.
constexpr float kMinSize = 0.00001f;
constexpr float kMinUVScale = 0.0001f;
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kTwoPi = 6.2831855f;
constexpr char kCloneWarning[] =
    "Warning, cloning a sprite created with LoadSprite will load the image multiple "
    "times, use LoadImage and CreateSprite instead for better performance";

// Each constructed sprite, clones included, takes the next value as its creationSerial.
std::uint32_t g_creationCounter = 0;
// Set by the first clone that reloads an owned image, so the warning is reported once until
// ResetSpriteCloneWarning clears it.
bool g_cloneWarningShown = false;
SpritePhysicsHooks g_physicsHooks;
SpriteAnimHooks g_animHooks;
SpriteGlyphHooks g_glyphHooks;
DrawListKindHooks g_kindHooks[kDrawListKindCount];

// Every live sprite, so that a destroyed shader can be taken from each one that draws with it. A
// list linked through the sprites themselves: a sprite leaves it in constant time, however many
// were made after it (a text of a million letters deletes them all at once).
cSprite* g_liveSprites = nullptr;

// Walks the whole live list and calls SetShader(nullptr) on each sprite whose shader is the one
// being destroyed, so no sprite keeps a pointer to it.
void OnShaderDestroyed(cShader* shader) {
    for (cSprite* sprite = g_liveSprites; sprite; sprite = sprite->liveNext) {
        if (sprite->shader == shader) sprite->SetShader(nullptr);
    }
}

// A sprite with no previous link is changed as the head only if the head really points at it, so a
// sprite that was never listed (both links null) leaves the list untouched. The links are nulled
// at the end, so unlinking a second time does nothing.
void UnlinkLiveSprite(cSprite* sprite) {
    if (sprite->livePrevious) {
        sprite->livePrevious->liveNext = sprite->liveNext;
    } else if (g_liveSprites == sprite) {
        g_liveSprites = sprite->liveNext;
    }
    if (sprite->liveNext) sprite->liveNext->livePrevious = sprite->livePrevious;
    sprite->livePrevious = sprite->liveNext = nullptr;
}

// The shader listener is added on the first registration only; each sprite is then pushed at the
// head in constant time.
void RegisterSprite(cSprite* sprite) {
    static bool listening = false;
    if (!listening) {
        AddShaderDestroyedListener(&OnShaderDestroyed);
        listening = true;
    }
    sprite->livePrevious = nullptr;
    sprite->liveNext = g_liveSprites;
    if (g_liveSprites) g_liveSprites->livePrevious = sprite;
    g_liveSprites = sprite;
    InstallSpriteImageHooks();
}

// fmod keeps the sign of its first argument, so a negative result is shifted up by 2π. For
// example, -90° is -1.5708 rad and becomes 4.7124 rad (270°).
float WrapAngle(float radians) {
    float a = std::fmod(radians, kTwoPi);
    if (a < 0.0f) a += kTwoPi;
    return a;
}

} // namespace

SpritePhysicsHooks& GetSpritePhysicsHooks() {
    return g_physicsHooks;
}
SpriteAnimHooks& GetSpriteAnimHooks() {
    return g_animHooks;
}
SpriteGlyphHooks& GetSpriteGlyphHooks() {
    return g_glyphHooks;
}
DrawListKindHooks& GetDrawListKindHooks(int kind) {
    // A kind outside [0, kDrawListKindCount) falls back to table 0 instead of indexing out of
    // range.
    return g_kindHooks[kind >= 0 && kind < kDrawListKindCount ? kind : 0];
}

std::uint32_t GetSpriteCreationCounter() {
    return g_creationCounter;
}

void ResetSpriteCloneWarning() {
    g_cloneWarningShown = false;
}

float SpritePhysicsScale() {
    // Without a physics hook, one virtual unit counts as 0.2 physics units.
    return g_physicsHooks.getPhysicsScale ? g_physicsHooks.getPhysicsScale() : 0.2f;
}

float SpriteDisplayStretch() {
    float stretch = GetDisplayMapping().aspectCorrection;
    // A zero, negative or NaN aspect correction fails the test and is read as 1.
    return stretch > 0.0f ? stretch : 1.0f;
}

// ---- construction ---------------------------------------------------------------------------------

// A sprite joins the live list only once it is whole: a constructor that throws (an image load
// reporting in the throwing error mode, or memory running out) frees what it took and leaves no
// link behind, since no destructor runs for it.
template <class Steps>
void cSprite::Complete(Steps steps) {
    try {
        steps();
    } catch (...) {
        // Every pointer member starts null from its default initializer, so Release frees only
        // what the steps had reached. The rethrow passes the error on, and RegisterSprite is
        // skipped, so no link is left to a sprite whose destructor will never run.
        Release();
        throw;
    }
    RegisterSprite(this);
}

void cSprite::CommonInit() {
    // Clones take a fresh serial here as well; serials are never copied from the source.
    creationSerial = g_creationCounter++;
    renderState.flags = kSpriteRenderStateFlags;
    shader = GetDefaultShaders().color;
    stageSources[0] = nullptr;
}

cSprite::cSprite() {
    CommonInit();
    Complete([this] {
        // Both values negative means automatic size. Without an image the width is 10 and the
        // height is stretch × 10 ÷ 1. SetPosition(0, 0) then puts the top-left corner at the
        // origin, so x becomes offsetX, which is 5 for a stretch of 1.
        SetSize(-1.0f, -1.0f, true);
        SetPosition(0.0f, 0.0f);
    });
}

cSprite::cSprite(cImage* shownImage) {
    CommonInit();
    Complete([this, shownImage] {
        SetImage(shownImage, false);
        SetSize(-1.0f, -1.0f, true);
        SetPosition(0.0f, 0.0f);
    });
}

cSprite::cSprite(const Utf8String& fileName) {
    CommonInit();
    Complete([this, &fileName] {
        SetImageFromFile(fileName, false);
        SetSize(-1.0f, -1.0f, true);
        SetPosition(0.0f, 0.0f);
    });
}

cSprite::cSprite(const cSprite& source) {
    // Field by field; renderer objects, vertex data, the skeleton link and pending shape points
    // start empty, and the images and shapes are taken over below.
    flags = source.flags | kSpriteColorDirty;
    depth = source.depth;
    x = source.x;
    y = source.y;
    depthValue = source.depthValue;
    width = source.width;
    height = source.height;
    offsetX = source.offsetX;
    offsetY = source.offsetY;
    angle = source.angle;
    visualRadius = source.visualRadius;
    red = source.red;
    green = source.green;
    blue = source.blue;
    alpha = source.alpha;
    uvBorder = source.uvBorder;
    uvOffsetU = source.uvOffsetU;
    uvOffsetV = source.uvOffsetV;
    uvScaleU = source.uvScaleU;
    uvScaleV = source.uvScaleV;
    shader = source.shader;
    bone = source.bone;
    frameCount = source.frameCount;
    currentFrame = source.currentFrame;
    renderState = source.renderState;
    customUVs = source.customUVs;
    blendByte = source.blendByte;
    transparencyMode = source.transparencyMode;
    name = source.name;
    unscaledWidth = source.unscaledWidth;
    unscaledHeight = source.unscaledHeight;
    baseCircleRadius = source.baseCircleRadius;
    collisionRadius = source.collisionRadius;
    imageId = source.imageId;
    scissorX1 = source.scissorX1;
    scissorY1 = source.scissorY1;
    scissorX2 = source.scissorX2;
    scissorY2 = source.scissorY2;
    group = source.group;
    categoryBits = source.categoryBits;
    collisionMask = source.collisionMask;
    frameCapacity = source.frameCapacity;
    currentFrameWidth = source.currentFrameWidth;
    currentFrameHeight = source.currentFrameHeight;
    firstFrame = source.firstFrame;
    lastFrame = source.lastFrame;
    frameTimer = source.frameTimer;
    secondsPerFrame = source.secondsPerFrame;
    shapeKind = source.shapeKind;
    gravityScale = source.gravityScale;
    initiallyAwake = source.initiallyAwake;
    allowSleep = source.allowSleep;
    // The clone takes a new serial instead of the source's.
    creationSerial = g_creationCounter++;
    std::memcpy(uvs, source.uvs, sizeof(uvs));
    // Only the first count offsets of the source layout are copied, into room sized by SetCount.
    if (source.layout.count > 0) {
        layout.SetCount(source.layout.count);
        std::memcpy(layout.offsets, source.layout.offsets, sizeof(std::uint16_t) * source.layout.count);
    }
    layout.stride = source.layout.stride;
    layout.primitive = source.layout.primitive;
    // The skeleton draws its own sprites; a clone is listed by its command instead.
    Complete([this, &source] { CloneResources(source); });
}

// What a clone takes of its own, in an order that Release can undo at any point: the frames
// before the images they are mapped to are loaded, the glyph reference as it is stored.
void cSprite::CloneResources(const cSprite& source) {
    // The clone gets its own constant table, with copies of the position and size constants at
    // entries 1 and 2.
    if (source.positionConstant || source.sizeConstant) {
        itemConstants = new ShaderConstantTable(4);
        if (source.positionConstant) {
            positionConstant = source.positionConstant->Clone();
            itemConstants->Insert(positionConstant, 1);
        }
        if (source.sizeConstant) {
            sizeConstant = source.sizeConstant->Clone();
            itemConstants->Insert(sizeConstant, 2);
        }
    }

    // The frames, with no image yet: until they are mapped below, Release leaves nothing they name.
    const int shownFrames = frameCount;
    frameCount = 0;
    image = nullptr;
    // The frame array keeps the source's capacity. Without source frames the capacity drops to 0
    // to match a null array.
    if (source.frames && source.frameCapacity > 0) {
        frames = new SpriteFrame[static_cast<std::size_t>(source.frameCapacity)];
    } else {
        frameCapacity = 0;
    }

    // The source's own image, shown or only in its frames, is loaded again from its file; one
    // without a file name leaves the clone without it. A shared main image is shown as it is.
    if (source.ownedImage && !source.ownedImage->name.IsEmpty()) {
        ownedImage = new cImage();
        ownedImage->Load(source.ownedImage->name.GetText(), false);
        if (!g_cloneWarningShown) {
            g_cloneWarningShown = true;
            ReportWarning(kCloneWarning);
        }
    }
    // The source's owned image maps to the clone's own reload; any other image is shared as it
    // stands. Frames that showed the source's file image therefore show the clone's copy.
    auto mapped = [&](cImage* sourceImage) {
        return sourceImage && sourceImage == source.ownedImage ? ownedImage : sourceImage;
    };
    image = mapped(source.image);
    // The shared flag is cleared only when the main image is the clone's own copy, and imageId is
    // kept only for a shared main image.
    flags = image && image == ownedImage ? flags & ~kSpriteImageShared : flags | kSpriteImageShared;
    imageId = image && image != ownedImage ? source.imageId : 0;
    // Stages 1 to 7 are taken from the source unmapped, then stage 0 follows the mapped main
    // image.
    for (std::uint32_t stage = 1; stage < kSpriteStageCount; ++stage) SetStage(stage, source.stages[stage]);
    SetStage(0, image);
    if (frames) {
        // shownFrames holds the source's frame count, which the field copy brought over before it
        // was zeroed. Frames are filled and counted only if an array was allocated.
        for (int i = 0; i < shownFrames; ++i) {
            frames[i] = source.frames[i];
            frames[i].image = mapped(frames[i].image);
        }
        frameCount = shownFrames;
    }

    // The clone enters the users of its main image, of each additional stage up to highestStage,
    // and of each frame image other than the main one.
    UseImage(image);
    for (int stage = 1; stage <= highestStage; ++stage) UseImage(stages[stage]);
    for (int i = 0; i < frameCount; ++i) {
        if (frames[i].image != image) UseImage(frames[i].image);
    }
    // The glyph reference is added before it is stored, matching the release in Release.
    if (source.glyph && g_glyphHooks.addReference) g_glyphHooks.addReference(source.glyph);
    glyph = source.glyph;
    if ((source.mainShape || source.extraShapeCount > 0) && g_physicsHooks.cloneShapes) {
        g_physicsHooks.cloneShapes(this, &source);
    }
}

cSprite::~cSprite() {
    Release();
    // Unlinked after Release, so the sprite stays findable by the shader listener until its
    // resources are gone.
    UnlinkLiveSprite(this);
}

void cSprite::Release() {
    // However it is destroyed, no draw-list item is left pointing at it.
    if (drawListItems > 0) SpriteManager().RemoveSprite(this);
    // Renderer objects are handed back only while a renderer is active; otherwise the pointers are
    // just dropped.
    if (Renderer* renderer = ActiveRenderer()) {
        if (pipeline) renderer->ReleasePipeline(pipeline);
        if (binding) renderer->DeleteShaderBindingData(binding);
    }
    pipeline = nullptr;
    binding = nullptr;
    delete[] vertices;
    vertices = nullptr;
    MakeSpriteConstants(false);
    if (skeleton && g_animHooks.detachFromSkeleton) g_animHooks.detachFromSkeleton(skeleton, this);
    skeleton = nullptr;
    // Called for every sprite, with or without a tween, whenever the hook exists.
    if (g_animHooks.deleteTweenTarget) g_animHooks.deleteTweenTarget(this);

    DestroyOwnedImage();
    LeaveAllImages();
    image = nullptr;
    if (glyph && g_glyphHooks.release) g_glyphHooks.release(glyph);
    glyph = nullptr;
    delete[] frames;
    frames = nullptr;
    // The physics hook runs only when a body or at least one shape exists.
    if ((body || mainShape || extraShapeCount > 0) && g_physicsHooks.destroyPhysics) {
        g_physicsHooks.destroyPhysics(this);
    }
    delete[] pendingPoints;
    pendingPoints = nullptr;
}

// ---- placement -------------------------------------------------------------------------------------

void cSprite::ReplaceBody(bool position, bool angleChanged) {
    // Does nothing without a body, so setters can call it freely.
    if (body && g_physicsHooks.placeBody) g_physicsHooks.placeBody(this, position, angleChanged);
}

void cSprite::SetDepth(int newDepth) {
    // depthValue is depth ÷ 10000; the default depth of 10 gives 0.001. An unchanged value returns
    // before depth is written.
    float value = static_cast<float>(newDepth) / 10000.0f;
    if (value == depthValue) return;
    depthValue = value;
    depth = newDepth;
}

void cSprite::SetPosition(float newX, float newY) {
    // The arguments are the top-left corner; x and y store the offset point. With offset 5,
    // SetPosition(0, 0) gives x = 5. The corner flag makes later size and offset changes keep this
    // corner fixed.
    x = newX + offsetX;
    y = newY + offsetY;
    flags |= kSpritePlacedByCorner;
    ReplaceBody(true, false);
}

void cSprite::SetPositionByOffset(float newX, float newY) {
    x = newX;
    y = newY;
    // Placing by offset point clears the corner flag, so size and offset changes keep x and y
    // instead.
    flags &= ~kSpritePlacedByCorner;
    ReplaceBody(true, false);
}

void cSprite::SetX(float newX) {
    x = newX + offsetX;
    flags |= kSpritePlacedByCorner;
    ReplaceBody(true, false);
}

void cSprite::SetY(float newY) {
    y = newY + offsetY;
    flags |= kSpritePlacedByCorner;
    ReplaceBody(true, false);
}

void cSprite::SetAngle(float degrees) {
    SetAngleRad(degrees * kDegreesToRadians);
}

void cSprite::SetAngleRad(float radians) {
    angle = WrapAngle(radians);
    ReplaceBody(false, true);
}

void cSprite::SetSize(float newWidth, float newHeight, bool rebuildShape) {
    // Both auto flags are cleared, then set again only for the dimensions derived below.
    flags &= ~(kSpriteWidthAuto | kSpriteHeightAuto);
    float ratio = 1.0f;
    // The aspect ratio comes from the current frame, otherwise the image, otherwise 1.
    if (frameCount > 0 && currentFrameHeight > 0) {
        ratio = static_cast<float>(currentFrameWidth) / static_cast<float>(currentFrameHeight);
    } else if (image && image->height > 0) {
        ratio = static_cast<float>(image->width) / static_cast<float>(image->height);
    }
    // A zero-width frame, a NaN or an infinite ratio falls back to 1, so the divisions below stay
    // finite.
    if (!(ratio > 0.0f) || !std::isfinite(ratio)) ratio = 1.0f;
    const float stretch = SpriteDisplayStretch();

    if (newWidth < 0.0f && newHeight < 0.0f) {
        if (!image) {
            newWidth = 10.0f;
        } else if (frameCount > 0) {
            newWidth = static_cast<float>(currentFrameWidth);
        } else {
            newWidth = static_cast<float>(image->width);
        }
        flags |= kSpriteWidthAuto | kSpriteHeightAuto;
    }
    // The height is derived from the width as stretch × width ÷ ratio. A 200×100 image has ratio
    // 2, so width 200 gives height 100 at stretch 1 and 150 at stretch 1.5.
    if (newHeight < 0.0f) {
        newWidth = std::max(newWidth, kMinSize);
        newHeight = stretch * newWidth / ratio;
        flags |= kSpriteHeightAuto;
    } else if (newWidth < 0.0f) {
        newHeight = std::max(newHeight, kMinSize);
        newWidth = ratio * newHeight / stretch;
        flags |= kSpriteWidthAuto;
    }
    newWidth = std::max(newWidth, kMinSize);
    newHeight = std::max(newHeight, kMinSize);
    // Factors of the new size over the old one, used to scale an explicitly set offset.
    const float fx = newWidth / width;
    const float fy = newHeight / height;

    // The corner is taken before the sizes and offset change, so it can be restored afterwards.
    const bool byCorner = (flags & kSpritePlacedByCorner) != 0;
    const float cornerX = x - offsetX;
    const float cornerY = y - offsetY;
    width = unscaledWidth = newWidth;
    height = unscaledHeight = newHeight;
    // An offset set by SetOffset keeps its proportion (width 10 → 20 turns offsetX 2 into 4);
    // otherwise the offset is recentred.
    if (flags & kSpriteOffsetSet) {
        offsetX *= fx;
        offsetY *= fy;
    } else {
        offsetX = width / 2.0f;
        offsetY = height / 2.0f;
    }
    // Placed by corner, the top-left stays put as the offset moves; otherwise x and y stay and the
    // corner moves.
    if (byCorner) SetPosition(cornerX, cornerY);
    UpdateVisualRadius();
    if (rebuildShape && g_physicsHooks.setSpriteShape) g_physicsHooks.setSpriteShape(this, shapeKind, -1);
    // With a main shape, the rectangle rule is not applied here.
    if (!mainShape) UpdateCollisionRadius();
}

// Scale is measured against the unscaled size, and x and y do not change, so the corner moves.
// Unscaled width 10 with sx 2 gives width 20, and offset 5 becomes 10.
void cSprite::SetScaleByOffset(float sx, float sy) {
    sx = std::max(sx, kMinSize);
    sy = std::max(sy, kMinSize);
    const float newWidth = sx * unscaledWidth;
    const float newHeight = sy * unscaledHeight;
    const float fx = newWidth / width;
    const float fy = newHeight / height;
    width = newWidth;
    height = newHeight;
    offsetX *= fx;
    offsetY *= fy;
    UpdateVisualRadius();
    // The shapes receive both this step's factors and the absolute scale.
    if (mainShape && g_physicsHooks.scaleShapes) g_physicsHooks.scaleShapes(this, fx, fy, sx, sy);
    UpdateCollisionRadius();
}

void cSprite::SetScale(float sx, float sy) {
    // Unlike SetScaleByOffset, the corner is kept, and the sprite is marked as placed by corner.
    const float cornerX = x - offsetX;
    const float cornerY = y - offsetY;
    SetScaleByOffset(sx, sy);
    SetPosition(cornerX, cornerY);
}

void cSprite::SetOffset(float ox, float oy) {
    const bool byCorner = (flags & kSpritePlacedByCorner) != 0;
    const float cornerX = x - offsetX;
    const float cornerY = y - offsetY;
    // Marks the offset as set, so SetSize scales it instead of recentring it.
    flags |= kSpriteOffsetSet;
    offsetX = ox;
    offsetY = oy;
    UpdateVisualRadius();
    if (!mainShape) UpdateCollisionRadius();
    // Only a sprite placed by corner keeps its corner; otherwise the offset point stays and the
    // rectangle shifts around it.
    if (byCorner) SetPosition(cornerX, cornerY);
}

void cSprite::SetFlip(bool horizontal, bool vertical) {
    const bool isH = (flags & kSpriteFlipH) != 0;
    const bool isV = (flags & kSpriteFlipV) != 0;
    if (isH == horizontal && isV == vertical) return;
    flags = horizontal ? flags | kSpriteFlipH : flags & ~kSpriteFlipH;
    flags = vertical ? flags | kSpriteFlipV : flags & ~kSpriteFlipV;
    const bool changedX = isH != horizontal;
    const bool changedY = isV != vertical;
    // The offset is mirrored within the rectangle: width 10 with offsetX 2 gives 8. x is
    // unchanged, so the corner x - offsetX moves unless the offset is centred.
    if (changedX) offsetX = width - offsetX;
    if (changedY) offsetY = height - offsetY;
    if ((mainShape || extraShapeCount > 0) && g_physicsHooks.flipShapes) {
        g_physicsHooks.flipShapes(this, changedX, changedY);
    }
}

void cSprite::SetScissor(float x1, float y1, float x2, float y2) {
    // All zero turns the scissor off. The render state's own-scissor bit is cleared only if the
    // pixel scissor is off too.
    if (x1 == 0.0f && y1 == 0.0f && x2 == 0.0f && y2 == 0.0f) {
        flags &= ~kSpriteScissorOn;
        scissorX1 = scissorY1 = scissorX2 = scissorY2 = 0.0f;
        if (!(flags & kSpritePixelScissorOn)) renderState.flags &= ~kRenderOwnScissor;
        return;
    }
    // The corners are normalised, so the two points may be given in any order.
    scissorX1 = std::min(x1, x2);
    scissorX2 = std::max(x1, x2);
    scissorY1 = std::min(y1, y2);
    scissorY2 = std::max(y1, y2);
    flags |= kSpriteScissorOn;
    renderState.flags |= kRenderOwnScissor;
}

void cSprite::SetPixelScissor(int px, int py, int pw, int ph) {
    // All zero turns the pixel scissor off but keeps the stored rectangle.
    if (px == 0 && py == 0 && pw == 0 && ph == 0) {
        flags &= ~kSpritePixelScissorOn;
        if (!(flags & kSpriteScissorOn)) renderState.flags &= ~kRenderOwnScissor;
        return;
    }
    flags |= kSpritePixelScissorOn;
    renderState.flags |= kRenderOwnScissor;
    // Values are clamped to the 16-bit fields; a negative value becomes 0.
    renderState.scissorX = static_cast<std::uint16_t>(std::clamp(px, 0, 65535));
    renderState.scissorY = static_cast<std::uint16_t>(std::clamp(py, 0, 65535));
    renderState.scissorWidth = static_cast<std::uint16_t>(std::clamp(pw, 0, 65535));
    renderState.scissorHeight = static_cast<std::uint16_t>(std::clamp(ph, 0, 65535));
}

void cSprite::SetUV(float u1, float v1, float u2, float v2, float u3, float v3, float u4, float v4) {
    const float values[8] = {u1, v1, u2, v2, u3, v3, u4, v4};
    std::memcpy(uvs, values, sizeof(uvs));
    // Marks the UVs as custom; nothing in this function turns that mark off.
    customUVs = true;
}

void cSprite::SetUVScale(float su, float sv) {
    // A scale of zero or below becomes 0.0001.
    uvScaleU = std::max(su, kMinUVScale);
    uvScaleV = std::max(sv, kMinUVScale);
}

void cSprite::FixToSkeleton2D(Skeleton2D* newSkeleton, Bone2D* newBone, int zOrder) {
    // The sprite leaves the old skeleton before joining the new one; the bone is stored even when
    // the skeleton is null.
    if (skeleton && g_animHooks.detachFromSkeleton) g_animHooks.detachFromSkeleton(skeleton, this);
    skeleton = newSkeleton;
    if (skeleton && g_animHooks.attachToSkeleton) g_animHooks.attachToSkeleton(skeleton, this, zOrder);
    bone = newBone;
}

void cSprite::Update(float dt) {
    // An inactive sprite neither follows its body nor animates; the body is synced before the
    // animation advances.
    if (!(flags & kSpriteActive)) return;
    SyncFromBody();
    UpdateAnimation(dt);
}

void cSprite::SyncFromBody() {
    // The last contact is cleared on every sync.
    if (lastContact) lastContact = nullptr;
    if (body && g_physicsHooks.syncFromBody) g_physicsHooks.syncFromBody(this);
}

void cSprite::UpdateCollisionRadius() {
    if (mainShape && g_physicsHooks.updateCollisionRadius) {
        g_physicsHooks.updateCollisionRadius(this);
        return;
    }
    // This is the distance from the offset point to the farther edge on each axis; the sign does
    // not matter once squared. Width 10 with offsetX 2 gives dx = 8.
    const float dx = width / 2.0f > offsetX ? width - offsetX : -offsetX;
    const float dy = height / 2.0f > offsetY ? height - offsetY : -offsetY;
    const float s = SpritePhysicsScale();
    const float px = dx * s;
    // The vertical distance is divided by the display stretch, and both are scaled to physics
    // units. A 10×10 sprite with a centred offset, stretch 1 and scale 0.2 gives √2 ≈ 1.414.
    const float py = dy / SpriteDisplayStretch() * s;
    collisionRadius = std::sqrt(px * px + py * py);
}

} // namespace QEL
