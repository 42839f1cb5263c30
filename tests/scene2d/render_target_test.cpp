// Render to image and screen grabs: frame buffers, their flips and the commands on the real Mesa
// OpenGL driver (llvmpipe under Xvfb), what they draw on both back ends (llvmpipe and lavapipe),
// and the grab's arithmetic over the recording renderer with the members of both back ends.
#include "commands/command_handlers.h"
#include "core/display_mapping.h"
#include "core/frame_timing.h"
#include "engine/engine_startup.h"
#include "renderer/gl_test_support.h"
#include "renderer/opengl2/gl_functions.h"
#include "renderer/render_test_support.h"
#include "renderer/shader.h"
#include "scene2d/draw_batch.h"
#include "scene2d/frame_buffer.h"
#include "scene2d/image.h"
#include "scene2d/particle_emitter.h"
#include "scene2d/sprite_table.h"
#include "scene2d/text.h"
#include "scene2d/text_table.h"
#include "sprite_test_support.h"

using namespace QEL;

namespace {

int g_clears = 0;
std::vector<int> g_cameraFlips;

void InstallCountingHooks() {
    g_clears = 0;
    g_cameraFlips.clear();
    GetRenderTargetHooks().clearScreen = [] { ++g_clears; };
    GetDisplayHooks().setCameraRenderTargetFlip = [](int on) { g_cameraFlips.push_back(on); };
    InstallFrameBufferHooks();
}

void RemoveCountingHooks() {
    GetRenderTargetHooks() = RenderTargetHooks();
    GetDisplayHooks().setCameraRenderTargetFlip = nullptr;
    GetImageUserHooks().deleteFrameBuffersOf = nullptr;
}

class RenderTargets : public QELTest::GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        if (!renderer_) return;
        InstallEngineHooks();
        InitDefaultShaders();
        MapDisplayToWindow();
        DrawBatchStartUp();
        InstallCountingHooks();
    }
    void TearDown() override {
        if (renderer_) {
            DeleteAllFrameBuffers();
            DeleteAllImages();
            DrawBatchCleanUp();
            DestroyDefaultShaders();
        }
        RemoveCountingHooks();
        GetDisplayMapping() = DisplayMapping();
        GetFrameTiming().screenCleared = 0;
        GLTest::TearDown();
    }
    static int ListLength() {
        int n = 0;
        for (cFrameBuffer* b = cFrameBuffer::ListHead(); b; b = b->next) ++n;
        return n;
    }
    static float Invert() { return ShaderGlobals().invert.GetValues()[0]; }
    QELTest::CapturedReports reports_;
};

TEST_F(RenderTargets, FrameBuffersAreReusedAndFlipTheScene) {
    ASSERT_EQ(renderer_->flippedRenderTargets, 1);
    CREATERENDERIMAGE_0_L_L_L_L_L(1, 32, 16, 0, 0);
    CREATERENDERIMAGE_0_L_L_L_L_L(2, 32, 16, 1, 0);
    ASSERT_EQ(ImageTable().Find(2)->kind, kImageKindDepth);
    ShaderGlobals().invert.SetFloat(1.0f);
    SETRENDERTOIMAGE_0_L_L(1, 2);
    EXPECT_EQ(Invert(), -1.0f);
    EXPECT_TRUE(GetDisplayMapping().renderImageSet);
    EXPECT_EQ(GetDisplayMapping().renderImageWidth, 32);
    SETRENDERTOIMAGE_0_L_L(1, 2); // image to image: no second flip
    EXPECT_EQ(Invert(), -1.0f);
    EXPECT_EQ(ListLength(), 1);
    SETRENDERTOIMAGE_0_L_L(1, -1);
    SETRENDERTOIMAGE_0_L_L(1, 0);
    EXPECT_EQ(ListLength(), 3);
    SETRENDERTOSCREEN_0_0();
    EXPECT_EQ(Invert(), 1.0f);
    EXPECT_FALSE(GetDisplayMapping().renderImageSet);
    EXPECT_EQ(g_cameraFlips, (std::vector<int>{1, 0}));
    EXPECT_TRUE(reports_.Errors().empty());

    // Deleting the current target's image binds the screen again.
    SETRENDERTOIMAGE_0_L_L(1, 0);
    DELETEIMAGE_0_L(1);
    EXPECT_EQ(cFrameBuffer::Current(), nullptr);
    EXPECT_EQ(Invert(), 1.0f);
    EXPECT_EQ(ListLength(), 0); // every frame buffer drew into image 1
}

TEST_F(RenderTargets, RefusalsKeepTheTarget) {
    CREATERENDERIMAGE_0_L_L_L_L_L(1, 8, 8, 0, 0);
    CREATERENDERIMAGE_0_L_L_L_L_L(3, 16, 8, 1, 0);
    SETRENDERTOIMAGE_0_L_L(0, 0);
    SETRENDERTOIMAGE_0_L_L(0, -1);
    SETRENDERTOIMAGE_0_L_L(9, 0);
    SETRENDERTOIMAGE_0_L_L(1, 9);
    SETRENDERTOIMAGE_0_L_L(1, 3); // sizes differ
    EXPECT_EQ(cFrameBuffer::Current(), nullptr);
    EXPECT_EQ(cFrameBuffer::ListHead(), nullptr);
    EXPECT_EQ(reports_.Errors(),
              (std::vector<std::string>{
                  "Failed to set render to image, at least one image must be greater than 0",
                  "Failed to set render to image, at least one image must be greater than 0",
                  "Failed to render to color image 9 - image does not exist ",
                  "Failed to render to depth image 9 - image does not exist ",
                  "Failed to create frame buffer, color and depth images must be the same size"}));
}

// A colour image given as the depth image makes a frame buffer the driver calls incomplete. The
// renderer reports it; in the throwing error mode the report ends the command part-way, and the
// renderer's half of the frame buffer must not stay bound or be lost.
TEST_F(RenderTargets, AnIncompleteFrameBufferLeavesTheScreenBound) {
    CREATERENDERIMAGE_0_L_L_L_L_L(1, 8, 8, 0, 0);
    CREATERENDERIMAGE_0_L_L_L_L_L(2, 8, 8, 0, 0);
    for (const int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        SetErrorMode(mode);
        if (mode == 2) {
            EXPECT_ANY_THROW(SETRENDERTOIMAGE_0_L_L(1, 2));
        } else {
            SETRENDERTOIMAGE_0_L_L(1, 2);
        }
        SetErrorMode(1);
        EXPECT_EQ(cFrameBuffer::Current(), nullptr);
        EXPECT_EQ(cFrameBuffer::ListHead(), nullptr);
        GLint bound = -1;
        g_gl.GetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &bound);
        EXPECT_EQ(bound, 0);
        ASSERT_FALSE(reports_.Errors().empty());
    }
}

TEST_F(RenderTargets, ReturningToTheScreenClearsOnlyAfterTheFirstReturn) {
    CREATERENDERIMAGE_0_L_L_L_L_L(1, 8, 8, 0, 0);
    GetFrameTiming().screenCleared = 1; // as SWAP leaves it
    SETRENDERTOIMAGE_0_L_L(1, 0);
    SETRENDERTOSCREEN_0_0();
    EXPECT_EQ(g_clears, 0);
    SETRENDERTOIMAGE_0_L_L(1, 0);
    SETRENDERTOSCREEN_0_0();
    EXPECT_EQ(g_clears, 1);
}

TEST_F(RenderTargets, AFrameOfShapesIsOneDraw) {
    // The GL calls of a flush do not grow with the shapes queued.
    auto flushCalls = [](int shapes) {
        for (int i = 0; i < shapes; ++i) {
            DRAWLINE_0_F_F_F_F_L_L(0, float(i % 64), 63, float(i % 60), -1, -1);
            DRAWBOX_0_F_F_F_F_L_L_L_L_L(1, 1, 30, 30, -1, -1, -1, -1, i % 2);
            DRAWELLIPSE_0_F_F_F_F_L_L_L(32, 32, 10, 5, -1, -1, i % 2);
        }
        const std::uint64_t before = g_glCallCount;
        DrawBatchFlush();
        return g_glCallCount - before;
    };
    flushCalls(1); // the first flush makes the pipeline
    const std::uint64_t one = flushCalls(1);
    EXPECT_GT(one, 0u);
    EXPECT_EQ(flushCalls(500), one);
}

// What render targets draw, on both back ends.
class RenderTargetPixels : public QELTest::RenderTest {
protected:
    void SetUpScene() override {
        InstallEngineHooks();
        MapDisplayToWindow();
        DrawBatchStartUp();
        InstallCountingHooks();
    }
    void TearDownScene() override {
        DeleteAllFrameBuffers();
        DeleteAllImages();
        DrawBatchCleanUp();
        RemoveCountingHooks();
        GetDisplayMapping() = DisplayMapping();
        GetFrameTiming().screenCleared = 0;
    }
};

TEST_F(RenderTargetPixels, LinesGoToTheTargetOfTheirTimeAndGrabsReadTheWindowTopDown) {
    ForEachBackend([&] {
        CREATERENDERIMAGE_0_L_L_L_L_L(1, 64, 64, 0, 0);
        renderer_->ClearRenderTarget(0, 0, 0, 1);
        // Green top half on the screen, queued before the switch.
        DRAWBOX_0_F_F_F_F_L_L_L_L_L(0, 0, 63, 31, -16711936, -16711936, -16711936, -16711936, 1);
        SETRENDERTOIMAGE_0_L_L(1, 0);
        renderer_->ClearRenderTarget(0, 0, 0, 1);
        // Red top half in the image.
        DRAWBOX_0_F_F_F_F_L_L_L_L_L(0, 0, 63, 31, -16776961, -16776961, -16776961, -16776961, 1);
        SETRENDERTOSCREEN_0_0();

        std::uint8_t* raw = nullptr;
        ASSERT_GT(ImageTable().Find(1)->GetRawData(&raw), 0);
        std::unique_ptr<std::uint8_t[]> image(raw);
        auto at = [](const std::uint8_t* p, int x, int y) { return p + (y * 64 + x) * 4; };
        EXPECT_EQ(at(image.get(), 10, 5)[0], 255); // image rows are stored top row first
        EXPECT_EQ(at(image.get(), 10, 50)[0], 0);

        const int grabbed = GETIMAGE_L_F_F_F_F(0, 0, 64, 64);
        const cImage* grab = ImageTable().Find(static_cast<std::uint32_t>(grabbed));
        ASSERT_NE(grab, nullptr);
        EXPECT_STREQ(grab->name.GetText(), "GetImage");
        ASSERT_EQ(grab->width, 64u);
        std::uint8_t* screen = nullptr;
        ASSERT_GT(grab->GetRawData(&screen), 0);
        std::unique_ptr<std::uint8_t[]> window(screen);
        EXPECT_EQ(at(window.get(), 10, 5)[1], 255);
        EXPECT_EQ(at(window.get(), 10, 50)[1], 0);
        EXPECT_EQ(at(window.get(), 10, 5)[0], 0); // the image's red never reached the window
        Screen();
    });
}

// A sprite, a text or particles whose texture the renderer refuses (an image never drawn into,
// or the one being drawn into) are not drawn: under Vulkan such a draw would run with another
// draw's texture bindings or none, which the validation layer reports.
TEST_F(RenderTargetPixels, ItemsWhoseImageIsRefusedAreNotDrawn) {
    InstallTextHooks();
    InstallParticleHooks();
    ForEachBackend([&] {
        CREATERENDERIMAGE_0_L_L_L_L_L(1, 64, 64, 0, 0);
        CREATERENDERIMAGE_0_L_L_L_L_L(2, 64, 64, 0, 0); // never drawn into
        CREATESPRITE_0_L_L(1, 0);                       // batched
        CREATESPRITE_0_L_L(2, 0);                       // drawn alone
        SETSPRITESCISSOR_0_L_F_F_F_F(2, 0, 0, 64, 64);
        CREATETEXT_0_L_S(1, "AB");
        SETTEXTSIZE_0_L_F(1, 20);
        CREATEPARTICLES_0_L_F_F(1, 32, 32);
        SETPARTICLESSIZE_0_L_F(1, 4);
        SETPARTICLESFREQUENCY_0_L_F(1, 100);
        UPDATEPARTICLES_0_L_F(1, 0.2f);
        auto showImage = [](int image) {
            SETSPRITEIMAGE_0_L_L(1, image);
            SETSPRITEIMAGE_0_L_L(2, image);
            SETTEXTFONTIMAGE_0_L_L(1, image);
            SETPARTICLESIMAGE_0_L_L(1, image);
        };
        for (int image : {2, 1}) {
            SCOPED_TRACE(image);
            QELTest::CapturedReports::Errors().clear();
            showImage(image);
            if (image == 1) SETRENDERTOIMAGE_0_L_L(1, 0);
            renderer_->ClearRenderTarget(0, 0, 0, 1);
            SpriteManager().DrawAll(0, 0);
            SETRENDERTOSCREEN_0_0();
            renderer_->Swap();
            if (backend_ == QELTest::RenderBackend::OpenGL2) {
                EXPECT_EQ(QELTest::CapturedReports::Errors(), std::vector<std::string>());
                continue;
            }
            const std::string refusal =
                image == 1 ? "Image 1 cannot be used as a texture whilst it is currently being used with "
                             "SetRenderToImage"
                           : "Failed to use image 2 as a texture, it is not ready for reading";
            // The two sprites, the text and the particles.
            EXPECT_EQ(QELTest::CapturedReports::Errors(), std::vector<std::string>(4, refusal));
        }
        DeleteAllSprites();
        DeleteAllTexts();
        DeleteAllParticleEmitters();
        SpriteManager().Clear();
        DeleteSpriteVertexObject();
        cText::ReleaseBuiltinImages();
    });
}

// ---- grabs over the recording renderer ----------------------------------------------------------

class GrabRenderer : public QELTest::RecordingRenderer {
public:
    void GetScreenPixels(std::uint8_t** out, int x, int y, int width, int height) override {
        asked = {x, y, width, height};
        *out = nullptr;
        if (width <= 0 || height <= 0) return;
        *out = new std::uint8_t[std::size_t(width) * height * 4];
        for (int i = 0; i < width * height; ++i) {
            (*out)[i * 4] = 64;
            (*out)[i * 4 + 1] = 200;
            (*out)[i * 4 + 2] = 0;
            (*out)[i * 4 + 3] = 128;
        }
    }
    std::array<int, 4> asked{-1, -1, -1, -1};
};

class Grabs : public QELTest::SpriteTest {};

TEST_F(Grabs, RectangleOrderClampAndUnblending) {
    GrabRenderer grabber;
    SetActiveRenderer(&grabber);
    struct Case {
        bool topLeft;
        float x, y, w, h;
        std::array<int, 4> expected;
    };
    // 100 x 100 window, one unit a pixel; OpenGL counts rows from the bottom.
    for (const Case& c :
         {Case{false, 10, 20, 30, 40, {10, 40, 30, 40}}, Case{false, 40, 20, -30, 40, {10, 40, 30, 40}},
          Case{true, 10, 20, 30, 40, {10, 20, 30, 40}}, Case{true, 90, 0, 50, 10, {90, 0, 10, 10}}}) {
        GetDisplayMapping().topLeftOrigin = c.topLeft;
        grabber.topLeftOrigin = c.topLeft ? 1 : 0;
        const int id = GETIMAGE_L_F_F_F_F(c.x, c.y, c.w, c.h);
        EXPECT_EQ(grabber.asked, c.expected);
        ASSERT_NE(ImageTable().Find(static_cast<std::uint32_t>(id)), nullptr);
    }
    // Clear colour black: red 64 at alpha 128 was 64 / (128 / 255) = 128 before blending.
    const cImage* last = ImageTable().Find(100004);
    std::uint8_t* raw = nullptr;
    ASSERT_GT(last->GetRawData(&raw), 0);
    EXPECT_EQ(raw[0], 128);
    EXPECT_EQ(raw[1], 255); // capped at 1
    EXPECT_EQ(raw[3], 128);
    delete[] raw;
    // Nothing on screen to grab: the image is made and stays empty; no zero-sized read.
    grabber.asked = {-1, -1, -1, -1};
    const int empty = GETIMAGE_L_F_F_F_F(200, 0, 10, 10);
    EXPECT_EQ(grabber.asked[0], -1);
    EXPECT_NE(ImageTable().Find(static_cast<std::uint32_t>(empty)), nullptr);
    GETIMAGE_0_L_F_F_F_F(empty, 0, 0, 1, 1);
    EXPECT_EQ(reports_.LastError(), "Failed to get image into image id " + std::to_string(empty) +
                                        " - image already added with GetImage");
    DeleteAllImages();
    SetActiveRenderer(&renderer_);
}

// Rectangles far past the window (corners at ±1e30) grab the whole window; their pixel edges once
// overflowed.
TEST_F(Grabs, HugeRectanglesGrabTheWholeWindow) {
    GrabRenderer grabber;
    SetActiveRenderer(&grabber);
    for (const std::array<float, 4>& r : {std::array<float, 4>{0.5f, 0.5f, -1e30f, 100.0f},
                                          std::array<float, 4>{-1e30f, -1e30f, 3e30f, 3e30f}}) {
        grabber.asked = {-1, -1, -1, -1};
        GETIMAGE_L_F_F_F_F(r[0], r[1], r[2], r[3]);
        EXPECT_EQ(grabber.asked, (std::array<int, 4>{0, 0, 100, 100}));
    }
    DeleteAllImages();
    SetActiveRenderer(&renderer_);
}

TEST_F(Grabs, FlipsFollowTheRendererMembers) {
    struct Case {
        int flipped, topLeft;
        float onImage, onScreen;
        std::vector<int> cameraFlips;
    };
    // OpenGL 2 stores images upside down; a back end with a top-left origin that did so too would
    // invert the other way; one that does not flip changes nothing.
    for (const Case& c :
         {Case{1, 0, -1.0f, 1.0f, {1, 0}}, Case{1, 1, 1.0f, -1.0f, {1, 0}}, Case{0, 1, 5.0f, 5.0f, {}}}) {
        SCOPED_TRACE(testing::Message() << c.flipped << " " << c.topLeft);
        renderer_.flippedRenderTargets = c.flipped;
        renderer_.topLeftOrigin = c.topLeft;
        InstallCountingHooks();
        ShaderGlobals().invert.SetFloat(5.0f);
        CREATERENDERIMAGE_0_L_L_L_L_L(1, 8, 8, 0, 0);
        SETRENDERTOIMAGE_0_L_L(1, 0);
        EXPECT_EQ(ShaderGlobals().invert.GetValues()[0], c.onImage);
        EXPECT_EQ(GetDisplayMapping().renderImageWidth, 8);
        SETRENDERTOSCREEN_0_0();
        EXPECT_EQ(ShaderGlobals().invert.GetValues()[0], c.onScreen);
        EXPECT_EQ(g_cameraFlips, c.cameraFlips);
        DeleteAllImages();
        EXPECT_EQ(cFrameBuffer::ListHead(), nullptr);
        RemoveCountingHooks();
    }
}

} // namespace
