#include "scene3d/aabox.h"

#include <cmath>
#include <limits>

namespace QEL {
namespace {

constexpr float kPad = 1e-4f;
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// One slab's entry and exit fractions. A segment parallel to the slab has an infinite
// reciprocal; starting exactly on a face plane that gives 0 x infinity, which must not decide
// the test: the segment touches the face, so that side puts no limit on it.
void Slab(float lo, float hi, float s, float r, float& t0, float& t1) {
    const float nearBound = r >= 0.0f ? lo : hi;
    const float farBound = r >= 0.0f ? hi : lo;
    t0 = (nearBound - s) * r;
    t1 = (farBound - s) * r;
    if (std::isnan(t0)) t0 = -kInfinity;
    if (std::isnan(t1)) t1 = kInfinity;
}

// The slab test over the three axes; 0 for a miss, else the side entered.
int SlabTest(const float lo[3], const float hi[3], const Vec3& s, const Vec3& r, float& fraction) {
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

int AABox::RayEntry(const Vec3& s, const Vec3& r, float& fraction) const {
    const float lo[3] = {minX, minY, minZ};
    const float hi[3] = {maxX, maxY, maxZ};
    return SlabTest(lo, hi, s, r, fraction);
}

bool AABox::SweptSphereOverlap(const Vec3& s, const Vec3& r, float radius, const Vec3* scale,
                               float& fraction) const {
    float lo[3] = {minX, minY, minZ};
    float hi[3] = {maxX, maxY, maxZ};
    if (scale) {
        const float k[3] = {scale->x, scale->y, scale->z};
        for (int i = 0; i < 3; ++i) {
            lo[i] *= k[i];
            hi[i] *= k[i];
        }
    }
    for (int i = 0; i < 3; ++i) {
        lo[i] -= radius;
        hi[i] += radius;
    }
    return SlabTest(lo, hi, s, r, fraction) != 0;
}

bool AABox::InClipSpace(const Mat4& m, float nearLimit, float farLimit) const {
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
