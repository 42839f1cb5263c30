// Video playback costs on 1080p30 H.264 made from testsrc2 by the ffmpeg tool:
//   - decoding to YUY2 at the load-time size (the decode thread's work) per frame, against
//     `ffmpeg -threads 1 -i f -pix_fmt yuyv422 -f null -`;
//   - the YUY2 to RGBA conversion of one frame, against libswscale's YUYV422 to RGBA;
//   - the main thread's cost per new frame: the conversion plus the upload into the image
//     (cImage::LoadFromData over the recording renderer, which copies the pixels as a driver
//     would).
// Run by hand; making the fixture takes about half a minute.
#include "../tests/support/recording_renderer.h"
#include "bench_support.h"
#include "foundation/app_errors.h"
#include "media/video.h"
#include "platform/video_decoder.h"
#include "renderer/shader.h"
#include "scene2d/image.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kConversions = 60;

using QELBench::CpuSeconds;
using QELBench::RunChild;

void Print(const char* what, double ours, double theirs, const char* unit) {
    std::printf("%-44s %10.3f %10.3f %8.2f  %s\n", what, ours, theirs, theirs > 0 ? ours / theirs : 0.0,
                unit);
}

} // namespace

int main() {
    QEL::SetErrorMode(1);
    char pattern[] = "/tmp/qelbench-video-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string file = std::string(pattern) + "/clip.mp4";
    if (RunChild("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -t 5 -c:v libx264 "
                 "-preset veryfast -pix_fmt yuv420p '" +
                 file + "'") < 0) {
        std::printf("fixture failed\n");
        return 1;
    }
    std::printf("%-44s %10s %10s %8s\n", "", "ours", "reference", "ratio");

    // Decoding to YUY2.
    const double tool =
        RunChild("ffmpeg -nostdin -v error -threads 1 -i '" + file + "' -pix_fmt yuyv422 -f null -");
    std::vector<std::uint8_t> frame(QEL::Yuy2FrameBytes(kWidth, kHeight));
    std::vector<std::int16_t> sound;
    int frames = 0;
    const double start = CpuSeconds();
    auto decoder = QEL::VideoDecoder::Open(file.c_str(), kWidth, kHeight, std::chrono::milliseconds(4000));
    double seconds = 0.0;
    while (decoder && decoder->Next(frame.data(), seconds, sound) != QEL::VideoDecoder::Item::End) ++frames;
    const double decode = CpuSeconds() - start;
    Print("decode to YUY2 per frame (ms)", decode * 1e3 / frames, tool * 1e3 / frames, "(150 frames)");

    // The conversion of one frame.
    std::vector<std::uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
    double t0 = CpuSeconds();
    for (int i = 0; i < kConversions; ++i) QEL::ConvertYuy2ToRgba(frame.data(), kWidth, kHeight, rgba.data());
    const double ours = (CpuSeconds() - t0) / kConversions;
    SwsContext* sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUYV422, kWidth, kHeight, AV_PIX_FMT_RGBA,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    const std::uint8_t* in[4] = {frame.data(), nullptr, nullptr, nullptr};
    const int inStride[4] = {kWidth * 2, 0, 0, 0};
    std::uint8_t* out[4] = {rgba.data(), nullptr, nullptr, nullptr};
    const int outStride[4] = {kWidth * 4, 0, 0, 0};
    t0 = CpuSeconds();
    for (int i = 0; i < kConversions; ++i) sws_scale(sws, in, inStride, 0, kHeight, out, outStride);
    const double theirs = (CpuSeconds() - t0) / kConversions;
    sws_freeContext(sws);
    Print("YUY2 to RGBA, one frame (ms)", ours * 1e3, theirs * 1e3, "libswscale");

    // The main thread's share: conversion and upload.
    QELTest::RecordingRenderer renderer;
    QEL::SetActiveRenderer(&renderer);
    QEL::InitDefaultShaders();
    {
        QEL::cImage image;
        image.CreateRenderImage(kWidth, kHeight, 0, false);
        t0 = CpuSeconds();
        for (int i = 0; i < kConversions; ++i) {
            QEL::ConvertYuy2ToRgba(frame.data(), kWidth, kHeight, rgba.data());
            image.LoadFromData(kWidth, kHeight, rgba.data(), 0);
        }
        const double mainThread = (CpuSeconds() - t0) / kConversions;
        Print("main thread per new frame, with upload (ms)", mainThread * 1e3, 0.0, "");
    }
    QEL::DestroyDefaultShaders();
    QEL::SetActiveRenderer(nullptr);
    std::system(("rm -rf '" + std::string(pattern) + "'").c_str());
    return 0;
}
