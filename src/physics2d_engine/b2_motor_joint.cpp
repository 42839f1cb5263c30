#include "physics2d_engine/b2_motor_joint.h"

#include "physics2d_engine/b2_body.h"
#include "physics2d_engine/b2_friction_joint.h"
#include "physics2d_engine/b2_island.h"

namespace QEL {

void b2MotorJointDef::Initialize(b2Body* bA, b2Body* bB) {
    bodyA = bA;
    bodyB = bB;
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
    auto [cA, aA, cB, aB] = m_b.ReadPositions(data);
    auto [vA, wA, vB, wB] = m_b.ReadVelocities(data);
    b2Rot qA(aA), qB(aB);

    // The joint acts at the two body origins.
    m_rA = b2Mul(qA, -m_b.localCenterA);
    m_rB = b2Mul(qB, -m_b.localCenterB);
    m_linearMass = b2PointMass(m_b, m_rA, m_rB);
    m_angularMass = b2AngularMass(m_b);
    m_linearError = cB + m_rB - cA - m_rA - b2Mul(qA, m_linearOffset);
    m_angularError = aB - aA - m_angularOffset;

    if (data.step->warmStarting) {
        m_linearImpulse *= data.step->dtRatio;
        m_angularImpulse *= data.step->dtRatio;
        b2Vec2 P = m_linearImpulse;
        vA -= m_b.invMassA * P;
        wA -= m_b.invIA * (b2Cross(m_rA, P) + m_angularImpulse);
        vB += m_b.invMassB * P;
        wB += m_b.invIB * (b2Cross(m_rB, P) + m_angularImpulse);
    } else {
        m_linearImpulse.SetZero();
        m_angularImpulse = 0.0f;
    }
    m_b.WriteVelocities(data, {vA, wA, vB, wB});
}

void b2MotorJoint::SolveVelocityConstraints(const b2SolverContext& data) {
    auto [vA, wA, vB, wB] = m_b.ReadVelocities(data);
    float h = data.step->dt;
    float inv_h = data.step->inv_dt;
    {
        float Cdot = wB - wA + inv_h * m_correctionFactor * m_angularError;
        float impulse = -m_angularMass * Cdot;
        float oldImpulse = m_angularImpulse;
        float maxImpulse = h * m_maxTorque;
        m_angularImpulse = b2Clamp(oldImpulse + impulse, -maxImpulse, maxImpulse);
        impulse = m_angularImpulse - oldImpulse;
        wA -= m_b.invIA * impulse;
        wB += m_b.invIB * impulse;
    }
    {
        b2Vec2 Cdot =
            vB + b2Cross(wB, m_rB) - vA - b2Cross(wA, m_rA) + inv_h * m_correctionFactor * m_linearError;
        b2Vec2 impulse = -b2Mul(m_linearMass, Cdot);
        b2Vec2 oldImpulse = m_linearImpulse;
        m_linearImpulse += impulse;
        b2ClampImpulse(m_linearImpulse, h * m_maxForce);
        impulse = m_linearImpulse - oldImpulse;
        m_b.ApplyImpulse(m_rA, m_rB, impulse, vA, wA, vB, wB);
    }
    m_b.WriteVelocities(data, {vA, wA, vB, wB});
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
