#pragma once
// The sun, the ambient colour, distance fog and the point lights' ID table. The values live in
// the global shader constants that generated lighting shaders read; this keeps the script-side
// state (and the lighting settings that choose shader variants) in step with them.

#include "foundation/maths.h"

namespace QEL {

// Start-up and master-reset values of the sun, ambient and fog, with their constants. Fog colour
// 1 differs: (0.63, 0.72, 0.82) at start-up, (161, 186, 209) / 255 after a reset, which also keeps
// fog colour 2. A reset also deletes every point light.
void LightsStartUp();
void ResetLights();

const Vec3& GetSunDirection();
int GetFogMode();
// 1 when the fog sun colour was not set since start-up or the last reset, or equals the fog colour.
int IsFogSunColorSameAsFogColor();

void DeleteAllPointLights();

} // namespace QEL
