#include "foundation/noise.h"

#include "foundation/saturating_cast.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace QEL {

const uint8_t kNoisePermutation[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,
    69,  142, 8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,
    94,  252, 219, 203, 117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136,
    171, 168, 68,  175, 74,  165, 71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122,
    60,  211, 133, 230, 220, 105, 92,  41,  55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161,
    1,   216, 80,  73,  209, 76,  132, 187, 208, 89,  18,  169, 200, 196, 135, 130, 116, 188, 159, 86,
    164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250, 124, 123, 5,   202, 38,  147, 118, 126,
    255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189, 28,  42,  223, 183, 170, 213,
    119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,   129, 22,  39,  253,
    19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,  242, 193,
    238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,
    222, 114, 67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};

namespace {

// Lattice coordinates are 64-bit and kept within 2^61 either way, so that very large inputs stay
// defined and a sum of three still fits; only their low 8 bits reach the table.
int64_t Floor(float v) {
    constexpr double kLimit = 2305843009213693952.0;
    return SaturatingFloor<int64_t>(std::clamp<double>(v, -kLimit, kLimit));
}

inline int P(int64_t i) {
    return kNoisePermutation[static_cast<uint64_t>(i) & 255];
}

float Grad2(int hash, float a, float b) {
    const int h = hash & 63;
    const float u = h < 4 ? a : b;
    const float v = h < 4 ? b : a;
    return ((h & 1) ? -u : u) + ((h & 2) ? -2.0f * v : 2.0f * v);
}

float Grad3(int hash, float a, float b, float c) {
    const int h = hash & 15;
    const float u = h < 8 ? a : b;
    const float v = h < 4 ? b : (h == 12 || h == 14 ? a : c);
    return ((h & 1) ? -u : u) + ((h & 2) ? -v : v);
}

bool g_haveSettings = false;
NoiseSettings g_settings = {};

} // namespace

float Noise1D(float x) {
    if (!std::isfinite(x)) return 0.0f;
    const int64_t i0 = Floor(x);
    const int64_t i1 = i0 + 1;
    // From the coordinate's own whole part, exact in float: the lattice index is clamped, and far
    // out every float is whole, where the noise is 0.
    const float x0 = x - std::floor(x);
    const float x1 = x0 - 1.0f;
    float sum = 0.0f;
    const int64_t corners[2] = {i0, i1};
    const float offsets[2] = {x0, x1};
    for (int k = 0; k < 2; ++k) {
        const int h = P(corners[k]) & 15;
        float g = static_cast<float>(1 + (h & 7));
        if (h & 8) g = -g;
        const float d = offsets[k];
        const float t = 1.0f - d * d;
        sum += t * t * t * t * g * d;
    }
    return 0.395f * sum;
}

float Noise2D(float x, float y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return 0.0f;
    const float F2 = 0.366025388f;
    const float G2 = 0.211324871f;
    const float s = (x + y) * F2;
    const int64_t i = Floor(x + s);
    const int64_t j = Floor(y + s);
    const float t = static_cast<float>(i + j) * G2;
    const float x0 = x - (static_cast<float>(i) - t);
    const float y0 = y - (static_cast<float>(j) - t);
    const int i1 = x0 > y0 ? 1 : 0;
    const int j1 = x0 > y0 ? 0 : 1;
    const float x1 = x0 - static_cast<float>(i1) + G2;
    const float y1 = y0 - static_cast<float>(j1) + G2;
    const float x2 = x0 - 1.0f + 0.422649741f;
    const float y2 = y0 - 1.0f + 0.422649741f;
    const int h[3] = {P(i + P(j)), P(i + i1 + P(j + j1)), P(i + 1 + P(j + 1))};
    const float xs[3] = {x0, x1, x2};
    const float ys[3] = {y0, y1, y2};
    float sum = 0.0f;
    for (int k = 0; k < 3; ++k) {
        float c = 0.5f - xs[k] * xs[k] - ys[k] * ys[k];
        if (c < 0.0f) continue;
        c *= c;
        sum += c * c * Grad2(h[k], xs[k], ys[k]);
    }
    return 45.2306519f * sum;
}

float Noise3D(float x, float y, float z) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return 0.0f;
    const float F3 = 0.333333343f;
    const float G3 = 0.166666672f;
    const float s = (x + y + z) * F3;
    const int64_t i = Floor(x + s);
    const int64_t j = Floor(y + s);
    const int64_t k = Floor(z + s);
    const float t = static_cast<float>(i + j + k) * G3;
    const float x0 = x - (static_cast<float>(i) - t);
    const float y0 = y - (static_cast<float>(j) - t);
    const float z0 = z - (static_cast<float>(k) - t);
    int i1, j1, k1, i2, j2, k2;
    if (x0 >= y0) {
        if (y0 >= z0) {
            i1 = 1, j1 = 0, k1 = 0, i2 = 1, j2 = 1, k2 = 0;
        } else if (x0 >= z0) {
            i1 = 1, j1 = 0, k1 = 0, i2 = 1, j2 = 0, k2 = 1;
        } else {
            i1 = 0, j1 = 0, k1 = 1, i2 = 1, j2 = 0, k2 = 1;
        }
    } else {
        if (y0 < z0) {
            i1 = 0, j1 = 0, k1 = 1, i2 = 0, j2 = 1, k2 = 1;
        } else if (x0 < z0) {
            i1 = 0, j1 = 1, k1 = 0, i2 = 0, j2 = 1, k2 = 1;
        } else {
            i1 = 0, j1 = 1, k1 = 0, i2 = 1, j2 = 1, k2 = 0;
        }
    }
    const float xs[4] = {x0, x0 - static_cast<float>(i1) + G3, x0 - static_cast<float>(i2) + 0.333333343f,
                         x0 - 1.0f + 0.5f};
    const float ys[4] = {y0, y0 - static_cast<float>(j1) + G3, y0 - static_cast<float>(j2) + 0.333333343f,
                         y0 - 1.0f + 0.5f};
    const float zs[4] = {z0, z0 - static_cast<float>(k1) + G3, z0 - static_cast<float>(k2) + 0.333333343f,
                         z0 - 1.0f + 0.5f};
    const int h[4] = {P(i + P(j + P(k))), P(i + i1 + P(j + j1 + P(k + k1))),
                      P(i + i2 + P(j + j2 + P(k + k2))), P(i + 1 + P(j + 1 + P(k + 1)))};
    float sum = 0.0f;
    for (int c = 0; c < 4; ++c) {
        float w = 0.6f - xs[c] * xs[c] - ys[c] * ys[c] - zs[c] * zs[c];
        if (w < 0.0f) continue;
        w *= w;
        sum += w * w * Grad3(h[c], xs[c], ys[c], zs[c]);
    }
    return 32.0f * sum;
}

namespace {

// The running sums and the next octave's frequency and weight: all the loop carries.
struct FractalState {
    float f, a, total, weight;
    bool operator==(const FractalState& o) const {
        return std::bit_cast<std::array<std::uint32_t, 4>>(*this) ==
               std::bit_cast<std::array<std::uint32_t, 4>>(o);
    }
};

template <class NoiseAt>
float Fractal(const NoiseSettings& settings, int octaves, NoiseAt noiseAt) {
    if (octaves < 1) return 0.0f;
    FractalState now{settings.frequency, settings.amplitude, 0.0f, 0.0f};
    // The state depends only on the one before, so once it repeats after one or two octaves every
    // further octave repeats too and the rest of the count only picks the phase. A script may ask
    // for two thousand million octaves: once the weight has reached 0 (or the sums are no longer
    // numbers) the state soon settles, and the answer is the same, only sooner.
    FractalState last{}, beforeLast{};
    for (int o = 0; o < octaves; ++o) {
        const float total = now.total + noiseAt(now.f) * now.a;
        const float weight = now.weight + now.a;
        // An amplitude that grew past the largest float would leave the quotient 0, infinite or
        // NaN, and no later octave brings the sums back: the sum ends before such an octave.
        if (!std::isfinite(total) || !std::isfinite(weight)) break;
        beforeLast = last;
        last = now;
        now.total = total;
        now.weight = weight;
        now.f *= settings.frequencyFactor;
        now.a *= settings.amplitudeFactor;
        if (now == last) break;
        // With the noise finite everywhere, octaves of amplitude 0 add nothing but the sign of a
        // zero sum; a factor that is not finite could still turn 0 into NaN.
        if (now.a == 0.0f && std::isfinite(settings.amplitudeFactor)) break;
        if (o > 0 && now == beforeLast) {
            if ((octaves - 1 - o) % 2 != 0) now = last;
            break;
        }
    }
    if (now.weight == 0.0f) return 0.0f;
    return now.total / now.weight;
}

} // namespace

float Fractal1D(const NoiseSettings& settings, int octaves, float x) {
    return Fractal(settings, octaves, [&](float f) { return Noise1D(x * f); });
}

float Fractal2D(const NoiseSettings& settings, int octaves, float x, float y) {
    return Fractal(settings, octaves, [&](float f) { return Noise2D(x * f, y * f); });
}

float Fractal3D(const NoiseSettings& settings, int octaves, float x, float y, float z) {
    return Fractal(settings, octaves, [&](float f) { return Noise3D(x * f, y * f, z * f); });
}

const NoiseSettings* GetNoiseSettings() {
    return g_haveSettings ? &g_settings : nullptr;
}

void SetNoiseSettings(const NoiseSettings& settings) {
    g_settings = settings;
    g_haveSettings = true;
}

} // namespace QEL
