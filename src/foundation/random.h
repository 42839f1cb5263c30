#pragma once
// The two process-wide random generators: a 32-bit linear congruential generator with 16-bit
// outputs (LcgState) and the Mersenne Twister MT19937 (MtState). Both are plain data used on
// the interpreter's thread only.

#include <cstdint>

namespace QEL {

// 1 when the program is loaded; a master reset puts it back (ResetLcg).
extern uint32_t LcgState;

struct MersenneTwisterState {
    uint32_t words[624];
    uint32_t index; // next word to hand out, 0 to 623; 0 regenerates first
};
// All zero before any seeding.
extern MersenneTwisterState MtState;

// One generator step: LcgState = LcgState * 214013 + 2531011; returns the new state's upper 16 bits.
uint32_t LcgStep();
// MT19937 initialisation from a seed.
void SeedMt(uint32_t seed);
// The next tempered MT19937 output.
uint32_t MtNext();

// Engine start-up: LcgState takes the seed (the low 32 bits of the performance counter), then
// MtState is seeded from the next two generator steps (upper 16 bits of the first state above
// the upper 16 bits of the second).
void SeedRandom(uint32_t seed);
// Master reset: LcgState back to 1; MtState is left alone.
void ResetLcg();

} // namespace QEL
