#pragma once
// Contacts (one per pair of fixture children whose fat boxes overlap) and the contact manager that
// creates them from broad-phase pairs, filters them, runs the narrow phase and destroys them.

#include "physics2d_engine/b2_broad_phase.h"
#include "physics2d_engine/b2_world_callbacks.h"

namespace QEL {

class b2Body;
class b2Contact;
class b2Fixture;
class b2BlockAllocator;

// A contact's new manifold and touching state, computed ahead (on worker threads) from the same
// shapes and transforms that the update would read.
struct b2NarrowResult {
    b2Manifold manifold;
    bool touching;
    bool sensor; // what the result was computed as; a listener may have changed it since
};

// One end of a contact in a body's contact list.
struct b2ContactEdge {
    b2Body* other;
    b2Contact* contact;
    b2ContactEdge* prev;
    b2ContactEdge* next;
};

class b2Contact {
public:
    enum Flag : uint32_t {
        e_islandFlag = 0x0001,
        e_touchingFlag = 0x0002,
        e_enabledFlag = 0x0004,
        e_filterFlag = 0x0008,
        e_toiFlag = 0x0020,
    };

    b2Manifold* GetManifold() { return &m_manifold; }
    const b2Manifold* GetManifold() const { return &m_manifold; }
    void GetWorldManifold(b2WorldManifold* worldManifold) const;
    bool IsTouching() const { return (m_flags & e_touchingFlag) != 0; }
    void SetEnabled(bool flag) { m_flags = flag ? (m_flags | e_enabledFlag) : (m_flags & ~e_enabledFlag); }
    bool IsEnabled() const { return (m_flags & e_enabledFlag) != 0; }
    b2Contact* GetNext() { return m_next; }
    b2Fixture* GetFixtureA() { return m_fixtureA; }
    const b2Fixture* GetFixtureA() const { return m_fixtureA; }
    int32_t GetChildIndexA() const { return m_indexA; }
    b2Fixture* GetFixtureB() { return m_fixtureB; }
    const b2Fixture* GetFixtureB() const { return m_fixtureB; }
    int32_t GetChildIndexB() const { return m_indexB; }
    float GetFriction() const { return m_friction; }
    float GetRestitution() const { return m_restitution; }
    void SetTangentSpeed(float speed) { m_tangentSpeed = speed; }
    float GetTangentSpeed() const { return m_tangentSpeed; }
    void FlagForFiltering() { m_flags |= e_filterFlag; }

    virtual void Evaluate(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB) = 0;
    virtual ~b2Contact() = default;

    // The contact class for the two shape kinds (swapping the fixtures where the table says so),
    // or null for pairs that never collide (edges and chains among themselves).
    static b2Contact* Create(b2Fixture* fixtureA, int32_t indexA, b2Fixture* fixtureB, int32_t indexB,
                             b2BlockAllocator* allocator);
    static void Destroy(b2Contact* contact, b2BlockAllocator* allocator);

protected:
    friend class b2ContactManager;
    friend class b2World;
    friend class b2Island;
    friend class b2ContactSolver;
    friend class b2Body;
    friend class b2Fixture;

    b2Contact(b2Fixture* fixtureA, int32_t indexA, b2Fixture* fixtureB, int32_t indexB);
    // The narrow phase alone: the new manifold (impulses carried over by contact id) and whether the
    // children touch. Reads only shapes, transforms and the current manifold.
    bool Narrow(b2Manifold* manifold) const;
    // With a precomputed result, uses it in place of running the narrow phase here.
    void Update(b2ContactListener* listener, const b2NarrowResult* precomputed = nullptr);

    uint32_t m_flags;
    b2Contact* m_prev = nullptr;
    b2Contact* m_next = nullptr;
    b2ContactEdge m_nodeA{};
    b2ContactEdge m_nodeB{};
    b2Fixture* m_fixtureA;
    b2Fixture* m_fixtureB;
    int32_t m_indexA;
    int32_t m_indexB;
    b2Manifold m_manifold;
    int32_t m_toiCount = 0;
    float m_toi = 1.0f;
    float m_friction;
    float m_restitution;
    float m_tangentSpeed = 0.0f;
    int32_t m_narrowIndex = -1; // into the precomputed results of the current collide pass
};

inline float b2MixFriction(float friction1, float friction2) {
    return std::sqrt(friction1 * friction2);
}
inline float b2MixRestitution(float restitution1, float restitution2) {
    return restitution1 > restitution2 ? restitution1 : restitution2;
}

class b2ContactManager {
public:
    b2ContactManager();
    b2ContactManager(const b2ContactManager&) = delete;
    b2ContactManager& operator=(const b2ContactManager&) = delete;

    void AddPair(void* proxyUserDataA, void* proxyUserDataB);
    void FindNewContacts();
    void Destroy(b2Contact* contact);
    // The narrow phase over all contacts; precomputed results are used where a contact's index says.
    void Collide(const b2NarrowResult* precomputed = nullptr);

    b2BroadPhase m_broadPhase;
    b2Contact* m_contactList = nullptr;
    int32_t m_contactCount = 0;
    b2ContactFilter* m_contactFilter;
    b2ContactListener* m_contactListener;
    b2BlockAllocator* m_allocator = nullptr;
};

} // namespace QEL
