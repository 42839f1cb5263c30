#pragma once
// The joint base the world, islands and bodies know: its links, its bodies and the three solver
// operations. The joint kinds derive from it.

#include "physics2d_engine/b2_math.h"

namespace QEL {

class b2Body;
class b2Joint;
struct b2StaticBodyMap;
struct b2StepInfo;

// One end of a joint in a body's joint list.
struct b2JointEdge {
    b2Body* other;
    b2Joint* joint;
    b2JointEdge* prev;
    b2JointEdge* next;
};

// A body's entries in an island's solver arrays.
struct b2SolverPosition {
    b2Vec2 c;
    float a;
};

struct b2SolverVelocity {
    b2Vec2 v;
    float w;
};

// What joints receive in their solver operations; map is null in time-of-impact islands.
struct b2SolverContext {
    const b2StepInfo* step;
    b2SolverPosition* positions;
    b2SolverVelocity* velocities;
    const b2StaticBodyMap* staticBodies;
};

enum b2JointType {
    e_unknownJoint = 0,
    e_revoluteJoint = 1,
    e_prismaticJoint = 2,
    e_distanceJoint = 3,
    e_pulleyJoint = 4,
    e_mouseJoint = 5,
    e_gearJoint = 6,
    e_wheelJoint = 7,
    e_weldJoint = 8,
    e_frictionJoint = 9,
    e_ropeJoint = 10,
    e_motorJoint = 11,
};

// The head every joint definition starts with.
struct b2JointDef {
    int32_t type = e_unknownJoint;
    void* userData = nullptr;
    b2Body* bodyA = nullptr;
    b2Body* bodyB = nullptr;
    bool collideConnected = false;
};

struct b2PairVelocities {
    b2Vec2 vA;
    float wA;
    b2Vec2 vB;
    float wB;
};

struct b2PairPositions {
    b2Vec2 cA;
    float aA;
    b2Vec2 cB;
    float aB;
};

// The island state of the two bodies a joint or contact solver pass works on, copied out of the
// island arrays and written back at the end of the pass.
inline b2PairVelocities b2ReadVelocities(const b2SolverVelocity* velocities, int32_t indexA, int32_t indexB) {
    return {velocities[indexA].v, velocities[indexA].w, velocities[indexB].v, velocities[indexB].w};
}

inline void b2WriteVelocities(b2SolverVelocity* velocities, int32_t indexA, int32_t indexB,
                              const b2PairVelocities& state) {
    velocities[indexA].v = state.vA;
    velocities[indexA].w = state.wA;
    velocities[indexB].v = state.vB;
    velocities[indexB].w = state.wB;
}

inline b2PairPositions b2ReadPositions(const b2SolverPosition* positions, int32_t indexA, int32_t indexB) {
    return {positions[indexA].c, positions[indexA].a, positions[indexB].c, positions[indexB].a};
}

inline void b2WritePositions(b2SolverPosition* positions, int32_t indexA, int32_t indexB,
                             const b2PairPositions& state) {
    positions[indexA].c = state.cA;
    positions[indexA].a = state.aA;
    positions[indexB].c = state.cB;
    positions[indexB].a = state.aB;
}

// What a joint's solver reads of its two bodies, taken afresh at each island solve.
struct b2JointSolverBodies {
    int32_t indexA = 0, indexB = 0;
    b2Vec2 localCenterA, localCenterB;
    float invMassA = 0.0f, invMassB = 0.0f, invIA = 0.0f, invIB = 0.0f;

    b2PairVelocities ReadVelocities(const b2SolverContext& data) const {
        return b2ReadVelocities(data.velocities, indexA, indexB);
    }
    void WriteVelocities(const b2SolverContext& data, const b2PairVelocities& state) const {
        b2WriteVelocities(data.velocities, indexA, indexB, state);
    }
    b2PairPositions ReadPositions(const b2SolverContext& data) const {
        return b2ReadPositions(data.positions, indexA, indexB);
    }
    void WritePositions(const b2SolverContext& data, const b2PairPositions& state) const {
        b2WritePositions(data.positions, indexA, indexB, state);
    }
    // Applies the impulse P at the anchors rA and rB: its opposite to body A, itself to body B.
    // Serves velocities (v, w) and position corrections (c, a) alike.
    void ApplyImpulse(const b2Vec2& rA, const b2Vec2& rB, const b2Vec2& P, b2Vec2& linearA, float& angularA,
                      b2Vec2& linearB, float& angularB) const {
        linearA -= invMassA * P;
        angularA -= invIA * b2Cross(rA, P);
        linearB += invMassB * P;
        angularB += invIB * b2Cross(rB, P);
    }
};

class b2Joint {
public:
    int32_t GetType() const { return m_type; }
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
    // Force and torque on body B from the impulses of the last solve, times inv_dt.
    virtual b2Vec2 GetReactionForce(float) const { return b2Vec2(); }
    virtual float GetReactionTorque(float) const { return 0.0f; }
    // Writes the joint's definition as text to standard output.
    virtual void Dump();
    virtual void ShiftOrigin(const b2Vec2&) {}
    // The block size the joint was allocated with, for the world to return it.
    virtual int32_t GetAllocationSize() const = 0;

protected:
    friend class b2World;
    friend class b2Island;
    friend class b2Body;

    b2Joint(b2Body* bodyA, b2Body* bodyB, bool collideConnected, void* userData)
        : m_bodyA(bodyA), m_bodyB(bodyB), m_collideConnected(collideConnected), m_userData(userData) {}
    explicit b2Joint(const b2JointDef* def)
        : m_type(def->type), m_bodyA(def->bodyA), m_bodyB(def->bodyB),
          m_collideConnected(def->collideConnected), m_userData(def->userData) {}

    // A body's entry in the island arrays: static bodies are shared by islands solved on other
    // threads, so their own island index is not trusted and the island's map gives it.
    static int32_t IslandIndex(const b2SolverContext& data, const b2Body* body);
    void LoadSolverBodies(const b2SolverContext& data, b2JointSolverBodies& bodies) const;
    static int32_t DumpIndex(const b2Body* body);
    static void WakeBody(b2Body* body);
    // The head of the dump text and its last line.
    void DumpHead(const char* defName);
    void DumpTail();
    static void DumpVector(const char* name, const b2Vec2& v);
    static void DumpFloat(const char* name, float value);
    static void DumpBool(const char* name, bool value);
    static void DumpJoint(const char* name, const b2Joint* joint);

    int32_t m_type = e_unknownJoint;
    b2Joint* m_prev = nullptr;
    b2Joint* m_next = nullptr;
    b2JointEdge m_edgeA{};
    b2JointEdge m_edgeB{};
    b2Body* m_bodyA;
    b2Body* m_bodyB;
    int32_t m_index = 0;
    // In an island of the world's solve with this number: no pass clears it before each solve.
    uint32_t m_islandSolve = 0;
    bool m_collideConnected;
    void* m_userData;
};

} // namespace QEL
