// Cameras against glm: defaults, view and projections per clip convention, frustum planes from
// the view-projection (Gribb-Hartmann), clamping setters, the render-target flip and the lazy
// constants.
#define GLM_ENABLE_EXPERIMENTAL
#include "scene3d/camera.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace QEL;

namespace {

// Each test gets the OpenGL 2 conventions unless it sets others, and leaves them so.
class CameraTest : public testing::Test {
protected:
    void SetUp() override { SetClipConventions(ClipConventions()); }
    void TearDown() override { SetClipConventions(ClipConventions()); }
};

// Compares each Mat4 element with glm's [column][row] entry. The tolerance scales with 1 +
// |expected|, so large entries such as the depth terms get a relative bound instead of an absolute
// one.
void ExpectMatrix(const Mat4& got, const glm::mat4& expected, float tolerance = 1e-5f) {
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            const float e = expected[c][r];
            EXPECT_NEAR(got.m[4 * c + r], e, tolerance * (1.0f + std::fabs(e))) << "element " << 4 * c + r;
        }
    }
}

// Brings every derived value up to date, which clears every dirty bit.
void Refresh(cCamera& camera) {
    camera.GetViewConstant();
    camera.GetProjConstant();
    camera.GetViewProjConstant();
    camera.GetPositionConstant();
    for (int i = 0; i < 6; ++i) {
        Vec3 n;
        float d;
        camera.GetFrustumPlane(i, n, d);
    }
}

// glm indexes by column, so row i is gathered from element i of each of the four columns. The
// plane test combines these rows.
glm::vec4 Row(const glm::mat4& m, int i) {
    return glm::vec4(m[0][i], m[1][i], m[2][i], m[3][i]);
}

// The camera's FOV is horizontal, while glm's perspective takes a vertical fovy, so the half-angle
// tangent is divided by the aspect. For fov 60 and aspect 1.6: tan 30° ≈ 0.5774, divided by 1.6 ≈
// 0.3608, and 2·atan of that ≈ 39.7°.
float VerticalFov(float fov, float aspect) {
    return 2.0f * std::atan(std::tan(glm::radians(fov) / 2.0f) / aspect);
}

TEST_F(CameraTest, DefaultsAndTheLookAtView) {
    cCamera camera;
    EXPECT_EQ(camera.GetFOV(), 70.0f);
    // tan(35°) = 0.70020753, half of the default 70.
    EXPECT_FLOAT_EQ(camera.GetTanHalfFov(), 0.70020753f);
    EXPECT_EQ(camera.GetNearRange(), 1.0f);
    EXPECT_EQ(camera.GetFarRange(), 1000.0f);
    EXPECT_EQ(camera.GetOrthoWidth(), 40.0f);
    // A new camera starts with both masks fully set: 0x27E1 | 0x7E2 = 0x27E3.
    EXPECT_EQ(camera.GetCameraFlags(), 0x27E3u);
    // No device size yet.
    EXPECT_EQ(camera.GetAspect(), 1.3333334f);
    // The bounds follow the ortho width: left and right are ±40, and top and bottom are 40 / (4/3)
    // = ±30.
    EXPECT_EQ(camera.GetBoundLeft(), -40.0f);
    EXPECT_EQ(camera.GetBoundRight(), 40.0f);
    EXPECT_EQ(camera.GetBoundTop(), 30.0f);
    EXPECT_EQ(camera.GetBoundBottom(), -30.0f);
    // A transform change marks the masks 0x27E1; a projection setter 0x7E2.
    Refresh(camera);
    EXPECT_EQ(camera.GetCameraFlags(), 0u);
    camera.SetPosition(0.0f, 10.0f, -20.0f);
    EXPECT_EQ(camera.GetCameraFlags(), 0x27E1u);
    // With world up +y, the view must equal glm's left-handed look-at from (0, 10, -20) toward the
    // origin.
    camera.LookAt(0.0f, 0.0f, 0.0f, 0.0f);
    ExpectMatrix(camera.GetViewMatrix(),
                 glm::lookAtLH(glm::vec3(0, 10, -20), glm::vec3(0, 0, 0), glm::vec3(0, 1, 0)));
    Refresh(camera);
    camera.SetRange(2.0f, 500.0f);
    // A range change marks only the projection mask, with none of the transform-only bits.
    EXPECT_EQ(camera.GetCameraFlags(), 0x7E2u);
}

// For each depth convention, the perspective, orthographic and off-centre matrices must equal
// glm's left-handed builders, and inverted depth is expressed by swapping near and far. The ortho
// extents are ±W horizontally and ±W/a vertically, so W is a half-width: W = 25 and a = 1.6 give
// ±15.625 vertically.
TEST_F(CameraTest, ProjectionsPerClipConvention) {
    const float n = 2.0f, f = 300.0f, a = 1.6f, W = 25.0f, fov = 60.0f;
    struct Case {
        const char* name;
        ClipConventions conventions;
    } cases[] = {{"depth -1..1", {false, false, false}},
                 {"depth 0..1", {false, true, false}},
                 {"depth 0..1 inverted", {false, true, true}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetClipConventions(c.conventions);
        cCamera camera;
        camera.SetAspect(a);
        camera.SetRange(n, f);
        camera.SetFOV(fov);
        camera.SetOrthoWidth(W);
        const float fovy = VerticalFov(fov, a);
        glm::mat4 perspective, ortho, offCenter;
        const float l = -3.0f, r = 5.0f, t = 2.0f, b = -1.0f;
        if (!c.conventions.depthZeroToOne) {
            perspective = glm::perspectiveLH_NO(fovy, a, n, f);
            ortho = glm::orthoLH_NO(-W, W, -W / a, W / a, n, f);
            // glm's right-handed frustum, applied after negating z on the input point, gives the
            // left-handed off-centre matrix.
            offCenter =
                glm::frustumRH_NO(l, r, b, t, n, f) * glm::scale(glm::mat4(1.0f), glm::vec3(1, 1, -1));
        } else if (!c.conventions.invertedDepth) {
            perspective = glm::perspectiveLH_ZO(fovy, a, n, f);
            ortho = glm::orthoLH_ZO(-W, W, -W / a, W / a, n, f);
            offCenter =
                glm::frustumRH_ZO(l, r, b, t, n, f) * glm::scale(glm::mat4(1.0f), glm::vec3(1, 1, -1));
        } else {
            // Far and near are swapped, so the far distance maps to depth 0 and the near distance
            // to depth 1.
            perspective = glm::perspectiveLH_ZO(fovy, a, f, n);
            ortho = glm::orthoLH_ZO(-W, W, -W / a, W / a, f, n);
            offCenter =
                glm::frustumRH_ZO(l, r, b, t, f, n) * glm::scale(glm::mat4(1.0f), glm::vec3(1, 1, -1));
        }
        ExpectMatrix(camera.GetProjMatrix(), perspective, 1e-4f);
        // A FOV of 0 switches the camera to orthographic with the same range and ortho width.
        camera.SetFOV(0.0f);
        ExpectMatrix(camera.GetProjMatrix(), ortho, 1e-4f);
        if (!c.conventions.invertedDepth) {
            // Restores perspective first, since FOV 0 would leave the off-centre check
            // orthographic. The bounds go in as left, right, top, bottom and match glm's
            // near-plane extents.
            camera.SetFOV(fov);
            camera.SetBounds(l, r, t, b);
            camera.SetOffCenter(1);
            ExpectMatrix(camera.GetProjMatrix(), offCenter, 1e-4f);
        }
    }
}

// For random poses in both projection modes, each plane must be the normalised Gribb-Hartmann row
// combination of proj * view: 0 is w+z (near), 1 is w-z (far), 2 is w+x (left), 3 is w-x (right),
// 4 is w+y (bottom) and 5 is w-y (top).
TEST_F(CameraTest, PlanesAreThoseOfTheViewProjection) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f);
    for (int trial = 0; trial < 10; ++trial) {
        for (bool orthographic : {false, true}) {
            cCamera camera;
            camera.SetPosition(coordinate(random), coordinate(random), coordinate(random));
            camera.LookAt(coordinate(random), coordinate(random), coordinate(random), coordinate(random));
            camera.SetAspect(1.5f);
            camera.SetRange(0.5f, 200.0f);
            if (orthographic) {
                camera.SetFOV(0.0f);
                camera.SetOrthoWidth(30.0f);
            }
            const Mat4& v = camera.GetViewMatrix();
            const Mat4& p = camera.GetProjMatrix();
            glm::mat4 view, proj;
            for (int i = 0; i < 16; ++i) {
                view[i / 4][i % 4] = v.m[i];
                proj[i / 4][i % 4] = p.m[i];
            }
            const glm::mat4 m = proj * view;
            const glm::vec4 expected[6] = {Row(m, 3) + Row(m, 2), Row(m, 3) - Row(m, 2),
                                           Row(m, 3) + Row(m, 0), Row(m, 3) - Row(m, 0),
                                           Row(m, 3) + Row(m, 1), Row(m, 3) - Row(m, 1)};
            for (int i = 0; i < 6; ++i) {
                SCOPED_TRACE(i);
                // Dividing by the length of the xyz part makes the normal unit length and d a true
                // signed distance. The tolerance on d grows with its size.
                const glm::vec4 e = expected[i] / glm::length(glm::vec3(expected[i]));
                Vec3 normal;
                float d;
                camera.GetFrustumPlane(i, normal, d);
                EXPECT_NEAR(normal.x, e.x, 1e-3f);
                EXPECT_NEAR(normal.y, e.y, 1e-3f);
                EXPECT_NEAR(normal.z, e.z, 1e-3f);
                EXPECT_NEAR(d, e.w, 1e-3f * (1.0f + std::fabs(e.w)));
            }
        }
    }
    cCamera camera;
    Vec3 top, nine;
    float dTop, dNine;
    // On a default camera, the out-of-range index 9 yields exactly the y and d of plane 5.
    camera.GetFrustumPlane(5, top, dTop);
    camera.GetFrustumPlane(9, nine, dNine);
    EXPECT_EQ(top.y, nine.y);
    EXPECT_EQ(dTop, dNine);
}

// Under the Vulkan conventions the projection's Y is negated, the planes are not.
TEST_F(CameraTest, TopLeftOriginFlipsTheProjectionButNotThePlanes) {
    cCamera gl;
    gl.SetPosition(1.0f, 2.0f, 3.0f);
    gl.LookAt(4.0f, -5.0f, 20.0f, 10.0f);
    const Mat4 glProj = gl.GetProjMatrix();
    // Set only after gl's projection is copied; vk is built under the new conventions.
    SetClipConventions({true, true, true});
    cCamera vk;
    vk.SetPosition(1.0f, 2.0f, 3.0f);
    vk.LookAt(4.0f, -5.0f, 20.0f, 10.0f);
    EXPECT_FLOAT_EQ(vk.GetProjMatrix().m[5], -glProj.m[5]);
    EXPECT_FLOAT_EQ(vk.GetProjMatrix().m[0], glProj.m[0]);
    // Equal plane y components and distances show that the planes are built without the Y negation
    // seen in m[5].
    for (int i = 0; i < 6; ++i) {
        Vec3 a, b;
        float da, db;
        gl.GetFrustumPlane(i, a, da);
        vk.GetFrustumPlane(i, b, db);
        EXPECT_FLOAT_EQ(a.y, b.y) << i;
        EXPECT_FLOAT_EQ(da, db) << i;
    }
}

// FOV is clamped to 0..179, and a far below near is raised to near (5, 2 becomes 5, 5). A negative
// near becomes 0, which this class accepts even though the script command refuses it. Aspect is
// floored at 0.0001, and a non-positive ortho width is ignored, keeping 40.
TEST_F(CameraTest, SettersClamp) {
    cCamera camera;
    camera.SetFOV(200.0f);
    EXPECT_EQ(camera.GetFOV(), 179.0f);
    camera.SetFOV(-5.0f);
    EXPECT_EQ(camera.GetFOV(), 0.0f);
    camera.SetRange(5.0f, 2.0f);
    EXPECT_EQ(camera.GetNearRange(), 5.0f);
    EXPECT_EQ(camera.GetFarRange(), 5.0f);
    camera.SetRange(-1.0f, 10.0f);
    EXPECT_EQ(camera.GetNearRange(), 0.0f);
    EXPECT_EQ(camera.GetFarRange(), 10.0f);
    camera.SetAspect(0.0f);
    EXPECT_EQ(camera.GetAspect(), 0.0001f);
    camera.SetAspect(2.0f);
    camera.GetProjMatrix();
    camera.SetOrthoWidth(-3.0f);
    camera.SetOrthoWidth(0.0f);
    EXPECT_EQ(camera.GetOrthoWidth(), 40.0f);
    // With aspect 2, a width of 10 gives top = 10 / 2 = 5 and left = -10.
    camera.SetOrthoWidth(10.0f);
    EXPECT_EQ(camera.GetBoundTop(), 5.0f);
    EXPECT_EQ(camera.GetBoundLeft(), -10.0f);
    // The bounds keep the old top after an aspect change; off-centre off, bounds mark nothing.
    camera.SetAspect(4.0f);
    EXPECT_EQ(camera.GetBoundTop(), 5.0f);
    // Building the projection clears its dirty bit, so the check below sees only what SetBounds
    // marks.
    camera.GetProjMatrix();
    camera.SetBounds(-1.0f, 1.0f, 1.0f, -1.0f);
    EXPECT_EQ(camera.GetCameraFlags() & cCamera::kProjDirty, 0u);
    // Non-finite values change nothing.
    camera.SetFOV(NAN);
    camera.SetRange(INFINITY, 10.0f);
    camera.SetAspect(NAN);
    camera.SetBounds(NAN, 1.0f, 1.0f, -1.0f);
    // The values are those from before the non-finite calls: FOV 0 from the earlier clamp, near 0,
    // aspect 4, and left -1 from the last valid SetBounds.
    EXPECT_EQ(camera.GetFOV(), 0.0f);
    EXPECT_EQ(camera.GetNearRange(), 0.0f);
    EXPECT_EQ(camera.GetAspect(), 4.0f);
    EXPECT_EQ(camera.GetBoundLeft(), -1.0f);
}

// Zero-width off-centre bounds (left = right = 3) must leave the projection bit-identical to the
// last good one. Equal near and far must still give finite matrix entries and planes.
TEST_F(CameraTest, DegenerateProjectionsKeepTheLastFiniteOne) {
    cCamera camera;
    camera.SetBounds(-2.0f, 2.0f, 1.0f, -1.0f);
    camera.SetOffCenter(1);
    const Mat4 good = camera.GetProjMatrix();
    Vec3 goodLeft;
    float goodD;
    camera.GetFrustumPlane(cCamera::kLeft, goodLeft, goodD);
    camera.SetBounds(3.0f, 3.0f, 1.0f, -1.0f);
    const Mat4& kept = camera.GetProjMatrix();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(kept.m[i], good.m[i]);
    camera.SetRange(1.0f, 1.0f);
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::isfinite(camera.GetProjMatrix().m[i]));
    for (int i = 0; i < 6; ++i) {
        Vec3 n;
        float d;
        camera.GetFrustumPlane(i, n, d);
        EXPECT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z) && std::isfinite(d));
    }
}

TEST_F(CameraTest, RenderTargetFlipNegatesYOnceAndViewProjFollows) {
    cCamera a;
    cCamera b;
    a.SetPosition(1.0f, 2.0f, 3.0f);
    const float y = a.GetProjMatrix().m[5];
    b.GetProjMatrix();
    // The flip is static and applies to every camera. Setting it twice still negates m[5] only
    // once, for a camera built before the call and for one merely fetched.
    cCamera::SetAllRenderTargetFlip(1);
    cCamera::SetAllRenderTargetFlip(1);
    EXPECT_EQ(a.GetProjMatrix().m[5], -y);
    EXPECT_EQ(b.GetProjMatrix().m[5], -y);
    // A rebuild keeps the flip.
    a.SetFOV(71.0f);
    EXPECT_LT(a.GetProjMatrix().m[5], 0.0f);
    cCamera::SetAllRenderTargetFlip(0);
    EXPECT_GT(a.GetProjMatrix().m[5], 0.0f);

    // Pose, FOV, rotation, flip and aspect changes come in turn; at the flip steps, step % 2 gives
    // 1, 0, 1, … for steps 3, 8, 13, …. After every change, the cached view-proj constant must
    // equal proj × view from the other two constants.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(1.0f, 60.0f);
    for (int step = 0; step < 30; ++step) {
        switch (step % 5) {
        case 0:
            a.SetPosition(value(random), value(random), value(random));
            break;
        case 1:
            a.SetFOV(value(random));
            break;
        case 2:
            a.RotateLocalY(value(random));
            break;
        case 3:
            cCamera::SetAllRenderTargetFlip(step % 2);
            break;
        default:
            a.SetAspect(value(random) / 30.0f);
            break;
        }
        // View-proj is fetched before view and proj, so it must bring itself up to date without
        // the other getters running first.
        const float* vp = a.GetViewProjConstant()->GetValues();
        glm::mat4 view, proj;
        const float* v = a.GetViewConstant()->GetValues();
        const float* p = a.GetProjConstant()->GetValues();
        for (int i = 0; i < 16; ++i) {
            view[i / 4][i % 4] = v[i];
            proj[i / 4][i % 4] = p[i];
        }
        const glm::mat4 expected = proj * view;
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(vp[i], expected[i / 4][i % 4], 1e-4f);
    }
    // Turns the static flip off so that later tests start unflipped.
    cCamera::SetAllRenderTargetFlip(0);
}

// Setting the same position again and the default FOV of 70 must not bump any of the four
// constants' change counters, so unchanged values mark nothing dirty.
TEST_F(CameraTest, AStaticCameraKeepsItsConstants) {
    cCamera camera;
    camera.SetPosition(0.0f, 10.0f, -20.0f);
    QELShaderConstantValue* constants[4] = {camera.GetViewConstant(), camera.GetProjConstant(),
                                            camera.GetViewProjConstant(), camera.GetPositionConstant()};
    std::uint32_t counters[4];
    for (int i = 0; i < 4; ++i) counters[i] = constants[i]->GetChangeCounter();
    camera.SetPosition(0.0f, 10.0f, -20.0f);
    camera.SetFOV(70.0f);
    camera.GetViewConstant();
    camera.GetProjConstant();
    camera.GetViewProjConstant();
    camera.GetPositionConstant();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(constants[i]->GetChangeCounter(), counters[i]) << i;
}

// UpdateAllAspects reaches every live camera through the camera list. The count of 2 holds only if
// no other test leaves cameras alive. When b goes out of scope it is removed from the list,
// leaving a first and alone.
TEST_F(CameraTest, AllAspectsAndTheCameraList) {
    cCamera a;
    {
        cCamera b;
        cCamera::UpdateAllAspects(2.5f);
        EXPECT_EQ(b.GetAspect(), 2.5f);
        int count = 0;
        for (cCamera* c = cCamera::FirstInList(); c; c = c->NextInList()) ++count;
        EXPECT_EQ(count, 2);
    }
    EXPECT_EQ(a.GetAspect(), 2.5f);
    EXPECT_EQ(cCamera::FirstInList(), &a);
    EXPECT_EQ(a.NextInList(), nullptr);
}

TEST_F(CameraTest, ACameraUnderAMovingNodeFollowsIt) {
    cNode object;
    cCamera camera;
    object.AddChild(&camera);
    // The first fetch settles the constant, so the counter read next is a stable baseline.
    camera.GetViewConstant();
    const std::uint32_t before = camera.GetViewConstant()->GetChangeCounter();
    object.SetPosition(5.0f, 0.0f, 0.0f);
    EXPECT_NE(camera.GetViewConstant()->GetChangeCounter(), before);
    // The position constant reports the world position, so x is the parent's 5 even though the
    // camera itself was never moved.
    EXPECT_EQ(camera.GetPositionConstant()->GetValues()[0], 5.0f);
}

} // namespace
