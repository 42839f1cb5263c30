// The commands over an object's bones and skeletal animations. Bones are addressed from 1 and the
// index is compared unsigned, so 0 and negatives are out of range; animations by caseless name.
#include "commands/command_handlers.h"
#include "commands/command_text.h"
#include "foundation/app_errors.h"
#include "scene3d/animation3d.h"
#include "scene3d/object3d.h"
#include "scene3d/object_table.h"
#include "scene3d/skeleton3d.h"

#include <cstdint>

namespace QEL {

namespace {

// The no-bones message of the world-quaternion W getter uses kBoneAngle, and the local angle
// getters and local quaternion getters share it, so its text does not tell those commands apart.
const char* const kBonePosition = "Failed to get bone position";
const char* const kBoneAngle = "Failed to get bone angle";
const char* const kBoneWorldPosition = "Failed to get bone world position";
const char* const kBoneWorldAngle = "Failed to get world bone angle";

cObject3D* FindObject(int id, const char* prefix) {
    // A negative id becomes a large unsigned value here, so it is looked up like any other ID and,
    // if absent, reported with the signed id the caller passed.
    cObject3D* object = GetObjectPtr(static_cast<std::uint32_t>(id));
    if (!object) ReportErrorF("%s for object %d - object does not exist", prefix, id);
    return object;
}

// The bone of a command with a bone index, or null after the command's message. The no-bones
// message may take its own prefix (the world-quaternion W getter's).
Bone3D* FindBone(int id, int index, const char* prefix, const char* noBonesPrefix = nullptr) {
    cObject3D* object = FindObject(id, prefix);
    if (!object) return nullptr;
    if (!object->skeleton) {
        ReportErrorF("%s for object %d - object does not have any bones",
                     noBonesPrefix ? noBonesPrefix : prefix, id);
        return nullptr;
    }
    // Casting to unsigned folds 0 and negatives into one check: with 3 bones, index 3 gives at 3
    // and GetBone(2); index 0 fails at == 0; index -1 becomes 4294967295, which is above 3.
    const auto at = static_cast<std::uint32_t>(index);
    if (at == 0 || at > object->skeleton->GetBoneCount()) {
        ReportErrorF("%s for object %d bone %d - bone index is out of bounds", prefix, id, index);
        return nullptr;
    }
    return object->skeleton->GetBone(at - 1);
}

// Every getter below returns 0 after the reported message when the object, its skeleton or the
// bone is missing, so a real 0 and a failure look the same to the caller; axis is 0, 1 or 2 for x,
// y, z as the wrappers pass it.
float LocalPosition(int id, int index, int axis) {
    Bone3D* bone = FindBone(id, index, kBonePosition);
    return bone ? AxisValue(bone->GetLocalPosition(), axis) : 0.0f;
}
float LocalAngle(int id, int index, int axis) {
    Bone3D* bone = FindBone(id, index, kBoneAngle);
    return bone ? EulerAngle(bone->GetLocalRotation(), axis) : 0.0f;
}
// part 0 is W and 1 to 3 are X, Y, Z, matching the GETOBJECTBONEQUAT wrappers.
float LocalQuat(int id, int index, int part) {
    Bone3D* bone = FindBone(id, index, kBoneAngle);
    return bone ? QuatPart(bone->GetLocalRotation(), part) : 0.0f;
}
float WorldPosition(int id, int index, int axis) {
    Bone3D* bone = FindBone(id, index, kBoneWorldPosition);
    return bone ? AxisValue(bone->GetWorldPosition(), axis) : 0.0f;
}
float WorldAngle(int id, int index, int axis) {
    Bone3D* bone = FindBone(id, index, kBoneWorldAngle);
    return bone ? EulerAngle(bone->GetWorldRotation(), axis) : 0.0f;
}
float WorldQuat(int id, int index, int part) {
    // Only part 0 swaps the no-bones prefix; a missing object or an out-of-range index still
    // reports under kBoneWorldAngle, even for W.
    Bone3D* bone = FindBone(id, index, kBoneWorldAngle, part == 0 ? kBoneAngle : nullptr);
    return bone ? QuatPart(bone->GetWorldRotation(), part) : 0.0f;
}

// The skeleton of an animation command, or null after its message.
Skeleton3D* FindSkeleton(int id, const char* prefix, cObject3D** objectOut = nullptr) {
    cObject3D* object = FindObject(id, prefix);
    if (!object) return nullptr;
    if (!object->skeleton) {
        // The wording differs from FindBone's no-bones message although the condition tested is
        // the same.
        ReportErrorF("%s for object %d - object is not set up for animation, use LoadObjectWithChildren for "
                     "animated objects",
                     prefix, id);
        return nullptr;
    }
    if (objectOut) *objectOut = object;
    return object->skeleton.get();
}

// The first animation whose name matches caselessly; an empty name, when no animation has that
// name, gives the first one if allowed.
Animation3D* FindAnimation(const cObject3D& object, const char* name, bool emptyMeansFirst) {
    // A null name is treated as the empty name, both for matching and for the fallback.
    const char* wanted = name ? name : "";
    for (Animation3D* animation : object.animations) {
        if (animation->name.CompareCaseless(wanted) == 0) return animation;
    }
    // The loop runs first, so an animation actually named "" wins over the fallback; with
    // animations "Walk" and "Run", an empty name gives "Walk" when emptyMeansFirst is true and
    // null otherwise.
    if (emptyMeansFirst && !wanted[0] && !object.animations.empty()) return object.animations.front();
    return nullptr;
}

} // namespace

// ---- bone queries ----

float GETOBJECTBONEX_F_L_L(int id, int bone) {
    return LocalPosition(id, bone, 0);
}
float GETOBJECTBONEY_F_L_L(int id, int bone) {
    return LocalPosition(id, bone, 1);
}
float GETOBJECTBONEZ_F_L_L(int id, int bone) {
    return LocalPosition(id, bone, 2);
}
float GETOBJECTBONEANGLEX_F_L_L(int id, int bone) {
    return LocalAngle(id, bone, 0);
}
float GETOBJECTBONEANGLEY_F_L_L(int id, int bone) {
    return LocalAngle(id, bone, 1);
}
float GETOBJECTBONEANGLEZ_F_L_L(int id, int bone) {
    return LocalAngle(id, bone, 2);
}
float GETOBJECTBONEQUATW_F_L_L(int id, int bone) {
    return LocalQuat(id, bone, 0);
}
float GETOBJECTBONEQUATX_F_L_L(int id, int bone) {
    return LocalQuat(id, bone, 1);
}
float GETOBJECTBONEQUATY_F_L_L(int id, int bone) {
    return LocalQuat(id, bone, 2);
}
float GETOBJECTBONEQUATZ_F_L_L(int id, int bone) {
    return LocalQuat(id, bone, 3);
}
float GETOBJECTBONEWORLDX_F_L_L(int id, int bone) {
    return WorldPosition(id, bone, 0);
}
float GETOBJECTBONEWORLDY_F_L_L(int id, int bone) {
    return WorldPosition(id, bone, 1);
}
float GETOBJECTBONEWORLDZ_F_L_L(int id, int bone) {
    return WorldPosition(id, bone, 2);
}
float GETOBJECTBONEWORLDANGLEX_F_L_L(int id, int bone) {
    return WorldAngle(id, bone, 0);
}
float GETOBJECTBONEWORLDANGLEY_F_L_L(int id, int bone) {
    return WorldAngle(id, bone, 1);
}
float GETOBJECTBONEWORLDANGLEZ_F_L_L(int id, int bone) {
    return WorldAngle(id, bone, 2);
}
float GETOBJECTBONEWORLDQUATW_F_L_L(int id, int bone) {
    return WorldQuat(id, bone, 0);
}
float GETOBJECTBONEWORLDQUATX_F_L_L(int id, int bone) {
    return WorldQuat(id, bone, 1);
}
float GETOBJECTBONEWORLDQUATY_F_L_L(int id, int bone) {
    return WorldQuat(id, bone, 2);
}
float GETOBJECTBONEWORLDQUATZ_F_L_L(int id, int bone) {
    return WorldQuat(id, bone, 3);
}

char* GETOBJECTBONENAME_S_L_L(int id, int index) {
    Bone3D* bone = FindBone(id, index, "Failed to get bone name");
    // Failure still returns new text, an empty string, after FindBone's message.
    return NewCommandText(bone ? bone->name.c_str() : "");
}

int GETOBJECTNUMBONES_L_L(int id) {
    cObject3D* object = FindObject(id, "Failed to get num bones");
    // An existing object without a skeleton gives 0 bones with no message, unlike the bone
    // getters.
    return object && object->skeleton ? int(object->skeleton->GetBoneCount()) : 0;
}

int GETOBJECTBONEBYNAME_L_L_S(int id, const char* name) {
    cObject3D* object = FindObject(id, "Failed to get bone by name");
    // Only a missing object is reported; a missing skeleton returns 0 silently.
    if (!object || !object->skeleton) return 0;
    // The skeleton's own index is shifted by one into the 1-based numbering the other bone
    // commands take.
    return object->skeleton->GetBoneIndex(name ? name : "") + 1;
}

// ---- bone setters ----

void SETOBJECTBONEPOSITION_0_L_L_F_F_F(int id, int index, float x, float y, float z) {
    if (Bone3D* bone = FindBone(id, index, "Failed to set bone position")) bone->SetPosition(x, y, z);
}

void SETOBJECTBONEROTATION_0_L_L_F_F_F(int id, int index, float x, float y, float z) {
    // The Euler angles become a quaternion before they are stored, so reading them back through
    // the angle getters gives values derived from that quaternion.
    if (Bone3D* bone = FindBone(id, index, "Failed to set bone rotation"))
        bone->SetRotation(Quat::FromEuler(x, y, z));
}

void SETOBJECTBONEROTATIONQUAT_0_L_L_F_F_F_F(int id, int index, float w, float x, float y, float z) {
    if (Bone3D* bone = FindBone(id, index, "Failed to set bone rotation")) bone->SetRotation(w, x, y, z);
}

void SETOBJECTBONELOOKAT_0_L_L_F_F_F_F(int id, int index, float x, float y, float z, float roll) {
    if (Bone3D* bone = FindBone(id, index, "Failed to set bone look at")) bone->LookAt(x, y, z, roll);
}

void ROTATEOBJECTBONELOCALX_0_L_L_F(int id, int index, float angle) {
    if (Bone3D* bone = FindBone(id, index, "Failed to set bone local rotation")) bone->RotateLocalX(angle);
}
void ROTATEOBJECTBONELOCALY_0_L_L_F(int id, int index, float angle) {
    if (Bone3D* bone = FindBone(id, index, "Failed to set bone local rotation")) bone->RotateLocalY(angle);
}
void ROTATEOBJECTBONELOCALZ_0_L_L_F(int id, int index, float angle) {
    if (Bone3D* bone = FindBone(id, index, "Failed to set bone local rotation")) bone->RotateLocalZ(angle);
}

void SETOBJECTBONECANANIMATE_0_L_L_L(int id, int index, int flag) {
    // The object is checked here under its own message first, so a missing object reports this
    // message rather than FindBone's; FindBone then looks the object up again.
    if (!GetObjectPtr(static_cast<std::uint32_t>(id))) {
        ReportErrorF("Failed to set bone can anmimate for object %d - object does not exist", id);
        return;
    }
    if (Bone3D* bone = FindBone(id, index, "Failed to set bone can animate")) bone->SetCanAnimate(flag);
}

// The object becomes a scene child of the bone and follows it. A bone of the object itself or of
// one of its descendants would make the object its own ancestor, and is refused.
void FIXOBJECTTOBONE_0_L_L_L(int id, int targetId, int index) {
    // FindBone is not used because the messages here name the target object, and the object to
    // attach must also exist; the checks run object, target, skeleton, index, and the first
    // failure stops the command.
    cObject3D* object = GetObjectPtr(static_cast<std::uint32_t>(id));
    if (!object) {
        ReportErrorF("Failed to fix object %d - object does not exist", id);
        return;
    }
    cObject3D* target = GetObjectPtr(static_cast<std::uint32_t>(targetId));
    if (!target) {
        ReportErrorF("Failed to fix to object %d - object does not exist", targetId);
        return;
    }
    if (!target->skeleton) {
        ReportErrorF("Failed to fix to bone of object %d - object does not have any bones", targetId);
        return;
    }
    const auto at = static_cast<std::uint32_t>(index);
    // The same unsigned 1-based check as FindBone: 0 and negative indices are out of range.
    if (at == 0 || at > target->skeleton->GetBoneCount()) {
        ReportErrorF("Failed to fix to bone %d of object %d - bone index is out of range", index, targetId);
        return;
    }
    // A false return from AddChild is the only refusal reported here; the message uses the
    // caller's 1-based index.
    if (!target->skeleton->GetBone(at - 1)->AddChild(object))
        ReportErrorF("Failed to fix object %d - bone %d of object %d is attached to the object", id, index,
                     targetId);
}

// ---- animations ----

int GETOBJECTNUMANIMATIONS_L_L(int id) {
    cObject3D* object = FindObject(id, "Failed to get num animations");
    // Counting animations needs no skeleton, unlike every other animation command in this file.
    return object ? int(object->animations.size()) : 0;
}

char* GETOBJECTANIMATIONNAME_S_L_L(int id, int index) {
    cObject3D* object = FindObject(id, "Failed to get animation name");
    // The index is 1-based and compared unsigned, like bone indices.
    const auto at = static_cast<std::uint32_t>(index);
    // A bad index gives empty text without any message; only a missing object is reported, by
    // FindObject.
    if (!object || at == 0 || at > object->animations.size()) return NewCommandText("");
    return NewCommandText(object->animations[at - 1]->name.GetText());
}

float GETOBJECTANIMATIONDURATION_F_L_S(int id, const char* name) {
    cObject3D* object = nullptr;
    // The object must have a skeleton even to read an animation's duration.
    if (!FindSkeleton(id, "Failed to get animation duration", &object)) return 0.0f;
    // false means an empty name does not fall back to the first animation, so it is reported
    // unless an animation is named "".
    Animation3D* animation = FindAnimation(*object, name, false);
    if (!animation) {
        ReportErrorF(
            "Failed to get duration for animation \"%s\" on object %d - an animation with that name does "
            "not exist",
            name ? name : "", id);
        return 0.0f;
    }
    return animation->duration;
}

float GETOBJECTANIMATIONTIME_F_L(int id) {
    Skeleton3D* skeleton = FindSkeleton(id, "Failed to get animation time");
    // Gives 0 after the message when the object or skeleton is missing.
    return skeleton ? skeleton->GetAnimationTime() : 0.0f;
}

int GETOBJECTISANIMATING_L_L(int id) {
    Skeleton3D* skeleton = FindSkeleton(id, "Failed to get IsAnimating");
    // The result of IsAnimating goes out as an int, 0 on failure.
    return skeleton ? skeleton->IsAnimating() : 0;
}

void PLAYOBJECTANIMATION_0_L_S_F_F_L_F(int id, const char* name, float start, float end, int loop,
                                       float tween) {
    cObject3D* object = nullptr;
    Skeleton3D* skeleton = FindSkeleton(id, "Failed to play animation", &object);
    if (!skeleton) return;
    // true lets an empty or null name play the object's first animation.
    Animation3D* animation = FindAnimation(*object, name, true);
    if (!animation) {
        ReportErrorF(
            "Failed to play animation \"%s\" for object %d - an animation with that name does not exist",
            name ? name : "", id);
        return;
    }
    // start, end, loop and tween pass through unchanged; their meaning is Skeleton3D's.
    skeleton->PlayAnimation(animation, start, end, loop, tween);
}

void SETOBJECTANIMATIONFRAME_0_L_S_F_F(int id, const char* name, float time, float tween) {
    cObject3D* object = nullptr;
    Skeleton3D* skeleton = FindSkeleton(id, "Failed to set animation frame", &object);
    if (!skeleton) return;
    // As with playing, an empty name selects the first animation.
    Animation3D* animation = FindAnimation(*object, name, true);
    if (!animation) {
        ReportErrorF(
            "Failed to set animation \"%s\" for object %d - an animation with that name does not exist",
            name ? name : "", id);
        return;
    }
    skeleton->SetAnimationFrame(animation, time, tween);
}

void SETOBJECTANIMATIONSPEED_0_L_F(int id, float speed) {
    // The speed is handed to the skeleton unchanged, with no range check here.
    if (Skeleton3D* skeleton = FindSkeleton(id, "Failed to set animation speed"))
        skeleton->SetAnimationSpeed(speed);
}

void STOPOBJECTANIMATION_0_L(int id) {
    if (Skeleton3D* skeleton = FindSkeleton(id, "Failed to stop animation")) skeleton->StopAnimation();
}

void RESETOBJECTANIMATION_0_L(int id) {
    // Reports failure under the same prefix as STOPOBJECTANIMATION, so the two commands' messages
    // read alike.
    if (Skeleton3D* skeleton = FindSkeleton(id, "Failed to stop animation")) skeleton->ResetAnimation();
}

} // namespace QEL
