// The sprite animation, UV and coordinate commands in assembled programs run by the real
// interpreter, over the recording renderer.
#include "commands/command_handlers.h"
#include "interpreter/run_program_support.h"
#include "sprite_test_support.h"
#include "support/temp_dir.h"

using namespace QEL;
using namespace QELTest;

namespace {

using SpriteAnimationPrograms = SpriteTest;

TEST_F(SpriteAnimationPrograms, GridFramesPlaybackAndClamps) {
    MakeImage(1, 128, 64)->name.Assign("sheet.png");
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.int s
.int grid
.int nine
.int playing
.int shown
.int low
.int high
.int cleared
.int noFrames
PUSHINT 1
CREATESPRITE_L_L
STOREGINT s
LOADGINT s
PUSHINT 32
PUSHINT 32
PUSHINT 8
SETSPRITEANIMATION_0_L_L_L_L
LOADGINT s
GETSPRITEFRAMECOUNT_L_L
STOREGINT grid
LOADGINT s
PUSHINT 32
PUSHINT 32
PUSHINT 9
SETSPRITEANIMATION_0_L_L_L_L
LOADGINT s
GETSPRITEFRAMECOUNT_L_L
STOREGINT nine
LOADGINT s
PUSHFLOAT 10.0
PUSHINT 0
PUSHINT 0
PUSHINT 99
PLAYSPRITE_0_L_F_L_L_L
PUSHFLOAT 5.0
UPDATE_0_F
LOADGINT s
GETSPRITEPLAYING_L_L
STOREGINT playing
LOADGINT s
GETSPRITECURRENTFRAME_L_L
STOREGINT shown
LOADGINT s
PUSHINT 0
SETSPRITEFRAME_0_L_L
LOADGINT s
GETSPRITECURRENTFRAME_L_L
STOREGINT low
LOADGINT s
PUSHINT 9
SETSPRITEFRAME_0_L_L
LOADGINT s
GETSPRITECURRENTFRAME_L_L
STOREGINT high
LOADGINT s
CLEARSPRITEANIMATIONFRAMES_0_L
LOADGINT s
GETSPRITEFRAMECOUNT_L_L
STOREGINT cleared
LOADGINT s
GETSPRITECURRENTFRAME_L_L
STOREGINT noFrames
PUSHINT 1
CREATESPRITE_L_L
RESUMESPRITE_0_L
LOADGINT s
PUSHINT 3
SETSPRITEFRAME_0_L_L
LOADGINT s
PUSHINT 0
ADDSPRITEANIMATIONFRAME_0_L_L
PUSHINT 77
PUSHINT 1
ADDSPRITEANIMATIONFRAME_0_L_L
END
)"));
    ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
    const cSprite* sprite = SpriteTable().Find(static_cast<std::uint32_t>(run.Int("s")));
    EXPECT_EQ(run.Int("grid"), 8);
    EXPECT_EQ(run.Int("nine"), 8);
    ASSERT_EQ(sprite->frameCount, 0); // cleared before the end
    EXPECT_EQ(run.Int("playing"), 0);
    EXPECT_EQ(run.Int("shown"), 8); // 0 to 99 on 8 frames plays 1 to 8 and stops on 8
    EXPECT_EQ(run.Int("low"), 1);
    EXPECT_EQ(run.Int("high"), 8);
    EXPECT_EQ(run.Int("cleared"), 0);
    EXPECT_EQ(run.Int("noFrames"), 1);
    const std::string sprite1 = std::to_string(run.Int("s"));
    EXPECT_EQ(run.Errors(),
              (std::vector<std::string>{
                  "Image is not big enough to have that many animation frames sheet.png",
                  "Invalid frame number 0 for sprite (" + sprite1 + "), should be in the range 1 to 8.",
                  "Invalid frame number 9 for sprite (" + sprite1 + "), should be in the range 1 to 8.",
                  "ResumeSprite called without first calling PlaySprite",
                  "Tried to set an animation frame on a sprite (" + sprite1 + ") that has no animation",
                  "Image 0 does not exist",
                  "Sprite 77 does not exist",
              }));
}

TEST_F(SpriteAnimationPrograms, GridCutsTwoRowsOfFour) {
    MakeImage(1, 128, 64);
    cSprite* sprite = new cSprite(ImageTable().Find(1));
    SpriteTable().Insert(sprite, 5);
    sprite->id = 5;
    SETSPRITEANIMATION_0_L_L_L_L(5, 32, 32, 8);
    ASSERT_EQ(sprite->frameCount, 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(sprite->frames[i].uL, 0.25f * float(i % 4)) << i;
        EXPECT_FLOAT_EQ(sprite->frames[i].vT, 0.5f * float(i / 4)) << i;
    }
    // Resume after a play keeps the frame rate that play set; stop keeps the frame.
    PLAYSPRITE_0_L_F(5, 4.0f);
    SETSPRITEFRAME_0_L_L(5, 6);
    STOPSPRITE_0_L(5);
    EXPECT_EQ(GETSPRITEPLAYING_L_L(5), 0);
    RESUMESPRITE_0_L(5);
    EXPECT_EQ(GETSPRITEPLAYING_L_L(5), 1);
    EXPECT_EQ(GETSPRITECURRENTFRAME_L_L(5), 6);
    EXPECT_FLOAT_EQ(sprite->secondsPerFrame, 0.25f);
    EXPECT_TRUE(reports_.Errors().empty());
}

// Images a, b and c (1 x 1 each); sprite s shows a and has a frame of b. Each case changes the
// sprite's images its own way, then the program counts the images no sprite uses while the
// sprites live ("during") and after they are all deleted ("after"), and deletes the images. A
// sprite is in the user table of exactly the images it shows, so no image is left listing a
// deleted sprite (which the image's deletion would then call).
TEST_F(SpriteAnimationPrograms, ASpriteUsesOnlyTheImagesItShows) {
    struct Case {
        const char* name;
        const char* change;
        int unusedDuring;
        int unusedStaged = 0; // measured by the case itself
    } cases[] = {
        {"a frame shown by number", "LOADGINT s\nPUSHINT 1\nSETSPRITEFRAME_0_L_L", 2},
        {"frames stepped by the update", R"(LOADGINT s
LOADGINT c
ADDSPRITEANIMATIONFRAME_0_L_L
LOADGINT s
PUSHFLOAT 10.0
PUSHINT 1
PUSHINT 0
PUSHINT 0
PLAYSPRITE_0_L_F_L_L_L
PUSHFLOAT 0.15
UPDATE_0_F)",
         1},
        {"a new image after the frame",
         "LOADGINT s\nPUSHINT 1\nSETSPRITEFRAME_0_L_L\nLOADGINT s\nLOADGINT c\n"
         "SETSPRITEIMAGE_0_L_L",
         2},
        {"frames cleared after the frame",
         "LOADGINT s\nPUSHINT 1\nSETSPRITEFRAME_0_L_L\nLOADGINT s\n"
         "CLEARSPRITEANIMATIONFRAMES_0_L",
         2},
        {"a sheet cut after the frame",
         "LOADGINT s\nPUSHINT 1\nSETSPRITEFRAME_0_L_L\nLOADGINT s\nPUSHINT 1\n"
         "PUSHINT 1\nPUSHINT 1\nSETSPRITEANIMATION_0_L_L_L_L",
         2},
        {"an additional image kept, then dropped", R"(LOADGINT s
LOADGINT a
PUSHINT 1
SETSPRITEADDITIONALIMAGE_0_L_L_L
LOADGINT s
PUSHINT 1
SETSPRITEFRAME_0_L_L
GETUNASSIGNEDIMAGES_L_0
STOREGINT staged
LOADGINT s
PUSHINT 0
PUSHINT 1
SETSPRITEADDITIONALIMAGE_0_L_L_L)",
         2, 1},
        {"a clone of the sprite after the frame",
         "LOADGINT s\nPUSHINT 1\nSETSPRITEFRAME_0_L_L\nLOADGINT s\n"
         "CLONESPRITE_L_L\nPOP",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptRun run;
        ASSERT_TRUE(run.Load(std::string(R"(
.int a
.int b
.int c
.int s
.int staged
.int during
.int after
.int shown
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
PUSHINT 0
PUSHINT 0
PUSHINT 255
PUSHINT 255
CREATEIMAGECOLOR_L_L_L_L_L
STOREGINT c
LOADGINT a
CREATESPRITE_L_L
STOREGINT s
LOADGINT s
LOADGINT b
ADDSPRITEANIMATIONFRAME_0_L_L
)") + c.change + R"(
LOADGINT s
GETSPRITEIMAGEID_L_L
STOREGINT shown
GETUNASSIGNEDIMAGES_L_0
STOREGINT during
DELETEALLSPRITES_0_0
GETUNASSIGNEDIMAGES_L_0
STOREGINT after
DELETEALLIMAGES_0_0
END
)"));
        ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
        EXPECT_NE(run.Int("shown"), run.Int("a"));
        EXPECT_EQ(run.Int("during"), c.unusedDuring);
        EXPECT_EQ(run.Int("staged"), c.unusedStaged);
        EXPECT_EQ(run.Int("after"), 3);
        EXPECT_TRUE(run.Errors().empty()) << run.LastError();
    }
}

// True when the image is alive: in the list of every image (read without following the pointer,
// which a fault would have freed).
bool ImageIsAlive(const cImage* image) {
    for (const cImage* i = GetImageListHead(); i; i = i->listNext) {
        if (i == image) return true;
    }
    return false;
}

// A sprite loaded from a 64 x 32 sheet (a red cell, then a blue one) owns its image; cut into two
// cells and given a third frame of another image, it shows that image and comes back to the
// cells, by playing, by frame number, or as a clone. Its own image lives on while a cell shows it.
TEST_F(SpriteAnimationPrograms, ALoadedSheetOutlivesAFrameOfAnotherImage) {
    TempDir dir;
    ASSERT_TRUE(RunTool({"convert", "-size", "32x32", "xc:red", "xc:blue", "+append", dir / "sheet.png"}));
    constexpr char kSetFrames[] = R"(LOADGINT s
PUSHINT 3
SETSPRITEFRAME_0_L_L
LOADGINT s
GETSPRITEIMAGEID_L_L
STOREGINT other
LOADGINT s
PUSHINT 1
SETSPRITEFRAME_0_L_L
LOADGINT s
STOREGINT c)";
    struct Case {
        const char* name;
        const char* file;
        const char* ways;
    } cases[] = {
        {"played", "sheet.png", R"(LOADGINT s
PUSHFLOAT 30.0
PUSHINT 1
PUSHINT 1
PUSHINT 3
PLAYSPRITE_0_L_F_L_L_L
PUSHFLOAT 0.04
UPDATE_0_F
PUSHFLOAT 0.04
UPDATE_0_F
LOADGINT s
GETSPRITEIMAGEID_L_L
STOREGINT other
PUSHFLOAT 0.04
UPDATE_0_F
LOADGINT s
STOREGINT c)"},
        {"set frame", "sheet.png", kSetFrames},
        {"a clone made after the frames", "sheet.png", R"(LOADGINT s
CLONESPRITE_L_L
STOREGINT c
LOADGINT c
PUSHINT 3
SETSPRITEFRAME_0_L_L
LOADGINT c
GETSPRITEIMAGEID_L_L
STOREGINT other
LOADGINT c
PUSHINT 1
SETSPRITEFRAME_0_L_L)"},
        {"a clone made while the other frame shows, its source deleted", "sheet.png", R"(LOADGINT s
PUSHINT 3
SETSPRITEFRAME_0_L_L
LOADGINT s
CLONESPRITE_L_L
STOREGINT c
LOADGINT s
DELETESPRITE_0_L
LOADGINT c
GETSPRITEIMAGEID_L_L
STOREGINT other
LOADGINT c
PUSHINT 1
SETSPRITEFRAME_0_L_L)"},
        {"a missing file's stand-in", "missing.png", kSetFrames},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool missing = std::string(c.file) == "missing.png";
        ScriptRun run;
        ASSERT_TRUE(run.Load(".int s\n.int o\n.int c\n.int other\n.float width\nPUSHSTR \"raw:" +
                             (dir / c.file) + "\"\nLOADSPRITE_L_S\nSTOREGINT s\nLOADGINT s\nPUSHINT " +
                             (missing ? "2" : "32") + "\nPUSHINT " + (missing ? "2" : "32") + R"(
PUSHINT 2
SETSPRITEANIMATION_0_L_L_L_L
PUSHINT 0
PUSHINT 255
PUSHINT 0
PUSHINT 255
CREATEIMAGECOLOR_L_L_L_L_L
STOREGINT o
LOADGINT s
LOADGINT o
ADDSPRITEANIMATIONFRAME_0_L_L
)" + c.ways + R"(
LOADGINT c
GETSPRITEWIDTH_F_L
STOREGFLOAT width
LOADGINT c
DRAWSPRITE_0_L
END
)"));
        ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
        EXPECT_EQ(run.Int("other"), run.Int("o"));
        const cSprite* sprite = SpriteTable().Find(static_cast<std::uint32_t>(run.Int("c")));
        ASSERT_NE(sprite, nullptr);
        ASSERT_EQ(sprite->frameCount, 3);
        EXPECT_EQ(sprite->currentFrame, 0);
        // The cells still show the sprite's own image, which is alive, and drawing binds it.
        ASSERT_NE(sprite->image, nullptr);
        EXPECT_EQ(sprite->frames[0].image, sprite->image);
        EXPECT_EQ(sprite->frames[1].image, sprite->image);
        ASSERT_TRUE(ImageIsAlive(sprite->image));
        EXPECT_EQ(GETSPRITEIMAGEID_L_L(run.Int("c")), 0);
        ASSERT_FALSE(renderer_.draws.empty());
        const auto* texture = static_cast<const RecordingRenderer::Image*>(renderer_.draws.back().texture);
        ASSERT_EQ(texture, sprite->image->GetTexture());
        if (!missing) {
            EXPECT_EQ(run.Float("width"), 32.0f);
            EXPECT_EQ(texture->width, 64);
            EXPECT_EQ(ImagePixels(*sprite->image).front(), (Pixel{255, 0, 0, 255}));
        }
        DeleteAllSprites();
        DeleteAllImages();
        // Every texture went with its image: none was freed early, none is left.
        EXPECT_EQ(renderer_.imagesAlive, 0u);
    }
}

TEST_F(SpriteAnimationPrograms, UVSettingsAndCoordinateQueries) {
    MakeImage(1, 100, 100);
    cSprite* sprite = new cSprite(ImageTable().Find(1));
    SpriteTable().Insert(sprite, 5);
    sprite->id = 5;
    sprite->SetSize(50.0f, 50.0f);
    sprite->SetPositionByOffset(50.0f, 50.0f);

    EXPECT_FLOAT_EQ(GETWORLDXFROMSPRITE_F_L_F_F(5, 10.0f, 0.0f), 60.0f);
    EXPECT_FLOAT_EQ(GETSPRITEXFROMWORLD_F_L_F_F(5, 60.0f, 50.0f), 10.0f);
    sprite->SetAngle(90.0f);
    EXPECT_NEAR(GETWORLDXFROMSPRITE_F_L_F_F(5, 10.0f, 0.0f), 50.0f, 1e-4f);
    EXPECT_NEAR(GETWORLDYFROMSPRITE_F_L_F_F(5, 10.0f, 0.0f), 60.0f, 1e-4f);
    EXPECT_NEAR(GETSPRITEYFROMWORLD_F_L_F_F(5, 50.0f, 60.0f), 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(GETSPRITEXFROMPIXEL_F_L_L(5, 50), 25.0f);
    EXPECT_EQ(GETSPRITEPIXELFROMX_L_L_F(5, 25.0f), 50);
    EXPECT_EQ(GETSPRITEPIXELFROMY_L_L_F(5, 25.0f), 50);
    EXPECT_FLOAT_EQ(GETSPRITEYFROMPIXEL_F_L_L(5, 100), 50.0f);
    EXPECT_EQ(GETSPRITEINSCREEN_L_L(5), 1);
    sprite->SetPositionByOffset(-500.0f, 50.0f);
    EXPECT_EQ(GETSPRITEINSCREEN_L_L(5), 0);

    SETSPRITEUVSCALE_0_L_F_F(5, 0.0f, 2.0f);
    EXPECT_FLOAT_EQ(sprite->uvScaleU, 0.0001f);
    EXPECT_FLOAT_EQ(sprite->uvScaleV, 2.0f);
    SETSPRITEUVBORDER_0_L_F(5, -3.0f);
    EXPECT_FLOAT_EQ(sprite->uvBorder, 0.0f);
    SETSPRITEUVOFFSET_0_L_F_F(5, -0.5f, 0.25f);
    EXPECT_FLOAT_EQ(sprite->uvOffsetU, -0.5f);
    SETSPRITEUV_0_L_F_F_F_F_F_F_F_F(5, 1, 2, 3, 4, 5, 6, 7, 8);
    EXPECT_TRUE(sprite->customUVs);
    RESETSPRITEUV_0_L(5);
    EXPECT_FALSE(sprite->customUVs);
    EXPECT_FLOAT_EQ(sprite->uvs[7], 8.0f);

    // A sprite without image answers 0 from the pixel queries, silently.
    cSprite* dummy = new cSprite();
    SpriteTable().Insert(dummy, 6);
    EXPECT_EQ(GETSPRITEPIXELFROMX_L_L_F(6, 3.0f), 0);
    EXPECT_FLOAT_EQ(GETSPRITEXFROMPIXEL_F_L_L(6, 3), 0.0f);
    EXPECT_TRUE(reports_.Errors().empty());
    EXPECT_FLOAT_EQ(GETSPRITEXFROMWORLD_F_L_F_F(9, 1.0f, 1.0f), 0.0f);
    EXPECT_EQ(reports_.LastError(), "Sprite 9 does not exist");
}

} // namespace
