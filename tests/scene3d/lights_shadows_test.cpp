// Point lights, sun, ambient, fog, the shadow settings and pass, and the sky box: assembled
// programs run by the real loop, checked through the global shader constants, the reports and a
// recording renderer.
#include "commands/command_handlers.h"
#include "interpreter/run_program_support.h"
#include "renderer/shader.h"
#include "scene2d/frame_buffer.h"
#include "scene2d/image.h"
#include "scene3d/camera.h"
#include "scene3d/lights.h"
#include "scene3d/mesh.h"
#include "scene3d/object3d.h"
#include "scene3d/point_light.h"
#include "scene3d/shadows.h"
#include "scene3d/sky_box.h"
#include "support/recording_renderer.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace QEL;
using QELTest::ScriptRun;

namespace {

// A shadow-capable recording renderer that counts the shadow-map operations.
class ShadowRenderer : public QELTest::RecordingRenderer {
public:
    // Turns on the depth-texture and shadow-mapping capabilities that the shadow settings consult.
    // The clamping test later sets shadowMapping to 0 to show that a renderer without it forces
    // the mode back to 0.
    ShadowRenderer() {
        depthTextures = 1;
        shadowMapping = 1;
        keepVertices = false;
    }
    QEL::RendererResult CreateDepthImage2D(QEL::ImageFormat format, int width, int height,
                                           std::uint32_t flags, QEL::ImageHandle* slot) override {
        // Depth images go through the recording CreateImage2D with no pixel data, so every shadow
        // target gets a real handle. GetShadowImage then reports it as non-null for as long as the
        // target is held.
        return CreateImage2D(format, width, height, nullptr, flags, slot);
    }
    QEL::RendererResult CreateFrameBuffer(QEL::ImageHandle, QEL::ImageHandle, std::int32_t,
                                          QEL::FrameBufferHandle* slot) override {
        // An empty slot gets the address of a member, which is non-null and stays stable for the
        // renderer's lifetime. An already filled slot is left as it is, and 0 is returned as
        // success, so the shadow pass reports no error.
        if (!*slot) *slot = reinterpret_cast<QEL::FrameBufferHandle>(&frameBufferToken_);
        return 0;
    }
    // Counts single-map preparations separately from cascade preparations. The cascade test uses
    // this to tell which path a pass took in mode 1 and in mode 3.
    void PrepareShadowMap(QEL::FrameBufferHandle) override { ++prepareMap; }
    void PrepareShadowCascades(QEL::FrameBufferHandle, QEL::FrameBufferHandle, QEL::FrameBufferHandle,
                               QEL::FrameBufferHandle) override {
        ++prepareCascades;
    }
    // Returns the flag the polygon test raises to reach the "must be called before drawing"
    // refusal.
    std::int32_t IsDrawingStarted() override { return drawingStarted; }
    // The shadow shader is loaded through the recording LoadShader under the name "shadow", with
    // no source.
    QEL::cShader* CreateShadowShader() override { return LoadShader(nullptr, "", nullptr, "shadow"); }
    QEL::RendererResult DrawVertices(void* context, QEL::VertexHandle handle, int count) override {
        // Each draw adds a third of its index count, so a 36-index box adds 12. This assumes an
        // indexed triangle list, and the handle is read as the recording renderer's Vertices.
        polygonsDrawn += static_cast<Vertices*>(handle)->indexCount / 3;
        return RecordingRenderer::DrawVertices(context, handle, count);
    }
    // Plain counters and a switch, which the tests read and set directly.
    int prepareMap = 0;
    int prepareCascades = 0;
    int drawingStarted = 0;

private:
    // Only its address is used, as the frame buffer handle handed back.
    int frameBufferToken_ = 0;
};

// Fails at once if the constant holds fewer floats than expected. Otherwise only the leading
// components are compared, so {50, -4/650} checks just the first two values of fogRange.
void ExpectVector(const QELShaderConstantValue& constant, std::vector<float> expected,
                  float tolerance = 1e-6f) {
    ASSERT_GE(constant.GetFloatCount(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(constant.GetValues()[i], expected[i], tolerance) << "component " << i;
}

class Lights : public testing::Test {
protected:
    // LightsStartUp puts the sun, ambient and fog globals at their start-up values. TearDown
    // empties the global point light table so that lights created by one test are not seen by the
    // next.
    void SetUp() override { LightsStartUp(); }
    void TearDown() override { DeleteAllPointLights(); }

    // Every program is closed with END, and each run is expected to finish with status 3. A failed
    // load stops the test here.
    void Run(ScriptRun& run, const std::string& code) {
        ASSERT_TRUE(run.Load(code + "\n    END\n"));
        EXPECT_EQ(run.RunToEnd(), 3);
    }
};

// Light IDs are reported as unsigned 32-bit numbers, so -1 appears as 4294967295 (2^32 - 1). ID 0
// is refused when a light is created, while the four setters refuse any ID that is not in the
// table.
TEST_F(Lights, PointLightMessagesUseTheUnsignedId) {
    struct Case {
        std::string code;
        std::string message;
    } cases[] = {
        {"    PUSHINT 0\n    PUSHFLOAT 0.0\n    PUSHFLOAT 0.0\n    PUSHFLOAT 0.0\n    PUSHFLOAT 5.0\n"
         "    PUSHINT 1\n    PUSHINT 2\n    PUSHINT 3\n    CREATEPOINTLIGHT_0_L_F_F_F_F_L_L_L",
         "Failed to create point light 0, ID must be greater than 0"},
        {"    PUSHINT -1\n    PUSHFLOAT 1.0\n    PUSHFLOAT 2.0\n    PUSHFLOAT 3.0\n    "
         "SETPOINTLIGHTPOSITION_0_L_F_F_F",
         "Failed to set position for point light 4294967295 - light does not exist"},
        {"    PUSHINT 7\n    PUSHINT 1\n    PUSHINT 2\n    PUSHINT 3\n    SETPOINTLIGHTCOLOR_0_L_L_L_L",
         "Failed to set color for point light 7 - light does not exist"},
        {"    PUSHINT 7\n    PUSHFLOAT 1.0\n    SETPOINTLIGHTRADIUS_0_L_F",
         "Failed to set radius for point light 7 - light does not exist"},
        {"    PUSHINT 7\n    PUSHINT 1\n    SETPOINTLIGHTMODE_0_L_L",
         "Failed to set mode for point light 7 - light does not exist"},
    };
    // Each case gets its own run, and its errors must be exactly the one expected message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ScriptRun run;
        Run(run, c.code);
        EXPECT_EQ(run.Errors(), std::vector<std::string>{c.message});
    }
}

// Pushing -5 twice shows that a duplicate ID fails as 4294967291 (2^32 - 5) and keeps the first
// light. Deleting 12345, which never existed, adds no error, since only the one message is
// expected. Light 9 is created, then deleted, and then reads back as absent.
TEST_F(Lights, PointLightsLiveInTheTableMeshesWalk) {
    ScriptRun run;
    Run(run, R"(
.int exists = 0
.int gone = 1
    PUSHINT -5
    PUSHFLOAT 1.0
    PUSHFLOAT 2.0
    PUSHFLOAT 3.0
    PUSHFLOAT 10.0
    PUSHINT 255
    PUSHINT 510
    PUSHINT 0
    CREATEPOINTLIGHT_0_L_F_F_F_F_L_L_L
    PUSHINT -5
    PUSHFLOAT 0.0
    PUSHFLOAT 0.0
    PUSHFLOAT 0.0
    PUSHFLOAT 1.0
    PUSHINT 0
    PUSHINT 0
    PUSHINT 0
    CREATEPOINTLIGHT_0_L_F_F_F_F_L_L_L
    PUSHINT 9
    PUSHFLOAT 0.0
    PUSHFLOAT 0.0
    PUSHFLOAT 0.0
    PUSHFLOAT 1.0
    PUSHINT 0
    PUSHINT 0
    PUSHINT 0
    CREATEPOINTLIGHT_0_L_F_F_F_F_L_L_L
    PUSHINT -5
    PUSHINT 3
    SETPOINTLIGHTMODE_0_L_L
    PUSHINT -5
    GETPOINTLIGHTEXISTS_L_L
    STOREGINT exists
    PUSHINT 9
    DELETEPOINTLIGHT_0_L
    PUSHINT 12345
    DELETEPOINTLIGHT_0_L
    PUSHINT 9
    GETPOINTLIGHTEXISTS_L_L
    STOREGINT gone
)");
    // This is the only error, so the failed create, the mode change and both deletes produced
    // nothing else.
    EXPECT_EQ(run.Errors(),
              std::vector<std::string>{"Failed to create point light 4294967291 - ID already exists"});
    EXPECT_EQ(run.Int("exists"), 1);
    EXPECT_EQ(run.Int("gone"), 0);
    ASSERT_EQ(PointLightTable().size(), 1u);
    const PointLight& light = *PointLightTable()[0];
    // The mode set afterwards through -5 lands on this surviving light.
    EXPECT_EQ(light.radius, 10.0f); // the first light is kept
    // A green of 510 becomes 510/255 = 2.0, so colour components above 255 are divided but not
    // clamped.
    EXPECT_FLOAT_EQ(light.green, 2.0f);
    EXPECT_EQ(light.mode, 3);
    // A separate run proves that CLEARPOINTLIGHTS empties the shared table.
    ScriptRun clear;
    Run(clear, "    CLEARPOINTLIGHTS_0_0");
    EXPECT_TRUE(PointLightTable().empty());
}

// The start-up sun direction equals (-2, -4, 3) divided by sqrt(29) ≈ 5.385. The second fog range
// value is -4 / (far - near), which is -4/650 for 50 to 700.
TEST_F(Lights, SunAmbientAndFogConstantsFromStartUpThroughReset) {
    GlobalShaderConstants& g = ShaderGlobals();
    ExpectVector(g.lightDir, {-0.3714f, -0.7428f, 0.5571f});
    ExpectVector(g.lightAmbient, {0.3f, 0.3f, 0.3f});
    ExpectVector(g.fogColor1, {0.63f, 0.72f, 0.82f});
    ExpectVector(g.fogRange, {50.0f, -4.0f / 650.0f});

    ScriptRun run;
    Run(run, R"(
.int fog = 5
    PUSHINT 2
    SETFOGMODE_0_L
    GETFOGMODE_L_0
    STOREGINT fog
    PUSHFLOAT 50.0
    PUSHFLOAT 700.0
    SETFOGRANGE_0_F_F
    PUSHFLOAT 0.0
    PUSHFLOAT -10.0
    PUSHFLOAT 0.0
    SETSUNDIRECTION_0_F_F_F
    PUSHINT 0
    SETSUNACTIVE_0_L
    PUSHINT 255
    PUSHINT 0
    PUSHINT 51
    SETSUNCOLOR_0_L_L_L
    PUSHINT 0
    PUSHINT 255
    PUSHINT 0
    SETFOGSUNCOLOR_0_L_L_L
    PUSHINT 51
    PUSHINT 102
    PUSHINT 153
    SETAMBIENTCOLOR_0_L_L_L
)");
    // Fog mode 2 reads back as 0, both from the script and in the shader lighting settings.
    EXPECT_EQ(run.Int("fog"), 0);
    EXPECT_EQ(GetShaderLightingSettings().fogMode, 0);
    // With 50 to 700, the factor is -4/650 ≈ -0.00615385, the same value as at start-up.
    ExpectVector(g.fogRange, {50.0f, -0.00615385f});
    // The direction (0, -10, 0) is normalised to unit length.
    ExpectVector(g.lightDir, {0.0f, -1.0f, 0.0f});
    // The colour is divided by 255: 51 gives 0.2.
    ExpectVector(g.lightColor, {1.0f, 0.0f, 0.2f}); // set even with the sun off
    EXPECT_EQ(GetSunActive(), 0);
    // The values 51, 102 and 153 become 0.2, 0.4 and 0.6.
    ExpectVector(g.lightAmbient, {0.2f, 0.4f, 0.6f});
    // A green fog sun colour against the default fog colour clears the sameness flag, both in the
    // query and in the shader settings.
    EXPECT_EQ(IsFogSunColorSameAsFogColor(), 0);
    EXPECT_EQ(GetShaderLightingSettings().fogSunSameAsFogColor, 0);

    ScriptRun zero;
    // A zero direction is stored as zero rather than being normalised.
    Run(zero, "    PUSHFLOAT 0.0\n    PUSHFLOAT 0.0\n    PUSHFLOAT 0.0\n    SETSUNDIRECTION_0_F_F_F");
    ExpectVector(g.lightDir, {0.0f, 0.0f, 0.0f});

    // ResetLights restores the sun direction, the white colour, the active flag, the fog colour
    // and the fog range. It reports the fog sun colour as the same again even though fogColor2
    // keeps the green set above.
    ResetLights();
    ExpectVector(g.lightDir, {-0.3714f, -0.7428f, 0.5571f});
    ExpectVector(g.lightColor, {1.0f, 1.0f, 1.0f});
    EXPECT_EQ(GetSunActive(), 1);
    ExpectVector(g.fogColor1, {161.0f / 255.0f, 186.0f / 255.0f, 209.0f / 255.0f});
    ExpectVector(g.fogColor2, {0.0f, 1.0f, 0.0f}); // kept by the reset
    ExpectVector(g.fogRange, {50.0f, -4.0f / 650.0f});
    EXPECT_EQ(IsFogSunColorSameAsFogColor(), 1);
}

TEST_F(Lights, FogColourSamenessAndDegenerateRanges) {
    struct Case {
        int fog[3];
        int sun[3];
        int same;
    } cases[] = {
        {{10, 20, 30}, {10, 20, 30}, 1},
        {{10, 20, 30}, {10, 20, 31}, 0},
        // Out-of-range greens that a packed word would mask into one value stay different.
        {{0, 0, 0}, {0, 2048, 0}, 0},
    };
    // Each case sets the fog colour first and the fog sun colour second in a fresh run.
    for (const Case& c : cases) {
        ScriptRun run;
        Run(run, "    PUSHINT " + std::to_string(c.fog[0]) + "\n    PUSHINT " + std::to_string(c.fog[1]) +
                     "\n    PUSHINT " + std::to_string(c.fog[2]) + "\n    SETFOGCOLOR_0_L_L_L\n    PUSHINT " +
                     std::to_string(c.sun[0]) + "\n    PUSHINT " + std::to_string(c.sun[1]) +
                     "\n    PUSHINT " + std::to_string(c.sun[2]) + "\n    SETFOGSUNCOLOR_0_L_L_L");
        EXPECT_EQ(IsFogSunColorSameAsFogColor(), c.same) << c.sun[1];
    }
    // Equal bounds, or infinite ones whose difference is NaN, keep the last finite factor.
    for (const char* range :
         {"    PUSHFLOAT 5.0\n    PUSHFLOAT 5.0", "    PUSHFLOAT inf\n    PUSHFLOAT inf"}) {
        ScriptRun run;
        // The first range, 10 to 20, gives -4/(20 - 10) = -0.4. The second, degenerate range must
        // leave that value in place.
        Run(run, "    PUSHFLOAT 10.0\n    PUSHFLOAT 20.0\n    SETFOGRANGE_0_F_F\n" + std::string(range) +
                     "\n    SETFOGRANGE_0_F_F");
        EXPECT_FLOAT_EQ(ShaderGlobals().fogRange.GetValues()[1], -0.4f) << range;
    }
}

class Shadows : public testing::Test {
protected:
    // The camera and renderer must exist before ResetShadows. TearDown frees the shadow targets
    // and shaders while the renderer is still active, then resets the shadow settings so that none
    // carry over to the next test.
    void SetUp() override {
        SetClipConventions(ClipConventions());
        SetActiveRenderer(&renderer_);
        CreateCameraOne();
        LightsStartUp();
        ResetShadows();
    }
    void TearDown() override {
        FreeShadowTargets();
        DestroyDefaultShaders();
        DeleteAllCameras();
        SetActiveRenderer(nullptr);
        ResetShadows();
    }
    // Only the errors of the most recent run are kept in errors_.
    void Run(const std::string& code) {
        ScriptRun run;
        ASSERT_TRUE(run.Load(code + "\n    END\n"));
        EXPECT_EQ(run.RunToEnd(), 3);
        errors_ = run.Errors();
    }
    ShadowRenderer renderer_;
    std::vector<std::string> errors_;
};

TEST_F(Shadows, SettingsAreClampedAndReachTheParameters) {
    // At start the parameters are range 1000, bias 0.001, and 1/1024 for each map dimension.
    ExpectVector(ShaderGlobals().shadowParams, {1000.0f, 0.001f, 1.0f / 1024, 1.0f / 1024});
    // Mode 9 clamps to 3, and smoothing 7 clamps to 4. A size of 0 by -3, a range of -5 and a step
    // of -2 are all pulled into range. The first cascade triple is decreasing, and the second ends
    // at 1.0.
    Run(R"(
    PUSHINT 9
    SETSHADOWMAPPINGMODE_0_L
    PUSHINT 7
    SETSHADOWSMOOTHING_0_L
    PUSHINT 0
    PUSHINT -3
    SETSHADOWMAPSIZE_0_L_L
    PUSHFLOAT -5.0
    SETSHADOWRANGE_0_F
    PUSHFLOAT 0.25
    SETSHADOWBIAS_0_F
    PUSHFLOAT 0.3
    PUSHFLOAT 0.2
    PUSHFLOAT 0.5
    SETSHADOWCASCADEVALUES_0_F_F_F
    PUSHFLOAT 0.2
    PUSHFLOAT 0.4
    PUSHFLOAT 1.0
    SETSHADOWCASCADEVALUES_0_F_F_F
    PUSHFLOAT -2.0
    SETSHADOWLIGHTSTEPSIZE_0_F
)");
    const ShadowSettings& s = GetShadowSettings();
    EXPECT_EQ(s.mode, 3);
    EXPECT_EQ(s.smoothing, 4);
    EXPECT_EQ(GetShaderLightingSettings().shadowSmoothing, 4);
    EXPECT_EQ(GetShaderLightingSettings().shadowMappingMode, 3);
    // A negative range becomes -1, which leaves the first parameter at 1000.
    EXPECT_EQ(s.range, -1.0f);
    EXPECT_EQ(s.lightStep, 0.0f);
    // The resulting cascade matches neither triple that was passed.
    EXPECT_EQ((std::vector<float>{s.cascade[0], s.cascade[1], s.cascade[2]}),
              (std::vector<float>{0.125f, 0.25f, 0.5f}));
    // The last two entries go from 1/1024 to 1.0, so the clamped map is 1 by 1.
    ExpectVector(ShaderGlobals().shadowParams, {1000.0f, 0.25f, 1.0f, 1.0f});
    // Equal first and second cascade values are accepted, and a negative smoothing clamps to 0.
    Run("    PUSHFLOAT 0.25\n    PUSHFLOAT 0.25\n    PUSHFLOAT 0.5\n    SETSHADOWCASCADEVALUES_0_F_F_F\n"
        "    PUSHINT -2\n    SETSHADOWSMOOTHING_0_L");
    EXPECT_EQ(s.cascade[0], 0.25f);
    EXPECT_EQ(s.smoothing, 0);

    // Without shadow mapping support, any requested mode stores 0.
    renderer_.shadowMapping = 0;
    Run("    PUSHINT 2\n    SETSHADOWMAPPINGMODE_0_L");
    EXPECT_EQ(s.mode, 0);
    // With no renderer, mode 1 still stays 0, bias 9 leaves 0.25 in place, and the support query
    // returns 0. The shadow pass command runs without stopping the program.
    SetActiveRenderer(nullptr);
    Run(R"(
.int supported = 5
    PUSHINT 1
    SETSHADOWMAPPINGMODE_0_L
    PUSHFLOAT 9.0
    SETSHADOWBIAS_0_F
    RENDERSHADOWMAP_0_0
)");
    EXPECT_EQ(s.mode, 0);
    EXPECT_EQ(s.bias, 0.25f);
    EXPECT_EQ(GETSHADOWMAPPINGSUPPORTED_L_0(), 0);
}

TEST_F(Shadows, CascadePassFillsTheDistancesAndModeOneKeepsTheCascadeTargets) {
    // Mode 3 takes the cascade path once, with no errors.
    Run("    PUSHINT 3\n    SETSHADOWMAPPINGMODE_0_L\n    RENDERSHADOWMAP_0_0");
    EXPECT_TRUE(errors_.empty());
    EXPECT_EQ(renderer_.prepareCascades, 1);
    // The first value is the far range. The others are near + (far - near) × cascade for near 1
    // and far 1000, for example 1 + 999 × 0.25 = 250.75.
    ExpectVector(ShaderGlobals().shadowParams2, {1000.0f, 500.5f, 250.75f, 125.875f}, 1e-3f);
    // Mode 3 holds four shadow images.
    for (int i = 0; i < 4; ++i) EXPECT_NE(GetShadowImage(i), nullptr) << i;

    // Mode 1 prepares a single map, yet the fourth cascade target stays allocated.
    Run("    PUSHINT 1\n    SETSHADOWMAPPINGMODE_0_L\n    RENDERSHADOWMAP_0_0");
    EXPECT_EQ(renderer_.prepareCascades, 1);
    EXPECT_EQ(renderer_.prepareMap, 1);
    EXPECT_NE(GetShadowImage(3), nullptr);
    Run("    PUSHINT 1024\n    PUSHINT 1024\n    SETSHADOWMAPSIZE_0_L_L"); // the same size keeps them
    EXPECT_NE(GetShadowImage(3), nullptr);
    // Mode 0 releases every shadow target.
    Run("    PUSHINT 0\n    SETSHADOWMAPPINGMODE_0_L");
    EXPECT_EQ(GetShadowImage(0), nullptr);
    EXPECT_EQ(GetShadowImage(3), nullptr);
}

// The matrices of the pass against a numpy model of the fitting, for a table of cameras, suns
// and settings.
TEST_F(Shadows, MatricesMatchAnIndependentModel) {
    // A range of -1 means the camera's own far range is used. The flipped field sets the
    // renderer's flippedRenderTargets for that case.
    struct Case {
        int mode;
        Vec3 camera, target, sun;
        float step, range;
        int flipped;
    } cases[] = {
        {1, {0, 10, -20}, {0, 0, 0}, {-0.3714f, -0.7428f, 0.5571f}, 0, -1, 0},
        {1, {5, 3, -8}, {1, 0, 4}, {0.2f, -1, 0.1f}, 0, 60, 1},
        {1, {0, 10, -20}, {0, 0, 0}, {-0.3714f, -0.7428f, 0.5571f}, 7.5f, -1, 0},
        {1, {0, 10, -20}, {0, 0, 0}, {0, -1, 0}, 0, 200, 0}, // straight down: pitch 90
        {2, {0, 10, -20}, {0, 0, 0}, {1, -0.2f, 0.3f}, 0, 100, 0},
        {2, {3, 2, -10}, {0, 0, 0}, {0.5f, -0.5f, 0.7f}, 0, 80, 1},
        {3, {0, 10, -20}, {0, 0, 0}, {-0.3714f, -0.7428f, 0.5571f}, 0, -1, 0},
        {3, {-4, 6, 12}, {0, 1, 0}, {0.6f, -0.6f, -0.5f}, 5, 300, 1},
    };
    QELTest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Each case starts from reset settings so that the step and range of one case do not reach
        // the next.
        ResetShadows();
        renderer_.flippedRenderTargets = c.flipped;
        cCamera* camera = GetCurrentCamera();
        camera->SetPosition(c.camera.x, c.camera.y, c.camera.z);
        camera->LookAt(c.target.x, c.target.y, c.target.z, 0);
        // These handlers are called directly with arguments rather than through a script.
        SETSUNDIRECTION_0_F_F_F(c.sun.x, c.sun.y, c.sun.z);
        SETSHADOWMAPPINGMODE_0_L(c.mode);
        SETSHADOWLIGHTSTEPSIZE_0_F(c.step);
        SETSHADOWRANGE_0_F(c.range);
        // The camera constants must be refreshed after moving the camera and before the pass that
        // fits the matrices.
        RefreshCurrentCameraConstants();
        RenderShadowPass();

        const ShadowSettings& s = GetShadowSettings();
        const float nearZ = camera->GetNearRange();
        // A positive range caps the far distance: 60 against a far range of 1000 gives 60, and -1
        // gives 1000.
        const float farZ = c.range > 0 ? std::min(c.range, camera->GetFarRange()) : camera->GetFarRange();
        const float r = farZ - nearZ;
        std::ostringstream in;
        const Vec3& sun = GetSunDirection();
        const Vec3& p = camera->GetWorldPosition();
        const Quat& q = camera->GetWorldRotation();
        in << c.mode << ' ' << s.width << ' ' << s.height << ' ' << c.step << ' ' << c.range << ' '
           << c.flipped << ' ' << s.cascade[0] << ' ' << s.cascade[1] << ' ' << s.cascade[2] << ' ' << sun.x
           << ' ' << sun.y << ' ' << sun.z << ' ' << p.x << ' ' << p.y << ' ' << p.z << ' ' << q.w << ' '
           << q.x << ' ' << q.y << ' ' << q.z << ' ' << nearZ << ' ' << camera->GetFarRange();
        // The frustum slices are written in the order the reference script reads them: near, far,
        // then the cascade splits from the largest to the smallest.
        for (float distance : {nearZ, nearZ + r, nearZ + r * s.cascade[2], nearZ + r * s.cascade[1],
                               nearZ + r * s.cascade[0]}) {
            Vec3 corners[4];
            camera->GetFrustumCorners(distance, corners);
            for (const Vec3& corner : corners) in << ' ' << corner.x << ' ' << corner.y << ' ' << corner.z;
        }
        in.precision(9);
        {
            // The inner block closes the file, so it is flushed before the tool reads it.
            std::ofstream file(dir / "input.txt");
            file.precision(9);
            file << in.str();
        }
        int status = 0;
        // The reference model is run with the system Python on the input path, with the temporary
        // directory as its working directory.
        const std::string output = QELTest::RunTool(
            {QEL_SYSTEM_PYTHON, QEL_SCENE3D_TEST_DIR "/shadow_fit_reference.py", dir / "input.txt"}, status,
            dir.Path());
        // A failing script stops this case and shows the script's output.
        ASSERT_EQ(status, 0) << output;
        std::istringstream values(output);
        const QELShaderConstantValue* got[4] = {&ShaderGlobals().shadowProj, &ShaderGlobals().shadow2Proj,
                                                &ShaderGlobals().shadow3Proj, &ShaderGlobals().shadow4Proj};
        // All 64 values are read, so the stream stays aligned, but maps 1 to 3 are compared only
        // in mode 3.
        for (int map = 0; map < 4; ++map) {
            for (int i = 0; i < 16; ++i) {
                double want = 0;
                ASSERT_TRUE(values >> want);
                if (map > 0 && c.mode != 3) continue;
                // The tolerance is relative for large entries: 1e-5 × max(1, |want|).
                EXPECT_NEAR(got[map]->GetValues()[i], want, 1e-5 * std::max(1.0, std::fabs(want)))
                    << "map " << map << " element " << i;
            }
        }
    }
}

// The camera looks almost straight down, along the sun's direction. Mode 2 must then fall back to
// the same matrix as mode 1.
TEST_F(Shadows, PerspectiveModeFacingTheSunRendersAsModeOne) {
    cCamera* camera = GetCurrentCamera();
    camera->SetPosition(0, 10, 0);
    camera->LookAt(0, 0, 0.5f, 0); // looking nearly along the sun
    SETSUNDIRECTION_0_F_F_F(0, -1, 0.1f);
    std::vector<float> matrices[2];
    for (int mode : {1, 2}) {
        SETSHADOWMAPPINGMODE_0_L(mode);
        RefreshCurrentCameraConstants();
        RenderShadowPass();
        const float* m = ShaderGlobals().shadowProj.GetValues();
        // The matrix for mode 1 lands in matrices[0] and the one for mode 2 in matrices[1].
        matrices[mode - 1].assign(m, m + 16);
    }
    EXPECT_EQ(matrices[0], matrices[1]);
}

TEST_F(Shadows, PassCountsPolygonsAndKeepsTheLastCountWhileTheSunIsOff) {
    // The caster lives on the stack, so it is removed from the global object manager before the
    // test returns. With screen culling off it cannot be skipped, and the shadow flag makes it a
    // caster.
    cObject3D caster;
    auto* mesh = new cMesh(&caster);
    mesh->CreateBox(1, 1, 1);
    caster.AddMesh(mesh);
    caster.objectFlags |= kObjectCastShadow;
    caster.SetScreenCulling(0);
    ObjectManager().AddObject(&caster);

    Run("    PUSHINT 1\n    SETSHADOWMAPPINGMODE_0_L\n    RENDERSHADOWMAP_0_0");
    // The polygon count comes from the renderer's polygonsDrawn tally of indexCount / 3 per draw.
    const int perPass = GETSHADOWPOLYGONSDRAWN_L_0();
    EXPECT_GT(perPass, 0);
    EXPECT_EQ(renderer_.draws.size(), 2u); // two passes without depth clamping
    // Reset clears the recorded draws, so the next checks see only new work.
    renderer_.Reset();
    // With the sun off the pass draws nothing, and the count from the last pass remains.
    Run("    PUSHINT 0\n    SETSUNACTIVE_0_L\n    RENDERSHADOWMAP_0_0");
    EXPECT_TRUE(renderer_.draws.empty());
    EXPECT_EQ(GETSHADOWPOLYGONSDRAWN_L_0(), perPass);

    // Once drawing has started, the pass refuses with an error and draws nothing, even with the
    // sun back on.
    renderer_.drawingStarted = 1;
    Run("    PUSHINT 1\n    SETSUNACTIVE_0_L\n    RENDERSHADOWMAP_0_0");
    EXPECT_EQ(errors_, std::vector<std::string>{
                           "RenderShadowMap() must be called before drawing anything to the screen"});
    EXPECT_TRUE(renderer_.draws.empty());
    ObjectManager().RemoveObject(&caster);
}

} // namespace

namespace {

class SkyRenderer : public QELTest::RecordingRenderer {
public:
    SkyRenderer() { keepVertices = false; }
    // Both sky shaders are built-in loads under their own names, so the sky box test can tell
    // which one drew.
    QEL::cShader* CreateSkyBoxShader() override { return BuiltIn("sky"); }
    QEL::cShader* CreateSkyBoxSunShader() override { return BuiltIn("sky and sun"); }

private:
    // Marks the loaded shader with kShaderBuiltIn.
    QEL::cShader* BuiltIn(const char* name) {
        QEL::cShader* shader = LoadShader(nullptr, "", nullptr, name);
        shader->flags |= QEL::kShaderBuiltIn;
        return shader;
    }
};

class SkyBox : public testing::Test {
protected:
    // The sky box is created on demand by the first sky command, so SetUp does not create one.
    // TearDown deletes it before the cameras.
    void SetUp() override {
        SetClipConventions(ClipConventions());
        SetActiveRenderer(&renderer_);
        CreateCameraOne();
        LightsStartUp();
    }
    void TearDown() override {
        DeleteSkyBox();
        DeleteAllCameras();
        SetActiveRenderer(nullptr);
    }
    void Run(const std::string& code) {
        ScriptRun run;
        ASSERT_TRUE(run.Load(code + "\n    END\n"));
        EXPECT_EQ(run.RunToEnd(), 3);
    }
    SkyRenderer renderer_;
};

TEST(SkyGradient, FallsFromWhiteAtTheCentreRoundingHalvesToEven) {
    // A 256 by 256 RGBA buffer. The at helper reads the red byte of the pixel at the given row and
    // column.
    std::vector<std::uint8_t> rgba(256 * 256 * 4);
    FillSkyGradient(rgba.data());
    auto at = [&](int row, int column) { return rgba[(row * 256 + column) * 4]; };
    // The pixel at the centre is white, while both the edge midpoint and the far corner are black.
    EXPECT_EQ(at(127, 127), 255);
    EXPECT_EQ(at(0, 127), 0);
    EXPECT_EQ(at(255, 255), 0);
    // 64 pixels out: 128.5 rounds to 128.
    EXPECT_EQ(at(127, 191), 127);
    // 10 pixels out: 20.078125 rounds to 20.
    EXPECT_EQ(at(137, 127), 235);
    // The alpha byte matches red at the same pixel.
    EXPECT_EQ(rgba[(127 * 256 + 191) * 4 + 3], 127); // every channel alike
}

TEST_F(SkyBox, ColourSetterMakesAHiddenSkyThatClampsAndDrawsAroundTheCamera) {
    // The first sky command creates a hidden sky. A sun size of 0.5 becomes 1, a halo of 500
    // becomes 100, and a horizon size of 0 becomes 0.1.
    Run("    PUSHINT 10\n    PUSHINT 20\n    PUSHINT 30\n    SETSKYBOXSKYCOLOR_0_L_L_L\n"
        "    PUSHFLOAT 0.5\n    PUSHFLOAT 500.0\n    SETSKYBOXSUNSIZE_0_F_F\n"
        "    PUSHFLOAT 0.0\n    PUSHFLOAT 3.0\n    SETSKYBOXHORIZONSIZE_0_F_F");
    cSkyBox* sky = ActiveSkyBox();
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(sky->flags & cSkyBox::kVisible, 0u);
    EXPECT_FLOAT_EQ(sky->skyColor.y, 20.0f / 255.0f);
    EXPECT_EQ(sky->sunSize, 1.0f);
    EXPECT_EQ(sky->haloSize, 100.0f);
    EXPECT_FLOAT_EQ(sky->horizonSize, 0.1f);
    EXPECT_EQ(sky->horizonHeight, 3.0f);
    // The gradient image is held by the sky, outside the script's image table.
    EXPECT_NE(SkyGradientImage(), nullptr);
    EXPECT_EQ(ImageTable().GetCount(), 0u); // not the script's image

    // While the sky is hidden, nothing is drawn.
    ObjectManager().DrawAll();
    EXPECT_TRUE(renderer_.draws.empty());
    Run("    PUSHINT 1\n    SETSKYBOXVISIBLE_0_L");
    cCamera* camera = GetCurrentCamera();
    // With a far range of 1000 the sky scale becomes -1900. The sky follows the camera's height,
    // draws with the sun shader, and writes no depth.
    camera->SetRange(1.0f, 1000.0f);
    ObjectManager().DrawAll();
    ASSERT_EQ(renderer_.draws.size(), 1u);
    EXPECT_EQ(renderer_.draws[0].shader, sky->sunShader);
    EXPECT_EQ(renderer_.draws[0].state.flags & kRenderDepthWrite, 0u);
    EXPECT_FLOAT_EQ(sky->object->GetLocalScale().x, -1900.0f);
    EXPECT_EQ(sky->object->GetLocalPosition().y, camera->GetWorldPosition().y);
    EXPECT_NE(sky->object->GetLocalRotation().w, 1.0f); // turned towards the sun

    // With the sun hidden, the sky shader is used and the rotation returns to identity.
    Run("    PUSHINT 0\n    SETSKYBOXSUNVISIBLE_0_L");
    renderer_.Reset();
    ObjectManager().DrawAll();
    ASSERT_EQ(renderer_.draws.size(), 1u);
    EXPECT_EQ(renderer_.draws[0].shader, sky->skyShader);
    EXPECT_EQ(sky->object->GetLocalRotation().w, 1.0f);

    // ResetSkyBox leaves only kSunShown set, so the sky is hidden again. It also restores the
    // default colour and a sun size of 5.
    ResetSkyBox();
    EXPECT_EQ(sky->flags, cSkyBox::kSunShown);
    EXPECT_FLOAT_EQ(sky->skyColor.x, 0.63f);
    EXPECT_EQ(sky->sunSize, 5.0f);
}

TEST_F(SkyBox, VisibleZeroAsTheFirstCommandLeavesItHidden) {
    // A visibility command alone still creates the sky, and 0 keeps it hidden.
    Run("    PUSHINT 0\n    SETSKYBOXVISIBLE_0_L");
    ASSERT_NE(ActiveSkyBox(), nullptr);
    EXPECT_EQ(ActiveSkyBox()->flags & cSkyBox::kVisible, 0u);
}

} // namespace
