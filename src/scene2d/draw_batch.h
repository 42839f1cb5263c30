#pragma once
// Immediate 2D drawing: DRAWLINE, DRAWBOX and DRAWELLIPSE queue coloured line segments in one
// batch that the front 2D pass draws with a single draw call (earlier when the render target
// changes or a grab needs it). Shapes are snapped to the pixels of the current target. Colours are
// words with red in the low byte and alpha in the high one. Main thread.

#include <cstdint>

namespace QEL {

// Start-up, after the renderer exists; without it the batch is never made and shapes are dropped.
void DrawBatchStartUp();
// Shutdown: releases the renderer objects.
void DrawBatchCleanUp();
// Draws the queued segments into the current target and empties the batch.
void DrawBatchFlush();
// Drops the queued segments undrawn (the screen is being cleared).
void DrawBatchDiscard();

// Queues one segment in virtual units; a segment shorter than a window pixel's diagonal becomes
// a one-pixel horizontal one.
void DrawBatchAppend(float x1, float y1, float x2, float y2, std::uint32_t colour1, std::uint32_t colour2);
// The shapes, in virtual units.
void DrawBatchLine(float x1, float y1, float x2, float y2, std::uint32_t colour1, std::uint32_t colour2);
void DrawBatchBox(float x1, float y1, float x2, float y2, std::uint32_t topLeft, std::uint32_t topRight,
                  std::uint32_t bottomLeft, std::uint32_t bottomRight, bool filled);
void DrawBatchEllipse(float x, float y, float radiusX, float radiusY, std::uint32_t top, std::uint32_t bottom,
                      bool filled);

// The queued vertices: 7 floats each (x, y, z, red, green, blue, alpha).
const float* DrawBatchVertices();
std::uint32_t DrawBatchVertexCount();
// Segments one frame may queue before the rest are dropped (with one warning).
inline constexpr std::uint32_t kDrawBatchMaxSegments = 2000000;

} // namespace QEL
