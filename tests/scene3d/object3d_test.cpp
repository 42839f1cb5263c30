// 3D objects and the object manager: defaults, colours and constants refreshed once, the
// transparency modes and their fog overrides, sizes, the height under a point against a
// bilinear reference, pivot fixing, and the draw order with and without a camera.
#include "scene3d/object3d.h"

#include "scene3d/camera.h"
#include "scene3d/point_light.h"
#include "support/captured_reports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace QEL;

namespace {

cMesh* LineMesh(cObject3D* owner, float x0, float x1) {
    auto* mesh = new cMesh(owner);
    mesh->vertexCount = 3;
    float* p = mesh->AddAttribute("position", 0, 3).Floats();
    p[0] = x0;
    p[3] = x1;
    p[7] = 1.0f;
    mesh->ProcessVertexData();
    return mesh;
}

} // namespace

TEST(Object3D, DefaultsAndColourRefreshedOnce) {
    cObject3D object;
    EXPECT_EQ(object.objectFlags, 0x432842u);
    EXPECT_EQ(object.renderState.flags, 0x61600u);
    EXPECT_EQ(object.transparencyMode, 0);
    EXPECT_FALSE(object.objectFlags & kObjectCastShadow);
    EXPECT_EQ(object.colorConstant.GetValues()[3], 1.0f);

    const auto& list = object.GetShaderConstants();
    EXPECT_EQ(list.size(), 4u);
    object.SetAlpha(128);
    EXPECT_FLOAT_EQ(object.color[3], 0.5019608f);
    const std::uint32_t before = object.colorConstant.GetChangeCounter();
    object.GetShaderConstants();
    object.GetShaderConstants();
    EXPECT_EQ(object.colorConstant.GetChangeCounter(), before + 1);
    EXPECT_FLOAT_EQ(object.colorConstant.GetValues()[3], 0.5019608f);

    // A static object costs no constant work per frame.
    const std::uint32_t world = object.worldMatrixConstant.GetChangeCounter();
    object.GetShaderConstants();
    EXPECT_EQ(object.worldMatrixConstant.GetChangeCounter(), world);
    object.SetPosition(1, 2, 3);
    object.GetShaderConstants();
    EXPECT_EQ(object.worldMatrixConstant.GetChangeCounter(), world + 1);
    EXPECT_EQ(object.worldMatrixConstant.GetValues()[13], 2.0f);
}

TEST(Object3D, TransparencyModes) {
    struct Case {
        std::uint32_t mode;
        std::uint32_t word;
    };
    // Blending, factors in the low byte, depth write off and function 3 for every blended mode;
    // mode 3 takes the custom factors (source high nibble to bits 0-3).
    const Case cases[] = {{1, 0x63332}, {2, 0x63311}, {7, 0x63301}, {0, 0x61601}};
    cObject3D object;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        object.SetTransparency(c.mode);
        EXPECT_EQ(object.renderState.flags, c.word);
        EXPECT_TRUE(object.TakeTransparencyChanged());
    }
    object.SetTransparency(7);
    EXPECT_EQ(object.transparencyMode, 3);
    object.TakeTransparencyChanged();
    object.SetTransparency(3);
    EXPECT_FALSE(object.TakeTransparencyChanged());
    object.SetBlendModes(2, 3);
    EXPECT_EQ(object.renderState.flags & 0xFF, 0x32u);

    object.SetTransparency(2);
    EXPECT_EQ(object.GetShaderConstants().size(), 6u);
    EXPECT_STREQ(object.fogColor1Override->GetName(), "fogColor1");
    object.SetTransparency(1);
    EXPECT_EQ(object.GetShaderConstants().size(), 4u);
}

TEST(Object3D, SizesOverAllMeshes) {
    cObject3D object;
    EXPECT_EQ(object.GetSizeMaxX(), 0.0f);
    object.AddMesh(LineMesh(&object, -1, 1));
    object.AddMesh(LineMesh(&object, 0, 5));
    EXPECT_EQ(object.GetSizeMinX(), -1.0f);
    EXPECT_EQ(object.GetSizeMaxX(), 5.0f);
    EXPECT_EQ(object.GetSizeMaxY(), 1.0f);
}

TEST(Object3D, HeightMapHeightIsBilinearAndZeroOutside) {
    cObject3D object;
    object.heightSamplesX = 3;
    object.heightSamplesZ = 2;
    object.heightSamples = {0, 65535, 0, 65535, 0, 32768};
    object.heightMapWidth = 10;
    object.heightMapHeight = 4;
    object.heightMapLength = 6;
    object.SetPosition(100, 7, 200);
    // A plain bilinear reference over sample rows, row 0 at z = length.
    auto reference = [&](float x, float z) {
        const double gx = (x - 100.0) / 10.0 * 2.0, gz = (6.0 - (z - 200.0)) / 6.0 * 1.0;
        const int x0 = int(std::floor(gx)), z0 = int(std::floor(gz));
        const int x1 = std::min(x0 + 1, 2), z1 = std::min(z0 + 1, 1);
        const double tx = gx - x0, tz = gz - z0;
        auto s = [&](int r, int c) { return object.heightSamples[r * 3 + c] * 4.0 / 65535.0; };
        const double top = s(z0, x0) * (1 - tx) + s(z0, x1) * tx;
        const double bottom = s(z1, x0) * (1 - tx) + s(z1, x1) * tx;
        return top * (1 - tz) + bottom * tz + 7.0;
    };
    for (const auto& [x, z] :
         std::vector<std::pair<float, float>>{{101.5f, 201.0f}, {107.0f, 204.5f}, {100, 206}, {110, 200}}) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(object.GetHeightMapHeight(x, z), reference(x, z), 1e-4);
    }
    EXPECT_EQ(object.GetHeightMapHeight(99.9f, 203), 0.0f);
    EXPECT_EQ(object.GetHeightMapHeight(105, 206.1f), 0.0f);

    QELTest::CapturedReports reports;
    object.RotateGlobalX(30);
    object.GetHeightMapHeight(105, 203);
    object.GetHeightMapHeight(105, 203);
    EXPECT_EQ(reports.Warnings().size(), 1u);
}

TEST(Object3D, FixPivotKeepsTheGeometryInPlace) {
    cObject3D object;
    object.AddMesh(LineMesh(&object, 1, 2));
    object.SetPosition(1, 2, 3);
    object.RotateGlobalY(90);
    object.SetScale(2, 2, 2);
    const float* p = object.GetMesh(0)->attributes[0].Floats();
    Vec3 before = Vec3::RotatedByQuat(object.GetLocalRotation(), Vec3(p[3] * 2, p[4] * 2, p[5] * 2));
    object.FixPivot();
    EXPECT_EQ(object.GetLocalPosition().x, 0.0f);
    EXPECT_EQ(object.GetLocalScale().y, 1.0f);
    EXPECT_NEAR(p[3], before.x + 1, 1e-5);
    EXPECT_NEAR(p[4], before.y + 2, 1e-5);
    EXPECT_NEAR(p[5], before.z + 3, 1e-5);

    cObject3D instance(object, 1);
    QELTest::CapturedReports reports;
    instance.SetScalePermanent(2, 2, 2);
    EXPECT_EQ(reports.LastError(), "SetObjectScalePermanent cannot be used on instance objects");
}

TEST(ObjectManager, SortKeysOrderFarBeforeNearAndTheCameraPositionLast) {
    EXPECT_EQ(TransparentSortKey(0.0f), 0x7FFFFFFFu);
    EXPECT_LT(TransparentSortKey(100.0f), TransparentSortKey(1.0f));
    EXPECT_LT(TransparentSortKey(1.0f), TransparentSortKey(0.0f));
}

namespace {

std::vector<cObject3D*>& Drawn() {
    static std::vector<cObject3D*> drawn;
    return drawn;
}

} // namespace

TEST(ObjectManager, DrawsOpaqueInRegistrationOrderThenSkyThenTransparentFarToNear) {
    cObjectMgr manager;
    static cObject3D* sky = reinterpret_cast<cObject3D*>(0x1);
    manager.onDraw = [](cObject3D* object) { Drawn().push_back(object); };
    manager.drawSkyBox = [] { Drawn().push_back(sky); };
    cObject3D a, b, near, far, same1, same2;
    near.SetPosition(0, 0, 1);
    far.SetPosition(0, 0, 50);
    same1.SetPosition(0, 0, 10);
    same2.SetPosition(0, 10, 0);
    for (cObject3D* t : {&near, &far, &same1, &same2}) {
        t->SetTransparency(1);
        t->TakeTransparencyChanged(); // as made transparent before registration
    }
    for (cObject3D* o : {&a, &near, &far, &b, &same1, &same2}) manager.AddObject(o);

    // Without a camera: transparent objects in list order, the newest first.
    ASSERT_EQ(GetCurrentCamera(), nullptr);
    Drawn().clear();
    manager.DrawAll();
    EXPECT_EQ(Drawn(), (std::vector<cObject3D*>{&a, &b, sky, &same2, &same1, &far, &near}));
    EXPECT_EQ(manager.drawnCount, 6);

    cCamera camera;
    SetCurrentCamera(&camera);
    // b turns transparent and sits at the camera: drawn last; equal distances keep list order.
    b.SetTransparency(1);
    Drawn().clear();
    manager.DrawAll();
    EXPECT_EQ(Drawn(), (std::vector<cObject3D*>{&a, sky, &far, &same2, &same1, &near, &b}));
    EXPECT_EQ(manager.GetDrawOrder().back().key, 0x7FFFFFFFu);

    manager.RemoveObject(&far);
    EXPECT_FALSE(far.objectFlags & kObjectInManager);
    a.SetTransparency(0);
    b.SetTransparency(0);
    Drawn().clear();
    manager.DrawAll();
    EXPECT_EQ(Drawn(), (std::vector<cObject3D*>{&a, &b, sky, &same2, &same1, &near}));
    SetCurrentCamera(nullptr);
    manager.ClearAll();
    Drawn().clear();
    manager.DrawAll();
    EXPECT_EQ(Drawn(), (std::vector<cObject3D*>{sky}));
}

namespace {

// A lit object with one 2 x 2 x 2 box-shaped mesh at the origin (bounds only; nothing uploaded).
struct LitBox {
    LitBox() {
        mesh = new cMesh(&object);
        mesh->bounds.Set(-1, -1, -1, 1, 1, 1);
        mesh->radius = std::sqrt(3.0f);
        object.AddMesh(mesh);
    }
    cObject3D object;
    cMesh* mesh;
};

} // namespace

TEST(MeshLights, NearestLightsFillTheVertexAndPixelLists) {
    std::vector<PointLight> lights(12);
    auto& table = PointLightTable();
    table.clear();
    // Nine vertex lights at distances 2..10 in reverse walk order: the eight nearest stay.
    for (int i = 0; i < 9; ++i) {
        lights[i].position = Vec3(float(10 - i), 0, 0);
        lights[i].radius = 20;
        table.push_back(&lights[i]);
    }
    LitBox box;
    box.mesh->GatherLights();
    EXPECT_EQ(box.mesh->vertexLightCount, 8u);
    EXPECT_EQ(box.mesh->pixelLightCount, 0u);
    for (std::uint32_t i = 0; i < 8; ++i) EXPECT_NE(box.mesh->vertexLights[i], &lights[0]);

    // Six pixel lights and two vertex lights: the four nearest pixel lights go per pixel, the other
    // two join the vertex list after the vertex lights.
    table.clear();
    for (int i = 0; i < 8; ++i) {
        lights[i].position = Vec3(0, 0, float(2 + i));
        lights[i].radius = 20;
        lights[i].mode = i < 6 ? 1 : 0;
        table.push_back(&lights[i]);
    }
    box.mesh->GatherLights();
    EXPECT_EQ(box.mesh->pixelLightCount, 4u);
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(box.mesh->pixelLights[i], &lights[i]);
    ASSERT_EQ(box.mesh->vertexLightCount, 4u);
    EXPECT_EQ(box.mesh->vertexLights[0], &lights[6]);
    EXPECT_EQ(box.mesh->vertexLights[1], &lights[7]);
    EXPECT_EQ(box.mesh->vertexLights[2], &lights[4]);
    EXPECT_EQ(box.mesh->vertexLights[3], &lights[5]);

    // Inside the bounding sphere but beyond the box corner's reach: unused.
    table.clear();
    lights[9] = PointLight();
    lights[9].position = Vec3(1.4f, 1.4f, 0);
    lights[9].radius = 0.3f;
    table.push_back(&lights[9]);
    box.mesh->GatherLights();
    EXPECT_EQ(box.mesh->vertexLightCount, 0u);
    lights[9].radius = 0.6f;
    box.mesh->GatherLights();
    EXPECT_EQ(box.mesh->vertexLightCount, 1u);

    box.object.SetLightMode(0);
    box.mesh->GatherLights();
    EXPECT_EQ(box.mesh->vertexLightCount, 0u);
    table.clear();
}

TEST(MeshLights, PixelListKeepsWalkOrderBesideManyVertexLights) {
    // Nine vertex lights force the distance sort; the two pixel lights, the farther walked first,
    // still enter the pixel list in walk order.
    std::vector<PointLight> lights(11);
    auto& table = PointLightTable();
    table.clear();
    for (int i = 0; i < 11; ++i) {
        lights[i].position = Vec3(float(2 + (i < 9 ? i : 19 - i)), 0, 0);
        lights[i].radius = 20;
        lights[i].mode = i < 9 ? 0 : 1;
        table.push_back(&lights[i]);
    }
    LitBox box;
    box.mesh->GatherLights();
    ASSERT_EQ(box.mesh->pixelLightCount, 2u);
    EXPECT_EQ(box.mesh->pixelLights[0], &lights[9]);
    EXPECT_EQ(box.mesh->pixelLights[1], &lights[10]);
    EXPECT_EQ(box.mesh->vertexLightCount, 8u);
    table.clear();
}

TEST(MeshLights, ArraysAreKeptOnFramesWithoutLights) {
    PointLight vertex, pixel;
    vertex.position = pixel.position = Vec3(0, 0, 2);
    vertex.radius = pixel.radius = 5;
    pixel.mode = 1;
    auto& table = PointLightTable();
    table.assign({&vertex});
    LitBox box;
    auto frame = [&] {
        box.mesh->GatherLights();
        box.mesh->UpdateDrawConstants();
    };
    frame();
    ASSERT_NE(box.mesh->lightArrays[0], nullptr);
    EXPECT_EQ(box.mesh->lightArrays[2], nullptr);
    // No light at all: the arrays stay as they were.
    table.clear();
    frame();
    EXPECT_NE(box.mesh->lightArrays[0], nullptr);
    EXPECT_NE(box.mesh->lightArrays[1], nullptr);
    // A pixel light alone: the vertex arrays go, the pixel arrays come.
    table.assign({&pixel});
    frame();
    EXPECT_EQ(box.mesh->lightArrays[0], nullptr);
    EXPECT_EQ(box.mesh->lightArrays[1], nullptr);
    ASSERT_NE(box.mesh->lightArrays[2], nullptr);
    EXPECT_EQ(box.mesh->lightArrays[2]->GetValues()[2], 2.0f);
    table.clear();
}

TEST(Object3D, UserConstantsJoinTheDrawListAfterTheObjectsOwn) {
    cObject3D object;
    EXPECT_EQ(object.GetShaderConstants().size(), 4u);
    object.SetShaderConstantByName("tint", 1, 2, 3, 4);
    object.SetShaderConstantArray("offsets", 2, 3, 5, 6, 7, 0);
    ASSERT_EQ(object.GetShaderConstants().size(), 6u);
    const QELShaderConstantValue* tint = object.userConstants->FindByName("tint");
    const auto* offsets = dynamic_cast<QELShaderConstantArray*>(object.userConstants->FindByName("offsets"));
    ASSERT_NE(offsets, nullptr);
    EXPECT_EQ(offsets->GetCount(), 3u);
    EXPECT_EQ(offsets->GetValues()[6], 5.0f);
    EXPECT_EQ(offsets->GetValues()[8], 7.0f);
    EXPECT_EQ(tint->GetValues()[3], 4.0f);
    const auto& list = object.GetShaderConstants();
    EXPECT_TRUE(std::find(list.begin(), list.end(), tint) >
                std::find(list.begin(), list.end(), &object.emissiveConstant));

    // A plain constant keeps its values under an array write, an array ignores vec4 writes; a
    // value change alone does not rebuild the list.
    object.SetShaderConstantArray("tint", 0, 4, 9, 9, 9, 9);
    object.SetShaderConstantByName("offsets", 9, 9, 9, 9);
    object.SetShaderConstantByName("tint", 0, 2, 3, 4);
    EXPECT_EQ(tint->GetValues()[0], 0.0f);
    EXPECT_EQ(offsets->GetValues()[0], 0.0f);
    EXPECT_FALSE(object.objectFlags & kObjectConstantListDirty);

    object.SetShaderConstantDefault("tint");
    object.SetShaderConstantDefault("missing");
    EXPECT_EQ(object.GetShaderConstants().size(), 5u);
    // Clones do not take user constants.
    cObject3D clone(object, 0);
    EXPECT_EQ(clone.GetShaderConstants().size(), 4u);
}

TEST(Object3D, CollisionModeOnAnInstanceLeavesTheSourceFlag) {
    cObject3D source;
    source.SetCollisionMode(0);
    cObject3D instance(source, 1);
    instance.SetCollisionMode(0);
    instance.SetCollisionMode(1);
    EXPECT_TRUE(instance.objectFlags & kObjectCollision);
    EXPECT_FALSE(source.objectFlags & kObjectCollision);
    instance.SetCollisionMode(7);
    EXPECT_TRUE(instance.objectFlags & kObjectCollision);
}

TEST(Object3D, InScreenWhenAMeshBoxMeetsTheView) {
    cObject3D object;
    object.AddMesh(LineMesh(&object, -1, 1));
    EXPECT_FALSE(object.GetInScreen()); // no camera
    cCamera camera;
    camera.SetPosition(0, 0, -10);
    SetCurrentCamera(&camera);
    EXPECT_TRUE(object.GetInScreen());
    object.SetPosition(0, 0, -20); // behind the camera
    EXPECT_FALSE(object.GetInScreen());
    // Far off to the side, but scaled back into view.
    object.SetPosition(100, 0, 0);
    EXPECT_FALSE(object.GetInScreen());
    object.SetScale(200, 1, 1);
    EXPECT_TRUE(object.GetInScreen());
    // A skinned mesh counts as seen without bone boxes to test.
    object.SetScale(1, 1, 1);
    object.GetMesh(0)->flags |= kMeshSkinned;
    EXPECT_TRUE(object.GetInScreen());
    SetCurrentCamera(nullptr);
}

TEST(Object3D, InScreenAnswerFollowsTheCameraTheParentAndTheBox) {
    // The answer is kept between frames, so each thing it depends on must renew it.
    cObject3D object;
    object.AddMesh(LineMesh(&object, -1, 1));
    cCamera camera;
    camera.SetPosition(0, 0, -10);
    SetCurrentCamera(&camera);
    EXPECT_TRUE(object.GetInScreen());
    camera.RotateLocalY(180);
    EXPECT_FALSE(object.GetInScreen());
    camera.RotateLocalY(180);
    EXPECT_TRUE(object.GetInScreen());
    cCamera behind;
    behind.SetPosition(0, 0, 10);
    SetCurrentCamera(&behind);
    EXPECT_FALSE(object.GetInScreen());
    SetCurrentCamera(&camera);
    EXPECT_TRUE(object.GetInScreen());
    cNode parent;
    parent.AddChild(&object);
    parent.SetPosition(0, 0, -30);
    EXPECT_FALSE(object.GetInScreen());
    parent.SetPosition(0, 0, 0);
    EXPECT_TRUE(object.GetInScreen());
    parent.RemoveChild(&object);
    object.GetMesh(0)->bounds.Set(500, 0, 0, 501, 1, 1);
    EXPECT_FALSE(object.GetInScreen());
    SetCurrentCamera(nullptr);
}

TEST(Object3D, BatchedViewAnswersEqualTheOnesWorkedOutAlone) {
    // Twin boxes across the edges of a turning, moving view: one twin answers before the frame's
    // batch has run, the other from it. Some twins move after the batch or are replaced, so that
    // stale and reused batch places are read too.
    constexpr int kTwins = 203; // not a whole number of batch steps
    std::vector<std::unique_ptr<cObject3D>> alone, batched;
    auto place = [](cObject3D& box, int i, int frame) {
        box.SetPosition(float(i % 29) * 7.0f - 100.0f + float(frame % 5), float(i / 29) * 9.0f - 30.0f,
                        40.0f + float(i % 7) * 5.0f);
        if (i % 3 == 0) {
            box.SetRotation(1, 0, 0, 0);
            box.RotateLocalX(float(i) * 11.0f);
            box.RotateLocalY(float(i + frame) * 7.0f);
        }
        if (i % 4 == 0) box.SetScale(1.0f + float(i % 5), 1.0f, 0.5f);
    };
    auto make = [&](std::vector<std::unique_ptr<cObject3D>>& list, int i) {
        auto box = std::make_unique<cObject3D>();
        box->CreateBox(3, 2, 4);
        place(*box, i, 0);
        list[std::size_t(i)] = std::move(box);
    };
    alone.resize(kTwins);
    batched.resize(kTwins);
    for (int i = 0; i < kTwins; ++i) {
        make(alone, i);
        make(batched, i);
    }
    cCamera camera;
    camera.SetRange(1.0f, 70.0f);
    SetCurrentCamera(&camera);
    int seen = 0, unseen = 0;
    for (int frame = 0; frame < 60; ++frame) {
        camera.SetPosition(float(frame) * 0.37f - 10.0f, 0, 0);
        camera.SetRotation(1, 0, 0, 0);
        camera.RotateLocalY(float(frame) * 1.3f - 30.0f);
        camera.RotateLocalX(float(frame % 11) * 0.9f);
        std::vector<bool> answers;
        for (auto& box : alone) answers.push_back(box->GetInScreen());
        RunMeshViewBatch(camera.GetViewPlanes());
        if (frame % 10 == 5) {
            const int i = frame % kTwins;
            alone[std::size_t(i)].reset();
            batched[std::size_t(i)].reset();
            make(alone, i);
            make(batched, i);
            answers[std::size_t(i)] = alone[std::size_t(i)]->GetInScreen();
        }
        for (int i = frame % 3; i < kTwins; i += 17) {
            place(*alone[std::size_t(i)], i, frame);
            place(*batched[std::size_t(i)], i, frame);
            answers[std::size_t(i)] = alone[std::size_t(i)]->GetInScreen();
        }
        for (int i = 0; i < kTwins; ++i) {
            ASSERT_EQ(batched[std::size_t(i)]->GetInScreen(), answers[std::size_t(i)])
                << "box " << i << " frame " << frame;
            (answers[std::size_t(i)] ? seen : unseen)++;
        }
    }
    EXPECT_GT(seen, 1000);
    EXPECT_GT(unseen, 1000);
    SetCurrentCamera(nullptr);
}
