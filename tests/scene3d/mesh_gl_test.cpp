// Mesh drawing on both back ends (Mesa's llvmpipe and lavapipe): a grey lit box object under the
// start-up sun, seen by a camera, drawn through the object manager with its generated shader.
#include "commands/command_handlers.h"
#include "renderer/gl_test_support.h"
#include "renderer/render_test_support.h"
#include "scene2d/image.h"
#include "scene3d/camera.h"
#include "scene3d/object3d.h"
#include "scene3d/object_table.h"
#include "scene3d/point_light.h"

#include <cstring>
#include <string>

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

class GLMesh : public GLTest {};

// The current camera at (0, 0, -5) looking at the origin with a square view.
void LookAtOriginFromFront(cCamera& camera) {
    camera.SetAspect(1.0f);
    camera.SetPosition(0, 0, -5);
    camera.LookAt(0, 0, 0, 0);
    SetCurrentCamera(&camera);
}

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

TEST_F(GLMesh, UVTransformsReachTheShaderAndRebuiltLayoutsAreRefilled) {
    cCamera camera;
    LookAtOriginFromFront(camera);
    cImage image;
    const std::uint8_t pixels[16] = {255, 0, 0, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
    image.LoadFromData(4, 1, pixels, 0);

    cObject3D object;
    object.AddMesh(Box(&object, 2.0f));
    object.SetLightMode(0);
    object.SetImage(&image, 0);
    cObjectMgr manager;
    manager.AddObject(&object);
    // The colours at the face's quarter points (u 0.25 and 0.75 before any transform), as 'r',
    // 'g' or '?' when neither channel is pure.
    auto quarters = [&] {
        renderer_->ClearRenderTarget(0, 0, 0, 1);
        renderer_->ClearDepthBuffer();
        RefreshCurrentCameraConstants();
        manager.DrawAll();
        const std::vector<std::uint8_t> screen = Screen();
        std::string seen;
        for (int x : {kWidth / 2 - 6, kWidth / 2 + 5}) {
            const std::uint32_t p = PixelAt(screen, kWidth, x, kHeight / 2);
            const std::uint32_t r = p >> 24, g = (p >> 16) & 0xFF;
            seen += r > 245 && g < 10 ? 'r' : (g > 245 && r < 10 ? 'g' : '?');
        }
        return seen;
    };
    cMesh* mesh = object.GetMesh(0);
    mesh->SetUVScale(0, 0.5f, 1);
    EXPECT_EQ(quarters(), "rr");
    mesh->SetUVOffset(0, 0.5f, 0);
    EXPECT_EQ(quarters(), "gg");

    // The same vertices with uv, normal and position placed in the reverse order.
    const std::vector<cVertexAttrib> old = mesh->attributes;
    const std::vector<std::uint32_t> indices = mesh->indices;
    mesh->ClearAttributes();
    for (int i = 2; i >= 0; --i) {
        const char* names[3] = {"position", "normal", "uv"};
        mesh->AddAttribute(names[i], 0, old[i].components).data = old[i].data;
    }
    mesh->indices = indices;
    mesh->ProcessVertexData();
    EXPECT_EQ(mesh->GetAttribute(kMeshPosition)->offset, 20);
    EXPECT_EQ(quarters(), "gg");
    EXPECT_TRUE(Errors().empty()) << (Errors().empty() ? "" : Errors()[0]);
    SetCurrentCamera(nullptr);
    manager.ClearAll();
}

// DRAWOBJECT draws one object at once with the current camera, outside the manager's pass.
TEST_F(GLMesh, DrawObjectDrawsTheObjectAtOnce) {
    cCamera camera;
    LookAtOriginFromFront(camera);
    auto* object = new cObject3D();
    object->AddMesh(Box(object, 2.0f));
    object->SetLightMode(0);
    object->SetColor(0, 0, 255, 255);
    InsertObject(object, 7);
    renderer_->ClearRenderTarget(0, 0, 0, 1);
    renderer_->ClearDepthBuffer();
    RefreshCurrentCameraConstants();
    DRAWOBJECT_0_L(7);
    EXPECT_EQ(PixelAt(Screen(), kWidth, kWidth / 2, kHeight / 2), 0x0000FFFFu);
    EXPECT_TRUE(Errors().empty()) << (Errors().empty() ? "" : Errors()[0]);
    SetCurrentCamera(nullptr);
    DeleteAllObjects();
}

} // namespace
