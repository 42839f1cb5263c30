// What object and camera tweens write into their targets, and their rows of the kind table.
#include "scene3d/object_tweens.h"

#include "anim2d/tween_commands.h"
#include "scene3d/camera.h"
#include "scene3d/object3d.h"
#include "scene3d/object_table.h"

namespace QEL {

namespace {

// The node's position and Euler angles, each replaced by its record when that is set. An angle
// whose record is set is not read: the conversion has no other effect.
void ReadPositionAndAngles(const cNode& node, const TweenFloatProperty* records, float t, float out[6]) {
    // The position and rotation are read before any record is applied, so unset values keep the
    // node's current local state.
    const Vec3& p = node.GetLocalPosition();
    const Quat& q = node.GetLocalRotation();
    out[0] = p.x;
    out[1] = p.y;
    out[2] = p.z;
    // Indices 0 to 2 already hold the position, and a set record overwrites them. For 3 to 5, an
    // unset record is filled from q: for example, i=4 reads EulerAngle(q, 1), the Y angle.
    for (int i = 0; i < 6; ++i) {
        const TweenFloatProperty& r = records[i];
        if (IsTweenModeSet(r.mode))
            out[i] = TweenFloat(r.begin, r.end, r.mode, t);
        else if (i >= 3)
            out[i] = EulerAngle(q, i - 3);
    }
}

Tween* MakeObjectTween(float duration) {
    // Reached through the kind table's make entry and returns a new heap object.
    return new TweenObject(duration);
}

Tween* MakeCameraTween(float duration) {
    return new TweenCamera(duration);
}

void* FindObject(int id) {
    // Returns the object as void*; TweenObject::Update casts it back to cObject3D*.
    return GetObjectPtr(static_cast<std::uint32_t>(id));
}

void* FindCamera(int id) {
    // Camera lookup for the findTarget entry, cast back to cCamera* in TweenCamera::Update.
    return CameraTable().Find(static_cast<std::uint32_t>(id));
}

} // namespace

void TweenObject::Update(float time, void* target, int) {
    // A null target makes the update do nothing at all.
    if (!target) return;
    auto* object = static_cast<cObject3D*>(target);
    float t = NormalisedTime(time);
    // Holds all nine float records. ReadPositionAndAngles fills indices 0 to 5, which are X to
    // AngleZ in enum order.
    float v[kObjectTweenFloatCount];
    ReadPositionAndAngles(*object, floats, t, v);
    // The current scale is loaded first so that an unset scale record writes back the value
    // already held.
    const Vec3& s = object->GetLocalScale();
    v[kObjectTweenScaleX] = s.x;
    v[kObjectTweenScaleY] = s.y;
    v[kObjectTweenScaleZ] = s.z;
    for (int i = kObjectTweenScaleX; i < kObjectTweenFloatCount; ++i) {
        const TweenFloatProperty& p = floats[i];
        if (IsTweenModeSet(p.mode)) v[i] = TweenFloat(p.begin, p.end, p.mode, t);
    }
    // The channels go to the setters rounded but unclamped: an overshoot passes beyond 0..255.
    auto channel = [&](int record, float* out) {
        const TweenIntProperty& p = colors[record];
        if (!IsTweenModeSet(p.mode)) return false;
        *out = static_cast<float>(TweenInteger(p.begin, p.end, p.mode, t));
        return true;
    };
    float value;
    // The colour channels are written before the transform, each only when its record is set.
    if (channel(kColorRed, &value)) object->SetRed(value);
    if (channel(kColorGreen, &value)) object->SetGreen(value);
    if (channel(kColorBlue, &value)) object->SetBlue(value);
    if (channel(kColorAlpha, &value)) object->SetAlpha(value);
    // Position, rotation and scale are always written, even when no float record is set.
    object->SetPosition(v[kObjectTweenX], v[kObjectTweenY], v[kObjectTweenZ]);
    object->SetRotation(Quat::FromEuler(v[kObjectTweenAngleX], v[kObjectTweenAngleY], v[kObjectTweenAngleZ]));
    object->SetScale(v[kObjectTweenScaleX], v[kObjectTweenScaleY], v[kObjectTweenScaleZ]);
}

void TweenCamera::Update(float time, void* target, int) {
    if (!target) return;
    auto* camera = static_cast<cCamera*>(target);
    float t = NormalisedTime(time);
    // Six slots suffice because FOV is not written through this array.
    float v[6];
    ReadPositionAndAngles(*camera, floats, t, v);
    const TweenFloatProperty& fov = floats[kCameraTweenFOV];
    if (IsTweenModeSet(fov.mode)) camera->SetFOV(TweenFloat(fov.begin, fov.end, fov.mode, t));
    // The position and rotation setters are called through the cNode base pointer.
    cNode* node = camera;
    node->SetPosition(v[kCameraTweenX], v[kCameraTweenY], v[kCameraTweenZ]);
    node->SetRotation(Quat::FromEuler(v[kCameraTweenAngleX], v[kCameraTweenAngleY], v[kCameraTweenAngleZ]));
}

void InstallObjectTweenKinds() {
    // Until this runs, the object and camera rows have no make or findTarget entries set from this
    // file.
    TweenKindInfo& object = GetTweenKindInfo(kTweenKindObject);
    object.make = &MakeObjectTween;
    object.findTarget = &FindObject;
    TweenKindInfo& camera = GetTweenKindInfo(kTweenKindCamera);
    camera.make = &MakeCameraTween;
    camera.findTarget = &FindCamera;
}

} // namespace QEL
