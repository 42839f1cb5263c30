// The shadow pass: fits an orthographic or light-space perspective map (or four cascades) around
// the camera's view as the sun sees it, draws every caster twice (the first pass squeezes casters
// behind the box into the first hundredth of the depth range, since neither back end clamps
// depth), and publishes the matrices that lit, shadow-receiving shaders sample with.
#include "scene3d/shadows.h"

#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "renderer/shader.h"
#include "scene2d/frame_buffer.h"
#include "scene2d/image.h"
#include "scene3d/camera.h"
#include "scene3d/lights.h"
#include "scene3d/mesh.h"
#include "scene3d/object3d.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace QEL {
namespace {

// Yaw and pitch are worked out in degrees, so the ±90 straight-up case and the lightStep rounding
// below are in degrees too; atan results are multiplied by kDegrees before use.
constexpr float kPi = 3.14159265358979323846f;
constexpr float kDegrees = 180.0f / kPi;

// The engine-wide settings, read by the commands and the pass. From the code, mode 0 is off, 1 a
// fitted orthographic map, 2 the light-space perspective map (it falls back to 1 near the light
// direction) and 3 four cascades.
ShadowSettings g_settings;
// Casters draw with this state. DrawPasses changes its depth range and flags between the two
// passes, so the pass order matters.
RenderState g_shadowState;
// Slot 0 is used in every mode, and slots 1-3 are used only in mode 3. The frame buffers are
// cached per slot by FrameBufferFor and are freed before the images.
std::unique_ptr<cImage> g_images[4];
cFrameBuffer* g_frameBuffers[4] = {};

// Must run after every change to mode or smoothing, so the lit shaders see the same values the
// pass uses.
void SyncLightingSettings() {
    ShaderLightingSettings& s = GetShaderLightingSettings();
    s.shadowMappingMode = g_settings.mode;
    s.shadowSmoothing = g_settings.smoothing;
}

// A null renderer counts as not capable. Both depth textures and shadow mapping are needed.
bool ShadowCapable(const Renderer* renderer) {
    return renderer && renderer->depthTextures && renderer->shadowMapping;
}

// Snaps values to the texel or step grid, e.g. 2.5 gives 2 and 3.5 gives 4.
float Nearest(float v) {
    return std::nearbyint(v); // the default rounding mode: halves to even
}

// The image is stored even when texture creation fails, so the slot becomes non-null. Callers
// therefore test GetTexture again rather than the pointer.
bool MakeImage(int slot) {
    auto image = std::make_unique<cImage>();
    image->CreateRenderImage(static_cast<std::uint32_t>(g_settings.width),
                             static_cast<std::uint32_t>(g_settings.height), 1, false);
    image->SetMagFilter(1);
    image->SetMinFilter(1);
    const bool made = image->GetTexture() != nullptr;
    g_images[slot] = std::move(image);
    return made;
}

// Returns the cached buffer, or else reuses a frame buffer already bound to this depth image, or
// else builds one. A new buffer that does not list itself is deleted and null is returned. The
// cache is cleared only by FreeShadowTargets.
cFrameBuffer* FrameBufferFor(int slot) {
    if (g_frameBuffers[slot]) return g_frameBuffers[slot];
    cImage* depth = g_images[slot].get();
    cFrameBuffer* found = cFrameBuffer::Find(nullptr, depth, false);
    if (!found) {
        found = new cFrameBuffer(nullptr, false, depth, true, false);
        if (!found->IsListed()) {
            delete found;
            return nullptr;
        }
        if (Renderer* renderer = ActiveRenderer(); renderer && found->handle)
            renderer->MarkShadowFrameBuffer(found->handle);
    }
    g_frameBuffers[slot] = found;
    return found;
}

// The right-handed a x b.
Vec3 CrossOf(const Vec3& a, const Vec3& b) {
    // Used only to build the light basis of mode 2.
    return Vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// A NaN or infinite entry, as a degenerate box can give, rejects the whole matrix.
bool Finite(const Mat4& m) {
    for (float v : m.m)
        if (!std::isfinite(v)) return false;
    return true;
}

// One pass pair: Proj from the box and near/far pair, M = Proj x View into qel_ShadowProj, then
// the casters. False when the matrix is not finite (nothing drawn).
bool DepthPass(const Mat4& view, float left, float right, float bottom, float top, float nearZ, float farZ,
               Mat4& result) {
    // The matrix is published to shadowProj before DrawShadows, so every caster in this pass draws
    // with it. The result is written only when the matrix is finite.
    Mat4 m;
    m.MakeOrtho(left, right, bottom, top, nearZ, farZ);
    Mat4 v = view;
    v.PreMultiply(m);
    if (!Finite(v)) return false;
    result = v;
    ShaderGlobals().shadowProj.SetMatrix4(v.m);
    ObjectManager().DrawShadows();
    return true;
}

// Min and max start inverted at ±1e8, so the first corner sets both of them.
struct Box {
    Vec3 min = Vec3(1e8f, 1e8f, 1e8f);
    Vec3 max = Vec3(-1e8f, -1e8f, -1e8f);
};

// Takes the 8 corners of the camera frustum slice between nearZ and farZ into light space. With
// project set, TransformProject also divides by w, which mode 2 needs after its perspective warp.
Box LightBox(cCamera& camera, float nearZ, float farZ, const Mat4& view, bool project) {
    Vec3 corners[8];
    camera.GetFrustumCorners(nearZ, corners);
    camera.GetFrustumCorners(farZ, corners + 4);
    Box box;
    for (Vec3 c : corners) {
        if (project)
            c.TransformProject(view);
        else
            c.TransformPoint(view);
        box.min = Vec3(std::min(box.min.x, c.x), std::min(box.min.y, c.y), std::min(box.min.z, c.z));
        box.max = Vec3(std::max(box.max.x, c.x), std::max(box.max.y, c.y), std::max(box.max.z, c.z));
    }
    return box;
}

// Near/far for the squeezed first pass, for the full-range second pass, and for the single pass
// used when the back end clamps depth.
struct PassPairs {
    float firstNear, firstFar, secondNear, secondFar, clampNear, clampFar;
};

// Draws the casters once (with depth clamping) or twice; M of the last pass into result. False
// when a matrix was not finite.
bool DrawPasses(Renderer& renderer, const Mat4& view, float l, float r, float b, float t, const PassPairs& p,
                Mat4& result) {
    // Swapping bottom and top flips the vertical axis of the projection for back ends whose render
    // targets are stored upside down.
    if (renderer.flippedRenderTargets) std::swap(b, t);
    // With depth clamping, one pass is enough, because casters outside near/far clamp to the depth
    // limits instead of being clipped.
    if (renderer.depthClamp) {
        g_shadowState.flags |= kRenderDepthClamp;
        return DepthPass(view, l, r, b, t, p.clampNear, p.clampFar, result);
    }
    // The first pass writes into depth 0..0.01 only. The second pass restores 0..1, and its matrix
    // is the one left in result and in shadowProj.
    g_shadowState.depthNear = 0.0f;
    g_shadowState.depthFar = 0.01f;
    g_shadowState.flags |= kRenderDepthRange;
    const bool first = DepthPass(view, l, r, b, t, p.firstNear, p.firstFar, result);
    g_shadowState.depthFar = 1.0f;
    g_shadowState.flags &= ~kRenderDepthRange;
    // If the first pass fails, the second is skipped and false is returned.
    return first && DepthPass(view, l, r, b, t, p.secondNear, p.secondFar, result);
}

// The threshold for box extents, for the sine of the view/light angle and for the squared length
// of the sun direction.
constexpr float kDegenerate = 1e-6f;

// The fitted map of mode 1 and of each cascade. Centre and view carry over to the next cascade.
bool FittedMap(Renderer& renderer, cCamera& camera, const Quat& q, Vec3& centre, Mat4& view, float nearZ,
               float farZ, bool cascade, Mat4& result) {
    const Box box = LightBox(camera, nearZ, farZ, view, false);
    const float ex = box.max.x - box.min.x, ey = box.max.y - box.min.y;
    // The negated test also rejects NaN extents.
    if (!(ex > kDegenerate) || !(ey > kDegenerate)) return false;
    // Rounds the extent up to a power of 1.3, so the map size changes in steps as the camera
    // turns. For example, ex = 10 gives log ratio 8.78, which rounds up to 9, giving a size of
    // 1.3^9 ≈ 10.60.
    const float sizeX = std::pow(1.3f, std::ceil(std::log(ex) / std::log(1.3f)));
    const float sizeY = std::pow(1.3f, std::ceil(std::log(ey) / std::log(1.3f)));
    // World units per texel, e.g. 10.60 / 1024 ≈ 0.0104.
    const float tX = sizeX / static_cast<float>(g_settings.width);
    const float tY = sizeY / static_cast<float>(g_settings.height);
    // Moves the centre into light space and snaps x and y to whole texels, then moves it back. The
    // view therefore shifts only by whole texels. The snapped centre is handed on to the next
    // cascade.
    Vec3 p = Vec3::RotatedByQuat(Quat::Conjugate(q), centre);
    p.x = Nearest(p.x / tX) * tX;
    p.y = Nearest(p.y / tY) * tY;
    centre = Vec3::RotatedByQuat(q, p);
    view.MakeViewMatrix(q, centre, Vec3(1.0f, 1.0f, 1.0f));
    // The box centre is snapped to the same texel grid as the view.
    const float cx = Nearest(((box.min.x + box.max.x) / 2.0f) / tX) * tX;
    const float cy = Nearest(((box.min.y + box.max.y) / 2.0f) / tY) * tY;
    const float depth = box.max.z - box.min.z;
    // The first pass spans 100000 units before min.z up to min.z. The second pass starts one fifth
    // (cascades) or one tenth of the box depth before min.z. The clamp pass always starts one
    // tenth before it.
    const PassPairs pairs{
        box.min.z - 100000.0f,     box.min.z, box.min.z - depth / (cascade ? 5.0f : 10.0f), box.max.z,
        box.min.z - depth / 10.0f, box.max.z};
    return DrawPasses(renderer, view, cx - sizeX / 2.0f, cx + sizeX / 2.0f, cy - sizeY / 2.0f,
                      cy + sizeY / 2.0f, pairs, result);
}

bool PerspectiveMap(Renderer& renderer, cCamera& camera, Mat4& view, float d, float nearZ, float farZ,
                    Mat4& result) {
    const Box xBox = LightBox(camera, nearZ, farZ, view, false);
    // d is the cosine between the view and light directions. For example, d = 0.6 gives sinG =
    // 0.8, and a value of 1 - d² at or below zero gives 0 and a failed pass.
    const float sinG = (1.0f - d * d > 0.0f) ? std::sqrt(1.0f - d * d) : 0.0f;
    const float w = xBox.max.x - xBox.min.x;
    if (!(sinG > kDegenerate) || !(w > kDegenerate)) return false;
    const float zn = 1.0f / sinG;
    // With sinG = 0.8 and w = 10: zn = 1.25, n = (1.25 + sqrt(1.25·9.25)) / 0.8 ≈ 5.81.
    const float n = (zn + std::sqrt(zn * (zn + w * sinG))) / sinG;
    // Shifts light-space x so that box.max.x lands at -n and box.min.x lands at -(n+w).
    view.m[12] -= n + xBox.max.x;
    const float a = -(n + w), b = -n;
    Mat4 p;
    // A perspective along x with w = -x. Tracing the entries, x = a maps to -1 and x = b maps to
    // +1 after the divide.
    p.m[0] = (a + b) / (a - b);
    p.m[12] = -(2.0f * a * b / (a - b));
    p.m[3] = -1.0f;
    p.m[15] = 0.0f;
    view.PreMultiply(p);
    // The box is taken again after the warp, with the divide, so the ortho bounds and depth pairs
    // fit the warped corners.
    const Box box = LightBox(camera, nearZ, farZ, view, true);
    const PassPairs pairs{100000.0f * box.min.z, 2.0f * box.min.z, 2.1f * box.min.z, box.max.z,
                          2.0f * box.min.z,      box.max.z};
    return DrawPasses(renderer, view, box.min.x, box.max.x, box.min.y, box.max.y, pairs, result);
}

} // namespace

const ShadowSettings& GetShadowSettings() {
    return g_settings;
}

RenderState& ShadowRenderState() {
    return g_shadowState;
}

cImage* GetShadowImage(int slot) {
    // Out-of-range slots give null rather than indexing past the array.
    return (slot >= 0 && slot < 4) ? g_images[slot].get() : nullptr;
}

void FreeShadowTargets() {
    for (cFrameBuffer*& fb : g_frameBuffers) {
        // The image's deletion would take the frame buffer with it: delete it first.
        if (fb && cFrameBuffer::Current() == fb) cFrameBuffer::Bind(nullptr);
        delete fb;
        fb = nullptr;
    }
    // The next pass recreates the images, and the frame buffers after them.
    for (auto& image : g_images) image.reset();
}

void UpdateShadowParams() {
    float x = g_settings.range;
    // A range of zero or below falls back to the camera's far range, read at call time only, or to
    // 1000 with no camera.
    if (!(x > 0.0f)) {
        cCamera* camera = GetCurrentCamera();
        x = camera ? camera->GetFarRange() : 1000.0f;
    }
    // Packs range, bias and the texel size, e.g. 1/1024 ≈ 0.00098 for the default width.
    ShaderGlobals().shadowParams.SetVector4(x, g_settings.bias, 1.0f / static_cast<float>(g_settings.width),
                                            1.0f / static_cast<float>(g_settings.height));
}

void ResetShadows() {
    // Targets are freed before the settings reset, so their sizes still match the settings they
    // were made with.
    FreeShadowTargets();
    g_settings = ShadowSettings();
    g_shadowState = RenderState();
    SyncLightingSettings();
    UpdateShadowParams();
}

void RenderShadowPass() {
    Renderer* renderer = ActiveRenderer();
    if (!renderer) return;
    // The counters are zeroed even when the pass returns early below.
    renderer->verticesDrawn = 0;
    renderer->polygonsDrawn = 0;
    cCamera* camera = GetCurrentCamera();
    if (g_settings.mode == 0 || !GetSunActive() || !camera) return;
    const int mode = g_settings.mode;

    // Slot 0 is made on the first pass. The second test catches an image stored by a failed
    // MakeImage.
    if (!g_images[0] && !MakeImage(0)) return;
    if (!g_images[0]->GetTexture()) return;
    // Cascade images are made only while slot 1 is empty. A partial failure leaves later slots
    // empty, and the check below then stops the pass.
    if (mode == 3 && !g_images[1]) {
        for (int i = 1; i < 4; ++i)
            if (!MakeImage(i)) return;
    }
    if (!FrameBufferFor(0)) return;

    // Null means the screen. Drawing into the shadow map after screen drawing has started is
    // refused.
    cFrameBuffer* previous = cFrameBuffer::Current();
    if (!previous && renderer->IsDrawingStarted()) {
        ReportError("RenderShadowMap() must be called before drawing anything to the screen");
        return;
    }
    const Vec3 light = GetSunDirection();
    // A zero sun direction would give no usable light axis.
    if (light.x * light.x + light.y * light.y + light.z * light.z < kDegenerate) return;
    if (mode == 3) {
        for (int i = 1; i < 4; ++i)
            if (!g_images[i] || !g_images[i]->GetTexture() || !FrameBufferFor(i)) return;
    }

    cFrameBuffer::Bind(g_frameBuffers[0]);
    if (mode == 3)
        renderer->PrepareShadowCascades(g_frameBuffers[0]->handle, g_frameBuffers[1]->handle,
                                        g_frameBuffers[2]->handle, g_frameBuffers[3]->handle);
    else
        renderer->PrepareShadowMap(g_frameBuffers[0]->handle);
    renderer->SetViewport(0, 0, static_cast<std::uint16_t>(g_settings.width),
                          static_cast<std::uint16_t>(g_settings.height));
    renderer->ClearRenderTarget(0.0f, 0.0f, 0.0f, 0.0f);
    g_shadowState.flags |= kRenderOwnScissor;

    // A local copy of the mode, because mode 2 may fall back to 1 for this frame only. The
    // finishing calls still use the stored mode.
    int m = mode;
    const Quat camRotation = camera->GetWorldRotation();
    const Vec3 v = Vec3::RotatedByQuat(camRotation, Vec3(0.0f, 0.0f, 1.0f));
    const float d = v.Dot(light);
    // |d| > 0.9 means the view is within about 26° of the light, where the perspective warp
    // degenerates.
    if (std::fabs(d) > 0.9f && m == 2) m = 1;
    const float nearZ = camera->GetNearRange();
    const float farRange = camera->GetFarRange();
    // A set range is capped at the camera's far range.
    const float farZ = g_settings.range > 0.0f ? std::min(g_settings.range, farRange) : farRange;
    Vec3 centre;
    // The midpoint of the near..far slice along view +z. For example, near 1 and far 100 put it
    // 50.5 units ahead.
    centre.Add(camera->GetWorldPosition(),
               Vec3::RotatedByQuat(camRotation, Vec3(0.0f, 0.0f, (nearZ + farZ) / 2.0f)));

    Mat4 view;
    Quat q;
    // Light is the third basis axis, so light-space z runs along the sun direction. World up
    // replaces the view direction when the view is nearly parallel to the light.
    if (m == 2) {
        Vec3 y = CrossOf(v, light);
        Vec3 x;
        if (y.Dot(y) <= 1e-5f) {
            x = CrossOf(Vec3(0.0f, 1.0f, 0.0f), light);
            x.Normalize();
            y = CrossOf(light, x);
            y.Normalize();
        } else {
            y.Normalize();
            x = CrossOf(y, light);
            x.Normalize();
        }
        Mat3 r;
        r.Set(x, y, light);
        view.MakeViewMatrixFromMat3(r, centre, Vec3(1.0f, 1.0f, 1.0f));
    } else {
        // Straight up or down gives ±90 pitch, which is never stepped. A horizontal light keeps
        // pitch 0.
        float yaw = std::atan2(light.x, light.z) * kDegrees;
        float pitch = 0.0f;
        bool computed = false;
        if (std::fabs(light.y) >= 1e-6f) {
            const float h = std::sqrt(light.x * light.x + light.z * light.z);
            if (h < 1e-6f) {
                pitch = light.y > 0.0f ? -90.0f : 90.0f;
            } else {
                pitch = -std::atan(light.y / h) * kDegrees;
                computed = true;
            }
        }
        const float s = g_settings.lightStep;
        // Steps at or below 0.0001 disable snapping. For example, a step of 5 turns yaw 47.3 into
        // 9.46, which rounds to 9, giving 45, so small sun moves leave the map still.
        if (s > 0.0001f) {
            yaw = Nearest(yaw / s) * s;
            if (computed) pitch = Nearest(pitch / s) * s;
        }
        q = Quat::FromEuler(pitch, yaw, 0.0f);
        view.MakeViewMatrix(q, centre, Vec3(1.0f, 1.0f, 1.0f));
    }

    Mat4 results[4];
    bool drawn = false;
    if (m == 1) {
        drawn = FittedMap(*renderer, *camera, q, centre, view, nearZ, farZ, false, results[0]);
    } else if (m == 2) {
        drawn = PerspectiveMap(*renderer, *camera, view, d, nearZ, farZ, results[0]);
    } else {
        // Each cascade starts at nearZ, and map 0 is the widest. For example, near 1, far 101 and
        // the default cascades give far edges of 101, 51, 26 and 13.5.
        const float r = farZ - nearZ;
        const float fractions[4] = {1.0f, g_settings.cascade[2], g_settings.cascade[1],
                                    g_settings.cascade[0]};
        drawn = true;
        for (int i = 0; i < 4 && drawn; ++i) {
            // Slot 0 was already bound and cleared above.
            if (i >= 1) {
                cFrameBuffer::Bind(g_frameBuffers[i]);
                renderer->ClearRenderTarget(0.0f, 0.0f, 0.0f, 0.0f);
            }
            drawn = FittedMap(*renderer, *camera, q, centre, view, nearZ, nearZ + r * fractions[i], true,
                              results[i]);
        }
        // The four matrices and far edges are published only when every cascade drew. A failed
        // cascade stops the loop.
        if (drawn) {
            GlobalShaderConstants& g = ShaderGlobals();
            g.shadowProj.SetMatrix4(results[0].m);
            g.shadow2Proj.SetMatrix4(results[1].m);
            g.shadow3Proj.SetMatrix4(results[2].m);
            g.shadow4Proj.SetMatrix4(results[3].m);
            g.shadowParams2.SetVector4(nearZ + r, nearZ + r * g_settings.cascade[2],
                                       nearZ + r * g_settings.cascade[1], nearZ + r * g_settings.cascade[0]);
        }
    }

    // Rebinds the earlier target and restores the viewport to its size, or to the surface size
    // when the target is the screen.
    cFrameBuffer::Bind(previous);
    if (mode == 3)
        renderer->FinishShadowCascades(g_frameBuffers[0]->handle, g_frameBuffers[1]->handle,
                                       g_frameBuffers[2]->handle, g_frameBuffers[3]->handle);
    else
        renderer->FinishShadowMap(g_frameBuffers[0]->handle);
    if (previous)
        renderer->SetViewport(0, 0, static_cast<std::uint16_t>(previous->width),
                              static_cast<std::uint16_t>(previous->height));
    else
        renderer->SetViewport(0, 0, static_cast<std::uint16_t>(renderer->surfaceWidth),
                              static_cast<std::uint16_t>(renderer->surfaceHeight));
    // polygonsDrawn keeps its old value when nothing was drawn.
    if (drawn) g_settings.polygonsDrawn = static_cast<int>(renderer->polygonsDrawn);
}

// ---- commands ----

int GETSHADOWMAPPINGMODE_L_0() {
    return g_settings.mode;
}

int GETSHADOWMAPPINGSUPPORTED_L_0() {
    return ShadowCapable(ActiveRenderer()) ? 1 : 0;
}

int GETSHADOWPOLYGONSDRAWN_L_0() {
    return g_settings.polygonsDrawn;
}

void SETSHADOWMAPPINGMODE_0_L(int mode) {
    Renderer* renderer = ActiveRenderer();
    if (!renderer) return;
    // A renderer without support forces mode 0. Other values are clamped to 0..3, and mode 0 frees
    // every target.
    g_settings.mode = ShadowCapable(renderer) ? std::clamp(mode, 0, 3) : 0;
    if (g_settings.mode == 0) FreeShadowTargets();
    SyncLightingSettings();
}

void SETSHADOWMAPSIZE_0_L_L(int width, int height) {
    // Sizes below 1 become 1. An unchanged size returns early. A new size frees the targets, so
    // the next pass rebuilds them at that size.
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (width == g_settings.width && height == g_settings.height) return;
    g_settings.width = width;
    g_settings.height = height;
    UpdateShadowParams();
    FreeShadowTargets();
}

void SETSHADOWSMOOTHING_0_L(int level) {
    // The level is clamped to 0..4 before reaching the shaders.
    g_settings.smoothing = std::clamp(level, 0, 4);
    SyncLightingSettings();
}

void SETSHADOWRANGE_0_F(float range) {
    if (!ActiveRenderer()) return;
    // Any negative value becomes -1. Only values above 0 set a range, so zero falls back as well.
    g_settings.range = range < 0.0f ? -1.0f : range;
    UpdateShadowParams();
}

void SETSHADOWBIAS_0_F(float bias) {
    if (!ActiveRenderer()) return;
    g_settings.bias = bias;
    UpdateShadowParams();
}

void SETSHADOWCASCADEVALUES_0_F_F_F(float c1, float c2, float c3) {
    // All three are rejected unless 0 < c1 ≤ c2 ≤ c3 < 1. For example, (0.1, 0.3, 0.2) changes
    // nothing.
    if (!(0.0f < c1 && c1 <= c2 && c2 <= c3 && c3 < 1.0f)) return;
    g_settings.cascade[0] = c1;
    g_settings.cascade[1] = c2;
    g_settings.cascade[2] = c3;
}

void SETSHADOWLIGHTSTEPSIZE_0_F(float step) {
    // Negative steps become 0, which turns snapping off.
    g_settings.lightStep = std::max(0.0f, step);
}

void RENDERSHADOWMAP_0_0() {
    RenderShadowPass();
}

} // namespace QEL
