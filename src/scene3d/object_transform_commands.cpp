// The commands that read and change where a 3D object is, how it is turned and scaled and what
// it is fixed to. A missing object reports the command's prefix, the ID as an unsigned decimal
// and " - object does not exist"; numeric arguments are stored as they come.
#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "scene3d/camera.h"
#include "scene3d/object3d.h"
#include "scene3d/object_table.h"

#include <cstdint>

namespace QEL {

namespace {

// These prefixes are shared by several commands: kGetRotation covers both the Euler and quaternion
// getters, and kSetPosition also heads the rotation setters and every move and rotate command.
const char* const kGetPosition = "Failed to get position for object ";
const char* const kGetRotation = "Failed to get rotation for object ";
const char* const kSetPosition = "Failed to set position for object ";

// The cast wraps a negative ID to its unsigned value, and ObjectFor reports it that way.
cObject3D* Find(int id, const char* prefix) {
    return ObjectFor(static_cast<std::uint32_t>(id), prefix);
}

// Axis 0, 1 or 2 picks x, y or z. A missing object is reported and yields 0.0, so a caller cannot
// tell it apart from a real zero coordinate.
float LocalPosition(int id, int axis) {
    cObject3D* o = Find(id, kGetPosition);
    return o ? AxisValue(o->GetLocalPosition(), axis) : 0.0f;
}
// Same axis numbering as LocalPosition, read from the world position instead.
float WorldPosition(int id, int axis) {
    cObject3D* o = Find(id, kGetPosition);
    return o ? AxisValue(o->GetWorldPosition(), axis) : 0.0f;
}
// Recomputes an Euler angle from the stored local quaternion on each call; axis 0 to 2 is x to z.
float LocalAngle(int id, int axis) {
    cObject3D* o = Find(id, kGetRotation);
    return o ? EulerAngle(o->GetLocalRotation(), axis) : 0.0f;
}
float WorldAngle(int id, int axis) {
    cObject3D* o = Find(id, kGetRotation);
    return o ? EulerAngle(o->GetWorldRotation(), axis) : 0.0f;
}
// Part 0 is w, then 1 to 3 are x, y and z, matching the GETOBJECTQUAT getters below.
float LocalQuat(int id, int part) {
    cObject3D* o = Find(id, kGetRotation);
    return o ? QuatPart(o->GetLocalRotation(), part) : 0.0f;
}
float WorldQuat(int id, int part) {
    cObject3D* o = Find(id, kGetRotation);
    return o ? QuatPart(o->GetWorldRotation(), part) : 0.0f;
}

// Serves both moves and rotations: the caller passes the cNode member to run with the amount. A
// miss reports with the set-position prefix.
void Move(int id, float amount, void (cNode::*step)(float)) {
    if (cObject3D* o = Find(id, kSetPosition)) (o->*step)(amount);
}

// Hangs the object under a camera or another object, or detaches it for target ID 0. A target at
// or below the object would close a loop and is refused.
void Fix(int id, int targetId, bool camera) {
    // Uses GetObjectPtr rather than Find, so a miss reports this command's own printf message with
    // the ID as a signed decimal.
    cObject3D* object = GetObjectPtr(static_cast<std::uint32_t>(id));
    if (!object) {
        ReportErrorF("Failed to fix object %d - object does not exist", id);
        return;
    }
    // Target ID 0 detaches the object before any target lookup, for the camera form as well as the
    // object form.
    if (targetId == 0) {
        object->RemoveFromParent();
        return;
    }
    const auto key = static_cast<std::uint32_t>(targetId);
    // The cast gives both branches of the conditional the common type cNode*, so a camera and an
    // object are attached the same way.
    cNode* target = camera ? static_cast<cNode*>(CameraTable().Find(key)) : GetObjectPtr(key);
    if (!target) {
        if (camera) {
            ReportErrorF("Failed to fix to camera %d - camera does not exist", targetId);
        } else {
            ReportErrorF("Failed to fix to object %d - object does not exist", targetId);
        }
        return;
    }
    // AddChild returning false is how the refused loop arrives here. The report names the object
    // being fixed, not the target.
    if (!target->AddChild(object))
        ReportErrorF("Failed to fix object %d - target is attached to the object", id);
}

} // namespace

// ---- getters ----

float GETOBJECTX_F_L(int id) {
    // Axis 0 is x; the Y and Z getters pass 1 and 2.
    return LocalPosition(id, 0);
}
float GETOBJECTY_F_L(int id) {
    return LocalPosition(id, 1);
}
float GETOBJECTZ_F_L(int id) {
    return LocalPosition(id, 2);
}
// World forms read the world position and the local forms the local one; both report the same
// get-position prefix.
float GETOBJECTWORLDX_F_L(int id) {
    return WorldPosition(id, 0);
}
float GETOBJECTWORLDY_F_L(int id) {
    return WorldPosition(id, 1);
}
float GETOBJECTWORLDZ_F_L(int id) {
    return WorldPosition(id, 2);
}
// Angles are derived from the quaternion, so they need not equal the values last passed to
// SETOBJECTROTATION.
float GETOBJECTANGLEX_F_L(int id) {
    return LocalAngle(id, 0);
}
float GETOBJECTANGLEY_F_L(int id) {
    return LocalAngle(id, 1);
}
float GETOBJECTANGLEZ_F_L(int id) {
    return LocalAngle(id, 2);
}
float GETOBJECTWORLDANGLEX_F_L(int id) {
    return WorldAngle(id, 0);
}
float GETOBJECTWORLDANGLEY_F_L(int id) {
    return WorldAngle(id, 1);
}
float GETOBJECTWORLDANGLEZ_F_L(int id) {
    return WorldAngle(id, 2);
}
// Quaternion parts are numbered w first: w=0, x=1, y=2, z=3.
float GETOBJECTQUATW_F_L(int id) {
    return LocalQuat(id, 0);
}
float GETOBJECTQUATX_F_L(int id) {
    return LocalQuat(id, 1);
}
float GETOBJECTQUATY_F_L(int id) {
    return LocalQuat(id, 2);
}
float GETOBJECTQUATZ_F_L(int id) {
    return LocalQuat(id, 3);
}
float GETOBJECTWORLDQUATW_F_L(int id) {
    return WorldQuat(id, 0);
}
float GETOBJECTWORLDQUATX_F_L(int id) {
    return WorldQuat(id, 1);
}
float GETOBJECTWORLDQUATY_F_L(int id) {
    return WorldQuat(id, 2);
}
float GETOBJECTWORLDQUATZ_F_L(int id) {
    return WorldQuat(id, 3);
}

// ---- setters ----

void SETOBJECTPOSITION_0_L_F_F_F(int id, float x, float y, float z) {
    if (cObject3D* o = Find(id, kSetPosition)) o->SetPosition(x, y, z);
}
void SETOBJECTROTATION_0_L_F_F_F(int id, float x, float y, float z) {
    // The three angles are turned into a quaternion by Quat::FromEuler before storing; only the
    // quaternion is kept.
    if (cObject3D* o = Find(id, kSetPosition)) o->SetRotation(Quat::FromEuler(x, y, z));
}
void SETOBJECTROTATIONQUAT_0_L_F_F_F_F(int id, float w, float x, float y, float z) {
    // Takes w first, the same order the quaternion getters number their parts.
    if (cObject3D* o = Find(id, kSetPosition)) o->SetRotation(w, x, y, z);
}
void SETOBJECTSCALE_0_L_F_F_F(int id, float x, float y, float z) {
    if (cObject3D* o = Find(id, "Failed to set scale for object ")) o->SetScale(x, y, z);
}
void SETOBJECTSCALEPERMANENT_0_L_F_F_F(int id, float x, float y, float z) {
    // Has its own report prefix and calls SetScalePermanent rather than SetScale.
    if (cObject3D* o = Find(id, "Failed to set permanent scale for object ")) o->SetScalePermanent(x, y, z);
}
void SETOBJECTLOOKAT_0_L_F_F_F_F(int id, float x, float y, float z, float roll) {
    // Passes the point and the roll straight to LookAt.
    if (cObject3D* o = Find(id, "Failed to set look at for object ")) o->LookAt(x, y, z, roll);
}

// ---- movement ----

void MOVEOBJECTLOCALX_0_L_F(int id, float amount) {
    // Steps along the object's local X axis by the given amount through Move.
    Move(id, amount, &cNode::MoveLocalX);
}
void MOVEOBJECTLOCALY_0_L_F(int id, float amount) {
    Move(id, amount, &cNode::MoveLocalY);
}
void MOVEOBJECTLOCALZ_0_L_F(int id, float amount) {
    Move(id, amount, &cNode::MoveLocalZ);
}
// Global rotations run through Move as well, so a missing object reports "Failed to set position
// for object ".
void ROTATEOBJECTGLOBALX_0_L_F(int id, float angle) {
    Move(id, angle, &cNode::RotateGlobalX);
}
void ROTATEOBJECTGLOBALY_0_L_F(int id, float angle) {
    Move(id, angle, &cNode::RotateGlobalY);
}
void ROTATEOBJECTGLOBALZ_0_L_F(int id, float angle) {
    Move(id, angle, &cNode::RotateGlobalZ);
}
void ROTATEOBJECTLOCALX_0_L_F(int id, float angle) {
    // Local rotations about each axis use the same path, with the local cNode members.
    Move(id, angle, &cNode::RotateLocalX);
}
void ROTATEOBJECTLOCALY_0_L_F(int id, float angle) {
    Move(id, angle, &cNode::RotateLocalY);
}
void ROTATEOBJECTLOCALZ_0_L_F(int id, float angle) {
    Move(id, angle, &cNode::RotateLocalZ);
}

// ---- fixing ----

void FIXOBJECTPIVOT_0_L(int id) {
    // Calls FixPivot with no arguments once the object is found.
    if (cObject3D* o = Find(id, "Failed to fix pivot for object ")) o->FixPivot();
}

void FIXOBJECTTOCAMERA_0_L_L(int id, int cameraId) {
    // Camera form: a nonzero target is looked up in CameraTable, and ID 0 detaches.
    Fix(id, cameraId, true);
}

void FIXOBJECTTOOBJECT_0_L_L(int id, int parentId) {
    // Object form: a nonzero target is looked up with GetObjectPtr, and ID 0 detaches.
    Fix(id, parentId, false);
}

} // namespace QEL
