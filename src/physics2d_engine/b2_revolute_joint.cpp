/*
 * Implements a pin joint that holds one anchor on each of two bodies at the same world point, with
 * an optional limit on their relative angle and a motor whose torque is capped. Each step the
 * solver first calls InitVelocityConstraints. It loads solver indices and inverse masses into m_b,
 * caches the anchor arms, the 3x3 effective mass and the limit state, and applies the warm-start
 * impulses. SolveVelocityConstraints then runs repeatedly on those cached values, and
 * SolvePositionConstraints corrects drift from the current positions. The accumulated impulses
 * m_impulse (point x and y, limit z) and m_motorImpulse carry over between steps and are reported
 * as reaction force and torque.
 */
#include "physics2d_engine/b2_revolute_joint.h"

#include "physics2d_engine/b2_body.h"
#include "physics2d_engine/b2_island.h"

#include <cmath>
#include <cstdio>

namespace QEL {

// Closer limits than this are held as one angle.
constexpr float kEqualAngleLimits = 0.06981318f;

// Both local anchors come from one world point, so the joint starts with no point error. The
// reference angle makes GetJointAngle read zero in the current pose, e.g. A at 0.2 rad and B at
// 0.5 rad give 0.3.
void b2RevoluteJointDef::Initialize(b2Body* bA, b2Body* bB, const b2Vec2& anchor) {
    bodyA = bA;
    bodyB = bB;
    localAnchorA = bA->GetLocalPoint(anchor);
    localAnchorB = bB->GetLocalPoint(anchor);
    referenceAngle = bB->GetAngle() - bA->GetAngle();
}

b2RevoluteJoint::b2RevoluteJoint(const b2RevoluteJointDef* def)
    : b2Joint(def), m_localAnchorA(def->localAnchorA), m_localAnchorB(def->localAnchorB),
      m_enableMotor(def->enableMotor), m_maxMotorTorque(def->maxMotorTorque), m_motorSpeed(def->motorSpeed),
      m_enableLimit(def->enableLimit), m_referenceAngle(def->referenceAngle), m_lowerAngle(def->lowerAngle),
      m_upperAngle(def->upperAngle) {}

b2Vec2 b2RevoluteJoint::GetAnchorA() const {
    return m_bodyA->GetWorldPoint(m_localAnchorA);
}

b2Vec2 b2RevoluteJoint::GetAnchorB() const {
    return m_bodyB->GetWorldPoint(m_localAnchorB);
}

// No wrapping is applied, so the value follows the bodies' stored angles as they are.
float b2RevoluteJoint::GetJointAngle() const {
    return m_bodyB->GetAngle() - m_bodyA->GetAngle() - m_referenceAngle;
}

void b2RevoluteJoint::WakeBodies() {
    WakeBody(m_bodyA);
    WakeBody(m_bodyB);
}

// The accumulated limit impulse is cleared so that an old angular push is not warm started under
// the new setting.
void b2RevoluteJoint::EnableLimit(bool flag) {
    if (flag == m_enableLimit) return;
    WakeBodies();
    m_enableLimit = flag;
    m_impulse.z = 0.0f;
}

// Values are compared exactly; any change wakes both bodies and drops the limit impulse, as
// EnableLimit does.
void b2RevoluteJoint::SetLimits(float lower, float upper) {
    if (lower == m_lowerAngle && upper == m_upperAngle) return;
    WakeBodies();
    m_impulse.z = 0.0f;
    m_lowerAngle = lower;
    m_upperAngle = upper;
}

void b2RevoluteJoint::EnableMotor(bool flag) {
    if (flag == m_enableMotor) return;
    WakeBodies();
    m_enableMotor = flag;
}

void b2RevoluteJoint::SetMotorSpeed(float speed) {
    if (speed == m_motorSpeed) return;
    WakeBodies();
    m_motorSpeed = speed;
}

// The new cap takes effect at the next clamp in SolveVelocityConstraints; the accumulated motor
// impulse is left as it is until then.
void b2RevoluteJoint::SetMaxMotorTorque(float torque) {
    if (torque == m_maxMotorTorque) return;
    WakeBodies();
    m_maxMotorTorque = torque;
}

void b2RevoluteJoint::InitVelocityConstraints(const b2SolverContext& data) {
    // Must come first: every later read of indices, local centres and inverse masses goes through
    // m_b.
    LoadSolverBodies(data, m_b);

    float aA = data.positions[m_b.indexA].a;
    float aB = data.positions[m_b.indexB].a;
    auto [vA, wA, vB, wB] = m_b.ReadVelocities(data);
    b2Rot qA(aA), qB(aB);

    // Arms run from each body's centre of mass to its anchor, rotated into world orientation.
    m_rA = b2Mul(qA, m_localAnchorA - m_b.localCenterA);
    m_rB = b2Mul(qB, m_localAnchorB - m_b.localCenterB);

    float mA = m_b.invMassA, mB = m_b.invMassB, iA = m_b.invIA, iB = m_b.invIB;
    // True only when neither body can rotate; the motor and the limit would then have nothing to
    // act on.
    bool fixedRotation = (iA + iB == 0.0f);

    // m_mass is the symmetric effective mass for the two point rows (x, y) and the angle row,
    // built from both inverse masses and inertias.
    m_mass.ex.x = mA + mB + m_rA.y * m_rA.y * iA + m_rB.y * m_rB.y * iB;
    m_mass.ey.x = -m_rA.y * m_rA.x * iA - m_rB.y * m_rB.x * iB;
    m_mass.ez.x = -m_rA.y * iA - m_rB.y * iB;
    m_mass.ex.y = m_mass.ey.x;
    m_mass.ey.y = mA + mB + m_rA.x * m_rA.x * iA + m_rB.x * m_rB.x * iB;
    m_mass.ez.y = m_rA.x * iA + m_rB.x * iB;
    m_mass.ex.z = m_mass.ez.x;
    m_mass.ey.z = m_mass.ez.y;
    m_mass.ez.z = iA + iB;
    // Determinant of the upper-left 2x2 point block. If it is zero, m_invDet22 stays 0, so
    // SolvePointVelocity produces zero impulse instead of dividing by zero.
    m_invDet22 = m_mass.ex.x * m_mass.ey.y - m_mass.ey.x * m_mass.ex.y;
    if (m_invDet22 != 0.0f) m_invDet22 = 1.0f / m_invDet22;

    // Inverse of the combined inverse inertia; it stays 0 when neither body rotates.
    m_motorMass = iA + iB;
    if (m_motorMass > 0.0f) m_motorMass = 1.0f / m_motorMass;

    // Keeps an off or useless motor from being warm started.
    if (!m_enableMotor || fixedRotation) m_motorImpulse = 0.0f;

    if (m_enableLimit && !fixedRotation) {
        float jointAngle = aB - aA - m_referenceAngle;
        // Limits closer together than kEqualAngleLimits lock the angle in both directions.
        if (std::fabs(m_upperAngle - m_lowerAngle) < kEqualAngleLimits) {
            m_limitState = e_equalLimits;
        } else if (jointAngle <= m_lowerAngle) {
            // The limit impulse is reset only when entering a new limit state, so a limit held
            // across steps keeps warm starting. E.g. an angle of -0.5 with lower -0.4 gives
            // e_atLowerLimit.
            if (m_limitState != e_atLowerLimit) m_impulse.z = 0.0f;
            m_limitState = e_atLowerLimit;
        } else if (jointAngle >= m_upperAngle) {
            if (m_limitState != e_atUpperLimit) m_impulse.z = 0.0f;
            m_limitState = e_atUpperLimit;
        } else {
            m_limitState = e_inactiveLimit;
            // Strictly inside the range, the limit applies no impulse.
            m_impulse.z = 0.0f;
        }
    } else {
        m_limitState = e_inactiveLimit;
    }

    if (data.step->warmStarting) {
        // The previous step's accumulated impulses are scaled by dtRatio and applied at once, so
        // the iterations start near the last solution.
        m_impulse.x *= data.step->dtRatio;
        m_impulse.y *= data.step->dtRatio;
        m_impulse.z *= data.step->dtRatio;
        m_motorImpulse *= data.step->dtRatio;
        b2Vec2 P(m_impulse.x, m_impulse.y);
        vA -= mA * P;
        // The angular change combines the point impulse's torque, the motor impulse and the limit
        // impulse; body A receives the opposite sign.
        wA -= iA * (b2Cross(m_rA, P) + m_motorImpulse + m_impulse.z);
        vB += mB * P;
        wB += iB * (b2Cross(m_rB, P) + m_motorImpulse + m_impulse.z);
    } else {
        // Without warm starting, every accumulator restarts from zero.
        m_impulse = b2Vec3();
        m_motorImpulse = 0.0f;
    }

    m_b.WriteVelocities(data, {vA, wA, vB, wB});
}

inline void b2RevoluteJoint::SolvePointVelocity(b2Vec2& vA, float& wA, b2Vec2& vB, float& wB) {
    // Relative velocity of the two anchor points, which the point constraint drives to zero.
    b2Vec2 Cdot = vB + b2Cross(wB, m_rB) - vA - b2Cross(wA, m_rA);
    b2Vec2 b = -Cdot;
    // Cramer's rule on the 2x2 block using the cached inverse determinant: (ey.y*bx - ey.x*by,
    // ex.x*by - ex.y*bx) times m_invDet22.
    b2Vec2 impulse(m_invDet22 * (m_mass.ey.y * b.x - m_mass.ey.x * b.y),
                   m_invDet22 * (m_mass.ex.x * b.y - m_mass.ex.y * b.x));
    m_impulse.x += impulse.x;
    m_impulse.y += impulse.y;
    m_b.ApplyImpulse(m_rA, m_rB, impulse, vA, wA, vB, wB);
}

void b2RevoluteJoint::SolveVelocityConstraints(const b2SolverContext& data) {
    auto [vA, wA, vB, wB] = m_b.ReadVelocities(data);
    if (!m_enableMotor && !m_enableLimit) {
        // A plain hinge, the common case, apart from the motor and limit paths: kept short, it
        // stays in registers.
        SolvePointVelocity(vA, wA, vB, wB);
        m_b.WriteVelocities(data, {vA, wA, vB, wB});
        return;
    }
    float mA = m_b.invMassA, mB = m_b.invMassB, iA = m_b.invIA, iB = m_b.invIB;
    bool fixedRotation = (iA + iB == 0.0f);

    // The motor is skipped under equal limits, where the locked angle would oppose it.
    if (m_enableMotor && m_limitState != e_equalLimits && !fixedRotation) {
        float Cdot = wB - wA - m_motorSpeed;
        float impulse = -m_motorMass * Cdot;
        float oldImpulse = m_motorImpulse;
        // The accumulated impulse is clamped, not the increment. E.g. dt 1/60 and a torque cap of
        // 60 give a cap of 1; accumulated 0.8 plus 0.5 clamps to 1, so only 0.2 is applied.
        float maxImpulse = data.step->dt * m_maxMotorTorque;
        m_motorImpulse = b2Clamp(oldImpulse + impulse, -maxImpulse, maxImpulse);
        impulse = m_motorImpulse - oldImpulse;
        wA -= iA * impulse;
        wB += iB * impulse;
    }

    if (m_enableLimit && m_limitState != e_inactiveLimit && !fixedRotation) {
        b2Vec2 Cdot1 = vB + b2Cross(wB, m_rB) - vA - b2Cross(wA, m_rA);
        float Cdot2 = wB - wA;
        // Solves the point and angle rows together with the full 3x3 mass.
        b2Vec3 impulse = -m_mass.Solve33(b2Vec3(Cdot1.x, Cdot1.y, Cdot2));
        if (m_limitState == e_equalLimits) {
            // Under equal limits all three parts accumulate freely, so the angle is held in both
            // directions.
            m_impulse = m_impulse + impulse;
        } else {
            float newImpulse = m_impulse.z + impulse.z;
            // At the lower limit the accumulated z must stay at or above zero; at the upper limit
            // it must stay at or below zero.
            bool crossing = m_limitState == e_atLowerLimit ? newImpulse < 0.0f : newImpulse > 0.0f;
            if (crossing) {
                // The limit may only push: solve the point constraint alone and let go of the limit.
                b2Vec2 rhs = -Cdot1 + m_impulse.z * b2Vec2(m_mass.ez.x, m_mass.ez.y);
                // The rhs adds back the share the old limit impulse had on the point rows, so the
                // 2x2 solve compensates for withdrawing it.
                b2Vec2 reduced = m_mass.Solve22(rhs);
                // Applying -m_impulse.z removes the whole accumulated limit impulse, which matches
                // setting it to zero below.
                impulse = b2Vec3(reduced.x, reduced.y, -m_impulse.z);
                m_impulse.x += reduced.x;
                m_impulse.y += reduced.y;
                m_impulse.z = 0.0f;
            } else {
                m_impulse = m_impulse + impulse;
            }
        }
        b2Vec2 P(impulse.x, impulse.y);
        vA -= mA * P;
        wA -= iA * (b2Cross(m_rA, P) + impulse.z);
        vB += mB * P;
        wB += iB * (b2Cross(m_rB, P) + impulse.z);
    } else {
        // With the limit inactive, only the point constraint is solved.
        SolvePointVelocity(vA, wA, vB, wB);
    }

    m_b.WriteVelocities(data, {vA, wA, vB, wB});
}

bool b2RevoluteJoint::SolvePositionConstraints(const b2SolverContext& data) {
    // Corrects positions directly, angle first and then the point, with arms rebuilt from the
    // corrected angles. It returns true once both errors are within slop.
    auto [cA, aA, cB, aB] = m_b.ReadPositions(data);
    float mA = m_b.invMassA, mB = m_b.invMassB, iA = m_b.invIA, iB = m_b.invIB;
    float angularError = 0.0f;
    bool fixedRotation = (iA + iB == 0.0f);

    if (m_enableLimit && m_limitState != e_inactiveLimit && !fixedRotation) {
        float angle = aB - aA - m_referenceAngle;
        float C = 0.0f;
        if (m_limitState == e_equalLimits) {
            // Equal limits correct in both directions, each pass capped at
            // b2_maxAngularCorrection.
            C = b2Clamp(angle - m_lowerAngle, -b2_maxAngularCorrection, b2_maxAngularCorrection);
            angularError = std::fabs(C);
        } else if (m_limitState == e_atLowerLimit) {
            C = angle - m_lowerAngle;
            angularError = -C;
            // Adding slop leaves a small overshoot uncorrected, and the clamp keeps C at or below
            // zero so the correction only pushes up. E.g. angle -0.5 with lower -0.4 gives an
            // error of 0.1.
            C = b2Clamp(C + b2_angularSlop, -b2_maxAngularCorrection, 0.0f);
        } else {
            C = angle - m_upperAngle;
            angularError = C;
            C = b2Clamp(C - b2_angularSlop, 0.0f, b2_maxAngularCorrection);
        }
        // m_motorMass is 1/(iA+iB), so the update below changes aB - aA by exactly -C.
        float limitImpulse = -m_motorMass * C;
        aA -= iA * limitImpulse;
        aB += iB * limitImpulse;
    }

    b2Rot qA(aA), qB(aB);
    b2Vec2 rA = b2Mul(qA, m_localAnchorA - m_b.localCenterA);
    b2Vec2 rB = b2Mul(qB, m_localAnchorB - m_b.localCenterB);
    b2Vec2 C = cB + rB - cA - rA;
    float positionError = C.Length();

    // K is rebuilt from the current arms, not taken from the cached m_mass.
    b2Mat22 K;
    K.ex.x = mA + mB + iA * rA.y * rA.y + iB * rB.y * rB.y;
    K.ex.y = -iA * rA.x * rA.y - iB * rB.x * rB.y;
    K.ey.x = K.ex.y;
    K.ey.y = mA + mB + iA * rA.x * rA.x + iB * rB.x * rB.x;
    b2Vec2 impulse = -K.Solve(C);
    m_b.ApplyImpulse(rA, rB, impulse, cA, aA, cB, aB);

    m_b.WritePositions(data, {cA, aA, cB, aB});
    return positionError <= b2_linearSlop && angularError <= b2_angularSlop;
}

// Writes the settings a b2RevoluteJointDef needs, not the solver's accumulated impulses.
void b2RevoluteJoint::Dump() {
    DumpHead("b2RevoluteJointDef");
    DumpVector("localAnchorA", m_localAnchorA);
    DumpVector("localAnchorB", m_localAnchorB);
    DumpFloat("referenceAngle", m_referenceAngle);
    DumpBool("enableLimit", m_enableLimit);
    DumpFloat("lowerAngle", m_lowerAngle);
    DumpFloat("upperAngle", m_upperAngle);
    DumpBool("enableMotor", m_enableMotor);
    DumpFloat("motorSpeed", m_motorSpeed);
    DumpFloat("maxMotorTorque", m_maxMotorTorque);
    DumpTail();
}

} // namespace QEL
