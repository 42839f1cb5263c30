/*
 * Creates, destroys and tunes the physics bodies of scene objects, and keeps each body and its
 * object in step. CreateBody checks the world, the object ID, ragdoll membership and the object's
 * transform. It then builds a box shape for dynamic and kinematic bodies or a triangle mesh shape
 * for static ones, and stores a RigidBody item in the table under the object's ID, replacing any
 * earlier one. QELMotionState moves transforms both ways: into the body it sends the object's
 * place divided by the world scale, and back out it sends stepped places multiplied by it. Script
 * commands reach a body through CheckedBody3D, then read or set a library property, converting
 * lengths and speeds between scene and physics units with WorldScale3D.
 */
#include "physics3d/rigid_body3d.h"

#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "physics3d/joints3d.h"
#include "physics3d/ragdolls3d.h"
#include "physics3d/shape_builders3d.h"
#include "physics3d/vector3.h"
#include "scene3d/object3d.h"

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace QEL {

namespace {

// False as soon as any value is NaN or infinite; an empty list counts as finite.
bool Finite(std::initializer_list<float> values) {
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// Velocity setters: the direction made unit length, times the speed, in physics units. A zero
// direction gives no velocity rather than a division by zero.
void SetVelocity(int objectId, float x, float y, float z, float speed, const char* name, bool angular) {
    btRigidBody* body = CheckedBody3D(objectId, name);
    if (!body) return;
    // Checked before the square root so a NaN or infinite input never reaches the body.
    if (!CheckFinite3D(name, "The velocity", {x, y, z, speed})) return;
    const float length = std::sqrt(x * x + y * y + z * z);
    btVector3 velocity(0, 0, 0);
    // The direction is divided by its length, multiplied by the speed, then divided by the world
    // scale; e.g. direction (3, 4, 0) with speed 10 has length 5 and gives (6, 8, 0) before the
    // scale division.
    if (length > 0.0f) velocity = btVector3(x, y, z) / length * speed / WorldScale3D();
    if (angular) {
        body->setAngularVelocity(velocity);
    } else {
        body->setLinearVelocity(velocity);
    }
}

// Checks the origin and all three basis rows, so any NaN or infinity in position or rotation
// fails.
bool FiniteTransform(const btTransform& t) {
    const btVector3& o = t.getOrigin();
    const btMatrix3x3& b = t.getBasis();
    return Finite({o.x(), o.y(), o.z()}) && Finite({b[0].x(), b[0].y(), b[0].z()}) &&
           Finite({b[1].x(), b[1].y(), b[1].z()}) && Finite({b[2].x(), b[2].y(), b[2].z()});
}

// A ragdoll's bone body belongs to the ragdoll, which holds it by joints and drives bones with it.
bool NotRagDollBone(int objectId, const char* name) {
    if (!IsRagDollBoneObject3D(objectId)) return true;
    ReportErrorF("%s: Object is a ragdoll bone ", name);
    return false;
}

// Dynamic bodies get mass 5 and swept-sphere CCD, kinematic bodies mass 0 and the kinematic flag,
// and static bodies mass 0 and a triangle mesh shape.
enum class BodyKind { kDynamic, kKinematic, kStatic };

void CreateBody(int objectId, BodyKind kind, const char* name) {
    if (!CheckPhysicsWorld3D()) return;
    if (!CheckObjectID3D(objectId, (std::string(name) + ": Object ID Is Not Valid").c_str())) return;
    if (!NotRagDollBone(objectId, name)) return;
    const cObject3D& object = *FindObject3D(objectId);
    const float scale = WorldScale3D();
    // Checked before anything in the table changes, so a refused create leaves an existing body in
    // place.
    if (!FiniteTransform(GetObjectTransform3D(object, scale))) {
        ReportErrorF("%s: Object position or rotation is not a finite number ", name);
        return;
    }
    btCollisionShape* shape = nullptr;
    // The mesh shape is built before the old item is erased, so an object with no collision faces
    // keeps the body it already had.
    if (kind == BodyKind::kStatic) {
        shape = CreateTriangleMeshShape3D(object);
        if (!shape) {
            ReportErrorF("%s: Object has no collision faces ", name);
            return;
        }
    }
    // Deleting the old item runs the RigidBody destructor, which drops its joints and destroys its
    // body, shape and motion state.
    if (RigidBody* old = RigidBodyTable().Erase(static_cast<std::uint32_t>(objectId))) delete old;
    if (!shape) {
        const Vec3 e = GetObjectExtents3D(object);
        // Extents are in scene units and become physics units here; e.g. extents (2, 4, 2) at a
        // scale of 2 give a box of size (1, 2, 1), half extents (0.5, 1, 0.5).
        shape = CreateBoxShape3D(btVector3(e.x, e.y, e.z) / scale);
    }
    // Kinematic bodies also ask for CCD, but their mass of 0 gives an inverse mass of 0, so
    // SetupBodyCcd3D returns without changing them.
    btRigidBody* body = CreateRigidBody3D(shape, objectId, kind == BodyKind::kDynamic ? 5.0f : 0.0f,
                                          kind != BodyKind::kStatic);
    if (kind == BodyKind::kKinematic) {
        body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        // A kinematic body that never deactivates keeps having its transform read from the motion
        // state, so it follows its object.
        body->setActivationState(DISABLE_DEACTIVATION);
    }
    if (!AddBodyToWorld3D(body, name)) return;
    if (kind == BodyKind::kStatic) {
        body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT);
        // The cast holds because a static body's shape always comes from
        // CreateTriangleMeshShape3D. The edge info map is stored on the shape and freed by
        // DeleteCollisionShape3D.
        btGenerateInternalEdgeInfo(static_cast<btBvhTriangleMeshShape*>(shape), new btTriangleInfoMap());
        // The custom material flag asks the world to pass this body's new contacts to the
        // contact-added callback.
        body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    }
    // The table item owns the body from here on.
    RigidBodyTable().Insert(new RigidBody(objectId, body), static_cast<std::uint32_t>(objectId));
}

} // namespace

// ---- motion state ---------------------------------------------------------------------------

btTransform GetObjectTransform3D(const cObject3D& object, float scale) {
    // Position is divided by the scale; the Euler angles, in degrees, become radians before
    // building the basis.
    const Vec3& p = object.GetLocalPosition();
    const Quat& q = object.GetLocalRotation();
    btTransform t;
    t.setOrigin(btVector3(p.x / scale, p.y / scale, p.z / scale));
    t.getBasis().setEulerZYX(q.GetEulerX() * kDegreesToRadians, q.GetEulerY() * kDegreesToRadians,
                             q.GetEulerZ() * kDegreesToRadians);
    return t;
}

// last_ is mutable because this const override caches the last finite transform. When the object
// is gone, the cached one is returned, or the identity if nothing was ever cached.
void QELMotionState::getWorldTransform(btTransform& out) const {
    if (const cObject3D* object = FindObject3D(objectId_)) {
        // An object moved to a place that is not finite leaves its kinematic body where it was.
        const btTransform t = GetObjectTransform3D(*object, WorldScale3D());
        if (FiniteTransform(t)) last_ = t;
    }
    out = last_;
}

// Writes the stepped rotation, in w, x, y, z order, and the position times the scale into the
// object. Updating last_ means a later getWorldTransform without the object still gives this
// place.
void QELMotionState::setWorldTransform(const btTransform& transform) {
    cObject3D* object = FindObject3D(objectId_);
    if (!object) return;
    last_ = transform;
    const btQuaternion q = transform.getRotation();
    const btVector3& o = transform.getOrigin();
    const float scale = WorldScale3D();
    object->SetRotation(q.w(), q.x(), q.y(), q.z());
    object->SetPosition(o.x() * scale, o.y() * scale, o.z() * scale);
}

// ---- bodies ---------------------------------------------------------------------------------

RigidBody::~RigidBody() {
    // No constraint may outlive the body it holds.
    DeleteJointsOfBody3D(body_);
    DestroyRigidBody3D(body_);
}

StaticPlane::~StaticPlane() {
    // A plane item may hold no body.
    if (body_) DestroyRigidBody3D(body_);
}

// The body owns nothing itself here: the motion state and shape are freed by DestroyRigidBody3D.
// Inertia is computed only for a nonzero mass, and a mass of 0 keeps zero inertia.
btRigidBody* CreateRigidBody3D(btCollisionShape* shape, int objectId, float mass, bool ccd) {
    btVector3 inertia(0, 0, 0);
    if (mass != 0.0f) shape->calculateLocalInertia(mass, inertia);
    // The body's constructor reads the start transform from this motion state, so the body starts
    // where the object is.
    auto* motion = new QELMotionState(objectId);
    btRigidBody::btRigidBodyConstructionInfo info(mass, motion, shape, inertia);
    auto* body = new btRigidBody(info);
    if (ccd) SetupBodyCcd3D(body);
    return body;
}

// Sets the swept-sphere radius to the smallest positive implicit dimension, starting from x, and
// the motion threshold to half of it; e.g. dimensions (0.5, 1, 2) give radius 0.5 and threshold
// 0.25.
void SetupBodyCcd3D(btRigidBody* body) {
    // Written as a negated comparison so a NaN inverse mass also returns.
    if (!(body->getInvMass() > 0.0f)) return;
    if (body->getCollisionFlags() &
        (btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT))
        return;
    const btCollisionShape* shape = body->getCollisionShape();
    // Every convex shape made here carries implicit dimensions.
    if (!shape->isConvex()) return;
    // This cast relies on every convex shape here being a btConvexInternalShape.
    const btVector3 d = static_cast<const btConvexInternalShape*>(shape)->getImplicitShapeDimensions();
    btScalar r = d.x();
    if (d.y() > 0 && d.y() < r) r = d.y();
    if (d.z() > 0 && d.z() < r) r = d.z();
    body->setCcdSweptSphereRadius(r);
    body->setCcdMotionThreshold(r * 0.5f);
}

void DestroyRigidBody3D(btRigidBody* body) {
    if (!body) return;
    // Out of the world first: its pairs' algorithms still refer to the shape.
    if (body->getBroadphaseHandle())
        if (btDiscreteDynamicsWorld* world = CurrentDynamicsWorld3D()) world->removeRigidBody(body);
    // The motion state and shape are not freed with the body, so each is deleted here.
    // DeleteCollisionShape3D also frees mesh data and compound children.
    delete body->getMotionState();
    DeleteCollisionShape3D(body->getCollisionShape());
    delete body;
}

void SetBodyMass3D(btRigidBody* body, float mass) {
    btVector3 inertia(0, 0, 0);
    // For a mass of 0 the inverse mass becomes 0, which GetObject3DPhysicsMass then reports as
    // infinity.
    body->getCollisionShape()->calculateLocalInertia(mass, inertia);
    body->setMassProps(mass, inertia);
}

void ReplaceBodyShape3D(btRigidBody* body, btCollisionShape* shape) {
    btCollisionShape* old = body->getCollisionShape();
    btDiscreteDynamicsWorld* world = CurrentDynamicsWorld3D();
    if (world && body->getBroadphaseHandle())
        world->getBroadphase()->getOverlappingPairCache()->cleanProxyFromPairs(body->getBroadphaseHandle(),
                                                                               world->getDispatcher());
    body->setCollisionShape(shape);
    DeleteCollisionShape3D(old);
    if (world && body->getBroadphaseHandle()) world->updateSingleAabb(body);
}

void PlaceObjectFromTransform3D(cObject3D& object, const btTransform& transform, const btQuaternion* extra) {
    btQuaternion q = transform.getRotation();
    if (extra) q *= *extra;
    const btVector3 o = transform.getOrigin() * WorldScale3D();
    object.SetRotation(q.w(), q.x(), q.y(), q.z());
    object.SetPosition(o.x(), o.y(), o.z());
}

btRigidBody* FindBody3D(int objectId) {
    // IDs of 0 or below never have a body, and the unsigned cast happens only after this test, so
    // a negative ID never wraps to a large key.
    if (objectId <= 0) return nullptr;
    const RigidBody* item = RigidBodyTable().Find(static_cast<std::uint32_t>(objectId));
    return item ? item->GetBody() : nullptr;
}

btRigidBody* CheckedBody3D(int objectId, const char* name) {
    if (!CheckPhysicsWorld3D()) return nullptr;
    // Each failing check reports its own message built from the command name and returns null.
    if (!CheckObjectID3D(objectId, (std::string(name) + ": Object ID Is Not Valid").c_str())) return nullptr;
    btRigidBody* body = FindBody3D(objectId);
    if (!CheckPointer3D(body, (std::string(name) + ": Object does not have a Physics body").c_str()))
        return nullptr;
    return body;
}

// ---- commands -------------------------------------------------------------------------------

void CREATE3DPHYSICSDYNAMICBODY_0_L(int objectId) {
    CreateBody(objectId, BodyKind::kDynamic, "Create3DPhysicsDynamicBody");
}

void CREATE3DPHYSICSKINEMATICBODY_0_L(int objectId) {
    CreateBody(objectId, BodyKind::kKinematic, "Create3DPhysicsKinematicBody");
}

void CREATE3DPHYSICSSTATICBODY_0_L(int objectId) {
    CreateBody(objectId, BodyKind::kStatic, "Create3DPhysicsStaticBody");
}

// Deletes the object's body.
void DELETE3DPHYSICSBODY_0_L(int objectId) {
    if (!CheckPhysicsWorld3D()) return;
    if (!CheckObjectID3D(objectId, "Delete3DPhysicsBody: Object ID Is Not Valid")) return;
    if (!NotRagDollBone(objectId, "Delete3DPhysicsBody")) return;
    // The erased item's destructor drops the body's joints and destroys the body.
    delete RigidBodyTable().Erase(static_cast<std::uint32_t>(objectId));
}

// Each getter returns 0 when the check fails, so a failed call cannot be told apart from a real 0.
// Velocities and the linear threshold are multiplied by the world scale back into scene units.
#define QEL_BODY_GETTER(KEY, NAME, EXPR)                                                                     \
    float KEY(int objectId) {                                                                                \
        const btRigidBody* body = CheckedBody3D(objectId, NAME);                                             \
        return body ? static_cast<float>(EXPR) : 0.0f;                                                       \
    }

// The mass getter turns an inverse mass of 0, as with static or kinematic bodies, into infinity
// rather than dividing by zero. The max-velocity cast assumes the body was made by
// CreateRigidBody3D, which always gives it a QELMotionState.
QEL_BODY_GETTER(GETOBJECT3DPHYSICSANGULARDAMP_F_L, "GetObject3DPhysicsAngularDamp", body->getAngularDamping())
QEL_BODY_GETTER(GETOBJECT3DPHYSICSANGULARSLEEPINGTHRESHOLD_F_L, "GetObject3DPhysicsAngularSleepingThreshold",
                body->getAngularSleepingThreshold())
QEL_BODY_GETTER(GETOBJECT3DPHYSICSANGULARVELOCITYX_F_L, "GetObject3DPhysicsAngularVelocityX",
                body->getAngularVelocity().x() * WorldScale3D())
QEL_BODY_GETTER(GETOBJECT3DPHYSICSANGULARVELOCITYY_F_L, "GetObject3DPhysicsAngularVelocityY",
                body->getAngularVelocity().y() * WorldScale3D())
QEL_BODY_GETTER(GETOBJECT3DPHYSICSANGULARVELOCITYZ_F_L, "GetObject3DPhysicsAngularVelocityZ",
                body->getAngularVelocity().z() * WorldScale3D())
QEL_BODY_GETTER(GETOBJECT3DPHYSICSFRICTION_F_L, "GetObject3DPhysicsFriction", body->getFriction())
QEL_BODY_GETTER(GETOBJECT3DPHYSICSLINEARDAMP_F_L, "GetObject3DPhysicsLinearDamp", body->getLinearDamping())
QEL_BODY_GETTER(GETOBJECT3DPHYSICSLINEARSLEEPINGTHRESHOLD_F_L, "GetObject3DPhysicsLinearSleepingThreshold",
                body->getLinearSleepingThreshold() * WorldScale3D())
QEL_BODY_GETTER(GETOBJECT3DPHYSICSLINEARVELOCITYX_F_L, "GetObject3DPhysicsLinearVelocityX",
                body->getLinearVelocity().x() * WorldScale3D())
QEL_BODY_GETTER(GETOBJECT3DPHYSICSLINEARVELOCITYY_F_L, "GetObject3DPhysicsLinearVelocityY",
                body->getLinearVelocity().y() * WorldScale3D())
QEL_BODY_GETTER(GETOBJECT3DPHYSICSLINEARVELOCITYZ_F_L, "GetObject3DPhysicsLinearVelocityZ",
                body->getLinearVelocity().z() * WorldScale3D())
QEL_BODY_GETTER(GETOBJECT3DPHYSICSMASS_F_L, "GetObject3DPhysicsMass",
                body->getInvMass() == 0.0f ? std::numeric_limits<float>::infinity()
                                           : 1.0f / body->getInvMass())
QEL_BODY_GETTER(GETOBJECT3DPHYSICSMAXLINEARVELOCITY_F_L, "GetObject3DPhysicsMaxLinearVelocity",
                static_cast<const QELMotionState*>(body->getMotionState())->GetMaxLinearVelocity())
QEL_BODY_GETTER(GETOBJECT3DPHYSICSRESTITUTION_F_L, "GetObject3DPhysicsRestitution", body->getRestitution())
QEL_BODY_GETTER(GETOBJECT3DPHYSICSROLLINGFRICTION_F_L, "GetObject3DPhysicsRollingFriction",
                body->getRollingFriction())

#undef QEL_BODY_GETTER

int GETOBJECT3DPHYSICSGROUP_L_L(int objectId) {
    if (!CheckedBody3D(objectId, "GetObject3DPhysicsGroup")) return 0;
    // CheckedBody3D found the body through this same table item, so Find cannot return null here.
    return RigidBodyTable().Find(static_cast<std::uint32_t>(objectId))->GetGroup();
}

int GETOBJECT3DPHYSICSMASK_L_L(int objectId) {
    if (!CheckedBody3D(objectId, "GetObject3DPhysicsMask")) return 0;
    return RigidBodyTable().Find(static_cast<std::uint32_t>(objectId))->GetMask();
}

void SETOBJECT3DPHYSICSANGULARVELOCITY_0_L_F_F_F_F(int objectId, float x, float y, float z, float speed) {
    SetVelocity(objectId, x, y, z, speed, "SetObject3DPhysicsAngularVelocity", true);
}

void SETOBJECT3DPHYSICSANGULARVELOCITY_0_L_L_F(int objectId, int vectorId, float speed) {
    if (!CheckPhysicsWorld3D()) return;
    // The world and vector are checked here; the object and velocity checks happen in the float
    // overload it calls.
    if (!CheckVector3(vectorId, "SetObject3DPhysicsAngularVelocity: vector ID is not valid")) return;
    const btVector3 v = GetVector3ByID(vectorId);
    SETOBJECT3DPHYSICSANGULARVELOCITY_0_L_F_F_F_F(objectId, v.x(), v.y(), v.z(), speed);
}

void SETOBJECT3DPHYSICSLINEARVELOCITY_0_L_F_F_F_F(int objectId, float x, float y, float z, float speed) {
    SetVelocity(objectId, x, y, z, speed, "SetObject3DPhysicsLinearVelocity", false);
}

void SETOBJECT3DPHYSICSLINEARVELOCITY_0_L_L_F(int objectId, int vectorId, float speed) {
    if (!CheckPhysicsWorld3D()) return;
    if (!CheckVector3(vectorId, "SetObject3DPhysicsLinearVelocity: vector ID is not valid")) return;
    const btVector3 v = GetVector3ByID(vectorId);
    SETOBJECT3DPHYSICSLINEARVELOCITY_0_L_F_F_F_F(objectId, v.x(), v.y(), v.z(), speed);
}

void SETOBJECT3DPHYSICSANISOTROPICFRICTION_0_L_L(int objectId, int type) {
    btRigidBody* body = CheckedBody3D(objectId, "SetObject3DPhysicsAnisotropicFriction");
    if (!body) return;
    // Only types 0 to 2 are passed on as the library's anisotropic friction mode.
    if (type < 0 || type > 2) {
        ReportError("SetObject3DPhysicsAnisotropicFriction: In valid parameter. Type = 0,1,2 ");
        return;
    }
    body->setAnisotropicFriction(body->getCollisionShape()->getAnisotropicRollingFrictionDirection(), type);
}

void SETOBJECT3DPHYSICSCANSLEEP_0_L_L(int objectId, int flag) {
    btRigidBody* body = CheckedBody3D(objectId, "SetObject3DPhysicsCanSleep");
    if (!body) return;
    // Only dynamic bodies may change this.
    if (body->getCollisionFlags() &
        (btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT)) {
        ReportError("SetObject3DPhysicsCanSleep: Object is not a dynamic body");
        return;
    }
    // A nonzero flag makes the body active and lets it sleep later, while 0 keeps it awake for
    // good.
    body->forceActivationState(flag != 0 ? ACTIVE_TAG : DISABLE_DEACTIVATION);
}

void SETOBJECT3DPHYSICSDAMPING_0_L_F_F(int objectId, float linear, float angular) {
    if (btRigidBody* body = CheckedBody3D(objectId, "SetObject3DPhysicsDamping"))
        body->setDamping(linear, angular);
}

void SETOBJECT3DPHYSICSDEACTIVATIONTIME_0_L_F(int objectId, float time) {
    if (btRigidBody* body = CheckedBody3D(objectId, "SetObject3DPhysicsDeactivationTime"))
        body->setDeactivationTime(time);
}

void SETOBJECT3DPHYSICSFRICTION_0_L_F(int objectId, float friction) {
    if (btRigidBody* body = CheckedBody3D(objectId, "SetObject3DPhysicsFriction"))
        body->setFriction(friction);
}

void SETOBJECT3DPHYSICSGROUPANDMASK_0_L_L_L(int objectId, int group, int mask) {
    btRigidBody* body = CheckedBody3D(objectId, "SetObject3DPhysicsGroupAndMask");
    if (!body) return;
    btDiscreteDynamicsWorld* world = CurrentDynamicsWorld3D();
    // The filter is 16 bits wide.
    const int libraryGroup = static_cast<std::int16_t>(static_cast<std::uint16_t>(group));
    const int libraryMask = static_cast<std::int16_t>(static_cast<std::uint16_t>(mask));
    // The library takes a body's group and mask when it is added, so the body is removed and added
    // again. A body not yet in the world is added here.
    if (body->getBroadphaseHandle()) world->removeRigidBody(body);
    world->addRigidBody(body, libraryGroup, libraryMask);
    RigidBody* item = RigidBodyTable().Find(static_cast<std::uint32_t>(objectId));
    // The item keeps the full ints given, not the 16-bit values, so the getters return what the
    // script passed.
    item->SetGroup(group);
    item->SetMask(mask);
}

void SETOBJECT3DPHYSICSMASS_0_L_F(int objectId, float mass) {
    if (btRigidBody* body = CheckedBody3D(objectId, "SetObject3DPhysicsMass")) SetBodyMass3D(body, mass);
}

void SETOBJECT3DPHYSICSMAXLINEARVELOCITY_0_L_F(int objectId, float speed) {
    if (btRigidBody* body = CheckedBody3D(objectId, "SetObject3DPhysicsMaxLinearVelocity"))
        static_cast<QELMotionState*>(body->getMotionState())->SetMaxLinearVelocity(speed);
}

void SETOBJECT3DPHYSICSRESTITUTION_0_L_F(int objectId, float restitution) {
    if (btRigidBody* body = CheckedBody3D(objectId, "SetObject3DPhysicsRestitution"))
        body->setRestitution(restitution);
}

void SETOBJECT3DPHYSICSROLLINGFRICTION_0_L_F(int objectId, float friction) {
    if (btRigidBody* body = CheckedBody3D(objectId, "SetObject3DPhysicsRollingFriction"))
        body->setRollingFriction(friction);
}

void SETOBJECT3DPHYSICSSLEEPINGTHRESHOLD_0_L_F_F(int objectId, float angular, float linear) {
    if (btRigidBody* body = CheckedBody3D(objectId, "SetObject3DPhysicsSleepingThreshold"))
        body->setSleepingThresholds(linear / WorldScale3D(), angular);
}

} // namespace QEL
