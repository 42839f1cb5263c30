/*
 * Builds a motor joint from its definition and runs only a velocity pass. InitVelocityConstraints
 * loads both solver bodies and measures how far body B's origin and angle sit from the target
 * offset in A's frame. It turns that error into a bias velocity and warm starts from the stored
 * impulses. SolveVelocityConstraints then reuses m_b and m_c as filled there, so Init must run
 * first in each step.
 */
#include "physics2d_engine/b2_motor_joint.h"

#include "physics2d_engine/b2_body.h"
#include "physics2d_engine/b2_friction_joint.h"
#include "physics2d_engine/b2_island.h"

namespace QEL {

void b2MotorJointDef::Initialize(b2Body* bA, b2Body* bB) {
    bodyA = bA;
    bodyB = bB;
    // B's origin expressed in A's frame, so a definition set up here holds B where it is now with
    // zero error.
    linearOffset = bA->GetLocalPoint(bB->GetPosition());
    angularOffset = bB->GetAngle() - bA->GetAngle();
}

b2MotorJoint::b2MotorJoint(const b2MotorJointDef* def)
    : b2Joint(def), m_linearOffset(def->linearOffset), m_angularOffset(def->angularOffset),
      m_maxForce(def->maxForce), m_maxTorque(def->maxTorque), m_correctionFactor(def->correctionFactor) {}

b2Vec2 b2MotorJoint::GetAnchorA() const {
    return m_bodyA->GetPosition();
}

b2Vec2 b2MotorJoint::GetAnchorB() const {
    return m_bodyB->GetPosition();
}

void b2MotorJoint::InitVelocityConstraints(const b2SolverContext& data) {
    LoadSolverBodies(data, m_b);
    b2PairPositions p = m_b.ReadPositions(data);
    b2PairVelocities v = m_b.ReadVelocities(data);
    b2Rot qA(p.aA), qB(p.aB);

    // The joint acts at the two body origins.
    m_c.rA = b2Mul(qA, -m_b.localCenterA);
    m_c.rB = b2Mul(qB, -m_b.localCenterB);
    m_c.linearMass = b2PointMass(m_b, m_c.rA, m_c.rB);
    m_c.angularMass = b2AngularMass(m_b);
    m_c.maxForce = m_maxForce;
    m_c.maxTorque = m_maxTorque;
    // Since rA and rB lead from each centre of mass to its body origin, cB + rB - cA - rA is the
    // world vector between the two origins. The rotated offset is subtracted from it.
    m_linearError = p.cB + m_c.rB - p.cA - m_c.rA - b2Mul(qA, m_linearOffset);
    m_angularError = p.aB - p.aA - m_angularOffset;
    // The errors of this moment: the iterations do not update them.
    const float inv_h = data.step->inv_dt;
    // The bias removes a correction-factor share of the error per step. For example, an error of
    // 0.1 rad with factor 0.3 at inv_dt 60 gives 1.8 rad/s.
    m_c.angularBias = inv_h * m_correctionFactor * m_angularError;
    m_c.linearBias = inv_h * m_correctionFactor * m_linearError;

    b2WarmStartBounded(m_b, m_c, *data.step, m_linearImpulse, m_angularImpulse, v);
    m_b.WriteVelocities(data, v);
}

void b2MotorJoint::SolveVelocityConstraints(const b2SolverContext& data) {
    b2PairVelocities v = m_b.ReadVelocities(data);
    b2SolveBounded(m_b, m_c, data.step->dt, m_linearImpulse, m_angularImpulse, v);
    m_b.WriteVelocities(data, v);
}

void b2MotorJoint::Dump() {
    DumpHead("b2MotorJointDef");
    DumpVector("linearOffset", m_linearOffset);
    DumpFloat("angularOffset", m_angularOffset);
    DumpFloat("maxForce", m_maxForce);
    DumpFloat("maxTorque", m_maxTorque);
    DumpFloat("correctionFactor", m_correctionFactor);
    DumpTail();
}

} // namespace QEL
