// The object and camera tween commands: one-line calls into the kind-generic tween layer.
#include "anim2d/tween_commands.h"
#include "commands/command_handlers.h"
#include "scene3d/object_tweens.h"

namespace QEL {

namespace {

// Aliases of the kind values that select the object and camera rows of the tween kind table in
// every generic call below.
constexpr int kObject = kTweenKindObject;
constexpr int kCamera = kTweenKindCamera;

} // namespace

void CREATETWEENOBJECT_0_L_F(int id, float duration) {
    // Fixed-ID form: the caller supplies the ID and the generic layer handles the rest for the
    // object kind.
    CreateTweenWithId(kObject, id, duration);
}
void CREATETWEENCAMERA_0_L_F(int id, float duration) {
    // Same as the object form, for the camera row.
    CreateTweenWithId(kCamera, id, duration);
}
int CREATETWEENOBJECT_L_F(float duration) {
    // Free-ID form: returns the ID the generic layer picked for the new object tween.
    return CreateTweenWithFreeId(kObject, duration);
}
int CREATETWEENCAMERA_L_F(float duration) {
    return CreateTweenWithFreeId(kCamera, duration);
}
void CLEARTWEENOBJECT_0_L(int id) {
    // Clears the tween with this ID, scoped to the object kind.
    ClearTweenOfKind(kObject, id);
}
void CLEARTWEENCAMERA_0_L(int id) {
    ClearTweenOfKind(kCamera, id);
}
int GETTWEENOBJECTEXISTS_L_L(int id) {
    // The result comes straight from the generic layer for the object kind.
    return TweenOfKindExists(kObject, id);
}
int GETTWEENCAMERAEXISTS_L_L(int id) {
    return TweenOfKindExists(kCamera, id);
}
int GETTWEENOBJECTPLAYING_L_L_L(int id, int object) {
    // The -1 fills the sub-index slot, which object and camera tweens do not use: their Update
    // ignores that argument.
    return TweenOfKindPlaying(kObject, id, object, -1);
}
int GETTWEENCAMERAPLAYING_L_L_L(int id, int camera) {
    return TweenOfKindPlaying(kCamera, id, camera, -1);
}
float GETTWEENOBJECTTIME_F_L_L(int id, int object) {
    // Same kind, ID, target and -1 sub-index pattern as the playing query, returning a float.
    return TweenOfKindTime(kObject, id, object, -1);
}
float GETTWEENOBJECTENDTIME_F_L_L(int id, int object) {
    // End-time query for an object tween on a given object.
    return TweenOfKindEndTime(kObject, id, object, -1);
}

void PLAYTWEENOBJECT_0_L_L_F(int id, int object, float delay) {
    // The delay goes to the generic play call unchanged.
    PlayTweenOfKind(kObject, id, object, -1, delay);
}
void STOPTWEENOBJECT_0_L_L(int id, int object) {
    // Stops the object tween on that object; no sub-index is involved.
    StopTweenOfKind(kObject, id, object, -1);
}
void PAUSETWEENOBJECT_0_L_L(int id, int object) {
    // Pause and resume share PauseTweenOfKind: true pauses and false resumes.
    PauseTweenOfKind(kObject, id, object, -1, true);
}
void RESUMETWEENOBJECT_0_L_L(int id, int object) {
    // Resume is the same call with false.
    PauseTweenOfKind(kObject, id, object, -1, false);
}
void UPDATETWEENOBJECT_0_L_L_F(int id, int object, float step) {
    // Passes the step to the generic update for the object kind.
    UpdateTweenOfKind(kObject, id, object, -1, step);
}
void PLAYTWEENCAMERA_0_L_L_F(int id, int camera, float delay) {
    // Camera forms mirror the object ones, with the camera kind and a camera ID as the target.
    PlayTweenOfKind(kCamera, id, camera, -1, delay);
}
void STOPTWEENCAMERA_0_L_L(int id, int camera) {
    // Stops the camera tween on that camera.
    StopTweenOfKind(kCamera, id, camera, -1);
}
void PAUSETWEENCAMERA_0_L_L(int id, int camera) {
    // Pause for the camera kind; resume below passes false.
    PauseTweenOfKind(kCamera, id, camera, -1, true);
}
void RESUMETWEENCAMERA_0_L_L(int id, int camera) {
    // Resumes the camera tween by passing false to the pause call.
    PauseTweenOfKind(kCamera, id, camera, -1, false);
}
void UPDATETWEENCAMERA_0_L_L_F(int id, int camera, float step) {
    // Steps the camera tween by the given amount.
    UpdateTweenOfKind(kCamera, id, camera, -1, step);
}

void ADDTWEENCHAINOBJECT_0_L_L_L_F(int chain, int id, int object, float delay) {
    // The chain ID comes first, then the tween, its target, the unused -1 sub-index and the delay.
    AddTweenOfKindToChain(kObject, chain, id, object, -1, delay);
}
void ADDTWEENCHAINCAMERA_0_L_L_L_F(int chain, int id, int camera, float delay) {
    // Camera counterpart of the chain add.
    AddTweenOfKindToChain(kCamera, chain, id, camera, -1, delay);
}

// clang-format off
void SETTWEENOBJECTX_0_L_F_F_L(int id, float b, float e, int m) { SetTweenFloatRecord<TweenObject>(kObject, kObjectTweenX, "X", id, b, e, m); }
// Each object float setter names its slot through TweenObjectRecord and passes a label string; all
// go through SetTweenFloatRecord<TweenObject>.
void SETTWEENOBJECTY_0_L_F_F_L(int id, float b, float e, int m) { SetTweenFloatRecord<TweenObject>(kObject, kObjectTweenY, "Y", id, b, e, m); }
void SETTWEENOBJECTZ_0_L_F_F_L(int id, float b, float e, int m) { SetTweenFloatRecord<TweenObject>(kObject, kObjectTweenZ, "Z", id, b, e, m); }
void SETTWEENOBJECTANGLEX_0_L_F_F_L(int id, float b, float e, int m) { SetTweenFloatRecord<TweenObject>(kObject, kObjectTweenAngleX, "AngleX", id, b, e, m); }
void SETTWEENOBJECTANGLEY_0_L_F_F_L(int id, float b, float e, int m) { SetTweenFloatRecord<TweenObject>(kObject, kObjectTweenAngleY, "AngleY", id, b, e, m); }
void SETTWEENOBJECTANGLEZ_0_L_F_F_L(int id, float b, float e, int m) { SetTweenFloatRecord<TweenObject>(kObject, kObjectTweenAngleZ, "AngleZ", id, b, e, m); }
// The scale records sit after the angles, at the indices TweenObject::Update reads from
// kObjectTweenScaleX onward.
void SETTWEENOBJECTSCALEX_0_L_F_F_L(int id, float b, float e, int m) { SetTweenFloatRecord<TweenObject>(kObject, kObjectTweenScaleX, "ScaleX", id, b, e, m); }
void SETTWEENOBJECTSCALEY_0_L_F_F_L(int id, float b, float e, int m) { SetTweenFloatRecord<TweenObject>(kObject, kObjectTweenScaleY, "ScaleY", id, b, e, m); }
void SETTWEENOBJECTSCALEZ_0_L_F_F_L(int id, float b, float e, int m) { SetTweenFloatRecord<TweenObject>(kObject, kObjectTweenScaleZ, "ScaleZ", id, b, e, m); }
// Colour records are integers held in TweenObject's colour slots, and Update rounds them into the
// object's channel setters.
void SETTWEENOBJECTRED_0_L_L_L_L(int id, int b, int e, int m) { SetTweenColorRecord<TweenObject>(kObject, kColorRed, "Red", id, b, e, m); }
void SETTWEENOBJECTGREEN_0_L_L_L_L(int id, int b, int e, int m) { SetTweenColorRecord<TweenObject>(kObject, kColorGreen, "Green", id, b, e, m); }
void SETTWEENOBJECTBLUE_0_L_L_L_L(int id, int b, int e, int m) { SetTweenColorRecord<TweenObject>(kObject, kColorBlue, "Blue", id, b, e, m); }
void SETTWEENOBJECTALPHA_0_L_L_L_L(int id, int b, int e, int m) { SetTweenColorRecord<TweenObject>(kObject, kColorAlpha, "Alpha", id, b, e, m); }

// Camera records use TweenCameraRecord indices into TweenCamera::floats; X to AngleZ take the same
// positions 0 to 5 as the object records.
void SETTWEENCAMERAX_0_L_F_F_L(int id, float b, float e, int m) { SetTweenFloatRecord<TweenCamera>(kCamera, kCameraTweenX, "X", id, b, e, m); }
void SETTWEENCAMERAY_0_L_F_F_L(int id, float b, float e, int m) { SetTweenFloatRecord<TweenCamera>(kCamera, kCameraTweenY, "Y", id, b, e, m); }
void SETTWEENCAMERAZ_0_L_F_F_L(int id, float b, float e, int m) { SetTweenFloatRecord<TweenCamera>(kCamera, kCameraTweenZ, "Z", id, b, e, m); }
void SETTWEENCAMERAANGLEX_0_L_F_F_L(int id, float b, float e, int m) { SetTweenFloatRecord<TweenCamera>(kCamera, kCameraTweenAngleX, "AngleX", id, b, e, m); }
void SETTWEENCAMERAANGLEY_0_L_F_F_L(int id, float b, float e, int m) { SetTweenFloatRecord<TweenCamera>(kCamera, kCameraTweenAngleY, "AngleY", id, b, e, m); }
void SETTWEENCAMERAANGLEZ_0_L_F_F_L(int id, float b, float e, int m) { SetTweenFloatRecord<TweenCamera>(kCamera, kCameraTweenAngleZ, "AngleZ", id, b, e, m); }
// FOV is the camera's seventh record, the only one written through SetFOV rather than the node
// transform.
void SETTWEENCAMERAFOV_0_L_F_F_L(int id, float b, float e, int m) { SetTweenFloatRecord<TweenCamera>(kCamera, kCameraTweenFOV, "FOV", id, b, e, m); }
// clang-format on

} // namespace QEL
