/*
 * Declares the prismatic joint and its definition, whose anchors, axis and reference angle are all
 * in the bodies' local frames. The class adds the limit and motor settings, the impulses carried
 * between steps, and per-step solver data. That data is filled in InitVelocityConstraints and read
 * by both velocity and position passes.
 */
#pragma once
// Body B slides along an axis fixed in body A at a fixed relative angle, with an optional
// translation limit and a force-bounded motor.

#include "physics2d_engine/b2_joint.h"
#include "physics2d_engine/b2_revolute_joint.h"

namespace QEL {

struct b2PrismaticJointDef : b2JointDef {
    b2PrismaticJointDef() { type = e_prismaticJoint; }
    // Anchors from a world point, the axis from a world vector.
    void Initialize(b2Body* bA, b2Body* bB, const b2Vec2& anchor, const b2Vec2& axis);

    b2Vec2 localAnchorA, localAnchorB;
    // The default axis is A's local x axis.
    b2Vec2 localAxisA{1.0f, 0.0f};
    float referenceAngle = 0.0f;
    bool enableLimit = false;
    // Enabling the limit while both values are 0 holds the translation at 0 as equal limits.
    float lowerTranslation = 0.0f, upperTranslation = 0.0f;
    bool enableMotor = false;
    float maxMotorForce = 0.0f, motorSpeed = 0.0f;
};

class b2PrismaticJoint : public b2Joint {
public:
    explicit b2PrismaticJoint(const b2PrismaticJointDef* def);

    b2Vec2 GetAnchorA() const override;
    b2Vec2 GetAnchorB() const override;
    b2Vec2 GetReactionForce(float inv_dt) const override;
    // The angle row's impulse per step time; motor and limit impulses add no torque here.
    float GetReactionTorque(float inv_dt) const override { return inv_dt * m_impulse.y; }
    void Dump() override;

    const b2Vec2& GetLocalAnchorA() const { return m_localAnchorA; }
    const b2Vec2& GetLocalAnchorB() const { return m_localAnchorB; }
    const b2Vec2& GetLocalAxisA() const { return m_localXAxisA; }
    float GetReferenceAngle() const { return m_referenceAngle; }
    bool IsLimitEnabled() const { return m_enableLimit; }
    // EnableLimit and the other setters return early when the value is unchanged, so they wake
    // nothing then.
    void EnableLimit(bool flag);
    float GetLowerLimit() const { return m_lowerTranslation; }
    float GetUpperLimit() const { return m_upperTranslation; }
    void SetLimits(float lower, float upper);
    bool IsMotorEnabled() const { return m_enableMotor; }
    void EnableMotor(bool flag);
    float GetMotorSpeed() const { return m_motorSpeed; }
    void SetMotorSpeed(float speed);
    float GetMaxMotorForce() const { return m_maxMotorForce; }
    void SetMaxMotorForce(float force);
    // One of the limit-state constants, as set in InitVelocityConstraints.
    int32_t GetLimitState() const { return m_limitState; }

    void InitVelocityConstraints(const b2SolverContext& data) override;
    void SolveVelocityConstraints(const b2SolverContext& data) override;
    bool SolvePositionConstraints(const b2SolverContext& data) override;
    int32_t GetAllocationSize() const override { return sizeof(b2PrismaticJoint); }

private:
    void WakeBodies();

    b2Vec2 m_localAnchorA, m_localAnchorB;
    b2Vec2 m_localXAxisA, m_localYAxisA;
    float m_referenceAngle;
    // The x component is the perpendicular impulse, y the angular one, and z the limit impulse.
    b2Vec3 m_impulse;
    float m_motorImpulse = 0.0f;
    float m_lowerTranslation, m_upperTranslation;
    float m_maxMotorForce, m_motorSpeed;
    bool m_enableLimit, m_enableMotor;
    int32_t m_limitState = e_inactiveLimit;

    b2JointSolverBodies m_b;
    // World-frame axis and perpendicular taken at the start of the step and kept for all velocity
    // iterations.
    b2Vec2 m_axis, m_perp;
    // The s values are angular arms for the perpendicular row and the a values for the axial row;
    // index 1 is body A and index 2 is body B.
    float m_s1 = 0.0f, m_s2 = 0.0f, m_a1 = 0.0f, m_a2 = 0.0f;
    b2Mat33 m_K;
    float m_motorMass = 0.0f;
};

} // namespace QEL
