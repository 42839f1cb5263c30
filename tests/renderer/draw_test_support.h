#pragma once
// Pieces the draw tests of both back ends share: the sprite vertex, an image as a texture stage
// and reading the window's pixels back.

#include "renderer/renderer.h"
#include "renderer/shader_constant.h"

#include <cstdint>
#include <vector>

namespace QELTest {

struct SpriteVertex {
    float x, y, z;
    float r, g, b, a;
    float u, v;
};
static_assert(sizeof(SpriteVertex) == 36);

// An image as a texture stage: its texture and the whole-texture bounds.
class StageImage : public QEL::TextureSource {
public:
    explicit StageImage(QEL::ImageHandle texture) : texture_(texture) { bounds_.SetVector4(1, 1, 0, 0); }
    QEL::ImageHandle GetTexture() const override { return texture_; }
    QEL::QELShaderConstantValue* GetTextureBoundsConstant() override { return &bounds_; }

private:
    QEL::ImageHandle texture_;
    QEL::QELShaderConstantValue bounds_;
};

// The window's pixels through the renderer, top row first, RGBA (empty when reading failed).
inline std::vector<std::uint8_t> ReadScreenPixels(QEL::Renderer* renderer, int x, int y, int width,
                                                  int height) {
    std::uint8_t* pixels = nullptr;
    renderer->GetScreenPixels(&pixels, x, y, width, height);
    std::vector<std::uint8_t> out;
    if (pixels) out.assign(pixels, pixels + static_cast<size_t>(width) * height * 4);
    delete[] pixels;
    return out;
}

} // namespace QELTest
