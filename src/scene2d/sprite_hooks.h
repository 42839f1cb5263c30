#pragma once
// How sprites and the draw list reach the families built above the 2D scene (2D physics, tweens,
// 2D skeletons) and the scene's own objects that are built apart (texts, fonts, particle
// emitters, edit boxes). Each family fills its record when it starts; an empty entry means the
// family is not there and the sprite does what a sprite without that feature does. Main thread.

#include <cstdint>

namespace QEL {

class cSprite;
class cImage;
class cFontGlyph;
class cText;
class Skeleton2D;
class Bone2D;

// 2D physics: a sprite's body and shapes (the sprite holds them as opaque pointers).
struct SpritePhysicsHooks {
    // Physics units per virtual unit; 0.2 while empty.
    float (*getPhysicsScale)() = nullptr;
    // A sprite with a body was moved (position) or turned (angle) by a setter: detach contact
    // iterators, write the pose into the body, reactivate and wake it as it was.
    void (*placeBody)(cSprite* sprite, bool position, bool angle) = nullptr;
    // Per-frame follow of an active sprite's body (the sprite clears its last contact itself).
    void (*syncFromBody)(cSprite* sprite) = nullptr;
    // Rebuilds the main shape of the kind (-1 index: the main shape) from size, offset and image.
    void (*setSpriteShape)(cSprite* sprite, int shapeKind, int index) = nullptr;
    // Collision radius from the shapes; while empty, or without a main shape, the sprite uses its
    // rectangle rule.
    void (*updateCollisionRadius)(cSprite* sprite) = nullptr;
    // The size changed by (fx, fy) at scale (sx, sy): scale every shape about the offset point and
    // wake the body.
    void (*scaleShapes)(cSprite* sprite, float fx, float fy, float sx, float sy) = nullptr;
    // Mirror every shape on the axes that changed and wake the body.
    void (*flipShapes)(cSprite* sprite, bool changedX, bool changedY) = nullptr;
    // Whether a point in physics units lies in any shape of the sprite at its pose.
    bool (*shapesContainPoint)(const cSprite* sprite, float px, float py) = nullptr;
    // The clone gets fresh copies of the source's shapes (no body).
    void (*cloneShapes)(cSprite* copy, const cSprite* source) = nullptr;
    // Destruction: body (after detaching contact iterators), then every shape.
    void (*destroyPhysics)(cSprite* sprite) = nullptr;
    // The delete commands: a sprite whose contacts are being walked is forgotten.
    void (*spriteDeleted)(cSprite* sprite) = nullptr;
    void (*allSpritesDeleted)() = nullptr;
    // The draw list's debug pass: the outline of a body-less sprite's main shape.
    void (*drawDebugShape)(cSprite* sprite) = nullptr;
};
SpritePhysicsHooks& GetSpritePhysicsHooks();

// The world pose of a 2D skeleton bone as a fixed sprite reads it.
struct BoneWorldTransform {
    float x = 0.0f;
    float y = 0.0f;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    float m00 = 1.0f, m01 = 0.0f, m10 = 0.0f, m11 = 1.0f;
    bool scaleCompensation = false;
};

// Tweens and 2D skeletons.
struct SpriteAnimHooks {
    // Frees every playing tween whose target is the object (sprites and texts).
    void (*deleteTweenTarget)(void* object) = nullptr;
    // The text destructor's call: frees the text's text and char tweens and takes it from every
    // chain item that names it.
    void (*textDestroyed)(cText* text) = nullptr;
    void (*detachFromSkeleton)(Skeleton2D* skeleton, cSprite* sprite) = nullptr;
    void (*attachToSkeleton)(Skeleton2D* skeleton, cSprite* sprite, int zOrder) = nullptr;
    // False when the bone cannot be read (the sprite then draws as if it had none).
    bool (*getBoneTransform)(const Bone2D* bone, BoneWorldTransform* out) = nullptr;
};
SpriteAnimHooks& GetSpriteAnimHooks();

// Font glyphs shown by text characters: counted references and their images.
struct SpriteGlyphHooks {
    void (*addReference)(cFontGlyph* glyph) = nullptr;
    void (*release)(cFontGlyph* glyph) = nullptr;
    cImage* (*getImage)(cFontGlyph* glyph) = nullptr;
};
SpriteGlyphHooks& GetSpriteGlyphHooks();

// Draw-list items other than sprites: particle emitters (2), texts (3), edit boxes (4) and 2D
// skeletons (5). Index by kind; an item whose kind has no entry is skipped.
struct DrawListKindHooks {
    int (*getDepth)(void* item) = nullptr;
    void (*draw)(void* item) = nullptr;
};
inline constexpr int kDrawListKindCount = 6;
DrawListKindHooks& GetDrawListKindHooks(int kind);

} // namespace QEL
