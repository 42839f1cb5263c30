/*
 * Implements the vector, quaternion and matrix records declared in the header. Sines, cosines, arc
 * functions, square roots and rounding all go through the degree-based script math commands.
 * Quaternion composition shares one Hamilton product and one axis-rotation builder. Every
 * projection builder follows the same path: zero the matrix, write the x and y terms, hand the z
 * terms to OrthoDepth or PerspectiveDepth, then negate the y row when the origin is top-left. Each
 * of those choices reads the file-level conventions stored by SetClipConventions, so they must be
 * set before a matrix is built; matrices built earlier keep the old form.
 */
#include "foundation/maths.h"

#include "commands/command_handlers.h"

#include <cmath>

namespace QEL {
namespace {

// Shared by every projection builder and read at build time; its default is bottom-left origin
// with depth -1 to 1.
ClipConventions g_clipConventions;

// The quaternion product p ⊗ q, w first. For unit quaternions the result rotates by q first, then
// by p.
Quat Hamilton(const Quat& p, const Quat& q) {
    return Quat(p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z, p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y,
                p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x, p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w);
}

// The rotation by angle (degrees) about axis 0 X, 1 Y or 2 Z.
bool AxisRotation(int axis, float angle, Quat& r) {
    // Any axis outside 0..2 leaves r untouched and returns false, so the callers skip the
    // rotation.
    if (axis < 0 || axis > 2) return false;
    // A rotation by θ has w = cos(θ/2) and a sine of θ/2 on its axis. For example, 90 about Y
    // gives about (0.7071, 0, 0.7071, 0).
    const float c = COS_F_F(angle / 2.0f);
    const float s = SIN_F_F(angle / 2.0f);
    r = Quat(c, axis == 0 ? s : 0.0f, axis == 1 ? s : 0.0f, axis == 2 ? s : 0.0f);
    return true;
}

// The usual cross product u × v.
Vec3 UsualCross(const Vec3& u, const Vec3& v) {
    // Vec3::Cross gives b × a, so RotateByQuat uses this helper when it needs qv × v in the usual
    // order.
    return Vec3(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x);
}

// Writes only the z scale m[10] and z offset m[14] of an affine depth map. With the default
// conventions and n = 1, f = 3 it sets m[10] = 1 and m[14] = -2, so z = 1 maps to -1 and z = 3
// maps to 1.
void OrthoDepth(float* m, float n, float f) {
    const ClipConventions& cc = g_clipConventions;
    if (!cc.depthZeroToOne) {
        m[10] = 2.0f / (f - n);
        m[14] = -(n + f) / (f - n);
    } else if (!cc.invertedDepth) {
        // Maps n to 0 and f to 1.
        m[10] = 1.0f / (f - n);
        m[14] = -n / (f - n);
    } else {
        // Maps n to 1 and f to 0. Check: at z = n the depth is (-n + f)/(f - n) = 1.
        m[10] = -1.0f / (f - n);
        m[14] = f / (f - n);
    }
}

// Callers set m[11] = 1, so clip w is the view z and the depth after the divide is m[10] +
// m[14]/z. With the default conventions, n = 1 and f = 3 give m[10] = 2 and m[14] = -3, so z = 1
// gives -1 and z = 3 gives 1.
void PerspectiveDepth(float* m, float n, float f) {
    const ClipConventions& cc = g_clipConventions;
    if (!cc.depthZeroToOne) {
        m[10] = (n + f) / (f - n);
        m[14] = -2.0f * f * n / (f - n);
    } else if (!cc.invertedDepth) {
        // At z = n the depth is f/(f-n) - n/(f-n)·(f/n)... which comes to 0; at z = f it is (f -
        // n)/(f - n) = 1.
        m[10] = f / (f - n);
        m[14] = -n * f / (f - n);
    } else if (f < 0.0f) {
        // Infinite far plane.
        m[10] = 0.0f;
        // A negative f asks for no far plane: the depth is n/z, which is 1 at the near plane and
        // falls towards 0 with distance.
        m[14] = n;
    } else {
        // Reversed finite range: z = n gives -n/(f-n) + f/(f-n) = 1, and z = f gives 0.
        m[10] = n / (n - f);
        m[14] = n * f / (f - n);
    }
}

// Projections start from all zeros rather than the identity, so m[15] stays 0 unless a builder
// sets it.
void Zero(float* m) {
    for (int i = 0; i < 16; ++i) m[i] = 0.0f;
}

} // namespace

// ---- Vec3 ----

void Vec3::Add(const Vec3& a, const Vec3& b) {
    *this = Vec3(a.x + b.x, a.y + b.y, a.z + b.z);
}
void Vec3::Subtract(const Vec3& a, const Vec3& b) {
    *this = Vec3(a.x - b.x, a.y - b.y, a.z - b.z);
}
void Vec3::MultiplyComponents(const Vec3& a, const Vec3& b) {
    *this = Vec3(a.x * b.x, a.y * b.y, a.z * b.z);
}
void Vec3::DivideComponents(const Vec3& a, const Vec3& b) {
    *this = Vec3(a.x / b.x, a.y / b.y, a.z / b.z);
}

void Vec3::Lerp(const Vec3& a, const Vec3& b, float t) {
    *this = Vec3(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
}

// Worked: a = (1,0,0) and b = (0,1,0) give (0, 0, -1), the negation of the usual a × b.
void Vec3::Cross(const Vec3& a, const Vec3& b) {
    *this = Vec3(a.z * b.y - a.y * b.z, a.x * b.z - a.z * b.x, a.y * b.x - a.x * b.y);
}

float Vec3::Length() const {
    return SQRT_F_F(x * x + y * y + z * z);
}

float Vec3::Distance(const Vec3& a, const Vec3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return SQRT_F_F(dx * dx + dy * dy + dz * dz);
}

void Vec3::Normalize() {
    const float len2 = x * x + y * y + z * z;
    // The early return avoids dividing by a length near zero. Example: (3, 0, 4) has len2 25 and
    // becomes (0.6, 0, 0.8).
    if (len2 < 0.000001f || len2 == 1.0f) return;
    const float len = SQRT_F_F(len2);
    x /= len;
    y /= len;
    z /= len;
}

// Computes n·(n·v)/(n·n), so the normal need not be unit length. Its sign does not matter, because
// k and n flip together.
void Vec3::ProjectOntoNormal(const Vec3& a, const Vec3& b) {
    Vec3 n;
    n.Cross(a, b);
    const float nn = n.Dot(n);
    // The negated test also sends a NaN normal to the zero result.
    if (!(nn > 0.000001f)) {
        *this = Vec3();
        return;
    }
    const float k = n.Dot(*this) / nn;
    *this = Vec3(n.x * k, n.y * k, n.z * k);
}

Vec3 ClosestPointOnSegment(const Vec3& d, const Vec3& s, const Vec3& p) {
    const float dd = d.Dot(d);
    float t = 0.0f;
    if (dd > 0.000001f) t = d.Dot(Vec3(p.x - s.x, p.y - s.y, p.z - s.z)) / dd;
    if (t <= 0.0f) return s;
    if (t >= 1.0f) return Vec3(s.x + d.x, s.y + d.y, s.z + d.z);
    return Vec3(s.x + t * d.x, s.y + t * d.y, s.z + t * d.z);
}

// The implied w is 1 and row 3 of the matrix is never read, so only the affine part applies.
void Vec3::TransformPoint(const Mat4& mat) {
    const float* m = mat.m;
    *this = Vec3(m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
                 m[2] * x + m[6] * y + m[10] * z + m[14]);
}

// Row 3 gives the clip w, and all three results are divided by it, as in the perspective divide.
void Vec3::TransformProject(const Mat4& mat) {
    const float* m = mat.m;
    const float w = m[3] * x + m[7] * y + m[11] * z + m[15];
    *this = Vec3((m[0] * x + m[4] * y + m[8] * z + m[12]) / w, (m[1] * x + m[5] * y + m[9] * z + m[13]) / w,
                 (m[2] * x + m[6] * y + m[10] * z + m[14]) / w);
}

// Uses v' = v + w·t + qv × t with t = 2·(qv × v), which needs no matrix. Example: for 90 about Y,
// q ≈ (0.7071, 0, 0.7071, 0), and (0,0,1) becomes (1,0,0).
void Vec3::RotateByQuat(const Quat& q) {
    const Vec3 qv(q.x, q.y, q.z);
    Vec3 t = UsualCross(qv, *this);
    t = Vec3(2.0f * t.x, 2.0f * t.y, 2.0f * t.z);
    const Vec3 u = UsualCross(qv, t);
    *this = Vec3(x + q.w * t.x + u.x, y + q.w * t.y + u.y, z + q.w * t.z + u.z);
}

Vec3 Vec3::RotatedByQuat(const Quat& q, const Vec3& v) {
    Vec3 r = v;
    r.RotateByQuat(q);
    return r;
}

// This is column 0 of the rotation matrix, the same terms as FromQuatScale's m[0..2], scaled by x.
void Vec3::RotateXAxisByQuat(const Quat& q) {
    const float v = x;
    *this = Vec3(v * (1.0f - 2.0f * (q.y * q.y + q.z * q.z)), v * (2.0f * (q.x * q.y + q.w * q.z)),
                 v * (2.0f * (q.x * q.z - q.w * q.y)));
}

// This is column 1, matching FromQuatScale's m[3..5], scaled by y.
void Vec3::RotateYAxisByQuat(const Quat& q) {
    const float v = y;
    *this = Vec3(v * (2.0f * (q.x * q.y - q.w * q.z)), v * (1.0f - 2.0f * (q.x * q.x + q.z * q.z)),
                 v * (2.0f * (q.y * q.z + q.w * q.x)));
}

// This is column 2, matching FromQuatScale's m[6..8], scaled by z.
void Vec3::RotateZAxisByQuat(const Quat& q) {
    const float v = z;
    *this = Vec3(v * (2.0f * (q.x * q.z + q.w * q.y)), v * (2.0f * (q.y * q.z - q.w * q.x)),
                 v * (1.0f - 2.0f * (q.x * q.x + q.y * q.y)));
}

// ---- Vec4 ----

float Vec4::Dot(const Vec4& a, const Vec4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}
// Lerp uses this to tell whether two quaternions lie on opposite hemispheres.
float Vec4::Dot(const Quat& a, const Quat& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

void Vec4::Transform(const Mat4& mat) {
    const float* m = mat.m;
    *this = Vec4(m[0] * x + m[4] * y + m[8] * z + m[12] * w, m[1] * x + m[5] * y + m[9] * z + m[13] * w,
                 m[2] * x + m[6] * y + m[10] * z + m[14] * w, m[3] * x + m[7] * y + m[11] * z + m[15] * w);
}

// ---- Quat ----

Quat Quat::Conjugate(const Quat& q) {
    // For a unit quaternion this is also the inverse rotation.
    return Quat(q.w, -q.x, -q.y, -q.z);
}

void Quat::PreMultiply(const Quat& o) {
    // For a unit quaternion, w of exactly 1 means the identity, so either shortcut skips the
    // product.
    if (o.w == 1.0f) return;
    if (w == 1.0f) {
        *this = o;
        return;
    }
    *this = Hamilton(o, *this);
}

// Copies b so that the PreMultiply shortcuts also apply here.
Quat Quat::Product(const Quat& a, const Quat& b) {
    Quat r = b;
    r.PreMultiply(a);
    return r;
}

// r ⊗ this applies r after the current rotation, so r turns about the world axis.
void Quat::RotateGlobalAxis(int axis, float angle) {
    Quat r;
    if (AxisRotation(axis, angle, r)) *this = Hamilton(r, *this);
}

// this ⊗ r applies r first, so r turns about the object's own axis.
void Quat::RotateLocalAxis(int axis, float angle) {
    Quat r;
    if (AxisRotation(axis, angle, r)) *this = Hamilton(*this, r);
}

// Expands the product of three half-angle quaternions. Example: ax = 90 with the others 0 gives
// (0.7071, 0.7071, 0, 0), a quarter turn about X.
Quat Quat::FromEuler(float ax, float ay, float az) {
    const float cx = COS_F_F(ax / 2.0f), sx = SIN_F_F(ax / 2.0f);
    const float cy = COS_F_F(ay / 2.0f), sy = SIN_F_F(ay / 2.0f);
    const float cz = COS_F_F(az / 2.0f), sz = SIN_F_F(az / 2.0f);
    return Quat(cx * cy * cz + sx * sy * sz, sx * cy * cz + cx * sy * sz, cx * sy * cz - sx * cy * sz,
                cx * cy * sz - sx * sy * cz);
}

// s = 2(yz - wx) is the matrix term holding minus the sine of the pitch. It is clamped because
// rounding can push it past ±1, outside the domain of the arc sine.
float Quat::GetEulerX() const {
    float s = 2.0f * (y * z - w * x);
    if (s > 1.0f) s = 1.0f;
    if (s < -1.0f) s = -1.0f;
    const float a = -ASIN_F_F(s);
    if (s >= -0.999997f && s <= 0.999997f) return a;
    // Near the poles the arc sine loses precision: blend towards the arc-tangent form.
    float e = 2.0f * ATAN2_F_F_F(x, w);
    // These lines mirror e about ±90, so a doubled angle past the pole reads as a pitch on the
    // near side.
    if (e > 90.0f) e = 180.0f - e;
    if (e < -90.0f) e = -180.0f - e;
    // g is 1 at |s| = 0.999997, where this branch starts, and 0 at |s| = 1. The blend therefore
    // joins the arc-sine result continuously. Example: ax = 90 gives s = -1 and g = 0, and returns
    // e = 2·atan2(0.7071, 0.7071) = 90.
    const float g = (1.0f - ABS_F_F(s)) * 333333.34375f;
    return (1.0f - g) * e + g * a;
}

// Near the poles yaw and roll turn about the same axis. There the whole turn is read as yaw from
// 2·atan2(z, w), and GetEulerZ reports only 0 or 180.
float Quat::GetEulerY() const {
    const float s = 2.0f * (y * z - w * x);
    float r;
    if (s > 0.999998f) {
        r = 2.0f * ATAN2_F_F_F(z, w);
        if (!(2.0f * (w * y + x * z) < 0.0f)) r += 180.0f;
    } else if (s < -0.999998f) {
        if (1.0f - 2.0f * (x * x + y * y) > 0.0f)
            r = -2.0f * ATAN2_F_F_F(z, w);
        else
            r = 180.0f - 2.0f * ATAN2_F_F_F(z, w);
    } else {
        // Normal case: the yaw from the matrix terms m[6] and m[8].
        r = ATAN2_F_F_F(2.0f * (w * y + x * z), 1.0f - 2.0f * (x * x + y * y));
    }
    // Wraps the result into 0..360. Example: a yaw quaternion for -90 gives atan2(-1, 0) = -90,
    // which becomes 270.
    if (r < 0.0f) r += 360.0f;
    if (r > 360.0f) r -= 360.0f;
    return r;
}

float Quat::GetEulerZ() const {
    const float s = 2.0f * (y * z - w * x);
    // At the poles roll is only 0 or 180, chosen by the sign of a remaining matrix term, because
    // GetEulerY has absorbed the rest of the turn.
    if (s > 0.999998f) return 2.0f * (w * y + x * z) < 0.0f ? 0.0f : 180.0f;
    if (s < -0.999998f) return 1.0f - 2.0f * (x * x + z * z) > 0.0f ? 0.0f : 180.0f;
    // Normal case: the roll from the matrix terms m[1] and m[4].
    float r = ATAN2_F_F_F(2.0f * (x * y + w * z), 1.0f - 2.0f * (x * x + z * z));
    if (r < -180.0f) r += 360.0f;
    if (r > 180.0f) r -= 360.0f;
    return r;
}

Quat Quat::Lerp(const Quat& q0, const Quat& q1, float t) {
    if (t < 0.0f) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    Quat r;
    // q and -q give the same rotation, so a negative dot means blending the other way would take
    // the long arc.
    if (Vec4::Dot(q0, q1) < 0.0f) {
        // Negates q0 instead of q1: the blend runs from -q0 at t = 0 to q1 at t = 1.
        r = Quat((q1.w + q0.w) * t - q0.w, (q1.x + q0.x) * t - q0.x, (q1.y + q0.y) * t - q0.y,
                 (q1.z + q0.z) * t - q0.z);
    } else {
        r = Quat((q1.w - q0.w) * t + q0.w, (q1.x - q0.x) * t + q0.x, (q1.y - q0.y) * t + q0.y,
                 (q1.z - q0.z) * t + q0.z);
    }
    // Rational approximation of 1/sqrt(d), exact at d = 1: no square root needed.
    const float d = Vec4::Dot(r, r);
    // Example: d = 4 gives 1640 / 3281 ≈ 0.49985 against the exact 0.5. The result is therefore
    // close to unit length only when d is near 1.
    const float k =
        ((d + 6.0f) * d + 1.0f) * ((d + 1.0f) * 8.0f) / ((((d + 28.0f) * d + 70.0f) * d + 28.0f) * d + 1.0f);
    return Quat(r.w * k, r.x * k, r.y * k, r.z * k);
}

namespace {

// yaw = atan2(dx, dz) makes +z yaw 0 and +x yaw 90. Pitch is minus the elevation. Example: (1, 0,
// 2) gives a yaw of about 26.57, which a step of 30 rounds to 30.
Quat LookRotationImpl(float dx, float dy, float dz, float roll, float step) {
    const bool rounded = step > 0.0001f;
    float yaw = ATAN2_F_F_F(dx, dz);
    if (rounded) yaw = static_cast<float>(ROUND_L_F(yaw / step)) * step;
    float pitch = 0.0f;
    // A level direction keeps pitch 0 and skips the arc tangent.
    if (!(ABS_F_F(dy) < 0.000001f)) {
        const float h = SQRT_F_F(dx * dx + dz * dz);
        // When the horizontal length is near zero the direction is vertical. Pitch is then set to
        // ±90 without rounding, and yaw comes from an arc tangent of near-zero values.
        if (ABS_F_F(h) < 0.000001f) {
            pitch = dy > 0.0f ? -90.0f : 90.0f;
        } else {
            pitch = -ATAN_F_F(dy / h);
            if (rounded) pitch = static_cast<float>(ROUND_L_F(pitch / step)) * step;
        }
    }
    return Quat::FromEuler(pitch, yaw, roll);
}

} // namespace

// A step of 0 turns off the rounding in LookRotationImpl.
Quat Quat::LookRotation(float dx, float dy, float dz, float roll) {
    return LookRotationImpl(dx, dy, dz, roll, 0.0f);
}

Quat Quat::LookRotationRounded(float dx, float dy, float dz, float roll, float step) {
    return LookRotationImpl(dx, dy, dz, roll, step);
}

// ---- Mat3 ----

void Mat3::Identity() {
    *this = Mat3();
}

void Mat3::Set(const Vec3& a, const Vec3& b, const Vec3& c) {
    // With column order, a, b and c become the three columns.
    const float v[9] = {a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z};
    for (int i = 0; i < 9; ++i) m[i] = v[i];
}

// Scales column i of the rotation matrix by component i of s. Example: the identity q with s = (2,
// 3, 4) gives diag(2, 3, 4).
void Mat3::FromQuatScale(const Quat& q, const Vec3& s) {
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    m[0] = (1.0f - 2.0f * (yy + zz)) * s.x;
    m[1] = 2.0f * (xy + wz) * s.x;
    m[2] = 2.0f * (xz - wy) * s.x;
    m[3] = 2.0f * (xy - wz) * s.y;
    m[4] = (1.0f - 2.0f * (xx + zz)) * s.y;
    m[5] = 2.0f * (yz + wx) * s.y;
    m[6] = 2.0f * (xz + wy) * s.z;
    m[7] = 2.0f * (yz - wx) * s.z;
    m[8] = (1.0f - 2.0f * (xx + yy)) * s.z;
}

// ---- Mat4 ----

void SetClipConventions(const ClipConventions& conventions) {
    // Copies the conventions; only matrices built after this call follow them.
    g_clipConventions = conventions;
}
const ClipConventions& GetClipConventions() {
    // Returns a reference to the live state, so it reflects later SetClipConventions calls.
    return g_clipConventions;
}

void Mat4::Identity() {
    *this = Mat4();
}

bool Mat4::IsIdentity() const {
    // Built once from the default members. The comparison is exact, so a computed matrix that is
    // only nearly the identity does not match.
    static const Mat4 kIdentity;
    for (int i = 0; i < 16; ++i)
        if (m[i] != kIdentity.m[i]) return false;
    return true;
}

void Mat4::PreMultiply(const Mat4& o) {
    if (o.IsIdentity()) return;
    if (IsIdentity()) {
        *this = o;
        return;
    }
    // The product goes to a temporary because m is still read during the loops. r[4c + row] is the
    // sum over k of O(row, k)·this(k, c).
    float r[16];
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row)
            r[4 * c + row] = o.m[row] * m[4 * c] + o.m[4 + row] * m[4 * c + 1] + o.m[8 + row] * m[4 * c + 2] +
                             o.m[12 + row] * m[4 * c + 3];
    for (int i = 0; i < 16; ++i) m[i] = r[i];
}

// Columns 0-2 hold R·diag(s) and column 3 holds (p, 1), so a point is scaled, then rotated, then
// translated.
void Mat4::MakeWorld(const Quat& q, const Vec3& p, const Vec3& s) {
    Mat3 r;
    r.FromQuatScale(q, s);
    const float v[16] = {r.m[0], r.m[1], r.m[2], 0.0f, r.m[3], r.m[4], r.m[5], 0.0f,
                         r.m[6], r.m[7], r.m[8], 0.0f, p.x,    p.y,    p.z,    1.0f};
    for (int i = 0; i < 16; ++i) m[i] = v[i];
}

// Builds diag(1/s)·Rᵀ·T(-p), the inverse of MakeWorld's T(p)·R·diag(s).
void Mat4::MakeViewMatrixFromMat3(const Mat3& r, const Vec3& p, const Vec3& s) {
    // Row i of the upper 3 x 3 is column i of the rotation divided by s_i.
    const float inv[3] = {1.0f / s.x, 1.0f / s.y, 1.0f / s.z};
    for (int i = 0; i < 3; ++i) {
        // r.m[3i + j] is element (j, i) of r, so this writes its transpose with row i scaled by
        // 1/s_i.
        for (int j = 0; j < 3; ++j) m[4 * j + i] = r.m[3 * i + j] * inv[i];
        m[4 * i + 3] = 0.0f;
    }
    // The translation is minus the new 3 × 3 times p. Example: an identity r, unit s and p = (0,
    // 0, 5) give m[14] = -5, so p maps to the origin.
    for (int i = 0; i < 3; ++i) m[12 + i] = -(m[i] * p.x + m[4 + i] * p.y + m[8 + i] * p.z);
    m[15] = 1.0f;
}

void Mat4::MakeViewMatrix(const Quat& q, const Vec3& p, const Vec3& s) {
    Mat3 r;
    // The scale is left out here because MakeViewMatrixFromMat3 divides by s itself.
    r.FromQuatScale(q, Vec3(1.0f, 1.0f, 1.0f));
    MakeViewMatrixFromMat3(r, p, s);
}

void Mat4::MakeOrtho(float l, float r, float b, float t, float n, float f) {
    Zero(m);
    // Maps l..r and b..t to -1..1. Example: l = 0 and r = 800 give m[0] = 0.0025 and m[12] = -1,
    // so x = 800 maps to 1.
    m[0] = 2.0f / (r - l);
    m[5] = 2.0f / (t - b);
    m[12] = -(l + r) / (r - l);
    m[13] = -(t + b) / (t - b);
    m[15] = 1.0f;
    OrthoDepth(m, n, f);
    // Negating both the y scale and the y offset mirrors clip-space y.
    if (g_clipConventions.topLeftOrigin) {
        m[5] = -m[5];
        m[13] = -m[13];
    }
}

void Mat4::MakePerspective(float fov, float aspect, float n, float f, float orthoWidth) {
    Zero(m);
    if (fov == 0.0f) {
        // Orthographic depth needs a finite far plane, so a negative f, which means no far plane
        // in the perspective path, is replaced here.
        if (f < 0.0f) f = 1000000000.0f;
        // There is no x or y offset, so the view is centred. x = orthoWidth maps to 1.
        m[0] = 1.0f / orthoWidth;
        m[5] = aspect / orthoWidth;
        m[15] = 1.0f;
        OrthoDepth(m, n, f);
    } else {
        // g = cot(fov/2) scales x, and y gets g times aspect. Example: fov 90 gives g = 1, and
        // aspect 1.5 gives m[5] = 1.5.
        const float g = 1.0f / TAN_F_F(fov / 2.0f);
        m[0] = g;
        m[5] = g * aspect;
        // Copies view z into clip w, so the divide is by depth, with +z forward.
        m[11] = 1.0f;
        PerspectiveDepth(m, n, f);
    }
    if (g_clipConventions.topLeftOrigin) {
        m[5] = -m[5];
        m[9] = -m[9];
    }
}

void Mat4::MakeOffCenter(bool orthographic, float l, float r, float t, float b, float n, float f) {
    Zero(m);
    // A and B are the offsets that move the centre of l..r and of t..b to 0.
    const float A = -(l + r) / (r - l);
    const float B = -(t + b) / (t - b);
    if (orthographic) {
        m[0] = 2.0f / (r - l);
        m[5] = 2.0f / (t - b);
        m[12] = A;
        m[13] = B;
        m[15] = 1.0f;
        OrthoDepth(m, n, f);
    } else {
        // In the perspective case the extents are taken at the near plane. A and B go into column
        // 2, multiplied by z, so they become constant offsets after the divide by w = z.
        m[0] = 2.0f * n / (r - l);
        m[5] = 2.0f * n / (t - b);
        m[8] = A;
        m[9] = B;
        m[11] = 1.0f;
        PerspectiveDepth(m, n, f);
    }
    if (g_clipConventions.topLeftOrigin) {
        m[5] = -m[5];
        m[9] = -m[9];
    }
}

// ---- Bezier helpers ----

float CubicBezierValue(float p1, float p2, float t) {
    // The Bernstein form 3(1-t)²t·p1 + 3(1-t)t²·p2 + t³, expanded into powers of t and evaluated
    // by Horner's rule. Example: p1 = p2 = 0.5 gives b = -1.5, a = 1, and a value of 0.5 at t =
    // 0.5.
    const float b = 3.0f * p2 - 6.0f * p1;
    const float a = 1.0f - 3.0f * p1 - b;
    return ((a * t + b) * t + 3.0f * p1) * t;
}

// The derivative 3a·t² + 2b·t + 3p1 of CubicBezierValue, with a and b written out.
float CubicBezierSlope(float p1, float p2, float t) {
    return (3.0f + 9.0f * p1 - 9.0f * p2) * t * t + 2.0f * (3.0f * p2 - 6.0f * p1) * t + 3.0f * p1;
}

} // namespace QEL
