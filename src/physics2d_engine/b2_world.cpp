/*
 * Owns the bodies, joints and fixtures, and advances the simulation through Step. Step runs these
 * phases in order: move broad-phase proxies and find new pairs; narrow-phase Collide; Solve, which
 * floods touching bodies into islands; optionally continuous SolveTOI; and finally clearing
 * forces, with m_locked set so that creation and destruction are refused midway. With two or more
 * workers, the narrow phase, swept-box computation, the first time-of-impact search and whole
 * islands are cut into IslandJob records. These records are pushed onto m_jobQueue under
 * m_queueLock, taken by IslandWorkerThread instances and the calling thread alike, and awaited
 * through m_doneSignal. Bodies, joints and fixtures live in the block allocator, the solve's
 * scratch arrays in the stack allocator, and islands and jobs in the temp allocator, which is
 * reset after each phase.
 */
#include "physics2d_engine/b2_world.h"

#include "foundation/processors.h"
#include "foundation/qel_thread.h"
#include "physics2d_engine/b2_distance.h"
#include "physics2d_engine/b2_distance_joint.h"
#include "physics2d_engine/b2_friction_joint.h"
#include "physics2d_engine/b2_gear_joint.h"
#include "physics2d_engine/b2_motor_joint.h"
#include "physics2d_engine/b2_mouse_joint.h"
#include "physics2d_engine/b2_prismatic_joint.h"
#include "physics2d_engine/b2_pulley_joint.h"
#include "physics2d_engine/b2_revolute_joint.h"
#include "physics2d_engine/b2_rope_joint.h"
#include "physics2d_engine/b2_weld_joint.h"
#include "physics2d_engine/b2_wheel_joint.h"

namespace QEL {

// Sleeps on the world's start signal between steps and solves queued islands during them.
class IslandWorkerThread final : public QELThread {
public:
    // The thread only keeps the world pointer and never owns or frees the world.
    explicit IslandWorkerThread(b2World* world) : world_(world) {}
    // A stop is requested and the thread is joined if it is still running, so it has finished
    // before the object goes.
    ~IslandWorkerThread() override {
        Stop();
        if (IsRunning()) Join();
    }
    // The wait returns only when jobs are queued or a stop is requested. After a wake, stop wins
    // over pending jobs, and a pass that finds the queue empty goes back to waiting.
    unsigned Run() override {
        while (!IsStopRequested()) {
            world_->m_startSignal.Wait(
                [this] { return world_->m_jobsQueued.load(std::memory_order_acquire) || IsStopRequested(); });
            if (IsStopRequested()) break;
            world_->RunQueuedIslands();
        }
        return 0;
    }

private:
    b2World* world_;
};

// Starts one worker per processor, capped at b2_maxWorkers. On a machine with a single processor
// no worker starts and every phase runs on the calling thread.
b2World::b2World(const b2Vec2& gravity) : m_stackAllocator(std::make_unique<b2StackAllocator>()) {
    m_gravity = gravity;
    m_contactManager.m_allocator = &m_blockAllocator;
    SetThreading(GetProcessorCount());
    m_islandCount = 0;
}

b2World::~b2World() {
    // Workers are stopped first, so no thread is running a job while fixtures are torn down.
    StopWorkers();
    // Fixtures own shapes and proxy arrays; the block allocator releases everything else wholesale.
    for (b2Body* b = m_bodyList; b; b = b->m_next) {
        b2Fixture* f = b->m_fixtureList;
        while (f) {
            b2Fixture* next = f->m_next;
            // Proxies are not removed from the broad phase one at a time; the count is zeroed
            // before Destroy.
            f->m_proxyCount = 0;
            f->Destroy(&m_blockAllocator);
            f = next;
        }
    }
}

// Refused while a step is running, since workers may be holding jobs. A negative count means one
// worker per processor, the count is capped at b2_maxWorkers, and 0 or 1 means no workers at all.
void b2World::SetThreading(int32_t count) {
    if (m_locked) return;
    StopWorkers();
    m_tempAllocator.SetShared(false);
    if (count < 0) count = GetProcessorCount();
    if (count > b2_maxWorkers) count = b2_maxWorkers;
    if (count < 2) return;
    for (int32_t i = 0; i < count; ++i) {
        auto worker = std::make_unique<IslandWorkerThread>(this);
        worker->Start();
        if (worker->IsRunning()) m_workers.push_back(std::move(worker));
    }
    // Only started workers count: with fewer than two the calling thread solves every island.
    if (m_workers.size() < 2) StopWorkers();
    // The temp allocator is switched to shared mode only while workers exist, because only then do
    // several threads allocate from it.
    m_tempAllocator.SetShared(!m_workers.empty());
}

// Every worker is marked stopped before the single broadcast. Each woken worker then sees the stop
// in its wait predicate instead of going back to sleep, and it is joined before the list is
// cleared.
void b2World::StopWorkers() {
    if (m_workers.empty()) return;
    for (auto& worker : m_workers) worker->Stop();
    m_startSignal.Broadcast();
    for (auto& worker : m_workers) {
        if (worker->IsRunning()) worker->Join();
    }
    m_workers.clear();
}

// Jobs are popped under m_queueLock and run with the lock released, so several threads work at
// once. m_activeWorkers counts threads that are inside a job run. The thread whose decrement
// reaches zero on an empty queue sets m_islandsDone and wakes the waiters. A thread that finds the
// queue empty at once leaves the count untouched.
void b2World::RunQueuedIslands() {
    std::unique_lock<std::mutex> lock(m_queueLock);
    IslandJob* job = m_jobQueue;
    if (!job) return;
    m_jobQueue = job->next;
    // When the last job is taken, m_jobsQueued is cleared so idle workers no longer pass their
    // wait.
    if (!m_jobQueue) m_jobsQueued.store(false, std::memory_order_release);
    ++m_activeWorkers;
    while (job) {
        lock.unlock();
        if (job->kind == IslandJob::e_island) {
            job->island->Solve(job->step, job->gravity, job->allowSleep);
            // The island lives in temp memory, so it is only destroyed here; its bytes go with the
            // next temp-allocator reset.
            job->island->~b2Island();
        } else {
            RunContactJob(*job);
        }
        lock.lock();
        job = m_jobQueue;
        if (job) {
            m_jobQueue = job->next;
            if (!m_jobQueue) m_jobsQueued.store(false, std::memory_order_release);
        } else if (--m_activeWorkers == 0) {
            m_doneSignal.BroadcastAfter([this] { m_islandsDone = true; });
        }
    }
}

// Jobs are pushed at the head, so they run newest first. Order does not matter, because each job
// writes only its own slots. Workers are woken only when the queue goes from empty to non-empty,
// since busy workers keep pulling on their own.
void b2World::QueueJob(IslandJob* job) {
    bool wasEmpty;
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        wasEmpty = m_jobQueue == nullptr;
        job->next = m_jobQueue;
        m_jobQueue = job;
        m_jobsQueued.store(true, std::memory_order_release);
        // Cleared under both locks: the thread that runs the queue dry sets it under both.
        m_doneSignal.Locked([this] { m_islandsDone = false; });
    }
    // Idle workers start on the first job at once, while the calling thread queues more.
    if (wasEmpty) m_startSignal.Broadcast();
}

// The broadcast wakes workers for jobs that were queued without one, as Solve's islands are. The
// calling thread then helps drain the queue and blocks until the last job finishes.
void b2World::RunQueuedJobsAndWait() {
    m_startSignal.Broadcast();
    // The calling thread takes queued jobs too rather than only waiting for the workers.
    RunQueuedIslands();
    m_doneSignal.Wait([this] { return m_islandsDone; });
}

// A contact gets a time of impact only if neither fixture is a sensor, at least one body is awake
// and not static, and at least one body is a bullet or not dynamic. A non-bullet dynamic body
// against a static one qualifies; two non-bullet dynamic bodies do not.
bool b2World::IsTOICandidate(const b2Contact* c) {
    const b2Fixture* fA = c->m_fixtureA;
    const b2Fixture* fB = c->m_fixtureB;
    if (fA->IsSensor() || fB->IsSensor()) return false;
    const b2Body* bA = fA->GetBody();
    const b2Body* bB = fB->GetBody();
    b2BodyType typeA = bA->m_type, typeB = bB->m_type;
    bool activeA = bA->IsAwake() && typeA != b2_staticBody;
    bool activeB = bB->IsAwake() && typeB != b2_staticBody;
    if (!activeA && !activeB) return false;
    bool collideA = bA->IsBullet() || typeA != b2_dynamicBody;
    bool collideB = bB->IsBullet() || typeB != b2_dynamicBody;
    return collideA || collideB;
}

// These pairs stay out for the whole step whatever their bodies do. A pair that failed only
// because neither body was awake is not included, since a sub-step can wake one of them.
bool b2World::IsNeverTOI(const b2Contact* c) {
    const b2Fixture* fA = c->m_fixtureA;
    const b2Fixture* fB = c->m_fixtureB;
    if (fA->IsSensor() || fB->IsSensor()) return true;
    const b2Body* bA = fA->GetBody();
    const b2Body* bB = fB->GetBody();
    return bA->m_type == b2_dynamicBody && bB->m_type == b2_dynamicBody && !bA->IsBullet() && !bB->IsBullet();
}

// The time of impact is measured over the rest of the sweep from alpha0 and mapped back to a
// fraction of the whole step. For example, alpha0 = 0.5 and t = 0.4 give 0.7, clamped to 1. When
// there is no touching result, the value is 1, meaning no impact in this step. The flag caches the
// result for later searches.
void b2World::ComputeTOI(b2Contact* c, float alpha0) {
    const b2Body* bA = c->m_fixtureA->GetBody();
    const b2Body* bB = c->m_fixtureB->GetBody();
    b2TOIInput input;
    input.proxyA.Set(c->m_fixtureA->GetShape(), c->GetChildIndexA());
    input.proxyB.Set(c->m_fixtureB->GetShape(), c->GetChildIndexB());
    input.sweepA = bA->m_sweep;
    input.sweepB = bB->m_sweep;
    input.tMax = 1.0f;
    b2TOIOutput output;
    b2TimeOfImpact(&output, &input);
    c->m_toi =
        output.state == b2TOIOutput::e_touching ? b2MinT(alpha0 + (1.0f - alpha0) * output.t, 1.0f) : 1.0f;
    c->m_flags |= b2Contact::e_toiFlag;
}

// Each job touches only indices begin to end of its arrays, so chunks of one batch can run in
// parallel without locking.
void b2World::RunContactJob(const IslandJob& job) {
    if (job.kind == IslandJob::e_narrowPhase) {
        for (int32_t i = job.begin; i < job.end; ++i) {
            const b2Contact* c = job.contacts[i];
            job.results[i].sensor = c->m_fixtureA->IsSensor() || c->m_fixtureB->IsSensor();
            job.results[i].touching = c->Narrow(&job.results[i].manifold);
        }
    } else if (job.kind == IslandJob::e_timeOfImpact) {
        for (int32_t i = job.begin; i < job.end; ++i) ComputeTOI(job.contacts[i], 0.0f);
    } else {
        // Synchronize jobs carry a body array in the contacts slot. SynchronizeAndFindNewContacts
        // casts it there, and it is cast back here.
        auto** bodies = reinterpret_cast<b2Body**>(job.contacts);
        for (int32_t i = job.begin; i < job.end; ++i) bodies[i]->ComputeSweptBoxes();
    }
}

// Work is cut into chunks of 64; fewer than 128 items run inline. For example, 200 items make four
// jobs covering 0 to 64, 64 to 128, 128 to 192 and 192 to 200. The call returns only after every
// chunk is done, so the results can be read at once.
void b2World::QueueContactJobs(int32_t kind, b2Contact** contacts, b2NarrowResult* results, int32_t count) {
    const int32_t chunk = 64;
    if (count < 2 * chunk) {
        // Too little to be worth waking the workers for: done here, with the same result.
        IslandJob job{};
        job.kind = kind;
        job.contacts = contacts;
        job.results = results;
        job.begin = 0;
        job.end = count;
        RunContactJob(job);
        return;
    }
    for (int32_t begin = 0; begin < count; begin += chunk) {
        auto* job =
            static_cast<IslandJob*>(m_tempAllocator.Allocate(static_cast<int32_t>(sizeof(IslandJob))));
        job->kind = kind;
        job->island = nullptr;
        job->contacts = contacts;
        job->results = results;
        job->begin = begin;
        job->end = b2MinT(begin + chunk, count);
        QueueJob(job);
    }
    RunQueuedJobsAndWait();
}

// With workers, the narrow phase of the contacts whose bodies are active runs ahead on them; the
// contact manager then walks its list as usual (filtering, destroying, waking, listeners) and takes
// each contact's precomputed result, which the same shapes and transforms would give it anyway.
void b2World::Collide() {
    if (m_workers.size() < 2) {
        m_contactManager.Collide();
        return;
    }
    // The arrays are sized for every contact, although only contacts with an active body get a
    // slot.
    int32_t count = m_contactManager.m_contactCount;
    auto** contacts =
        static_cast<b2Contact**>(m_tempAllocator.Allocate(count * static_cast<int32_t>(sizeof(b2Contact*))));
    auto* results = static_cast<b2NarrowResult*>(
        m_tempAllocator.Allocate(count * static_cast<int32_t>(sizeof(b2NarrowResult))));
    int32_t n = 0;
    for (b2Contact* c = m_contactManager.m_contactList; c; c = c->m_next) {
        // Contacts where neither body is awake and non-static keep index -1 and get no precomputed
        // result.
        c->m_narrowIndex = -1;
        const b2Body* bodyA = c->m_fixtureA->GetBody();
        const b2Body* bodyB = c->m_fixtureB->GetBody();
        bool activeA = bodyA->IsAwake() && bodyA->m_type != b2_staticBody;
        bool activeB = bodyB->IsAwake() && bodyB->m_type != b2_staticBody;
        if (!activeA && !activeB) continue;
        c->m_narrowIndex = n;
        contacts[n++] = c;
    }
    QueueContactJobs(IslandJob::e_narrowPhase, contacts, results, n);
    // Every contact of the list got its index above (new ones start without), so none is stale.
    m_contactManager.Collide(results);
    // The reset comes after the contact manager has read the results, which live in this temp
    // memory.
    m_tempAllocator.Reset();
}

// Refused during a step, when it returns null. The new body goes to the head of the body list.
b2Body* b2World::CreateBody(const b2BodyDef* def) {
    if (m_locked) return nullptr;
    void* memory = m_blockAllocator.Allocate(sizeof(b2Body));
    auto* b = new (memory) b2Body(def, this);
    b->m_prev = nullptr;
    b->m_next = m_bodyList;
    if (m_bodyList) m_bodyList->m_prev = b;
    m_bodyList = b;
    ++m_bodyCount;
    return b;
}

// Joints go first, then contacts, then fixtures, and the body is unlinked and freed last. The
// destruction listener hears about each joint and fixture before it is freed.
void b2World::DestroyBody(b2Body* b) {
    if (m_locked || !b) return;
    // DestroyJoint unlinks both edges from the list, so the head is read again each time: a joint
    // whose two bodies are this one has its second edge next in the list.
    while (b2JointEdge* je = b->m_jointList) {
        b2Joint* joint = je->joint;
        // The gears over this joint go first; they may have been in this list, so read it again.
        if (DestroyGearsOf(joint)) continue;
        if (m_destructionListener) m_destructionListener->SayGoodbye(joint);
        UnlinkAndFree(joint);
    }

    b2ContactEdge* ce = b->m_contactList;
    // The next edge is read before Destroy, which may take this edge away.
    while (ce) {
        b2ContactEdge* next = ce->next;
        m_contactManager.Destroy(ce->contact);
        ce = next;
    }
    b->m_contactList = nullptr;

    b2Fixture* f = b->m_fixtureList;
    while (f) {
        b2Fixture* next = f->m_next;
        if (m_destructionListener) m_destructionListener->SayGoodbye(f);
        f->DestroyProxies(&m_contactManager.m_broadPhase);
        f->Destroy(&m_blockAllocator);
        f->~b2Fixture();
        m_blockAllocator.Free(f, sizeof(b2Fixture));
        // The head is moved on as each fixture goes, so the body's list never points at freed
        // memory during the loop.
        b->m_fixtureList = next;
        --b->m_fixtureCount;
        f = next;
    }
    b->m_fixtureList = nullptr;
    b->m_fixtureCount = 0;

    // The body is unlinked from the doubly linked body list, and the head moves on if it was the
    // first.
    if (b->m_prev) b->m_prev->m_next = b->m_next;
    if (b->m_next) b->m_next->m_prev = b->m_prev;
    if (b == m_bodyList) m_bodyList = b->m_next;
    --m_bodyCount;
    b->~b2Body();
    m_blockAllocator.Free(b, sizeof(b2Body));
}

// The joint goes to the head of the world's joint list, and one edge goes to the head of each
// body's joint list. Each edge names the other body, so a flood from either side finds its
// partner.
void b2World::LinkJoint(b2Joint* j) {
    j->m_prev = nullptr;
    j->m_next = m_jointList;
    if (m_jointList) m_jointList->m_prev = j;
    m_jointList = j;
    ++m_jointCount;

    j->m_edgeA.joint = j;
    j->m_edgeA.other = j->m_bodyB;
    j->m_edgeA.prev = nullptr;
    j->m_edgeA.next = j->m_bodyA->m_jointList;
    if (j->m_bodyA->m_jointList) j->m_bodyA->m_jointList->prev = &j->m_edgeA;
    j->m_bodyA->m_jointList = &j->m_edgeA;

    j->m_edgeB.joint = j;
    j->m_edgeB.other = j->m_bodyA;
    j->m_edgeB.prev = nullptr;
    j->m_edgeB.next = j->m_bodyB->m_jointList;
    if (j->m_bodyB->m_jointList) j->m_bodyB->m_jointList->prev = &j->m_edgeB;
    j->m_bodyB->m_jointList = &j->m_edgeB;

    // When connected bodies must not collide, existing contacts between them are flagged for
    // filtering, so the next collide re-checks them. Only B's list is scanned, because such a
    // contact is listed under both bodies.
    if (!j->m_collideConnected) {
        for (b2ContactEdge* edge = j->m_bodyB->GetContactList(); edge; edge = edge->next) {
            if (edge->other == j->m_bodyA) edge->contact->FlagForFiltering();
        }
    }
}

// Dispatches to the typed creator by joint type; an unknown type gives null.
b2Joint* b2World::CreateJoint(const b2JointDef* def) {
    switch (def->type) {
    case e_revoluteJoint:
        return CreateJoint<b2RevoluteJoint>(static_cast<const b2RevoluteJointDef*>(def));
    case e_prismaticJoint:
        return CreateJoint<b2PrismaticJoint>(static_cast<const b2PrismaticJointDef*>(def));
    case e_distanceJoint:
        return CreateJoint<b2DistanceJoint>(static_cast<const b2DistanceJointDef*>(def));
    case e_mouseJoint:
        return CreateJoint<b2MouseJoint>(static_cast<const b2MouseJointDef*>(def));
    case e_wheelJoint:
        return CreateJoint<b2WheelJoint>(static_cast<const b2WheelJointDef*>(def));
    case e_weldJoint:
        return CreateJoint<b2WeldJoint>(static_cast<const b2WeldJointDef*>(def));
    case e_ropeJoint:
        return CreateJoint<b2RopeJoint>(static_cast<const b2RopeJointDef*>(def));
    case e_pulleyJoint:
        return CreateJoint<b2PulleyJoint>(static_cast<const b2PulleyJointDef*>(def));
    case e_frictionJoint:
        return CreateJoint<b2FrictionJoint>(static_cast<const b2FrictionJointDef*>(def));
    case e_motorJoint:
        return CreateJoint<b2MotorJoint>(static_cast<const b2MotorJointDef*>(def));
    case e_gearJoint: {
        // A gear reads its joints' anchors and axes: only revolute and prismatic joints have them.
        auto* gear = static_cast<const b2GearJointDef*>(def);
        if (!IsGearable(gear->joint1) || !IsGearable(gear->joint2)) return nullptr;
        b2Joint* joint = CreateJoint<b2GearJoint>(gear);
        // m_gearCount lets DestroyGearsOf skip its scan of all joints when no gear exists.
        if (joint) ++m_gearCount;
        return joint;
    }
    default:
        return nullptr;
    }
}

bool b2World::IsGearable(b2Joint* joint) {
    return joint && (joint->GetType() == e_revoluteJoint || joint->GetType() == e_prismaticJoint);
}

// A gear is never itself geared, so a gear or a world with no gears returns at once. Otherwise
// every gear joined to this joint is freed, with next read before each free. The result tells the
// caller whether any joint list may have changed.
bool b2World::DestroyGearsOf(b2Joint* joint) {
    if (m_gearCount == 0 || joint->GetType() == e_gearJoint) return false;
    bool destroyed = false;
    b2Joint* g = m_jointList;
    while (g) {
        b2Joint* next = g->m_next;
        if (g->GetType() == e_gearJoint) {
            auto* gear = static_cast<b2GearJoint*>(g);
            if (gear->GetJoint1() == joint || gear->GetJoint2() == joint) {
                if (m_destructionListener) m_destructionListener->SayGoodbye(g);
                UnlinkAndFree(g);
                destroyed = true;
            }
        }
        g = next;
    }
    return destroyed;
}

void b2World::DestroyJoint(b2Joint* j) {
    if (m_locked || !j) return;
    // A gear solves with its joints' bodies: it goes first, so it never outlives them.
    DestroyGearsOf(j);
    UnlinkAndFree(j);
}

// The flag is copied because it is read after the joint is destroyed. The allocation size is read
// before the destructor, so Free gets the size of the real joint type.
void b2World::UnlinkAndFree(b2Joint* j) {
    if (j->GetType() == e_gearJoint) --m_gearCount;
    bool collideConnected = j->m_collideConnected;
    if (j->m_prev) j->m_prev->m_next = j->m_next;
    if (j->m_next) j->m_next->m_prev = j->m_prev;
    if (j == m_jointList) m_jointList = j->m_next;

    b2Body* bodyA = j->m_bodyA;
    b2Body* bodyB = j->m_bodyB;
    // Both bodies are woken so they react to losing the constraint.
    bodyA->SetAwake(true);
    bodyB->SetAwake(true);

    if (j->m_edgeA.prev) j->m_edgeA.prev->next = j->m_edgeA.next;
    if (j->m_edgeA.next) j->m_edgeA.next->prev = j->m_edgeA.prev;
    if (&j->m_edgeA == bodyA->m_jointList) bodyA->m_jointList = j->m_edgeA.next;
    if (j->m_edgeB.prev) j->m_edgeB.prev->next = j->m_edgeB.next;
    if (j->m_edgeB.next) j->m_edgeB.next->prev = j->m_edgeB.prev;
    if (&j->m_edgeB == bodyB->m_jointList) bodyB->m_jointList = j->m_edgeB.next;

    int32_t size = j->GetAllocationSize();
    j->~b2Joint();
    m_blockAllocator.Free(j, size);
    --m_jointCount;

    // Contacts between the two bodies are flagged for filtering again, so a pair the joint was
    // suppressing can collide again.
    if (!collideConnected) {
        for (b2ContactEdge* edge = bodyB->GetContactList(); edge; edge = edge->next) {
            if (edge->other == bodyA) edge->contact->FlagForFiltering();
        }
    }
}

// Turning sleep off wakes every body at once; turning it on changes nothing until bodies come to
// rest.
void b2World::SetAllowSleeping(bool flag) {
    if (flag == m_allowSleep) return;
    m_allowSleep = flag;
    if (!m_allowSleep) {
        for (b2Body* b = m_bodyList; b; b = b->m_next) b->SetAwake(true);
    }
}

void b2World::SynchronizeAndFindNewContacts() {
    // Without workers, every awake, active, non-static body moves its proxies itself.
    if (m_workers.size() < 2) {
        for (b2Body* b = m_bodyList; b; b = b->m_next) {
            if (b->IsAwake() && b->IsActive() && b->m_type != b2_staticBody) b->SynchronizeFixtures();
        }
    } else {
        // The swept boxes are computed on the workers; the tree is then updated here in body order,
        // exactly as one thread would, so pairs and contacts come out in the same order.
        auto** bodies = static_cast<b2Body**>(
            m_tempAllocator.Allocate(m_bodyCount * static_cast<int32_t>(sizeof(b2Body*))));
        int32_t n = 0;
        for (b2Body* b = m_bodyList; b; b = b->m_next) {
            // Bodies whose swept boxes are still current are skipped, as their proxies need no
            // move.
            if (b->IsAwake() && b->IsActive() && b->m_type != b2_staticBody && !b->SweptBoxesCurrent())
                bodies[n++] = b;
        }
        QueueContactJobs(IslandJob::e_synchronize, reinterpret_cast<b2Contact**>(bodies), nullptr, n);
        b2BroadPhase* broadPhase = &m_contactManager.m_broadPhase;
        for (int32_t i = 0; i < n; ++i) {
            for (b2Fixture* f = bodies[i]->m_fixtureList; f; f = f->m_next) {
                for (int32_t k = 0; k < f->m_proxyCount; ++k) {
                    broadPhase->MoveProxy(f->m_proxies[k].proxyId, f->m_proxies[k].aabb,
                                          bodies[i]->m_syncDisplacement);
                }
            }
        }
        m_tempAllocator.Reset();
    }
    // New pairs are looked for after every proxy has moved.
    m_contactManager.FindNewContacts();
}

// Builds islands by a depth-first flood from each awake, active, non-static body that no island
// holds yet. Without workers, each island is solved as soon as it is built. With workers, every
// island is queued and the method waits for all of them at the end.
void b2World::Solve(const b2StepInfo& step) {
    b2Timer timer;
    const bool threaded = m_workers.size() >= 2;

    b2StackAllocator& stack = *m_stackAllocator;
    // The scratch arrays are sized to the world's full counts, since one island can never hold
    // more. Each body is pushed at most once because its flag is set when pushed.
    auto** bodyStack =
        static_cast<b2Body**>(stack.Allocate(m_bodyCount * static_cast<int32_t>(sizeof(b2Body*))));
    auto** islandBodies =
        static_cast<b2Body**>(stack.Allocate(m_bodyCount * static_cast<int32_t>(sizeof(b2Body*))));
    auto** islandContacts = static_cast<b2Contact**>(
        stack.Allocate(m_contactManager.m_contactCount * static_cast<int32_t>(sizeof(b2Contact*))));
    auto** islandJoints =
        static_cast<b2Joint**>(stack.Allocate(m_jointCount * static_cast<int32_t>(sizeof(b2Joint*))));

    for (b2Body* b = m_bodyList; b; b = b->m_next) b->ClearFlag(b2Body::e_islandFlag);
    for (b2Contact* c = m_contactManager.m_contactList; c; c = c->m_next)
        c->m_flags &= ~b2Contact::e_islandFlag;
    // A joint is in an island of this solve when it carries its number; only when the number wraps
    // round do stale marks have to be cleared.
    if (++m_solveNumber == 0) {
        for (b2Joint* j = m_jointList; j; j = j->m_next) j->m_islandSolve = 0;
        m_solveNumber = 1;
    }
    const uint32_t solveNumber = m_solveNumber;
    m_islandCount = 0;

    for (b2Body* seed = m_bodyList; seed; seed = seed->m_next) {
        uint16_t seedFlags = seed->Flags();
        if (seedFlags & b2Body::e_islandFlag) continue;
        if (!(seedFlags & b2Body::e_awakeFlag) || !(seedFlags & b2Body::e_activeFlag)) continue;
        if (seed->GetType() == b2_staticBody) continue;

        int32_t bodyCount = 0, contactCount = 0, jointCount = 0, staticCount = 0;
        int32_t stackCount = 0;
        bodyStack[stackCount++] = seed;
        seed->SetFlag(b2Body::e_islandFlag);
        while (stackCount > 0) {
            b2Body* b = bodyStack[--stackCount];
            b->m_islandIndex = bodyCount;
            islandBodies[bodyCount++] = b;
            // Every body reached is marked awake, so a sleeping body touched by an awake one wakes
            // and is solved with it.
            b->SetFlag(b2Body::e_awakeFlag);
            // A static body is counted and placed in the island, but the flood does not pass
            // through it. Two piles resting on one ground body therefore stay separate islands.
            if (b->GetType() == b2_staticBody) {
                ++staticCount;
                continue;
            }
            for (b2ContactEdge* ce = b->m_contactList; ce; ce = ce->next) {
                b2Contact* contact = ce->contact;
                if (contact->m_flags & b2Contact::e_islandFlag) continue;
                // Only contacts that are enabled, touching and free of sensors tie bodies
                // together.
                if (!contact->IsEnabled() || !contact->IsTouching()) continue;
                if (contact->m_fixtureA->m_isSensor || contact->m_fixtureB->m_isSensor) continue;
                islandContacts[contactCount++] = contact;
                contact->m_flags |= b2Contact::e_islandFlag;
                b2Body* other = ce->other;
                if (other->HasFlag(b2Body::e_islandFlag)) continue;
                bodyStack[stackCount++] = other;
                other->SetFlag(b2Body::e_islandFlag);
            }
            for (b2JointEdge* je = b->m_jointList; je; je = je->next) {
                if (je->joint->m_islandSolve == solveNumber) continue;
                b2Body* other = je->other;
                // A joint to an inactive body is left out, and so is that body.
                if (!other->IsActive()) continue;
                islandJoints[jointCount++] = je->joint;
                je->joint->m_islandSolve = solveNumber;
                if (other->HasFlag(b2Body::e_islandFlag)) continue;
                bodyStack[stackCount++] = other;
                other->SetFlag(b2Body::e_islandFlag);
            }
        }

        ++m_islandCount;
        void* memory = m_tempAllocator.Allocate(static_cast<int32_t>(sizeof(b2Island)));
        auto* island = new (memory) b2Island(bodyCount, contactCount, jointCount, &m_tempAllocator,
                                             m_contactManager.m_contactListener);
        for (int32_t i = 0; i < bodyCount; ++i) island->m_bodies[i] = islandBodies[i];
        for (int32_t i = 0; i < contactCount; ++i) island->m_contacts[i] = islandContacts[i];
        for (int32_t i = 0; i < jointCount; ++i) island->m_joints[i] = islandJoints[i];
        island->m_bodyCount = bodyCount;
        island->m_contactCount = contactCount;
        island->m_jointCount = jointCount;
        // The static-body map gets one entry per static body in this island, sized exactly.
        if (staticCount > 0) {
            island->m_staticBodies.entries = static_cast<b2StaticBodyMap::Entry*>(
                m_tempAllocator.Allocate(staticCount * static_cast<int32_t>(sizeof(b2StaticBodyMap::Entry))));
            island->m_staticCapacity = staticCount;
        }
        island->PrepareContactSolver(step);

        // A static body may join later islands of this step.
        auto releaseStatics = [&] {
            for (int32_t i = 0; i < bodyCount; ++i) {
                if (islandBodies[i]->GetType() == b2_staticBody)
                    islandBodies[i]->ClearFlag(b2Body::e_islandFlag);
            }
        };
        if (!threaded) {
            island->Solve(step, m_gravity, m_allowSleep);
            releaseStatics();
            island->~b2Island();
            // Without workers, each island's temp memory is reused by the next island.
            m_tempAllocator.Reset();
        } else {
            releaseStatics();
            auto* job =
                static_cast<IslandJob*>(m_tempAllocator.Allocate(static_cast<int32_t>(sizeof(IslandJob))));
            job->kind = IslandJob::e_island;
            job->island = island;
            job->step = step;
            job->gravity = m_gravity;
            job->allowSleep = m_allowSleep;
            // Islands are pushed directly under the lock without a broadcast. Workers are woken
            // once, by RunQueuedJobsAndWait, after all islands are queued.
            std::lock_guard<std::mutex> lock(m_queueLock);
            job->next = m_jobQueue;
            m_jobQueue = job;
            m_jobsQueued.store(true, std::memory_order_release);
            // Cleared under both locks: the worker that runs the queue dry sets it under both.
            m_doneSignal.Locked([this] { m_islandsDone = false; });
        }
    }

    // The arrays are freed in reverse order of allocation.
    stack.Free(islandJoints);
    stack.Free(islandContacts);
    stack.Free(islandBodies);
    stack.Free(bodyStack);

    // The measured time includes waiting for the workers. The temp reset afterwards releases every
    // island and job at once.
    if (threaded) RunQueuedJobsAndWait();
    m_lastSolveMs = timer.GetMilliseconds();
    m_tempAllocator.Reset();
}

void b2World::SolveTOI(const b2StepInfo& step) {
    // One reusable island is used for every sub-step, with room for twice as many bodies as
    // contacts and no joints.
    b2Island island(2 * b2_maxTOIContacts, b2_maxTOIContacts, 0, &m_tempAllocator,
                    m_contactManager.m_contactListener);

    for (b2Body* b = m_bodyList; b; b = b->m_next) {
        b->ClearFlag(b2Body::e_islandFlag);
        // All sweeps restart at fraction 0, so every body's time of impact begins at the start of
        // the step.
        b->m_sweep.alpha0 = 0.0f;
    }
    // Every sweep starts at fraction 0, so the first search's times of impact depend on nothing but
    // each contact's own sweeps and shapes: with workers they are computed ahead, in parallel.
    const bool threaded = m_workers.size() >= 2;
    b2Contact** candidates = nullptr;
    int32_t candidateCount = 0;
    if (threaded) {
        candidates = static_cast<b2Contact**>(m_tempAllocator.Allocate(
            m_contactManager.m_contactCount * static_cast<int32_t>(sizeof(b2Contact*))));
    }
    for (b2Contact* c = m_contactManager.m_contactList; c; c = c->m_next) {
        c->m_flags &= ~(b2Contact::e_toiFlag | b2Contact::e_islandFlag);
        c->m_toiCount = 0;
        c->m_toi = 1.0f;
        if (threaded && c->IsEnabled() && IsTOICandidate(c)) candidates[candidateCount++] = c;
    }
    // Jobs for the first search run before the loop, and their results are read as cached values
    // below.
    if (threaded) QueueContactJobs(IslandJob::e_timeOfImpact, candidates, nullptr, candidateCount);

    for (bool firstSearch = true;; firstSearch = false) {
        b2Contact* minContact = nullptr;
        float minAlpha = 1.0f;
        if (threaded && firstSearch) {
            // Every enabled candidate was computed ahead, in list order, and every other contact
            // would be skipped: the first search is the earliest of them (the first on ties).
            for (int32_t i = 0; i < candidateCount; ++i) {
                if (candidates[i]->m_toi < minAlpha) {
                    minContact = candidates[i];
                    minAlpha = candidates[i]->m_toi;
                }
            }
        }
        // In the first search with workers, the list walk is skipped, since the candidates above
        // already gave the minimum.
        for (b2Contact* c = threaded && firstSearch ? nullptr : m_contactManager.m_contactList; c;
             c = c->m_next) {
            if (!c->IsEnabled()) continue;
            // A contact that has used up b2_maxSubSteps sub-steps in this step is ignored for the
            // rest of it.
            if (c->m_toiCount > b2_maxSubSteps) continue;
            float alpha = 1.0f;
            if (c->m_flags & b2Contact::e_toiFlag) {
                alpha = c->m_toi;
            } else {
                if (!IsTOICandidate(c)) {
                    // A pair that can never get a time of impact in this step (a sensor, or two
                    // dynamic bodies neither of them a bullet) is marked as found at 1 (none), so
                    // the later searches of the pass skip it without looking at its bodies again.
                    if (IsNeverTOI(c)) {
                        c->m_toi = 1.0f;
                        c->m_flags |= b2Contact::e_toiFlag;
                    }
                    continue;
                }
                b2Body* bA = c->m_fixtureA->GetBody();
                b2Body* bB = c->m_fixtureB->GetBody();
                float alpha0 = bA->m_sweep.alpha0;
                // The body that lags is advanced so both sweeps start from the same fraction
                // before the time of impact is computed.
                if (bA->m_sweep.alpha0 < bB->m_sweep.alpha0) {
                    alpha0 = bB->m_sweep.alpha0;
                    bA->m_sweep.Advance(alpha0);
                } else if (bB->m_sweep.alpha0 < bA->m_sweep.alpha0) {
                    alpha0 = bA->m_sweep.alpha0;
                    bB->m_sweep.Advance(alpha0);
                }
                ComputeTOI(c, alpha0);
                alpha = c->m_toi;
            }
            if (alpha < minAlpha) {
                minContact = c;
                minAlpha = alpha;
            }
        }

        // The loop stops when nothing is found or the earliest impact is within 10 FLT_EPSILON of
        // the step's end.
        if (!minContact || 1.0f - 10.0f * FLT_EPSILON < minAlpha) break;

        b2Fixture* fA = minContact->GetFixtureA();
        b2Fixture* fB = minContact->GetFixtureB();
        b2Body* bA = fA->GetBody();
        b2Body* bB = fB->GetBody();
        // The sweeps are saved so the bodies can be put back if the contact turns out not to touch
        // at that time.
        b2Sweep backup1 = bA->m_sweep;
        b2Sweep backup2 = bB->m_sweep;
        bA->Advance(minAlpha);
        bB->Advance(minAlpha);
        minContact->Update(m_contactManager.m_contactListener);
        minContact->m_flags &= ~b2Contact::e_toiFlag;
        ++minContact->m_toiCount;

        if (!minContact->IsEnabled() || !minContact->IsTouching()) {
            // A contact that does not touch at its impact time is disabled for the rest of the
            // step, so it cannot be found again in a loop.
            minContact->SetEnabled(false);
            bA->m_sweep = backup1;
            bB->m_sweep = backup2;
            bA->SynchronizeTransform();
            bB->SynchronizeTransform();
            continue;
        }

        bA->SetAwake(true);
        bB->SetAwake(true);
        island.Clear();
        island.Add(bA);
        island.Add(bB);
        island.Add(minContact);
        bA->SetFlag(b2Body::e_islandFlag);
        bB->SetFlag(b2Body::e_islandFlag);
        minContact->m_flags |= b2Contact::e_islandFlag;

        b2Body* bodies[2] = {bA, bB};
        for (b2Body* body : bodies) {
            if (body->m_type != b2_dynamicBody) continue;
            for (b2ContactEdge* ce = body->m_contactList; ce; ce = ce->next) {
                // A full island stops the gathering, and contacts beyond capacity are left out of
                // this sub-step.
                if (island.m_bodyCount == island.m_bodyCapacity) break;
                if (island.m_contactCount == island.m_contactCapacity) break;
                b2Contact* contact = ce->contact;
                if (contact->m_flags & b2Contact::e_islandFlag) continue;
                b2Body* other = ce->other;
                // Dynamic-to-dynamic pairs where neither body is a bullet are left to the discrete
                // solve.
                if (other->m_type == b2_dynamicBody && !body->IsBullet() && !other->IsBullet()) continue;
                if (contact->m_fixtureA->m_isSensor || contact->m_fixtureB->m_isSensor) continue;
                b2Sweep backup = other->m_sweep;
                // Only bodies not yet in the island are moved to the impact time; bodies already
                // in it are there.
                if (!other->HasFlag(b2Body::e_islandFlag)) other->Advance(minAlpha);
                contact->Update(m_contactManager.m_contactListener);
                if (!contact->IsEnabled() || !contact->IsTouching()) {
                    other->m_sweep = backup;
                    other->SynchronizeTransform();
                    continue;
                }
                contact->m_flags |= b2Contact::e_islandFlag;
                island.Add(contact);
                if (other->HasFlag(b2Body::e_islandFlag)) continue;
                other->SetFlag(b2Body::e_islandFlag);
                // Static bodies are added but never woken.
                if (other->m_type != b2_staticBody) other->SetAwake(true);
                island.Add(other);
            }
        }

        b2StepInfo subStep;
        // The sub-step covers only the rest of the step. For example, dt = 1/60 and minAlpha =
        // 0.25 give 0.0125 seconds. It runs with 20 position iterations and no warm start.
        subStep.dt = (1.0f - minAlpha) * step.dt;
        subStep.inv_dt = 1.0f / subStep.dt;
        subStep.dtRatio = 1.0f;
        subStep.positionIterations = 20;
        subStep.velocityIterations = step.velocityIterations;
        subStep.warmStarting = false;
        island.SolveTOI(subStep, bA->m_islandIndex, bB->m_islandIndex);

        for (int32_t i = 0; i < island.m_bodyCount; ++i) {
            b2Body* body = island.m_bodies[i];
            body->ClearFlag(b2Body::e_islandFlag);
            if (body->m_type != b2_dynamicBody) continue;
            body->SynchronizeFixtures();
            for (b2ContactEdge* ce = body->m_contactList; ce; ce = ce->next) {
                // Cached times of impact for every contact of a moved body are cleared, so the
                // next search recomputes them from the new sweeps.
                ce->contact->m_flags &= ~(b2Contact::e_toiFlag | b2Contact::e_islandFlag);
            }
        }
        // New pairs found after the sub-step move can take part in the next search.
        m_contactManager.FindNewContacts();
    }
    // The island's arrays go with the reset; its destructor only returns them to a no-op Free.
    m_tempAllocator.Reset();
}

void b2World::Step(float dt, int32_t velocityIterations, int32_t positionIterations) {
    if (m_locked) return; // a listener stepping the world from inside its step
    // If anything thrown escapes, queued jobs are run out so no worker keeps using scratch memory.
    // Both allocators are reset and the lock is dropped before the exception goes on.
    try {
        StepUnguarded(dt, velocityIterations, positionIterations);
    } catch (...) {
        // Out of memory mid-step: let the jobs already queued finish, drop the step's scratch
        // memory and unlock, so the world stays usable.
        if (!m_workers.empty()) RunQueuedJobsAndWait();
        m_stackAllocator->Reset();
        m_tempAllocator.Reset();
        m_locked = false;
        throw;
    }
}

void b2World::StepUnguarded(float dt, int32_t velocityIterations, int32_t positionIterations) {
    // Proxies are moved and new pairs found before the world locks, so fixtures added since the
    // last step get contacts in this one.
    m_newFixture = false;
    SynchronizeAndFindNewContacts();
    m_locked = true;

    b2StepInfo step;
    step.dt = dt;
    step.velocityIterations = velocityIterations;
    step.positionIterations = positionIterations;
    step.inv_dt = dt > 0.0f ? 1.0f / dt : 0.0f;
    // The ratio of this step to the last scales warm-start impulses. For example, a last step of
    // 1/60 (m_inv_dt0 = 60) followed by a step of 1/30 gives 2.
    step.dtRatio = m_inv_dt0 * dt;
    step.warmStarting = m_warmStarting;

    Collide();
    // A zero step still collides and clears forces but moves nothing, and it leaves m_inv_dt0
    // unchanged.
    if (step.dt > 0.0f) Solve(step);
    if (m_continuousPhysics && step.dt > 0.0f) {
        // Proxies are moved again after the discrete solve, so the time-of-impact pass sees where
        // bodies ended up.
        SynchronizeAndFindNewContacts();
        SolveTOI(step);
    }
    if (step.dt > 0.0f) m_inv_dt0 = step.inv_dt;
    for (b2Body* body = m_bodyList; body; body = body->GetNext()) {
        // Applied forces and torques last for one step only.
        body->m_force.SetZero();
        body->m_torque = 0.0f;
    }
    m_locked = false;
}

namespace {

struct WorldRayCastWrapper {
    // The callback's return value becomes the ray's new maximum fraction, so it can shorten, keep
    // or end the cast. A miss returns the current maximum, leaving the ray unchanged. For example,
    // a fraction of 0.25 from (0,0) to (4,0) reports the point (1,0).
    float RayCastCallback(const b2RayCastInput& input, int32_t proxyId) {
        auto* proxy = static_cast<b2FixtureProxy*>(broadPhase->GetUserData(proxyId));
        b2Fixture* fixture = proxy->fixture;
        b2RayCastOutput output;
        if (fixture->RayCast(&output, input, proxy->childIndex)) {
            float fraction = output.fraction;
            b2Vec2 point = (1.0f - fraction) * input.p1 + fraction * input.p2;
            return callback->ReportFixture(fixture, point, output.normal, fraction);
        }
        return input.maxFraction;
    }
    const b2BroadPhase* broadPhase;
    b2RayCastCallback* callback;
};

} // namespace

void b2World::RayCast(b2RayCastCallback* callback, const b2Vec2& point1, const b2Vec2& point2) const {
    WorldRayCastWrapper wrapper{&m_contactManager.m_broadPhase, callback};
    b2RayCastInput input;
    input.maxFraction = 1.0f;
    input.p1 = point1;
    input.p2 = point2;
    m_contactManager.m_broadPhase.RayCast(&wrapper, input);
}

void b2World::DrawShape(b2Fixture* fixture, const b2Transform& xf, const b2Color& color) {
    switch (fixture->GetType()) {
    case b2Shape::e_circle: {
        auto* circle = static_cast<b2CircleShape*>(fixture->GetShape());
        b2Vec2 center = b2Mul(xf, circle->m_p);
        // The radius drawn along the body's x axis shows how the circle is turned.
        b2Vec2 axis = b2Mul(xf.q, b2Vec2(1.0f, 0.0f));
        m_debugDraw->DrawSolidCircle(center, circle->m_radius, axis, color);
        break;
    }
    case b2Shape::e_edge: {
        auto* edge = static_cast<b2EdgeShape*>(fixture->GetShape());
        m_debugDraw->DrawSegment(b2Mul(xf, edge->m_vertex1), b2Mul(xf, edge->m_vertex2), color);
        break;
    }
    case b2Shape::e_chain: {
        auto* chain = static_cast<b2ChainShape*>(fixture->GetShape());
        int32_t count = chain->m_count;
        const b2Vec2* vertices = chain->m_vertices;
        // The ghost neighbour vertices outside the chain are drawn at 75 percent brightness.
        b2Color ghostColor(0.75f * color.r, 0.75f * color.g, 0.75f * color.b, color.a);
        b2Vec2 v1 = b2Mul(xf, vertices[0]);
        m_debugDraw->DrawPoint(v1, 4.0f, color);
        if (chain->m_hasPrevVertex) {
            b2Vec2 vp = b2Mul(xf, chain->m_prevVertex);
            m_debugDraw->DrawSegment(vp, v1, ghostColor);
            m_debugDraw->DrawCircle(vp, 0.1f, ghostColor);
        }
        for (int32_t i = 1; i < count; ++i) {
            b2Vec2 v2 = b2Mul(xf, vertices[i]);
            m_debugDraw->DrawSegment(v1, v2, color);
            m_debugDraw->DrawCircle(v1, 0.05f, color);
            v1 = v2;
        }
        if (chain->m_hasNextVertex) {
            b2Vec2 vn = b2Mul(xf, chain->m_nextVertex);
            m_debugDraw->DrawSegment(v1, vn, ghostColor);
            m_debugDraw->DrawCircle(vn, 0.1f, ghostColor);
        }
        break;
    }
    case b2Shape::e_polygon: {
        auto* poly = static_cast<b2PolygonShape*>(fixture->GetShape());
        // Polygon vertices are transformed into a fixed array of b2_maxPolygonVertices before
        // drawing.
        b2Vec2 vertices[b2_maxPolygonVertices];
        for (int32_t i = 0; i < poly->m_count; ++i) vertices[i] = b2Mul(xf, poly->m_vertices[i]);
        m_debugDraw->DrawSolidPolygon(vertices, poly->m_count, color);
        break;
    }
    default:
        break;
    }
}

void b2World::DrawJoint(b2Joint* joint) {
    b2Body* bodyA = joint->GetBodyA();
    b2Body* bodyB = joint->GetBodyB();
    b2Vec2 x1 = bodyA->GetTransform().p;
    b2Vec2 x2 = bodyB->GetTransform().p;
    b2Vec2 p1 = joint->GetAnchorA();
    b2Vec2 p2 = joint->GetAnchorB();
    b2Color color(0.5f, 0.8f, 0.8f);
    // Distance joints are drawn anchor to anchor, and pulleys through their two ground anchors.
    // Mouse joints are not drawn. Every other joint is drawn from body A's origin through both
    // anchors to body B's origin.
    switch (joint->GetType()) {
    case e_distanceJoint:
        m_debugDraw->DrawSegment(p1, p2, color);
        break;
    case e_pulleyJoint: {
        auto* pulley = static_cast<b2PulleyJoint*>(joint);
        b2Vec2 s1 = pulley->GetGroundAnchorA();
        b2Vec2 s2 = pulley->GetGroundAnchorB();
        m_debugDraw->DrawSegment(s1, p1, color);
        m_debugDraw->DrawSegment(s2, p2, color);
        m_debugDraw->DrawSegment(s1, s2, color);
        break;
    }
    case e_mouseJoint:
        break;
    default:
        m_debugDraw->DrawSegment(x1, p1, color);
        m_debugDraw->DrawSegment(p1, p2, color);
        m_debugDraw->DrawSegment(x2, p2, color);
    }
}

void b2World::DrawDebugData() {
    if (!m_debugDraw) return;
    uint32_t flags = m_debugDraw->GetFlags();
    if (flags & b2Draw::e_shapeBit) {
        for (b2Body* b = m_bodyList; b; b = b->GetNext()) {
            const b2Transform& xf = b->GetTransform();
            for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) {
                // The first matching state picks the colour: inactive, then static, then
                // kinematic, then asleep, and otherwise awake.
                if (!b->IsActive()) {
                    DrawShape(f, xf, b2Color(0.5f, 0.5f, 0.3f));
                } else if (b->GetType() == b2_staticBody) {
                    DrawShape(f, xf, b2Color(0.5f, 0.9f, 0.5f));
                } else if (b->GetType() == b2_kinematicBody) {
                    DrawShape(f, xf, b2Color(0.5f, 0.5f, 0.9f));
                } else if (!b->IsAwake()) {
                    DrawShape(f, xf, b2Color(0.6f, 0.6f, 0.6f));
                } else {
                    DrawShape(f, xf, b2Color(0.9f, 0.7f, 0.7f));
                }
            }
        }
    }
    if (flags & b2Draw::e_jointBit) {
        for (b2Joint* j = m_jointList; j; j = j->GetNext()) DrawJoint(j);
    }
    if (flags & b2Draw::e_aabbBit) {
        b2Color color(0.9f, 0.3f, 0.9f);
        const b2BroadPhase* bp = &m_contactManager.m_broadPhase;
        for (b2Body* b = m_bodyList; b; b = b->GetNext()) {
            if (!b->IsActive()) continue;
            for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) {
                for (int32_t i = 0; i < f->m_proxyCount; ++i) {
                    // Boxes drawn are the broad phase's fattened ones, and inactive bodies are
                    // skipped.
                    b2AABB aabb = bp->GetFatAABB(f->m_proxies[i].proxyId);
                    b2Vec2 vs[4];
                    vs[0].Set(aabb.lowerBound.x, aabb.lowerBound.y);
                    vs[1].Set(aabb.upperBound.x, aabb.lowerBound.y);
                    vs[2].Set(aabb.upperBound.x, aabb.upperBound.y);
                    vs[3].Set(aabb.lowerBound.x, aabb.upperBound.y);
                    m_debugDraw->DrawPolygon(vs, 4, color);
                }
            }
        }
    }
    if (flags & b2Draw::e_centerOfMassBit) {
        for (b2Body* b = m_bodyList; b; b = b->GetNext()) {
            b2Transform xf = b->GetTransform();
            // The drawn frame keeps the body's rotation but sits at its world centre of mass.
            xf.p = b->GetWorldCenter();
            m_debugDraw->DrawTransform(xf);
        }
    }
}

} // namespace QEL
