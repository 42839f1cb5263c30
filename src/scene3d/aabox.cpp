/*
 * Sets and tests axis-aligned boxes. Corners are set directly or padded outward, and SetEmpty
 * restores the inverted default. The swept-sphere and clip-space tests work on per-axis arrays of
 * lower and upper bounds.
 */
#include "scene3d/aabox.h"

namespace QEL {
namespace {

constexpr float kPad = 1e-4f;

} // namespace

void AABox::Set(float x0, float y0, float z0, float x1, float y1, float z1) {
    minX = x0;
    minY = y0;
    minZ = z0;
    maxX = x1;
    maxY = y1;
    maxZ = z1;
}

void AABox::SetPadded(float x0, float y0, float z0, float x1, float y1, float z1) {
    Set(x0 - kPad, y0 - kPad, z0 - kPad, x1 + kPad, y1 + kPad, z1 + kPad);
}

void AABox::Pad() {
    SetPadded(minX, minY, minZ, maxX, maxY, maxZ);
}

void AABox::SetEmpty() {
    *this = AABox();
}

bool AABox::SweptSphereOverlap(const Vec3& s, const Vec3& r, float radius, const Vec3* scale,
                               float& fraction) const {
    float lo[3] = {minX, minY, minZ};
    float hi[3] = {maxX, maxY, maxZ};
    // A negative scale flips an axis, so each end is rescaled and the two are re-sorted: with
    // scale x -2 and a box from 1 to 3, the ends become -6 and -2.
    if (scale) {
        // A mirrored axis swaps the box's ends.
        const float k[3] = {scale->x, scale->y, scale->z};
        for (int i = 0; i < 3; ++i) {
            const float a = lo[i] * k[i], b = hi[i] * k[i];
            lo[i] = std::fmin(a, b);
            hi[i] = std::fmax(a, b);
        }
    }
    for (int i = 0; i < 3; ++i) {
        lo[i] -= radius;
        hi[i] += radius;
    }
    return slab::SlabTest(lo, hi, s, r, fraction) != 0;
}

bool AABox::InClipSpace(const Mat4& m, float nearLimit, float farLimit) const {
    // On each axis a corner adds 1 when above the upper limit and subtracts 1 when below the lower
    // one, so only 8 or -8 proves that every corner lies past that same limit.
    int sums[3] = {0, 0, 0};
    const float lower[3] = {-1.0f, -1.0f, nearLimit};
    const float upper[3] = {1.0f, 1.0f, farLimit};
    for (int corner = 0; corner < 8; ++corner) {
        Vec3 p((corner & 1) ? maxX : minX, (corner & 2) ? maxY : minY, (corner & 4) ? maxZ : minZ);
        p.TransformProject(m);
        const float values[3] = {p.x, p.y, p.z};
        for (int axis = 0; axis < 3; ++axis) {
            if (values[axis] > upper[axis]) ++sums[axis];
            if (values[axis] < lower[axis]) --sums[axis];
        }
    }
    for (int axis = 0; axis < 3; ++axis) {
        if (sums[axis] == 8 || sums[axis] == -8) return false;
    }
    return true;
}

} // namespace QEL
