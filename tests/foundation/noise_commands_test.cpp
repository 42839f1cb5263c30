#include "commands/command_handlers.h"
#include "foundation/noise.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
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
    auto same = [](float got, float want) {
        return std::bit_cast<std::uint32_t>(got) == std::bit_cast<std::uint32_t>(want) ||
               (std::isnan(got) && std::isnan(want));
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
