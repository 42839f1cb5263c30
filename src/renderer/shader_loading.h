#pragma once
// Helpers both back ends' shader loading and constant binding share.

#include "renderer/shader.h"

#include <string>

namespace QEL {

// The first 32-bit word of a text is the SPIR-V magic number.
bool StartsWithSpirvMagic(const char* text);
// Removes every "mediump ", "highp ", "lowp " and "precision float;".
void RemovePrecisionWords(std::string& text);
// out = a x b, 4 x 4 in column order.
void MultiplyMat4(const float* a, const float* b, float* out);
bool IsMat4Constant(const QELShaderConstantValue* constant);

// The active camera's constants by built-in slot (view, projection, view-projection, position).
struct CameraSlotConstant {
    std::uint32_t slot;
    QELShaderConstantValue* constant;
};
inline constexpr int kCameraSlotCount = 4;
void GetCameraSlotConstants(CameraSlotConstant out[kCameraSlotCount]);

} // namespace QEL
