// Mesh drawing on both back ends (Mesa's llvmpipe and lavapipe): a grey lit box object under the
// start-up sun, seen by a camera, drawn through the object manager with its generated shader.
#include "renderer/render_test_support.h"
#include "scene3d/camera.h"
#include "scene3d/object3d.h"
#include "scene3d/point_light.h"

#include <cstring>

using namespace QELTest;
using namespace QEL;

namespace {

class MeshRender : public RenderTest {
protected:
    // The box's edges fall between pixel centres (20.58 and 43.42), yet llvmpipe's OpenGL covers
    // one more column and row than the projection gives, lavapipe's Vulkan does not (the same
    // matrices on both): one line of 23 pixels on two sides, three colour values each.
    MeshRender() { edgeValues_ = 2 * 23 * 3; }
};

cMesh* Box(cObject3D* owner, float size) {
    auto* mesh = new cMesh(owner);
    mesh->CreateBox(size, size, size);
    return mesh;
}

TEST_F(MeshRender, LitGreyBoxFaceIsAmbientPlusSunTimesDiffuse) {
    ForEachBackend([&] {
        GlobalShaderConstants& globals = ShaderGlobals();
        globals.lightAmbient.SetVector3(0.3f, 0.3f, 0.3f);
        globals.lightDir.SetVector3(-0.3714f, -0.7428f, 0.5571f);
        globals.lightColor.SetVector3(1.0f, 1.0f, 1.0f);

        cCamera camera;
        camera.SetAspect(1.0f);
        camera.SetPosition(0, 0, -5);
        camera.LookAt(0, 0, 0, 0);
        SetCurrentCamera(&camera);

        cObject3D object;
        object.AddMesh(Box(&object, 2.0f));
        object.SetColor(128, 128, 128, 255);
        cObject3D hidden;
        hidden.AddMesh(Box(&hidden, 6.0f));
        hidden.SetColor(255, 0, 0, 255);
        hidden.SetVisible(0);
        cObjectMgr manager;
        manager.AddObject(&object);
        manager.AddObject(&hidden);

        EXPECT_TRUE(object.GetMesh(0)->IsInView());
        renderer_->ClearRenderTarget(0, 0, 0, 1);
        renderer_->ClearDepthBuffer();
        RefreshCurrentCameraConstants();
        manager.DrawAll();
        EXPECT_TRUE(Errors().empty()) << (Errors().empty() ? "" : Errors()[0]);
        EXPECT_TRUE(Warnings().empty()) << (Warnings().empty() ? "" : Warnings()[0]);

        const std::vector<std::uint8_t> screen = Screen();
        ASSERT_FALSE(screen.empty());
        // (0.3 + max(0, dot(-dir, n))) x 128/255, with n = (0, 0, -1) for the face toward the camera.
        const double expected = (0.3 + 0.5571) * 128.0;
        const std::uint32_t centre = PixelAt(screen, kWidth, kWidth / 2, kHeight / 2);
        EXPECT_NEAR(double(centre >> 24), expected, 2.0);
        EXPECT_NEAR(double((centre >> 16) & 0xFF), expected, 2.0);
        EXPECT_EQ(PixelAt(screen, kWidth, 1, 1), 0x000000FFu); // the hidden object drew nothing

        // The hidden object never settled a shader; drawing again keeps the visible one's.
        EXPECT_EQ(hidden.GetMesh(0)->baseShader, nullptr);
        ASSERT_NE(object.GetMesh(0)->activeShader, nullptr);
        cShader* active = object.GetMesh(0)->activeShader;
        manager.DrawAll();
        EXPECT_EQ(object.GetMesh(0)->activeShader, active);

        // A red point light in front of the face, per vertex and then per pixel: its arrays reach the
        // lighting variant, so the face turns redder and no other channel changes.
        for (int mode : {0, 1}) {
            SCOPED_TRACE(mode);
            PointLight light;
            light.position = Vec3(0, 0, -2);
            light.radius = 10;
            light.green = light.blue = 0;
            light.mode = mode;
            PointLightTable().push_back(&light);
            renderer_->ClearRenderTarget(0, 0, 0, 1);
            renderer_->ClearDepthBuffer();
            manager.DrawAll();
            const std::uint32_t lit = PixelAt(Screen(), kWidth, kWidth / 2, kHeight / 2);
            EXPECT_GT(double(lit >> 24), expected + 10);
            EXPECT_NEAR(double((lit >> 16) & 0xFF), expected, 2.0);
            EXPECT_EQ(object.GetMesh(0)->lightArrays[mode == 0 ? 0 : 2] != nullptr, true);
            PointLightTable().clear();
        }
        EXPECT_TRUE(Errors().empty()) << (Errors().empty() ? "" : Errors()[0]);
        SetCurrentCamera(nullptr);
        manager.ClearAll();
    });
}

} // namespace
