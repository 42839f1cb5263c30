// The OpenGL 2 back end's start, frame and read-back on the real driver.
#include "commands/command_handlers.h"
#include "renderer/gl_test_support.h"
#include "support/display_lock.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>

using namespace QEL;
using namespace QELTest;

namespace {

class GLFrame : public GLTest {};

// The screen check reads what the X server shows, so it runs with no other test's window on the
// display (CTest runs it alone; the display lock keeps it apart from other screen readers run
// outside CTest), in a corner where other windows rarely are.
class GLFrameOnScreen : public GLTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(lock_.Acquire());
        windowX_ = 1200;
        windowY_ = 940;
        GLTest::SetUp();
    }

    DisplayInputLock lock_;
};

std::vector<std::uint8_t> Filled(int pixels, std::uint32_t rgba) {
    std::vector<std::uint8_t> out(static_cast<size_t>(pixels) * 4);
    for (int i = 0; i < pixels; ++i) {
        out[i * 4 + 0] = static_cast<std::uint8_t>(rgba >> 24);
        out[i * 4 + 1] = static_cast<std::uint8_t>(rgba >> 16);
        out[i * 4 + 2] = static_cast<std::uint8_t>(rgba >> 8);
        out[i * 4 + 3] = static_cast<std::uint8_t>(rgba);
    }
    return out;
}

// What the X server shows in the window (read from the screen by ImageMagick's import, as the
// user would see it), RGB rows top first. Polls until the expected picture is there, at most 20 s
// (presentation reaches the server asynchronously, slowly on a loaded machine): each try raises
// the window and presents the frame again.
std::vector<std::uint8_t> ShownInWindow(NativeWindow* window, int width, int height,
                                        const std::vector<std::uint8_t>& expected,
                                        const std::function<void()>& present) {
    int x = 0;
    int y = 0;
    GetNativeWindowClientPosition(window, x, y);
    std::string command = "import -window root -crop " + std::to_string(width) + "x" +
                          std::to_string(height) + "+" + std::to_string(x) + "+" + std::to_string(y) +
                          " -depth 8 rgb:- 2>/dev/null";
    std::vector<std::uint8_t> shown;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        ShowNativeWindow(window);
        present();
        shown.assign(static_cast<size_t>(width) * height * 3, 0);
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) break;
        size_t read = std::fread(shown.data(), 1, shown.size(), pipe);
        pclose(pipe);
        if (read == shown.size() && shown == expected) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return shown;
}

std::vector<std::uint8_t> WithoutAlpha(const std::vector<std::uint8_t>& rgba) {
    std::vector<std::uint8_t> rgb;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        rgb.insert(rgb.end(), rgba.begin() + i, rgba.begin() + i + 3);
    return rgb;
}

const char* g_missingName = nullptr;
void* LookupWithout(const char* name) {
    if (g_missingName && std::strcmp(name, g_missingName) == 0) return nullptr;
    return GetGLProcAddress(name);
}

} // namespace

TEST_F(GLFrame, StartSetsCapabilitiesAndLimits) {
    EXPECT_EQ(renderer_->depthTextures, 1);
    EXPECT_EQ(renderer_->npotMipmaps, 0);
    EXPECT_EQ(renderer_->flippedRenderTargets, 1);
    EXPECT_EQ(renderer_->topLeftOrigin, 0);
    EXPECT_EQ(renderer_->invertedDepth, 0);
    EXPECT_GE(renderer_->maxImageSize, 2048);
    EXPECT_GT(renderer_->maxVaryingFloats, 0);
    EXPECT_EQ(renderer_->surfaceWidth, kWidth);
    EXPECT_EQ(renderer_->GetWindowSamples(), 4);
    EXPECT_TRUE(Warnings().empty()) << Warnings()[0];

    char* name = GETRENDERERNAME_S_0();
    EXPECT_STREQ(name, "OpenGL");
    delete[] name;
    EXPECT_EQ(ISINVERTEDDEPTH_L_0(), 0);
    EXPECT_EQ(ISTOPLEFTORIGIN_L_0(), 0);
    EXPECT_EQ(ISSUPPORTEDDEPTHTEXTURE_L_0(), 1);
    EXPECT_EQ(GETSUPPORTEDSHADERVARYINGS_L_0(), renderer_->maxVaryingFloats);
}

TEST_F(GLFrameOnScreen, EverySwapShowsTheClearColour) {
    for (std::uint32_t colour : {0xFF000080u, 0x00FF00FFu, 0x336699FFu}) {
        auto clear = [&] {
            renderer_->ClearRenderTarget(static_cast<float>(colour >> 24) / 255.0f,
                                         static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                                         static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                                         static_cast<float>(colour & 0xFF) / 255.0f);
        };
        clear();
        std::vector<std::uint8_t> expected = Filled(kWidth * kHeight, colour);
        EXPECT_EQ(Screen(), expected);
        auto present = [&] {
            clear();
            ASSERT_EQ(renderer_->Swap(), 0);
        };
        EXPECT_EQ(ShownInWindow(window_, kWidth, kHeight, WithoutAlpha(expected), present),
                  WithoutAlpha(expected));
    }
}

TEST_F(GLFrame, ScreenPixelsComeTopRowFirst) {
    renderer_->ClearRenderTarget(0, 0, 1, 1);
    // Red over the upper half of the window (GL rows 32 to 63).
    g_gl.Enable(GL_SCISSOR_TEST);
    g_gl.Scissor(0, kHeight / 2, kWidth, kHeight / 2);
    g_gl.ClearColor(1, 0, 0, 1);
    g_gl.Clear(GL_COLOR_BUFFER_BIT);
    g_gl.Disable(GL_SCISSOR_TEST);

    std::vector<std::uint8_t> rows = Screen(0, kHeight / 2 - 1, 4, 2);
    ASSERT_EQ(rows.size(), 32u);
    EXPECT_EQ(PixelAt(rows, 4, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(PixelAt(rows, 4, 3, 1), 0x0000FFFFu);
    EXPECT_TRUE(Screen(0, 0, 0, 5).empty());
}

TEST_F(GLFrame, ClearReachesDepthAfterDrawsWithoutDepthWrites) {
    RenderState state;
    state.flags &= ~kRenderDepthWrite;
    InitDefaultShaders();
    ASSERT_EQ(renderer_->BindPipeline(nullptr, GetDefaultShaders().color, &state, nullptr, nullptr), 0);
    GLint mask = 1;
    g_gl.GetIntegerv(GL_DEPTH_WRITEMASK, &mask);
    ASSERT_EQ(mask, 0);
    renderer_->ClearRenderTarget(0, 0, 0, 1);
    g_gl.GetIntegerv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_EQ(mask, 1);
    EXPECT_EQ(renderer_->GetStateCache().depthWrite, 1);
    float depth = 0.0f;
    g_gl.ReadPixels(1, 1, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    EXPECT_EQ(depth, 1.0f);
}

TEST_F(GLFrame, AntialiasModeAndVSync) {
    renderer_->SetAntialiasMode(0);
    EXPECT_FALSE(g_gl.IsEnabled(GL_MULTISAMPLE));
    SETANTIALIASMODE_0_L(1);
    EXPECT_TRUE(g_gl.IsEnabled(GL_MULTISAMPLE));
    renderer_->SetVSync(1); // refused under Xvfb: nothing happens
    EXPECT_EQ(renderer_->Swap(), 0);
}

// A small window with an OpenGL 2 renderer set up on it, whose entry points a test loads again.
class GLEntryPoints : public testing::Test {
protected:
    void SetUp() override {
        window_ = CreateGLTestWindow(8, 8);
        if (!window_) GTEST_SKIP() << "no display";
        capture_.emplace();
        renderer_.emplace();
        renderer_->Init();
        ASSERT_EQ(renderer_->SetupWindow(nullptr, window_, 8, 8), 0);
    }
    void TearDown() override {
        renderer_.reset();
        capture_.reset();
        if (window_) DestroyNativeWindow(window_);
    }

    NativeWindow* window_ = nullptr;
    std::optional<CaptureReports> capture_;
    std::optional<OpenGL2Renderer> renderer_;
};

TEST_F(GLEntryPoints, MissingFrameBufferFunctionsAreShownAndAllowed) {
    g_missingName = "glBindRenderbufferEXT";
    EXPECT_TRUE(LoadGLEntryPoints(&LookupWithout));
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], "Failed to get OpenGL extension glBindRenderbufferEXT");
    EXPECT_FALSE(g_gl.HasFramebuffers());

    // Frame buffers are then refused instead of calling a missing function.
    ImageHandle image = nullptr;
    FrameBufferHandle target = nullptr;
    ASSERT_EQ(renderer_->CreateImage2D(kImageFormatRGBA8, 4, 4, nullptr, 0, &image), 0);
    EXPECT_EQ(renderer_->CreateFrameBuffer(image, nullptr, 1, &target), kRendererFrameBufferIncomplete);
    renderer_->DeleteFrameBuffer(target);
    renderer_->DeleteImage(image, 1);

    Boxes().clear();
    g_missingName = "glLinkProgram";
    EXPECT_TRUE(LoadGLEntryPoints(&LookupWithout)); // the ARB form is the one asked for
    g_missingName = "glLinkProgramARB";
    EXPECT_TRUE(LoadGLEntryPoints(&LookupWithout)); // the core form stands in
    g_missingName = "glUseProgram";
    EXPECT_FALSE(LoadGLEntryPoints(&LookupWithout));
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes().back(), "Failed to load OpenGL extension glUseProgram");
    g_missingName = nullptr;
    EXPECT_TRUE(LoadGLEntryPoints(&LookupWithout));
}

TEST_F(GLEntryPoints, BlendFuncSeparateFallsBackToItsExtensionForm) {
    g_missingName = "glBlendFuncSeparate";
    bool loaded = LoadGLEntryPoints(&LookupWithout);
    g_missingName = nullptr;
    // Mesa offers the EXT form too; a driver with neither fails with the core name.
    if (GetGLProcAddress("glBlendFuncSeparateEXT")) {
        EXPECT_TRUE(loaded);
        EXPECT_TRUE(Boxes().empty());
    } else {
        EXPECT_FALSE(loaded);
    }
    EXPECT_TRUE(LoadGLEntryPoints(&LookupWithout));
}

namespace {
void* NoEntryPoints(const char*) {
    return nullptr;
}
} // namespace

// A start that cannot render ends the process with a failure status, never with 0.
TEST(GLEntryPointsDeathTest, MissingRequiredEntryPointEndsTheProcessWithFailure) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CaptureReports capture;
            OpenGL2Renderer renderer;
            renderer.SetEntryPointLookup(&NoEntryPoints);
            renderer.Setup();
            std::exit(0);
        },
        testing::ExitedWithCode(1), "");
}
