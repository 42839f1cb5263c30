// A sprite whose animation moved it from its first image, in programs run by the real interpreter
// on the engine with an OpenGL window: however the sprite and its images go (the engine's
// clean-up after the program, or the program's own deletions in either order), no image is left
// listing the deleted sprite, which the image's deletion would then call.
#include "engine_test_fixture.h"
#include "interpreter/run_program_support.h"

#include <string>

using namespace QEL;
using QELTest::EngineTest;
using QELTest::ScriptRun;

namespace {

using SpriteImagePrograms = EngineTest;

// Images a and b (1 x 1); sprite s made with a, given a frame of b and played for a frame.
constexpr char kSpriteMovedToItsFrame[] = R"(
.int a
.int b
.int s
.int base
.int shown
.int moved
.int deleted
GETUNASSIGNEDIMAGES_L_0
STOREGINT base
PUSHINT 255
PUSHINT 0
PUSHINT 0
PUSHINT 255
CREATEIMAGECOLOR_L_L_L_L_L
STOREGINT a
PUSHINT 0
PUSHINT 255
PUSHINT 0
PUSHINT 255
CREATEIMAGECOLOR_L_L_L_L_L
STOREGINT b
LOADGINT a
CREATESPRITE_L_L
STOREGINT s
LOADGINT s
LOADGINT b
ADDSPRITEANIMATIONFRAME_0_L_L
LOADGINT s
PUSHFLOAT 10.0
PUSHINT 1
PUSHINT 0
PUSHINT 0
PLAYSPRITE_0_L_F_L_L_L
YIELDSYNC
LOADGINT s
GETSPRITEIMAGEID_L_L
STOREGINT shown
GETUNASSIGNEDIMAGES_L_0
STOREGINT moved
)";

TEST_F(SpriteImagePrograms, ASpriteMovedByItsAnimationLeavesEveryImageItUsed) {
    struct Case {
        const char* name;
        const char* ending;
        int unusedAfterDelete; // beyond the images the program found; -1 when it deletes no sprite
    } cases[] = {
        {"the engine's clean-up at exit", "", -1},
        {"sprite, then all images",
         "LOADGINT s\nDELETESPRITE_0_L\nGETUNASSIGNEDIMAGES_L_0\nSTOREGINT deleted\n"
         "DELETEALLIMAGES_0_0",
         2},
        {"frame image, sprite, first image",
         "LOADGINT b\nDELETEIMAGE_0_L\nLOADGINT s\nDELETESPRITE_0_L\nGETUNASSIGNEDIMAGES_L_0\n"
         "STOREGINT deleted\nLOADGINT a\nDELETEIMAGE_0_L",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!Start(2)) GTEST_SKIP() << "no display";
        {
            ScriptRun run;
            ASSERT_TRUE(run.Load(std::string(kSpriteMovedToItsFrame) + c.ending + "\nEND\n"));
            ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
            EXPECT_EQ(run.Int("shown"), run.Int("b"));
            // The sprite shows only b now: a is used by nothing.
            EXPECT_EQ(run.Int("moved"), run.Int("base") + 1);
            if (c.unusedAfterDelete >= 0) {
                EXPECT_EQ(run.Int("deleted"), run.Int("base") + c.unusedAfterDelete);
            }
        }
        // What the player does when it ends: the program goes, then everything it left.
        Stop();
    }
}

} // namespace
