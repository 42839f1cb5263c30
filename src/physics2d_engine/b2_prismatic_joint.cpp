/*
 * Solves a prismatic joint, where body B keeps a fixed angle to A and B's anchor stays on a line
 * through A's anchor along A's axis. InitVelocityConstraints builds the world axis and
 * perpendicular, their angular arms and a shared 3x3 mass. It also chooses the limit state and
 * warm starts. SolveVelocityConstraints runs the motor row, then either a 3-row solve
 * (perpendicular, angle, limit) or a 2-row one. SolvePositionConstraints rebuilds the same
 * geometry from current positions and reports convergence. Setters wake both bodies only when a
 * value changes.
 */
#include "physics2d_engine/b2_prismatic_joint.h"

#include "physics2d_engine/b2_body.h"
#include "physics2d_engine/b2_island.h"

#include <cmath>

namespace QEL {

// Closer limits than this are held as one translation.
constexpr float kEqualTranslationLimits = 0.01f;

namespace {

// The symmetric matrix of the perpendicular, angular and axial constraints.
b2Mat33 PrismaticMass(const b2JointSolverBodies& b, float s1, float s2, float a1, float a2) {
    float mA = b.invMassA, mB = b.invMassB, iA = b.invIA, iB = b.invIB;
    // Row 1 is the perpendicular row, using arms s1 and s2; row 2 is the relative angle; row 3 is
    // the axial (limit) row, using arms a1 and a2.
    float k11 = mA + mB + iA * s1 * s1 + iB * s2 * s2;
    float k12 = iA * s1 + iB * s2;
    float k13 = iA * s1 * a1 + iB * s2 * a2;
    float k22 = iA + iB;
    if (k22 == 0.0f) k22 = 1.0f; // neither body turns: keep the matrix solvable
    float k23 = iA * a1 + iB * a2;
    float k33 = mA + mB + iA * a1 * a1 + iB * a2 * a2;
    b2Mat33 K;
    K.ex = {k11, k12, k13};
    K.ey = {k12, k22, k23};
    K.ez = {k13, k23, k33};
    return K;
}

} // namespace

// Both anchors come from one world point, so the joint starts with no perpendicular error.
void b2PrismaticJointDef::Initialize(b2Body* bA, b2Body* bB, const b2Vec2& anchor, const b2Vec2& axis) {
    bodyA = bA;
    bodyB = bB;
    localAnchorA = bA->GetLocalPoint(anchor);
    localAnchorB = bB->GetLocalPoint(anchor);
    // The inverse rotation stores the axis in A's frame; it is normalized in the constructor, not
    // here.
    localAxisA = b2MulT(bA->GetTransform().q, axis);
    referenceAngle = bB->GetAngle() - bA->GetAngle();
}

b2PrismaticJoint::b2PrismaticJoint(const b2PrismaticJointDef* def)
    : b2Joint(def), m_localAnchorA(def->localAnchorA), m_localAnchorB(def->localAnchorB),
      m_localXAxisA(def->localAxisA), m_referenceAngle(def->referenceAngle),
      m_lowerTranslation(def->lowerTranslation), m_upperTranslation(def->upperTranslation),
      m_maxMotorForce(def->maxMotorForce), m_motorSpeed(def->motorSpeed), m_enableLimit(def->enableLimit),
      m_enableMotor(def->enableMotor) {
    // The definition's axis is normalized here and the perpendicular is that axis turned a quarter
    // turn counterclockwise. For example, (1, 0) gives (0, 1).
    m_localXAxisA.Normalize();
    m_localYAxisA = b2Vec2(-m_localXAxisA.y, m_localXAxisA.x);
}

b2Vec2 b2PrismaticJoint::GetAnchorA() const {
    return m_bodyA->GetWorldPoint(m_localAnchorA);
}

b2Vec2 b2PrismaticJoint::GetAnchorB() const {
    return m_bodyB->GetWorldPoint(m_localAnchorB);
}

b2Vec2 b2PrismaticJoint::GetReactionForce(float inv_dt) const {
    // The perpendicular impulse acts along m_perp, while motor and limit impulses both act along
    // the axis; each is divided by the step time.
    return inv_dt * (m_impulse.x * m_perp + (m_motorImpulse + m_impulse.z) * m_axis);
}

void b2PrismaticJoint::WakeBodies() {
    WakeBody(m_bodyA);
    WakeBody(m_bodyB);
}

void b2PrismaticJoint::EnableLimit(bool flag) {
    if (flag == m_enableLimit) return;
    WakeBodies();
    m_enableLimit = flag;
    // A stored limit impulse no longer matches the new setting, so it is dropped before it can be
    // warm started.
    m_impulse.z = 0.0f;
}

void b2PrismaticJoint::SetLimits(float lower, float upper) {
    if (lower == m_lowerTranslation && upper == m_upperTranslation) return;
    WakeBodies();
    m_lowerTranslation = lower;
    m_upperTranslation = upper;
    m_impulse.z = 0.0f;
}

void b2PrismaticJoint::EnableMotor(bool flag) {
    if (flag == m_enableMotor) return;
    WakeBodies();
    m_enableMotor = flag;
}

void b2PrismaticJoint::SetMotorSpeed(float speed) {
    if (speed == m_motorSpeed) return;
    WakeBodies();
    m_motorSpeed = speed;
}

void b2PrismaticJoint::SetMaxMotorForce(float force) {
    if (force == m_maxMotorForce) return;
    WakeBodies();
    m_maxMotorForce = force;
}

void b2PrismaticJoint::InitVelocityConstraints(const b2SolverContext& data) {
    LoadSolverBodies(data, m_b);
    auto [cA, aA, cB, aB] = m_b.ReadPositions(data);
    auto [vA, wA, vB, wB] = m_b.ReadVelocities(data);
    b2Rot qA(aA), qB(aB);
    float mA = m_b.invMassA, mB = m_b.invMassB, iA = m_b.invIA, iB = m_b.invIB;

    b2Vec2 rA = b2Mul(qA, m_localAnchorA - m_b.localCenterA);
    b2Vec2 rB = b2Mul(qB, m_localAnchorB - m_b.localCenterB);
    b2Vec2 d = (cB - cA) + rB - rA;

    m_axis = b2Mul(qA, m_localXAxisA);
    // Body A's arm is d + rA, which reaches from A's centre to B's anchor, because the axis
    // belongs to A and turning A sweeps the axis through that point.
    m_a1 = b2Cross(d + rA, m_axis);
    m_a2 = b2Cross(rB, m_axis);
    m_motorMass = mA + mB + iA * m_a1 * m_a1 + iB * m_a2 * m_a2;
    // The mass stays 0 when neither body can move along the axis, which makes motor impulses 0.
    if (m_motorMass > 0.0f) m_motorMass = 1.0f / m_motorMass;

    m_perp = b2Mul(qA, m_localYAxisA);
    m_s1 = b2Cross(d + rA, m_perp);
    m_s2 = b2Cross(rB, m_perp);
    m_K = PrismaticMass(m_b, m_s1, m_s2, m_a1, m_a2);

    if (m_enableLimit) {
        float translation = b2Dot(m_axis, d);
        // Near-equal limits are checked first. For example, limits 0.5 and 0.505 differ by 0.005,
        // which is under 0.01, so translation is held fixed.
        if (std::fabs(m_upperTranslation - m_lowerTranslation) < kEqualTranslationLimits) {
            m_limitState = e_equalLimits;
        } else if (translation <= m_lowerTranslation) {
            // The limit impulse is kept while the joint stays at the same limit, so warm starting
            // continues. It is reset only on arriving at a limit.
            if (m_limitState != e_atLowerLimit) {
                m_limitState = e_atLowerLimit;
                m_impulse.z = 0.0f;
            }
        } else if (translation >= m_upperTranslation) {
            if (m_limitState != e_atUpperLimit) {
                m_limitState = e_atUpperLimit;
                m_impulse.z = 0.0f;
            }
        } else {
            m_limitState = e_inactiveLimit;
            m_impulse.z = 0.0f;
        }
    } else {
        m_limitState = e_inactiveLimit;
        m_impulse.z = 0.0f;
    }

    // A disabled motor keeps no impulse, so warm starting adds nothing along the axis for it.
    if (!m_enableMotor) m_motorImpulse = 0.0f;

    if (data.step->warmStarting) {
        m_impulse.x *= data.step->dtRatio;
        m_impulse.y *= data.step->dtRatio;
        m_impulse.z *= data.step->dtRatio;
        m_motorImpulse *= data.step->dtRatio;
        // Motor and limit impulses share the axis direction, so they are applied as one sum.
        float f = m_motorImpulse + m_impulse.z;
        b2Vec2 P = m_impulse.x * m_perp + f * m_axis;
        float LA = m_impulse.x * m_s1 + m_impulse.y + f * m_a1;
        float LB = m_impulse.x * m_s2 + m_impulse.y + f * m_a2;
        vA -= mA * P;
        wA -= iA * LA;
        vB += mB * P;
        wB += iB * LB;
    } else {
        m_impulse = b2Vec3();
        m_motorImpulse = 0.0f;
    }

    m_b.WriteVelocities(data, {vA, wA, vB, wB});
}

void b2PrismaticJoint::SolveVelocityConstraints(const b2SolverContext& data) {
    // Named references rather than a structured binding: the lambda below captures them.
    b2PairVelocities velocities = m_b.ReadVelocities(data);
    b2Vec2& vA = velocities.vA;
    float& wA = velocities.wA;
    b2Vec2& vB = velocities.vB;
    float& wB = velocities.wB;
    float mA = m_b.invMassA, mB = m_b.invMassB, iA = m_b.invIA, iB = m_b.invIB;
    auto apply = [&](const b2Vec2& P, float LA, float LB) {
        vA -= mA * P;
        wA -= iA * LA;
        vB += mB * P;
        wB += iB * LB;
    };

    // With equal limits the limit row already fixes translation, so the motor is skipped.
    if (m_enableMotor && m_limitState != e_equalLimits) {
        float Cdot = b2Dot(m_axis, vB - vA) + m_a2 * wB - m_a1 * wA;
        float impulse = m_motorMass * (m_motorSpeed - Cdot);
        float oldImpulse = m_motorImpulse;
        float maxImpulse = data.step->dt * m_maxMotorForce;
        // The accumulated motor impulse stays within dt * maxMotorForce. For example, 1/60 * 120
        // gives 2.
        m_motorImpulse = b2Clamp(m_motorImpulse + impulse, -maxImpulse, maxImpulse);
        impulse = m_motorImpulse - oldImpulse;
        apply(impulse * m_axis, impulse * m_a1, impulse * m_a2);
    }

    b2Vec2 Cdot1(b2Dot(m_perp, vB - vA) + m_s2 * wB - m_s1 * wA, wB - wA);

    if (m_enableLimit && m_limitState != e_inactiveLimit) {
        float Cdot2 = b2Dot(m_axis, vB - vA) + m_a2 * wB - m_a1 * wA;
        b2Vec3 f1 = m_impulse;
        // All three rows are solved together at the shared mass.
        b2Vec3 df = m_K.Solve33(-b2Vec3(Cdot1.x, Cdot1.y, Cdot2));
        m_impulse = m_impulse + df;
        if (m_limitState == e_atLowerLimit) {
            // At the lower limit the total limit impulse may only push apart (>= 0), and at the
            // upper limit it may only pull (<= 0). Equal limits stay unclamped.
            m_impulse.z = b2MaxT(m_impulse.z, 0.0f);
        } else if (m_limitState == e_atUpperLimit) {
            m_impulse.z = b2MinT(m_impulse.z, 0.0f);
        }
        // The limit clamped: solve the other two again with the clamped limit impulse.
        b2Vec2 b = -Cdot1 - (m_impulse.z - f1.z) * b2Vec2(m_K.ez.x, m_K.ez.y);
        // Solve22 uses the top-left 2x2 of K. Adding the old x and y turns the solved totals back
        // into accumulated impulses.
        b2Vec2 f2r = m_K.Solve22(b) + b2Vec2(f1.x, f1.y);
        m_impulse.x = f2r.x;
        m_impulse.y = f2r.y;
        df = b2Vec3(m_impulse.x - f1.x, m_impulse.y - f1.y, m_impulse.z - f1.z);
        apply(df.x * m_perp + df.z * m_axis, df.x * m_s1 + df.y + df.z * m_a1,
              df.x * m_s2 + df.y + df.z * m_a2);
    } else {
        // With no active limit only the perpendicular and angle rows are solved, so the axis stays
        // free.
        b2Vec2 df = m_K.Solve22(-Cdot1);
        m_impulse.x += df.x;
        m_impulse.y += df.y;
        apply(df.x * m_perp, df.x * m_s1 + df.y, df.x * m_s2 + df.y);
    }

    m_b.WriteVelocities(data, {vA, wA, vB, wB});
}

bool b2PrismaticJoint::SolvePositionConstraints(const b2SolverContext& data) {
    auto [cA, aA, cB, aB] = m_b.ReadPositions(data);
    b2Rot qA(aA), qB(aB);
    float mA = m_b.invMassA, mB = m_b.invMassB, iA = m_b.invIA, iB = m_b.invIB;

    b2Vec2 rA = b2Mul(qA, m_localAnchorA - m_b.localCenterA);
    b2Vec2 rB = b2Mul(qB, m_localAnchorB - m_b.localCenterB);
    // Everything is recomputed from the current positions, because earlier position iterations
    // have moved the bodies.
    b2Vec2 d = cB + rB - cA - rA;
    b2Vec2 axis = b2Mul(qA, m_localXAxisA);
    float a1 = b2Cross(d + rA, axis), a2 = b2Cross(rB, axis);
    b2Vec2 perp = b2Mul(qA, m_localYAxisA);
    float s1 = b2Cross(d + rA, perp), s2 = b2Cross(rB, perp);

    // The perpendicular offset and the angle away from the reference angle; both must reach zero.
    b2Vec2 C1(b2Dot(perp, d), aB - aA - m_referenceAngle);
    float linearError = std::fabs(C1.x);
    float angularError = std::fabs(C1.y);
    bool active = false;
    float C2 = 0.0f;
    if (m_enableLimit) {
        float translation = b2Dot(axis, d);
        if (std::fabs(m_upperTranslation - m_lowerTranslation) < kEqualTranslationLimits) {
            // Held at the limits, not at translation 0 (which would drag the body off them).
            C2 = b2Clamp(translation - m_lowerTranslation, -b2_maxLinearCorrection, b2_maxLinearCorrection);
            linearError = b2MaxT(linearError, std::fabs(translation - m_lowerTranslation));
            active = true;
        } else if (translation <= m_lowerTranslation) {
            // b2_linearSlop is added before clamping to at most 0. A translation less than one
            // slop below the lower limit gives a positive sum that clamps to 0, so no push. Deeper
            // ones are corrected by at most b2_maxLinearCorrection per call.
            C2 = b2Clamp(translation - m_lowerTranslation + b2_linearSlop, -b2_maxLinearCorrection, 0.0f);
            linearError = b2MaxT(linearError, m_lowerTranslation - translation);
            active = true;
        } else if (translation >= m_upperTranslation) {
            // The mirror case at the upper limit: C2 is clamped to be at least 0, and the slop is
            // subtracted.
            C2 = b2Clamp(translation - m_upperTranslation - b2_linearSlop, 0.0f, b2_maxLinearCorrection);
            linearError = b2MaxT(linearError, translation - m_upperTranslation);
            active = true;
        }
    }

    b2Mat33 K = PrismaticMass(m_b, s1, s2, a1, a2);
    b2Vec3 impulse;
    if (active) {
        impulse = K.Solve33(-b2Vec3(C1.x, C1.y, C2));
    } else {
        // Without a limit the axial row is left out and its impulse is 0.
        b2Vec2 solved = K.Solve22(-C1);
        impulse = b2Vec3(solved.x, solved.y, 0.0f);
    }

    b2Vec2 P = impulse.x * perp + impulse.z * axis;
    float LA = impulse.x * s1 + impulse.y + impulse.z * a1;
    float LB = impulse.x * s2 + impulse.y + impulse.z * a2;
    cA -= mA * P;
    aA -= iA * LA;
    cB += mB * P;
    aB += iB * LB;

    m_b.WritePositions(data, {cA, aA, cB, aB});
    // Converged only when the perpendicular or limit error and the angle error are both within
    // slop.
    return linearError <= b2_linearSlop && angularError <= b2_angularSlop;
}

void b2PrismaticJoint::Dump() {
    DumpHead("b2PrismaticJointDef");
    DumpVector("localAnchorA", m_localAnchorA);
    DumpVector("localAnchorB", m_localAnchorB);
    DumpVector("localAxisA", m_localXAxisA);
    DumpFloat("referenceAngle", m_referenceAngle);
    DumpBool("enableLimit", m_enableLimit);
    DumpFloat("lowerTranslation", m_lowerTranslation);
    DumpFloat("upperTranslation", m_upperTranslation);
    DumpBool("enableMotor", m_enableMotor);
    DumpFloat("motorSpeed", m_motorSpeed);
    DumpFloat("maxMotorForce", m_maxMotorForce);
    DumpTail();
}

} // namespace QEL
