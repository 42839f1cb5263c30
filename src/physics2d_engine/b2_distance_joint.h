#pragma once
// Keeps two anchors at a fixed distance, rigidly or as a damped spring.

#include "physics2d_engine/b2_joint.h"

namespace QEL {

struct b2DistanceJointDef : b2JointDef {
    b2DistanceJointDef() { type = e_distanceJoint; }
    // Anchors from two world points; the length is their distance.
    void Initialize(b2Body* bA, b2Body* bB, const b2Vec2& anchorA, const b2Vec2& anchorB);

    b2Vec2 localAnchorA, localAnchorB;
    float length = 1.0f;
    float frequencyHz = 0.0f; // 0 or less: rigid
    float dampingRatio = 0.0f;
};

class b2DistanceJoint : public b2Joint {
public:
    explicit b2DistanceJoint(const b2DistanceJointDef* def);

    b2Vec2 GetAnchorA() const override;
    b2Vec2 GetAnchorB() const override;
    b2Vec2 GetReactionForce(float inv_dt) const override { return (inv_dt * m_impulse) * m_u; }
    float GetReactionTorque(float) const override { return 0.0f; }
    void Dump() override;

    float GetLength() const { return m_length; }
    // Plain spring settings, read by the next step.
    float m_frequencyHz;
    float m_dampingRatio;

    void InitVelocityConstraints(const b2SolverContext& data) override;
    void SolveVelocityConstraints(const b2SolverContext& data) override;
    bool SolvePositionConstraints(const b2SolverContext& data) override;
    int32_t GetAllocationSize() const override { return sizeof(b2DistanceJoint); }

private:
    float m_bias = 0.0f;
    b2Vec2 m_localAnchorA, m_localAnchorB;
    float m_gamma = 0.0f;
    float m_impulse = 0.0f;
    float m_length;

    b2JointSolverBodies m_b;
    b2Vec2 m_u, m_rA, m_rB;
    float m_mass = 0.0f;
};

} // namespace QEL
