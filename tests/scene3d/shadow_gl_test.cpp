// Shadow mapping on both back ends under Xvfb: a box floating over a lit ground under a slanted
// sun, drawn in each shadow mode; ground points are checked against a ray cast along the sun.
#include "commands/command_handlers.h"
#include "foundation/maths.h"
#include "renderer/gl_test_support.h"
#include "renderer/render_test_support.h"
#include "scene2d/image.h"
#include "scene3d/camera.h"
#include "scene3d/lights.h"
#include "scene3d/object3d.h"
#include "scene3d/shadows.h"

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cmath>
#include <functional>
#include <string>

using namespace QELTest;
using namespace QEL;

namespace {

class ShadowRender : public RenderTest {};

cMesh* Box(cObject3D* owner, float x, float y, float z) {
    auto* mesh = new cMesh(owner);
    mesh->CreateBox(x, y, z);
    return mesh;
}

// A grey ground with a shadow-casting 2-unit box floating 3 units over its centre, seen by the
// current camera from above and in front; registered with the object manager while it lives.
struct BoxOverGround {
    explicit BoxOverGround(float aspect) {
        camera.SetAspect(aspect);
        camera.SetRange(1.0f, 100.0f);
        camera.SetPosition(0, 20, -14);
        camera.LookAt(0, 0, 0, 0);
        SetCurrentCamera(&camera);
        ground.AddMesh(Box(&ground, 30, 0.2f, 30));
        ground.SetPosition(0, -0.1f, 0);
        ground.SetColor(128, 128, 128, 255);
        box.AddMesh(Box(&box, 2, 2, 2));
        box.SetPosition(0, 3, 0);
        box.objectFlags |= kObjectCastShadow;
        ObjectManager().AddObject(&ground);
        ObjectManager().AddObject(&box);
    }
    ~BoxOverGround() {
        ObjectManager().RemoveObject(&ground);
        ObjectManager().RemoveObject(&box);
        SetCurrentCamera(nullptr);
    }
    BoxOverGround(const BoxOverGround&) = delete;
    BoxOverGround& operator=(const BoxOverGround&) = delete;

    cCamera camera;
    cObject3D ground;
    cObject3D box;
    float centre[3] = {0, 3, 0};
};

// Clip-space Y of the window's top row: the projection points Y down where the back end's clip
// space does (Vulkan), so the same matrix maps to rows the other way round.
float TopRowClipY() {
    return GetClipConventions().topLeftOrigin ? -1.0f : 1.0f;
}

// The window pixel of a world point through the camera's view-projection.
std::pair<int, int> Project(cCamera& camera, float x, float y, float z, int width, int height) {
    const float* m = camera.GetViewProjConstant()->GetValues();
    const float cx = m[0] * x + m[4] * y + m[8] * z + m[12];
    const float cy = m[1] * x + m[5] * y + m[9] * z + m[13];
    const float cw = m[3] * x + m[7] * y + m[11] * z + m[15];
    return {static_cast<int>((cx / cw * 0.5f + 0.5f) * width),
            static_cast<int>((0.5f - TopRowClipY() * cy / cw * 0.5f) * height)};
}

// The ground point (y = 0) seen at the centre of a window pixel.
std::pair<float, float> GroundAt(cCamera& camera, int px, int py, int width, int height) {
    const glm::mat4 inverse = glm::inverse(glm::make_mat4(camera.GetViewProjConstant()->GetValues()));
    const float nx = (float(px) + 0.5f) / float(width) * 2.0f - 1.0f;
    const float ny = TopRowClipY() * (1.0f - (float(py) + 0.5f) / float(height) * 2.0f);
    // Two depths inside the clip volume on either back end: a ray through the eye.
    glm::vec4 a = inverse * glm::vec4(nx, ny, 0.25f, 1.0f), b = inverse * glm::vec4(nx, ny, 0.75f, 1.0f);
    const glm::vec3 from = glm::vec3(a) / a.w, to = glm::vec3(b) / b.w;
    const float t = from.y / (from.y - to.y);
    return {from.x + (to.x - from.x) * t, from.z + (to.z - from.z) * t};
}

// True when the ray from the ground point towards the sun meets the box of half size h at c.
bool RayHitsBox(float gx, float gz, float lx, float ly, float lz, float c[3], float h) {
    float t0 = 0.0f, t1 = 1e9f;
    const float origin[3] = {gx, 0.0f, gz};
    const float dir[3] = {-lx, -ly, -lz};
    for (int a = 0; a < 3; ++a) {
        if (std::fabs(dir[a]) < 1e-9f) {
            if (std::fabs(origin[a] - c[a]) > h) return false;
            continue;
        }
        float ta = (c[a] - h - origin[a]) / dir[a], tb = (c[a] + h - origin[a]) / dir[a];
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
    }
    return t0 <= t1;
}

// The shadow pass in this mode, then the objects drawn on a cleared window.
void DrawShadowedFrame(Renderer* renderer, int mode) {
    SETSHADOWMAPPINGMODE_0_L(mode);
    RefreshCurrentCameraConstants();
    RenderShadowPass();
    renderer->ClearRenderTarget(0, 0, 0, 1);
    renderer->ClearDepthBuffer();
    RefreshCurrentCameraConstants();
    ObjectManager().DrawAll();
}

void CheckGroundShadows(Renderer* renderer, int width, int height,
                        const std::function<std::vector<std::uint8_t>()>& screenPixels) {
    ResetGlobalShaderConstants(renderer->topLeftOrigin, width, height);
    LightsStartUp();
    ResetShadows();
    SETSUNDIRECTION_0_F_F_F(1, -1, 0);
    const float l = 1.0f / std::sqrt(2.0f);

    BoxOverGround scene(float(width) / float(height));
    scene.box.SetColor(128, 128, 128, 255);
    cCamera& camera = scene.camera;
    float* centre = scene.centre;

    const double lit = 128.0 * (0.3 + l);
    const double dark = 128.0 * 0.3;
    for (int mode = 0; mode <= 3; ++mode) {
        SCOPED_TRACE(mode);
        DrawShadowedFrame(renderer, mode);
        const std::vector<std::uint8_t> screen = screenPixels();
        int checked = 0, shadowed = 0;
        // Ground points away from the shadow's edges, both sides.
        for (float sx : {-6.0f, -4.0f, 2.5f, 3.0f, 3.5f, 6.0f}) {
            for (float sz : {-4.0f, -0.5f, 0.0f, 0.5f, 4.0f}) {
                const auto [px, py] = Project(camera, sx, 0.0f, sz, width, height);
                ASSERT_TRUE(px >= 0 && px < width && py >= 0 && py < height) << sx << " " << sz;
                const auto [gx, gz] = GroundAt(camera, px, py, width, height);
                // Skip points the box hides from the camera, and the shadow's edges.
                if (RayHitsBox(gx, gz, gx, -20.0f, 14.0f + gz, centre, 1.0f)) continue;
                const bool hit = RayHitsBox(gx, gz, l, -l, 0.0f, centre, 1.0f);
                bool edge = false;
                for (auto [ox, oz] : {std::pair{0.3f, 0.0f}, {-0.3f, 0.0f}, {0.0f, 0.3f}, {0.0f, -0.3f}})
                    edge = edge || RayHitsBox(gx + ox, gz + oz, l, -l, 0.0f, centre, 1.0f) != hit;
                if (edge) continue;
                const double red = double(screen[(std::size_t(py) * width + px) * 4]);
                const double want = (mode > 0 && hit) ? dark : lit;
                EXPECT_NEAR(red, want, 3.0) << gx << " " << gz;
                ++checked;
                shadowed += hit ? 1 : 0;
            }
        }
        EXPECT_GT(checked, 20);
        EXPECT_GE(shadowed, 6);
        EXPECT_TRUE(Errors().empty()) << (Errors().empty() ? "" : Errors()[0]);
    }
    SETSHADOWMAPPINGMODE_0_L(0);
}

} // namespace

TEST_F(ShadowRender, GroundIsDarkWhereTheSunRayMeetsTheBoxInEveryMode) {
    ForEachBackend([&] { CheckGroundShadows(renderer_, kWidth, kHeight, [this] { return Screen(); }); });
}

// With a red per-pixel point light and blue fog on top of the sun's shadow, each channel of a
// ground pixel is the fog factor times the grey diffuse times its light: ambient, the sun where no
// ray meets the box (everywhere in mode 0), and (red only) the point light's attenuated share.
TEST_F(ShadowRender, PointLightAndFogAddToTheShadowedGroundInEveryMode) {
    ForEachBackend([&] {
        ResetGlobalShaderConstants(renderer_->topLeftOrigin, kWidth, kHeight);
        LightsStartUp();
        ResetShadows();
        SETSUNDIRECTION_0_F_F_F(1, -1, 0);
        const float l = 1.0f / std::sqrt(2.0f);
        CREATEPOINTLIGHT_0_L_F_F_F_F_L_L_L(1, -4, 2, -2, 7, 255, 0, 0);
        SETPOINTLIGHTMODE_0_L_L(1, 1);
        SETFOGMODE_0_L(1);
        SETFOGCOLOR_0_L_L_L(0, 0, 255);
        SETFOGRANGE_0_F_F(15, 45);

        BoxOverGround scene(1.0f);
        cCamera& camera = scene.camera;
        float* centre = scene.centre;

        // Every mode: each has its own shadow lookup beside the point light and fog.
        for (int mode = 0; mode <= 3; ++mode) {
            SCOPED_TRACE(mode);
            DrawShadowedFrame(renderer_, mode);
            EXPECT_TRUE(Errors().empty()) << (Errors().empty() ? "" : Errors()[0]);
            const std::vector<std::uint8_t> screen = Screen();
            int checked = 0;
            for (float sx : {-6.0f, -4.0f, -3.0f, 2.5f, 3.0f, 6.0f}) {
                for (float sz : {-4.0f, -2.0f, 0.0f, 4.0f}) {
                    // The exact ground point of the pixel that shows this place.
                    const auto [px, py] = Project(camera, sx, 0.0f, sz, kWidth, kHeight);
                    const auto [gx, gz] = GroundAt(camera, px, py, kWidth, kHeight);
                    if (RayHitsBox(gx, gz, gx, -20.0f, 14.0f + gz, centre, 1.0f))
                        continue; // hidden by the box
                    const bool shadowed = RayHitsBox(gx, gz, l, -l, 0.0f, centre, 1.0f);
                    const double sun = 0.3 + (mode > 0 && shadowed ? 0.0 : l);
                    const double dx = -4.0 - gx, dy = 2.0, dz = -2.0 - gz;
                    const double d2 = dx * dx + dy * dy + dz * dz;
                    const double atten = std::pow(std::max(0.0, 1.0 - d2 / 49.0), 4.0);
                    const double point = atten * std::max(0.0, dy / std::sqrt(d2));
                    const double ex = 0.0 - gx, ey = 20.0, ez = -14.0 - gz;
                    const double fog = std::exp(std::max(0.0, std::sqrt(ex * ex + ey * ey + ez * ez) - 15.0) *
                                                (-4.0 / 30.0));
                    const std::uint32_t pixel = PixelAt(screen, kWidth, px, py);
                    EXPECT_NEAR(double(pixel >> 24), fog * 128.0 * (sun + point), 3.0) << gx << " " << gz;
                    EXPECT_NEAR(double((pixel >> 16) & 0xFF), fog * 128.0 * sun, 3.0) << gx << " " << gz;
                    ++checked;
                }
            }
            EXPECT_GT(checked, 15);
        }
        SETSHADOWMAPPINGMODE_0_L(0);
        DeleteAllPointLights();
        LightsStartUp();
    });
}

// An object, its shadow and 3D particles whose image the renderer refuses (a render image never
// drawn into) are not drawn: under Vulkan such a draw would run with another draw's texture
// bindings or none, which the validation layer reports.
TEST_F(ShadowRender, ItemsWhoseImageIsRefusedAreNotDrawn) {
    ForEachBackend([&] {
        ResetGlobalShaderConstants(renderer_->topLeftOrigin, kWidth, kHeight);
        LightsStartUp();
        ResetShadows();
        CREATERENDERIMAGE_0_L_L_L_L_L(2, 64, 64, 0, 0);
        BoxOverGround scene(1.0f);
        scene.box.SetImage(ImageTable().Find(2), 0);
        scene.box.SetAlphaMask(1);
        CREATE3DPARTICLES_0_L_F_F_F(1, 0, 3, 0);
        SET3DPARTICLESIMAGE_0_L_L(1, 2);
        SET3DPARTICLESSIZE_0_L_F(1, 1);
        SET3DPARTICLESFREQUENCY_0_L_F(1, 100);
        UPDATE3DPARTICLES_0_L_F(1, 0.2f);

        DrawShadowedFrame(renderer_, 1);
        DRAW3DPARTICLES_0_L(1);
        renderer_->Swap();
        if (backend_ == RenderBackend::OpenGL2) {
            EXPECT_EQ(Errors(), std::vector<std::string>());
        } else {
            // The box's shadow, the box and the particles.
            EXPECT_EQ(Errors(), std::vector<std::string>(
                                    3, "Failed to use image 2 as a texture, it is not ready for reading"));
        }
        SETSHADOWMAPPINGMODE_0_L(0);
        DELETE3DPARTICLES_0_L(1);
        DeleteAllImages();
    });
}
