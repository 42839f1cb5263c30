// The script's arithmetic functions. Degrees convert to radians as (value × π) / 180 and back as
// (value × 180) / π, multiplied first, in 32-bit floats with π the float nearest to π. None of
// these commands reports an error.
#include "commands/command_handlers.h"

#include <climits>
#include <cmath>

namespace QEL {
namespace {

const float kPi = 3.14159274f;
const float kHalfPi = 1.57079637f;
const float kThreeHalfPi = 4.71238899f;

inline float ToRadians(float degrees) {
    return (degrees * kPi) / 180.0f;
}
inline float ToDegrees(float radians) {
    return (radians * 180.0f) / kPi;
}

// Out-of-range and non-finite values give INT_MIN, as the processor's conversion does.
inline bool FitsInt(float v) {
    return v >= -2147483648.0f && v < 2147483648.0f;
}

// The screen's direction of (x, y), y pointing down, clockwise from straight up.
float AtanFull(float x, float y, float half, float full, float threeHalf, float (*atanOf)(float)) {
    if (x == 0.0f) return y > 0.0f ? full : 0.0f;
    if (y == 0.0f) return x > 0.0f ? half : threeHalf;
    if (x > 0.0f) return y < 0.0f ? atanOf(-x / y) : atanOf(y / x) + half;
    return y > 0.0f ? atanOf(-x / y) + full : atanOf(y / x) + threeHalf;
}

float AtanDegrees(float v) {
    return ToDegrees(std::atan(v));
}
float AtanRadians(float v) {
    return std::atan(v);
}

} // namespace

float SIN_F_F(float a) {
    return std::sin(ToRadians(a));
}
float COS_F_F(float a) {
    return std::cos(ToRadians(a));
}
float TAN_F_F(float a) {
    return std::tan(ToRadians(a));
}
float SINRAD_F_F(float a) {
    return std::sin(a);
}
float COSRAD_F_F(float a) {
    return std::cos(a);
}
float TANRAD_F_F(float a) {
    return std::tan(a);
}
float ASIN_F_F(float v) {
    return ToDegrees(std::asin(v));
}
float ACOS_F_F(float v) {
    return ToDegrees(std::acos(v));
}
float ATAN_F_F(float v) {
    return ToDegrees(std::atan(v));
}
float ASINRAD_F_F(float v) {
    return std::asin(v);
}
float ACOSRAD_F_F(float v) {
    return std::acos(v);
}
float ATANRAD_F_F(float v) {
    return std::atan(v);
}
float ATAN2_F_F_F(float y, float x) {
    return ToDegrees(std::atan2(y, x));
}
float ATAN2RAD_F_F_F(float y, float x) {
    return std::atan2(y, x);
}

float ATANFULL_F_F_F(float x, float y) {
    return AtanFull(x, y, 90.0f, 180.0f, 270.0f, AtanDegrees);
}
float ATANFULLRAD_F_F_F(float x, float y) {
    return AtanFull(x, y, kHalfPi, kPi, kThreeHalfPi, AtanRadians);
}

float ABS_F_F(float v) {
    return v < 0.0f ? -v : v;
}
float SQRT_F_F(float v) {
    return v > 0.0f ? std::sqrt(v) : 0.0f;
}
float POW_F_F_F(float base, float exponent) {
    return std::pow(base, exponent);
}
float LOG_F_F(float v) {
    return std::log(v);
}
float FMOD_F_F_F(float a, float b) {
    return b == 0.0f ? 0.0f : std::fmod(a, b);
}

int MOD_L_L_L(int a, int b) {
    if (b == 0 || (a == INT_MIN && b == -1)) return 0;
    return a % b;
}

int TRUNC_L_F(float v) {
    return FitsInt(v) ? static_cast<int>(v) : INT_MIN;
}

// Round-to-nearest with halfway values to the even neighbour (the default rounding mode).
int ROUND_L_F(float v) {
    return FitsInt(v) ? static_cast<int>(std::nearbyint(v)) : INT_MIN;
}

// Results that do not fit saturate; not-a-number gives INT_MIN.
int FLOOR_L_F(float v) {
    if (v != v) return INT_MIN;
    if (v >= 2147483648.0f) return INT_MAX;
    if (v < -2147483648.0f) return INT_MIN;
    int t = static_cast<int>(v);
    if (static_cast<float>(t) > v) --t;
    return t;
}

int CEIL_L_F(float v) {
    if (v != v) return INT_MIN;
    if (v >= 2147483648.0f) return INT_MAX;
    if (v < -2147483648.0f) return INT_MIN;
    int t = static_cast<int>(v);
    if (v > static_cast<float>(t)) ++t;
    return t;
}

} // namespace QEL
