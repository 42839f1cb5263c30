// The tween commands in assembled programs run by the real loader and loop: automatic IDs, the
// messages byte for byte, the silent commands, and a sprite tween and chain read back with the
// sprite queries.
#include "engine/family_hooks.h"
#include "interpreter/run_program_support.h"
#include "tween_support.h"

using namespace QEL;
using namespace QELTest;

namespace {

class TweenPrograms : public TweenTest {};

TEST_F(TweenPrograms, AutomaticIdsRestartAfterTheMasterReset) {
    const char* program = R"(
.int first
.int refused
PUSHFLOAT 1.0
CREATETWEENSPRITE_L_F
STOREGINT first
PUSHFLOAT 0.0
CREATETWEENCUSTOM_L_F
STOREGINT refused
END
)";
    // The same program runs twice with a ResetAnim2D between the rounds. Each round must again
    // hand out 100001 first, so the reset has to restart the automatic numbering that the first
    // round advanced.
    for (int round = 0; round < 2; ++round) {
        ScriptRun run;
        ASSERT_TRUE(run.Load(program));
        ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
        // CREATETWEENSPRITE_L_F takes no ID from the program, and the first automatic ID it
        // returns is 100001.
        EXPECT_EQ(run.Int("first"), 100001);
        EXPECT_EQ(run.Int("refused"), 0); // nothing made: 0, with the message
        // The refused custom tween still names 100002 in its message, one past the sprite tween's
        // ID, even though it returned 0.
        EXPECT_EQ(run.Errors(),
                  (std::vector<std::string>{
                      "Failed to create custom tween 100002, duration must be greater than 0"}));
        ResetAnim2D();
    }
}

TEST_F(TweenPrograms, MessagesByteForByte) {
    ScriptRun run;
    // Each failing command runs once, in the order of the expected list. The first command makes
    // sprite tween -5 and reports nothing, so every later -5 refers to a sprite tween. The custom
    // create with -5 then fails as a duplicate and prints the ID unsigned: 2^32 - 5 = 4294967291.
    // ADDTWEENCHAINSPRITE takes chain, tween, sprite and delay in push order, which gives chain 2
    // and tween 1.
    ASSERT_TRUE(run.Load(R"(
PUSHINT -5
PUSHFLOAT 1.0
CREATETWEENSPRITE_0_L_F
PUSHINT -5
PUSHFLOAT 1.0
CREATETWEENCUSTOM_0_L_F
PUSHINT 0
PUSHFLOAT 1.0
CREATETWEENCHAR_0_L_F
PUSHINT 7
PUSHFLOAT -1.0
CREATETWEENTEXT_0_L_F
PUSHINT 8
CLEARTWEENSPRITE_0_L
PUSHINT -5
CLEARTWEENCUSTOM_0_L
PUSHINT 9
PUSHINT 0
PUSHINT 255
PUSHINT 0
SETTWEENCHARBLUE_0_L_L_L_L
PUSHINT -5
PUSHINT 0
PUSHINT 255
PUSHINT 0
SETTWEENCHARBLUE_0_L_L_L_L
PUSHINT 11
PUSHFLOAT 0.0
PUSHFLOAT 1.0
PUSHINT 0
SETTWEENSPRITEXBYOFFSET_0_L_F_F_L
PUSHINT -5
PUSHFLOAT 0.0
PUSHFLOAT 1.0
PUSHINT 0
SETTWEENTEXTLINESPACING_0_L_F_F_L
PUSHINT 3
PUSHFLOAT 0.0
PUSHFLOAT 1.0
PUSHINT 0
SETTWEENCUSTOMFLOAT1_0_L_F_F_L
PUSHINT -5
PUSHINT 0
PUSHINT 1
PUSHINT 0
SETTWEENCUSTOMINTEGER1_0_L_L_L_L
PUSHINT 4
PUSHFLOAT 2.0
SETTWEENDURATION_0_L_F
PUSHINT 6
PLAYTWEENCHAIN_0_L
PUSHINT -5
PUSHINT 77
PUSHFLOAT 0.0
PLAYTWEENSPRITE_0_L_L_F
PUSHINT 2
PUSHINT 1
PUSHINT -5
PUSHFLOAT 0.0
ADDTWEENCHAINSPRITE_0_L_L_L_F
PUSHINT 0
CREATETWEENCHAIN_0_L
END
)"));
    ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
    // There is one message per failing command, in program order. The messages are compared whole,
    // so any change to their wording, spelling or number format breaks this test.
    EXPECT_EQ(run.Errors(),
              (std::vector<std::string>{
                  "Failed to create custom tween 4294967291 - ID already exists",
                  "Failed to create text char tween 0, ID must be greater than 0",
                  "Failed to create text tween 7, duration must be greater than 0",
                  "Failed to clear tween sprite ID 8, ID does not exist",
                  "Failed to clear custom tween for ID -5, tween ID is not a custom tween",
                  "Failed to set char tween Blue for ID 9, ID does not exist",
                  "Failed to set char tween BLue for ID -5, tween ID is not a char tween",
                  "Failed to set sprite tween X by offset for ID 11, ID does not exist",
                  "Failed to set text tween Line Spacing for ID -5, tween ID is not a text tween",
                  "Failed to set custom tween float1 for ID 3, ID does not exist",
                  "Failed to set custom tween integer1 for ID -5, tween ID is not a custom tween",
                  "Failed to change tween duration, tween 4 does not exist",
                  "Failed to play tween chain 6, chain ID does not exist",
                  "Failed to play sprite tween -5 on sprite 77, sprite ID does not exist",
                  "Failed to add sprite tween 1 to chain 2, chain ID does not exist",
                  "Failed to create tween chain 0, ID must be greater than 0",
              }));
}

// Every command here names a tween 1, sprite 2 or chain 1 that was never made. Each runs without a
// message, and every getter yields 0, so the sum of the four getters is 0.
TEST_F(TweenPrograms, SilentCommandsNeverReport) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.int sum
PUSHINT 1
PUSHINT 2
STOPTWEENSPRITE_0_L_L
PUSHINT 1
PUSHINT 2
PAUSETWEENSPRITE_0_L_L
PUSHINT 1
PUSHINT 2
RESUMETWEENSPRITE_0_L_L
PUSHINT 1
PUSHINT 2
PUSHFLOAT 1.0
UPDATETWEENSPRITE_0_L_L_F
PUSHINT 1
PUSHFLOAT 1.0
UPDATETWEENCUSTOM_0_L_F
PUSHINT 1
STOPTWEENCUSTOM_0_L
PUSHINT 1
DELETETWEEN_0_L
PUSHINT 1
DELETETWEENCHAIN_0_L
PUSHINT 1
STOPTWEENCHAIN_0_L
PUSHINT 1
PUSHFLOAT 1.0
SETTWEENCHAINTIME_0_L_F
PUSHINT 1
GETTWEENCUSTOMPLAYING_L_L
PUSHINT 1
PUSHINT 2
GETTWEENSPRITEPLAYING_L_L_L
ADDI
PUSHINT 1
GETTWEENCUSTOMINTEGER1_L_L
ADDI
PUSHINT 1
GETTWEENCHAINPLAYING_L_L
ADDI
STOREGINT sum
END
)"));
    ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
    EXPECT_EQ(run.Int("sum"), 0);
    // The streamed front() is evaluated only when the expectation fails, which is when Errors() is
    // non-empty.
    EXPECT_TRUE(run.Errors().empty()) << run.Errors().front();
}

// The nine mode commands push the curve numbers 0 to 8 in the order of keys, the same numbering
// TweenCurve takes as its mode.
TEST_F(TweenPrograms, TheNineModeCommandsNumberTheEasingCurves) {
    const char* keys[] = {"TWEENLINEAR_L_0",   "TWEENSMOOTH1_L_0", "TWEENSMOOTH2_L_0",
                          "TWEENEASEIN1_L_0",  "TWEENEASEIN2_L_0", "TWEENEASEOUT1_L_0",
                          "TWEENEASEOUT2_L_0", "TWEENBOUNCE_L_0",  "TWEENOVERSHOOT_L_0"};
    std::string program;
    // Each global starts at -1, so a 0 read back for m0 must come from TWEENLINEAR_L_0 and not
    // from the default.
    for (int i = 0; i < 9; ++i) program += ".int m" + std::to_string(i) + " = -1\n";
    // This emits, for example, "TWEENLINEAR_L_0\nSTOREGINT m0\n": each command is followed by a
    // store of what it pushed.
    for (int i = 0; i < 9; ++i) program += std::string(keys[i]) + "\nSTOREGINT m" + std::to_string(i) + "\n";
    ScriptRun run;
    ASSERT_TRUE(run.Load(program + "END\n"));
    ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
    for (int i = 0; i < 9; ++i) EXPECT_EQ(run.Int(("m" + std::to_string(i)).c_str()), i) << keys[i];
}

// The sprite tween lasts 2 s, and one update of 1 s puts it halfway (t = 0.5). Red runs from 0 to
// 255 on the ease-in 2 curve, and angle from 0 to 90 on the smooth 2 curve.
TEST_F(TweenPrograms, SpriteTweenAndChainReadBackWithTheSpriteQueries) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.int sprite
.int tween
.int chain
.int red
.float x
.float angle
.float endTime
PUSHINT 0
CREATESPRITE_L_L
STOREGINT sprite
PUSHFLOAT 2.0
CREATETWEENSPRITE_L_F
STOREGINT tween
LOADGINT tween
PUSHINT 0
PUSHINT 255
TWEENEASEIN2_L_0
SETTWEENSPRITERED_0_L_L_L_L
LOADGINT tween
PUSHFLOAT 0.0
PUSHFLOAT 90.0
TWEENSMOOTH2_L_0
SETTWEENSPRITEANGLE_0_L_F_F_L
LOADGINT tween
LOADGINT sprite
PUSHFLOAT 0.0
PLAYTWEENSPRITE_0_L_L_F
PUSHFLOAT 1.0
UPDATEALLTWEENS_0_F
LOADGINT sprite
GETSPRITECOLORRED_L_L
STOREGINT red
LOADGINT sprite
GETSPRITEANGLE_F_L
STOREGFLOAT angle
CREATETWEENCHAIN_L_0
STOREGINT chain
LOADGINT chain
LOADGINT tween
LOADGINT sprite
PUSHFLOAT 1.0
ADDTWEENCHAINSPRITE_0_L_L_L_F
LOADGINT chain
GETTWEENCHAINENDTIME_F_L
STOREGFLOAT endTime
END
)"));
    ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
    EXPECT_EQ(run.Int("red"), 8); // 255 * 0.03125 = 7.97
    // Smooth 2 gives 0.5 at t = 0.5, so 90 * 0.5 = 45.
    EXPECT_EQ(run.Float("angle"), 45.0f);
    // The chain's automatic ID is also 100001, the same number the sprite tween got, so chains are
    // numbered apart from tweens.
    EXPECT_EQ(run.Int("chain"), 100001);
    // The chain item starts after its 1 s delay and runs the tween's 2 s, so the chain ends at 1 +
    // 2 = 3.
    EXPECT_EQ(run.Float("endTime"), 3.0f);
    EXPECT_TRUE(run.Errors().empty()) << run.Errors().front();
}

// A delayed instance and a chain of a sprite tween A (1 s) and a custom tween B (2 s after 0.5 s).
TEST_F(TweenPrograms, DelayedInstanceAndChainThroughTheLoop) {
    ScriptRun run;
    // Tween 10 moves sprite 1's X from 0 to 100 over 1 s, and custom tween 20 moves float1 from 0
    // to 2 over 2 s. The instance starts after a 0.5 s delay. At 0.3 s it is still inside the
    // delay, so X stays at 0 while the instance counts as playing. At 0.6 s it is 0.1 s into the
    // run, giving X = 10, and after 5 s more it has finished. The chain runs A for 1 s, waits 0.5
    // s, then runs B for 2 s, ending at 3.5. After the chain is replayed and stepped 0.9 then 0.3
    // (to 1.2), A has ended at its end value of 100, and B, due to start at 1.5, reads 0.
    ASSERT_TRUE(run.Load(R"(
.int playingInDelay
.int playingAfter
.int stopped
.float xInDelay
.float xAfterDelay
.float endTime
.float xAtBoundary
.float xAfterLongStep
.float bAtBoundary
PUSHINT 1
PUSHINT 0
CREATESPRITE_0_L_L
PUSHINT 10
PUSHFLOAT 1.0
CREATETWEENSPRITE_0_L_F
PUSHINT 10
PUSHFLOAT 0.0
PUSHFLOAT 100.0
PUSHINT 0
SETTWEENSPRITEX_0_L_F_F_L
PUSHINT 20
PUSHFLOAT 2.0
CREATETWEENCUSTOM_0_L_F
PUSHINT 20
PUSHFLOAT 0.0
PUSHFLOAT 2.0
PUSHINT 0
SETTWEENCUSTOMFLOAT1_0_L_F_F_L
PUSHINT 10
PUSHINT 1
PUSHFLOAT 0.5
PLAYTWEENSPRITE_0_L_L_F
PUSHFLOAT 0.3
UPDATEALLTWEENS_0_F
PUSHINT 1
GETSPRITEX_F_L
STOREGFLOAT xInDelay
PUSHINT 10
PUSHINT 1
GETTWEENSPRITEPLAYING_L_L_L
STOREGINT playingInDelay
PUSHFLOAT 0.3
UPDATEALLTWEENS_0_F
PUSHINT 1
GETSPRITEX_F_L
STOREGFLOAT xAfterDelay
PUSHFLOAT 5.0
UPDATEALLTWEENS_0_F
PUSHINT 10
PUSHINT 1
GETTWEENSPRITEPLAYING_L_L_L
STOREGINT playingAfter
PUSHINT 5
CREATETWEENCHAIN_0_L
PUSHINT 5
PUSHINT 10
PUSHINT 1
PUSHFLOAT 0.0
ADDTWEENCHAINSPRITE_0_L_L_L_F
PUSHINT 5
PUSHINT 20
PUSHFLOAT 0.5
ADDTWEENCHAINCUSTOM_0_L_L_F
PUSHINT 5
GETTWEENCHAINENDTIME_F_L
STOREGFLOAT endTime
PUSHINT 1
PUSHFLOAT -1.0
SETSPRITEX_0_L_F
PUSHINT 5
PLAYTWEENCHAIN_0_L
PUSHFLOAT 10.0
UPDATEALLTWEENS_0_F
PUSHINT 1
GETSPRITEX_F_L
STOREGFLOAT xAfterLongStep
PUSHINT 5
GETTWEENCHAINPLAYING_L_L
STOREGINT stopped
PUSHINT 5
PLAYTWEENCHAIN_0_L
PUSHINT 5
PUSHFLOAT 0.9
UPDATETWEENCHAIN_0_L_F
PUSHINT 5
PUSHFLOAT 0.3
UPDATETWEENCHAIN_0_L_F
PUSHINT 1
GETSPRITEX_F_L
STOREGFLOAT xAtBoundary
PUSHINT 20
GETTWEENCUSTOMFLOAT1_F_L
STOREGFLOAT bAtBoundary
END
)"));
    ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
    EXPECT_EQ(run.Float("xInDelay"), 0.0f);
    EXPECT_EQ(run.Int("playingInDelay"), 1);
    // The two 0.3 steps do not sum to exactly 0.6 in float, hence the tolerance.
    EXPECT_NEAR(run.Float("xAfterDelay"), 10.0f, 1e-4f);
    EXPECT_EQ(run.Int("playingAfter"), 0);
    EXPECT_EQ(run.Float("endTime"), 3.5f);
    // After a 10 s step the chain is past its 3.5 s end and no longer playing.
    EXPECT_EQ(run.Int("stopped"), 0);
    EXPECT_EQ(run.Float("xAfterLongStep"), -1.0f); // ended without applying anything
    EXPECT_EQ(run.Float("xAtBoundary"), 100.0f);
    EXPECT_EQ(run.Float("bAtBoundary"), 0.0f);
    EXPECT_TRUE(run.Errors().empty()) << run.Errors().front();
}

} // namespace

namespace {

// This fixture adds the text hooks on top of TweenTest. It also deletes every text and releases
// the built-in images before TweenTest's own teardown runs.
class TextTweenPrograms : public TweenTest {
protected:
    void SetUp() override {
        TweenTest::SetUp();
        QEL::InstallTextHooks();
    }
    void TearDown() override {
        QEL::DeleteAllTexts();
        QEL::cText::ReleaseBuiltinImages();
        TweenTest::TearDown();
    }
};

// Text tween: X runs 0 to 10 over 2 s, so after 1 s X is 5 and the tween is still playing. Char
// tween: red of character 1 runs 0 to 200 over 1 s, so after 1 s it sits at its end value. The
// text is then deleted and all tweens are updated once more, which must report nothing.
TEST_F(TextTweenPrograms, TextAndCharTweensWriteIntoTheText) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.int textTween
.int charTween
.int playing
.int charRed
.float x
PUSHINT 3
PUSHSTR "abc"
CREATETEXT_0_L_S
PUSHFLOAT 2.0
CREATETWEENTEXT_L_F
STOREGINT textTween
LOADGINT textTween
PUSHFLOAT 0.0
PUSHFLOAT 10.0
TWEENLINEAR_L_0
SETTWEENTEXTX_0_L_F_F_L
PUSHFLOAT 1.0
CREATETWEENCHAR_L_F
STOREGINT charTween
LOADGINT charTween
PUSHINT 0
PUSHINT 200
TWEENLINEAR_L_0
SETTWEENCHARRED_0_L_L_L_L
LOADGINT textTween
PUSHINT 3
PUSHFLOAT 0.0
PLAYTWEENTEXT_0_L_L_F
LOADGINT charTween
PUSHINT 3
PUSHINT 1
PUSHFLOAT 0.0
PLAYTWEENCHAR_0_L_L_L_F
PUSHFLOAT 1.0
UPDATEALLTWEENS_0_F
PUSHINT 3
GETTEXTX_F_L
STOREGFLOAT x
PUSHINT 3
PUSHINT 1
GETTEXTCHARCOLORRED_L_L_L
STOREGINT charRed
LOADGINT textTween
PUSHINT 3
GETTWEENTEXTPLAYING_L_L_L
STOREGINT playing
PUSHINT 3
DELETETEXT_0_L
PUSHFLOAT 1.0
UPDATEALLTWEENS_0_F
END
)"));
    ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
    EXPECT_EQ(run.Float("x"), 5.0f);
    EXPECT_EQ(run.Int("charRed"), 200);
    EXPECT_EQ(run.Int("playing"), 1);
    EXPECT_TRUE(run.Errors().empty()) << run.Errors().front();
}

} // namespace
