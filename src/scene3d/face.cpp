/*
 * Implements the one-sided triangle tests that collision trees use. Set stores the corners, a unit
 * normal and a plane offset, and ContainsPoint checks a point lying on that plane against the
 * three edges. RayCast and SphereCast find where a moving segment or sphere first meets the front
 * of the face, measuring distance along the unit direction d and checking it against the full move
 * v. A hit is reported through AddHit with its point, normal, distance and the face id; RayCast
 * first asks the results whether the distance is closer.
 */
#include "scene3d/face.h"

#include "scene3d/collision_results.h"

#include <cmath>

namespace QEL {
namespace {

Vec3 Minus(const Vec3& a, const Vec3& b) {
    return Vec3(a.x - b.x, a.y - b.y, a.z - b.z);
}

// The usual cross product u x v.
Vec3 CrossProduct(const Vec3& u, const Vec3& v) {
    return Vec3(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x);
}

Vec3 Along(const Vec3& p, float t, const Vec3& d) {
    return Vec3(p.x + t * d.x, p.y + t * d.y, p.z + t * d.z);
}

} // namespace

bool Face::Set(std::int32_t faceId, const Vec3& a, const Vec3& b, const Vec3& c) {
    p1 = a;
    p2 = b;
    p3 = c;
    const Vec3 e31 = Minus(p3, p1);
    const Vec3 e21 = Minus(p2, p1);
    if (e31.Dot(e31) < 1e-6f || e21.Dot(e21) < 1e-6f) return false;
    // Example: p1 (0,0,0), p2 (1,0,0), p3 (0,0,1) give e31 (0,0,1) and e21 (1,0,0), so the normal
    // is (0,1,0) and planeDistance is 0.
    Vec3 n = CrossProduct(e31, e21);
    const float length = n.Length();
    if (length < 1e-6f) return false;
    normal = Vec3(n.x / length, n.y / length, n.z / length);
    id = faceId;
    planeDistance = -normal.Dot(p2);
    return true;
}

// For this winding, edge x normal points toward the triangle's inside, so q must sit on the inner
// side of all three edges. The 1e-5 tolerance applies to an unnormalised product, so it grows with
// edge length; the sums use double.
bool Face::ContainsPoint(const Vec3& q) const {
    const Vec3* corners[3] = {&p1, &p2, &p3};
    for (int i = 0; i < 3; ++i) {
        const Vec3& a = *corners[i];
        const Vec3 edge = Minus(*corners[(i + 1) % 3], a);
        const Vec3 c = CrossProduct(edge, normal);
        const double side = (double(c.x) * q.x + double(c.y) * q.y + double(c.z) * q.z) -
                            (double(c.x) * a.x + double(c.y) * a.y + double(c.z) * a.z);
        if (side < -1e-5) return false;
    }
    return true;
}

bool Face::RayCast(const Vec3& s, const Vec3& v, const Vec3& d, CollisionResults& results) const {
    // a and b are the signed distances of the segment's start and end. Example: normal (0,1,0),
    // planeDistance 0, s (0,5,0), v (0,-10,0) give a 5 and b -5, then f 1 and t 5, so the hit is
    // at the origin.
    const float a = normal.Dot(s) + planeDistance;
    const float b = normal.Dot(Vec3(s.x + v.x, s.y + v.y, s.z + v.z)) + planeDistance;
    // One-sided: a start behind the face, an end short of it, or a segment in its plane misses.
    if (a < -1e-6f || b > 1e-6f || b >= a) return false;
    const float f = -normal.Dot(d);
    // Dividing by f turns the perpendicular distance a into a distance along d. A ray nearly
    // parallel to the plane takes t = 0.
    const float t = (f < -1e-6f || f > 1e-6f) ? a / f : 0.0f;
    if (!results.IsCloser(t)) return false;
    const Vec3 q = Along(s, t, d);
    if (!ContainsPoint(q)) return false;
    results.AddHit(q, normal, t, id);
    return true;
}

bool Face::SphereCast(const Vec3& s, const Vec3& v, const Vec3& d, float r, const Vec3* scale,
                      CollisionResults& results) const {
    // With a scale the plane is taken through the scaled corners.
    Vec3 n = normal;
    float planeD = planeDistance;
    // Normals map by the inverse scale, so the normal is divided componentwise and renormalised,
    // and the plane is re-anchored on the scaled p1.
    if (scale) {
        n.DivideComponents(normal, *scale);
        n.Normalize();
        Vec3 corner;
        corner.MultiplyComponents(p1, *scale);
        planeD = -n.Dot(corner);
    }
    const Vec3 p0 = Along(s, -r, n); // the sphere's point nearest the plane
    const float a = n.Dot(p0) + planeD;
    const float b = n.Dot(Vec3(p0.x + v.x, p0.y + v.y, p0.z + v.z)) + planeD;
    // Rejects a p0 moving away from the plane, a centre more than r behind the plane at the start,
    // and an end still in front of it.
    if (a < b || a < -2.0f * r || b > 1e-5f) return false;
    Vec3 q;
    float distance;
    if (a < 0.0f) {
        // Already cutting the plane: the negative distance beats every approaching hit.
        q = Along(p0, -a, n);
        distance = a;
    } else {
        const float f = -n.Dot(d);
        const float t = (f > 1e-5f || f < -1e-5f) ? a / f : 0.0f;
        q = Along(p0, t, d);
        distance = t;
    }
    // ContainsPoint tests against the unscaled corners, so q is unscaled for the test and scaled
    // back before it is reported.
    if (scale) q.DivideComponents(q, *scale);
    if (ContainsPoint(q)) {
        if (scale) q.MultiplyComponents(q, *scale);
        results.AddHit(Along(q, r, n), n, distance, id);
        return true;
    }
    // Past an edge or a corner: the edge point nearest the plane contact stands for the contact.
    const Vec3 corners[3] = {p1, p2, p3};
    Vec3 c;
    float best = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const Vec3& from = corners[i];
        const Vec3 edge = Minus(corners[(i + 1) % 3], from);
        const Vec3 point = ClosestPointOnSegment(edge, from, q);
        const Vec3 gap = Minus(point, q);
        const float d2 = gap.Dot(gap);
        if (i == 0 || d2 < best) {
            best = d2;
            c = point;
        }
    }
    if (scale) c.MultiplyComponents(c, *scale);
    // Solves |s + t d - c|^2 = r^2 for the first root; e > 0 means c lies behind the start.
    // Example: s at the origin, d (1,0,0), c (5,0.6,0), r 1 give e -5, disc 0.64, t 4.2 and normal
    // (-0.8,-0.6,0).
    const Vec3 sc = Minus(s, c);
    const float e = sc.Dot(d);
    if (e > 0.0f) return false;
    const float disc = e * e - (sc.Dot(sc) - r * r);
    if (disc <= 0.0f) return false;
    const float t = -e - std::sqrt(disc);
    // A negative t, where the sphere already overlaps c, is kept; only a contact past the end of v
    // is dropped.
    if (t > 0.0f && t * t > v.Dot(v)) return false;
    const Vec3 h = Along(s, t, d);
    const Vec3 toCentre = Minus(h, c);
    results.AddHit(h, Vec3(toCentre.x / r, toCentre.y / r, toCentre.z / r), t, id);
    return true;
}

} // namespace QEL
