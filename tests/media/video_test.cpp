// Video playback: the probe against ffprobe, pictures against the ffmpeg tool's decode and
// numpy's conversion, the play, position, end and image rules, and the sound against the tool's
// decode.
#include "../interpreter/run_program_support.h"
#include "commands/command_handlers.h"
#include "engine/family_hooks.h"
#include "engine/frame.h"
#include "support/fake_program.h"
#include "support/scoped_env.h"
#include "video_test_support.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

using namespace QEL;
using QELTest::ReadFile;
using QELTest::WriteFile;

namespace {

class Video : public QELTest::VideoTest {};

// testsrc2 changing once a second, repeated at 25 frames a second: pictures within a second are
// equal, so the first one shown after a start is known however late the test looks.
const char* kSecondSteps = "testsrc2=size=64x48:rate=1,fps=25";

} // namespace

TEST(VideoConversion, StudioRangeYuy2AndBottomUpBgr24) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> in;
        int width, height;
        bool yuy2;
        std::vector<std::uint8_t> out;
    };
    const Case cases[] = {
        {"white then black", {235, 128, 16, 128}, 2, 1, true, {255, 255, 255, 255, 0, 0, 0, 255}},
        {"clamped saturated red", {81, 90, 81, 240}, 2, 1, true, {255, 0, 0, 255, 255, 0, 0, 255}},
        // An odd width: the row keeps its own last group instead of running into the next row.
        {"odd width",
         {235, 128, 235, 128, 16, 128, 0, 128, 16, 128, 16, 128, 235, 128, 0, 128},
         3,
         2,
         true,
         {255, 255, 255, 255, 255, 255, 255, 255, 0,   0,   0,   255,
          0,   0,   0,   255, 0,   0,   0,   255, 255, 255, 255, 255}},
        {"blue over red", {0, 0, 255, 255, 0, 0}, 1, 2, false, {0, 0, 255, 255, 255, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> out(c.out.size(), 7);
        if (c.yuy2) {
            ConvertYuy2ToRgba(c.in.data(), c.width, c.height, out.data());
        } else {
            ConvertBgr24ToRgba(c.in.data(), c.width, c.height, out.data());
        }
        EXPECT_EQ(out, c.out) << c.name;
    }
}

TEST_F(Video, LoadProbesLikeFfprobeAndKeepsNothingOpen) {
    WithoutSound();
    EXPECT_EQ(GETVIDEODURATION_F_0(), 0.0f);
    EXPECT_EQ(GETVIDEOWIDTH_F_0(), -1.0f);
    EXPECT_EQ(GETVIDEOHEIGHT_F_0(), -1.0f);

    EXPECT_EQ(LOADVIDEO_L_S(Raw("missing.mp4").c_str()), 0);
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"Failed to load video file - file not found"});

    const std::string sine = "sine=frequency=440:sample_rate=44100";
    struct Case {
        std::string file;
        std::vector<std::string> codecs;
    };
    const Case cases[] = {
        {"h264.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}},
        {"theora.ogv", {"-c:v", "libtheora", "-c:a", "libvorbis"}},
        {"vp8.webm", {"-c:v", "libvpx", "-b:v", "200k", "-c:a", "libvorbis"}},
        {"mpeg1.mpg", {"-c:v", "mpeg1video", "-c:a", "mp2", "-f", "mpeg"}},
    };
    for (const Case& c : cases) {
        const std::string file = MakeVideo(c.file, "testsrc2=size=96x64:rate=25", sine, 2.0, c.codecs);
        ASSERT_EQ(LOADVIDEO_L_S(Raw(c.file).c_str()), 1) << c.file << CapturedErrors();
        EXPECT_NEAR(GETVIDEODURATION_F_0(), std::stod(Probe(file, "format=duration")), 1.0 / 25) << c.file;
        EXPECT_EQ(GETVIDEOWIDTH_F_0(), std::stof(Probe(file, "stream=width"))) << c.file;
        EXPECT_EQ(GETVIDEOHEIGHT_F_0(), std::stof(Probe(file, "stream=height"))) << c.file;
        EXPECT_EQ(GETVIDEOPOSITION_F_0(), 0.0f);
    }
    EXPECT_TRUE(TakeErrors().empty());

    // Sound only: loaded, with the earlier size kept.
    Tool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", sine, "-t", "1", Scratch("sound.ogg")});
    EXPECT_EQ(LOADVIDEO_L_S(Raw("sound.ogg").c_str()), 1);
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"Failed to get video width and height"});
    EXPECT_NEAR(GETVIDEODURATION_F_0(), 1.0f, 0.05f);
    EXPECT_EQ(GETVIDEOWIDTH_F_0(), 96.0f);

    // A folder is no file; a file that is no video is refused by the probe.
    std::filesystem::create_directories(Scratch("folder.mp4"));
    EXPECT_EQ(LOADVIDEO_L_S(Raw("folder.mp4").c_str()), 0);
    WriteFile(Scratch("text.mp4"), "not a video");
    EXPECT_EQ(LOADVIDEO_L_S(Raw("text.mp4").c_str()), 0);
    EXPECT_EQ(TakeErrors(), (std::vector<std::string>{"Failed to load video file - file not found",
                                                      "Failed to create object from URL"}));
}

TEST_F(Video, PicturesMatchTheToolsDecodeThroughTheConversion) {
    WithoutSound();
    // A still picture, so every frame is the CLI's first one.
    MakeMp4("still.mp4", "testsrc2=size=64x48:rate=1,fps=25,trim=end_frame=1,loop=loop=-1:size=1", 1.0);
    ASSERT_EQ(LOADVIDEO_L_S(Raw("still.mp4").c_str()), 1);
    PLAYVIDEOTOIMAGE_0_L(5);
    ASSERT_TRUE(FramesUntil([] { return !Pixels(5).empty() && Pixels(5)[3] == '\xff'; }));
    EXPECT_LE(MaxDifference(Pixels(5), ReferenceRgba(Scratch("still.mp4"), 0, 64, 48)), 1);
    DELETEVIDEO_0_0();
    EXPECT_EQ(ImageTable().Find(5), nullptr);

    // Flat patches against the tool's own RGB conversion (edges between them differ by design:
    // two pixels share their colour difference).
    const std::string patches = "color=c=0x3080C0:size=32x24[a];color=c=0xE0D020:size=32x24[b];"
                                "color=c=0x10A040:size=32x24[c];color=c=0x808080:size=32x24[d];"
                                "[a][b]hstack[top];[c][d]hstack[bottom];[top][bottom]vstack";
    Tool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", patches, "-t", "1", "-r", "25", "-c:v",
          "libx264", "-qp", "0", "-pix_fmt", "yuv420p", Scratch("patches.mp4")});
    ASSERT_EQ(LOADVIDEO_L_S(Raw("patches.mp4").c_str()), 1);
    PLAYVIDEOTOIMAGE_0_L(6);
    ASSERT_TRUE(FramesUntil([] { return !Pixels(6).empty() && Pixels(6)[3] == '\xff'; }));
    const std::string ours = Pixels(6);
    const std::string theirs = CliPicture(Scratch("patches.mp4"), 0, "rgba");
    ASSERT_EQ(theirs.size(), ours.size());
    int worst = 0;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            if (std::abs(x % 32 - 16) > 12 || std::abs(y % 24 - 12) > 8) continue;
            const QELTest::Rgba a = PixelAt(ours, 64, x, y);
            const QELTest::Rgba b = PixelAt(theirs, 64, x, y);
            for (int i = 0; i < 4; ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
        }
    }
    EXPECT_LE(worst, 2);
}

TEST_F(Video, ImageRulesAndTheWindowSprite) {
    WithoutSound();
    MakeMp4("clip.mp4", kSecondSteps, 3.0);
    ASSERT_EQ(LOADVIDEO_L_S(Raw("clip.mp4").c_str()), 1);

    // An ordinary image holds the ID: nothing plays.
    auto* ordinary = new cImage();
    ordinary->id = 5;
    ImageTable().Insert(ordinary, 5);
    PLAYVIDEOTOIMAGE_0_L(5);
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"Failed to play video to image, image already exists"});
    EXPECT_EQ(GETVIDEOPLAYING_L_0(), 0);

    PLAYVIDEOTOIMAGE_0_L(7);
    EXPECT_EQ(GETVIDEOPLAYING_L_0(), 1);
    ASSERT_TRUE(FramesUntil([] { return !Pixels(7).empty() && Pixels(7)[3] == '\xff'; }));
    EXPECT_EQ(ImageTable().Find(7)->width, 64u);
    // Another ID while playing: a warning, and the pictures keep going to image 7.
    PLAYVIDEOTOIMAGE_0_L(8);
    EXPECT_EQ(Warnings(),
              std::vector<std::string>{"Cannot change video image ID during playback, call "
                                       "DeleteVideo first then PlayVideoToImage with the new ID"});
    EXPECT_EQ(ImageTable().Find(8), nullptr);
    // The script deletes the video's image: uploads stop, nothing is freed twice.
    DeleteImageById(7);
    EXPECT_TRUE(FramesUntil([] { return GETVIDEOPOSITION_F_0() > 0.2f; }));
    DELETEVIDEO_0_0();

    // On the window: an image of a free ID and the video sprite, both kept by a second play.
    ASSERT_EQ(LOADVIDEO_L_S(Raw("clip.mp4").c_str()), 1);
    const std::uint32_t before = ImageTable().GetCount();
    PLAYVIDEO_0_0();
    const cSprite* sprite = GetVideoSprite();
    ASSERT_NE(sprite, nullptr);
    EXPECT_TRUE(sprite->flags & kSpriteVisible);
    EXPECT_FALSE(sprite->flags & kSpriteFollowsView);
    EXPECT_EQ(ImageTable().GetCount(), before + 1);
    PAUSEVIDEO_0_0();
    EXPECT_EQ(GETVIDEOPLAYING_L_0(), 0);
    PLAYVIDEO_0_0();
    EXPECT_EQ(GetVideoSprite(), sprite);
    EXPECT_EQ(ImageTable().GetCount(), before + 1);
    EXPECT_EQ(GETVIDEOPLAYING_L_0(), 1);
    // SWAP draws the sprite right after the clear, over the whole virtual screen by default:
    // whatever the next frame draws lies over it.
    cImage* other = new cImage();
    other->id = 40;
    ImageTable().Insert(other, 40);
    other->CreateColorImage(255, 0, 0, 255);
    cSprite scriptSprite(other);
    renderer_.Reset();
    SwapFrame();
    scriptSprite.Draw();
    ASSERT_EQ(renderer_.draws.size(), 2u);
    ASSERT_NE(sprite->image, nullptr);
    EXPECT_EQ(renderer_.draws[0].texture, sprite->image->GetTexture());
    EXPECT_EQ(renderer_.draws[1].texture, other->GetTexture());
    EXPECT_EQ(sprite->width, 100.0f);
    STOPVIDEO_0_0();
    EXPECT_FALSE(GetVideoSprite()->flags & kSpriteVisible);
    EXPECT_TRUE(Errors().empty()) << CapturedErrors();
}

TEST_F(Video, PositionsBeforeAndWhilePlayingAndTheEnd) {
    WithoutSound();
    const std::string clip = MakeMp4("thirty.mp4", kSecondSteps, 30.0);
    const std::string at10 = ReferenceRgba(clip, 10, 64, 48);
    const std::string at0 = ReferenceRgba(clip, 0, 64, 48);
    ASSERT_NE(at10, at0);
    ASSERT_EQ(LOADVIDEO_L_S(Raw("thirty.mp4").c_str()), 1);

    struct Case {
        float position;
        int second; // where the play starts
        const std::string& first;
    };
    for (const Case& c : {Case{10.0f, 10, at10}, Case{40.0f, 0, at0}}) {
        SETVIDEOPOSITION_0_F(c.position);
        PLAYVIDEOTOIMAGE_0_L(5);
        ASSERT_TRUE(FramesUntil([] { return !Pixels(5).empty() && Pixels(5)[3] == '\xff'; }));
        // The first picture shown is the start's, unless the clock had passed the next second when
        // it was shown: only the newest picture is shown, so a slow machine may show a later one,
        // but never one from before the start.
        const std::string first = Pixels(5);
        const float shown = GETVIDEOPOSITION_F_0();
        bool expected = MaxDifference(first, c.first) <= 1;
        for (int s = c.second + 1; !expected && s <= static_cast<int>(shown); ++s)
            expected = MaxDifference(first, ReferenceRgba(clip, s, 64, 48)) <= 1;
        EXPECT_TRUE(expected) << c.position << " shown at " << shown;
        // Pictures keep arriving that no frame shows: none of them may be shown after the next start.
        ASSERT_TRUE(WaitUntil([&] { return GETVIDEOPOSITION_F_0() > shown + 0.2f; }));
        DeleteImageById(5);
        STOPVIDEO_0_0();
    }

    // While playing: a position moves playback; the duration or more stops it.
    SETVIDEOPOSITION_0_F(0.0f);
    PLAYVIDEOTOIMAGE_0_L(6);
    SETVIDEOPOSITION_0_F(20.0f);
    EXPECT_GE(GETVIDEOPOSITION_F_0(), 20.0f);
    EXPECT_LT(GETVIDEOPOSITION_F_0(), 25.0f);
    SETVIDEOPOSITION_0_F(GETVIDEODURATION_F_0());
    EXPECT_EQ(GETVIDEOPLAYING_L_0(), 0);
    EXPECT_EQ(GETVIDEOPOSITION_F_0(), 0.0f);

    // Near the end: the end is seen by the frame's upkeep, which hides the sprite; the next play
    // starts from the beginning.
    DELETEVIDEO_0_0();
    ASSERT_EQ(LOADVIDEO_L_S(Raw("thirty.mp4").c_str()), 1);
    PLAYVIDEO_0_0();
    SETVIDEOPOSITION_0_F(29.0f);
    ASSERT_TRUE(FramesUntil([] { return GETVIDEOPLAYING_L_0() == 0; }));
    EXPECT_FALSE(GetVideoSprite()->flags & kSpriteVisible);
    PLAYVIDEO_0_0();
    EXPECT_LT(GETVIDEOPOSITION_F_0(), 1.0f);
    EXPECT_TRUE(GetVideoSprite()->flags & kSpriteVisible);
    EXPECT_TRUE(Errors().empty()) << CapturedErrors();
}

TEST_F(Video, SoundMatchesTheToolsDecodeAtTheVideosVolume) {
    // The manual mixer: the picture clock follows what the test renders.
    const std::string clip = MakeMp4("tone.mp4", kSecondSteps, 2.0, "sine=frequency=330:sample_rate=44100");
    Tool({"ffmpeg", "-v", "error", "-y", "-i", clip, "-vn", "-ac", "2", "-ar", "44100", "-f", "s16le",
          Scratch("tone.raw")});
    const std::string raw = ReadFile(Scratch("tone.raw"));
    std::vector<std::int16_t> expected(raw.size() / 2);
    std::memcpy(expected.data(), raw.data(), expected.size() * 2);
    ASSERT_EQ(LOADVIDEO_L_S(Raw("tone.mp4").c_str()), 1);
    SETVIDEOVOLUME_0_F(50.0f);
    PLAYVIDEOTOIMAGE_0_L(5);

    ASSERT_GE(expected.size(), 2u * 44100);
    const int frames = 44100;
    std::vector<float> mix(2 * static_cast<size_t>(frames));
    for (int done = 0; done < frames; done += 735) {
        // The decode thread queues ahead (bounded wait) before each step is heard, since the
        // test renders far faster than real time.
        ASSERT_TRUE(WaitUntil(VideoSoundAhead));
        GetSoundMixer()->Render(mix.data() + 2 * done, std::min(735, frames - done));
        Frame();
    }
    double error = 0.0;
    double level = 0.0;
    for (int i = 0; i < 2 * frames; ++i) {
        const double want = 0.5 * expected[static_cast<size_t>(i)] / 32768.0;
        error += (mix[static_cast<size_t>(i)] - want) * (mix[static_cast<size_t>(i)] - want);
        level += want * want;
    }
    EXPECT_GT(level / frames, 1e-3);
    EXPECT_LT(std::sqrt(error / level), 0.01);
    // The pictures followed the sound's clock.
    EXPECT_NEAR(GETVIDEOPOSITION_F_0(), 1.0f, 0.05f);

    // Sound only: no frame size, so no image; the sound plays.
    Tool({"ffmpeg", "-v", "error", "-y", "-i", clip, "-vn", "-c:a", "libvorbis", Scratch("tone.ogg")});
    ASSERT_EQ(LOADVIDEO_L_S(Raw("tone.ogg").c_str()), 1);
    PLAYVIDEOTOIMAGE_0_L(6);
    EXPECT_EQ(ImageTable().Find(6), nullptr);
    EXPECT_EQ(GETVIDEOPLAYING_L_0(), 1);
    ASSERT_TRUE(WaitUntil(VideoSoundAhead));
    GetSoundMixer()->Render(mix.data(), 4410);
    float peak = 0.0f;
    for (int i = 0; i < 2 * 4410; ++i) peak = std::max(peak, std::fabs(mix[static_cast<size_t>(i)]));
    EXPECT_GT(peak, 0.1f);
}

TEST_F(Video, WatchPageOpensInTheBrowserWithAnEscapedId) {
    const std::string bin = Scratch("bin");
    std::filesystem::create_directories(bin);
    const std::string args = Scratch("opened.txt");
    ASSERT_TRUE(QELTest::WriteFakeProgram(bin + "/xdg-open", args, ""));
    QELTest::ScopedEnv path("PATH", (bin + ":/usr/bin:/bin").c_str());
    struct Case {
        const char* id;
        float start;
        std::string opened;
    };
    for (const Case& c :
         {Case{"abc", 12.7f, "https://www.youtube.com/watch?v=abc&t=12\n"},
          Case{"a&autoplay=1 x", 3.0f, "https://www.youtube.com/watch?v=a%26autoplay%3D1%20x&t=3\n"}}) {
        std::remove(args.c_str());
        PLAYYOUTUBEVIDEO_0_S_S_F("", c.id, c.start);
        std::string got;
        WaitUntil([&] { return !(got = ReadFile(args)).empty(); });
        EXPECT_EQ(got, c.opened) << c.id;
    }
}

TEST_F(Video, CommandsThroughTheirOpcodes) {
    WithoutSound();
    MakeMp4("clip.mp4", kSecondSteps, 2.0);
    SetCameraNodeFolder(Outside().c_str());
    QELTest::ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.int loaded
.float duration
.float width
.float height
.int playing
.int paused
.int cameras
.int exists
.int type
.int capturing
.int captured
.int cleared
PUSHSTR ")" + Raw("clip.mp4") +
                         R"("
LOADVIDEO_L_S
STOREGINT loaded
GETVIDEODURATION_F_0
STOREGFLOAT duration
GETVIDEOWIDTH_F_0
STOREGFLOAT width
GETVIDEOHEIGHT_F_0
STOREGFLOAT height
PUSHFLOAT 50
SETVIDEOVOLUME_0_F
PUSHFLOAT 0.5
SETVIDEOPOSITION_0_F
PUSHINT 5
PLAYVIDEOTOIMAGE_0_L
GETVIDEOPLAYING_L_0
STOREGINT playing
PAUSEVIDEO_0_0
GETVIDEOPLAYING_L_0
STOREGINT paused
STOPVIDEO_0_0
PUSHFLOAT 1
PUSHFLOAT 2
PUSHFLOAT 30
PUSHFLOAT 40
SETVIDEODIMENSIONS_0_F_F_F_F
PLAYVIDEO_0_0
DELETEVIDEO_0_0
GETNUMDEVICECAMERAS_L_0
STOREGINT cameras
GETCAMERAEXISTS_L_0
STOREGINT exists
PUSHINT 0
GETDEVICECAMERATYPE_L_L
STOREGINT type
ISCAPTURINGIMAGE_L_0
STOREGINT capturing
GETCAPTUREDIMAGE_L_0
STOREGINT captured
PUSHINT 0
PUSHINT 0
SETDEVICECAMERATOIMAGE_L_L_L
STOREGINT cleared
END
)"));
    ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
    EXPECT_EQ(run.Int("loaded"), 1);
    EXPECT_NEAR(run.Float("duration"), 2.0f, 0.05f);
    EXPECT_EQ(run.Float("width"), 64.0f);
    EXPECT_EQ(run.Float("height"), 48.0f);
    EXPECT_EQ(run.Int("playing"), 1);
    EXPECT_EQ(run.Int("paused"), 0);
    EXPECT_EQ(run.Int("cameras"), 0);
    EXPECT_EQ(run.Int("exists"), 0);
    EXPECT_EQ(run.Int("type"), 0);
    EXPECT_EQ(run.Int("capturing"), 0);
    EXPECT_EQ(run.Int("captured"), 0);
    EXPECT_EQ(run.Int("cleared"), 1);
    // Deleted: nothing loaded, the image gone with it.
    EXPECT_EQ(GETVIDEOWIDTH_F_0(), -1.0f);
    EXPECT_EQ(ImageTable().Find(5), nullptr);
    EXPECT_TRUE(run.Errors().empty());
}

TEST_F(Video, TheIdePauseResumesOnlyAVideoItPaused) {
    WithoutSound();
    MakeMp4("clip.mp4", kSecondSteps, 2.0);
    ASSERT_EQ(LOADVIDEO_L_S(Raw("clip.mp4").c_str()), 1);
    PLAYVIDEO_0_0();
    PauseAppMedia();
    EXPECT_EQ(GETVIDEOPLAYING_L_0(), 0);
    ResumeAppMedia();
    EXPECT_EQ(GETVIDEOPLAYING_L_0(), 1);
    // Paused by the script: the IDE's resume leaves it paused.
    PAUSEVIDEO_0_0();
    PauseAppMedia();
    ResumeAppMedia();
    EXPECT_EQ(GETVIDEOPLAYING_L_0(), 0);
    // A pause the IDE ended with a stop, not a resume, is forgotten by the next one.
    PLAYVIDEO_0_0();
    PauseAppMedia();
    PLAYVIDEO_0_0();
    PAUSEVIDEO_0_0();
    PauseAppMedia();
    ResumeAppMedia();
    EXPECT_EQ(GETVIDEOPLAYING_L_0(), 0);
}
