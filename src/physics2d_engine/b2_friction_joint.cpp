#include "physics2d_engine/b2_friction_joint.h"

#include "physics2d_engine/b2_body.h"
#include "physics2d_engine/b2_island.h"

namespace QEL {

void b2FrictionJointDef::Initialize(b2Body* bA, b2Body* bB, const b2Vec2& anchor) {
    bodyA = bA;
    bodyB = bB;
    localAnchorA = bA->GetLocalPoint(anchor);
    localAnchorB = bB->GetLocalPoint(anchor);
}

b2Mat22 b2PointMass(const b2JointSolverBodies& b, const b2Vec2& rA, const b2Vec2& rB) {
    float mA = b.invMassA, mB = b.invMassB, iA = b.invIA, iB = b.invIB;
    b2Mat22 K;
    K.ex.x = mA + mB + iA * rA.y * rA.y + iB * rB.y * rB.y;
    K.ex.y = -iA * rA.x * rA.y - iB * rB.x * rB.y;
    K.ey.x = K.ex.y;
    K.ey.y = mA + mB + iA * rA.x * rA.x + iB * rB.x * rB.x;
    return K.GetInverse();
}

float b2AngularMass(const b2JointSolverBodies& b) {
    float mass = b.invIA + b.invIB;
    return mass > 0.0f ? 1.0f / mass : mass;
}

void b2ClampImpulse(b2Vec2& impulse, float maxImpulse) {
    if (impulse.LengthSquared() > maxImpulse * maxImpulse) {
        impulse.Normalize();
        impulse *= maxImpulse;
    }
}

b2FrictionJoint::b2FrictionJoint(const b2FrictionJointDef* def)
    : b2Joint(def), m_localAnchorA(def->localAnchorA), m_localAnchorB(def->localAnchorB),
      m_maxForce(def->maxForce), m_maxTorque(def->maxTorque) {}

b2Vec2 b2FrictionJoint::GetAnchorA() const {
    return m_bodyA->GetWorldPoint(m_localAnchorA);
}

b2Vec2 b2FrictionJoint::GetAnchorB() const {
    return m_bodyB->GetWorldPoint(m_localAnchorB);
}

void b2FrictionJoint::InitVelocityConstraints(const b2SolverContext& data) {
    LoadSolverBodies(data, m_b);
    auto [cA, aA, cB, aB] = m_b.ReadPositions(data);
    auto [vA, wA, vB, wB] = m_b.ReadVelocities(data);
    b2Rot qA(aA), qB(aB);

    m_rA = b2Mul(qA, m_localAnchorA - m_b.localCenterA);
    m_rB = b2Mul(qB, m_localAnchorB - m_b.localCenterB);
    m_linearMass = b2PointMass(m_b, m_rA, m_rB);
    m_angularMass = b2AngularMass(m_b);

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

void b2FrictionJoint::SolveVelocityConstraints(const b2SolverContext& data) {
    auto [vA, wA, vB, wB] = m_b.ReadVelocities(data);
    float h = data.step->dt;
    {
        float Cdot = wB - wA;
        float impulse = -m_angularMass * Cdot;
        float oldImpulse = m_angularImpulse;
        float maxImpulse = h * m_maxTorque;
        m_angularImpulse = b2Clamp(oldImpulse + impulse, -maxImpulse, maxImpulse);
        impulse = m_angularImpulse - oldImpulse;
        wA -= m_b.invIA * impulse;
        wB += m_b.invIB * impulse;
    }
    {
        b2Vec2 Cdot = vB + b2Cross(wB, m_rB) - vA - b2Cross(wA, m_rA);
        b2Vec2 impulse = -b2Mul(m_linearMass, Cdot);
        b2Vec2 oldImpulse = m_linearImpulse;
        m_linearImpulse += impulse;
        b2ClampImpulse(m_linearImpulse, h * m_maxForce);
        impulse = m_linearImpulse - oldImpulse;
        m_b.ApplyImpulse(m_rA, m_rB, impulse, vA, wA, vB, wB);
    }
    m_b.WriteVelocities(data, {vA, wA, vB, wB});
}

void b2FrictionJoint::Dump() {
    DumpHead("b2FrictionJointDef");
    DumpVector("localAnchorA", m_localAnchorA);
    DumpVector("localAnchorB", m_localAnchorB);
    DumpFloat("maxForce", m_maxForce);
    DumpFloat("maxTorque", m_maxTorque);
    DumpTail();
}

} // namespace QEL
