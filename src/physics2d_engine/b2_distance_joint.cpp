/*
 * Solves the distance joint as one scalar constraint along the unit vector between its two world
 * anchors. InitVelocityConstraints runs first in each step: it loads the solver bodies, caches the
 * anchor arms, the axis m_u and the effective mass, and for a spring also the soft-constraint
 * gamma and bias, then warm starts. SolveVelocityConstraints reuses those cached values on every
 * iteration and adds to m_impulse. SolvePositionConstraints works only on a rigid joint and
 * recomputes the geometry from the current positions.
 */
#include "physics2d_engine/b2_distance_joint.h"

#include "physics2d_engine/b2_body.h"
#include "physics2d_engine/b2_island.h"

#include <cmath>

namespace QEL {

void b2DistanceJointDef::Initialize(b2Body* bA, b2Body* bB, const b2Vec2& anchorA, const b2Vec2& anchorB) {
    bodyA = bA;
    bodyB = bB;
    localAnchorA = bA->GetLocalPoint(anchorA);
    localAnchorB = bB->GetLocalPoint(anchorB);
    // The rest length is the anchors' world distance when the definition is made; anchors (0,0)
    // and (3,4) give 5.
    length = (anchorB - anchorA).Length();
}

b2DistanceJoint::b2DistanceJoint(const b2DistanceJointDef* def)
    : b2Joint(def), m_frequencyHz(def->frequencyHz), m_dampingRatio(def->dampingRatio),
      m_localAnchorA(def->localAnchorA), m_localAnchorB(def->localAnchorB), m_length(def->length) {}

b2Vec2 b2DistanceJoint::GetAnchorA() const {
    return m_bodyA->GetWorldPoint(m_localAnchorA);
}

b2Vec2 b2DistanceJoint::GetAnchorB() const {
    return m_bodyB->GetWorldPoint(m_localAnchorB);
}

void b2DistanceJoint::InitVelocityConstraints(const b2SolverContext& data) {
    LoadSolverBodies(data, m_b);

    auto [cA, aA, cB, aB] = m_b.ReadPositions(data);
    auto [vA, wA, vB, wB] = m_b.ReadVelocities(data);
    b2Rot qA(aA), qB(aB);

    m_rA = b2Mul(qA, m_localAnchorA - m_b.localCenterA);
    m_rB = b2Mul(qB, m_localAnchorB - m_b.localCenterB);
    m_u = cB + m_rB - cA - m_rA;

    float currentLength = m_u.Length();
    // At or below the slop the direction is undefined, so the axis is zeroed; every impulse P is
    // then zero and the joint does nothing this step.
    if (currentLength > b2_linearSlop) {
        m_u *= 1.0f / currentLength;
    } else {
        m_u.SetZero();
    }

    float crAu = b2Cross(m_rA, m_u);
    float crBu = b2Cross(m_rB, m_u);
    float invMass = m_b.invMassA + m_b.invIA * crAu * crAu + m_b.invMassB + m_b.invIB * crBu * crBu;
    // Two bodies with no inverse mass or inertia give invMass 0, and a mass of 0 turns every
    // impulse into zero.
    m_mass = invMass != 0.0f ? 1.0f / invMass : 0.0f;

    if (m_frequencyHz > 0.0f) {
        float C = currentLength - m_length;
        float omega = 2.0f * b2_pi * m_frequencyHz;
        float d = 2.0f * m_mass * m_dampingRatio * omega;
        // d is the damping coefficient and k the stiffness of a spring with the effective mass
        // m_mass.
        float k = m_mass * omega * omega;
        float h = data.step->dt;
        m_gamma = h * (d + h * k);
        m_gamma = m_gamma != 0.0f ? 1.0f / m_gamma : 0.0f;
        // With zero damping, h*k*gamma reduces to 1/h, so the bias is C/h: 60*C at a 60 Hz step.
        m_bias = C * h * k * m_gamma;
        // Adding gamma softens the effective mass, so the spring gives way instead of holding the
        // length exactly.
        invMass += m_gamma;
        m_mass = invMass != 0.0f ? 1.0f / invMass : 0.0f;
    } else {
        m_gamma = 0.0f;
        m_bias = 0.0f;
    }

    if (data.step->warmStarting) {
        // Scales last step's impulse to this step's dt before applying it.
        m_impulse *= data.step->dtRatio;
        b2Vec2 P = m_impulse * m_u;
        m_b.ApplyImpulse(m_rA, m_rB, P, vA, wA, vB, wB);
    } else {
        m_impulse = 0.0f;
    }

    m_b.WriteVelocities(data, {vA, wA, vB, wB});
}

void b2DistanceJoint::SolveVelocityConstraints(const b2SolverContext& data) {
    auto [vA, wA, vB, wB] = m_b.ReadVelocities(data);

    b2Vec2 vpA = vA + b2Cross(wA, m_rA);
    b2Vec2 vpB = vB + b2Cross(wB, m_rB);
    float Cdot = b2Dot(m_u, vpB - vpA);
    // The gamma*m_impulse term is the spring's feedback on its accumulated impulse; for a rigid
    // joint gamma and bias are 0, and the impulse just drives Cdot to zero.
    float impulse = -m_mass * (Cdot + m_bias + m_gamma * m_impulse);
    m_impulse += impulse;

    b2Vec2 P = impulse * m_u;
    m_b.ApplyImpulse(m_rA, m_rB, P, vA, wA, vB, wB);

    m_b.WriteVelocities(data, {vA, wA, vB, wB});
}

bool b2DistanceJoint::SolvePositionConstraints(const b2SolverContext& data) {
    // A spring corrects through its bias alone.
    if (m_frequencyHz > 0.0f) return true;

    auto [cA, aA, cB, aB] = m_b.ReadPositions(data);
    b2Rot qA(aA), qB(aB);

    b2Vec2 rA = b2Mul(qA, m_localAnchorA - m_b.localCenterA);
    b2Vec2 rB = b2Mul(qB, m_localAnchorB - m_b.localCenterB);
    b2Vec2 u = cB + rB - cA - rA;
    float length = u.Normalize();
    // The clamp bounds how far one iteration moves the bodies.
    float C = b2Clamp(length - m_length, -b2_maxLinearCorrection, b2_maxLinearCorrection);

    // Reuses m_mass from InitVelocityConstraints, which holds no gamma here because only rigid
    // joints reach this line.
    float impulse = -m_mass * C;
    b2Vec2 P = impulse * u;
    m_b.ApplyImpulse(rA, rB, P, cA, aA, cB, aB);

    m_b.WritePositions(data, {cA, aA, cB, aB});
    // Reports success once the clamped error is inside the slop.
    return std::fabs(C) < b2_linearSlop;
}

void b2DistanceJoint::Dump() {
    DumpHead("b2DistanceJointDef");
    DumpVector("localAnchorA", m_localAnchorA);
    DumpVector("localAnchorB", m_localAnchorB);
    DumpFloat("length", m_length);
    DumpFloat("frequencyHz", m_frequencyHz);
    DumpFloat("dampingRatio", m_dampingRatio);
    DumpTail();
}

} // namespace QEL
