/*
 * Creates, updates and destroys contacts between fixture children. b2Contact::Create picks a
 * concrete class from a compile-time table indexed by the two shape kinds, swapping the fixtures
 * where the table says so; each concrete class only forwards Evaluate to one collide routine. The
 * manager's FindNewContacts lets the broad phase call AddPair, which links each new contact into
 * the world list and into both bodies' edge lists. Collide walks the world list, destroys contacts
 * that are filtered out or whose proxies stopped overlapping, and calls Update, which runs the
 * narrow phase or takes a precomputed result, sets the touching flag, wakes bodies and calls the
 * listener.
 */
#include "physics2d_engine/b2_contact.h"

#include "physics2d_engine/b2_body.h"
#include "physics2d_engine/b2_fixture.h"

#include <new>

namespace QEL {

// A shared non-zero group overrides the bits: positive always collides, negative never does.
// Otherwise each side's mask must accept the other's category; A category 0x0002 mask 0xFFFF
// against B category 0x0004 mask 0x0001 fails because 0x0002 & 0x0001 is 0.
bool b2ContactFilter::ShouldCollide(b2Fixture* fixtureA, b2Fixture* fixtureB) {
    const b2Filter& filterA = fixtureA->GetFilterData();
    const b2Filter& filterB = fixtureB->GetFilterData();
    if (filterA.groupIndex == filterB.groupIndex && filterA.groupIndex != 0) return filterA.groupIndex > 0;
    return (filterA.maskBits & filterB.categoryBits) != 0 && (filterA.categoryBits & filterB.maskBits) != 0;
}

namespace {
// One pair shared by every manager; Update compares its listener with the address of
// defaultListener to skip callbacks.
b2ContactFilter defaultFilter;
b2ContactListener defaultListener;
} // namespace

b2ContactFilter* b2GetDefaultContactFilter() {
    return &defaultFilter;
}

b2ContactListener* b2GetDefaultContactListener() {
    return &defaultListener;
}

namespace {

// Each contact class fixes the kinds of A and B, so the static_casts below hold only because
// Create orders the fixtures to match.
class b2CircleContact final : public b2Contact {
public:
    b2CircleContact(b2Fixture* fA, int32_t iA, b2Fixture* fB, int32_t iB) : b2Contact(fA, iA, fB, iB) {}
    void Evaluate(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB) override {
        b2CollideCircles(manifold, static_cast<b2CircleShape*>(m_fixtureA->GetShape()), xfA,
                         static_cast<b2CircleShape*>(m_fixtureB->GetShape()), xfB);
    }
};

class b2PolygonAndCircleContact final : public b2Contact {
public:
    b2PolygonAndCircleContact(b2Fixture* fA, int32_t iA, b2Fixture* fB, int32_t iB)
        : b2Contact(fA, iA, fB, iB) {}
    void Evaluate(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB) override {
        b2CollidePolygonAndCircle(manifold, static_cast<b2PolygonShape*>(m_fixtureA->GetShape()), xfA,
                                  static_cast<b2CircleShape*>(m_fixtureB->GetShape()), xfB);
    }
};

class b2PolygonContact final : public b2Contact {
public:
    b2PolygonContact(b2Fixture* fA, int32_t iA, b2Fixture* fB, int32_t iB) : b2Contact(fA, iA, fB, iB) {}
    void Evaluate(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB) override {
        b2CollidePolygons(manifold, static_cast<b2PolygonShape*>(m_fixtureA->GetShape()), xfA,
                          static_cast<b2PolygonShape*>(m_fixtureB->GetShape()), xfB);
    }
};

class b2EdgeAndCircleContact final : public b2Contact {
public:
    b2EdgeAndCircleContact(b2Fixture* fA, int32_t iA, b2Fixture* fB, int32_t iB)
        : b2Contact(fA, iA, fB, iB) {}
    void Evaluate(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB) override {
        b2CollideEdgeAndCircle(manifold, static_cast<b2EdgeShape*>(m_fixtureA->GetShape()), xfA,
                               static_cast<b2CircleShape*>(m_fixtureB->GetShape()), xfB);
    }
};

class b2EdgeAndPolygonContact final : public b2Contact {
public:
    b2EdgeAndPolygonContact(b2Fixture* fA, int32_t iA, b2Fixture* fB, int32_t iB)
        : b2Contact(fA, iA, fB, iB) {}
    void Evaluate(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB) override {
        b2CollideEdgeAndPolygon(manifold, static_cast<b2EdgeShape*>(m_fixtureA->GetShape()), xfA,
                                static_cast<b2PolygonShape*>(m_fixtureB->GetShape()), xfB);
    }
};

// The chain has to be fixture A, since its child edge is taken with m_indexA; the table's swap
// flag puts it there.
class b2ChainAndCircleContact final : public b2Contact {
public:
    b2ChainAndCircleContact(b2Fixture* fA, int32_t iA, b2Fixture* fB, int32_t iB)
        : b2Contact(fA, iA, fB, iB) {}
    void Evaluate(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB) override {
        b2EdgeShape edge;
        // The edge is a temporary built for this child and lives only for this call; the manifold
        // is the only output.
        static_cast<b2ChainShape*>(m_fixtureA->GetShape())->GetChildEdge(&edge, m_indexA);
        b2CollideEdgeAndCircle(manifold, &edge, xfA, static_cast<b2CircleShape*>(m_fixtureB->GetShape()),
                               xfB);
    }
};

class b2ChainAndPolygonContact final : public b2Contact {
public:
    b2ChainAndPolygonContact(b2Fixture* fA, int32_t iA, b2Fixture* fB, int32_t iB)
        : b2Contact(fA, iA, fB, iB) {}
    void Evaluate(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB) override {
        b2EdgeShape edge;
        static_cast<b2ChainShape*>(m_fixtureA->GetShape())->GetChildEdge(&edge, m_indexA);
        b2CollideEdgeAndPolygon(manifold, &edge, xfA, static_cast<b2PolygonShape*>(m_fixtureB->GetShape()),
                                xfB);
    }
};

using CreateFn = b2Contact* (*)(b2Fixture*, int32_t, b2Fixture*, int32_t, b2BlockAllocator*);

// Placement new into a block from the allocator; b2Contact::Destroy undoes this with an explicit
// destructor call and frees kContactSize bytes, so every T passed here must have that size.
template <class T>
b2Contact* CreateOf(b2Fixture* fixtureA, int32_t indexA, b2Fixture* fixtureB, int32_t indexB,
                    b2BlockAllocator* allocator) {
    void* memory = allocator->Allocate(static_cast<int32_t>(sizeof(T)));
    return new (memory) T(fixtureA, indexA, fixtureB, indexB);
}

// primary true passes the fixtures in the order given; false makes Create swap A and B so the
// class sees its expected first kind as A.
struct Register {
    CreateFn create;
    bool primary;
};

// [kind of A][kind of B]: circle, edge, polygon, chain. Filled at compile time.
constexpr Register kRegisters[b2Shape::e_typeCount][b2Shape::e_typeCount] = {
    {{CreateOf<b2CircleContact>, true},
     {CreateOf<b2EdgeAndCircleContact>, false},
     {CreateOf<b2PolygonAndCircleContact>, false},
     {CreateOf<b2ChainAndCircleContact>, false}},
    {{CreateOf<b2EdgeAndCircleContact>, true},
     {nullptr, false},
     {CreateOf<b2EdgeAndPolygonContact>, true},
     {nullptr, false}},
    {{CreateOf<b2PolygonAndCircleContact>, true},
     {CreateOf<b2EdgeAndPolygonContact>, false},
     {CreateOf<b2PolygonContact>, true},
     {CreateOf<b2ChainAndPolygonContact>, false}},
    {{CreateOf<b2ChainAndCircleContact>, true},
     {nullptr, false},
     {CreateOf<b2ChainAndPolygonContact>, true},
     {nullptr, false}},
};

// Every contact class has the same size, so one block size returns them all.
static_assert(sizeof(b2CircleContact) == sizeof(b2ChainAndPolygonContact));
// The size handed back to the allocator in b2Contact::Destroy.
constexpr int32_t kContactSize = sizeof(b2CircleContact);

} // namespace

// A new contact starts enabled, not touching and with no points. Friction mixes as a geometric
// mean and restitution as the larger value: frictions 0.4 and 0.9 give 0.6, restitutions 0.2 and
// 0.5 give 0.5.
b2Contact::b2Contact(b2Fixture* fA, int32_t indexA, b2Fixture* fB, int32_t indexB) {
    m_flags = e_enabledFlag;
    m_fixtureA = fA;
    m_fixtureB = fB;
    m_indexA = indexA;
    m_indexB = indexB;
    m_manifold.pointCount = 0;
    m_friction = b2MixFriction(fA->GetFriction(), fB->GetFriction());
    m_restitution = b2MixRestitution(fA->GetRestitution(), fB->GetRestitution());
}

b2Contact* b2Contact::Create(b2Fixture* fixtureA, int32_t indexA, b2Fixture* fixtureB, int32_t indexB,
                             b2BlockAllocator* allocator) {
    // Both kinds must be below e_typeCount. A circle as A and a polygon as B reads row 0, column
    // 2: not primary, so the polygon is passed as A to b2PolygonAndCircleContact.
    const Register& reg = kRegisters[fixtureA->GetType()][fixtureB->GetType()];
    // Empty entries are edge or chain against edge or chain; AddPair then makes no contact.
    if (!reg.create) return nullptr;
    if (reg.primary) return reg.create(fixtureA, indexA, fixtureB, indexB, allocator);
    return reg.create(fixtureB, indexB, fixtureA, indexA, allocator);
}

// A contact that had points and involved no sensor wakes both bodies, so a body that rested on it
// does not stay asleep without support.
void b2Contact::Destroy(b2Contact* contact, b2BlockAllocator* allocator) {
    b2Fixture* fixtureA = contact->m_fixtureA;
    b2Fixture* fixtureB = contact->m_fixtureB;
    if (contact->m_manifold.pointCount > 0 && !fixtureA->IsSensor() && !fixtureB->IsSensor()) {
        fixtureA->GetBody()->SetAwake(true);
        fixtureB->GetBody()->SetAwake(true);
    }
    // The memory came from placement new in CreateOf, so the destructor runs by hand before the
    // block goes back.
    contact->~b2Contact();
    allocator->Free(contact, kContactSize);
}

// Uses the bodies' current transforms and each shape's radius.
void b2Contact::GetWorldManifold(b2WorldManifold* worldManifold) const {
    const b2Body* bodyA = m_fixtureA->GetBody();
    const b2Body* bodyB = m_fixtureB->GetBody();
    worldManifold->Initialize(&m_manifold, bodyA->GetTransform(), m_fixtureA->GetShape()->m_radius,
                              bodyB->GetTransform(), m_fixtureB->GetShape()->m_radius);
}

// Sensors get no points and only the exact overlap test; solid pairs get a full manifold, and the
// result is true only when it has at least one point.
bool b2Contact::Narrow(b2Manifold* manifold) const {
    const b2Transform& xfA = m_fixtureA->GetBody()->GetTransform();
    const b2Transform& xfB = m_fixtureB->GetBody()->GetTransform();
    if (m_fixtureA->IsSensor() || m_fixtureB->IsSensor()) {
        manifold->pointCount = 0;
        return b2TestOverlap(m_fixtureA->GetShape(), m_indexA, m_fixtureB->GetShape(), m_indexB, xfA, xfB);
    }
    // Evaluate is not const, hence the cast; the classes above write only into the passed
    // manifold.
    const_cast<b2Contact*>(this)->Evaluate(manifold, xfA, xfB);
    // Carry the impulses of matching points over, so the solver warm-starts.
    for (int32_t i = 0; i < manifold->pointCount; ++i) {
        // Every new point starts at zero and copies impulses from an old point with the same key;
        // old keys K1, K2 and new keys K2, K3 give the first new point K2's impulses and the
        // second zeros.
        b2ManifoldPoint* mp2 = manifold->points + i;
        mp2->normalImpulse = 0.0f;
        mp2->tangentImpulse = 0.0f;
        for (int32_t j = 0; j < m_manifold.pointCount; ++j) {
            const b2ManifoldPoint* mp1 = m_manifold.points + j;
            if (mp1->id.key == mp2->id.key) {
                mp2->normalImpulse = mp1->normalImpulse;
                mp2->tangentImpulse = mp1->tangentImpulse;
                break;
            }
        }
    }
    return manifold->pointCount > 0;
}

void b2Contact::Update(b2ContactListener* listener, const b2NarrowResult* precomputed) {
    // The default listener does nothing: no need to keep the old manifold for it or to call it.
    if (listener == &defaultListener) listener = nullptr;
    // The old manifold is copied only when a listener will get it in PreSolve.
    b2Manifold oldManifold;
    if (listener) oldManifold = m_manifold;
    // Set on every update, so a listener that disables the contact in PreSolve affects only that
    // step.
    m_flags |= e_enabledFlag;
    bool wasTouching = (m_flags & e_touchingFlag) != 0;
    bool sensor = m_fixtureA->IsSensor() || m_fixtureB->IsSensor();
    bool touching;
    // A precomputed result is used only if it was made with the current sensor state; otherwise
    // the narrow phase runs here.
    if (precomputed && precomputed->sensor == sensor) {
        m_manifold = precomputed->manifold;
        touching = precomputed->touching;
    } else {
        b2Manifold manifold;
        touching = Narrow(&manifold);
        m_manifold = manifold;
    }
    // A change in touching wakes both bodies, except when a sensor is involved.
    if (!sensor && touching != wasTouching) {
        m_fixtureA->GetBody()->SetAwake(true);
        m_fixtureB->GetBody()->SetAwake(true);
    }
    if (touching) {
        m_flags |= e_touchingFlag;
    } else {
        m_flags &= ~e_touchingFlag;
    }
    // Flags are already updated, so IsTouching inside BeginContact and EndContact reports the new
    // state.
    if (!listener) return;
    if (!wasTouching && touching) listener->BeginContact(this);
    if (wasTouching && !touching) listener->EndContact(this);
    // PreSolve gets the manifold from before this update, only for touching non-sensor contacts.
    if (!sensor && touching) listener->PreSolve(this, &oldManifold);
}

// m_allocator stays null until the owner sets it; AddPair and Destroy use it.
b2ContactManager::b2ContactManager()
    : m_contactFilter(b2GetDefaultContactFilter()), m_contactListener(b2GetDefaultContactListener()) {}

// EndContact is sent while the contact is still linked and still flagged as touching; then it is
// unlinked from the world list and both body lists, and only then freed.
void b2ContactManager::Destroy(b2Contact* c) {
    b2Fixture* fixtureA = c->GetFixtureA();
    b2Fixture* fixtureB = c->GetFixtureB();
    b2Body* bodyA = fixtureA->GetBody();
    b2Body* bodyB = fixtureB->GetBody();
    if (m_contactListener && c->IsTouching()) m_contactListener->EndContact(c);

    // Standard doubly linked unlink; the world head moves on when c was first.
    if (c->m_prev) c->m_prev->m_next = c->m_next;
    if (c->m_next) c->m_next->m_prev = c->m_prev;
    if (c == m_contactList) m_contactList = c->m_next;

    if (c->m_nodeA.prev) c->m_nodeA.prev->next = c->m_nodeA.next;
    if (c->m_nodeA.next) c->m_nodeA.next->prev = c->m_nodeA.prev;
    // Body lists hold edges, so the head test compares edge addresses.
    if (&c->m_nodeA == bodyA->m_contactList) bodyA->m_contactList = c->m_nodeA.next;

    if (c->m_nodeB.prev) c->m_nodeB.prev->next = c->m_nodeB.next;
    if (c->m_nodeB.next) c->m_nodeB.next->prev = c->m_nodeB.prev;
    if (&c->m_nodeB == bodyB->m_contactList) bodyB->m_contactList = c->m_nodeB.next;

    b2Contact::Destroy(c, m_allocator);
    --m_contactCount;
}

// Each contact is first re-filtered if flagged, skipped if neither body is active, destroyed if
// its fat boxes no longer overlap, and otherwise updated.
void b2ContactManager::Collide(const b2NarrowResult* precomputed) {
    b2Contact* c = m_contactList;
    while (c) {
        b2Fixture* fixtureA = c->GetFixtureA();
        b2Fixture* fixtureB = c->GetFixtureB();
        int32_t indexA = c->GetChildIndexA();
        int32_t indexB = c->GetChildIndexB();
        b2Body* bodyA = fixtureA->GetBody();
        b2Body* bodyB = fixtureB->GetBody();

        // Filtering runs once after FlagForFiltering; a rejected contact is destroyed, an accepted
        // one has the flag cleared.
        if (c->m_flags & b2Contact::e_filterFlag) {
            if (!bodyB->ShouldCollide(bodyA) || !m_contactFilter->ShouldCollide(fixtureA, fixtureB)) {
                // The next pointer is read before Destroy frees the contact.
                b2Contact* doomed = c;
                c = doomed->GetNext();
                Destroy(doomed);
                continue;
            }
            c->m_flags &= ~b2Contact::e_filterFlag;
        }

        // A static body counts as inactive even when awake, so static ground with a sleeping box
        // is skipped and its manifold kept as is.
        bool activeA = bodyA->IsAwake() && bodyA->m_type != b2_staticBody;
        bool activeB = bodyB->IsAwake() && bodyB->m_type != b2_staticBody;
        if (!activeA && !activeB) {
            c = c->GetNext();
            continue;
        }

        int32_t proxyIdA = fixtureA->m_proxies[indexA].proxyId;
        int32_t proxyIdB = fixtureB->m_proxies[indexB].proxyId;
        // A contact lives only while the two children's broad-phase proxies overlap.
        if (!m_broadPhase.TestOverlap(proxyIdA, proxyIdB)) {
            b2Contact* doomed = c;
            c = doomed->GetNext();
            Destroy(doomed);
            continue;
        }
        // Without a results array, or with m_narrowIndex still -1, Update runs the narrow phase
        // itself.
        const b2NarrowResult* result =
            precomputed && c->m_narrowIndex >= 0 ? precomputed + c->m_narrowIndex : nullptr;
        c->Update(m_contactListener, result);
        c = c->GetNext();
    }
}

void b2ContactManager::FindNewContacts() {
    m_broadPhase.UpdatePairs(this);
}

// Called by the broad phase once per overlapping proxy pair; the user data must point to
// b2FixtureProxy records.
void b2ContactManager::AddPair(void* proxyUserDataA, void* proxyUserDataB) {
    auto* proxyA = static_cast<b2FixtureProxy*>(proxyUserDataA);
    auto* proxyB = static_cast<b2FixtureProxy*>(proxyUserDataB);
    b2Fixture* fixtureA = proxyA->fixture;
    b2Fixture* fixtureB = proxyB->fixture;
    int32_t indexA = proxyA->childIndex;
    int32_t indexB = proxyB->childIndex;
    b2Body* bodyA = fixtureA->GetBody();
    b2Body* bodyB = fixtureB->GetBody();
    // Children of one body never get a contact.
    if (bodyA == bodyB) return;

    // Looks for an existing contact on the same two children in either order, since Create may
    // have swapped them.
    for (b2ContactEdge* edge = bodyB->GetContactList(); edge; edge = edge->next) {
        if (edge->other != bodyA) continue;
        b2Fixture* fA = edge->contact->GetFixtureA();
        b2Fixture* fB = edge->contact->GetFixtureB();
        int32_t iA = edge->contact->GetChildIndexA();
        int32_t iB = edge->contact->GetChildIndexB();
        if (fA == fixtureA && fB == fixtureB && iA == indexA && iB == indexB) return;
        if (fA == fixtureB && fB == fixtureA && iA == indexB && iB == indexA) return;
    }
    // The body rule is checked before the fixture filter; the filter may be null here.
    if (!bodyB->ShouldCollide(bodyA)) return;
    if (m_contactFilter && !m_contactFilter->ShouldCollide(fixtureA, fixtureB)) return;

    // Create may have swapped the fixtures, so fixtures and bodies are read back from the contact
    // before linking.
    b2Contact* c = b2Contact::Create(fixtureA, indexA, fixtureB, indexB, m_allocator);
    if (!c) return;
    fixtureA = c->GetFixtureA();
    fixtureB = c->GetFixtureB();
    bodyA = fixtureA->GetBody();
    bodyB = fixtureB->GetBody();

    // New contacts go to the head of the world list.
    c->m_prev = nullptr;
    c->m_next = m_contactList;
    if (m_contactList) m_contactList->m_prev = c;
    m_contactList = c;

    // Each body gets its own edge whose other field names the opposite body.
    c->m_nodeA.contact = c;
    c->m_nodeA.other = bodyB;
    c->m_nodeA.prev = nullptr;
    c->m_nodeA.next = bodyA->m_contactList;
    if (bodyA->m_contactList) bodyA->m_contactList->prev = &c->m_nodeA;
    bodyA->m_contactList = &c->m_nodeA;

    c->m_nodeB.contact = c;
    c->m_nodeB.other = bodyA;
    c->m_nodeB.prev = nullptr;
    c->m_nodeB.next = bodyB->m_contactList;
    if (bodyB->m_contactList) bodyB->m_contactList->prev = &c->m_nodeB;
    bodyB->m_contactList = &c->m_nodeB;

    // Creating a solid contact wakes both bodies; sensors leave them as they are.
    if (!fixtureA->IsSensor() && !fixtureB->IsSensor()) {
        bodyA->SetAwake(true);
        bodyB->SetAwake(true);
    }
    ++m_contactCount;
}

} // namespace QEL
