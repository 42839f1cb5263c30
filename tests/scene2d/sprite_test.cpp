// The sprite object: its defaults, placement, quad (corners, colours and UVs), transparency,
// images and their users, and animation frames, over the recording renderer.
#include "sprite_test_support.h"
#include "support/address_space.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

using namespace QEL;
using namespace QELTest;

namespace {

struct Quad {
    SpriteVertex v[4];
};

Quad QuadOf(cSprite& sprite) {
    Quad quad{};
    sprite.FillQuadVertices(quad.v);
    return quad;
}

using Sprite = SpriteTest;

TEST_F(Sprite, NewSpriteDefaults) {
    cSprite sprite;
    // The common defaults, plus what the constructor's sizing and placing set.
    EXPECT_EQ(sprite.flags, 0x22163u | kSpriteWidthAuto | kSpriteHeightAuto | kSpritePlacedByCorner);
    EXPECT_EQ(sprite.renderState.flags, 0x21400u);
    EXPECT_EQ(sprite.depth, 10);
    EXPECT_FLOAT_EQ(sprite.depthValue, 0.001f);
    EXPECT_EQ(sprite.shader, Shaders().color);
    // Without an image: 10 wide, square at stretch 1, offset at the centre, corner at (0, 0).
    EXPECT_FLOAT_EQ(sprite.width, 10.0f);
    EXPECT_FLOAT_EQ(sprite.height, 10.0f);
    EXPECT_FLOAT_EQ(sprite.GetX(), 0.0f);
    EXPECT_FLOAT_EQ(sprite.offsetX, 5.0f);
    cSprite second;
    EXPECT_EQ(second.creationSerial, sprite.creationSerial + 1);
}

TEST_F(Sprite, ScreenFixedCornersInVertexOrder) {
    cSprite sprite;
    sprite.flags &= ~kSpriteFollowsView;
    sprite.SetPositionByOffset(50.0f, 50.0f);
    Quad quad = QuadOf(sprite);
    const float expected[4][2] = {{45, 45}, {45, 55}, {55, 45}, {55, 55}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(quad.v[i].x, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(quad.v[i].y, expected[i][1]) << i;
        EXPECT_FLOAT_EQ(quad.v[i].z, 0.001f);
    }
}

TEST_F(Sprite, DisplayStretchTwoAtNinetyDegrees) {
    // A display twice as wide as the virtual shape: a unit of height is worth two of width.
    GetDisplayMapping().displayAspect = 2.0f;
    RecalculateDisplay();
    ASSERT_FLOAT_EQ(SpriteDisplayStretch(), 2.0f);
    cSprite sprite;
    sprite.SetSize(10.0f, 4.0f, false);
    sprite.SetPositionByOffset(50.0f, 50.0f);
    sprite.SetAngle(90.0f);
    Quad quad = QuadOf(sprite);
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (const SpriteVertex& v : quad.v) {
        minX = std::min(minX, v.x);
        maxX = std::max(maxX, v.x);
        minY = std::min(minY, v.y);
        maxY = std::max(maxY, v.y);
    }
    EXPECT_NEAR(maxY - minY, 20.0f, 1e-4f); // width 10 becomes a vertical 2 x 10
    EXPECT_NEAR(maxX - minX, 2.0f, 1e-4f);  // height 4 becomes a horizontal 4 / 2
}

TEST_F(Sprite, SnapRoundsToDevicePixels) {
    // 0.5 units a pixel: 50 virtual units on a 100-pixel device.
    SetVirtualResolution(50, 50);
    ASSERT_FLOAT_EQ(VirtualUnitsPerPixelX(), 0.5f);
    cSprite sprite;
    sprite.flags = (sprite.flags | kSpriteSnap) & ~kSpriteFollowsView;
    sprite.SetSize(4.0f, 4.0f, false);
    sprite.SetPosition(10.26f, 10.26f);
    Quad quad = QuadOf(sprite);
    EXPECT_FLOAT_EQ(quad.v[0].x, 10.5f);
    EXPECT_FLOAT_EQ(quad.v[0].y, 10.5f);
}

TEST_F(Sprite, UVScaleOffsetBorderAndFlip) {
    cImage* image = MakeImage(1, 64, 64);
    cSprite sprite(image);
    sprite.uvScaleU = 2.0f;
    sprite.SetUVScale(2.0f, 2.0f);
    Quad quad = QuadOf(sprite);
    EXPECT_FLOAT_EQ(quad.v[0].u, 0.0f);
    EXPECT_FLOAT_EQ(quad.v[3].u, 0.5f); // the top-left quarter
    EXPECT_FLOAT_EQ(quad.v[3].v, 0.5f);
    sprite.uvOffsetU = 0.5f;
    quad = QuadOf(sprite);
    EXPECT_FLOAT_EQ(quad.v[0].u, 0.5f); // then the top-right quarter
    EXPECT_FLOAT_EQ(quad.v[3].u, 1.0f);

    sprite.SetUVScale(1.0f, 1.0f);
    sprite.uvOffsetU = 0.0f;
    sprite.uvBorder = 0.5f;
    quad = QuadOf(sprite);
    EXPECT_FLOAT_EQ(quad.v[0].u, 1.0f / 128.0f);
    EXPECT_FLOAT_EQ(quad.v[2].u, 1.0f - 1.0f / 128.0f);

    // Flipping swaps the u of the left and right corners, not their positions.
    sprite.uvBorder = 0.0f;
    const float leftX = quad.v[0].x;
    sprite.SetFlip(true, false);
    quad = QuadOf(sprite);
    EXPECT_FLOAT_EQ(quad.v[0].u, 1.0f);
    EXPECT_FLOAT_EQ(quad.v[2].u, 0.0f);
    EXPECT_FLOAT_EQ(quad.v[0].x, leftX);
}

TEST_F(Sprite, PlacementKeepsTheCornerOrTheOffsetPoint) {
    cImage* image = MakeImage(1, 200, 100);
    cSprite sprite(image);
    EXPECT_FLOAT_EQ(sprite.width, 200.0f);
    EXPECT_FLOAT_EQ(sprite.height, 100.0f);
    sprite.SetPosition(10.0f, 20.0f);
    sprite.SetOffset(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(sprite.GetX(), 10.0f); // placed by corner: the corner stays
    sprite.SetSize(-1.0f, 50.0f);
    EXPECT_FLOAT_EQ(sprite.width, 100.0f);
    EXPECT_EQ(sprite.flags & (kSpriteWidthAuto | kSpriteHeightAuto), kSpriteWidthAuto);
    sprite.SetScale(2.0f, 2.0f);
    sprite.SetScale(2.0f, 2.0f);
    EXPECT_FLOAT_EQ(sprite.width, 200.0f); // twice the unscaled size, not four times
    EXPECT_FLOAT_EQ(sprite.GetX(), 10.0f);
    sprite.SetPositionByOffset(60.0f, 60.0f);
    sprite.SetScale(1.0f, 1.0f);
    EXPECT_FLOAT_EQ(sprite.x, 60.0f); // by the offset point: the offset point stays
    sprite.SetAngle(-90.0f);
    EXPECT_NEAR(sprite.angle, 3.0f * 3.14159265f / 2.0f, 1e-5f);
    sprite.SetScissor(50.0f, 60.0f, 10.0f, 20.0f);
    EXPECT_EQ(sprite.scissorX1, 10.0f);
    EXPECT_EQ(sprite.scissorY2, 60.0f);
    sprite.SetPixelScissor(1, 2, 3, 4);
    sprite.SetScissor(0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_TRUE(sprite.renderState.flags & kRenderOwnScissor); // the pixel scissor stays in force
}

TEST_F(Sprite, AutomaticTransparencyFollowsAlphaAndImages) {
    cSprite sprite;
    sprite.SetAlpha(254);
    EXPECT_EQ(sprite.transparencyMode, 1);
    EXPECT_EQ(sprite.renderState.flags & 0x1FF, 0x132u); // blend, source alpha, one minus source alpha
    EXPECT_FALSE(sprite.renderState.flags & kRenderDepthWrite);
    sprite.SetAlpha(255);
    EXPECT_EQ(sprite.transparencyMode, 0);
    EXPECT_EQ(sprite.renderState.flags & 0x1FF, 0x32u); // factors stay, blending off
    EXPECT_TRUE(sprite.renderState.flags & kRenderDepthWrite);

    // A frame image with transparent pixels makes a sprite without a main image blend.
    cImage* glass = MakeImage(1, 8, 8, 0xFFFFFF80u);
    cSprite framed;
    framed.AddAnimationFrame(glass);
    EXPECT_EQ(framed.transparencyMode, 1);

    // Chosen by the script: automatic transparency is off for good.
    sprite.SetTransparency(0);
    sprite.SetAlpha(10);
    EXPECT_EQ(sprite.transparencyMode, 0);
    sprite.SetBlendModes(6, 7);
    EXPECT_EQ(sprite.renderState.flags & 0xFF, 0x32u); // stored only
    sprite.SetTransparency(3);
    EXPECT_EQ(sprite.renderState.flags & 0xFF, 0x76u);
    sprite.SetTransparency(257); // the low byte: mode 1
    EXPECT_EQ(sprite.transparencyMode, 1);
}

TEST_F(Sprite, ColourIsNotClamped) {
    cSprite sprite;
    sprite.SetRed(300);
    EXPECT_EQ(static_cast<int>(std::nearbyint(sprite.red * 255.0f)), 300);
    sprite.flags &= ~kSpriteColorDirty;
    sprite.SetGreen(0);
    EXPECT_TRUE(sprite.flags & kSpriteColorDirty);
}

TEST_F(Sprite, ImagesAndTheirUsers) {
    cImage* atlas = MakeImage(1, 64, 64);
    auto* sub = new cImage();
    sub->id = 2;
    ImageTable().Insert(sub, 2);
    sub->SetSubImageRect(atlas, 0, 0, 32, 32);
    cImage* extra = MakeImage(3, 4, 4);

    cSprite sprite(atlas);
    EXPECT_EQ(sprite.shader, Shaders().texColor);
    EXPECT_EQ(sprite.imageId, 1u);
    sprite.SetImage(sub);
    EXPECT_FLOAT_EQ(sprite.uvBorder, 0.5f); // a sub-image of an atlas is inset half a texel
    sprite.SetImage(atlas);
    EXPECT_FLOAT_EQ(sprite.uvBorder, 0.0f);
    sprite.SetAdditionalImage(extra, 1);
    EXPECT_TRUE(sprite.HasAdditionalImages());
    EXPECT_EQ(atlas->spriteUsers->Find(sprite.creationSerial), &sprite);
    EXPECT_EQ(extra->spriteUsers->Find(sprite.creationSerial), &sprite);

    // A deleted image leaves the sprite, as main image and as a stage.
    DeleteImageById(3);
    EXPECT_EQ(sprite.GetStage(1), nullptr);
    EXPECT_FALSE(sprite.HasAdditionalImages());
    DeleteImageById(1);
    EXPECT_EQ(sprite.GetImage(), nullptr);
    EXPECT_EQ(sprite.shader, Shaders().color);
    EXPECT_EQ(sprite.imageId, 0u);
}

// Tracking turned off takes the sprite out of every image's users, and turned on again puts it
// in those of the images it shows: not its first image once a frame has replaced it.
TEST_F(Sprite, ManagedImagesFollowWhatTheSpriteShows) {
    cImage* first = MakeImage(1, 4, 4);
    cImage* frame = MakeImage(2, 8, 8);
    auto* sprite = new cSprite(first);
    const std::uint32_t serial = sprite->creationSerial;
    const auto lists = [serial](const cImage* image) {
        return image->spriteUsers && image->spriteUsers->Find(serial) != nullptr;
    };
    sprite->AddAnimationFrame(frame);
    sprite->SetFrame(1);
    ASSERT_EQ(sprite->GetImage(), frame);
    EXPECT_FALSE(lists(first));
    EXPECT_TRUE(lists(frame));
    sprite->SetManageImages(false);
    EXPECT_FALSE(lists(first));
    EXPECT_FALSE(lists(frame));
    sprite->SetManageImages(true);
    EXPECT_FALSE(lists(first));
    EXPECT_TRUE(lists(frame));
    delete sprite;
    for (const cImage* image = GetImageListHead(); image; image = image->listNext) EXPECT_FALSE(lists(image));
}

TEST_F(Sprite, ShaderChoice) {
    cImage* image = MakeImage(1, 4, 4);
    cSprite sprite(image);
    cShader* custom = renderer_.LoadShader("", "uniform vec2 qel_spritepos;", "", "custom");
    sprite.SetShader(custom);
    EXPECT_TRUE(sprite.flags & kSpriteShaderSet);
    EXPECT_NE(sprite.positionConstant, nullptr);
    sprite.SetImage(nullptr);
    EXPECT_EQ(sprite.shader, custom); // image changes keep the user's shader
    delete custom;                    // a destroyed shader falls back to the default
    EXPECT_EQ(sprite.shader, Shaders().color);
    EXPECT_EQ(sprite.positionConstant, nullptr);
    EXPECT_FALSE(sprite.flags & kSpriteShaderSet);
}

TEST_F(Sprite, EveryLiveSpriteLosesADestroyedShader) {
    // Sprites leave the live list in any order (first made, last made, between) and clones join it.
    cShader* custom = renderer_.LoadShader("", "", "", "custom");
    std::vector<std::unique_ptr<cSprite>> sprites;
    for (int i = 0; i < 6; ++i) sprites.push_back(std::make_unique<cSprite>());
    sprites.push_back(std::make_unique<cSprite>(*sprites[2]));
    for (auto& sprite : sprites) sprite->SetShader(custom);
    for (int gone : {6, 0, 3}) sprites[static_cast<std::size_t>(gone)].reset();
    delete custom;
    for (auto& sprite : sprites) {
        if (sprite) {
            EXPECT_EQ(sprite->shader, Shaders().color);
        }
    }
}

TEST_F(Sprite, CloneCopiesAndRegistersItsOwn) {
    cImage* image = MakeImage(1, 16, 16);
    cSprite source(image);
    source.SetColor(10, 20, 30, 40);
    source.SetDepth(7);
    cSprite copy(source);
    EXPECT_NE(copy.creationSerial, source.creationSerial);
    EXPECT_EQ(copy.image, image);
    EXPECT_EQ(copy.depth, 7);
    EXPECT_TRUE(copy.flags & kSpriteColorDirty);
    EXPECT_EQ(image->spriteUsers->GetCount(), 2u);
}

TEST_F(Sprite, ImmediateDrawTakesTheScissorInTargetPixels) {
    cSprite sprite;
    sprite.SetPosition(10.0f, 20.0f);
    sprite.SetScissor(30.0f, 40.0f, 10.0f, 20.0f);
    sprite.Draw();
    ASSERT_EQ(renderer_.draws.size(), 1u);
    const RecordingRenderer::Draw& draw = renderer_.draws[0];
    EXPECT_EQ(draw.primitive, kPrimitiveTriangleStrip);
    EXPECT_EQ(draw.count, -1);
    EXPECT_TRUE(draw.state.flags & kRenderOwnScissor);
    // Rows count from the bottom on this target: the rectangle's lower edge gives the row.
    EXPECT_EQ(draw.state.scissorX, 10);
    EXPECT_EQ(draw.state.scissorY, 60);
    EXPECT_EQ(draw.state.scissorWidth, 20);
    EXPECT_EQ(draw.state.scissorHeight, 20);
    // A sprite that follows the view has its rectangle moved with it.
    GetDisplayMapping().viewOffsetX = 5.0f;
    int x = 0, y = 0, w = 0, h = 0;
    sprite.GetScissorPixels(&x, &y, &w, &h);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(w, 20);
    // A rectangle far past the target clips to the whole target (its edges saturate instead of
    // overflowing).
    GetDisplayMapping().viewOffsetX = 0.0f;
    sprite.SetScissor(-1e30f, -1e30f, 1e30f, 1e30f);
    sprite.Draw();
    ASSERT_EQ(renderer_.draws.size(), 2u);
    EXPECT_EQ(renderer_.draws[1].state.scissorX, 0);
    EXPECT_EQ(renderer_.draws[1].state.scissorY, 0);
    EXPECT_EQ(renderer_.draws[1].state.scissorWidth, 65535);
    EXPECT_EQ(renderer_.draws[1].state.scissorHeight, 65535);
    renderer_.draws.pop_back();
    // Invisible or off-screen sprites draw nothing.
    sprite.flags &= ~kSpriteVisible;
    sprite.Draw();
    sprite.flags |= kSpriteVisible;
    sprite.SetPosition(500.0f, 500.0f);
    sprite.Draw();
    EXPECT_EQ(renderer_.draws.size(), 1u);
}

// ---- animation frames ----

TEST_F(Sprite, SheetCutIntoFramesRowByRow) {
    cImage* sheet = MakeImage(1, 256, 256);
    sheet->name.Assign("sheet.png");
    cSprite sprite(sheet);
    sprite.SetAnimation(64, 64, 16);
    EXPECT_TRUE(reports_.Errors().empty());
    ASSERT_EQ(sprite.frameCount, 16);
    EXPECT_FLOAT_EQ(sprite.frames[1].uL, 0.25f);
    EXPECT_FLOAT_EQ(sprite.frames[4].vT, 0.25f);
    EXPECT_FLOAT_EQ(sprite.width, 64.0f); // follows the frame size

    sprite.SetAnimation(64, 64, 20);
    EXPECT_EQ(sprite.frameCount, 16);
    EXPECT_EQ(sprite.frameCapacity, 16); // room for the cells of the grid, not for the count asked
    EXPECT_EQ(reports_.LastError(), "Image is not big enough to have that many animation frames sheet.png");
    cSprite clone(sprite);
    EXPECT_EQ(clone.frameCapacity, 16);
    sprite.AppendAnimationFrames(sheet, 128, 128, 2000000000);
    EXPECT_EQ(sprite.frameCount, 20);
    EXPECT_EQ(sprite.frameCapacity, 20);
    for (int count : {0, -3}) {
        sprite.SetAnimation(64, 64, count);
        EXPECT_EQ(sprite.frameCount, 0);
    }
    sprite.SetAnimation(300, 64, 1);
    EXPECT_EQ(sprite.frameCount, 0);

    // An image with a size but no texture has nothing to cut: no frame, and the shown frame and
    // the playing range stay the first.
    cImage* bare = new cImage();
    bare->id = 2;
    ImageTable().Insert(bare, 2);
    bare->width = bare->height = 64;
    bare->name.Assign("bare.png");
    cSprite unloaded(bare);
    unloaded.SetAnimation(16, 16, 4);
    EXPECT_EQ(reports_.LastError(), "Image is not big enough to have that many animation frames bare.png");
    EXPECT_EQ(unloaded.frameCount, 0);
    EXPECT_EQ(unloaded.frames, nullptr);
    EXPECT_EQ(unloaded.currentFrame, 0);
    EXPECT_EQ(unloaded.firstFrame, 0);
    EXPECT_EQ(unloaded.lastFrame, 0);
    unloaded.UpdateAnimation(1.0f);
    unloaded.Draw();
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
using SpriteDeathTest = SpriteTest;

TEST_F(SpriteDeathTest, AHugeFrameCountAllocatesOnlyWhatFits) {
    // In a child process with 256 MB of address space to spare: two billion frames would not fit.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            LimitAddressSpace(256 << 20);
            cImage* pixel = MakeImage(1, 1, 1);
            pixel->name.Assign("pixel.png");
            cSprite sprite(pixel);
            sprite.SetAnimation(1, 1, 2000000000);
            std::fprintf(stderr, "%d frame, %s\n", sprite.frameCount, reports_.LastError().c_str());
            std::exit(sprite.frameCapacity == 1 ? 0 : 1);
        },
        testing::ExitedWithCode(0),
        "1 frame, Image is not big enough to have that many animation frames pixel.png");
}
#endif

TEST_F(Sprite, PlayingStepsForwardsBackwardsAndStops) {
    cImage* sheet = MakeImage(1, 64, 64);
    cSprite sprite(sheet);
    sprite.SetAnimation(16, 16, 16);
    sprite.PlayAnimation(10.0f, false, 1, 16);
    sprite.UpdateAnimation(0.35f);
    EXPECT_EQ(sprite.currentFrame, 3); // 0.35 s at 10 fps: three frames on

    sprite.PlayAnimation(10.0f, true, 5, 2); // backwards: 5, 4, 3, 2, then 5 again
    std::vector<int> shown;
    for (int i = 0; i < 5; ++i) {
        shown.push_back(sprite.currentFrame + 1);
        sprite.UpdateAnimation(0.1001f);
    }
    EXPECT_EQ(shown, (std::vector<int>{5, 4, 3, 2, 5}));

    sprite.PlayAnimation(10.0f, false, 5, 2);
    sprite.UpdateAnimation(100.0f); // a long pause stops exactly on the last frame
    EXPECT_EQ(sprite.currentFrame + 1, 2);
    EXPECT_FALSE(sprite.flags & kSpritePlaying);

    // A huge gap at a high rate is one division, not a loop over every step.
    sprite.PlayAnimation(1.0e6f, true, 1, 16);
    sprite.UpdateAnimation(1.0e6f);
    EXPECT_TRUE(sprite.flags & kSpritePlaying);
    EXPECT_GE(sprite.currentFrame, 0);
    EXPECT_LT(sprite.currentFrame, 16);

    sprite.SetFrame(0);
    EXPECT_EQ(sprite.currentFrame, 0);
    EXPECT_EQ(reports_.LastError(), "Invalid frame number 0 for sprite (0), should be in the range 1 to 16.");
}

TEST_F(Sprite, FramesOfOtherImagesSwitchImageAndKeepTheScale) {
    cImage* small = MakeImage(1, 10, 10);
    cImage* large = MakeImage(2, 20, 40);
    cSprite sprite;
    sprite.AddAnimationFrame(small);
    sprite.AddAnimationFrame(large);
    EXPECT_EQ(sprite.GetImage(), small);
    sprite.SetScale(2.0f, 2.0f);
    sprite.SetFrame(2);
    EXPECT_EQ(sprite.GetImage(), large);
    EXPECT_FLOAT_EQ(sprite.width, 40.0f);
    EXPECT_FLOAT_EQ(sprite.height, 80.0f);
    EXPECT_FLOAT_EQ(sprite.GetScaleX(), 2.0f);
    // Deleting a frame's image empties that frame.
    DeleteImageById(2);
    EXPECT_EQ(sprite.frames[1].image, nullptr);
    EXPECT_EQ(sprite.GetImage(), nullptr);
}

TEST_F(Sprite, HitTestsAndConversions) {
    cImage* image = MakeImage(1, 100, 50);
    cSprite sprite(image);
    sprite.SetSize(20.0f, 10.0f);
    sprite.SetPosition(10.0f, 10.0f);
    EXPECT_TRUE(sprite.GetHitTest(10.0f, 10.0f)); // an edge point hits
    EXPECT_TRUE(sprite.GetHitTest(30.0f, 20.0f));
    EXPECT_FALSE(sprite.GetHitTest(30.1f, 20.0f));
    sprite.SetScissor(10.0f, 10.0f, 15.0f, 15.0f);
    EXPECT_FALSE(sprite.GetHitTest(20.0f, 12.0f));
    EXPECT_EQ(sprite.GetPixelFromX(10.0f), 50);
    EXPECT_FLOAT_EQ(sprite.GetXFromPixel(50), 10.0f);
    // Positions past the integers saturate to their ends; NaN is pixel 0.
    EXPECT_EQ(sprite.GetPixelFromX(1e30f), INT_MAX);
    EXPECT_EQ(sprite.GetPixelFromY(-std::numeric_limits<float>::infinity()), INT_MIN);
    EXPECT_EQ(sprite.GetPixelFromY(std::numeric_limits<float>::quiet_NaN()), 0);
    // A bounding circle that touches the screen edge is on screen.
    sprite.SetScissor(0, 0, 0, 0);
    sprite.SetOffset(0.0f, 0.0f);
    sprite.SetSize(10.0f, 0.00001f);
    sprite.SetPositionByOffset(-10.0f, 50.0f);
    EXPECT_TRUE(sprite.IsOnScreen());
    sprite.SetPositionByOffset(-10.01f, 50.0f);
    EXPECT_FALSE(sprite.IsOnScreen());
}

} // namespace
