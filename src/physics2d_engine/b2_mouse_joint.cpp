/*
 * Drives one point of body B towards a world target with a soft, force-capped spring; body A only
 * carries the target. InitVelocityConstraints turns frequency and damping into the softness gamma
 * and the bias factor beta, and builds the 2x2 effective mass at the grabbed point. It also warm
 * starts the impulse. SolveVelocityConstraints reads m_indexB, m_rB, m_mass and m_C as set there,
 * so it must follow Init within a step.
 */
#include "physics2d_engine/b2_mouse_joint.h"

#include "physics2d_engine/b2_body.h"
#include "physics2d_engine/b2_island.h"

#include <cmath>
#include <cstdio>

namespace QEL {

b2MouseJoint::b2MouseJoint(const b2MouseJointDef* def)
    : b2Joint(def), m_localAnchorB(def->bodyB->GetLocalPoint(def->target)), m_targetA(def->target),
      m_frequencyHz(def->frequencyHz), m_dampingRatio(def->dampingRatio), m_maxForce(def->maxForce) {}

b2Vec2 b2MouseJoint::GetAnchorB() const {
    return m_bodyB->GetWorldPoint(m_localAnchorB);
}

void b2MouseJoint::SetTarget(const b2Vec2& target) {
    if (target.x != m_targetA.x || target.y != m_targetA.y) {
        WakeBody(m_bodyB);
        m_targetA = target;
    }
}

void b2MouseJoint::Dump() {
    std::printf("Mouse joint dumping is not supported.\n");
}

void b2MouseJoint::InitVelocityConstraints(const b2SolverContext& data) {
    m_indexB = IslandIndex(data, m_bodyB);
    m_localCenterB = m_bodyB->GetLocalCenter();
    m_invMassB = m_bodyB->GetInvMass();
    m_invIB = m_bodyB->GetInvInertia();

    b2Vec2 cB = data.positions[m_indexB].c;
    float aB = data.positions[m_indexB].a;
    b2Vec2 vB = data.velocities[m_indexB].v;
    float wB = data.velocities[m_indexB].w;
    b2Rot qB(aB);

    float mass = m_bodyB->GetMass();
    float omega = 2.0f * b2_pi * m_frequencyHz;
    float d = 2.0f * mass * m_dampingRatio * omega;
    float k = mass * (omega * omega);
    float h = data.step->dt;
    // The spring works out as follows for mass 1, 5 Hz, damping 0.7 and h = 1/60. Omega is 31.4, k
    // is 987 and d is 44.0, so gamma is about 0.993 and beta about 16.3.
    m_gamma = h * (d + h * k);
    // When frequency or mass is zero, both d and k are zero, so gamma and beta stay 0 and the
    // spring adds no bias.
    if (m_gamma != 0.0f) m_gamma = 1.0f / m_gamma;
    m_beta = h * k * m_gamma;

    m_rB = b2Mul(qB, m_localAnchorB - m_localCenterB);
    b2Mat22 K;
    // Gamma added on the diagonal softens the constraint, so it yields instead of snapping the
    // point to the target.
    K.ex.x = m_invMassB + m_invIB * m_rB.y * m_rB.y + m_gamma;
    K.ex.y = -m_invIB * m_rB.x * m_rB.y;
    K.ey.x = K.ex.y;
    K.ey.y = m_invMassB + m_invIB * m_rB.x * m_rB.x + m_gamma;
    m_mass = K.GetInverse();

    // The position error between the grabbed point and the target, scaled by beta into a bias
    // velocity.
    m_C = m_beta * (cB + m_rB - m_targetA);
    // Spin damping keeps a dragged body from whirling about the grabbed point.
    wB *= 0.98f;

    if (data.step->warmStarting) {
        // The carried impulse is rescaled when the time step changed since the last step.
        m_impulse *= data.step->dtRatio;
        vB += m_invMassB * m_impulse;
        wB += m_invIB * b2Cross(m_rB, m_impulse);
    } else {
        m_impulse.SetZero();
    }

    data.velocities[m_indexB].v = vB;
    data.velocities[m_indexB].w = wB;
}

void b2MouseJoint::SolveVelocityConstraints(const b2SolverContext& data) {
    b2Vec2 vB = data.velocities[m_indexB].v;
    float wB = data.velocities[m_indexB].w;

    b2Vec2 Cdot = vB + b2Cross(wB, m_rB);
    // The gamma * m_impulse term pairs with the softened mass, so the accumulated impulse settles
    // instead of growing without bound.
    b2Vec2 impulse = b2Mul(m_mass, -(Cdot + m_C + m_gamma * m_impulse));

    b2Vec2 oldImpulse = m_impulse;
    m_impulse += impulse;
    float maxImpulse = data.step->dt * m_maxForce;
    // The accumulated impulse is clamped by length, keeping its direction. With dt 1/60 and
    // maxForce 600 the cap is 10, so (12, 16) is scaled by 10/20 to (6, 8).
    if (m_impulse.LengthSquared() > maxImpulse * maxImpulse) m_impulse *= maxImpulse / m_impulse.Length();
    // Only the change after clamping is applied to the velocities.
    impulse = m_impulse - oldImpulse;

    vB += m_invMassB * impulse;
    wB += m_invIB * b2Cross(m_rB, impulse);
    data.velocities[m_indexB].v = vB;
    data.velocities[m_indexB].w = wB;
}

} // namespace QEL
