#include "commands/command_handlers.h"
#include "foundation/noise.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <set>

using namespace QEL;

// Runs first in this file's order on purpose: no settings exist in a fresh process. The check
// only holds when nothing set the noise up before, so it is skipped otherwise.
TEST(NoiseCommands, AnswerZeroWithoutSettings) {
    if (GetNoiseSettings()) GTEST_SKIP() << "noise already set up in this process";
    EXPECT_EQ(GETNOISEX_F_F(0.5f), 0.0f);
    EXPECT_EQ(GETNOISEXY_F_F_F(0.5f, 0.0f), 0.0f);
    EXPECT_EQ(GETNOISEXYZ_F_F_F_F(0.5f, 0.25f, 0.1f), 0.0f);
    EXPECT_EQ(GETFRACTALX_F_L_F(3, 0.5f), 0.0f);
    EXPECT_EQ(GETFRACTALXY_F_L_F_F(3, 0.5f, 0.5f), 0.0f);
    EXPECT_EQ(GETFRACTALXYZ_F_L_F_F_F(3, 0.5f, 0.5f, 0.5f), 0.0f);
}

TEST(NoiseCommands, PermutationTableIsAPermutation) {
    std::set<int> values(kNoisePermutation, kNoisePermutation + 256);
    EXPECT_EQ(values.size(), 256u);
    EXPECT_EQ(kNoisePermutation[0], 151);
    EXPECT_EQ(kNoisePermutation[255], 180);
}

// Values of an independent single-precision implementation of the same algorithm.
TEST(NoiseCommands, MatchTheAlgorithm) {
    SETUPNOISE_0_F_F_F_F(1.0f, 1.0f, 2.0f, 0.5f);
    struct Case1 {
        float x, v;
    };
    for (const Case1& c :
         {Case1{0.5f, 0.437431663f}, Case1{0.25f, 0.599402666f}, Case1{-0.5f, -0.187470704f},
          Case1{-1.75f, -0.435677737f}, Case1{3.3f, -0.268927962f}, Case1{100.7f, 0.118674159f}}) {
        EXPECT_NEAR(GETNOISEX_F_F(c.x), c.v, 2e-6f) << c.x;
    }
    struct Case2 {
        float x, y, v;
    };
    for (const Case2& c :
         {Case2{0.5f, 0.0f, 0.837800443f}, Case2{0.3f, 0.7f, -0.661497951f}, Case2{-1.2f, 2.5f, 0.891547203f},
          Case2{10.1f, -3.7f, 0.290261775f}, Case2{0.25f, 0.25f, -0.0722615048f}}) {
        EXPECT_NEAR(GETNOISEXY_F_F_F(c.x, c.y), c.v, 2e-6f) << c.x << "," << c.y;
    }
    struct Case3 {
        float x, y, z, v;
    };
    // The last three points fall in different tetrahedra of the corner table.
    for (const Case3& c : {Case3{0.5f, 0.25f, 0.1f, 0.268095106f}, Case3{-1.3f, 0.7f, 2.2f, -0.547666192f},
                           Case3{5.5f, -4.25f, 0.75f, -0.0297994036f}, Case3{0.1f, 0.9f, 0.4f, 0.411679506f},
                           Case3{0.9f, 0.1f, 0.4f, 0.0579047501f}, Case3{0.4f, 0.1f, 0.9f, 0.354555249f}}) {
        EXPECT_NEAR(GETNOISEXYZ_F_F_F_F(c.x, c.y, c.z), c.v, 2e-6f) << c.x << "," << c.y << "," << c.z;
    }
}

TEST(NoiseCommands, LatticeZerosAndDeterminism) {
    SETUPNOISE_0_F_F_F_F(1.0f, 1.0f, 2.0f, 0.5f);
    for (int i = -300; i <= 300; i += 7) EXPECT_EQ(Noise1D(static_cast<float>(i)), 0.0f) << i;
    EXPECT_EQ(Noise2D(0.0f, 0.0f), 0.0f);
    EXPECT_EQ(Noise3D(0.0f, 0.0f, 0.0f), 0.0f);
    for (float x = -5.0f; x < 5.0f; x += 0.37f) {
        EXPECT_EQ(GETNOISEXY_F_F_F(x, x * 0.5f), GETNOISEXY_F_F_F(x, x * 0.5f));
        const float v = GETNOISEXYZ_F_F_F_F(x, -x, x * 0.25f);
        EXPECT_GE(v, -1.01f);
        EXPECT_LE(v, 1.01f);
    }
    // Non-finite and huge coordinates give a defined value, also when all three lattice
    // coordinates are huge of one sign (their sum once overflowed: the sanitizer build checks).
    EXPECT_EQ(Noise3D(1e30f, -1e30f, 3e9f), Noise3D(1e30f, -1e30f, 3e9f));
    const float inf = std::numeric_limits<float>::infinity();
    for (const float big : {1e30f, -1e30f, inf, -inf, std::numeric_limits<float>::quiet_NaN()}) {
        GETNOISEXYZ_F_F_F_F(big, -1.0f, 0.0f);
        GETNOISEXYZ_F_F_F_F(big, big, big);
        GETNOISEXY_F_F_F(big, big);
    }
    EXPECT_EQ(GETNOISEXYZ_F_F_F_F(-1e30f, -1.0f, 0.0f), GETNOISEXYZ_F_F_F_F(-1e30f, -1.0f, 0.0f));
}

TEST(NoiseCommands, FractalSumsOctaves) {
    // One octave is the noise at x × frequency, whatever the amplitude.
    SETUPNOISE_0_F_F_F_F(0.5f, 3.0f, 2.0f, 0.5f);
    EXPECT_NEAR(GETFRACTALX_F_L_F(1, 0.8f), Noise1D(0.8f * 0.5f), 1e-6f);
    // Three octaves: weights 1, 0.5, 0.25 at frequencies f, 2f, 4f.
    SETUPNOISE_0_F_F_F_F(0.5f, 1.0f, 2.0f, 0.5f);
    const float x = 1.3f, y = -0.6f, z = 2.1f;
    const float expected3 = (Noise3D(x * 0.5f, y * 0.5f, z * 0.5f) + 0.5f * Noise3D(x, y, z) +
                             0.25f * Noise3D(x * 2, y * 2, z * 2)) /
                            1.75f;
    EXPECT_NEAR(GETFRACTALXYZ_F_L_F_F_F(3, x, y, z), expected3, 1e-6f);
    const float expected2 = (Noise2D(x * 0.5f, y * 0.5f) + 0.5f * Noise2D(x, y)) / 1.5f;
    EXPECT_NEAR(GETFRACTALXY_F_L_F_F(2, x, y), expected2, 1e-6f);
    // No octaves or zero weight answer 0 instead of 0 / 0 (or two thousand million octaves).
    EXPECT_EQ(GETFRACTALX_F_L_F(0, 0.3f), 0.0f);
    EXPECT_EQ(GETFRACTALX_F_L_F(-1, 0.3f), 0.0f);
    SETUPNOISE_0_F_F_F_F(0.5f, 0.0f, 2.0f, 0.5f);
    EXPECT_EQ(GETFRACTALXY_F_L_F_F(4, 0.3f, 0.2f), 0.0f);
}

// The sum as the formula gives it, one octave after another.
float OctaveByOctave(const NoiseSettings& s, int octaves, float x) {
    float f = s.frequency, a = s.amplitude, total = 0.0f, weight = 0.0f;
    for (int o = 0; o < octaves; ++o) {
        // Octaves past the largest float add nothing.
        if (!std::isfinite(total + Noise1D(x * f) * a) || !std::isfinite(weight + a)) break;
        total += Noise1D(x * f) * a;
        weight += a;
        f *= s.frequencyFactor;
        a *= s.amplitudeFactor;
    }
    return weight == 0.0f ? 0.0f : total / weight;
}

TEST(NoiseCommands, HugeOctaveCountsGiveTheSumOfEveryOctave) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Factors whose weights reach 0, 0 then NaN, or infinity, frequencies that reach 0 or
    // infinity, and signs that alternate (the sums and weights can then alternate too).
    const NoiseSettings settings[] = {
        {1.0f, 1.0f, 2.0f, 0.5f},   {0.5f, 3.0f, 0.5f, 0.5f},   {1.0f, 1.0f, -2.0f, -0.5f},
        {1.0f, 1.0f, 2.0f, 2.0f},   {1.0f, 1.0f, 1.0f, -1.0f},  {1.0f, 0.0f, 2.0f, 2.0f},
        {1.0f, 1.0f, 0.5f, inf},    {1.0f, 1.0f, nan, 0.5f},    {1.0f, 1.0f, -1.0f, 0.0f},
        {1.0f, -1.0f, 1.5f, -1.0f}, {1e30f, 1.0f, 10.0f, 0.9f},
    };
    // Octaves after the amplitude has reached 0 are not summed: they could only turn a zero sum's
    // sign.
    auto same = [](float got, float want) {
        return std::bit_cast<std::uint32_t>(got) == std::bit_cast<std::uint32_t>(want) ||
               (got == 0.0f && want == 0.0f) || (std::isnan(got) && std::isnan(want));
    };
    for (const NoiseSettings& s : settings) {
        SETUPNOISE_0_F_F_F_F(s.frequency, s.amplitude, s.frequencyFactor, s.amplitudeFactor);
        for (float x : {0.0f, 0.37f, -5.2f}) {
            SCOPED_TRACE(testing::Message() << s.frequency << " " << s.amplitude << " " << s.frequencyFactor
                                            << " " << s.amplitudeFactor << " at " << x);
            // Every count up to a few thousand, as the formula gives it bit for bit.
            for (int n = 1; n <= 3000; n += n < 40 ? 1 : 97) {
                const float want = OctaveByOctave(s, n, x), got = GETFRACTALX_F_L_F(n, x);
                ASSERT_TRUE(same(got, want)) << n << " octaves: " << got << " against " << want;
            }
            // The largest count answers at once, as the count of the same parity a state
            // that has long settled gives.
            const float want = OctaveByOctave(s, 40001, x), got = GETFRACTALX_F_L_F(2147483647, x);
            EXPECT_TRUE(same(got, want)) << got << " against " << want;
        }
    }
}

namespace {

// Values at ordinary arguments, recorded bit for bit before the far-out and non-finite mends:
// those must leave every one of them as it was.
struct Point1 {
    float x;
    std::uint32_t bits;
};
const Point1 kPoints1[] = {
    {-0x1.f42666p+9, 0xbed353e6}, {-0x1.37147ap+6, 0x3f228a04}, {-0x1.cp+1, 0x3f5ff70b},
    {-0x1.4p+0, 0xbedf1127},      {-0x1.ff7ceep-1, 0x3b016e71}, {-0x1.99999ap-4, 0xbe9a3b14},
    {0x0p+0, 0x00000000},         {0x1.0c6f7ap-20, 0x36541063}, {0x1.333334p-2, 0x3f21a270},
    {0x1p-1, 0x3edff70b},         {0x1.8a3d7p-1, 0xbbcd59b6},   {0x1.8p+0, 0x3e3ff852},
    {0x1.733334p+1, 0x3e1a77c2},  {0x1.8ae148p+3, 0x3e994a23},  {0x1.ffp+7, 0xbe3ff852},
    {0x1.004p+8, 0x3f197274},     {0x1.86a0cp+16, 0x3e27065b},  {0x1.fffffcp+21, 0xbe3ff852},
};
struct Point2 {
    float x, y;
    std::uint32_t bits;
};
const Point2 kPoints2[] = {
    {0x0p+0, 0x0p+0, 0x00000000},
    {0x1.99999ap-4, -0x1.99999ap-3, 0x3f3c40fa},
    {-0x1.d9999ap+1, 0x1.2p+1, 0x3f4e0bd9},
    {0x1.5p+3, 0x1.5p+3, 0x3f414972},
    {0x1.333334p-2, 0x1.333334p-2, 0xbecbccac},
    {-0x1.906666p+6, 0x1.bcp+5, 0xbf23adc7},
    {0x1.34ap+10, -0x1.edap+9, 0xbf184b21},
    {0x1.ccccccp-1, 0x1.99999ap-5, 0xbc053f11},
    {-0x1p-1, -0x1p-1, 0x3e4b3bae},
    {0x1.36ccccp+6, -0x1.47ae14p-7, 0xbedecad3},
    {0x1.86ap+16, 0x1.4p+1, 0x3caaf748},
    {-0x1.19999ap+3, 0x1.19999ap+3, 0x3e88bb47},
};
struct Point3 {
    float x, y, z;
    std::uint32_t bits;
};
const Point3 kPoints3[] = {
    {0x0p+0, 0x0p+0, 0x0p+0, 0x00000000},
    {0x1.99999ap-4, 0x1.99999ap-3, 0x1.333334p-2, 0x3f48a1b6},
    {-0x1.8p+0, 0x1.4p+1, -0x1.cp+1, 0xbf4295e9},
    {0x1.ccccccp-1, 0x1.99999ap-4, 0x1.99999ap-2, 0x3d6d2d88},
    {0x1.99999ap-2, 0x1.ccccccp-1, 0x1.99999ap-4, 0x3e44057a},
    {0x1.99999ap-4, 0x1.99999ap-2, 0x1.ccccccp-1, 0x3e6d4cee},
    {0x1.0a6666p+5, -0x1.633334p+5, 0x1.bcp+5, 0xbe402e40},
    {-0x1.666666p-1, -0x1.666666p-1, -0x1.666666p-1, 0x3f2df237},
    {0x1.f42p+9, -0x1.f42p+10, 0x1p-3, 0x3f195257},
    {0x1.19999ap+1, 0x1.19999ap+1, -0x1.19999ap+1, 0xbefbb1c0},
    {-0x1.233334p+3, 0x1.47ae14p-7, 0x1.d33334p+2, 0xbd1d78aa},
    {0x1.388p+13, 0x1.8p+0, -0x1.ap+1, 0xbe8297af},
};
// Fractal sums: settings (0 or 1 of kFractalSettings), point (0 or 1), dimension, and the sum for each
// count of kFractalCounts.
struct FractalRow {
    int settings, point, dimension;
    std::uint32_t bits[15];
};
const FractalRow kFractalRows[] = {
    {0,
     0,
     1,
     {0x3f1dac55, 0x3ed5b357, 0x3ec48d09, 0x3eb9970b, 0x3eb18ab4, 0x3ead74c7, 0x3eaa77ab, 0x3eaa1610,
      0x3ea91234, 0x3ea8cec6, 0x3ea8819d, 0x3ea88192, 0x3ea88192, 0x3ea88192, 0x3ea88192}},
    {0,
     0,
     2,
     {0xbf5929b2, 0xbf0c6f33, 0xbec54410, 0xbea496f5, 0xbe9663fe, 0xbe8f690f, 0xbe90195d, 0xbe8f1e5d,
      0xbe8ec873, 0xbe8eff63, 0xbe8ed894, 0xbe8ed886, 0xbe8ed886, 0xbe8ed886, 0xbe8ed886}},
    {0,
     0,
     3,
     {0xbf624f88, 0xbec9e92d, 0xbecc0581, 0xbebbc744, 0xbec1c37e, 0xbec08158, 0xbebf0176, 0xbebef6b2,
      0xbebe5339, 0xbebe1924, 0xbebde6f7, 0xbebde6e7, 0xbebde6e7, 0xbebde6e7, 0xbebde6e7}},
    {0,
     1,
     1,
     {0x3e96909a, 0x3e2cba58, 0x3e520d25, 0x3e56b24e, 0x3e3cfcce, 0x3e381e6c, 0x3e37cb3c, 0x3e350585,
      0x3e33d166, 0x3e33ccf0, 0x3e3381ba, 0x3e3381b2, 0x3e3381b2, 0x3e3381b2, 0x3e3381b2}},
    {0,
     1,
     2,
     {0x3f0db93f, 0x3f09e6dc, 0x3ebbf527, 0x3ec1e2bc, 0x3ec8605e, 0x3eca7422, 0x3ec557f9, 0x3ec47b38,
      0x3ec342de, 0x3ec30c89, 0x3ec2d9ec, 0x3ec2d9d8, 0x3ec2d9d8, 0x3ec2d9d8, 0x3ec2d9d8}},
    {0,
     1,
     3,
     {0x3f15fa1d, 0x3eb7bca3, 0x3ec4ed6e, 0x3eb2607f, 0x3ea14ede, 0x3e9871b1, 0x3e974696, 0x3e97419b,
      0x3e97a7de, 0x3e973ce3, 0x3e96e7b9, 0x3e96e7b3, 0x3e96e7b3, 0x3e96e7b3, 0x3e96e7b3}},
    {1,
     0,
     1,
     {0x3ecc9c69, 0x3eef3942, 0x3efb261b, 0x3ee7c1d6, 0x3edc53f4, 0x3ed5df76, 0x3ecf2327, 0x3ec93d60,
      0x3ec6318f, 0x3ec487b2, 0x3ec26934, 0x3ec26833, 0x3ec26830, 0x3ec26830, 0x3ec26830}},
    {1,
     0,
     2,
     {0x3f420791, 0x3f00b33e, 0x3e7999de, 0x3e84333f, 0x3e8da5dd, 0x3e9335f1, 0x3e981312, 0x3e91b962,
      0x3e940f83, 0x3e93a687, 0x3e92f58a, 0x3e92f4d9, 0x3e92f4d3, 0x3e92f4d3, 0x3e92f4d3}},
    {1,
     0,
     3,
     {0x3afe19c6, 0xbd8c980c, 0xbe4ef79a, 0xbe12f5f5, 0xbe15a979, 0xbe191eae, 0xbe0f6f8f, 0xbe15c38b,
      0xbe177ed1, 0xbe15ca87, 0xbe17befc, 0xbe17bdf9, 0xbe17bdfa, 0xbe17bdfa, 0xbe17bdfa}},
    {1,
     1,
     1,
     {0x3e81c2f2, 0xbd9448e4, 0xbd5b78ca, 0xbdc64860, 0xbdcdc0f6, 0xbdc500d6, 0xbdce499a, 0xbdc62a4d,
      0xbdc9f829, 0xbdc9eb28, 0xbdc9c826, 0xbdc9cb7f, 0xbdc9cb7d, 0xbdc9cb7d, 0xbdc9cb7d}},
    {1,
     1,
     2,
     {0x3f3d5c99, 0x3df50c74, 0x3e88978e, 0x3e832163, 0x3e809ab0, 0x3e795ba7, 0x3e75488c, 0x3e7681a0,
      0x3e7609e0, 0x3e786d5e, 0x3e77fc0a, 0x3e77fec0, 0x3e77febd, 0x3e77febd, 0x3e77febd}},
    {1,
     1,
     3,
     {0x3f4e5dfd, 0x3e875cfa, 0x3e92f238, 0x3e5f8414, 0x3e3f7b5e, 0x3e2dda25, 0x3e1ab9c5, 0x3e19000e,
      0x3e1a64df, 0x3e1b1759, 0x3e1be25c, 0x3e1be232, 0x3e1be230, 0x3e1be230, 0x3e1be230}},
};

const NoiseSettings kFractalSettings[] = {{1.0f, 1.0f, 2.0f, 0.5f}, {0.37f, 2.5f, 1.7f, 0.6f}};
const int kFractalCounts[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20, 30, 40, 50, 60};

std::uint32_t Bits(float v) {
    return std::bit_cast<std::uint32_t>(v);
}

} // namespace

TEST(NoiseCommands, OrdinaryArgumentsKeepTheirValuesBitForBit) {
    for (const Point1& p : kPoints1) EXPECT_EQ(Bits(Noise1D(p.x)), p.bits) << p.x;
    for (const Point2& p : kPoints2) EXPECT_EQ(Bits(Noise2D(p.x, p.y)), p.bits) << p.x << "," << p.y;
    for (const Point3& p : kPoints3) {
        EXPECT_EQ(Bits(Noise3D(p.x, p.y, p.z)), p.bits) << p.x << "," << p.y << "," << p.z;
    }
    for (const FractalRow& row : kFractalRows) {
        const NoiseSettings& s = kFractalSettings[row.settings];
        const float x = row.point ? -2.3f : 0.37f, y = row.point ? 1.9f : -0.61f,
                    z = row.point ? 0.45f : 3.1f;
        for (std::size_t n = 0; n < std::size(kFractalCounts); ++n) {
            const int octaves = kFractalCounts[n];
            const float v = row.dimension == 1   ? Fractal1D(s, octaves, x)
                            : row.dimension == 2 ? Fractal2D(s, octaves, x, y)
                                                 : Fractal3D(s, octaves, x, y, z);
            EXPECT_EQ(Bits(v), row.bits[n]) << "settings " << row.settings << ", point " << row.point << ", "
                                            << row.dimension << "D, " << octaves << " octaves";
        }
    }
}

TEST(NoiseCommands, FarOutAndNonFiniteCoordinatesGiveZero) {
    SETUPNOISE_0_F_F_F_F(1.0f, 1.0f, 2.0f, 0.5f);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float huge = std::numeric_limits<float>::max();
    // Every float from 2^23 up is a whole number, where the one-dimensional noise is 0.
    for (const float x :
         {8388608.0f, 1e20f, -1e30f, 2305843009213693952.0f, -4611686018427387904.0f, 3e38f, huge, -huge}) {
        EXPECT_EQ(GETNOISEX_F_F(x), 0.0f) << x;
    }
    // A non-finite coordinate gives 0 in every dimension, whatever the others are.
    for (const float bad : {inf, -inf, nan}) {
        EXPECT_EQ(GETNOISEX_F_F(bad), 0.0f) << bad;
        for (const float other : {0.0f, 0.37f, -inf, nan}) {
            EXPECT_EQ(GETNOISEXY_F_F_F(bad, other), 0.0f) << bad << "," << other;
            EXPECT_EQ(GETNOISEXY_F_F_F(other, bad), 0.0f) << other << "," << bad;
            EXPECT_EQ(GETNOISEXYZ_F_F_F_F(bad, other, 0.5f), 0.0f) << bad << "," << other;
            EXPECT_EQ(GETNOISEXYZ_F_F_F_F(0.5f, bad, other), 0.0f) << bad << "," << other;
            EXPECT_EQ(GETNOISEXYZ_F_F_F_F(other, 0.25f, bad), 0.0f) << bad << "," << other;
        }
    }
}

TEST(NoiseCommands, FractalsOfFiniteArgumentsAreFinite) {
    // A doubling frequency overflows after 128 octaves: the octaves after it see an infinite
    // coordinate, or 0 times infinity at a zero coordinate, and add nothing.
    SETUPNOISE_0_F_F_F_F(1.0f, 1.0f, 2.0f, 0.5f);
    const float at62 = GETFRACTALX_F_L_F(62, 0.37f);
    EXPECT_NEAR(at62, 0.329114f, 1e-6f);
    for (const int octaves : {64, 100, 128, 129, 200, 2147483647}) {
        SCOPED_TRACE(octaves);
        EXPECT_NEAR(GETFRACTALX_F_L_F(octaves, 0.37f), at62, 1e-6f);
        EXPECT_TRUE(std::isfinite(GETFRACTALX_F_L_F(octaves, 0.0f)));
        EXPECT_EQ(GETFRACTALXY_F_L_F_F(octaves, 0.0f, 0.37f), GETFRACTALXY_F_L_F_F(100, 0.0f, 0.37f));
        EXPECT_EQ(GETFRACTALXYZ_F_L_F_F_F(octaves, 0.0f, 0.37f, 0.0f),
                  GETFRACTALXYZ_F_L_F_F_F(100, 0.0f, 0.37f, 0.0f));
    }
}

TEST(NoiseCommands, FractalsWhoseAmplitudeOverflowsStayFinite) {
    // Amplitude factors above 1 (or below -1) carry the amplitude, and with it the weight, past
    // the largest float after some hundreds of octaves, with the frequency far out or not.
    const float inf = std::numeric_limits<float>::infinity();
    const NoiseSettings settings[] = {
        {1.0f, 1.0f, 2.0f, 2.0f},  {1.0f, 1.0f, 2.0f, 1.5f},  {1.0f, 1.0f, 2.0f, 1.1f},
        {1.0f, 1.0f, 2.0f, -2.0f}, {1.0f, 1.0f, 1.0f, 2.0f},  {1.0f, 1.0f, 0.5f, 3.0f},
        {1.0f, inf, 2.0f, 0.5f},   {1.0f, 3e38f, 1.0f, 1.5f}, {1.0f, 1.0f, 1.0f, -1e30f},
    };
    for (const NoiseSettings& s : settings) {
        SETUPNOISE_0_F_F_F_F(s.frequency, s.amplitude, s.frequencyFactor, s.amplitudeFactor);
        for (const int octaves : {128, 129, 300, 2000, 40001, 2147483647}) {
            SCOPED_TRACE(testing::Message() << s.frequency << " " << s.amplitude << " " << s.frequencyFactor
                                            << " " << s.amplitudeFactor << ", " << octaves << " octaves");
            EXPECT_TRUE(std::isfinite(GETFRACTALX_F_L_F(octaves, 0.37f)));
            EXPECT_TRUE(std::isfinite(GETFRACTALX_F_L_F(octaves, 0.0f)));
            EXPECT_TRUE(std::isfinite(GETFRACTALXY_F_L_F_F(octaves, 0.37f, -1.3f)));
            EXPECT_TRUE(std::isfinite(GETFRACTALXYZ_F_L_F_F_F(octaves, 0.37f, -1.3f, 2.9f)));
        }
    }
    // The issue's own case: past 128 octaves nothing is added, so the answer stays the 128's.
    SETUPNOISE_0_F_F_F_F(1.0f, 1.0f, 2.0f, 2.0f);
    EXPECT_EQ(GETFRACTALX_F_L_F(129, 0.37f), GETFRACTALX_F_L_F(128, 0.37f));
    EXPECT_EQ(GETFRACTALXYZ_F_L_F_F_F(2147483647, 0.37f, 0.1f, 0.2f),
              GETFRACTALXYZ_F_L_F_F_F(128, 0.37f, 0.1f, 0.2f));
}

TEST(NoiseCommands, FractalsStopAtAZeroAmplitude) {
    // The amplitude reaches 0 after about 150 octaves while the frequency goes on changing for
    // hundreds of millions more: the answer is the one a few hundred octaves give, at once.
    SETUPNOISE_0_F_F_F_F(1.0f, 1.0f, 1.0000001f, 0.5f);
    const float want = GETFRACTALX_F_L_F(400, 0.37f);
    EXPECT_NEAR(want, 0.615911f, 1e-6f);
    EXPECT_EQ(GETFRACTALX_F_L_F(2147483647, 0.37f), want);
    EXPECT_EQ(GETFRACTALXYZ_F_L_F_F_F(2147483647, 0.37f, 0.1f, 0.2f),
              GETFRACTALXYZ_F_L_F_F_F(400, 0.37f, 0.1f, 0.2f));
}

TEST(NoiseCommands, SecondSetupReplacesTheFirst) {
    SETUPNOISE_0_F_F_F_F(1.0f, 1.0f, 2.0f, 0.5f);
    SETUPNOISE_0_F_F_F_F(0.25f, 2.0f, 3.0f, 0.75f);
    const NoiseSettings* s = GetNoiseSettings();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->frequency, 0.25f);
    EXPECT_EQ(s->amplitude, 2.0f);
    EXPECT_EQ(s->frequencyFactor, 3.0f);
    EXPECT_EQ(s->amplitudeFactor, 0.75f);
    EXPECT_NEAR(GETFRACTALX_F_L_F(1, 2.2f), Noise1D(2.2f * 0.25f), 1e-6f);
}
