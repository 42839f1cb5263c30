#pragma once
// A rigid body: type, transform and sweep, velocities, accumulated force and torque, mass, damping,
// sleep timer, flags, and the heads of its fixture, joint and contact lists.

#include "physics2d_engine/b2_fixture.h"

#include <atomic>

namespace QEL {

class b2World;
class b2Joint;
struct b2JointEdge;
struct b2ContactEdge;

enum b2BodyType { b2_staticBody = 0, b2_kinematicBody = 1, b2_dynamicBody = 2 };

struct b2BodyDef {
    b2BodyType type = b2_staticBody;
    b2Vec2 position;
    float angle = 0.0f;
    b2Vec2 linearVelocity;
    float angularVelocity = 0.0f;
    float linearDamping = 0.0f;
    float angularDamping = 0.0f;
    bool allowSleep = true;
    bool awake = true;
    bool fixedRotation = false;
    bool bullet = false;
    bool active = true;
    void* userData = nullptr;
    float gravityScale = 1.0f;
};

class b2Body {
public:
    enum Flag : uint16_t {
        e_islandFlag = 0x0001,
        e_awakeFlag = 0x0002,
        e_autoSleepFlag = 0x0004,
        e_bulletFlag = 0x0008,
        e_fixedRotationFlag = 0x0010,
        e_activeFlag = 0x0020,
    };

    // Null while the world is locked, and for a chain of fewer than 2 vertices.
    b2Fixture* CreateFixture(const b2FixtureDef* def);
    b2Fixture* CreateFixture(const b2Shape* shape, float density);
    void DestroyFixture(b2Fixture* fixture);

    // Teleports; ignored while locked or for a non-finite position or angle.
    void SetTransform(const b2Vec2& position, float angle);
    const b2Transform& GetTransform() const { return m_xf; }
    const b2Vec2& GetPosition() const { return m_xf.p; }
    float GetAngle() const { return m_sweep.a; }
    const b2Vec2& GetWorldCenter() const { return m_sweep.c; }
    const b2Vec2& GetLocalCenter() const { return m_sweep.localCenter; }
    const b2Sweep& GetSweep() const { return m_sweep; }

    void SetLinearVelocity(const b2Vec2& v);
    const b2Vec2& GetLinearVelocity() const { return m_linearVelocity; }
    void SetAngularVelocity(float omega);
    float GetAngularVelocity() const { return m_angularVelocity; }
    void ApplyForce(const b2Vec2& force, const b2Vec2& point, bool wake);
    void ApplyForceToCenter(const b2Vec2& force, bool wake);
    void ApplyTorque(float torque, bool wake);
    void ApplyLinearImpulse(const b2Vec2& impulse, const b2Vec2& point, bool wake);
    void ApplyAngularImpulse(float impulse, bool wake);
    const b2Vec2& GetForce() const { return m_force; }
    float GetTorque() const { return m_torque; }

    float GetMass() const { return m_mass; }
    float GetInvMass() const { return m_invMass; }
    // Rotational inertia about the body origin.
    float GetInertia() const { return m_I + m_mass * b2Dot(m_sweep.localCenter, m_sweep.localCenter); }
    float GetInvInertia() const { return m_invI; }
    void GetMassData(b2MassData* data) const;
    void SetMassData(const b2MassData* data);
    void ResetMassData();

    b2Vec2 GetWorldPoint(const b2Vec2& localPoint) const { return b2Mul(m_xf, localPoint); }
    b2Vec2 GetLocalPoint(const b2Vec2& worldPoint) const { return b2MulT(m_xf, worldPoint); }

    b2BodyType GetType() const { return m_type; }
    void SetBullet(bool flag);
    bool IsBullet() const { return (Flags() & e_bulletFlag) != 0; }
    void SetSleepingAllowed(bool flag);
    bool IsSleepingAllowed() const { return (Flags() & e_autoSleepFlag) != 0; }
    void SetAwake(bool flag);
    bool IsAwake() const { return (Flags() & e_awakeFlag) != 0; }
    // Refused while the world is locked (a listener inside a step cannot pull proxies away).
    void SetActive(bool flag);
    bool IsActive() const { return (Flags() & e_activeFlag) != 0; }
    bool IsFixedRotation() const { return (Flags() & e_fixedRotationFlag) != 0; }
    // A change zeroes the angular velocity and recomputes the mass data.
    void SetFixedRotation(bool flag);
    float GetSleepTime() const { return m_sleepTime; }

    float GetLinearDamping() const { return m_linearDamping; }
    void SetLinearDamping(float damping) { m_linearDamping = damping; }
    float GetAngularDamping() const { return m_angularDamping; }
    void SetAngularDamping(float damping) { m_angularDamping = damping; }
    float GetGravityScale() const { return m_gravityScale; }
    void SetGravityScale(float scale) { m_gravityScale = scale; }

    b2Fixture* GetFixtureList() { return m_fixtureList; }
    const b2Fixture* GetFixtureList() const { return m_fixtureList; }
    int32_t GetFixtureCount() const { return m_fixtureCount; }
    b2JointEdge* GetJointList() { return m_jointList; }
    b2ContactEdge* GetContactList() { return m_contactList; }
    b2Body* GetNext() { return m_next; }
    const b2Body* GetNext() const { return m_next; }
    void* GetUserData() const { return m_userData; }
    void SetUserData(void* data) { m_userData = data; }
    b2World* GetWorld() { return m_world; }

    // Whether a contact may exist between the two: one must be dynamic and no joint between them
    // may forbid it.
    bool ShouldCollide(const b2Body* other) const;

private:
    friend class b2World;
    friend class b2Island;
    friend class b2ContactManager;
    friend class b2ContactSolver;
    friend class b2Contact;
    friend class b2Fixture;
    friend class b2Joint;

    b2Body(const b2BodyDef* def, b2World* world);
    ~b2Body() = default;

    void SynchronizeFixtures();
    // The boxes SynchronizeFixtures would give the broad phase, stored in the proxies, and the
    // displacement, without touching the tree (run on workers; the world moves the proxies).
    void ComputeSweptBoxes();
    // Whether the proxies' boxes were computed from the current sweep start and transform. A
    // synchronisation from them would store the same boxes, and moving a proxy to the box it was
    // last moved to leaves the tree alone, so the step's second synchronisation of an unmoved
    // body (the next step's first) is skipped.
    bool SweptBoxesCurrent() const;
    // The transform at the sweep's start; startKnown when the proxies' end boxes are its boxes.
    b2Transform SweepStartTransform(bool& startKnown) const;
    void RememberSweptPose();
    // Called wherever proxies are made or given boxes from anything but the swept pose.
    void ForgetSweptPose() { m_sweptPoseKnown = false; }
    void SynchronizeTransform() {
        m_xf.q.Set(m_sweep.a);
        m_xf.p = m_sweep.c - b2Mul(m_xf.q, m_sweep.localCenter);
        m_xfFromSweepEnd = true;
    }
    void Advance(float alpha) {
        m_sweep.Advance(alpha);
        m_sweep.c = m_sweep.c0;
        m_sweep.a = m_sweep.a0;
        SynchronizeTransform();
    }
    void Wake() {
        if (!IsAwake()) {
            SetFlag(e_awakeFlag);
            m_sleepTime = 0.0f;
        }
    }
    bool IsLocked() const;
    // The flag word is atomic: an island worker may clear the awake flag of its bodies while the
    // main thread reads the flags of every body to find the next island. One body's flags are
    // never written by two threads at once (a body in an island in flight is written only by its
    // solver, a static body only by the main thread), so plain loads and stores suffice.
    uint16_t Flags() const { return m_flags.load(std::memory_order_relaxed); }
    bool HasFlag(uint16_t flag) const { return (Flags() & flag) != 0; }
    void SetFlag(uint16_t flag) {
        m_flags.store(static_cast<uint16_t>(Flags() | flag), std::memory_order_relaxed);
    }
    void ClearFlag(uint16_t flag) {
        m_flags.store(static_cast<uint16_t>(Flags() & ~flag), std::memory_order_relaxed);
    }

    b2BodyType m_type;
    std::atomic<uint16_t> m_flags{0};
    int32_t m_islandIndex = 0;
    b2Transform m_xf;
    b2Sweep m_sweep;
    b2Vec2 m_linearVelocity;
    float m_angularVelocity = 0.0f;
    b2Vec2 m_force;
    float m_torque = 0.0f;
    b2World* m_world;
    b2Body* m_prev = nullptr;
    b2Body* m_next = nullptr;
    b2Fixture* m_fixtureList = nullptr;
    int32_t m_fixtureCount = 0;
    b2JointEdge* m_jointList = nullptr;
    b2ContactEdge* m_contactList = nullptr;
    float m_mass = 0.0f, m_invMass = 0.0f;
    float m_I = 0.0f, m_invI = 0.0f;
    float m_linearDamping = 0.0f;
    float m_angularDamping = 0.0f;
    float m_gravityScale = 1.0f;
    float m_sleepTime = 0.0f;
    void* m_userData = nullptr;
    b2Vec2 m_syncDisplacement; // of the last ComputeSweptBoxes
    // The inputs of the proxies' last swept boxes, compared bit for bit.
    struct SweptPose {
        b2Vec2 c0;
        float a0;
        b2Vec2 localCenter;
        b2Transform xf;
    };
    SweptPose SweptPoseNow() const { return {m_sweep.c0, m_sweep.a0, m_sweep.localCenter, m_xf}; }
    SweptPose m_sweptPose;
    bool m_sweptPoseKnown = false;
    // Whether m_xf is what SynchronizeTransform derives from the sweep's end and local centre.
    // Set only there; everything else that writes the transform, the sweep's end or the local
    // centre clears it.
    bool m_xfFromSweepEnd = false;
    // The sweep's end at the last synchronisation, and whether the transform it ended at was
    // derived from it: then a sweep that starts there starts at that transform.
    b2Vec2 m_sweptEndC;
    float m_sweptEndA = 0.0f;
    bool m_sweptEndDerived = false;
};

} // namespace QEL
