/*
 * Implements the top-down friction joint and the bounded-velocity helpers it shares with other
 * velocity-only joints. InitVelocityConstraints fills m_c with the anchor arms, the 2x2 point
 * mass, the scalar angular mass and the limits, then warm starts. Each call to
 * SolveVelocityConstraints runs one bounded iteration with the step's dt. In the friction joint
 * both biases stay zero, because m_c is value-initialised and this file never sets them.
 */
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

// K maps an impulse at the anchors to the change in their relative velocity, and the function
// returns its inverse as the effective mass.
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
    // A sum that is not positive is returned as it is, so two bodies without rotational inertia
    // get an angular mass of 0 and no angular impulse.
    return mass > 0.0f ? 1.0f / mass : mass;
}

void b2WarmStartBounded(const b2JointSolverBodies& b, const b2BoundedVelocity& c, const b2StepInfo& step,
                        b2Vec2& linearImpulse, float& angularImpulse, b2PairVelocities& v) {
    if (!step.warmStarting) {
        linearImpulse.SetZero();
        angularImpulse = 0.0f;
        return;
    }
    // Scales both accumulated impulses to this step's dt before applying them.
    linearImpulse *= step.dtRatio;
    angularImpulse *= step.dtRatio;
    const b2Vec2& P = linearImpulse;
    v.vA -= b.invMassA * P;
    // The angular impulse acts on the two bodies with opposite signs, and so does the linear
    // impulse's torque.
    v.wA -= b.invIA * (b2Cross(c.rA, P) + angularImpulse);
    v.vB += b.invMassB * P;
    v.wB += b.invIB * (b2Cross(c.rB, P) + angularImpulse);
}

void b2SolveBounded(const b2JointSolverBodies& b, const b2BoundedVelocity& c, float h, b2Vec2& linearImpulse,
                    float& angularImpulse, b2PairVelocities& v) {
    {
        // The angular part is solved first, so the linear part sees the angular velocities it has
        // just corrected.
        float Cdot = v.wB - v.wA + c.angularBias;
        float impulse = -c.angularMass * Cdot;
        float oldImpulse = angularImpulse;
        float maxImpulse = h * c.maxTorque;
        // The accumulated impulse, not each increment, is clamped: with h*maxTorque 0.1, an old
        // impulse of 0.08 plus 0.05 clamps to 0.1, and only 0.02 is applied.
        angularImpulse = b2Clamp(oldImpulse + impulse, -maxImpulse, maxImpulse);
        impulse = angularImpulse - oldImpulse;
        v.wA -= b.invIA * impulse;
        v.wB += b.invIB * impulse;
    }
    {
        b2Vec2 Cdot = v.vB + b2Cross(v.wB, c.rB) - v.vA - b2Cross(v.wA, c.rA) + c.linearBias;
        b2Vec2 impulse = -b2Mul(c.linearMass, Cdot);
        b2Vec2 oldImpulse = linearImpulse;
        linearImpulse += impulse;
        // Cut back to the largest impulse, keeping the direction.
        float maxImpulse = h * c.maxForce;
        // With a largest impulse of 1, an accumulated impulse of (3,4) becomes (0.6,0.8).
        if (linearImpulse.LengthSquared() > maxImpulse * maxImpulse) {
            linearImpulse.Normalize();
            linearImpulse *= maxImpulse;
        }
        // Only the change since the previous iteration is applied to the velocities.
        impulse = linearImpulse - oldImpulse;
        b.ApplyImpulse(c.rA, c.rB, impulse, v.vA, v.wA, v.vB, v.wB);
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
    b2PairPositions p = m_b.ReadPositions(data);
    b2PairVelocities v = m_b.ReadVelocities(data);
    b2Rot qA(p.aA), qB(p.aB);

    m_c.rA = b2Mul(qA, m_localAnchorA - m_b.localCenterA);
    m_c.rB = b2Mul(qB, m_localAnchorB - m_b.localCenterB);
    m_c.linearMass = b2PointMass(m_b, m_c.rA, m_c.rB);
    m_c.angularMass = b2AngularMass(m_b);
    // The limits are copied into m_c, because b2SolveBounded reads them from there.
    m_c.maxForce = m_maxForce;
    m_c.maxTorque = m_maxTorque;

    b2WarmStartBounded(m_b, m_c, *data.step, m_linearImpulse, m_angularImpulse, v);
    m_b.WriteVelocities(data, v);
}

void b2FrictionJoint::SolveVelocityConstraints(const b2SolverContext& data) {
    b2PairVelocities v = m_b.ReadVelocities(data);
    // Passing dt as h turns the force and torque limits into impulse limits for this step.
    b2SolveBounded(m_b, m_c, data.step->dt, m_linearImpulse, m_angularImpulse, v);
    m_b.WriteVelocities(data, v);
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
