/*
 * Checks the script maths command handlers on plain values. The tests cover float-to-integer
 * rounding, integer and float remainders, trigonometry in degrees and radians, a full-circle arc
 * tangent, roots, powers and absolute values. Each handler is called directly with its arguments
 * and its return value is compared with the expected result. Edge input—NaN, infinity, a zero
 * divisor and out-of-range results—is pinned down to the exact value the handler must return.
 */
#include "commands/command_handlers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

using namespace QEL;

TEST(MathCommands, Rounding) {
    struct Case {
        float v;
        int round, trunc, floor, ceil;
    };
    // Halves round to the even neighbour (0.5 to 0, 1.5 to 2, 2.5 to 2, -1.5 to -2); 2147483520 is
    // the largest float below 2^31, so it converts exactly.
    const Case cases[] = {
        {0.5f, 0, 0, 0, 1},
        {1.5f, 2, 1, 1, 2},
        {2.5f, 2, 2, 2, 3},
        {-0.5f, 0, 0, -1, 0},
        {-1.5f, -2, -1, -2, -1},
        {2.6f, 3, 2, 2, 3},
        {3.0f, 3, 3, 3, 3},
        {-3.0f, -3, -3, -3, -3},
        {-2147483648.0f, INT_MIN, INT_MIN, INT_MIN, INT_MIN},
        {2147483520.0f, 2147483520, 2147483520, 2147483520, 2147483520},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(ROUND_L_F(c.v), c.round);
        EXPECT_EQ(TRUNC_L_F(c.v), c.trunc);
        EXPECT_EQ(FLOOR_L_F(c.v), c.floor);
        EXPECT_EQ(CEIL_L_F(c.v), c.ceil);
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // 2147483648.0f is just past INT_MAX; like NaN and infinities it makes rounding and truncation
    // return INT_MIN.
    for (float v : {nan, inf, -inf, 3e9f, -3e9f, 2147483648.0f}) {
        EXPECT_EQ(ROUND_L_F(v), INT_MIN) << v;
        EXPECT_EQ(TRUNC_L_F(v), INT_MIN) << v;
    }
    // Results that do not fit saturate.
    EXPECT_EQ(FLOOR_L_F(3e9f), INT_MAX);
    EXPECT_EQ(CEIL_L_F(-3e9f), INT_MIN);
    EXPECT_EQ(FLOOR_L_F(nan), INT_MIN);
}

TEST(MathCommands, Remainders) {
    // The remainder takes the sign of the dividend; a zero divisor gives 0, and INT_MIN by -1,
    // whose quotient does not fit, also gives 0.
    EXPECT_EQ(MOD_L_L_L(-7, 3), -1);
    EXPECT_EQ(MOD_L_L_L(7, -3), 1);
    EXPECT_EQ(MOD_L_L_L(7, 0), 0);
    EXPECT_EQ(MOD_L_L_L(INT_MIN, -1), 0);
    EXPECT_FLOAT_EQ(FMOD_F_F_F(-7.5f, 2.0f), -1.5f);
    EXPECT_EQ(FMOD_F_F_F(7.5f, 0.0f), 0.0f);
}

TEST(MathCommands, TrigonometryInDegreesAndRadians) {
    EXPECT_NEAR(SIN_F_F(30.0f), 0.5f, 1e-6f);
    EXPECT_NEAR(COS_F_F(60.0f), 0.5f, 1e-6f);
    EXPECT_NEAR(TAN_F_F(45.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(SINRAD_F_F(1.0f), std::sin(1.0f), 1e-7f);
    EXPECT_NEAR(ASIN_F_F(0.5f), 30.0f, 1e-4f);
    EXPECT_NEAR(ACOS_F_F(0.5f), 60.0f, 1e-4f);
    EXPECT_NEAR(ATAN_F_F(1.0f), 45.0f, 1e-5f);
    EXPECT_NEAR(ACOSRAD_F_F(-1.0f), 3.14159274f, 1e-6f);
    // ATAN2 takes y first: (1, 0) is straight up at 90 degrees and (0, -1) points left at 180.
    EXPECT_FLOAT_EQ(ATAN2_F_F_F(1.0f, 0.0f), 90.0f);
    EXPECT_FLOAT_EQ(ATAN2_F_F_F(0.0f, -1.0f), 180.0f);
    EXPECT_NEAR(ATAN2RAD_F_F_F(-1.0f, 0.0f), -1.57079637f, 1e-6f);
    // The degree conversion multiplies first, then divides, in floats.
    EXPECT_EQ(SIN_F_F(123.0f), std::sin((123.0f * 3.14159274f) / 180.0f));
    // Out of domain: not-a-number, nothing reported.
    EXPECT_TRUE(std::isnan(ASIN_F_F(2.0f)));
    EXPECT_TRUE(std::isnan(LOG_F_F(-1.0f)));
    EXPECT_EQ(LOG_F_F(0.0f), -std::numeric_limits<float>::infinity());
}

// The angle is measured from (0, -1) at 0 degrees through +x at 90, giving results from 0 up to
// 360; the zero vector gives 0.
TEST(MathCommands, FullCircleArcTangent) {
    struct Case {
        float x, y, degrees;
    };
    const Case cases[] = {{0, -1, 0},  {1, 0, 90},   {0, 1, 180},   {-1, 0, 270}, {1, -1, 45},
                          {1, 1, 135}, {-1, 1, 225}, {-1, -1, 315}, {0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_NEAR(ATANFULL_F_F_F(c.x, c.y), c.degrees, 1e-4f);
        EXPECT_NEAR(ATANFULLRAD_F_F_F(c.x, c.y), c.degrees * 3.14159274f / 180.0f, 1e-6f);
    }
}

TEST(MathCommands, RootsPowersAndAbsoluteValues) {
    // Negative and NaN inputs give 0 instead of NaN.
    EXPECT_EQ(SQRT_F_F(-4.0f), 0.0f);
    EXPECT_EQ(SQRT_F_F(0.0f), 0.0f);
    EXPECT_EQ(SQRT_F_F(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(SQRT_F_F(16.0f), 4.0f);
    EXPECT_FLOAT_EQ(POW_F_F_F(2.0f, 10.0f), 1024.0f);
    EXPECT_FLOAT_EQ(LOG_F_F(std::exp(2.0f)), 2.0f);
    EXPECT_EQ(ABS_F_F(-2.5f), 2.5f);
    // The sign bit of -0.0 survives, so the result compares equal to 0 yet is still negative zero.
    const float negativeZero = ABS_F_F(-0.0f);
    EXPECT_EQ(negativeZero, 0.0f);
    EXPECT_TRUE(std::signbit(negativeZero));
}
