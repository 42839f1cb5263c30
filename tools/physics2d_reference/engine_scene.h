#pragma once
// Builds the engine's world from a neutral scene and steps it, the counterpart of the reference
// program for the tests and the benchmark.

#include "physics2d_engine/b2_world.h"
#include "scene_file.h"

#include <memory>
#include <vector>

namespace Physics2DReference {

struct EngineScene {
    std::unique_ptr<QEL::b2World> world;
    std::vector<QEL::b2Body*> bodies;  // in scene order
    std::vector<QEL::b2Joint*> joints; // in scene order
    std::vector<std::unique_ptr<QEL::b2ChainShape>> chains;
};

// workers as for b2World::SetThreading.
EngineScene BuildEngineScene(const Scene& scene, int workers);
// Steps scene.steps times and records as the reference program does (median step time included).
States RunEngineScene(const Scene& scene, int workers);
BodyState StateOf(const QEL::b2Body* body);

} // namespace Physics2DReference
