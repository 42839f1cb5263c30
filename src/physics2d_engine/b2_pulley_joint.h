#pragma once
// Hangs two bodies from two fixed ground points on one rope: lengthA + ratio * lengthB stays
// constant, so one side rises as the other falls.

#include "physics2d_engine/b2_joint.h"

namespace QEL {

struct b2PulleyJointDef : b2JointDef {
    b2PulleyJointDef() {
        type = e_pulleyJoint;
        collideConnected = true;
    }
    // Ground anchors and body anchors as world points; the lengths are their current distances.
    void Initialize(b2Body* bA, b2Body* bB, const b2Vec2& groundA, const b2Vec2& groundB,
                    const b2Vec2& anchorA, const b2Vec2& anchorB, float r);

    b2Vec2 groundAnchorA{-1.0f, 1.0f};
    b2Vec2 groundAnchorB{1.0f, 1.0f};
    b2Vec2 localAnchorA{-1.0f, 0.0f};
    b2Vec2 localAnchorB{1.0f, 0.0f};
    float lengthA = 0.0f;
    float lengthB = 0.0f;
    float ratio = 1.0f;
};

class b2PulleyJoint : public b2Joint {
public:
    explicit b2PulleyJoint(const b2PulleyJointDef* def);

    b2Vec2 GetAnchorA() const override;
    b2Vec2 GetAnchorB() const override;
    b2Vec2 GetReactionForce(float inv_dt) const override { return (inv_dt * m_impulse) * m_uB; }
    float GetReactionTorque(float) const override { return 0.0f; }
    void Dump() override;

    b2Vec2 GetGroundAnchorA() const { return m_groundAnchorA; }
    b2Vec2 GetGroundAnchorB() const { return m_groundAnchorB; }
    float GetRatio() const { return m_ratio; }
    float GetLengthA() const { return m_lengthA; }
    float GetLengthB() const { return m_lengthB; }

    void InitVelocityConstraints(const b2SolverContext& data) override;
    void SolveVelocityConstraints(const b2SolverContext& data) override;
    bool SolvePositionConstraints(const b2SolverContext& data) override;
    int32_t GetAllocationSize() const override { return sizeof(b2PulleyJoint); }

private:
    b2Vec2 m_groundAnchorA, m_groundAnchorB;
    float m_lengthA, m_lengthB;
    b2Vec2 m_localAnchorA, m_localAnchorB;
    float m_constant;
    float m_ratio;
    float m_impulse = 0.0f;

    b2JointSolverBodies m_b;
    b2Vec2 m_uA, m_uB, m_rA, m_rB;
    float m_mass = 0.0f;
};

// The shortest rope segment that keeps its direction (ten linear slops, in single precision).
constexpr float b2_minPulleyLength = 0.049999997f;

} // namespace QEL
