#pragma once
// What the FFmpeg readers (music files, video files, cameras) share: opens bounded by a deadline,
// and the resampler to signed 16-bit stereo. Each reader loads the libraries (ffmpeg_library.h)
// before it calls them.

#include "platform/linux/ffmpeg_library.h"

#include <atomic>
#include <chrono>

namespace QEL {

// An interrupt callback for a format context: a read or open running past the deadline, or
// after Cancel, gives up.
class FfmpegDeadline {
public:
    void Set(std::chrono::steady_clock::duration limit) {
        end_.store(std::chrono::steady_clock::now() + limit);
    }
    void Clear() { end_.store(std::chrono::steady_clock::time_point::max()); }
    void Cancel() { cancelled_.store(true); }
    // Installs the callback on the context, which must not outlive this object.
    void Attach(AVFormatContext* format);

private:
    static int Interrupt(void* context);
    std::atomic<std::chrono::steady_clock::time_point> end_{std::chrono::steady_clock::time_point::max()};
    std::atomic<bool> cancelled_{false};
};

// A resampler from the decoder's output to interleaved signed 16-bit stereo at rate; a layout the
// stream does not state is taken as the default one for its channel count.
int MakeStereoResampler(SwrContext** resampler, const AVCodecContext* codec, int rate);

// A regular file's container opened within a deadline; closed with the object. Only regular files:
// a FIFO or a device would block the caller. The open fails when the libraries cannot be loaded.
class OpenedFile {
public:
    OpenedFile() = default;
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    ~OpenedFile() {
        if (format_) ffmpeg.avformat_close_input(&format_);
    }

    bool Open(const char* path, std::chrono::steady_clock::duration limit);

    AVFormatContext* format_ = nullptr;

private:
    FfmpegDeadline deadline_;
};

// Opens the decoder of a stream with one thread; null on failure.
AVCodecContext* OpenStreamDecoder(const AVStream* stream, int& code);

} // namespace QEL
