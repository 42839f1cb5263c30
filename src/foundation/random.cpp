/*
 * Holds both generators' state and steps; SeedRandom runs the LCG twice to seed the Mersenne
 * Twister, so one seed fixes both sequences.
 */
#include "foundation/random.h"

namespace QEL {

uint32_t LcgState = 1;
MersenneTwisterState MtState = {};

uint32_t LcgStep() {
    // Unsigned arithmetic wraps modulo 2^32, the generator's modulus.
    LcgState = LcgState * 214013u + 2531011u;
    return LcgState >> 16;
}

void SeedMt(uint32_t seed) {
    MtState.words[0] = seed;
    for (uint32_t i = 1; i < 624; ++i) {
        const uint32_t prev = MtState.words[i - 1];
        MtState.words[i] = 1812433253u * (prev ^ (prev >> 30)) + i;
    }
    MtState.index = 0;
}

uint32_t MtNext() {
    uint32_t* w = MtState.words;
    // Index 0 regenerates all 624 words before word 0 is handed out; after SeedMt this happens on
    // the first call.
    if (MtState.index == 0) {
        for (uint32_t i = 0; i < 624; ++i) {
            const uint32_t y = (w[i] & 0x80000000u) | (w[(i + 1) % 624] & 0x7FFFFFFFu);
            w[i] = w[(i + 397) % 624] ^ (y >> 1);
            if (y & 1) w[i] ^= 0x9908B0DFu;
        }
    }
    uint32_t y = w[MtState.index];
    MtState.index = (MtState.index + 1) % 624;
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

void SeedRandom(uint32_t seed) {
    LcgState = seed;
    const uint32_t high = LcgStep();
    const uint32_t low = LcgStep();
    SeedMt((high << 16) | low);
}

void ResetLcg() {
    LcgState = 1;
}

} // namespace QEL
