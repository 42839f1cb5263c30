#pragma once
// A pin between two bodies, with an optional angle limit and a torque-bounded motor.

#include "physics2d_engine/b2_joint.h"

namespace QEL {

struct b2RevoluteJointDef : b2JointDef {
    b2RevoluteJointDef() { type = e_revoluteJoint; }
    // Anchors from a world point; the reference angle is the bodies' current relative angle.
    void Initialize(b2Body* bA, b2Body* bB, const b2Vec2& anchor);

    b2Vec2 localAnchorA, localAnchorB;
    float referenceAngle = 0.0f;
    bool enableLimit = false;
    float lowerAngle = 0.0f, upperAngle = 0.0f;
    bool enableMotor = false;
    float motorSpeed = 0.0f, maxMotorTorque = 0.0f;
};

// Limit states, shared with the prismatic joint.
enum b2LimitState { e_inactiveLimit = 0, e_atLowerLimit = 1, e_atUpperLimit = 2, e_equalLimits = 3 };

class b2RevoluteJoint : public b2Joint {
public:
    explicit b2RevoluteJoint(const b2RevoluteJointDef* def);

    b2Vec2 GetAnchorA() const override;
    b2Vec2 GetAnchorB() const override;
    b2Vec2 GetReactionForce(float inv_dt) const override { return inv_dt * b2Vec2(m_impulse.x, m_impulse.y); }
    float GetReactionTorque(float inv_dt) const override { return inv_dt * m_impulse.z; }
    void Dump() override;

    float GetJointAngle() const;
    bool IsLimitEnabled() const { return m_enableLimit; }
    void EnableLimit(bool flag);
    float GetLowerLimit() const { return m_lowerAngle; }
    float GetUpperLimit() const { return m_upperAngle; }
    void SetLimits(float lower, float upper);
    bool IsMotorEnabled() const { return m_enableMotor; }
    void EnableMotor(bool flag);
    float GetMotorSpeed() const { return m_motorSpeed; }
    void SetMotorSpeed(float speed);
    float GetMaxMotorTorque() const { return m_maxMotorTorque; }
    void SetMaxMotorTorque(float torque);
    int32_t GetLimitState() const { return m_limitState; }
    float GetMotorImpulse() const { return m_motorImpulse; }
    const b2Vec2& GetLocalAnchorA() const { return m_localAnchorA; }
    const b2Vec2& GetLocalAnchorB() const { return m_localAnchorB; }
    float GetReferenceAngle() const { return m_referenceAngle; }

    void InitVelocityConstraints(const b2SolverContext& data) override;
    void SolveVelocityConstraints(const b2SolverContext& data) override;
    bool SolvePositionConstraints(const b2SolverContext& data) override;
    int32_t GetAllocationSize() const override { return sizeof(b2RevoluteJoint); }

private:
    // The point constraint's velocity impulse, applied to the given velocities.
    void SolvePointVelocity(b2Vec2& vA, float& wA, b2Vec2& vB, float& wB);
    void WakeBodies();

    b2Vec2 m_localAnchorA, m_localAnchorB;
    b2Vec3 m_impulse;
    float m_motorImpulse = 0.0f;
    bool m_enableMotor;
    float m_maxMotorTorque;
    float m_motorSpeed;
    bool m_enableLimit;
    float m_referenceAngle;
    float m_lowerAngle, m_upperAngle;

    b2JointSolverBodies m_b;
    b2Vec2 m_rA, m_rB;
    b2Mat33 m_mass;
    // The inverse determinant of the mass's point block, as its 2x2 solve computes it: fixed for
    // the step, so the iterations do not divide again.
    float m_invDet22 = 0.0f;
    float m_motorMass = 0.0f;
    int32_t m_limitState = e_inactiveLimit;
};

} // namespace QEL
