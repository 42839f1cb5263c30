/*
 * Tests the integer random commands against a hand-run linear congruential step, state times
 * 214013 plus 2531011, whose output is the new state's upper 16 bits. The second set of commands
 * is compared with std::mt19937. Both generators share global state (LcgState, MtState), so every
 * test reseeds before it checks a sequence. The start-up seed feeds the twister from the integer
 * generator, and the reset restarts only the integer generator.
 */
#include "commands/command_handlers.h"
#include "foundation/random.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>

using namespace QEL;

TEST(RandomCommands, LcgFromSeedOneGives41First) {
    SETRANDOMSEED_0_L(1);
    // From seed 1 the state becomes 1*214013+2531011 = 2745024, and 2745024 >> 16 = 41.
    EXPECT_EQ(RANDOM_L_0(), 41);
    // The output is the new state's upper 16 bits: all of them, not 15.
    uint32_t state = 1;
    SETRANDOMSEED_0_L(1);
    for (int i = 0; i < 1000; ++i) {
        state = state * 214013u + 2531011u;
        ASSERT_EQ(RANDOM_L_0(), static_cast<int>(state >> 16));
    }
}

TEST(RandomCommands, RangedLcgKeepsThePlainRemainderAndClamps) {
    struct Case {
        int from, to, lo, hi;
    };
    // Each case gives the range the test expects. From 10 to 5 draws from 0..5, a negative start
    // draws from 0, and an end above 65535 or of -1 draws up to 65535. A reversed range is not
    // swapped.
    const Case cases[] = {
        {5, 5, 5, 5},      {10, 5, 0, 5},        {-10, 10, 0, 10},     {0, 100000, 0, 65535},
        {3, -1, 3, 65535}, {0, 65535, 0, 65535}, {100, 200, 100, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << ".." << c.to);
        SETRANDOMSEED_0_L(12345);
        uint32_t state = 12345;
        for (int i = 0; i < 200; ++i) {
            state = state * 214013u + 2531011u;
            const int expected =
                c.lo + static_cast<int>((state >> 16) % static_cast<uint32_t>(c.hi - c.lo + 1));
            ASSERT_EQ(RANDOM_L_L_L(c.from, c.to), expected);
        }
    }
    // A one-value range still advances the generator.
    SETRANDOMSEED_0_L(1);
    EXPECT_EQ(RANDOM_L_L_L(5, 5), 5);
    EXPECT_EQ(LcgState, 1u * 214013u + 2531011u);
}

TEST(RandomCommands, RandomSignFollowsTheOutputsLowBit) {
    SETRANDOMSEED_0_L(1);
    // A zero stays zero whichever sign is drawn.
    EXPECT_EQ(RANDOMSIGN_L_L(0), 0);
    SETRANDOMSEED_0_L(1);
    uint32_t state = 1;
    int negatives = 0;
    for (int i = 0; i < 1000; ++i) {
        state = state * 214013u + 2531011u;
        const int r = RANDOMSIGN_L_L(7);
        // An odd output (low bit set) gives the negative value. Seed 1 first draws 41, which is
        // odd.
        ASSERT_EQ(r, ((state >> 16) & 1) ? -7 : 7);
        negatives += r < 0;
    }
    EXPECT_GT(negatives, 400);
    EXPECT_LT(negatives, 600);
    // The negation wraps instead of overflowing.
    int seen = 0;
    // Negating INT_MIN wraps back to INT_MIN, so every draw gives INT_MIN whichever sign comes up.
    for (int i = 0; i < 8; ++i) seen |= RANDOMSIGN_L_L(INT_MIN) == INT_MIN;
    EXPECT_EQ(seen, 1);
}

TEST(RandomCommands, MersenneTwisterMatchesTheReferenceSequence) {
    for (uint32_t seed : {5489u, 0u, 1u, 0xDEADBEEFu}) {
        SCOPED_TRACE(seed);
        SETRANDOMSEED2_0_L(static_cast<int>(seed));
        std::mt19937 reference(seed);
        for (int i = 0; i < 2000; ++i) ASSERT_EQ(static_cast<uint32_t>(RANDOM2_L_0()), reference());
    }
    SETRANDOMSEED2_0_L(5489);
    // 3499211612 is the first output of std::mt19937 from seed 5489, and it reads as negative once
    // cast to int.
    EXPECT_EQ(RANDOM2_L_0(), static_cast<int>(3499211612u)); // above 2^31: negative
    EXPECT_LT(static_cast<int>(3499211612u), 0);
}

TEST(RandomCommands, RangedTwister) {
    SETRANDOMSEED2_0_L(42);
    const MersenneTwisterState before = MtState;
    EXPECT_EQ(RANDOM2_L_L_L(5, 5), 5);
    // Unlike the integer generator, the twister does not draw for a one-value range.
    EXPECT_EQ(MtState.index, before.index); // not advanced

    std::mt19937 reference(42);
    for (int i = 0; i < 500; ++i) {
        const uint32_t r = reference();
        const int v = RANDOM2_L_L_L(10, -10);
        // A reversed range is swapped to -10..10, so the width is 21.
        ASSERT_EQ(v, -10 + static_cast<int>(r % 21u));
    }
    // The whole range returns the raw output and never divides by zero.
    const uint32_t r = reference();
    // Here the width, 2^32, does not fit in 32 bits, so the raw output is returned with no modulo.
    EXPECT_EQ(RANDOM2_L_L_L(INT_MIN, INT_MAX), static_cast<int>(r));
    // Wide ranges wrap correctly in 32 bits.
    for (int i = 0; i < 500; ++i) {
        // The width 2^31+6 still fits in an unsigned 32-bit value, so the result stays in range.
        const int v = RANDOM2_L_L_L(INT_MIN, 5);
        ASSERT_LE(v, 5);
    }
}

TEST(RandomCommands, StartUpSeedAndMasterReset) {
    // Seeds the integer generator with 777 and takes two outputs from it. The first gives the
    // upper and the second the lower 16 bits of the twister's seed, which leaves the integer state
    // after two steps.
    SeedRandom(777);
    uint32_t state = 777;
    state = state * 214013u + 2531011u;
    const uint32_t high = state >> 16;
    state = state * 214013u + 2531011u;
    const uint32_t low = state >> 16;
    EXPECT_EQ(LcgState, state);
    std::mt19937 reference((high << 16) | low);
    EXPECT_EQ(static_cast<uint32_t>(RANDOM2_L_0()), reference());

    // A reset restarts the integer generator from 1 but leaves the twister alone.
    ResetLcg();
    EXPECT_EQ(RANDOM_L_0(), 41);
    EXPECT_EQ(static_cast<uint32_t>(RANDOM2_L_0()), reference());
}
