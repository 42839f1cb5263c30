// Script commands over cameras. Only camera 1 exists; any other ID reports the command's prefix,
// the ID as an unsigned decimal and " - camera does not exist". Value checks come before the
// lookup. A NaN or infinite position or angle changes nothing, so a camera never goes non-finite.
#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "scene3d/camera.h"
#include "scene3d/scene_links.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace QEL {
namespace {

// The shared suffix of the missing-camera report; FIXCAMERATOOBJECT and MOVECAMERALOCALZ pass
// their own.
const char* const kMissing = " - camera does not exist";

// The camera with the ID, or null after the report.
cCamera* CameraFor(int id, const char* prefix, const char* suffix = kMissing) {
    // A negative ID is reinterpreted as unsigned, so -1 is looked up and reported as 4294967295.
    // Only ID 1 is found, so every other value reports and returns null.
    cCamera* camera = CameraTable().Find(static_cast<std::uint32_t>(id));
    if (!camera) {
        // For example the prefix "Failed to get x for camera " and ID 7 give "Failed to get x for
        // camera 7 - camera does not exist".
        const std::string message = prefix + std::to_string(static_cast<std::uint32_t>(id)) + suffix;
        ReportError(message.c_str());
    }
    return camera;
}

// A value check before the lookup: true after reporting the message when the value is bad.
bool Refused(bool bad, const char* message) {
    // The caller returns on true, so a refused value never reaches the lookup: a bad value with a
    // bad ID reports once, for the value.
    if (bad) ReportError(message);
    return bad;
}

// Unused arguments default to 0, which is finite, so one call checks one to four values.
bool Finite(float a, float b = 0.0f, float c = 0.0f, float d = 0.0f) {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

// Axis 0, 1 and 2 read x, y and z, as the callers' prefixes show. A missing camera yields 0 after
// the report, the same value as a real zero coordinate.
float LocalPosition(int id, const char* prefix, int axis) {
    cCamera* c = CameraFor(id, prefix);
    if (!c) return 0.0f;
    return AxisValue(c->GetLocalPosition(), axis);
}

// World-space counterpart of LocalPosition, with the same 0 after a report.
float WorldPosition(int id, const char* prefix, int axis) {
    cCamera* c = CameraFor(id, prefix);
    if (!c) return 0.0f;
    return AxisValue(c->GetWorldPosition(), axis);
}

// The angle for one axis is derived from the stored rotation; 0 after a report.
float LocalAngle(int id, const char* prefix, int axis) {
    cCamera* c = CameraFor(id, prefix);
    return c ? EulerAngle(c->GetLocalRotation(), axis) : 0.0f;
}

float WorldAngle(int id, const char* prefix, int axis) {
    cCamera* c = CameraFor(id, prefix);
    return c ? EulerAngle(c->GetWorldRotation(), axis) : 0.0f;
}

// Component 0 is w and 1 to 3 are x, y, z, matching the GETCAMERAQUAT prefixes.
float LocalQuat(int id, const char* prefix, int component) {
    cCamera* c = CameraFor(id, prefix);
    return c ? QuatPart(c->GetLocalRotation(), component) : 0.0f;
}

float WorldQuat(int id, const char* prefix, int component) {
    cCamera* c = CameraFor(id, prefix);
    return c ? QuatPart(c->GetWorldRotation(), component) : 0.0f;
}

// A movement or turn by amount through one of the node's operations.
void Move(int id, float amount, const char* prefix, void (cNode::*step)(float),
          const char* suffix = kMissing) {
    // The lookup comes first, so a missing camera is reported even for a NaN amount. A non-finite
    // amount on a found camera is dropped without a report.
    cCamera* c = CameraFor(id, prefix, suffix);
    // step is a cNode member taking one float, called on the camera through its cNode base.
    if (c && Finite(amount)) (c->*step)(amount);
}

} // namespace

// ---- getters ----

float GETCAMERAX_F_L(int id) {
    return LocalPosition(id, "Failed to get x for camera ", 0);
}
float GETCAMERAY_F_L(int id) {
    return LocalPosition(id, "Failed to get y for camera ", 1);
}
float GETCAMERAZ_F_L(int id) {
    return LocalPosition(id, "Failed to get z for camera ", 2);
}
float GETCAMERAWORLDX_F_L(int id) {
    return WorldPosition(id, "Failed to get world x for camera ", 0);
}
float GETCAMERAWORLDY_F_L(int id) {
    return WorldPosition(id, "Failed to get world y for camera ", 1);
}
float GETCAMERAWORLDZ_F_L(int id) {
    return WorldPosition(id, "Failed to get world z for camera ", 2);
}
float GETCAMERAANGLEX_F_L(int id) {
    return LocalAngle(id, "Failed to get angle x for camera ", 0);
}
float GETCAMERAANGLEY_F_L(int id) {
    return LocalAngle(id, "Failed to get angle y for camera ", 1);
}
float GETCAMERAANGLEZ_F_L(int id) {
    return LocalAngle(id, "Failed to get angle z for camera ", 2);
}
float GETCAMERAWORLDANGLEX_F_L(int id) {
    return WorldAngle(id, "Failed to get world angle x for camera ", 0);
}
float GETCAMERAWORLDANGLEY_F_L(int id) {
    return WorldAngle(id, "Failed to get world angle y for camera ", 1);
}
float GETCAMERAWORLDANGLEZ_F_L(int id) {
    return WorldAngle(id, "Failed to get world angle z for camera ", 2);
}
float GETCAMERAQUATW_F_L(int id) {
    return LocalQuat(id, "Failed to get quat w for camera ", 0);
}
float GETCAMERAQUATX_F_L(int id) {
    return LocalQuat(id, "Failed to get quat x for camera ", 1);
}
float GETCAMERAQUATY_F_L(int id) {
    return LocalQuat(id, "Failed to get quat y for camera ", 2);
}
float GETCAMERAQUATZ_F_L(int id) {
    return LocalQuat(id, "Failed to get quat z for camera ", 3);
}
float GETCAMERAWORLDQUATW_F_L(int id) {
    return WorldQuat(id, "Failed to get world quat w for camera ", 0);
}
float GETCAMERAWORLDQUATX_F_L(int id) {
    return WorldQuat(id, "Failed to get world quat x for camera ", 1);
}
float GETCAMERAWORLDQUATY_F_L(int id) {
    return WorldQuat(id, "Failed to get world quat y for camera ", 2);
}
float GETCAMERAWORLDQUATZ_F_L(int id) {
    return WorldQuat(id, "Failed to get world quat z for camera ", 3);
}
// Read directly; 0 means the camera is orthographic.
float GETCAMERAFOV_F_L(int id) {
    cCamera* c = CameraFor(id, "Failed to get FOV for camera ");
    return c ? c->GetFOV() : 0.0f;
}

// ---- setters ----

void SETCAMERAPOSITION_0_L_F_F_F(int id, float x, float y, float z) {
    // Non-finite coordinates are dropped silently after a successful lookup, so the transform
    // stays finite.
    cCamera* c = CameraFor(id, "Failed to set position for camera ");
    if (c && Finite(x, y, z)) c->SetPosition(x, y, z);
}

void SETCAMERAROTATION_0_L_F_F_F(int id, float x, float y, float z) {
    cCamera* c = CameraFor(id, "Failed to set rotation for camera ");
    // The three angles go through Quat::FromEuler, so the camera receives a quaternion, not the
    // angles.
    if (c && Finite(x, y, z)) c->SetRotation(Quat::FromEuler(x, y, z));
}

void SETCAMERAROTATIONQUAT_0_L_F_F_F_F(int id, float w, float x, float y, float z) {
    cCamera* c = CameraFor(id, "Failed to set rotation quat for camera ");
    if (c && Finite(w, x, y, z)) c->SetRotation(w, x, y, z);
}

void SETCAMERALOOKAT_0_L_F_F_F_F(int id, float x, float y, float z, float roll) {
    cCamera* c = CameraFor(id, "Failed to set look at for camera ");
    // roll is checked with the target point, so a NaN roll leaves the orientation unchanged.
    if (c && Finite(x, y, z, roll)) c->LookAt(x, y, z, roll);
}

void SETCAMERAFOV_0_L_F(int id, float fov) {
    // NaN passes, since NaN < 0 is false, and SetFOV then ignores it. Values above 179 are not
    // refused here; SetFOV clamps them.
    if (Refused(fov < 0.0f, "Failed to set camera field of view, value must be greater than or equal to 0"))
        return;
    if (cCamera* c = CameraFor(id, "Failed to set FOV for camera ")) c->SetFOV(fov);
}

void SETCAMERARANGE_0_L_F_F(int id, float nearRange, float farRange) {
    // A NaN near fails both comparisons, so it passes both checks and SetRange ignores it. Near 1
    // with far 1 is refused by the second check.
    if (Refused(nearRange <= 0.0f, "Failed to set camera range, near value must be greater than 0.")) return;
    if (Refused(nearRange >= farRange, "Failed to set camera range, near value must be less than far value."))
        return;
    if (cCamera* c = CameraFor(id, "Failed to set range for camera ")) c->SetRange(nearRange, farRange);
}

void SETCAMERAASPECT_0_L_F(int id, float aspect) {
    // A positive aspect is still clamped by SetAspect, e.g. 20000 becomes 10000.
    if (Refused(aspect <= 0.0f, "Failed to set camera aspect ratio, value must be greater than 0.")) return;
    if (cCamera* c = CameraFor(id, "Failed to set aspect for camera ")) c->SetAspect(aspect);
}

void SETCAMERAORTHOWIDTH_0_L_F(int id, float width) {
    if (Refused(width <= 0.0f, "Failed to set camera ortho width, value must be greater than 0.")) return;
    // SetOrthoWidth also rewrites the four explicit bounds, replacing any set by SETCAMERABOUNDS.
    if (cCamera* c = CameraFor(id, "Failed to set ortho width for camera ")) c->SetOrthoWidth(width);
}

// No value check here: the bounds go straight to SetBounds, which ignores non-finite arguments.
void SETCAMERABOUNDS_0_L_F_F_F_F(int id, float left, float right, float top, float bottom) {
    if (cCamera* c = CameraFor(id, "Failed to set bounds for camera "))
        c->SetBounds(left, right, top, bottom);
}

void SETCAMERAOFFCENTER_0_L_L(int id, int mode) {
    // mode is passed through unchecked for SetOffCenter to interpret.
    if (cCamera* c = CameraFor(id, "Failed to set off center for camera ")) c->SetOffCenter(mode);
}

// ---- movement ----

void MOVECAMERALOCALX_0_L_F(int id, float amount) {
    // Each movement command only binds its report prefix and one cNode operation for Move.
    Move(id, amount, "Failed to set move local x for camera ", &cNode::MoveLocalX);
}
void MOVECAMERALOCALY_0_L_F(int id, float amount) {
    Move(id, amount, "Failed to set move local y for camera ", &cNode::MoveLocalY);
}
void MOVECAMERALOCALZ_0_L_F(int id, float amount) {
    // Passes its own suffix, so this report reads " - Camera does not exist".
    Move(id, amount, "Failed to set move local z for camera ", &cNode::MoveLocalZ,
         " - Camera does not exist");
}
void ROTATECAMERAGLOBALX_0_L_F(int id, float angle) {
    Move(id, angle, "Failed to set rotate global x for camera ", &cNode::RotateGlobalX);
}
void ROTATECAMERAGLOBALY_0_L_F(int id, float angle) {
    Move(id, angle, "Failed to set rotate global y for camera ", &cNode::RotateGlobalY);
}
void ROTATECAMERAGLOBALZ_0_L_F(int id, float angle) {
    Move(id, angle, "Failed to set rotate global z for camera ", &cNode::RotateGlobalZ);
}
void ROTATECAMERALOCALX_0_L_F(int id, float angle) {
    Move(id, angle, "Failed to set rotate local x for camera ", &cNode::RotateLocalX);
}
void ROTATECAMERALOCALY_0_L_F(int id, float angle) {
    Move(id, angle, "Failed to set rotate local y for camera ", &cNode::RotateLocalY);
}
void ROTATECAMERALOCALZ_0_L_F(int id, float angle) {
    Move(id, angle, "Failed to set rotate local z for camera ", &cNode::RotateLocalZ);
}

void FIXCAMERATOOBJECT_0_L_L(int cameraId, int objectId) {
    // A missing camera is reported with a suffix that names the attachment.
    cCamera* c = CameraFor(cameraId, "Failed to fix camera ", " to object - camera does not exist");
    if (!c) return;
    // Object ID 0 detaches the camera from any parent instead of attaching it.
    if (objectId == 0) {
        c->RemoveFromParent();
        return;
    }
    // Looked up only after the camera is found. This report prints the ID signed with %d, unlike
    // the camera report's unsigned form.
    cNode* object = FindObjectNode(static_cast<std::uint32_t>(objectId));
    char message[128];
    if (!object) {
        std::snprintf(message, sizeof(message), "Failed to fix camera to object %d - object does not exist",
                      objectId);
        ReportError(message);
        return;
    }
    // An object fixed to this camera cannot also carry it: the two would form a cycle.
    if (!object->AddChild(c)) {
        std::snprintf(message, sizeof(message),
                      "Failed to fix camera to object %d - object is attached to the camera", objectId);
        ReportError(message);
    }
}

} // namespace QEL
