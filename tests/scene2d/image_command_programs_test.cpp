// The image commands in assembled programs run by the real interpreter, over the recording
// renderer: creation by chosen and free IDs, the order of the checks and their messages, the
// queries and the defaults.
#include "commands/command_handlers.h"
#include "interpreter/run_program_support.h"
#include "sprite_test_support.h"
#include "support/temp_dir.h"

using namespace QEL;
using namespace QELTest;

namespace {

// TearDown resets the image defaults before the base teardown, so settings a program changes, such
// as the wrap and filter defaults in DefaultsAndCounts, do not carry into later tests.
class ImagePrograms : public SpriteTest {
protected:
    void TearDown() override {
        ResetImageDefaults();
        SpriteTest::TearDown();
    }
};

TEST_F(ImagePrograms, CreationFormsAndTheirRefusals) {
    TempDir dir;
    ASSERT_TRUE(RunTool({"convert", "-size", "6x4", "xc:#102030", dir / "pic.png"}));
    // The program loads the path with its "raw:" prefix, and GETIMAGEFILENAME later hands back
    // exactly this text.
    const std::string pic = "raw:" + (dir / "pic.png");
    ScriptRun run;
    // Each refused command adds one line to Errors, in program order, and the program still runs
    // on to END; results go into the globals declared first.
    ASSERT_TRUE(run.Load(".int first\n.int colour\n.int sub\n.int copy\n.int refusedCopy\n.int afterAll\n"
                         ".int exists\n.int loaded\n.float width = 7.0\n.str name\n.str missingName = \"x\"\n"
                         "PUSHINT 0\nPUSHSTR \"" +
                         pic +
                         "\"\nLOADIMAGE_0_L_S\n"
                         "PUSHINT 5\nPUSHSTR \"" +
                         pic +
                         "\"\nLOADIMAGE_0_L_S\n"
                         "PUSHINT 5\nPUSHSTR \"other.png\"\nLOADIMAGE_0_L_S\n"
                         "PUSHSTR \"" +
                         pic + "\"\nLOADIMAGE_L_S\nSTOREGINT first\n" + R"(
PUSHINT -1
PUSHINT 300
PUSHINT 0
PUSHINT 255
CREATEIMAGECOLOR_L_L_L_L_L
STOREGINT colour
PUSHINT 5
PUSHINT 1
PUSHINT 1
PUSHINT 1
PUSHINT 1
CREATEIMAGECOLOR_0_L_L_L_L_L
PUSHINT 77
PUSHSTR "hero"
LOADSUBIMAGE_L_L_S
STOREGINT sub
PUSHINT 0
PUSHINT 5
PUSHSTR "hero"
LOADSUBIMAGE_0_L_L_S
PUSHINT 5
PUSHINT 6
PUSHINT 0
PUSHINT 0
PUSHINT 7
PUSHINT 1
COPYIMAGE_0_L_L_L_L_L_L
PUSHINT 5
PUSHINT 7
PUSHINT 0
PUSHINT 3
PUSHINT 1
COPYIMAGE_L_L_L_L_L_L
STOREGINT refusedCopy
PUSHINT 5
PUSHINT 2
PUSHINT 1
PUSHINT 4
PUSHINT 3
COPYIMAGE_L_L_L_L_L_L
STOREGINT copy
LOADGINT copy
GETIMAGEWIDTH_F_L
STOREGFLOAT width
LOADGINT first
GETIMAGEFILENAME_S_L
STOREGSTR name
PUSHINT 999
GETIMAGEFILENAME_S_L
STOREGSTR missingName
GETLOADEDIMAGES_L_0
STOREGINT loaded
DELETEALLIMAGES_0_0
PUSHINT 5
GETIMAGEEXISTS_L_L
STOREGINT exists
PUSHINT 0
PUSHINT 0
PUSHINT 0
PUSHINT 0
CREATEIMAGECOLOR_L_L_L_L_L
STOREGINT afterAll
END
)"));
    ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
    // Messages are compared exactly, including the trailing spaces some of them end with.
    EXPECT_EQ(run.Errors(),
              (std::vector<std::string>{
                  "Failed to add image " + pic + " - image ID must be greater than 0",
                  "Failed to add image other.png into image id 5 - image already added with " + pic,
                  "Failed to create color image 5 - image already exists",
                  "Failed to load sub image hero from parent image 77 - parent image does not exist ",
                  "Failed to add image hero - image ID must be greater than 0",
                  "Failed to copy to image 5 - image already exists ",
                  "Failed to copy from image 5 - x,y values must be within the image bounds",
                  "Failed to get file name for image 999 - image does not exist ",
              }));
    // Free IDs start at 100001, and refused commands take none: after the refused sub-image and
    // refused copy, the valid copy still gets 100003, right after the colour image's 100002.
    EXPECT_EQ(run.Int("first"), 100001);
    EXPECT_EQ(run.Int("colour"), 100002);
    // LOADSUBIMAGE with a missing parent, 77, returns 0.
    EXPECT_EQ(run.Int("sub"), 0); // nothing was made under the new ID
    EXPECT_EQ(run.Int("refusedCopy"), 0);
    EXPECT_EQ(run.Int("copy"), 100003);
    // The copy took a region 4 wide and 3 high at x 2, y 1 from the 6 x 4 picture, so its width
    // reads back as 4.
    EXPECT_EQ(run.Float("width"), 4.0f);
    EXPECT_EQ(run.Str("name"), pic);
    // A missing image gives an empty name, which replaces the "x" the global started with.
    EXPECT_EQ(run.Str("missingName"), "");
    // Four images exist at this point: 5, 100001, 100002 and 100003.
    EXPECT_EQ(run.Int("loaded"), 4);
    EXPECT_EQ(run.Int("exists"), 0);
    // Once DELETEALLIMAGES has removed them all, ID 5 no longer exists and the next free ID handed
    // out is 100001 again.
    EXPECT_EQ(run.Int("afterAll"), 100001);
}

TEST_F(ImagePrograms, CheckOrderOfTheChangingCommands) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.float missingWidth = 3.0
PUSHINT 42
PUSHINT 0
PUSHINT 5
RESIZEIMAGE_0_L_L_L
PUSHINT 42
PUSHINT 43
PUSHINT 1
PUSHINT 5
PUSHINT 0
PUSHINT 0
SETIMAGEMASK_0_L_L_L_L_L_L
PUSHINT 42
PUSHINT 43
PUSHINT 0
PUSHINT 1
PUSHINT 0
PUSHINT 0
SETIMAGEMASK_0_L_L_L_L_L_L
PUSHINT 42
PUSHINT 43
PUSHINT 4
PUSHINT 1
PUSHINT 0
PUSHINT 0
SETIMAGEMASK_0_L_L_L_L_L_L
PUSHINT 42
PUSHINT 1
PUSHINT 1
PUSHINT 1
PUSHINT 255
CREATEIMAGECOLOR_0_L_L_L_L_L
PUSHINT 42
PUSHINT 43
PUSHINT 4
PUSHINT 1
PUSHINT 0
PUSHINT 0
SETIMAGEMASK_0_L_L_L_L_L_L
PUSHINT 42
PUSHINT 0
PUSHINT 5
RESIZEIMAGE_0_L_L_L
PUSHINT 43
PUSHINT 1
PUSHINT 2
PUSHINT 3
SETIMAGETRANSPARENTCOLOR_0_L_L_L_L
PUSHINT 43
PUSHSTR "x.txt"
SETIMAGESUBIMAGES_0_L_S
PUSHINT 43
PUSHSTR ""
SAVEIMAGE_0_L_S
PUSHINT 43
PUSHSTR "x.png"
SAVEIMAGE_0_L_S
PUSHINT 43
PUSHINT 0
SETIMAGEMAGFILTER_0_L_L
PUSHINT 43
GETIMAGEWIDTH_F_L
STOREGFLOAT missingWidth
PUSHINT 43
DELETEIMAGE_0_L
END
)"));
    ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
    // Resize looks for the image before checking its size. Set-mask checks both channel numbers
    // before the image exists, then the image, then source image 43. Save checks its name before
    // the image. For the missing image 43, SETIMAGEMAGFILTER, GETIMAGEWIDTH and DELETEIMAGE add no
    // message.
    EXPECT_EQ(run.Errors(),
              (std::vector<std::string>{
                  "Failed to resize image 42 - image does not exist ",
                  "Failed to set mask for image 42 - source channel must be between 1 and 4",
                  "Failed to set mask for image 42 - destination channel must be between 1 and 4",
                  "Failed to set mask for image 42 - image does not exist ",
                  "Failed to set mask for image 42 - source image does not exist ",
                  "Failed to resize image 42 - width and height values must be greater than 0",
                  "Failed to set image transparent color43 - image does not exist ",
                  "Failed to set sub images, image ID 43 does not exist",
                  "Failed to save image, the string has not been assigned a value",
                  "Failed to save image 43 - image does not exist ",
              }));
    // GETIMAGEWIDTH on a missing image returns 0, replacing the 3.0 the global started with.
    EXPECT_EQ(run.Float("missingWidth"), 0.0f);
    // A plugin calling through the command table may pass null for the name.
    SAVEIMAGE_0_L_S(43, nullptr);
    // The handler is called directly, after the program has ended, and a null name gets the same
    // message as the empty one above.
    EXPECT_EQ(run.LastError(), "Failed to save image, the string has not been assigned a value");
    // Reached only through the command table.
    EXPECT_EQ(GETOPENGLIMAGEID_L_L(43), 0);
    // GETOPENGLIMAGEID returns 0 for a missing image and reports it in its own wording.
    EXPECT_EQ(run.LastError(), "Failed to get OpenGL image 43, image does not exist");
}

TEST_F(ImagePrograms, DefaultsAndCounts) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.int unassigned
.str unassignedName = "x"
.str pastTheEnd = "x"
.float memory
PUSHINT -1
SETDEFAULTWRAPU_0_L
PUSHINT 0
SETDEFAULTMAGFILTER_0_L
PUSHINT -1
SETGENERATEMIPMAPS_0_L
PUSHINT 1
SETIMAGESAVEPIXELS_0_L
PUSHINT 10
PUSHINT 1
PUSHINT 2
PUSHINT 3
PUSHINT 4
CREATEIMAGECOLOR_0_L_L_L_L_L
PUSHINT 64
PUSHINT 32
PUSHINT 0
PUSHINT 0
CREATERENDERIMAGE_L_L_L_L_L
POP
GETUNASSIGNEDIMAGES_L_0
STOREGINT unassigned
PUSHINT 1
GETUNASSIGNEDIMAGEFILENAME_S_L
STOREGSTR unassignedName
PUSHINT 3
GETUNASSIGNEDIMAGEFILENAME_S_L
STOREGSTR pastTheEnd
GETIMAGEMEMORYUSAGE_F_0
STOREGFLOAT memory
END
)"));
    ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
    // SETDEFAULTWRAPU given -1 stores 1, while SETGENERATEMIPMAPS given -1 leaves mipmaps off.
    EXPECT_EQ(GetImageDefaults().wrapU, 1);
    EXPECT_EQ(GetImageDefaults().magFilter, 0);
    EXPECT_FALSE(GetImageDefaults().generateMipmaps);
    const cImage* image = ImageTable().Find(10);
    ASSERT_NE(image, nullptr);
    // Image 10 was created after the defaults changed, so it carries both the repeat-U and
    // nearest-magnification flags.
    EXPECT_EQ(image->flags & (kImageRepeatU | kImageMagNearest), kImageRepeatU | kImageMagNearest);
    // The program counts 2 such images, and asking for entry 3 gives an empty name, replacing the
    // global's "x".
    EXPECT_EQ(run.Int("unassigned"), 2);
    EXPECT_EQ(run.Str("pastTheEnd"), "");
    // The total is in MiB: the colour image counts as 1 x 1 x 4 = 4 bytes and the 64 x 32 render
    // image as 8192, so 8196 / 1048576 is about 0.00782.
    EXPECT_FLOAT_EQ(run.Float("memory"), (1.0f * 1.0f * 4.0f + 64.0f * 32.0f * 4.0f) / 1048576.0f);
    // None of the out-of-range setting values, such as -1, are reported as errors.
    EXPECT_TRUE(run.Errors().empty());
}

} // namespace
