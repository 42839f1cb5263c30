// The sun, ambient, fog and point-light commands.
#include "scene3d/lights.h"

#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "foundation/id_table.h"
#include "renderer/shader.h"
#include "scene3d/object3d.h"
#include "scene3d/point_light.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

namespace QEL {
namespace {

// The squared components sum to about 1, so this default is already unit length, like every
// direction SETSUNDIRECTION stores.
const Vec3 kDefaultSunDirection(-0.3714f, -0.7428f, 0.5571f);

// The defaulted == compares all three channels, which is what IsFogSunColorSameAsFogColor relies
// on.
struct ColorInts {
    int red = 0, green = 0, blue = 0;
    bool operator==(const ColorInts&) const = default;
};

// The script-side copy of the lighting values; ResetState restores every field by assigning a
// fresh default.
struct LightState {
    Vec3 sunDirection = kDefaultSunDirection;
    Vec3 sunColor = Vec3(1.0f, 1.0f, 1.0f);
    Vec3 ambient = Vec3(0.3f, 0.3f, 0.3f);
    int fogMode = 0;
    // The fog colours as given: comparing the integers rather than a packed word, whose masks
    // would make out-of-range colours compare equal.
    ColorInts fogColor;
    ColorInts fogSunColor;
    // Stays 0 until SETFOGSUNCOLOR runs, and goes back to 0 on every reset.
    int fogSunColorSet = 0;
    // With these defaults the fog factor is -4 / 650, the same value ApplyFogRange falls back to.
    float fogMin = 50.0f, fogMax = 700.0f;
};

LightState g_state;

// Built on the first call, so any command can use the table before start-up code runs.
IdTable<PointLight>& PointLightIds() {
    static IdTable<PointLight> table(256);
    return table;
}

// Every command that changes the fog mode or a fog colour calls this, because these settings
// choose the shader variant.
void SyncLightingSettings() {
    ShaderLightingSettings& s = GetShaderLightingSettings();
    s.fogMode = g_state.fogMode;
    s.fogSunSameAsFogColor = IsFogSunColorSameAsFogColor();
}

// Example: min 50 and max 700 give -4 / 650, about -0.00615. With equal bounds the division gives
// an infinity, so the previous second component is kept if it is finite, then -4 / 650 if no
// values are stored, then 0.
void ApplyFogRange() {
    const float y = -4.0f / (g_state.fogMax - g_state.fogMin);
    // Equal or non-finite bounds would put an infinity or NaN into every fogged pixel: the last
    // finite factor stays.
    const float* current = ShaderGlobals().fogRange.GetValues();
    const float keep =
        (current && ShaderGlobals().fogRange.GetFloatCount() >= 2) ? current[1] : -4.0f / 650.0f;
    ShaderGlobals().fogRange.SetVector2(g_state.fogMin,
                                        std::isfinite(y) ? y : (std::isfinite(keep) ? keep : 0.0f));
}

// While the sun is inactive the light colour constant is written as black; the sun colour itself
// stays in g_state.
void ApplySunAndAmbient() {
    GlobalShaderConstants& g = ShaderGlobals();
    g.lightDir.SetVector3(g_state.sunDirection.x, g_state.sunDirection.y, g_state.sunDirection.z);
    if (GetSunActive())
        g.lightColor.SetVector3(g_state.sunColor.x, g_state.sunColor.y, g_state.sunColor.z);
    else
        g.lightColor.SetVector3(0.0f, 0.0f, 0.0f);
    g.lightAmbient.SetVector3(g_state.ambient.x, g_state.ambient.y, g_state.ambient.z);
}

// The sun is switched on before ApplySunAndAmbient so the restored sun colour reaches the
// constant.
void ResetState() {
    g_state = LightState();
    SetSunActive(1);
    ApplySunAndAmbient();
    ApplyFogRange();
    SyncLightingSettings();
}

// Reports a missing ID and returns null; each caller checks for null before touching the light.
PointLight* LightFor(int id, const char* prefix) {
    PointLight* light = PointLightIds().Find(static_cast<std::uint32_t>(id));
    if (!light) {
        const std::string message =
            prefix + std::to_string(static_cast<std::uint32_t>(id)) + " - light does not exist";
        ReportError(message.c_str());
    }
    return light;
}

// No clamping: 255 maps to 1.0 and 300 to about 1.18.
Vec3 ColorOf(int red, int green, int blue) {
    return Vec3(static_cast<float>(red) / 255.0f, static_cast<float>(green) / 255.0f,
                static_cast<float>(blue) / 255.0f);
}

} // namespace

// Fog colours 1 and 2 are set only here and in the fog commands; ResetState leaves them alone.
void LightsStartUp() {
    ResetState();
    ShaderGlobals().fogColor1.SetVector3(0.63f, 0.72f, 0.82f);
    ShaderGlobals().fogColor2.SetVector3(1.0f, 0.9f, 0.7f);
}

// The point lights are deleted before the state is reset. The fog colour integers then match the
// constant written below, so later same-colour comparisons see it.
void ResetLights() {
    DeleteAllPointLights();
    ResetState();
    g_state.fogColor = ColorInts{161, 186, 209};
    ShaderGlobals().fogColor1.SetVector3(161.0f / 255.0f, 186.0f / 255.0f, 209.0f / 255.0f);
}

const Vec3& GetSunDirection() {
    return g_state.sunDirection;
}

int GetFogMode() {
    return g_state.fogMode;
}

int IsFogSunColorSameAsFogColor() {
    return (!g_state.fogSunColorSet || g_state.fogSunColor == g_state.fogColor) ? 1 : 0;
}

// The ID table and the walk list are emptied together so neither keeps pointers the other has
// dropped.
void DeleteAllPointLights() {
    PointLightIds().DestroyWithItems();
    PointLightTable().clear();
}

// ---- point lights ----

void CREATEPOINTLIGHT_0_L_F_F_F_F_L_L_L(int id, float x, float y, float z, float radius, int red, int green,
                                        int blue) {
    // The cast wraps negative IDs, so -1 becomes 4294967295 rather than being caught by the zero
    // check.
    const std::uint32_t key = static_cast<std::uint32_t>(id);
    if (key == 0) {
        ReportError("Failed to create point light 0, ID must be greater than 0");
        return;
    }
    if (PointLightIds().Find(key)) {
        const std::string message =
            "Failed to create point light " + std::to_string(key) + " - ID already exists";
        ReportError(message.c_str());
        return;
    }
    // The light stays in the unique_ptr until the walk list has it; the ID table then holds it,
    // and DELETEPOINTLIGHT deletes it after Erase.
    auto light = std::make_unique<PointLight>();
    light->position = Vec3(x, y, z);
    light->radius = radius;
    const Vec3 colour = ColorOf(red, green, blue);
    light->red = colour.x;
    light->green = colour.y;
    light->blue = colour.z;
    light->mode = 0;
    PointLightTable().push_back(light.get());
    PointLightIds().Insert(light.release(), key);
}

void DELETEPOINTLIGHT_0_L(int id) {
    // Erase gives back the light it removed, or null for an unknown ID, which is silently ignored.
    PointLight* light = PointLightIds().Erase(static_cast<std::uint32_t>(id));
    if (!light) return;
    auto& walk = PointLightTable();
    // The light is removed from the walk list before it is deleted.
    walk.erase(std::remove(walk.begin(), walk.end(), light), walk.end());
    delete light;
}

void CLEARPOINTLIGHTS_0_0() {
    DeleteAllPointLights();
}

int GETPOINTLIGHTEXISTS_L_L(int id) {
    return PointLightIds().Find(static_cast<std::uint32_t>(id)) ? 1 : 0;
}

void SETPOINTLIGHTPOSITION_0_L_F_F_F(int id, float x, float y, float z) {
    if (PointLight* light = LightFor(id, "Failed to set position for point light "))
        light->position = Vec3(x, y, z);
}

void SETPOINTLIGHTCOLOR_0_L_L_L_L(int id, int red, int green, int blue) {
    PointLight* light = LightFor(id, "Failed to set color for point light ");
    if (!light) return;
    const Vec3 colour = ColorOf(red, green, blue);
    light->red = colour.x;
    light->green = colour.y;
    light->blue = colour.z;
}

void SETPOINTLIGHTRADIUS_0_L_F(int id, float radius) {
    if (PointLight* light = LightFor(id, "Failed to set radius for point light ")) light->radius = radius;
}

void SETPOINTLIGHTMODE_0_L_L(int id, int mode) {
    if (PointLight* light = LightFor(id, "Failed to set mode for point light ")) light->mode = mode;
}

// ---- sun and ambient ----

void SETSUNACTIVE_0_L(int flag) {
    // The flag becomes 0 or 1, and the constants are reapplied so the light colour turns black or
    // back to the sun colour.
    SetSunActive(flag != 0 ? 1 : 0);
    ApplySunAndAmbient();
}

void SETSUNCOLOR_0_L_L_L(int red, int green, int blue) {
    g_state.sunColor = ColorOf(red, green, blue);
    // The constant follows even while the sun is off, as scripts expect.
    ShaderGlobals().lightColor.SetVector3(g_state.sunColor.x, g_state.sunColor.y, g_state.sunColor.z);
}

void SETSUNDIRECTION_0_F_F_F(float x, float y, float z) {
    Vec3 direction(x, y, z);
    direction.Normalize();
    g_state.sunDirection = direction;
    ShaderGlobals().lightDir.SetVector3(direction.x, direction.y, direction.z);
}

// Ambient always reaches its constant, whatever the sun's state.
void SETAMBIENTCOLOR_0_L_L_L(int red, int green, int blue) {
    g_state.ambient = ColorOf(red, green, blue);
    ShaderGlobals().lightAmbient.SetVector3(g_state.ambient.x, g_state.ambient.y, g_state.ambient.z);
}

// ---- fog ----

void SETFOGMODE_0_L(int mode) {
    // Any mode other than 1 is stored as 0.
    g_state.fogMode = mode == 1 ? 1 : 0;
    SyncLightingSettings();
}

int GETFOGMODE_L_0() {
    return g_state.fogMode;
}

void SETFOGCOLOR_0_L_L_L(int red, int green, int blue) {
    // The raw integers are kept for IsFogSunColorSameAsFogColor, which compares them.
    g_state.fogColor = ColorInts{red, green, blue};
    const Vec3 colour = ColorOf(red, green, blue);
    ShaderGlobals().fogColor1.SetVector3(colour.x, colour.y, colour.z);
    SyncLightingSettings();
}

void SETFOGSUNCOLOR_0_L_L_L(int red, int green, int blue) {
    // After this the same-colour flag depends only on comparing the two colours.
    g_state.fogSunColorSet = 1;
    g_state.fogSunColor = ColorInts{red, green, blue};
    const Vec3 colour = ColorOf(red, green, blue);
    ShaderGlobals().fogColor2.SetVector3(colour.x, colour.y, colour.z);
    SyncLightingSettings();
}

// The bounds are stored in the order given; reversed bounds give a positive factor, and equal
// bounds are handled in ApplyFogRange.
void SETFOGRANGE_0_F_F(float minimum, float maximum) {
    g_state.fogMin = minimum;
    g_state.fogMax = maximum;
    ApplyFogRange();
}

} // namespace QEL
