/*
 * Declares the data a contact solver works from. A setup bundle is handed to the constructor. Each
 * contact gets a position constraint and a velocity constraint record, and these name their two
 * bodies by integer slots in position and velocity arrays rather than by pointers. The position
 * record keeps body-local geometry and radii, so the solver can re-derive world points from the
 * current positions. The velocity record keeps per-point impulses and effective masses, plus two
 * 2×2 matrices for the two-point case.
 */
#pragma once
// Sequential-impulse contact solver: friction and non-penetration with restitution on velocities
// (two-point manifolds by the block solver), then position correction.

#include "physics2d_engine/b2_collision.h"
#include "physics2d_engine/b2_island.h"

namespace QEL {

struct b2ContactSolverSetup {
    b2StepInfo step;
    b2Contact** contacts;
    int32_t count;
    b2SolverPosition* positions;
    b2SolverVelocity* velocities;
    const b2StaticBodyMap* staticBodies; // null in time-of-impact islands
    b2Allocator* allocator;
};

// One manifold point. normalImpulse and tangentImpulse are accumulated impulses, normalMass and
// tangentMass are the matching effective masses, and velocityBias is an extra target speed along
// the normal.
struct b2VelocityConstraintPoint {
    b2Vec2 rA, rB;
    float normalImpulse, tangentImpulse;
    float normalMass, tangentMass;
    float velocityBias;
};

struct b2ContactVelocityConstraint {
    // Only the first pointCount entries are meaningful. The array is sized for the largest
    // possible manifold.
    b2VelocityConstraintPoint points[b2_maxManifoldPoints];
    b2Vec2 normal;
    b2Mat22 normalMass;
    b2Mat22 K;
    // Integer slots into the position and velocity arrays, not body pointers.
    int32_t indexA, indexB;
    float invMassA, invMassB;
    float invIA, invIB;
    float friction, restitution, tangentSpeed;
    int32_t pointCount;
    int32_t contactIndex;
};

struct b2ContactPositionConstraint {
    // Points are kept in body-local coordinates so that world positions can be rebuilt from the
    // current positions on every pass.
    b2Vec2 localPoints[b2_maxManifoldPoints];
    b2Vec2 localNormal;
    b2Vec2 localPoint;
    int32_t indexA, indexB;
    float invMassA, invMassB;
    b2Vec2 localCenterA, localCenterB;
    float invIA, invIB;
    int32_t type;
    float radiusA, radiusB;
    int32_t pointCount;
};

class b2ContactSolver {
public:
    explicit b2ContactSolver(const b2ContactSolverSetup* setup);
    ~b2ContactSolver();
    // Copying is disabled, so two solvers never hold the same constraint array pointers.
    b2ContactSolver(const b2ContactSolver&) = delete;
    b2ContactSolver& operator=(const b2ContactSolver&) = delete;

    void Fill();
    void InitializeVelocityConstraints();
    void WarmStart();
    void SolveVelocityConstraints();
    void StoreImpulses();
    bool SolvePositionConstraints();
    bool SolveTOIPositionConstraints(int32_t toiIndexA, int32_t toiIndexB);

    b2StepInfo m_step;
    b2SolverPosition* m_positions;
    b2SolverVelocity* m_velocities;
    const b2StaticBodyMap* m_staticBodies;
    b2Allocator* m_allocator;
    b2ContactPositionConstraint* m_positionConstraints;
    b2ContactVelocityConstraint* m_velocityConstraints;
    b2Contact** m_contacts;
    int32_t m_count;

private:
    // One position pass (in a time-of-impact sub-step only the two bodies given move). Returns the
    // deepest separation.
    template <bool toi>
    float CorrectPositions(float baumgarte, int32_t toiIndexA, int32_t toiIndexB);
};

} // namespace QEL
