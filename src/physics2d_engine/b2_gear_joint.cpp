/*
 * Couples two revolute or prismatic joints so that coordinate1 + ratio*coordinate2 keeps the value
 * it had when the gear was made. The constructor reads each joint's anchors, reference angle and
 * axis through ReadSide and stores that sum in m_constant. Each step involves four bodies: A and
 * B, the second bodies of the joints, sit in m_ab, and C and D, their first bodies, sit in m_cd.
 * InitVelocityConstraints builds both sides' Jacobians with SideJacobian, inverts their summed
 * mass and warm starts. SolveVelocityConstraints applies scalar impulses along that cached
 * Jacobian. SolvePositionConstraints rebuilds the Jacobian from the current positions and removes
 * the whole error in one correction. Side1Bodies and Side2Bodies regroup the m_ab and m_cd data by
 * side.
 */
#include "physics2d_engine/b2_gear_joint.h"

#include "physics2d_engine/b2_body.h"
#include "physics2d_engine/b2_island.h"
#include "physics2d_engine/b2_prismatic_joint.h"
#include "physics2d_engine/b2_revolute_joint.h"

namespace QEL {

namespace {

// One side of the gear: what it reads of its joint, and its coordinate at creation.
struct GearSide {
    // The anchors are in the local frames of the joint's first and second bodies; the axis is read
    // only for a prismatic joint.
    b2Vec2 anchorFirst, anchorSecond, axis;
    float referenceAngle = 0.0f;
    float coordinate = 0.0f;
};

// first is the joint's body A (C or D), second its body B (A or B of the gear). Any type but
// revolute is read as prismatic; the world admits no other.
GearSide ReadSide(b2Joint* joint, b2Body* first, b2Body* second) {
    GearSide side;
    if (joint->GetType() == e_revoluteJoint) {
        auto* revolute = static_cast<b2RevoluteJoint*>(joint);
        side.anchorFirst = revolute->GetLocalAnchorA();
        side.anchorSecond = revolute->GetLocalAnchorB();
        side.referenceAngle = revolute->GetReferenceAngle();
        // The revolute coordinate is the relative angle minus the reference: angles 0.5 and 0.2
        // with a reference of 0.1 give 0.2.
        side.coordinate = second->GetAngle() - first->GetAngle() - side.referenceAngle;
        return side;
    }
    auto* prismatic = static_cast<b2PrismaticJoint*>(joint);
    side.anchorFirst = prismatic->GetLocalAnchorA();
    side.anchorSecond = prismatic->GetLocalAnchorB();
    side.referenceAngle = prismatic->GetReferenceAngle();
    side.axis = prismatic->GetLocalAxisA();
    const b2Transform& xfFirst = first->GetTransform();
    const b2Transform& xfSecond = second->GetTransform();
    b2Vec2 pFirst = side.anchorFirst;
    // The second anchor is rotated into the world, shifted by the offset between the body origins,
    // and rotated back into the first body's frame.
    b2Vec2 pSecond = b2MulT(xfFirst.q, b2Mul(xfSecond.q, side.anchorSecond) + (xfSecond.p - xfFirst.p));
    // The prismatic coordinate is the anchors' separation projected onto the axis fixed in the
    // first body.
    side.coordinate = b2Dot(pSecond - pFirst, side.axis);
    return side;
}

// One side's Jacobian at the bodies' rotations, scaled (1 for side 1, the ratio for side 2):
// a revolute side turns both bodies, a prismatic one slides along the axis fixed in its first
// body (C or D). rSecond is the second body's anchor arm, for the position pass's coordinate.
struct GearJacobian {
    b2Vec2 Jv;
    float JwFirst = 0.0f, JwSecond = 0.0f;
    float mass = 0.0f;
    b2Vec2 rSecond;
};

// A revolute side has no linear part, and its angular terms both equal scale. A prismatic side
// projects the first body's axis, rotated into the world, onto each anchor arm.
GearJacobian SideJacobian(int32_t type, float scale, const b2Rot& qFirst, const b2Rot& qSecond,
                          const b2Vec2& axis, const b2Vec2& anchorFirst, const b2Vec2& anchorSecond,
                          const b2GearSideBodies& b) {
    GearJacobian j;
    if (type == e_revoluteJoint) {
        j.JwFirst = scale;
        j.JwSecond = scale;
        // With ratio 2 and inverse inertias of 1 on both bodies, side 2 contributes 2*2*(1+1) = 8.
        j.mass = scale * scale * (b.iSecond + b.iFirst);
        return j;
    }
    b2Vec2 u = b2Mul(qFirst, axis);
    b2Vec2 rFirst = b2Mul(qFirst, anchorFirst - b.lcFirst);
    j.rSecond = b2Mul(qSecond, anchorSecond - b.lcSecond);
    j.Jv = scale * u;
    j.JwFirst = scale * b2Cross(rFirst, u);
    j.JwSecond = scale * b2Cross(j.rSecond, u);
    // The linear term uses scale squared because Jv is scale*u and u is a unit vector.
    j.mass = scale * scale * (b.mFirst + b.mSecond) + b.iFirst * j.JwFirst * j.JwFirst +
             b.iSecond * j.JwSecond * j.JwSecond;
    return j;
}

} // namespace

b2GearJoint::b2GearJoint(const b2GearJointDef* def)
    : b2Joint(def), m_joint1(def->joint1), m_joint2(def->joint2), m_typeA(def->joint1->GetType()),
      m_typeB(def->joint2->GetType()), m_bodyC(def->joint1->GetBodyA()), m_bodyD(def->joint2->GetBodyA()),
      m_ratio(def->ratio) {
    // The gear moves the second bodies of its joints, whatever the definition named.
    m_bodyA = m_joint1->GetBodyB();
    // The bodies named in the definition are replaced, so GetAnchorA and GetAnchorB refer to the
    // joints' second bodies.
    m_bodyB = m_joint2->GetBodyB();

    GearSide side1 = ReadSide(m_joint1, m_bodyC, m_bodyA);
    m_localAnchorC = side1.anchorFirst;
    m_localAnchorA = side1.anchorSecond;
    m_referenceAngleA = side1.referenceAngle;
    m_localAxisC = side1.axis;

    GearSide side2 = ReadSide(m_joint2, m_bodyD, m_bodyB);
    m_localAnchorD = side2.anchorFirst;
    m_localAnchorB = side2.anchorSecond;
    m_referenceAngleB = side2.referenceAngle;
    m_localAxisD = side2.axis;

    // Side 1 at 0.3 and side 2 at -0.1 with ratio 2 give 0.1, the sum the solver keeps.
    m_constant = side1.coordinate + m_ratio * side2.coordinate;
}

b2Vec2 b2GearJoint::GetAnchorA() const {
    return m_bodyA->GetWorldPoint(m_localAnchorA);
}

b2Vec2 b2GearJoint::GetAnchorB() const {
    return m_bodyB->GetWorldPoint(m_localAnchorB);
}

b2GearSideBodies b2GearJoint::Side1Bodies() const {
    // Each side pairs its first body (C or D, from m_cd) with its second body (A or B, from m_ab).
    return {m_cd.localCenterA, m_ab.localCenterA, m_cd.invMassA, m_ab.invMassA, m_cd.invIA, m_ab.invIA};
}

b2GearSideBodies b2GearJoint::Side2Bodies() const {
    return {m_cd.localCenterB, m_ab.localCenterB, m_cd.invMassB, m_ab.invMassB, m_cd.invIB, m_ab.invIB};
}

void b2GearJoint::InitVelocityConstraints(const b2SolverContext& data) {
    LoadSolverBodies(data, m_ab);
    // LoadSolverBodies fills only A and B, so C and D are looked up in the island here.
    m_cd.indexA = IslandIndex(data, m_bodyC);
    m_cd.indexB = IslandIndex(data, m_bodyD);
    m_cd.localCenterA = m_bodyC->GetLocalCenter();
    m_cd.localCenterB = m_bodyD->GetLocalCenter();
    m_cd.invMassA = m_bodyC->GetInvMass();
    m_cd.invMassB = m_bodyD->GetInvMass();
    m_cd.invIA = m_bodyC->GetInvInertia();
    m_cd.invIB = m_bodyD->GetInvInertia();

    float mA = m_ab.invMassA, mB = m_ab.invMassB, mC = m_cd.invMassA, mD = m_cd.invMassB;
    float iA = m_ab.invIA, iB = m_ab.invIB, iC = m_cd.invIA, iD = m_cd.invIB;

    // Only the angles are read here; the Jacobian needs the rotations, not the centres.
    float aA = data.positions[m_ab.indexA].a, aB = data.positions[m_ab.indexB].a;
    float aC = data.positions[m_cd.indexA].a, aD = data.positions[m_cd.indexB].a;
    auto [vA, wA, vB, wB] = m_ab.ReadVelocities(data);
    auto [vC, wC, vD, wD] = m_cd.ReadVelocities(data);
    b2Rot qA(aA), qB(aB), qC(aC), qD(aD);

    const GearJacobian side1 =
        SideJacobian(m_typeA, 1.0f, qC, qA, m_localAxisC, m_localAnchorC, m_localAnchorA, Side1Bodies());
    const GearJacobian side2 =
        SideJacobian(m_typeB, m_ratio, qD, qB, m_localAxisD, m_localAnchorD, m_localAnchorB, Side2Bodies());
    m_JvAC = side1.Jv;
    m_JwC = side1.JwFirst;
    m_JwA = side1.JwSecond;
    m_JvBD = side2.Jv;
    m_JwD = side2.JwFirst;
    m_JwB = side2.JwSecond;
    m_mass = 0.0f;
    m_mass += side1.mass;
    m_mass += side2.mass;
    // If all four bodies lack inverse mass and inertia, the sum is 0 and the mass stays 0, so no
    // impulse is applied.
    m_mass = m_mass > 0.0f ? 1.0f / m_mass : 0.0f;

    // Last step's impulse as it stands: the gear does not rescale it by the dt ratio.
    if (data.step->warmStarting) {
        // A and B get +J times the impulse and C and D get -J, which matches the signs in Cdot.
        vA += (mA * m_impulse) * m_JvAC;
        wA += iA * m_impulse * m_JwA;
        vB += (mB * m_impulse) * m_JvBD;
        wB += iB * m_impulse * m_JwB;
        vC -= (mC * m_impulse) * m_JvAC;
        wC -= iC * m_impulse * m_JwC;
        vD -= (mD * m_impulse) * m_JvBD;
        wD -= iD * m_impulse * m_JwD;
    } else {
        m_impulse = 0.0f;
    }
    m_ab.WriteVelocities(data, {vA, wA, vB, wB});
    m_cd.WriteVelocities(data, {vC, wC, vD, wD});
}

void b2GearJoint::SolveVelocityConstraints(const b2SolverContext& data) {
    auto [vA, wA, vB, wB] = m_ab.ReadVelocities(data);
    auto [vC, wC, vD, wD] = m_cd.ReadVelocities(data);

    // Cdot is the time rate of coordinate1 + ratio*coordinate2, with the ratio already folded into
    // the side-2 terms.
    float Cdot = b2Dot(m_JvAC, vA - vC) + b2Dot(m_JvBD, vB - vD);
    Cdot += (m_JwA * wA - m_JwC * wC) + (m_JwB * wB - m_JwD * wD);
    float impulse = -m_mass * Cdot;
    // The impulse is unbounded, so it accumulates without a clamp.
    m_impulse += impulse;

    vA += (m_ab.invMassA * impulse) * m_JvAC;
    wA += m_ab.invIA * impulse * m_JwA;
    vB += (m_ab.invMassB * impulse) * m_JvBD;
    wB += m_ab.invIB * impulse * m_JwB;
    vC -= (m_cd.invMassA * impulse) * m_JvAC;
    wC -= m_cd.invIA * impulse * m_JwC;
    vD -= (m_cd.invMassB * impulse) * m_JvBD;
    wD -= m_cd.invIB * impulse * m_JwD;
    m_ab.WriteVelocities(data, {vA, wA, vB, wB});
    m_cd.WriteVelocities(data, {vC, wC, vD, wD});
}

bool b2GearJoint::SolvePositionConstraints(const b2SolverContext& data) {
    auto [cA, aA, cB, aB] = m_ab.ReadPositions(data);
    auto [cC, aC, cD, aD] = m_cd.ReadPositions(data);
    b2Rot qA(aA), qB(aB), qC(aC), qD(aD);
    float mA = m_ab.invMassA, mB = m_ab.invMassB, mC = m_cd.invMassA, mD = m_cd.invMassB;
    float iA = m_ab.invIA, iB = m_ab.invIB, iC = m_cd.invIA, iD = m_cd.invIB;

    const GearJacobian side1 =
        SideJacobian(m_typeA, 1.0f, qC, qA, m_localAxisC, m_localAnchorC, m_localAnchorA, Side1Bodies());
    const GearJacobian side2 =
        SideJacobian(m_typeB, m_ratio, qD, qB, m_localAxisD, m_localAnchorD, m_localAnchorB, Side2Bodies());
    const b2Vec2 JvAC = side1.Jv, JvBD = side2.Jv;
    const float JwA = side1.JwSecond, JwC = side1.JwFirst, JwB = side2.JwSecond, JwD = side2.JwFirst;
    float mass = 0.0f;
    mass += side1.mass;
    mass += side2.mass;

    float coordinateA, coordinateB;
    // The coordinates are recomputed from the current positions, in the same form as in ReadSide.
    if (m_typeA == e_revoluteJoint) {
        coordinateA = aA - aC - m_referenceAngleA;
    } else {
        b2Vec2 pC = m_localAnchorC - m_cd.localCenterA;
        // pC and pA are anchors measured from the centres of C and A in C's frame, so their
        // difference is the same anchor separation ReadSide projects.
        b2Vec2 pA = b2MulT(qC, side1.rSecond + (cA - cC));
        coordinateA = b2Dot(pA - pC, m_localAxisC);
    }
    if (m_typeB == e_revoluteJoint) {
        coordinateB = aB - aD - m_referenceAngleB;
    } else {
        b2Vec2 pD = m_localAnchorD - m_cd.localCenterB;
        b2Vec2 pB = b2MulT(qD, side2.rSecond + (cB - cD));
        coordinateB = b2Dot(pB - pD, m_localAxisD);
    }

    float C = (coordinateA + m_ratio * coordinateB) - m_constant;
    // A single step removes the whole error, with no clamp and no slop, unlike the distance joint.
    float impulse = mass > 0.0f ? -C / mass : 0.0f;

    cA += (mA * impulse) * JvAC;
    aA += iA * impulse * JwA;
    cB += (mB * impulse) * JvBD;
    aB += iB * impulse * JwB;
    cC -= (mC * impulse) * JvAC;
    aC -= iC * impulse * JwC;
    cD -= (mD * impulse) * JvBD;
    aD -= iD * impulse * JwD;
    m_ab.WritePositions(data, {cA, aA, cB, aB});
    m_cd.WritePositions(data, {cC, aC, cD, aD});
    // The gear never holds up the island's position iterations.
    return true;
}

void b2GearJoint::Dump() {
    DumpHead("b2GearJointDef");
    // The gear is dumped by naming its two joints and the ratio; everything else is read back from
    // those joints.
    DumpJoint("joint1", m_joint1);
    DumpJoint("joint2", m_joint2);
    DumpFloat("ratio", m_ratio);
    DumpTail();
}

} // namespace QEL
