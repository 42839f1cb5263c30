// The object transform commands as assembled programs: the lookup messages, Euler and quaternion
// reads, fixing to objects and cameras (and the refused loops), pivots and permanent scales.
#include "interpreter/run_program_support.h"
#include "scene3d/camera.h"
#include "scene3d/object3d.h"
#include "scene3d/object_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace QEL;
using QELTest::ScriptRun;

namespace {

struct ObjectTransformCommands : testing::Test {
    void SetUp() override { CreateCameraOne(); }
    void TearDown() override {
        DeleteAllObjects();
        DeleteAllCameras();
    }
    // Runs the code as a new program; it may store into the float globals a, b and c.
    void Run(const std::string& code) {
        run.program = QELTest::NewProgram();
        ASSERT_TRUE(run.Load(".float a = 0\n.float b = 0\n.float c = 0\n" + code + "\n    END\n"));
        ASSERT_EQ(run.RunToEnd(), 3);
    }
    cObject3D* Box(std::uint32_t id, float x = 0, float y = 0, float z = 0) {
        auto* object = new cObject3D();
        object->CreateBox(2, 2, 2);
        object->SetPosition(x, y, z);
        InsertObject(object, id);
        ObjectManager().AddObject(object);
        return object;
    }
    ScriptRun run;
};

std::string Call(const std::string& key, std::initializer_list<std::string> args) {
    std::string code;
    for (const std::string& a : args)
        code += (a.find('.') != std::string::npos ? "    PUSHFLOAT " : "    PUSHINT ") + a + "\n";
    return code + "    " + key + "\n";
}

} // namespace

TEST_F(ObjectTransformCommands, MissingObjectsReportThePrefixAndTheUnsignedId) {
    Box(1);
    struct Case {
        std::string code;
        std::string message;
    } cases[] = {
        {Call("GETOBJECTX_F_L", {"3"}) + "    STOREGFLOAT a", "Failed to get position for object 3"},
        {Call("GETOBJECTWORLDZ_F_L", {"-1"}) + "    STOREGFLOAT a",
         "Failed to get position for object 4294967295"},
        {Call("GETOBJECTQUATW_F_L", {"3"}) + "    STOREGFLOAT a", "Failed to get rotation for object 3"},
        {Call("GETOBJECTWORLDANGLEY_F_L", {"3"}) + "    STOREGFLOAT a",
         "Failed to get rotation for object 3"},
        {Call("ROTATEOBJECTLOCALY_0_L_F", {"3", "1.0"}), "Failed to set position for object 3"},
        {Call("MOVEOBJECTLOCALX_0_L_F", {"3", "1.0"}), "Failed to set position for object 3"},
        {Call("SETOBJECTROTATION_0_L_F_F_F", {"3", "1.0", "1.0", "1.0"}),
         "Failed to set position for object 3"},
        {Call("SETOBJECTROTATIONQUAT_0_L_F_F_F_F", {"3", "1.0", "0.0", "0.0", "0.0"}),
         "Failed to set position for object 3"},
        {Call("SETOBJECTSCALE_0_L_F_F_F", {"3", "1.0", "1.0", "1.0"}), "Failed to set scale for object 3"},
        {Call("SETOBJECTSCALEPERMANENT_0_L_F_F_F", {"3", "1.0", "1.0", "1.0"}),
         "Failed to set permanent scale for object 3"},
        {Call("SETOBJECTLOOKAT_0_L_F_F_F_F", {"3", "1.0", "1.0", "1.0", "0.0"}),
         "Failed to set look at for object 3"},
        {Call("FIXOBJECTPIVOT_0_L", {"3"}), "Failed to fix pivot for object 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Run(c.code);
        EXPECT_EQ(run.LastError(), c.message + " - object does not exist");
        EXPECT_EQ(run.Float("a"), 0.0f);
    }

    // The fix commands: printf forms with the signed ID; the second ID is only read when the
    // first object exists, and a refused fix keeps the earlier parent.
    struct FixCase {
        std::string code;
        std::string message;
    } fixes[] = {
        {Call("FIXOBJECTTOOBJECT_0_L_L", {"3", "9"}), "Failed to fix object 3 - object does not exist"},
        {Call("FIXOBJECTTOCAMERA_0_L_L", {"-2", "1"}), "Failed to fix object -2 - object does not exist"},
        {Call("FIXOBJECTTOOBJECT_0_L_L", {"1", "9"}), "Failed to fix to object 9 - object does not exist"},
        {Call("FIXOBJECTTOCAMERA_0_L_L", {"1", "2"}), "Failed to fix to camera 2 - camera does not exist"},
        {Call("FIXOBJECTTOOBJECT_0_L_L", {"1", "1"}),
         "Failed to fix object 1 - target is attached to the object"},
    };
    for (const FixCase& c : fixes) {
        SCOPED_TRACE(c.code);
        run.reports.Errors().clear();
        Run(c.code);
        EXPECT_EQ(run.Errors(), std::vector<std::string>{c.message});
        EXPECT_EQ(GetObjectPtr(1)->GetParent(), nullptr);
    }
}

TEST_F(ObjectTransformCommands, RotationsReadBackAsEulerAnglesAndQuaternions) {
    Box(1);
    Run(Call("SETOBJECTROTATION_0_L_F_F_F", {"1", "0.0", "90.0", "0.0"}) +
        Call("GETOBJECTANGLEY_F_L", {"1"}) + "    STOREGFLOAT a\n" + Call("GETOBJECTQUATY_F_L", {"1"}) +
        "    STOREGFLOAT b\n" + Call("MOVEOBJECTLOCALZ_0_L_F", {"1", "3.0"}) + Call("GETOBJECTX_F_L", {"1"}) +
        "    STOREGFLOAT c\n");
    EXPECT_NEAR(run.Float("a"), 90.0f, 1e-3);
    EXPECT_NEAR(run.Float("b"), std::sin(3.14159265f / 4), 1e-6);
    EXPECT_NEAR(run.Float("c"), 3.0f, 1e-5); // forward is +X once turned 90 degrees about Y

    // An unnormalised quaternion is stored as given.
    Run(Call("SETOBJECTROTATIONQUAT_0_L_F_F_F_F", {"1", "2.0", "0.0", "0.0", "0.0"}) +
        Call("GETOBJECTQUATW_F_L", {"1"}) + "    STOREGFLOAT a\n");
    EXPECT_EQ(run.Float("a"), 2.0f);

    // Turns about the parent's axis and the object's own axis differ once the object is tilted.
    Run(Call("SETOBJECTROTATION_0_L_F_F_F", {"1", "90.0", "0.0", "0.0"}) +
        Call("ROTATEOBJECTGLOBALY_0_L_F", {"1", "90.0"}) + Call("GETOBJECTWORLDQUATW_F_L", {"1"}) +
        "    STOREGFLOAT a\n" + Call("SETOBJECTROTATION_0_L_F_F_F", {"1", "90.0", "0.0", "0.0"}) +
        Call("ROTATEOBJECTLOCALY_0_L_F", {"1", "90.0"}) + Call("GETOBJECTWORLDQUATZ_F_L", {"1"}) +
        "    STOREGFLOAT b\n");
    const Quat x90 = Quat::FromEuler(90, 0, 0), y90 = Quat::FromEuler(0, 90, 0);
    EXPECT_NEAR(run.Float("a"), Quat::Product(y90, x90).w, 1e-5);
    EXPECT_NEAR(run.Float("b"), Quat::Product(x90, y90).z, 1e-5);
    EXPECT_TRUE(run.Errors().empty());
}

TEST_F(ObjectTransformCommands, FixingToObjectsAndCameras) {
    cObject3D* parent = Box(1, 10, 0, 0);
    parent->SetRotation(Quat::FromEuler(0, 90, 0));
    cObject3D* child = Box(2, 1, 0, 0);
    Run(Call("FIXOBJECTTOOBJECT_0_L_L", {"2", "1"}) + Call("GETOBJECTWORLDX_F_L", {"2"}) +
        "    STOREGFLOAT a\n" + Call("GETOBJECTWORLDZ_F_L", {"2"}) + "    STOREGFLOAT b\n" +
        Call("GETOBJECTWORLDANGLEY_F_L", {"2"}) + "    STOREGFLOAT c\n");
    EXPECT_NEAR(run.Float("a"), 10.0f, 1e-5);
    EXPECT_NEAR(run.Float("b"), -1.0f, 1e-5);
    EXPECT_NEAR(run.Float("c"), 90.0f, 1e-3);
    EXPECT_EQ(child->GetParent(), parent);

    // The parent cannot be hung below its own child.
    Run(Call("FIXOBJECTTOOBJECT_0_L_L", {"1", "2"}));
    EXPECT_EQ(run.LastError(), "Failed to fix object 1 - target is attached to the object");
    EXPECT_EQ(parent->GetParent(), nullptr);

    Run(Call("FIXOBJECTTOOBJECT_0_L_L", {"2", "0"}) + Call("GETOBJECTWORLDX_F_L", {"2"}) +
        "    STOREGFLOAT a\n" + Call("GETOBJECTWORLDZ_F_L", {"2"}) + "    STOREGFLOAT b\n");
    EXPECT_FLOAT_EQ(run.Float("a"), 1.0f);
    EXPECT_FLOAT_EQ(run.Float("b"), 0.0f);

    // Camera 1 stands at (0, 10, -20): an object one unit ahead of it.
    cCamera* camera = CameraTable().Find(1);
    camera->SetRotation(1, 0, 0, 0);
    Run(Call("SETOBJECTPOSITION_0_L_F_F_F", {"2", "0.0", "0.0", "1.0"}) +
        Call("FIXOBJECTTOCAMERA_0_L_L", {"2", "1"}) + Call("GETOBJECTWORLDY_F_L", {"2"}) +
        "    STOREGFLOAT a\n" + Call("GETOBJECTWORLDZ_F_L", {"2"}) + "    STOREGFLOAT b\n" +
        Call("FIXOBJECTTOCAMERA_0_L_L", {"2", "0"}) + Call("GETOBJECTWORLDZ_F_L", {"2"}) +
        "    STOREGFLOAT c\n");
    EXPECT_FLOAT_EQ(run.Float("a"), 10.0f);
    EXPECT_FLOAT_EQ(run.Float("b"), -19.0f);
    EXPECT_FLOAT_EQ(run.Float("c"), 1.0f);
    // A camera fixed to the object cannot carry the object in turn.
    camera->RemoveFromParent();
    child->AddChild(camera);
    Run(Call("FIXOBJECTTOCAMERA_0_L_L", {"2", "1"}));
    EXPECT_EQ(run.LastError(), "Failed to fix object 2 - target is attached to the object");
    EXPECT_TRUE(run.Errors().size() == 2u);
}

TEST_F(ObjectTransformCommands, PivotsAndPermanentScales) {
    cObject3D* box = Box(1, 5, 0, 0);
    box->SetScale(2, 2, 2);
    Run(Call("FIXOBJECTPIVOT_0_L", {"1"}) + Call("GETOBJECTX_F_L", {"1"}) + "    STOREGFLOAT a\n");
    EXPECT_EQ(run.Float("a"), 0.0f);
    EXPECT_EQ(box->GetLocalScale().x, 1.0f);
    EXPECT_FLOAT_EQ(box->GetSizeMinX(), 3.0f);
    EXPECT_FLOAT_EQ(box->GetSizeMaxX(), 7.0f);
    EXPECT_FLOAT_EQ(box->GetSizeMaxY(), 2.0f);

    // The node's scale multiplies on top of the permanent one: four times the first size.
    cObject3D* other = Box(2);
    Run(Call("SETOBJECTSCALEPERMANENT_0_L_F_F_F", {"2", "2.0", "2.0", "2.0"}) +
        Call("SETOBJECTSCALE_0_L_F_F_F", {"2", "2.0", "2.0", "2.0"}));
    EXPECT_FLOAT_EQ(other->GetSizeMaxX(), 2.0f);
    const float* world = other->GetShaderConstants()[0]->GetValues();
    EXPECT_FLOAT_EQ(world[0] * other->GetSizeMaxX(), 4.0f);
    // Normals are untouched by a uniform scale.
    EXPECT_FLOAT_EQ(other->GetMesh(0)->GetAttribute(kMeshNormal)->Floats()[2], -1.0f);

    InsertObject(new cObject3D(*other, 1), 3);
    Run(Call("SETOBJECTSCALEPERMANENT_0_L_F_F_F", {"3", "2.0", "2.0", "2.0"}));
    EXPECT_EQ(run.LastError(), "SetObjectScalePermanent cannot be used on instance objects");
    EXPECT_FLOAT_EQ(other->GetSizeMaxX(), 2.0f);
}

TEST_F(ObjectTransformCommands, InstancesRefuseVertexEditsAndClonesOfInstancesTakeTheirOwnData) {
    // The object a ray cast with ID 0 straight down through (x, z) hits first.
    auto hitBelow = [&](float x, float z) {
        const std::string sx = std::to_string(x), sz = std::to_string(z);
        Run(".int hit = 0\n" + Call("OBJECTRAYCAST_L_L_F_F_F_F_F_F", {"0", sx, "10.0", sz, sx, "-10.0", sz}) +
            "    STOREGINT hit\n");
        return run.Int("hit");
    };
    cObject3D* source = Box(1, 0, 0, -20);
    Run(Call("INSTANCEOBJECT_0_L_L", {"2", "1"}) +
        Call("SETOBJECTPOSITION_0_L_F_F_F", {"2", "5.0", "0.0", "0.0"}) +
        Call("CLONEOBJECT_0_L_L", {"3", "2"}) +
        Call("SETOBJECTPOSITION_0_L_F_F_F", {"3", "5.0", "0.0", "10.0"}) +
        Call("CLONEOBJECT_0_L_L", {"4", "2"}) +
        Call("SETOBJECTPOSITION_0_L_F_F_F", {"4", "-30.0", "0.0", "0.0"}));
    ASSERT_EQ(hitBelow(5, 0), 2);
    ASSERT_EQ(hitBelow(5, 10), 3);

    // The instance is refused and stays where it is.
    Run(Call("FIXOBJECTPIVOT_0_L", {"2"}) + Call("GETOBJECTX_F_L", {"2"}) + "    STOREGFLOAT a\n");
    EXPECT_EQ(run.reports.TakeErrors(),
              std::vector<std::string>{"FixObjectPivot cannot be used on instance objects"});
    EXPECT_EQ(run.Float("a"), 5.0f);
    EXPECT_EQ(hitBelow(5, 0), 2);

    // The clone of the instance moves its own vertices and keeps its place; the source keeps its own.
    Run(Call("FIXOBJECTPIVOT_0_L", {"3"}) + Call("GETOBJECTX_F_L", {"3"}) + "    STOREGFLOAT a\n");
    EXPECT_TRUE(run.Errors().empty()) << run.LastError();
    EXPECT_EQ(run.Float("a"), 0.0f);
    EXPECT_EQ(hitBelow(5, 10), 3);
    EXPECT_EQ(hitBelow(5, 0), 2);
    EXPECT_FLOAT_EQ(source->GetSizeMaxX(), 1.0f);

    Run(Call("SETOBJECTSCALEPERMANENT_0_L_F_F_F", {"4", "2.0", "2.0", "2.0"}) +
        Call("GETOBJECTSIZEMAXX_F_L", {"4"}) + "    STOREGFLOAT a\n" + Call("GETOBJECTSIZEMAXX_F_L", {"2"}) +
        "    STOREGFLOAT b\n");
    EXPECT_TRUE(run.Errors().empty()) << run.LastError();
    EXPECT_FLOAT_EQ(run.Float("a"), 2.0f);
    EXPECT_FLOAT_EQ(run.Float("b"), 1.0f);

    // With the source gone the copies still stand where they stood, and an object made from the
    // instance's mesh has data of its own to scale.
    Run(Call("CREATEOBJECTFROMOBJECTMESH_0_L_L_L", {"5", "2", "1"}) + Call("DELETEOBJECT_0_L", {"1"}) +
        Call("SETOBJECTSCALEPERMANENT_0_L_F_F_F", {"5", "2.0", "2.0", "2.0"}) +
        Call("GETOBJECTSIZEMAXX_F_L", {"5"}) + "    STOREGFLOAT a\n");
    EXPECT_FLOAT_EQ(run.Float("a"), 2.0f);
    EXPECT_EQ(hitBelow(5, 10), 3);
    EXPECT_EQ(hitBelow(5, 0), 2);
}
