// FFmpeg is opened by the first media command that needs it. Each case runs in a fresh child
// process (a process opens the libraries once), with LD_LIBRARY_PATH naming a folder that may hold
// a broken stand-in for one library: the commands that need it then fail with the message of a file
// that does not open, and the others go on.
#include "commands/command_handlers.h"
#include "core/main_window.h"
#include "media/music_file_player.h"
#include "platform/events.h"
#include "support/child_process.h"
#include "video_test_support.h"

extern "C" {
#include <libavdevice/version_major.h>
#include <libavformat/version_major.h>
#include <libavutil/macros.h>
}

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace QEL;

namespace {

const char* kAvformat = "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);
const char* kAvdevice = "libavdevice.so." AV_STRINGIFY(LIBAVDEVICE_VERSION_MAJOR);

bool Mapped(const std::string& library) {
    return QELTest::ReadFile("/proc/self/maps").find("/" + library) != std::string::npos;
}

class FfmpegLoading : public QELTest::VideoTest {};

} // namespace

TEST_F(FfmpegLoading, MediaCommandsLoadWhatTheyNeedOrFailWithTheirOwnMessages) {
    const char* stub = "/lib/x86_64-linux-gnu/libz.so.1";
    ASSERT_TRUE(std::filesystem::exists(stub));
    struct Case {
        const char* broken; // the library replaced, null for none
        bool emptyFile;     // an empty file (the open fails) or another library (symbols missing)
    };
    for (const Case& c : {Case{nullptr, false}, Case{kAvformat, true}, Case{kAvdevice, false}}) {
        SCOPED_TRACE(c.broken ? c.broken : "none broken");
        QELTest::TempDir dir;
        std::filesystem::create_directories(dir / "lib");
        const std::string replaced = dir / ("lib/" + std::string(c.broken ? c.broken : ""));
        if (c.broken && c.emptyFile) std::ofstream(replaced).close();
        if (c.broken && !c.emptyFile) std::filesystem::create_symlink(stub, replaced);
        std::vector<std::string> env = QELTest::OwnHomeEnvironment(dir / "home", "");
        env.push_back("LD_LIBRARY_PATH=" + (dir / "lib"));
        env.push_back(std::string("QEL_TEST_BROKEN_FFMPEG=") + (c.broken ? c.broken : ""));
        env.push_back("QEL_TEST_DONE=" + (dir / "done"));
        QELTest::ChildProcess child({QELTest::SelfExecutablePath(), "--gtest_also_run_disabled_tests",
                                     "--gtest_filter=FfmpegLoading.DISABLED_InAFreshProcess"},
                                    env, dir / "stderr.txt");
        int status = -1;
        ASSERT_TRUE(child.Started() && child.WaitExit(120000, status));
        EXPECT_EQ(status, 0) << child.Output();
        EXPECT_TRUE(std::filesystem::exists(dir / "done")) << "the child's case did not run to its end";
    }
}

// Run by the test above in a child process only.
TEST_F(FfmpegLoading, DISABLED_InAFreshProcess) {
    const char* broken = std::getenv("QEL_TEST_BROKEN_FFMPEG");
    ASSERT_TRUE(broken) << "run by MediaCommandsLoadWhatTheyNeedOrFailWithTheirOwnMessages";
    const bool decoding = std::string(broken) != kAvformat;
    const bool capture = decoding && std::string(broken) != kAvdevice;
    MakeMp4("clip.mp4", "testsrc=size=32x24:rate=10", 0.3);
    Tool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=0.3",
          Scratch("tone.wav")});
    ASSERT_FALSE(Mapped("libavutil.so")) << "this test program was linked with FFmpeg";

    EXPECT_EQ(LOADVIDEO_L_S(Raw("clip.mp4").c_str()), decoding ? 1 : 0);
    EXPECT_EQ(TakeErrors(), decoding ? std::vector<std::string>{}
                                     : std::vector<std::string>{"Failed to create object from URL"});
    EXPECT_EQ(Mapped(kAvformat), decoding);
    DELETEVIDEO_0_0();

    ASSERT_TRUE(OpenEventQueue());
    char windowStandIn = 0;
    SetMainWindowHandle(reinterpret_cast<NativeWindow*>(&windowStandIn));
    LOADMUSIC_0_L_S(1, Raw("tone.wav").c_str());
    PLAYMUSIC_0_L(1);
    EXPECT_EQ(GETMUSICPLAYING_L_0(), decoding ? 1 : 0);
    EXPECT_EQ(TakeErrors(), decoding ? std::vector<std::string>{}
                                     : std::vector<std::string>{"Failed to load music source filter"});
    ResetMusicFiles();
    ShutdownMusicPlayer();
    ClearMainWindowHandle();
    WindowEvent event;
    while (PollWindowEvent(event)) {}

    Warnings().clear(); // LOADMUSIC's deprecation

    // Capture's library is opened by the first camera alone.
    EXPECT_FALSE(Mapped(kAvdevice));
    SetCameraTestSource("testsrc=size=32x24,realtime");
    EXPECT_EQ(SETDEVICECAMERATOIMAGE_L_L_L(0, 7), capture ? 1 : 0);
    EXPECT_EQ(Warnings(), capture ? std::vector<std::string>{}
                                  : std::vector<std::string>{
                                        "Failed to get camera stream - Failed in AddSourceFilterForMoniker"});
    EXPECT_EQ(Mapped(kAvdevice), capture);
    EXPECT_EQ(SETDEVICECAMERATOIMAGE_L_L_L(0, 0), 1);
    EXPECT_TRUE(Errors().empty()) << CapturedErrors();
    if (const char* done = std::getenv("QEL_TEST_DONE")) std::ofstream(done) << "done\n";
}
