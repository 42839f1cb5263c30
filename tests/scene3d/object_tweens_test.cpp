// The object and camera tween kinds on their own: the rotation they write against glm's
// Y-X-Z Euler matrices, the rewrite of every update, colours rounded and unclamped, the camera's
// field of view through its clamping setter.
#include "scene3d/object_tweens.h"

#include "scene3d/camera.h"
#include "scene3d/object3d.h"

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/euler_angles.hpp>
#include <gtest/gtest.h>

#include <cmath>

using namespace QEL;

namespace {

// Rotations compared as matrices: the quaternion may come back negated.
void ExpectRotation(const Quat& q, float ax, float ay, float az) {
    const glm::mat3 expected = glm::mat3_cast(
        glm::quat_cast(glm::eulerAngleYXZ(glm::radians(ay), glm::radians(ax), glm::radians(az))));
    const glm::mat3 actual = glm::mat3_cast(glm::normalize(glm::quat(q.w, q.x, q.y, q.z)));
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(actual[c][r], expected[c][r], 2e-4f)
                << ax << " " << ay << " " << az << " [" << c << r << "]";
    }
}

void SetFloat(TweenFloatProperty& p, float begin, float end, int mode = kTweenLinear) {
    p = {begin, end, mode};
}

TEST(ObjectTween, AnglesAcrossTheEulerRangesGiveGlmsRotation) {
    // X -90..90, Y 0..360, Z -180..180, and close to the poles of X.
    const float xs[] = {-90.0f, -89.99f, -89.9f, -45.0f, 0.0f, 30.0f, 89.9f, 89.99f, 90.0f};
    const float ys[] = {0.0f, 45.0f, 135.0f, 200.0f, 359.0f};
    const float zs[] = {-180.0f, -120.0f, 0.0f, 60.0f, 179.0f};
    cObject3D object;
    TweenObject tween(1.0f);
    for (float ax : xs) {
        for (float ay : ys) {
            for (float az : zs) {
                SetFloat(tween.floats[kObjectTweenAngleX], 0.0f, ax);
                SetFloat(tween.floats[kObjectTweenAngleY], 0.0f, ay);
                SetFloat(tween.floats[kObjectTweenAngleZ], 0.0f, az);
                tween.Update(1.0f, &object, -1);
                ExpectRotation(object.GetLocalRotation(), ax, ay, az);
            }
        }
    }
}

TEST(ObjectTween, OneAngleRecordKeepsTheOtherTwoReadBack) {
    // Only AngleY is set: X and Z come from the object's rotation through its Euler angles.
    const float cases[][3] = {{30.0f, 0.0f, -60.0f}, {-80.0f, 0.0f, 170.0f}, {89.5f, 0.0f, 10.0f}};
    for (const auto& c : cases) {
        cObject3D object;
        object.SetRotation(Quat::FromEuler(c[0], c[1], c[2]));
        TweenObject tween(2.0f);
        SetFloat(tween.floats[kObjectTweenAngleY], 0.0f, 90.0f);
        tween.Update(1.0f, &object, -1);
        ExpectRotation(object.GetLocalRotation(), c[0], 45.0f, c[2]);
    }
}

TEST(ObjectTween, EveryUpdateRewritesPositionRotationAndScale) {
    cObject3D object;
    object.SetPosition(1.0f, 2.0f, 3.0f);
    object.SetRotation(-2.0f, 0.0f, 0.0f, 0.0f); // unnormalised and negated: no Euler form of its own
    object.SetScale(4.0f, 5.0f, 6.0f);
    TweenObject none(1.0f);
    none.Update(0.5f, &object, -1);
    const Quat& q = object.GetLocalRotation();
    EXPECT_FLOAT_EQ(q.w, 1.0f);
    EXPECT_FLOAT_EQ(q.x, 0.0f);
    EXPECT_EQ(object.GetLocalPosition().y, 2.0f);
    EXPECT_EQ(object.GetLocalScale().z, 6.0f);

    // Set records replace what was read; the rest stays.
    TweenObject tween(2.0f);
    SetFloat(tween.floats[kObjectTweenX], 0.0f, 10.0f);
    SetFloat(tween.floats[kObjectTweenScaleY], 1.0f, 3.0f, kTweenEaseIn1);
    tween.Update(1.0f, &object, -1);
    EXPECT_EQ(object.GetLocalPosition().x, 5.0f);
    EXPECT_EQ(object.GetLocalPosition().z, 3.0f);
    EXPECT_EQ(object.GetLocalScale().x, 4.0f);
    EXPECT_EQ(object.GetLocalScale().y, 1.5f);
    // Past the end: the end values; before the start: the begin values.
    tween.Update(9.0f, &object, -1);
    EXPECT_EQ(object.GetLocalPosition().x, 10.0f);
    EXPECT_EQ(object.GetLocalScale().y, 3.0f);
    tween.Update(-1.0f, &object, -1);
    EXPECT_EQ(object.GetLocalPosition().x, 0.0f);
    // A null target is left alone.
    tween.Update(1.0f, nullptr, -1);
}

TEST(ObjectTween, ColoursRoundHalfToEvenAndOvershootUnclamped) {
    cObject3D object;
    object.SetColor(10.0f, 20.0f, 30.0f, 40.0f);
    TweenObject tween(1.0f);
    tween.colors[kColorRed] = {0, 255, kTweenLinear};
    tween.colors[kColorBlue] = {0, 253, kTweenLinear};
    tween.Update(0.5f, &object, -1);
    EXPECT_FLOAT_EQ(object.color[0] * 255.0f, 128.0f); // 127.5 to even
    EXPECT_FLOAT_EQ(object.color[1] * 255.0f, 20.0f);  // not set: untouched
    EXPECT_FLOAT_EQ(object.color[2] * 255.0f, 126.0f); // 126.5 to even
    EXPECT_FLOAT_EQ(object.color[3] * 255.0f, 40.0f);

    TweenObject overshoot(1.0f);
    overshoot.colors[kColorRed] = {0, 255, kTweenOvershoot};
    overshoot.colors[kColorAlpha] = {255, 0, kTweenOvershoot};
    overshoot.Update(0.283f, &object, -1);
    EXPECT_NEAR(object.color[0] * 255.0f, 316.0f, 1.0f);
    EXPECT_NEAR(object.color[3] * 255.0f, -61.0f, 1.0f);
    overshoot.Update(5.0f, &object, -1);
    EXPECT_FLOAT_EQ(object.color[0] * 255.0f, 255.0f);
    EXPECT_FLOAT_EQ(object.color[3], 0.0f);
}

TEST(CameraTween, FovOnlyStillRewritesPositionAndRotation) {
    cCamera camera;
    camera.SetPosition(1.0f, 2.0f, 3.0f);
    camera.SetRotation(-1.0f, 0.0f, 0.0f, 0.0f);
    TweenCamera tween(1.0f);
    SetFloat(tween.floats[kCameraTweenFOV], 10.0f, 200.0f);
    tween.Update(0.0f, &camera, -1);
    EXPECT_EQ(camera.GetFOV(), 10.0f);
    EXPECT_EQ(camera.GetLocalRotation().w, 1.0f); // rewritten from its Euler angles
    tween.Update(1.0f, &camera, -1);
    EXPECT_EQ(camera.GetFOV(), 179.0f); // 200 handed to the setter, which clamps
    EXPECT_EQ(camera.GetLocalPosition().x, 1.0f);
    EXPECT_EQ(camera.GetLocalPosition().z, 3.0f);

    TweenCamera move(2.0f);
    SetFloat(move.floats[kCameraTweenZ], 0.0f, -20.0f);
    SetFloat(move.floats[kCameraTweenAngleX], 0.0f, 60.0f);
    camera.SetFOV(70.0f);
    move.Update(1.0f, &camera, -1);
    EXPECT_EQ(camera.GetLocalPosition().z, -10.0f);
    EXPECT_EQ(camera.GetLocalPosition().y, 2.0f);
    EXPECT_EQ(camera.GetFOV(), 70.0f);
    ExpectRotation(camera.GetLocalRotation(), 30.0f, 0.0f, 0.0f);
    // The camera's derived data is marked through the node's hook.
    EXPECT_TRUE(camera.GetCameraFlags() & cCamera::kViewDirty);
}

} // namespace
