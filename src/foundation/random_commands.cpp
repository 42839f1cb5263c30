// Script random numbers. Both ranged commands take a plain remainder: the small bias toward the
// low end of ranges that do not divide the generator's range is part of the behaviour.
#include "commands/command_handlers.h"
#include "foundation/random.h"

namespace QEL {

void SETRANDOMSEED_0_L(int seed) {
    LcgState = static_cast<uint32_t>(seed);
}

int RANDOM_L_0() {
    return static_cast<int>(LcgStep());
}

int RANDOM_L_L_L(int from, int to) {
    const uint32_t hi = static_cast<uint32_t>(to) <= 65535u ? static_cast<uint32_t>(to) : 65535u;
    const uint32_t lo = static_cast<uint32_t>(from) <= hi ? static_cast<uint32_t>(from) : 0u;
    return static_cast<int>(lo + LcgStep() % (hi - lo + 1));
}

int RANDOMSIGN_L_L(int value) {
    if (LcgStep() & 1) return static_cast<int>(0u - static_cast<uint32_t>(value));
    return value;
}

void SETRANDOMSEED2_0_L(int seed) {
    SeedMt(static_cast<uint32_t>(seed));
}

int RANDOM2_L_0() {
    return static_cast<int>(MtNext());
}

int RANDOM2_L_L_L(int from, int to) {
    if (from == to) return from;
    const int lo = from < to ? from : to;
    const int hi = from < to ? to : from;
    const uint32_t r = MtNext();
    const uint32_t n = static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo) + 1u;
    if (n == 0) return static_cast<int>(r);
    return static_cast<int>(static_cast<uint32_t>(lo) + r % n);
}

} // namespace QEL
