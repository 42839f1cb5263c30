#pragma once
// A fixture attaches one shape to one body with density, friction, restitution, the sensor flag,
// the collision filter and one broad-phase proxy per shape child.

#include "physics2d_engine/b2_shapes.h"

namespace QEL {

class b2Body;
class b2Fixture;
class b2BroadPhase;
class b2BlockAllocator;

struct b2Filter {
    uint16_t categoryBits = 0x0001;
    uint16_t maskBits = 0xFFFF;
    int16_t groupIndex = 0;
};

struct b2FixtureDef {
    const b2Shape* shape = nullptr;
    // Set: the fixture owns a copy; clear: it keeps the given shape, which must outlive it.
    bool cloneShape = true;
    void* userData = nullptr;
    float friction = 0.2f;
    float restitution = 0.0f;
    float density = 0.0f;
    bool isSensor = false;
    b2Filter filter;
};

struct b2FixtureProxy {
    b2AABB aabb;
    b2AABB endAABB; // the box at the transform its body's last synchronisation ended at
    b2Fixture* fixture;
    int32_t childIndex;
    int32_t proxyId;
};

class b2Fixture {
public:
    b2Shape::Type GetType() const { return m_shape->GetType(); }
    b2Shape* GetShape() { return m_shape; }
    const b2Shape* GetShape() const { return m_shape; }
    bool IsSensor() const { return m_isSensor; }
    void SetSensor(bool sensor);
    void SetFilterData(const b2Filter& filter);
    const b2Filter& GetFilterData() const { return m_filter; }
    // Flags this fixture's contacts for filtering and touches its proxies.
    void Refilter();
    b2Body* GetBody() { return m_body; }
    const b2Body* GetBody() const { return m_body; }
    b2Fixture* GetNext() { return m_next; }
    const b2Fixture* GetNext() const { return m_next; }
    void* GetUserData() const { return m_userData; }
    void SetUserData(void* data) { m_userData = data; }
    bool TestPoint(const b2Vec2& p) const;
    bool RayCast(b2RayCastOutput* output, const b2RayCastInput& input, int32_t childIndex) const;
    void GetMassData(b2MassData* massData) const { m_shape->ComputeMass(massData, m_density); }
    void SetDensity(float density) { m_density = density; }
    float GetDensity() const { return m_density; }
    float GetFriction() const { return m_friction; }
    void SetFriction(float friction) { m_friction = friction; }
    float GetRestitution() const { return m_restitution; }
    void SetRestitution(float restitution) { m_restitution = restitution; }
    const b2AABB& GetAABB(int32_t childIndex) const { return m_proxies[childIndex].aabb; }
    bool OwnsShape() const { return m_ownsShape; }
    int32_t GetProxyCount() const { return m_proxyCount; }
    const b2FixtureProxy& GetProxy(int32_t index) const { return m_proxies[index]; }

private:
    friend class b2Body;
    friend class b2World;
    friend class b2Contact;
    friend class b2ContactManager;

    b2Fixture() = default;
    void Create(b2BlockAllocator* allocator, b2Body* body, const b2FixtureDef* def);
    void Destroy(b2BlockAllocator* allocator);
    void CreateProxies(b2BroadPhase* broadPhase, const b2Transform& xf);
    void DestroyProxies(b2BroadPhase* broadPhase);
    // startKnown: xf1 is the transform the last synchronisation ended at, whose boxes are kept.
    void Synchronize(b2BroadPhase* broadPhase, const b2Transform& xf1, const b2Transform& xf2,
                     bool startKnown = false);
    // The swept box of one proxy from xf1 to xf2, as Synchronize computes it.
    void ComputeSweptBox(b2FixtureProxy* proxy, const b2Transform& xf1, const b2Transform& xf2,
                         bool startKnown);

    float m_density = 0.0f;
    b2Fixture* m_next = nullptr;
    b2Body* m_body = nullptr;
    b2Shape* m_shape = nullptr;
    bool m_ownsShape = true;
    float m_friction = 0.0f;
    float m_restitution = 0.0f;
    b2FixtureProxy* m_proxies = nullptr;
    int32_t m_proxyCount = 0;
    int32_t m_proxyArrayCount = 0; // children the proxy array was made for
    b2Filter m_filter;
    bool m_isSensor = false;
    void* m_userData = nullptr;
};

} // namespace QEL
