// Conversions between the 2D screen, in the virtual units sprites use (y down), and the 3D world
// as the current camera sees it. The visible area runs from the screen bounds' left to right and
// top to bottom. Without a camera every result is 0.
#include "commands/command_handlers.h"
#include "core/display_mapping.h"
#include "scene3d/camera.h"

#include <cmath>

namespace QEL {
namespace {

struct VisibleArea {
    float left, top, width, height;
};

VisibleArea GetVisibleArea() {
    const DisplayMapping& d = GetDisplayMapping();
    return {-d.virtualOffsetX, -d.virtualOffsetY,
            static_cast<float>(d.virtualWidth) + 2.0f * d.virtualOffsetX,
            static_cast<float>(d.virtualHeight) + 2.0f * d.virtualOffsetY};
}

// Y is negated once for a render-target flip and once more for a top-left origin.
bool YNegated(const cCamera* camera) {
    const bool flip = (camera->GetCameraFlags() & cCamera::kRenderTargetFlip) != 0;
    return flip != GetDisplayMapping().topLeftOrigin;
}

// The world direction through the screen point (an offset in the camera's plane for an
// orthographic camera).
Vec3 DirectionFromScreen(float sx, float sy) {
    cCamera* camera = GetCurrentCamera();
    if (!camera) return Vec3();
    const VisibleArea a = GetVisibleArea();
    const float nx = 2.0f * (sx - a.left) / a.width - 1.0f;
    const float ny = 2.0f * (1.0f - (sy - a.top) / a.height) - 1.0f;
    const float* e = camera->GetProjMatrix().m;
    Vec3 v = camera->IsOrthographic() ? Vec3((nx - e[12]) / e[0], (ny - e[13]) / e[5], 0.0f)
                                      : Vec3((nx - e[8]) / e[0], (ny - e[9]) / e[5], 1.0f);
    if (YNegated(camera)) v.y = -v.y;
    v.RotateByQuat(camera->GetWorldRotation());
    if (!camera->IsOrthographic()) v.Normalize();
    return v;
}

// The point in clip space; false without a camera.
bool ClipPoint(float x, float y, float z, Vec4& c, cCamera*& camera) {
    camera = GetCurrentCamera();
    if (!camera) return false;
    const Vec3& p = camera->GetWorldPosition();
    Vec3 d(x - p.x, y - p.y, z - p.z);
    d.RotateByQuat(Quat::Conjugate(camera->GetWorldRotation()));
    c = Vec4(d.x, d.y, d.z, 1.0f);
    c.Transform(camera->GetProjMatrix());
    // A point in the camera's plane would divide by zero: it lands far off-screen instead.
    if (std::fabs(c.w) < 1e-6f) c.w = std::signbit(c.w) ? -1e-6f : 1e-6f;
    return true;
}

} // namespace

float GET3DVECTORXFROMSCREEN_F_F_F(float x, float y) {
    return DirectionFromScreen(x, y).x;
}

float GET3DVECTORYFROMSCREEN_F_F_F(float x, float y) {
    return DirectionFromScreen(x, y).y;
}

float GET3DVECTORZFROMSCREEN_F_F_F(float x, float y) {
    return DirectionFromScreen(x, y).z;
}

float GETSCREENXFROM3D_F_F_F_F(float x, float y, float z) {
    Vec4 c;
    cCamera* camera = nullptr;
    if (!ClipPoint(x, y, z, c, camera)) return 0.0f;
    const VisibleArea a = GetVisibleArea();
    return ((c.x / c.w) + 1.0f) * 0.5f * a.width + a.left;
}

float GETSCREENYFROM3D_F_F_F_F(float x, float y, float z) {
    Vec4 c;
    cCamera* camera = nullptr;
    if (!ClipPoint(x, y, z, c, camera)) return 0.0f;
    const VisibleArea a = GetVisibleArea();
    const float cy = YNegated(camera) ? -c.y : c.y;
    return (1.0f - ((cy / c.w) + 1.0f) * 0.5f) * a.height + a.top;
}

} // namespace QEL
