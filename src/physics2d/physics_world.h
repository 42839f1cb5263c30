#pragma once
// The one 2D world of the engine, its ground body and four walls, the global physics settings and
// the conversion between script units and metres. Main thread only.

#include "physics2d_engine/b2_math.h"

#include <cstdint>
#include <initializer_list>

namespace QEL {

class b2World;
class b2Body;

struct PhysicsGlobals {
    b2World* world = nullptr;
    b2Body* groundBody = nullptr;
    b2Body* wallBottom = nullptr;
    b2Body* wallTop = nullptr;
    b2Body* wallLeft = nullptr;
    b2Body* wallRight = nullptr;
    float scale = 0.2f;
    std::int32_t velocityIterations = 10;
    std::int32_t positionIterations = 10;
    std::int32_t maxPolygonPoints = 8;
    bool debugOn = false;
    float stepSeconds = 0.0f;
};
PhysicsGlobals& Physics();
inline b2World* PhysicsWorld2D() {
    return Physics().world;
}

// Script units to metres and back (y through the display stretch).
float PhysicsStretch();
b2Vec2 ToWorld(float x, float y);
float FromWorldX(float x);
float FromWorldY(float y);

// Engine start-up: the world, the ground body and the walls at their start-up places.
void StartPhysics2D();
// The master reset's part: walls and world destroyed, a new world and ground body, the settings'
// defaults and the four walls on again. Sprites are already gone.
void ResetPhysicsWorld2D();
// Engine clean-up: the world and everything in it.
void ShutdownPhysics2D();
// STEPPHYSICS: forces, then one step; marks the frame as stepped. Nothing without a renderer.
void StepPhysicsWorld(float dt);
void RebuildWalls();
void DestroyWalls();

// Things that must forget what they kept before a step or a reset (contact iterators, query
// results); the sprite side registers them.
struct PhysicsStepListeners {
    void (*beforeStep)() = nullptr;
    void (*applyForces)() = nullptr;
    void (*worldReset)() = nullptr;
};
PhysicsStepListeners& GetPhysicsStepListeners();

// True when every value is finite; otherwise reports once for the command and returns false.
bool FiniteArguments(const char* command, std::initializer_list<float> values);

} // namespace QEL
