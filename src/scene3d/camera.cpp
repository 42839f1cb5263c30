/*
 * Implements the 3D camera. Setters clamp and store lens values and mark the projection changed.
 * The view and projection matrices, their shader constants and the six frustum planes are rebuilt
 * lazily, driven by dirty bits in cameraFlags_, when first read. Each camera links itself into a
 * list so that aspect and render-target flip changes reach every camera at once. A table holds
 * cameras by ID, and the current camera's constant pointers are handed to the renderer whenever it
 * changes.
 */
#include "scene3d/camera.h"

#include "core/display_mapping.h"
#include "renderer/shader.h"
#include "scene3d/scene_links.h"

#include <cmath>

namespace QEL {
namespace {

constexpr float kMaxFov = 179.0f;
constexpr float kMinAspect = 0.0001f;
constexpr float kMaxAspect = 10000.0f;

cCamera* g_current = nullptr;
// The last serial given to any camera's planes.
std::uint64_t g_planeSerial = 0;

bool Finite(float v) {
    return std::isfinite(v);
}

bool AllFinite(const float* m, int n) {
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(m[i])) return false;
    }
    return true;
}

float ClampAspect(float aspect) {
    return aspect < kMinAspect ? kMinAspect : (aspect > kMaxAspect ? kMaxAspect : aspect);
}

} // namespace

cCamera* cCamera::s_list = nullptr;

// The aspect follows the device size when one is known, and the vertical bounds are derived from
// it. The camera then joins the head of the list.
cCamera::cCamera() {
    const DisplayMapping& d = GetDisplayMapping();
    if (d.deviceWidth > 0 && d.deviceHeight > 0) {
        aspect_ = ClampAspect(static_cast<float>(d.deviceWidth) / static_cast<float>(d.deviceHeight));
        boundTop_ = orthoWidth_ / aspect_;
        boundBottom_ = -boundTop_;
    }
    next_ = s_list;
    if (s_list) s_list->prev_ = this;
    s_list = this;
}

// Unlinked first, so walks over the list never reach a destroyed camera.
cCamera::~cCamera() {
    if (prev_) {
        prev_->next_ = next_;
    } else {
        s_list = next_;
    }
    if (next_) next_->prev_ = prev_;
    DeleteTweensOfTarget(this);
    // The renderer must not keep reading this camera's constants.
    if (g_current == this) SetCurrentCamera(nullptr);
}

void cCamera::SetFOV(float degrees) {
    if (!Finite(degrees)) return;
    // Clamped to 0..179 degrees. A fov of 0 makes the plane and corner code build a box from the
    // bounds. For 90 degrees the half-angle tangent is tan 45° = 1.
    float fov = degrees < 0.0f ? 0.0f : (degrees > kMaxFov ? kMaxFov : degrees);
    if (fov == fov_) return;
    fov_ = fov;
    tanHalfFov_ = std::tan(fov * 3.1415927f / 360.0f);
    cameraFlags_ |= kProjectionChanged;
}

void cCamera::SetAspect(float aspect) {
    if (!Finite(aspect)) return;
    aspect = ClampAspect(aspect);
    if (aspect == aspect_) return;
    aspect_ = aspect;
    cameraFlags_ |= kProjectionChanged;
}

void cCamera::SetRange(float nearRange, float farRange) {
    if (!Finite(nearRange) || !Finite(farRange)) return;
    if (nearRange < 0.0f) nearRange = 0.0f;
    // A far range below near is raised to near. The resulting zero depth range is left to the
    // finiteness check in GetProjMatrix.
    if (farRange < nearRange) farRange = nearRange;
    if (nearRange == nearRange_ && farRange == farRange_) return;
    nearRange_ = nearRange;
    farRange_ = farRange;
    cameraFlags_ |= kProjectionChanged;
}

void cCamera::SetOrthoWidth(float width) {
    // The bounds become symmetric: width 10 at aspect 2 gives left -10, right 10, top 5 and bottom
    // -5.
    if (!Finite(width) || width <= 0.0f || width == orthoWidth_) return;
    cameraFlags_ |= kProjectionChanged;
    orthoWidth_ = width;
    boundRight_ = width;
    boundLeft_ = -width;
    boundTop_ = width / aspect_;
    boundBottom_ = -(width / aspect_);
}

void cCamera::SetBounds(float left, float right, float top, float bottom) {
    if (!Finite(left) || !Finite(right) || !Finite(top) || !Finite(bottom)) return;
    boundLeft_ = left;
    boundRight_ = right;
    boundTop_ = top;
    boundBottom_ = bottom;
    // Bounds feed the projection only in off-center mode, so only then is it marked changed.
    if (cameraFlags_ & kOffCenter) cameraFlags_ |= kProjectionChanged;
}

void cCamera::SetOffCenter(int mode) {
    const bool on = mode != 0;
    if (on == ((cameraFlags_ & kOffCenter) != 0)) return;
    cameraFlags_ |= kProjectionChanged;
    if (on) {
        cameraFlags_ |= kOffCenter;
    } else {
        cameraFlags_ &= ~kOffCenter;
    }
}

const Mat4& cCamera::GetViewMatrix() {
    if (cameraFlags_ & kViewDirty) {
        viewMatrix_.MakeViewMatrix(GetWorldRotation(), GetWorldPosition(), Vec3(1.0f, 1.0f, 1.0f));
        // Rebuilding the view marks the view and combined constants dirty, so their next reads
        // copy the new matrix.
        cameraFlags_ = (cameraFlags_ & ~kViewDirty) | kViewConstantDirty | kViewProjConstantDirty;
    }
    return viewMatrix_;
}

const Mat4& cCamera::GetProjMatrix() {
    if (cameraFlags_ & kProjDirty) {
        Mat4 m;
        if (cameraFlags_ & kOffCenter) {
            m.MakeOffCenter(fov_ == 0.0f, boundLeft_, boundRight_, boundTop_, boundBottom_, nearRange_,
                            farRange_);
        } else {
            m.MakePerspective(fov_, aspect_, nearRange_, farRange_, orthoWidth_);
        }
        // Render targets get entries 5 and 9 negated. SetAllRenderTargetFlip negates the same two
        // entries of the stored matrix when the setting changes.
        if (cameraFlags_ & kRenderTargetFlip) {
            m.m[5] = -m.m[5];
            m.m[9] = -m.m[9];
        }
        // Equal bounds or near = far divide by zero: keep the last projection that made sense.
        if (AllFinite(m.m, 16)) projMatrix_ = m;
        cameraFlags_ = (cameraFlags_ & ~kProjDirty) | kProjConstantDirty | kViewProjConstantDirty;
    }
    return projMatrix_;
}

QELShaderConstantValue* cCamera::GetViewConstant() {
    // Testing kViewDirty here makes a stale view rebuild through GetViewMatrix before it is
    // copied.
    if (cameraFlags_ & (kViewDirty | kViewConstantDirty)) {
        viewConstant_.SetMatrix4(GetViewMatrix().m);
        cameraFlags_ &= ~kViewConstantDirty;
    }
    return &viewConstant_;
}

QELShaderConstantValue* cCamera::GetProjConstant() {
    if (cameraFlags_ & (kProjDirty | kProjConstantDirty)) {
        projConstant_.SetMatrix4(GetProjMatrix().m);
        cameraFlags_ &= ~kProjConstantDirty;
    }
    return &projConstant_;
}

QELShaderConstantValue* cCamera::GetViewProjConstant() {
    // Both getters run first, because rebuilding either matrix is what sets
    // kViewProjConstantDirty.
    GetViewMatrix();
    GetProjMatrix();
    if (cameraFlags_ & kViewProjConstantDirty) {
        Mat4 viewProj = viewMatrix_;
        viewProj.PreMultiply(projMatrix_);
        viewProjConstant_.SetMatrix4(viewProj.m);
        cameraFlags_ &= ~kViewProjConstantDirty;
    }
    return &viewProjConstant_;
}

QELShaderConstantValue* cCamera::GetPositionConstant() {
    if (cameraFlags_ & kPositionConstantDirty) {
        const Vec3& p = GetWorldPosition();
        positionConstant_.SetVector3(p.x, p.y, p.z);
        cameraFlags_ &= ~kPositionConstantDirty;
    }
    return &positionConstant_;
}

void cCamera::GetFrustumPlane(std::uint32_t index, Vec3& normal, float& distance) {
    // Indices past kTop are clamped to it. Each plane has its own dirty bit, 0x20 shifted by the
    // index, so index 2 uses 0x80.
    if (index > kTop) index = kTop;
    UpdateWorldTransform();
    const std::uint32_t bit = 0x20u << index;
    if (cameraFlags_ & bit) {
        const float n = nearRange_;
        Vec3 N;
        Vec3 P;
        // Each plane is built in camera space as a normal N and a point P, then rotated and moved
        // into the world. The side planes of a perspective camera keep P at the origin, which
        // becomes the camera's position.
        if (index == kNear) {
            N = Vec3(0.0f, 0.0f, 1.0f);
            P = Vec3(0.0f, 0.0f, n);
        } else if (index == kFar) {
            N = Vec3(0.0f, 0.0f, -1.0f);
            P = Vec3(0.0f, 0.0f, farRange_);
        } else if (fov_ == 0.0f) {
            const Vec3 normals[4] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
            const Vec3 points[4] = {
                {boundLeft_, 0, 0}, {boundRight_, 0, 0}, {0, boundBottom_, 0}, {0, boundTop_, 0}};
            N = normals[index - kLeft];
            P = points[index - kLeft];
        } else if (cameraFlags_ & kOffCenter) {
            const Vec3 normals[4] = {
                {n, 0, -boundLeft_}, {-n, 0, boundRight_}, {0, n, -boundBottom_}, {0, -n, boundTop_}};
            N = normals[index - kLeft];
            N.Normalize();
        } else {
            const float h = fov_ * 3.1415927f / 360.0f;
            // v is the vertical half-angle: fov 90 at aspect 2 gives atan(0.5), about 26.6
            // degrees.
            const float v = std::atan(tanHalfFov_ / aspect_);
            const Vec3 normals[4] = {{std::cos(h), 0, std::sin(h)},
                                     {-std::cos(h), 0, std::sin(h)},
                                     {0, std::cos(v), std::sin(v)},
                                     {0, -std::cos(v), std::sin(v)}};
            N = normals[index - kLeft];
        }
        const Quat& q = GetWorldRotation();
        N.RotateByQuat(q);
        P.RotateByQuat(q);
        const Vec3& position = GetWorldPosition();
        P = Vec3(P.x + position.x, P.y + position.y, P.z + position.z);
        // With d = -N·P, every point X on the plane gives N·X + d = 0.
        const float d = -N.Dot(P);
        // A degenerate camera keeps the last plane that made sense.
        if (Finite(N.x) && Finite(N.y) && Finite(N.z) && Finite(d)) {
            planes_.normals[index] = N;
            planes_.distances[index] = d;
            planes_.lengths[index] = std::sqrt(N.Dot(N));
        }
        cameraFlags_ &= ~bit;
        // ordinary is true only while all six normals are unit length within 1e-5 and every
        // distance is within 1e17 of zero.
        planes_.serial = ++g_planeSerial;
        planes_.ordinary = true;
        for (std::uint32_t i = 0; i < 6; ++i) {
            if (!(std::fabs(planes_.lengths[i] - 1.0f) <= 1e-5f) ||
                !(std::fabs(planes_.distances[i]) <= 1e17f))
                planes_.ordinary = false;
        }
    }
    normal = planes_.normals[index];
    distance = planes_.distances[index];
}

void cCamera::RefreshPlanes() {
    Vec3 normal;
    float distance;
    // Rebuilds only the planes whose dirty bits are set; the outputs are discarded.
    for (std::uint32_t i = 0; i < 6; ++i) GetFrustumPlane(i, normal, distance);
}

// Corners at distance d along the view, in the order left-bottom, left-top, right-bottom,
// right-top. With fov 90, aspect 2 and d 10, x spans -10..10 and y spans -5..5.
void cCamera::GetFrustumCorners(float d, Vec3 corners[4]) {
    float l, r, b, t;
    if (fov_ == 0.0f) {
        l = boundLeft_;
        r = boundRight_;
        b = boundBottom_;
        t = boundTop_;
    } else if (cameraFlags_ & kOffCenter) {
        // Off-center bounds lie at the near range, so they grow in proportion to d / near.
        const float k = d / nearRange_;
        l = boundLeft_ * k;
        r = boundRight_ * k;
        b = boundBottom_ * k;
        t = boundTop_ * k;
    } else {
        const float s = tanHalfFov_;
        const float u = s / aspect_;
        l = -s * d;
        r = s * d;
        b = -u * d;
        t = u * d;
    }
    corners[0] = Vec3(l, b, d);
    corners[1] = Vec3(l, t, d);
    corners[2] = Vec3(r, b, d);
    corners[3] = Vec3(r, t, d);
    const Quat& q = GetWorldRotation();
    const Vec3& p = GetWorldPosition();
    for (int i = 0; i < 4; ++i) {
        corners[i].RotateByQuat(q);
        corners[i] = Vec3(corners[i].x + p.x, corners[i].y + p.y, corners[i].z + p.z);
    }
}

// Only the aspect and the change flag are set here; orthographic bounds are not recomputed.
void cCamera::UpdateAllAspects(float aspect) {
    if (!Finite(aspect)) return;
    aspect = ClampAspect(aspect);
    for (cCamera* c = s_list; c; c = c->next_) {
        if (c->aspect_ == aspect) continue;
        c->cameraFlags_ |= kProjectionChanged;
        c->aspect_ = aspect;
    }
}

void cCamera::SetAllRenderTargetFlip(int on) {
    const bool flip = on != 0;
    for (cCamera* c = s_list; c; c = c->next_) {
        if (flip == ((c->cameraFlags_ & kRenderTargetFlip) != 0)) continue;
        // The stored matrix is negated in place rather than rebuilt, and only the constants are
        // marked for copying.
        c->projMatrix_.m[5] = -c->projMatrix_.m[5];
        c->projMatrix_.m[9] = -c->projMatrix_.m[9];
        c->cameraFlags_ |= kProjConstantDirty | kViewProjConstantDirty;
        if (flip) {
            c->cameraFlags_ |= kRenderTargetFlip;
        } else {
            c->cameraFlags_ &= ~kRenderTargetFlip;
        }
    }
}

// ---- the camera table and the current camera ----

IdTable<cCamera>& CameraTable() {
    static IdTable<cCamera> table(32);
    return table;
}

cCamera* GetCurrentCamera() {
    return g_current;
}

void SetCurrentCamera(cCamera* camera) {
    g_current = camera;
    // A null camera hands the renderer default-constructed constants.
    CameraShaderConstants constants;
    if (camera) {
        constants.view = camera->GetViewConstant();
        constants.proj = camera->GetProjConstant();
        constants.viewProj = camera->GetViewProjConstant();
        constants.position = camera->GetPositionConstant();
    }
    SetActiveCameraShaderConstants(constants);
}

// The renderer is handed the addresses of these constants, so refreshing them passes changes on
// without calling SetCurrentCamera again.
void RefreshCurrentCameraConstants() {
    if (!g_current) return;
    g_current->GetViewConstant();
    g_current->GetProjConstant();
    g_current->GetViewProjConstant();
    g_current->GetPositionConstant();
}

void CreateCameraOne() {
    // Never two cameras under one ID.
    if (cCamera* old = CameraTable().Erase(1)) {
        if (g_current == old) SetCurrentCamera(nullptr);
        delete old;
    }
    // Camera 1 starts at (0, 10, -20), looks at the origin and becomes current.
    auto* camera = new cCamera;
    CameraTable().Insert(camera, 1);
    camera->SetPosition(0.0f, 10.0f, -20.0f);
    camera->LookAt(0.0f, 0.0f, 0.0f, 0.0f);
    SetCurrentCamera(camera);
}

void DeleteAllCameras() {
    // Cleared first, so the renderer stops reading the constants of cameras about to be destroyed.
    SetCurrentCamera(nullptr);
    CameraTable().DestroyWithItems();
}

} // namespace QEL
