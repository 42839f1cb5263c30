// The device camera: the device rule over a node folder of the test's own (no camera here), and
// streams from lavfi sources read and converted on the device path.
#include "commands/command_handlers.h"
#include "support/temp_dir.h"
#include "video_test_support.h"

#include <filesystem>

using namespace QEL;

namespace {

class Camera : public QELTest::VideoTest {
protected:
    void SetUp() override {
        VideoTest::SetUp();
        SetCameraNodeFolder(nodes_.Path().c_str());
    }
    QELTest::TempDir nodes_;
};

// Red over blue, paced as a device would be.
const char* kRedOverBlue = "color=c=red:size=32x12[a];color=c=blue:size=32x12[b];[a][b]vstack,realtime[out0]";

} // namespace

TEST_F(Camera, WithoutADeviceTheQueriesAreQuietAndTheStreamFails) {
    struct Case {
        const char* name;
        bool plainFile; // a "video0" that is no device
        int exists;
        std::string message;
    };
    for (const Case& c :
         {Case{"empty", false, 0, "Failed to get camera stream - No video capture device was detected."},
          Case{"plain file", true, 1,
               "Failed to get camera stream - No suitable video capture device found"}}) {
        if (c.plainFile) QELTest::WriteFile(nodes_.Path() + "/video0", "");
        EXPECT_EQ(GETCAMERAEXISTS_L_0(), c.exists) << c.name;
        EXPECT_EQ(GETNUMDEVICECAMERAS_L_0(), 0) << c.name;
        EXPECT_TRUE(Warnings().empty()) << c.name;
        EXPECT_EQ(SETDEVICECAMERATOIMAGE_L_L_L(0, 7), 0) << c.name;
        EXPECT_EQ(Warnings(), std::vector<std::string>{c.message}) << c.name;
        EXPECT_EQ(ImageTable().Find(7), nullptr);
        EXPECT_EQ(SHOWIMAGECAPTURESCREEN_L_0(), 0) << c.name;
        EXPECT_EQ(ISCAPTURINGIMAGE_L_0(), 0);
        Warnings().clear();
    }
    // Clearing with nothing streaming.
    EXPECT_EQ(SETDEVICECAMERATOIMAGE_L_L_L(0, 0), 1);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(Camera, StreamsIntoOneImageAtATime) {
    SetCameraTestSource(kRedOverBlue);
    EXPECT_EQ(GETCAMERAEXISTS_L_0(), 1);
    EXPECT_EQ(GETNUMDEVICECAMERAS_L_0(), 1);
    ASSERT_EQ(SETDEVICECAMERATOIMAGE_L_L_L(0, 7), 1) << CapturedErrors();
    // Top row first: red above blue, within 2 of the source colours.
    ASSERT_TRUE(FramesUntil([] { return Pixels(7).size() == 32u * 24 * 4 && Pixels(7)[3] == '\xff'; }));
    const std::string pixels = Pixels(7);
    for (const auto& [y, want] :
         {std::pair{2, QELTest::Rgba{255, 0, 0, 255}}, std::pair{21, QELTest::Rgba{0, 0, 255, 255}}}) {
        const QELTest::Rgba got = PixelAt(pixels, 32, 16, y);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 2) << "row " << y;
    }

    EXPECT_EQ(SETDEVICECAMERATOIMAGE_L_L_L(0, 7), 1);
    EXPECT_EQ(Warnings(), std::vector<std::string>{"Device camera is already streaming to that image"});
    EXPECT_EQ(SETDEVICECAMERATOIMAGE_L_L_L(0, 8), 0);
    EXPECT_EQ(TakeErrors(),
              std::vector<std::string>{"Cannot change image ID whilst the camera is streaming, use "
                                       "an ID of 0 first to clear the existing image, then use the "
                                       "new ID"});
    EXPECT_EQ(SETDEVICECAMERATOIMAGE_L_L_L(0, 0), 1);
    EXPECT_EQ(ImageTable().Find(7), nullptr);
    ASSERT_EQ(SETDEVICECAMERATOIMAGE_L_L_L(0, 8), 1);
    ASSERT_TRUE(FramesUntil([] { return !Pixels(8).empty() && Pixels(8)[3] == '\xff'; }));

    // The script deletes the camera's image: uploads stop, the stream clears as before.
    DeleteImageById(8);
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(SETDEVICECAMERATOIMAGE_L_L_L(0, 0), 1);

    // An ordinary image under the ID.
    auto* ordinary = new cImage();
    ordinary->id = 9;
    ImageTable().Insert(ordinary, 9);
    EXPECT_EQ(SETDEVICECAMERATOIMAGE_L_L_L(0, 9), 0);
    EXPECT_EQ(TakeErrors(),
              std::vector<std::string>{"Failed to set device camera to image, image already exists"});
    EXPECT_EQ(ImageTable().Find(9), ordinary);
}

TEST_F(Camera, AnEndingSourceEndsTheStreamWithAWarning) {
    // Three frames, then the source is gone, as an unplugged camera would be.
    SetCameraTestSource("testsrc=size=16x16:rate=30:duration=0.1,realtime");
    ASSERT_EQ(SETDEVICECAMERATOIMAGE_L_L_L(0, 3), 1);
    ASSERT_TRUE(FramesUntil([] { return !Warnings().empty(); }));
    EXPECT_EQ(Warnings(),
              std::vector<std::string>{"Device camera stopped - the capture device is no longer available"});
    // The image stays with the script; a new stream may start.
    EXPECT_NE(ImageTable().Find(3), nullptr);
    EXPECT_EQ(SETDEVICECAMERATOIMAGE_L_L_L(0, 4), 1);
}
