// Script noise. Every command answers 0 until the settings record exists; the plain noise
// commands need the record but use none of its values.
#include "commands/command_handlers.h"
#include "foundation/noise.h"

namespace QEL {

void SETUPNOISE_0_F_F_F_F(float frequency, float amplitude, float frequencyFactor, float amplitudeFactor) {
    SetNoiseSettings({frequency, amplitude, frequencyFactor, amplitudeFactor});
}

float GETNOISEX_F_F(float x) {
    return GetNoiseSettings() ? Noise1D(x) : 0.0f;
}
float GETNOISEXY_F_F_F(float x, float y) {
    return GetNoiseSettings() ? Noise2D(x, y) : 0.0f;
}
float GETNOISEXYZ_F_F_F_F(float x, float y, float z) {
    return GetNoiseSettings() ? Noise3D(x, y, z) : 0.0f;
}

float GETFRACTALX_F_L_F(int octaves, float x) {
    const NoiseSettings* s = GetNoiseSettings();
    return s ? Fractal1D(*s, octaves, x) : 0.0f;
}

float GETFRACTALXY_F_L_F_F(int octaves, float x, float y) {
    const NoiseSettings* s = GetNoiseSettings();
    return s ? Fractal2D(*s, octaves, x, y) : 0.0f;
}

float GETFRACTALXYZ_F_L_F_F_F(int octaves, float x, float y, float z) {
    const NoiseSettings* s = GetNoiseSettings();
    return s ? Fractal3D(*s, octaves, x, y, z) : 0.0f;
}

} // namespace QEL
