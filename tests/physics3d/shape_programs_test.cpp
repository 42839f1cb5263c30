// Shapes from objects, compound children and static planes in assembled programs: the sizes each
// builder hands the library, the axis rules, the refusals and the plane IDs.
#include "physics3d/shape_builders3d.h"
#include "physics3d_test_support.h"
#include "script_lines.h"

#include <cmath>
#include <limits>

using namespace QEL;
using namespace QELTest;

namespace {

using Shapes = Physics3DTest;

// Valid only for box shapes. Returns half sizes in physics units, margin included.
btVector3 HalfExtents(const btCollisionShape* shape) {
    return static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin();
}

// EXPECT_FLOAT_EQ allows a difference of a few units in the last place, so values like 0.0125 need
// not be exact.
void ExpectVector(const btVector3& v, float x, float y, float z) {
    EXPECT_FLOAT_EQ(v.x(), x);
    EXPECT_FLOAT_EQ(v.y(), y);
    EXPECT_FLOAT_EQ(v.z(), z);
}

TEST_F(Shapes, BoxesFromExtentsScaleAndArguments) {
    MakeBox(1, 1, 1, 1)->SetScale(2, 1, 1);
    MakeObject(2); // no meshes: no collision faces
    cObject3D* hidden = MakeBox(3, 1, 1, 1);
    hidden->GetMesh(0)->flags &= ~kMeshCollision;
    ScriptRun run;
    ASSERT_TRUE(RunLines(run, R"(
CREATE3DPHYSICSWORLD_0_F 40.0
CREATE3DPHYSICSDYNAMICBODY_0_L 1
CREATE3DPHYSICSDYNAMICBODY_0_L 2
CREATE3DPHYSICSDYNAMICBODY_0_L 3
)"));
    ExpectVector(HalfExtents(Body(1)->getCollisionShape()), 0.025f, 0.0125f, 0.0125f);
    ExpectVector(HalfExtents(Body(2)->getCollisionShape()), 0.0125f, 0.0125f, 0.0125f);
    ExpectVector(HalfExtents(Body(3)->getCollisionShape()), 0.0125f, 0.0125f, 0.0125f);
    // GetObjectExtents3D includes the object's scale: the x extent is 2, not 1.
    const Vec3 extents = GetObjectExtents3D(*Lookup(1));
    EXPECT_EQ(extents.x, 2.0f);
    EXPECT_EQ(extents.y, 1.0f);

    const float mass = 1.0f / Body(1)->getInvMass();
    const btVector3 inertia = Body(1)->getLocalInertia();
    // Explicit sizes are divided by the world scale and halved: 8, 4, 2 give 0.1, 0.05, 0.025.
    SETOBJECTSHAPEBOX_0_L_F_F_F(1, 8, 4, 2);
    ExpectVector(HalfExtents(Body(1)->getCollisionShape()), 0.1f, 0.05f, 0.025f);
    // Mass and inertia stay until the mass is set again.
    EXPECT_EQ(1.0f / Body(1)->getInvMass(), mass);
    EXPECT_EQ(Body(1)->getLocalInertia(), inertia);
    const int v = CREATEVECTOR3_L_F_F_F(4, 4, 4);
    SETOBJECTSHAPEBOX_0_L_L(1, v);
    ExpectVector(HalfExtents(Body(1)->getCollisionShape()), 0.05f, 0.05f, 0.05f);
    // The form with no size goes back to the object's scaled extents, giving the same box as at
    // creation.
    SETOBJECTSHAPEBOX_0_L(1);
    ExpectVector(HalfExtents(Body(1)->getCollisionShape()), 0.025f, 0.0125f, 0.0125f);
    EXPECT_TRUE(reports.Errors().empty()) << reports.LastError();
}

// World scale 1 on a 1×4×2 box, so sizes map directly to physics units. In the first capsule case
// the radius is 1.0 / 2 = 0.5 and the height is 3.0 − 2 × 0.5 = 2.0. An axis of 7 ends up as axis
// 2. The sphere's size argument is a diameter (3.0 gives a radius of 1.5), and with no size its
// radius is 2.0, half the object's 4-unit extent.
TEST_F(Shapes, CapsulesConesCylindersAndSpheresByAxis) {
    MakeBox(1, 1, 4, 2);
    CREATE3DPHYSICSWORLD_0_F(1);
    CREATE3DPHYSICSDYNAMICBODY_0_L(1);
    // Reads the shape fresh every time, because each SET command puts a new shape on the body.
    auto shape = [] { return Body(1)->getCollisionShape(); };
    struct Case {
        const char* lines;
        int type;
        int axis;
        float radius;
        float height; // capsule: between the cap centres; cylinder: half extent along the axis
    };
    const Case cases[] = {
        {"SETOBJECTSHAPECAPSULE_0_L_L_F_F_F 1 1 1.0 3.0 1.0", CAPSULE_SHAPE_PROXYTYPE, 1, 0.5f, 2.0f},
        {"SETOBJECTSHAPECAPSULE_0_L_L_F_F_F 1 0 3.0 1.0 1.0", CAPSULE_SHAPE_PROXYTYPE, 0, 0.5f, 2.0f},
        {"SETOBJECTSHAPECAPSULE_0_L_L_F_F_F 1 7 1.0 2.0 6.0", CAPSULE_SHAPE_PROXYTYPE, 2, 1.0f, 4.0f},
        // A radius extent beyond the length: a sphere-like capsule, not a negative height.
        {"SETOBJECTSHAPECAPSULE_0_L_L_F_F_F 1 1 4.0 1.0 1.0", CAPSULE_SHAPE_PROXYTYPE, 1, 2.0f, 0.0f},
        {"SETOBJECTSHAPECAPSULE_0_L_L 1 1", CAPSULE_SHAPE_PROXYTYPE, 1, 0.5f, 3.0f},
        {"SETOBJECTSHAPECONE_0_L_L_F_F 1 1 4.0 2.0", CONE_SHAPE_PROXYTYPE, 1, 1.0f, 4.0f},
        {"SETOBJECTSHAPECONE_0_L_L_F_F 1 0 4.0 2.0", CONE_SHAPE_PROXYTYPE, 0, 2.0f, 2.0f},
        {"SETOBJECTSHAPECONE_0_L_L 1 2", CONE_SHAPE_PROXYTYPE, 2, 2.0f, 2.0f},
        {"SETOBJECTSHAPECYLINDER_0_L_L_F_F 1 1 4.0 2.0", CYLINDER_SHAPE_PROXYTYPE, 1, 1.0f, 2.0f},
        {"SETOBJECTSHAPECYLINDER_0_L_L 1 0", CYLINDER_SHAPE_PROXYTYPE, 0, 2.0f, 0.5f},
        {"SETOBJECTSHAPESPHERE_0_L 1", SPHERE_SHAPE_PROXYTYPE, -1, 2.0f, 0},
        {"SETOBJECTSHAPESPHERE_0_L_F 1 3.0", SPHERE_SHAPE_PROXYTYPE, -1, 1.5f, 0},
    };
    // Each case runs in its own ScriptRun so its errors are checked alone. The body and world
    // carry over, and each case replaces the previous shape.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        ScriptRun run;
        ASSERT_TRUE(RunLines(run, c.lines));
        ASSERT_EQ(shape()->getShapeType(), c.type);
        if (c.type == CAPSULE_SHAPE_PROXYTYPE) {
            const auto* capsule = static_cast<const btCapsuleShape*>(shape());
            EXPECT_EQ(capsule->getUpAxis(), c.axis);
            EXPECT_FLOAT_EQ(capsule->getRadius(), c.radius);
            // getHalfHeight is half the distance between the cap centres, so it is doubled to
            // match the case's height.
            EXPECT_FLOAT_EQ(capsule->getHalfHeight() * 2, c.height);
        } else if (c.type == CONE_SHAPE_PROXYTYPE) {
            const auto* cone = static_cast<const btConeShape*>(shape());
            EXPECT_EQ(cone->getConeUpIndex(), c.axis);
            EXPECT_FLOAT_EQ(cone->getRadius(), c.radius);
            EXPECT_FLOAT_EQ(cone->getHeight(), c.height);
        } else if (c.type == CYLINDER_SHAPE_PROXYTYPE) {
            const auto* cylinder = static_cast<const btCylinderShape*>(shape());
            EXPECT_EQ(cylinder->getUpAxis(), c.axis);
            EXPECT_FLOAT_EQ(cylinder->getRadius(), c.radius);
            // The cylinder's height is read from the half extent along its up axis. The default
            // axis-0 case gives 1/2 = 0.5 from the object's 1-unit width.
            EXPECT_FLOAT_EQ(cylinder->getHalfExtentsWithMargin()[c.axis], c.height);
        } else {
            EXPECT_FLOAT_EQ(static_cast<const btSphereShape*>(shape())->getRadius(), c.radius);
        }
        EXPECT_TRUE(run.Errors().empty()) << run.LastError();
    }
}

// Checks hull and mesh building, then the refusals. A 2×2×2 box at scale 1 gives a hull of 8
// points with zero margin. The largest corner is (1,1,1), so the points are the box's half sizes.
TEST_F(Shapes, HullAndMeshNeedFacesAndSizesMustBeFiniteAndNotNegative) {
    MakeBox(1, 2, 2, 2);
    MakeObject(2);
    CREATE3DPHYSICSWORLD_0_F(1);
    CREATE3DPHYSICSDYNAMICBODY_0_L(1);
    CREATE3DPHYSICSDYNAMICBODY_0_L(2);
    SETOBJECTSHAPECONVEXHULL_0_L(1);
    ASSERT_EQ(Body(1)->getCollisionShape()->getShapeType(), CONVEX_HULL_SHAPE_PROXYTYPE);
    const auto* hull = static_cast<const btConvexHullShape*>(Body(1)->getCollisionShape());
    EXPECT_EQ(hull->getNumPoints(), 8);
    EXPECT_EQ(hull->getMargin(), 0.0f);
    // The maximum starts at −9 so that any real point lifts it.
    btVector3 hi(-9, -9, -9);
    for (int i = 0; i < hull->getNumPoints(); ++i) hi.setMax(hull->getUnscaledPoints()[i]);
    ExpectVector(hi, 1, 1, 1);

    // Object 2 has no meshes. Every script line is refused, including the attempt to make it
    // static, so its original body and shape survive.
    const btCollisionShape* before = Body(2)->getCollisionShape();
    ScriptRun run;
    ASSERT_TRUE(RunLines(run, R"(
SETOBJECTSHAPECONVEXHULL_0_L 2
SETOBJECTSHAPESTATICPOLYGON_0_L 2
SETOBJECTSHAPEBOX_0_L_F_F_F 2 -1.0 1.0 1.0
SETOBJECTSHAPESPHERE_0_L_F 2 -3.0
CREATE3DPHYSICSSTATICBODY_0_L 2
)"));
    EXPECT_EQ(Body(2)->getCollisionShape(), before);
    const std::vector<std::string> expected = {
        "SetObjectShapeConvexHull: Object has no collision faces ",
        "SetObjectShapeStaticPolygon: Object has no collision faces ",
        "SetObjectShapeBox: Size must not be negative ",
        "SetObjectShapeSphere: Size must not be negative ",
        "Create3DPhysicsStaticBody: Object has no collision faces ",
    };
    // The trailing spaces are part of the messages, and the comparison is exact.
    EXPECT_EQ(run.Errors(), expected);
    // A NaN size gets its own message, separate from the one for negative sizes.
    SETOBJECTSHAPEBOX_0_L_F_F_F(2, 1, std::nanf(""), 1);
    EXPECT_EQ(reports.LastError(), "SetObjectShapeBox: Size is not a finite number ");
}

// Switching to a static polygon also makes the body static (inverse mass 0), enables the custom
// material callback and builds triangle info for the mesh's single part.
TEST_F(Shapes, StaticPolygonMakesTheBodyAStaticMesh) {
    MakeBox(1, 2, 2, 2);
    CREATE3DPHYSICSWORLD_0_F(1);
    CREATE3DPHYSICSDYNAMICBODY_0_L(1);
    SETOBJECTSHAPESTATICPOLYGON_0_L(1);
    btRigidBody* body = Body(1);
    ASSERT_EQ(body->getCollisionShape()->getShapeType(), TRIANGLE_MESH_SHAPE_PROXYTYPE);
    EXPECT_EQ(body->getInvMass(), 0.0f);
    EXPECT_TRUE(body->getCollisionFlags() & btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    const auto* mesh = static_cast<const btBvhTriangleMeshShape*>(body->getCollisionShape());
    EXPECT_EQ(mesh->getMeshInterface()->getNumSubParts(), 1);
    EXPECT_NE(mesh->getTriangleInfoMap(), nullptr);
}

// Vector handles are numbered in creation order from 100001, so 100001 to 100004 are position,
// rotation, size and coneSize, and 99 is invalid. The first box comes before the compound exists,
// and the capsule, cylinder and last sphere each have one invalid handle. That leaves three
// children: box, cone and sphere.
TEST_F(Shapes, CompoundChildrenAreSizedByHalfOrWholeScale) {
    MakeBox(1, 1, 1, 1);
    ScriptRun run;
    ASSERT_TRUE(RunLines(run, R"(
CREATE3DPHYSICSWORLD_0_F 40.0
CREATE3DPHYSICSDYNAMICBODY_0_L 1
CREATEVECTOR3_L_F_F_F 40.0 0.0 0.0 -> position
CREATEVECTOR3_L_F_F_F 0.0 90.0 0.0 -> rotation
CREATEVECTOR3_L_F_F_F 1.0 1.0 1.0 -> size
CREATEVECTOR3_L_F_F_F 2.0 4.0 2.0 -> coneSize
ADDOBJECTSHAPEBOX_0_L_L_L_L 1 100001 100002 100003
SETOBJECTSHAPECOMPOUND_0_L 1
ADDOBJECTSHAPEBOX_0_L_L_L_L 1 100001 100002 100003
ADDOBJECTSHAPECONE_0_L_L_L_L_L 1 100001 100002 100004 1
ADDOBJECTSHAPESPHERE_0_L_L_F 1 100001 8.0
ADDOBJECTSHAPECAPSULE_0_L_L_L_L_L 1 100001 100002 99 1
ADDOBJECTSHAPECYLINDER_0_L_L_L_L_L 1 100001 99 100003 1
ADDOBJECTSHAPESPHERE_0_L_L_F 1 99 1.0
)"));
    const std::vector<std::string> expected = {
        "AddObjectShapeBox: Object needs to be set to compound shape to be able to add shape",
        "AddObjectShapeCapsule: sizeVec3 ID not valid",
        "AddObjectShapeCylinder: rotationVec3 ID not valid",
        "AddObjectShapeSphere: positionVec3 ID not valid",
    };
    EXPECT_EQ(run.Errors(), expected);
    ASSERT_EQ(Body(1)->getCollisionShape()->getShapeType(), COMPOUND_SHAPE_PROXYTYPE);
    const auto* compound = static_cast<const btCompoundShape*>(Body(1)->getCollisionShape());
    ASSERT_EQ(compound->getNumChildShapes(), 3);
    // Box: size / (S x 0.5), halved: 2 object units across.
    ExpectVector(HalfExtents(compound->getChildShape(0)), 0.025f, 0.025f, 0.025f);
    // The position 40 is divided by the world scale 40, giving a local origin of 1.
    ExpectVector(compound->getChildTransform(0).getOrigin(), 1, 0, 0);
    // A 90° turn about y gives a quaternion y component of sin 45° = √0.5. Its sign can come out
    // either way, so the absolute value is compared.
    EXPECT_NEAR(std::fabs(compound->getChildTransform(0).getRotation().y()), std::sqrt(0.5f), 1e-5f);
    // Cone: size / S.
    const auto* cone = static_cast<const btConeShape*>(compound->getChildShape(1));
    // The cone's size (2, 4, 2) / 40 gives radius 0.025 and height 4 / 40 = 0.1.
    EXPECT_FLOAT_EQ(cone->getRadius(), 0.025f);
    EXPECT_FLOAT_EQ(cone->getHeight(), 0.1f);
    // Sphere: diameter / S, with no rotation.
    EXPECT_FLOAT_EQ(static_cast<const btSphereShape*>(compound->getChildShape(2))->getRadius(), 0.1f);
    EXPECT_EQ(compound->getChildTransform(2).getBasis(), btMatrix3x3::getIdentity());
}

// NaN and infinite rotations are refused for boxes and cones, and a NaN position for spheres. The
// compound stays empty, and a later valid box still steps to a finite position.
TEST_F(Shapes, CompoundChildrenRefuseAPlaceThatIsNotFinite) {
    MakeBox(1, 1, 1, 1);
    CREATE3DPHYSICSWORLD_0_0();
    CREATE3DPHYSICSDYNAMICBODY_0_L(1);
    SETOBJECTSHAPECOMPOUND_0_L(1);
    const float nan = std::nanf("");
    const int zero = CREATEVECTOR3_L_F_F_F(0, 0, 0);
    const int one = CREATEVECTOR3_L_F_F_F(1, 1, 1);
    for (const int bad : {CREATEVECTOR3_L_F_F_F(0, nan, 0),
                          CREATEVECTOR3_L_F_F_F(std::numeric_limits<float>::infinity(), 0, 0)}) {
        ADDOBJECTSHAPEBOX_0_L_L_L_L(1, zero, bad, one);
        EXPECT_EQ(reports.LastError(), "AddObjectShapeBox: Rotation is not a finite number ");
        ADDOBJECTSHAPECONE_0_L_L_L_L_L(1, zero, bad, one, 1);
        EXPECT_EQ(reports.LastError(), "AddObjectShapeCone: Rotation is not a finite number ");
    }
    ADDOBJECTSHAPESPHERE_0_L_L_F(1, CREATEVECTOR3_L_F_F_F(nan, 0, 0), 1);
    EXPECT_EQ(reports.LastError(), "AddObjectShapeSphere: Position is not a finite number ");
    EXPECT_EQ(static_cast<const btCompoundShape*>(Body(1)->getCollisionShape())->getNumChildShapes(), 0);
    ADDOBJECTSHAPEBOX_0_L_L_L_L(1, zero, one, one);
    for (int i = 0; i < 5; ++i) Step(17);
    EXPECT_TRUE(std::isfinite(Lookup(1)->GetLocalPosition().y));
}

// A plane made before any world returns 0. Plane IDs start at 100001 in each world. The second
// plane's normal (0,2,0) is normalized to (0,1,0) and its constant 80 / 40 becomes 2. Moving and
// rotating a deleted or unknown ID, or deleting it again, each report an error, and a zero normal
// is refused with 0.
TEST_F(Shapes, StaticPlanesTheirIdsPlaceAndMessages) {
    ScriptRun run;
    ASSERT_TRUE(RunLines(run, R"(
CREATE3DPHYSICSSTATICPLANE_L_F_F_F_F 0.0 1.0 0.0 0.0 -> none
CREATE3DPHYSICSWORLD_0_F 40.0
CREATE3DPHYSICSSTATICPLANE_L_F_F_F_F 0.0 1.0 0.0 0.0 -> first
CREATE3DPHYSICSSTATICPLANE_L_F_F_F_F 0.0 2.0 0.0 80.0 -> second
SET3DPHYSICSSTATICPLANEPOSITION_0_L_F_F_F 100002 40.0 0.0 0.0
SET3DPHYSICSSTATICPLANEROTATION_0_L_F_F_F 100002 0.0 0.0 90.0
DELETE3DPHYSICSSTATICPLANE_0_L 100001
SET3DPHYSICSSTATICPLANEPOSITION_0_L_F_F_F 100001 0.0 0.0 0.0
SET3DPHYSICSSTATICPLANEROTATION_0_L_F_F_F 5 0.0 0.0 0.0
DELETE3DPHYSICSSTATICPLANE_0_L 100001
CREATE3DPHYSICSSTATICPLANE_L_F_F_F_F 0.0 0.0 0.0 0.0 -> zero
)"));
    EXPECT_EQ(run.Int("none"), 0);
    EXPECT_EQ(run.Int("first"), 100001);
    EXPECT_EQ(run.Int("second"), 100002);
    EXPECT_EQ(run.Int("zero"), 0);
    const std::vector<std::string> expected = {
        "The physics world does not exist ",
        "Set3DPhysicsStaticPlanePosition: Plane ID is not valid",
        "Set3DPhysicsStaticPlaneRotation: Plane ID is not valid",
        "Delete3DPhysicsStaticPlane: Plane ID is not valid",
        "Create3DPhysicsStaticPlane: The normal must be a finite vector that is not zero ",
    };
    EXPECT_EQ(run.Errors(), expected);
    const btRigidBody* plane = StaticPlaneTable().Find(100002)->GetBody();
    // The position 40 becomes an origin of 1 after division by the world scale.
    ExpectVector(plane->getWorldTransform().getOrigin(), 1, 0, 0);
    const auto* shape = static_cast<const btStaticPlaneShape*>(plane->getCollisionShape());
    ExpectVector(shape->getPlaneNormal(), 0, 1, 0);
    EXPECT_FLOAT_EQ(shape->getPlaneConstant(), 2.0f);
    // A 90° turn about z puts −sin 90° = −1 in the basis at row 0, column 1.
    EXPECT_NEAR(plane->getWorldTransform().getBasis()[0][1], -1.0f, 1e-6f);
    // Only the plane with ID 100002 remains in the world.
    EXPECT_EQ(GET3DPHYSICSTOTALOBJECTS_L_0(), 1);
}

// Box 1 rests on box 2 long enough for contact manifolds to exist. Both shapes are then replaced,
// and stepping on must raise no errors from the stale contact pairs.
TEST_F(Shapes, ReplacingTheShapeOfABodyInContactDropsItsPairs) {
    MakeBox(1, 1, 1, 1)->SetPosition(0, 0.6f, 0);
    MakeBox(2, 4, 1, 4);
    CREATE3DPHYSICSWORLD_0_F(1);
    CREATE3DPHYSICSDYNAMICBODY_0_L(1);
    CREATE3DPHYSICSSTATICBODY_0_L(2);
    for (int i = 0; i < 10; ++i) Step(17);
    ASSERT_GT(CurrentDynamicsWorld3D()->getDispatcher()->getNumManifolds(), 0);
    SETOBJECTSHAPESPHERE_0_L_F(1, 1);
    SETOBJECTSHAPESTATICPOLYGON_0_L(2);
    for (int i = 0; i < 10; ++i) Step(17);
    EXPECT_TRUE(reports.Errors().empty()) << reports.LastError();
}

} // namespace
