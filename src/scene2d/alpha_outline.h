#pragma once
// The convex outline of the solid cells of a grid (an image rectangle's alpha), cut to a point
// limit (the 2D physics' polygon point limit): sprite polygon shapes follow it. Points are pixel
// columns and rows of the rectangle, turning with a positive cross product in its y-down frame.
// Main thread.

#include "scene2d/image.h"

#include <cstdint>
#include <vector>

namespace QEL {

// Empty when no byte is solid or the grid is empty; one or two points when the solid cells lie on
// one line.
std::vector<ImageOutlinePoint> BuildAlphaOutline(int width, int height, const std::uint8_t* solid,
                                                 std::int32_t pointLimit);

} // namespace QEL
