// Objects made by the script's own object commands, with the step clock advancing a frame at
// every step: bodies follow and lead their objects through the object table.
#include "physics3d/shape_builders3d.h"
#include "physics3d_test_support.h"
#include "scene3d/object_table.h"
#include "script_lines.h"

using namespace QEL;
using namespace QELTest;

namespace {

class ScriptObjects : public Physics3DTest {
protected:
    void SetUp() override {
        Physics3DTest::SetUp();
        SetObjectLookup3D(nullptr);
        // Each reading adds 17 ms to Now() and returns the sum, so successive steps see 17, 34, 51
        // and so on.
        SetPhysicsClock3D(FrameClock);
    }
    void TearDown() override {
        Physics3DTest::TearDown();
        // Objects the script created are removed after the base teardown.
        DeleteAllObjects();
    }
    // Every reading is one frame later.
    static std::uint64_t FrameClock() { return Now() += 17; }
};

TEST_F(ScriptObjects, BoxesFallKinematicBodiesFollowAndDeletedObjectsAreLeftAlone) {
    ScriptRun run;
    ASSERT_TRUE(RunLines(run, R"(
CREATE3DPHYSICSWORLD_0_0
CREATEOBJECTBOX_0_L_F_F_F 1 400.0 20.0 400.0
CREATE3DPHYSICSSTATICBODY_0_L 1
CREATEOBJECTBOX_0_L_F_F_F 2 1.0 1.0 1.0
SETOBJECTSCALE_0_L_F_F_F 2 2.0 1.0 1.0
SETOBJECTPOSITION_0_L_F_F_F 2 0.0 100.0 0.0
CREATE3DPHYSICSDYNAMICBODY_0_L 2
CREATEOBJECTBOX_0_L_F_F_F 3 10.0 10.0 10.0
SETOBJECTPOSITION_0_L_F_F_F 3 200.0 50.0 0.0
CREATE3DPHYSICSKINEMATICBODY_0_L 3
STEP3DPHYSICSWORLD_0_0
STEP3DPHYSICSWORLD_0_0
GETOBJECTY_F_L 2 -> fallen
SETOBJECTPOSITION_0_L_F_F_F 3 240.0 50.0 0.0
STEP3DPHYSICSWORLD_0_0
DELETEOBJECT_0_L 3
STEP3DPHYSICSWORLD_0_0
GET3DPHYSICSTOTALOBJECTS_L_0 -> total
DELETE3DPHYSICSBODY_0_L 3
)"));
    // After two steps, box 2 has dropped below its start height of 100.
    EXPECT_LT(run.Float("fallen"), 100.0f);
    // Body 3 still counts after its object is deleted, because the later body delete fails.
    EXPECT_EQ(run.Int("total"), 3);
    EXPECT_EQ(run.Errors(), std::vector<std::string>{"Delete3DPhysicsBody: Object ID Is Not Valid"});
    // The 1×1×1 box scaled by 2,1,1 gives half extents of 1 and 0.5 object units. Divided by the
    // world scale of 40, these become 0.025 and 0.0125.
    const btVector3 half =
        static_cast<const btBoxShape*>(Body(2)->getCollisionShape())->getHalfExtentsWithMargin();
    EXPECT_FLOAT_EQ(half.x(), 0.025f);
    EXPECT_FLOAT_EQ(half.y(), 0.0125f);
    // The last placement was 240, and 240 / 40 = 6. The step after the object's deletion leaves
    // the body there.
    EXPECT_FLOAT_EQ(Body(3)->getWorldTransform().getOrigin().x(), 6.0f);
}

} // namespace
