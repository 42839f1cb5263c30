/*
 * Declares the rope joint and its definition. The definition defaults its anchors to (-1,0) and
 * (1,0) and its maxLength to 0. The joint keeps one accumulated impulse along m_u, which it
 * reports as its reaction force; it reports no torque.
 */
#pragma once
// Keeps two anchors from getting further apart than a maximum length; never pushes.

#include "physics2d_engine/b2_joint.h"

namespace QEL {

struct b2RopeJointDef : b2JointDef {
    b2RopeJointDef() { type = e_ropeJoint; }
    b2Vec2 localAnchorA{-1.0f, 0.0f};
    b2Vec2 localAnchorB{1.0f, 0.0f};
    float maxLength = 0.0f;
};

class b2RopeJoint : public b2Joint {
public:
    explicit b2RopeJoint(const b2RopeJointDef* def);

    b2Vec2 GetAnchorA() const override;
    b2Vec2 GetAnchorB() const override;
    // Force along the cached direction; the impulse is never positive, so this points from B's
    // anchor toward A's.
    b2Vec2 GetReactionForce(float inv_dt) const override { return (inv_dt * m_impulse) * m_u; }
    float GetReactionTorque(float) const override { return 0.0f; }
    void Dump() override;
    float GetMaxLength() const { return m_maxLength; }

    void InitVelocityConstraints(const b2SolverContext& data) override;
    void SolveVelocityConstraints(const b2SolverContext& data) override;
    bool SolvePositionConstraints(const b2SolverContext& data) override;
    int32_t GetAllocationSize() const override { return sizeof(b2RopeJoint); }

private:
    b2Vec2 m_localAnchorA, m_localAnchorB;
    float m_maxLength;
    // Anchor distance at the start of the step, used for the slack term in the velocity solve.
    float m_length = 0.0f;
    float m_impulse = 0.0f;

    b2JointSolverBodies m_b;
    b2Vec2 m_u, m_rA, m_rB;
    float m_mass = 0.0f;
};

} // namespace QEL
