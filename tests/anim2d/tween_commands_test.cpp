// Instances, chains and the tween commands called as the interpreter calls them, read back with
// the sprite queries.
#include "anim2d/tween.h"
#include "anim2d/tween_instance.h"
#include "commands/command_handlers.h"
#include "tween_support.h"

#include <limits>

using namespace QEL;
using namespace QELTest;

namespace {

class TweenCommands : public TweenTest {
protected:
    // A sprite under the ID and a linear X tween 0 to 100 over the duration.
    void MakeSpriteAndTween(int sprite, int tween, float duration) {
        CREATESPRITE_0_L_L(sprite, 0);
        CREATETWEENSPRITE_0_L_F(tween, duration);
        SETTWEENSPRITEX_0_L_F_F_L(tween, 0.0f, 100.0f, kTweenLinear);
    }
};

TEST_F(TweenCommands, DelayThenTimeAndTheEndFreesInTheSameCall) {
    MakeSpriteAndTween(1, 10, 1.0f);
    SETSPRITEX_0_L_F(1, -7.0f);
    PLAYTWEENSPRITE_0_L_L_F(10, 1, 0.5f);
    UPDATEALLTWEENS_0_F(0.3f);
    EXPECT_EQ(GETSPRITEX_F_L(1), -7.0f);
    EXPECT_EQ(GETTWEENSPRITEPLAYING_L_L_L(10, 1), 1);
    EXPECT_EQ(GETTWEENSPRITETIME_F_L_L(10, 1), 0.0f);
    EXPECT_EQ(GETTWEENSPRITEENDTIME_F_L_L(10, 1), 1.0f);
    UPDATEALLTWEENS_0_F(0.3f);
    EXPECT_NEAR(GETSPRITEX_F_L(1), 10.0f, 1e-4f);
    UPDATEALLTWEENS_0_F(10.0f);
    EXPECT_EQ(GETSPRITEX_F_L(1), 100.0f);
    EXPECT_EQ(GETTWEENSPRITEPLAYING_L_L_L(10, 1), 0);
    EXPECT_EQ(GETTWEENSPRITEENDTIME_F_L_L(10, 1), 0.0f);
    EXPECT_EQ(TweenInstance::Count(), 0u);

    // A NaN step counts as 0; a negative step runs the time back to the begin values.
    PLAYTWEENSPRITE_0_L_L_F(10, 1, 0.0f);
    UPDATEALLTWEENS_0_F(0.5f);
    UPDATEALLTWEENS_0_F(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(GETTWEENSPRITETIME_F_L_L(10, 1), 0.5f);
    UPDATEALLTWEENS_0_F(-3.0f);
    EXPECT_EQ(GETSPRITEX_F_L(1), 0.0f);
    EXPECT_EQ(GETTWEENSPRITEPLAYING_L_L_L(10, 1), 1);
    EXPECT_TRUE(CapturedReports::Errors().empty());
}

TEST_F(TweenCommands, TwoPlaysOnOneSprite) {
    MakeSpriteAndTween(1, 10, 2.0f);
    PLAYTWEENSPRITE_0_L_L_F(10, 1, 0.0f);
    UPDATEALLTWEENS_0_F(0.5f);
    PLAYTWEENSPRITE_0_L_L_F(10, 1, 0.0f);
    EXPECT_EQ(GETTWEENSPRITETIME_F_L_L(10, 1), 0.0f); // the newer one
    PAUSETWEENSPRITE_0_L_L(10, 1);
    UPDATEALLTWEENS_0_F(0.25f);
    EXPECT_EQ(GETTWEENSPRITETIME_F_L_L(10, 1), 0.0f);
    EXPECT_EQ(GETSPRITEX_F_L(1), 37.5f); // the older one ran on
    // Update-one reaches the newer (paused) one only.
    UPDATETWEENSPRITE_0_L_L_F(10, 1, 1.0f);
    EXPECT_EQ(GETTWEENSPRITETIME_F_L_L(10, 1), 0.0f);
    RESUMETWEENSPRITE_0_L_L(10, 1);
    UPDATETWEENSPRITE_0_L_L_F(10, 1, 1.0f);
    EXPECT_EQ(GETTWEENSPRITETIME_F_L_L(10, 1), 1.0f);
    STOPTWEENSPRITE_0_L_L(10, 1);
    EXPECT_EQ(TweenInstance::Count(), 0u);
    EXPECT_EQ(GETTWEENSPRITEPLAYING_L_L_L(10, 1), 0);
    // Update-one on a sprite the tween does not play on starts nothing.
    UPDATETWEENSPRITE_0_L_L_F(10, 1, 1.0f);
    EXPECT_EQ(TweenInstance::Count(), 0u);
}

TEST_F(TweenCommands, ShortenedDurationFreesEvenAPausedInstance) {
    MakeSpriteAndTween(1, 10, 2.0f);
    PLAYTWEENSPRITE_0_L_L_F(10, 1, 0.0f);
    UPDATEALLTWEENS_0_F(1.5f);
    PAUSETWEENSPRITE_0_L_L(10, 1);
    EXPECT_EQ(GETTWEENSPRITEPLAYING_L_L_L(10, 1), 1);
    SETTWEENDURATION_0_L_F(10, 1.0f);
    UPDATEALLTWEENS_0_F(0.0f);
    EXPECT_EQ(TweenInstance::Count(), 0u);
    EXPECT_EQ(GETSPRITEX_F_L(1), 75.0f); // paused: the end was not applied
    // A duration of 0 applies the end values and ends.
    SETTWEENDURATION_0_L_F(10, 0.0f);
    PLAYTWEENSPRITE_0_L_L_F(10, 1, 0.0f);
    UPDATEALLTWEENS_0_F(0.0f);
    EXPECT_EQ(GETSPRITEX_F_L(1), 100.0f);
    EXPECT_EQ(TweenInstance::Count(), 0u);
}

TEST_F(TweenCommands, DeletingTargetsAndTweens) {
    MakeSpriteAndTween(1, 10, 1.0f);
    CREATESPRITE_0_L_L(2, 0);
    CREATESPRITE_0_L_L(3, 0);
    for (int sprite : {1, 2, 3}) PLAYTWEENSPRITE_0_L_L_F(10, sprite, 0.0f);
    DELETESPRITE_0_L(2);
    EXPECT_EQ(TweenInstance::Count(), 2u);
    UPDATEALLTWEENS_0_F(0.5f);
    EXPECT_EQ(GETSPRITEX_F_L(3), 50.0f);
    DELETEALLSPRITES_0_0();
    EXPECT_EQ(TweenInstance::Count(), 0u);
    EXPECT_EQ(GETTWEENEXISTS_L_L(10), 1);

    CREATESPRITE_0_L_L(1, 0);
    PLAYTWEENSPRITE_0_L_L_F(10, 1, 0.0f);
    CREATETWEENCHAIN_0_L(5);
    ADDTWEENCHAINSPRITE_0_L_L_L_F(5, 10, 1, 0.0f);
    ADDTWEENCHAINSPRITE_0_L_L_L_F(5, 10, 1, 1.0f);
    EXPECT_EQ(GETTWEENCHAINENDTIME_F_L(5), 3.0f);
    DELETETWEEN_0_L(10);
    EXPECT_EQ(TweenInstance::Count(), 0u);
    EXPECT_EQ(GETTWEENCHAINENDTIME_F_L(5), 0.0f);
    EXPECT_EQ(GETTWEENEXISTS_L_L(10), 0);
}

// A (sprite, 1 s) then B (custom, 2 s after 0.5 s): ends at 3.5, starts 0 and 1.
class TweenChains : public TweenCommands {
protected:
    void SetUp() override {
        TweenCommands::SetUp();
        MakeSpriteAndTween(1, 10, 1.0f);
        CREATETWEENCUSTOM_0_L_F(20, 2.0f);
        SETTWEENCUSTOMFLOAT1_0_L_F_F_L(20, 0.0f, 2.0f, kTweenLinear);
        CREATETWEENCHAIN_0_L(5);
        ADDTWEENCHAINSPRITE_0_L_L_L_F(5, 10, 1, 0.0f);
        ADDTWEENCHAINCUSTOM_0_L_L_F(5, 20, 0.5f);
    }
    float B() { return GETTWEENCUSTOMFLOAT1_F_L(20); }
};

TEST_F(TweenChains, ForwardAcrossAnItemBoundary) {
    EXPECT_EQ(GETTWEENCHAINENDTIME_F_L(5), 3.5f);
    PLAYTWEENCHAIN_0_L(5);
    UPDATEALLTWEENS_0_F(0.9f);
    EXPECT_NEAR(GETSPRITEX_F_L(1), 90.0f, 1e-4f);
    SETTWEENCUSTOMFLOAT1_0_L_F_F_L(20, 0.0f, 2.0f, kTweenLinear);
    GETTWEENCUSTOMFLOAT1_F_L(20);
    UPDATETWEENCHAIN_0_L_F(5, 0.3f);
    EXPECT_EQ(GETSPRITEX_F_L(1), 100.0f);
    EXPECT_EQ(B(), 0.0f); // B waits in its delay
    EXPECT_EQ(GETTWEENCUSTOMPLAYING_L_L(20), 1);
    EXPECT_EQ(GETTWEENSPRITEPLAYING_L_L_L(10, 1), 0);
    UPDATETWEENCHAIN_0_L_F(5, 1.3f); // 2.5: B at 1
    EXPECT_EQ(B(), 1.0f);
    // A negative step back into A rewinds B, then applies A.
    UPDATETWEENCHAIN_0_L_F(5, -2.0f);
    EXPECT_EQ(B(), 0.0f);
    EXPECT_NEAR(GETSPRITEX_F_L(1), 50.0f, 1e-4f);
    // Below 0: rewinds the current item and stops.
    UPDATETWEENCHAIN_0_L_F(5, -1.0f);
    EXPECT_EQ(GETSPRITEX_F_L(1), 0.0f);
    EXPECT_EQ(GETTWEENCHAINPLAYING_L_L(5), 0);
}

TEST_F(TweenChains, EndsAndClockEdges) {
    PLAYTWEENCHAIN_0_L(5);
    UPDATEALLTWEENS_0_F(10.0f); // nothing current yet: ends without applying
    EXPECT_EQ(GETSPRITEX_F_L(1), 0.0f);
    EXPECT_EQ(GETTWEENCHAINPLAYING_L_L(5), 0);

    PLAYTWEENCHAIN_0_L(5);
    UPDATETWEENCHAIN_0_L_F(5, 3.5f);
    EXPECT_EQ(B(), 2.0f);
    EXPECT_EQ(GETTWEENCHAINPLAYING_L_L(5), 1); // at the end time, still playing
    UPDATETWEENCHAIN_0_L_F(5, 0.01f);
    EXPECT_EQ(GETTWEENCHAINPLAYING_L_L(5), 0);

    // The time clamps; a playing chain is applied there; NaN counts as 0.
    PLAYTWEENCHAIN_0_L(5);
    SETTWEENCHAINTIME_0_L_F(5, 0.25f);
    EXPECT_EQ(GETSPRITEX_F_L(1), 25.0f);
    PAUSETWEENCHAIN_0_L(5);
    EXPECT_EQ(GETTWEENSPRITEPLAYING_L_L_L(10, 1), 1); // current item of a paused chain
    SETTWEENCHAINTIME_0_L_F(5, 99.0f);
    EXPECT_EQ(GETSPRITEX_F_L(1), 25.0f); // paused: only the time moved
    PLAYTWEENCHAIN_0_L(5);               // resumes at 3.5
    UPDATETWEENCHAIN_0_L_F(5, 0.0f);
    EXPECT_EQ(B(), 2.0f);
    SETTWEENCHAINTIME_0_L_F(5, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(GETSPRITEX_F_L(1), 0.0f);
    STOPTWEENCHAIN_0_L(5);
    EXPECT_EQ(GETTWEENCHAINPLAYING_L_L(5), 0);

    // Clearing a playing chain keeps it playing with end 0.
    PLAYTWEENCHAIN_0_L(5);
    CLEARTWEENCHAIN_0_L(5);
    EXPECT_EQ(GETTWEENCHAINPLAYING_L_L(5), 1);
    EXPECT_EQ(GETTWEENCHAINENDTIME_F_L(5), 0.0f);
}

TEST_F(TweenChains, DurationChangesAndDeletionsMoveLaterStarts) {
    SETTWEENDURATION_0_L_F(10, 2.0f);
    EXPECT_EQ(GETTWEENCHAINENDTIME_F_L(5), 4.5f);
    ADDTWEENCHAINSPRITE_0_L_L_L_F(5, 10, 1, 0.0f); // A again, at 4.5
    EXPECT_EQ(GETTWEENCHAINENDTIME_F_L(5), 6.5f);
    PLAYTWEENCHAIN_0_L(5);
    UPDATETWEENCHAIN_0_L_F(5, 1.0f); // A at 1 of 2
    EXPECT_EQ(GETSPRITEX_F_L(1), 50.0f);
    DELETETWEEN_0_L(10); // both A items go, B starts at 0
    EXPECT_EQ(GETTWEENCHAINENDTIME_F_L(5), 2.5f);
    UPDATETWEENCHAIN_0_L_F(5, 0.5f); // 1.5: B at 1
    EXPECT_EQ(B(), 1.0f);
}

TEST_F(TweenChains, ADeletedTargetLeavesAGapNotAnApplication) {
    CREATESPRITE_0_L_L(2, 0);
    ADDTWEENCHAINSPRITE_0_L_L_L_F(5, 10, 2, 0.0f); // at 3.5 to 4.5
    PLAYTWEENCHAIN_0_L(5);
    DELETESPRITE_0_L(1);
    CREATESPRITE_0_L_L(1, 0);
    EXPECT_EQ(GETTWEENCHAINENDTIME_F_L(5), 4.5f);
    UPDATETWEENCHAIN_0_L_F(5, 0.5f);
    EXPECT_EQ(GETSPRITEX_F_L(1), 0.0f);
    EXPECT_EQ(GETTWEENSPRITEPLAYING_L_L_L(10, 1), 0);
    UPDATETWEENCHAIN_0_L_F(5, 3.5f);
    EXPECT_EQ(GETSPRITEX_F_L(2), 50.0f);
    DELETEALLSPRITES_0_0();
    UPDATETWEENCHAIN_0_L_F(5, 0.25f);
    EXPECT_EQ(GETTWEENCHAINPLAYING_L_L(5), 1);
}

} // namespace
