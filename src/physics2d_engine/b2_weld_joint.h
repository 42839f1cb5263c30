#pragma once
// Glues a point of body A to a point of body B at a fixed relative angle; the angle may spring.

#include "physics2d_engine/b2_joint.h"

namespace QEL {

struct b2WeldJointDef : b2JointDef {
    b2WeldJointDef() { type = e_weldJoint; }
    // Anchors from a world point; the reference angle is the bodies' current relative angle.
    void Initialize(b2Body* bA, b2Body* bB, const b2Vec2& anchor);

    b2Vec2 localAnchorA, localAnchorB;
    float referenceAngle = 0.0f;
    float frequencyHz = 0.0f; // 0 or less: rigid
    float dampingRatio = 0.0f;
};

class b2WeldJoint : public b2Joint {
public:
    explicit b2WeldJoint(const b2WeldJointDef* def);

    b2Vec2 GetAnchorA() const override;
    b2Vec2 GetAnchorB() const override;
    b2Vec2 GetReactionForce(float inv_dt) const override { return inv_dt * b2Vec2(m_impulse.x, m_impulse.y); }
    float GetReactionTorque(float inv_dt) const override { return inv_dt * m_impulse.z; }
    void Dump() override;

    // Plain spring settings, read by the next step.
    float m_frequencyHz;
    float m_dampingRatio;

    void InitVelocityConstraints(const b2SolverContext& data) override;
    void SolveVelocityConstraints(const b2SolverContext& data) override;
    bool SolvePositionConstraints(const b2SolverContext& data) override;
    int32_t GetAllocationSize() const override { return sizeof(b2WeldJoint); }

private:
    b2Mat33 PointAngleMass(const b2Vec2& rA, const b2Vec2& rB) const;

    float m_bias = 0.0f;
    b2Vec2 m_localAnchorA, m_localAnchorB;
    float m_referenceAngle;
    float m_gamma = 0.0f;
    b2Vec3 m_impulse;

    b2JointSolverBodies m_b;
    b2Vec2 m_rA, m_rB;
    b2Mat33 m_mass;
};

} // namespace QEL
