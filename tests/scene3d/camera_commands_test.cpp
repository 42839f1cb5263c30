// The camera commands and the screen conversions through their opcodes: assembled programs run by
// the real loop against camera 1, checked through their globals and the reports.
#include "interpreter/run_program_support.h"
#include "scene3d/camera.h"

#include "commands/command_handlers.h"
#include "core/display_mapping.h"

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace QEL;
using QELTest::ScriptRun;

namespace {

// Before each test, the display mapping is pinned to a 100 by 100 virtual screen with no offset
// and a bottom-left origin, and camera 1 is created. TearDown deletes every camera and restores
// the mapping saved here, so a test may change both without leaking into the next one.
class CameraCommands : public testing::Test {
protected:
    void SetUp() override {
        // Resets the global clip conventions first, because the projection the camera builds
        // depends on them and an earlier test may have left others set.
        SetClipConventions(ClipConventions());
        DisplayMapping& d = GetDisplayMapping();
        // The mapping is a global returned by reference, so a copy is taken before any field
        // changes; TearDown assigns it back.
        saved_ = d;
        d.virtualWidth = 100;
        d.virtualHeight = 100;
        d.virtualOffsetX = 0.0f;
        d.virtualOffsetY = 0.0f;
        d.topLeftOrigin = false;
        // Camera 1 is the only camera that exists, so scripts that push 1 reach it and scripts
        // that push any other id hit the missing-camera paths.
        CreateCameraOne();
    }
    void TearDown() override {
        DeleteAllCameras();
        GetDisplayMapping() = saved_;
    }

    // Runs the code (which leaves one float on the stack) and returns it.
    float RunFloat(ScriptRun& run, const std::string& code) {
        // Wraps the snippet so that the float it leaves on the stack is stored into the global
        // result before END. Every script here expects the same RunToEnd code of 3.
        EXPECT_TRUE(run.Load(".float result = 0\n" + code + "\n    STOREGFLOAT result\n    END\n"));
        EXPECT_EQ(run.RunToEnd(), 3);
        return run.Float("result");
    }
    // Same as RunFloat but with no result global, for commands that leave nothing to read.
    void RunVoid(ScriptRun& run, const std::string& code) {
        EXPECT_TRUE(run.Load(code + "\n    END\n"));
        EXPECT_EQ(run.RunToEnd(), 3);
    }

    DisplayMapping saved_;
};

// Emits one PUSHFLOAT per value. std::to_string writes six decimals, so Push({1, 2}) gives
// "PUSHFLOAT 1.000000" and "PUSHFLOAT 2.000000".
std::string Push(std::initializer_list<float> values) {
    std::string code;
    for (float v : values) code += "    PUSHFLOAT " + std::to_string(v) + "\n";
    return code;
}

// Each case must produce exactly one error and nothing else. Pushing -1 shows the id is printed
// unsigned: it wraps to 4294967295. The FOV, aspect, ortho width and near-range cases use the
// missing camera 2, yet they report the bad value, not the missing camera. For range, near > 0 is
// reported on camera 2 and near < far on the existing camera 1.
TEST_F(CameraCommands, MissingCamerasReportTheirPrefixAndTheUnsignedId) {
    struct Case {
        std::string code;
        std::string message;
    } cases[] = {
        {"    PUSHINT 2\n    GETCAMERAX_F_L\n    POP",
         "Failed to get x for camera 2 - camera does not exist"},
        {"    PUSHINT -1\n    GETCAMERAWORLDQUATZ_F_L\n    POP",
         "Failed to get world quat z for camera 4294967295 - camera does not exist"},
        {"    PUSHINT 2\n" + Push({1, 2, 3}) + "    SETCAMERAPOSITION_0_L_F_F_F",
         "Failed to set position for camera 2 - camera does not exist"},
        {"    PUSHINT 2\n" + Push({5}) + "    MOVECAMERALOCALZ_0_L_F",
         "Failed to set move local z for camera 2 - Camera does not exist"},
        {"    PUSHINT 2\n    PUSHINT 0\n    FIXCAMERATOOBJECT_0_L_L",
         "Failed to fix camera 2 to object - camera does not exist"},
        {"    PUSHINT 2\n" + Push({-1}) + "    SETCAMERAFOV_0_L_F",
         "Failed to set camera field of view, value must be greater than or equal to 0"},
        {"    PUSHINT 2\n" + Push({0, 10}) + "    SETCAMERARANGE_0_L_F_F",
         "Failed to set camera range, near value must be greater than 0."},
        {"    PUSHINT 1\n" + Push({10, 10}) + "    SETCAMERARANGE_0_L_F_F",
         "Failed to set camera range, near value must be less than far value."},
        {"    PUSHINT 2\n" + Push({0}) + "    SETCAMERAASPECT_0_L_F",
         "Failed to set camera aspect ratio, value must be greater than 0."},
        {"    PUSHINT 2\n" + Push({0}) + "    SETCAMERAORTHOWIDTH_0_L_F",
         "Failed to set camera ortho width, value must be greater than 0."},
        {"    PUSHINT 1\n    PUSHINT 7\n    FIXCAMERATOOBJECT_0_L_L",
         "Failed to fix camera to object 7 - object does not exist"},
    };
    // A fresh ScriptRun for each case keeps errors from earlier cases out of the single-message
    // comparison.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ScriptRun run;
        RunVoid(run, c.code);
        EXPECT_EQ(run.Errors(), std::vector<std::string>{c.message});
    }
    ScriptRun run;
    // A getter on a missing camera still leaves 0 on the stack, so the store and END complete
    // normally.
    EXPECT_EQ(RunFloat(run, "    PUSHINT 2\n    GETCAMERAFOV_F_L"), 0.0f);
}

// Rotating 90 degrees about y gives a quaternion w of cos(45°) ≈ 0.7071. Moving 5 along local z
// then goes along world +x, from camera 1's start (0, 10, -20) to x = 5, with z unchanged at -20.
// A FOV of 250 is clamped to 179.
TEST_F(CameraCommands, RotationMovementAndFov) {
    ScriptRun run;
    EXPECT_TRUE(run.Load(R"(
.float angle = 0
.float quatw = 0
.float x = 0
.float z = 0
.float fov = 0
    PUSHINT 1
    PUSHFLOAT 0.0
    PUSHFLOAT 90.0
    PUSHFLOAT 0.0
    SETCAMERAROTATION_0_L_F_F_F
    PUSHINT 1
    GETCAMERAANGLEY_F_L
    STOREGFLOAT angle
    PUSHINT 1
    GETCAMERAQUATW_F_L
    STOREGFLOAT quatw
    PUSHINT 1
    PUSHFLOAT 5.0
    MOVECAMERALOCALZ_0_L_F
    PUSHINT 1
    GETCAMERAX_F_L
    STOREGFLOAT x
    PUSHINT 1
    GETCAMERAZ_F_L
    STOREGFLOAT z
    PUSHINT 1
    PUSHFLOAT 250.0
    SETCAMERAFOV_0_L_F
    PUSHINT 1
    GETCAMERAFOV_F_L
    STOREGFLOAT fov
    END
)"));
    EXPECT_EQ(run.RunToEnd(), 3);
    EXPECT_TRUE(run.Errors().empty()) << run.LastError();
    EXPECT_NEAR(run.Float("angle"), 90.0f, 1e-3f);
    EXPECT_NEAR(run.Float("quatw"), std::cos(3.14159265f / 4.0f), 1e-6f);
    EXPECT_NEAR(run.Float("x"), 5.0f, 1e-5f);
    EXPECT_NEAR(run.Float("z"), -20.0f, 1e-5f);
    EXPECT_EQ(run.Float("fov"), 179.0f);
}

// Against glm's project and unProject with the visible area as the viewport.
TEST_F(CameraCommands, ScreenConversionsMatchProjectAndUnproject) {
    // The virtual screen is 200 by 100 with an x offset of 12, so the visible area spans 224 units
    // starting at -12. The aspect is set to 224/100 to match, and the glm viewport (-12, 0, 224,
    // 100) describes the same area.
    DisplayMapping& d = GetDisplayMapping();
    d.virtualWidth = 200;
    d.virtualHeight = 100;
    d.virtualOffsetX = 12.0f;
    d.virtualOffsetY = 0.0f;
    cCamera* camera = GetCurrentCamera();
    camera->SetAspect(224.0f / 100.0f);
    const glm::vec4 viewport(-12.0f, 0.0f, 224.0f, 100.0f);
    glm::mat4 view, proj;
    // Mat4 stores m[i] as column i / 4, row i % 4, the same column-major layout glm uses.
    for (int i = 0; i < 16; ++i) {
        view[i / 4][i % 4] = camera->GetViewMatrix().m[i];
        proj[i / 4][i % 4] = camera->GetProjMatrix().m[i];
    }
    // The origin lands in the middle of the visible area.
    EXPECT_NEAR(GETSCREENXFROM3D_F_F_F_F(0, 0, 0), 100.0f, 1e-3f);
    // The origin maps to x = -12 + 224 / 2 = 100 and y = 100 / 2 = 50.
    EXPECT_NEAR(GETSCREENYFROM3D_F_F_F_F(0, 0, 0), 50.0f, 1e-3f);
    const glm::vec3 points[] = {{3, 1, 2}, {-8, 4, 10}, {20, -3, 40}};
    for (const glm::vec3& p : points) {
        // projectNO assumes depth -1..1, which matches the default clip conventions set in SetUp.
        const glm::vec3 s = glm::projectNO(p, view, proj, viewport);
        // Screen y grows downward.
        const float sx = GETSCREENXFROM3D_F_F_F_F(p.x, p.y, p.z);
        const float sy = GETSCREENYFROM3D_F_F_F_F(p.x, p.y, p.z);
        EXPECT_NEAR(sx, s.x, 1e-2f);
        EXPECT_NEAR(sy, 100.0f - s.y, 1e-2f);
        // And back: the unit direction from the camera to the point.
        glm::vec3 direction = glm::normalize(p - glm::vec3(0, 10, -20));
        EXPECT_NEAR(GET3DVECTORXFROMSCREEN_F_F_F(sx, sy), direction.x, 1e-4f);
        EXPECT_NEAR(GET3DVECTORYFROMSCREEN_F_F_F(sx, sy), direction.y, 1e-4f);
        EXPECT_NEAR(GET3DVECTORZFROMSCREEN_F_F_F(sx, sy), direction.z, 1e-4f);
        // A point unprojected at window depth 0.9 lies on the same ray, so its direction from the
        // camera is an independent check on the direction computed from the camera position.
        const glm::vec3 far = glm::unProjectNO(glm::vec3(s.x, s.y, 0.9f), view, proj, viewport);
        const glm::vec3 unprojected = glm::normalize(far - glm::vec3(0, 10, -20));
        EXPECT_NEAR(unprojected.x, direction.x, 1e-3f);
    }
    // A renderer with a top-left origin negates the projection's Y; the conversions undo it.
    SetClipConventions({true, true, false});
    d.topLeftOrigin = true;
    // Setting 71 and then 70 ends at the same FOV but forces a rebuild under the new conventions.
    // Setting 70 alone would mark nothing, because 70 is already the current value.
    camera->SetFOV(71.0f);
    camera->SetFOV(70.0f);
    for (const glm::vec3& p : points) {
        const glm::vec3 s = glm::projectNO(p, view, proj, viewport);
        EXPECT_NEAR(GETSCREENXFROM3D_F_F_F_F(p.x, p.y, p.z), s.x, 1e-2f);
        EXPECT_NEAR(GETSCREENYFROM3D_F_F_F_F(p.x, p.y, p.z), 100.0f - s.y, 1e-2f);
        const glm::vec3 direction = glm::normalize(p - glm::vec3(0, 10, -20));
        // The y passed back in is in the flipped screen space, so the result also checks that the
        // inverse conversion undoes the flip.
        EXPECT_NEAR(GET3DVECTORYFROMSCREEN_F_F_F(s.x, 100.0f - s.y), direction.y, 1e-4f);
    }
    // Restores the defaults before the remaining checks, which assume a bottom-left origin.
    SetClipConventions(ClipConventions());
    d.topLeftOrigin = false;
    // A point in the camera's plane stays finite, far off-screen.
    EXPECT_TRUE(std::isfinite(GETSCREENXFROM3D_F_F_F_F(5, 10, -20)));
    // The orthographic form: an offset in the camera's plane.
    camera->SetFOV(0.0f);
    // With FOV 0 the camera is orthographic. The left edge of the visible area, x = -12, maps to
    // an offset of -40, the negative of the default ortho width of 40.
    const float left = GET3DVECTORXFROMSCREEN_F_F_F(-12.0f, 50.0f);
    EXPECT_NEAR(left, -40.0f, 1e-3f);
    // Without a camera everything is 0.
    DeleteAllCameras();
    EXPECT_EQ(GETSCREENXFROM3D_F_F_F_F(1, 2, 3), 0.0f);
    EXPECT_EQ(GET3DVECTORZFROMSCREEN_F_F_F(1, 2), 0.0f);
}

} // namespace
