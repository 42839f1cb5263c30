#include "scene3d/face.h"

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

} // namespace

bool Face::Set(std::int32_t faceId, const Vec3& a, const Vec3& b, const Vec3& c) {
    p1 = a;
    p2 = b;
    p3 = c;
    const Vec3 e31 = Minus(p3, p1);
    const Vec3 e21 = Minus(p2, p1);
    if (e31.Dot(e31) < 1e-6f || e21.Dot(e21) < 1e-6f) return false;
    Vec3 n = CrossProduct(e31, e21);
    const float length = n.Length();
    if (length < 1e-6f) return false;
    normal = Vec3(n.x / length, n.y / length, n.z / length);
    id = faceId;
    planeDistance = -normal.Dot(p2);
    return true;
}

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

} // namespace QEL
