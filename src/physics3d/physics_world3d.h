#pragma once
// The 3D physics world: one discrete dynamics world of Bullet behind a wrapper that keeps the
// world scale (object units per physics unit), the step clock and the library objects; the ID
// tables every physics item lives in; the shared argument checks; and the bridge to 3D objects.

#include "foundation/id_table.h"

#include <LinearMath/btQuickprof.h>
#include <LinearMath/btVector3.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

class btBroadphaseInterface;
class btCollisionDispatcher;
class btDefaultCollisionConfiguration;
class btDiscreteDynamicsWorld;
class btGhostPairCallback;
class btRigidBody;
class btSequentialImpulseConstraintSolver;

namespace QEL {

class cObject3D;

// Base of every item in the physics tables; the table owns its items.
class BaseItem {
public:
    explicit BaseItem(int id) : id_(id) {}
    virtual ~BaseItem() = default;
    BaseItem(const BaseItem&) = delete;
    BaseItem& operator=(const BaseItem&) = delete;
    int GetID() const { return id_; }

private:
    int id_;
};

class RigidBody;
class StaticPlane;
class Vector;

IdTable<RigidBody>& RigidBodyTable();
IdTable<StaticPlane>& StaticPlaneTable();
IdTable<Vector>& Vector3Table();

// Degrees at the script's side, radians at the library's.
inline constexpr float kDegreesToRadians = 0.017453292f;
inline constexpr float kRadiansToDegrees = 57.295776f;

// The broadphase holds at most this many collision objects.
inline constexpr int kMaxCollisionObjects3D = 1048;

class PhysicsWorld3D {
public:
    explicit PhysicsWorld3D(float scale);
    ~PhysicsWorld3D();
    PhysicsWorld3D(const PhysicsWorld3D&) = delete;
    PhysicsWorld3D& operator=(const PhysicsWorld3D&) = delete;

    void BuildWorld();
    void DestroyWorld();
    void ResetWorld() {
        DestroyWorld();
        BuildWorld();
    }
    // Whole milliseconds since the previous call (or construction); restarts the clock.
    float TakeElapsedTime();
    int CountActiveBodies() const;
    static int GetObjectIDOfBody(const btRigidBody* body);

    btDiscreteDynamicsWorld* GetDynamicsWorld() const { return dynamicsWorld_; }
    float GetWorldScale() const { return worldScale_; }
    float GetStepTime() const { return stepTime_; }

private:
    btVector3 gravity_{0, -10, 0};
    btDiscreteDynamicsWorld* dynamicsWorld_ = nullptr;
    btDefaultCollisionConfiguration* collisionConfiguration_ = nullptr;
    btCollisionDispatcher* dispatcher_ = nullptr;
    btBroadphaseInterface* broadphase_ = nullptr;
    btSequentialImpulseConstraintSolver* solver_ = nullptr;
    float worldScale_;
    float stepTime_ = 1.0f / 60.0f;
    btClock clock_;
    std::uint64_t lastClockMs_ = 0; // the replaced clock's reading at the last step
    btGhostPairCallback* ghostPairCallback_ = nullptr;
};

// Every world made; the first is the current one.
std::vector<PhysicsWorld3D*>& PhysicsWorlds3D();
PhysicsWorld3D* CurrentPhysicsWorld3D();
btDiscreteDynamicsWorld* CurrentDynamicsWorld3D();
// The current world's scale (40 without a world).
float WorldScale3D();

// Reports "The physics world does not exist " when there is none.
bool CheckPhysicsWorld3D();
bool CheckObjectID3D(int objectId, const char* message);
bool CheckPointer3D(const void* pointer, const char* message);
bool CheckStaticPlaneID(int planeId, const char* message);

// A float argument that stands for an integer (a handle, an index), truncated toward zero; one
// beyond the integers (NaN included) gives -1, which names nothing.
int TruncatedIndex3D(float value);
// True when every value is a finite number; otherwise reports "<name>: <what> is not a finite
// number " (what as "Position" or "The velocity").
bool CheckFinite3D(const char* name, const char* what, std::initializer_list<float> values);

// True when the current world can take one more collision object; otherwise reports
// "<name>: The physics world cannot hold more than 1048 objects ".
bool RoomForCollisionObject3D(const char* name);
// Adds a body to the current world; when the broadphase is full the body is destroyed and the
// name reported.
bool AddBodyToWorld3D(btRigidBody* body, const char* name);
// The same with the collision group and mask given (16-bit values).
bool AddBodyToWorld3D(btRigidBody* body, const char* name, int group, int mask);

// The 3D object with the ID, or null, without a report. The object table by default; tests may
// replace it.
using ObjectLookup3D = cObject3D* (*)(std::uint32_t objectId);
cObject3D* FindObject3D(int objectId);
void SetObjectLookup3D(ObjectLookup3D lookup);
// An object the physics made for itself (the hidden capsules of controllers and ragdolls): it
// lives in the object table whatever the lookup, or null.
cObject3D* FindCapsuleObject3D(int objectId);

// The step clock in milliseconds; null restores the library clock. Tests step known times.
using PhysicsClock3D = std::uint64_t (*)();
void SetPhysicsClock3D(PhysicsClock3D clock);

// The master reset's part: deletes every world with its items, keeping the Vector3 handles.
void DeleteAllPhysicsWorlds3D();

} // namespace QEL
