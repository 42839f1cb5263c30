// Script commands over a sprite's body: making, switching and deleting it, its flags, damping,
// mass, velocities, forces and the material of its fixtures.
#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "physics2d/physics_world.h"
#include "physics2d/sprite_physics.h"
#include "physics2d_engine/b2_body.h"
#include "physics2d_engine/b2_contact.h"
#include "physics2d_engine/b2_fixture.h"
#include "physics2d_engine/b2_shapes.h"
#include "scene2d/sprite.h"
#include "scene2d/sprite_table.h"

#include <cmath>
#include <string>

namespace QEL {

namespace {

// The body of the sprite, or null after the sprite's or the body's report.
b2Body* BodyFor(int id) {
    // SpriteFor is relied on for the report about a missing sprite. Only the missing body is
    // reported here.
    cSprite* sprite = SpriteFor(id);
    if (!sprite) return nullptr;
    if (!sprite->body)
        ReportError(("Sprite " + std::to_string(static_cast<std::uint32_t>(id)) + " is not setup for physics")
                        .c_str());
    return sprite->body;
}

// The shape a per-shape setter acts on: member index 0 the main shape, k the k-th additional
// shape (below 0 every fixture, and no shape). A sprite without a main shape has no fixture for 0.
bool PickShape(cSprite* sprite, int memberIndex, const char* message, const b2Shape** shape) {
    *shape = nullptr;
    // memberIndex is one below the script's shape index, so the report adds 1 back. For example,
    // script shape 3 on a sprite with one additional shape gives 2 > 1 and reports "shape 3".
    if (memberIndex > sprite->extraShapeCount) {
        ReportErrorF(message, memberIndex + 1);
        return false;
    }
    if (memberIndex >= 0) {
        *shape = memberIndex == 0 ? sprite->mainShape : sprite->extraShapes[memberIndex - 1];
    }
    return true;
}

int ShapeIndexArgument(int scriptIndex) {
    // Script index 0 or below means every fixture. For example, 1 becomes the main shape at 0, and
    // 2 becomes the first additional shape at 1.
    return scriptIndex <= 0 ? -1 : scriptIndex - 1;
}

struct FixtureChoice {
    b2Body* body = nullptr;
    const b2Shape* shape = nullptr;
    int index = -1; // below 0: every fixture
    bool Every() const { return index < 0; }
};

// The body and shape a per-shape setter acts on, or false after the sprite's, body's or shape's
// report.
bool ChooseFixtures(int id, int shapeIndex, const char* message, FixtureChoice* choice) {
    choice->body = BodyFor(id);
    if (!choice->body) return false;
    choice->index = ShapeIndexArgument(shapeIndex);
    // The sprite was already found through BodyFor, so this lookup succeeds.
    return PickShape(SpriteTable().Find(static_cast<std::uint32_t>(id)), choice->index, message,
                     &choice->shape);
}

// Every fixture, or those of the chosen shape (the first only unless eachMatch); the last one
// changed, or null.
template <typename Apply>
b2Fixture* ForChosenFixtures(const FixtureChoice& choice, bool eachMatch, Apply apply) {
    b2Fixture* changed = nullptr;
    for (b2Fixture* f = choice.body->GetFixtureList(); f; f = f->GetNext()) {
        // A fixture is matched by shape pointer. With no main shape, index 0 picks a null shape
        // that matches nothing.
        if (!choice.Every() && f->GetShape() != choice.shape) continue;
        apply(f);
        changed = f;
        // Without eachMatch, only the first fixture with the chosen shape changes.
        if (!choice.Every() && !eachMatch) break;
    }
    return changed;
}

// Re-mixes the body's contacts after a material change: every contact, or those of the fixture.
template <typename Mix>
void RemixContacts(b2Body* body, const b2Fixture* changed, bool every, Mix mix) {
    for (b2ContactEdge* edge = body->GetContactList(); edge; edge = edge->next) {
        b2Contact* contact = edge->contact;
        // Contacts touching neither fixture of the chosen shape keep their earlier mix. When every
        // fixture changed, all of the body's contacts are re-mixed.
        if (!every && contact->GetFixtureA() != changed && contact->GetFixtureB() != changed) continue;
        mix(contact);
    }
}

} // namespace

void SETSPRITEPHYSICSON_0_L_L(int id, int mode) {
    cSprite* sprite = SpriteFor(id);
    if (!sprite) return;
    if (mode < 1 || mode > 3) {
        ReportError(("Unrecognised physics mode for sprite " + std::to_string(static_cast<std::uint32_t>(id)))
                        .c_str());
        return;
    }
    // Script modes 1 to 3 become 0 to 2 for SpriteSetPhysicsOn. Other modes are reported and
    // nothing changes.
    SpriteSetPhysicsOn(sprite, mode - 1);
}

void SETSPRITEPHYSICSOFF_0_L(int id) {
    if (cSprite* sprite = SpriteFor(id)) SpriteSetPhysicsOff(sprite);
}

void SETSPRITEPHYSICSDELETE_0_L(int id) {
    if (cSprite* sprite = SpriteFor(id)) SpriteSetPhysicsDelete(sprite);
}

void SETSPRITEPHYSICSALLOWSLEEP_0_L_L(int id, int mode) {
    cSprite* sprite = SpriteFor(id);
    if (!sprite) return;
    // The flag is kept on the sprite as well as applied to a body that already exists.
    sprite->allowSleep = mode != 0;
    if (sprite->body) sprite->body->SetSleepingAllowed(mode != 0);
}

void SETSPRITEPHYSICSINITIALLYAWAKE_0_L_L(int id, int mode) {
    // Only stored on the sprite, so it affects no existing body.
    if (cSprite* sprite = SpriteFor(id)) sprite->initiallyAwake = mode != 0;
}

void SETSPRITEPHYSICSGRAVITYSCALE_0_L_F(int id, float scale) {
    cSprite* sprite = SpriteFor(id);
    if (!sprite || !FiniteArguments("SetSpritePhysicsGravityScale", {scale})) return;
    sprite->gravityScale = scale;
    if (sprite->body) sprite->body->SetGravityScale(scale);
}

void SETSPRITEPHYSICSCOM_0_L_F_F(int id, float x, float y) {
    cSprite* sprite = SpriteFor(id);
    // Unlike the commands that go through BodyFor, this one returns without a report when there is
    // no body.
    if (!sprite || !sprite->body || !FiniteArguments("SetSpritePhysicsCOM", {x, y})) return;
    b2MassData data;
    // Mass and inertia are kept, and only the centre moves, converted from script units.
    data.mass = sprite->body->GetMass();
    data.center = ToWorld(x, y);
    data.I = sprite->body->GetInertia();
    sprite->body->SetMassData(&data);
}

void SETSPRITEPHYSICSMASS_0_L_F(int id, float mass) {
    b2Body* body = BodyFor(id);
    if (!body || !FiniteArguments("SetSpritePhysicsMass", {mass})) return;
    b2MassData data;
    // Only the mass changes. The current centre and inertia are passed back unchanged.
    data.mass = mass;
    data.center = body->GetLocalCenter();
    data.I = body->GetInertia();
    body->SetMassData(&data);
}

void SETSPRITEPHYSICSDAMPING_0_L_F(int id, float damping) {
    b2Body* body = BodyFor(id);
    if (body && FiniteArguments("SetSpritePhysicsDamping", {damping})) body->SetLinearDamping(damping);
}

void SETSPRITEPHYSICSANGULARDAMPING_0_L_F(int id, float damping) {
    b2Body* body = BodyFor(id);
    if (body && FiniteArguments("SetSpritePhysicsAngularDamping", {damping}))
        body->SetAngularDamping(damping);
}

void SETSPRITEPHYSICSCANROTATE_0_L_L(int id, int mode) {
    // Mode above 0 allows rotation, and anything else fixes it.
    if (b2Body* body = BodyFor(id)) body->SetFixedRotation(!(mode > 0));
}

void SETSPRITEPHYSICSISBULLET_0_L_L(int id, int mode) {
    if (b2Body* body = BodyFor(id)) body->SetBullet(mode > 0);
}

void SETSPRITEPHYSICSVELOCITY_0_L_F_F(int id, float vx, float vy) {
    b2Body* body = BodyFor(id);
    // Static bodies are skipped, but kinematic ones accept a velocity.
    if (!body || !FiniteArguments("SetSpritePhysicsVelocity", {vx, vy}) || body->GetType() == b2_staticBody)
        return;
    body->SetLinearVelocity(ToWorld(vx, vy));
}

void SETSPRITEPHYSICSANGULARVELOCITY_0_L_F(int id, float omega) {
    b2Body* body = BodyFor(id);
    if (!body || !FiniteArguments("SetSpritePhysicsAngularVelocity", {omega}) ||
        body->GetType() == b2_staticBody)
        return;
    // The angular velocity is passed through unscaled, unlike the linear velocity.
    body->SetAngularVelocity(omega);
}

void SETSPRITEPHYSICSFORCE_0_L_F_F_F_F(int id, float x, float y, float fx, float fy) {
    b2Body* body = BodyFor(id);
    // Forces and impulses act on dynamic bodies only. Both the vector and the point of application
    // are converted from script units.
    if (!body || !FiniteArguments("SetSpritePhysicsForce", {x, y, fx, fy}) ||
        body->GetType() != b2_dynamicBody)
        return;
    body->ApplyForce(ToWorld(fx, fy), ToWorld(x, y), true);
}

void SETSPRITEPHYSICSIMPULSE_0_L_F_F_F_F(int id, float x, float y, float ix, float iy) {
    b2Body* body = BodyFor(id);
    if (!body || !FiniteArguments("SetSpritePhysicsImpulse", {x, y, ix, iy}) ||
        body->GetType() != b2_dynamicBody)
        return;
    body->ApplyLinearImpulse(ToWorld(ix, iy), ToWorld(x, y), true);
}

void SETSPRITEPHYSICSTORQUE_0_L_F(int id, float torque) {
    b2Body* body = BodyFor(id);
    if (!body || !FiniteArguments("SetSpritePhysicsTorque", {torque}) || body->GetType() != b2_dynamicBody)
        return;
    body->ApplyTorque(torque, true);
}

void SETSPRITEPHYSICSANGULARIMPULSE_0_L_F(int id, float impulse) {
    b2Body* body = BodyFor(id);
    if (!body || !FiniteArguments("SetSpritePhysicsAngularImpulse", {impulse}) ||
        body->GetType() != b2_dynamicBody)
        return;
    body->ApplyAngularImpulse(impulse, true);
}

void SETSPRITEPHYSICSDENSITY_0_L_F_L(int id, float density, int shapeIndex) {
    FixtureChoice choice;
    if (!ChooseFixtures(id, shapeIndex, "Failed to set shape density, shape %d does not exist", &choice) ||
        !FiniteArguments("SetSpritePhysicsDensity", {density}))
        return;
    // Only the first fixture of the chosen shape gets the density. ResetMassData then recomputes
    // mass, centre and inertia from the densities, replacing any value set by SETSPRITEPHYSICSMASS
    // or COM.
    ForChosenFixtures(choice, false, [&](b2Fixture* f) { f->SetDensity(density); });
    choice.body->ResetMassData();
}

void SETSPRITEPHYSICSFRICTION_0_L_F_L(int id, float friction, int shapeIndex) {
    FixtureChoice choice;
    if (!ChooseFixtures(id, shapeIndex, "Failed to set shape friction, shape %d does not exist", &choice) ||
        !FiniteArguments("SetSpritePhysicsFriction", {friction}))
        return;
    b2Fixture* changed = ForChosenFixtures(choice, false, [&](b2Fixture* f) { f->SetFriction(friction); });
    RemixContacts(choice.body, changed, choice.Every(), [](b2Contact* c) {
        // Friction is mixed as the geometric mean. For example, 0.25 and 0.64 give 0.4.
        c->SetFriction(std::sqrt(c->GetFixtureA()->GetFriction() * c->GetFixtureB()->GetFriction()));
    });
}

void SETSPRITEPHYSICSFRICTION_0_L_F(int id, float friction) {
    // Shape index 0 means every fixture of the body.
    SETSPRITEPHYSICSFRICTION_0_L_F_L(id, friction, 0);
}

void SETSPRITEPHYSICSRESTITUTION_0_L_F_L(int id, float restitution, int shapeIndex) {
    FixtureChoice choice;
    if (!ChooseFixtures(id, shapeIndex, "Failed to set shape restitution, shape %d does not exist",
                        &choice) ||
        !FiniteArguments("SetSpritePhysicsRestitution", {restitution}))
        return;
    b2Fixture* changed =
        ForChosenFixtures(choice, false, [&](b2Fixture* f) { f->SetRestitution(restitution); });
    RemixContacts(choice.body, changed, choice.Every(), [](b2Contact* c) {
        // Restitution is mixed as the larger of the two values. For example, 0.2 and 0.7 give 0.7.
        c->SetRestitution(std::max(c->GetFixtureA()->GetRestitution(), c->GetFixtureB()->GetRestitution()));
    });
}

void SETSPRITEPHYSICSRESTITUTION_0_L_F(int id, float restitution) {
    SETSPRITEPHYSICSRESTITUTION_0_L_F_L(id, restitution, 0);
}

void SETSPRITEPHYSICSISSENSOR_0_L_L_L(int id, int mode, int shapeIndex) {
    FixtureChoice choice;
    if (!ChooseFixtures(id, shapeIndex, "Failed to set shape sensor, shape %d does not exist", &choice))
        return;
    // Sensor is the only per-shape setter that changes every fixture made from the chosen shape,
    // not just the first.
    ForChosenFixtures(choice, true, [&](b2Fixture* f) { f->SetSensor(mode > 0); });
}

void SETSPRITEPHYSICSISSENSOR_0_L_L(int id, int mode) {
    SETSPRITEPHYSICSISSENSOR_0_L_L_L(id, mode, 0);
}

void CALCULATESPRITEPHYSICSCOM_0_L(int id) {
    cSprite* sprite = SpriteFor(id);
    // The mass data is recomputed from the fixtures, which discards any mass, centre or inertia
    // set by hand. Without a body nothing happens and nothing is reported.
    if (sprite && sprite->body) sprite->body->ResetMassData();
}

float GETSPRITEPHYSICSVELOCITYX_F_L(int id) {
    b2Body* body = BodyFor(id);
    return body ? FromWorldX(body->GetLinearVelocity().x) : 0.0f;
}

float GETSPRITEPHYSICSVELOCITYY_F_L(int id) {
    b2Body* body = BodyFor(id);
    return body ? FromWorldY(body->GetLinearVelocity().y) : 0.0f;
}

float GETSPRITEPHYSICSANGULARVELOCITY_F_L(int id) {
    b2Body* body = BodyFor(id);
    // Returned in radians per second, with no unit conversion.
    return body ? body->GetAngularVelocity() : 0.0f;
}

float GETSPRITEPHYSICSMASS_F_L(int id) {
    b2Body* body = BodyFor(id);
    return body ? body->GetMass() : 0.0f;
}

float GETSPRITEPHYSICSINERTIA_F_L(int id) {
    // A sprite without a body gives 0 here without a body report.
    cSprite* sprite = SpriteFor(id);
    return sprite && sprite->body ? sprite->body->GetInertia() : 0.0f;
}

float GETSPRITEPHYSICSCOMX_F_L(int id) {
    cSprite* sprite = SpriteFor(id);
    // The local centre of mass is converted to script units like a position.
    return sprite && sprite->body ? FromWorldX(sprite->body->GetLocalCenter().x) : 0.0f;
}

float GETSPRITEPHYSICSCOMY_F_L(int id) {
    cSprite* sprite = SpriteFor(id);
    return sprite && sprite->body ? FromWorldY(sprite->body->GetLocalCenter().y) : 0.0f;
}

int GETSPRITEPHYSICSISAWAKE_L_L(int id) {
    cSprite* sprite = SpriteFor(id);
    return sprite && sprite->body && sprite->body->IsAwake() ? 1 : 0;
}

int GETSPRITEPHYSICSISBULLET_L_L(int id) {
    cSprite* sprite = SpriteFor(id);
    return sprite && sprite->body && sprite->body->IsBullet() ? 1 : 0;
}

float GETSPRITEPHYSICSGRAVITYSCALE_F_L(int id) {
    cSprite* sprite = SpriteFor(id);
    // Read from the sprite, so this gives the stored scale even before any body exists.
    return sprite ? sprite->gravityScale : 0.0f;
}

} // namespace QEL
