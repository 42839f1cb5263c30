// Vector3 handles in assembled programs: arithmetic, the cross product's operand order, the
// checks' order and their messages, and handles outliving the world.
#include "engine/family_hooks.h"
#include "physics3d_test_support.h"
#include "script_lines.h"

using namespace QEL;
using namespace QELTest;

namespace {

using Vectors = Physics3DTest;

// No world is needed for vectors. The handles are 100001 (u), 100002 (v) and 100003 (r). CROSS
// takes the result first, then U and V, and stores V × U: (0,1,0) × (1,0,0) = (0,0,−1). ADD adds
// its second handle into its first, so (3,4,0) added to itself gives an x of 6. Reading a deleted
// vector returns 0 and reports an error.
TEST_F(Vectors, ArithmeticWithoutAWorld) {
    ScriptRun run;
    ASSERT_TRUE(RunLines(run, R"(
CREATEVECTOR3_L_F_F_F 1.0 0.0 0.0 -> u
CREATEVECTOR3_L_F_F_F 0.0 1.0 0.0 -> v
CREATEVECTOR3_L_0 -> r
GETVECTOR3CROSS_0_L_L_L 100003 100001 100002
GETVECTOR3X_F_L 100003 -> cx
GETVECTOR3Y_F_L 100003 -> cy
GETVECTOR3Z_F_L 100003 -> cz
GETVECTOR3DOT_F_L_L 100001 100002 -> dot
GETVECTOR3DISTANCE_F_L_L 100001 100002 -> distance
SETVECTOR3_0_L_F_F_F 100003 3.0 4.0 0.0
GETVECTOR3LENGTH_F_L 100003 -> length
GETVECTOR3ADD_0_L_L 100003 100003
GETVECTOR3X_F_L 100003 -> doubled
GETVECTOR3MULTIPLY_0_L_F 100003 0.0
GETVECTOR3LENGTH_F_L 100003 -> zero
DELETEVECTOR3_0_L 100001
GETVECTOR3X_F_L 100001 -> deleted
)"));
    EXPECT_EQ(run.Int("u"), 100001);
    EXPECT_EQ(run.Int("r"), 100003);
    EXPECT_EQ(run.Float("cx"), 0.0f);
    EXPECT_EQ(run.Float("cy"), 0.0f);
    EXPECT_EQ(run.Float("cz"), -1.0f);
    EXPECT_EQ(run.Float("dot"), 0.0f);
    EXPECT_FLOAT_EQ(run.Float("distance"), std::sqrt(2.0f));
    EXPECT_EQ(run.Float("length"), 5.0f);
    EXPECT_EQ(run.Float("doubled"), 6.0f);
    EXPECT_EQ(run.Float("zero"), 0.0f);
    EXPECT_EQ(run.Float("deleted"), 0.0f);
    EXPECT_EQ(run.Errors(), std::vector<std::string>{"GetVector3X: Vector ID not valid"});
    // u was deleted, so only v and r remain.
    EXPECT_EQ(Vector3Table().GetCount(), 2u);
}

// Each line reports only the first check that fails, and the expected list fixes the order. For
// CROSS the order is U, then V, then result; ADD checks its result first. The exact words differ
// between commands, for example "is not valid" against "not valid" and "VectorU" against
// "vectorU".
TEST_F(Vectors, ChecksRunInTheirOrderWithTheirOwnWords) {
    ScriptRun run;
    ASSERT_TRUE(RunLines(run, R"(
GETVECTOR3LENGTH_F_L 1 -> a
CREATEVECTOR3_L_0 -> v
DELETEVECTOR3_0_L 7
SETVECTOR3_0_L_F_F_F 7 1.0 1.0 1.0
GETVECTOR3Y_F_L 7 -> b
GETVECTOR3Z_F_L 7 -> c
GETVECTOR3ADD_0_L_L 7 8
GETVECTOR3ADD_0_L_L 100001 8
GETVECTOR3CROSS_0_L_L_L 7 8 9
GETVECTOR3CROSS_0_L_L_L 7 100001 9
GETVECTOR3CROSS_0_L_L_L 7 100001 100001
GETVECTOR3DISTANCE_F_L_L 7 8 -> d
GETVECTOR3DISTANCE_F_L_L 100001 8 -> e
GETVECTOR3DOT_F_L_L 7 8 -> f
GETVECTOR3DOT_F_L_L 100001 8 -> g
GETVECTOR3MULTIPLY_0_L_F 7 2.0
)"));
    const std::vector<std::string> expected = {
        "GetVector3Length: Vector ID is not valid", "DeleteVector3: Vector ID not valid",
        "SetVector3: Vector ID not valid",          "GetVector3Y: Vector ID not valid",
        "GetVector3Z: Vector ID not valid",         "GetVector3Add: resultVec ID not valid",
        "GetVector3Add: addVec ID not valid",       "GetVector3Cross: vectorU ID not valid",
        "GetVector3Cross: vectorV ID not valid",    "GetVector3Cross: resultVec ID not valid",
        "GetVector3Distance: VectorU ID not valid", "GetVector3Distance: VectorV ID not valid",
        "GetVector3Dot: VectorU ID not valid",      "GetVector3Dot: VectorV ID not valid",
        "GetVector3Multiply: Vector ID not valid",
    };
    EXPECT_EQ(run.Errors(), expected);
}

// A vector made before any world keeps its value through reset, world deletion and ResetPhysics3D.
// ResetPhysics3D empties the world list and the body table.
TEST_F(Vectors, HandlesSurviveTheWorldAndTheMasterReset) {
    const int v = CREATEVECTOR3_L_F_F_F(1, 2, 3);
    CREATE3DPHYSICSWORLD_0_0();
    RESET3DPHYSICSWORLD_0_0();
    DELETE3DPHYSICSWORLD_0_0();
    CREATE3DPHYSICSWORLD_0_0();
    MakeBox(1, 1, 1, 1);
    CREATE3DPHYSICSDYNAMICBODY_0_L(1);
    ResetPhysics3D();
    EXPECT_TRUE(PhysicsWorlds3D().empty());
    EXPECT_EQ(RigidBodyTable().GetCount(), 0u);
    CREATE3DPHYSICSWORLD_0_0();
    EXPECT_EQ(GETVECTOR3Y_F_L(v), 2.0f);
    EXPECT_TRUE(reports.Errors().empty()) << reports.LastError();
}

} // namespace
