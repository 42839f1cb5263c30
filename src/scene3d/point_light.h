#pragma once
// The point lights that meshes gather when they draw. The lights' commands and start-up values
// belong to the lights family; this is the record and the table it fills.

#include "foundation/maths.h"

#include <cstdint>
#include <vector>

namespace QEL {

struct PointLight {
    Vec3 position;
    float radius = 0.0f;
    float red = 1.0f, green = 1.0f, blue = 1.0f;
    std::int32_t mode = 0; // 0 per vertex, above 0 per pixel
};

// Every point light in iteration order; not owned.
std::vector<PointLight*>& PointLightTable();

} // namespace QEL
