#pragma once
// Drives body B towards a position and angle relative to body A, removing a fraction of the
// error each step within a largest force and torque. Acts on velocities only.

#include "physics2d_engine/b2_friction_joint.h"
#include "physics2d_engine/b2_joint.h"

namespace QEL {

struct b2MotorJointDef : b2JointDef {
    b2MotorJointDef() { type = e_motorJoint; }
    // The offsets the two bodies have now.
    void Initialize(b2Body* bA, b2Body* bB);

    b2Vec2 linearOffset;
    float angularOffset = 0.0f;
    float maxForce = 1.0f;
    float maxTorque = 1.0f;
    float correctionFactor = 0.3f;
};

class b2MotorJoint : public b2Joint {
public:
    explicit b2MotorJoint(const b2MotorJointDef* def);

    b2Vec2 GetAnchorA() const override;
    b2Vec2 GetAnchorB() const override;
    b2Vec2 GetReactionForce(float inv_dt) const override { return inv_dt * m_linearImpulse; }
    float GetReactionTorque(float inv_dt) const override { return inv_dt * m_angularImpulse; }
    void Dump() override;

    void InitVelocityConstraints(const b2SolverContext& data) override;
    void SolveVelocityConstraints(const b2SolverContext& data) override;
    bool SolvePositionConstraints(const b2SolverContext&) override { return true; }
    int32_t GetAllocationSize() const override { return sizeof(b2MotorJoint); }

private:
    b2Vec2 m_linearOffset;
    float m_angularOffset;
    b2Vec2 m_linearImpulse;
    float m_angularImpulse = 0.0f;
    float m_maxForce, m_maxTorque;
    float m_correctionFactor;

    b2JointSolverBodies m_b;
    b2BoundedVelocity m_c{};
    b2Vec2 m_linearError;
    float m_angularError = 0.0f;
};

} // namespace QEL
