/*
 * Solve copies every body's centre, angle and velocities into the solver arrays at the body's
 * island index, integrates gravity, forces and damping for dynamic bodies, then runs joint and
 * contact velocity iterations, moves positions with clamped velocities, and repeats position
 * passes until both contacts and joints report a small error. Only non-static bodies get results
 * back, then the listener hears the impulses and the island may fall asleep. Static bodies go into
 * an address-sorted map, rebuilt at each solve, that Find searches. PrepareContactSolver must run
 * before Solve, which uses m_contactSolver unchecked; SolveTOI builds its own contact solver for
 * one sub-step.
 */
#include "physics2d_engine/b2_island.h"

#include "physics2d_engine/b2_allocators.h"
#include "physics2d_engine/b2_body.h"
#include "physics2d_engine/b2_contact.h"
#include "physics2d_engine/b2_contact_solver.h"

namespace QEL {

// Binary search, so the map must be sorted before any lookup. Example: entries ordered P < Q < R
// with indexes 4, 0, 7; Find(R) sees Q at mid 1, moves low to 2, then returns 7. An empty map
// starts with high at -1, skips the loop and returns -1.
int32_t b2StaticBodyMap::Find(const b2Body* body) const {
    int32_t low = 0, high = count - 1;
    while (low <= high) {
        int32_t mid = (low + high) / 2;
        const b2Body* at = entries[mid].body;
        if (at == body) return entries[mid].index;
        // std::less gives a total order even over unrelated pointers, where the built-in < does
        // not promise one; Sort uses the same order.
        if (std::less<const b2Body*>()(body, at)) {
            high = mid - 1;
        } else {
            low = mid + 1;
        }
    }
    return -1;
}

// In-place exchange sort, quadratic in the number of static bodies, ordered by the same std::less
// that Find relies on.
void b2StaticBodyMap::Sort() {
    for (int32_t i = 0; i + 1 < count; ++i) {
        for (int32_t k = i + 1; k < count; ++k) {
            if (std::less<const b2Body*>()(entries[k].body, entries[i].body))
                std::swap(entries[i], entries[k]);
        }
    }
}

// Each of the five arrays is taken from the allocator. Add never checks a capacity, so callers
// must keep the counts within these sizes. The position and velocity arrays are indexed by island
// index, so they are sized by the body capacity.
b2Island::b2Island(int32_t bodyCapacity, int32_t contactCapacity, int32_t jointCapacity,
                   b2Allocator* allocator, b2ContactListener* listener) {
    m_bodyCapacity = bodyCapacity;
    m_contactCapacity = contactCapacity;
    m_jointCapacity = jointCapacity;
    m_allocator = allocator;
    m_listener = listener;
    m_bodies =
        static_cast<b2Body**>(allocator->Allocate(bodyCapacity * static_cast<int32_t>(sizeof(b2Body*))));
    m_contacts = static_cast<b2Contact**>(
        allocator->Allocate(contactCapacity * static_cast<int32_t>(sizeof(b2Contact*))));
    m_joints =
        static_cast<b2Joint**>(allocator->Allocate(jointCapacity * static_cast<int32_t>(sizeof(b2Joint*))));
    m_velocities = static_cast<b2SolverVelocity*>(
        allocator->Allocate(bodyCapacity * static_cast<int32_t>(sizeof(b2SolverVelocity))));
    m_positions = static_cast<b2SolverPosition*>(
        allocator->Allocate(bodyCapacity * static_cast<int32_t>(sizeof(b2SolverPosition))));
}

// The contact solver was built with placement new, so its destructor is called by hand before its
// block is freed. The other blocks are freed in reverse order of their allocation.
b2Island::~b2Island() {
    if (m_contactSolver) {
        m_contactSolver->~b2ContactSolver();
        m_allocator->Free(m_contactSolver);
    }
    if (m_staticBodies.entries) m_allocator->Free(m_staticBodies.entries);
    m_allocator->Free(m_positions);
    m_allocator->Free(m_velocities);
    m_allocator->Free(m_joints);
    m_allocator->Free(m_contacts);
    m_allocator->Free(m_bodies);
}

// The stored index is the body's slot in the position and velocity arrays. A static body can be
// added to several islands, so this field can be overwritten, which is why static bodies are
// looked up in the map.
void b2Island::Add(b2Body* body) {
    body->m_islandIndex = m_bodyCount;
    m_bodies[m_bodyCount++] = body;
}

// Any earlier solver is destroyed first. The setup hands over the island's arrays and map by
// pointer, so the solver sees the values that Solve writes into them later.
void b2Island::PrepareContactSolver(const b2StepInfo& step) {
    if (m_contactSolver) {
        m_contactSolver->~b2ContactSolver();
        m_allocator->Free(m_contactSolver);
        m_contactSolver = nullptr;
    }
    b2ContactSolverSetup setup;
    setup.step = step;
    setup.contacts = m_contacts;
    setup.count = m_contactCount;
    setup.positions = m_positions;
    setup.velocities = m_velocities;
    setup.staticBodies = &m_staticBodies;
    setup.allocator = m_allocator;
    void* memory = m_allocator->Allocate(static_cast<int32_t>(sizeof(b2ContactSolver)));
    m_contactSolver = new (memory) b2ContactSolver(&setup);
}

void b2Island::Solve(const b2StepInfo& step, const b2Vec2& gravity, bool allowSleep) {
    float h = step.dt;
    // The map is refilled below on every solve; entries must already have room for every static
    // body in the island.
    m_staticBodies.count = 0;

    // Integrate velocities. Static bodies are only read: another island may hold them at the same
    // time, so nothing of theirs is written here.
    for (int32_t i = 0; i < m_bodyCount; ++i) {
        b2Body* b = m_bodies[i];
        b2Vec2 c = b->m_sweep.c;
        float a = b->m_sweep.a;
        b2Vec2 v = b->m_linearVelocity;
        float w = b->m_angularVelocity;
        if (b->m_type == b2_staticBody) {
            // A static body still gets a slot with its current position and velocity, so solvers
            // can read it like any other body.
            m_staticBodies.entries[m_staticBodies.count++] = {b, i};
        } else {
            // The start of the step's sweep is recorded only for bodies that can move.
            b->m_sweep.c0 = c;
            b->m_sweep.a0 = a;
        }
        // Only dynamic bodies take gravity, forces and damping; kinematic bodies keep their set
        // velocity.
        if (b->m_type == b2_dynamicBody) {
            v += h * (b->m_gravityScale * gravity + b->m_invMass * b->m_force);
            w += h * b->m_invI * b->m_torque;
            // Dividing by 1 + h*d keeps the factor between 0 and 1 for any non-negative damping.
            // Example: h = 1/60 and d = 6 give 1/1.1, about 0.909.
            v *= 1.0f / (1.0f + h * b->m_linearDamping);
            w *= 1.0f / (1.0f + h * b->m_angularDamping);
        }
        // A body driven non-finite through the API stops instead of spreading NaN through its contacts.
        if (!v.IsValid() || !b2IsValid(w)) {
            v.SetZero();
            w = 0.0f;
        }
        m_positions[i].c = c;
        m_positions[i].a = a;
        m_velocities[i].v = v;
        m_velocities[i].w = w;
    }
    // Sorted here, before any joint looks a static body up during InitVelocityConstraints.
    m_staticBodies.Sort();

    b2SolverContext solverData;
    solverData.step = &step;
    solverData.positions = m_positions;
    solverData.velocities = m_velocities;
    solverData.staticBodies = &m_staticBodies;

    b2ContactSolver* contactSolver = m_contactSolver;
    contactSolver->Fill();
    contactSolver->InitializeVelocityConstraints();
    if (step.warmStarting) contactSolver->WarmStart();
    // Joint initialisation comes after the contact warm start.
    for (int32_t i = 0; i < m_jointCount; ++i) m_joints[i]->InitVelocityConstraints(solverData);

    // In each iteration every joint is solved before the contacts.
    for (int32_t i = 0; i < step.velocityIterations; ++i) {
        for (int32_t j = 0; j < m_jointCount; ++j) m_joints[j]->SolveVelocityConstraints(solverData);
        contactSolver->SolveVelocityConstraints();
    }
    contactSolver->StoreImpulses();

    // Here the limit time is the step itself; bodies are not written yet because the position
    // passes still correct the arrays.
    IntegratePositions(h, h, false);

    bool positionSolved = false;
    for (int32_t i = 0; i < step.positionIterations; ++i) {
        bool contactsOkay = contactSolver->SolvePositionConstraints();
        bool jointsOkay = true;
        for (int32_t j = 0; j < m_jointCount; ++j) {
            // Computed before the && so every joint runs its correction even after one has failed.
            bool jointOkay = m_joints[j]->SolvePositionConstraints(solverData);
            jointsOkay = jointsOkay && jointOkay;
        }
        if (contactsOkay && jointsOkay) {
            positionSolved = true;
            break;
        }
    }

    for (int32_t i = 0; i < m_bodyCount; ++i) {
        b2Body* body = m_bodies[i];
        // Static bodies are skipped because other islands may be reading them.
        if (body->m_type == b2_staticBody) continue;
        body->m_sweep.c = m_positions[i].c;
        body->m_sweep.a = m_positions[i].a;
        body->m_linearVelocity = m_velocities[i].v;
        body->m_angularVelocity = m_velocities[i].w;
        body->SynchronizeTransform();
    }

    Report(contactSolver->m_velocityConstraints);

    if (allowSleep) {
        // If the island has no non-static body, this stays at FLT_MAX and passes the time test
        // below.
        float minSleepTime = FLT_MAX;
        const float linTolSqr = b2_linearSleepTolerance * b2_linearSleepTolerance;
        const float angTolSqr = b2_angularSleepTolerance * b2_angularSleepTolerance;
        for (int32_t i = 0; i < m_bodyCount; ++i) {
            b2Body* b = m_bodies[i];
            if (b->GetType() == b2_staticBody) continue;
            // Squares are compared to avoid square roots: 0.01 m/s linear and about 0.0349 rad/s
            // angular.
            if (!b->IsSleepingAllowed() || b->m_angularVelocity * b->m_angularVelocity > angTolSqr ||
                b2Dot(b->m_linearVelocity, b->m_linearVelocity) > linTolSqr) {
                b->m_sleepTime = 0.0f;
                // One busy body keeps the whole island awake.
                minSleepTime = 0.0f;
            } else {
                // Example: at 60 Hz, a body must stay under both tolerances for about 30 steps to
                // reach b2_timeToSleep of 0.5 s.
                b->m_sleepTime += h;
                minSleepTime = b2MinT(minSleepTime, b->m_sleepTime);
            }
        }
        // The island sleeps only when the position passes converged this step.
        if (minSleepTime >= b2_timeToSleep && positionSolved) {
            for (int32_t i = 0; i < m_bodyCount; ++i) {
                b2Body* b = m_bodies[i];
                if (b->GetType() != b2_staticBody) b->SetAwake(false);
            }
        }
    }
}

// Every body is reloaded from its current sweep. The solver gets no static map, and no joints are
// run.
void b2Island::SolveTOI(const b2StepInfo& subStep, int32_t toiIndexA, int32_t toiIndexB) {
    for (int32_t i = 0; i < m_bodyCount; ++i) {
        b2Body* b = m_bodies[i];
        m_positions[i].c = b->m_sweep.c;
        m_positions[i].a = b->m_sweep.a;
        m_velocities[i].v = b->m_linearVelocity;
        m_velocities[i].w = b->m_angularVelocity;
    }

    b2ContactSolverSetup setup;
    setup.step = subStep;
    setup.contacts = m_contacts;
    setup.count = m_contactCount;
    setup.positions = m_positions;
    setup.velocities = m_velocities;
    setup.staticBodies = nullptr;
    setup.allocator = m_allocator;
    b2ContactSolver contactSolver(&setup);
    contactSolver.Fill();

    for (int32_t i = 0; i < subStep.positionIterations; ++i) {
        // Stops at the first pass that reports the two bodies' contacts solved.
        if (contactSolver.SolveTOIPositionConstraints(toiIndexA, toiIndexB)) break;
    }

    // Only the two impact bodies have their sweep start moved to the corrected positions.
    m_bodies[toiIndexA]->m_sweep.c0 = m_positions[toiIndexA].c;
    m_bodies[toiIndexA]->m_sweep.a0 = m_positions[toiIndexA].a;
    m_bodies[toiIndexB]->m_sweep.c0 = m_positions[toiIndexB].c;
    m_bodies[toiIndexB]->m_sweep.a0 = m_positions[toiIndexB].a;

    // No warm start here, unlike Solve.
    contactSolver.InitializeVelocityConstraints();
    for (int32_t i = 0; i < subStep.velocityIterations; ++i) contactSolver.SolveVelocityConstraints();

    // The limits are tested over a fixed 16 ms, so a fast body is clamped even in a short sub-step.
    IntegratePositions(subStep.dt, 0.016f, true);
    Report(contactSolver.m_velocityConstraints);
}

// Example with limitTime 0.016: v = (300, 0) gives translation 4.8 > 2, so v becomes 300 * 2/4.8 =
// 125. w = 200 gives rotation 3.2 > π/2, so w becomes 200 * 1.571/3.2, about 98.2. The clamped
// velocities are stored back, so the body keeps them.
void b2Island::IntegratePositions(float h, float limitTime, bool writeBack) {
    for (int32_t i = 0; i < m_bodyCount; ++i) {
        b2Vec2 c = m_positions[i].c;
        float a = m_positions[i].a;
        b2Vec2 v = m_velocities[i].v;
        float w = m_velocities[i].w;
        // At most 2 units and a quarter turn per limit time.
        b2Vec2 translation = limitTime * v;
        if (b2Dot(translation, translation) > b2_maxTranslationSquared) {
            v *= b2_maxTranslation / translation.Length();
        }
        float rotation = limitTime * w;
        if (rotation * rotation > b2_maxRotationSquared) w *= b2_maxRotation / std::fabs(rotation);
        c += h * v;
        a += h * w;
        m_positions[i].c = c;
        m_positions[i].a = a;
        m_velocities[i].v = v;
        m_velocities[i].w = w;
        // Only SolveTOI writes back here; Solve copies results itself after its position passes.
        if (!writeBack) continue;
        b2Body* body = m_bodies[i];
        body->m_sweep.c = c;
        body->m_sweep.a = a;
        body->m_linearVelocity = v;
        body->m_angularVelocity = w;
        body->SynchronizeTransform();
    }
}

// Constraint i is read as the one for contact i. Without a listener nothing is built or sent.
void b2Island::Report(const b2ContactVelocityConstraint* constraints) {
    if (!m_listener) return;
    for (int32_t i = 0; i < m_contactCount; ++i) {
        b2Contact* c = m_contacts[i];
        const b2ContactVelocityConstraint* vc = constraints + i;
        b2ContactImpulse impulse;
        impulse.count = vc->pointCount;
        for (int32_t j = 0; j < vc->pointCount; ++j) {
            impulse.normalImpulses[j] = vc->points[j].normalImpulse;
            impulse.tangentImpulses[j] = vc->points[j].tangentImpulse;
        }
        m_listener->PostSolve(c, &impulse);
    }
}

} // namespace QEL
