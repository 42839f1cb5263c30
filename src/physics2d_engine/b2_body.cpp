/*
 * Implements a rigid body: construction from a definition, a singly linked fixture list whose
 * nodes live in the world's block allocator and whose proxies live in the broad phase, mass
 * properties summed from the fixtures, teleporting, forces and impulses, and the flag setters. The
 * sweep (start c0/a0, end c/a, local centre) and the transform m_xf are kept in step, and
 * m_xfFromSweepEnd records whether m_xf was derived from the sweep's end. SynchronizeFixtures and
 * ComputeSweptBoxes record their inputs through RememberSweptPose, so SweptBoxesCurrent can skip a
 * repeat. Anything that builds proxies or gives them other boxes calls ForgetSweptPose. Calls that
 * change structure are refused while the world is locked.
 */
#include "physics2d_engine/b2_body.h"

#include "physics2d_engine/b2_contact.h"
#include "physics2d_engine/b2_world.h"

#include <bit>

namespace QEL {

// The flags are gathered in a local word and stored once. Sweep start and end both sit at the
// position with a zero local centre, so m_xf and the sweep agree. A dynamic body gets unit mass
// until its fixtures give it some.
b2Body::b2Body(const b2BodyDef* def, b2World* world) {
    uint16_t flags = 0;
    if (def->bullet) flags |= e_bulletFlag;
    if (def->fixedRotation) flags |= e_fixedRotationFlag;
    if (def->allowSleep) flags |= e_autoSleepFlag;
    if (def->awake) flags |= e_awakeFlag;
    if (def->active) flags |= e_activeFlag;
    m_flags.store(flags, std::memory_order_relaxed);
    m_world = world;
    m_xf.p = def->position;
    m_xf.q.Set(def->angle);
    m_sweep.localCenter.SetZero();
    m_sweep.c0 = m_xf.p;
    m_sweep.c = m_xf.p;
    m_sweep.a0 = def->angle;
    m_sweep.a = def->angle;
    m_sweep.alpha0 = 0.0f;
    m_linearVelocity = def->linearVelocity;
    m_angularVelocity = def->angularVelocity;
    m_linearDamping = def->linearDamping;
    m_angularDamping = def->angularDamping;
    m_gravityScale = def->gravityScale;
    m_type = def->type;
    if (m_type == b2_dynamicBody) {
        m_mass = 1.0f;
        m_invMass = 1.0f;
    }
    m_userData = def->userData;
}

bool b2Body::IsLocked() const {
    return m_world->IsLocked();
}

// If Create throws, the placement-constructed fixture is destroyed and its block freed before
// rethrowing, so nothing is linked or counted. Proxies exist only for an active body. Their boxes
// come from m_xf rather than the swept pose, hence ForgetSweptPose. Mass is recomputed only for a
// positive density.
b2Fixture* b2Body::CreateFixture(const b2FixtureDef* def) {
    if (IsLocked() || !def->shape) return nullptr;
    // A chain of fewer than two vertices has no child: it must never reach the broad phase.
    if (def->shape->GetChildCount() < 1) return nullptr;
    b2BlockAllocator* allocator = &m_world->m_blockAllocator;
    void* memory = allocator->Allocate(static_cast<int32_t>(sizeof(b2Fixture)));
    auto* fixture = new (memory) b2Fixture;
    try {
        fixture->Create(allocator, this, def);
    } catch (...) {
        fixture->~b2Fixture();
        allocator->Free(memory, sizeof(b2Fixture));
        throw;
    }
    if (IsActive()) fixture->CreateProxies(&m_world->m_contactManager.m_broadPhase, m_xf);
    ForgetSweptPose();
    fixture->m_next = m_fixtureList;
    m_fixtureList = fixture;
    ++m_fixtureCount;
    fixture->m_body = this;
    if (fixture->m_density > 0.0f) ResetMassData();
    m_world->m_newFixture = true;
    return fixture;
}

b2Fixture* b2Body::CreateFixture(const b2Shape* shape, float density) {
    b2FixtureDef def;
    def.shape = shape;
    def.density = density;
    return CreateFixture(&def);
}

// Returns silently for a null fixture, a locked world or a fixture of another body. The
// pointer-to-pointer walk unlinks the head without a special case.
void b2Body::DestroyFixture(b2Fixture* fixture) {
    if (!fixture || IsLocked() || fixture->m_body != this) return;
    b2Fixture** node = &m_fixtureList;
    while (*node) {
        if (*node == fixture) {
            *node = fixture->m_next;
            break;
        }
        node = &(*node)->m_next;
    }
    b2ContactEdge* edge = m_contactList;
    while (edge) {
        b2Contact* contact = edge->contact;
        // The next edge is read before the contact is destroyed, so the walk never reads the edge
        // after its contact is gone.
        edge = edge->next;
        if (contact->GetFixtureA() == fixture || contact->GetFixtureB() == fixture) {
            m_world->m_contactManager.Destroy(contact);
        }
    }
    b2BlockAllocator* allocator = &m_world->m_blockAllocator;
    if (IsActive()) fixture->DestroyProxies(&m_world->m_contactManager.m_broadPhase);
    fixture->m_body = nullptr;
    fixture->m_next = nullptr;
    fixture->Destroy(allocator);
    fixture->~b2Fixture();
    allocator->Free(fixture, sizeof(b2Fixture));
    --m_fixtureCount;
    // Runs even for a zero-density fixture, since the count and list have changed.
    ResetMassData();
}

// Static and kinematic bodies keep zero mass and inverses, with the centre on the origin and the
// sweep collapsed onto m_xf.
void b2Body::ResetMassData() {
    m_mass = 0.0f;
    m_invMass = 0.0f;
    m_I = 0.0f;
    m_invI = 0.0f;
    m_sweep.localCenter.SetZero();
    // The local centre is about to change, so m_xf is no longer the one derived from the sweep's
    // end.
    m_xfFromSweepEnd = false;
    if (m_type == b2_staticBody || m_type == b2_kinematicBody) {
        m_sweep.c0 = m_xf.p;
        m_sweep.c = m_xf.p;
        m_sweep.a0 = m_sweep.a;
        return;
    }
    b2Vec2 localCenter;
    for (b2Fixture* f = m_fixtureList; f; f = f->m_next) {
        if (f->m_density == 0.0f) continue;
        b2MassData massData;
        f->GetMassData(&massData);
        m_mass += massData.mass;
        // Mass-weighted centre. Mass 1 at (0,0) and mass 3 at (2,0) sum to 4 with weighted sum
        // (6,0), so the centre is (1.5,0) after the scaling below.
        localCenter += massData.mass * massData.center;
        m_I += massData.I;
    }
    if (m_mass > 0.0f) {
        m_invMass = 1.0f / m_mass;
        localCenter *= m_invMass;
    } else {
        // A dynamic body always has mass, so it moves under gravity and impulses.
        m_mass = 1.0f;
        m_invMass = 1.0f;
    }
    if (m_I > 0.0f && !IsFixedRotation()) {
        // Fixture inertias are about the body origin. The parallel-axis term moves them to the
        // centre: with mass 4 and centre (1.5,0) it subtracts 9. The floor keeps m_invI finite.
        m_I -= m_mass * b2Dot(localCenter, localCenter);
        if (m_I < 0.00001f) m_I = 0.00001f;
        m_invI = 1.0f / m_I;
    } else {
        m_I = 0.0f;
        m_invI = 0.0f;
    }
    b2Vec2 oldCenter = m_sweep.c;
    m_sweep.localCenter = localCenter;
    m_sweep.c0 = m_sweep.c = b2Mul(m_xf, m_sweep.localCenter);
    // Keeps the motion of the moved centre consistent with the rotation. With angular velocity 1
    // and a centre shift of (1,0), the linear velocity gains (0,1).
    m_linearVelocity += b2Cross(m_angularVelocity, m_sweep.c - oldCenter);
}

// Inertia is reported about the origin, the form SetMassData expects, so passing this data back
// gives the same mass properties.
void b2Body::GetMassData(b2MassData* data) const {
    data->mass = m_mass;
    data->I = GetInertia();
    data->center = m_sweep.localCenter;
}

void b2Body::SetMassData(const b2MassData* massData) {
    if (IsLocked() || m_type != b2_dynamicBody) return;
    m_invMass = 0.0f;
    m_I = 0.0f;
    m_invI = 0.0f;
    m_mass = massData->mass;
    if (m_mass <= 0.0f) m_mass = 1.0f;
    m_invMass = 1.0f / m_mass;
    if (massData->I > 0.0f && !IsFixedRotation()) {
        m_I = massData->I - m_mass * b2Dot(massData->center, massData->center);
        if (m_I < 0.00001f) m_I = 0.00001f;
        m_invI = 1.0f / m_I;
    }
    b2Vec2 oldCenter = m_sweep.c;
    m_sweep.localCenter = massData->center;
    m_sweep.c0 = m_sweep.c = b2Mul(m_xf, m_sweep.localCenter);
    m_xfFromSweepEnd = false;
    m_linearVelocity += b2Cross(m_angularVelocity, m_sweep.c - oldCenter);
}

void b2Body::SetTransform(const b2Vec2& position, float angle) {
    if (IsLocked() || !position.IsValid() || !b2IsValid(angle)) return;
    m_xf.q.Set(angle);
    m_xf.p = position;
    // Start and end of the sweep are set equal, so the body has no swept motion from its old
    // place.
    m_sweep.c = b2Mul(m_xf, m_sweep.localCenter);
    m_sweep.a = angle;
    m_sweep.c0 = m_sweep.c;
    m_sweep.a0 = angle;
    m_xfFromSweepEnd = false;
    b2BroadPhase* broadPhase = &m_world->m_contactManager.m_broadPhase;
    // Passing m_xf as both ends gives boxes for the new pose only. They do not come from the swept
    // pose, hence ForgetSweptPose, and contacts are searched at once.
    for (b2Fixture* f = m_fixtureList; f; f = f->m_next) f->Synchronize(broadPhase, m_xf, m_xf);
    ForgetSweptPose();
    m_world->m_contactManager.FindNewContacts();
}

namespace {

// Bit for bit: values equal but not in bits (-0 against 0) count as different.
bool Same(float a, float b) {
    // Comparing bits also makes a NaN equal to a NaN with the same bits, where == would not.
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}
bool Same(const b2Vec2& a, const b2Vec2& b) {
    return Same(a.x, b.x) && Same(a.y, b.y);
}
bool Same(const b2Transform& a, const b2Transform& b) {
    return Same(a.p, b.p) && Same(a.q.s, b.q.s) && Same(a.q.c, b.q.c);
}

} // namespace

// True only after a RememberSweptPose and with all four inputs unchanged since.
bool b2Body::SweptBoxesCurrent() const {
    const SweptPose& p = m_sweptPose;
    return m_sweptPoseKnown && Same(p.c0, m_sweep.c0) && Same(p.a0, m_sweep.a0) && Same(p.xf, m_xf) &&
           Same(p.localCenter, m_sweep.localCenter);
}

// The end of the sweep and m_xfFromSweepEnd are kept so the next SweepStartTransform can recognise
// a sweep that starts where this one ended.
void b2Body::RememberSweptPose() {
    m_sweptPose = SweptPoseNow();
    m_sweptPoseKnown = true;
    m_sweptEndC = m_sweep.c;
    m_sweptEndA = m_sweep.a;
    m_sweptEndDerived = m_xfFromSweepEnd;
}

b2Transform b2Body::SweepStartTransform(bool& startKnown) const {
    // Here m_xf was derived from this same start by the formula used below, so the stored
    // transform is returned without recomputing it.
    if (m_sweptPoseKnown && m_sweptEndDerived && Same(m_sweep.c0, m_sweptEndC) &&
        Same(m_sweep.a0, m_sweptEndA) && Same(m_sweep.localCenter, m_sweptPose.localCenter)) {
        // The transform the last synchronisation ended at was derived from this very start.
        startKnown = true;
        return m_sweptPose.xf;
    }
    b2Transform xf1;
    xf1.q.Set(m_sweep.a0);
    xf1.p = m_sweep.c0 - b2Mul(xf1.q, m_sweep.localCenter);
    // A step's sweep starts where the last one ended: the boxes there are already known.
    startKnown = m_sweptPoseKnown && Same(xf1, m_sweptPose.xf);
    return xf1;
}

// Each fixture is synchronised from the sweep-start transform to m_xf. startKnown is passed on to
// every fixture, then the inputs are recorded for the next skip test.
void b2Body::SynchronizeFixtures() {
    if (SweptBoxesCurrent()) return;
    bool startKnown;
    const b2Transform xf1 = SweepStartTransform(startKnown);
    b2BroadPhase* broadPhase = &m_world->m_contactManager.m_broadPhase;
    for (b2Fixture* f = m_fixtureList; f; f = f->m_next) f->Synchronize(broadPhase, xf1, m_xf, startKnown);
    RememberSweptPose();
}

// Unlike SynchronizeFixtures this never skips, and it leaves the tree alone.
void b2Body::ComputeSweptBoxes() {
    bool startKnown;
    const b2Transform xf1 = SweepStartTransform(startKnown);
    for (b2Fixture* f = m_fixtureList; f; f = f->m_next) {
        for (int32_t i = 0; i < f->m_proxyCount; ++i)
            f->ComputeSweptBox(f->m_proxies + i, xf1, m_xf, startKnown);
    }
    // The origin's travel over the sweep: a start at (0,0) and an end at (1,2) give (1,2).
    m_syncDisplacement = m_xf.p - xf1.p;
    RememberSweptPose();
}

// Static bodies ignore this. Only a nonzero velocity wakes the body, and kinematic bodies are
// accepted.
void b2Body::SetLinearVelocity(const b2Vec2& v) {
    if (m_type == b2_staticBody) return;
    if (b2Dot(v, v) > 0.0f) SetAwake(true);
    m_linearVelocity = v;
}

void b2Body::SetAngularVelocity(float w) {
    if (m_type == b2_staticBody) return;
    if (w * w > 0.0f) SetAwake(true);
    m_angularVelocity = w;
}

// Only for dynamic bodies. An asleep body with wake false gets nothing. Torque is about the world
// centre: (0,10) applied at 1 unit right of it adds 10.
void b2Body::ApplyForce(const b2Vec2& force, const b2Vec2& point, bool wake) {
    if (m_type != b2_dynamicBody) return;
    if (wake) SetAwake(true);
    if (!IsAwake()) return;
    m_force += force;
    m_torque += b2Cross(point - m_sweep.c, force);
}

void b2Body::ApplyForceToCenter(const b2Vec2& force, bool wake) {
    if (m_type != b2_dynamicBody) return;
    if (wake) SetAwake(true);
    if (IsAwake()) m_force += force;
}

void b2Body::ApplyTorque(float torque, bool wake) {
    if (m_type != b2_dynamicBody) return;
    if (wake) SetAwake(true);
    if (IsAwake()) m_torque += torque;
}

void b2Body::ApplyLinearImpulse(const b2Vec2& impulse, const b2Vec2& point, bool wake) {
    if (m_type != b2_dynamicBody) return;
    if (wake) SetAwake(true);
    if (!IsAwake()) return;
    // An immediate velocity change. With inverse mass 0.5, an impulse of (2,0) adds 1 to x.
    m_linearVelocity += m_invMass * impulse;
    m_angularVelocity += m_invI * b2Cross(point - m_sweep.c, impulse);
}

void b2Body::ApplyAngularImpulse(float impulse, bool wake) {
    if (m_type != b2_dynamicBody) return;
    if (wake) SetAwake(true);
    if (IsAwake()) m_angularVelocity += m_invI * impulse;
}

void b2Body::SetBullet(bool flag) {
    if (flag) {
        SetFlag(e_bulletFlag);
    } else {
        ClearFlag(e_bulletFlag);
    }
}

void b2Body::SetFixedRotation(bool flag) {
    // An unchanged flag returns before the angular velocity is cleared.
    if (IsFixedRotation() == flag) return;
    if (flag) {
        SetFlag(e_fixedRotationFlag);
    } else {
        ClearFlag(e_fixedRotationFlag);
    }
    m_angularVelocity = 0.0f;
    ResetMassData();
}

void b2Body::SetSleepingAllowed(bool flag) {
    if (flag) {
        SetFlag(e_autoSleepFlag);
    } else {
        ClearFlag(e_autoSleepFlag);
        // Disallowing sleep wakes the body so it cannot stay asleep.
        SetAwake(true);
    }
}

void b2Body::SetAwake(bool flag) {
    if (flag) {
        // Wake leaves the sleep timer alone when the body is already awake.
        Wake();
    } else {
        ClearFlag(e_awakeFlag);
        // Going to sleep clears the timer, all velocities and all accumulated force and torque.
        m_sleepTime = 0.0f;
        m_linearVelocity.SetZero();
        m_angularVelocity = 0.0f;
        m_force.SetZero();
        m_torque = 0.0f;
    }
}

void b2Body::SetActive(bool flag) {
    if (IsLocked() || flag == IsActive()) return;
    b2BroadPhase* broadPhase = &m_world->m_contactManager.m_broadPhase;
    if (flag) {
        SetFlag(e_activeFlag);
        // New proxies sit at m_xf, not the swept pose, so the remembered pose is dropped.
        for (b2Fixture* f = m_fixtureList; f; f = f->m_next) f->CreateProxies(broadPhase, m_xf);
        ForgetSweptPose();
    } else {
        ClearFlag(e_activeFlag);
        for (b2Fixture* f = m_fixtureList; f; f = f->m_next) f->DestroyProxies(broadPhase);
        b2ContactEdge* edge = m_contactList;
        while (edge) {
            // next is read before Destroy for the same reason as in DestroyFixture. The list head
            // is cleared afterwards.
            b2ContactEdge* next = edge->next;
            m_world->m_contactManager.Destroy(edge->contact);
            edge = next;
        }
        m_contactList = nullptr;
    }
}

bool b2Body::ShouldCollide(const b2Body* other) const {
    // Two bodies that are each static or kinematic never collide. Any joint to the other body with
    // m_collideConnected false also rules a contact out.
    if (m_type != b2_dynamicBody && other->m_type != b2_dynamicBody) return false;
    for (b2JointEdge* edge = m_jointList; edge; edge = edge->next) {
        if (edge->other == other && !edge->joint->m_collideConnected) return false;
    }
    return true;
}

} // namespace QEL
