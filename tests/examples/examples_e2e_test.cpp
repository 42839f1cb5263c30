// The example games, run headless for a few hundred frames: each finds "snapshot.txt" beside its
// bytecode, runs that many frames, saves its last frame as a PNG, writes where it drew the things a
// player would look at, and ends. The checks compare the picture with that report. Bricks and
// tumble run on the real player (render mode 0, which takes OpenGL 2 where Vulkan has no GPU);
// tumble also runs in-process on both back ends, Vulkan on lavapipe with validation on.
#include "app/player_process.h"
#include "commands/command_handlers.h"
#include "engine/engine_test_fixture.h"
#include "foundation/folders.h"
#include "interpreter/bytecode_loader.h"
#include "interpreter/script_program.h"
#include "scene2d/image_codecs.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 800; // the virtual width both examples use

std::string ExamplePath(const std::string& name) {
    return std::string(QEL_EXAMPLES_DIR) + "/" + name + ".byc";
}

// "key v1 v2 ..." lines.
std::map<std::string, std::vector<float>> ReadReport(const std::string& path) {
    std::map<std::string, std::vector<float>> report;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        float value;
        while (words >> value) report[key].push_back(value);
    }
    return report;
}

struct Picture {
    std::vector<std::uint8_t> rgba;
    int width = 0;
    int height = 0;
    float scale = 1; // picture pixels per virtual unit

    bool Load(const std::string& path) {
        QEL::DecodedImage image;
        if (!QEL::DecodePngFile(path.c_str(), &image)) return false;
        std::unique_ptr<std::uint8_t[]> owned(image.pixels);
        width = static_cast<int>(image.width);
        height = static_cast<int>(image.height);
        rgba.assign(image.pixels, image.pixels + std::size_t(width) * height * 4);
        scale = static_cast<float>(width) / kWidth;
        return true;
    }
    // How many pixels of the rectangle (virtual units) pass the test.
    int Count(float x, float y, float w, float h, const std::function<bool(int, int, int)>& test) const {
        int n = 0;
        for (int py = static_cast<int>(y * scale); py < static_cast<int>((y + h) * scale); ++py) {
            for (int px = static_cast<int>(x * scale); px < static_cast<int>((x + w) * scale); ++px) {
                if (px < 0 || py < 0 || px >= width || py >= height) continue;
                const std::uint8_t* p = &rgba[(std::size_t(py) * width + px) * 4];
                n += test(p[0], p[1], p[2]) ? 1 : 0;
            }
        }
        return n;
    }
    int Area(float x, float y, float w, float h) const {
        return Count(x, y, w, h, [](int, int, int) { return true; });
    }
    std::size_t Colours() const {
        std::set<std::uint32_t> seen;
        for (std::size_t i = 0; i < rgba.size(); i += 4)
            seen.insert(rgba[i] | rgba[i + 1] << 8 | rgba[i + 2] << 16);
        return seen.size();
    }
};

bool Bright(int r, int g, int b) {
    return r + g + b > 540;
}

// An example's files in the player's write folder: its bytecode and the snapshot request.
void InstallExample(const std::string& media, const std::string& name, int frames, const std::string& shot,
                    const std::string& report) {
    std::filesystem::create_directories(media);
    std::filesystem::copy_file(ExamplePath(name), media + "bytecode.byc",
                               std::filesystem::copy_options::overwrite_existing);
    std::ofstream(media + "snapshot.txt") << frames << "\nraw:" << shot << "\nraw:" << report << "\n";
}

// The real player runs the example to its end; the picture and report it left.
void RunOnPlayer(const std::string& name, int frames, Picture& picture,
                 std::map<std::string, std::vector<float>>& report) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    QELTest::TempDir home;
    InstallExample(QELTest::PlayerWriteFolder(home.Path()) + "media/", name, frames, home / "shot.png",
                   home / "report.txt");
    QELTest::PlayerProcess player(home.Path(), display);
    ASSERT_TRUE(player.Started());
    int status = -1;
    ASSERT_TRUE(player.WaitExit(240000, status)) << player.Output();
    ASSERT_EQ(status, 0) << player.Output();
    ASSERT_TRUE(picture.Load(home / "shot.png")) << player.Output();
    report = ReadReport(home / "report.txt");
}

// What tumble drew: the sky, the title, and the tracked body (the only one of its colour) where
// the camera projects it.
void CheckTumble(const Picture& picture, const std::map<std::string, std::vector<float>>& report) {
    EXPECT_GT(picture.Colours(), 1000u);
    ASSERT_EQ(report.count("body"), 1u);
    const std::vector<float>& body = report.at("body");
    ASSERT_EQ(body.size(), 6u);
    EXPECT_GT(body[2], 0.0f) << "the tracked body fell out of the world";
    // Lit and shaded, the magenta body keeps its hue: red and blue both far above green (no other
    // body's colour does that).
    EXPECT_EQ(body[3] > 2 * body[4] && body[5] > 2 * body[4], true);
    // The frame rate moves the falling bodies, so one may be in front of it: the example says
    // whether the line from the camera to its centre was clear. A single convex body that misses
    // that centre can cover at most half of the square around it.
    ASSERT_EQ(report.count("seen"), 1u);
    if (report.at("seen").at(0) == 1) {
        EXPECT_GE(picture.Count(body[0] - 5, body[1] - 5, 10, 10,
                                [](int r, int g, int b) { return r > 2 * g && b > 2 * g && r + b > 120; }),
                  picture.Area(body[0] - 5, body[1] - 5, 10, 10) / 3)
            << "at " << body[0] << ", " << body[1];
    } else {
        std::cout << "another body hid the tracked one at " << body[0] << ", " << body[1] << "\n";
    }
    const std::vector<float>& title = report.at("title");
    ASSERT_EQ(title.size(), 4u);
    EXPECT_GT(picture.Count(title[0], title[1], title[2], title[3], Bright),
              picture.Area(title[0], title[1], title[2], title[3]) / 20);
    // The sky box above the valley is blue at the top.
    EXPECT_EQ(picture.Count(10, 2, 40, 6, [](int pr, int, int pb) { return pb > pr + 40; }),
              picture.Area(10, 2, 40, 6));
}

TEST(ExampleGames, BricksPlaysItselfOnThePlayer) {
    Picture picture;
    std::map<std::string, std::vector<float>> report;
    RunOnPlayer("bricks", 400, picture, report);
    if (HasFatalFailure() || IsSkipped()) return;
    EXPECT_GT(picture.Colours(), 1000u);
    // By then the title has given way to the demo, which has launched the ball.
    ASSERT_EQ(report.at("state").size(), 4u);
    EXPECT_EQ(report.at("state")[0], 1);
    EXPECT_EQ(report.at("state")[1], 1);
    EXPECT_GT(report.at("bricks").at(0), 0);

    // The ball: pale cream (under a text or the status bar it is dimmer, never another hue).
    const std::vector<float>& ball = report.at("ball");
    ASSERT_EQ(ball.size(), 4u);
    EXPECT_EQ(ball[3], 1);
    EXPECT_GE(picture.Count(ball[0] - 2, ball[1] - 2, 5, 5,
                            [](int r, int g, int b) { return r > 110 && g > 110 && b > r / 2 && b <= r; }),
              picture.Area(ball[0] - 2, ball[1] - 2, 5, 5) * 3 / 5)
        << "ball at " << ball[0] << ", " << ball[1];
    // The paddle: cyan across its middle.
    const std::vector<float>& paddle = report.at("paddle");
    ASSERT_EQ(paddle.size(), 4u);
    EXPECT_GE(picture.Count(paddle[0] - paddle[2] / 4, paddle[1] - 2, paddle[2] / 2, 4,
                            [](int r, int g, int b) { return b > r + 60 && g > r + 40; }),
              picture.Area(paddle[0] - paddle[2] / 4, paddle[1] - 2, paddle[2] / 2, 4) * 9 / 10)
        << "paddle at " << paddle[0];
    // The score: white letters on the dark status bar.
    const std::vector<float>& score = report.at("score");
    ASSERT_EQ(score.size(), 4u);
    int area = picture.Area(score[0], score[1], score[2], score[3]);
    EXPECT_GT(picture.Count(score[0], score[1], score[2], score[3], Bright), area / 20);
    EXPECT_GT(picture.Count(score[0], score[1], score[2], score[3],
                            [](int r, int g, int b) { return r + g + b < 150; }),
              area / 3);
}

TEST(ExampleGames, TumbleOnThePlayer) {
    Picture picture;
    std::map<std::string, std::vector<float>> report;
    RunOnPlayer("tumble", 150, picture, report);
    if (HasFatalFailure() || IsSkipped()) return;
    CheckTumble(picture, report);
}

// OpenGL 2 is what the player runs here (above); Vulkan through the engine fixture, which admits
// lavapipe and turns validation on.
class ExampleInProcess : public QELTest::EngineTest {};

TEST_F(ExampleInProcess, TumbleOnVulkan) {
    QELTest::KeepVulkanLibrariesLoaded();
    QEL::GetVulkanTestOptions().allowCpuDevice = true;
    QEL::GetVulkanTestOptions().validation = true;
    if (!Start(1, 400, 300)) GTEST_SKIP() << "no display";
    ASSERT_NE(QEL::ActiveRenderer(), nullptr);
    QELTest::TempDir out;
    std::string media = QEL::MapToWriteFolder("media/");
    InstallExample(media, "tumble", 90, out / "shot.png", out / "report.txt");
    auto program = std::make_unique<QEL::ScriptProgram>();
    ASSERT_EQ(QEL::LoadBytecode(*program, ("raw:" + media + "bytecode.byc").c_str()), 1);
    QEL::SetFolder("media");
    // The player's loop: waiting window events (the program resizes its window) go to the window
    // procedure between slices.
    int result = 0;
    for (int slice = 0; slice < 2000 && result == 0; ++slice) {
        QEL::WindowEvent event;
        while (QEL::PollWindowEvent(event)) QEL::MainWindowProc(event);
        result = program->RunProgram();
    }
    EXPECT_EQ(result, 3) << "the program ends after its frames";
    for (const std::string& r : Reports()) EXPECT_EQ(r.rfind("error:", 0), std::string::npos) << r;
    Picture picture;
    ASSERT_TRUE(picture.Load(out / "shot.png"));
    CheckTumble(picture, ReadReport(out / "report.txt"));
    QEL::GetVulkanTestOptions() = QEL::VulkanTestOptions{};
}

} // namespace
