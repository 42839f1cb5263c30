#pragma once
// Ray objects: casts of a thin ray (nearest hit or every hit) or a swept sphere through the
// current world, keeping the hits of the last cast until the next one.

#include "physics3d/physics_world3d.h"

#include <LinearMath/btAlignedObjectArray.h>
#include <LinearMath/btVector3.h>

namespace QEL {

// A hit keeps the object's ID rather than the library's collision object, so reading it after
// the body is gone touches nothing freed.
struct RayHit3D {
    btVector3 normal;
    int objectId;
    float fraction;
};

class Ray : public BaseItem {
public:
    explicit Ray(int id) : BaseItem(id) {}
    void CastRay(const btVector3& from, const btVector3& to, bool allHits);
    void CastSphere(float radius, const btVector3& from, const btVector3& to);
    // Keeps the array's room: a ray is cast again and again.
    void ClearHits() { hits_.resize(0); }
    int GetNumHits() const { return hits_.size(); }
    // -1 when there is no such hit.
    int GetObjectHit(int index) const;
    int GetClosestObjectHit() const { return GetObjectHit(0); }
    // The point on the cast's line at the hit's fraction; (-1, -1, -1) when there is no such hit.
    btVector3 GetContactPosition(int index) const;
    btVector3 GetClosestContactPosition() const { return GetContactPosition(0); }
    float GetFraction() const { return fraction_; }
    // (0, 0, 0) without a hit.
    btVector3 GetNormal() const;

private:
    void CastClosest();
    void CastAllHits();

    btVector3 from_{0, 0, 0};
    btVector3 to_{0, 0, 0};
    btAlignedObjectArray<RayHit3D> hits_;
    // Kept by casts that miss; a ray that never hit reports the whole line.
    float fraction_ = 1.0f;
};

IdTable<Ray>& RayTable3D();
bool CheckRayID3D(int rayId, const char* message);

} // namespace QEL
