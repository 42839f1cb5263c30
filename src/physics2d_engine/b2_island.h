#pragma once
// Islands: bodies, contacts and joints solved together (velocities, contact and joint solvers,
// positions, sleep). An island carries everything it needs, so a worker thread can solve it while
// the main thread builds the next; static bodies are found through the island's own map because a
// static body may sit in several islands at once.

#include "physics2d_engine/b2_joint.h"

namespace QEL {

class b2Allocator;
class b2Body;
class b2Contact;
class b2ContactListener;
class b2ContactSolver;
struct b2ContactVelocityConstraint;

struct b2StepInfo {
    float dt = 0.0f;
    float inv_dt = 0.0f;
    float dtRatio = 0.0f;
    int32_t velocityIterations = 0;
    int32_t positionIterations = 0;
    bool warmStarting = true;
};

// The island positions of the island's static bodies, sorted by address.
struct b2StaticBodyMap {
    struct Entry {
        const b2Body* body;
        int32_t index;
    };
    Entry* entries = nullptr;
    int32_t count = 0;

    // -1 when the body is not in the map.
    int32_t Find(const b2Body* body) const;
    void Sort();
};

class b2Island {
public:
    b2Island(int32_t bodyCapacity, int32_t contactCapacity, int32_t jointCapacity, b2Allocator* allocator,
             b2ContactListener* listener);
    ~b2Island();
    b2Island(const b2Island&) = delete;
    b2Island& operator=(const b2Island&) = delete;

    void Clear() { m_bodyCount = m_contactCount = m_jointCount = 0; }
    void Add(b2Body* body);
    void Add(b2Contact* contact) { m_contacts[m_contactCount++] = contact; }
    void Add(b2Joint* joint) { m_joints[m_jointCount++] = joint; }

    // Main thread, right after the island is built.
    void PrepareContactSolver(const b2StepInfo& step);
    void Solve(const b2StepInfo& step, const b2Vec2& gravity, bool allowSleep);
    void SolveTOI(const b2StepInfo& subStep, int32_t toiIndexA, int32_t toiIndexB);
    // Hands each contact's solved impulses to the listener's post-solve.
    void Report(const b2ContactVelocityConstraint* constraints);

    b2Allocator* m_allocator;
    b2ContactListener* m_listener;
    b2Body** m_bodies;
    b2Contact** m_contacts;
    b2Joint** m_joints;
    b2SolverPosition* m_positions;
    b2SolverVelocity* m_velocities;
    b2StaticBodyMap m_staticBodies;
    int32_t m_staticCapacity = 0;
    int32_t m_bodyCount = 0;
    int32_t m_jointCount = 0;
    int32_t m_contactCount = 0;
    int32_t m_bodyCapacity;
    int32_t m_contactCapacity;
    int32_t m_jointCapacity;
    b2ContactSolver* m_contactSolver = nullptr;

private:
    // Moves the solver positions by h of the velocities, after clamping the velocities to the
    // translation and rotation limits over limitTime; writeBack also updates the bodies.
    void IntegratePositions(float h, float limitTime, bool writeBack);
};

} // namespace QEL
