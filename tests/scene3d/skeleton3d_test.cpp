// Skeletons: the bone limit, the byte-order name index, copies for clones, the skinning arrays
// against glm's dual quaternions, pivot fixing and scaling, and the bone boxes.
#include "scene3d/skeleton3d.h"

#include "scene3d/camera.h"
#include "scene3d/object3d.h"
#include "support/captured_reports.h"

#include <gtest/gtest.h>

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/dual_quaternion.hpp>

#include <cmath>
#include <vector>

using namespace QEL;

namespace {

// Returns a heap bone; the caller hands it to SetBones. With a parent, the link is made twice:
// parentBone for the skeleton's hierarchy and AddChild for the node tree.
Bone3D* NewBone(const char* name, Bone3D* parent = nullptr) {
    auto* bone = new Bone3D;
    bone->name = name;
    if (parent) {
        bone->parentBone = parent;
        parent->AddChild(bone);
    }
    return bone;
}

// root "hip" at (0, 1, 0), child "knee" at (0, -1, 0) under it, then "foot" under the knee.
std::unique_ptr<Skeleton3D> Leg() {
    // Several tests below derive their expected numbers from these values: hip rest y 1, knee
    // local and rest y -1, knee offset y -2, and the foot's box.
    Bone3D* hip = NewBone("hip");
    hip->SetPosition(0, 1, 0);
    hip->restPosition = Vec3(0, 1, 0);
    Bone3D* knee = NewBone("knee", hip);
    knee->SetPosition(0, -1, 0);
    knee->restPosition = Vec3(0, -1, 0);
    knee->offsetPosition = Vec3(0, -2, 0);
    Bone3D* foot = NewBone("foot", knee);
    foot->bounds.Set(-1, -2, -3, 1, 2, 3);
    auto skeleton = std::make_unique<Skeleton3D>();
    // The bones' order in this list gives their indices: hip 0, knee 1, foot 2.
    skeleton->SetBones({hip, knee, foot});
    return skeleton;
}

// A skinned mesh: vertex i at positions[i] bound to bone indices[i] with weight weights[i].
cMesh* SkinnedMesh(cObject3D* owner, const std::vector<Vec3>& positions, const std::vector<int>& bones,
                   const std::vector<float>& weights) {
    // Each vertex fills only slot 0 of its four bone index and weight slots. Tests pass one bone
    // and one weight per vertex.
    auto* mesh = new cMesh(owner);
    mesh->vertexCount = std::uint32_t(positions.size());
    float* p = mesh->AddAttribute("position", 0, 3).Floats();
    std::uint8_t* b = mesh->AddAttribute("boneindices", 1, 4).data.data();
    float* w = mesh->AddAttribute("boneweights", 0, 4).Floats();
    for (std::size_t i = 0; i < positions.size(); ++i) {
        p[i * 3] = positions[i].x;
        p[i * 3 + 1] = positions[i].y;
        p[i * 3 + 2] = positions[i].z;
        // Bone indices are stored as one byte each, which covers every index under the 200-bone
        // limit.
        b[i * 4] = std::uint8_t(bones[i]);
        w[i * 4] = weights[i];
    }
    // The skinned flag is set before ProcessVertexData, so the mesh is processed as skinned.
    mesh->flags |= kMeshSkinned;
    mesh->ProcessVertexData();
    return mesh;
}

} // namespace

// 250 bones go in: a root plus 249 children b1 to b249, all under the root. Only the first 200 are
// kept, with index equal to their place in the list. One warning is reported.
TEST(Skeleton3D, KeepsTwoHundredBonesAndDeletesTheRest) {
    QELTest::CapturedReports reports;
    std::vector<Bone3D*> list{NewBone("root")};
    for (int i = 1; i < 250; ++i) list.push_back(NewBone(("b" + std::to_string(i)).c_str(), list[0]));
    Skeleton3D skeleton;
    skeleton.SetBones(list);
    ASSERT_EQ(skeleton.GetBoneCount(), 200u);
    for (std::uint32_t i = 0; i < 200; ++i) EXPECT_EQ(skeleton.GetBone(i)->index, i);
    EXPECT_EQ(
        reports.Warnings(),
        std::vector<std::string>{"QEL has a limit of 200 bones per object, extra bones will be ignored"});
    // The dropped bones left the node tree with their lives.
    EXPECT_EQ(skeleton.GetBone(0)->GetChildCount(), 199u);
    // b200 is the 201st bone, so it is the first one dropped; b199 at index 199 is the last one
    // kept.
    EXPECT_EQ(skeleton.GetBoneIndex("b200"), -1);
    EXPECT_EQ(skeleton.GetBoneIndex("b199"), 199);
}

// The names mix case, a prefix, the empty name, non-ASCII bytes and a control byte. Each must map
// back to its own index. The misses below show that matching is exact, not case-folded or by
// prefix.
TEST(Skeleton3D, NameIndexIsByteOrderAndExact) {
    const char* names[] = {"b", "a", "B", "ab", "", "\xC3\xA9", "a\x7F"};
    std::vector<Bone3D*> list;
    for (const char* name : names) list.push_back(NewBone(name));
    Skeleton3D skeleton;
    skeleton.SetBones(list);
    for (std::int32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(skeleton.GetBoneIndex(names[i]), i) << i;
        EXPECT_EQ(skeleton.FindBone(names[i]), skeleton.GetBone(std::uint32_t(i)));
    }
    EXPECT_EQ(skeleton.GetBoneIndex("A"), -1);
    EXPECT_EQ(skeleton.GetBoneIndex("abc"), -1);
    // An index past the count gives nullptr rather than failing.
    EXPECT_EQ(skeleton.GetBone(7), nullptr);

    // An empty skeleton finds nothing, not even under the empty name.
    Skeleton3D empty;
    EXPECT_EQ(empty.GetBoneIndex(""), -1);
    EXPECT_EQ(empty.FindBone("a"), nullptr);
    EXPECT_EQ(empty.GetBone(0), nullptr);
}

// Copying an object copies its skeleton as new bones with the same data. Playback is stopped: the
// low two play flags and the time are cleared, while the speed is kept.
TEST(Skeleton3D, CloneAndInstanceBonesHangUnderTheCopyAndDoNotPlay) {
    cObject3D source;
    source.SetSkeleton(Leg());
    // Both low play bits are set so that the copy must clear each of them.
    source.skeleton->playFlags = 3;
    source.skeleton->speed = 2.5f;
    source.skeleton->time = 4.0f;
    // A non-identity offset rotation, so that its copy can be compared with the source's.
    source.skeleton->GetBone(1)->offsetRotation = Quat(0, 1, 0, 0);
    // Each of the two copy modes must give the same result.
    for (int mode : {0, 1}) {
        cObject3D copy(source, mode);
        ASSERT_TRUE(copy.skeleton);
        const Skeleton3D& s = *copy.skeleton;
        ASSERT_EQ(s.GetBoneCount(), 3u);
        EXPECT_EQ(s.playFlags & 3u, 0u);
        EXPECT_EQ(s.speed, 2.5f);
        EXPECT_EQ(s.time, 0.0f);
        for (std::uint32_t i = 0; i < 3; ++i) {
            const Bone3D* a = source.skeleton->GetBone(i);
            const Bone3D* b = s.GetBone(i);
            EXPECT_NE(a, b);
            EXPECT_EQ(b->index, i);
            EXPECT_EQ(b->name, a->name);
            EXPECT_EQ(b->restPosition.y, a->restPosition.y);
            EXPECT_EQ(b->offsetPosition.y, a->offsetPosition.y);
            EXPECT_EQ(b->offsetRotation.x, a->offsetRotation.x);
            EXPECT_EQ(b->bounds.maxZ, a->bounds.maxZ);
            EXPECT_EQ(b->GetLocalPosition().y, a->GetLocalPosition().y);
        }
        // The copied root hangs under the copy itself, and each child hangs under the copied
        // parent, never under the source's bones.
        EXPECT_EQ(s.GetBone(0)->GetParent(), &copy);
        EXPECT_EQ(s.GetBone(1)->GetParent(), s.GetBone(0));
        EXPECT_EQ(s.GetBone(2)->parentBone, s.GetBone(1));
        EXPECT_EQ(s.GetBoneIndex("knee"), 1);
        // Moving the copy moves its bones, not the source's.
        copy.SetPosition(5, 0, 0);
        // The Leg's bones have no x offsets, so the foot's world x is the copy's x: 5 for the copy
        // and 0 for the untouched source.
        EXPECT_EQ(s.GetBone(2)->GetWorldPosition().x, 5.0f);
        EXPECT_EQ(source.skeleton->GetBone(2)->GetWorldPosition().x, 0.0f);
        // The bone arrays belong to each object; a shared pointer would let one object overwrite
        // the other's skinning.
        ASSERT_TRUE(copy.boneQuats1);
        EXPECT_NE(copy.boneQuats1.get(), source.boneQuats1.get());
    }
}

// The skinning arrays against glm's dual quaternions of each bone's node transforms; kneeFlips:
// bone 1 turned past 180 degrees against its parent.
void ExpectSkinningOfNodes(cObject3D& object, bool kneeFlips) {
    // boneQuats1 holds each bone's real part and boneQuats2 its dual part, as 4 floats per bone in
    // x, y, z, w order.
    const float* real = object.boneQuats1->GetValues();
    const float* dual = object.boneQuats2->GetValues();
    ASSERT_EQ(object.boneQuats1->GetCount(), 3u);
    glm::quat previous(1, 0, 0, 0);
    for (std::uint32_t i = 0; i < 3; ++i) {
        Bone3D* bone = object.skeleton->GetBone(i);
        const Quat& r = bone->GetWorldRotation();
        const Quat& o = bone->offsetRotation;
        // glm::quat takes w first. The expected rotation is the bone's world rotation times its
        // offset rotation.
        glm::quat q = glm::quat(r.w, r.x, r.y, r.z) * glm::quat(o.w, o.x, o.y, o.z);
        const Vec3& ws = bone->GetWorldScale();
        const Vec3& wp = bone->GetWorldPosition();
        // Translation = world position + world rotation applied to (world scale times offset
        // position), so the offset is scaled before it is turned.
        const glm::vec3 t =
            glm::vec3(wp.x, wp.y, wp.z) +
            glm::quat(r.w, r.x, r.y, r.z) *
                (glm::vec3(ws.x, ws.y, ws.z) *
                 glm::vec3(bone->offsetPosition.x, bone->offsetPosition.y, bone->offsetPosition.z));
        // Each quaternion is negated when it points away from the previous bone's quaternion,
        // which has already been flipped, so that all bones lie in one hemisphere. Bone 0 is never
        // flipped.
        if (i > 0 && glm::dot(q, previous) < 0) q = -q;
        // Here the unflipped knee product must really lie opposite the hip, so that the flip is
        // exercised and not just assumed.
        if (i == 1 && kneeFlips) {
            EXPECT_LT(glm::dot(glm::quat(r.w, r.x, r.y, r.z) * glm::quat(o.w, o.x, o.y, o.z), previous), 0);
        }
        previous = q;
        // glm builds the dual part as half the translation quaternion times q. The dual tolerance
        // is wider because it grows with the translation.
        const glm::dualquat expected(q, t);
        const float want[8] = {expected.real.x, expected.real.y, expected.real.z, expected.real.w,
                               expected.dual.x, expected.dual.y, expected.dual.z, expected.dual.w};
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(real[i * 4 + k], want[k], 1e-5f) << "bone " << i << " real " << k;
            EXPECT_NEAR(dual[i * 4 + k], want[4 + k], 1e-4f) << "bone " << i << " dual " << k;
        }
    }
}

TEST(Skeleton3D, SkinningArraysAreDualQuaternionsInOneHemisphere) {
    cObject3D object;
    object.SetPosition(3, 0, -2);
    object.SetScale(2, 2, 2);
    object.SetSkeleton(Leg());
    Skeleton3D& s = *object.skeleton;
    s.GetBone(0)->SetRotation(Quat::FromEuler(0, 90, 0));
    s.GetBone(0)->offsetRotation = Quat::FromEuler(10, 0, 0);
    // Turned past 180 degrees against its parent: its quaternion must be flipped.
    s.GetBone(1)->SetRotation(Quat::FromEuler(0, 0, 200));
    s.GetBone(2)->offsetPosition = Vec3(0.5f, 0, 1);
    // Update rebuilds the arrays; the checks read them only after the bones have changed and
    // Update has run.
    object.Update(0.016f);

    ExpectSkinningOfNodes(object, true);
    // A forced world transform (a ragdoll's) is what the bone and its children skin from.
    s.GetBone(1)->OverrideWorldPosition(1, 2, 3);
    s.GetBone(1)->OverrideWorldRotation(0, 0, 1, 0);
    object.Update(0.016f);
    ExpectSkinningOfNodes(object, false);

    // Both lists carry the arrays, and the meshes' shaders see 3 bones.
    const auto& list = object.GetShaderConstants();
    EXPECT_EQ(list[2], object.boneQuats1.get());
    EXPECT_EQ(list[3], object.boneQuats2.get());
    EXPECT_EQ(object.GetShadowShaderConstants().size(), 3u);
    EXPECT_EQ(object.GetMeshFacts().boneCount, 3u);
    // Removing the skeleton clears hasSkeleton in the mesh facts.
    object.SetSkeleton(nullptr);
    EXPECT_EQ(object.GetShaderConstants().size(), 4u);
    EXPECT_FALSE(object.GetMeshFacts().hasSkeleton);
}

// FixPivot bakes the object's position into the bones. Each offset position loses the pivot turned
// by that bone's offset rotation. The hip's offset becomes (0, -10, 0). The knee's rotation
// carries (0, 10, 0) onto (10, 0, 0), so its offset becomes (0, -2, 0) - (10, 0, 0) = (-10, -2,
// 0).
TEST(Skeleton3D, FixPivotMovesOffsetsAndRootRestPoses) {
    cObject3D object;
    object.SetSkeleton(Leg());
    Skeleton3D& s = *object.skeleton;
    // The offset rotation carries the y axis onto x.
    s.GetBone(1)->offsetRotation = Quat::FromEuler(0, 0, -90);
    object.SetPosition(0, 10, 0);
    object.FixPivot();
    EXPECT_NEAR(s.GetBone(0)->offsetPosition.y, -10.0f, 1e-5f);
    EXPECT_NEAR(s.GetBone(1)->offsetPosition.x, -10.0f, 1e-4f);
    EXPECT_NEAR(s.GetBone(1)->offsetPosition.y, -2.0f, 1e-4f);
    // Only the root's rest pose moves, 1 + 10 = 11; the knee keeps its rest y of -1.
    EXPECT_NEAR(s.GetBone(0)->restPosition.y, 11.0f, 1e-5f);
    EXPECT_EQ(s.GetBone(1)->restPosition.y, -1.0f);

    // A turned pivot: the offset still maps the baked model space back to the bone's space.
    cObject3D turned;
    turned.SetSkeleton(Leg());
    const Quat r = Quat::FromEuler(0, 90, 0);
    const Vec3 p(1, 2, 3);
    const Vec3 model(0.5f, -1, 2);
    Bone3D* knee = turned.skeleton->GetBone(1);
    const Vec3 before = Vec3::RotatedByQuat(knee->offsetRotation, model);
    turned.SetPosition(p.x, p.y, p.z);
    turned.SetRotation(r);
    turned.FixPivot();
    Vec3 baked = Vec3::RotatedByQuat(r, model);
    baked = Vec3(baked.x + p.x, baked.y + p.y, baked.z + p.z);
    const Vec3 after = Vec3::RotatedByQuat(knee->offsetRotation, baked);
    EXPECT_NEAR(after.x + knee->offsetPosition.x, before.x, 1e-4f);
    EXPECT_NEAR(after.y + knee->offsetPosition.y, before.y - 2.0f, 1e-4f);
    EXPECT_NEAR(after.z + knee->offsetPosition.z, before.z, 1e-4f);
}

// Each knee value scales by the y factor 3: local -1 becomes -3, rest -1 becomes -3, offset -2
// becomes -6.
TEST(Skeleton3D, ScalePermanentScalesEveryBonePosition) {
    cObject3D object;
    object.SetSkeleton(Leg());
    object.SetScalePermanent(2, 3, 4);
    const Bone3D* knee = object.skeleton->GetBone(1);
    EXPECT_EQ(knee->GetLocalPosition().y, -3.0f);
    EXPECT_EQ(knee->restPosition.y, -3.0f);
    EXPECT_EQ(knee->offsetPosition.y, -6.0f);
}

// Only vertices whose weight is above 0.3 grow their bone's box, after that bone's offset is
// applied. The knee's vertices (1,2,3) and (-1,4,0) move down by 2 to (1,0,3) and (-1,2,0), which
// gives x from -1 to 1, y from 0 to 2 and z up to 3. The foot has no vertices, so its Leg box is
// replaced by the zero box.
TEST(Skeleton3D, BoneBoxesFromWeightedVerticesKeepEarlierMeshesAndZeroTheUnreached) {
    QELTest::CapturedReports reports;
    cObject3D object;
    object.SetSkeleton(Leg());
    Skeleton3D& s = *object.skeleton;
    // Bone 1's offset moves model space down by 2.
    object.AddMesh(SkinnedMesh(&object, {{1, 2, 3}, {-1, 4, 0}, {9, 9, 9}}, {1, 1, 1}, {1.0f, 0.5f, 0.3f}));
    // A second mesh without vertices of bone 1 adds to bone 0 only.
    object.AddMesh(SkinnedMesh(&object, {{0, 0, 0}, {2, 0, 0}, {1, 0, 0}}, {0, 0, 0}, {1.0f, 1.0f, 1.0f}));
    s.RebuildBoneBounds(object.meshes);
    const AABox& knee = s.GetBone(1)->bounds;
    // (9, 9, 9) has weight 0.3, not above it.
    EXPECT_EQ(knee.minX, -1.0f);
    EXPECT_EQ(knee.maxX, 1.0f);
    EXPECT_EQ(knee.minY, 0.0f);
    EXPECT_EQ(knee.maxY, 2.0f);
    EXPECT_EQ(knee.maxZ, 3.0f);
    EXPECT_EQ(s.GetBone(0)->bounds.maxX, 2.0f);
    const AABox& foot = s.GetBone(2)->bounds;
    EXPECT_EQ(foot.minX, 0.0f);
    EXPECT_EQ(foot.maxZ, 0.0f);
    // Asking the meshes bone by bone gives the same boxes as the one walk.
    for (std::uint32_t i = 0; i < 2; ++i) {
        AABox box;
        for (cMesh* mesh : object.meshes) mesh->GetBoneBounds(i, *s.GetBone(i), box);
        const AABox& grown = s.GetBone(i)->bounds;
        EXPECT_EQ(box.minX, grown.minX);
        EXPECT_EQ(box.maxY, grown.maxY);
        EXPECT_EQ(box.maxZ, grown.maxZ);
    }
    EXPECT_EQ(reports.Errors(), std::vector<std::string>{});
}

// Each bone box is the zero box at its bone, so the skinned mesh and its object are in view
// exactly when some bone lies in the camera's view.
TEST(Skeleton3D, SkinnedMeshesAreInViewThroughTheirBoneBoxes) {
    cCamera camera;
    SetCurrentCamera(&camera);
    cObject3D object;
    object.SetSkeleton(Leg());
    cMesh* mesh = SkinnedMesh(&object, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {0, 0, 0}, {1, 1, 1});
    object.AddMesh(mesh);
    object.skeleton->RebuildBoneBounds(object.meshes);
    // The camera at the origin looks along +z; every bone box is the zero box at its bone.
    for (std::uint32_t i = 0; i < 3; ++i) object.skeleton->GetBone(i)->SetPosition(0, 0, -50);
    EXPECT_FALSE(mesh->IsInView());
    EXPECT_FALSE(object.GetInScreen());
    object.skeleton->GetBone(2)->SetPosition(0, 0, 150);
    EXPECT_TRUE(mesh->IsInView());
    EXPECT_TRUE(object.GetInScreen());
    // Unskinned, the same mesh is judged by its own box at the object.
    mesh->flags &= ~kMeshSkinned;
    object.SetPosition(0, 0, -50);
    EXPECT_FALSE(mesh->IsInView());
    SetCurrentCamera(nullptr);
}

// ReleaseBoneChildren unhooks the attached objects and the camera but deletes neither; they are
// stack objects here.
TEST(Skeleton3D, ReleasingBoneChildrenDetachesWithoutDeleting) {
    cObject3D object;
    object.SetSkeleton(Leg());
    cObject3D hat;
    cCamera eye;
    object.skeleton->GetBone(2)->AddChild(&hat);
    object.skeleton->GetBone(1)->AddChild(&eye);
    object.ReleaseBoneChildren();
    EXPECT_EQ(hat.GetParent(), nullptr);
    EXPECT_EQ(eye.GetParent(), nullptr);
    EXPECT_EQ(object.skeleton->GetBone(2)->GetChildCount(), 0u);
    // The bones themselves stay linked.
    EXPECT_EQ(object.skeleton->GetBone(1)->GetChildCount(), 1u);
    EXPECT_EQ(object.skeleton->GetBone(2)->GetParent(), object.skeleton->GetBone(1));
}

// Thirty bones with vertices using indices 0, 29 and 3; the shader features carry boneCount 30,
// equal to the skeleton's size.
TEST(Skeleton3D, SkinnedMeshesAskForShadersWithTheSkeletonsBoneCount) {
    cObject3D object;
    std::vector<Bone3D*> list;
    for (int i = 0; i < 30; ++i) list.push_back(NewBone(("b" + std::to_string(i)).c_str()));
    auto skeleton = std::make_unique<Skeleton3D>();
    skeleton->SetBones(list);
    object.SetSkeleton(std::move(skeleton));
    cMesh* skinned = SkinnedMesh(&object, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 29, 3}, {1, 1, 1});
    object.AddMesh(skinned);
    MeshShaderFeatures features;
    skinned->FillShaderFeatures(object.GetMeshFacts(), features);
    EXPECT_TRUE(features.skinned);
    EXPECT_EQ(features.boneCount, 30u);
    // The same mesh on an object without bones is drawn unskinned, with another key.
    const std::uint32_t key = skinned->GetShaderKey(object.GetMeshFacts());
    object.SetSkeleton(nullptr);
    skinned->FillShaderFeatures(object.GetMeshFacts(), features);
    EXPECT_FALSE(features.skinned);
    EXPECT_EQ(features.boneCount, 0u);
    EXPECT_NE(skinned->GetShaderKey(object.GetMeshFacts()), key);
}
