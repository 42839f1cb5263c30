#pragma once
// Cameras: a scene node whose world transform gives the view and whose field of view, range,
// aspect, orthographic width and optional explicit bounds give the projection. Only camera 1
// exists (made at start-up and after a master reset when there is a renderer); it is
// CurrentCamera, whose constants the renderer binds, whose planes cull and whose projection the
// screen conversions invert. Everything derived is rebuilt lazily under the flag bits.
// Main thread only.

#include "foundation/id_table.h"
#include "foundation/maths.h"
#include "renderer/shader_constant.h"
#include "scene3d/node.h"

#include <cstdint>

namespace QEL {

class cCamera : public cNode {
public:
    // cameraFlags bits.
    static constexpr std::uint32_t kViewDirty = 0x1;
    static constexpr std::uint32_t kProjDirty = 0x2;
    static constexpr std::uint32_t kViewConstantDirty = 0x4;
    static constexpr std::uint32_t kProjConstantDirty = 0x8;
    static constexpr std::uint32_t kViewProjConstantDirty = 0x10;
    static constexpr std::uint32_t kPlanesDirty = 0x7E0; // 0x20 << plane index
    static constexpr std::uint32_t kOffCenter = 0x800;
    static constexpr std::uint32_t kRenderTargetFlip = 0x1000;
    static constexpr std::uint32_t kPositionConstantDirty = 0x2000;
    // What every projection setter marks, and what a transform change marks.
    static constexpr std::uint32_t kProjectionChanged = kProjDirty | kPlanesDirty;
    static constexpr std::uint32_t kTransformChanged = kViewDirty | kPlanesDirty | kPositionConstantDirty;

    // Plane indices of GetFrustumPlane.
    enum Plane : std::uint32_t { kNear = 0, kFar = 1, kLeft = 2, kRight = 3, kBottom = 4, kTop = 5 };

    // Defaults, the aspect of the device when its size is known, and a place in the camera list.
    cCamera();
    ~cCamera() override;

    void OnTransformChanged() override { cameraFlags_ |= kTransformChanged; }

    // The setters clamp rather than report; a NaN or infinite argument changes nothing.
    void SetFOV(float degrees);                     // 0..179, 0 orthographic
    void SetAspect(float aspect);                   // 0.0001..10000
    void SetRange(float nearRange, float farRange); // 0 <= near <= far
    void SetOrthoWidth(float width);                // also rewrites the four bounds
    void SetBounds(float left, float right, float top, float bottom);
    void SetOffCenter(int mode);

    const Mat4& GetViewMatrix();
    const Mat4& GetProjMatrix();
    QELShaderConstantValue* GetViewConstant();
    QELShaderConstantValue* GetProjConstant();
    QELShaderConstantValue* GetViewProjConstant();
    QELShaderConstantValue* GetPositionConstant();
    // World-space plane pointing into the frustum: p is inside when dot(normal, p) + distance >= 0.
    // An index above 5 is taken as 5.
    void GetFrustumPlane(std::uint32_t index, Vec3& normal, float& distance);
    // All six planes as GetFrustumPlane gives them, with their normals' lengths, so that a pass
    // testing many boxes fetches them once.
    struct ViewPlanes {
        Vec3 normals[6];
        float distances[6] = {0, 0, 0, 0, 0, 0};
        float lengths[6] = {0, 0, 0, 0, 0, 0};
        // Raised, from one count shared by every camera, whenever a plane is recomputed: equal
        // serials mean the same camera with the same planes.
        std::uint64_t serial = 0;
        // Every normal of unit length (within 1e-5) and every distance within 1e17.
        bool ordinary = false;
    };
    const ViewPlanes& GetViewPlanes() {
        if (cameraFlags_ & kPlanesDirty) RefreshPlanes();
        return planes_;
    }
    // World corners of the frustum's cross-section at the distance along the view axis.
    void GetFrustumCorners(float distance, Vec3 corners[4]);

    float GetFOV() const { return fov_; }
    float GetTanHalfFov() const { return tanHalfFov_; }
    float GetNearRange() const { return nearRange_; }
    float GetFarRange() const { return farRange_; }
    float GetAspect() const { return aspect_; }
    float GetOrthoWidth() const { return orthoWidth_; }
    float GetBoundLeft() const { return boundLeft_; }
    float GetBoundRight() const { return boundRight_; }
    float GetBoundTop() const { return boundTop_; }
    float GetBoundBottom() const { return boundBottom_; }
    std::uint32_t GetCameraFlags() const { return cameraFlags_; }
    bool IsOrthographic() const { return fov_ == 0.0f; }

    // Every camera in existence.
    static void UpdateAllAspects(float aspect);
    static void SetAllRenderTargetFlip(int on);
    static cCamera* FirstInList() { return s_list; }
    cCamera* NextInList() const { return next_; }

private:
    void RefreshPlanes();

    static cCamera* s_list;

    float fov_ = 70.0f;
    float tanHalfFov_ = 0.70020753f;
    float nearRange_ = 1.0f;
    float farRange_ = 1000.0f;
    float boundLeft_ = -40.0f;
    float boundRight_ = 40.0f;
    float boundTop_ = 30.0f;
    float boundBottom_ = -30.0f;
    float aspect_ = 1.3333334f;
    float orthoWidth_ = 40.0f;
    std::uint32_t cameraFlags_ = 0x27E3;
    Mat4 viewMatrix_;
    Mat4 projMatrix_;
    QELShaderConstantValue viewConstant_;
    QELShaderConstantValue projConstant_;
    QELShaderConstantValue viewProjConstant_;
    QELShaderConstantValue positionConstant_;
    ViewPlanes planes_;
    cCamera* prev_ = nullptr;
    cCamera* next_ = nullptr;
};

// The camera ID table (only ID 1 is ever used).
IdTable<cCamera>& CameraTable();
// The camera of the 3D pipeline, or null. Setting it publishes its constants to the renderer.
cCamera* GetCurrentCamera();
void SetCurrentCamera(cCamera* camera);
// Before a 3D pass: the renderer reads the constants without calling the getters.
void RefreshCurrentCameraConstants();
// Start-up and master reset: camera 1 at (0, 10, -20) looking at the origin becomes current.
void CreateCameraOne();
// Master reset: every camera deleted, the table cleared, no current camera.
void DeleteAllCameras();

} // namespace QEL
