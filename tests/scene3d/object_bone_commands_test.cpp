// The bone and animation commands as assembled programs over a model loaded with its children:
// every message form, the silent failures, name lookups, playing by name, bones that scripts
// pose while an animation plays, and objects fixed to bones.
#include "interpreter/run_program_support.h"
#include "scene3d/animation3d.h"
#include "scene3d/camera.h"
#include "scene3d/object3d.h"
#include "scene3d/object_table.h"
#include "scene3d/skeleton3d.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

using namespace QEL;
using QELTest::ScriptRun;

namespace {

// Bones in load order: "$dummy_root", "pCylinder1", "joint1", "ikHandle1", "joint2"; one
// animation "cylinder_test" of 24 ticks.
const std::string kModel = "raw:/usr/share/assimp/models/X/anim_test.x";

// Each test starts with the model as object 1, plain boxes as objects 2 and 3, one camera, and an
// empty error list.
struct BoneCommands : testing::Test {
    void SetUp() override {
        CreateCameraOne();
        // The model is loaded by script, the same path a program would take, so the skeleton is
        // built as it would be in a program.
        Run("    PUSHINT 1\n    PUSHSTR \"" + kModel + "\"\n    LOADOBJECTWITHCHILDREN_0_L_S\n");
        ASSERT_NE(GetObjectPtr(1), nullptr);
        ASSERT_TRUE(GetObjectPtr(1)->skeleton);
        Box(2);
        Box(3);
        // Reports raised while loading are dropped, so tests count only their own errors.
        run.reports.Errors().clear();
    }
    void TearDown() override {
        DeleteAllObjects();
        DeleteAllCameras();
    }
    // Runs the code as a new program; it may store into a, b, c (float), n (int) and s (string).
    void Run(const std::string& code) {
        // Every call gets a new program, so a, b, c, n and s start at 0 or "" each time.
        run.program = QELTest::NewProgram();
        // Load and run results are asserted, so a malformed snippet stops the test instead of
        // being judged by later checks.
        ASSERT_TRUE(run.Load(".float a = 0\n.float b = 0\n.float c = 0\n.int n = 0\n.str s = \"\"\n" + code +
                             "\n    END\n"));
        ASSERT_EQ(run.RunToEnd(), 3);
    }
    void Box(std::uint32_t id) {
        auto* object = new cObject3D();
        object->CreateBox(1, 1, 1);
        InsertObject(object, id);
        // Besides the id table, the box is registered with the object manager.
        ObjectManager().AddObject(object);
    }
    // SetUp has already asserted that object 1 has a skeleton before this dereference.
    Skeleton3D& Skeleton() { return *GetObjectPtr(1)->skeleton; }
    ScriptRun run;
};

// Pushes the arguments: with a dot a float, in quotes a string, else an integer.
std::string Call(const std::string& key, std::initializer_list<std::string> args) {
    std::string code;
    for (const std::string& a : args) {
        // The quote test comes first, so a quoted argument containing a dot stays a string.
        if (!a.empty() && a[0] == '"')
            code += "    PUSHSTR " + a + "\n";
        else
            code += (a.find('.') != std::string::npos ? "    PUSHFLOAT " : "    PUSHINT ") + a + "\n";
    }
    return code + "    " + key + "\n";
}
// into lets several Float reads in one program fill a, b and c separately.
std::string Float(const std::string& key, std::initializer_list<std::string> args, const char* into = "a") {
    return Call(key, args) + "    STOREGFLOAT " + into + "\n";
}
std::string Int(const std::string& key, std::initializer_list<std::string> args) {
    return Call(key, args) + "    STOREGINT n\n";
}
std::string Str(const std::string& key, std::initializer_list<std::string> args) {
    return Call(key, args) + "    STOREGSTR s\n";
}

// The suffix shared by every message about an object without animation data.
const std::string kNotAnimated =
    " - object is not set up for animation, use LoadObjectWithChildren for animated objects";

} // namespace

// A failing case must leave no trace: only its own message (or none), zeroed outputs, no animation
// playing and no new parent.
TEST_F(BoneCommands, EveryFailureReportsItsMessageAndReturnsNothing) {
    struct Case {
        std::string code;
        std::string message; // "" for a silent failure
    } cases[] = {
        {Float("GETOBJECTBONEX_F_L_L", {"9", "1"}),
         "Failed to get bone position for object 9 - object does not exist"},
        {Float("GETOBJECTBONEY_F_L_L", {"2", "1"}),
         "Failed to get bone position for object 2 - object does not have any bones"},
        {Float("GETOBJECTBONEZ_F_L_L", {"1", "0"}),
         "Failed to get bone position for object 1 bone 0 - bone index is out of bounds"},
        {Float("GETOBJECTBONEX_F_L_L", {"1", "-1"}),
         "Failed to get bone position for object 1 bone -1 - bone index is out of bounds"},
        {Float("GETOBJECTBONEX_F_L_L", {"1", "6"}),
         "Failed to get bone position for object 1 bone 6 - bone index is out of bounds"},
        {Float("GETOBJECTBONEANGLEY_F_L_L", {"1", "6"}),
         "Failed to get bone angle for object 1 bone 6 - bone index is out of bounds"},
        {Float("GETOBJECTBONEQUATZ_F_L_L", {"2", "1"}),
         "Failed to get bone angle for object 2 - object does not have any bones"},
        {Float("GETOBJECTBONEWORLDY_F_L_L", {"1", "0"}),
         "Failed to get bone world position for object 1 bone 0 - bone index is out of bounds"},
        {Float("GETOBJECTBONEWORLDANGLEZ_F_L_L", {"9", "1"}),
         "Failed to get world bone angle for object 9 - object does not exist"},
        {Float("GETOBJECTBONEWORLDQUATW_F_L_L", {"2", "1"}),
         "Failed to get bone angle for object 2 - object does not have any bones"},
        {Float("GETOBJECTBONEWORLDQUATW_F_L_L", {"1", "0"}),
         "Failed to get world bone angle for object 1 bone 0 - bone index is out of bounds"},
        {Float("GETOBJECTBONEWORLDQUATX_F_L_L", {"2", "1"}),
         "Failed to get world bone angle for object 2 - object does not have any bones"},
        {Str("GETOBJECTBONENAME_S_L_L", {"1", "6"}),
         "Failed to get bone name for object 1 bone 6 - bone index is out of bounds"},
        {Int("GETOBJECTNUMBONES_L_L", {"9"}), "Failed to get num bones for object 9 - object does not exist"},
        {Int("GETOBJECTNUMBONES_L_L", {"2"}), ""},
        {Int("GETOBJECTBONEBYNAME_L_L_S", {"9", "\"joint1\""}),
         "Failed to get bone by name for object 9 - object does not exist"},
        {Int("GETOBJECTBONEBYNAME_L_L_S", {"2", "\"joint1\""}), ""},
        {Int("GETOBJECTBONEBYNAME_L_L_S", {"1", "\"Joint1\""}), ""},
        {Call("SETOBJECTBONEPOSITION_0_L_L_F_F_F", {"1", "0", "1.0", "1.0", "1.0"}),
         "Failed to set bone position for object 1 bone 0 - bone index is out of bounds"},
        {Call("SETOBJECTBONEROTATION_0_L_L_F_F_F", {"2", "1", "1.0", "1.0", "1.0"}),
         "Failed to set bone rotation for object 2 - object does not have any bones"},
        {Call("SETOBJECTBONEROTATIONQUAT_0_L_L_F_F_F_F", {"9", "1", "1.0", "0.0", "0.0", "0.0"}),
         "Failed to set bone rotation for object 9 - object does not exist"},
        {Call("SETOBJECTBONELOOKAT_0_L_L_F_F_F_F", {"1", "6", "1.0", "0.0", "0.0", "0.0"}),
         "Failed to set bone look at for object 1 bone 6 - bone index is out of bounds"},
        {Call("ROTATEOBJECTBONELOCALZ_0_L_L_F", {"1", "-3", "1.0"}),
         "Failed to set bone local rotation for object 1 bone -3 - bone index is out of bounds"},
        {Call("SETOBJECTBONECANANIMATE_0_L_L_L", {"9", "1", "0"}),
         "Failed to set bone can anmimate for object 9 - object does not exist"},
        {Call("SETOBJECTBONECANANIMATE_0_L_L_L", {"2", "1", "0"}),
         "Failed to set bone can animate for object 2 - object does not have any bones"},
        {Call("FIXOBJECTTOBONE_0_L_L_L", {"9", "1", "1"}), "Failed to fix object 9 - object does not exist"},
        {Call("FIXOBJECTTOBONE_0_L_L_L", {"2", "9", "1"}),
         "Failed to fix to object 9 - object does not exist"},
        {Call("FIXOBJECTTOBONE_0_L_L_L", {"2", "3", "1"}),
         "Failed to fix to bone of object 3 - object does not have any bones"},
        {Call("FIXOBJECTTOBONE_0_L_L_L", {"2", "1", "0"}),
         "Failed to fix to bone 0 of object 1 - bone index is out of range"},
        {Call("FIXOBJECTTOBONE_0_L_L_L", {"2", "1", "6"}),
         "Failed to fix to bone 6 of object 1 - bone index is out of range"},
        // An object under one of its own bones would be its own ancestor.
        {Call("FIXOBJECTTOBONE_0_L_L_L", {"1", "1", "3"}),
         "Failed to fix object 1 - bone 3 of object 1 is attached to the object"},
        {Int("GETOBJECTNUMANIMATIONS_L_L", {"9"}),
         "Failed to get num animations for object 9 - object does not exist"},
        {Int("GETOBJECTNUMANIMATIONS_L_L", {"2"}), ""},
        {Str("GETOBJECTANIMATIONNAME_S_L_L", {"9", "1"}),
         "Failed to get animation name for object 9 - object does not exist"},
        {Str("GETOBJECTANIMATIONNAME_S_L_L", {"1", "0"}), ""},
        {Str("GETOBJECTANIMATIONNAME_S_L_L", {"1", "2"}), ""},
        {Float("GETOBJECTANIMATIONDURATION_F_L_S", {"2", "\"x\""}),
         "Failed to get animation duration for object 2" + kNotAnimated},
        {Float("GETOBJECTANIMATIONDURATION_F_L_S", {"1", "\"\""}),
         "Failed to get duration for animation \"\" on object 1 - an animation with that name does not "
         "exist"},
        {Float("GETOBJECTANIMATIONTIME_F_L", {"2"}),
         "Failed to get animation time for object 2" + kNotAnimated},
        {Int("GETOBJECTISANIMATING_L_L", {"9"}),
         "Failed to get IsAnimating for object 9 - object does not exist"},
        {Call("PLAYOBJECTANIMATION_0_L_S_F_F_L_F", {"1", "\"run\"", "0.0", "-1.0", "1", "0.0"}),
         "Failed to play animation \"run\" for object 1 - an animation with that name does not exist"},
        {Call("PLAYOBJECTANIMATION_0_L_S_F_F_L_F", {"2", "\"\"", "0.0", "-1.0", "1", "0.0"}),
         "Failed to play animation for object 2" + kNotAnimated},
        {Call("SETOBJECTANIMATIONFRAME_0_L_S_F_F", {"1", "\"run\"", "1.0", "0.0"}),
         "Failed to set animation \"run\" for object 1 - an animation with that name does not exist"},
        {Call("SETOBJECTANIMATIONFRAME_0_L_S_F_F", {"9", "\"\"", "1.0", "0.0"}),
         "Failed to set animation frame for object 9 - object does not exist"},
        {Call("SETOBJECTANIMATIONSPEED_0_L_F", {"2", "2.0"}),
         "Failed to set animation speed for object 2" + kNotAnimated},
        {Call("STOPOBJECTANIMATION_0_L", {"9"}),
         "Failed to stop animation for object 9 - object does not exist"},
        {Call("RESETOBJECTANIMATION_0_L", {"2"}), "Failed to stop animation for object 2" + kNotAnimated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Errors are cleared per case, so the comparison below sees only this case's reports.
        run.reports.Errors().clear();
        Run(c.code);
        EXPECT_EQ(run.Errors(),
                  c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
        // Each getter's store always runs and globals start at zero, so these checks show a failed
        // getter hands back 0, 0.0 or "".
        EXPECT_EQ(run.Float("a"), 0.0f);
        EXPECT_EQ(run.Int("n"), 0);
        EXPECT_EQ(run.Str("s"), "");
        // No failing play, frame or fix command may have started object 1's animation.
        EXPECT_EQ(Skeleton().IsAnimating(), 0);
        // The failed fix commands must leave objects 1 and 2 unparented, including the one that
        // would make object 1 its own ancestor.
        EXPECT_EQ(GetObjectPtr(1)->GetParent(), nullptr);
        EXPECT_EQ(GetObjectPtr(2)->GetParent(), nullptr);
    }
}

TEST_F(BoneCommands, NamesCountsAndLookups) {
    // Bone indices start at 1, so bone 3 is joint1, the third name in load order.
    Run(Int("GETOBJECTNUMBONES_L_L", {"1"}) + Str("GETOBJECTBONENAME_S_L_L", {"1", "3"}));
    EXPECT_EQ(run.Int("n"), 5);
    EXPECT_EQ(run.Str("s"), "joint1");
    // The bone lookup returns the 1-based index 5 for joint2. The duration lookup matches
    // "CYLINDER_test" regardless of letter case, unlike bone names, where "Joint1" failed
    // silently.
    Run(Int("GETOBJECTBONEBYNAME_L_L_S", {"1", "\"joint2\""}) +
        Str("GETOBJECTANIMATIONNAME_S_L_L", {"1", "1"}) +
        Float("GETOBJECTANIMATIONDURATION_F_L_S", {"1", "\"CYLINDER_test\""}));
    EXPECT_EQ(run.Int("n"), 5);
    EXPECT_EQ(run.Str("s"), "cylinder_test");
    // Key times stay in the file's ticks.
    EXPECT_EQ(run.Float("a"), 24.0f);
    // The model holds exactly one animation.
    Run(Int("GETOBJECTNUMANIMATIONS_L_L", {"1"}));
    EXPECT_EQ(run.Int("n"), 1);
    EXPECT_TRUE(run.Errors().empty());
}

TEST_F(BoneCommands, PlayingByNameStoppingAndScriptPosedBones) {
    // An empty name plays the first animation; a name matches whatever its letter case.
    Run(Call("PLAYOBJECTANIMATION_0_L_S_F_F_L_F", {"1", "\"\"", "0.0", "-1.0", "1", "0.0"}) +
        Int("GETOBJECTISANIMATING_L_L", {"1"}));
    EXPECT_EQ(run.Int("n"), 1);
    // An end of -1 resolves to the animation's whole 24 ticks.
    EXPECT_EQ(Skeleton().endTime, 24.0f);
    Run(Call("STOPOBJECTANIMATION_0_L", {"1"}) + Int("GETOBJECTISANIMATING_L_L", {"1"}));
    EXPECT_EQ(run.Int("n"), 0);

    // A blended play is tweening until its blend time is spent.
    Run(Call("PLAYOBJECTANIMATION_0_L_S_F_F_L_F", {"1", "\"\"", "0.0", "-1.0", "0", "1.0"}) +
        Int("GETOBJECTISTWEENING_L_L", {"1"}));
    // With a blend time of 1.0, the object is tweening right after play.
    EXPECT_EQ(run.Int("n"), 1);
    // Advancing by exactly the blend time ends the tween.
    GetObjectPtr(1)->Update(1.0f);
    Run(Int("GETOBJECTISTWEENING_L_L", {"1"}));
    EXPECT_EQ(run.Int("n"), 0);
    Run(Call("STOPOBJECTANIMATION_0_L", {"1"}));

    // joint1 (bone 3) is held by the script; joint2 (bone 5) follows the keys.
    Run(Call("SETOBJECTBONECANANIMATE_0_L_L_L", {"1", "3", "0"}) +
        Call("SETOBJECTBONEROTATION_0_L_L_F_F_F", {"1", "3", "0.0", "45.0", "0.0"}) +
        Call("PLAYOBJECTANIMATION_0_L_S_F_F_L_F", {"1", "\"Cylinder_Test\"", "0.0", "-1.0", "0", "0.0"}) +
        Call("SETOBJECTANIMATIONSPEED_0_L_F", {"1", "2.0"}));
    // GetBone(4) is script bone 5, joint2. Its rotation is captured before time advances so the
    // keys can be seen moving it.
    const Quat before = Skeleton().GetBone(4)->GetLocalRotation();
    GetObjectPtr(1)->Update(3.0f);
    Run(Float("GETOBJECTBONEANGLEY_F_L_L", {"1", "3"}) + Float("GETOBJECTANIMATIONTIME_F_L", {"1"}, "b"));
    // joint1 was held with can-animate 0, so its 45-degree Y rotation survives the update.
    EXPECT_NEAR(run.Float("a"), 45.0f, 1e-3f);
    // An update of 3.0 at speed 2.0 advances the animation by 3 x 2 = 6 ticks.
    EXPECT_EQ(run.Float("b"), 6.0f);
    const Quat after = Skeleton().GetBone(4)->GetLocalRotation();
    EXPECT_NE(std::make_tuple(before.w, before.x, before.y, before.z),
              std::make_tuple(after.w, after.x, after.y, after.z));

    // A frame past the duration is kept as given; reset goes back to the rest pose.
    Run(Call("STOPOBJECTANIMATION_0_L", {"1"}) +
        Call("SETOBJECTANIMATIONFRAME_0_L_S_F_F", {"1", "\"\"", "30.0", "0.0"}) +
        Float("GETOBJECTANIMATIONTIME_F_L", {"1"}) + Int("GETOBJECTISANIMATING_L_L", {"1"}));
    // Frame 30 lies past the 24-tick end but is stored unchanged, and setting a frame does not
    // start playback.
    EXPECT_EQ(run.Float("a"), 30.0f);
    EXPECT_EQ(run.Int("n"), 0);
    Run(Call("RESETOBJECTANIMATION_0_L", {"1"}));
    const Bone3D& joint2 = *Skeleton().GetBone(4);
    // Reset returns joint2 to its stored rest rotation.
    EXPECT_EQ(joint2.GetLocalRotation().w, joint2.restRotation.w);
    EXPECT_EQ(joint2.GetLocalRotation().y, joint2.restRotation.y);
    EXPECT_TRUE(run.Errors().empty());
}

TEST_F(BoneCommands, WorldReadsFollowTheObjectAndFixedObjectsFollowTheBone) {
    // The local read comes before and after the move, and the world read before it.
    Run(Float("GETOBJECTBONEX_F_L_L", {"1", "1"}) + Float("GETOBJECTBONEWORLDX_F_L_L", {"1", "1"}, "b") +
        Call("SETOBJECTPOSITION_0_L_F_F_F", {"1", "10.0", "0.0", "0.0"}) +
        Float("GETOBJECTBONEX_F_L_L", {"1", "1"}, "c"));
    const float local = run.Float("a"), world = run.Float("b");
    // Moving the object leaves the bone's local X unchanged.
    EXPECT_EQ(run.Float("c"), local);
    Run(Float("GETOBJECTBONEWORLDX_F_L_L", {"1", "1"}));
    // The object is neither rotated nor scaled, so the world X shifts by exactly the 10 units of
    // the move.
    EXPECT_NEAR(run.Float("a"), world + 10.0f, 1e-4f);

    // Object 2 leaves object 3 for joint2 and moves with it as the animation plays.
    Run(Call("FIXOBJECTTOOBJECT_0_L_L", {"2", "3"}) + Call("FIXOBJECTTOBONE_0_L_L_L", {"2", "1", "5"}) +
        Call("PLAYOBJECTANIMATION_0_L_S_F_F_L_F", {"1", "\"\"", "0.0", "-1.0", "1", "0.0"}));
    // Script bone 5 is GetBone(4).
    Bone3D* joint2 = Skeleton().GetBone(4);
    cObject3D* fixed = GetObjectPtr(2);
    // Fixing to a bone replaces the earlier parent, object 3.
    EXPECT_EQ(fixed->GetParent(), joint2);
    // Two updates compare the fixed object with the bone at two different poses.
    for (float step : {5.0f, 7.0f}) {
        GetObjectPtr(1)->Update(step);
        const Vec3& bone = joint2->GetWorldPosition();
        const Vec3& object = fixed->GetWorldPosition();
        EXPECT_NEAR(object.x, bone.x, 1e-4f);
        EXPECT_NEAR(object.y, bone.y, 1e-4f);
        EXPECT_NEAR(object.z, bone.z, 1e-4f);
    }
    Run(Float("GETOBJECTBONEWORLDQUATW_F_L_L", {"1", "5"}) +
        Float("GETOBJECTBONEWORLDANGLEY_F_L_L", {"1", "5"}, "b"));
    // Both world reads come straight from the bone's world rotation, in quaternion and Euler form.
    EXPECT_EQ(run.Float("a"), joint2->GetWorldRotation().w);
    EXPECT_EQ(run.Float("b"), joint2->GetWorldRotation().GetEulerY());
    EXPECT_TRUE(run.Errors().empty());
}
