/*
 * Solves the contact constraints of one island with accumulated impulses. The constructor takes
 * the contacts, shared position and velocity arrays and a map for static bodies from the setup,
 * and allocates one velocity and one position constraint per contact. Fill copies contact and body
 * data into the constraints; InitializeVelocityConstraints turns manifolds into world normals,
 * lever arms, effective masses and bounce targets; WarmStart applies last step's impulses;
 * SolveVelocityConstraints applies friction then normal impulses; StoreImpulses writes them back
 * for the next step. The position passes push overlapping bodies apart and report whether the
 * deepest overlap is within tolerance.
 */
#include "physics2d_engine/b2_contact_solver.h"

#include "physics2d_engine/b2_allocators.h"
#include "physics2d_engine/b2_body.h"
#include "physics2d_engine/b2_contact.h"
#include "physics2d_engine/b2_fixture.h"

namespace QEL {

namespace {
// Two-point block solving only while K is well conditioned.
constexpr float k_maxConditionNumber = 1000.0f;
} // namespace

// Only the two constraint arrays are owned; every other pointer comes from the setup and must
// outlive the solver.
b2ContactSolver::b2ContactSolver(const b2ContactSolverSetup* setup) {
    m_step = setup->step;
    m_allocator = setup->allocator;
    m_count = setup->count;
    m_positions = setup->positions;
    m_velocities = setup->velocities;
    m_staticBodies = setup->staticBodies;
    m_contacts = setup->contacts;
    m_positionConstraints = static_cast<b2ContactPositionConstraint*>(
        m_allocator->Allocate(m_count * static_cast<int32_t>(sizeof(b2ContactPositionConstraint))));
    m_velocityConstraints = static_cast<b2ContactVelocityConstraint*>(
        m_allocator->Allocate(m_count * static_cast<int32_t>(sizeof(b2ContactVelocityConstraint))));
}

// Freed in the reverse order of allocation.
b2ContactSolver::~b2ContactSolver() {
    m_allocator->Free(m_velocityConstraints);
    m_allocator->Free(m_positionConstraints);
}

void b2ContactSolver::Fill() {
    for (int32_t i = 0; i < m_count; ++i) {
        b2Contact* contact = m_contacts[i];
        b2Fixture* fixtureA = contact->m_fixtureA;
        b2Fixture* fixtureB = contact->m_fixtureB;
        float radiusA = fixtureA->GetShape()->m_radius;
        float radiusB = fixtureB->GetShape()->m_radius;
        b2Body* bodyA = fixtureA->GetBody();
        b2Body* bodyB = fixtureB->GetBody();
        b2Manifold* manifold = contact->GetManifold();
        int32_t pointCount = manifold->pointCount;

        // A static body may be in several islands at once: its own island index belongs to whichever
        // island the main thread built last, so it is looked up in this island's map instead.
        int32_t indexA = bodyA->m_type == b2_staticBody && m_staticBodies ? m_staticBodies->Find(bodyA)
                                                                          : bodyA->m_islandIndex;
        int32_t indexB = bodyB->m_type == b2_staticBody && m_staticBodies ? m_staticBodies->Find(bodyB)
                                                                          : bodyB->m_islandIndex;

        b2ContactVelocityConstraint* vc = m_velocityConstraints + i;
        vc->friction = contact->m_friction;
        vc->restitution = contact->m_restitution;
        vc->tangentSpeed = contact->m_tangentSpeed;
        vc->indexA = indexA;
        vc->indexB = indexB;
        vc->invMassA = bodyA->m_invMass;
        vc->invMassB = bodyB->m_invMass;
        vc->invIA = bodyA->m_invI;
        vc->invIB = bodyB->m_invI;
        // Links the constraint back to its contact, used to reach the manifold in
        // InitializeVelocityConstraints and StoreImpulses.
        vc->contactIndex = i;
        vc->pointCount = pointCount;
        // Left zero unless InitializeVelocityConstraints finds a well-conditioned two-point
        // contact.
        vc->K.SetZero();
        vc->normalMass.SetZero();

        b2ContactPositionConstraint* pc = m_positionConstraints + i;
        pc->indexA = indexA;
        pc->indexB = indexB;
        pc->invMassA = bodyA->m_invMass;
        pc->invMassB = bodyB->m_invMass;
        pc->localCenterA = bodyA->m_sweep.localCenter;
        pc->localCenterB = bodyB->m_sweep.localCenter;
        pc->invIA = bodyA->m_invI;
        pc->invIB = bodyB->m_invI;
        pc->localNormal = manifold->localNormal;
        pc->localPoint = manifold->localPoint;
        pc->pointCount = pointCount;
        pc->radiusA = radiusA;
        pc->radiusB = radiusB;
        pc->type = manifold->type;

        for (int32_t j = 0; j < pointCount; ++j) {
            b2ManifoldPoint* cp = manifold->points + j;
            b2VelocityConstraintPoint* vcp = vc->points + j;
            // Stored impulses are scaled by dtRatio; an impulse of 2 with a ratio of 0.5 starts at
            // 1.
            if (m_step.warmStarting) {
                vcp->normalImpulse = m_step.dtRatio * cp->normalImpulse;
                vcp->tangentImpulse = m_step.dtRatio * cp->tangentImpulse;
            } else {
                vcp->normalImpulse = 0.0f;
                vcp->tangentImpulse = 0.0f;
            }
            vcp->rA.SetZero();
            vcp->rB.SetZero();
            vcp->normalMass = 0.0f;
            vcp->tangentMass = 0.0f;
            vcp->velocityBias = 0.0f;
            // Local points kept for the position pass, which rebuilds the geometry from them.
            pc->localPoints[j] = cp->localPoint;
        }
    }
}

// Needs Fill to have run; reads the positions and velocities current at the time of the call.
void b2ContactSolver::InitializeVelocityConstraints() {
    for (int32_t i = 0; i < m_count; ++i) {
        b2ContactVelocityConstraint* vc = m_velocityConstraints + i;
        b2ContactPositionConstraint* pc = m_positionConstraints + i;
        float radiusA = pc->radiusA, radiusB = pc->radiusB;
        b2Manifold* manifold = m_contacts[vc->contactIndex]->GetManifold();
        int32_t indexA = vc->indexA, indexB = vc->indexB;
        float mA = vc->invMassA, mB = vc->invMassB;
        float iA = vc->invIA, iB = vc->invIB;
        b2Vec2 localCenterA = pc->localCenterA, localCenterB = pc->localCenterB;

        auto [cA, aA, cB, aB] = b2ReadPositions(m_positions, indexA, indexB);
        auto [vA, wA, vB, wB] = b2ReadVelocities(m_velocities, indexA, indexB);

        b2Transform xfA, xfB;
        xfA.q.Set(aA);
        xfB.q.Set(aB);
        // The body origin is found from its center: center (1,0), angle 0 and local center (0.5,0)
        // give origin (0.5,0).
        xfA.p = cA - b2Mul(xfA.q, localCenterA);
        xfB.p = cB - b2Mul(xfB.q, localCenterB);

        b2WorldManifold worldManifold;
        worldManifold.Initialize(manifold, xfA, radiusA, xfB, radiusB);
        vc->normal = worldManifold.normal;

        int32_t pointCount = vc->pointCount;
        for (int32_t j = 0; j < pointCount; ++j) {
            b2VelocityConstraintPoint* vcp = vc->points + j;
            vcp->rA = worldManifold.points[j] - cA;
            vcp->rB = worldManifold.points[j] - cB;
            float rnA = b2Cross(vcp->rA, vc->normal);
            float rnB = b2Cross(vcp->rB, vc->normal);
            // Effective mass along the normal; a box with inverse mass 1 and inverse inertia 0
            // against a static body gives kNormal 1 and normalMass 1, and two infinitely heavy
            // bodies give 0.
            float kNormal = mA + mB + iA * rnA * rnA + iB * rnB * rnB;
            vcp->normalMass = kNormal > 0.0f ? 1.0f / kNormal : 0.0f;

            b2Vec2 tangent = b2Cross(vc->normal, 1.0f);
            float rtA = b2Cross(vcp->rA, tangent);
            float rtB = b2Cross(vcp->rB, tangent);
            float kTangent = mA + mB + iA * rtA * rtA + iB * rtB * rtB;
            vcp->tangentMass = kTangent > 0.0f ? 1.0f / kTangent : 0.0f;

            vcp->velocityBias = 0.0f;
            float vRel = b2Dot(vc->normal, vB + b2Cross(wB, vcp->rB) - vA - b2Cross(wA, vcp->rA));
            // Restitution applies only to approach faster than the threshold: vRel -3 with
            // restitution 0.5 gives a target separating speed of 1.5.
            if (vRel < -b2_velocityThreshold) vcp->velocityBias = -vc->restitution * vRel;
        }

        // The block solver needs K well conditioned; k11 = k22 = 2 and k12 = 1.999 give 1000 times
        // the determinant about 3.999, not above 4, so the contact drops to one point.
        if (vc->pointCount == 2) {
            b2VelocityConstraintPoint* vcp1 = vc->points + 0;
            b2VelocityConstraintPoint* vcp2 = vc->points + 1;
            float rn1A = b2Cross(vcp1->rA, vc->normal);
            float rn1B = b2Cross(vcp1->rB, vc->normal);
            float rn2A = b2Cross(vcp2->rA, vc->normal);
            float rn2B = b2Cross(vcp2->rB, vc->normal);
            float k11 = mA + mB + iA * rn1A * rn1A + iB * rn1B * rn1B;
            float k22 = mA + mB + iA * rn2A * rn2A + iB * rn2B * rn2B;
            float k12 = mA + mB + iA * rn1A * rn2A + iB * rn1B * rn2B;
            if (k11 * k11 < k_maxConditionNumber * (k11 * k22 - k12 * k12)) {
                vc->K.ex.Set(k11, k12);
                vc->K.ey.Set(k12, k22);
                vc->normalMass = vc->K.GetInverse();
            } else {
                // With pointCount lowered, WarmStart, SolveVelocityConstraints and StoreImpulses
                // handle only the first point for this step.
                vc->pointCount = 1;
            }
        }
    }
}

// Applies the impulses stored in the constraints before the iterations, so they start near last
// step's solution.
void b2ContactSolver::WarmStart() {
    for (int32_t i = 0; i < m_count; ++i) {
        b2ContactVelocityConstraint* vc = m_velocityConstraints + i;
        int32_t indexA = vc->indexA, indexB = vc->indexB;
        float mA = vc->invMassA, iA = vc->invIA, mB = vc->invMassB, iB = vc->invIB;
        int32_t pointCount = vc->pointCount;
        auto [vA, wA, vB, wB] = b2ReadVelocities(m_velocities, indexA, indexB);
        b2Vec2 normal = vc->normal;
        b2Vec2 tangent = b2Cross(normal, 1.0f);
        for (int32_t j = 0; j < pointCount; ++j) {
            b2VelocityConstraintPoint* vcp = vc->points + j;
            b2Vec2 P = vcp->normalImpulse * normal + vcp->tangentImpulse * tangent;
            wA -= iA * b2Cross(vcp->rA, P);
            vA -= mA * P;
            wB += iB * b2Cross(vcp->rB, P);
            vB += mB * P;
        }
        b2WriteVelocities(m_velocities, indexA, indexB, {vA, wA, vB, wB});
    }
}

void b2ContactSolver::SolveVelocityConstraints() {
    for (int32_t i = 0; i < m_count; ++i) {
        b2ContactVelocityConstraint* vc = m_velocityConstraints + i;
        int32_t indexA = vc->indexA, indexB = vc->indexB;
        float mA = vc->invMassA, iA = vc->invIA, mB = vc->invMassB, iB = vc->invIB;
        int32_t pointCount = vc->pointCount;
        auto [vA, wA, vB, wB] = b2ReadVelocities(m_velocities, indexA, indexB);
        b2Vec2 normal = vc->normal;
        b2Vec2 tangent = b2Cross(normal, 1.0f);
        float friction = vc->friction;

        // Friction first: it is bounded by the normal impulse.
        for (int32_t j = 0; j < pointCount; ++j) {
            b2VelocityConstraintPoint* vcp = vc->points + j;
            b2Vec2 dv = vB + b2Cross(wB, vcp->rB) - vA - b2Cross(wA, vcp->rA);
            float vt = b2Dot(dv, tangent) - vc->tangentSpeed;
            float lambda = vcp->tangentMass * (-vt);
            // Coulomb limit from the current normal impulse: friction 0.5 and normal impulse 4
            // clamp the accumulated tangent impulse to [-2, 2], and only the change is applied.
            float maxFriction = friction * vcp->normalImpulse;
            float newImpulse = b2Clamp(vcp->tangentImpulse + lambda, -maxFriction, maxFriction);
            lambda = newImpulse - vcp->tangentImpulse;
            vcp->tangentImpulse = newImpulse;
            b2Vec2 P = lambda * tangent;
            vA -= mA * P;
            wA -= iA * b2Cross(vcp->rA, P);
            vB += mB * P;
            wB += iB * b2Cross(vcp->rB, P);
        }

        if (pointCount == 1) {
            b2VelocityConstraintPoint* vcp = vc->points;
            b2Vec2 dv = vB + b2Cross(wB, vcp->rB) - vA - b2Cross(wA, vcp->rA);
            float vn = b2Dot(dv, normal);
            float lambda = -vcp->normalMass * (vn - vcp->velocityBias);
            // The accumulated normal impulse never goes below zero; an impulse of 1 with lambda -3
            // becomes 0 and only -1 is applied.
            float newImpulse = b2MaxT(vcp->normalImpulse + lambda, 0.0f);
            lambda = newImpulse - vcp->normalImpulse;
            vcp->normalImpulse = newImpulse;
            b2Vec2 P = lambda * normal;
            vA -= mA * P;
            wA -= iA * b2Cross(vcp->rA, P);
            vB += mB * P;
            wB += iB * b2Cross(vcp->rB, P);
        } else {
            // Block solver: the total-enumeration LCP of the two points.
            b2VelocityConstraintPoint* cp1 = vc->points + 0;
            b2VelocityConstraintPoint* cp2 = vc->points + 1;
            b2Vec2 a(cp1->normalImpulse, cp2->normalImpulse);
            b2Vec2 dv1 = vB + b2Cross(wB, cp1->rB) - vA - b2Cross(wA, cp1->rA);
            b2Vec2 dv2 = vB + b2Cross(wB, cp2->rB) - vA - b2Cross(wA, cp2->rA);
            float vn1 = b2Dot(dv1, normal);
            float vn2 = b2Dot(dv2, normal);
            b2Vec2 b(vn1 - cp1->velocityBias, vn2 - cp2->velocityBias);
            // b now holds the normal velocities with the accumulated impulses removed, so new
            // impulses x give velocities K x + b; the cases below try both points active, only the
            // first, only the second, then neither.
            b -= b2Mul(vc->K, a);

            // The first of the four cases whose impulses and velocities are both non-negative.
            b2Vec2 x = -b2Mul(vc->normalMass, b);
            // First case: both points active, x solves K x = -b, both impulses must be
            // non-negative.
            bool found = x.x >= 0.0f && x.y >= 0.0f;
            if (!found) {
                // Second case: only the first point pushes; the second point's resulting velocity
                // must not be approaching.
                x.Set(-cp1->normalMass * b.x, 0.0f);
                vn2 = vc->K.ex.y * x.x + b.y;
                found = x.x >= 0.0f && vn2 >= 0.0f;
            }
            if (!found) {
                // Third case: only the second point pushes, with the same check on the first.
                x.Set(0.0f, -cp2->normalMass * b.y);
                vn1 = vc->K.ey.x * x.y + b.x;
                found = x.y >= 0.0f && vn1 >= 0.0f;
            }
            if (!found) {
                // Last case: no impulse, and both velocities must already be separating or still.
                x.Set(0.0f, 0.0f);
                found = b.x >= 0.0f && b.y >= 0.0f;
            }
            // If no case fits, this iteration leaves both impulses and velocities untouched.
            if (found) {
                b2Vec2 d = x - a;
                b2Vec2 P1 = d.x * normal;
                b2Vec2 P2 = d.y * normal;
                vA -= mA * (P1 + P2);
                wA -= iA * (b2Cross(cp1->rA, P1) + b2Cross(cp2->rA, P2));
                vB += mB * (P1 + P2);
                wB += iB * (b2Cross(cp1->rB, P1) + b2Cross(cp2->rB, P2));
                cp1->normalImpulse = x.x;
                cp2->normalImpulse = x.y;
            }
        }
        b2WriteVelocities(m_velocities, indexA, indexB, {vA, wA, vB, wB});
    }
}

// Copies the accumulated impulses into the manifolds, where the next Narrow carries them to
// matching points.
void b2ContactSolver::StoreImpulses() {
    for (int32_t i = 0; i < m_count; ++i) {
        b2ContactVelocityConstraint* vc = m_velocityConstraints + i;
        b2Manifold* manifold = m_contacts[vc->contactIndex]->GetManifold();
        for (int32_t j = 0; j < vc->pointCount; ++j) {
            manifold->points[j].normalImpulse = vc->points[j].normalImpulse;
            manifold->points[j].tangentImpulse = vc->points[j].tangentImpulse;
        }
    }
}

namespace {

// Rebuilds the normal, point and separation of one manifold point from the current positions, so
// each position iteration sees earlier corrections.
struct PositionManifold {
    void Initialize(const b2ContactPositionConstraint* pc, const b2Transform& xfA, const b2Transform& xfB,
                    int32_t index) {
        switch (pc->type) {
        case b2Manifold::e_circles: {
            b2Vec2 pointA = b2Mul(xfA, pc->localPoint);
            b2Vec2 pointB = b2Mul(xfB, pc->localPoints[0]);
            // Two circles: the normal joins the centers, the point lies midway and the separation
            // is the distance minus both radii; centers 3 apart with radii 1 and 1.5 give 0.5.
            normal = pointB - pointA;
            normal.Normalize();
            point = 0.5f * (pointA + pointB);
            separation = b2Dot(pointB - pointA, normal) - pc->radiusA - pc->radiusB;
            break;
        }
        case b2Manifold::e_faceA: {
            normal = b2Mul(xfA.q, pc->localNormal);
            b2Vec2 planePoint = b2Mul(xfA, pc->localPoint);
            b2Vec2 clipPoint = b2Mul(xfB, pc->localPoints[index]);
            separation = b2Dot(clipPoint - planePoint, normal) - pc->radiusA - pc->radiusB;
            point = clipPoint;
            break;
        }
        case b2Manifold::e_faceB: {
            normal = b2Mul(xfB.q, pc->localNormal);
            b2Vec2 planePoint = b2Mul(xfB, pc->localPoint);
            b2Vec2 clipPoint = b2Mul(xfA, pc->localPoints[index]);
            separation = b2Dot(clipPoint - planePoint, normal) - pc->radiusA - pc->radiusB;
            point = clipPoint;
            // Flipped so the normal points from A to B in all cases.
            normal = -normal;
            break;
        }
        default:
            break;
        }
    }
    b2Vec2 normal;
    b2Vec2 point;
    float separation = 0.0f;
};

} // namespace

// True when the deepest overlap found is no more than three slops.
bool b2ContactSolver::SolvePositionConstraints() {
    return CorrectPositions<false>(b2_baumgarte, -1, -1) >= -3.0f * b2_linearSlop;
}

// The time-of-impact pass uses its own factor, a tighter tolerance and moves only the two event
// bodies.
bool b2ContactSolver::SolveTOIPositionConstraints(int32_t toiIndexA, int32_t toiIndexB) {
    return CorrectPositions<true>(b2_toiBaumgarte, toiIndexA, toiIndexB) >= -1.5f * b2_linearSlop;
}

template <bool toi>
float b2ContactSolver::CorrectPositions(float baumgarte, int32_t toiIndexA, int32_t toiIndexB) {
    // Starting at 0 means the result never exceeds 0, and no contacts give 0, so both callers
    // report success.
    float minSeparation = 0.0f;
    // In a time-of-impact sub-step only the two bodies of the event move.
    auto moves = [&](int32_t index) { return !toi || index == toiIndexA || index == toiIndexB; };
    for (int32_t i = 0; i < m_count; ++i) {
        b2ContactPositionConstraint* pc = m_positionConstraints + i;
        int32_t indexA = pc->indexA, indexB = pc->indexB;
        b2Vec2 localCenterA = pc->localCenterA, localCenterB = pc->localCenterB;
        // A body that does not move keeps zero inverse mass and inertia here, so it acts as
        // infinitely heavy.
        float mA = 0.0f, iA = 0.0f, mB = 0.0f, iB = 0.0f;
        if (moves(indexA)) {
            mA = pc->invMassA;
            iA = pc->invIA;
        }
        if (moves(indexB)) {
            mB = pc->invMassB;
            iB = pc->invIB;
        }
        int32_t pointCount = pc->pointCount;
        auto [cA, aA, cB, aB] = b2ReadPositions(m_positions, indexA, indexB);

        // Point by point: the second point sees the first point's correction.
        for (int32_t j = 0; j < pointCount; ++j) {
            b2Transform xfA, xfB;
            xfA.q.Set(aA);
            xfB.q.Set(aB);
            xfA.p = cA - b2Mul(xfA.q, localCenterA);
            xfB.p = cB - b2Mul(xfB.q, localCenterB);
            PositionManifold psm;
            psm.Initialize(pc, xfA, xfB, j);
            b2Vec2 normal = psm.normal;
            b2Vec2 rA = psm.point - cA;
            b2Vec2 rB = psm.point - cB;
            minSeparation = b2MinT(minSeparation, psm.separation);
            // Only overlap beyond one slop is corrected, a fraction at a time and at most the
            // maximum correction; with slop 0.005 and factor 0.2, a separation of -0.02 gives C of
            // -0.003.
            float C = b2Clamp(baumgarte * (psm.separation + b2_linearSlop), -b2_maxLinearCorrection, 0.0f);
            float rnA = b2Cross(rA, normal);
            float rnB = b2Cross(rB, normal);
            float K = mA + mB + iA * rnA * rnA + iB * rnB * rnB;
            // C is never positive, so the impulse only pushes the bodies apart.
            float impulse = K > 0.0f ? -C / K : 0.0f;
            b2Vec2 P = impulse * normal;
            cA -= mA * P;
            aA -= iA * b2Cross(rA, P);
            cB += mB * P;
            aB += iB * b2Cross(rB, P);
        }
        // Written back once per contact, after all its points, so later contacts see the corrected
        // positions.
        b2WritePositions(m_positions, indexA, indexB, {cA, aA, cB, aB});
    }
    return minSeparation;
}

} // namespace QEL
