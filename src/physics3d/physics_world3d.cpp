/*
 * Owns the physics worlds and the tables of items that live in them, and turns script commands
 * into library calls. Worlds are kept in a list whose first entry is current; the scale, the
 * dynamics world and every item's world access go through it, and most commands start with
 * CheckPhysicsWorld3D. A step takes the milliseconds since the last one from an optional external
 * clock or the world's own library clock, runs the library, then updates ragdolls and character
 * controllers. Destroying the current world destroys every item table first, with constraints
 * going before bodies.
 */
#include "physics3d/physics_world3d.h"

#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "physics3d/character_controller3d.h"
#include "physics3d/joints3d.h"
#include "physics3d/ragdolls3d.h"
#include "physics3d/rays3d.h"
#include "physics3d/rigid_body3d.h"
#include "physics3d/vector3.h"
#include "scene3d/object3d.h"
#include "scene3d/object_table.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace QEL {

namespace {

// Size used for the rigid body and static plane tables.
constexpr std::uint32_t kTableSize = 1024;

// An optional external millisecond clock; while it is null, each world times itself with its own
// library clock.
PhysicsClock3D g_clock = nullptr;

// Resolves object IDs for the physics checks; SetObjectLookup3D with null puts this default back.
ObjectLookup3D g_objectLookup = GetObjectPtr;

// Cuts each awake body's linear speed to its motion state's limit after every sub-step.
void OnPhysicsTick3D(btDynamicsWorld* world, btScalar) {
    btCollisionObjectArray& objects = world->getCollisionObjectArray();
    for (int i = 0; i < objects.size(); ++i) {
        btRigidBody* body = btRigidBody::upcast(objects[i]);
        if (!body) continue;
        const int state = body->getActivationState();
        // Sleeping and simulation-disabled bodies are skipped.
        if (state == ISLAND_SLEEPING || state == DISABLE_SIMULATION) continue;
        const auto* motion = static_cast<const QELMotionState*>(body->getMotionState());
        // A body without a motion state has no limit to read.
        if (!motion) continue;
        const btVector3 velocity = body->getLinearVelocity();
        const btScalar speed = velocity.length();
        const btScalar limit = motion->GetMaxLinearVelocity();
        // Example: a speed of 10 with a limit of 5 scales the velocity by 0.5 and keeps its
        // direction.
        if (speed > limit) body->setLinearVelocity(velocity * (limit / speed));
    }
}

// Smooths contacts on the inner edges of static triangle meshes.
bool OnContactAdded3D(btManifoldPoint& cp, const btCollisionObjectWrapper* wrap0, int, int,
                      const btCollisionObjectWrapper* wrap1, int part1, int index1) {
    // Three passes with different normal-adjustment flags: none, backface mode, then double-sided;
    // the library calls this only for objects that carry the custom material callback flag.
    btAdjustInternalEdgeContacts(cp, wrap1, wrap0, part1, index1, 0);
    btAdjustInternalEdgeContacts(cp, wrap1, wrap0, part1, index1, BT_TRIANGLE_CONVEX_BACKFACE_MODE);
    btAdjustInternalEdgeContacts(cp, wrap1, wrap0, part1, index1,
                                 BT_TRIANGLE_CONCAVE_DOUBLE_SIDED | BT_TRIANGLE_CONVEX_DOUBLE_SIDED);
    return false;
}

bool Finite(float a, float b, float c) {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c);
}

void CreateWorld(float scale) {
    // The random seed is reset on every world creation.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // Every conversion divides by the scale, so a scale that is not positive and finite is
    // replaced rather than letting infinities reach the library.
    const bool usable = std::isfinite(scale) && scale > 0.0f;
    auto* world = new PhysicsWorld3D(usable ? scale : 40.0f);
    world->BuildWorld();
    // Appended at the back, so an existing earlier world stays current.
    PhysicsWorlds3D().push_back(world);
    // The world already exists when the message is reported.
    if (!usable) ReportError("Create3DPhysicsWorld: The world scale must be above 0, 40 is used ");
}

} // namespace

IdTable<RigidBody>& RigidBodyTable() {
    static IdTable<RigidBody> table(kTableSize);
    return table;
}
IdTable<StaticPlane>& StaticPlaneTable() {
    static IdTable<StaticPlane> table(kTableSize);
    return table;
}
IdTable<Vector>& Vector3Table() {
    // Scripts keep a handle per cast line or point, often thousands; with the items' 1024 buckets
    // every cast would walk long chains of scattered nodes to find its two handles.
    static IdTable<Vector> table(8192);
    return table;
}

std::vector<PhysicsWorld3D*>& PhysicsWorlds3D() {
    static std::vector<PhysicsWorld3D*> worlds;
    return worlds;
}

PhysicsWorld3D* CurrentPhysicsWorld3D() {
    auto& worlds = PhysicsWorlds3D();
    // The first world is current; null when there is none.
    return worlds.empty() ? nullptr : worlds.front();
}

btDiscreteDynamicsWorld* CurrentDynamicsWorld3D() {
    PhysicsWorld3D* world = CurrentPhysicsWorld3D();
    return world ? world->GetDynamicsWorld() : nullptr;
}

float WorldScale3D() {
    PhysicsWorld3D* world = CurrentPhysicsWorld3D();
    // 40 is also the fallback scale with no world, so conversions never divide by zero.
    return world ? world->GetWorldScale() : 40.0f;
}

PhysicsWorld3D::PhysicsWorld3D(float scale) : worldScale_(scale) {
    // Starts the external clock's interval here, so the first step measures from construction.
    if (g_clock) lastClockMs_ = g_clock();
}

PhysicsWorld3D::~PhysicsWorld3D() {
    DestroyWorld();
}

void PhysicsWorld3D::BuildWorld() {
    btDefaultCollisionConstructionInfo info;
    // Null pools let the configuration allocate its own, with 4096 entries each.
    info.m_persistentManifoldPool = nullptr;
    info.m_collisionAlgorithmPool = nullptr;
    info.m_defaultMaxPersistentManifoldPoolSize = 4096;
    info.m_defaultMaxCollisionAlgorithmPoolSize = 4096;
    info.m_customCollisionAlgorithmMaxElementSize = 0;
    info.m_useEpaPenetrationAlgorithm = 1;
    collisionConfiguration_ = new btDefaultCollisionConfiguration(info);
    dispatcher_ = new btCollisionDispatcher(collisionConfiguration_);
    // The broadphase bounds are ±10000 in physics units, with kMaxCollisionObjects3D handles.
    broadphase_ = new bt32BitAxisSweep3(btVector3(-10000, -10000, -10000), btVector3(10000, 10000, 10000),
                                        kMaxCollisionObjects3D, nullptr, false);
    solver_ = new btSequentialImpulseConstraintSolver();
    dynamicsWorld_ = new btDiscreteDynamicsWorld(dispatcher_, broadphase_, solver_, collisionConfiguration_);
    dynamicsWorld_->getSolverInfo().m_splitImpulse = 1;
    dynamicsWorld_->getDispatchInfo().m_allowedCcdPenetration = 0.00001f;
    ghostPairCallback_ = new btGhostPairCallback();
    // Keeps the overlapping pairs of ghost objects up to date for ghost-based code.
    broadphase_->getOverlappingPairCache()->setInternalGhostPairCallback(ghostPairCallback_);
    dynamicsWorld_->setGravity(gravity_);
    // A process-wide library global, set again by every world that is built.
    gContactAddedCallback = OnContactAdded3D;
    // false registers the callback to run after each sub-step rather than before it.
    dynamicsWorld_->setInternalTickCallback(OnPhysicsTick3D, nullptr, false);
}

void PhysicsWorld3D::DestroyWorld() {
    if (!dynamicsWorld_) return;
    // Items live in the current world only; their destructors take their bodies out of it, so
    // they go while it still exists.
    if (CurrentPhysicsWorld3D() == this) {
        // Constraints and casts refer to bodies, so they go first.
        CharacterControllerTable().DestroyWithItems();
        DestroyRagDolls3D();
        JointTable3D().DestroyWithItems();
        RayTable3D().DestroyWithItems();
        StaticPlaneTable().DestroyWithItems();
        RigidBodyTable().DestroyWithItems();
    }
    // The dynamics world goes first because it refers to the solver, broadphase and dispatcher;
    // the configuration goes last because the dispatcher uses it.
    delete dynamicsWorld_;
    delete solver_;
    delete broadphase_;
    delete ghostPairCallback_;
    delete dispatcher_;
    delete collisionConfiguration_;
    // With null pointers, a second call returns early.
    dynamicsWorld_ = nullptr;
    solver_ = nullptr;
    broadphase_ = nullptr;
    ghostPairCallback_ = nullptr;
    dispatcher_ = nullptr;
    collisionConfiguration_ = nullptr;
}

float PhysicsWorld3D::TakeElapsedTime() {
    std::uint64_t ms;
    if (g_clock) {
        const std::uint64_t now = g_clock();
        // Example: a previous reading of 1000 and a reading of 1016 now give 16 ms.
        ms = now - lastClockMs_;
        lastClockMs_ = now;
    } else {
        ms = clock_.getTimeMilliseconds();
        // Restarting the clock makes the next call measure from this one.
        clock_.reset();
    }
    stepTime_ = static_cast<float>(ms);
    return stepTime_;
}

int PhysicsWorld3D::CountActiveBodies() const {
    if (!dynamicsWorld_) return 0;
    int count = 0;
    const btCollisionObjectArray& objects = dynamicsWorld_->getCollisionObjectArray();
    for (int i = objects.size() - 1; i >= 0; --i) {
        const btRigidBody* body = btRigidBody::upcast(objects[i]);
        if (!body) continue;
        const int state = body->getActivationState();
        // Only rigid bodies are counted, and sleeping or simulation-disabled ones are left out.
        if (state != ISLAND_SLEEPING && state != DISABLE_SIMULATION) ++count;
    }
    return count;
}

int PhysicsWorld3D::GetObjectIDOfBody(const btRigidBody* body) {
    // Every body with a motion state is made by CreateRigidBody3D, so no type check per hit.
    const btMotionState* motion = body ? body->getMotionState() : nullptr;
    // -1 for a null body or for a body without a motion state.
    return motion ? static_cast<const QELMotionState*>(motion)->GetObjectID() : -1;
}

bool CheckPhysicsWorld3D() {
    if (!PhysicsWorlds3D().empty()) return true;
    ReportError("The physics world does not exist ");
    return false;
}

cObject3D* FindObject3D(int objectId) {
    // IDs of 0 or below and an unset lookup give null without calling the lookup.
    if (objectId <= 0 || !g_objectLookup) return nullptr;
    return g_objectLookup(static_cast<std::uint32_t>(objectId));
}

cObject3D* FindCapsuleObject3D(int objectId) {
    // Calls GetObjectPtr directly and ignores any lookup set through SetObjectLookup3D.
    return objectId > 0 ? GetObjectPtr(static_cast<std::uint32_t>(objectId)) : nullptr;
}

void SetObjectLookup3D(ObjectLookup3D lookup) {
    g_objectLookup = lookup ? lookup : GetObjectPtr;
}

void SetPhysicsClock3D(PhysicsClock3D clock) {
    g_clock = clock;
}

bool CheckObjectID3D(int objectId, const char* message) {
    if (FindObject3D(objectId)) return true;
    ReportError(message);
    return false;
}

bool CheckPointer3D(const void* pointer, const char* message) {
    if (pointer) return true;
    ReportError(message);
    return false;
}

bool CheckStaticPlaneID(int planeId, const char* message) {
    const StaticPlane* plane =
        planeId > 0 ? StaticPlaneTable().Find(static_cast<std::uint32_t>(planeId)) : nullptr;
    if (plane && plane->GetBody()) return true;
    ReportError(message);
    return false;
}

int TruncatedIndex3D(float value) {
    // Examples: 3.9 gives 3, -2.5 gives -2, and NaN or 3e9 gives -1; the bound keeps the cast
    // defined.
    return std::isfinite(value) && std::fabs(value) < 2147483648.0f ? static_cast<int>(value) : -1;
}

bool CheckFinite3D(const char* name, const char* what, std::initializer_list<float> values) {
    // Stops at the first non-finite value, so only one message is reported.
    for (float v : values) {
        if (!std::isfinite(v)) {
            ReportErrorF("%s: %s is not a finite number ", name, what);
            return false;
        }
    }
    return true;
}

// The broadphase only asserts when its handles run out.
bool RoomForCollisionObject3D(const char* name) {
    if (CurrentDynamicsWorld3D()->getNumCollisionObjects() < kMaxCollisionObjects3D) return true;
    ReportErrorF("%s: The physics world cannot hold more than %d objects ", name, kMaxCollisionObjects3D);
    return false;
}

namespace {

// The body goes before the report, which may end the script run.
bool RoomForBody(btRigidBody* body, const char* name) {
    if (CurrentDynamicsWorld3D()->getNumCollisionObjects() < kMaxCollisionObjects3D) return true;
    // The object count is unchanged, so RoomForCollisionObject3D fails again and reports the
    // limit.
    DestroyRigidBody3D(body);
    return RoomForCollisionObject3D(name);
}

} // namespace

bool AddBodyToWorld3D(btRigidBody* body, const char* name) {
    // On false the body has already been destroyed, and the caller must not use or free it.
    if (!RoomForBody(body, name)) return false;
    CurrentDynamicsWorld3D()->addRigidBody(body);
    return true;
}

bool AddBodyToWorld3D(btRigidBody* body, const char* name, int group, int mask) {
    if (!RoomForBody(body, name)) return false;
    CurrentDynamicsWorld3D()->addRigidBody(body, group, mask);
    return true;
}

void DeleteAllPhysicsWorlds3D() {
    auto& worlds = PhysicsWorlds3D();
    // The current world first: it holds the items.
    for (PhysicsWorld3D* world : worlds) delete world;
    // The list is cleared only after the loop, so during each destructor the first world is still
    // current and later worlds free only their library objects.
    worlds.clear();
    worlds.shrink_to_fit();
}

// ---- commands ------------------------------------------------------------------------------

void CREATE3DPHYSICSWORLD_0_0() {
    CreateWorld(40.0f);
}

void CREATE3DPHYSICSWORLD_0_F(float scale) {
    CreateWorld(scale);
}

void DELETE3DPHYSICSWORLD_0_0() {
    if (!CheckPhysicsWorld3D()) return;
    DeleteAllPhysicsWorlds3D();
}

void RESET3DPHYSICSWORLD_0_0() {
    if (!CheckPhysicsWorld3D()) return;
    CurrentPhysicsWorld3D()->ResetWorld();
}

void STEP3DPHYSICSWORLD_0_0() {
    if (!CheckPhysicsWorld3D()) return;
    PhysicsWorld3D* world = CurrentPhysicsWorld3D();
    if (!world->GetDynamicsWorld()) return;
    const float ms = world->TakeElapsedTime();
    // The time is passed in seconds and run as fixed sub-steps of 1/60 s, at most 20 per call: 50
    // ms gives 3 sub-steps.
    world->GetDynamicsWorld()->stepSimulation(ms / 1000.0f, 20, 1.0f / 60.0f);
    // Ragdolls and controllers read the bodies after the library has moved them.
    UpdateRagDolls3D();
    UpdateCharacterControllers3D(ms);
}

void DEBUG3DPHYSICSWORLD_0_0() {
    // Only reports when no world exists.
    CheckPhysicsWorld3D();
}

void SET3DPHYSICSGRAVITY_0_F_F_F(float x, float y, float z) {
    if (!CheckPhysicsWorld3D()) return;
    if (!Finite(x, y, z)) {
        ReportError("Set3DPhysicsGravity: gravity is not a finite vector ");
        return;
    }
    if (btDiscreteDynamicsWorld* world = CurrentDynamicsWorld3D()) world->setGravity(btVector3(x, y, z));
}

void SET3DPHYSICSGRAVITY_0_L(int vectorId) {
    // The vector is checked before the world, and its components then pass the float overload's
    // finite check.
    if (!CheckVector3(vectorId, "Set3DPhysicsGravity: vector ID is not valid")) return;
    if (!CheckPhysicsWorld3D()) return;
    const btVector3 v = GetVector3ByID(vectorId);
    SET3DPHYSICSGRAVITY_0_F_F_F(v.x(), v.y(), v.z());
}

int GET3DPHYSICSTOTALOBJECTS_L_0() {
    if (!CheckPhysicsWorld3D()) return 0;
    btDiscreteDynamicsWorld* world = CurrentDynamicsWorld3D();
    // Counts every collision object in the world, not only rigid bodies.
    return world ? world->getNumCollisionObjects() : 0;
}

int GET3DPHYSICSTOTALJOINTS_L_0() {
    if (!CheckPhysicsWorld3D()) return 0;
    btDiscreteDynamicsWorld* world = CurrentDynamicsWorld3D();
    // Constraints as the library counts them in the current world.
    return world ? world->getNumConstraints() : 0;
}

int GET3DPHYSICSACTIVEOBJECTS_L_0() {
    if (!CheckPhysicsWorld3D()) return 0;
    return CurrentPhysicsWorld3D()->CountActiveBodies();
}

} // namespace QEL
