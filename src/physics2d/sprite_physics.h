#pragma once
// Sprite bodies and collision shapes: what the sprite's physics hooks and the sprite physics
// commands do. The sprite holds its body and shapes; these free functions work on them.

#include "physics2d_engine/b2_math.h"
#include "scene2d/image.h"

#include <cstdint>
#include <vector>

namespace QEL {

class cSprite;
class b2Shape;
class b2Fixture;

// Fills the sprite's physics hooks and the world's step listeners (engine start-up).
void InstallSpritePhysics();

// Bodies. Modes 0 static, 1 dynamic, 2 kinematic.
void SpriteSetPhysicsOn(cSprite* sprite, int mode);
void SpriteSetPhysicsOff(cSprite* sprite);
void SpriteSetPhysicsDelete(cSprite* sprite);
void SpriteDetachContactIterators(cSprite* sprite);
void SpriteReplacePhysicsShape(cSprite* sprite, b2Shape* oldShape, b2Shape* newShape);

// Shapes. Index -1: the main shape after removing the others; 0 the main shape; i the i-th
// additional shape.
void SpriteSetShape(cSprite* sprite, int kind, int index);
void SpriteClearShapes(cSprite* sprite);
void SpriteUpdateCollisionRadius(cSprite* sprite);
// The shape of script number (index) or null; 0 or below is the main shape.
b2Shape* SpriteShapeAt(const cSprite* sprite, int index);

// The image's convex alpha outline in pixels of the frame rectangle (u, v left, top, right,
// bottom; -1s for the whole image), at most maxPoints points: the image's own outline unless a
// test puts a stand-in here. An empty outline makes a polygon shape fall back to a box.
using AlphaOutlineFunction = std::vector<ImageOutlinePoint> (*)(cImage* image, float left, float top,
                                                                float right, float bottom, int maxPoints);
AlphaOutlineFunction& SpriteAlphaOutlineSource();

// A custom polygon's points as the script gave them (metres), kept beside the valid polygon the
// solver gets; null for other shapes. Shapes are freed through DeleteSpriteShape, which drops them.
void SetShapeScriptPoints(const b2Shape* shape, std::vector<b2Vec2> points);
const std::vector<b2Vec2>* ShapeScriptPoints(const b2Shape* shape);
void DeleteSpriteShape(b2Shape* shape);

// Forces (physics_forces.cpp): applied before every step; all deleted by the master reset.
void ApplyPhysicsForces();
void DeleteAllPhysicsForces();
// The kept ray-cast result forgets the sprite (null: any sprite).
void ForgetRayCastSprite(const cSprite* sprite);

// Contacts (sprite_contacts.cpp): both iterations end; the sprite iteration forgets the sprite
// (null: any).
void EndContactIterations();
void ForgetContactSprite(const cSprite* sprite);

// Collision queries (collision_queries.cpp): the last distance and physics-collision sprites are
// forgotten (null: whichever they are).
void ForgetQuerySprite(const cSprite* sprite);

// Where the sprite's shapes lie in the world: its offset point in metres and its angle.
b2Transform SpriteTransform(const cSprite* sprite);

// The sprite of a fixture's body, or null (walls, ground).
cSprite* SpriteOfFixture(b2Fixture* fixture);

} // namespace QEL
