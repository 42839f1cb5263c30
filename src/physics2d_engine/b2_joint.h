#pragma once
// The joint base the world, islands and bodies know: its links, its bodies and the three solver
// operations. The joint kinds derive from it.

#include "physics2d_engine/b2_math.h"

namespace QEL {

class b2Body;
class b2Joint;
struct b2StaticBodyMap;
struct b2StepInfo;
struct b2SolverPosition;
struct b2SolverVelocity;

// One end of a joint in a body's joint list.
struct b2JointEdge {
    b2Body* other;
    b2Joint* joint;
    b2JointEdge* prev;
    b2JointEdge* next;
};

// What joints receive in their solver operations; map is null in time-of-impact islands.
struct b2SolverContext {
    const b2StepInfo* step;
    b2SolverPosition* positions;
    b2SolverVelocity* velocities;
    const b2StaticBodyMap* staticBodies;
};

class b2Joint {
public:
    b2Body* GetBodyA() { return m_bodyA; }
    b2Body* GetBodyB() { return m_bodyB; }
    b2Joint* GetNext() { return m_next; }
    bool GetCollideConnected() const { return m_collideConnected; }
    void* GetUserData() const { return m_userData; }
    void SetUserData(void* data) { m_userData = data; }

    virtual ~b2Joint() = default;
    virtual void InitVelocityConstraints(const b2SolverContext& data) = 0;
    virtual void SolveVelocityConstraints(const b2SolverContext& data) = 0;
    // True when the position error is small.
    virtual bool SolvePositionConstraints(const b2SolverContext& data) = 0;
    virtual b2Vec2 GetAnchorA() const { return b2Vec2(); }
    virtual b2Vec2 GetAnchorB() const { return b2Vec2(); }
    // The block size the joint was allocated with, for the world to return it.
    virtual int32_t GetAllocationSize() const = 0;

protected:
    friend class b2World;
    friend class b2Island;
    friend class b2Body;

    b2Joint(b2Body* bodyA, b2Body* bodyB, bool collideConnected, void* userData)
        : m_bodyA(bodyA), m_bodyB(bodyB), m_collideConnected(collideConnected), m_userData(userData) {}

    b2Joint* m_prev = nullptr;
    b2Joint* m_next = nullptr;
    b2JointEdge m_edgeA{};
    b2JointEdge m_edgeB{};
    b2Body* m_bodyA;
    b2Body* m_bodyB;
    int32_t m_index = 0;
    bool m_islandFlag = false;
    bool m_collideConnected;
    void* m_userData;
};

} // namespace QEL
