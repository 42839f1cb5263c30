// Ray objects' messages and lifetime, and contact reports: new points only, the cursor, the
// asked-about object as A, the units of the getters and the two-body contact test.
#include "physics3d_test_support.h"
#include "script_lines.h"

#include <cmath>

using namespace QEL;
using namespace QELTest;

namespace {

using Casts = Physics3DTest;
using Contacts = Physics3DTest;

// The id must exist, because the table lookup is dereferenced without a check.
const Vec3& Value(int vectorId) {
    return *Vector3Table().Find(static_cast<std::uint32_t>(vectorId))->GetValue();
}

// The first ray and the first vector both get id 100001, so that number is valid as either kind of
// id; 7 and 9 are never valid.
TEST_F(Casts, MessagesOfAnAssembledProgram) {
    ScriptRun run;
    ASSERT_TRUE(RunLines(run, R"(
CREATE3DPHYSICSRAY_L_0 -> none
CREATE3DPHYSICSWORLD_0_0
CREATE3DPHYSICSRAY_L_0 -> ray
CREATEVECTOR3_L_F_F_F 0.0 0.0 0.0 -> v
RAY3DPHYSICSEXIST_L_L 100001 -> exists
RAY3DPHYSICSEXIST_L_L 7 -> missing
RAYCAST3DPHYSICS_0_L_L_L_L 7 100001 100001 0
RAYCAST3DPHYSICS_0_L_L_L_L 100001 100001 9 0
RAYCAST3DPHYSICSOBJECT_L_L_L_L_L_L 1 7 100001 100001 0 -> a
RAYCAST3DPHYSICSOBJECT_L_L_L_L_L_L 1 100001 9 100001 0 -> b
SPHERECAST3DPHYSICS_0_L_L_L_F 7 100001 100001 1.0
SPHERECAST3DPHYSICS_0_L_L_L_F 100001 9 100001 1.0
SPHERECAST3DPHYSICS_0_L_L_L_F 100001 100001 100001 -1.0
SPHERECAST3DPHYSICSOBJECT_L_L_L_L_L_F 1 7 100001 100001 1.0 -> c
GET3DPHYSICSRAYCASTNUMHITS_L_L 7 -> hits
GET3DPHYSICSRAYCASTCLOSESTOBJECTHIT_L_L 7 -> d
GET3DPHYSICSRAYCASTOBJECTHIT_L_L_F 7 0.0 -> e
GET3DPHYSICSRAYCASTCLOSESTCONTACTPOSITION_L_L_L 7 100001 -> f
GET3DPHYSICSRAYCASTCONTACTPOSITION_L_L_F_L 100001 0.0 9 -> g
GET3DPHYSICSRAYCASTFRACTION_F_L 7 -> h
GET3DPHYSICSRAYCASTNORMALVECTOR_0_L_L 100001 9
DELETE3DPHYSICSRAY_0_L 7
DELETE3DPHYSICSWORLD_0_0
CREATE3DPHYSICSWORLD_0_0
DELETE3DPHYSICSRAY_0_L 100001
)"));
    // Each bad line gives one message, in order. The closest-contact-position call with a bad ray
    // accounts for the first ContactPosition message. The last message comes from deleting ray
    // 100001, which went away with the deleted world.
    const std::vector<std::string> expected = {
        "The physics world does not exist ",
        "RayCast3DPhysics: Ray ID is not valid",
        "RayCast3DPhysics: Vector ID not valid",
        "RayCast3DPhysicsObject: Ray ID is not valid",
        "RayCast3DPhysicsObject: Vector ID not valid",
        "SphereCast3DPhysics: Ray ID is not valid",
        "SphereCast3DPhysics: Vector ID not valid",
        "SphereCast3DPhysics: The radius must be a finite number not below 0 ",
        "SphereCast3DPhysicsObject: Ray ID is not valid",
        "Get3DPhysicsRayCastNumHits: Ray ID is not valid",
        "Get3DPhysicsRayCastClosestObjectHit: Ray ID is not valid",
        "Get3DPhysicsRayCastObjectHit: Ray ID is not valid",
        "Get3DPhysicsRayCastContactPosition: Ray ID is not valid",
        "Get3DPhysicsRayCastContactPosition: Vector ID not valid",
        "Get3DPhysicsRayCastFraction: Ray ID is not valid",
        "Get3DPhysicsRayCastNormalVector: Vector ID not valid",
        "Delete3DPhysicsRay: Ray ID is not valid",
        "Delete3DPhysicsRay: Ray ID is not valid",
    };
    EXPECT_EQ(run.Errors(), expected);
    EXPECT_EQ(run.Int("ray"), 100001);
    EXPECT_EQ(run.Int("exists"), 1);
    EXPECT_EQ(run.Int("missing"), 0);
    // The hit count of an unknown ray is -1.
    EXPECT_EQ(run.Int("hits"), -1);
}

// The 40 unit box is centred at the origin, so its top is at y = 20. The ray runs from y = 100
// down to y = -100.
TEST_F(Casts, HitsOutliveTheBodiesTheyHit) {
    MakeBox(1, 40, 40, 40);
    CREATE3DPHYSICSWORLD_0_0();
    CREATE3DPHYSICSDYNAMICBODY_0_L(1);
    const int ray = CREATE3DPHYSICSRAY_L_0();
    const int from = CREATEVECTOR3_L_F_F_F(0, 100, 0), to = CREATEVECTOR3_L_F_F_F(0, -100, 0);
    RAYCAST3DPHYSICS_0_L_L_L_L(ray, from, to, 1);
    DELETE3DPHYSICSBODY_0_L(1);
    EXPECT_EQ(GET3DPHYSICSRAYCASTCLOSESTOBJECTHIT_L_L(ray), 1);
    // The contact getter writes into the `from` vector and returns 1, even though the body has
    // already been deleted.
    EXPECT_EQ(GET3DPHYSICSRAYCASTCONTACTPOSITION_L_L_F_L(ray, 0, from), 1);
    EXPECT_NEAR(Value(from).y, 20.0f, 0.1f);
    GET3DPHYSICSRAYCASTNORMALVECTOR_0_L_L(ray, to);
    // The normal at the top face points straight up.
    EXPECT_NEAR(Value(to).y, 1.0f, 1e-5f);
    EXPECT_TRUE(reports.Errors().empty()) << reports.LastError();
}

// Two boxes dropped flat on a third: the landing step reports, the next one not.
class Landing : public Contacts {
protected:
    // The tray's top is at y = 10. The 40 unit box is centred at 31, so its bottom sits 1 unit
    // above the tray.
    void SetUp() override {
        Contacts::SetUp();
        MakeBox(1, 400, 20, 400);
        MakeBox(2, 40, 40, 40)->SetPosition(0, 31, 0);
        CREATE3DPHYSICSWORLD_0_0();
        CREATE3DPHYSICSSTATICBODY_0_L(1);
        CREATE3DPHYSICSDYNAMICBODY_0_L(2);
    }
    // Steps until the box has new contacts; false when it never lands.
    bool Land() {
        // The box gets at most 60 steps of 16 to land.
        for (int i = 0; i < 60; ++i) {
            Step(16);
            if (GETOBJECT3DPHYSICSFIRSTCONTACT_L_L(2)) return true;
        }
        return false;
    }
};

TEST_F(Landing, TheLandingStepReportsEveryNewPointOnce) {
    // Before any step there is no report, so B is -1.
    EXPECT_EQ(GETOBJECT3DPHYSICSCONTACTOBJECTB_L_0(), -1);
    ASSERT_TRUE(Land());
    // The report that Land found is the first point, which is why the count starts at 1.
    int points = 1;
    std::vector<float> xs = {GETOBJECT3DPHYSICSCONTACTX_F_0()};
    while (GETOBJECT3DPHYSICSNEXTCONTACT_L_0()) {
        ++points;
        xs.push_back(GETOBJECT3DPHYSICSCONTACTX_F_0());
        EXPECT_EQ(GETOBJECT3DPHYSICSCONTACTOBJECTB_L_0(), 1);
    }
    EXPECT_GE(points, 2);
    // The cursor stays on the last report.
    EXPECT_EQ(GETOBJECT3DPHYSICSNEXTCONTACT_L_0(), 0);
    EXPECT_EQ(GETOBJECT3DPHYSICSCONTACTX_F_0(), xs.back());
    // Unscaled getters, scaled vector; the point lies on the tray's top.
    const int v = CREATEVECTOR3_L_F_F_F(0, 0, 0);
    EXPECT_EQ(GETOBJECT3DPHYSICSCONTACTVECTOR_L_L(v), 1);
    // The X, Y and Z getters are in physics units, while the vector is in object units, multiplied
    // by 40.
    EXPECT_FLOAT_EQ(Value(v).x, GETOBJECT3DPHYSICSCONTACTX_F_0() * 40);
    EXPECT_FLOAT_EQ(Value(v).y, GETOBJECT3DPHYSICSCONTACTY_F_0() * 40);
    EXPECT_FLOAT_EQ(Value(v).z, GETOBJECT3DPHYSICSCONTACTZ_F_0() * 40);
    // The tray's top at 10 object units is 10 / 40 = 0.25 in physics units.
    EXPECT_NEAR(GETOBJECT3DPHYSICSCONTACTY_F_0(), 10.0f / 40, 0.01f);
    // The tray asked about is A, though it may be the manifold's second body.
    EXPECT_EQ(GETOBJECT3DPHYSICSFIRSTCONTACT_L_L(1), 1);
    EXPECT_EQ(GETOBJECT3DPHYSICSCONTACTOBJECTB_L_0(), 2);
    // Older points are not reported again.
    Step(16);
    // No new points come on the next step, so First returns 0, X returns 0 with a message, and B
    // is -1.
    EXPECT_EQ(GETOBJECT3DPHYSICSFIRSTCONTACT_L_L(2), 0);
    EXPECT_EQ(GETOBJECT3DPHYSICSCONTACTX_F_0(), 0.0f);
    EXPECT_EQ(reports.LastError(), "GetObject3DPhysicsContactX: No Contact Exists");
    EXPECT_EQ(GETOBJECT3DPHYSICSCONTACTOBJECTB_L_0(), -1);
}

TEST_F(Contacts, APlaneIsObjectBMinusOne) {
    // The box bottom is at 21 - 20 = 1, just above the plane y = 0, whose normal is (0, 1, 0).
    MakeBox(2, 40, 40, 40)->SetPosition(0, 21, 0);
    CREATE3DPHYSICSWORLD_0_0();
    CREATE3DPHYSICSSTATICPLANE_L_F_F_F_F(0, 1, 0, 0);
    CREATE3DPHYSICSDYNAMICBODY_0_L(2);
    bool landed = false;
    for (int i = 0; i < 60 && !landed; ++i) {
        Step(16);
        landed = GETOBJECT3DPHYSICSFIRSTCONTACT_L_L(2) == 1;
    }
    ASSERT_TRUE(landed);
    // A plane has no object, so it is reported as B = -1.
    EXPECT_EQ(GETOBJECT3DPHYSICSCONTACTOBJECTB_L_0(), -1);
}

// Boxes 1 and 2 are 30 apart but each is 40 wide, so they overlap. Box 3, at x = 200, touches
// neither.
TEST_F(Contacts, PairTestGivesAPointOnTheFirstBodyOrLeavesTheHandle) {
    MakeBox(1, 40, 40, 40);
    MakeBox(2, 40, 40, 40)->SetPosition(30, 0, 0);
    MakeBox(3, 40, 40, 40)->SetPosition(200, 0, 0);
    CREATE3DPHYSICSWORLD_0_0();
    for (int id : {1, 2, 3}) CREATE3DPHYSICSDYNAMICBODY_0_L(id);
    const int v = CREATEVECTOR3_L_F_F_F(7, 8, 9);
    // When there is no contact the call returns 0 and leaves the vector's (7, 8, 9) untouched.
    EXPECT_EQ(GETOBJECTS3DPHYSICSCONTACTPOSITIONVECTOR_L_L_L_L(1, 3, v), 0);
    EXPECT_EQ(Value(v).x, 7.0f);
    EXPECT_EQ(GETOBJECTS3DPHYSICSCONTACTPOSITIONVECTOR_L_L_L_L(1, 2, v), 1);
    // On A's face towards B, times the scale.
    EXPECT_NEAR(Value(v).x, 20.0f, 0.5f);
    EXPECT_LE(std::fabs(Value(v).y), 20.5f);
    EXPECT_TRUE(reports.Errors().empty()) << reports.LastError();
}

// Object 1 has a body, object 2 is a plain object without one, and 9 does not exist. Vector 100001
// is created partway through the program.
TEST_F(Contacts, MessagesOfAnAssembledProgram) {
    MakeBox(1, 1, 1, 1);
    MakeObject(2);
    ScriptRun run;
    ASSERT_TRUE(RunLines(run, R"(
GETOBJECT3DPHYSICSNEXTCONTACT_L_0 -> none
CREATE3DPHYSICSWORLD_0_0
CREATE3DPHYSICSDYNAMICBODY_0_L 1
GETOBJECT3DPHYSICSFIRSTCONTACT_L_L 9 -> a
GETOBJECT3DPHYSICSFIRSTCONTACT_L_L 2 -> b
GETOBJECT3DPHYSICSFIRSTCONTACT_L_L 1 -> c
GETOBJECT3DPHYSICSCONTACTY_F_0 -> y
GETOBJECT3DPHYSICSCONTACTZ_F_0 -> z
GETOBJECT3DPHYSICSCONTACTVECTOR_L_L 9 -> d
GETOBJECT3DPHYSICSCONTACTVECTOR_L_L 0 -> e
CREATEVECTOR3_L_F_F_F 0.0 0.0 0.0 -> v
GETOBJECT3DPHYSICSCONTACTVECTOR_L_L 100001 -> f
GETOBJECTS3DPHYSICSCONTACTPOSITIONVECTOR_L_L_L_L 9 1 100001 -> g
GETOBJECTS3DPHYSICSCONTACTPOSITIONVECTOR_L_L_L_L 2 1 100001 -> g
GETOBJECTS3DPHYSICSCONTACTPOSITIONVECTOR_L_L_L_L 1 9 100001 -> g
GETOBJECTS3DPHYSICSCONTACTPOSITIONVECTOR_L_L_L_L 1 2 100001 -> g
GETOBJECTS3DPHYSICSCONTACTPOSITIONVECTOR_L_L_L_L 1 1 9 -> g
)"));
    // Vector 100001 is valid, but no step has run, so there is no contact to give. For the pair
    // query, A is checked before B, and the vector is checked last.
    const std::vector<std::string> expected = {
        "The physics world does not exist ",
        "GetObject3DPhysicsFirstContact: Object ID Is Not Valid",
        "GetObject3DPhysicsFirstContact: Object does not have a Physics body",
        "GetObject3DPhysicsContactY: No Contact Exists",
        "GetObject3DPhysicsContactZ: No Contact Exists",
        "GetObject3DPhysicsContactVector: Vector ID not valid",
        "GetObject3DPhysicsContactVector: Vector ID not valid",
        "GetObject3DPhysicsContactVector: No Contact Exists",
        "GetObjects3DPhysicsContactPositionVector: Object A ID Is Not Valid",
        "GetObjects3DPhysicsContactPositionVector: Object A does not have a Physics body",
        "GetObjects3DPhysicsContactPositionVector: Object B ID Is Not Valid",
        "GetObjects3DPhysicsContactPositionVector: Object B does not have a Physics body",
        "GetObjects3DPhysicsContactPositionVector: positionVec3 ID not valid",
    };
    EXPECT_EQ(run.Errors(), expected);
    // Body 1 has no contacts because the world was never stepped.
    EXPECT_EQ(run.Int("c"), 0);
}

} // namespace
