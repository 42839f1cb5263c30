/*
 * Holds lengthA + ratio * lengthB at a constant using three shared helpers. RopeSides finds each
 * side's unit direction and length, RopeMass the effective mass, and PullRopes applies one impulse
 * along both ropes. InitVelocityConstraints caches arms, directions and mass for the step and warm
 * starts. SolveVelocityConstraints drives the rate of that sum to zero without clamping the
 * impulse, so the constraint is an equality. SolvePositionConstraints recomputes the geometry from
 * current positions before each correction.
 */
#include "physics2d_engine/b2_pulley_joint.h"

#include "physics2d_engine/b2_body.h"
#include "physics2d_engine/b2_island.h"

namespace QEL {

namespace {

// The rope directions from the ground anchors and their lengths; a side shorter than the
// shortest segment has no direction.
struct PulleyGeometry {
    b2Vec2 uA, uB;
    float lengthA, lengthB;
};

PulleyGeometry RopeSides(const b2Vec2& endA, const b2Vec2& endB, const b2Vec2& groundA,
                         const b2Vec2& groundB) {
    PulleyGeometry g{endA - groundA, endB - groundB, 0.0f, 0.0f};
    g.lengthA = g.uA.Length();
    g.lengthB = g.uB.Length();
    // A side at or under b2_minPulleyLength gets a zero direction, so that body receives no
    // impulse from its side and adds only its plain inverse mass to RopeMass.
    if (g.lengthA > b2_minPulleyLength) {
        g.uA *= 1.0f / g.lengthA;
    } else {
        g.uA.SetZero();
    }
    if (g.lengthB > b2_minPulleyLength) {
        g.uB *= 1.0f / g.lengthB;
    } else {
        g.uB.SetZero();
    }
    return g;
}

// The effective mass of the weighted rope length at these arms and directions, inverted when
// positive.
float RopeMass(const b2JointSolverBodies& b, const b2Vec2& rA, const b2Vec2& rB, const b2Vec2& uA,
               const b2Vec2& uB, float ratio) {
    float ruA = b2Cross(rA, uA);
    float ruB = b2Cross(rB, uB);
    float mA = b.invMassA + b.invIA * ruA * ruA;
    float mB = b.invMassB + b.invIB * ruB * ruB;
    float mass = mA + ratio * ratio * mB;
    // A zero mass is returned as 0, so the impulse is zero when neither body can move along its
    // rope.
    return mass > 0.0f ? 1.0f / mass : mass;
}

// Pulls both rope ends by the impulse: -impulse along uA on A, -ratio * impulse along uB on B.
// Serves velocities (v, w) and position corrections (c, a) alike.
void PullRopes(const b2JointSolverBodies& b, const b2Vec2& rA, const b2Vec2& rB, const b2Vec2& uA,
               const b2Vec2& uB, float ratio, float impulse, b2Vec2& linearA, float& angularA,
               b2Vec2& linearB, float& angularB) {
    b2Vec2 PA = -impulse * uA;
    // B's pull is scaled by ratio; for example, with ratio 2 the same impulse moves B's side twice
    // as hard.
    b2Vec2 PB = (-ratio * impulse) * uB;
    linearA += b.invMassA * PA;
    angularA += b.invIA * b2Cross(rA, PA);
    linearB += b.invMassB * PB;
    angularB += b.invIB * b2Cross(rB, PB);
}

} // namespace

void b2PulleyJointDef::Initialize(b2Body* bA, b2Body* bB, const b2Vec2& groundA, const b2Vec2& groundB,
                                  const b2Vec2& anchorA, const b2Vec2& anchorB, float r) {
    bodyA = bA;
    bodyB = bB;
    groundAnchorA = groundA;
    groundAnchorB = groundB;
    localAnchorA = bA->GetLocalPoint(anchorA);
    localAnchorB = bB->GetLocalPoint(anchorB);
    // The lengths are current distances, so the joint starts with zero error.
    lengthA = (anchorA - groundA).Length();
    lengthB = (anchorB - groundB).Length();
    ratio = r;
}

b2PulleyJoint::b2PulleyJoint(const b2PulleyJointDef* def)
    : b2Joint(def), m_groundAnchorA(def->groundAnchorA), m_groundAnchorB(def->groundAnchorB),
      m_lengthA(def->lengthA), m_lengthB(def->lengthB), m_localAnchorA(def->localAnchorA),
      m_localAnchorB(def->localAnchorB), m_constant(def->lengthA + def->ratio * def->lengthB),
      m_ratio(def->ratio) {}

b2Vec2 b2PulleyJoint::GetAnchorA() const {
    return m_bodyA->GetWorldPoint(m_localAnchorA);
}

b2Vec2 b2PulleyJoint::GetAnchorB() const {
    return m_bodyB->GetWorldPoint(m_localAnchorB);
}

void b2PulleyJoint::InitVelocityConstraints(const b2SolverContext& data) {
    LoadSolverBodies(data, m_b);
    auto [cA, aA, cB, aB] = m_b.ReadPositions(data);
    auto [vA, wA, vB, wB] = m_b.ReadVelocities(data);
    b2Rot qA(aA), qB(aB);

    m_rA = b2Mul(qA, m_localAnchorA - m_b.localCenterA);
    m_rB = b2Mul(qB, m_localAnchorB - m_b.localCenterB);
    PulleyGeometry g = RopeSides(cA + m_rA, cB + m_rB, m_groundAnchorA, m_groundAnchorB);
    m_uA = g.uA;
    m_uB = g.uB;

    m_mass = RopeMass(m_b, m_rA, m_rB, m_uA, m_uB, m_ratio);

    if (data.step->warmStarting) {
        // The carried impulse is rescaled to the new step size before being applied again.
        m_impulse *= data.step->dtRatio;
        PullRopes(m_b, m_rA, m_rB, m_uA, m_uB, m_ratio, m_impulse, vA, wA, vB, wB);
    } else {
        m_impulse = 0.0f;
    }
    m_b.WriteVelocities(data, {vA, wA, vB, wB});
}

void b2PulleyJoint::SolveVelocityConstraints(const b2SolverContext& data) {
    auto [vA, wA, vB, wB] = m_b.ReadVelocities(data);
    b2Vec2 vpA = vA + b2Cross(wA, m_rA);
    b2Vec2 vpB = vB + b2Cross(wB, m_rB);
    // Since a side's length grows at u · v at its anchor, Cdot is the time rate of C = constant -
    // lengthA - ratio * lengthB.
    float Cdot = -b2Dot(m_uA, vpA) - m_ratio * b2Dot(m_uB, vpB);
    float impulse = -m_mass * Cdot;
    // No clamp is applied, so the accumulated impulse can take either sign.
    m_impulse += impulse;
    PullRopes(m_b, m_rA, m_rB, m_uA, m_uB, m_ratio, impulse, vA, wA, vB, wB);
    m_b.WriteVelocities(data, {vA, wA, vB, wB});
}

bool b2PulleyJoint::SolvePositionConstraints(const b2SolverContext& data) {
    auto [cA, aA, cB, aB] = m_b.ReadPositions(data);
    b2Rot qA(aA), qB(aB);
    b2Vec2 rA = b2Mul(qA, m_localAnchorA - m_b.localCenterA);
    b2Vec2 rB = b2Mul(qB, m_localAnchorB - m_b.localCenterB);
    PulleyGeometry g = RopeSides(cA + rA, cB + rB, m_groundAnchorA, m_groundAnchorB);

    float mass = RopeMass(m_b, rA, rB, g.uA, g.uB, m_ratio);

    // The full lengths enter C even when a side lost its direction.
    float C = m_constant - g.lengthA - m_ratio * g.lengthB;
    float linearError = C < 0.0f ? -C : C;
    // For example, C = 0.02 means the ropes are too short in sum. The impulse is negative, so
    // PullRopes moves A out along uA and B out along uB, lengthening both.
    float impulse = -mass * C;
    PullRopes(m_b, rA, rB, g.uA, g.uB, m_ratio, impulse, cA, aA, cB, aB);
    m_b.WritePositions(data, {cA, aA, cB, aB});
    // Uses a strict bound, so an error of exactly b2_linearSlop does not count as converged.
    return linearError < b2_linearSlop;
}

void b2PulleyJoint::Dump() {
    DumpHead("b2PulleyJointDef");
    DumpVector("groundAnchorA", m_groundAnchorA);
    DumpVector("groundAnchorB", m_groundAnchorB);
    DumpVector("localAnchorA", m_localAnchorA);
    DumpVector("localAnchorB", m_localAnchorB);
    DumpFloat("lengthA", m_lengthA);
    DumpFloat("lengthB", m_lengthB);
    DumpFloat("ratio", m_ratio);
    DumpTail();
}

} // namespace QEL
