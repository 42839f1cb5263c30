// The sprite and image memblock commands in assembled programs run by the real interpreter,
// over the recording renderer.
#include "commands/command_handlers.h"
#include "foundation/memblock.h"
#include "interpreter/run_program_support.h"
#include "sprite_test_support.h"
#include "support/temp_dir.h"

#include <cstring>
#include <filesystem>

using namespace QEL;
using namespace QELTest;

namespace {

// Adds to the sprite fixture the deletion of every memblock the programs made, run before the
// sprite fixture's own clean-up.
class SpritePrograms : public SpriteTest {
protected:
    void TearDown() override {
        DeleteAllMemblocks();
        SpriteTest::TearDown();
    }
};

// Automatic sprite IDs count up from 100001, and a chosen ID of 200000 moves the next automatic
// one to 200001. After DELETEALLSPRITES_0_0 the count starts again at 100001. An ID pushed as -1
// works as a sprite ID and is reported as the unsigned 4294967295.
TEST_F(SpritePrograms, AutomaticIdsAndTheUnsignedId) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.int first
.int second
.int afterChosen
.int afterDeleteAll
.int exists
.float x = 7.0
PUSHINT 0
CREATESPRITE_L_L
STOREGINT first
PUSHINT 0
CREATESPRITE_L_L
STOREGINT second
PUSHINT 200000
PUSHINT 0
CREATESPRITE_0_L_L
PUSHINT 0
CREATESPRITE_L_L
STOREGINT afterChosen
DELETEALLSPRITES_0_0
PUSHINT 0
CREATESPRITE_L_L
STOREGINT afterDeleteAll
PUSHINT -1
PUSHINT 0
CREATESPRITE_0_L_L
PUSHINT -1
GETSPRITEEXISTS_L_L
STOREGINT exists
PUSHINT -1
DELETESPRITE_0_L
PUSHINT -1
GETSPRITEX_F_L
STOREGFLOAT x
END
)"));
    // Every run in this file must end with the result 3; otherwise the last error is printed.
    ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
    EXPECT_EQ(run.Int("first"), 100001);
    EXPECT_EQ(run.Int("second"), 100002);
    EXPECT_EQ(run.Int("afterChosen"), 200001);
    EXPECT_EQ(run.Int("afterDeleteAll"), 100001);
    EXPECT_EQ(run.Int("exists"), 1);
    // GETSPRITEX_F_L on the sprite deleted just before answers 0, which replaces the 7.0 the
    // global started with.
    EXPECT_EQ(run.Float("x"), 0.0f);
    // Creating, testing and deleting sprite -1 raise no error; only the read after its deletion
    // does.
    EXPECT_EQ(run.Errors(), (std::vector<std::string>{"Sprite 4294967295 does not exist"}));
    // After the clear, the sprite manager's list starts with 100001, the first sprite made after
    // DELETEALLSPRITES_0_0.
    EXPECT_EQ(SpriteManager().GetHead()->item, SpriteTable().Find(100001));
}

// Each refused command adds one error, in program order. CREATESPRITE with ID 0 and image 5 checks
// the image before the ID. SETSPRITEADDITIONALIMAGE checks the stage before the sprite, and
// SETSPRITEIMAGE checks the image before the sprite. DELETESPRITE of the absent sprite 12 reports
// nothing, so ten commands give eight errors.
TEST_F(SpritePrograms, RefusalsInTheirOrder) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
PUSHINT 0
PUSHINT 5
CREATESPRITE_0_L_L
PUSHINT 0
PUSHINT 0
CREATESPRITE_0_L_L
PUSHINT 3
PUSHINT 0
CREATESPRITE_0_L_L
PUSHINT 3
PUSHINT 0
CREATESPRITE_0_L_L
PUSHINT 4
PUSHINT 9
CLONESPRITE_0_L_L
PUSHINT 3
PUSHINT 3
CLONESPRITE_0_L_L
PUSHINT 12
PUSHINT 5
PUSHINT 0
SETSPRITEADDITIONALIMAGE_0_L_L_L
PUSHINT 12
PUSHINT 5
SETSPRITEIMAGE_0_L_L
PUSHINT 12
PUSHINT 1
SETSPRITESHADER_0_L_L
PUSHINT 12
DELETESPRITE_0_L
END
)"));
    ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
    EXPECT_EQ(run.Errors(),
              (std::vector<std::string>{
                  "Failed to create sprite 0, Image 5 does not exist", // the image test comes first
                  "Failed to create sprite 0, ID must be greater than 0",
                  "Failed to create sprite 3, ID already exists",
                  "Failed to clone sprite, Sprite 9 does not exist",
                  "Failed to clone sprite, Sprite 3 already exists",
                  "SetSpriteAdditionalImage using invalid stage index, must be in the range 1 to 7",
                  "Image 5 does not exist",
                  "Failed to set shader for sprite 12 - sprite does not exist",
              }));
}

// The sprite reads back what was set, after the engine's adjustments, on a 64 x 32 image.
TEST_F(SpritePrograms, PropertiesReadBack) {
    MakeImage(1, 64, 32);
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.int sprite
.float angle
.float width
.float height
.float scale
.float corner
.int red
.int mode
.int image
.int managed
PUSHINT 1
CREATESPRITE_L_L
STOREGINT sprite
LOADGINT sprite
PUSHFLOAT -90.0
SETSPRITEANGLE_0_L_F
LOADGINT sprite
GETSPRITEANGLE_F_L
STOREGFLOAT angle
LOADGINT sprite
PUSHFLOAT 50.0
PUSHFLOAT -1.0
SETSPRITESIZE_0_L_F_F
LOADGINT sprite
GETSPRITEWIDTH_F_L
STOREGFLOAT width
LOADGINT sprite
GETSPRITEHEIGHT_F_L
STOREGFLOAT height
LOADGINT sprite
GETSPRITESCALEX_F_L
STOREGFLOAT scale
LOADGINT sprite
PUSHFLOAT 10.0
PUSHFLOAT 20.0
SETSPRITEPOSITION_0_L_F_F
LOADGINT sprite
PUSHFLOAT 0.0
PUSHFLOAT 0.0
SETSPRITEOFFSET_0_L_F_F
LOADGINT sprite
GETSPRITEX_F_L
STOREGFLOAT corner
LOADGINT sprite
PUSHINT 300
SETSPRITECOLORRED_0_L_L
LOADGINT sprite
GETSPRITECOLORRED_L_L
STOREGINT red
LOADGINT sprite
PUSHINT 254
SETSPRITECOLORALPHA_0_L_L
LOADGINT sprite
GETSPRITETRANSPARENCY_L_L
STOREGINT mode
LOADGINT sprite
GETSPRITEIMAGEID_L_L
STOREGINT image
PUSHFLOAT 0.016
UPDATE_0_F
GETMANAGEDSPRITECOUNT_L_0
STOREGINT managed
END
)"));
    ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
    // An angle of -90 reads back as 270, so angles are kept in 0 to 360.
    EXPECT_NEAR(run.Float("angle"), 270.0f, 1e-3f);
    EXPECT_FLOAT_EQ(run.Float("width"), 50.0f);
    // A height of -1 follows the image's aspect: 50 * 32 / 64 = 25.
    EXPECT_FLOAT_EQ(run.Float("height"), 25.0f);
    EXPECT_FLOAT_EQ(run.Float("scale"), 1.0f);
    // With the offset at 0, 0, the X read back is the position set, 10.
    EXPECT_FLOAT_EQ(run.Float("corner"), 10.0f);
    // A red of 300 is stored as given, not clamped to 255.
    EXPECT_EQ(run.Int("red"), 300);
    // An alpha of 254, just below opaque, makes GETSPRITETRANSPARENCY_L_L answer 1.
    EXPECT_EQ(run.Int("mode"), 1);
    EXPECT_EQ(run.Int("image"), 1);
    EXPECT_EQ(run.Int("managed"), 1);
}

// A sprite loaded from a file is the source of two clones; only one warning is raised. The source
// is 100001 and the clones 100002 and 100003. The source is deleted before clone 100002's width is
// read.
TEST_F(SpritePrograms, ClonesOfALoadedSpriteWarnOnce) {
    TempDir dir;
    ASSERT_TRUE(RunTool({"convert", "-size", "8x4", "xc:orange", dir / "orange.png"}));
    ScriptRun run;
    ASSERT_TRUE(run.Load(
        ".int source\n.int clone\n.int image\n.int width\nPUSHSTR \"raw:" + (dir / "orange.png") + R"("
LOADSPRITE_L_S
STOREGINT source
LOADGINT source
CLONESPRITE_L_L
STOREGINT clone
LOADGINT source
CLONESPRITE_L_L
STOREGINT clone
LOADGINT source
GETSPRITEIMAGEID_L_L
STOREGINT image
LOADGINT source
DELETESPRITE_0_L
PUSHINT 100002
GETSPRITEWIDTH_F_L
FLOOR_L_F
STOREGINT width
END
)"));
    ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
    EXPECT_EQ(CapturedReports::Warnings().size(), 1u);
    EXPECT_EQ(run.Int("image"), 0); // an owned image is in no table
    EXPECT_EQ(run.Int("width"), 8); // the clone keeps its own image
    // Each clone holds its own image, not a shared one.
    EXPECT_NE(SpriteTable().Find(100002)->GetImage(), SpriteTable().Find(100003)->GetImage());
}

// In the throwing error mode a sprite whose image load fails (a missing file, or a clone of a loaded
// sprite whose file has gone since) is never made: the run goes on after the failed instruction,
// as a debugged run does, and later sprites, the older sprite's deletion and the clean-up meet
// nothing of it. Its own image goes with it.
TEST_F(SpritePrograms, ASpriteWhoseLoadFailsLeavesNothingBehind) {
    TempDir dir;
    ASSERT_TRUE(RunTool({"convert", "-size", "8x4", "xc:orange", dir / "orange.png"}));
    // Counts the images by walking the list of every image, without going through the image table.
    auto imagesInTheList = [] {
        int count = 0;
        for (const cImage* i = GetImageListHead(); i; i = i->listNext) ++count;
        return count;
    };
    const int imagesBefore = imagesInTheList();
    // Error mode 2 makes a failed instruction throw out of Run. The next Run call goes on from the
    // instruction after it.
    ScriptRun run(2);
    ASSERT_TRUE(run.Load(".int made\n.int clones\nPUSHINT 1\nPUSHSTR \"raw:" + (dir / "orange.png") +
                         "\"\nLOADSPRITE_0_L_S\nPUSHINT 2\nPUSHSTR \"raw:" + (dir / "missing.png") +
                         R"("
LOADSPRITE_0_L_S
PUSHINT 3
PUSHINT 1
CLONESPRITE_0_L_L
PUSHINT 0
CREATESPRITE_L_L
STOREGINT made
PUSHINT 1
DELETESPRITE_0_L
PUSHINT 0
CREATESPRITE_L_L
POP
LOADGINT made
DELETESPRITE_0_L
END
)"));
    // The first Run stops at the load of sprite 2 from the missing file.
    EXPECT_ANY_THROW(run.Run());
    EXPECT_EQ(run.LastError(), "Could not find image: raw:" + (dir / "missing.png"));
    // With the file gone, the second Run stops at the clone of sprite 1 into 3, which loads the
    // file again.
    std::filesystem::remove(dir / "orange.png");
    EXPECT_ANY_THROW(run.Run());
    EXPECT_EQ(run.LastError(), "Could not find image: raw:" + (dir / "orange.png"));
    // The third Run reaches END; on the way, the program deletes sprite 1 and the sprite stored in
    // made.
    ASSERT_EQ(run.Run(), 3) << run.LastError();
    EXPECT_EQ(GETSPRITEEXISTS_L_L(2), 0);
    EXPECT_EQ(GETSPRITEEXISTS_L_L(3), 0);
    EXPECT_EQ(GETSPRITEEXISTS_L_L(1), 0);
    EXPECT_NE(run.Int("made"), 0);
    // Only sprites without images are left; the images the failed sprites made are gone.
    EXPECT_EQ(imagesInTheList(), imagesBefore);
    // The fixture's clean-up deletes the last sprite and then the default shaders, whose
    // destruction walks every live sprite.
}

// Writes a 20-byte block with a 2 x 1 header at offsets 0 and 4, and two pixels at offsets 12 and
// 16. It turns the block into an image and back. It then zeroes the width to get a refusal, and
// loads a 3 x 2 PNG from a file block.
TEST_F(SpritePrograms, ImageMemblocksBothWays) {
    TempDir dir;
    ASSERT_TRUE(RunTool({"convert", "-size", "3x2", "xc:#102030", dir / "block.png"}));
    ScriptRun run;
    ASSERT_TRUE(
        run.Load(".int block\n.int image\n.int back\n.int size\n.int refused = 9\n.int png\nPUSHSTR \"raw:" +
                 (dir / "block.png") + R"("
CREATEMEMBLOCKFROMFILE_L_S
STOREGINT png
PUSHINT 20
CREATEMEMBLOCK_L_L
STOREGINT block
LOADGINT block
PUSHINT 0
PUSHINT 2
SETMEMBLOCKINT_0_L_L_L
LOADGINT block
PUSHINT 4
PUSHINT 1
SETMEMBLOCKINT_0_L_L_L
LOADGINT block
PUSHINT 12
PUSHINT 0x04030201
SETMEMBLOCKINT_0_L_L_L
LOADGINT block
PUSHINT 16
PUSHINT 0x08070605
SETMEMBLOCKINT_0_L_L_L
LOADGINT block
CREATEIMAGEFROMMEMBLOCK_L_L
STOREGINT image
LOADGINT image
CREATEMEMBLOCKFROMIMAGE_L_L
STOREGINT back
LOADGINT back
GETMEMBLOCKSIZE_L_L
STOREGINT size
LOADGINT block
PUSHINT 0
PUSHINT 0
SETMEMBLOCKINT_0_L_L_L
LOADGINT block
CREATEIMAGEFROMMEMBLOCK_L_L
STOREGINT refused
LOADGINT png
CREATEIMAGEFROMPNGMEMBLOCK_L_L
STOREGINT png
END
)"));
    ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
    // 12 header bytes plus 2 pixels of 4 bytes each.
    EXPECT_EQ(run.Int("size"), 20);
    const cMemblock* back = FindMemblock(static_cast<std::uint32_t>(run.Int("back")));
    ASSERT_NE(back, nullptr);
    // Offset 8 reads 32 although the program never wrote it, so the block made from the image
    // carries its own value there. The pixel bytes 1 to 8 are the little-endian bytes of the two
    // ints.
    const std::uint8_t expected[20] = {2, 0, 0, 0, 1, 0, 0, 0, 32, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(std::memcmp(back->data, expected, 20), 0);
    // The refused creation returns 0, which replaces the 9 the global started with.
    EXPECT_EQ(run.Int("refused"), 0);
    EXPECT_EQ(run.Errors(),
              (std::vector<std::string>{
                  "Failed to create image from memblock, width and height must be greater than 0"}));
    const cImage* png = ImageTable().Find(static_cast<std::uint32_t>(run.Int("png")));
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->width, 3u);
    const auto* texture = static_cast<const RecordingRenderer::Image*>(png->texture);
    // The PNG's colour #102030 reaches the texture as red 0x10 at byte 0 and blue 0x30 at byte 2.
    EXPECT_EQ(texture->pixels[0], 0x10);
    EXPECT_EQ(texture->pixels[2], 0x30);
}

// However large the image, its block holds it whole: 10,000 x 2,500 pixels make a block of
// 100,000,012 bytes.
TEST_F(SpritePrograms, LargeImagesMakeWholeMemblocks) {
    // The recording renderer's largest image size is set to 16384, above the image's width of
    // 10,000.
    renderer_.maxImageSize = 16384;
    MakeImage(1, 10000, 2500, 0x01020304u);
    CREATEMEMBLOCKFROMIMAGE_0_L_L(5, 1);
    const cMemblock* block = FindMemblock(5);
    ASSERT_NE(block, nullptr) << CapturedReports::LastError();
    EXPECT_EQ(block->size, 100000012u);
    // The width, 10000 = 0x2710, starts the block with its low byte 0x10. The height, 2500 =
    // 0x09C4, starts at offset 4 with 0xC4.
    EXPECT_EQ(block->data[0], 0x10);
    EXPECT_EQ(block->data[4], 0xC4);
    // The last byte belongs to the last pixel of the fill 0x01020304.
    EXPECT_EQ(block->data[100000011], 4);
}

// The shader file declares qel_spritepos. A second shader load names a file that does not exist.
// Two sprites are drawn: the first alone by DRAWSPRITE_0_L and then by RENDER_0_0, the second,
// given the shader, only by RENDER_0_0.
TEST_F(SpritePrograms, DrawingCountsAndSpriteShaders) {
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir / "glow.ps", "uniform vec2 qel_spritepos;\nvoid main() {}\n"));
    ScriptRun run;
    ASSERT_TRUE(run.Load(
        ".int sprite\n.int shader\n.int missing\n.int pixels\n.int drawn\n.int calls\nPUSHSTR \"raw:" +
        (dir / "glow.ps") + R"("
LOADSPRITESHADER_L_S
STOREGINT shader
PUSHSTR "nowhere.ps"
LOADSPRITESHADER_L_S
STOREGINT missing
PUSHINT 0
CREATESPRITE_L_L
STOREGINT sprite
LOADGINT sprite
PUSHFLOAT 10.0
PUSHFLOAT 4.0
SETSPRITESIZE_0_L_F_F
PUSHINT 0
CREATESPRITE_L_L
LOADGINT shader
SETSPRITESHADER_0_L_L
LOADGINT sprite
PUSHINT 1
FIXSPRITETOSCREEN_0_L_L
LOADGINT sprite
DRAWSPRITE_0_L
RENDER_0_0
GETPIXELSDRAWN_L_0
STOREGINT pixels
GETMANAGEDSPRITEDRAWNCOUNT_L_0
STOREGINT drawn
GETMANAGEDSPRITEDRAWCALLS_L_0
STOREGINT calls
END
)"));
    // Empties the recorder first, so draws holds only this run's draw calls.
    renderer_.Reset();
    ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
    EXPECT_GT(run.Int("shader"), 0);
    // A file that cannot be read still answers its new ID, which names no shader.
    EXPECT_EQ(run.Int("missing"), run.Int("shader") + 1);
    EXPECT_EQ(run.Errors(),
              (std::vector<std::string>{"Could not find file nowhere.ps",
                                        "Failed to open pixel shader file \"nowhere.ps\" for reading"}));
    // 10 x 4 and 10 x 10 units on a device of one pixel a unit.
    EXPECT_EQ(run.Int("pixels"), 140);
    EXPECT_EQ(run.Int("drawn"), 1); // the shader reading the sprite uniforms draws on its own
    EXPECT_EQ(run.Int("calls"), 1);
    ASSERT_EQ(renderer_.draws.size(), 3u); // DRAWSPRITE, then the batch, then the shader's sprite
    // FIXSPRITETOSCREEN_0_L_L with 1 leaves the kSpriteFollowsView flag clear.
    EXPECT_FALSE(SpriteTable().Find(static_cast<std::uint32_t>(run.Int("sprite")))->flags &
                 kSpriteFollowsView);
    // Only the draw of the shader's sprite passes per-item constants.
    EXPECT_TRUE(renderer_.draws[2].itemConstants);
}

TEST_F(SpritePrograms, ShortImageBlocksAreRefused) {
    // A header that claims more pixels than the block holds is refused, not read past.
    auto* block = new cMemblock(5, 16);
    // The header asks for 100 x 100 pixels, 40,000 bytes after the 12-byte header, but the block
    // holds only 16 bytes.
    const std::int32_t header[3] = {100, 100, 32};
    std::memcpy(block->data, header, sizeof(header));
    GetMemblockTable().Insert(block, 5);
    // The refusal answers 0 and adds no image to the table.
    EXPECT_EQ(CREATEIMAGEFROMMEMBLOCK_L_L(5), 0);
    EXPECT_EQ(ImageTable().GetCount(), 0u);
    EXPECT_FALSE(CapturedReports::Errors().empty());
}

} // namespace
