// Radial force fields that pull (or push) every dynamic body once per STEPPHYSICS.
#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "foundation/id_table.h"
#include "physics2d/physics_world.h"
#include "physics2d/sprite_physics.h"
#include "physics2d_engine/b2_body.h"
#include "physics2d_engine/b2_world.h"

#include <cmath>

namespace QEL {

namespace {

// A radial force field kept by script ID. Position and range are in script units and are converted
// to metres on every application, so a later SETPHYSICSSCALE changes the reach of an existing
// force.
struct PhysicsForce {
    float x = 0.0f, y = 0.0f;
    float range = -1.0f; // script units; below 0 reaches everything
    float power = 0.0f;
    float limit = 0.0f; // cap of a fading force's strength; 0 or below: none
    bool fade = false;
};

IdTable<PhysicsForce>& ForceTable() {
    static IdTable<PhysicsForce> table(32);
    return table;
}

// Looks up a force for the setters and reports a missing ID; callers must stop on null.
PhysicsForce* ForceFor(int id) {
    PhysicsForce* force = ForceTable().Find(static_cast<std::uint32_t>(id));
    if (!force) ReportErrorF("Failed to set force position, force %d does not exist", id);
    return force;
}

// The strength at squared distance d2; a fading force at distance 0 pulls with its limit when
// power and limit are positive, else not at all (never an infinite or undefined pull).
float Strength(const PhysicsForce& force, float d2) {
    // A non-fading force pushes with constant strength at any distance inside its range.
    if (!force.fade) return force.power;
    if (d2 <= 0.0f) return force.power > 0.0f && force.limit > 0.0f ? force.limit : 0.0f;
    // Fading strength falls off with the squared distance in metres. For example, power 40 at d2 4
    // gives 10, and a limit of 5 caps that at 5.
    const float s = force.power / d2;
    if (!std::isfinite(s)) return force.power > 0.0f && force.limit > 0.0f ? force.limit : 0.0f;
    return force.limit > 0.0f && s > force.limit ? force.limit : s;
}

} // namespace

// Each force acts on dynamic bodies only, along the line from the body's origin to the force's
// point, so a positive power pulls and a negative one pushes. The force is applied at the body's
// origin, so it adds no torque.
void ApplyPhysicsForces() {
    b2World* world = PhysicsWorld2D();
    IdTable<PhysicsForce>& table = ForceTable();
    if (!world || !table.First()) return;
    for (PhysicsForce* force = table.First(); force; force = table.Next()) {
        const b2Vec2 p = ToWorld(force->x, force->y);
        // The range is scaled by x only. For example, range 50 at scale 0.2 reaches 10 metres, and
        // a body with d2 above 100 is skipped. A negative range stays negative and reaches
        // everything.
        const float r = force->range * Physics().scale;
        for (b2Body* body = world->GetBodyList(); body; body = body->GetNext()) {
            if (body->GetType() != b2_dynamicBody) continue;
            const b2Vec2 origin = body->GetPosition();
            const b2Vec2 d = p - origin;
            const float d2 = b2Dot(d, d);
            if (r >= 0.0f && d2 > r * r) continue;
            const float length = std::sqrt(d2);
            // A body sitting on the force's point gets the fixed direction (1, 0) rather than a
            // division by zero.
            const b2Vec2 u = d2 > 0.0f && length >= 0.00001f ? (1.0f / length) * d : b2Vec2(1.0f, 0.0f);
            const b2Vec2 f = Strength(*force, d2) * u;
            body->ApplyForce(f, origin, true);
        }
    }
}

void DeleteAllPhysicsForces() {
    ForceTable().DestroyWithItems();
}

int CREATEPHYSICSFORCE_L_F_F_F_F_F_L(float x, float y, float power, float limit, float range, int fade) {
    if (!FiniteArguments("CreatePhysicsForce", {x, y, power, limit, range})) return 0;
    // FindFreeId gives 0 when every automatic ID is taken.
    const std::uint32_t id = ForceTable().FindFreeId(IdTableBase::kHighestAutomaticId);
    if (id == 0) {
        ReportError("Failed to add force - no free force IDs found");
        return 0;
    }
    // The braces follow the field order, so range comes before power and limit. Any fade above 0
    // turns fading on.
    auto* force = new PhysicsForce{x, y, range, power, limit, fade > 0};
    ForceTable().Insert(force, id);
    return static_cast<int>(id);
}

void DELETEPHYSICSFORCE_0_L(int id) {
    delete ForceTable().Erase(static_cast<std::uint32_t>(id));
}

void SETPHYSICSFORCEPOSITION_0_L_F_F(int id, float x, float y) {
    PhysicsForce* force = ForceFor(id);
    if (!force || !FiniteArguments("SetPhysicsForcePosition", {x, y})) return;
    force->x = x;
    force->y = y;
}

void SETPHYSICSFORCEPOWER_0_L_F(int id, float power) {
    PhysicsForce* force = ForceFor(id);
    if (force && FiniteArguments("SetPhysicsForcePower", {power})) force->power = power;
}

void SETPHYSICSFORCERANGE_0_L_F(int id, float range) {
    PhysicsForce* force = ForceFor(id);
    if (force && FiniteArguments("SetPhysicsForceRange", {range})) force->range = range;
}

} // namespace QEL
