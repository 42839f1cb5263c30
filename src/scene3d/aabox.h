#pragma once
// The axis-aligned box of meshes, bones and collision-tree nodes, with the slab, plane and
// clip-space tests that visibility and casts use. Stored maximum x, y, z then minimum x, y, z.

#include "foundation/maths.h"

namespace QEL {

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
    int RayEntry(const Vec3& s, const Vec3& r, float& fraction) const;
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
