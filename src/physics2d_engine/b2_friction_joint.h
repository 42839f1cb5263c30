#pragma once
// Top-down friction between two bodies: resists their relative linear and angular velocity at an
// anchor, within a largest force and torque. No position correction.

#include "physics2d_engine/b2_joint.h"

namespace QEL {

// The point-to-point mass of two anchors and the angular mass of two bodies, shared by the
// velocity-only joints.
b2Mat22 b2PointMass(const b2JointSolverBodies& b, const b2Vec2& rA, const b2Vec2& rB);
float b2AngularMass(const b2JointSolverBodies& b);
// One iteration of the bounded angular, then linear velocity constraint (h the step's dt): the
// biases are added to the relative velocities (0 for friction, the correction for the motor).
struct b2BoundedVelocity {
    b2Vec2 rA, rB;
    b2Mat22 linearMass;
    float angularMass;
    float maxForce, maxTorque;
    float angularBias;
    b2Vec2 linearBias;
};
// Last step's impulses scaled to this step and applied, or cleared without warm starting.
void b2WarmStartBounded(const b2JointSolverBodies& b, const b2BoundedVelocity& c, const b2StepInfo& step,
                        b2Vec2& linearImpulse, float& angularImpulse, b2PairVelocities& v);
void b2SolveBounded(const b2JointSolverBodies& b, const b2BoundedVelocity& c, float h, b2Vec2& linearImpulse,
                    float& angularImpulse, b2PairVelocities& v);

struct b2FrictionJointDef : b2JointDef {
    b2FrictionJointDef() { type = e_frictionJoint; }
    // Both anchors at one world point.
    void Initialize(b2Body* bA, b2Body* bB, const b2Vec2& anchor);

    b2Vec2 localAnchorA, localAnchorB;
    float maxForce = 0.0f;
    float maxTorque = 0.0f;
};

class b2FrictionJoint : public b2Joint {
public:
    explicit b2FrictionJoint(const b2FrictionJointDef* def);

    b2Vec2 GetAnchorA() const override;
    b2Vec2 GetAnchorB() const override;
    b2Vec2 GetReactionForce(float inv_dt) const override { return inv_dt * m_linearImpulse; }
    float GetReactionTorque(float inv_dt) const override { return inv_dt * m_angularImpulse; }
    void Dump() override;
    float GetMaxForce() const { return m_maxForce; }
    float GetMaxTorque() const { return m_maxTorque; }

    void InitVelocityConstraints(const b2SolverContext& data) override;
    void SolveVelocityConstraints(const b2SolverContext& data) override;
    bool SolvePositionConstraints(const b2SolverContext&) override { return true; }
    int32_t GetAllocationSize() const override { return sizeof(b2FrictionJoint); }

private:
    b2Vec2 m_localAnchorA, m_localAnchorB;
    b2Vec2 m_linearImpulse;
    float m_angularImpulse = 0.0f;
    float m_maxForce, m_maxTorque;

    b2JointSolverBodies m_b;
    b2BoundedVelocity m_c{};
};

} // namespace QEL
