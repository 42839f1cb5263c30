#pragma once
// The tween kinds of 3D objects and cameras. They sit with the 3D scene, above the tween table,
// instances and chains of anim2d, and reach the command layer through their rows of the kind
// table. Main thread.

#include "anim2d/tween.h"

namespace QEL {

enum TweenObjectRecord {
    kObjectTweenX,
    kObjectTweenY,
    kObjectTweenZ,
    kObjectTweenAngleX,
    kObjectTweenAngleY,
    kObjectTweenAngleZ,
    kObjectTweenScaleX,
    kObjectTweenScaleY,
    kObjectTweenScaleZ,
    kObjectTweenFloatCount
};
enum TweenCameraRecord {
    kCameraTweenX,
    kCameraTweenY,
    kCameraTweenZ,
    kCameraTweenAngleX,
    kCameraTweenAngleY,
    kCameraTweenAngleZ,
    kCameraTweenFOV,
    kCameraTweenFloatCount
};

// Target a cObject3D. Every update rewrites position, rotation (through Euler angles and back)
// and scale, set records or not, after the set colour channels.
class TweenObject final : public TweenWithColor<kTweenKindObject, kObjectTweenFloatCount> {
public:
    using TweenWithColor::TweenWithColor;
    void Update(float time, void* target, int subIndex) override;
};

// Target a cCamera: the FOV when set, then always position and rotation through the node.
class TweenCamera final : public Tween {
public:
    using Tween::Tween;
    int GetType() const override { return kTweenKindCamera; }
    void Update(float time, void* target, int subIndex) override;
    void ClearProperties() override {
        for (auto& p : floats) p = TweenFloatProperty();
    }

    TweenFloatProperty floats[kCameraTweenFloatCount];
};

// Fills the object and camera rows of the tween kind table (their make and target lookup).
void InstallObjectTweenKinds();

} // namespace QEL
