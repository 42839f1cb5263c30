/*
 * Declares the mouse joint and its definition. The definition's target sets both the world target
 * and, converted into B's local frame at construction, the grabbed point. Frequency, damping and
 * maximum force are read again at each InitVelocityConstraints, so setter changes apply from the
 * next step.
 */
#pragma once
// Pulls a point of body B towards a world target with a damped spring of bounded force.

#include "physics2d_engine/b2_joint.h"

namespace QEL {

struct b2MouseJointDef : b2JointDef {
    b2MouseJointDef() { type = e_mouseJoint; }
    b2Vec2 target; // also the grabbed point at creation
    // With the default 0 the cap on the accumulated impulse is 0, so the joint pulls nothing until
    // a positive force is set.
    float maxForce = 0.0f;
    float frequencyHz = 5.0f;
    float dampingRatio = 0.7f;
};

class b2MouseJoint : public b2Joint {
public:
    explicit b2MouseJoint(const b2MouseJointDef* def);

    b2Vec2 GetAnchorA() const override { return m_targetA; }
    b2Vec2 GetAnchorB() const override;
    b2Vec2 GetReactionForce(float inv_dt) const override { return inv_dt * m_impulse; }
    // Always zero, since the joint's only impulse is linear.
    float GetReactionTorque(float inv_dt) const override { return inv_dt * 0.0f; }
    void Dump() override;

    // Wakes body B only when the target moves.
    void SetTarget(const b2Vec2& target);
    const b2Vec2& GetTarget() const { return m_targetA; }
    // Unlike SetTarget, these setters do not wake body B.
    void SetMaxForce(float force) { m_maxForce = force; }
    float GetMaxForce() const { return m_maxForce; }
    void SetFrequency(float hz) { m_frequencyHz = hz; }
    float GetFrequency() const { return m_frequencyHz; }
    void SetDampingRatio(float ratio) { m_dampingRatio = ratio; }
    float GetDampingRatio() const { return m_dampingRatio; }

    void InitVelocityConstraints(const b2SolverContext& data) override;
    void SolveVelocityConstraints(const b2SolverContext& data) override;
    bool SolvePositionConstraints(const b2SolverContext&) override { return true; }
    int32_t GetAllocationSize() const override { return sizeof(b2MouseJoint); }

private:
    b2Vec2 m_localAnchorB;
    b2Vec2 m_targetA;
    float m_frequencyHz;
    float m_dampingRatio;
    float m_beta = 0.0f;
    // Accumulated over a step's iterations and carried into the next step for warm starting.
    b2Vec2 m_impulse;
    float m_maxForce;
    float m_gamma = 0.0f;

    int32_t m_indexB = 0;
    b2Vec2 m_rB, m_localCenterB;
    float m_invMassB = 0.0f, m_invIB = 0.0f;
    b2Mat22 m_mass;
    // Beta times the position error, fixed for the whole step.
    b2Vec2 m_C;
};

} // namespace QEL
