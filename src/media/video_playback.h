#pragma once
// A built video playback: the decoder, one mixer voice for its sound and the decode thread. The
// thread keeps sound queued on the voice and hands each picture, once the clock reaches its time,
// to the deliver callback (which copies it under the frame lock). The clock is the voice's played
// frames; without a voice, or once the sound has run out, the monotonic clock carries on from it.

#include "media/voice_mixer.h"
#include "platform/video_decoder.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace QEL {

class VideoPlayback {
public:
    using Deliver = std::function<void(const std::uint8_t* picture, std::size_t bytes)>;

    // Takes the open decoder; pictures are width x height. The voice is made when the sound
    // system has a mixer and the file has sound.
    VideoPlayback(std::unique_ptr<VideoDecoder> decoder, int width, int height, Deliver deliver);
    ~VideoPlayback();
    VideoPlayback(const VideoPlayback&) = delete;
    VideoPlayback& operator=(const VideoPlayback&) = delete;

    bool HasSound() const { return decoder_->HasSound(); }
    bool HasVoice() const { return voice_ != nullptr; }
    // Starts from seconds (the decode thread starts over there), or resumes with -1.
    void Start(double seconds);
    void Pause();
    // Halts the thread and empties the voice; the position reads 0 until the next Start.
    void Halt();
    // Seconds played; never waits for the thread.
    double Position() const;
    void SetVolume(float gain);
    // Whether a render cannot run the voice dry: two chunks queued, or the whole sound queued, or
    // no voice or thread at work (tests render faster than real time).
    bool SoundAhead() const;
    // True once after the thread has delivered everything and the sound has played out.
    bool TakeEnded() { return ended_.exchange(false); }

private:
    void StartThread();
    void StopThread();
    void Run();
    bool SubmitSound(bool all);
    bool WaitTurn(std::chrono::milliseconds step);
    double ClockLocked() const;
    void FollowWallClock();

    std::unique_ptr<VideoDecoder> decoder_;
    std::size_t pictureBytes_ = 0;
    Deliver deliver_;
    VoiceMixer* mixer_ = nullptr;
    MixerVoice* voice_ = nullptr;
    float gain_ = 1.0f;

    // Sound waiting to fill a chunk, and the chunks the voice reads in place.
    std::vector<std::int16_t> sound_;
    std::vector<std::vector<std::int16_t>> chunks_;
    std::size_t nextChunk_ = 0;

    // Pictures decoded ahead of their time, in order.
    struct Picture {
        std::vector<std::uint8_t> bytes;
        double seconds = 0.0;
    };
    std::vector<Picture> pictures_;
    std::size_t pictureHead_ = 0;
    std::size_t pictureCount_ = 0;

    std::thread thread_;
    std::mutex control_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool paused_ = true;
    std::atomic<bool> ended_{false};
    std::atomic<bool> soundQueued_{false}; // the decoder has ended and the sound is all queued
    std::atomic<bool> threadLive_{false};

    // The clock (guarded by clock_): base_ seconds when the voice had played voiceBase_ frames;
    // in wall mode, wallBase_ seconds at wallStart_ (frozen while paused).
    mutable std::mutex clock_;
    double base_ = 0.0;
    std::uint64_t voiceBase_ = 0;
    bool wallMode_ = true;
    bool running_ = false;
    double wallBase_ = 0.0;
    std::chrono::steady_clock::time_point wallStart_{};
};

} // namespace QEL
