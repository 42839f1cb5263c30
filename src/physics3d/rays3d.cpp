/*
 * Keeps ray items in their own ID table and runs line and sphere casts for scripts against the
 * current dynamics world. Commands check the world, the ray handle and the Vector3 handles, divide
 * the end points by the world scale into physics units, and let a Ray cast; each cast clears and
 * refills the ray's hit list with a normal, an object ID and a fraction per hit. Getters then read
 * that list, scaling contact positions back into object units.
 */
#include "physics3d/rays3d.h"

#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "foundation/id_table.h"
#include "physics3d/rigid_body3d.h"
#include "physics3d/vector3.h"

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <string>

namespace QEL {

namespace {

struct ByFraction {
    // Ascending by fraction, so after sorting hit 0 is the nearest along the line.
    bool operator()(const RayHit3D& a, const RayHit3D& b) const { return a.fraction < b.fraction; }
};

// The world and ray checks; the ray or null.
Ray* FindRay(int rayId, const char* name) {
    if (!CheckPhysicsWorld3D()) return nullptr;
    // IDs count from 1; zero and negative handles report without a lookup.
    Ray* ray = rayId > 0 ? RayTable3D().Find(static_cast<std::uint32_t>(rayId)) : nullptr;
    if (!ray) ReportErrorF("%s: Ray ID is not valid", name);
    return ray;
}

// The checks of a cast: the ray, then both handles; the ray with the line in physics units.
Ray* CastArguments(int rayId, int fromId, int toId, const char* name, btVector3& from, btVector3& to) {
    // The ray is checked first, then from and to, and only the first failure is reported.
    Ray* ray = FindRay(rayId, name);
    if (!ray) return nullptr;
    const Vec3* a = FindVector3(fromId, name, "Vector ID not valid");
    if (!a) return nullptr;
    const Vec3* b = FindVector3(toId, name, "Vector ID not valid");
    if (!b) return nullptr;
    const float scale = WorldScale3D();
    from = ToBtVector3(*a) / scale;
    // Example: a point (400,0,0) at scale 40 becomes (10,0,0).
    to = ToBtVector3(*b) / scale;
    return ray;
}

bool UsableRadius(float radius, const char* name) {
    // NaN and infinities fail isfinite; a radius of 0 is accepted.
    if (std::isfinite(radius) && radius >= 0.0f) return true;
    ReportError((std::string(name) + ": The radius must be a finite number not below 0 ").c_str());
    return false;
}

bool RayHitsObject(const Ray& ray, int objectId) {
    // Looks through every hit, not only the closest.
    for (int i = 0; i < ray.GetNumHits(); ++i)
        if (ray.GetObjectHit(i) == objectId) return true;
    return false;
}

} // namespace

IdTable<Ray>& RayTable3D() {
    static IdTable<Ray> table(1024);
    return table;
}

bool CheckRayID3D(int rayId, const char* message) {
    if (rayId > 0 && RayTable3D().Find(static_cast<std::uint32_t>(rayId))) return true;
    ReportError(message);
    return false;
}

void Ray::CastRay(const btVector3& from, const btVector3& to, bool allHits) {
    // The ends are kept so contact positions can be rebuilt from a hit's fraction.
    from_ = from;
    to_ = to;
    if (allHits) {
        CastAllHits();
    } else {
        CastClosest();
    }
}

void Ray::CastClosest() {
    btCollisionWorld::ClosestRayResultCallback callback(from_, to_);
    // Triangles seen from behind are not hit.
    callback.m_flags = btTriangleRaycastCallback::kF_FilterBackfaces;
    CurrentDynamicsWorld3D()->rayTest(from_, to_, callback);
    // The old hits are cleared only after the test, and the list stays empty when nothing is hit.
    ClearHits();
    if (!callback.hasHit()) return;
    hits_.push_back({callback.m_hitNormalWorld,
                     PhysicsWorld3D::GetObjectIDOfBody(btRigidBody::upcast(callback.m_collisionObject)),
                     callback.m_closestHitFraction});
    fraction_ = callback.m_closestHitFraction;
}

void Ray::CastAllHits() {
    btCollisionWorld::AllHitsRayResultCallback callback(from_, to_);
    // Keeps each triangle's normal as stored instead of turning it towards the ray, and tests
    // triangles with the sub-simplex convex cast.
    callback.m_flags = btTriangleRaycastCallback::kF_KeepUnflippedNormal |
                       btTriangleRaycastCallback::kF_UseSubSimplexConvexCastRaytest;
    CurrentDynamicsWorld3D()->rayTest(from_, to_, callback);
    ClearHits();
    if (callback.m_hitFractions.size() == 0) return;
    for (int i = 0; i < callback.m_hitFractions.size(); ++i)
        hits_.push_back(
            {callback.m_hitNormalWorld[i],
             PhysicsWorld3D::GetObjectIDOfBody(btRigidBody::upcast(callback.m_collisionObjects[i])),
             callback.m_hitFractions[i]});
    fraction_ = callback.m_closestHitFraction;
    // Sorting puts the nearest hit first, which GetNormal and the closest-position getter read as
    // index 0.
    hits_.quickSort(ByFraction());
}

void Ray::CastSphere(float radius, const btVector3& from, const btVector3& to) {
    from_ = from;
    to_ = to;
    btSphereShape sphere(radius);
    btCollisionWorld::ClosestConvexResultCallback callback(from_, to_);
    btTransform start = btTransform::getIdentity();
    btTransform end = btTransform::getIdentity();
    start.setOrigin(from_);
    end.setOrigin(to_);
    // The sphere sweeps from start to end without rotation, with an allowed penetration of 0.
    CurrentDynamicsWorld3D()->convexSweepTest(&sphere, start, end, callback, 0.0f);
    ClearHits();
    // The callback's fraction stays 1 when nothing is hit, so only a value below 1 counts.
    if (!(callback.m_closestHitFraction < 1.0f)) return;
    hits_.push_back({callback.m_hitNormalWorld,
                     PhysicsWorld3D::GetObjectIDOfBody(btRigidBody::upcast(callback.m_hitCollisionObject)),
                     callback.m_closestHitFraction});
    fraction_ = callback.m_closestHitFraction;
}

int Ray::GetObjectHit(int index) const {
    // Out-of-range indexes, including the -1 that a NaN index becomes, give -1.
    return index >= 0 && index < hits_.size() ? hits_[index].objectId : -1;
}

btVector3 Ray::GetContactPosition(int index) const {
    // Out of range gives (-1,-1,-1), which the position getters still multiply by the world scale.
    if (index < 0 || index >= hits_.size()) return btVector3(-1, -1, -1);
    // The point the fraction marks on the line: from (0,0,0) to (10,0,0) at 0.25 gives (2.5,0,0).
    return from_ + (to_ - from_) * hits_[index].fraction;
}

btVector3 Ray::GetNormal() const {
    // The first hit's normal is a direction, so it is never scaled.
    return hits_.size() > 0 ? hits_[0].normal : btVector3(0, 0, 0);
}

// ---- commands -------------------------------------------------------------------------------

int CREATE3DPHYSICSRAY_L_0() {
    if (!CheckPhysicsWorld3D()) return 0;
    IdTable<Ray>& table = RayTable3D();
    // Searches free IDs up to the highest automatic one; 0 means none is free.
    const std::uint32_t id = table.FindFreeId(IdTableBase::kHighestAutomaticId);
    if (id == 0) {
        ReportError("Create3DPhysicsRay: No free Ray ID ");
        return 0;
    }
    table.Insert(new Ray(static_cast<int>(id)), id);
    return static_cast<int>(id);
}

void DELETE3DPHYSICSRAY_0_L(int rayId) {
    if (!FindRay(rayId, "Delete3DPhysicsRay")) return;
    delete RayTable3D().Erase(static_cast<std::uint32_t>(rayId));
}

int RAY3DPHYSICSEXIST_L_L(int rayId) {
    if (!CheckPhysicsWorld3D()) return 0;
    // Unlike the other ray commands, an unknown handle answers 0 without a report.
    return rayId > 0 && RayTable3D().Find(static_cast<std::uint32_t>(rayId)) ? 1 : 0;
}

void RAYCAST3DPHYSICS_0_L_L_L_L(int rayId, int fromId, int toId, int allHits) {
    btVector3 from, to;
    if (Ray* ray = CastArguments(rayId, fromId, toId, "RayCast3DPhysics", from, to))
        ray->CastRay(from, to, allHits != 0);
}

int RAYCAST3DPHYSICSOBJECT_L_L_L_L_L_L(int objectId, int rayId, int fromId, int toId, int allHits) {
    btVector3 from, to;
    Ray* ray = CastArguments(rayId, fromId, toId, "RayCast3DPhysicsObject", from, to);
    if (!ray) return 0;
    ray->CastRay(from, to, allHits != 0);
    // With all hits on, any hit on the object answers 1, not only the nearest.
    return RayHitsObject(*ray, objectId) ? 1 : 0;
}

void SPHERECAST3DPHYSICS_0_L_L_L_F(int rayId, int fromId, int toId, float radius) {
    const char* name = "SphereCast3DPhysics";
    btVector3 from, to;
    Ray* ray = CastArguments(rayId, fromId, toId, name, from, to);
    if (ray && UsableRadius(radius, name)) ray->CastSphere(radius, from, to);
}

int SPHERECAST3DPHYSICSOBJECT_L_L_L_L_L_F(int objectId, int rayId, int fromId, int toId, float radius) {
    const char* name = "SphereCast3DPhysicsObject";
    btVector3 from, to;
    Ray* ray = CastArguments(rayId, fromId, toId, name, from, to);
    if (!ray || !UsableRadius(radius, name)) return 0;
    ray->CastSphere(radius, from, to);
    // A sphere cast keeps at most one hit, so only the closest object is compared.
    return ray->GetClosestObjectHit() == objectId ? 1 : 0;
}

int GET3DPHYSICSRAYCASTNUMHITS_L_L(int rayId) {
    const Ray* ray = FindRay(rayId, "Get3DPhysicsRayCastNumHits");
    // -1 marks a bad ray, since 0 is a real hit count.
    return ray ? ray->GetNumHits() : -1;
}

int GET3DPHYSICSRAYCASTCLOSESTOBJECTHIT_L_L(int rayId) {
    const Ray* ray = FindRay(rayId, "Get3DPhysicsRayCastClosestObjectHit");
    return ray ? ray->GetClosestObjectHit() : 0;
}

int GET3DPHYSICSRAYCASTOBJECTHIT_L_L_F(int rayId, float index) {
    const Ray* ray = FindRay(rayId, "Get3DPhysicsRayCastObjectHit");
    // The float index is truncated, so 2.7 reads hit 2.
    return ray ? ray->GetObjectHit(TruncatedIndex3D(index)) : 0;
}

namespace {

// Both position getters share their name in messages.
bool ContactPosition(int rayId, float index, int vectorId) {
    const char* name = "Get3DPhysicsRayCastContactPosition";
    const Ray* ray = FindRay(rayId, name);
    if (!ray) return false;
    if (!CheckVector3(vectorId, (std::string(name) + ": Vector ID not valid").c_str())) return false;
    // Example: a contact at (2.5,0,0) at scale 40 is written as (100,0,0).
    SetVector3ByID(vectorId, ray->GetContactPosition(TruncatedIndex3D(index)) * WorldScale3D());
    return true;
}

} // namespace

int GET3DPHYSICSRAYCASTCLOSESTCONTACTPOSITION_L_L_L(int rayId, int vectorId) {
    // The closest contact is hit 0, the nearest once the hits are sorted.
    return ContactPosition(rayId, 0.0f, vectorId) ? 1 : 0;
}

int GET3DPHYSICSRAYCASTCONTACTPOSITION_L_L_F_L(int rayId, float index, int vectorId) {
    return ContactPosition(rayId, index, vectorId) ? 1 : 0;
}

float GET3DPHYSICSRAYCASTFRACTION_F_L(int rayId) {
    const Ray* ray = FindRay(rayId, "Get3DPhysicsRayCastFraction");
    // 0 when the ray handle is bad.
    return ray ? ray->GetFraction() : 0.0f;
}

void GET3DPHYSICSRAYCASTNORMALVECTOR_0_L_L(int rayId, int vectorId) {
    const char* name = "Get3DPhysicsRayCastNormalVector";
    const Ray* ray = FindRay(rayId, name);
    if (!ray || !CheckVector3(vectorId, (std::string(name) + ": Vector ID not valid").c_str())) return;
    SetVector3ByID(vectorId, ray->GetNormal());
}

} // namespace QEL
