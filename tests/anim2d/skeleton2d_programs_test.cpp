// The skeleton commands in assembled programs run by the real loader and loop: automatic IDs,
// the messages byte for byte, depth limits, bone queries and settings, blends seen through the
// tweening query, and sprites fixed to bones and released again.
#include "commands/command_handlers.h"
#include "engine/family_hooks.h"
#include "interpreter/run_program_support.h"
#include "scene2d/sprite.h"
#include "scene2d/sprite_manager.h"
#include "scene2d/sprite_table.h"
#include "skeleton2d_support.h"

using namespace QEL;
using namespace QELTest;

namespace {

// Shares SkeletonTest's setup and helpers; it adds no members of its own.
class SkeletonPrograms : public SkeletonTest {};

// The automatic ID comes from CREATESKELETON2D_L_0 and starts at 100001. The second 5 and the
// second -3 fail as duplicates, and 0 fails as not above 0; -3 is reported as the unsigned
// 4294967293.
TEST_F(SkeletonPrograms, CreationIdsAndDepth) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.int first
.int exists
.int missing
.int deep
.int negative
.int plain
CREATESKELETON2D_L_0
STOREGINT first
PUSHINT 5
CREATESKELETON2D_0_L
PUSHINT 5
CREATESKELETON2D_0_L
PUSHINT 0
CREATESKELETON2D_0_L
PUSHINT -3
CREATESKELETON2D_0_L
PUSHINT -3
CREATESKELETON2D_0_L
PUSHINT 5
GETSKELETON2DEXISTS_L_L
STOREGINT exists
PUSHINT 6
GETSKELETON2DEXISTS_L_L
STOREGINT missing
PUSHINT 5
PUSHINT 20000
SETSKELETON2DDEPTH_0_L_L
PUSHINT 5
GETSKELETON2DDEPTH_L_L
STOREGINT deep
PUSHINT 100001
PUSHINT -1
SETSKELETON2DDEPTH_0_L_L
PUSHINT 100001
GETSKELETON2DDEPTH_L_L
STOREGINT negative
PUSHINT -3
GETSKELETON2DDEPTH_L_L
STOREGINT plain
PUSHINT 77
DELETESKELETON2D_0_L
END
)"));
    // Every program in this file is expected to return 3 from RunToEnd, and LastError explains any
    // other result.
    ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
    EXPECT_EQ(run.Int("first"), 100001);
    EXPECT_EQ(run.Int("exists"), 1);
    EXPECT_EQ(run.Int("missing"), 0);
    // Depth 20000 is stored as 10000, and -1 also reads back as 10000; skeleton -3, never given a
    // depth, reads 10.
    EXPECT_EQ(run.Int("deep"), 10000);
    EXPECT_EQ(run.Int("negative"), 10000);
    EXPECT_EQ(run.Int("plain"), 10);
    // Only three messages: deleting the missing skeleton 77 reports nothing.
    EXPECT_EQ(run.Errors(), (std::vector<std::string>{
                                "Failed to create 2D skeleton 5 - ID already exists",
                                "Failed to create 2D skeleton 0, ID must be greater than 0",
                                "Failed to create 2D skeleton 4294967293 - ID already exists",
                            }));
    // Creation puts the skeleton in the sprite manager, and ResetAnim2D both empties the table and
    // takes it out again.
    EXPECT_TRUE(SpriteManager().Contains(Skeleton2DTable().Find(5)));
    ResetAnim2D();
    EXPECT_EQ(Skeleton2DTable().GetCount(), 0u);
    EXPECT_FALSE(SpriteManager().Contains(Skeleton2DTable().Find(5)));
}

// Each row is one call on the missing skeleton 9 and the exact message it must give; several bone
// commands, SETSKELETON2DBONEMODE included, share "Failed to get bone".
TEST_F(SkeletonPrograms, MissingIdMessagesByteForByte) {
    struct Row {
        const char* call;
        const char* message;
    } const rows[] = {
        {"PUSHFLOAT 1.0\nPUSHFLOAT 2.0\nSETSKELETON2DPOSITION_0_L_F_F",
         "Failed to set position for skeleton 9 - ID does not exist"},
        {"PUSHFLOAT 1.0\nSETSKELETON2DROTATION_0_L_F",
         "Failed to set rotation for skeleton 9 - ID does not exist"},
        {"PUSHINT 1\nPUSHINT 0\nSETSKELETON2DFLIP_0_L_L_L",
         "Failed to set flip mode for skeleton 9 - ID does not exist"},
        {"PUSHINT 1\nSETSKELETON2DDEPTH_0_L_L", "Failed to set depth for skeleton 9 - ID does not exist"},
        {"PUSHINT 1\nFIXSKELETON2DTOSCREEN_0_L_L", "Failed to fix skeleton 9 to screen - ID does not exist"},
        {"PUSHINT 1\nSETSKELETON2DVISIBLE_0_L_L", "Failed to set skeleton 9 visibility - ID does not exist"},
        {"GETSKELETON2DX_F_L\nPOP", "Failed to get X position for skeleton 9 - ID does not exist"},
        {"GETSKELETON2DY_F_L\nPOP", "Failed to get Y position for skeleton 9 - ID does not exist"},
        {"GETSKELETON2DANGLE_F_L\nPOP", "Failed to get angle for skeleton 9 - ID does not exist"},
        {"GETSKELETON2DDEPTH_L_L\nPOP", "Failed to get depth for skeleton 9 - ID does not exist"},
        {"GETSKELETON2DCURRENTTIME_F_L\nPOP",
         "Failed to get current time for skeleton 9 - ID does not exist"},
        {"GETSKELETON2DISANIMATING_L_L\nPOP",
         "Failed to get is animating for skeleton 9 - ID does not exist"},
        {"GETSKELETON2DISTWEENING_L_L\nPOP", "Failed to get is tweening for skeleton 9 - ID does not exist"},
        {"PUSHSTR \"a\"\nGETSKELETON2DANIMATIONTIME_F_L_S\nPOP",
         "Failed to get animation time for skeleton 9 - ID does not exist"},
        {"PUSHSTR \"a\"\nGETSKELETON2DBONE_L_L_S\nPOP",
         "Failed to get bone for skeleton 9 - ID does not exist"},
        {"PUSHINT 0\nGETSKELETON2DBONEPARENT_L_L_L\nPOP",
         "Failed to get bone for skeleton 9 - ID does not exist"},
        {"PUSHINT 0\nGETSKELETON2DBONECURRANGLE_F_L_L\nPOP",
         "Failed to get bone for skeleton 9 - ID does not exist"},
        {"PUSHINT 0\nPUSHFLOAT 1.0\nPUSHFLOAT 1.0\nSETSKELETON2DBONEPOSITION_0_L_L_F_F",
         "Failed to set bone position for skeleton 9 - ID does not exist"},
        {"PUSHINT 0\nPUSHFLOAT 1.0\nSETSKELETON2DBONEANGLE_0_L_L_F",
         "Failed to set bone angle for skeleton 9 - ID does not exist"},
        {"PUSHINT 0\nPUSHFLOAT 1.0\nPUSHFLOAT 1.0\nSETSKELETON2DBONESCALE_0_L_L_F_F",
         "Failed to set bone scale for skeleton 9 - ID does not exist"},
        {"PUSHINT 0\nPUSHINT 1\nSETSKELETON2DBONEMODE_0_L_L_L",
         "Failed to get bone for skeleton 9 - ID does not exist"},
        {"PUSHSTR \"a\"\nPUSHFLOAT 0.0\nPUSHINT 0\nPUSHFLOAT 0.0\nPLAYSKELETON2DANIMATION_0_L_S_F_L_F",
         "Failed to play animation for skeleton 9 - ID does not exist"},
        {"PUSHSTR \"a\"\nPUSHFLOAT 0.0\nPUSHFLOAT 0.0\nSETSKELETON2DANIMATIONFRAME_0_L_S_F_F",
         "Failed to set animation frame for skeleton 9 - ID does not exist"},
        {"PUSHFLOAT 1.0\nSETSKELETON2DANIMATIONSPEED_0_L_F",
         "Failed to set animation speed for skeleton 9 - ID does not exist"},
        {"STOPSKELETON2DANIMATION_0_L", "Failed to stop animation for skeleton 9 - ID does not exist"},
    };
    std::string program;
    std::vector<std::string> want;
    // Every row gets PUSHINT 9 first, and getters are followed by POP to drop their result, so one
    // program runs every row in turn.
    for (const Row& row : rows) {
        program += "PUSHINT 9\n" + std::string(row.call) + "\n";
        want.push_back(row.message);
    }
    ScriptRun run;
    ASSERT_TRUE(run.Load(program + "END\n"));
    ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
    // Comparing the whole vector checks both the order of the messages and that no row adds a
    // second one.
    EXPECT_EQ(run.Errors(), want);
}

TEST_F(SkeletonPrograms, BoneQueriesAndSettings) {
    auto* s = new Skeleton2D();
    // Two bones named "leg", at indices 1 and 2, each the child of the one before.
    AddBoneChain(*s, {"hip", "leg", "leg"});
    RegisterSkeleton(s, 3);
    s->SetPosition(100.0f, 0.0f);
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.int leg
.int none
.int parentOfSecondLeg
.int parentOfRoot
.int parentPastEnd
.float restX
.float currBefore
.float currAfter
.float pastEnd
PUSHINT 3
PUSHSTR "leg"
GETSKELETON2DBONE_L_L_S
STOREGINT leg
PUSHINT 3
PUSHSTR "Leg"
GETSKELETON2DBONE_L_L_S
STOREGINT none
PUSHINT 3
PUSHINT 2
GETSKELETON2DBONEPARENT_L_L_L
STOREGINT parentOfSecondLeg
PUSHINT 3
PUSHINT 0
GETSKELETON2DBONEPARENT_L_L_L
STOREGINT parentOfRoot
PUSHINT 3
PUSHINT 3
GETSKELETON2DBONEPARENT_L_L_L
STOREGINT parentPastEnd
PUSHINT 3
PUSHINT 1
PUSHFLOAT 40.0
PUSHFLOAT 0.0
SETSKELETON2DBONEPOSITION_0_L_L_F_F
PUSHINT 3
PUSHINT 3
PUSHFLOAT 40.0
PUSHFLOAT 0.0
SETSKELETON2DBONEPOSITION_0_L_L_F_F
PUSHINT 3
PUSHINT 1
GETSKELETON2DBONEX_F_L_L
STOREGFLOAT restX
PUSHINT 3
PUSHINT 2
GETSKELETON2DBONECURRX_F_L_L
STOREGFLOAT currBefore
PUSHINT 3
PUSHFLOAT 100.0
PUSHFLOAT 0.0
SETSKELETON2DPOSITION_0_L_F_F
PUSHINT 3
PUSHINT 2
GETSKELETON2DBONECURRX_F_L_L
STOREGFLOAT currAfter
PUSHINT 3
PUSHINT 3
GETSKELETON2DBONEX_F_L_L
STOREGFLOAT pastEnd
END
)"));
    // Bone names match case-sensitively and the first match wins ("leg" is 1, "Leg" is -1). Parent
    // queries give -1 for the root and for index 3, past the end.
    ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
    EXPECT_EQ(run.Int("leg"), 1);
    EXPECT_EQ(run.Int("none"), -1);
    EXPECT_EQ(run.Int("parentOfSecondLeg"), 1); // its own parent, not the first "leg"'s
    EXPECT_EQ(run.Int("parentOfRoot"), -1);
    EXPECT_EQ(run.Int("parentPastEnd"), -1);
    EXPECT_EQ(run.Float("restX"), 40.0f);
    EXPECT_EQ(run.Float("currBefore"), 120.0f); // root 100, then 10 and 10
    // Setting the skeleton's position recomputes the bones, this time with the new local 40: 100 +
    // 40 + 10.
    EXPECT_EQ(run.Float("currAfter"), 150.0f);
    // Out-of-range bone index 3: the position set is ignored and the getter returns 0, with no
    // message.
    EXPECT_EQ(run.Float("pastEnd"), 0.0f);
    // Neither the -1 results nor index 3 produce an error.
    EXPECT_TRUE(run.Errors().empty());
}

// Playing idle with a 0.5 tween sets the tweening query, and the animation-time query returns
// idle's duration, 2.
TEST_F(SkeletonPrograms, BlendThroughTheTweeningQuery) {
    auto* s = new Skeleton2D();
    AddBoneChain(*s, {"root"});
    Animation2D& animation = s->animations.emplace_back();
    animation.name.Assign("idle");
    animation.duration = 2.0f;
    RegisterSkeleton(s, 1);
    const char* play = R"(
.int tweening
.float duration
PUSHINT 1
PUSHSTR "idle"
PUSHFLOAT 0.0
PUSHINT 1
PUSHFLOAT 0.5
PLAYSKELETON2DANIMATION_0_L_S_F_L_F
PUSHINT 1
GETSKELETON2DISTWEENING_L_L
STOREGINT tweening
PUSHINT 1
PUSHSTR "idle"
GETSKELETON2DANIMATIONTIME_F_L_S
STOREGFLOAT duration
PUSHINT 1
PUSHSTR "run"
PUSHFLOAT 0.0
PUSHINT 1
PUSHFLOAT 0.5
PLAYSKELETON2DANIMATION_0_L_S_F_L_F
PUSHINT 1
PUSHSTR "run"
GETSKELETON2DANIMATIONTIME_F_L_S
POP
END
)";
    ScriptRun run;
    ASSERT_TRUE(run.Load(play));
    ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
    EXPECT_EQ(run.Int("tweening"), 1);
    EXPECT_EQ(run.Float("duration"), 2.0f);
    // The missing "run" gives one message from the play and a differently worded one from the time
    // query.
    EXPECT_EQ(run.Errors(), (std::vector<std::string>{
                                "Failed to play skeleton 2D animation, animation \"run\" does not exist",
                                "Skeleton does not contain animation \"run\"",
                            }));
    // The first 0.5 step is spent on the blend, so tweening ends but the time stays 0; the failed
    // play left idle running, so the next step moves it to 0.5.
    UpdateAnim2D(0.5f);
    EXPECT_EQ(GETSKELETON2DISTWEENING_L_L(1), 0);
    EXPECT_EQ(GETSKELETON2DCURRENTTIME_F_L(1), 0.0f);
    UpdateAnim2D(0.5f);
    EXPECT_EQ(GETSKELETON2DCURRENTTIME_F_L(1), 0.5f);
}

// Bone 2 is past the two bones, skeleton 3 does not exist, and sprite 99 is reported without a
// skeleton number; after these failures the sprite is fixed to bone 1 at z 1.
TEST_F(SkeletonPrograms, FixedSpritesLeaveTheDrawListAndAreUnlinkedOnDelete) {
    auto* s = new Skeleton2D();
    AddBoneChain(*s, {"root", "arm"});
    RegisterSkeleton(s, 2);
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.int sprite
.int clone
.int kept
PUSHINT 0
CREATESPRITE_L_L
STOREGINT sprite
LOADGINT sprite
PUSHINT 2
PUSHINT 2
PUSHINT 0
FIXSPRITETOSKELETON2D_0_L_L_L_L
LOADGINT sprite
PUSHINT 3
PUSHINT 0
PUSHINT 0
FIXSPRITETOSKELETON2D_0_L_L_L_L
PUSHINT 99
PUSHINT 2
PUSHINT 0
PUSHINT 0
FIXSPRITETOSKELETON2D_0_L_L_L_L
LOADGINT sprite
PUSHINT 2
PUSHINT 1
PUSHINT 1
FIXSPRITETOSKELETON2D_0_L_L_L_L
LOADGINT sprite
CLONESPRITE_L_L
STOREGINT clone
PUSHINT 0
CREATESPRITE_L_L
STOREGINT kept
LOADGINT kept
PUSHINT 2
PUSHINT 0
PUSHINT 0
FIXSPRITETOSKELETON2D_0_L_L_L_L
LOADGINT kept
PUSHINT 0
PUSHINT 0
PUSHINT 0
FIXSPRITETOSKELETON2D_0_L_L_L_L
END
)"));
    ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
    EXPECT_EQ(run.Errors(), (std::vector<std::string>{
                                "Failed to attach sprite to skeleton 2 - Bone 2 does not exist",
                                "Failed to attach sprite to skeleton 3 - Skeleton ID does not exist",
                                "Failed to attach sprite to skeleton - Sprite ID 99 does not exist",
                            }));
    cSprite* sprite = SpriteTable().Find(static_cast<std::uint32_t>(run.Int("sprite")));
    cSprite* clone = SpriteTable().Find(static_cast<std::uint32_t>(run.Int("clone")));
    cSprite* kept = SpriteTable().Find(static_cast<std::uint32_t>(run.Int("kept")));
    ASSERT_TRUE(sprite && clone && kept);
    // A fixed sprite leaves the sprite manager's draw list.
    EXPECT_FALSE(SpriteManager().Contains(sprite));
    EXPECT_EQ(sprite->skeleton, s);
    EXPECT_EQ(sprite->bone, &s->bones[1]);
    EXPECT_EQ(clone->bone, &s->bones[1]); // the clone copies the bone link only
    // Fixing kept to skeleton 0 releases it without a message: it is back in the manager with no
    // skeleton.
    EXPECT_TRUE(SpriteManager().Contains(kept));
    EXPECT_EQ(kept->skeleton, nullptr);
    // Only the original sprite is counted; the clone links to the bone but is not in the
    // skeleton's list.
    EXPECT_EQ(s->attachedSprites.size(), 1u);

    // Deleting the skeleton clears the links on both the sprite and its clone.
    DELETESKELETON2D_0_L(2);
    EXPECT_EQ(sprite->skeleton, nullptr);
    EXPECT_EQ(sprite->bone, nullptr);
    EXPECT_EQ(clone->bone, nullptr);
    EXPECT_FALSE(SpriteManager().Contains(sprite)); // unlinked, not put back
    EXPECT_EQ(GETSKELETON2DEXISTS_L_L(2), 0);
}

// Deleting a fixed sprite takes it out of the skeleton's attachedSprites, leaving the list empty.
TEST_F(SkeletonPrograms, DeletingAFixedSpriteRemovesItsNode) {
    auto* s = new Skeleton2D();
    AddBoneChain(*s, {"root"});
    RegisterSkeleton(s, 4);
    const int id = CREATESPRITE_L_L(0);
    FIXSPRITETOSKELETON2D_0_L_L_L_L(id, 4, 0, 0);
    ASSERT_EQ(s->attachedSprites.size(), 1u);
    DELETESPRITE_0_L(id);
    EXPECT_TRUE(s->attachedSprites.empty());
}

} // namespace
