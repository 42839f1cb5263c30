// The world, its ground body and walls, the settings commands and the step.
#include "physics2d/physics_world.h"
#include "physics2d/debug_draw.h"
#include "physics2d/joint_table.h"

#include "commands/command_handlers.h"
#include "core/display_mapping.h"
#include "core/engine_timer.h"
#include "core/frame_timing.h"
#include "foundation/app_errors.h"
#include "physics2d/sprite_physics.h"
#include "physics2d_engine/b2_body.h"
#include "physics2d_engine/b2_fixture.h"
#include "physics2d_engine/b2_shapes.h"
#include "physics2d_engine/b2_world.h"
#include "renderer/renderer.h"
#include "scene2d/sprite.h"

#include <cmath>

namespace QEL {

namespace {

// The settings and the world pointer are shared by every file through Physics(). The listeners are
// filled in from the sprite side and may stay null.
PhysicsGlobals g_physics;
PhysicsStepListeners g_listeners;

enum class Wall { Bottom, Top, Left, Right };

// Returns a reference to the slot, so CreateWall and DestroyWall can write the body pointer back
// into the globals.
b2Body*& WallSlot(Wall wall) {
    switch (wall) {
    case Wall::Bottom:
        return g_physics.wallBottom;
    case Wall::Top:
        return g_physics.wallTop;
    case Wall::Left:
        return g_physics.wallLeft;
    case Wall::Right:
        return g_physics.wallRight;
    }
    // This is reached only by a value outside the four enumerators.
    return g_physics.wallBottom;
}

struct WallBox {
    b2Vec2 centre;
    float hx, hy;
};

// The wall's place from the virtual size; start-up leaves a 0.1 unit gap on every side, later
// placements only at the top and left.
WallBox WallGeometry(Wall wall, bool startUp) {
    const DisplayMapping& d = GetDisplayMapping();
    const float w = static_cast<float>(d.virtualWidth);
    const float h = static_cast<float>(d.virtualHeight);
    const float s = g_physics.scale;
    const float k = PhysicsStretch();
    const float far = startUp ? 1.1f : 1.0f;
    switch (wall) {
    case Wall::Bottom:
        // Centre and half extents in metres. For example, with a 100 by 100 virtual size, scale
        // 0.2, stretch 1 and startUp, the bottom wall is centred at (10, 20.22) with half extents
        // (10, 0.2). Its top edge is then at y 20.02, which is 100.1 units.
        return {{w / 2 * s, (h + far) / k * s}, w / 2 * s, 1 / k * s};
    case Wall::Top:
        // The top and left walls use 1.1 in both modes, so only the bottom and right walls move by
        // 0.1 units between start-up and later placements.
        return {{w / 2 * s, -1.1f / k * s}, w / 2 * s, 1 / k * s};
    case Wall::Left:
        return {{-1.1f * s, h / 2 / k * s}, s, h / 2 / k * s};
    case Wall::Right:
        return {{(w + far) * s, h / 2 / k * s}, s, h / 2 / k * s};
    }
    return {};
}

b2Body* CreateStaticBody(const b2Vec2& position) {
    b2BodyDef def;
    def.type = b2_staticBody;
    def.position = position;
    return g_physics.world->CreateBody(&def);
}

// Does nothing when the wall already exists or there is no world, so repeated SETPHYSICSWALL calls
// never stack bodies.
void CreateWall(Wall wall, bool startUp) {
    b2Body*& slot = WallSlot(wall);
    if (slot || !g_physics.world) return;
    const WallBox box = WallGeometry(wall, startUp);
    slot = CreateStaticBody(box.centre);
    b2PolygonShape shape;
    shape.SetAsBox(box.hx, box.hy);
    // Density 0 suits a static body, which has no mass.
    slot->CreateFixture(&shape, 0.0f);
}

void DestroyWall(Wall wall) {
    b2Body*& slot = WallSlot(wall);
    if (!slot) return;
    // Contact iteration is ended before the body is destroyed, and the slot is cleared so
    // CreateWall can make the wall again.
    EndContactIterations();
    if (g_physics.world) g_physics.world->DestroyBody(slot);
    slot = nullptr;
}

void SetWall(Wall wall, int mode) {
    if (mode == 0) {
        DestroyWall(wall);
    } else {
        CreateWall(wall, false);
    }
}

void MakeWorld() {
    // Gravity points toward larger y, which is where the bottom wall sits, so bodies fall onto it.
    g_physics.world = new b2World(b2Vec2(0.0f, 10.0f));
    // Every world gets the listener that erases a joint's script ID when the world destroys that
    // joint along with a body.
    g_physics.world->SetDestructionListener(JointDestructionListener());
    g_physics.world->SetDebugDraw(&PhysicsDebugDraw());
    // The ground body is a static body at the origin with no fixture.
    g_physics.groundBody = CreateStaticBody(b2Vec2(0.0f, 0.0f));
}

} // namespace

PhysicsGlobals& Physics() {
    return g_physics;
}

PhysicsStepListeners& GetPhysicsStepListeners() {
    return g_listeners;
}

float PhysicsStretch() {
    return SpriteDisplayStretch();
}

b2Vec2 ToWorld(float x, float y) {
    return b2Vec2(x * g_physics.scale, y / PhysicsStretch() * g_physics.scale);
}

float FromWorldX(float x) {
    return x / g_physics.scale;
}

float FromWorldY(float y) {
    return y * PhysicsStretch() / g_physics.scale;
}

bool FiniteArguments(const char* command, std::initializer_list<float> values) {
    for (float value : values) {
        if (!std::isfinite(value)) {
            ReportErrorF("%s: arguments must be finite numbers", command);
            return false;
        }
    }
    return true;
}

// Runs once. Later calls return while a world exists, and only start-up uses the start-up wall
// places.
void StartPhysics2D() {
    if (g_physics.world) return;
    MakeWorld();
    CreateWall(Wall::Bottom, true);
    CreateWall(Wall::Right, true);
    CreateWall(Wall::Left, true);
    CreateWall(Wall::Top, true);
}

void ResetPhysicsWorld2D() {
    // Holders of contacts or query results forget them before anything they point at is destroyed.
    if (g_listeners.worldReset) g_listeners.worldReset();
    DestroyWall(Wall::Bottom);
    DestroyWall(Wall::Top);
    DestroyWall(Wall::Left);
    DestroyWall(Wall::Right);
    // The sprites and their joints are gone; the ground body's mouse joints go with the world.
    delete g_physics.world;
    // The joint IDs are cleared once the world and its joints are gone, so no ID names a freed
    // joint.
    JointTable().Clear();
    g_physics.world = nullptr;
    g_physics.groundBody = nullptr;
    MakeWorld();
    g_physics.scale = 0.2f;
    g_physics.debugOn = false;
    g_physics.velocityIterations = 10;
    g_physics.positionIterations = 10;
    // The settings go back to the same values as a fresh PhysicsGlobals. Walls made after this
    // take the later placements, not the start-up gap.
    GetFrameTiming().physicsStepped = false;
    g_physics.maxPolygonPoints = 8;
    g_physics.stepSeconds = 0.0f;
    SetWall(Wall::Bottom, 1);
    SetWall(Wall::Top, 1);
    SetWall(Wall::Left, 1);
    SetWall(Wall::Right, 1);
}

void ShutdownPhysics2D() {
    if (g_listeners.worldReset) g_listeners.worldReset();
    delete g_physics.world;
    JointTable().Clear();
    // Unlike a reset, no new world is made. Every pointer returns to null, so StepPhysicsWorld and
    // the commands become no-ops until StartPhysics2D.
    g_physics = PhysicsGlobals();
}

void StepPhysicsWorld(float dt) {
    // A call without a renderer or a world neither steps nor marks the frame as stepped.
    if (!ActiveRenderer() || !g_physics.world) return;
    UpdateTimer();
    const float start = static_cast<float>(GetElapsedSeconds());
    GetFrameTiming().physicsStepped = true;
    // Listeners run before Step in this order: first the holders forget their state, then forces
    // such as ApplyPhysicsForces are added for this step only.
    if (g_listeners.beforeStep) g_listeners.beforeStep();
    if (g_listeners.applyForces) g_listeners.applyForces();
    g_physics.world->Step(dt, g_physics.velocityIterations, g_physics.positionIterations);
    UpdateTimer();
    // The measured time covers the listeners and the step, in seconds. GETPHYSICSTIME returns it.
    g_physics.stepSeconds = static_cast<float>(GetElapsedSeconds()) - start;
}

void RebuildWalls() {
    // Only existing walls are rebuilt. Each one is moved and given a new box for the current scale
    // and display size, always in the later placement.
    for (Wall wall : {Wall::Bottom, Wall::Right, Wall::Left, Wall::Top}) {
        b2Body* body = WallSlot(wall);
        if (!body) continue;
        EndContactIterations();
        const WallBox box = WallGeometry(wall, false);
        body->SetTransform(box.centre, 0.0f);
        // Only the first fixture is replaced. CreateWall gives a wall exactly one.
        if (b2Fixture* old = body->GetFixtureList()) body->DestroyFixture(old);
        b2PolygonShape shape;
        shape.SetAsBox(box.hx, box.hy);
        body->CreateFixture(&shape, 0.0f);
    }
}

void DestroyWalls() {
    for (Wall wall : {Wall::Bottom, Wall::Top, Wall::Left, Wall::Right}) DestroyWall(wall);
}

// ---- commands ------------------------------------------------------------------------------------

void STEPPHYSICS_0_F(float dt) {
    if (!FiniteArguments("StepPhysics", {dt})) return;
    StepPhysicsWorld(dt);
}

void SETPHYSICSGRAVITY_0_F_F(float x, float y) {
    if (!FiniteArguments("SetPhysicsGravity", {x, y}) || !g_physics.world) return;
    // Gravity is given in script units per second squared. For example, (0, 50) at scale 0.2
    // becomes (0, 10) metres.
    g_physics.world->SetGravity(ToWorld(x, y));
    for (b2Body* body = g_physics.world->GetBodyList(); body; body = body->GetNext()) {
        // Sleeping bodies are woken so a changed gravity reaches bodies that are at rest.
        if (!body->IsAwake()) body->SetAwake(true);
    }
}

void SETPHYSICSSCALE_0_F(float scale) {
    if (!FiniteArguments("SetPhysicsScale", {scale})) return;
    // The lower clamp keeps the divisions by scale in FromWorldX, FromWorldY and the ray getters
    // away from zero and negative values. Bodies are not rescaled here, only walls.
    g_physics.scale = scale < 0.0001f ? 0.0001f : scale;
    RebuildWalls();
}

void SETPHYSICSMAXPOLYGONPOINTS_0_L(int points) {
    // Clamped to 2..12, so 0 becomes 2 and 20 becomes 12. The value is only stored here.
    g_physics.maxPolygonPoints = points < 2 ? 2 : (points > 12 ? 12 : points);
}

void SETPHYSICSSLEEPING_0_L(int mode) {
    if (g_physics.world) g_physics.world->SetAllowSleeping(mode > 0);
}

void SETPHYSICSTHREADING_0_L(int count) {
    // Only the upper bound is enforced here. Lower counts go to SetThreading as given.
    if (count > b2_maxWorkers) {
        ReportWarningF("Physics threading of %d is above the limit, %d threads are used", count,
                       b2_maxWorkers);
        count = b2_maxWorkers;
    }
    if (g_physics.world) g_physics.world->SetThreading(count);
}

void SETPHYSICSCCD_0_L(int mode) {
    if (g_physics.world) g_physics.world->SetContinuousPhysics(mode > 0);
}

void SETPHYSICSDEBUGON_0_0() {
    g_physics.debugOn = true;
}

void SETPHYSICSDEBUGOFF_0_0() {
    g_physics.debugOn = false;
}

void SETPHYSICSWALLBOTTOM_0_L(int mode) {
    SetWall(Wall::Bottom, mode);
}

void SETPHYSICSWALLTOP_0_L(int mode) {
    SetWall(Wall::Top, mode);
}

void SETPHYSICSWALLLEFT_0_L(int mode) {
    SetWall(Wall::Left, mode);
}

void SETPHYSICSWALLRIGHT_0_L(int mode) {
    SetWall(Wall::Right, mode);
}

int GETPHYSICSISLANDCOUNT_L_0() {
    return g_physics.world ? g_physics.world->GetIslandCount() : 0;
}

float GETPHYSICSSOLVETIME_F_0() {
    return g_physics.world ? g_physics.world->GetLastSolveMilliseconds() : 0.0f;
}

float GETPHYSICSTIME_F_0() {
    return g_physics.stepSeconds;
}

} // namespace QEL
