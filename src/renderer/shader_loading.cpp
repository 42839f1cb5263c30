/*
 * Shared shader-loading helpers: a SPIR-V test on a text's first word, removal of GLSL ES
 * precision words, a column-order 4 x 4 product, a mat4 test and the active camera's constants by
 * slot.
 */
#include "renderer/shader_loading.h"

#include <cstring>

namespace QEL {

bool StartsWithSpirvMagic(const char* text) {
    // The strlen test makes sure four bytes exist before the terminator; memcpy reads them as one
    // word in host byte order.
    if (!text || std::strlen(text) < 4) return false;
    std::uint32_t word;
    std::memcpy(&word, text, 4);
    return word == 0x07230203u;
}

void RemovePrecisionWords(std::string& text) {
    for (const char* what : {"mediump ", "highp ", "lowp ", "precision float;"}) {
        size_t length = std::strlen(what);
        // The search resumes where the erase happened, so repeats are caught, and the words go
        // first, so "precision mediump float;" becomes "precision float;" and then vanishes.
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at))
            text.erase(at, length);
    }
}

void MultiplyMat4(const float* a, const float* b, float* out) {
    for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            // Element (row, col) sits at col * 4 + row; out must not overlap a or b, since it is
            // written while they are still read.
            for (int k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[col * 4 + k];
            out[col * 4 + row] = sum;
        }
    }
}

bool IsMat4Constant(const QELShaderConstantValue* constant) {
    return constant && constant->GetType() == kConstantMat4 && constant->GetAllocatedFloats() >= 16;
}

void GetCameraSlotConstants(CameraSlotConstant out[kCameraSlotCount]) {
    const CameraShaderConstants& camera = GetActiveCameraShaderConstants();
    out[0] = {kSlotView, camera.view};
    out[1] = {kSlotProj, camera.proj};
    out[2] = {kSlotViewProj, camera.viewProj};
    out[3] = {kSlotCameraPos, camera.position};
}

} // namespace QEL
