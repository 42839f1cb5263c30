#pragma once
// A music file decoded into interleaved signed 16-bit stereo at 44,100 Hz, whatever its format and
// channel layout (others are downmixed). Used by one thread at a time.

#include <cstdint>
#include <memory>

namespace QEL {

class MusicDecoder {
public:
    static constexpr int kRate = 44100;
    static constexpr int kChannels = 2;

    enum class OpenStatus {
        Ok,
        OpenFailed,    // not a regular file, unreadable, or no container recognised
        NoAudioStream, // no audio stream, or no decoder for it
        SetupFailed,   // the decoder or the resampler refused to start (code: the library's)
    };

    // Opens a system path; null with the status (and the library's error code) on failure.
    static std::unique_ptr<MusicDecoder> Open(const char* path, OpenStatus& status, int& code);

    virtual ~MusicDecoder() = default;
    // Up to maxFrames frames into out; 0 once the stream has ended.
    virtual int Decode(std::int16_t* out, int maxFrames) = 0;
    // The next Decode starts at exactly this frame (clamped to 0 and the duration).
    virtual void SeekToFrame(std::int64_t frame) = 0;
    // The length in output frames, as the container states it.
    virtual std::int64_t GetDurationFrames() const = 0;
};

} // namespace QEL
