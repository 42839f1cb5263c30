/*
 * Holds a point of body B on a point of body A at a fixed relative angle. The joint is fully rigid
 * when frequencyHz is zero or less; when it is positive, the angle is softened into a damped
 * spring while the point stays rigid. InitVelocityConstraints must run first in each step. It
 * caches the lever arms m_rA and m_rB, the effective mass m_mass and the spring terms m_gamma and
 * m_bias, and it warm-starts from m_impulse. SolveVelocityConstraints reuses those cached values
 * on every iteration. SolvePositionConstraints recomputes the lever arms from the current
 * positions, pushes both bodies back toward the constraint, and reports whether the remaining
 * error is within slop.
 */
#include "physics2d_engine/b2_weld_joint.h"

#include "physics2d_engine/b2_body.h"
#include "physics2d_engine/b2_island.h"

#include <cmath>

namespace QEL {

// Both local anchors come from the same world point, so the two anchors start out coincident. The
// reference angle is the current relative angle, so the angular error starts at zero; for example,
// A at 0.1 rad and B at 0.5 rad gives a reference angle of 0.4.
void b2WeldJointDef::Initialize(b2Body* bA, b2Body* bB, const b2Vec2& anchor) {
    bodyA = bA;
    bodyB = bB;
    localAnchorA = bA->GetLocalPoint(anchor);
    localAnchorB = bB->GetLocalPoint(anchor);
    referenceAngle = bB->GetAngle() - bA->GetAngle();
}

b2WeldJoint::b2WeldJoint(const b2WeldJointDef* def)
    : b2Joint(def), m_frequencyHz(def->frequencyHz), m_dampingRatio(def->dampingRatio),
      m_localAnchorA(def->localAnchorA), m_localAnchorB(def->localAnchorB),
      m_referenceAngle(def->referenceAngle) {}

b2Vec2 b2WeldJoint::GetAnchorA() const {
    return m_bodyA->GetWorldPoint(m_localAnchorA);
}

b2Vec2 b2WeldJoint::GetAnchorB() const {
    return m_bodyB->GetWorldPoint(m_localAnchorB);
}

// Builds the symmetric 3x3 inverse-mass matrix. The first two rows and columns couple the anchor's
// x and y, the third couples the angle, and the mirrored entries are copied by symmetry. With both
// lever arms zero it reduces to diag(mA+mB, mA+mB, iA+iB).
b2Mat33 b2WeldJoint::PointAngleMass(const b2Vec2& rA, const b2Vec2& rB) const {
    float mA = m_b.invMassA, mB = m_b.invMassB, iA = m_b.invIA, iB = m_b.invIB;
    b2Mat33 K;
    K.ex.x = mA + mB + rA.y * rA.y * iA + rB.y * rB.y * iB;
    K.ey.x = -rA.y * rA.x * iA - rB.y * rB.x * iB;
    K.ez.x = -rA.y * iA - rB.y * iB;
    K.ex.y = K.ey.x;
    K.ey.y = mA + mB + rA.x * rA.x * iA + rB.x * rB.x * iB;
    K.ez.y = rA.x * iA + rB.x * iB;
    K.ex.z = K.ez.x;
    K.ey.z = K.ez.y;
    K.ez.z = iA + iB;
    return K;
}

void b2WeldJoint::InitVelocityConstraints(const b2SolverContext& data) {
    LoadSolverBodies(data, m_b);

    float aA = data.positions[m_b.indexA].a;
    float aB = data.positions[m_b.indexB].a;
    auto [vA, wA, vB, wB] = m_b.ReadVelocities(data);
    b2Rot qA(aA), qB(aB);

    // The lever arm runs from the body's centre of mass to its anchor, rotated into world axes. It
    // is cached because every velocity iteration of this step uses it.
    m_rA = b2Mul(qA, m_localAnchorA - m_b.localCenterA);
    m_rB = b2Mul(qB, m_localAnchorB - m_b.localCenterB);
    float mA = m_b.invMassA, mB = m_b.invMassB, iA = m_b.invIA, iB = m_b.invIB;
    b2Mat33 K = PointAngleMass(m_rA, m_rB);

    // In spring mode the point rows keep their rigid 2x2 inverse, while the angle row is replaced
    // below by a softened mass 1/(iA+iB+gamma).
    if (m_frequencyHz > 0.0f) {
        m_mass = K.GetInverse22();
        float invM = iA + iB;
        // The angular effective mass is zero when neither body can rotate, and that makes k, d and
        // then gamma zero too.
        float m = invM > 0.0f ? 1.0f / invM : 0.0f;
        float C = aB - aA - m_referenceAngle;
        float omega = 2.0f * b2_pi * m_frequencyHz;
        float d = 2.0f * m * m_dampingRatio * omega;
        float k = m * omega * omega;
        float h = data.step->dt;
        // Take a damping ratio of 0, h = 1/60 and 1 Hz. Then gamma = 1/(h*h*k) and bias =
        // C*h*k*gamma = C/h, so the spring asks for the whole angular error to be closed within
        // one step.
        m_gamma = h * (d + h * k);
        m_gamma = m_gamma != 0.0f ? 1.0f / m_gamma : 0.0f;
        m_bias = C * h * k * m_gamma;
        invM += m_gamma;
        m_mass.ez.z = invM != 0.0f ? 1.0f / invM : 0.0f;
    } else if (K.ez.z == 0.0f) {
        m_mass = K.GetInverse22();
        m_gamma = 0.0f;
        m_bias = 0.0f;
    } else {
        m_mass = K.GetSymInverse33();
        m_gamma = 0.0f;
        m_bias = 0.0f;
    }

    // Last step's impulse is scaled by dtRatio so that it stands for the same force under a
    // changed step. For example, if the step halves, the ratio is 0.5 and the impulse halves.
    if (data.step->warmStarting) {
        m_impulse.x *= data.step->dtRatio;
        m_impulse.y *= data.step->dtRatio;
        m_impulse.z *= data.step->dtRatio;
        b2Vec2 P(m_impulse.x, m_impulse.y);
        vA -= mA * P;
        wA -= iA * (b2Cross(m_rA, P) + m_impulse.z);
        vB += mB * P;
        wB += iB * (b2Cross(m_rB, P) + m_impulse.z);
    } else {
        m_impulse = b2Vec3();
    }

    m_b.WriteVelocities(data, {vA, wA, vB, wB});
}

// In spring mode the soft angular row is solved first, and then the point rows are solved with the
// angular velocities it just changed. In rigid mode all three rows are solved together through the
// full inverse m_mass.
void b2WeldJoint::SolveVelocityConstraints(const b2SolverContext& data) {
    auto [vA, wA, vB, wB] = m_b.ReadVelocities(data);
    float mA = m_b.invMassA, mB = m_b.invMassB, iA = m_b.invIA, iB = m_b.invIB;

    if (m_frequencyHz > 0.0f) {
        float Cdot2 = wB - wA;
        // The gamma times accumulated impulse term lets the angle give way like a spring, and
        // m_bias pulls it back toward the reference angle.
        float impulse2 = -m_mass.ez.z * (Cdot2 + m_bias + m_gamma * m_impulse.z);
        m_impulse.z += impulse2;
        wA -= iA * impulse2;
        wB += iB * impulse2;

        b2Vec2 Cdot1 = vB + b2Cross(wB, m_rB) - vA - b2Cross(wA, m_rA);
        b2Vec2 impulse1(-(m_mass.ex.x * Cdot1.x + m_mass.ey.x * Cdot1.y),
                        -(m_mass.ex.y * Cdot1.x + m_mass.ey.y * Cdot1.y));
        m_impulse.x += impulse1.x;
        m_impulse.y += impulse1.y;
        m_b.ApplyImpulse(m_rA, m_rB, impulse1, vA, wA, vB, wB);
    } else {
        b2Vec2 Cdot1 = vB + b2Cross(wB, m_rB) - vA - b2Cross(wA, m_rA);
        float Cdot2 = wB - wA;
        // The impulse is -m_mass times the stacked velocity error (Cdot1.x, Cdot1.y, Cdot2). It is
        // added to m_impulse, which carries it into warm starting and the reaction force.
        b2Vec3 impulse(-(m_mass.ex.x * Cdot1.x + m_mass.ey.x * Cdot1.y + m_mass.ez.x * Cdot2),
                       -(m_mass.ex.y * Cdot1.x + m_mass.ey.y * Cdot1.y + m_mass.ez.y * Cdot2),
                       -(m_mass.ex.z * Cdot1.x + m_mass.ey.z * Cdot1.y + m_mass.ez.z * Cdot2));
        m_impulse = m_impulse + impulse;
        b2Vec2 P(impulse.x, impulse.y);
        vA -= mA * P;
        wA -= iA * (b2Cross(m_rA, P) + impulse.z);
        vB += mB * P;
        wB += iB * (b2Cross(m_rB, P) + impulse.z);
    }

    m_b.WriteVelocities(data, {vA, wA, vB, wB});
}

bool b2WeldJoint::SolvePositionConstraints(const b2SolverContext& data) {
    auto [cA, aA, cB, aB] = m_b.ReadPositions(data);
    float mA = m_b.invMassA, mB = m_b.invMassB, iA = m_b.invIA, iB = m_b.invIB;
    b2Rot qA(aA), qB(aB);

    b2Vec2 rA = b2Mul(qA, m_localAnchorA - m_b.localCenterA);
    b2Vec2 rB = b2Mul(qB, m_localAnchorB - m_b.localCenterB);
    b2Mat33 K = PointAngleMass(rA, rB);
    b2Vec2 C1 = cB + rB - cA - rA;
    float positionError = C1.Length();
    float angularError = 0.0f;

    // In spring mode only the point is corrected, and angularError stays zero. The angle is left
    // to the velocity spring, so only the position error decides the result.
    if (m_frequencyHz > 0.0f) {
        b2Vec2 P = -K.Solve22(C1);
        m_b.ApplyImpulse(rA, rB, P, cA, aA, cB, aB);
    } else {
        float C2 = aB - aA - m_referenceAngle;
        angularError = std::fabs(C2);
        b2Vec3 impulse;
        // A 3x3 solve needs some rotational inertia; without it only the point is corrected and
        // the angular impulse is zero.
        if (K.ez.z > 0.0f) {
            impulse = -K.Solve33(b2Vec3(C1.x, C1.y, C2));
        } else {
            b2Vec2 impulse2 = -K.Solve22(C1);
            impulse = b2Vec3(impulse2.x, impulse2.y, 0.0f);
        }
        b2Vec2 P(impulse.x, impulse.y);
        cA -= mA * P;
        aA -= iA * (b2Cross(rA, P) + impulse.z);
        cB += mB * P;
        aB += iB * (b2Cross(rB, P) + impulse.z);
    }

    m_b.WritePositions(data, {cA, aA, cB, aB});
    // Reports success only when the anchor gap is within b2_linearSlop and the angle error is
    // within b2_angularSlop.
    return positionError <= b2_linearSlop && angularError <= b2_angularSlop;
}

void b2WeldJoint::Dump() {
    DumpHead("b2WeldJointDef");
    DumpVector("localAnchorA", m_localAnchorA);
    DumpVector("localAnchorB", m_localAnchorB);
    DumpFloat("referenceAngle", m_referenceAngle);
    DumpFloat("frequencyHz", m_frequencyHz);
    DumpFloat("dampingRatio", m_dampingRatio);
    DumpTail();
}

} // namespace QEL
