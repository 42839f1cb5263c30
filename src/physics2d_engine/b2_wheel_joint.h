#pragma once
// Keeps body B's anchor on a line fixed in body A, springs it along the line and lets B turn,
// optionally driven by a torque-bounded motor. The script calls it a line joint.

#include "physics2d_engine/b2_joint.h"

namespace QEL {

struct b2WheelJointDef : b2JointDef {
    b2WheelJointDef() { type = e_wheelJoint; }
    // Anchors from a world point, the axis from a world vector (its length is kept).
    void Initialize(b2Body* bA, b2Body* bB, const b2Vec2& anchor, const b2Vec2& axis);

    b2Vec2 localAnchorA, localAnchorB;
    b2Vec2 localAxisA{1.0f, 0.0f};
    bool enableMotor = false;
    float maxMotorTorque = 0.0f, motorSpeed = 0.0f;
    float frequencyHz = 2.0f, dampingRatio = 0.7f;
};

class b2WheelJoint : public b2Joint {
public:
    explicit b2WheelJoint(const b2WheelJointDef* def);

    b2Vec2 GetAnchorA() const override;
    b2Vec2 GetAnchorB() const override;
    b2Vec2 GetReactionForce(float inv_dt) const override {
        return inv_dt * (m_impulse * m_ay + m_springImpulse * m_ax);
    }
    float GetReactionTorque(float inv_dt) const override { return inv_dt * m_motorImpulse; }
    void Dump() override;

    const b2Vec2& GetLocalAxisA() const { return m_localXAxisA; }
    bool IsMotorEnabled() const { return m_enableMotor; }
    void EnableMotor(bool flag);
    float GetMotorSpeed() const { return m_motorSpeed; }
    void SetMotorSpeed(float speed);
    float GetMaxMotorTorque() const { return m_maxMotorTorque; }
    void SetMaxMotorTorque(float torque);
    // Plain spring settings, read by the next step.
    float m_frequencyHz;
    float m_dampingRatio;

    void InitVelocityConstraints(const b2SolverContext& data) override;
    void SolveVelocityConstraints(const b2SolverContext& data) override;
    bool SolvePositionConstraints(const b2SolverContext& data) override;
    int32_t GetAllocationSize() const override { return sizeof(b2WheelJoint); }

private:
    void WakeBodies();

    b2Vec2 m_localAnchorA, m_localAnchorB;
    b2Vec2 m_localXAxisA, m_localYAxisA;
    float m_impulse = 0.0f, m_motorImpulse = 0.0f, m_springImpulse = 0.0f;
    float m_maxMotorTorque, m_motorSpeed;
    bool m_enableMotor;

    b2JointSolverBodies m_b;
    b2Vec2 m_ax, m_ay;
    float m_sAx = 0.0f, m_sBx = 0.0f, m_sAy = 0.0f, m_sBy = 0.0f;
    float m_mass = 0.0f, m_motorMass = 0.0f, m_springMass = 0.0f, m_bias = 0.0f, m_gamma = 0.0f;
};

} // namespace QEL
