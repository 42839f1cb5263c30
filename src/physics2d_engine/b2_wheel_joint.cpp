/*
 * Keeps body B's anchor on a line through body A's anchor, along an axis fixed in A, while B stays
 * free to turn. It adds an optional damped spring along the axis and an optional motor on the
 * relative spin whose torque is limited. InitVelocityConstraints must run first in each step. It
 * rotates the local axes into world axes m_ax and m_ay, computes the lever terms, the effective
 * masses and the spring's gamma and bias, and warm-starts from the three accumulated impulses.
 * SolveVelocityConstraints applies the spring, the motor and then the line constraint, in that
 * order, from those cached values. SolvePositionConstraints corrects only the offset across the
 * line.
 */
#include "physics2d_engine/b2_wheel_joint.h"

#include "physics2d_engine/b2_body.h"
#include "physics2d_engine/b2_island.h"

#include <cmath>

namespace QEL {

// Both anchors come from the same world point. The world axis is turned into A's frame by the
// inverse of A's rotation, so it stays fixed to A as A turns.
void b2WheelJointDef::Initialize(b2Body* bA, b2Body* bB, const b2Vec2& anchor, const b2Vec2& axis) {
    bodyA = bA;
    bodyB = bB;
    localAnchorA = bA->GetLocalPoint(anchor);
    localAnchorB = bB->GetLocalPoint(anchor);
    localAxisA = b2MulT(bA->GetTransform().q, axis);
}

// The perpendicular axis is the given axis turned 90 degrees counter-clockwise: (x, y) becomes
// (-y, x), so (1, 0) gives (0, 1). Its length follows the given axis.
b2WheelJoint::b2WheelJoint(const b2WheelJointDef* def)
    : b2Joint(def), m_frequencyHz(def->frequencyHz), m_dampingRatio(def->dampingRatio),
      m_localAnchorA(def->localAnchorA), m_localAnchorB(def->localAnchorB), m_localXAxisA(def->localAxisA),
      m_localYAxisA(-def->localAxisA.y, def->localAxisA.x), m_maxMotorTorque(def->maxMotorTorque),
      m_motorSpeed(def->motorSpeed), m_enableMotor(def->enableMotor) {}

b2Vec2 b2WheelJoint::GetAnchorA() const {
    return m_bodyA->GetWorldPoint(m_localAnchorA);
}

b2Vec2 b2WheelJoint::GetAnchorB() const {
    return m_bodyB->GetWorldPoint(m_localAnchorB);
}

void b2WheelJoint::WakeBodies() {
    WakeBody(m_bodyA);
    WakeBody(m_bodyB);
}

// The motor setters return early when the value is unchanged, so setting the same value never
// wakes sleeping bodies.
void b2WheelJoint::EnableMotor(bool flag) {
    if (flag == m_enableMotor) return;
    WakeBodies();
    m_enableMotor = flag;
}

void b2WheelJoint::SetMotorSpeed(float speed) {
    if (speed == m_motorSpeed) return;
    WakeBodies();
    m_motorSpeed = speed;
}

void b2WheelJoint::SetMaxMotorTorque(float torque) {
    if (torque == m_maxMotorTorque) return;
    WakeBodies();
    m_maxMotorTorque = torque;
}

void b2WheelJoint::InitVelocityConstraints(const b2SolverContext& data) {
    LoadSolverBodies(data, m_b);
    float mA = m_b.invMassA, mB = m_b.invMassB, iA = m_b.invIA, iB = m_b.invIB;
    auto [cA, aA, cB, aB] = m_b.ReadPositions(data);
    auto [vA, wA, vB, wB] = m_b.ReadVelocities(data);
    b2Rot qA(aA), qB(aB);

    b2Vec2 rA = b2Mul(qA, m_localAnchorA - m_b.localCenterA);
    b2Vec2 rB = b2Mul(qB, m_localAnchorB - m_b.localCenterB);
    // d is the gap between the two anchors, and d + rA runs from A's centre to B's anchor. That
    // makes d + rA A's lever arm for impulses along either axis.
    b2Vec2 d = cB + rB - cA - rA;

    m_ay = b2Mul(qA, m_localYAxisA);
    m_sAy = b2Cross(d + rA, m_ay);
    m_sBy = b2Cross(rB, m_ay);
    // This is the inverse effective mass across the line. For example, with A static (mA = iA =
    // 0), mB = 1 and m_sBy = 0, it is 1 and m_mass becomes 1. When it is zero, m_mass stays zero
    // and the line impulse is zero.
    m_mass = mA + mB + iA * m_sAy * m_sAy + iB * m_sBy * m_sBy;
    if (m_mass > 0.0f) m_mass = 1.0f / m_mass;

    m_springMass = 0.0f;
    m_bias = 0.0f;
    m_gamma = 0.0f;
    // The spring works along m_ax, and C is the anchor gap measured along that axis. The mass,
    // gamma and bias are then set up with the same soft-constraint formulas as the weld joint's
    // angular spring.
    if (m_frequencyHz > 0.0f) {
        m_ax = b2Mul(qA, m_localXAxisA);
        m_sAx = b2Cross(d + rA, m_ax);
        m_sBx = b2Cross(rB, m_ax);
        float invMass = mA + mB + iA * m_sAx * m_sAx + iB * m_sBx * m_sBx;
        if (invMass > 0.0f) {
            m_springMass = 1.0f / invMass;
            float C = b2Dot(d, m_ax);
            float omega = 2.0f * b2_pi * m_frequencyHz;
            float damp = 2.0f * m_springMass * m_dampingRatio * omega;
            float k = m_springMass * omega * omega;
            float h = data.step->dt;
            m_gamma = h * (damp + h * k);
            if (m_gamma > 0.0f) m_gamma = 1.0f / m_gamma;
            m_bias = C * h * k * m_gamma;
            // The stored spring mass includes gamma, so every iteration's impulse is softened by
            // the accumulated spring impulse.
            m_springMass = invMass + m_gamma;
            if (m_springMass > 0.0f) m_springMass = 1.0f / m_springMass;
        }
    } else {
        // Without a spring, m_springMass stays zero, so the spring block in
        // SolveVelocityConstraints produces a zero impulse every iteration.
        m_springImpulse = 0.0f;
    }

    if (m_enableMotor) {
        // The motor only acts on relative spin, so its effective mass is 1/(iA+iB). It stays zero
        // when neither body can rotate.
        m_motorMass = iA + iB;
        if (m_motorMass > 0.0f) m_motorMass = 1.0f / m_motorMass;
    } else {
        m_motorMass = 0.0f;
        m_motorImpulse = 0.0f;
    }

    if (data.step->warmStarting) {
        m_impulse *= data.step->dtRatio;
        m_springImpulse *= data.step->dtRatio;
        m_motorImpulse *= data.step->dtRatio;
        // Warm starting replays all three accumulated impulses at once. The line and spring
        // impulses act along their axes with their lever terms, and the motor impulse is a pure
        // torque.
        b2Vec2 P = m_impulse * m_ay + m_springImpulse * m_ax;
        float LA = m_impulse * m_sAy + m_springImpulse * m_sAx + m_motorImpulse;
        float LB = m_impulse * m_sBy + m_springImpulse * m_sBx + m_motorImpulse;
        vA -= mA * P;
        wA -= iA * LA;
        vB += mB * P;
        wB += iB * LB;
    } else {
        m_impulse = 0.0f;
        m_springImpulse = 0.0f;
        m_motorImpulse = 0.0f;
    }

    m_b.WriteVelocities(data, {vA, wA, vB, wB});
}

void b2WheelJoint::SolveVelocityConstraints(const b2SolverContext& data) {
    float mA = m_b.invMassA, mB = m_b.invMassB, iA = m_b.invIA, iB = m_b.invIB;
    auto [vA, wA, vB, wB] = m_b.ReadVelocities(data);

    {
        // The spring row goes first, and the line row goes last, so the line constraint sees every
        // earlier change and is the one best kept.
        float Cdot = b2Dot(m_ax, vB - vA) + m_sBx * wB - m_sAx * wA;
        float impulse = -m_springMass * (Cdot + m_bias + m_gamma * m_springImpulse);
        m_springImpulse += impulse;
        b2Vec2 P = impulse * m_ax;
        vA -= mA * P;
        wA -= iA * impulse * m_sAx;
        vB += mB * P;
        wB += iB * impulse * m_sBx;
    }
    {
        float Cdot = wB - wA - m_motorSpeed;
        float impulse = -m_motorMass * Cdot;
        float oldImpulse = m_motorImpulse;
        // The accumulated motor impulse is clamped to plus or minus dt times the maximum torque.
        // For example, at dt = 1/60 and a maximum torque of 60, it stays within plus or minus 1,
        // and only the change from the old total is applied.
        float maxImpulse = data.step->dt * m_maxMotorTorque;
        m_motorImpulse = b2Clamp(m_motorImpulse + impulse, -maxImpulse, maxImpulse);
        impulse = m_motorImpulse - oldImpulse;
        wA -= iA * impulse;
        wB += iB * impulse;
    }
    {
        float Cdot = b2Dot(m_ay, vB - vA) + m_sBy * wB - m_sAy * wA;
        float impulse = -m_mass * Cdot;
        m_impulse += impulse;
        b2Vec2 P = impulse * m_ay;
        vA -= mA * P;
        wA -= iA * impulse * m_sAy;
        vB += mB * P;
        wB += iB * impulse * m_sBy;
    }

    m_b.WriteVelocities(data, {vA, wA, vB, wB});
}

bool b2WheelJoint::SolvePositionConstraints(const b2SolverContext& data) {
    float mA = m_b.invMassA, mB = m_b.invMassB, iA = m_b.invIA, iB = m_b.invIB;
    auto [cA, aA, cB, aB] = m_b.ReadPositions(data);
    b2Rot qA(aA), qB(aB);

    b2Vec2 rA = b2Mul(qA, m_localAnchorA - m_b.localCenterA);
    b2Vec2 rB = b2Mul(qB, m_localAnchorB - m_b.localCenterB);
    b2Vec2 d = (cB - cA) + rB - rA;
    b2Vec2 ay = b2Mul(qA, m_localYAxisA);
    float sAy = b2Cross(d + rA, ay);
    float sBy = b2Cross(rB, ay);
    // C is the anchor gap across the line, and it is the only error this pass corrects. The spring
    // axis and the rotation are left to the velocity solve.
    float C = b2Dot(d, ay);
    // The effective mass of the last velocity pass.
    float k = mA + mB + iA * m_sAy * m_sAy + iB * m_sBy * m_sBy;
    // The impulse -C/k moves the bodies toward the line; a zero k leaves them in place.
    float impulse = k != 0.0f ? -C / k : 0.0f;
    b2Vec2 P = impulse * ay;
    cA -= mA * P;
    aA -= iA * impulse * sAy;
    cB += mB * P;
    aB += iB * impulse * sBy;

    m_b.WritePositions(data, {cA, aA, cB, aB});
    // Success means the gap across the line is within b2_linearSlop.
    return std::fabs(C) <= b2_linearSlop;
}

void b2WheelJoint::Dump() {
    DumpHead("b2WheelJointDef");
    DumpVector("localAnchorA", m_localAnchorA);
    DumpVector("localAnchorB", m_localAnchorB);
    DumpVector("localAxisA", m_localXAxisA);
    DumpBool("enableMotor", m_enableMotor);
    DumpFloat("motorSpeed", m_motorSpeed);
    DumpFloat("maxMotorTorque", m_maxMotorTorque);
    DumpFloat("frequencyHz", m_frequencyHz);
    DumpFloat("dampingRatio", m_dampingRatio);
    DumpTail();
}

} // namespace QEL
