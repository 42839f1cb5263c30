#pragma once
// The one sky box: an inside-out sphere around the current camera drawn with the engine's sky
// shaders (a gradient from the horizon to the sky, optionally with a sun disc and halo in the sun's
// direction). The object manager draws it between the opaque and the transparent objects.

#include "foundation/maths.h"

#include <cstdint>
#include <memory>

namespace QEL {

class cImage;
class cObject3D;
class cShader;

class cSkyBox {
public:
    explicit cSkyBox(int visible);
    cSkyBox(const cSkyBox&) = delete;
    cSkyBox& operator=(const cSkyBox&) = delete;
    ~cSkyBox();

    void SetDefaults();
    void SetVisible(int flag);
    void SetSkyColor(float r, float g, float b);
    void SetHorizonColor(float r, float g, float b);
    void SetSunColor(float r, float g, float b);
    void SetSunSize(float sun, float halo);
    void SetHorizonSize(float size, float height);
    void SetSunVisible(int flag);
    void Draw();

    static constexpr std::uint32_t kSunShown = 0x1;
    static constexpr std::uint32_t kVisible = 0x2;

    std::unique_ptr<cObject3D> object;
    cShader* skyShader = nullptr;
    cShader* sunShader = nullptr;
    Vec3 skyColor, horizonColor, sunColor;
    float sunSize = 5.0f, haloSize = 50.0f;
    float horizonSize = 4.0f, horizonHeight = 0.0f;
    std::uint32_t flags = 0;

private:
    // Sets the constant on both shaders (either may be null).
    void SetOnBoth(const char* name, float x, float y, float z);
};

// The sky box, null until a sky box command made it.
cSkyBox* ActiveSkyBox();
// The shared gradient image (null before the first sky box).
cImage* SkyGradientImage();
// The gradient's pixels: 256 x 256 RGBA, white and opaque at the centre falling to 0 at 127 pixels.
void FillSkyGradient(std::uint8_t* rgba);

// Master reset: defaults and hidden when the sky box exists.
void ResetSkyBox();
// Shutdown: the sky box and its image, before the renderer goes.
void DeleteSkyBox();

} // namespace QEL
