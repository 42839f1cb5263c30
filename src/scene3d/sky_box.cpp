// The sky box and its commands.
#include "scene3d/sky_box.h"

#include "commands/command_handlers.h"
#include "renderer/shader.h"
#include "scene2d/image.h"
#include "scene3d/camera.h"
#include "scene3d/lights.h"
#include "scene3d/object3d.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace QEL {
namespace {

// The one sky box, created on first use by SkyBoxFor and destroyed by DeleteSkyBox; while it
// exists the object manager's drawSkyBox hook points at DrawActiveSkyBox.
std::unique_ptr<cSkyBox> g_skyBox;
// The sky box's own image: not in the script's image table, so no script can delete it.
std::unique_ptr<cImage> g_gradient;

// The function installed as the object manager's drawSkyBox hook; the null check makes a call
// after the sky box is gone do nothing.
void DrawActiveSkyBox() {
    if (g_skyBox) g_skyBox->Draw();
}

// The sky box, made by the first command (visible only when that command is SETSKYBOXVISIBLE).
cSkyBox& SkyBoxFor(int visible) {
    // Only the first call creates the sky box and installs the draw hook; later calls ignore
    // visible, so only the creating command decides whether the box starts visible.
    if (!g_skyBox) {
        g_skyBox = std::make_unique<cSkyBox>(visible);
        ObjectManager().drawSkyBox = DrawActiveSkyBox;
    }
    return *g_skyBox;
}

// Maps a 0..255 byte to 0..1 (255 gives 1.0, 128 about 0.502); nothing is clamped, so values
// outside 0..255 pass through out of range.
float Channel(int value) {
    return static_cast<float>(value) / 255.0f;
}

} // namespace

// Each pixel's distance from (127, 127) is scaled and clamped to 255, and all four channels, alpha
// included, get 255 minus it. For example, the centre gives 255, (127, 0) gives 127 × 2.0078125 ≈
// 254.99, rounded to 255, giving 0, and a corner at about 180 clamps to 0.
void FillSkyGradient(std::uint8_t* rgba) {
    for (int i = 0; i < 256; ++i) {
        for (int j = 0; j < 256; ++j) {
            const float di = static_cast<float>(i - 127), dj = static_cast<float>(j - 127);
            const float c = std::sqrt(di * di + dj * dj) * 2.0078125f;
            const int e = static_cast<int>(std::nearbyint(std::min(c, 255.0f)));
            std::uint8_t* p = rgba + (i * 256 + j) * 4;
            std::fill(p, p + 4, static_cast<std::uint8_t>(255 - e));
        }
    }
}

cSkyBox::cSkyBox(int visible) {
    // The gradient is built once and shared by any later sky box; only DeleteSkyBox releases it.
    if (!g_gradient) {
        std::vector<std::uint8_t> pixels(256 * 256 * 4);
        FillSkyGradient(pixels.data());
        g_gradient = std::make_unique<cImage>();
        g_gradient->LoadFromData(256, 256, pixels.data(), 0);
    }
    flags = visible ? kVisible : 0;
    object = std::make_unique<cObject3D>();
    object->CreateSphere(1.0f, 50, 50);
    // The negative scale turns the unit sphere inside out, so its faces are seen from the camera
    // inside it; Draw replaces this scale every frame.
    object->SetScale(-4000.0f, -4000.0f, -4000.0f);
    object->SetLightMode(0);
    object->SetCollisionMode(0);
    object->SetImage(g_gradient.get(), 0);
    object->SetScreenCulling(0);
    RenderState& state = object->renderState;
    // Less-or-equal depth test with depth writes off and the full 0..1 range: the sphere tests
    // against what is already drawn but leaves the depth buffer as it was for the objects drawn
    // after it.
    state.flags = (state.flags & ~kRenderDepthFuncMask) | (kDepthLessEqual << kRenderDepthFuncShift);
    state.flags &= ~kRenderDepthWrite;
    state.depthNear = 0.0f;
    state.depthFar = 1.0f;
    object->objectFlags &= ~kObjectReceiveShadow;
    // With no renderer both shaders stay null; SetOnBoth and SetSunColor check for that.
    if (Renderer* renderer = ActiveRenderer()) {
        skyShader = renderer->CreateSkyBoxShader();
        sunShader = renderer->CreateSkyBoxSunShader();
    }
    // The sun shader comes first, matching the SetSunVisible(1) that SetDefaults makes.
    object->SetShader(sunShader);
    // SetDefaults pushes every constant to the shaders created just above.
    SetDefaults();
}

cSkyBox::~cSkyBox() {
    // The sphere's meshes hold references to the shaders: they go first.
    object.reset();
    delete skyShader;
    delete sunShader;
}

void cSkyBox::SetOnBoth(const char* name, float x, float y, float z) {
    if (skyShader) skyShader->SetConstantByName(name, x, y, z, 0.0f);
    if (sunShader) sunShader->SetConstantByName(name, x, y, z, 0.0f);
}

void cSkyBox::SetDefaults() {
    SetSkyColor(0.63f, 0.72f, 0.82f);
    SetHorizonColor(1.0f, 1.0f, 1.0f);
    SetSunColor(1.0f, 0.9f, 0.7f);
    SetSunSize(5.0f, 50.0f);
    SetHorizonSize(4.0f, 0.0f);
    SetSunVisible(1);
}

void cSkyBox::SetVisible(int flag) {
    if (flag)
        flags |= kVisible;
    else
        flags &= ~kVisible;
}

void cSkyBox::SetSkyColor(float r, float g, float b) {
    skyColor = Vec3(r, g, b);
    SetOnBoth("skyColor", r, g, b);
}

void cSkyBox::SetHorizonColor(float r, float g, float b) {
    horizonColor = Vec3(r, g, b);
    SetOnBoth("horizonColor", r, g, b);
}

void cSkyBox::SetSunColor(float r, float g, float b) {
    sunColor = Vec3(r, g, b);
    if (sunShader) sunShader->SetConstantByName("sunColor", r, g, b, 0.0f);
}

// Both sizes are clamped to 1..100 and sent as 200 / (2 × size): the defaults 5 and 50 give 20 and
// 2, and a size of 0 becomes 1, giving 100.
void cSkyBox::SetSunSize(float sun, float halo) {
    sunSize = std::max(std::min(sun, 100.0f), 1.0f);
    haloSize = std::max(std::min(halo, 100.0f), 1.0f);
    SetOnBoth("sunSize", 200.0f / (2.0f * sunSize), 200.0f / (2.0f * haloSize), 0.0f);
}

void cSkyBox::SetHorizonSize(float size, float height) {
    // The 0.1 floor keeps the division finite: size 4 sends -6, size 0 sends -240.
    horizonSize = std::max(size, 0.1f);
    horizonHeight = height;
    SetOnBoth("horizonSize", -24.0f / horizonSize, 0.0f, 0.0f);
    SetOnBoth("horizonHeight", horizonHeight, 0.0f, 0.0f);
}

void cSkyBox::SetSunVisible(int flag) {
    // Sun visibility chooses the sphere's shader; sunColor goes only to the sun shader, and the
    // shared constants go to both, so switching back loses nothing.
    if (flag) {
        flags |= kSunShown;
        object->SetShader(sunShader);
    } else {
        flags &= ~kSunShown;
        object->SetShader(skyShader);
    }
}

void cSkyBox::Draw() {
    cCamera* camera = GetCurrentCamera();
    // Nothing is drawn when the box is hidden or there is no current camera.
    if (!(flags & kVisible) || !camera) return;
    // The sphere follows the camera at -1.9 × the far range; with a far range of 1000 the scale is
    // -1900, and objectScale receives -1/1900.
    const float s = camera->GetFarRange() * -1.9f;
    object->SetScale(s, s, s);
    SetOnBoth("objectScale", 1.0f / s, 0.0f, 0.0f);
    const Vec3& p = camera->GetWorldPosition();
    object->SetPosition(p.x, p.y, p.z);
    // With the sun shown, the sphere is turned toward the sun: pitch comes from the horizontal
    // length and y, and yaw from x and z. Without the sun it keeps no rotation.
    if (flags & kSunShown) {
        const Vec3& d = GetSunDirection();
        const float pitch = ATANFULL_F_F_F(std::sqrt(d.z * d.z + d.x * d.x), d.y);
        const float yaw = ATANFULL_F_F_F(d.x, d.z);
        object->SetRotation(Quat::FromEuler(pitch, -yaw, 0.0f));
    } else {
        object->SetRotation(Quat());
    }
    object->Draw();
}

cSkyBox* ActiveSkyBox() {
    return g_skyBox.get();
}

cImage* SkyGradientImage() {
    return g_gradient.get();
}

// Keeps the object and shaders, restoring defaults and hiding the box; creates nothing when there
// is no sky box.
void ResetSkyBox() {
    if (!g_skyBox) return;
    g_skyBox->SetDefaults();
    g_skyBox->SetVisible(0);
}

void DeleteSkyBox() {
    // The hook was installed only when a sky box was made, so it is cleared only then; the
    // gradient goes too and is rebuilt by the next sky box.
    if (g_skyBox) ObjectManager().drawSkyBox = nullptr;
    g_skyBox.reset();
    g_gradient.reset();
}

// ---- commands ----

void SETSKYBOXVISIBLE_0_L(int flag) {
    // Creates the box visible, then applies flag, so a first call with 0 leaves it hidden.
    SkyBoxFor(1).SetVisible(flag);
}

void SETSKYBOXSKYCOLOR_0_L_L_L(int red, int green, int blue) {
    // These commands create a hidden box when none exists yet.
    SkyBoxFor(0).SetSkyColor(Channel(red), Channel(green), Channel(blue));
}

void SETSKYBOXHORIZONCOLOR_0_L_L_L(int red, int green, int blue) {
    SkyBoxFor(0).SetHorizonColor(Channel(red), Channel(green), Channel(blue));
}

void SETSKYBOXSUNCOLOR_0_L_L_L(int red, int green, int blue) {
    SkyBoxFor(0).SetSunColor(Channel(red), Channel(green), Channel(blue));
}

void SETSKYBOXHORIZONSIZE_0_F_F(float size, float height) {
    SkyBoxFor(0).SetHorizonSize(size, height);
}

void SETSKYBOXSUNSIZE_0_F_F(float sun, float halo) {
    SkyBoxFor(0).SetSunSize(sun, halo);
}

void SETSKYBOXSUNVISIBLE_0_L(int flag) {
    SkyBoxFor(0).SetSunVisible(flag);
}

} // namespace QEL
