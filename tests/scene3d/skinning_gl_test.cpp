// Skinning on the real Mesa drivers, OpenGL and Vulkan: a two-bone strip with its second bone
// turned draws the same pixels as the same strip posed rigidly on the CPU.
#include "renderer/gl_test_support.h"
#include "renderer/vulkan/vulkan_test_support.h"
#include "scene3d/camera.h"
#include "scene3d/object3d.h"
#include "scene3d/skeleton3d.h"

#include <cmath>
#include <functional>

using namespace QELTest;
using namespace QEL;

namespace {

class GLSkinning : public GLTest {};
class VulkanSkinning : public VulkanTest {};

// Two 1 x 0.4 x 0.4 boxes end to end along x: the first on bone 0, the second on bone 1.
// place moves the second box's vertices (the rigid pose); null keeps them at rest.
cMesh* Strip(cObject3D* owner, bool skinned, const std::function<Vec3(const Vec3&)>& place) {
    cMesh box(nullptr);
    box.CreateBox(1.0f, 0.4f, 0.4f);
    auto* mesh = new cMesh(owner);
    mesh->vertexCount = 2 * box.vertexCount;
    float* p = mesh->AddAttribute("position", 0, 3).Floats();
    float* n = mesh->AddAttribute("normal", 0, 3).Floats();
    std::uint8_t* bones = skinned ? mesh->AddAttribute("boneindices", 1, 4).data.data() : nullptr;
    float* weights = skinned ? mesh->AddAttribute("boneweights", 0, 4).Floats() : nullptr;
    const float* from = box.GetAttribute(kMeshPosition)->Floats();
    for (std::uint32_t part = 0; part < 2; ++part) {
        for (std::uint32_t v = 0; v < box.vertexCount; ++v) {
            const std::uint32_t at = part * box.vertexCount + v;
            Vec3 q(from[v * 3] + 0.5f + float(part), from[v * 3 + 1], from[v * 3 + 2]);
            if (part == 1 && place) q = place(q);
            p[at * 3] = q.x;
            p[at * 3 + 1] = q.y;
            p[at * 3 + 2] = q.z;
            n[at * 3 + 2] = -1.0f;
            if (skinned) {
                bones[at * 4] = std::uint8_t(part);
                weights[at * 4] = 1.0f;
            }
        }
        for (std::uint32_t i : box.indices) mesh->indices.push_back(i + part * box.vertexCount);
    }
    mesh->indexCount = std::uint32_t(mesh->indices.size());
    if (skinned) mesh->flags |= kMeshSkinned;
    mesh->ProcessVertexData();
    return mesh;
}

// Draws the turned strip and its rigid twin through the renderer and compares the pixels.
void CheckTurnedBone(Renderer* renderer, int width, int height,
                     const std::function<std::vector<std::uint8_t>()>& screen) {
    cCamera camera;
    camera.SetAspect(float(width) / float(height));
    camera.SetPosition(1, 0.5f, -3);
    camera.LookAt(1, 0.5f, 0, 0);
    SetCurrentCamera(&camera);

    // Bone 1 sits at the hinge x = 1 and turns 90 degrees about z.
    const Quat turn = Quat::FromEuler(0, 0, 90);
    cObject3D skinned;
    auto* root = new Bone3D;
    root->name = "root";
    auto* tip = new Bone3D;
    tip->name = "tip";
    tip->parentBone = root;
    root->AddChild(tip);
    tip->SetPosition(1, 0, 0);
    tip->offsetPosition = Vec3(-1, 0, 0);
    auto skeleton = std::make_unique<Skeleton3D>();
    skeleton->SetBones({root, tip});
    skinned.SetSkeleton(std::move(skeleton));
    skinned.AddMesh(Strip(&skinned, true, nullptr));
    skinned.skeleton->RebuildBoneBounds(skinned.meshes);
    skinned.SetLightMode(0);
    tip->SetRotation(turn);

    cObject3D rigid;
    rigid.AddMesh(Strip(&rigid, false, [&](const Vec3& q) {
        const Vec3 r = Vec3::RotatedByQuat(turn, Vec3(q.x - 1, q.y, q.z));
        return Vec3(r.x + 1, r.y, r.z);
    }));
    rigid.SetLightMode(0);

    auto draw = [&](cObject3D& object) {
        cObjectMgr manager;
        manager.AddObject(&object);
        manager.UpdateAll(0.0f);
        renderer->ClearRenderTarget(0, 0, 0, 1);
        renderer->ClearDepthBuffer();
        RefreshCurrentCameraConstants();
        manager.DrawAll();
        manager.ClearAll();
        return screen();
    };
    const std::vector<std::uint8_t> posed = draw(skinned);
    EXPECT_TRUE(Errors().empty()) << (Errors().empty() ? "" : Errors()[0]);
    const std::vector<std::uint8_t> expected = draw(rigid);
    ASSERT_EQ(posed.size(), expected.size());
    int lit = 0, differing = 0;
    for (std::size_t i = 0; i < posed.size(); i += 4) {
        lit += expected[i] > 128;
        differing += std::abs(int(posed[i]) - int(expected[i])) > 8;
    }
    // The turned part stands up above the hinge: a sizeable shape, matched but for edge pixels.
    EXPECT_GT(lit, 100);
    EXPECT_LE(differing, 6);
    // At rest the strip would lie flat: the pose really moved it.
    tip->SetRotation(1, 0, 0, 0);
    const std::vector<std::uint8_t> rest = draw(skinned);
    int moved = 0;
    for (std::size_t i = 0; i < rest.size(); i += 4) moved += std::abs(int(rest[i]) - int(expected[i])) > 8;
    EXPECT_GT(moved, 50);
    SetCurrentCamera(nullptr);
}

} // namespace

TEST_F(GLSkinning, TurnedBoneMatchesTheRigidlyPosedStrip) {
    CheckTurnedBone(renderer_, kWidth, kHeight, [this] { return Screen(); });
}

TEST_F(VulkanSkinning, TurnedBoneMatchesTheRigidlyPosedStrip) {
    renderer_->SetViewport(0, 0, kWidth, kHeight);
    CheckTurnedBone(renderer_, kWidth, kHeight, [this] { return Screen(); });
}
