// The real player maps FFmpeg, libcurl and Assimp only when a command first needs them: its program
// copies /proc/self/maps after a frame, after LOADVIDEO, after SETHTTPHOST and after LOADOBJECT, and
// the copies are read here.
#include "app/player_process.h"
#include "bcasm/assembler.h"

#include "support/run_tool.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The wait is in milliseconds, covering the whole player run, which opens a window.
constexpr int kExitMs = 60000;

// Writes the process's map to the file named by target.
const char* kMapsCopyingProgram = R"(
.render 2
.int in
.int out
.int http
.str line
.str target
    SYNC_0_0
    PUSHSTR "after-frame.txt"
    STOREGSTR target
    GOSUB copy
    PUSHSTR "clip.mp4"
    LOADVIDEO_L_S
    POP
    PUSHSTR "after-video.txt"
    STOREGSTR target
    GOSUB copy
    CREATEHTTPCONNECTION_L_0
    STOREGINT http
    LOADGINT http
    PUSHSTR "localhost"
    PUSHINT 0
    SETHTTPHOST_L_L_S_L
    POP
    PUSHSTR "after-http.txt"
    STOREGSTR target
    GOSUB copy
    PUSHSTR "triangle.stl"
    LOADOBJECT_L_S
    POP
    PUSHSTR "after-object.txt"
    STOREGSTR target
    GOSUB copy
    END
copy:
    PUSHSTR "raw:/proc/self/maps"
    OPENTOREAD_L_S
    STOREGINT in
    LOADGSTR target
    OPENTOWRITE_L_S
    STOREGINT out
next:
    LOADGINT in
    FILEEOF_L_L
    JNZ done
    LOADGINT in
    READLINE_S_L
    STOREGSTR line
    LOADGINT out
    LOADGSTR line
    WRITELINE_0_L_S
    JMP next
done:
    LOADGINT in
    CLOSEFILE_0_L
    LOADGINT out
    CLOSEFILE_0_L
    RETURN
)";

// This looks for "/" + name + ".so" anywhere in the map text. The leading slash requires the name
// at the start of a path's file name, and the trailing ".so" still matches versioned files such as
// libcurl.so.4.
bool Maps(const std::string& maps, const std::string& library) {
    return maps.find("/" + library + ".so") != std::string::npos;
}

TEST(PlayerLibraries, HeavyLibrariesAreMappedOnlyByTheFirstCommandThatNeedsThem) {
    const char* display = std::getenv("DISPLAY");
    // The program renders with .render 2 and calls SYNC_0_0, so this test needs a display.
    if (!display || !*display) GTEST_SKIP() << "no display";
    QELTest::TempDir home;
    const std::string media = QELTest::PlayerWriteFolder(home.Path()) + "media/";
    std::filesystem::create_directories(media);
    int status = 0;
    // ffmpeg writes a 0.3 s, 32x24 test clip at 10 frames per second for LOADVIDEO to open.
    const std::string made = QELTest::RunTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                               "testsrc=size=32x24:rate=10", "-t", "0.3", "-pix_fmt",
                                               "yuv420p", media + "clip.mp4"},
                                              status, home.Path());
    ASSERT_EQ(status, 0) << made;
    // The STL file holds a single triangle for LOADOBJECT to read.
    QELTest::WriteFile(media + "triangle.stl", "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\n"
                                               "vertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid t\n");
    QEL::BytecodeWriter writer;
    std::string error;
    ASSERT_TRUE(QEL::AssembleBytecode(kMapsCopyingProgram, "main.qel", writer, error)) << error;
    ASSERT_TRUE(writer.Save(media + "bytecode.byc"));

    QELTest::PlayerProcess player(home.Path(), display);
    ASSERT_TRUE(player.Started());
    ASSERT_TRUE(player.WaitExit(kExitMs, status)) << "still running: " << player.Output();
    EXPECT_EQ(status, 0) << player.Output();

    const std::string afterFrame = QELTest::ReadFile(media + "after-frame.txt");
    const std::string afterVideo = QELTest::ReadFile(media + "after-video.txt");
    const std::string afterHttp = QELTest::ReadFile(media + "after-http.txt");
    const std::string afterObject = QELTest::ReadFile(media + "after-object.txt");
    // The player's own code and the window's libraries are in every copy.
    ASSERT_TRUE(Maps(afterFrame, "libSDL2-2.0")) << afterFrame;
    // Every decoding library must be absent after the first frame and present after LOADVIDEO.
    for (const char* decoding : {"libavformat", "libavcodec", "libavutil", "libswscale", "libswresample"}) {
        EXPECT_FALSE(Maps(afterFrame, decoding)) << decoding;
        EXPECT_TRUE(Maps(afterVideo, decoding)) << decoding;
    }
    // Capture is a camera's alone.
    EXPECT_FALSE(Maps(afterObject, "libavdevice"));
    // libcurl must be absent after the video load and present once SETHTTPHOST has run. Assimp
    // must be absent until LOADOBJECT and present after it.
    EXPECT_FALSE(Maps(afterVideo, "libcurl"));
    EXPECT_TRUE(Maps(afterHttp, "libcurl"));
    EXPECT_FALSE(Maps(afterHttp, "libassimp"));
    EXPECT_TRUE(Maps(afterObject, "libassimp"));
}

} // namespace
