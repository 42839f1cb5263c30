#pragma once
// Video and camera tests: the sound tests' folders and tools, images over the recording renderer
// (a 100 x 100 virtual screen), fixture videos made by the ffmpeg tool at test time and answers
// from numpy (video_reference.py). The frame's upkeep is run by the test (Frame).

#include "core/display_mapping.h"
#include "media/device_camera.h"
#include "media/video.h"
#include "platform/camera_source.h"
#include "renderer/shader.h"
#include "scene2d/image.h"
#include "scene2d/sprite.h"
#include "scene2d/sprite_table.h"
#include "sound_test_support.h"
#include "support/recording_renderer.h"

#include <array>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace QELTest {

using Rgba = std::array<int, 4>;

class VideoTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        QEL::SetActiveRenderer(&renderer_);
        QEL::InitDefaultShaders();
        QEL::DisplayMapping& d = QEL::GetDisplayMapping();
        d.hasRenderer = true;
        d.deviceWidth = 100;
        d.deviceHeight = 100;
        QEL::SetVirtualResolution(100, 100);
        QEL::InstallVideoAndCameraHooks();
    }
    void TearDown() override {
        QEL::ResetVideo();
        QEL::ShutdownDeviceCamera();
        QEL::SetCameraTestSource(nullptr);
        QEL::SetCameraNodeFolder(nullptr);
        QEL::DeleteAllSprites();
        QEL::DeleteAllImages();
        QEL::DeleteSpriteVertexObject();
        QEL::DestroyDefaultShaders();
        QEL::SetActiveRenderer(nullptr);
        SoundTest::TearDown();
    }

    // Without a sound device the video's clock is the monotonic one.
    static void WithoutSound() {
        StartSoundSystem(QEL::AudioOutputMode::Fail);
        Warnings().clear();
    }

    // One frame's media upkeep, as SWAP runs it.
    static void Frame() {
        QEL::UpdateVideoFrame();
        QEL::UpdateDeviceCameraImage();
    }
    // Runs frames (2 ms apart) until done() holds; false after the bound.
    template <typename Done>
    static bool FramesUntil(Done done, double seconds = 30.0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // Waits (1 ms steps) until done() holds; false after the bound.
    template <typename Done>
    static bool WaitUntil(Done done, double seconds = 30.0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // ffmpeg: a video of seconds from lavfi video (and sound) sources with the codec arguments.
    std::string MakeVideo(const std::string& name, const std::string& video, const std::string& sound,
                          double seconds, const std::vector<std::string>& codecs) {
        std::vector<std::string> words = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", video};
        if (!sound.empty()) words.insert(words.end(), {"-f", "lavfi", "-i", sound});
        words.insert(words.end(), {"-t", std::to_string(seconds)});
        words.insert(words.end(), codecs.begin(), codecs.end());
        words.push_back(Scratch(name));
        Tool(words);
        return Scratch(name);
    }
    // Lossless H.264 in MP4 (decoded pictures are exact), with AAC sound when given.
    std::string MakeMp4(const std::string& name, const std::string& video, double seconds,
                        const std::string& sound = "") {
        std::vector<std::string> codecs = {"-c:v", "libx264", "-qp", "0", "-pix_fmt", "yuv420p"};
        if (!sound.empty()) codecs.insert(codecs.end(), {"-c:a", "aac"});
        return MakeVideo(name, video, sound, seconds, codecs);
    }
    // The ffmpeg tool's decode of the picture at seconds, in a pixel format, as raw bytes.
    std::string CliPicture(const std::string& file, double seconds, const std::string& format) {
        const std::string out = file + "." + format + ".raw";
        Tool({"ffmpeg", "-v", "error", "-y", "-ss", std::to_string(seconds), "-i", file, "-frames:v", "1",
              "-sws_flags", "bilinear", "-pix_fmt", format, "-f", "rawvideo", out});
        return ReadFile(out);
    }
    // numpy's RGBA for the CLI's YUYV422 decode of the picture at seconds.
    std::string ReferenceRgba(const std::string& file, double seconds, int width, int height) {
        CliPicture(file, seconds, "yuyv422");
        const std::string out = file + ".rgba";
        Tool({QEL_SYSTEM_PYTHON, QEL_MEDIA_TEST_DIR "/video_reference.py", "yuy2", file + ".yuyv422.raw",
              std::to_string(width), std::to_string(height), out});
        return ReadFile(out);
    }
    // ffprobe's answer for one entry ("format=duration", "stream=width").
    std::string Probe(const std::string& file, const std::string& entry) {
        std::string out = Tool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", entry,
                                "-of", "default=noprint_wrappers=1:nokey=1", file});
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    }

    // The image's pixels as bytes (R, G, B, A), rows from the top.
    static std::string Pixels(std::uint32_t imageId) {
        QEL::cImage* image = QEL::ImageTable().Find(imageId);
        if (!image) return {};
        std::uint8_t* raw = nullptr;
        const std::int32_t bytes = image->GetRawData(&raw);
        std::string out(reinterpret_cast<const char*>(raw), bytes > 0 ? static_cast<size_t>(bytes) : 0);
        delete[] raw;
        return out;
    }
    // The largest difference of two byte strings of one length (256 when the lengths differ).
    static int MaxDifference(const std::string& a, const std::string& b) {
        if (a.size() != b.size()) return 256;
        int worst = 0;
        for (size_t i = 0; i < a.size(); ++i)
            worst = std::max(worst,
                             std::abs(static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i])));
        return worst;
    }
    static Rgba PixelAt(const std::string& pixels, int width, int x, int y) {
        const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
        if (at + 3 >= pixels.size()) return {-1, -1, -1, -1};
        return {static_cast<unsigned char>(pixels[at]), static_cast<unsigned char>(pixels[at + 1]),
                static_cast<unsigned char>(pixels[at + 2]), static_cast<unsigned char>(pixels[at + 3])};
    }

    RecordingRenderer renderer_;
};

} // namespace QELTest
