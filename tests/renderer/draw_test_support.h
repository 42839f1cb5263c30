#pragma once
// Pieces the draw tests of both back ends share: the sprite vertex, an image as a texture stage
// and reading the window's pixels back.

#include "renderer/render_reference.h"
#include "renderer/renderer.h"
#include "renderer/shader_constant.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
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

// Fills `quad` with the whole window as one strip in clip space, in one vertex colour.
inline QEL::RendererResult SetWindowQuad(QEL::Renderer* renderer, QEL::VertexHandle quad, float r, float g,
                                         float b, float a) {
    const SpriteVertex vertices[4] = {{-1, 1, 0, r, g, b, a, 0, 0},
                                      {-1, -1, 0, r, g, b, a, 0, 1},
                                      {1, 1, 0, r, g, b, a, 1, 0},
                                      {1, -1, 0, r, g, b, a, 1, 1}};
    return renderer->SetVertices(quad, vertices, 4);
}

// A reference image as an RGBA texture; the handle joins `images` for the fixture to delete.
inline QEL::ImageHandle UploadImage(QEL::Renderer* renderer, const RgbaImage& source, std::uint32_t flags,
                                    std::vector<QEL::ImageHandle>& images) {
    QEL::ImageHandle image = nullptr;
    EXPECT_EQ(renderer->CreateImage2D(QEL::kImageFormatRGBA8, source.width, source.height,
                                      source.pixels.data(), flags, &image),
              0);
    images.push_back(image);
    return image;
}

// Compares a frame with a reference frame; a frame off by too much is written as `prefix` + name.
inline void ExpectFrameMatchesReference(const std::vector<std::uint8_t>& actual, int width, int height,
                                        const char* name, int tolerance, size_t allowed,
                                        const std::string& prefix) {
    RgbaImage expected;
    ASSERT_TRUE(ReadPam(ReferencePath(name), expected)) << name;
    size_t differences = CountDifferences(actual, expected.pixels, tolerance);
    EXPECT_LE(differences, allowed) << name;
    if (differences > allowed) WritePam(prefix + name, RgbaImage{width, height, actual});
}

} // namespace QELTest
