#pragma once
// What the 2D and 3D particle emitters share: the random draw they emit with and the ring of
// particle slots they keep.

#include "foundation/random.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace QEL {

// One draw of the shared generator in 0..1.
inline float ParticleRandom01() {
    return static_cast<float>(LcgStep()) / 65535.0f;
}

// Whether every value is a finite number. Emitter settings and steps given NaN or an infinity
// change nothing: a NaN passes every clamp, and would reach the ring's size and the particles.
template <class... Values>
bool AllFinite(Values... values) {
    return (std::isfinite(values) && ...);
}

// Room for every particle alive at once, plus two. Slots only grow, and fresh ones go in at the
// ring's next slot, so the live particles keep their order. Both factors are clamped by the
// emitters, so the product is at most 60,000.
template <class Particle>
void GrowParticleRing(std::vector<Particle>& ring, std::uint32_t nextSlot, float frequency, float life) {
    const auto needed = static_cast<std::size_t>(std::ceil(frequency * life)) + 2;
    if (ring.size() >= needed) return;
    ring.insert(ring.begin() + nextSlot, needed - ring.size(), Particle());
}

} // namespace QEL
