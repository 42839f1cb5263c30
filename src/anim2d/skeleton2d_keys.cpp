// Key-frame interpolation: linear, stepped (hold) and cubic Bezier eased spans.
#include "anim2d/skeleton2d.h"

#include "foundation/maths.h"

#include <cmath>

namespace QEL {

namespace {

// The curve parameter whose Bezier x equals t, by at most ten Newton steps.
float CurveValue(float c1x, float c1y, float c2x, float c2y, float t, float epsilon) {
    float s = t;
    for (int i = 0; i < 10; ++i) {
        const float slope = CubicBezierSlope(c1x, c2x, s);
        if (slope == 0.0f || !std::isfinite(slope)) break; // a flat point has no Newton step
        const float step = (CubicBezierValue(c1x, c2x, s) - t) / slope;
        s -= step;
        if (std::fabs(step) <= epsilon) break;
    }
    return CubicBezierValue(c1y, c2y, s);
}

constexpr float kRotationEpsilon = 0.0001f;
constexpr float kValueEpsilon = 0.00001f;

// Halves go to the even neighbour; 8 bits without clamping, as curves may overshoot.
std::uint8_t Channel(std::uint8_t own, std::uint8_t next, float t) {
    const float v = static_cast<float>(own) + (static_cast<float>(next) - static_cast<float>(own)) * t;
    if (!std::isfinite(v) || std::fabs(v) > 1.0e9f) return own;
    return static_cast<std::uint8_t>(static_cast<long>(std::nearbyint(v)) & 0xFF);
}

void Colors(const Anim2DKeyFrameColor& own, const Anim2DKeyFrameColor* next, float t, std::uint8_t* r,
            std::uint8_t* g, std::uint8_t* b, std::uint8_t* a) {
    if (!next) {
        *r = own.red, *g = own.green, *b = own.blue, *a = own.alpha;
        return;
    }
    *r = Channel(own.red, next->red, t);
    *g = Channel(own.green, next->green, t);
    *b = Channel(own.blue, next->blue, t);
    *a = Channel(own.alpha, next->alpha, t);
}

float Rotate(float a, float b, float t) {
    ShortWayAngles(a, b);
    return a + (b - a) * t;
}

} // namespace

void ShortWayAngles(float& a, float& b) {
    if (!std::isfinite(a) || !std::isfinite(b)) return;
    // Whole turns at once: adding 360 one at a time never ends for far-apart angles.
    if (b > a) {
        const float d = b - a;
        if (d > 180.0f) a += 360.0f * std::ceil((d - 180.0f) / 360.0f);
    } else {
        const float d = a - b;
        if (d > 180.0f) b += 360.0f * std::ceil((d - 180.0f) / 360.0f);
    }
}

void Anim2DKeyFrameColor::Interpolate(const Anim2DKeyFrameColor* next, float t, std::uint8_t* r,
                                      std::uint8_t* g, std::uint8_t* b, std::uint8_t* a) const {
    Colors(*this, next, t, r, g, b, a);
}
void Anim2DKeyFrameColorStepped::Interpolate(const Anim2DKeyFrameColor*, float, std::uint8_t* r,
                                             std::uint8_t* g, std::uint8_t* b, std::uint8_t* a) const {
    Colors(*this, nullptr, 0.0f, r, g, b, a);
}
void Anim2DKeyFrameColorCurved::Interpolate(const Anim2DKeyFrameColor* next, float t, std::uint8_t* r,
                                            std::uint8_t* g, std::uint8_t* b, std::uint8_t* a) const {
    const float u = next ? CurveValue(c1x, c1y, c2x, c2y, t, kValueEpsilon) : 0.0f;
    Colors(*this, next, u, r, g, b, a);
}

void Anim2DKeyFrameRotation::Interpolate(const Anim2DKeyFrameRotation* next, float t, float* out) const {
    *out = next ? Rotate(angle, next->angle, t) : angle;
}
void Anim2DKeyFrameRotationStepped::Interpolate(const Anim2DKeyFrameRotation*, float, float* out) const {
    *out = angle;
}
void Anim2DKeyFrameRotationCurved::Interpolate(const Anim2DKeyFrameRotation* next, float t,
                                               float* out) const {
    *out = next ? Rotate(angle, next->angle, CurveValue(c1x, c1y, c2x, c2y, t, kRotationEpsilon)) : angle;
}

template <int Kind>
void Anim2DKeyFramePair<Kind>::Interpolate(const Anim2DKeyFramePair* next, float t, float* outX,
                                           float* outY) const {
    if (!next) {
        *outX = x, *outY = y;
        return;
    }
    *outX = x + (next->x - x) * t;
    *outY = y + (next->y - y) * t;
}
template <int Kind>
void Anim2DKeyFramePairStepped<Kind>::Interpolate(const Anim2DKeyFramePair<Kind>*, float, float* outX,
                                                  float* outY) const {
    *outX = this->x, *outY = this->y;
}
template <int Kind>
void Anim2DKeyFramePairCurved<Kind>::Interpolate(const Anim2DKeyFramePair<Kind>* next, float t, float* outX,
                                                 float* outY) const {
    const float u = next ? CurveValue(c1x, c1y, c2x, c2y, t, kValueEpsilon) : 0.0f;
    Anim2DKeyFramePair<Kind>::Interpolate(next, u, outX, outY);
}

template struct Anim2DKeyFramePair<0>;
template struct Anim2DKeyFramePair<1>;
template struct Anim2DKeyFramePair<2>;
template struct Anim2DKeyFramePairStepped<0>;
template struct Anim2DKeyFramePairStepped<1>;
template struct Anim2DKeyFramePairStepped<2>;
template struct Anim2DKeyFramePairCurved<0>;
template struct Anim2DKeyFramePairCurved<1>;
template struct Anim2DKeyFramePairCurved<2>;

} // namespace QEL
