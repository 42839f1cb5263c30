#pragma once
// The engine's 32-bit float maths records. Angles at every interface are degrees; sines,
// cosines, arc functions, square roots and rounding go through the degree-based script math
// commands, so their conversions and edge rules apply here too.
//
// Points are column vectors: a Mat4 M maps (x, y, z, 1) to (m0 x + m4 y + m8 z + m12, ...); a
// product A·B applies B first. View space is left-handed: a camera looks along +z.

namespace QEL {

struct Mat3;
struct Mat4;
struct Quat;

struct Vec3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;

    Vec3() = default;
    Vec3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}

    // Component-wise results into this record (no check for division by zero).
    void Add(const Vec3& a, const Vec3& b);
    void Subtract(const Vec3& a, const Vec3& b);
    void MultiplyComponents(const Vec3& a, const Vec3& b);
    void DivideComponents(const Vec3& a, const Vec3& b);
    // a + (b - a)·t, t not clamped.
    void Lerp(const Vec3& a, const Vec3& b, float t);
    // (a.z b.y - a.y b.z, a.x b.z - a.z b.x, a.y b.x - a.x b.y): b × a in the usual notation.
    void Cross(const Vec3& a, const Vec3& b);

    float Dot(const Vec3& o) const { return x * o.x + y * o.y + z * o.z; }
    float Length() const;
    static float Distance(const Vec3& a, const Vec3& b);

    // In place. Unchanged when the squared length is below 0.000001 or exactly 1.
    void Normalize();
    // In place: projection onto the normal Cross(a, b); zero when that normal is degenerate.
    void ProjectOntoNormal(const Vec3& a, const Vec3& b);
    // In place: M·(x, y, z, 1) without, or with, the division by w.
    void TransformPoint(const Mat4& m);
    void TransformProject(const Mat4& m);
    // In place: q ⊗ v ⊗ q* for a unit q.
    void RotateByQuat(const Quat& q);
    static Vec3 RotatedByQuat(const Quat& q, const Vec3& v);
    // In place: R·(x, 0, 0), R·(0, y, 0), R·(0, 0, z): only that one component is read.
    void RotateXAxisByQuat(const Quat& q);
    void RotateYAxisByQuat(const Quat& q);
    void RotateZAxisByQuat(const Quat& q);
};

// The point of the segment from s to s + d nearest to p.
Vec3 ClosestPointOnSegment(const Vec3& d, const Vec3& s, const Vec3& p);

struct Vec4 {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;

    Vec4() = default;
    Vec4(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}

    static float Dot(const Vec4& a, const Vec4& b);
    static float Dot(const Quat& a, const Quat& b);
    // In place: M·v with all four components.
    void Transform(const Mat4& m);
};

struct Quat {
    float w = 1.0f, x = 0.0f, y = 0.0f, z = 0.0f; // w first

    Quat() = default;
    Quat(float aw, float ax, float ay, float az) : w(aw), x(ax), y(ay), z(az) {}

    static Quat Conjugate(const Quat& q);
    // In place: this = o ⊗ this (o's rotation applied after this one). Shortcuts: o.w exactly 1
    // leaves this unchanged; this.w exactly 1 makes this a copy of o.
    void PreMultiply(const Quat& o);
    // a ⊗ b: rotates by b first, then by a.
    static Quat Product(const Quat& a, const Quat& b);
    // In place: r ⊗ this (global) or this ⊗ r (local), r the rotation by angle about axis 0 X,
    // 1 Y or 2 Z; another axis leaves this unchanged.
    void RotateGlobalAxis(int axis, float angle);
    void RotateLocalAxis(int axis, float angle);
    // qY ⊗ qX ⊗ qZ.
    static Quat FromEuler(float ax, float ay, float az);
    float GetEulerX() const; // -90 to 90
    float GetEulerY() const; // 0 to 360
    float GetEulerZ() const; // -180 to 180
    // Normalised linear interpolation on the shorter arc, t clamped to 0..1.
    static Quat Lerp(const Quat& q0, const Quat& q1, float t);
    // The rotation that faces the direction (dx, dy, dz) with the roll about it.
    static Quat LookRotation(float dx, float dy, float dz, float roll);
    // The same with yaw and arc-tangent pitch rounded to multiples of step (when step > 0.0001).
    static Quat LookRotationRounded(float dx, float dy, float dz, float roll, float step);
};

struct Mat3 {
    float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}; // column order: (row r, column c) is m[3c + r]

    void Identity();
    void Set(const Vec3& a, const Vec3& b, const Vec3& c); // columns
    void FromQuatScale(const Quat& q, const Vec3& s);      // R·diag(s)
};

// Clip-space conventions of the active renderer that the projection builders follow. The
// renderer sets them when it becomes active; the default is the OpenGL 2 form.
struct ClipConventions {
    bool topLeftOrigin = false;  // clip-space Y points down
    bool depthZeroToOne = false; // else -1 to 1
    bool invertedDepth = false;  // near maps to 1, far to 0 (with depth 0 to 1)
};
void SetClipConventions(const ClipConventions& conventions);
const ClipConventions& GetClipConventions();

struct Mat4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; // column order, translation in 12-14

    void Identity();
    bool IsIdentity() const; // every element exactly the identity's
    // In place: this = O·this. Shortcuts: O exactly the identity leaves this unchanged; this
    // exactly the identity makes this a copy of O.
    void PreMultiply(const Mat4& o);
    // T(p)·R·diag(s), and its inverse.
    void MakeWorld(const Quat& q, const Vec3& p, const Vec3& s);
    void MakeViewMatrix(const Quat& q, const Vec3& p, const Vec3& s);
    void MakeViewMatrixFromMat3(const Mat3& r, const Vec3& p, const Vec3& s);
    // Projections following GetClipConventions().
    void MakeOrtho(float left, float right, float bottom, float top, float nearZ, float farZ);
    // fov 0 gives an orthographic matrix of width orthoWidth.
    void MakePerspective(float fov, float aspect, float nearZ, float farZ, float orthoWidth);
    // Note: top before bottom.
    void MakeOffCenter(bool orthographic, float left, float right, float top, float bottom, float nearZ,
                       float farZ);
};

// The cubic Bezier curve with end values 0 and 1 and inner control values p1, p2.
float CubicBezierValue(float p1, float p2, float t);
float CubicBezierSlope(float p1, float p2, float t);

} // namespace QEL
