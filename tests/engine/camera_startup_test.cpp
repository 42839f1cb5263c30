// Camera 1 through start-up, the device size and the master reset: it exists only with a
// renderer, takes the device's aspect and is published to the renderer as the current camera.
#include "commands/command_handlers.h"
#include "engine/master_reset.h"
#include "engine_test_fixture.h"
#include "renderer/shader.h"
#include "scene3d/camera.h"

using namespace QEL;
using QELTest::EngineTest;

namespace {

TEST_F(EngineTest, CameraOneExistsOnlyWithARenderer) {
    Start(3);
    EXPECT_EQ(GetCurrentCamera(), nullptr);
    EXPECT_EQ(GETCAMERAX_F_L(1), 0.0f);
    EXPECT_TRUE(Reported("error:Failed to get x for camera 1 - camera does not exist"));
    EXPECT_EQ(GETSCREENXFROM3D_F_F_F_F(0, 0, 0), 0.0f);
}

TEST_F(EngineTest, CameraOneAtStartUpAndAfterAMasterReset) {
    if (!Start(2, 400, 200)) GTEST_SKIP() << "no display";
    cCamera* camera = GetCurrentCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(CameraTable().Find(1), camera);
    EXPECT_FLOAT_EQ(camera->GetAspect(), 2.0f);
    EXPECT_EQ(GETCAMERAY_F_L(1), 10.0f);
    EXPECT_EQ(GetActiveCameraShaderConstants().viewProj, camera->GetViewProjConstant());
    // The visible area's centre shows the origin.
    EXPECT_NEAR(GETSCREENXFROM3D_F_F_F_F(0, 0, 0), GETVIRTUALWIDTH_L_0() / 2.0f, 1e-3f);

    SETCAMERAPOSITION_0_L_F_F_F(1, 5.0f, 5.0f, 5.0f);
    ResetEngineDefaults();
    cCamera* again = GetCurrentCamera();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(CameraTable().GetCount(), 1u);
    EXPECT_EQ(GETCAMERAY_F_L(1), 10.0f);
    EXPECT_EQ(GetActiveCameraShaderConstants().position, again->GetPositionConstant());
}

} // namespace
