// Object and camera tweens in assembled programs run by the real loader and loop: the messages
// byte for byte, the commands read back through the object and camera queries, chains that mix
// sprite, object and camera items, and targets deleted while tweens play and chains hold them.
#include "anim2d/tween_instance.h"
#include "anim2d/tween_tables.h"
#include "engine/family_hooks.h"
#include "interpreter/run_program_support.h"
#include "scene2d/sprite_test_support.h"
#include "scene3d/camera.h"
#include "scene3d/object3d.h"
#include "scene3d/object_table.h"
#include "scene3d/object_tweens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace QEL;
using QELTest::ScriptRun;

namespace {

// Fixture for whole programs. SetUp adds the tween hooks and the object tween kinds on top of the
// sprite base and creates camera 1, which several programs target by ID. TearDown removes tweens
// and chains first, then objects and cameras, then the base, the reverse of what the tests build.
class ObjectTweenPrograms : public QELTest::SpriteTest {
protected:
    void SetUp() override {
        SpriteTest::SetUp();
        InstallTweenHooks();
        InstallObjectTweenKinds();
        CreateCameraOne();
    }
    void TearDown() override {
        DeleteAllTweensAndChains();
        DeleteAllObjects();
        DeleteAllCameras();
        SpriteTest::TearDown();
    }
    // Runs the code as a new program to its end.
    void Run(ScriptRun& run, const std::string& code) {
        // Every call starts a new program, so the globals a test declares belong to that run
        // alone. END is appended so the test code need not end itself. ASSERT inside a void helper
        // returns only from the helper, so a failed load or run still lets the test reach its
        // expectations. The error text is streamed only when the status is not the expected 3.
        run.program = QELTest::NewProgram();
        ASSERT_TRUE(run.Load(code + "\nEND\n"));
        ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
    }
};

// Each refused command adds one message, in command order, and the list is compared as exact
// strings. Tween 1 is an object tween and tween 3 a camera tween, so each is refused where the
// other kind is asked for. Chain 2 exists, so the chain additions fail on the tween kind or on the
// missing object 5 instead.
TEST_F(ObjectTweenPrograms, MessagesByteForByte) {
    ScriptRun run;
    Run(run, R"(
.int refusedObject
.int refusedCamera
PUSHINT 1
PUSHFLOAT 1.0
CREATETWEENOBJECT_0_L_F
PUSHINT 3
PUSHFLOAT 1.0
CREATETWEENCAMERA_0_L_F
PUSHINT 1
PUSHINT 77
PUSHFLOAT 0.0
PLAYTWEENOBJECT_0_L_L_F
PUSHINT 1
PUSHINT 1
PUSHFLOAT 0.0
PLAYTWEENCAMERA_0_L_L_F
PUSHINT 3
PUSHINT 2
PUSHFLOAT 0.0
PLAYTWEENCAMERA_0_L_L_F
PUSHINT 2
CREATETWEENCHAIN_0_L
PUSHINT 2
PUSHINT 1
PUSHINT 1
PUSHFLOAT 0.0
ADDTWEENCHAINCAMERA_0_L_L_L_F
PUSHINT 2
PUSHINT 1
PUSHINT 5
PUSHFLOAT 0.0
ADDTWEENCHAINOBJECT_0_L_L_L_F
PUSHINT 4
PUSHFLOAT 0.0
CREATETWEENOBJECT_0_L_F
PUSHINT 3
CLEARTWEENOBJECT_0_L
PUSHINT 8
CLEARTWEENCAMERA_0_L
PUSHINT 3
PUSHFLOAT 0.0
PUSHFLOAT 1.0
PUSHINT 0
SETTWEENOBJECTANGLEX_0_L_F_F_L
PUSHINT 9
PUSHFLOAT 0.0
PUSHFLOAT 1.0
PUSHINT 0
SETTWEENCAMERAFOV_0_L_F_F_L
PUSHINT 1
PUSHFLOAT 0.0
PUSHFLOAT 1.0
PUSHINT 0
SETTWEENCAMERAX_0_L_F_F_L
PUSHINT -5
PUSHFLOAT 1.0
CREATETWEENOBJECT_0_L_F
PUSHINT -5
PUSHFLOAT 1.0
CREATETWEENOBJECT_0_L_F
PUSHINT -5
PUSHFLOAT 1.0
CREATETWEENCAMERA_0_L_F
PUSHFLOAT 0.0
CREATETWEENOBJECT_L_F
STOREGINT refusedObject
PUSHFLOAT -1.0
CREATETWEENCAMERA_L_F
STOREGINT refusedCamera
)");
    // Refused auto-ID creates return 0. Both messages below name 100001, so the refused object
    // create did not use up the ID that the camera create then tries.
    EXPECT_EQ(run.Int("refusedObject"), 0);
    EXPECT_EQ(run.Int("refusedCamera"), 0);
    // The 4294967291 lines are -5 read as an unsigned 32-bit ID (4294967296 − 5). The first -5
    // object create succeeds and the second collides. The camera create collides too, so object
    // and camera tweens share one ID space.
    EXPECT_EQ(run.Errors(),
              (std::vector<std::string>{
                  "Failed to play object tween 1 on text 77, object ID does not exist",
                  "Failed to play camera tween 1, tween ID is not an camera tween",
                  "Failed to play camera tween 3 on camera 2, camera ID does not exist",
                  "Failed to add camera tween 1 to chain, tween ID is not a camera tween",
                  "Failed to add object tween 1 to chain with object 5, object ID does not exist",
                  "Failed to create object tween 4, duration must be greater than 0",
                  "Failed to clear object tween for ID 3, tween ID is not an object tween",
                  "Failed to clear tween camera ID 8, ID does not exist",
                  "Failed to set object tween AngleX for ID 3, tween ID is not an object tween",
                  "Failed to set camera tween FOV for ID 9, ID does not exist",
                  "Failed to set camera tween X for ID 1, tween ID is not a camera tween",
                  "Failed to create object tween 4294967291 - ID already exists",
                  "Failed to create camera tween 4294967291 - ID already exists",
                  "Failed to create object tween 100001, duration must be greater than 0",
                  "Failed to create camera tween 100001, duration must be greater than 0",
              }));
}

// Stopping, pausing, resuming or updating a pair that was never played reports nothing, even on
// the missing camera 9. Tween 1 is a camera tween, so GETTWEENOBJECTEXISTS on it gives 0: the
// exists queries answer per kind.
TEST_F(ObjectTweenPrograms, SilentCommandsAndQueriesOfMissingPairs) {
    ScriptRun run;
    Run(run, R"(
.int sum
PUSHINT 1
PUSHFLOAT 1.0
CREATETWEENCAMERA_0_L_F
PUSHINT 1
PUSHINT 1
STOPTWEENOBJECT_0_L_L
PUSHINT 1
PUSHINT 1
PAUSETWEENOBJECT_0_L_L
PUSHINT 1
PUSHINT 1
RESUMETWEENCAMERA_0_L_L
PUSHINT 1
PUSHINT 9
PUSHFLOAT 1.0
UPDATETWEENCAMERA_0_L_L_F
PUSHINT 1
PUSHINT 1
GETTWEENCAMERAPLAYING_L_L_L
PUSHINT 1
GETTWEENOBJECTEXISTS_L_L
ADDI
PUSHINT 1
PUSHINT 1
GETTWEENOBJECTPLAYING_L_L_L
ADDI
PUSHINT 1
GETTWEENCAMERAEXISTS_L_L
ADDI
STOREGINT sum
)");
    EXPECT_EQ(run.Int("sum"), 1); // only the camera tween exists
    // The streamed message is evaluated only when the expectation fails, so front() is never
    // reached on an empty list. The same holds in the later tests.
    EXPECT_TRUE(run.Errors().empty()) << run.Errors().front();
}

// Tween 100001 lasts 2 s with X 0..10 and AngleY 0..90, so after 1 s it stands halfway at X 5 and
// AngleY 45. While paused, a 0.5 s update leaves X at 5. Once resumed, the single-pair update
// reaches 1.5 s, giving X 7.5. The camera tween lasts 1 s, so the 5 s update runs it past its end,
// leaving FOV at its end value and the tween no longer playing.
TEST_F(ObjectTweenPrograms, ObjectAndCameraTweensReadBackWithTheQueries) {
    ScriptRun run;
    Run(run, R"(
.int tween
.int cameraTween
.int playing
.int stopped
.int cameraPlaying
.float x
.float angleY
.float time
.float endTime
.float xPaused
.float xResumed
.float fov
.float cameraY
PUSHINT 1
PUSHFLOAT 1.0
PUSHFLOAT 1.0
PUSHFLOAT 1.0
CREATEOBJECTBOX_0_L_F_F_F
PUSHFLOAT 2.0
CREATETWEENOBJECT_L_F
STOREGINT tween
LOADGINT tween
PUSHFLOAT 0.0
PUSHFLOAT 10.0
TWEENLINEAR_L_0
SETTWEENOBJECTX_0_L_F_F_L
LOADGINT tween
PUSHFLOAT 0.0
PUSHFLOAT 90.0
TWEENLINEAR_L_0
SETTWEENOBJECTANGLEY_0_L_F_F_L
LOADGINT tween
PUSHINT 1
PUSHFLOAT 0.0
PLAYTWEENOBJECT_0_L_L_F
PUSHFLOAT 1.0
UPDATEALLTWEENS_0_F
PUSHINT 1
GETOBJECTX_F_L
STOREGFLOAT x
PUSHINT 1
GETOBJECTANGLEY_F_L
STOREGFLOAT angleY
LOADGINT tween
PUSHINT 1
GETTWEENOBJECTPLAYING_L_L_L
STOREGINT playing
LOADGINT tween
PUSHINT 1
GETTWEENOBJECTTIME_F_L_L
STOREGFLOAT time
LOADGINT tween
PUSHINT 1
GETTWEENOBJECTENDTIME_F_L_L
STOREGFLOAT endTime
LOADGINT tween
PUSHINT 1
PAUSETWEENOBJECT_0_L_L
PUSHFLOAT 0.5
UPDATEALLTWEENS_0_F
PUSHINT 1
GETOBJECTX_F_L
STOREGFLOAT xPaused
LOADGINT tween
PUSHINT 1
RESUMETWEENOBJECT_0_L_L
LOADGINT tween
PUSHINT 1
PUSHFLOAT 0.5
UPDATETWEENOBJECT_0_L_L_F
PUSHINT 1
GETOBJECTX_F_L
STOREGFLOAT xResumed
LOADGINT tween
PUSHINT 1
STOPTWEENOBJECT_0_L_L
LOADGINT tween
PUSHINT 1
GETTWEENOBJECTPLAYING_L_L_L
STOREGINT stopped
PUSHFLOAT 1.0
CREATETWEENCAMERA_L_F
STOREGINT cameraTween
LOADGINT cameraTween
PUSHFLOAT 10.0
PUSHFLOAT 200.0
TWEENLINEAR_L_0
SETTWEENCAMERAFOV_0_L_F_F_L
LOADGINT cameraTween
PUSHINT 1
PUSHFLOAT 0.0
PLAYTWEENCAMERA_0_L_L_F
LOADGINT cameraTween
PUSHINT 1
PUSHFLOAT 5.0
UPDATETWEENCAMERA_0_L_L_F
PUSHINT 1
GETCAMERAFOV_F_L
STOREGFLOAT fov
PUSHINT 1
GETCAMERAY_F_L
STOREGFLOAT cameraY
LOADGINT cameraTween
PUSHINT 1
GETTWEENCAMERAPLAYING_L_L_L
STOREGINT cameraPlaying
)");
    EXPECT_EQ(run.Int("tween"), 100001);
    EXPECT_FLOAT_EQ(run.Float("x"), 5.0f);
    EXPECT_NEAR(run.Float("angleY"), 45.0f, 1e-3f);
    EXPECT_EQ(run.Int("playing"), 1);
    EXPECT_EQ(run.Float("time"), 1.0f);
    EXPECT_EQ(run.Float("endTime"), 2.0f);
    EXPECT_FLOAT_EQ(run.Float("xPaused"), 5.0f);
    EXPECT_FLOAT_EQ(run.Float("xResumed"), 7.5f);
    EXPECT_EQ(run.Int("stopped"), 0);
    // Automatic IDs follow on from the object tween's 100001, across kinds.
    EXPECT_EQ(run.Int("cameraTween"), 100002);
    EXPECT_EQ(run.Float("fov"), 179.0f); // 200 handed to the setter, which clamps
    // The FOV-only tween leaves camera 1's Y at the value the camera already had.
    EXPECT_FLOAT_EQ(run.Float("cameraY"), 10.0f);
    EXPECT_EQ(run.Int("cameraPlaying"), 0); // finished by its own update
    EXPECT_TRUE(run.Errors().empty()) << run.Errors().front();
}

// Sprite tween 10 (X 0..100), object tween 20 (Y 0..10) and camera tween 30 (X 0..4 after 0.5 s),
// each 1 s, in one chain ending at 3.5 s.
TEST_F(ObjectTweenPrograms, ChainMixesSpriteObjectAndCameraItems) {
    // The chain lays out the sprite at 0..1 s, the object at 1..2 s, a 0.5 s gap, then the camera
    // at 2.5..3.5 s. At 0.5 s only the sprite runs (X 50); the object and camera still hold the -1
    // set beforehand, so items not yet reached write nothing. At 1.5 s the object is halfway (Y
    // 5). At 2.75 s the object has finished at 10 and the camera is 0.25 s into X 0..4, giving 1.
    ScriptRun run;
    Run(run, R"(
.float endTime
.float spriteXAt05
.float objectYAt05
.float cameraXAt05
.float spriteXAt15
.float objectYAt15
.int objectPlayingAt15
.int spritePlayingAt15
.float objectYAt275
.float cameraXAt275
.int cameraPlayingAt275
.int objectPlayingAt275
PUSHINT 1
PUSHINT 0
CREATESPRITE_0_L_L
PUSHINT 1
PUSHFLOAT 1.0
PUSHFLOAT 1.0
PUSHFLOAT 1.0
CREATEOBJECTBOX_0_L_F_F_F
PUSHINT 1
PUSHFLOAT 0.0
PUSHFLOAT -1.0
PUSHFLOAT 0.0
SETOBJECTPOSITION_0_L_F_F_F
PUSHINT 1
PUSHFLOAT -1.0
PUSHFLOAT 10.0
PUSHFLOAT -20.0
SETCAMERAPOSITION_0_L_F_F_F
PUSHINT 10
PUSHFLOAT 1.0
CREATETWEENSPRITE_0_L_F
PUSHINT 10
PUSHFLOAT 0.0
PUSHFLOAT 100.0
PUSHINT 0
SETTWEENSPRITEX_0_L_F_F_L
PUSHINT 20
PUSHFLOAT 1.0
CREATETWEENOBJECT_0_L_F
PUSHINT 20
PUSHFLOAT 0.0
PUSHFLOAT 10.0
PUSHINT 0
SETTWEENOBJECTY_0_L_F_F_L
PUSHINT 30
PUSHFLOAT 1.0
CREATETWEENCAMERA_0_L_F
PUSHINT 30
PUSHFLOAT 0.0
PUSHFLOAT 4.0
PUSHINT 0
SETTWEENCAMERAX_0_L_F_F_L
PUSHINT 5
CREATETWEENCHAIN_0_L
PUSHINT 5
PUSHINT 10
PUSHINT 1
PUSHFLOAT 0.0
ADDTWEENCHAINSPRITE_0_L_L_L_F
PUSHINT 5
PUSHINT 20
PUSHINT 1
PUSHFLOAT 0.0
ADDTWEENCHAINOBJECT_0_L_L_L_F
PUSHINT 5
PUSHINT 30
PUSHINT 1
PUSHFLOAT 0.5
ADDTWEENCHAINCAMERA_0_L_L_L_F
PUSHINT 5
GETTWEENCHAINENDTIME_F_L
STOREGFLOAT endTime
PUSHINT 5
PLAYTWEENCHAIN_0_L
PUSHFLOAT 0.5
UPDATEALLTWEENS_0_F
PUSHINT 1
GETSPRITEX_F_L
STOREGFLOAT spriteXAt05
PUSHINT 1
GETOBJECTY_F_L
STOREGFLOAT objectYAt05
PUSHINT 1
GETCAMERAX_F_L
STOREGFLOAT cameraXAt05
PUSHINT 5
PUSHFLOAT 1.0
UPDATETWEENCHAIN_0_L_F
PUSHINT 1
GETSPRITEX_F_L
STOREGFLOAT spriteXAt15
PUSHINT 1
GETOBJECTY_F_L
STOREGFLOAT objectYAt15
PUSHINT 20
PUSHINT 1
GETTWEENOBJECTPLAYING_L_L_L
STOREGINT objectPlayingAt15
PUSHINT 10
PUSHINT 1
GETTWEENSPRITEPLAYING_L_L_L
STOREGINT spritePlayingAt15
PUSHFLOAT 1.25
UPDATEALLTWEENS_0_F
PUSHINT 1
GETOBJECTY_F_L
STOREGFLOAT objectYAt275
PUSHINT 1
GETCAMERAX_F_L
STOREGFLOAT cameraXAt275
PUSHINT 30
PUSHINT 1
GETTWEENCAMERAPLAYING_L_L_L
STOREGINT cameraPlayingAt275
PUSHINT 20
PUSHINT 1
GETTWEENOBJECTPLAYING_L_L_L
STOREGINT objectPlayingAt275
)");
    // 1 + 1 + 0.5 + 1 = 3.5, so the camera item's delay counts toward the chain's end time.
    EXPECT_EQ(run.Float("endTime"), 3.5f);
    EXPECT_FLOAT_EQ(run.Float("spriteXAt05"), 50.0f);
    EXPECT_EQ(run.Float("objectYAt05"), -1.0f);
    EXPECT_EQ(run.Float("cameraXAt05"), -1.0f);
    EXPECT_EQ(run.Float("spriteXAt15"), 100.0f); // the item left behind is finished
    EXPECT_FLOAT_EQ(run.Float("objectYAt15"), 5.0f);
    EXPECT_EQ(run.Int("objectPlayingAt15"), 1);
    EXPECT_EQ(run.Int("spritePlayingAt15"), 0);
    EXPECT_EQ(run.Float("objectYAt275"), 10.0f);
    EXPECT_FLOAT_EQ(run.Float("cameraXAt275"), 1.0f);
    EXPECT_EQ(run.Int("cameraPlayingAt275"), 1);
    EXPECT_EQ(run.Int("objectPlayingAt275"), 0);
    EXPECT_TRUE(run.Errors().empty()) << run.Errors().front();
}

// Object tween 10 (X 0..10) and camera tween 20 (Z 0..5), 1 s each. Chain 5 holds 10 on objects 1
// and 4 and 20 on camera 1; instances play 10 on objects 1, 2, 3 and 20 on camera 1 (after 2 s).
// Object 3 is a loaded child of 2. Every target then goes one way or another while both keep
// running.
TEST_F(ObjectTweenPrograms, TargetsDeletedWhileTweensPlayAndChainsHoldThem) {
    // The make program leaves everything at 0.25 s. The chain is on its first item (object 1), and
    // the camera instance is still inside its 2 s delay.
    ScriptRun make;
    Run(make, R"(
PUSHINT 1
PUSHFLOAT 1.0
PUSHFLOAT 1.0
PUSHFLOAT 1.0
CREATEOBJECTBOX_0_L_F_F_F
PUSHINT 2
PUSHINT 1
CLONEOBJECT_0_L_L
PUSHINT 3
PUSHINT 1
CLONEOBJECT_0_L_L
PUSHINT 4
PUSHINT 1
CLONEOBJECT_0_L_L
PUSHINT 10
PUSHFLOAT 1.0
CREATETWEENOBJECT_0_L_F
PUSHINT 10
PUSHFLOAT 0.0
PUSHFLOAT 10.0
PUSHINT 0
SETTWEENOBJECTX_0_L_F_F_L
PUSHINT 20
PUSHFLOAT 1.0
CREATETWEENCAMERA_0_L_F
PUSHINT 20
PUSHFLOAT 0.0
PUSHFLOAT 5.0
PUSHINT 0
SETTWEENCAMERAZ_0_L_F_F_L
PUSHINT 5
CREATETWEENCHAIN_0_L
PUSHINT 5
PUSHINT 10
PUSHINT 1
PUSHFLOAT 0.0
ADDTWEENCHAINOBJECT_0_L_L_L_F
PUSHINT 5
PUSHINT 10
PUSHINT 4
PUSHFLOAT 0.0
ADDTWEENCHAINOBJECT_0_L_L_L_F
PUSHINT 5
PUSHINT 20
PUSHINT 1
PUSHFLOAT 0.0
ADDTWEENCHAINCAMERA_0_L_L_L_F
PUSHINT 10
PUSHINT 1
PUSHFLOAT 0.0
PLAYTWEENOBJECT_0_L_L_F
PUSHINT 10
PUSHINT 2
PUSHFLOAT 0.0
PLAYTWEENOBJECT_0_L_L_F
PUSHINT 10
PUSHINT 3
PUSHFLOAT 0.0
PLAYTWEENOBJECT_0_L_L_F
PUSHINT 20
PUSHINT 1
PUSHFLOAT 2.0
PLAYTWEENCAMERA_0_L_L_F
PUSHINT 5
PLAYTWEENCHAIN_0_L
PUSHFLOAT 0.25
UPDATEALLTWEENS_0_F
)");
    // The four instances are tween 10 on objects 1, 2 and 3 plus tween 20 on camera 1. The chain's
    // three items add none to the count.
    ASSERT_EQ(TweenInstance::Count(), 4u);
    // Object 3 is made a child of 2 directly through the object pointers, so
    // DELETEOBJECTWITHCHILDREN on 2 later removes 3 as well.
    GetObjectPtr(2)->AddChildObject(GetObjectPtr(3));

    ScriptRun remove;
    // The deletions come before the updates. Two 0.5 s steps then carry chain time from 0.25 to
    // 1.25, into the second item: tween 10 on object 4 over 1..2 s. Being 0.25 s into X 0..10
    // gives 2.5.
    Run(remove, R"(
.int playingOn1
.float xOf4
PUSHINT 1
DELETEOBJECT_0_L
PUSHINT 2
DELETEOBJECTWITHCHILDREN_0_L
PUSHFLOAT 0.5
UPDATEALLTWEENS_0_F
PUSHFLOAT 0.5
UPDATEALLTWEENS_0_F
PUSHINT 4
GETOBJECTX_F_L
STOREGFLOAT xOf4
PUSHINT 10
PUSHINT 1
GETTWEENOBJECTPLAYING_L_L_L
STOREGINT playingOn1
)");
    EXPECT_EQ(GetObjectPtr(3), nullptr);
    // Deleting object 1 ended its instance, so the query finds no playing pair.
    EXPECT_EQ(remove.Int("playingOn1"), 0);
    EXPECT_FLOAT_EQ(remove.Float("xOf4"), 2.5f); // chain time 1.25: the gap of object 1 passed
    EXPECT_EQ(TweenInstance::Count(), 1u);       // only the camera's instance is left

    // The master reset's 3D share remakes camera 1, perhaps at the old address: the camera item
    // and instance must not reach it.
    ResetScene3D();
    // The count of 0 after the camera is remade shows the reset removed the camera instance that
    // was still waiting out its delay.
    CreateDefaultCamera();
    EXPECT_EQ(TweenInstance::Count(), 0u);
    ScriptRun after;
    // Chain 5 outlives the reset. Object 7 gets an instance and a fourth chain item, then all
    // objects are deleted before two 1 s updates take chain time from 1.25 to 3.25. The camera
    // item would have run at 2..3 s and left Z at 5. Z stays at the default camera's -20, so the
    // item never reached the new camera. The end time of 4 is the four 1 s items, and at 3.25 the
    // chain is still playing.
    Run(after, R"(
.float cameraZ
.float endTime
.int chainPlaying
PUSHINT 7
PUSHFLOAT 1.0
PUSHFLOAT 1.0
PUSHFLOAT 1.0
CREATEOBJECTBOX_0_L_F_F_F
PUSHINT 10
PUSHINT 7
PUSHFLOAT 0.0
PLAYTWEENOBJECT_0_L_L_F
PUSHINT 5
PUSHINT 10
PUSHINT 7
PUSHFLOAT 0.0
ADDTWEENCHAINOBJECT_0_L_L_L_F
DELETEALLOBJECTS_0_0
PUSHFLOAT 1.0
UPDATEALLTWEENS_0_F
PUSHFLOAT 1.0
UPDATEALLTWEENS_0_F
PUSHINT 1
GETCAMERAZ_F_L
STOREGFLOAT cameraZ
PUSHINT 5
GETTWEENCHAINENDTIME_F_L
STOREGFLOAT endTime
PUSHINT 5
GETTWEENCHAINPLAYING_L_L
STOREGINT chainPlaying
)");
    EXPECT_EQ(after.Float("cameraZ"), -20.0f);
    EXPECT_EQ(after.Float("endTime"), 4.0f); // the gaps keep their length
    EXPECT_EQ(after.Int("chainPlaying"), 1);
    EXPECT_EQ(TweenInstance::Count(), 0u);
    EXPECT_TRUE(after.Errors().empty()) << after.Errors().front();
}

} // namespace
