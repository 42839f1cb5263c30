#pragma once
// The 2D world: owns bodies, fixtures, joints and contacts, their memory, the broad phase and the
// contact manager, and the worker threads that solve islands. Every change is refused while a
// step runs (the world is locked).

#include "physics2d_engine/b2_allocators.h"
#include "physics2d_engine/b2_body.h"
#include "physics2d_engine/b2_contact.h"
#include "physics2d_engine/b2_island.h"
#include "physics2d_engine/b2_joint.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace QEL {

// A broadcast wait point: Wait re-checks its condition under the set's lock; Broadcast releases
// every current waiter once.
class SignalSet {
public:
    template <class F>
    void Wait(F condition) {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!condition()) {
            uint64_t seen = broadcasts_;
            condition_.wait(lock, [&] { return broadcasts_ != seen; });
        }
    }
    // Runs change under the lock, then releases every waiter.
    template <class F>
    void BroadcastAfter(F change) {
        std::lock_guard<std::mutex> lock(mutex_);
        change();
        ++broadcasts_;
        condition_.notify_all();
    }
    template <class F>
    void Locked(F change) {
        std::lock_guard<std::mutex> lock(mutex_);
        change();
    }
    void Broadcast() {
        BroadcastAfter([] {});
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    uint64_t broadcasts_ = 0;
};

class IslandWorkerThread;

// The largest worker count SetThreading accepts.
constexpr int32_t b2_maxWorkers = 64;

class b2World {
public:
    explicit b2World(const b2Vec2& gravity);
    ~b2World();
    b2World(const b2World&) = delete;
    b2World& operator=(const b2World&) = delete;

    void SetDestructionListener(b2DestructionListener* listener) { m_destructionListener = listener; }
    void SetContactFilter(b2ContactFilter* filter) { m_contactManager.m_contactFilter = filter; }
    void SetContactListener(b2ContactListener* listener) { m_contactManager.m_contactListener = listener; }
    void SetDebugDraw(b2Draw* debugDraw) { m_debugDraw = debugDraw; }

    // Null while locked.
    b2Body* CreateBody(const b2BodyDef* def);
    void DestroyBody(b2Body* body);

    // Joint kinds are made through here from the block allocator; null while locked.
    template <class J, class... Args>
    J* CreateJoint(Args&&... args) {
        if (IsLocked()) return nullptr;
        void* memory = m_blockAllocator.Allocate(static_cast<int32_t>(sizeof(J)));
        J* joint = new (memory) J(std::forward<Args>(args)...);
        LinkJoint(joint);
        return joint;
    }
    // A joint of the definition's type; null for an unknown type, a gear over joints other than
    // revolute and prismatic, or while locked.
    b2Joint* CreateJoint(const b2JointDef* def);
    void DestroyJoint(b2Joint* joint);

    // Ignored when called from inside a step. Heap exhaustion throws std::bad_alloc after the
    // step's jobs have finished, with the world unlocked.
    void Step(float timeStep, int32_t velocityIterations, int32_t positionIterations);
    void DrawDebugData();
    void RayCast(b2RayCastCallback* callback, const b2Vec2& point1, const b2Vec2& point2) const;

    // 0 or 1: islands are solved on the calling thread; 2 or more: that many workers; negative:
    // one per processor. Capped at b2_maxWorkers. Ignored while locked.
    void SetThreading(int32_t count);
    // Workers actually running (0 when islands are solved on the calling thread).
    int32_t GetWorkerCount() const { return static_cast<int32_t>(m_workers.size()); }

    b2Body* GetBodyList() { return m_bodyList; }
    b2Joint* GetJointList() { return m_jointList; }
    b2Contact* GetContactList() { return m_contactManager.m_contactList; }
    int32_t GetBodyCount() const { return m_bodyCount; }
    int32_t GetJointCount() const { return m_jointCount; }
    int32_t GetContactCount() const { return m_contactManager.m_contactCount; }
    int32_t GetProxyCount() const { return m_contactManager.m_broadPhase.GetProxyCount(); }
    int32_t GetIslandCount() const { return m_islandCount; }
    float GetLastSolveMilliseconds() const { return m_lastSolveMs; }
    // 1 / dt of the last step that moved time on; 0 before the first.
    float GetLastInverseStep() const { return m_inv_dt0; }

    void SetGravity(const b2Vec2& gravity) { m_gravity = gravity; }
    b2Vec2 GetGravity() const { return m_gravity; }
    void SetAllowSleeping(bool flag);
    bool GetAllowSleeping() const { return m_allowSleep; }
    void SetContinuousPhysics(bool flag) { m_continuousPhysics = flag; }
    bool GetContinuousPhysics() const { return m_continuousPhysics; }
    bool IsLocked() const { return m_locked; }

    const b2ContactManager& GetContactManager() const { return m_contactManager; }
    b2ContactManager& GetContactManager() { return m_contactManager; }
    b2BlockAllocator& GetBlockAllocator() { return m_blockAllocator; }

private:
    friend class b2Body;
    friend class b2Fixture;
    friend class IslandWorkerThread;

    // An island to solve, or (island null) a range of contacts whose narrow phase to run ahead.
    struct IslandJob {
        // e_synchronize: contacts holds bodies whose swept boxes to compute.
        enum Kind { e_island, e_narrowPhase, e_timeOfImpact, e_synchronize };
        int32_t kind;
        IslandJob* next;
        b2Island* island;
        b2StepInfo step;
        b2Vec2 gravity;
        bool allowSleep;
        b2Contact** contacts;
        b2NarrowResult* results;
        int32_t begin, end;
    };

    void StepUnguarded(float timeStep, int32_t velocityIterations, int32_t positionIterations);
    void LinkJoint(b2Joint* joint);
    static bool IsGearable(b2Joint* joint);
    // Destroys the gears over the joint, telling the listener; true when there was one.
    bool DestroyGearsOf(b2Joint* joint);
    void UnlinkAndFree(b2Joint* joint);
    void Collide();
    void QueueJob(IslandJob* job);
    // Queues the contacts in chunks as jobs of the kind and runs them to the end (a few are run
    // here at once).
    static void RunContactJob(const IslandJob& job);
    void QueueContactJobs(int32_t kind, b2Contact** contacts, b2NarrowResult* results, int32_t count);
    static bool IsTOICandidate(const b2Contact* contact);
    // Not a candidate whatever its bodies' sleep states (sensors; two dynamic non-bullets).
    static bool IsNeverTOI(const b2Contact* contact);
    // The contact's time of impact over its bodies' sweeps from alpha0, cached in the contact.
    static void ComputeTOI(b2Contact* contact, float alpha0);
    void RunQueuedJobsAndWait();
    void Solve(const b2StepInfo& step);
    void SolveTOI(const b2StepInfo& step);
    void SynchronizeAndFindNewContacts();
    void DrawShape(b2Fixture* fixture, const b2Transform& xf, const b2Color& color);
    void DrawJoint(b2Joint* joint);
    void StopWorkers();
    // Solves queued islands until the queue is empty (workers, and the calling thread at the end).
    void RunQueuedIslands();

    std::vector<std::unique_ptr<IslandWorkerThread>> m_workers;
    int32_t m_islandCount = 0;
    SignalSet m_startSignal;
    SignalSet m_doneSignal;
    std::mutex m_queueLock;
    IslandJob* m_jobQueue = nullptr;       // guarded by m_queueLock
    std::atomic<bool> m_jobsQueued{false}; // a hint for idle workers, read without the lock
    int32_t m_activeWorkers = 0;           // guarded by m_queueLock
    bool m_islandsDone = true;             // cleared under m_queueLock, set and read under doneSignal

    b2BlockAllocator m_blockAllocator;
    std::unique_ptr<b2StackAllocator> m_stackAllocator;
    b2TempAllocator m_tempAllocator;

    bool m_locked = false;
    bool m_newFixture = false;
    b2ContactManager m_contactManager;

    b2Body* m_bodyList = nullptr;
    b2Joint* m_jointList = nullptr;
    int32_t m_bodyCount = 0;
    int32_t m_jointCount = 0;
    uint32_t m_solveNumber = 0; // of the last Solve; joints carry it while in one of its islands
    int32_t m_gearCount = 0;
    b2Vec2 m_gravity;
    bool m_allowSleep = true;
    b2DestructionListener* m_destructionListener = nullptr;
    b2Draw* m_debugDraw = nullptr;
    float m_inv_dt0 = 0.0f;
    bool m_warmStarting = true;
    bool m_continuousPhysics = true;
    float m_lastSolveMs = 0.0f;
};

} // namespace QEL
