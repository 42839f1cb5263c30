// What the object appearance commands do to pixels, on OpenGL 2 (llvmpipe) and Vulkan (lavapipe,
// validation on) alike: transparency modes against the blend equations worked by hand, culling,
// depth compare and depth write, alpha masking, a user constant reaching a script shader, and a
// UV offset on one mesh of two. Objects are unlit, so a face shows its colour as set.
#include "commands/command_handlers.h"
#include "renderer/shader.h"
#include "renderer/vulkan/backend_session.h"
#include "scene2d/image.h"
#include "scene3d/camera.h"
#include "scene3d/object3d.h"
#include "scene3d/object_table.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>

using namespace QEL;
using namespace QELTest;

namespace {

constexpr int kSize = 64;
using Rgb = std::array<int, 3>;

class ObjectPixels : public testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        started_ = std::make_unique<Started>(GetParam(), kSize);
        if (!started_->Ready()) GTEST_SKIP() << "no display";
        camera_ = std::make_unique<cCamera>();
        camera_->SetAspect(1.0f);
        camera_->SetPosition(0, 0, -5);
        camera_->LookAt(0, 0, 0, 0);
        SetCurrentCamera(camera_.get());
        for (cShader* shader = GetShaderListHead(); shader; shader = shader->next)
            shadersBefore_.insert(shader);
    }
    void TearDown() override {
        SetCurrentCamera(nullptr);
        DeleteAllObjects();
        // Generated mesh shaders outlive their meshes; the next back end must not find them.
        std::vector<cShader*> generated;
        for (cShader* shader = GetShaderListHead(); shader; shader = shader->next) {
            if (!shader->templateShader && !shadersBefore_.count(shader) &&
                !(shader->flags & (kShaderFromScript | kShaderBuiltIn)))
                generated.push_back(shader);
        }
        for (cShader* shader : generated) delete shader;
        DeleteAllImages();
        camera_.reset();
        started_.reset();
        EXPECT_EQ(ValidationMessages(), std::vector<std::string>());
        EXPECT_TRUE(capture_.Errors().empty()) << (capture_.Errors().empty() ? "" : capture_.Errors()[0]);
    }

    // An unlit box object in the table, in front of the camera.
    cObject3D* Box(std::uint32_t id, float size, float z = 0, float x = 0) {
        auto* object = new cObject3D();
        object->CreateBox(size, size, size);
        object->SetPosition(x, 0, z);
        object->SetLightMode(0);
        InsertObject(object, id);
        return object;
    }

    // Clears to the background, draws the objects in order and reads the frame.
    void Draw(std::initializer_list<std::uint32_t> ids, Rgb background = {0, 0, 0}) {
        Renderer* renderer = started_->renderer();
        renderer->ClearRenderTarget(background[0] / 255.0f, background[1] / 255.0f, background[2] / 255.0f,
                                    1);
        renderer->ClearDepthBuffer();
        RefreshCurrentCameraConstants();
        for (std::uint32_t id : ids) GetObjectPtr(id)->Draw();
        std::uint8_t* pixels = nullptr;
        renderer->GetScreenPixels(&pixels, 0, 0, kSize, kSize);
        frame_.assign(pixels, pixels + kSize * kSize * 4);
        delete[] pixels;
        renderer->Swap();
    }
    Rgb At(int x, int y) const {
        const std::size_t i = (std::size_t(y) * kSize + x) * 4;
        return {frame_[i], frame_[i + 1], frame_[i + 2]};
    }
    Rgb Centre() const { return At(kSize / 2, kSize / 2); }

    CapturedReports capture_;
    std::unique_ptr<Started> started_;
    std::unique_ptr<cCamera> camera_;
    std::vector<std::uint8_t> frame_;
    std::set<cShader*> shadersBefore_;
};

void ExpectNear(const Rgb& actual, const std::array<double, 3>& expected) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(actual[c], expected[c], 2.0) << "channel " << c;
}

TEST_P(ObjectPixels, TransparencyModesFollowTheBlendEquations) {
    const Rgb background = {51, 102, 153};
    const Rgb source = {200, 100, 50};
    const double a = 128.0 / 255.0;
    cObject3D* box = Box(1, 2);
    SETOBJECTCOLOR_0_L_L_L_L_L(1, source[0], source[1], source[2], 128);
    // Custom factors: source alpha and source colour.
    SETOBJECTBLENDMODES_0_L_L_L(1, 2, 6);
    for (int mode = 0; mode <= 3; ++mode) {
        SCOPED_TRACE(mode);
        SETOBJECTTRANSPARENCY_0_L_L(1, mode);
        Draw({1}, background);
        std::array<double, 3> expected;
        for (int c = 0; c < 3; ++c) {
            const double s = source[c], d = background[c];
            const double blended[4] = {s, s * a + d * (1 - a), s + d, s * a + d * s / 255.0};
            expected[c] = std::min(255.0, blended[mode]);
        }
        ExpectNear(Centre(), expected);
    }
    EXPECT_EQ(box->transparencyMode, 3);
}

TEST_P(ObjectPixels, CullModesHideTheFacesTheyName) {
    // A one-sided square facing the camera.
    auto* object = new cObject3D();
    auto* mesh = new cMesh(object);
    mesh->CreatePlane(2, 2);
    mesh->vertexCount = 6;
    for (cVertexAttrib& attribute : mesh->attributes) attribute.data.resize(6 * attribute.components * 4);
    mesh->ProcessVertexData();
    object->AddMesh(mesh);
    object->SetLightMode(0);
    InsertObject(object, 1);
    SETOBJECTCOLOR_0_L_L_L_L_L(1, 255, 255, 255, 255);
    auto shown = [&](int cull) {
        SETOBJECTCULLMODE_0_L_L(1, cull);
        Draw({1});
        return Centre() == Rgb{255, 255, 255};
    };
    for (int turn : {0, 180}) {
        SCOPED_TRACE(turn);
        SETOBJECTROTATION_0_L_F_F_F(1, 0, float(turn), 0);
        EXPECT_TRUE(shown(0));
        const bool back = shown(1), front = shown(2);
        EXPECT_NE(back, front);
        // Facing the camera the back-face cull keeps it; turned away the front-face cull does.
        EXPECT_EQ(back, turn == 0);
    }
}

TEST_P(ObjectPixels, DepthCompareModesAndDepthWrite) {
    Box(1, 1, -1); // red, nearer
    Box(2, 2);     // green, behind it
    SETOBJECTCOLOR_0_L_L_L_L_L(1, 255, 0, 0, 255);
    SETOBJECTCOLOR_0_L_L_L_L_L(2, 0, 255, 0, 255);
    const Rgb red = {255, 0, 0}, green = {0, 255, 0};
    const struct {
        int mode;
        Rgb centre;
    } cases[] = {{0, red}, {1, red}, {3, red}, {4, green}, {5, green}, {6, green}, {7, green}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        SETOBJECTDEPTHREADMODE_0_L_L(2, c.mode);
        Draw({1, 2});
        EXPECT_EQ(Centre(), c.centre);
    }
    // The near box writes no depth: the far one passes "less" over it.
    SETOBJECTDEPTHREADMODE_0_L_L(2, 1);
    SETOBJECTDEPTHWRITE_0_L_L(1, 0);
    Draw({1, 2});
    EXPECT_EQ(Centre(), green);
}

TEST_P(ObjectPixels, AlphaMaskDiscardsFragmentsBelowHalf) {
    Box(1, 2);
    const Rgb background = {0, 0, 255};
    SETOBJECTALPHAMASK_0_L_L(1, 1);
    SETOBJECTCOLOR_0_L_L_L_L_L(1, 255, 255, 0, 100);
    Draw({1}, background);
    EXPECT_EQ(Centre(), background);
    SETOBJECTALPHA_0_L_L(1, 200);
    Draw({1}, background);
    EXPECT_EQ(Centre(), (Rgb{255, 255, 0}));
    SETOBJECTALPHAMASK_0_L_L(1, 0);
    SETOBJECTALPHA_0_L_L(1, 100);
    Draw({1}, background);
    EXPECT_EQ(Centre(), (Rgb{255, 255, 0}));
}

TEST_P(ObjectPixels, UserConstantReachesAScriptShader) {
    Box(1, 2);
    LOADSHADERFROMSTRING_0_L_S_S(
        5,
        "attribute vec3 position;\nuniform mat4 qel_World;\nuniform mat4 qel_ViewProj;\n"
        "void main() { gl_Position = qel_ViewProj * (qel_World * vec4(position, 1.0)); }\n",
        "uniform vec4 tint;\nvoid main() { gl_FragColor = tint; }\n");
    SETOBJECTSHADER_0_L_L(1, 5);
    SETOBJECTSHADERCONSTANTBYNAME_0_L_S_F_F_F_F(1, "tint", 0.0f, 1.0f, 1.0f, 1.0f);
    Draw({1});
    EXPECT_EQ(Centre(), (Rgb{0, 255, 255}));
    SETOBJECTSHADERCONSTANTBYNAME_0_L_S_F_F_F_F(1, "tint", 1.0f, 0.0f, 1.0f, 1.0f);
    Draw({1});
    EXPECT_EQ(Centre(), (Rgb{255, 0, 255}));
}

TEST_P(ObjectPixels, UVOffsetOnOneMeshLeavesTheOther) {
    // Two boxes side by side in one object, textured red, red, green, green, each showing the red half.
    cObject3D* object = Box(1, 1.6f);
    object->GetMesh(0)->TranslateVertices(-1, 0, 0, 1);
    auto* second = new cMesh(object);
    second->CreateBox(1.6f, 1.6f, 1.6f);
    second->TranslateVertices(1, 0, 0, 1);
    object->AddMesh(second);
    auto* image = new cImage();
    const std::uint8_t pixels[16] = {255, 0, 0, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
    image->LoadFromData(4, 1, pixels, 0);
    image->id = 3;
    ImageTable().Insert(image, 3);
    SETOBJECTIMAGE_0_L_L_L(1, 3, 0);
    SETOBJECTUVSCALE_0_L_L_F_F(1, 0, 0.5f, 1.0f);

    // Where each mesh shows: mesh 2 hidden leaves only mesh 1's point coloured.
    const int offset = 11;
    const int xs[2] = {kSize / 2 - offset, kSize / 2 + offset};
    SETOBJECTMESHVISIBLE_0_L_L_L(1, 2, 0);
    Draw({1});
    const int first = At(xs[0], kSize / 2) == Rgb{255, 0, 0} ? 0 : 1;
    ASSERT_EQ(At(xs[first], kSize / 2), (Rgb{255, 0, 0}));
    EXPECT_EQ(At(xs[1 - first], kSize / 2), (Rgb{0, 0, 0}));
    SETOBJECTMESHVISIBLE_0_L_L_L(1, 2, 1);

    SETOBJECTMESHUVOFFSET_0_L_L_L_F_F(1, 1, 0, 0.5f, 0.0f);
    Draw({1});
    EXPECT_EQ(At(xs[first], kSize / 2), (Rgb{0, 255, 0}));
    EXPECT_EQ(At(xs[1 - first], kSize / 2), (Rgb{255, 0, 0}));
}

TEST_P(ObjectPixels, ShaderSourcesFallbacksAndWarnings) {
    // Before any frame the pixel source is already the generated shader's.
    cObject3D* box = Box(1, 2);
    char* source = GETOBJECTMESHPSSOURCE_S_L_L(1, 1);
    ASSERT_NE(box->GetMesh(0)->baseShader, nullptr);
    EXPECT_STREQ(source, box->GetMesh(0)->baseShader->pixelSource.GetText());
    EXPECT_NE(std::string(source).find("qel_MeshDiffuse"), std::string::npos);
    delete[] source;

    // Shader 0 keeps a quad on the default quad shader.
    LOADSHADERFROMSTRING_0_L_S_S(
        5, "attribute vec3 position;\nvoid main() { gl_Position = vec4(position, 1.0); }\n",
        "void main() { gl_FragColor = vec4(1.0); }\n");
    CREATEOBJECTQUAD_0_L(2);
    SETOBJECTSHADER_0_L_L(2, 5);
    SETOBJECTSHADER_0_L_L(2, 0);
    EXPECT_EQ(GetObjectPtr(2)->GetMesh(0)->baseShader, GetDefaultShaders().quad);
    DELETEOBJECT_0_L(2);

    // A script shader whose lighting variant does not build is dropped once, with one warning;
    // the mesh then draws with its generated shader.
    LOADSHADERFROMSTRING_0_L_S_S(
        6,
        "attribute vec3 position;\nuniform mat4 qel_World;\nuniform mat4 qel_ViewProj;\n"
        "void main() { gl_Position = qel_ViewProj * (qel_World * vec4(position, 1.0)); }\n",
        "vec3 GetPSLighting( vec3 normal, vec3 pos );\n"
        "void main() { gl_FragColor = undefinedThing; }\n");
    SETOBJECTSHADER_0_L_L(1, 6);
    SETOBJECTCOLOR_0_L_L_L_L_L(1, 0, 0, 255, 255);
    auto invalidWarnings = [&] {
        int n = 0;
        for (const std::string& w : capture_.Warnings())
            n += w == "Invalid shader was removed and replaced with a system generated one";
        return n;
    };
    Draw({1});
    Draw({1});
    EXPECT_EQ(invalidWarnings(), 1);
    EXPECT_EQ(Centre(), (Rgb{0, 0, 255}));
    // The variant's compile failure was reported as an error too.
    CapturedReports::Errors().clear();
    CapturedReports::Warnings().clear();

    // A shader wanting tangents on a box, which has none.
    LOADSHADERFROMSTRING_0_L_S_S(7,
                                 "attribute vec3 position;\nattribute vec3 tangent;\nvarying vec3 t;\n"
                                 "uniform mat4 qel_World;\nuniform mat4 qel_ViewProj;\n"
                                 "void main() { t = tangent; gl_Position = qel_ViewProj * (qel_World * "
                                 "vec4(position, 1.0)); }\n",
                                 "varying vec3 t;\nvoid main() { gl_FragColor = vec4(t, 1.0); }\n");
    SETOBJECTSHADER_0_L_L(1, 7);
    Draw({1});
    ASSERT_FALSE(capture_.Warnings().empty());
    EXPECT_EQ(capture_.Warnings()[0],
              "Shader \"User String\" requires vertex attributes that object 1 does not "
              "provide, this shader may fail to display the object");
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, ObjectPixels, testing::Values(Backend::OpenGL2, Backend::Vulkan),
                         [](const testing::TestParamInfo<Backend>& param) {
                             return param.param == Backend::OpenGL2 ? "OpenGL2" : "Vulkan";
                         });

} // namespace
