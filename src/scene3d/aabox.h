#pragma once
// The axis-aligned box of meshes, bones and collision-tree nodes, with the slab, plane and
// clip-space tests that visibility and casts use. Stored maximum x, y, z then minimum x, y, z.

#include "foundation/maths.h"

#include <cmath>
#include <limits>

namespace QEL {

// Inline so that the tree walks, which call the ray entry once per node, keep it in the loop.
namespace slab {

// One slab's entry and exit fractions. A segment parallel to the slab has an infinite
// reciprocal; starting exactly on a face plane that gives 0 x infinity, which must not decide
// the test: the segment touches the face, so that side puts no limit on it.
inline void Slab(float lo, float hi, float s, float r, float& t0, float& t1) {
    const float nearBound = r >= 0.0f ? lo : hi;
    const float farBound = r >= 0.0f ? hi : lo;
    t0 = (nearBound - s) * r;
    t1 = (farBound - s) * r;
    if (std::isnan(t0)) t0 = -std::numeric_limits<float>::infinity();
    if (std::isnan(t1)) t1 = std::numeric_limits<float>::infinity();
}

// The slab test over the three axes; 0 for a miss, else the side entered.
inline int SlabTest(const float lo[3], const float hi[3], const Vec3& s, const Vec3& r, float& fraction) {
    float tx0, tx1, ty0, ty1, tz0, tz1;
    Slab(lo[0], hi[0], s.x, r.x, tx0, tx1);
    int side = r.x >= 0.0f ? 1 : 2;
    Slab(lo[1], hi[1], s.y, r.y, ty0, ty1);
    if (ty0 > tx0) side = r.y >= 0.0f ? 3 : 4;
    if (tx0 > ty1 || ty0 > tx1) return 0;
    float t0 = std::fmax(tx0, ty0);
    float t1 = std::fmin(tx1, ty1);
    Slab(lo[2], hi[2], s.z, r.z, tz0, tz1);
    if (tz0 > t0) side = r.z >= 0.0f ? 5 : 6;
    if (t0 > tz1 || tz0 > t1) return 0;
    t1 = std::fmin(tz1, t1);
    t0 = std::fmax(tz0, t0);
    if (t1 < 0.0f || t0 > 1.0f) return 0;
    fraction = t0;
    return side;
}

} // namespace slab

struct AABox {
    float maxX = -1e9f, maxY = -1e9f, maxZ = -1e9f;
    float minX = 1e9f, minY = 1e9f, minZ = 1e9f;

    void Set(float x0, float y0, float z0, float x1, float y1, float z1);
    // Widened by 1e-4 on every side.
    void SetPadded(float x0, float y0, float z0, float x1, float y1, float z1);
    void Pad();
    void SetEmpty();
    void Copy(const AABox& source) { *this = source; }

    // The side a segment from s along v enters through (1 -x face, 2 +x, 3 -y, 4 +y, 5 -z,
    // 6 +z), or 0 for a miss, with the entry fraction of v (negative when s is inside). r holds
    // the reciprocals of v's components.
    int RayEntry(const Vec3& s, const Vec3& r, float& fraction) const {
        const float lo[3] = {minX, minY, minZ};
        const float hi[3] = {maxX, maxY, maxZ};
        return slab::SlabTest(lo, hi, s, r, fraction);
    }
    // The same test against the box (scaled component-wise by scale when given) widened by radius.
    bool SweptSphereOverlap(const Vec3& s, const Vec3& r, float radius, const Vec3* scale,
                            float& fraction) const;
    // True when the corner farthest along the normal lies on the plane's positive side.
    bool PlaneSide(float nx, float ny, float nz, float d) const {
        const float x = nx < 0.0f ? minX : maxX;
        const float y = ny < 0.0f ? minY : maxY;
        const float z = nz < 0.0f ? minZ : maxZ;
        return nx * x + ny * y + nz * z + d > 0.0f;
    }
    // False only when all eight corners, projected, lie beyond one and the same clip limit
    // (x and y -1..1, z near..far).
    bool InClipSpace(const Mat4& m, float nearLimit, float farLimit) const;
};

} // namespace QEL
