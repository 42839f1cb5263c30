// Iterating touching contacts: over the whole world, and over one sprite's body. Both keep their
// place between commands, so everything that destroys contacts moves them on or ends them first.
#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "physics2d/physics_world.h"
#include "physics2d/sprite_physics.h"
#include "physics2d_engine/b2_body.h"
#include "physics2d_engine/b2_collision.h"
#include "physics2d_engine/b2_contact.h"
#include "physics2d_engine/b2_fixture.h"
#include "physics2d_engine/b2_shapes.h"
#include "physics2d_engine/b2_world.h"
#include "scene2d/sprite.h"
#include "scene2d/sprite_table.h"

namespace QEL {

namespace {

// Walks the touching contacts of the physics world, or of one sprite's body, one command at a
// time, so script code can read each contact's sprite IDs and point in screen units. The world
// walk keeps its place in g_worldIterator, a contact in the world's list. The sprite walk keeps
// its place in that sprite's contactIterator edge, and g_contactSprite names the sprite. A FIRST
// command sets the place and each NEXT command moves on. The getters read the current entry and
// give 0 while no walk is live.
b2Contact* g_worldIterator = nullptr;
// The one sprite whose iteration the commands serve; only its iterator is ever set.
cSprite* g_contactSprite = nullptr;

// Gives 0 when the body carries no sprite.
int SpriteIdOf(b2Fixture* fixture) {
    const cSprite* sprite = SpriteOfFixture(fixture);
    return sprite ? static_cast<int>(sprite->id) : 0;
}

// The world list also holds contacts whose fixtures do not touch, so both FIRST and NEXT skip
// through here; null at the end of the list.
b2Contact* FirstTouching(b2Contact* contact) {
    while (contact && !contact->IsTouching()) contact = contact->GetNext();
    return contact;
}

// The same skip over a body's edge list.
b2ContactEdge* FirstTouching(b2ContactEdge* edge) {
    while (edge && !edge->contact->IsTouching()) edge = edge->next;
    return edge;
}

bool Involves(b2Contact* contact, const b2Body* body) {
    return contact->GetFixtureA()->GetBody() == body || contact->GetFixtureB()->GetBody() == body;
}

// Sensor contacts have no manifold points: their point reads 0.
bool HasPoint(const b2Contact* contact) {
    return contact && contact->GetManifold()->pointCount > 0;
}

// Null while no sprite walk is live or it has run off the end.
b2Contact* CurrentSpriteContact() {
    if (!g_contactSprite || !g_contactSprite->contactIterator) return nullptr;
    return g_contactSprite->contactIterator->contact;
}

// Builds the world manifold from both bodies' transforms and shape radii and returns its first
// point in metres; callers convert it to screen units.
b2Vec2 SpriteContactPoint() {
    b2Contact* contact = CurrentSpriteContact();
    if (!HasPoint(contact)) return b2Vec2(0.0f, 0.0f);
    b2Fixture* a = contact->GetFixtureA();
    b2Fixture* b = contact->GetFixtureB();
    b2WorldManifold world;
    world.Initialize(contact->GetManifold(), a->GetBody()->GetTransform(), a->GetShape()->m_radius,
                     b->GetBody()->GetTransform(), b->GetShape()->m_radius);
    return world.points[0];
}

// Maps the manifold's first local point through body B's transform into world space.
b2Vec2 WorldContactPoint() {
    if (!HasPoint(g_worldIterator)) return b2Vec2(0.0f, 0.0f);
    const b2Vec2 lp = g_worldIterator->GetManifold()->points[0].localPoint;
    return b2Mul(g_worldIterator->GetFixtureB()->GetBody()->GetTransform(), lp);
}

} // namespace

// Clears the sprite's own iterator, then moves the world walk and another sprite's walk past
// entries on this body, so neither rests on a contact its caller may destroy.
void SpriteDetachContactIterators(cSprite* sprite) {
    sprite->contactIterator = nullptr;
    sprite->lastContact = nullptr;
    const b2Body* body = sprite->body;
    if (!body) return;
    while (g_worldIterator && Involves(g_worldIterator, body)) g_worldIterator = g_worldIterator->GetNext();
    if (g_contactSprite && g_contactSprite != sprite) {
        b2ContactEdge*& edge = g_contactSprite->contactIterator;
        while (edge && edge->other == body) edge = edge->next;
    }
}

// Run before every step, which may destroy any contact.
void EndContactIterations() {
    g_worldIterator = nullptr;
    if (g_contactSprite) g_contactSprite->contactIterator = nullptr;
    g_contactSprite = nullptr;
}

// Null ends the sprite walk whatever sprite it serves; otherwise only a walk over that sprite
// ends.
void ForgetContactSprite(const cSprite* sprite) {
    if (!sprite || g_contactSprite == sprite) {
        if (g_contactSprite) g_contactSprite->contactIterator = nullptr;
        g_contactSprite = nullptr;
    }
}

int GETFIRSTCONTACT_L_0() {
    b2World* world = PhysicsWorld2D();
    g_worldIterator = world ? FirstTouching(world->GetContactList()) : nullptr;
    return g_worldIterator ? 1 : 0;
}

int GETNEXTCONTACT_L_0() {
    if (!g_worldIterator) return 0;
    g_worldIterator = FirstTouching(g_worldIterator->GetNext());
    return g_worldIterator ? 1 : 0;
}

int GETCONTACTSPRITEID1_L_0() {
    return g_worldIterator ? SpriteIdOf(g_worldIterator->GetFixtureA()) : 0;
}

int GETCONTACTSPRITEID2_L_0() {
    return g_worldIterator ? SpriteIdOf(g_worldIterator->GetFixtureB()) : 0;
}

float GETCONTACTWORLDX_F_0() {
    return g_worldIterator ? FromWorldX(WorldContactPoint().x) : 0.0f;
}

float GETCONTACTWORLDY_F_0() {
    return g_worldIterator ? FromWorldY(WorldContactPoint().y) : 0.0f;
}

// An earlier sprite walk ends first, so a failed start leaves none live; g_contactSprite is set
// only once a touching edge is found.
int GETSPRITEFIRSTCONTACT_L_L(int id) {
    ForgetContactSprite(nullptr);
    cSprite* sprite = SpriteTable().Find(static_cast<std::uint32_t>(id));
    if (!sprite) {
        ReportErrorF("Sprite %d does not exist", id);
        return 0;
    }
    if (!sprite->body) {
        ReportErrorF("Sprite %d is not setup for physics", id);
        return 0;
    }
    sprite->contactIterator = FirstTouching(sprite->body->GetContactList());
    if (!sprite->contactIterator) return 0;
    g_contactSprite = sprite;
    return 1;
}

int GETSPRITENEXTCONTACT_L_0() {
    if (!g_contactSprite || !g_contactSprite->contactIterator) return 0;
    b2ContactEdge*& edge = g_contactSprite->contactIterator;
    edge = FirstTouching(edge->next);
    return edge ? 1 : 0;
}

// The other sprite is fixture A's unless A belongs to the walked sprite; e.g. walking sprite 5
// over a contact of 5 (A) and 9 (B) gives 9.
int GETSPRITECONTACTSPRITEID2_L_0() {
    b2Contact* contact = CurrentSpriteContact();
    if (!contact) return 0;
    cSprite* other = SpriteOfFixture(contact->GetFixtureA());
    if (other == g_contactSprite) other = SpriteOfFixture(contact->GetFixtureB());
    return other ? static_cast<int>(other->id) : 0;
}

// Sensor contacts give 0 here, as do empty walks.
float GETSPRITECONTACTWORLDX_F_0() {
    return CurrentSpriteContact() ? FromWorldX(SpriteContactPoint().x) : 0.0f;
}

float GETSPRITECONTACTWORLDY_F_0() {
    return CurrentSpriteContact() ? FromWorldY(SpriteContactPoint().y) : 0.0f;
}

} // namespace QEL
