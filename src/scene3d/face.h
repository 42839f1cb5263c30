#pragma once
// The one-sided collision triangle that meshes give to collision trees. Faces are chained
// through next; whoever holds the list owns its faces.

#include "foundation/maths.h"

#include <cstdint>

namespace QEL {

class CollisionResults;

class Face {
public:
    virtual ~Face() = default;
    // False for a degenerate triangle (coincident or collinear corners).
    bool Set(std::int32_t id, const Vec3& a, const Vec3& b, const Vec3& c);
    virtual Face* GetNext() { return next; }
    // Q on the face's plane lies inside the triangle (tolerance 1e-5, in double precision).
    bool ContainsPoint(const Vec3& q) const;
    // The segment from s along v (d its unit direction) against the front of the face; true when
    // a hit was offered to the results.
    bool RayCast(const Vec3& s, const Vec3& v, const Vec3& d, CollisionResults& results) const;
    // A sphere of radius r whose centre moves from s along v. With a scale, s, v and d are in the
    // scaled space while the face stays stored unscaled. The hit point is the centre at contact.
    bool SphereCast(const Vec3& s, const Vec3& v, const Vec3& d, float r, const Vec3* scale,
                    CollisionResults& results) const;

    Vec3 p1, p2, p3;
    Vec3 normal;             // normalize((p3 - p1) x (p2 - p1))
    float planeDistance = 0; // -(normal . p2): signed distance of P is normal . P + planeDistance
    std::int32_t id = 0;
    Face* next = nullptr;
};

} // namespace QEL
