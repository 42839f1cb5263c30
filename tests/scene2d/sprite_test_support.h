#pragma once
// Sprites and images over the recording renderer: a 100 x 100 virtual screen on a 100 x 100
// device (one unit a pixel, display stretch 1), the default shaders made by the renderer, and
// everything the test made deleted again.

#include "core/display_mapping.h"
#include "core/frame_timing.h"
#include "renderer/shader.h"
#include "scene2d/image.h"
#include "scene2d/sprite.h"
#include "scene2d/sprite_manager.h"
#include "scene2d/sprite_table.h"
#include "support/captured_reports.h"
#include "support/child_process.h"
#include "support/recording_renderer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace QELTest {

// Runs a system tool (ImageMagick and the like) to its end; true when it exited with 0.
inline bool RunTool(const std::vector<std::string>& words) {
    ChildProcess child(words, {}, "/dev/null");
    int status = -1;
    return child.Started() && child.WaitExit(60000, status) && status == 0;
}

// A new image in the table under the ID, made from RGBA pixels.
inline QEL::cImage* MakeImage(std::uint32_t id, std::uint32_t width, std::uint32_t height,
                              std::uint32_t rgba = 0xFFFFFFFFu) {
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = static_cast<std::uint8_t>(rgba >> 24);
        pixels[i + 1] = static_cast<std::uint8_t>(rgba >> 16);
        pixels[i + 2] = static_cast<std::uint8_t>(rgba >> 8);
        pixels[i + 3] = static_cast<std::uint8_t>(rgba);
    }
    auto* image = new QEL::cImage();
    image->id = id;
    QEL::ImageTable().Insert(image, id);
    image->LoadFromData(width, height, pixels.data(), 0);
    return image;
}

// An image's pixels read back from its texture, as (red, green, blue, alpha).
using Pixel = std::array<int, 4>;
inline std::vector<Pixel> ImagePixels(const QEL::cImage& image) {
    std::uint8_t* raw = nullptr;
    std::int32_t bytes = image.GetRawData(&raw);
    std::vector<Pixel> out;
    for (std::int32_t i = 0; i + 3 < bytes; i += 4)
        out.push_back({raw[i], raw[i + 1], raw[i + 2], raw[i + 3]});
    delete[] raw;
    return out;
}

class SpriteTest : public testing::Test {
protected:
    void SetUp() override {
        QEL::SetActiveRenderer(&renderer_);
        QEL::InitDefaultShaders();
        QEL::DisplayMapping& d = QEL::GetDisplayMapping();
        d.hasRenderer = true;
        d.deviceWidth = 100;
        d.deviceHeight = 100;
        QEL::SetVirtualResolution(100, 100);
        QEL::ResetSpriteCloneWarning();
    }
    void TearDown() override {
        QEL::DeleteAllSprites();
        QEL::SpriteManager().Clear();
        QEL::DeleteAllImages();
        QEL::DeleteSpriteVertexObject();
        QEL::DestroyDefaultShaders();
        QEL::SetActiveRenderer(nullptr);
        QEL::GetDisplayMapping() = QEL::DisplayMapping();
        QEL::GetFrameTiming().spritePixelsDrawn = 0;
    }

    static const QEL::DefaultShaders& Shaders() { return QEL::GetDefaultShaders(); }

    CapturedReports reports_;
    RecordingRenderer renderer_;
};

} // namespace QELTest
