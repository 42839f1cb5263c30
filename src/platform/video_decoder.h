#pragma once
// Video files for playback: pictures scaled to one fixed size and converted to YUY2 (4-byte
// groups Y0 U Y1 V, a row holding (width + 1) / 2 groups), sound resampled to interleaved signed
// 16-bit stereo at 44,100 Hz. Only regular files open. A decoder is used by one thread at a time.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace QEL {

// Frame sizes from files and devices are capped to this on each side.
inline constexpr int kMaxVideoSide = 8192;

// Bytes of a YUY2 picture of width x height (64-bit product).
inline std::size_t Yuy2FrameBytes(int width, int height) {
    return static_cast<std::size_t>((width + 1) / 2) * 4 * static_cast<std::size_t>(height);
}

struct VideoProbe {
    double duration = 0.0; // seconds
    bool hasVideo = false;
    int width = 0; // of the first video stream, capped; 0 x 0 when the stream does not say
    int height = 0;
};

// Reads the container's duration and the first video stream's size; keeps nothing open. False
// when the file is missing, not a regular file, or no container is recognised within the limit.
bool ProbeVideoFile(const char* path, VideoProbe& probe, std::chrono::milliseconds limit);

class VideoDecoder {
public:
    static constexpr int kRate = 44100;

    enum class Item {
        Picture, // a picture was written to the frame buffer
        Sound,   // frames of sound were appended
        End,     // nothing more (also after a read error)
    };

    // Opens the file within the limit for pictures of width x height (0 x 0: pictures are
    // skipped) and its sound; null when it cannot be opened or has neither stream.
    static std::unique_ptr<VideoDecoder> Open(const char* path, int width, int height,
                                              std::chrono::milliseconds limit);

    virtual ~VideoDecoder() = default;
    virtual bool HasPicture() const = 0;
    virtual bool HasSound() const = 0;
    // The next item in file order. A picture goes to frame (Yuy2FrameBytes(width, height) bytes)
    // with its time in seconds; sound is appended to sound as stereo sample pairs.
    virtual Item Next(std::uint8_t* frame, double& seconds, std::vector<std::int16_t>& sound) = 0;
    // The next items start at seconds: pictures and sound before it are dropped.
    virtual void Seek(double seconds) = 0;
};

} // namespace QEL
