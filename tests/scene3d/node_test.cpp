// Scene nodes: the world transform against glm's matrix products, dirty marking and the hook,
// overrides, hierarchy edits and look-at.
#include "scene3d/node.h"

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/euler_angles.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

using namespace QEL;

namespace {

// Counts the hook's calls.
class CountingNode : public cNode {
public:
    // The base class calls this hook, so each test compares the counter before and after a setter
    // instead of reading its absolute value.
    void OnTransformChanged() override { ++changes; }
    int changes = 0;
};

// glm's four-float quaternion constructor takes w first, so the fields are passed in that order
// rather than by declaration order.
glm::quat ToGlm(const Quat& q) {
    return glm::quat(q.w, q.x, q.y, q.z);
}

void ExpectVec(const Vec3& v, float x, float y, float z, float tolerance = 1e-5f) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

// Equal rotations up to the sign of the quaternion.
void ExpectSameRotation(const Quat& a, const glm::quat& b, float tolerance = 1e-4f) {
    // q and -q are the same rotation, so a negative dot product flips b before comparing. For
    // example, a = (1,0,0,0) and b = (-1,0,0,0) give a dot of -1, and a.w is then checked against
    // +1.
    const float sign = (a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z) < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(a.w, sign * b.w, tolerance);
    EXPECT_NEAR(a.x, sign * b.x, tolerance);
    EXPECT_NEAR(a.y, sign * b.y, tolerance);
    EXPECT_NEAR(a.z, sign * b.z, tolerance);
}

// The parent quaternion (w = 0.7071, y = 0.7071) is 90 degrees about Y. The child's (1,0,0) is
// scaled to (2,0,0), turned to (0,0,-2) and moved by (10,0,0), giving (10,0,-2). World scale
// multiplies per axis without rotating: 2 × (1.5, 1, 0.5) = (3, 2, 1).
TEST(SceneNode, ChildOfATurnedScaledParent) {
    cNode parent;
    cNode child;
    parent.SetPosition(10.0f, 0.0f, 0.0f);
    parent.SetRotation(0.7071068f, 0.0f, 0.7071068f, 0.0f);
    parent.SetScale(2.0f, 2.0f, 2.0f);
    child.SetPosition(1.0f, 0.0f, 0.0f);
    child.SetScale(1.5f, 1.0f, 0.5f);
    ASSERT_TRUE(parent.AddChild(&child));
    ExpectVec(child.GetWorldPosition(), 10.0f, 0.0f, -2.0f);
    ExpectVec(child.GetWorldScale(), 3.0f, 2.0f, 1.0f);
    // A root answers with its local fields at once.
    parent.SetPosition(5.0f, 0.0f, 0.0f);
    // The returned references share one address, so a root hands back its local field instead of a
    // cached world copy; the child still follows the move to (5,0,-2).
    EXPECT_EQ(&parent.GetWorldPosition(), &parent.GetLocalPosition());
    ExpectVec(child.GetWorldPosition(), 5.0f, 0.0f, -2.0f);
}

TEST(SceneNode, RandomHierarchiesEqualMatrixProducts) {
    // A fixed seed keeps the 20 random chains of 8 nodes reproducible.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> position(-10.0f, 10.0f);
    std::uniform_real_distribution<float> angle(-180.0f, 180.0f);
    std::uniform_real_distribution<float> scale(0.5f, 1.5f);
    for (int trial = 0; trial < 20; ++trial) {
        std::vector<std::unique_ptr<cNode>> chain;
        glm::mat4 world(1.0f);
        glm::quat worldRotation(1.0f, 0.0f, 0.0f, 0.0f);
        for (int depth = 0; depth < 8; ++depth) {
            auto node = std::make_unique<cNode>();
            const float p[3] = {position(random), position(random), position(random)};
            const float a[3] = {angle(random), angle(random), angle(random)};
            // Uniform scale: a non-uniform parent scale does not rotate with the child, unlike a
            // matrix product.
            const float s = scale(random);
            node->SetPosition(p[0], p[1], p[2]);
            node->SetRotation(Quat::FromEuler(a[0], a[1], a[2]));
            node->SetScale(s, s, s);
            if (!chain.empty()) chain.back()->AddChild(node.get());
            // FromEuler(x, y, z) in degrees is checked against glm's Y·X·Z product, so its second
            // argument turns about Y.
            const glm::quat q = glm::quat_cast(
                glm::eulerAngleYXZ(glm::radians(a[1]), glm::radians(a[0]), glm::radians(a[2])));
            ExpectSameRotation(node->GetLocalRotation(), q);
            // Each level appends translate·rotate·scale on the right, so the expected world matrix
            // is the parent product times the child's local matrix.
            world = world * glm::translate(glm::mat4(1.0f), glm::vec3(p[0], p[1], p[2])) * glm::mat4_cast(q) *
                    glm::scale(glm::mat4(1.0f), glm::vec3(s));
            worldRotation = worldRotation * q;
            chain.push_back(std::move(node));
        }
        const Vec3& got = chain.back()->GetWorldPosition();
        const glm::vec4 expected = world * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
        // Float error grows with distance from the origin: an expected point 50 units out allows
        // about 5.1e-3.
        const float tolerance = 1e-4f * (1.0f + glm::length(glm::vec3(expected)));
        ExpectVec(got, expected.x, expected.y, expected.z, tolerance);
        ExpectSameRotation(chain.back()->GetWorldRotation(), worldRotation);
        // Teardown order: children first would be fine too; parents first orphan the rest.
    }
}

TEST(SceneNode, EqualValuesCallNoHookAndMarkingStopsAtStaleNodes) {
    CountingNode root;
    CountingNode child;
    root.AddChild(&child);
    // Reading the world position clears the child's dirty flag, so the later checks can see it
    // being set again.
    child.GetWorldPosition();
    EXPECT_EQ(child.GetNodeFlags() & cNode::kWorldDirty, 0u);
    const int rootBefore = root.changes;
    const int childBefore = child.changes;
    // These values equal the defaults, and an unchanged value calls no hook anywhere in the
    // subtree.
    root.SetPosition(0.0f, 0.0f, 0.0f);
    root.SetRotation(1.0f, 0.0f, 0.0f, 0.0f);
    root.SetScale(1.0f, 1.0f, 1.0f);
    EXPECT_EQ(root.changes, rootBefore);
    EXPECT_EQ(child.changes, childBefore);
    // A real change reaches the child once, through its hook, and marks it stale.
    root.SetPosition(1.0f, 0.0f, 0.0f);
    EXPECT_EQ(child.changes, childBefore + 1);
    EXPECT_NE(child.GetNodeFlags() & cNode::kWorldDirty, 0u);
    // The root is stale already: its hook still runs, its subtree is not visited again.
    const int rootNow = root.changes;
    root.MarkWorldDirty();
    EXPECT_EQ(root.changes, rootNow + 1);
    EXPECT_EQ(child.changes, childBefore + 1);
}

// While the world position is overridden, SetPosition and MoveLocalX leave it at (3,1,0), but
// rotation setters still apply. On release the local position is solved back through the parent:
// ((3,1,0) - (0,5,0)) / 2 = (1.5,-2,0).
TEST(SceneNode, OverridesBlockTheirSetterUntilReleased) {
    cNode parent;
    cNode child;
    parent.SetPosition(0.0f, 5.0f, 0.0f);
    parent.SetScale(2.0f, 2.0f, 2.0f);
    parent.AddChild(&child);
    child.OverrideWorldPosition(3.0f, 1.0f, 0.0f);
    child.SetPosition(9.0f, 9.0f, 9.0f);
    child.MoveLocalX(4.0f);
    ExpectVec(child.GetWorldPosition(), 3.0f, 1.0f, 0.0f);
    child.SetRotation(0.0f, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(child.GetLocalRotation().x, 1.0f);
    child.ReleaseWorldOverride();
    ExpectVec(child.GetWorldPosition(), 3.0f, 1.0f, 0.0f);
    ExpectVec(child.GetLocalPosition(), 1.5f, -2.0f, 0.0f);
    child.SetPosition(0.0f, 0.0f, 0.0f);
    // With the override gone, the setter works again: a zero local position lands on the parent's
    // (0,5,0).
    ExpectVec(child.GetWorldPosition(), 0.0f, 5.0f, 0.0f);
}

TEST(SceneNode, HierarchyEdits) {
    cNode parent;
    cNode a, b, c;
    parent.AddChild(&a);
    parent.AddChild(&b);
    parent.AddChild(&c);
    // Removal fills the gap with the last child, so [a,b,c] becomes [c,b] and child order is not
    // kept.
    parent.RemoveChild(&a);
    ASSERT_EQ(parent.GetChildCount(), 2u);
    EXPECT_EQ(parent.GetChild(0), &c);
    EXPECT_EQ(a.GetParent(), nullptr);
    // Cycles are refused: itself, or an ancestor under its descendant.
    EXPECT_FALSE(parent.AddChild(&parent));
    EXPECT_FALSE(c.AddChild(&parent));
    cNode grandchild;
    c.AddChild(&grandchild);
    EXPECT_FALSE(grandchild.AddChild(&parent));
    EXPECT_EQ(parent.GetParent(), nullptr);

    // Destroying a parent detaches its child and marks it dirty, so the world position falls back
    // to the local (1,2,3).
    auto doomed = std::make_unique<cNode>();
    cNode orphan;
    doomed->SetPosition(100.0f, 0.0f, 0.0f);
    orphan.SetPosition(1.0f, 2.0f, 3.0f);
    doomed->AddChild(&orphan);
    ExpectVec(orphan.GetWorldPosition(), 101.0f, 2.0f, 3.0f);
    doomed.reset();
    EXPECT_EQ(orphan.GetParent(), nullptr);
    EXPECT_NE(orphan.GetNodeFlags() & cNode::kWorldDirty, 0u);
    ExpectVec(orphan.GetWorldPosition(), 1.0f, 2.0f, 3.0f);
    c.RemoveChild(&grandchild);
}

TEST(SceneNode, GlobalAndLocalTurnsAndLookAtUnderATurnedParent) {
    cNode turned;
    cNode plain;
    // turned applies both turns about world axes, and other applies its second turn about its own
    // X. After a Y turn these differ; from identity (i1, i2) they agree.
    turned.RotateGlobalY(90.0f);
    cNode other;
    other.RotateGlobalY(90.0f);
    turned.RotateGlobalX(90.0f);
    other.RotateLocalX(90.0f);
    const Quat& g = turned.GetLocalRotation();
    const Quat& l = other.GetLocalRotation();
    EXPECT_GT(std::abs(g.x - l.x) + std::abs(g.y - l.y) + std::abs(g.z - l.z), 0.1f);
    cNode i1, i2;
    i1.RotateGlobalX(90.0f);
    i2.RotateLocalX(90.0f);
    ExpectSameRotation(i1.GetLocalRotation(), ToGlm(i2.GetLocalRotation()));

    cNode parent;
    cNode child;
    parent.SetRotation(Quat::FromEuler(30.0f, 120.0f, -45.0f));
    parent.SetPosition(4.0f, 0.0f, 0.0f);
    parent.AddChild(&child);
    child.SetPosition(0.0f, 1.0f, 0.0f);
    // The target is in world space, even though the parent is turned and moved.
    child.LookAt(10.0f, 20.0f, 30.0f, 0.0f);
    // The child's forward axis, turned by its world rotation, points at the target.
    const Vec3 from = child.GetWorldPosition();
    // +Z is the node's forward axis, and the world rotation carries it into the scene.
    Vec3 forward = Vec3::RotatedByQuat(child.GetWorldRotation(), Vec3(0.0f, 0.0f, 1.0f));
    Vec3 to(10.0f - from.x, 20.0f - from.y, 30.0f - from.z);
    to.Normalize();
    ExpectVec(forward, to.x, to.y, to.z, 1e-4f);
    (void)plain;
}

// The parent's transform is folded into the child's local fields, so resetting the parent to
// identity leaves the child where it was. Here the child's (1,0,0) is scaled to (2,0,0), turned 90
// degrees about Y to (0,0,-2) and moved to (1,2,1).
TEST(SceneNode, ApplyTransformToChildrenFoldsTheParentIn) {
    cNode parent;
    cNode child;
    parent.SetPosition(1.0f, 2.0f, 3.0f);
    parent.SetRotation(Quat::FromEuler(0.0f, 90.0f, 0.0f));
    parent.SetScale(2.0f, 2.0f, 2.0f);
    child.SetPosition(1.0f, 0.0f, 0.0f);
    parent.AddChild(&child);
    const Vec3 before = child.GetWorldPosition();
    parent.ApplyTransformToChildren();
    parent.SetPosition(0.0f, 0.0f, 0.0f);
    parent.SetRotation(1.0f, 0.0f, 0.0f, 0.0f);
    parent.SetScale(1.0f, 1.0f, 1.0f);
    ExpectVec(child.GetWorldPosition(), before.x, before.y, before.z);
}

} // namespace
