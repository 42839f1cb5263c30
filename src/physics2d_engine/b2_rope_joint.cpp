/*
 * Keeps two anchors no further apart than m_maxLength, acting only by pulling.
 * InitVelocityConstraints caches the arms, the unit direction m_u from A's anchor to B's, the
 * current length and the effective mass along m_u. SolveVelocityConstraints allows slack to close
 * within one step, and SolvePositionConstraints pulls back any stretch past the maximum.
 */
#include "physics2d_engine/b2_rope_joint.h"

#include "physics2d_engine/b2_body.h"
#include "physics2d_engine/b2_island.h"

namespace QEL {

b2RopeJoint::b2RopeJoint(const b2RopeJointDef* def)
    : b2Joint(def), m_localAnchorA(def->localAnchorA), m_localAnchorB(def->localAnchorB),
      m_maxLength(def->maxLength) {}

b2Vec2 b2RopeJoint::GetAnchorA() const {
    return m_bodyA->GetWorldPoint(m_localAnchorA);
}

b2Vec2 b2RopeJoint::GetAnchorB() const {
    return m_bodyB->GetWorldPoint(m_localAnchorB);
}

void b2RopeJoint::InitVelocityConstraints(const b2SolverContext& data) {
    LoadSolverBodies(data, m_b);

    auto [cA, aA, cB, aB] = m_b.ReadPositions(data);
    auto [vA, wA, vB, wB] = m_b.ReadVelocities(data);
    b2Rot qA(aA), qB(aB);

    m_rA = b2Mul(qA, m_localAnchorA - m_b.localCenterA);
    m_rB = b2Mul(qB, m_localAnchorB - m_b.localCenterB);
    m_u = cB + m_rB - cA - m_rA;
    m_length = m_u.Length();
    // With the anchors almost coincident there is no usable direction; zero mass and impulse make
    // both solves apply nothing this step.
    if (m_length > b2_linearSlop) {
        m_u *= 1.0f / m_length;
    } else {
        m_u.SetZero();
        m_mass = 0.0f;
        m_impulse = 0.0f;
        return;
    }

    float crA = b2Cross(m_rA, m_u);
    float crB = b2Cross(m_rB, m_u);
    float invMass = m_b.invMassA + m_b.invIA * crA * crA + m_b.invMassB + m_b.invIB * crB * crB;
    // Zero when neither body can move along m_u, which leaves the joint inert.
    m_mass = invMass != 0.0f ? 1.0f / invMass : 0.0f;

    if (data.step->warmStarting) {
        m_impulse *= data.step->dtRatio;
        b2Vec2 P = m_impulse * m_u;
        m_b.ApplyImpulse(m_rA, m_rB, P, vA, wA, vB, wB);
    } else {
        m_impulse = 0.0f;
    }

    m_b.WriteVelocities(data, {vA, wA, vB, wB});
}

void b2RopeJoint::SolveVelocityConstraints(const b2SolverContext& data) {
    auto [vA, wA, vB, wB] = m_b.ReadVelocities(data);

    b2Vec2 vpA = vA + b2Cross(wA, m_rA);
    b2Vec2 vpB = vB + b2Cross(wB, m_rB);
    // C is negative while slack.
    float C = m_length - m_maxLength;
    float Cdot = b2Dot(m_u, vpB - vpA);
    // Slack: the anchors may close the gap within this step, no further.
    if (C < 0.0f) Cdot += data.step->inv_dt * C;

    float impulse = -m_mass * Cdot;
    float oldImpulse = m_impulse;
    // The accumulated impulse stays at or below zero, so the rope never pushes. E.g. accumulated
    // -0.3 plus 0.5 clamps to 0, so +0.3 is applied.
    m_impulse = b2MinT(0.0f, m_impulse + impulse);
    impulse = m_impulse - oldImpulse;

    b2Vec2 P = impulse * m_u;
    m_b.ApplyImpulse(m_rA, m_rB, P, vA, wA, vB, wB);

    m_b.WriteVelocities(data, {vA, wA, vB, wB});
}

bool b2RopeJoint::SolvePositionConstraints(const b2SolverContext& data) {
    auto [cA, aA, cB, aB] = m_b.ReadPositions(data);
    b2Rot qA(aA), qB(aB);

    b2Vec2 rA = b2Mul(qA, m_localAnchorA - m_b.localCenterA);
    b2Vec2 rB = b2Mul(qB, m_localAnchorB - m_b.localCenterB);
    b2Vec2 u = cB + rB - cA - rA;
    float length = u.Normalize();
    // Only stretch is corrected, capped per pass at b2_maxLinearCorrection.
    float C = b2Clamp(length - m_maxLength, 0.0f, b2_maxLinearCorrection);

    // Reuses the mass from InitVelocityConstraints, which was computed for the step's starting
    // pose.
    float impulse = -m_mass * C;
    b2Vec2 P = impulse * u;
    m_b.ApplyImpulse(rA, rB, P, cA, aA, cB, aB);

    m_b.WritePositions(data, {cA, aA, cB, aB});
    return length - m_maxLength < b2_linearSlop;
}

void b2RopeJoint::Dump() {
    DumpHead("b2RopeJointDef");
    DumpVector("localAnchorA", m_localAnchorA);
    DumpVector("localAnchorB", m_localAnchorB);
    DumpFloat("maxLength", m_maxLength);
    DumpTail();
}

} // namespace QEL
