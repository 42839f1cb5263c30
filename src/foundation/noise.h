#pragma once
// Deterministic simplex noise in one, two and three dimensions over the 256-entry permutation
// table of the improved-noise reference, and its fractal sum of octaves. 32-bit float arithmetic.

#include <cstdint>

namespace QEL {

struct NoiseSettings {
    float frequency;
    float amplitude;
    float frequencyFactor;
    float amplitudeFactor;
};

float Noise1D(float x);
float Noise2D(float x, float y);
float Noise3D(float x, float y, float z);

// Sum of octaves of the noise of that dimension, divided by the summed weights. Fewer than one
// octave, or weights that sum to 0, give 0.
float Fractal1D(const NoiseSettings& settings, int octaves, float x);
float Fractal2D(const NoiseSettings& settings, int octaves, float x, float y);
float Fractal3D(const NoiseSettings& settings, int octaves, float x, float y, float z);

// The permutation table (read-only), exposed for tests.
extern const uint8_t kNoisePermutation[256];

// The one settings record made by the set-up command; null until then, kept by a master reset.
const NoiseSettings* GetNoiseSettings();
void SetNoiseSettings(const NoiseSettings& settings);

} // namespace QEL
