/*
 * b2Rot keeps a sine and cosine, so rotating a vector needs no trigonometry, and b2Transform pairs
 * it with a position. b2Mul maps local points to world points and b2MulT maps them back. b2Sweep
 * interpolates a body's centre and angle between the start (c0, a0) and end (c, a) of a step, then
 * turns that into the transform of the body origin. The matrix types solve small linear systems by
 * Cramer's rule, giving zero when the determinant is zero.
 */
#pragma once
// Vector, rotation, transform and sweep maths of the 2D physics engine (32-bit floats, metres and
// radians), and the engine-wide constants.

#include <cfloat>
#include <cmath>
#include <cstdint>

namespace QEL {

constexpr float b2_pi = 3.14159265359f;
constexpr float b2_linearSlop = 0.005f;
// Two degrees, about 0.0349 radians.
constexpr float b2_angularSlop = 2.0f / 180.0f * b2_pi;
// 0.01 m, two linear slops.
constexpr float b2_polygonRadius = 2.0f * b2_linearSlop;
constexpr int32_t b2_maxPolygonVertices = 12;
constexpr int32_t b2_maxManifoldPoints = 2;
constexpr float b2_maxLinearCorrection = 0.2f;
// Eight degrees, about 0.1396 radians.
constexpr float b2_maxAngularCorrection = 8.0f / 180.0f * b2_pi;
constexpr float b2_aabbExtension = 0.1f;
constexpr float b2_aabbMultiplier = 2.0f;
constexpr float b2_velocityThreshold = 1.0f;
constexpr float b2_maxTranslation = 2.0f;
// The squared limits let callers compare squared lengths without a square root.
constexpr float b2_maxTranslationSquared = b2_maxTranslation * b2_maxTranslation;
// A quarter turn, about 1.571 radians.
constexpr float b2_maxRotation = 0.5f * b2_pi;
constexpr float b2_maxRotationSquared = b2_maxRotation * b2_maxRotation;
constexpr float b2_baumgarte = 0.2f;
constexpr float b2_toiBaumgarte = 0.75f;
constexpr float b2_timeToSleep = 0.5f;
constexpr float b2_linearSleepTolerance = 0.01f;
constexpr float b2_angularSleepTolerance = 2.0f / 180.0f * b2_pi;
constexpr int32_t b2_maxSubSteps = 8;
constexpr int32_t b2_maxTOIContacts = 32;

// False for NaN and for both infinities.
inline bool b2IsValid(float x) {
    return std::isfinite(x);
}

struct b2Vec2 {
    float x = 0.0f, y = 0.0f;
    b2Vec2() = default;
    constexpr b2Vec2(float xIn, float yIn) : x(xIn), y(yIn) {}
    void SetZero() { x = y = 0.0f; }
    void Set(float xIn, float yIn) { x = xIn, y = yIn; }
    b2Vec2 operator-() const { return {-x, -y}; }
    void operator+=(const b2Vec2& v) { x += v.x, y += v.y; }
    void operator-=(const b2Vec2& v) { x -= v.x, y -= v.y; }
    void operator*=(float a) { x *= a, y *= a; }
    float Length() const { return std::sqrt(x * x + y * y); }
    float LengthSquared() const { return x * x + y * y; }
    // Normalises in place unless shorter than FLT_EPSILON; returns the old length (0 then).
    float Normalize() {
        float length = Length();
        if (length < FLT_EPSILON) return 0.0f;
        float inv = 1.0f / length;
        x *= inv;
        y *= inv;
        return length;
    }
    bool IsValid() const { return b2IsValid(x) && b2IsValid(y); }
    // Rotates 90 degrees counter-clockwise: (1, 0) becomes (0, 1).
    b2Vec2 Skew() const { return {-y, x}; }
};

struct b2Vec3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    b2Vec3() = default;
    constexpr b2Vec3(float xIn, float yIn, float zIn) : x(xIn), y(yIn), z(zIn) {}
};

inline b2Vec2 operator+(const b2Vec2& a, const b2Vec2& b) {
    return {a.x + b.x, a.y + b.y};
}
inline b2Vec2 operator-(const b2Vec2& a, const b2Vec2& b) {
    return {a.x - b.x, a.y - b.y};
}
inline b2Vec2 operator*(float s, const b2Vec2& a) {
    return {s * a.x, s * a.y};
}
inline bool operator==(const b2Vec2& a, const b2Vec2& b) {
    return a.x == b.x && a.y == b.y;
}
inline float b2Dot(const b2Vec2& a, const b2Vec2& b) {
    return a.x * b.x + a.y * b.y;
}
// The z part of the 3D cross product; it is positive when b lies counter-clockwise of a.
inline float b2Cross(const b2Vec2& a, const b2Vec2& b) {
    return a.x * b.y - a.y * b.x;
}
// a turned clockwise by 90 degrees and scaled by s.
inline b2Vec2 b2Cross(const b2Vec2& a, float s) {
    return {s * a.y, -s * a.x};
}
// The velocity of a point at offset a under angular velocity s. Example: s = 2 and a = (1, 0) give
// (0, 2).
inline b2Vec2 b2Cross(float s, const b2Vec2& a) {
    return {-s * a.y, s * a.x};
}
inline float b2Distance(const b2Vec2& a, const b2Vec2& b) {
    return (a - b).Length();
}
inline float b2DistanceSquared(const b2Vec2& a, const b2Vec2& b) {
    b2Vec2 c = a - b;
    return b2Dot(c, c);
}
inline b2Vec2 b2Min(const b2Vec2& a, const b2Vec2& b) {
    return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y};
}
inline b2Vec2 b2Max(const b2Vec2& a, const b2Vec2& b) {
    return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y};
}
inline b2Vec2 b2Abs(const b2Vec2& a) {
    return {std::fabs(a.x), std::fabs(a.y)};
}
template <class T>
inline T b2MinT(T a, T b) {
    return a < b ? a : b;
}
template <class T>
inline T b2MaxT(T a, T b) {
    return a > b ? a : b;
}
// When low exceeds high, the result is low.
inline float b2Clamp(float a, float low, float high) {
    return b2MaxT(low, b2MinT(a, high));
}

// Columns ex and ey; a singular matrix solves and inverts to zero.
struct b2Mat22 {
    b2Vec2 ex, ey;
    b2Mat22() = default;
    b2Mat22(const b2Vec2& c1, const b2Vec2& c2) : ex(c1), ey(c2) {}
    void SetZero() { ex.SetZero(), ey.SetZero(); }
    // A zero determinant is left at zero, so every entry of the result is zero.
    b2Mat22 GetInverse() const {
        float a = ex.x, b = ey.x, c = ex.y, d = ey.y;
        float det = a * d - b * c;
        if (det != 0.0f) det = 1.0f / det;
        b2Mat22 B;
        B.ex.x = det * d;
        B.ey.x = -det * b;
        B.ex.y = -det * c;
        B.ey.y = det * a;
        return B;
    }
    // Solves A x = b without forming the inverse. Example: diag(2, 4) and b = (2, 8) give det 8
    // and x = (8/8, 16/8) = (1, 2).
    b2Vec2 Solve(const b2Vec2& b) const {
        float a11 = ex.x, a12 = ey.x, a21 = ex.y, a22 = ey.y;
        float det = a11 * a22 - a12 * a21;
        if (det != 0.0f) det = 1.0f / det;
        return {det * (a22 * b.x - a12 * b.y), det * (a11 * b.y - a21 * b.x)};
    }
};

inline b2Vec2 b2Mul(const b2Mat22& A, const b2Vec2& v) {
    return {A.ex.x * v.x + A.ey.x * v.y, A.ex.y * v.x + A.ey.y * v.y};
}

inline b2Vec3 operator+(const b2Vec3& a, const b2Vec3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline b2Vec3 operator-(const b2Vec3& a) {
    return {-a.x, -a.y, -a.z};
}
inline float b2Dot(const b2Vec3& a, const b2Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline b2Vec3 b2Cross(const b2Vec3& a, const b2Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Columns ex, ey, ez; singular matrices solve to zero.
struct b2Mat33 {
    b2Vec3 ex, ey, ez;
    // Cramer's rule with triple products: column i of A is replaced by b in the i-th numerator.
    b2Vec3 Solve33(const b2Vec3& b) const {
        float det = b2Dot(ex, b2Cross(ey, ez));
        if (det != 0.0f) det = 1.0f / det;
        return {det * b2Dot(b, b2Cross(ey, ez)), det * b2Dot(ex, b2Cross(b, ez)),
                det * b2Dot(ex, b2Cross(ey, b))};
    }
    // Uses only the upper-left 2x2 block.
    b2Vec2 Solve22(const b2Vec2& b) const {
        float a11 = ex.x, a12 = ey.x, a21 = ex.y, a22 = ey.y;
        float det = a11 * a22 - a12 * a21;
        if (det != 0.0f) det = 1.0f / det;
        return {det * (a22 * b.x - a12 * b.y), det * (a11 * b.y - a21 * b.x)};
    }
    // The third row and column of the result are zero.
    b2Mat33 GetInverse22() const {
        float a = ex.x, b = ey.x, c = ex.y, d = ey.y;
        float det = a * d - b * c;
        if (det != 0.0f) det = 1.0f / det;
        b2Mat33 M;
        M.ex = {det * d, -det * c, 0.0f};
        M.ey = {-det * b, det * a, 0.0f};
        M.ez = {0.0f, 0.0f, 0.0f};
        return M;
    }
    // Reads only the upper triangle (ex.x, ey.x, ez.x, ey.y, ez.y, ez.z) and mirrors the result,
    // so it holds only for symmetric matrices.
    b2Mat33 GetSymInverse33() const {
        float det = b2Dot(ex, b2Cross(ey, ez));
        if (det != 0.0f) det = 1.0f / det;
        float a11 = ex.x, a12 = ey.x, a13 = ez.x, a22 = ey.y, a23 = ez.y, a33 = ez.z;
        b2Mat33 M;
        M.ex = {det * (a22 * a33 - a23 * a23), det * (a13 * a23 - a12 * a33), det * (a12 * a23 - a13 * a22)};
        M.ey = {M.ex.y, det * (a11 * a33 - a13 * a13), det * (a13 * a12 - a11 * a23)};
        M.ez = {M.ex.z, M.ey.z, det * (a11 * a22 - a12 * a12)};
        return M;
    }
};

// Sine, then cosine.
struct b2Rot {
    float s = 0.0f, c = 1.0f;
    b2Rot() = default;
    explicit b2Rot(float angle) : s(std::sin(angle)), c(std::cos(angle)) {}
    void Set(float angle) {
        s = std::sin(angle);
        c = std::cos(angle);
    }
    void SetIdentity() { s = 0.0f, c = 1.0f; }
    // atan2 gives an angle in [-π, π].
    float GetAngle() const { return std::atan2(s, c); }
    b2Vec2 GetXAxis() const { return {c, s}; }
    b2Vec2 GetYAxis() const { return {-s, c}; }
};

inline b2Vec2 b2Mul(const b2Rot& q, const b2Vec2& v) {
    return {q.c * v.x - q.s * v.y, q.s * v.x + q.c * v.y};
}
inline b2Vec2 b2MulT(const b2Rot& q, const b2Vec2& v) {
    // Rotates by the inverse, the transpose of the rotation.
    return {q.c * v.x + q.s * v.y, -q.s * v.x + q.c * v.y};
}
// The angle of the result is q's angle plus r's.
inline b2Rot b2Mul(const b2Rot& q, const b2Rot& r) {
    b2Rot qr;
    qr.s = q.s * r.c + q.c * r.s;
    qr.c = q.c * r.c - q.s * r.s;
    return qr;
}
// The angle of the result is r's angle minus q's.
inline b2Rot b2MulT(const b2Rot& q, const b2Rot& r) {
    b2Rot qr;
    qr.s = q.c * r.s - q.s * r.c;
    qr.c = q.c * r.c + q.s * r.s;
    return qr;
}

// Rotates, then translates.
struct b2Transform {
    b2Vec2 p;
    b2Rot q;
    b2Transform() = default;
    b2Transform(const b2Vec2& position, const b2Rot& rotation) : p(position), q(rotation) {}
    void SetIdentity() { p.SetZero(), q.SetIdentity(); }
    void Set(const b2Vec2& position, float angle) {
        p = position;
        q.Set(angle);
    }
};

inline b2Vec2 b2Mul(const b2Transform& T, const b2Vec2& v) {
    return {(T.q.c * v.x - T.q.s * v.y) + T.p.x, (T.q.s * v.x + T.q.c * v.y) + T.p.y};
}
inline b2Vec2 b2MulT(const b2Transform& T, const b2Vec2& v) {
    // Removes the translation first, then undoes the rotation.
    float px = v.x - T.p.x;
    float py = v.y - T.p.y;
    return {T.q.c * px + T.q.s * py, -T.q.s * px + T.q.c * py};
}
// A's inverse times B: B's frame expressed in A's.
inline b2Transform b2MulT(const b2Transform& A, const b2Transform& B) {
    b2Transform C;
    C.q = b2MulT(A.q, B.q);
    C.p = b2MulT(A.q, B.p - A.p);
    return C;
}

// The motion of a body's centre of mass over a (sub-)step.
struct b2Sweep {
    b2Vec2 localCenter;
    b2Vec2 c0, c;
    float a0 = 0.0f, a = 0.0f;
    float alpha0 = 0.0f;

    // beta 0 gives the start pose and 1 the end. Subtracting the rotated local centre turns the
    // centre of mass into the body origin. Example: centre (5, 5), angle π/2 and local centre (1,
    // 0) give p = (5, 4).
    void GetTransform(b2Transform* xf, float beta) const {
        xf->p = (1.0f - beta) * c0 + beta * c;
        float angle = (1.0f - beta) * a0 + beta * a;
        xf->q.Set(angle);
        xf->p -= b2Mul(xf->q, localCenter);
    }
    void Advance(float alpha) {
        // beta is the share of the remaining interval covered. Example: alpha0 = 0.2 and alpha =
        // 0.6 give 0.4/0.8 = 0.5, so the start moves halfway to the end.
        float beta = (alpha - alpha0) / (1.0f - alpha0);
        c0 += beta * (c - c0);
        a0 += beta * (a - a0);
        alpha0 = alpha;
    }
    // Both angles shift by the same multiple of 2π, so a0 lands in [0, 2π) and a - a0 is
    // unchanged. Example: a0 = 7 gives d = 2π, so a0 is about 0.717.
    void Normalize() {
        const float twoPi = 2.0f * b2_pi;
        float d = twoPi * std::floor(a0 / twoPi);
        a0 -= d;
        a -= d;
    }
};

} // namespace QEL
